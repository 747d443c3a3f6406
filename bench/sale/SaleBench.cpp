// One whole sale, measured over many: the last byte of a scale frame written into a pseudo-terminal,
// the weight read, the recognition command sent, the stand-in service's proposals shown, the first
// proposal tapped at once (the clerk's reaction is not counted), the learning command sent and the
// label job handed to CUPS. Prints every figure and the median and 95th percentile.
//   bench_sale [sales]          (needs the PDF queue: scripts/cups-pdf-queue)
#include "DemoCatalogue.h"

#include "app/TfrmMain.h"
#include "app/core/IniFile.h"
#include "app/core/uAppCommon.h"
#include "recognition/AiClient.h"
#include "sales/ProductList.h"
#include "sales/ufamAI.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
long long nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int sales = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;

    QProcess queue;
    queue.start(u"bash"_s, {QStringLiteral(TARKELIN_SOURCE_DIR) + u"/scripts/cups-pdf-queue"_s});
    queue.waitForFinished(120000);
    if (queue.exitCode() != 0) {
        std::fprintf(stderr, "bench_sale: no PDF print queue: %s\n",
                     queue.readAllStandardError().constData());
        return 1;
    }
    const QString pdfDir =
        QString::fromLocal8Bit(queue.readAllStandardOutput()).trimmed().split(u'\n').last();

    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    qputenv("HOME", root.toLocal8Bit());
    if (const QString err = pLayOutDemoStation(root, QStringLiteral(TARKELIN_SOURCE_DIR) + u"/data"_s);
        !err.isEmpty()) {
        std::fprintf(stderr, "bench_sale: %s\n", qPrintable(err));
        return 1;
    }
    QDir().mkpath(root + u"KAVRIX/oculon"_s);
    QFile::copy(QStringLiteral(TARKELIN_BINARY_DIR) + u"/tools/oculon/oculon"_s,
                root + u"KAVRIX/oculon/oculon"_s);
    QFile::setPermissions(root + u"KAVRIX/oculon/oculon"_s, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    // The bench is the scale: it owns the master side of the pty, so it knows when the last byte left.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "bench_sale: no pseudo-terminal\n");
        return 1;
    }
    const QString pty = QString::fromLocal8Bit(ptsname(master));
    IniFile::write(root + u"KAVRIX/sys/tarkelin.ini"_s, u"SYS"_s,
                   {{u"YBZ_PRINTER_NAME"_s, u"TarkelinPDF"_s},
                    {u"SALE_NAME"_s, u"大华计价秤"_s},
                    {u"SALE_PORT"_s, pty},
                    {u"AI_YN"_s, u"Y"_s}});
    pSetAppFolder(root);

    auto window = std::make_unique<TfrmMain>();
    window->pShowStation(QSize(1024, 768));
    auto* weight = window->findChild<QLineEdit*>(u"edtWeight"_s);
    auto* pgPro = window->findChild<QStackedWidget*>(u"pgPro"_s);
    auto* proposals = window->findChild<ProductListView*>(u"lvSbPro"_s);

    auto frame = [&](int grams) {
        const QByteArray f = QByteArray::number(grams).rightJustified(4, '0') + "\r\n";
        const ssize_t n = ::write(master, f.constData(), f.size());
        (void)n;
        return nowNs();
    };
    auto waitFor = [&](auto cond, int ms) {
        QElapsedTimer t;
        t.start();
        while (!cond() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        return cond();
    };

    // A first sale starts the service; it is not counted.
    std::vector<double> ms;
    for (int i = -1; i < sales; ++i) {
        frame(0);
        waitFor(
            [&] {
                return weight->text() == u"0.000"_s && pgPro->currentWidget()->objectName() == u"tbEmpty"_s;
            },
            5000);
        QTest::qWait(30);
        const int grams = 300 + (i + 1) % 50 * 10;
        const long long t0 = frame(grams);
        if (!waitFor(
                [&] {
                    return pgPro->currentWidget()->objectName() == u"tbSbResult"_s &&
                           proposals->products()->rowCount() > 0;
                },
                i < 0 ? 20000 : 5000)) {
            std::fprintf(stderr, "bench_sale: sale %d brought no proposals\n", i + 1);
            return 1;
        }
        // The tap: learning command and the label job, synchronously on the UI thread.
        const QRect r = proposals->entryRect(0);
        QTest::mouseClick(proposals->viewport(), Qt::LeftButton, {}, r.center());
        const long long t1 = nowNs();
        if (i >= 0)
            ms.push_back((t1 - t0) / 1e6);
    }
    if (const qint64 pid = window->aiClient()->lastStartedPid(); pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    window.reset();
    ::close(master);

    std::sort(ms.begin(), ms.end());
    const auto pct = [&](double p) {
        return ms[std::min(ms.size() - 1, static_cast<size_t>(p * ms.size()))];
    };
    std::printf("whole sale, scale frame to label job handed to CUPS, %zu sales\n", ms.size());
    std::printf(
        "  median %.1f ms, 95th percentile %.1f ms, max %.1f ms (target <= 100 ms + the 20 ms frame gap)\n",
        pct(0.5), pct(0.95), ms.back());
    std::printf("  labels were printed to the queue TarkelinPDF (%s)\n", qPrintable(pdfDir));
    return 0;
}
