// A label printed through the real CUPS queue that writes PDF, then read back like a scanner does.
#include "base/StationSettings.h"
#include "support/PrintedLabels.h"
#include "support/PrintingFixture.h"
#include "support/WaitUntil.h"

#include "base/SaleMath.h"
#include "base/uGlobal.h"
#include "designer/LabelDesk.h"
#include "journal/SaleJournal.h"
#include "labels/LabelExpr.h"
#include "sale/SaleService.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using testsupport::pdfsIn;

namespace {
// Thin wrapper over testsupport::runProgram that returns the program's output; the exit code is
// written back only when the caller passes a pointer, as the queue setup does.
QString run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    return testsupport::runProgram(program, args, exitCode);
}
} // namespace

// This test needs a CUPS client, so it is skipped when lpstat is absent. The script runs through
// bash with 2>&1 so its errors land in the captured text that a failed setup prints. One label for
// product 123 at 0.375 kg and 12.8 goes through LabelDesk's print way. The page size, the barcode
// and the absence of toasts are then read back from the PDF.
TEST(CupsPrint, LabelReachesThePdfQueueWithItsAmountBarcodeAndPaperSize) {
    if (QStandardPaths::findExecutable(u"lpstat"_s).isEmpty())
        GTEST_SKIP() << "lpstat is not installed: no CUPS client on this machine";
    int rc = 0;
    const QString setup = run(
        u"bash"_s, {u"-c"_s, u"\"$0\" 2>&1"_s, testsupport::sourceDir() + u"/scripts/cups-pdf-queue"_s}, &rc);
    ASSERT_EQ(rc, 0) << "the PDF print queue could not be set up:\n" << setup.toStdString();
    // The script's last output line is the queue's output directory; any log lines before it are
    // dropped by the split.
    const QString outDir = setup.trimmed().split(u'\n').last().trimmed();
    ASSERT_TRUE(QFileInfo(outDir).isDir()) << outDir.toStdString();

    LabelStation s;
    s.installDefaultTemplate();
    setSetting(u"YBZ_PRINTER_NAME"_s, u"TarkelinPDF"_s);
    setSetting(u"TMC_QZ"_s, u"20"_s);
    testsupport::ToastRecorder toasts;
    // PDFs already in the directory are noted so waitForNewPdf returns only the one this print
    // produced, not one left from an earlier run.
    const QSet<QString> before = pdfsIn(outDir);

    SaleService printing;

    LabelDesk printingDesk(printing);
    printingDesk.pFrPrintForYbz(u"print"_s, u"123"_s, u"0.375"_s, u"12.8"_s);
    // Printing finishes asynchronously. The wait ends when no label is still printing, or fails
    // after 60 seconds, so the toasts checked next are final.
    ASSERT_TRUE(testsupport::waitUntil([&] { return printing.labelsInPrinting() == 0; }, 60000));
    ASSERT_TRUE(toasts.texts().isEmpty()) << toasts.texts().join(u" | "_s).toStdString();

    const QString pdf = testsupport::waitForNewPdf(outDir, before);
    ASSERT_FALSE(pdf.isEmpty()) << "no PDF appeared in " << outDir.toStdString() << "; queue state:\n"
                                << run(u"lpstat"_s, {u"-p"_s, u"-o"_s}).toStdString();

    const QString info = run(u"pdfinfo"_s, {pdf});
    // pdfinfo gives the page in points. At 72 points and 25.4 mm per inch, a width of 170.08
    // points is 60 mm, so the label must be 60 by 40 mm within half a millimetre.
    const auto size = QRegularExpression(u"Page size:\\s+([\\d.]+) x ([\\d.]+) pts"_s).match(info);
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    EXPECT_NEAR(size.captured(1).toDouble() * 25.4 / 72, 60.0, 0.5) << info.toStdString();
    EXPECT_NEAR(size.captured(2).toDouble() * 25.4 / 72, 40.0, 0.5) << info.toStdString();

    // The barcode is read from the rendered PDF the way a scanner would read it, so the bars are
    // checked, not the digits printed under them. The expected code is "20", 00123 for the
    // product, 00480 for 4.80, then the check digit.
    const QString decoded = testsupport::scanBarcode(pdf);
    const QString code = u"200012300480"_s;
    EXPECT_EQ(decoded, code + QString::number(ean13CheckDigit(code)));
    // A failed run keeps its PDF in the queue's directory for inspection.
    if (!::testing::Test::HasFailure())
        QFile::remove(pdf);
}

