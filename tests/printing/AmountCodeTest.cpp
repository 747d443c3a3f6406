/*
 * Checks the label values composed for a sale and the amount code built from them. Each
 * ComposeLabel row passes product id, quantity, price and unit text to fComposeYbzLabel with the
 * prefix "20". It then compares the shown weight, unit price and total, the code, and whether the
 * amount fits. The code reads as prefix, then the product id in five digits, then the amount in
 * cents in five digits: 0.375 kg at 12.8 gives 4.80, so "20" + "00123" + "00480". The SaleLabel
 * test does the same through fComposeSaleLabel, which takes numbers already parsed and a switch to
 * show jin.
 */
#include "labels/AmountCode.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One table row: name becomes the test's suffix, the next four fields are inputs, the rest are
// what the label must show, and fits is the expected codeFits.
struct LabelCase {
    const char* name;
    const char16_t* proId;
    const char16_t* num;
    const char16_t* price;
    const char16_t* unit;
    const char16_t* weight;
    const char16_t* unitPrice;
    const char16_t* total;
    const char16_t* code;
    bool fits;
};

class ComposeLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(ComposeLabel, VariablesAndAmountCode) {
    const LabelCase& c = GetParam();
    // The prefix is "20" for every row, which is why each expected code starts with it.
    const YbzLabel l = fComposeYbzLabel(QString::fromUtf16(c.proId), QString::fromUtf16(c.num),
                                        QString::fromUtf16(c.price), QString::fromUtf16(c.unit), u"20"_s);
    EXPECT_EQ(l.weight, QString::fromUtf16(c.weight));
    EXPECT_EQ(l.unitPrice, QString::fromUtf16(c.unitPrice));
    EXPECT_EQ(l.total, QString::fromUtf16(c.total));
    EXPECT_EQ(l.code, QString::fromUtf16(c.code));
    EXPECT_EQ(l.codeFits, c.fits);
}

// Weight units here are kg, g, 克 and 千克. Any other unit, "KG" included, is counted: the weight
// shows 1 and the unit price becomes num times price, or the price alone when num is zero. Zero,
// empty or negative weight in a weight unit, or an unreadable price, gives zeros. The id keeps its
// last five digits (1234567 gives 34567), the amount rounds ties to even (0.125 gives 0.12), and
// 999.99 is the largest amount that fits. Amounts of 1000 and -3 leave codeFits false.
INSTANTIATE_TEST_SUITE_P(Rules, ComposeLabel,
                         ::testing::Values(LabelCase{"WeighedKg", u"123", u"0.375", u"12.8", u"kg", u"0.375",
                                                     u"12.8", u"4.8", u"200012300480", true},
                                           LabelCase{"CountedPieceTakesTheAmount", u"123", u"0.375", u"12.8",
                                                     u"个", u"1", u"4.8", u"4.8", u"200012300480", true},
                                           // An empty pan is no sale of one kilogram: the amount is 0.
                                           LabelCase{"ZeroWeightIsNothing", u"123", u"0.000", u"5", u"kg",
                                                     u"0", u"0", u"0", u"200012300000", true},
                                           LabelCase{"EmptyWeightIsNothing", u"123", u"", u"5", u"kg", u"0",
                                                     u"0", u"0", u"200012300000", true},
                                           LabelCase{"NegativeWeightIsNothing", u"123", u"-2", u"5", u"千克",
                                                     u"0", u"0", u"0", u"200012300000", true},
                                           LabelCase{"CountedZeroCountsAsOne", u"123", u"0.000", u"5", u"份",
                                                     u"1", u"5", u"5", u"200012300500", true},
                                           LabelCase{"GramsAreAWeight", u"123", u"2", u"0.5", u"g", u"2",
                                                     u"0.5", u"1", u"200012300100", true},
                                           LabelCase{"ChineseGramsAreAWeight", u"123", u"2", u"0.5", u"克",
                                                     u"2", u"0.5", u"1", u"200012300100", true},
                                           LabelCase{"UpperCaseKgIsCounted", u"123", u"0.375", u"12.8", u"KG",
                                                     u"1", u"4.8", u"4.8", u"200012300480", true},
                                           LabelCase{"PriceNotANumberGivesZeros", u"123", u"0.5", u"abc",
                                                     u"kg", u"0", u"0", u"0", u"200012300000", true},
                                           LabelCase{"LongCodeKeepsItsLastFive", u"1234567", u"1", u"1",
                                                     u"kg", u"1", u"1", u"1", u"203456700100", true},
                                           LabelCase{"AmountRoundsTiesToEven", u"1", u"0.125", u"1", u"kg",
                                                     u"0.125", u"1", u"0.12", u"200000100012", true},
                                           LabelCase{"LargestAmountThatFits", u"9", u"1", u"999.99", u"kg",
                                                     u"1", u"999.99", u"999.99", u"200000999999", true},
                                           LabelCase{"ThousandDoesNotFit", u"9", u"1", u"1000", u"kg", u"1",
                                                     u"1000", u"1000", u"200000900000", false},
                                           LabelCase{"NegativeAmountDoesNotFit", u"9", u"1", u"-3", u"kg",
                                                     u"1", u"-3", u"-3", u"20000090-300", false}),
                         [](const auto& row) { return std::string(row.param.name); });

