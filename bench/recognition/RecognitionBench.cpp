// Figures of the recognition client, through the station's own AiClient on loopback TCP.
//
//   bench_recognition [--replies N] [--idle-seconds S] [--no-idle] [Google Benchmark options]
//
// latency: from the last byte of a reply written by the service (a thread of this program) to
//          the reply sink being called, over N replies (default 1000); target: 99th percentile
//          at most 5 ms.
// idle:    recognition on, the stand-in service started by the client and connected, the poller
//          running with nothing to read, for S seconds (default 60); target: at most 1 % of one
//          core. The service's own CPU use is printed beside it.
// Then the reading of one reply line (line reader and member parse) as Google Benchmark figures.

#include "base/AppFolder.h"
#include "base/StationSettings.h"
#include "base/uGlobal.h"
#include "catalogue/Install.h"
#include "recognition/AiClient.h"
#include "recognition/AiProtocol.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    int replies = 1000;
    int idleSeconds = 60;
    bool idle = true;
};

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double ownCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, from /proc/<pid>/stat.
double processCpuSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

bool runUntil(const std::function<bool()>& done, int msecs) {
    const auto end = Clock::now() + std::chrono::milliseconds(msecs);
    while (!done()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

int latency(const Options& o) {
    QTemporaryDir dir;
    setAppFolder(dir.path());
    setSetting(u"AI_YN"_s, u"Y"_s);

    // The service: a thread of its own with a loopback server, writing one reply when told to.
    QThread serviceThread;
    QObject serviceContext;
    serviceContext.moveToThread(&serviceThread);
    serviceThread.start();
    QTcpServer* server = nullptr;
    QTcpSocket* peer = nullptr;
    quint16 port = 0;
    QMetaObject::invokeMethod(
        &serviceContext,
        [&] {
            server = new QTcpServer(&serviceContext);
            server->listen(QHostAddress::LocalHost, 0);
            port = server->serverPort();
        },
        Qt::BlockingQueuedConnection);

    AiClient client;
    // This program is in the process list, so it stands for the running service.
    client.setServiceProgram(QCoreApplication::applicationFilePath());
    client.setServiceAddress(u"127.0.0.1"_s, port);
    std::atomic<qint64> writtenAt{0};
    std::vector<double> ms;
    QEventLoop wait;
    int got = 0;
    client.setReplySink([&](const QString&) {
        ms.push_back(double(nowNs() - writtenAt.load()) / 1e6);
        ++got;
        wait.quit();
    });
    if (!client.fSendAi(u"识别"_s, {}, {}, {}).isEmpty()) {
        std::fprintf(stderr, "latency: cannot connect\n");
        return 1;
    }
    QMetaObject::invokeMethod(
        &serviceContext,
        [&] {
            server->waitForNewConnection(2000);
            peer = server->nextPendingConnection();
        },
        Qt::BlockingQueuedConnection);
    if (!peer) {
        std::fprintf(stderr, "latency: no connection\n");
        return 1;
    }
    client.pReceiveAiData(true);

    for (int i = 0; i < o.replies; ++i) {
        const int before = got;
        const QByteArray line = R"({"data1":"","data2":"","data3":[{"code":")" +
                                QByteArray::number(100000 + i) +
                                R"("},{"code":"010002"},{"code":"010003"}]})" + '\n';
        QMetaObject::invokeMethod(&serviceContext, [&, line] {
            peer->write(line);
            writtenAt = nowNs();
            peer->flush();
        });
        QTimer::singleShot(2000, &wait, &QEventLoop::quit);
        while (got == before) {
            wait.exec();
            if (got == before && nowNs() - writtenAt.load() > 2'000'000'000LL) {
                std::fprintf(stderr, "latency: reply %d never reached the sink\n", i);
                return 1;
            }
        }
    }
    QMetaObject::invokeMethod(
        &serviceContext, [&] { delete server; }, Qt::BlockingQueuedConnection);
    serviceThread.quit();
    serviceThread.wait();

    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, size_t(std::ceil(q * double(ms.size()))) - 1)];
    };
    double sum = 0;
    for (double v : ms)
        sum += v;
    std::printf(
        "latency: %zu replies, service write -> sink: mean %.3f ms, p50 %.3f ms, p99 %.3f ms, max %.3f ms "
        "(target p99 <= 5 ms: %s)\n",
        ms.size(), sum / double(ms.size()), at(0.50), at(0.99), ms.back(),
        at(0.99) <= 5.0 ? "met" : "NOT met");
    return at(0.99) <= 5.0 ? 0 : 1;
}

