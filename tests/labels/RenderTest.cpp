/*
 * Checks LabelRenderer on XML templates of TfrxReport objects. Every shared sample must render;
 * texts that do not fit must be reported; barcodes must scan with zbarimg; Windows fonts must be
 * replaced by faces of the same metrics; bad objects must stay empty but be reported. labelWith
 * builds a template from object XML on a page of chosen size, and toImage draws it at a given
 * resolution, optionally filling a list of RenderProblem entries that the tests inspect by kind
 * and object. darkPixels, runs and decode read results back as dark-pixel counts, run widths along
 * a row and scanned text.
 */
#include "labels/LabelExpr.h"
#include "labels/LabelFonts.h"
#include "labels/LabelRenderer.h"
#include "labels/ZintBarcode.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Sizes are in millimetres, 60 × 40 by default. A template that fails to parse fails the test and
// comes back null.
std::unique_ptr<LabelTemplate> labelWith(const QString& objects, double w = 60, double h = 40) {
    const QString xml =
        u"<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><TfrxReportPage Name=\"Page1\" "
        "PaperWidth=\"%1\" PaperHeight=\"%2\">%3</TfrxReportPage></TfrxReport>"_s.arg(w)
            .arg(h)
            .arg(objects);
    QString error;
    auto t = LabelTemplate::fromBytes(xml.toUtf8(), &error);
    EXPECT_TRUE(t) << error.toStdString();
    return t;
}

// A pixel is dark when its grey level is below 128, the same threshold runs uses.
int darkPixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qGray(img.pixel(x, y)) < 128;
    return n;
}

// Widths of the dark and light runs along one row, between the first and last dark pixel.
QList<int> runs(const QImage& img, int y) {
    QList<int> out;
    int x = 0;
    // Skips the light margin on the left, then on the right, so the list starts and ends with dark
    // runs. For example, light, dark, dark, light, dark, light gives 2, 1, 1, and an all-light row
    // gives an empty list.
    while (x < img.width() && qGray(img.pixel(x, y)) >= 128)
        ++x;
    int last = img.width() - 1;
    while (last > x && qGray(img.pixel(last, y)) >= 128)
        --last;
    while (x <= last) {
        const bool dark = qGray(img.pixel(x, y)) < 128;
        int start = x;
        while (x <= last && (qGray(img.pixel(x, y)) < 128) == dark)
            ++x;
        out << x - start;
    }
    return out;
}

QString decode(const QImage& img) {
    // Without zbarimg the result is a marker text that matches no expected value, so scan checks
    // fail unless the test has skipped first.
    if (QStandardPaths::findExecutable(u"zbarimg"_s).isEmpty())
        return u"<zbarimg missing>"_s;
    QTemporaryDir dir;
    const QString file = dir.filePath(u"label.png"_s);
    img.save(file);
    QProcess p;
    p.start(u"zbarimg"_s, {u"--raw"_s, u"-q"_s, file});
    // Waits at most 30 seconds and returns whatever was printed by then, trimmed.
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A context with no data set and no variables, for templates that hold only literal texts.
LabelContext noData() {
    return LabelContext();
}

} // namespace

