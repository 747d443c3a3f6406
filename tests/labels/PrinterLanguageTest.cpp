// Labels in the printer's own language: each job read back as the printer would print it, dot for
// dot, and its barcode read by a scanner.
#include "support/PrintedLabels.h"
#include "support/PrinterJobs.h"
#include "support/TestSupport.h"

#include "labels/LabelExpr.h"
#include "labels/LabelFigures.h"
#include "labels/LabelProof.h"
#include "labels/PrinterLanguage.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A sale label built from the 预包装.fr3 template: 0.375 kg of product 123 at 12.8 per kg, with the
// data set, the quoted variables and the figures the checks compare against.
struct SaleLabel {
    std::unique_ptr<LabelTemplate> label;
    LabelDataSet data;
    LabelContext ctx;
    LabelFigures sale;

    SaleLabel() {
        QString error;
        // label may stay null; each test asserts it before use.
        label = LabelTemplate::load(testsupport::sourceDir() + u"/data/打印格式/预包装.fr3"_s, &error);
        EXPECT_TRUE(label) << error.toStdString();
        sale = composeSaleLabel(u"123"_s, Fixed::fromText(u"0.375"), Fixed::fromText(u"12.8"), u"kg"_s,
                                u"20"_s, false);
        data.fields = {u"pro_id"_s, u"pro_name"_s};
        data.rows = {{u"123"_s, u"苹果"_s}};
        ctx.data = &data;
        ctx.variables = {
            {u"单位"_s, LabelExpr::quote(sale.unit)},      {u"重量"_s, LabelExpr::quote(sale.weight)},
            {u"单价"_s, LabelExpr::quote(sale.unitPrice)}, {u"金额"_s, LabelExpr::quote(sale.total)},
            {u"金额码"_s, LabelExpr::quote(sale.code)},    {u"重打"_s, u"''"_s}};
        // Besides the 金额码 variable, a template object named jeCode also gets the code as its Text
        // attribute.
        if (FrNode* jeCode = label->findObject(u"jeCode"_s))
            jeCode->setAttr(u"Text"_s, sale.code);
    }
};

// Writes the image to a temporary PNG and returns what zbarimg reads from it, trimmed; an empty
// text means nothing was read.
QString scan(const QImage& printed) {
    QTemporaryDir dir;
    const QString png = dir.filePath(u"label.png"_s);
    // A quiet zone around the label, as the paper has.
    QImage framed(printed.width() + 80, printed.height() + 80, QImage::Format_Grayscale8);
    framed.fill(255);
    for (int y = 0; y < printed.height(); ++y)
        for (int x = 0; x < printed.width(); ++x)
            framed.scanLine(y + 40)[x + 40] = printed.constScanLine(y)[x];
    framed.save(png);
    return testsupport::runProgram(u"zbarimg"_s, {u"--raw"_s, u"-q"_s, png}).trimmed();
}

} // namespace