int idle(const Options& o) {
    QTemporaryDir dir;
    setAppFolder(dir.path());
    setSetting(u"AI_YN"_s, u"Y"_s);
    const QString kavrix = dir.path() + u"/KAVRIX/"_s;
    QDir().mkpath(kavrix + u"Data"_s);
    QDir().mkpath(kavrix + u"oculon"_s);
    if (const QString err = createCatalogue(kavrix + u"Data/tarkelin.db"_s); !err.isEmpty()) {
        std::fprintf(stderr, "idle: %s\n", qPrintable(err));
        return 1;
    }
    const QString program = kavrix + u"oculon/oculon-"_s + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QFile::copy(QString::fromUtf8(OCULON_PROGRAM), program);
    const quint16 port = freePort();

    AiClient client;
    client.setServiceProgram(program, {u"--port"_s, QString::number(port)});
    client.setServiceAddress(u"127.0.0.1"_s, port);
    int replies = 0;
    client.setReplySink([&](const QString&) { ++replies; });
    if (!client.pStartAiServer(true) || client.lastStartedPid() <= 0) {
        std::fprintf(stderr, "idle: the stand-in service did not start\n");
        return 1;
    }
    const qint64 pid = client.lastStartedPid();
    client.pReceiveAiData(true);
    int rc = 1;
    // The stand-in answers 识别 with an empty list here (empty catalogue), so wait for the line
    // itself: the connection stands and 识别 keeps the poller reading.
    if (runUntil([&] { return client.fSendAi(u"识别"_s, {}, {}, {}).isEmpty(); }, 5000)) {
        runUntil([] { return false; }, 300);
        const double ownBefore = ownCpuSeconds();
        const double serviceBefore = processCpuSeconds(pid);
        const auto start = Clock::now();
        QEventLoop loop;
        QTimer::singleShot(o.idleSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double own = ownCpuSeconds() - ownBefore;
        const double service = processCpuSeconds(pid) - serviceBefore;
        const double percent = 100.0 * own / wall;
        std::printf("idle: %.1f s with the poller on and connected: station %.3f s CPU = %.3f %% of one core "
                    "(target <= 1 %%: %s); service %.3f s CPU = %.3f %%\n",
                    wall, own, percent, percent <= 1.0 ? "met" : "NOT met", service, 100.0 * service / wall);
        rc = percent <= 1.0 ? 0 : 1;
    } else {
        std::fprintf(stderr, "idle: the stand-in service did not listen\n");
    }
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    return rc;
}

void BM_ReadReplyLine(benchmark::State& state) {
    const QByteArray bytes =
        R"({"data1":"","data2":"","data3":[{"code":"010001"},{"code":"010002"},{"code":"010003"},)"
        R"({"code":"010004"},{"code":"010005"}]})"
        "\r\n";
    for (auto _ : state) {
        AiProtocol::ReplyLineReader reader;
        const auto r = reader.next(bytes);
        const auto reply = AiProtocol::parseReply(r.line);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_ReadReplyLine);

void BM_ScanPartialMegabyte(benchmark::State& state) {
    // The worst a pass does while a long line is still coming: look through it for its end.
    const QByteArray bytes(AiProtocol::kMaxReplyLine, 'x');
    for (auto _ : state) {
        AiProtocol::ReplyLineReader reader;
        benchmark::DoNotOptimize(reader.next(bytes));
    }
}
BENCHMARK(BM_ScanPartialMegabyte);

void BM_CommandLine(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(AiProtocol::commandLine(u"识别学习"_s, u"010001"_s, u"苹果\"大\""_s, {}));
}
BENCHMARK(BM_CommandLine);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Options o;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--replies") == 0 && i + 1 < argc)
            o.replies = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--idle-seconds") == 0 && i + 1 < argc)
            o.idleSeconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--no-idle") == 0)
            o.idle = false;
        else
            rest.push_back(argv[i]);
    }
    QApplication app(argc, argv);
    int rc = latency(o);
    if (o.idle)
        rc |= idle(o);
    int restCount = int(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return rc;
}