TEST(LabelRenderer, SamplesRenderAndReportOnlyWhatTheyCannotFill) {
    // Every template in fr3-samples must load, render at 50 dpi with more than 100 dark pixels,
    // and report no unknown barcode type.
    const QDir dir(testsupport::sharedDir() + u"/fr3-samples"_s);
    for (const QString& f : dir.entryList({u"*.fr3"_s}, QDir::Files)) {
        SCOPED_TRACE(f.toStdString());
        QString error;
        auto t = LabelTemplate::load(dir.filePath(f), &error);
        ASSERT_TRUE(t) << error.toStdString();
        // The three-across labels print one per row of their own data set.
        LabelDataSet etiq;
        etiq.userName = u"Etiq"_s;
        etiq.fields = {u"CODIGO"_s, u"DESCRICAO"_s, u"PRECO1"_s, u"PRECO2"_s};
        // Two rows under Etiq, the name the samples use, with numbers for the two prices.
        etiq.rows = {{u"7"_s, u"Maçã"_s, 2.5, 3}, {u"8"_s, u"Pêra"_s, 4, 5}};
        LabelContext ctx;
        ctx.data = &etiq;
        QList<RenderProblem> problems;
        const QImage img = LabelRenderer::toImage(*t, ctx, 50, &problems);
        ASSERT_FALSE(img.isNull());
        EXPECT_GT(darkPixels(img), 100);
        for (const RenderProblem& p : problems)
            EXPECT_FALSE(p.message.contains(u"未知条码类型"_s))
                << p.object.toStdString() << ": " << p.message.toStdString();
    }
    // In the barcode demo only the symbols whose own text is wrong stay empty.
    QString error;
    auto demo = LabelTemplate::load(dir.filePath(u"barcode-types-demo.fr3"_s), &error);
    QList<RenderProblem> problems;
    // With no data, only four symbols stay empty: the EAN-8, EAN-13 and UPC-E ones whose fixed
    // texts carry a wrong check digit. Each of those problems must mention the check digit.
    LabelRenderer::toImage(*demo, noData(), 50, &problems);
    QStringList failed;
    for (const RenderProblem& p : problems)
        if (p.kind == RenderProblem::Kind::Empty)
            failed << p.object;
    failed.sort();
    EXPECT_EQ(failed, (QStringList{u"BarCode14"_s, u"BarCode15"_s, u"BarCode17"_s, u"BarCode18"_s}))
        << "EAN-8, EAN-13 and UPC-E whose texts have wrong check digits";
    for (const RenderProblem& p : problems) {
        if (p.kind == RenderProblem::Kind::Empty) {
            EXPECT_TRUE(p.message.contains(u"校验位"_s) ||
                        p.message.contains(u"check"_s, Qt::CaseInsensitive))
                << p.object.toStdString() << ": " << p.message.toStdString();
        }
    }
}

// What the samples are printed with: the fields their barcodes read, under the name they use.
static LabelDataSet sampleData() {
    // One row holding the Id and LinkNFSe fields that the sample barcodes read, under the name
    // Identificacao that the samples reference.
    LabelDataSet data;
    data.userName = u"Identificacao"_s;
    data.fields = {u"Id"_s, u"LinkNFSe"_s};
    data.rows = {{u"35240112345678000199550010000012341000012345"_s, u"https://nfse.example.br/v?c=AB12"_s}};
    return data;
}

