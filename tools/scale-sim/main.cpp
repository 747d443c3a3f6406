// tk-scale-sim: a price-computing scale on a pseudo-terminal.
//
//   tk-scale-sim [--model dahua|xianbao|yinxiang] [--script|--cycle] [--period ms] [--link path]
//                [--tag text]
//
// The first line of standard output is the terminal's path; point SALE_PORT at it (or at the
// --link path, a symbolic link kept for the simulator's lifetime). Without --script each line
// of standard input is a weight in kilograms (optionally prefixed "U " for an unstable reading);
// the current weight is sent every period, as real scales do. --tag is ignored: it lets a script
// find its own simulator in the process list.

#include "ScaleFrames.h"
#include "WeightScript.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_stop{false};
std::string g_link;

void onSignal(int) {
    g_stop = true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: tk-scale-sim [--model dahua|xianbao|yinxiang] [--script|--cycle] [--period ms] "
                 "[--link path] [--tag text]\n");
    return 2;
}

struct Current {
    std::mutex m;
    double kg = 0;
    bool stable = true;
};

void readStdin(Current& current) {
    std::string line;
    while (!g_stop && std::getline(std::cin, line)) {
        bool stable = true;
        std::string text = line;
        if (text.size() > 1 && (text[0] == 'U' || text[0] == 'u') && text[1] == ' ') {
            stable = false;
            text = text.substr(2);
        }
        char* end = nullptr;
        const double kg = std::strtod(text.c_str(), &end);
        if (end == text.c_str()) {
            std::fprintf(stderr, "tk-scale-sim: not a weight: %s\n", line.c_str());
            continue;
        }
        std::lock_guard lock(current.m);
        current.kg = kg;
        current.stable = stable;
    }
}

} // namespace

int main(int argc, char** argv) {
    scaleframes::Model model = scaleframes::Model::Xianbao;
    bool script = false;
    int periodMs = 200;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--model" && i + 1 < argc) {
            if (!scaleframes::modelFromName(argv[++i], model))
                return usage();
        } else if (a == "--script" || a == "--cycle") {
            script = true;
        } else if (a == "--period" && i + 1 < argc) {
            periodMs = std::atoi(argv[++i]);
            if (periodMs < 25) // the station frames by a 20 ms pause
                return usage();
        } else if (a == "--link" && i + 1 < argc) {
            g_link = argv[++i];
        } else if (a == "--tag" && i + 1 < argc) {
            ++i;
        } else {
            return usage();
        }
    }

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("tk-scale-sim: pseudo-terminal");
        return 1;
    }
    const char* slave = ptsname(master);
    if (!slave) {
        std::perror("tk-scale-sim: ptsname");
        return 1;
    }
    const std::string slavePath = slave;
    // Raw line on our side too, so that frames arrive as sent.
    termios mode{};
    if (tcgetattr(master, &mode) == 0) {
        cfmakeraw(&mode);
        tcsetattr(master, TCSANOW, &mode);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    if (!g_link.empty()) {
        ::unlink(g_link.c_str());
        if (::symlink(slavePath.c_str(), g_link.c_str()) != 0)
            std::perror("tk-scale-sim: link");
    }
    std::printf("%s\n", slavePath.c_str());
    std::fflush(stdout);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    Current current;
    std::thread input;
    if (!script)
        input = std::thread([&current] { readStdin(current); });

    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    while (!g_stop) {
        double kg = 0;
        bool stable = true;
        if (script) {
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const auto r = weightscript::at(t);
            kg = r.kg;
            stable = r.stable;
        } else {
            std::lock_guard lock(current.m);
            kg = current.kg;
            stable = current.stable;
        }
        const std::string f = scaleframes::frame(model, kg, stable);
        // Nobody listening yet fills the terminal's buffer: such frames are simply dropped.
        [[maybe_unused]] const auto n = ::write(master, f.data(), f.size());
        // Drain whatever the station sends, so its writes never block.
        char sink[256];
        while (::read(master, sink, sizeof sink) > 0) {
        }
        next += std::chrono::milliseconds(periodMs);
        std::this_thread::sleep_until(next);
    }
    if (!g_link.empty())
        ::unlink(g_link.c_str());
    ::close(master);
    if (input.joinable())
        input.detach(); // blocked in a read of standard input; the process ends anyway
    return 0;
}
