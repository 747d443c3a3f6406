// Jobs followed through the CUPS scheduler: a stopped queue gets nothing, a job that never leaves
// the queue is reported unprinted (and cancelled) after the time-out, a raw queue carries the
// printer's own language to the stand-in printer, a PDF is printed when CUPS says it completed.
#include "PrinterSim.h"
#include "SaleLabelFixture.h"
#include "support/PrintedLabels.h"

#include "printing/CupsJobWatcher.h"
#include "printing/CupsJobs.h"
#include "printing/LabelJob.h"
#include "printing/PrintQueue.h"
#include "printing/RawPrinter.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The test queues of scripts/cups-test-queues; the reason when they cannot be had.
QString setUpQueues() {
    int rc = 0;
    // The script runs as $0 of bash -c, so its stderr joins stdout. Its output is returned only on
    // a non-zero exit, as the reason for the failure.
    const QString out = testsupport::runProgram(
        u"bash"_s, {u"-c"_s, u"\"$0\" 2>&1"_s, testsupport::sourceDir() + u"/scripts/cups-test-queues"_s},
        &rc);
    return rc == 0 ? QString() : out;
}

// A one-page PDF of 60 × 40 mm drawn in memory with Qt, used as the job body in the PDF tests.
QByteArray smallPdf() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    pdf.setPageSize(QPageSize(QSizeF(60, 40), QPageSize::Millimeter));
    QPainter p(&pdf);
    p.drawText(QPointF(100, 300), u"苹果 4.80"_s);
    p.end();
    return bytes;
}

// Only the queue and the job time-out in seconds are set; everything else keeps PrinterSetup's
// defaults.
PrinterSetup systemSetup(const QString& queue, int timeoutS) {
    PrinterSetup setup;
    setup.cupsPrinter = queue;
    setup.jobTimeoutS = timeoutS;
    return setup;
}

} // namespace

class CupsJobs : public ::testing::Test {
protected:
    // Skips where there is no CUPS client; with one present, failing to create the queues is a
    // failure rather than a skip.
    void SetUp() override {
        if (QStandardPaths::findExecutable(u"lpstat"_s).isEmpty())
            GTEST_SKIP() << "lpstat is not installed: no CUPS on this machine";
        const QString why = setUpQueues();
        ASSERT_TRUE(why.isEmpty()) << "the test queues could not be set up:\n" << why.toStdString();
    }
};

TEST_F(CupsJobs, AStoppedQueueGetsNothing) {
    EXPECT_EQ(cupsQueueRefusal(u"TarkelinStopped"_s), u"打印机已停止，未打印"_s);
    EXPECT_TRUE(cupsQueueRefusal(u"TarkelinPDF"_s).isEmpty());
    EXPECT_TRUE(cupsQueueRefusal(u"NoSuchQueue"_s).startsWith(u"未找到打印机"_s));
    // The stopped queue's job list before submitting, compared at the end to show that neither job
    // reached it.
    const QString before = testsupport::runProgram(u"lpstat"_s, {u"-o"_s, u"TarkelinStopped"_s});

    PrintQueue queue;
    QList<PrintOutcome> outcomes;
    QObject::connect(&queue, &PrintQueue::finished, [&](qint64, const PrintOutcome& o) { outcomes << o; });
    queue.submit(1, systemSetup(u"TarkelinStopped"_s, 5), smallPdf());
    PrinterSetup raw;
    QString error;
    // The same refusal must hold for a ZPL setup on the stopped queue, so both the PDF path and
    // the raw path are checked.
    ASSERT_TRUE(parsePrinterSetup(u"ZPL"_s, u"cups:TarkelinStopped"_s, {}, {}, u"5"_s, {}, &raw, &error));
    queue.submit(2, raw, "^XA^XZ");
    // Both outcomes arrive through the finished signal, and 10 s bounds the wait.
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcomes.size() == 2; }, 10000));
    for (const PrintOutcome& o : outcomes) {
        EXPECT_EQ(o.state, PrintOutcome::Failed);
        EXPECT_EQ(o.message, u"打印机已停止，未打印"_s);
        // An empty job id shows that the refusal came before anything was submitted.
        EXPECT_TRUE(o.jobId.isEmpty());
    }
    EXPECT_EQ(testsupport::runProgram(u"lpstat"_s, {u"-o"_s, u"TarkelinStopped"_s}), before)
        << "no job was queued";
}

