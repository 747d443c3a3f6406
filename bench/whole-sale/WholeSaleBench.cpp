// One whole sale, measured over many: the scale repeats its reading every 100 ms into a
// pseudo-terminal, as price-computing scales do; the sale is timed from the last byte of the frame
// after which the reading is settled and the proposals are shown, through the tap (the clerk's
// reaction is not counted), the weight guard, the label job handed to CUPS and the learning
// command. Then the guard's own cost, and the station's idle cost with its port silent (the
// reading is lost and the port reopened every two seconds). Prints every figure.
// Then a pre-packing run: trays put on the pan one after the other label themselves.
//   bench_whole_sale [sales] [trays]  (needs the PDF queue: scripts/cups-pdf-queue)
#include "DemoCatalogue.h"

#include "app/TfrmMain.h"
#include "base/AppFolder.h"
#include "base/IniFile.h"
#include "base/Messages.h"
#include "journal/SaleJournal.h"
#include "labels/LabelExpr.h"
#include "labels/LabelFigures.h"
#include "labels/LabelProof.h"
#include "labels/LabelRenderer.h"
#include "labels/LabelTemplate.h"
#include "recognition/AiClient.h"
#include "sales/PictureCache.h"
#include "sales/ProductListView.h"
#include "sales/SaleProductDelegate.h"
#include "sales/SaleProductModel.h"
#include "sales/TfamAI.h"
#include "weighing/ScaleWatch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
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

    // The check every label passes before printing: the label drawn without ink at 203 dpi and
    // what it drew read against the sale, as the printing path does it.
    double proofUs = 0;
    {
        QString error;
        std::unique_ptr<LabelTemplate> label =
            LabelTemplate::load(QStringLiteral(TARKELIN_SOURCE_DIR "/data/打印格式/预包装.fr3"), &error);
        if (!label) {
            std::fprintf(stderr, "bench_whole_sale: %s\n", qPrintable(error));
            return 1;
        }
        const LabelFigures sale = composeSaleLabel(u"123"_s, Fixed::fromText(u"0.375"),
                                                   Fixed::fromText(u"12.8"), u"kg"_s, u"20"_s, false);
        LabelDataSet data;
        data.fields = {u"pro_id"_s, u"pro_name"_s};
        data.rows = {{u"123"_s, u"苹果"_s}};
        LabelContext ctx;
        ctx.data = &data;
        ctx.variables = {
            {u"单位"_s, LabelExpr::quote(sale.unit)},      {u"重量"_s, LabelExpr::quote(sale.weight)},
            {u"单价"_s, LabelExpr::quote(sale.unitPrice)}, {u"金额"_s, LabelExpr::quote(sale.total)},
            {u"金额码"_s, LabelExpr::quote(sale.code)},    {u"重打"_s, u"''"_s}};
        const QString barcode = printedBarcode(sale.code);
        if (FrNode* jeCode = label->findObject(u"jeCode"_s))
            jeCode->setAttr(u"Text"_s, sale.code); // as the printing path fills it in
        const int labels = 500;
        int passed = 0;
        const long long p0 = nowNs();
        for (int k = 0; k < labels; ++k) {
            passed += proveLabel(LabelRenderer::drawnFields(*label, ctx, 203, 203), sale, barcode).ok;
        }
        proofUs = double(nowNs() - p0) / labels / 1000;
        if (passed != labels) {
            std::fprintf(stderr, "bench_whole_sale: the default label failed its own check\n");
            return 1;
        }
    }

    QProcess queue;
    queue.start(u"bash"_s, {QStringLiteral(TARKELIN_SOURCE_DIR) + u"/scripts/cups-pdf-queue"_s});
    queue.waitForFinished(120000);
    if (queue.exitCode() != 0) {
        std::fprintf(stderr, "bench_whole_sale: no PDF print queue: %s\n",
                     queue.readAllStandardError().constData());
        return 1;
    }
    const QString pdfDir =
        QString::fromLocal8Bit(queue.readAllStandardOutput()).trimmed().split(u'\n').last();

    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    qputenv("HOME", root.toLocal8Bit());
    if (const QString err = layOutDemoStation(root, QStringLiteral(TARKELIN_SOURCE_DIR) + u"/data"_s);
        !err.isEmpty()) {
        std::fprintf(stderr, "bench_whole_sale: %s\n", qPrintable(err));
        return 1;
    }
    QDir().mkpath(root + u"KAVRIX/oculon"_s);
    QFile::copy(QStringLiteral(TARKELIN_BINARY_DIR) + u"/tools/oculon/oculon"_s,
                root + u"KAVRIX/oculon/oculon"_s);
    QFile::setPermissions(root + u"KAVRIX/oculon/oculon"_s, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    // The bench is the scale: it owns the master side of the pty, so it knows when the last byte left.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "bench_whole_sale: no pseudo-terminal\n");
        return 1;
    }
    const QString pty = QString::fromLocal8Bit(ptsname(master));
    IniFile::write(root + u"KAVRIX/sys/tarkelin.ini"_s, u"SYS"_s,
                   {{u"YBZ_PRINTER_NAME"_s, u"TarkelinPDF"_s},
                    {u"SALE_NAME"_s, u"大华计价秤"_s},
                    {u"SALE_PORT"_s, pty},
                    {u"AI_YN"_s, u"Y"_s}});
    setAppFolder(root);

    auto window = std::make_unique<TfrmMain>();
    window->showStation(QSize(1024, 768));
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

    int printed = 0; // labels the printer confirmed
    QString lastToast;
    QObject::connect(ToastBus::instance(), &ToastBus::shown, [&](const QString& t) {
        lastToast = t;
        if (t.startsWith(u"已打印"_s))
            ++printed;
    });
    const auto lastLabelId = [] {
        const QList<JournalRow> last = SaleJournal::station().lastLabels(1);
        return last.isEmpty() ? qint64(0) : last.first().id;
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
        auto ready = [&] {
            return ScaleWatch::instance()->check() == WeightGuard::Verdict::Ok &&
                   pgPro->currentWidget()->objectName() == u"tbSbResult"_s &&
                   proposals->products()->rowCount() > 0;
        };
        long long t0 = 0;
        QElapsedTimer settling;
        settling.start();
        auto* again = window->findChild<QPushButton*>(u"btnSb"_s);
        while (!ready() && settling.elapsed() < (i < 0 ? 20000 : 5000)) {
            t0 = frame(grams);
            waitFor(ready, 100);
            // The service was only just started by the first sale: ask again, as the clerk would.
            if (i < 0 && proposals->products()->rowCount() == 0 && settling.elapsed() > 2000 &&
                settling.elapsed() % 2000 < 100)
                again->click();
        }
        if (!ready()) {
            std::fprintf(
                stderr,
                "bench_whole_sale: sale %d never settled with proposals (guard %d, page %s, %d proposals)\n",
                i + 1, int(ScaleWatch::instance()->check()), qPrintable(pgPro->currentWidget()->objectName()),
                int(proposals->products()->rowCount()));
            std::fprintf(stderr, "  last toast: %s; service pid %lld\n", qPrintable(lastToast),
                         static_cast<long long>(window->aiClient()->lastStartedPid()));
            return 1;
        }
        // The tap: the guard, the label job and the learning command, synchronously on the UI thread.
        // The printer's answer comes later; the journal's new row says the job was handed over.
        const qint64 lastBefore = lastLabelId();
        const QRect r = proposals->entryRect(0);
        QTest::mouseClick(proposals->viewport(), Qt::LeftButton, {}, r.center());
        const long long t1 = nowNs();
        if (lastLabelId() == lastBefore) {
            std::fprintf(stderr, "bench_whole_sale: sale %d printed no label: %s\n", i + 1,
                         qPrintable(lastToast));
            return 1;
        }
        if (i >= 0)
            ms.push_back((t1 - t0) / 1e6);
    }

    // Pre-packing: the product chosen on an empty pan, then trays that label themselves. Timed from
    // the last byte of the frame that settles the reading to the label job handed to CUPS.
    std::vector<double> prepackMs;
    int prepackLabels = 0;
    const int trays = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    {
        frame(0);
        waitFor([&] { return weight->text() == u"0.000"_s; }, 5000);
        window->findChild<QPushButton*>(u"btnYbz"_s)->click();
        auto* classList = window->findChild<ProductListView*>(u"lvClsPro"_s);
        // The first class of the strip (the proposals' overflow left the list empty).
        auto* strip = window->findChild<QListWidget*>(u"lsbBigCls"_s);
        QTest::mouseClick(strip->viewport(), Qt::LeftButton, {},
                          strip->visualItemRect(strip->item(1)).center());
        waitFor([&] { return classList->isVisible() && classList->products()->rowCount() > 0; }, 5000);
        const QRect first = classList->entryRect(0);
        QTest::mouseClick(classList->viewport(), Qt::LeftButton, {}, first.center());
        const qint64 firstId = lastLabelId();
        for (int t = 0; t < trays; ++t) {
            frame(0);
            waitFor([&] { return weight->text() == u"0.000"_s; }, 5000);
            QTest::qWait(30);
            const int grams = 250 + t % 40 * 10;
            // The run's line counts a label as soon as its job is handed over.
            const QString lineBefore = famAI->prepackLine();
            bool timed = false;
            QElapsedTimer placed;
            placed.start();
            // The scale goes on sending while the tray stays: 1.5 s of it, one label only.
            while (placed.elapsed() < 1500) {
                const long long sent = frame(grams);
                if (!timed && waitFor([&] { return famAI->prepackLine() != lineBefore; }, 100)) {
                    prepackMs.push_back((nowNs() - sent) / 1e6);
                    timed = true;
                } else if (timed) {
                    waitFor([] { return false; }, 100);
                }
            }
        }
        for (const JournalRow& row : SaleJournal::station().lastLabels(trays * 2))
            prepackLabels += row.id > firstId;
        window->findChild<QPushButton*>(u"btnYbz"_s)->click();
    }

    // The guard's own cost: one reading taken and one question asked.
    WeightGuard guard;
    const int rounds = 1000000;
    const long long g0 = nowNs();
    int ok = 0;
    for (int k = 0; k < rounds; ++k) {
        guard.take(Fixed::fromRaw(5000 + (k / 1000 & 1)), true, k); // a new weight every second
        ok += guard.check(k) == WeightGuard::Verdict::Ok;
    }
    const double guardNs = double(nowNs() - g0) / rounds;

    // Idle with the port configured and silent: the watch reopens it every two seconds.
    const int reopensBefore = ScaleWatch::instance()->reopenCount();
    waitFor([] { return !ScaleWatch::instance()->connected(); }, 5000);
    // CPU share of one core while the station's own loop sleeps between its timers for 10 s.
    auto idleShare = [] {
        rusage u0{}, u1{};
        getrusage(RUSAGE_SELF, &u0);
        const long long i0 = nowNs();
        QEventLoop idleLoop;
        QTimer::singleShot(10000, &idleLoop, &QEventLoop::quit);
        idleLoop.exec();
        getrusage(RUSAGE_SELF, &u1);
        const double wallS = (nowNs() - i0) / 1e9;
        const double cpuS =
            (u1.ru_utime.tv_sec - u0.ru_utime.tv_sec) + (u1.ru_stime.tv_sec - u0.ru_stime.tv_sec) +
            ((u1.ru_utime.tv_usec - u0.ru_utime.tv_usec) + (u1.ru_stime.tv_usec - u0.ru_stime.tv_usec)) / 1e6;
        return 100.0 * cpuS / wallS;
    };
    idleShare(); // the last sale's after-work (print job, recognition, pictures) settles first
    const double idleWatched = idleShare();
    const int reopens = ScaleWatch::instance()->reopenCount() - reopensBefore;
    // The same without the watch: what the rest of the station costs (reply poller, timers).
    ScaleWatch::instance()->stop();
    const double idleUnwatched = idleShare();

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
    std::printf("  %d labels printed to the queue TarkelinPDF (%s)\n", printed, qPrintable(pdfDir));
    std::sort(prepackMs.begin(), prepackMs.end());
    if (!prepackMs.empty()) {
        const auto ppct = [&](double p) {
            return prepackMs[std::min(prepackMs.size() - 1, static_cast<size_t>(p * prepackMs.size()))];
        };
        std::printf("pre-packing, settling frame to label job handed to CUPS, %d trays, %d labels\n", trays,
                    prepackLabels);
        std::printf("  median %.1f ms, 95th percentile %.1f ms, max %.1f ms (target p95 <= 150 ms)\n",
                    ppct(0.5), ppct(0.95), prepackMs.back());
    } else {
        std::printf("pre-packing: no tray was labelled (%d trays)\n", trays);
    }
    std::printf("weight guard: %.1f ns per reading taken and checked (%d of %d settled)\n", guardNs, ok,
                rounds);
    std::printf("label check (drawn without ink at 203 dpi, then read against the sale): %.1f us per label "
                "(target <= 1000 us)\n",
                proofUs);
    std::printf("idle with a silent configured port: %.3f %% of one core over 10 s with %d reopens; "
                "%.3f %% with the watch stopped, so the watch itself costs %.3f %% (target <= 0.5 %%)\n",
                idleWatched, reopens, idleUnwatched, idleWatched - idleUnwatched);
    return 0;
}
