// What the sale decides before a label is drawn: codes that do not fit, counted goods on the pan.
#include "sale/SaleDecision.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(SaleDecision, CodesThatDoNotFitAndCountedGoodsOnThePan) {
    SaleItem product{true, u"123456"_s, u"长码"_s, u"kg"_s, u"0001"_s, Fixed::fromText(u"10")};
    SaleRequest r;
    const SaleSettings settings{u"20"_s, false};
    for (const char16_t* code : {u"123456", u"000123", u"2000000000001"}) {
        r.proId = product.proId = QString::fromUtf16(code);
        EXPECT_EQ(decideSale(r, product, {Fixed::fromText(u"1"), {}}, settings).refusal,
                  u"商品编码超出条码位数，未打印"_s)
            << r.proId.toStdString();
    }
    // One avocado on the pan is one avocado, not 0.250 of them nor 250.
    r.proId = product.proId = u"7"_s;
    product.unit = u"个"_s;
    product.price = Fixed::fromText(u"6.5");
    SaleDecision d = decideSale(r, product, {Fixed::fromText(u"0.250"), {}}, settings);
    EXPECT_TRUE(d.refusal.isEmpty()) << d.refusal.toStdString();
    EXPECT_EQ(d.label.total, u"6.50"_s);
    EXPECT_EQ(d.label.weight, u"1"_s);
    r.count = 3;
    d = decideSale(r, product, {Fixed::fromText(u"2.5"), {}}, settings);
    EXPECT_EQ(d.label.total, u"19.50"_s);
    EXPECT_EQ(d.barcode, u"2000007019508"_s);
    // A weight refusal does not concern counted goods, and is the answer for weighed ones.
    d = decideSale(r, product, {Fixed(), u"超出称量范围，未打印"_s}, settings);
    EXPECT_TRUE(d.refusal.isEmpty());
    product.unit = u"kg"_s;
    d = decideSale(r, product, {Fixed::fromText(u"150"), u"超出称量范围，未打印"_s}, settings);
    EXPECT_EQ(d.refusal, u"超出称量范围，未打印"_s);
}

// The label's tare is all that came off the reading: the container tared at the counter and the
// product's own packing. Counted goods and typed weights carry none.
TEST(SaleDecision, TareOfTheKeyAndOfTheProductAddUp) {
    struct Case {
        const char* name;
        const char16_t* unit;
        const char16_t* netKg;   // the scale's reading less the tare key's container
        const char16_t* keyTare; // taken off with 去皮
        const char16_t* ownTare; // the product's own
        bool typed;
        bool jin;
        const char16_t* weight; // as the label says
        const char16_t* tare;   // 皮重 as the label says; empty: none
        const char16_t* total;
    };
    const Case cases[] = {
        {"KeyOnly", u"kg", u"0.500", u"0.200", u"0", false, false, u"0.500", u"0.200", u"5.00"},
        {"OwnOnly", u"kg", u"0.500", u"0", u"0.015", false, false, u"0.485", u"0.015", u"4.85"},
        {"Both", u"kg", u"0.500", u"0.200", u"0.015", false, false, u"0.485", u"0.215", u"4.85"},
        {"BothInJin", u"kg", u"0.500", u"0.200", u"0.015", false, true, u"0.970", u"0.430", u"4.85"},
        {"TypedWeightIsTheGoods", u"kg", u"0.500", u"0.200", u"0.015", true, false, u"0.500", u"", u"5.00"},
        {"CountedGoodsHaveNone", u"个", u"0.500", u"0.200", u"0.015", false, false, u"1", u"", u"10.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaleItem product{
            true, u"12"_s, u"饭"_s, QString::fromUtf16(c.unit), u"0001"_s, Fixed::fromText(u"10")};
        product.tareKg = Fixed::fromText(QStringView(c.ownTare));
        SaleRequest r;
        r.proId = u"12"_s;
        r.typedWeight = c.typed;
        const SaleWeighing weighing{
            Fixed::fromText(QStringView(c.netKg)), {}, Fixed::fromText(QStringView(c.keyTare))};
        const SaleDecision d = decideSale(r, product, weighing, {u"20"_s, c.jin, Fixed::fromText(u"0.02")});
        ASSERT_TRUE(d.refusal.isEmpty()) << d.refusal.toStdString();
        EXPECT_EQ(d.label.weight, QString::fromUtf16(c.weight));
        EXPECT_EQ(d.tareText, QString::fromUtf16(c.tare));
        EXPECT_EQ(d.label.total, QString::fromUtf16(c.total));
    }
}
