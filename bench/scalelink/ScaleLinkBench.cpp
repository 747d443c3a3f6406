// Prints how long a point-of-sale download of 10,000 records takes end to end over loopback, how
// much of it is the processing at the end, and how much memory an endless line costs the station.

#include "backoffice/TfamTmcServer.h"
#include "base/AppFolder.h"
#include "base/uGlobal.h"
#include "catalogue/Catalogue.h"
#include "catalogue/Install.h"
#include "scalelink/PluImport.h"

#include "PosClient.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include <time.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRecords = 10000;

qint64 statusKb(const char* key) {
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Runs work on a thread of its own while this thread's event loop serves the station.
void runClient(const std::function<void()>& work) {
    QEventLoop loop;
    std::thread t([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    t.join();
}

int productCount() {
    Catalogue::Operation op;
    return Catalogue::select(u"select count(*) from pro_info"_s).first().value(0).toInt();
}

// The generated records with every field a label scale keeps set: special fields, shelf life,
// store, department, own code, tare, label number, timed markdowns and name lines 2 and 3.
QList<QByteArray> withEveryField(QList<QByteArray> lines) {
    for (QByteArray& line : lines) {
        line = line.left(22) + "010203" + "008" + "03" + "12" + "6901234567892" + "00150" + "05" + "02" +
               "172030202250220210000000" + line.mid(81);
        line.replace("CDE", "C16011602D3827E");
    }
    return lines;
}

// From the client's connect to the end of the station's processing.
void download(TfamTmcServer& frame, posclient::Mode mode, const char* label, bool everyField = false) {
    const QList<QByteArray> generated = posclient::generatedRecords(kRecords);
    const QList<QByteArray> lines = everyField ? withEveryField(generated) : generated;
    for (int round = 1; round <= 3; ++round) {
        posclient::Result r;
        QElapsedTimer clock;
        qint64 endedAt = -1;
        QString status;
        const auto conn = QObject::connect(&frame, &TfamTmcServer::downloadEnded, [&](int, const QString& s) {
            endedAt = clock.elapsed();
            status = s;
        });
        clock.start();
        runClient([&] { r = posclient::download(u"127.0.0.1"_s, frame.serverPort(), lines, mode, 60000); });
        while (endedAt < 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QObject::disconnect(conn);
        std::printf("%-28s round %d: %6lld ms in all, of which %5lld ms processing at the end; "
                    "%d acknowledgements, %d products, \"%s\"%s%s\n",
                    label, round, static_cast<long long>(endedAt),
                    static_cast<long long>(frame.lastProcessingMs()), r.acked, productCount(),
                    qPrintable(status), r.ok() ? "" : ", client error: ", qPrintable(r.error));
    }
}

// A peer that sends a record, then a line of the given size without a line feed, then the line
// feed and one more record, each waiting for its answer. It streams in 64 KiB pieces so that its
// own memory stays small and the figure is the station's.
void endlessLine(TfamTmcServer& frame, qint64 kEndless) {
    std::atomic<bool> done = false;
    int acks = 0;
    const qint64 rssBefore = statusKb("VmRSS:");
    const qint64 hwmBefore = statusKb("VmHWM:");
    qint64 rssMost = rssBefore;
    QElapsedTimer clock;
    clock.start();
    std::thread t([&] {
        QTcpSocket s;
        s.connectToHost(u"127.0.0.1"_s, frame.serverPort());
        if (!s.waitForConnected(5000)) {
            done = true;
            return;
        }
        auto answered = [&] {
            while (s.bytesAvailable() < posclient::kAck.size())
                if (!s.waitForReadyRead(10000))
                    return false;
            if (s.read(posclient::kAck.size()) == posclient::kAck)
                ++acks;
            return true;
        };
        auto send = [&](const QByteArray& bytes) {
            s.write(bytes);
            while (s.bytesToWrite() > 0 && s.waitForBytesWritten(10000)) {
            }
        };
        send(posclient::recordLine(1, 100, 0, u"苹果"_s));
        answered();
        const QByteArray piece(64 * 1024, '7');
        for (qint64 sent = 0; sent < kEndless; sent += piece.size())
            send(piece);
        send("\r\n");
        answered();
        send(posclient::recordLine(2, 200, 0, u"香蕉"_s));
        answered();
        s.disconnectFromHost();
        if (s.state() != QAbstractSocket::UnconnectedState)
            s.waitForDisconnected(10000);
        done = true;
    });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        rssMost = std::max(rssMost, statusKb("VmRSS:"));
    }
    t.join();
    QCoreApplication::processEvents();
    std::printf(
        "line of %4lld MiB without a line feed: %5lld ms, %d of 3 acknowledgements, %d products after; "
        "resident memory %lld kB before, at most %lld kB during (+%lld kB), peak mark +%lld kB\n",
        kEndless / (1024 * 1024), static_cast<long long>(clock.elapsed()), acks, productCount(), rssBefore,
        rssMost, rssMost - rssBefore, statusKb("VmHWM:") - hwmBefore);
}

// Wall and CPU time of one step; the machine may be shared, and the CPU time shows the work itself.
struct Stopwatch {
    QElapsedTimer wall;
    double cpu0 = cpuMs();
    Stopwatch() { wall.start(); }
    static double cpuMs() {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }
    QByteArray lap() {
        const double cpu = cpuMs();
        const QByteArray text = QByteArray::number(wall.restart()) + " ms (cpu " +
                                QByteArray::number(cpu - cpu0, 'f', 0) + " ms)";
        cpu0 = cpu;
        return text;
    }
};

// The pieces of the processing at the end, each timed alone on the same 10,000 lines.
void processingParts() {
    QStringList lines;
    for (const QByteArray& l : posclient::generatedRecords(kRecords))
        lines << pluLineText(l);
    Stopwatch t;
    QList<PluRecord> records;
    for (const QString& l : lines)
        records << parsePluLine(l);
    const QByteArray parse = t.lap();
    const QString logError = writePluLog(lines);
    const QByteArray log = t.lap();
    {
        Catalogue::Operation op;
        replaceProducts(records);
    }
    const QByteArray replace = t.lap();
    std::printf("processing parts for %d lines: parse %s, settings-file log %s%s, catalogue replaced %s\n",
                kRecords, parse.constData(), log.constData(), logError.isEmpty() ? "" : " (failed)",
                replace.constData());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    setAppFolder(dir.path());
    const QString db = fGetAppPath(u"KAVRIX/Data"_s) + u"tarkelin.db"_s;
    uGlobal::IniFile = fGetAppPath(u"KAVRIX/sys"_s) + u"tarkelin.ini"_s;
    if (const QString err = createCatalogue(db); !err.isEmpty()) {
        std::fprintf(stderr, "catalogue: %s\n", qPrintable(err));
        return 1;
    }
    Catalogue::setDatabasePath(db);

    TfamTmcServer frame;
    frame.resize(1024, 768);
    frame.show();
    frame.setPort(0);
    frame.famTmcServerInt();
    if (!frame.isListening()) {
        std::fprintf(stderr, "server did not start\n");
        return 1;
    }

    if (app.arguments().contains(u"--parts"_s)) {
        processingParts();
        processingParts();
        return 0;
    }

    // Memory first, so that the peak mark is not already raised by the downloads. The first run
    // pays for the client thread and the sockets; the growth of the later ones is what a longer
    // line costs.
    for (qint64 mib : {1, 16, 256})
        endlessLine(frame, mib * 1024 * 1024);
    if (app.arguments().contains(u"--memory"_s))
        return 0;
    download(frame, posclient::Mode::OneByOne, "10000 records, one by one");
    download(frame, posclient::Mode::Burst, "10000 records, in one burst");
    download(frame, posclient::Mode::OneByOne, "10000 whole records, 1 by 1", true);
    Catalogue::close();
    return 0;
}
