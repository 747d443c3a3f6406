// Labels in the printer's own language over loopback TCP to the stand-in printer: what reaches it
// is read back dot for dot and scanned; a printer that reports a fault gets nothing; a silent one
// leaves the label unconfirmed.
#include "PrinterSim.h"
#include "SaleLabelFixture.h"
#include "support/PrintedLabels.h"
#include "support/PrinterJobs.h"

#include "labels/PrinterLanguage.h"
#include "printing/LabelJob.h"
#include "printing/PrintQueue.h"
#include "printing/PrinterSetup.h"
#include "printing/PrinterStatus.h"
#include "printing/RawPrinter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Builds a setup through the settings parser, passing the job time-out in seconds as the fifth
// argument and no system printer. A parse error is recorded as a non-fatal failure, and the setup
// is still returned.
PrinterSetup setupFor(const QString& lang, const QString& target, int dpi = 203, int confirmMs = 2000) {
    PrinterSetup setup;
    QString error;
    EXPECT_TRUE(parsePrinterSetup(lang, target, QString::number(dpi), QString::number(confirmMs), u"5"_s, {},
                                  &setup, &error))
        << error.toStdString();
    return setup;
}

// Places the decoded label on a white 40-dot margin, turns each pixel pure black or white at half
// brightness, and returns zbarimg's trimmed output for that image.
QString scan(const QImage& printed) {
    QTemporaryDir dir;
    const QString png = dir.filePath(u"label.png"_s);
    // The white border gives the scanner a clear zone even when bars touch the edge of the label.
    QImage framed(printed.width() + 80, printed.height() + 80, QImage::Format_Grayscale8);
    framed.fill(255);
    for (int y = 0; y < printed.height(); ++y)
        for (int x = 0; x < printed.width(); ++x)
            framed.scanLine(y + 40)[x + 40] = printed.pixelColor(x, y).value() < 128 ? 0 : 255;
    framed.save(png);
    return testsupport::runProgram(u"zbarimg"_s, {u"--raw"_s, u"-q"_s, png}).trimmed();
}

// Returns empty when the file cannot be opened, so a missing file never equals a non-empty job.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each language gets one simulator for both resolutions, so n counts job lines across the two
// rounds.
TEST(RawPrinting, EveryLanguageAndResolutionReachesThePrinterAndItsBarcodeScans) {
    if (QStandardPaths::findExecutable(u"zbarimg"_s).isEmpty())
        GTEST_SKIP() << "zbarimg is not installed";
    SaleLabel s;
    ASSERT_TRUE(s.label);
    const QString barcode = printedBarcode(s.sale.code);
    ASSERT_EQ(barcode.size(), 13);
    // Pairs the setting name, the simulator's language name and the decoder that turns the
    // received bytes back into an image.
    const struct {
        const char16_t* setting;
        const char16_t* sim;
        QImage (*decode)(const QByteArray&);
    } languages[] = {{u"ZPL", u"zpl", printerjobs::fromZpl},
                     {u"TSPL", u"tspl", printerjobs::fromTspl},
                     {u"ESCPOS", u"escpos", printerjobs::fromEscPos}};
    for (const auto& l : languages) {
        PrinterSim sim;
        ASSERT_TRUE(sim.start(QString::fromUtf16(l.sim), u"ok"_s));
        int n = 0;
        for (int dpi : {203, 300}) {
            SCOPED_TRACE(QString::fromUtf16(l.setting).toStdString() + " at " + std::to_string(dpi) + " dpi");
            const PrinterSetup setup = setupFor(QString::fromUtf16(l.setting), sim.target(), dpi);
            ASSERT_EQ(setup.dpi, dpi);
            // This reference bitmap is rendered at the setup's resolution. The job must be exactly
            // this bitmap wrapped by printerJob with the same arguments, so labelJob adds nothing
            // beyond it.
            const QImage bitmap = labelBitmap(*s.label, s.ctx, setup.dpi);
            QList<DrawnField> drawn;
            QString error;
            const QByteArray job = labelJob(*s.label, s.ctx, setup, &drawn, &error);
            ASSERT_EQ(job, printerJob(setup.language, bitmap, 60, 40)) << error.toStdString();
            EXPECT_FALSE(drawn.isEmpty());
            // sendRaw returns only once the printer has answered or the wait has ended. An ok
            // simulator makes the outcome Printed.
            const PrintOutcome outcome = sendRaw(setup, job);
            EXPECT_EQ(outcome.state, PrintOutcome::Printed) << outcome.message.toStdString();
            EXPECT_EQ(outcome.message, u"已打印"_s);
            // Waits for the n-th job line. Its fourth space-separated word is the file the
            // simulator saved the job to.
            const QString line = sim.waitLine(u"job "_s, ++n);
            ASSERT_FALSE(line.isEmpty()) << sim.lines.join(u" | "_s).toStdString();
            const QByteArray received = readFile(line.section(u' ', 3));
            EXPECT_EQ(received, job) << "the status queries are not part of the job";
            const QImage printed = l.decode(received);
            ASSERT_FALSE(printed.isNull());
            // Equal height shows that every row of dots reached the printer.
            EXPECT_EQ(printed.height(), bitmap.height());
            EXPECT_EQ(scan(printed), barcode);
        }
    }
}