TEST_F(CupsJobs, AJobThatNeverLeavesTheQueueIsNotPrintedAndIsCancelled) {
    QString error;
    // job-hold-until set to indefinite keeps the job held, so it never leaves the queue.
    const int jobId = submitCupsPdf(u"TarkelinPDF"_s, smallPdf(), &error, {{"job-hold-until", "indefinite"}});
    ASSERT_GT(jobId, 0) << error.toStdString();
    EXPECT_EQ(cupsJobState(jobId), CupsJobState::Held);
    // The watcher is given 1 as its time-out, and the outcome must not arrive before 1000 ms have
    // passed.
    CupsJobWatcher watcher(u"TarkelinPDF"_s, jobId, 1);
    std::optional<PrintOutcome> outcome;
    QObject::connect(&watcher, &CupsJobWatcher::finished, [&](const PrintOutcome& o) { outcome = o; });
    QElapsedTimer clock;
    clock.start();
    watcher.start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.has_value(); }, 10000));
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_EQ(outcome->state, PrintOutcome::Failed);
    EXPECT_EQ(outcome->message, u"打印超时，未打印"_s);
    EXPECT_EQ(outcome->jobId, QString::number(jobId));
    // The held job must then reach the cancelled state in CUPS within 5 s.
    EXPECT_TRUE(testsupport::waitUntil([&] { return cupsJobState(jobId) == CupsJobState::Canceled; }, 5000));
}

TEST_F(CupsJobs, ALabelAsPdfIsPrintedWhenCupsCompletesIt) {
    QString log;
    // setUpPdfQueue returns the directory the PDF queue writes into, or an empty string with the
    // reason in log.
    const QString outDir = testsupport::setUpPdfQueue(&log);
    ASSERT_FALSE(outDir.isEmpty()) << log.toStdString();
    SaleLabel s;
    ASSERT_TRUE(s.label);
    const PrinterSetup setup = systemSetup(u"TarkelinPDF"_s, 60);
    QList<DrawnField> drawn;
    QString error;
    // labelJob renders the sample sale label to PDF bytes and lists the fields it drew.
    const QByteArray pdf = labelJob(*s.label, s.ctx, setup, &drawn, &error);
    ASSERT_TRUE(pdf.startsWith("%PDF")) << error.toStdString();
    EXPECT_FALSE(drawn.isEmpty());

    const QSet<QString> before = testsupport::pdfsIn(outDir);
    PrintQueue queue;
    std::optional<PrintOutcome> outcome;
    // The ticket given to submit comes back with the outcome.
    QObject::connect(&queue, &PrintQueue::finished, [&](qint64 ticket, const PrintOutcome& o) {
        EXPECT_EQ(ticket, 42);
        outcome = o;
    });
    queue.submit(42, setup, pdf);
    // 70 s leaves room beyond the 60 s job time-out set above.
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.has_value(); }, 70000));
    EXPECT_EQ(outcome->state, PrintOutcome::Printed) << outcome->message.toStdString();
    EXPECT_EQ(outcome->message, u"已打印"_s);
    ASSERT_FALSE(outcome->jobId.isEmpty());
    EXPECT_EQ(cupsJobState(outcome->jobId.toInt()), CupsJobState::Completed);
    const QString page = testsupport::waitForNewPdf(outDir, before);
    ASSERT_FALSE(page.isEmpty()) << "completed means the page was written";
    // The scanned barcode of the written page must match what printedBarcode derives from the
    // sale's code.
    EXPECT_EQ(testsupport::scanBarcode(page), printedBarcode(s.sale.code));
    // The page is kept whenever anything failed, so it can be inspected.
    if (!::testing::Test::HasFailure())
        QFile::remove(page);
}

TEST_F(CupsJobs, ARawQueueCarriesTheLabelAsItIs) {
    PrinterSim sim;
    // PrinterSim listens on port 9187 in ZPL mode, and the TarkelinRaw queue must deliver to it.
    ASSERT_TRUE(sim.start(u"zpl"_s, u"ok"_s, {}, 9187)) << "port 9187 is taken";
    PrinterSetup setup;
    QString error;
    ASSERT_TRUE(parsePrinterSetup(u"ZPL"_s, u"cups:TarkelinRaw"_s, {}, {}, u"60"_s, {}, &setup, &error));
    const QByteArray job = "^XA^FO20,20^GB100,100,4^FS^XZ";
    const PrintOutcome outcome = sendRaw(setup, job);
    EXPECT_EQ(outcome.state, PrintOutcome::Printed) << outcome.message.toStdString();
    EXPECT_FALSE(outcome.jobId.isEmpty());
    // The simulator logs a line starting with "job ". Its fourth space-separated field is the file
    // holding the bytes it received, which must equal the job byte for byte.
    const QString line = sim.waitLine(u"job "_s);
    ASSERT_FALSE(line.isEmpty()) << sim.lines.join(u" | "_s).toStdString();
    QFile f(line.section(u' ', 3));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), job);
}
