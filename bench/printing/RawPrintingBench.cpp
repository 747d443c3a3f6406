// From "label template and context ready" to the first byte of the label at a stand-in printer on
// 127.0.0.1: drawn, encoded and sent in ZPL straight to the printer's socket, against the same
// label as PDF through a CUPS queue with CUPS's own Zebra driver (PDF to raster to ZPL, then the
// socket backend), in one run. Median and 95th percentile over 100 labels each, and their ratio.
//   build/bench/printing/bench_raw_printing            (LABELS=n for another count)
// The CUPS half needs lpadmin (root, or sudo without a password); without it, it is skipped and
// says so.
#include "BenchStation.h"
#include "journal/SaleJournal.h"
#include "labels/LabelExpr.h"
#include "labels/LabelRenderer.h"
#include "labels/PrinterLanguage.h"
#include "printing/CupsJobs.h"
#include "printing/PrinterSetup.h"
#include "printing/RawPrinter.h"
#include "sale/SaleService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

QString sourceDir() {
    const QByteArray env = qgetenv("TARKELIN_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(TARKELIN_SOURCE_DIR) : QString::fromLocal8Bit(env);
}

// A printer on 127.0.0.1 that notes when the first byte of each connection's job arrives. It
// answers ZPL's ~HS as a ready printer, so that the raw path's status questions are answered
// the way a real one answers them; the questions are not the label and do not count as its
// first byte.
class Listener {
public:
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 8);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~Listener() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    quint16 port() const { return m_port; }
    // The arrival of the next job's first byte, waiting at most ms.
    std::optional<Clock::time_point> next(int ms) {
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !m_arrivals.empty(); }))
            return std::nullopt;
        const Clock::time_point t = m_arrivals.front();
        m_arrivals.erase(m_arrivals.begin());
        return t;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_arrivals.clear();
    }

private:
    void run() {
        static const QByteArray status = "\x02"
                                         "030,0,0,0406,000,0,0,0,000,0,0,0\x03\r\n\x02"
                                         "001,0,0,0,1,2,6,0,00000000,1,000\x03\r\n\x02"
                                         "1234,0\x03\r\n";
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            bool seen = false;
            QByteArray all; // the connection so far: every ~HS in it gets one answer
            int answered = 0;
            char buf[65536];
            for (;;) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 50) <= 0) {
                    if (m_stop)
                        break;
                    continue;
                }
                const ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0)
                    break;
                const Clock::time_point now = Clock::now();
                all.append(buf, n);
                const int asked = int(all.count("~HS"));
                for (; answered < asked; ++answered)
                    (void)!::write(c, status.constData(), size_t(status.size()));
                // The label's first byte: anything that is not a status question.
                if (!seen && !QByteArray(all).replace("~HS", "").isEmpty() && !all.endsWith("~") &&
                    !all.endsWith("~H")) {
                    seen = true;
                    std::lock_guard lock(m_mutex);
                    m_arrivals.push_back(now);
                    m_cv.notify_all();
                }
            }
            ::close(c);
        }
    }

    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Clock::time_point> m_arrivals;
};

struct Figures {
    double median = 0, p95 = 0;
    int count = 0;
};

Figures figures(std::vector<double> ms) {
    Figures f;
    f.count = int(ms.size());
    if (ms.empty())
        return f;
    std::sort(ms.begin(), ms.end());
    f.median = ms[ms.size() / 2];
    f.p95 = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))];
    return f;
}

struct Label {
    std::unique_ptr<LabelTemplate> label;
    LabelDataSet data;
    LabelContext ctx;
    Label() {
        QString error;
        label = LabelTemplate::load(sourceDir() + u"/data/打印格式/预包装.fr3"_s, &error);
        data.fields = {u"pro_id"_s, u"pro_name"_s};
        data.rows = {{u"123"_s, u"苹果"_s}};
        ctx.data = &data;
        ctx.variables = {
            {u"单位"_s, u"'kg'"_s},   {u"重量"_s, u"'0.375'"_s},           {u"单价"_s, u"'12.80'"_s},
            {u"金额"_s, u"'4.80'"_s}, {u"金额码"_s, u"'2000123004808'"_s}, {u"重打"_s, u"''"_s}};
        if (FrNode* jeCode = label ? label->findObject(u"jeCode"_s) : nullptr)
            jeCode->setAttr(u"Text"_s, u"200012300480"_s);
    }
};

int run(const QString& program, const QStringList& args, QString* out) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(30000))
        return -1;
    *out = QString::fromLocal8Bit(p.readAll()).trimmed();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// lpadmin as we are, or through sudo without a password.
int admin(const QString& tool, const QStringList& args, QString* out) {
    if (::geteuid() == 0)
        return run(tool, args, out);
    return run(u"sudo"_s, QStringList{u"-n"_s, tool} + args, out);
}