// Each case pairs a simulated fault with the message meant for the clerk. A fault found before
// sending means the job is never written.
TEST(RawPrinting, APrinterReportingAFaultGetsNothing) {
    const struct {
        const char16_t *setting, *sim, *state, *message;
    } cases[] = {
        {u"ZPL", u"zpl", u"paper-out", u"打印机缺纸，未打印"},
        {u"ZPL", u"zpl", u"head-open", u"打印机开盖，未打印"},
        {u"ZPL", u"zpl", u"ribbon-out", u"打印机碳带用完，未打印"},
        {u"ZPL", u"zpl", u"pause", u"打印机暂停，未打印"},
        {u"TSPL", u"tspl", u"paper-out", u"打印机缺纸，未打印"},
        {u"TSPL", u"tspl", u"paper-jam", u"打印机卡纸，未打印"},
        {u"TSPL", u"tspl", u"head-open", u"打印机开盖，未打印"},
        {u"TSPL", u"tspl", u"ribbon-out", u"打印机碳带用完，未打印"},
        {u"TSPL", u"tspl", u"pause", u"打印机暂停，未打印"},
        {u"ESCPOS", u"escpos", u"paper-out", u"打印机缺纸，未打印"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.setting).toStdString() + " " +
                     QString::fromUtf16(c.state).toStdString());
        PrinterSim sim;
        ASSERT_TRUE(sim.start(QString::fromUtf16(c.sim), QString::fromUtf16(c.state)));
        const PrinterSetup setup = setupFor(QString::fromUtf16(c.setting), sim.target());
        const PrintOutcome outcome = sendRaw(setup, "a label job that must not arrive");
        EXPECT_EQ(outcome.state, PrintOutcome::Failed);
        EXPECT_EQ(outcome.message, QString::fromUtf16(c.message));
        // One status query and not a byte of the job.
        EXPECT_EQ(sim.waitLine(u"closed"_s), u"closed 0 1"_s) << sim.lines.join(u" | "_s).toStdString();
    }
}