TEST(LabelRenderer, SamplesPrintWithWholeTextsAndBarcodesThatScan) {
    if (QStandardPaths::findExecutable(u"zbarimg"_s).isEmpty())
        GTEST_SKIP() << "zbarimg is not installed";
    // The symbologies zbar reads; the others are checked only for being drawn.
    const QStringList scannable = {u"bcCode_2_5_interleaved"_s,
                                   u"bcCode39"_s,
                                   u"bcCode39Extended"_s,
                                   u"bcCode128"_s,
                                   u"bcCode128A"_s,
                                   u"bcCode128B"_s,
                                   u"bcCode128C"_s,
                                   u"bcCode93"_s,
                                   u"bcCode93Extended"_s,
                                   u"bcCodeCodabar"_s,
                                   u"bcCodeEAN13"_s,
                                   u"bcCodeEAN8"_s,
                                   u"bcCodeUPC_A"_s,
                                   u"bcCodeQR"_s,
                                   u"bcCodeEAN128A"_s,
                                   u"bcCodeEAN128B"_s,
                                   u"bcCodeEAN128C"_s};
    const QDir dir(testsupport::sharedDir() + u"/fr3-samples"_s);
    const LabelDataSet data = sampleData();
    LabelContext ctx;
    ctx.data = &data;
    int scanned = 0;
    for (const QString& f : dir.entryList({u"*.fr3"_s}, QDir::Files)) {
        SCOPED_TRACE(f.toStdString());
        QString error;
        auto t = LabelTemplate::load(dir.filePath(f), &error);
        ASSERT_TRUE(t) << error.toStdString();
        QList<RenderProblem> problems;
        // No sample may cut a text. Objects reported empty are left out of the scan below.
        LabelRenderer::toImage(*t, ctx, 203, &problems);
        QStringList empty;
        for (const RenderProblem& p : problems) {
            EXPECT_NE(p.kind, RenderProblem::Kind::Overflow) << p.object.toStdString() << " is cut";
            if (p.kind == RenderProblem::Kind::Empty)
                empty << p.object;
        }
        // Each barcode alone on its page, so that the scanner sees one symbol.
        for (const FrNode* code : t->allObjects()) {
            const LabelKind kind = LabelTemplate::kindOf(code);
            const QString name = code->attr(u"Name"_s);
            const QString type = code->attr(u"BarType"_s);
            // Only linear and 2D barcodes that drew something and whose type is in scannable are
            // scanned.
            if ((kind != LabelKind::Barcode && kind != LabelKind::Barcode2D) || empty.contains(name) ||
                !scannable.contains(type))
                continue;
            SCOPED_TRACE(name.toStdString());
            // A clone is used so that removing the other objects leaves t intact for the next
            // symbol; take detaches each one from its parent.
            auto alone = t->clone();
            for (FrNode* other : alone->allObjects())
                if (other->attr(u"Name"_s) != name)
                    other->parent()->take(other);
            QRectF at;
            // layout with one row and the data set's name gives each object's rect in template
            // units, and the clone's copy of the symbol is found by Name.
            for (const PlacedObject& o : alone->layout(1, data.userName))
                if (o.node->attr(u"Name"_s) == name)
                    at = o.rect;
            const QImage page = LabelRenderer::toImage(*alone, ctx, 203);
            // k converts template units to dots at 203 dpi.
            const double k = 203 / Length::kUnitsPerInch;
            // The crop reaches one symbol width to each side and 20 units above and below, clipped
            // to the page, which leaves a quiet zone around the one symbol.
            const QRect crop = QRectF(k * (at.x() - at.width()), k * (at.y() - 20), k * at.width() * 3,
                                      k * (at.height() + 40))
                                   .toAlignedRect()
                                   .intersected(page.rect());
            const QString field = code->attr(u"DataField"_s);
            // A barcode bound by DataField must read that field's value from the row; otherwise it
            // must read its literal Text. contains tolerates anything read around it.
            const QString expected = field.isEmpty() ? code->attr(u"Text"_s) : data.text(field);
            const QString decoded = decode(page.copy(crop));
            EXPECT_TRUE(decoded.contains(expected))
                << type.toStdString() << " read as " << decoded.toStdString();
            ++scanned;
        }
    }
    // At least 15 symbols must actually scan, so a run where nothing was scanned fails.
    EXPECT_GE(scanned, 15);
}

TEST(LabelFonts, WindowsFamiliesAreDrawnWithFacesOfTheSameMetrics) {
    // Advances of "125,000" in ems, from the metrics of the Windows fonts themselves.
    const QList<std::pair<QString, double>> latin = {
        {u"Arial"_s, 6 * 1139 / 2048.0 + 569 / 2048.0},
        {u"Helvetica"_s, 6 * 0.556 + 0.278},
        {u"Times New Roman"_s, 6 * 0.5 + 0.25},
        {u"Courier New"_s, 7 * 1229 / 2048.0},
    };
    // Each face is set to 1000 pixels, so the advance divided by 1000 is in ems. Arial's six
    // digits at 1139/2048 plus a comma at 569/2048 make about 3.615 ems, and Courier New's seven
    // equal glyphs about 4.20. The tolerance is 0.01 em, for regular and bold alike.
    for (const auto& [family, ems] : latin) {
        SCOPED_TRACE(family.toStdString());
        for (bool bold : {false, true}) {
            QFont f = LabelFonts::labelFont(family);
            f.setPixelSize(1000);
            f.setBold(bold);
            EXPECT_NEAR(QFontMetricsF(f).horizontalAdvance(u"125,000"_s) / 1000, ems, 0.01)
                << "drawn with " << QFontInfo(f).family().toStdString();
        }
    }
    // Chinese family names, written in Chinese or in English, count as Chinese and are drawn with
    // a WenQuanYi face.
    for (const QString& family : {u"宋体"_s, u"黑体"_s, u"微软雅黑"_s, u"SimSun"_s, u"Microsoft YaHei"_s}) {
        EXPECT_TRUE(LabelFonts::isChineseFamily(family)) << family.toStdString();
        EXPECT_TRUE(LabelFonts::drawingFamily(family).startsWith(u"WenQuanYi"_s))
            << family.toStdString() << " -> " << LabelFonts::drawingFamily(family).toStdString();
    }
    EXPECT_FALSE(LabelFonts::isChineseFamily(u"Arial"_s));
    // An installed family is itself.
    EXPECT_EQ(LabelFonts::drawingFamily(u"WenQuanYi Micro Hei"_s), u"WenQuanYi Micro Hei"_s);
}