// fAmountCode puts the prefix in front unchanged, whatever its length: "2" + "00007" + "00005"
// makes eleven digits, while "210" makes thirteen.
TEST(AmountCode, PrefixIsTakenAsItStands) {
    EXPECT_EQ(fAmountCode(u"2"_s, u"7"_s, Fixed::fromText(u"0.05")), u"20000700005"_s);
    EXPECT_EQ(fAmountCode(u"210"_s, u"12345"_s, Fixed::fromText(u"12.34")), u"2101234501234"_s);
}

} // namespace

// With jin on, a weight in kg is doubled and the unit price halved, shown per 斤, while the total
// and so the code keep the kilogram amount. For example, 6.99 per kg halves to 3.495, shown as
// 3.5.
TEST(SaleLabel, JinShowsHalfPricePerJinAndKeepsTheAmount) {
    struct Case {
        const char* name;
        const char16_t *kg, *price, *unit;
        bool jin;
        const char16_t *weight, *unitPrice, *total, *shownUnit, *code;
    };
    const Case cases[] = {
        {"HalfKiloIsOneJin", u"0.5", u"12.8", u"kg", true, u"1", u"6.4", u"6.4", u"斤", u"200012300640"},
        {"PricePerJinTwoDecimals", u"1", u"6.99", u"kg", true, u"2", u"3.5", u"6.99", u"斤", u"200012300699"},
        {"KilogramsWithoutJin", u"0.5", u"12.8", u"kg", false, u"0.5", u"12.8", u"6.4", u"kg",
         u"200012300640"},
        // Counted goods have no weight to convert.
        {"CountedIgnoresJin", u"0", u"3", u"个", true, u"1", u"3", u"3", u"个", u"200012300300"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE names the failing row, since the whole loop runs as one test.
        SCOPED_TRACE(c.name);
        const YbzLabel l = fComposeSaleLabel(u"123"_s, Fixed::fromText(c.kg), Fixed::fromText(c.price),
                                             QString::fromUtf16(c.unit), u"20"_s, c.jin);
        EXPECT_EQ(l.weight, QString::fromUtf16(c.weight));
        EXPECT_EQ(l.unitPrice, QString::fromUtf16(c.unitPrice));
        EXPECT_EQ(l.total, QString::fromUtf16(c.total));
        EXPECT_EQ(l.unit, QString::fromUtf16(c.shownUnit));
        EXPECT_EQ(l.code, QString::fromUtf16(c.code));
    }
}
