// A sale through a label printer spoken to in its own language: the stand-in printer receives the
// job, the journal row and the toast follow what the printer answered.
#include "printing/PrinterSim.h"
#include "support/PrintedLabels.h"
#include "support/PrinterJobs.h"
#include "support/PrintingFixture.h"
#include "support/WaitUntil.h"

#include "base/StationSettings.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRows.h"
#include "journal/SaleJournal.h"
#include "labels/LabelExpr.h"
#include "sale/SaleService.h"

#include <QDateTime>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The job's picture is copied onto a white canvas 80 pixels larger, leaving a 40-pixel margin on
// every side. Each pixel is thresholded at 128 to pure black or white. zbarimg with --raw and -q
// prints only the decoded data, and trimmed drops its newline. The temporary directory and its PNG
// are removed when the function returns.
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

// Product 123 at the catalogue's 12.8 per kg, so 0.5 kg charges 6.40.
SaleRequest apples() {
    SaleRequest r;
    r.proId = u"123"_s; // 苹果, 12.8 per kg
    return r;
}

} // namespace

// Three printer languages at 203 and 300 dpi give six sales. Each sale gets a fresh PrinterSim
// answering ok. The job the simulator saved is decoded back to an image, and its barcode must
// equal the journal row's.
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
            // The simulator logs a line beginning "job " for each job it receives. The fourth
            // space-separated field of that line is the path of the saved job.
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

// In every printer state the sale still gets a journal row, but the toast and the row's status
// report what the printer said. A printer that never answers leaves the row unconfirmed, not
// failed. The 600 set here keeps that silent case's wait short.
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