TEST(PrinterLanguage, EveryLanguageCarriesTheLabelDotForDotAndItsBarcodeScans) {
    // The test is skipped, not failed, when zbarimg is missing.
    if (QStandardPaths::findExecutable(u"zbarimg"_s).isEmpty())
        GTEST_SKIP() << "zbarimg is not installed";
    SaleLabel s;
    ASSERT_TRUE(s.label);
    const QString barcode = printedBarcode(s.sale.code);
    // 60 mm at 203 dpi is about 479.5 dots and 40 mm about 319.7, hence the 1.5-dot tolerance.
    for (int dpi : {203, 300}) {
        QList<DrawnField> drawn;
        const QImage bitmap = labelBitmap(*s.label, s.ctx, dpi, &drawn);
        ASSERT_FALSE(bitmap.isNull());
        // 60 x 40 mm at the printer's resolution, and the label as drawn passes its check.
        EXPECT_NEAR(bitmap.width(), 60 / 25.4 * dpi, 1.5);
        EXPECT_NEAR(bitmap.height(), 40 / 25.4 * dpi, 1.5);
        EXPECT_TRUE(proveLabel(drawn, s.sale, barcode).ok);
        const struct {
            const char* name;
            QByteArray job;
            QImage (*decode)(const QByteArray&);
        } jobs[] = {
            {"ZPL", printerJob(PrinterLanguage::Zpl, bitmap, 60, 40), printerjobs::fromZpl},
            {"TSPL", printerJob(PrinterLanguage::Tspl, bitmap, 60, 40), printerjobs::fromTspl},
            {"ESC/POS", printerJob(PrinterLanguage::EscPos, bitmap, 60, 40), printerjobs::fromEscPos}};
        for (const auto& j : jobs) {
            SCOPED_TRACE(std::string(j.name) + " at " + std::to_string(dpi) + " dpi");
            const QImage printed = j.decode(j.job);
            ASSERT_FALSE(printed.isNull());
            // A decoded row may be wider than the bitmap; want is false in those extra columns, so
            // they must be blank.
            ASSERT_GE(printed.width(), bitmap.width());
            ASSERT_EQ(printed.height(), bitmap.height());
            int differ = 0, dots = 0;
            for (int y = 0; y < bitmap.height(); ++y)
                for (int x = 0; x < printed.width(); ++x) {
                    const bool want = x < bitmap.width() && dotPrinted(bitmap, x, y);
                    dots += want;
                    differ += want != (printed.pixelColor(x, y).value() < 128);
                }
            // Requiring more than 1000 dots keeps a blank label from passing with zero
            // differences.
            EXPECT_GT(dots, 1000);
            EXPECT_EQ(differ, 0);
            EXPECT_EQ(scan(printed), barcode);
        }
    }
}

TEST(PrinterLanguage, ZplIsCompressedAndFramedAndTheSettingNamesTheLanguage) {
    SaleLabel s;
    ASSERT_TRUE(s.label);
    const QImage bitmap = labelBitmap(*s.label, s.ctx, 203);
    const QByteArray zpl = zplJob(bitmap);
    EXPECT_TRUE(zpl.startsWith("^XA"));
    EXPECT_TRUE(zpl.contains("^PW" + QByteArray::number(bitmap.width())));
    EXPECT_TRUE(zpl.contains("^LL" + QByteArray::number(bitmap.height())));
    // raw is the bitmap written as two hex characters per byte, eight dots to a byte; a 480-dot
    // row is 60 bytes, or 120 characters. The ZPL job must come in under a quarter of that.
    const qsizetype raw = qsizetype((bitmap.width() + 7) / 8) * bitmap.height() * 2;
    EXPECT_LT(zpl.size(), raw / 4) << "a mostly white label compresses well";
    const QByteArray tspl = tsplJob(bitmap, 60, 40);
    // TSPL gives the paper size in millimetres with one decimal, clears the buffer and ends with a
    // single print.
    EXPECT_TRUE(tspl.startsWith("SIZE 60.0 mm,40.0 mm\r\n"));
    EXPECT_TRUE(tspl.contains("CLS\r\n"));
    EXPECT_TRUE(tspl.endsWith("PRINT 1\r\n"));

    EXPECT_EQ(printerLanguageOf(u"zpl"_s), PrinterLanguage::Zpl);
    // The setting is trimmed and read in any letter case. An empty or CUPS setting means no
    // printer language, and printerJob then returns no bytes.
    EXPECT_EQ(printerLanguageOf(u" TSPL "_s), PrinterLanguage::Tspl);
    EXPECT_EQ(printerLanguageOf(u"ESCPOS"_s), PrinterLanguage::EscPos);
    EXPECT_EQ(printerLanguageOf(u"CUPS"_s), PrinterLanguage::Cups);
    EXPECT_EQ(printerLanguageOf({}), PrinterLanguage::Cups);
    EXPECT_TRUE(printerJob(PrinterLanguage::Cups, bitmap, 60, 40).isEmpty());
}