// 公斤转市斤: the label speaks of 斤 and a price per 斤, the amount and its code stay per kilogram.
TEST(CupsPrint, JinLabelChargesTheMassInKilograms) {
    // This test uses the same queue as the first one but goes through setUpPdfQueue, which writes
    // its output into log and returns an empty path on failure.
    if (QStandardPaths::findExecutable(u"lpstat"_s).isEmpty())
        GTEST_SKIP() << "lpstat is not installed: no CUPS client on this machine";
    QString log;
    const QString outDir = testsupport::setUpPdfQueue(&log);
    ASSERT_FALSE(outDir.isEmpty()) << log.toStdString();

    LabelStation s;
    s.installDefaultTemplate();
    setSetting(u"YBZ_PRINTER_NAME"_s, u"TarkelinPDF"_s);
    setSetting(u"TMC_QZ"_s, u"20"_s);
    testsupport::ToastRecorder toasts;
    const QSet<QString> before = pdfsIn(outDir);

    SaleService printing;

    LabelDesk printingDesk(printing);
    SaleRequest r;
    r.proId = u"123"_s; // 苹果, 12.8 per kg
    // The final true asks for 斤 on the label. 0.5 kg is drawn as 1.000 斤, and 12.8 per kg becomes
    // 6.40 per 斤. The amount is 6.40 either way, so the code carries 00640.
    const SaleResult result = printing.printSale(r, Fixed::fromText(u"0.5"), {}, true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return printing.labelsInPrinting() == 0; }, 60000));
    ASSERT_TRUE(result.printed) << result.message.toStdString();
    EXPECT_EQ(toasts.texts(), QStringList{u"已打印 苹果 6.40元"_s});

    const QString pdf = testsupport::waitForNewPdf(outDir, before);
    ASSERT_FALSE(pdf.isEmpty()) << "no PDF appeared in " << outDir.toStdString();
    const QString code = u"200012300640"_s;
    EXPECT_EQ(testsupport::scanBarcode(pdf), code + QString::number(ean13CheckDigit(code)));
    // The texts as the label's objects drew them (the PDF's fonts carry no text to read back).
    auto drawn = [&](const char16_t* object) {
        // findObject returns null for an object the template lacks. The lambda then yields an
        // empty string, so the comparison fails instead of dereferencing null. expand fills the
        // object's Text from the last sale's context.
        const FrNode* n = printing.frReport()->findObject(QString::fromUtf16(object));
        return n ? LabelExpr::expand(n->attr(u"Text"_s), printing.context(), nullptr) : QString();
    };
    EXPECT_EQ(drawn(u"proPrice"), u"单价：6.40元/斤"_s);
    EXPECT_EQ(drawn(u"proWeight"), u"净重：1.000 斤"_s);
    EXPECT_EQ(drawn(u"proAmount"), u"金额：6.40元"_s);
    if (!::testing::Test::HasFailure())
        QFile::remove(pdf);
}

