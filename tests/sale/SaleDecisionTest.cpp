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
