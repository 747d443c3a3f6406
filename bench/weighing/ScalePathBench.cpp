// Figures of the scale path on a real pseudo-terminal, through the station's own code: the sale
// port (20 ms framing), the receive handler, the Dahua rule and the weight display.
//
//   bench_weighing [--frames N] [--seconds S] [--gap-ms G]
//
// latency: from the last byte of a frame written into the pty to the new text in the display,
//          over N frames (default 1000); target: 99th percentile at most 23 ms.
// flood:   Dahua frames at the line's pace for S seconds (default 60), each followed by G ms of
//          silence (default 25): every frame must arrive as one chunk and reach the display, in
//          order; resident memory must not grow; the UI thread's CPU time must stay under 5 % of
//          the wall time.

#include "base/StationSettings.h"
#include "base/WeightDisplay.h"
#include "base/uGlobal.h"
#include "weighing/SaleComm.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    int frames = 1000;
    int seconds = 60;
    int gapMs = 25;
};

long rssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::string dahuaFrame(int grams) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "  %04d\r\n", grams);
    return buf;
}

QString dahuaText(int grams) {
    return QString::asprintf("%d.%03d", grams / 1000, grams % 1000);
}

void writeAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

// The sales screen's stand-in: notes when each new text arrives.
class TimedDisplay : public WeightDisplay {
public:
    void showReading(const WeightReading& reading) override {
        const auto now = Clock::now();
        std::lock_guard lock(m);
        texts.push_back(reading.weight);
        times.push_back(now);
        ++count;
    }
    std::mutex m;
    std::vector<QString> texts;
    std::vector<Clock::time_point> times;
    std::atomic<int> count{0};
};

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto i = std::min(v.size() - 1, size_t(p / 100.0 * double(v.size() - 1) + 0.5));
    return v[i];
}

int runLatency(int master, TimedDisplay& display, int frames) {
    std::vector<Clock::time_point> written(static_cast<size_t>(frames));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < frames; ++i) {
            const int grams = 1000 + (i % 8000);
            const int before = display.count.load();
            writeAll(master, dahuaFrame(grams));
            written[size_t(i)] = Clock::now();
            const auto limit = Clock::now() + std::chrono::milliseconds(500);
            while (display.count.load() == before && Clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
        QMetaObject::invokeMethod(
            qApp, [] { qApp->quit(); }, Qt::QueuedConnection);
    });
    qApp->exec();
    writer.join();

    std::vector<double> ms;
    int wrong = 0;
    {
        std::lock_guard lock(display.m);
        for (int i = 0; i < frames && size_t(i) < display.texts.size(); ++i) {
            if (display.texts[size_t(i)] != dahuaText(1000 + (i % 8000)))
                ++wrong;
            ms.push_back(
                std::chrono::duration<double, std::milli>(display.times[size_t(i)] - written[size_t(i)])
                    .count());
        }
    }
    const double p99 = percentile(ms, 99);
    std::printf("latency: frames %d shown %zu wrong %d | ms p50 %.2f p90 %.2f p99 %.2f max %.2f | target p99 "
                "<= 23 ms: %s\n",
                frames, ms.size(), wrong, percentile(ms, 50), percentile(ms, 90), p99, percentile(ms, 100),
                (p99 <= 23.0 && int(ms.size()) == frames && wrong == 0) ? "met" : "NOT met");
    return (p99 <= 23.0 && int(ms.size()) == frames && wrong == 0) ? 0 : 1;
}

// Every check of the flood runs as the data passes, so that the harness itself keeps nothing
// per frame and any growth of resident memory belongs to the path under test.
class FloodDisplay : public WeightDisplay {
public:
    void showReading(const WeightReading& reading) override {
        ++shown;
        if (reading.weight != expected)
            ++wrong;
    }
    QString expected; // what the chunk being handed over must show
    int shown = 0;
    int wrong = 0;
};

