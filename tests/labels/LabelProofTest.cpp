// The check every label passes before it is printed, made on what the renderer drew.
#include "labels/LabelProof.h"
#include "labels/LabelExpr.h"
#include "labels/LabelFigures.h"
#include "labels/LabelRenderer.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A 60 x 40 mm label with the given objects on its page.
std::unique_ptr<LabelTemplate> labelWith(const QString& objects) {
    // A parse problem is reported through error; the test then fails with that text, and the null
    // result is returned as it is.
    QString error;
    auto t = LabelTemplate::fromBytes((u"<?xml version=\"1.0\"?><TfrxReport><TfrxReportPage Name=\"P\" "
                                       u"PaperWidth=\"60\" PaperHeight=\"40\" "
                                       u"Font.Name=\"WenQuanYi Micro Hei\" Font.Height=\"-13\">"_s +
                                       objects + u"</TfrxReportPage></TfrxReport>"_s)
                                          .toUtf8(),
                                      &error);
    EXPECT_TRUE(t) << error.toStdString();
    return t;
}

// Each memo sits 4 units from the left, 18 high, with no wrapping, so a text wider than width is
// cut rather than wrapped. The text is HTML-escaped because it goes into an XML attribute.
QString memo(const QString& name, const QString& text, int top, int width = 200) {
    return u"<TfrxMemoView Name=\"%1\" Left=\"4\" Top=\"%2\" Width=\"%3\" Height=\"18\" WordWrap=\"False\" "
           u"Text=\"%4\"/>"_s.arg(name)
               .arg(top)
               .arg(width)
               .arg(text.toHtmlEscaped());
}

// The escaped angle brackets make the expression <金额码>, the code variable that prove fills, drawn
// as EAN-13.
const QString kBarcode = u"<TfrxBarCodeView Name=\"jeCode\" Left=\"8\" Top=\"90\" Width=\"200\" "
                         u"Height=\"50\" BarType=\"bcCodeEAN13\" "
                         u"Expression=\"&#60;金额码&#62;\"/>"_s;

// The three figures and the code, as the default label draws them.
QString wholeLabel() {
    // The memos at 20, 40 and 60 units down stay apart, and the barcode sits below them at 90.
    return memo(u"p"_s, u"单价：[单价]元/[单位]"_s, 20) + memo(u"w"_s, u"重量：[重量][单位]"_s, 40) +
           memo(u"a"_s, u"金额：[金额]元"_s, 60) + kBarcode;
}

// Renders the template at 203 dpi with the sale's figures as quoted variables, then passes the
// drawn fields to proveLabel along with the text the code prints as.
LabelProof prove(const LabelTemplate& t, const LabelFigures& label) {
    LabelDataSet data;
    data.fields = {u"pro_id"_s, u"sale_price"_s};
    // sale_price 12.8 lets a template show the catalogue price instead of the sale's unit price.
    data.rows = {{u"123"_s, u"12.8"_s}};
    LabelContext ctx;
    ctx.data = &data;
    ctx.variables = {{u"单位"_s, LabelExpr::quote(label.unit)},
                     {u"重量"_s, LabelExpr::quote(label.weight)},
                     {u"单价"_s, LabelExpr::quote(label.unitPrice)},
                     {u"金额"_s, LabelExpr::quote(label.total)},
                     {u"金额码"_s, LabelExpr::quote(label.code)}};
    QList<DrawnField> drawn;
    // Only the drawn fields are collected; the check does not use the image itself.
    LabelRenderer::toImage(t, ctx, 203, nullptr, {}, &drawn);
    return proveLabel(drawn, label, printedBarcode(label.code));
}

// Prefix 20 and product 123, so the code is 200012300480.
LabelFigures apples() { // 0.375 kg at 12.80 per kg
    return composeSaleLabel(u"123"_s, Fixed::fromText(u"0.375"), Fixed::fromText(u"12.8"), u"kg"_s, u"20"_s,
                            false);
}

} // namespace

TEST(LabelProof, TheWholeLabelPassesInEveryUnit) {
    const auto t = labelWith(wholeLabel());
    // One sale for each kind of unit, including a kg product shown per 斤 and a counted box.
    const struct {
        const char16_t *reading, *price, *unit;
        bool jin;
    } sales[] = {{u"0.375", u"12.8", u"kg", false}, {u"0.333", u"6.99", u"斤", false},
                 {u"0.375", u"0.05", u"克", false}, {u"0.375", u"2.5", u"100克", false},
                 {u"0.5", u"12.35", u"kg", true},   {u"3", u"4.8", u"盒", false}};
    for (const auto& s : sales) {
        const LabelFigures l =
            composeSaleLabel(u"123"_s, Fixed::fromText(s.reading), Fixed::fromText(s.price),
                             QString::fromUtf16(s.unit), u"20"_s, s.jin);
        const LabelProof p = prove(*t, l);
        // refusal() gives the reason text shown when ok is false.
        EXPECT_TRUE(p.ok) << QString::fromUtf16(s.unit).toStdString() << ": " << p.refusal().toStdString();
    }
}

