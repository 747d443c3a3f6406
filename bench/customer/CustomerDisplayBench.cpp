// How far the customer's display trails the clerk's: the bench is a Dahua scale on a
// pseudo-terminal and writes one frame at a time; the station runs whole (demo catalogue) on two
// offscreen screens. For every frame it notes when the clerk's weight field took the new text,
// when the customer's display took it, and when each of the two was next painted.
//
//   bench_customer [frames]      (default 500)
//
// Target: the customer's display within 5 ms of the clerk's, 99th percentile.
#include "DemoCatalogue.h"

#include "app/TfrmMain.h"
#include "base/AppFolder.h"
#include "base/IniFile.h"
#include "customer/TfrmCustomer.h"
#include "sales/TfamAI.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// A monotonic clock in nanoseconds; every timestamp in this bench comes from it, so differences
// between them hold even if the wall clock is changed.
long long nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Works on a sorted copy, rounding to the nearest rank: with 500 values, p 99 picks index
// round(0.99 * 499) = 494 and p 100 picks 499, the maximum; empty input gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p / 100.0 * double(v.size() - 1) + 0.5))];
}

void printRow(const char* what, const std::vector<double>& ms) {
    std::printf("%-34s n %zu | ms p50 %.3f p90 %.3f p99 %.3f max %.3f\n", what, ms.size(), percentile(ms, 50),
                percentile(ms, 90), percentile(ms, 99), percentile(ms, 100));
}

// Notes the first paint of a widget after it was armed.
class PaintClock : public QObject {
public:
    // The time of the first paint after arming; it keeps its old value until a paint arrives while
    // armed.
    long long paintedNs = 0;
    bool armed = false;

protected:
    // Only the first Paint event after arming is noted, after which the clock disarms itself; the
    // event is always passed on, so the widget still paints.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (armed && e->type() == QEvent::Paint) {
            paintedNs = nowNs();
            armed = false;
        }
        return QObject::eventFilter(o, e);
    }
};

// Two offscreen screens side by side: the clerk's 1024 x 768 at x 0 and the customer's 1920 x 1080
// starting at x 1024.
const char kScreens[] = R"({"screens": [
    {"name": "Clerk", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96},
    {"name": "Customer", "x": 1024, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96}]})";
} // namespace