// What a label scale keeps per product reaches the label through the whole sale: the tare comes
// off the reading (and a net weight too light is refused), a timed markdown lowers the price at
// the tap's hour, the dates are those of the tap, the product's own label format is used when the
// shop has it, and the barcode can carry the item code. The barcode is read from the printed job.
TEST(RawSale, ProductFieldsReachThePrintedLabel) {
    // With MIN_WEIGHT at 0.020, the light case is refused: a reading of 0.160 less 150 g of tare
    // leaves 0.010 kg.
    if (QStandardPaths::findExecutable(u"zbarimg"_s).isEmpty())
        GTEST_SKIP() << "zbarimg is not installed";
    LabelStation s;
    s.installDefaultTemplate();
    setSetting(u"TMC_QZ"_s, u"20"_s);
    setSetting(u"MIN_WEIGHT"_s, u"0.020"_s);
    PrinterSim sim;
    ASSERT_TRUE(sim.start(u"zpl"_s, u"ok"_s));
    setSetting(u"PRINTER_LANG"_s, u"ZPL"_s);
    setSetting(u"PRINTER_TARGET"_s, sim.target());
    setSetting(u"PRINTER_DPI"_s, u"203"_s);
    // Label 5: the default one with a mark of its own.
    QFile base(s.templatePath());
    ASSERT_TRUE(base.open(QIODevice::ReadOnly));
    QByteArray five = base.readAll();
    // Template 5 is the default with 五号 written before its [重打] field. On a first sale,
    // reprintMark then draws 五号 only when template 5 was used.
    five.replace("[重打]", "五号[重打]");
    QFile fiveFile(s.templateDir() + u"5.fr3"_s);
    ASSERT_TRUE(fiveFile.open(QIODevice::WriteOnly));
    fiveFile.write(five);
    fiveFile.close();

    struct Case {
        const char* what;
        QString time;    // the tap
        QString reading; // kg on the pan
        PluFields plu;
        bool itemCode = false; // BARCODE_CODE=ITEM
        QString refusal;
        QString amount, weight, unitPrice, original, tare, packed, expiry, templateName, barcodeField;
    };
    // The expected prices show what the periods do. {17, 20, 30} lowers 12.80 to 8.96 at 17:00.
    // {22, 2, 50} halves it to 6.40 at 01:30, past midnight. Eight shelf days from a pack date of
    // 2026-12-14 give an expiry of 2026-12-22.
    PluFields tare;
    tare.tareGrams = 150;
    PluFields evening;
    evening.markdown = PluFields::TimedLocked;
    evening.periods[0] = {17, 20, 30};
    evening.periods[1] = {22, 2, 50};
    PluFields dated;
    dated.shelfDays = 8;
    dated.labelNo = 5;
    PluFields missingLabel;
    missingLabel.labelNo = 7;
    PluFields item;
    item.itemCode = u"0000042"_s;
    PluFields longItem;
    longItem.itemCode = u"2281080"_s;
    // Refusal cases stop after their refusal text; the loop continues before reading their other
    // fields. In the tare case, 0.650 read less 0.150 leaves 0.500. Item code 0000042 fills the
    // field as 00042, while 2281080 needs seven digits and is refused.
    const QList<Case> cases = {
        {"tare",
         u"2026-12-14 10:00:00"_s,
         u"0.650"_s,
         tare,
         false,
         {},
         u"6.40"_s,
         u"0.500"_s,
         u"12.80"_s,
         u"12.80"_s,
         u"皮重 0.150 kg"_s,
         u"2026-12-14"_s,
         {},
         u"预包装"_s,
         u"00123"_s},
        {"net weight too light", u"2026-12-14 10:00:00"_s, u"0.160"_s, tare, false, u"重量过轻，未打印"_s},
        {"before the markdown",
         u"2026-12-14 16:59:59"_s,
         u"0.500"_s,
         evening,
         false,
         {},
         u"6.40"_s,
         u"0.500"_s,
         u"12.80"_s,
         u"12.80"_s,
         {},
         u"2026-12-14"_s,
         {},
         u"预包装"_s,
         u"00123"_s},
        {"in the markdown",
         u"2026-12-14 17:00:00"_s,
         u"0.500"_s,
         evening,
         false,
         {},
         u"4.48"_s,
         u"0.500"_s,
         u"8.96"_s,
         u"12.80"_s,
         {},
         u"2026-12-14"_s,
         {},
         u"预包装"_s,
         u"00123"_s},
        {"after midnight in the night markdown",
         u"2026-12-15 01:30:00"_s,
         u"0.500"_s,
         evening,
         false,
         {},
         u"3.20"_s,
         u"0.500"_s,
         u"6.40"_s,
         u"12.80"_s,
         {},
         u"2026-12-15"_s,
         {},
         u"预包装"_s,
         u"00123"_s},
        {"just before midnight",
         u"2026-12-14 23:59:59"_s,
         u"0.500"_s,
         dated,
         false,
         {},
         u"6.40"_s,
         u"0.500"_s,
         u"12.80"_s,
         u"12.80"_s,
         {},
         u"2026-12-14"_s,
         u"到期 2026-12-22"_s,
         u"5"_s,
         u"00123"_s},
        {"just after midnight",
         u"2026-12-15 00:00:01"_s,
         u"0.500"_s,
         dated,
         false,
         {},
         u"6.40"_s,
         u"0.500"_s,
         u"12.80"_s,
         u"12.80"_s,
         {},
         u"2026-12-15"_s,
         u"到期 2026-12-23"_s,
         u"5"_s,
         u"00123"_s},
        {"label file missing",
         u"2026-12-14 10:00:00"_s,
         u"0.500"_s,
         missingLabel,
         false,
         {},
         u"6.40"_s,
         u"0.500"_s,
         u"12.80"_s,
         u"12.80"_s,
         {},
         u"2026-12-14"_s,
         {},
         u"预包装"_s,
         u"00123"_s},
        {"item code in the barcode",
         u"2026-12-14 10:00:00"_s,
         u"0.500"_s,
         item,
         true,
         {},
         u"6.40"_s,
         u"0.500"_s,
         u"12.80"_s,
         u"12.80"_s,
         {},
         u"2026-12-14"_s,
         {},
         u"预包装"_s,
         u"00042"_s},
        {"item code too long", u"2026-12-14 10:00:00"_s, u"0.500"_s, longItem, true,
         u"商品代码超出条码位数，未打印"_s},
        {"no item code", u"2026-12-14 10:00:00"_s, u"0.500"_s, PluFields{}, true,
         u"商品没有商品代码，未打印"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The Operation lives only in this block, so it has ended before the sale reads the
            // catalogue.
            Catalogue::Operation op;
            Catalogue::setPluFields(u"123"_s, c.plu);
        }
        // ITEM puts the product's item code in the barcode's five-digit field in place of 00123.
        setSetting(u"BARCODE_CODE"_s, c.itemCode ? u"ITEM"_s : u"PLU"_s);
        SaleService sale;
        const QDateTime tap = QDateTime::fromString(c.time, u"yyyy-MM-dd hh:mm:ss"_s);
        // The clock is fixed at the case's tap, so markdowns and the pack and expiry dates follow
        // that time. This is how 23:59:59 and 00:00:01 fall on different days.
        sale.setClock([tap] { return tap; });
        const SaleResult result = sale.printSale(apples(), Fixed::fromText(c.reading), {}, false);
        if (!c.refusal.isEmpty()) {
            EXPECT_FALSE(result.printed);
            EXPECT_EQ(result.message, c.refusal);
            continue;
        }
        ASSERT_TRUE(result.printed) << result.message.toStdString();
        ASSERT_TRUE(testsupport::waitUntil([&] { return sale.labelsInPrinting() == 0; }, 15000));
        const JournalRow row = *SaleJournal::station().row(result.journalId);
        EXPECT_EQ(row.amount, c.amount);
        EXPECT_EQ(row.weight, c.weight);
        EXPECT_EQ(row.unitPrice, c.unitPrice);
        EXPECT_EQ(row.templateName, c.templateName);
        // The expected code is "20", the five-digit field, and the amount without its point padded
        // to five digits (4.48 gives 00448), followed by the check digit.
        const QString twelve =
            u"20"_s + c.barcodeField + QString(c.amount).remove(u'.').rightJustified(5, u'0');
        EXPECT_EQ(row.barcode, twelve + QString::number(ean13CheckDigit(twelve)));
        const auto drawn = [&](const char16_t* object) {
            const FrNode* n = sale.frReport()->findObject(QString::fromUtf16(object));
            return n ? LabelExpr::expand(n->attr(u"Text"_s), sale.context(), nullptr) : QString();
        };
        EXPECT_EQ(drawn(u"proWeight"), u"净重："_s + c.weight + u" kg"_s);
        EXPECT_EQ(drawn(u"proPrice"), u"单价："_s + c.unitPrice + u"元/kg"_s);
        EXPECT_EQ(drawn(u"tareNote"), c.tare);
        EXPECT_EQ(drawn(u"packDate"), u"包装 "_s + c.packed);
        EXPECT_EQ(drawn(u"expiryDate"), c.expiry);
        EXPECT_EQ(drawn(u"reprintMark"), c.templateName == u"5"_s ? u"五号"_s : QString());
        // [原价] keeps the catalogue's 12.80 while a markdown lowers the unit price.
        EXPECT_EQ(LabelExpr::expand(u"[原价]"_s, sale.context(), nullptr), c.original);
        const QString line = sim.waitLine(u"job "_s);
        ASSERT_FALSE(line.isEmpty());
        // Clearing the log makes the next case's waitLine find its own job line rather than this
        // one.
        sim.lines.clear();
        QFile job(line.section(u' ', 3));
        ASSERT_TRUE(job.open(QIODevice::ReadOnly));
        EXPECT_EQ(scanPicture(printerjobs::fromZpl(job.readAll())), row.barcode);
    }
}