// Each template lacks or spoils one thing and must be refused with its own text. Several missing
// figures are joined into one refusal, as in NoWeightNorPrice.
TEST(LabelProof, TemplateFaultsAreRefusedWithWhatIsWrong) {
    const struct {
        const char* name;
        QString objects;
        const char16_t* refusal;
    } cases[] = {
        {"NoAmount", memo(u"p"_s, u"[单价]"_s, 20) + memo(u"w"_s, u"[重量]"_s, 40) + kBarcode,
         u"标签内容不完整，未打印：缺少金额"},
        // The box holds "金额：" and nothing of the number.
        {"AmountClipped",
         memo(u"p"_s, u"[单价]"_s, 20) + memo(u"w"_s, u"[重量]"_s, 40) +
             memo(u"a"_s, u"金额：[金额]元"_s, 60, 40) + kBarcode,
         u"标签内容不完整，未打印：金额被截断"},
        {"AmountOffThePaper",
         memo(u"p"_s, u"[单价]"_s, 20) + memo(u"w"_s, u"[重量]"_s, 40) +
             u"<TfrxMemoView Name=\"a\" Left=\"200\" Top=\"60\" Width=\"80\" Height=\"18\" Text=\"[金额]\"/>"_s +
             kBarcode,
         u"标签内容不完整，未打印：金额被截断"},
        {"NoBarcode",
         memo(u"p"_s, u"[单价]"_s, 20) + memo(u"w"_s, u"[重量]"_s, 40) + memo(u"a"_s, u"[金额]"_s, 60),
         u"标签内容不完整，未打印：缺少条码"},
        {"NoWeightNorPrice", memo(u"a"_s, u"[金额]"_s, 60) + kBarcode,
         u"标签内容不完整，未打印：缺少单价、缺少重量"},
        {"BarcodeOfAnotherField",
         memo(u"p"_s, u"[单价]"_s, 20) + memo(u"w"_s, u"[重量]"_s, 40) + memo(u"a"_s, u"[金额]"_s, 60) +
             u"<TfrxBarCodeView Name=\"b\" Left=\"8\" Top=\"90\" Width=\"200\" Height=\"50\" "
             u"BarType=\"bcCode128\" "
             u"Expression=\"&#60;明细数据.&#34;pro_id&#34;&#62;\"/>"_s,
         u"标签条码不符，未打印"},
        // A display format that rounds the figures away from what is charged.
        {"AmountRoundedByItsFormat",
         memo(u"p"_s, u"[单价]"_s, 20) + memo(u"w"_s, u"[重量]"_s, 40) +
             memo(u"a"_s, u"[金额 #n%2.0f]"_s, 60) + kBarcode,
         u"标签金额不符，未打印"},
        // The catalogue's price where the sale used another one.
        {"CataloguePriceOfAnotherSale",
         memo(u"p"_s, u"[明细数据.\"sale_price\"]"_s, 20) + memo(u"w"_s, u"[重量]"_s, 40) +
             memo(u"a"_s, u"[金额]"_s, 60) + kBarcode,
         u"标签金额不符，未打印"},
    };
    // The sale: 0.375 kg at 10.00 (an edited price), 3.75.
    const LabelFigures edited = composeSaleLabel(u"123"_s, Fixed::fromText(u"0.375"), Fixed::fromText(u"10"),
                                                 u"kg"_s, u"20"_s, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = labelWith(c.objects);
        // The same edited sale of 3.75 goes through every template, so only the template changes
        // the verdict. A catalogue price of 12.8 drawn beside it no longer multiplies to the
        // amount.
        EXPECT_EQ(prove(*t, edited).refusal(), QString::fromUtf16(c.refusal));
    }
    // The catalogue's price is right when it is the price sold at.
    const auto t = labelWith(memo(u"p"_s, u"[明细数据.\"sale_price\"]"_s, 20) +
                             memo(u"w"_s, u"[重量]"_s, 40) + memo(u"a"_s, u"[金额]"_s, 60) + kBarcode);
    // apples sells at 12.80, the catalogue price, so the same template passes. prove runs a second
    // time only to print the refusal on failure.
    EXPECT_TRUE(prove(*t, apples()).ok) << prove(*t, apples()).refusal().toStdString();
}