int main(int argc, char** argv) {
    // At least 10 frames, so the percentiles rest on more than a handful of values.
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;
    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    {
        QFile json(root + u"screens.json"_s);
        if (!json.open(QIODevice::WriteOnly) || json.write(kScreens) < 0)
            return 1;
    }
    // The platform and its screen file must be in the environment before QApplication is built,
    // since that is when the platform is loaded; HOME is pointed into the temporary folder as
    // well.
    qputenv("QT_QPA_PLATFORM", (u"offscreen:configfile="_s + root + u"screens.json"_s).toLocal8Bit());
    qputenv("HOME", root.toLocal8Bit());
    QApplication app(argc, argv);
    if (QApplication::screens().size() != 2) {
        std::fprintf(stderr, "bench_customer: the offscreen platform gave %d screens, not 2\n",
                     int(QApplication::screens().size()));
        return 1;
    }
    if (const QString err = layOutDemoStation(root, QStringLiteral(TARKELIN_SOURCE_DIR) + u"/data"_s);
        !err.isEmpty()) {
        std::fprintf(stderr, "bench_customer: %s\n", qPrintable(err));
        return 1;
    }
    // A pseudo-terminal stands in for the scale: the bench writes frames to the master, and the
    // slave's name from ptsname goes into the ini file as the station's sale port.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "bench_customer: no pseudo-terminal\n");
        return 1;
    }
    IniFile::write(
        root + u"KAVRIX/sys/tarkelin.ini"_s, u"SYS"_s,
        {{u"SALE_NAME"_s, u"大华计价秤"_s}, {u"SALE_PORT"_s, QString::fromLocal8Bit(ptsname(master))}});
    // The application folder is set before TfrmMain is created, so the window starts from the
    // temporary station and the ini file written just above.
    setAppFolder(root);

    auto window = std::make_unique<TfrmMain>();
    window->showStation(QSize(1024, 768));
    TfrmCustomer* customer = window->customerDisplay();
    auto* clerkWeight = window->findChild<QLineEdit*>(u"edtWeight"_s);
    // customer may be null; the check below then fails on customerWeight, so past it customer is
    // known to be non-null.
    auto* customerWeight = customer ? customer->findChild<QLabel*>(u"lblCustWeight"_s) : nullptr;
    if (!famAI || !clerkWeight || !customerWeight) {
        std::fprintf(stderr, "bench_customer: no customer display on the second screen\n");
        return 1;
    }

    long long clerkNs = 0, customerNs = 0;
    QObject::connect(clerkWeight, &QLineEdit::textChanged, [&] { clerkNs = nowNs(); });
    // Connected after the main window's own connection, so it runs once the customer's labels
    // hold the new figures.
    QObject::connect(famAI, &TfamAI::figuresShown, [&] {
        // Only the first figuresShown whose label equals the clerk's text is noted; customerNs ==
        // 0 keeps later signals in the same frame from moving the time.
        if (customerWeight->text() == clerkWeight->text() && customerNs == 0)
            customerNs = nowNs();
    });
    PaintClock clerkPaint, customerPaint;
    clerkWeight->installEventFilter(&clerkPaint);
    customerWeight->installEventFilter(&customerPaint);

    // Spins the event loop in slices of at most 1 ms until the condition holds or ms milliseconds
    // pass, then tests the condition once more for the result.
    auto waitFor = [](auto cond, int ms) {
        QElapsedTimer t;
        t.start();
        while (!cond() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        return cond();
    };

    std::vector<double> toClerk, toCustomer, textGap, paintClerk, paintCustomer, paintGap;
    int lost = 0;
    for (int i = 0; i < frames; ++i) {
        // Successive frames differ by 37 modulo 9000, so no two in a row are equal and values stay
        // between 100 and 9099: i = 2 gives 174 grams, expected as 0.174.
        const int grams = 100 + (i * 37) % 9000; // never twice the same in a row
        const QString expected = QString::asprintf("%d.%03d", grams / 1000, grams % 1000);
        // Times and paint clocks are reset before the frame is written, so nothing from the
        // previous frame counts.
        clerkNs = customerNs = 0;
        clerkPaint.armed = customerPaint.armed = true;
        // Two spaces, the grams padded to four digits, then CR LF: 174 grams becomes "  0174\r\n";
        // 9099 is the largest value and still fits in four digits.
        const QByteArray f = "  " + QByteArray::number(grams).rightJustified(4, '0') + "\r\n";
        if (::write(master, f.constData(), size_t(f.size())) != f.size())
            return 1;
        // t0 is taken after write returns, so every delay is counted from the moment the frame was
        // handed to the terminal.
        const long long t0 = nowNs();
        // A frame counts only once the customer's text is noted and both fields have painted
        // within 1 s, with the customer's label showing the expected text; otherwise it is counted
        // as lost and left out of every row.
        if (!waitFor([&] { return customerNs && !clerkPaint.armed && !customerPaint.armed; }, 1000) ||
            customerWeight->text() != expected) {
            ++lost;
            continue;
        }
        toClerk.push_back(double(clerkNs - t0) / 1e6);
        toCustomer.push_back(double(customerNs - t0) / 1e6);
        textGap.push_back(double(customerNs - clerkNs) / 1e6);
        paintClerk.push_back(double(clerkPaint.paintedNs - t0) / 1e6);
        paintCustomer.push_back(double(customerPaint.paintedNs - t0) / 1e6);
        paintGap.push_back(double(customerPaint.paintedNs - clerkPaint.paintedNs) / 1e6);
    }

    // customer is non-null here because customerWeight was found on it.
    std::printf("bench_customer: %d frames, %d not shown on both within 1 s; customer on %dx%d\n", frames,
                lost, customer->width(), customer->height());
    printRow("frame -> clerk's text", toClerk);
    printRow("frame -> customer's text", toCustomer);
    printRow("customer's text after clerk's", textGap);
    printRow("frame -> clerk's field painted", paintClerk);
    printRow("frame -> customer's field painted", paintCustomer);
    printRow("customer painted after clerk", paintGap);
    // The worse of the text gap and the paint gap at p99 is what the target is judged on, and any
    // lost frame fails it too; the exit code is 0 only when the target is met.
    const double p99 = std::max(percentile(textGap, 99), percentile(paintGap, 99));
    const bool met = lost == 0 && p99 <= 5.0;
    std::printf("target: customer within 5 ms of the clerk at p99 (text and paint): %s (%.3f ms)\n",
                met ? "met" : "NOT met", p99);
    // The main window is destroyed while the pseudo-terminal master is still open; the master is
    // closed after it.
    window.reset();
    ::close(master);
    return met ? 0 : 1;
}
