// Stand-in for the weighing-sensor library: the four entry points, readings delivered through
// the weight callback from a thread of its own.
//
// __Open(port): a port that starts with "/" is a file, FIFO or terminal to read readings from,
// one per line: "S 1.250", "U 0.800", "F" or a bare number (stable); the file is followed as it
// grows. Any other port name plays the built-in cycle of goods put on, held and taken off.

#include "weighing/SensorDllApi.h"

#include "../scale-sim/WeightScript.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#define SENSOR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mutex; // guards everything below against __Open/__Close from several threads
TSensorWeightCallback g_weight = nullptr;
std::thread g_thread;
std::atomic<bool> g_stop{false};
std::atomic<long> g_grossGrams{0};
std::atomic<long> g_tareGrams{0};

void deliver(char status, long grams) {
    const TSensorWeightCallback cb = g_weight;
    if (!cb)
        return;
    const std::string s(1, status);
    const long net = grams - g_tareGrams.load();
    char a[32], b[16];
    std::snprintf(a, sizeof a, "%s%ld", net < 0 ? "-" : "", std::labs(net) / 1000);
    std::snprintf(b, sizeof b, ".%03ld", std::labs(net) % 1000);
    cb(s.c_str(), a, b, 0, 0);
}

void deliverLine(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
        ++i;
    if (i == line.size())
        return;
    char status = 'S';
    if (line[i] == 'S' || line[i] == 'U' || line[i] == 'F') {
        status = line[i];
        ++i;
    }
    const double kg = std::strtod(line.c_str() + i, nullptr);
    const long grams = std::lround(kg * 1000.0);
    if (status != 'F')
        g_grossGrams = grams;
    deliver(status, grams);
}

void followSource(int fd) {
    std::string pending;
    char buf[512];
    while (!g_stop) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 20);
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            // End of a file that may still grow, or a FIFO without a writer: look again later.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            deliverLine(pending.substr(0, nl));
            pending.erase(0, nl + 1);
        }
    }
    ::close(fd);
}

void playScript() {
    const auto start = std::chrono::steady_clock::now();
    while (!g_stop) {
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto r = weightscript::at(t);
        const long grams = std::lround(r.kg * 1000.0);
        g_grossGrams = grams;
        deliver(r.stable ? 'S' : 'U', grams);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void stopLocked() {
    g_stop = true;
    if (g_thread.joinable())
        g_thread.join();
    g_stop = false;
}

} // namespace

SENSOR_EXPORT void __Config(std::int32_t, std::int32_t, std::int32_t, std::int32_t, TSensorAuxCallback,
                            std::int32_t, std::int32_t, TSensorWeightCallback weight, std::int32_t) {
    std::lock_guard lock(g_mutex);
    g_weight = weight;
}

SENSOR_EXPORT std::uint8_t __Open(const char* port, std::int32_t) {
    std::lock_guard lock(g_mutex);
    stopLocked();
    g_tareGrams = 0;
    if (!port || !*port)
        return 0;
    if (port[0] == '/') {
        const int fd = ::open(port, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return 0;
        g_thread = std::thread(followSource, fd);
    } else {
        g_thread = std::thread(playScript);
    }
    return 1;
}

SENSOR_EXPORT void __udeTare() {
    g_tareGrams = g_grossGrams.load();
}

SENSOR_EXPORT void __Close() {
    std::lock_guard lock(g_mutex);
    stopLocked();
}
