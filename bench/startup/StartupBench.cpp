// Start-up time: from starting the process to the main window shown with its first frame painted.
// The parent lays out a demo station, then starts itself as a child (a fresh process each run,
// offscreen) and reads the child's monotonic clock at the first paint. Prints every run and the
// median.
//   bench_startup [runs]
#include "DemoCatalogue.h"

#include "app/TfrmMain.h"
#include "base/AppFolder.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

long long nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Reports the first paint of any frame on the main window, then ends the process.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && !m_done) {
            m_done = true;
            QTimer::singleShot(0, qApp, [] {
                std::printf("first-frame %lld\n", nowNs());
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return QObject::eventFilter(o, e);
    }

private:
    bool m_done = false;
};

int child(int argc, char** argv, const QString& station) {
    QApplication app(argc, argv);
    setAppFolder(station);
    TfrmMain w;
    FirstPaint fp;
    app.installEventFilter(&fp);
    w.showStation();
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--child") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return child(argc, argv, QString::fromLocal8Bit(argv[2]));
    }
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 15;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString err = layOutDemoStation(dir.path(), QStringLiteral(TARKELIN_DATA_DIR));
    if (!err.isEmpty()) {
        std::fprintf(stderr, "bench_startup: %s\n", qPrintable(err));
        return 1;
    }
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path()); // the launcher goes into the run's own folder
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        const long long t0 = nowNs();
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), dir.path()});
        if (!p.waitForFinished(20000)) {
            std::fprintf(stderr, "bench_startup: run %d did not finish\n", i);
            p.kill();
            return 1;
        }
        const QByteArray out = p.readAllStandardOutput();
        const qsizetype at = out.indexOf("first-frame ");
        if (at < 0) {
            std::fprintf(stderr, "bench_startup: run %d printed no first frame: %s\n", i, out.constData());
            return 1;
        }
        const long long t1 = out.mid(at + 12).trimmed().toLongLong();
        ms.push_back((t1 - t0) / 1e6);
        std::printf("run %2d: %.1f ms\n", i + 1, ms.back());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("start-up to first frame, median of %d runs: %.1f ms (target <= 300 ms)\n", runs,
                ms[ms.size() / 2]);
    return 0;
}