// A sale reaches the printer and its journal row says so; a reprint is the same label with the same
// barcode; a void takes the sale out of the day's totals.
// Units, prices and weights through the whole sale to the page the queue wrote: the barcode a
// scanner reads is the journal's, and the figures drawn multiply to the amount it charges.
TEST(CupsPrint, EveryUnitPrintsWhatItCharges) {
    if (QStandardPaths::findExecutable(u"lpstat"_s).isEmpty())
        GTEST_SKIP() << "lpstat is not installed: no CUPS client on this machine";
    QString log;
    const QString outDir = testsupport::setUpPdfQueue(&log);
    ASSERT_FALSE(outDir.isEmpty()) << log.toStdString();
    LabelStation s;
    s.installDefaultTemplate();
    s.station.sql(QStringLiteral(
        "insert into pro_info (pro_id, pro_name, pym, cls_id, sale_price, pro_unit) values "
        "('11', '青菜', 'QC', '0001', 6.99, '斤'), ('12', '燕窝', 'YW', '0001', 0.05, '克'),"
        "('13', '茶叶', 'CY', '0001', 2.5, '100克'), ('14', '人参', 'RS', '0001', 1.2, '两'),"
        "('15', '牛油果', 'NYG', '0001', 6.5, '个'), ('16', '牛肉', 'NR', '0001', 12.35, 'kg');"));
    setSetting(u"YBZ_PRINTER_NAME"_s, u"TarkelinPDF"_s);
    setSetting(u"TMC_QZ"_s, u"20"_s);
    testsupport::ToastRecorder toasts;
    SaleService printing;
    LabelDesk printingDesk(printing);
    // Worked figures for the rows: 0.333 kg is 0.666 斤, and 0.666 × 6.99 = 4.655, which rounds to
    // 4.66. 375 克 × 0.05 = 18.75. 3.75 × 2.50 = 9.375, which rounds to 9.38. 7.500 两 × 1.20 =
    // 9.00. In the last row, kilogram goods are sold in 斤: 12.35 halves to 6.175, and 0.666 ×
    // 6.175 = 4.11255, shown as 4.11.
    const struct {
        const char16_t *code, *kg;
        int count;
        bool jin;
        const char16_t *weight, *price, *amount;
    } sales[] = {
        {u"11", u"0.333", 0, false, u"0.666", u"6.99", u"4.66"}, // per 斤: not half of it
        {u"12", u"0.375", 0, false, u"375", u"0.05", u"18.75"},  // per 克: not a thousandth
        {u"13", u"0.375", 0, false, u"3.75", u"2.50", u"9.38"},
        {u"14", u"0.375", 0, false, u"7.500", u"1.20", u"9.00"},
        {u"15", u"0.250", 0, false, u"1", u"6.50", u"6.50"}, // one avocado, not its weight
        {u"15", u"0.750", 3, false, u"3", u"6.50", u"19.50"},
        {u"16", u"0.333", 0, true, u"0.666", u"6.175", u"4.11"}, // 市斤 with a half-fen price
    };
    for (const auto& c : sales) {
        SCOPED_TRACE(QString::fromUtf16(c.code).toStdString());
        // The set is taken anew for each sale, so each pass waits for its own PDF.
        const QSet<QString> before = pdfsIn(outDir);
        SaleRequest r;
        r.proId = QString::fromUtf16(c.code);
        r.source = u"list"_s;
        r.count = c.count;
        // For 个 goods a count of 0 prints one item whatever the reading. A count of 3 charges 3 ×
        // 6.50 = 19.50.
        const SaleResult sale = printing.printSale(r, Fixed::fromText(c.kg), {}, c.jin);
        ASSERT_TRUE(testsupport::waitUntil([&] { return printing.labelsInPrinting() == 0; }, 60000));
        ASSERT_TRUE(sale.printed) << sale.message.toStdString();
        const std::optional<JournalRow> row = SaleJournal::station().row(sale.journalId);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->weight, QString::fromUtf16(c.weight));
        EXPECT_EQ(row->unitPrice, QString::fromUtf16(c.price));
        EXPECT_EQ(row->amount, QString::fromUtf16(c.amount));
        // The journal's own weight and price, multiplied again through saleAmount, must give its
        // amount, so the figures a label shows agree with what it charges.
        EXPECT_EQ(saleAmount(Fixed::fromText(row->weight), Fixed::fromText(row->unitPrice)),
                  Fixed::fromText(row->amount));
        const QString pdf = testsupport::waitForNewPdf(outDir, before);
        ASSERT_FALSE(pdf.isEmpty());
        EXPECT_EQ(testsupport::scanBarcode(pdf), row->barcode);
        // Characters 2 to 11 of the barcode hold the product code padded to five digits and the
        // amount in fen padded to five. Here raw()/100 yields the fen: product 11 at 4.66 expects
        // 0001100466.
        EXPECT_EQ(row->barcode.mid(2, 10),
                  QString::fromUtf16(c.code).rightJustified(5, u'0') +
                      QString::number(Fixed::fromText(c.amount).raw() / 100).rightJustified(5, u'0'));
        if (!::testing::Test::HasFailure())
            QFile::remove(pdf);
    }
    SaleJournal::station().close();
}