TEST(LabelRenderer, APriceFitsItsBoxAsWhereItWasMadeAndACutTextIsFlagged) {
    // "125,000" in 12 pt Times New Roman is 52 units wide; the box leaves 2 units on each side.
    auto price = [](double width) {
        return labelWith(
            u"<TfrxMemoView Name=\"Price\" Left=\"10\" Top=\"10\" Width=\"%1\" Height=\"22\" "
            "HAlign=\"haRight\" WordWrap=\"False\" Font.Name=\"Times New Roman\" "
            "Font.Height=\"-16\" Font.Style=\"1\" ParentFont=\"False\" Text=\"125,000\"/>"_s.arg(width));
    };
    // At width 58 the box leaves 54 units for the 52-unit text, and nothing is reported. At 50
    // only 46 remain, and exactly one Overflow naming Price is reported. The verdict is the same
    // at all four resolutions, 50 dpi included.
    for (double dpi : {96.0, 203.0, 300.0, 50.0}) {
        SCOPED_TRACE(dpi);
        QList<RenderProblem> problems;
        LabelRenderer::toImage(*price(58), noData(), dpi, &problems);
        EXPECT_TRUE(problems.isEmpty()) << problems.value(0).message.toStdString();
        LabelRenderer::toImage(*price(50), noData(), dpi, &problems);
        ASSERT_EQ(problems.size(), 1);
        EXPECT_EQ(problems[0].kind, RenderProblem::Kind::Overflow);
        EXPECT_EQ(problems[0].object, u"Price"_s);
    }
    // A wrapping line whose second line falls below its box is cut too.
    auto phone = labelWith(u"<TfrxMemoView Name=\"Tel\" Left=\"10\" Top=\"10\" Width=\"60\" Height=\"17\" "
                           "Font.Name=\"Arial\" Font.Height=\"-13\" Text=\"Tel. (11) 3456-7890\"/>"_s);
    QList<RenderProblem> problems;
    LabelRenderer::toImage(*phone, noData(), 203, &problems);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_EQ(problems[0].kind, RenderProblem::Kind::Overflow);
    // The designer marks it; a label shows just the text.
    RenderOptions design;
    design.design = true;
    // Counts pixels of exactly (230, 120, 0), the colour that marks the cut text in design mode; a
    // plain label render has none.
    auto orange = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += QColor(img.pixel(x, y)) == QColor(230, 120, 0);
        return n;
    };
    EXPECT_GT(orange(LabelRenderer::toImage(*phone, noData(), 96, nullptr, design)), 0);
    EXPECT_EQ(orange(LabelRenderer::toImage(*phone, noData(), 96)), 0);
}