int runFlood(int master, const Options& o) {
    FloodDisplay display;
    setWeightDisplay(&display);
    int chunks = 0, merged = 0, badChunks = 0, outOfOrder = 0, expect = 0;
    SaleDataReceiver = [&](const QByteArray& aBuf) {
        ++chunks;
        if (aBuf.size() != 8)
            (aBuf.size() > 8 && aBuf.size() % 8 == 0) ? ++merged : ++badChunks;
        for (qsizetype at = 0; at + 8 <= aBuf.size(); at += 8) {
            const int grams = aBuf.mid(at + 2, 4).toInt();
            if (grams != expect % 10000)
                ++outOfOrder;
            expect = grams + 1;
        }
        display.expected = dahuaText(aBuf.mid(2, 4).toInt()); // the rule reads the first frame
        saleReceivedata(aBuf);
    };

    std::atomic<int> sent{0};
    std::atomic<bool> stop{false};
    // 8 bytes at 9600 baud (10 bits a byte) take 8.3 ms on the line, then the pause.
    const auto period =
        std::chrono::microseconds(8 * 10 * 1000000 / 9600) + std::chrono::milliseconds(o.gapMs);
    std::thread writer([&] {
        int i = 0;
        while (!stop) {
            writeAll(master, dahuaFrame(i % 10000));
            sent = ++i;
            // Relative, so that a late frame never shortens the pause after it.
            std::this_thread::sleep_for(period);
        }
    });

    const auto wallStart = Clock::now();
    const double cpuStart = threadCpuSeconds();
    long rssStart = -1, rssPeak = 0;
    std::vector<long> rssSamples;
    rssSamples.reserve(size_t(o.seconds / 10 + 1));
    QTimer sampler;
    sampler.setInterval(1000);
    int tick = 0;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        ++tick;
        const long rss = rssKb();
        if (tick == 2)
            rssStart = rss; // after the first buffers and caches have settled
        rssPeak = std::max(rssPeak, rss);
        if (tick % 10 == 0)
            rssSamples.push_back(rss);
        if (tick >= o.seconds) {
            stop = true;
            qApp->quit();
        }
    });
    sampler.start();
    qApp->exec();
    writer.join();
    // Let the last frames through.
    const auto drain = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < drain && chunks + merged < sent.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    const double cpu = threadCpuSeconds() - cpuStart;
    const long rssEnd = rssKb();
    setWeightDisplay(nullptr);

    const int total = sent.load();
    const bool ok = chunks == total && merged == 0 && badChunks == 0 && outOfOrder == 0 &&
                    display.shown == total && display.wrong == 0 && cpu / wall < 0.05 &&
                    rssEnd - rssStart < 256;
    std::printf(
        "flood: %.1f s, frames sent %d, chunks %d (merged %d, malformed %d, out of order %d), shown %d "
        "(wrong %d)\n",
        wall, total, chunks, merged, badChunks, outOfOrder, display.shown, display.wrong);
    std::printf("flood: UI thread CPU %.3f s of %.1f s wall = %.2f %% (target < 5 %%)\n", cpu, wall,
                100.0 * cpu / wall);
    std::printf("flood: RSS kB at 2 s %ld, end %ld, growth %ld, peak %ld; every 10 s:", rssStart, rssEnd,
                rssEnd - rssStart, rssPeak);
    for (long r : rssSamples)
        std::printf(" %ld", r);
    std::printf("\nflood: %s\n", ok ? "targets met" : "targets NOT met");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--frames"))
            o.frames = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seconds"))
            o.seconds = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--gap-ms"))
            o.gapMs = std::atoi(argv[i + 1]);
    }
    if (argc % 2 == 0 || o.frames <= 0 || o.seconds < 3 || o.gapMs < 0) {
        std::fprintf(stderr, "usage: bench_weighing [--frames N] [--seconds S>=3] [--gap-ms G]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pty");
        return 1;
    }
    termios t{};
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);

    TimedDisplay display;
    setWeightDisplay(&display);
    setSetting(u"SALE_NAME"_s, u"大华计价秤"_s);
    setSetting(u"SALE_PORT"_s, QString::fromLocal8Bit(ptsname(master)));
    setSetting(u"KG_TO_G"_s, u"N"_s);
    openConfiguredScale();
    if (!SaleComm || SaleComm->Handle() < 0) {
        std::fprintf(stderr, "the sale port did not open\n");
        return 1;
    }

    // Scheduling delays on a busy machine show directly in the tail of these figures.
    double load[1] = {0};
    if (getloadavg(load, 1) == 1)
        std::printf("machine: load average %.2f on %u cores at start\n", load[0],
                    std::thread::hardware_concurrency());
    const int latency = runLatency(master, display, o.frames);
    setWeightDisplay(nullptr);
    const int flood = runFlood(master, o);
    if (getloadavg(load, 1) == 1)
        std::printf("machine: load average %.2f at end\n", load[0]);
    closeConfiguredScale();
    setWeightDisplay(nullptr);
    ::close(master);
    return latency | flood;
}