// The sale charges 0.375 × 12.8 = 4.80. After the catalogue price becomes 99, reprint must still
// print 4.80 with the sale's barcode, because it follows the journal row. The reprint gets a
// journal row of its own, of kind reprint, whose refId is the sale's id.
TEST(CupsPrint, JournalFollowsSaleReprintAndVoid) {
    if (QStandardPaths::findExecutable(u"lpstat"_s).isEmpty())
        GTEST_SKIP() << "lpstat is not installed: no CUPS client on this machine";
    QString log;
    const QString outDir = testsupport::setUpPdfQueue(&log);
    ASSERT_FALSE(outDir.isEmpty()) << log.toStdString();
    LabelStation s;
    s.installDefaultTemplate();
    setSetting(u"YBZ_PRINTER_NAME"_s, u"TarkelinPDF"_s);
    setSetting(u"TMC_QZ"_s, u"20"_s);
    testsupport::ToastRecorder toasts;
    SaleService printing;
    LabelDesk printingDesk(printing);
    SaleJournal& journal = SaleJournal::station();

    QSet<QString> before = pdfsIn(outDir);
    SaleRequest r;
    r.proId = u"123"_s;
    r.source = u"list"_s;
    const SaleResult sale = printing.printSale(r, Fixed::fromText(u"0.375"), {}, false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return printing.labelsInPrinting() == 0; }, 60000));
    ASSERT_TRUE(sale.printed) << sale.message.toStdString();
    const QString salePdf = testsupport::waitForNewPdf(outDir, before);
    ASSERT_FALSE(salePdf.isEmpty());
    const std::optional<JournalRow> row = journal.row(sale.journalId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, u"printed"_s);
    EXPECT_EQ(row->kind, u"sale"_s);
    EXPECT_EQ(row->amount, u"4.80"_s);
    EXPECT_EQ(testsupport::scanBarcode(salePdf), row->barcode);

    // The catalogue's price changes; the reprint is still the label that was printed.
    s.station.sql(u"update pro_info set sale_price = 99 where pro_id = '123'"_s);
    before = pdfsIn(outDir);
    const SaleResult again = printing.reprint(sale.journalId);
    ASSERT_TRUE(testsupport::waitUntil([&] { return printing.labelsInPrinting() == 0; }, 60000));
    ASSERT_TRUE(again.printed) << again.message.toStdString();
    const QString reprintPdf = testsupport::waitForNewPdf(outDir, before);
    ASSERT_FALSE(reprintPdf.isEmpty());
    EXPECT_EQ(testsupport::scanBarcode(reprintPdf), row->barcode);
    const std::optional<JournalRow> reprint = journal.row(again.journalId);
    ASSERT_TRUE(reprint);
    EXPECT_EQ(reprint->kind, u"reprint"_s);
    EXPECT_EQ(reprint->refId, sale.journalId);
    EXPECT_EQ(reprint->barcode, row->barcode);
    EXPECT_EQ(reprint->amount, u"4.80"_s);
    // The reprint says so on the label itself.
    EXPECT_EQ(LabelExpr::unquote(printing.context().variables.value(u"重打"_s)), u"重打"_s);

    const QDate today = QDate::currentDate();
    EXPECT_EQ(journal.summary(today, today).sales, 1);
    // Voiding through the reprint's id removes the sale it refers to from the day's totals: sales
    // go from 1 to 0, while the reprint is still counted.
    const SaleResult voided = printing.voidLabel(again.journalId); // through its reprint
    ASSERT_TRUE(voided.printed) << voided.message.toStdString();
    const JournalSummary after = journal.summary(today, today);
    EXPECT_EQ(after.sales, 0);
    EXPECT_EQ(after.voids, 1);
    EXPECT_EQ(after.reprints, 1);
    // A second void of the same sale is refused, and its toast is the last one recorded.
    EXPECT_FALSE(printing.voidLabel(sale.journalId).printed); // once is enough
    EXPECT_EQ(toasts.texts().last(), u"这张标签已作废"_s);
    journal.close();
    if (!::testing::Test::HasFailure()) {
        QFile::remove(salePdf);
        QFile::remove(reprintPdf);
    }
}

// With the queue disabled, the print must end in exactly one toast saying the printer is stopped.
TEST(CupsPrint, StoppedPrinterIsToastedAndGetsNoJob) {
    if (QStandardPaths::findExecutable(u"lpstat"_s).isEmpty())
        GTEST_SKIP() << "lpstat is not installed: no CUPS client on this machine";
    int rc = 0;
    const QString setup = run(
        u"bash"_s, {u"-c"_s, u"\"$0\" 2>&1"_s, testsupport::sourceDir() + u"/scripts/cups-pdf-queue"_s}, &rc);
    ASSERT_EQ(rc, 0) << "the PDF print queue could not be set up:\n" << setup.toStdString();
    // cupsdisable and cupsenable go through sudo unless sudo is not installed or the process
    // already runs with effective uid 0.
    const QString root =
        QStandardPaths::findExecutable(u"sudo"_s).isEmpty() || geteuid() == 0 ? QString() : u"sudo"_s;
    auto cups = [&](const QString& tool) {
        root.isEmpty() ? run(tool, {u"TarkelinPDF"_s}) : run(root, {tool, u"TarkelinPDF"_s});
    };
    cups(u"cupsdisable"_s);
    // Reenable's destructor runs cupsenable however the test ends, including the early return of a
    // failed ASSERT, so later tests find the queue running.
    struct Reenable {
        std::function<void()> fn;
        ~Reenable() { fn(); }
    } reenable{[&] { cups(u"cupsenable"_s); }};

    LabelStation s;
    s.installDefaultTemplate();
    setSetting(u"YBZ_PRINTER_NAME"_s, u"TarkelinPDF"_s);
    testsupport::ToastRecorder toasts;
    SaleService printing;
    LabelDesk printingDesk(printing);
    printingDesk.pFrPrintForYbz(u"print"_s, u"123"_s, u"0.375"_s, u"12.8"_s);
    ASSERT_TRUE(testsupport::waitUntil([&] { return printing.labelsInPrinting() == 0; }, 60000));
    EXPECT_EQ(toasts.texts(), QStringList{u"打印机已停止，未打印"_s});
}