// The band's DataSetName is Etiq, while the data set has no name of its own; the render still
// fills ETIQ."pro_name" with no problem reported. memoText is checked only after ctx.dataAlias is
// set to Etiq.
TEST(LabelRenderer, BandBoundToADataSetOfAnotherNamePrintsTheStationsRow) {
    auto t = labelWith(u"<TfrxMasterData Name=\"M\" Top=\"0\" Height=\"60\" DataSetName=\"Etiq\">"
                       "<TfrxMemoView Name=\"N\" Left=\"4\" Top=\"4\" Width=\"200\" Height=\"40\" "
                       "Font.Height=\"-24\" Text=\"[ETIQ.&#34;pro_name&#34;]\"/></TfrxMasterData>"_s);
    LabelDataSet data;
    data.fields = {u"pro_name"_s};
    data.rows = {{u"Maçã"_s}};
    LabelContext ctx;
    ctx.data = &data;
    QList<RenderProblem> problems;
    const QImage img = LabelRenderer::toImage(*t, ctx, 203, &problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.value(0).message.toStdString();
    EXPECT_GT(darkPixels(img), 200) << "the product's name is on the label";
    ctx.dataAlias = u"Etiq"_s;
    EXPECT_EQ(LabelRenderer::memoText(t->findObject(u"N"_s), ctx), u"Maçã"_s);
}

// V groups with points and uses a decimal comma, so 1238.4 gives 1.238,40. H has HideZeros, and
// its value formatted as 0,00 still counts as zero, so it prints nothing.
TEST(LabelRenderer, MemoTakesItsDecimalSeparatorSetting) {
    auto t = labelWith(
        u"<TfrxMemoView Name=\"V\" Width=\"100\" Height=\"20\" DisplayFormat.DecimalSeparator=\",\" "
        "DisplayFormat.FormatStr=\"%2.2m\" DisplayFormat.Kind=\"fkNumeric\" Text=\"[金额]\"/>"
        "<TfrxMemoView Name=\"H\" Width=\"100\" Height=\"20\" HideZeros=\"True\" "
        "DisplayFormat.DecimalSeparator=\",\" DisplayFormat.FormatStr=\"%2.2f\" "
        "DisplayFormat.Kind=\"fkNumeric\" Text=\"[零]\"/>"_s);
    LabelContext ctx;
    ctx.variables.insert(u"金额"_s, LabelExpr::quote(u"1238.4"_s));
    ctx.variables.insert(u"零"_s, LabelExpr::quote(u"0"_s));
    EXPECT_EQ(LabelRenderer::memoText(t->findObject(u"V"_s), ctx), u"1.238,40"_s);
    EXPECT_EQ(LabelRenderer::memoText(t->findObject(u"H"_s), ctx), QString()) << "0,00 is a zero";
}

TEST(LabelRenderer, Ean13BarsAreWholeDotsAndScanWithTheirCheckDigit) {
    auto t = labelWith(u"<TfrxBarCodeView Name=\"jeCode\" Left=\"10\" Top=\"10\" Width=\"200\" Height=\"80\" "
                       "BarType=\"bcCodeEAN13\" Zoom=\"1.3\" Text=\"200012300480\"/>"_s);
    for (double dpi : {203.0, 300.0}) {
        SCOPED_TRACE(dpi);
        QList<RenderProblem> problems;
        const QImage img = LabelRenderer::toImage(*t, noData(), dpi, &problems);
        EXPECT_TRUE(problems.isEmpty());
        // The row 40 units down, converted to dots, crosses the bars. Its runs span from the first
        // bar to the last.
        const QList<int> r = runs(img, int(Length::units(40).toDots(dpi)));
        ASSERT_EQ(r.size(), 59) << "30 bars and 29 spaces";
        const int module = *std::min_element(r.begin(), r.end());
        EXPECT_EQ(module, int(std::round(1.3 * dpi / 96)));
        for (int w : r)
            EXPECT_EQ(w % module, 0) << "a run of " << w << " dots";
        EXPECT_EQ(decode(img), u"2000123004808"_s);
    }
}

TEST(LabelRenderer, TurnedEan13StillScans) {
    // Paper of 60 × 70 mm, taller than the default, holds the turned symbol 200 units high.
    for (const char* rotation : {"90", "180", "270"}) {
        SCOPED_TRACE(rotation);
        auto t =
            labelWith(u"<TfrxBarCodeView Name=\"B\" Left=\"40\" Top=\"10\" Width=\"80\" Height=\"200\" "
                      "BarType=\"bcCodeEAN13\" Rotation=\"%1\" Zoom=\"1.3\" Text=\"200012300480\"/>"_s.arg(
                          QString::fromLatin1(rotation)),
                      60, 70);
        EXPECT_EQ(decode(LabelRenderer::toImage(*t, noData(), 203)), u"2000123004808"_s);
    }
}

TEST(LabelRenderer, HAlignKeepsItsEdgeWhenTheSymbolIsNarrower) {
    // 200 units wide, the symbol about 120: left, centre or right edge of the object holds.
    const QList<std::pair<const char*, double>> cases = {{"haLeft", 10}, {"haCenter", 110}, {"haRight", 210}};
    for (const auto& [align, anchor] : cases) {
        SCOPED_TRACE(align);
        auto t =
            labelWith(u"<TfrxBarCodeView Name=\"B\" Left=\"10\" Top=\"10\" Width=\"200\" Height=\"60\" "
                      u"ShowText=\"False\" "
                      "BarType=\"bcCode128\" HAlign=\"%1\" Text=\"12\"/>"_s.arg(QString::fromLatin1(align)));
        const QImage img = LabelRenderer::toImage(*t, noData(), 96);
        int first = -1, last = -1;
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, 30)) < 128) {
                last = x;
                if (first < 0)
                    first = x;
            }
        ASSERT_GE(first, 0);
        // The right edge is one past the last dark column, and the centre is midway between first
        // and last + 1.
        const double measured = QByteArrayView(align) == "haLeft"    ? first
                                : QByteArrayView(align) == "haRight" ? last + 1
                                                                     : (first + last + 1) / 2.0;
        EXPECT_NEAR(measured, anchor, 2.0);
    }
}