// Taps through the sale service, as the sales screen makes them after the weight guard: from the
// call to the label's first byte at the printer, one sale after the other (each waits for the
// printer's answer, as the clerk's next weighing does).
std::vector<double> tapsToFirstByte(Listener& listener, int count, QString* why) {
    SaleService sale;
    std::vector<double> ms;
    listener.clear();
    for (int i = 0; i < count; ++i) {
        SaleRequest r;
        r.proId = u"123"_s;
        const Clock::time_point t0 = Clock::now();
        const SaleResult result = sale.printSale(r, Fixed::fromText(u"0.5"), {}, false);
        if (!result.printed) {
            *why = result.message;
            return {};
        }
        std::optional<Clock::time_point> first;
        QElapsedTimer waited;
        waited.start();
        while (!(first = listener.next(1)) && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!first) {
            *why = u"no label reached the printer"_s;
            return {};
        }
        ms.push_back(std::chrono::duration<double, std::milli>(*first - t0).count());
        while (sale.labelsInPrinting() > 0 && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return ms;
}

void BM_LabelToFirstByteRawVersusCups(benchmark::State& state) {
    Label l;
    if (!l.label) {
        state.SkipWithError("the shipped template cannot be loaded");
        return;
    }
    const int count = qEnvironmentVariableIsSet("LABELS") ? qEnvironmentVariableIntValue("LABELS") : 100;
    Figures raw, cups, tapRaw, tapCups;
    QString tapWhy;
    bool cupsRan = false;
    benchstation::BenchStation station;
    QString cupsWhy;
    for (auto _ : state) {
        Listener listener;
        const QString target = u"socket://127.0.0.1:%1"_s.arg(listener.port());
        PrinterSetup setup;
        QString error;
        parsePrinterSetup(u"ZPL"_s, target, u"203"_s, u"2000"_s, u"30"_s, {}, &setup, &error);
        std::vector<double> rawMs;
        for (int i = 0; i < count; ++i) {
            const Clock::time_point t0 = Clock::now();
            const QImage bitmap = labelBitmap(*l.label, l.ctx, setup.dpi);
            const PrintOutcome outcome = sendRaw(setup, zplJob(bitmap));
            const auto first = listener.next(5000);
            if (outcome.state != PrintOutcome::Printed || !first) {
                state.SkipWithError(qPrintable(u"raw ZPL label not printed: "_s + outcome.message));
                return;
            }
            rawMs.push_back(std::chrono::duration<double, std::milli>(*first - t0).count());
        }
        raw = figures(rawMs);
        setSetting(u"PRINTER_LANG"_s, u"ZPL"_s);
        setSetting(u"PRINTER_TARGET"_s, target);
        tapRaw = figures(tapsToFirstByte(listener, count, &tapWhy));

        // The same label as PDF through CUPS with its Zebra driver.
        const QString queue = u"TarkelinBenchZebra"_s;
        QString out;
        if (admin(u"lpadmin"_s,
                  {u"-p"_s, queue, u"-E"_s, u"-v"_s, target, u"-m"_s, u"drv:///sample.drv/zebra.ppd"_s,
                   u"-o"_s, u"printer-error-policy=abort-job"_s},
                  &out) != 0) {
            cupsWhy =
                u"cannot make the CUPS queue (lpadmin needs rights this program does not have): "_s + out;
            break;
        }
        QTemporaryDir dir;
        std::vector<double> cupsMs;
        listener.clear();
        for (int i = 0; i < count; ++i) {
            const Clock::time_point t0 = Clock::now();
            const QString path = dir.filePath(u"label.pdf"_s);
            QString pdfError;
            if (!LabelRenderer::toPdf(*l.label, l.ctx, path, &pdfError)) {
                cupsWhy = u"the label cannot be written as PDF: "_s + pdfError;
                break;
            }
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            const int jobId = submitCupsPdf(queue, f.readAll(), &error);
            const auto first = jobId > 0 ? listener.next(60000) : std::nullopt;
            if (!first) {
                cupsWhy = u"no label reached the printer through CUPS: "_s + error;
                break;
            }
            cupsMs.push_back(std::chrono::duration<double, std::milli>(*first - t0).count());
            // One label at a time, as at the counter: the next waits until this one is done.
            for (int w = 0; w < 600 && !outcomeOfCupsJob(cupsJobState(jobId), jobId); ++w)
                QThread::msleep(50);
        }
        setSetting(u"PRINTER_LANG"_s, u"CUPS"_s);
        setSetting(u"YBZ_PRINTER_NAME"_s, queue);
        tapCups = figures(tapsToFirstByte(listener, count, &tapWhy));
        admin(u"lpadmin"_s, {u"-x"_s, queue}, &out);
        cups = figures(cupsMs);
        cupsRan = cups.count == count;
    }
    std::printf("raw ZPL to socket:        median %.2f ms, p95 %.2f ms over %d labels\n", raw.median, raw.p95,
                raw.count);
    state.counters["raw_median_ms"] = raw.median;
    state.counters["raw_p95_ms"] = raw.p95;
    std::printf("tap to first byte, raw ZPL:        median %.2f ms, p95 %.2f ms over %d sales\n",
                tapRaw.median, tapRaw.p95, tapRaw.count);
    if (tapCups.count > 0) {
        std::printf("tap to first byte, CUPS Zebra:     median %.2f ms, p95 %.2f ms over %d sales\n",
                    tapCups.median, tapCups.p95, tapCups.count);
        std::printf("tap, CUPS / raw: median %.1fx, p95 %.1fx\n", tapCups.median / tapRaw.median,
                    tapCups.p95 / tapRaw.p95);
        state.counters["tap_ratio_median"] = tapCups.median / tapRaw.median;
    }
    if (!tapWhy.isEmpty())
        std::printf("sales through the service stopped: %s\n", qPrintable(tapWhy));
    state.counters["tap_raw_p95_ms"] = tapRaw.p95;
    if (cupsRan) {
        std::printf("PDF via CUPS Zebra queue: median %.2f ms, p95 %.2f ms over %d labels\n", cups.median,
                    cups.p95, cups.count);
        std::printf("CUPS / raw: median %.1fx, p95 %.1fx\n", cups.median / raw.median, cups.p95 / raw.p95);
        state.counters["cups_median_ms"] = cups.median;
        state.counters["cups_p95_ms"] = cups.p95;
        state.counters["ratio_median"] = cups.median / raw.median;
    } else {
        std::printf("CUPS half skipped: %s\n", qPrintable(cupsWhy));
    }
    std::fflush(stdout);
}

} // namespace

BENCHMARK(BM_LabelToFirstByteRawVersusCups)->Iterations(1)->Unit(benchmark::kMillisecond);
