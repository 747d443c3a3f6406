// A sale through a label printer spoken to in its own language: the stand-in printer receives the
// job, the journal row and the toast follow what the printer answered.
#include "printing/PrinterSim.h"
#include "support/PrintedLabels.h"
#include "support/PrinterJobs.h"
#include "support/PrintingFixture.h"
#include "support/WaitUntil.h"

#include "base/StationSettings.h"
#include "journal/SaleJournal.h"
#include "sale/SaleService.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QString scanPicture(const QImage& printed) {
    QTemporaryDir dir;
    const QString png = dir.filePath(u"label.png"_s);
    QImage framed(printed.width() + 80, printed.height() + 80, QImage::Format_Grayscale8);
    framed.fill(255);
    for (int y = 0; y < printed.height(); ++y)
        for (int x = 0; x < printed.width(); ++x)
            framed.scanLine(y + 40)[x + 40] = printed.pixelColor(x, y).value() < 128 ? 0 : 255;
    framed.save(png);
    return testsupport::runProgram(u"zbarimg"_s, {u"--raw"_s, u"-q"_s, png}).trimmed();
}

SaleRequest apples() {
    SaleRequest r;
    r.proId = u"123"_s; // 苹果, 12.8 per kg
    return r;
}

} // namespace

TEST(RawSale, EachLanguageAndResolutionPrintsTheJournalsBarcodeAndConfirmsIt) {
    if (QStandardPaths::findExecutable(u"zbarimg"_s).isEmpty())
        GTEST_SKIP() << "zbarimg is not installed";
    LabelStation s;
    s.installDefaultTemplate();
    setSetting(u"TMC_QZ"_s, u"20"_s);
    struct Language {
        const char16_t* setting;
        const char16_t* sim;
        QImage (*decode)(const QByteArray&);
    } languages[] = {{u"ZPL", u"zpl", printerjobs::fromZpl},
                     {u"TSPL", u"tspl", printerjobs::fromTspl},
                     {u"ESCPOS", u"escpos", printerjobs::fromEscPos}};
    for (const Language& l : languages) {
        for (const int dpi : {203, 300}) {
            SCOPED_TRACE(QString::fromUtf16(l.setting).toStdString() + " " + std::to_string(dpi));
            PrinterSim sim;
            ASSERT_TRUE(sim.start(QString::fromUtf16(l.sim), u"ok"_s)) << sim.lines.join(u'|').toStdString();
            setSetting(u"PRINTER_LANG"_s, QString::fromUtf16(l.setting));
            setSetting(u"PRINTER_TARGET"_s, sim.target());
            setSetting(u"PRINTER_DPI"_s, QString::number(dpi));
            testsupport::ToastRecorder toasts;
            SaleService sale;
            const SaleResult result = sale.printSale(apples(), Fixed::fromText(u"0.5"), {}, false);
            ASSERT_TRUE(result.printed) << result.message.toStdString();
            // Nothing is said until the printer answered; the strip reads 打印中 meanwhile.
            EXPECT_EQ(SaleJournal::station().row(result.journalId)->status, u"queued"_s);
            ASSERT_TRUE(testsupport::waitUntil([&] { return sale.labelsInPrinting() == 0; }, 15000));
            EXPECT_EQ(toasts.texts(), QStringList{u"已打印 苹果 6.40元"_s});
            const JournalRow row = *SaleJournal::station().row(result.journalId);
            EXPECT_EQ(row.status, u"printed"_s);
            const QString line = sim.waitLine(u"job "_s);
            ASSERT_FALSE(line.isEmpty()) << sim.lines.join(u'|').toStdString();
            QFile job(line.section(u' ', 3));
            ASSERT_TRUE(job.open(QIODevice::ReadOnly));
            const QImage printed = l.decode(job.readAll());
            ASSERT_FALSE(printed.isNull());
            EXPECT_EQ(scanPicture(printed), row.barcode);
        }
    }
}

TEST(RawSale, APrinterThatReportsAFaultOrNeverAnswersIsNotCalledPrinted) {
    LabelStation s;
    s.installDefaultTemplate();
    setSetting(u"TMC_QZ"_s, u"20"_s);
    setSetting(u"PRINTER_LANG"_s, u"ZPL"_s);
    setSetting(u"PRINTER_CONFIRM_MS"_s, u"600"_s);
    struct Case {
        const char16_t* state;
        const char16_t* toast;
        const char16_t* status;
    } cases[] = {{u"paper-out", u"打印机缺纸，未打印", u"failed"},
                 {u"head-open", u"打印机开盖，未打印", u"failed"},
                 {u"silent", u"已发送，打印机未确认", u"unconfirmed"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.state).toStdString());
        PrinterSim sim;
        ASSERT_TRUE(sim.start(u"zpl"_s, QString::fromUtf16(c.state)));
        setSetting(u"PRINTER_TARGET"_s, sim.target());
        testsupport::ToastRecorder toasts;
        SaleService sale;
        const SaleResult result = sale.printSale(apples(), Fixed::fromText(u"0.5"), {}, false);
        ASSERT_GT(result.journalId, 0);
        ASSERT_TRUE(testsupport::waitUntil([&] { return sale.labelsInPrinting() == 0; }, 15000));
        EXPECT_EQ(toasts.texts(), QStringList{QString::fromUtf16(c.toast)});
        const JournalRow row = *SaleJournal::station().row(result.journalId);
        EXPECT_EQ(row.status, QString::fromUtf16(c.status));
        // Offered again in the strip, and printed again on its own row, not as a second sale.
        const QList<JournalRow> strip = SaleJournal::station().lastLabels(5);
        ASSERT_FALSE(strip.isEmpty());
        EXPECT_EQ(strip.first().id, result.journalId);
    }
}