// NaN, infinite and huge geometry, a font height of 99999999, a zoom of 1e9 and two billion rows
// must still give an image. layout stops at the page and places fewer than 200 objects.
TEST(LabelRenderer, AbsurdNumbersNeitherHangNorCrash) {
    auto t = labelWith(u"<TfrxMasterData Name=\"M\" Height=\"20\" Top=\"0\" RowCount=\"2000000000\">"
                       "<TfrxMemoView Name=\"A\" Left=\"nan\" Top=\"inf\" Width=\"1e300\" Height=\"20\" "
                       "Font.Height=\"-99999999\" Text=\"x\"/>"
                       "<TfrxBarCodeView Name=\"B\" Left=\"0\" Top=\"0\" Width=\"10\" Height=\"10\" "
                       "Zoom=\"1e9\" BarType=\"bcCode128\" Text=\"1\"/>"
                       "</TfrxMasterData>"_s);
    const QImage img = LabelRenderer::toImage(*t, noData(), 203);
    EXPECT_FALSE(img.isNull());
    EXPECT_LT(t->layout(2000000000).size(), 200) << "rows below the page are not laid out";
}

TEST(LabelRenderer, FixedWidthBarcodeKeepsCloseToTheTemplateWidth) {
    // 40 mm wide at 203 dpi is 319.7 dots; 102 modules of 3 dots make 306.
    auto t = labelWith(u"<TfrxBarCodeView Name=\"B\" Left=\"0\" Top=\"0\" Width=\"151.1811\" Height=\"60\" "
                       u"AutoSize=\"False\" "
                       "ShowText=\"False\" BarType=\"bcCodeEAN13\" Text=\"200012300480\"/>"_s);
    const QImage img = LabelRenderer::toImage(*t, noData(), 203);
    int total = 0;
    for (int w : runs(img, 20))
        total += w;
    // runs spans from the first bar to the last, which is the 95 modules of an EAN-13 symbol at 3
    // dots each: 285 dots.
    EXPECT_EQ(total, 95 * 3);
}

// The QR code reads the 金额码 variable. Its quoted text puts the 12 digits into the symbol
// unchanged, with no check digit added.
TEST(LabelRenderer, QrCodeAndCode128Scan) {
    auto t = labelWith(u"<TfrxBarcode2DView Name=\"Q\" Left=\"40\" Top=\"40\" Width=\"90\" Height=\"90\" "
                       u"BarType=\"bcCodeQR\" "
                       "Text=\"[金额码]\" BarProperties.ErrorLevels=\"ecM\"/>"_s);
    LabelContext ctx;
    ctx.variables.insert(u"金额码"_s, u"'200012300480'"_s);
    const QImage qr = LabelRenderer::toImage(*t, ctx, 203);
    // When KEEP_IMAGES is set, the QR image is saved for inspection.
    if (qEnvironmentVariableIsSet("KEEP_IMAGES"))
        qr.save(u"/tmp/qr.png"_s);
    EXPECT_EQ(decode(qr), u"200012300480"_s);
    // The Expression's escaped angle brackets and quotes give <明细数据."pro_id">, which reads the
    // column of the data set that is set on ctx just below.
    auto c = labelWith(u"<TfrxBarCodeView Name=\"C\" Left=\"10\" Top=\"10\" Width=\"150\" Height=\"60\" "
                       u"BarType=\"bcCode128\" "
                       "Expression=\"&#60;明细数据.&#34;pro_id&#34;&#62;\"/>"_s);
    LabelDataSet data;
    data.fields = {u"pro_id"_s};
    data.rows = {{u"AB-42"_s}};
    ctx.data = &data;
    EXPECT_EQ(decode(LabelRenderer::toImage(*c, ctx, 203)), u"AB-42"_s);
}