// Three blocks, each with its own simulator or none: a silent printer, a fault raised after the
// job, and a port nobody listens on.
TEST(RawPrinting, SilenceIsUnconfirmedAndAFaultAfterTheJobFails) {
    {
        PrinterSim sim;
        ASSERT_TRUE(sim.start(u"zpl"_s, u"silent"_s));
        // Uses a 400 ms confirm window. The timing checks below expect the outcome at about that
        // point, well before the job time-out.
        const PrinterSetup setup = setupFor(u"ZPL"_s, sim.target(), 203, 400);
        QElapsedTimer clock;
        clock.start();
        const PrintOutcome outcome = sendRaw(setup, "^XA^XZ");
        const qint64 ms = clock.elapsed();
        EXPECT_EQ(outcome.state, PrintOutcome::Unconfirmed);
        EXPECT_EQ(outcome.message, u"已发送，打印机未确认"_s);
        // The lower bound sits just under the 400 ms window, so the send waited out nearly the
        // whole window.
        EXPECT_GE(ms, 380);
        EXPECT_LT(ms, 1500) << "about confirmMs, not the job time-out";
        // Six is the byte length of the job, and one query was answered.
        EXPECT_EQ(sim.waitLine(u"closed"_s), u"closed 6 1"_s) << "the job went, without a second question";
    }
    {
        // Paper runs out while the label prints: the question after the job finds it.
        PrinterSim sim;
        // The after-job argument switches the simulator to paper-out once the job has arrived.
        ASSERT_TRUE(sim.start(u"tspl"_s, u"ok"_s, u"paper-out"_s));
        const PrintOutcome outcome = sendRaw(setupFor(u"TSPL"_s, sim.target()), "CLS\r\nPRINT 1\r\n");
        EXPECT_EQ(outcome.state, PrintOutcome::Failed);
        EXPECT_EQ(outcome.message, u"打印机缺纸，未打印"_s);
        // Fourteen bytes are the whole job, five for the first command and nine for the second.
        // Two queries were answered, and the second one found the fault.
        EXPECT_EQ(sim.waitLine(u"closed"_s), u"closed 14 2"_s);
    }
    {
        // Nobody listens.
        QTcpServer probe;
        // Binds a free loopback port and closes it again, so the port is very likely unused and a
        // connect is refused.
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        const PrintOutcome outcome =
            sendRaw(setupFor(u"ESCPOS"_s, u"socket://127.0.0.1:%1"_s.arg(port)), "x");
        EXPECT_EQ(outcome.state, PrintOutcome::Failed);
        EXPECT_EQ(outcome.message, u"打印机无法连接，未打印"_s);
    }
}

// A plain file as a device target gets the job written straight into it. Nothing can answer, so
// the outcome is Unconfirmed, and a path whose folder is missing is reported as unreachable.
TEST(RawPrinting, ADeviceFileTakesTheJobUnconfirmed) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"lp0"_s);
    // Creates the target empty, so readFile afterwards sees only what the send wrote.
    QFile(path).open(QIODevice::WriteOnly);
    const PrintOutcome outcome = sendRaw(setupFor(u"ZPL"_s, path, 203, 300), "^XA^FO10,10^XZ");
    EXPECT_EQ(outcome.state, PrintOutcome::Unconfirmed);
    EXPECT_EQ(readFile(path), QByteArray("^XA^FO10,10^XZ"));
    const PrintOutcome missing = sendRaw(setupFor(u"ZPL"_s, dir.filePath(u"nothing/lp0"_s)), "^XA^XZ");
    EXPECT_EQ(missing.state, PrintOutcome::Failed);
    EXPECT_EQ(missing.message, u"打印机无法连接，未打印"_s);
}

// The arguments are language, target, dpi, confirm window, job time-out and system printer name.
// Empty values take the defaults checked first.
TEST(PrinterSetup, SettingsValuesAndTheirErrors) {
    PrinterSetup setup;
    QString error;
    // With no language and only a system printer name, the setup prints through the system queue
    // at the default 203 dpi. It uses a 2000 ms confirm window and a 30 s job time-out.
    ASSERT_TRUE(parsePrinterSetup({}, {}, {}, {}, {}, u"TarkelinPDF"_s, &setup, &error));
    EXPECT_EQ(setup.language, PrinterLanguage::Cups);
    EXPECT_EQ(setup.kind, PrinterSetup::Target::System);
    EXPECT_EQ(setup.cupsPrinter, u"TarkelinPDF"_s);
    EXPECT_EQ(setup.dpi, 203);
    EXPECT_EQ(setup.confirmMs, 2000);
    EXPECT_EQ(setup.jobTimeoutS, 30);

    // Spaces around the target are trimmed before the socket form is split into host and port.
    ASSERT_TRUE(parsePrinterSetup(u"zpl"_s, u" socket://192.0.2.7:9100 "_s, u"300"_s, u"500"_s, u"12"_s, {},
                                  &setup, &error));
    EXPECT_EQ(setup.kind, PrinterSetup::Target::Socket);
    EXPECT_EQ(setup.host, u"192.0.2.7"_s);
    EXPECT_EQ(setup.port, 9100);
    EXPECT_EQ(setup.dpi, 300);
    EXPECT_EQ(setup.confirmMs, 500);
    EXPECT_EQ(setup.jobTimeoutS, 12);
    // An absolute path gives a device target. The bad cases below show that a bare name or a path
    // ending in a slash is refused.
    ASSERT_TRUE(parsePrinterSetup(u"TSPL"_s, u"/dev/usb/lp0"_s, {}, {}, {}, {}, &setup, &error));
    EXPECT_EQ(setup.kind, PrinterSetup::Target::Device);
    // The cups: prefix selects a raw system queue by the name after it.
    ASSERT_TRUE(parsePrinterSetup(u"ESCPOS"_s, u"cups:Zebra_Raw"_s, {}, {}, {}, {}, &setup, &error));
    EXPECT_EQ(setup.kind, PrinterSetup::Target::CupsRaw);
    EXPECT_EQ(setup.cupsPrinter, u"Zebra_Raw"_s);

    // Each bad setting must fail with a message that starts with one of two printer prefixes. They
    // cover missing parts, ports of 0 or past 16 bits, a path after the port, an unclosed bracket,
    // and a queue name with a space. They also cover an unknown scheme, a dpi of 600 or not a
    // number, and an unknown language.
    const struct {
        const char16_t *lang, *target, *dpi;
    } bad[] = {
        {u"ZPL", u"", u""},
        {u"ZPL", u"socket://", u""},
        {u"ZPL", u"socket://printer", u""},
        {u"ZPL", u"socket://printer:0", u""},
        {u"ZPL", u"socket://printer:70000", u""},
        {u"ZPL", u"socket://printer:abc", u""},
        {u"ZPL", u"socket://printer:9100/queue", u""},
        {u"ZPL", u"socket://[::1", u""},
        {u"ZPL", u"cups:", u""},
        {u"ZPL", u"cups:two words", u""},
        {u"ZPL", u"lp0", u""},
        {u"ZPL", u"/dev/usb/", u""},
        {u"ZPL", u"http://printer:9100", u""},
        {u"ZPL", u"socket://printer:9100", u"600"},
        {u"ZPL", u"socket://printer:9100", u"x"},
        {u"PCL", u"socket://printer:9100", u""},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(QString::fromUtf16(b.target).toStdString());
        // Cleared so that each message checked comes from this call alone.
        error.clear();
        EXPECT_FALSE(parsePrinterSetup(QString::fromUtf16(b.lang), QString::fromUtf16(b.target),
                                       QString::fromUtf16(b.dpi), {}, {}, {}, &setup, &error));
        EXPECT_TRUE(error.startsWith(u"打印机"_s) || error.startsWith(u"未设置打印机"_s))
            << error.toStdString();
    }
}