// Each bad object must give exactly one problem naming it, with a message containing the given
// fragment. It must draw no dark pixel on a label, yet draw a mark in design mode.
TEST(LabelRenderer, BadObjectsStayEmptyAndAreReported) {
    struct Case {
        const char* name;
        QString xml;
        QString message;
    };
    const QList<Case> cases = {
        {"unknown bar type",
         u"<TfrxBarCodeView Name=\"X\" Width=\"100\" Height=\"40\" BarType=\"bcNoSuch\" Text=\"1\"/>"_s,
         u"未知条码类型"_s},
        {"letters in an EAN-13",
         u"<TfrxBarCodeView Name=\"X\" Width=\"100\" Height=\"40\" BarType=\"bcCodeEAN13\" Text=\"20AB\"/>"_s,
         u"数字"_s},
        {"wrong check digit",
         u"<TfrxBarCodeView Name=\"X\" Width=\"100\" Height=\"40\" BarType=\"bcCodeEAN13\" Text=\"2000123004801\"/>"_s,
         u"校验位"_s},
        {"expression", u"<TfrxMemoView Name=\"X\" Width=\"100\" Height=\"40\" Text=\"[Foo(1)]\"/>"_s,
         u"表达式"_s},
        {"broken picture",
         u"<TfrxPictureView Name=\"X\" Width=\"100\" Height=\"40\" Picture.PropData=\"0A5444617461FFFF89504E470000\"/>"_s,
         u"图片"_s},
        {"unknown object", u"<TfrxChartView Name=\"X\" Width=\"100\" Height=\"40\"/>"_s, u"TfrxChartView"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = labelWith(c.xml);
        QList<RenderProblem> problems;
        const QImage img = LabelRenderer::toImage(*t, noData(), 96, &problems);
        ASSERT_EQ(problems.size(), 1);
        EXPECT_EQ(problems[0].object, u"X"_s);
        EXPECT_TRUE(problems[0].message.contains(c.message)) << problems[0].message.toStdString();
        EXPECT_EQ(darkPixels(img), 0) << "nothing drawn for it on a label";
        // The designer marks it instead.
        RenderOptions design;
        design.design = true;
        EXPECT_GT(darkPixels(LabelRenderer::toImage(*t, noData(), 96, nullptr, design)), 0);
    }
}

TEST(LabelRenderer, EmbeddedPictureIsFoundBehindItsHeader) {
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    red.save(&buf, "PNG");
    // A header of one byte, the class name TPngImage and four more bytes comes before the PNG
    // data, and the renderer must find the PNG behind it.
    const QByteArray stream = QByteArray("\x0A", 1) + "TPngImage" + QByteArray("\x00\x01\x00\x00", 4) + png;
    // Picture.PropData holds the stream as upper-case hex.
    const QString hex = QString::fromLatin1(stream.toHex().toUpper());
    auto t = labelWith(
        u"<TfrxPictureView Name=\"P\" Left=\"0\" Top=\"0\" Width=\"40\" Height=\"40\" Picture.PropData=\"%1\"/>"_s
            .arg(hex));
    QList<RenderProblem> problems;
    const QImage img = LabelRenderer::toImage(*t, noData(), 96, &problems);
    EXPECT_TRUE(problems.isEmpty());
    // At 96 dpi the 40-unit picture spans 40 dots, so pixel (20, 20) lies inside the scaled red
    // square.
    EXPECT_EQ(QColor(img.pixel(20, 20)), QColor(Qt::red));
}

TEST(LabelRenderer, PdfHasThePaperSize) {
    QTemporaryDir dir;
    auto t = labelWith(
        u"<TfrxMemoView Name=\"M\" Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"价格\"/>"_s);
    QString error;
    // toPdf writes the file and reports a failure through error.
    ASSERT_TRUE(LabelRenderer::toPdf(*t, noData(), dir.filePath(u"l.pdf"_s), &error)) << error.toStdString();
    // pageLayout must give the template's paper size, 60 × 40 mm, within 0.01 mm.
    const QPageLayout layout = LabelRenderer::pageLayout(*t);
    EXPECT_NEAR(layout.fullRect(QPageLayout::Millimeter).width(), 60, 0.01);
    EXPECT_NEAR(layout.fullRect(QPageLayout::Millimeter).height(), 40, 0.01);
}