TEST(PrinterStatus, RepliesComeInPiecesAndEchoesAreNotStatus) {
    // A ZPL answer split anywhere is complete only with its third string; the line end after it may
    // come later and is dropped with the next answer.
    const QByteArray zpl = "\x02"
                           "030,1,0,0406,000,0,0,0,000,0,0,0\x03\r\n\x02"
                           "001,0,0,0,1,2,6,0,00000000,1,000\x03\r\n\x02"
                           "1234,0\x03\r\n";
    // The cuts stop three bytes before the end. The first piece then always lacks at least the
    // final \x03 and line end, and must not count as a reply.
    for (qsizetype cut = 1; cut < zpl.size() - 2; ++cut) {
        QByteArray buffer = zpl.left(cut);
        ASSERT_FALSE(takeStatusReply(PrinterLanguage::Zpl, buffer)) << cut;
        buffer += zpl.mid(cut);
        EXPECT_EQ(takeStatusReply(PrinterLanguage::Zpl, buffer), PrinterFault::PaperOut) << cut;
        // A complete reply is removed from the buffer, including the line end that came with it
        // here.
        EXPECT_TRUE(buffer.isEmpty());
    }
    // ESC/POS: an echoed query is no status; near end alone is no fault; end is.
    QByteArray esc("\x10\x04\x04\x1e", 4);
    EXPECT_EQ(takeStatusReply(PrinterLanguage::EscPos, esc), PrinterFault::None);
    QByteArray end("\x72", 1);
    EXPECT_EQ(takeStatusReply(PrinterLanguage::EscPos, end), PrinterFault::PaperOut);
    QByteArray printing("\x20", 1);
    // A TSPL status byte the test calls printing is read as no fault.
    EXPECT_EQ(takeStatusReply(PrinterLanguage::Tspl, printing), PrinterFault::None);
}

// A silent simulator gives every job the full confirm window, so three jobs take several windows
// and submit must return at once. Outcomes arrive through the finished signal.
TEST(PrintQueue, RawJobsGoInOrderOffTheUiThreadAndAnswerOnIt) {
    PrinterSim sim;
    ASSERT_TRUE(sim.start(u"zpl"_s, u"silent"_s));
    const PrinterSetup setup = setupFor(u"ZPL"_s, sim.target(), 203, 300);
    PrintQueue queue;
    QList<qint64> tickets;
    QList<PrintOutcome> outcomes;
    bool onUiThread = true;
    QObject::connect(&queue, &PrintQueue::finished, [&](qint64 ticket, const PrintOutcome& o) {
        // Stays true only if every finished call runs on the application's main thread.
        onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
        tickets << ticket;
        outcomes << o;
    });
    QElapsedTimer clock;
    clock.start();
    for (qint64 t : {7, 8, 9})
        queue.submit(t, setup, "^XA^FD" + QByteArray::number(t) + "^XZ");
    EXPECT_LT(clock.elapsed(), 100) << "submitting does not wait for the printer";
    // All three are still pending right after submitting, so none was sent inside submit.
    EXPECT_EQ(queue.pending(), 3);
    ASSERT_TRUE(testsupport::waitUntil([&] { return tickets.size() == 3; }, 10000));
    EXPECT_EQ(tickets, (QList<qint64>{7, 8, 9}));
    EXPECT_TRUE(onUiThread);
    EXPECT_EQ(queue.pending(), 0);
    for (const PrintOutcome& o : outcomes)
        EXPECT_EQ(o.state, PrintOutcome::Unconfirmed);
    // Received one after the other, in the order submitted.
    for (int i = 1; i <= 3; ++i) {
        const QString line = sim.waitLine(u"job "_s, i);
        // Job i carries ticket 6 + i, giving 7, 8 and 9.
        EXPECT_EQ(readFile(line.section(u' ', 3)), "^XA^FD" + QByteArray::number(6 + i) + "^XZ");
    }
}

// The callback runs on the receiver's thread, here the main one. closed 2 2 means the two-byte job
// arrived and two queries were answered.
TEST(RawPrinting, TheAsynchronousSendAnswersOnTheReceiversThread) {
    PrinterSim sim;
    ASSERT_TRUE(sim.start(u"escpos"_s, u"ok"_s));
    QObject receiver;
    std::optional<PrintOutcome> outcome;
    bool onUiThread = false;
    sendRawAsync(setupFor(u"ESCPOS"_s, sim.target()), QByteArray("\x1b@", 2), &receiver,
                 [&](const PrintOutcome& o) {
                     onUiThread = QThread::currentThread() == qApp->thread();
                     outcome = o;
                 });
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcome.has_value(); }, 10000));
    EXPECT_TRUE(onUiThread);
    EXPECT_EQ(outcome->state, PrintOutcome::Printed) << outcome->message.toStdString();
    EXPECT_EQ(sim.waitLine(u"closed"_s), u"closed 2 2"_s);
}
