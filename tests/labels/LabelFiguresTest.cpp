/*
 * Checks the sale figures printed on a label and the numeric code its barcode carries.
 * composeTypedLabel takes the figures as typed text; composeSaleLabel takes Fixed values plus a
 * flag that shows kilogram prices per 斤; both fill a LabelFigures with weight, unit price, total,
 * unit and code. saleFigures does the unit arithmetic, saleUnit classifies a unit name as weighed
 * or counted, and amountCode joins a prefix, the product code and the amount in fen. In the
 * saleFigures cases the printed quantity times the printed price must equal the charged amount.
 */
#include "labels/LabelFigures.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One composeTypedLabel case: the inputs as typed and the expected texts. fits tells whether the
// amount could be placed in the code.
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
    // Every expected code starts with the prefix "20". For example, "200012300480" is 20, the
    // product code 123 padded to 00123, and the amount 4.80 written as 00480 fen.
    const LabelFigures l =
        composeTypedLabel(QString::fromUtf16(c.proId), QString::fromUtf16(c.num), QString::fromUtf16(c.price),
                          QString::fromUtf16(c.unit), u"20"_s);
    EXPECT_EQ(l.weight, QString::fromUtf16(c.weight));
    EXPECT_EQ(l.unitPrice, QString::fromUtf16(c.unitPrice));
    EXPECT_EQ(l.total, QString::fromUtf16(c.total));
    EXPECT_EQ(l.code, QString::fromUtf16(c.code));
    EXPECT_EQ(l.codeFits, c.fits);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ComposeLabel,
    ::testing::Values(LabelCase{"WeighedKg", u"123", u"0.375", u"12.8", u"kg", u"0.375", u"12.80", u"4.80",
                                u"200012300480", true},
                      // A label for the screen or the designer: one piece.
                      LabelCase{"CountedIsOnePieceAtItsPrice", u"123", u"0.375", u"12.8", u"个", u"1",
                                u"12.80", u"12.80", u"200012301280", true},
                      // An empty pan is no sale of one kilogram: the amount is 0.
                      LabelCase{"ZeroWeightIsNothing", u"123", u"0.000", u"5", u"kg", u"0.000", u"5.00",
                                u"0.00", u"200012300000", true},
                      LabelCase{"NegativeWeightIsNothing", u"123", u"-2", u"5", u"千克", u"0.000", u"5.00",
                                u"0.00", u"200012300000", true},
                      LabelCase{"GramsArePricedPerGram", u"123", u"0.002", u"0.5", u"g", u"2", u"0.50",
                                u"1.00", u"200012300100", true},
                      LabelCase{"UpperCaseKgIsKilograms", u"123", u"0.375", u"12.8", u"KG", u"0.375",
                                u"12.80", u"4.80", u"200012300480", true},
                      LabelCase{"PriceNotANumberGivesZeros", u"123", u"0.5", u"abc", u"kg", u"0.500", u"0.00",
                                u"0.00", u"200012300000", true},
                      LabelCase{"AmountRoundsHalfUp", u"1", u"0.125", u"1", u"kg", u"0.125", u"1.00", u"0.13",
                                u"200000100013", true},
                      LabelCase{"LargestAmountThatFits", u"9", u"1", u"999.99", u"kg", u"1.000", u"999.99",
                                u"999.99", u"200000999999", true},
                      LabelCase{"ThousandDoesNotFit", u"9", u"1", u"1000", u"kg", u"1.000", u"1000.00",
                                u"1000.00", u"200000900000", false}),
    [](const auto& row) { return std::string(row.param.name); });

// Every unit the back office offers, through the arithmetic the label carries: the quantity is
// the reading in the product's unit, the amount is what the label's figures multiply to.
TEST(SaleFigures, EveryUnitChargesPricePerItsOwnUnit) {
    // reading is the scale's value, in kilograms for weighed goods or a count otherwise; jin asks
    // for a kilogram product to be shown per 斤.
    struct Case {
        const char* name;
        const char16_t *reading, *price, *unit;
        bool jin;
        const char16_t *quantity, *unitPrice, *amount, *shownUnit;
    };
    // Worked numbers: 1 kg is 2.000 斤 at 6.50, so 13.00. 0.375 kg per 100克 is 3.75 × 2.50 = 9.375,
    // rounded to 9.38. Shown per 斤, 12.35 per kg becomes 6.175 per 斤 and 0.5 kg becomes 1.000 斤,
    // and 6.175 rounds to 6.18. A count of 0 becomes 1. The quantity's decimals follow the unit:
    // three for kg, 斤 and 两, two for 100克, none for 克 and counts.
    const Case cases[] = {
        {"Kilogram", u"0.375", u"12.8", u"kg", false, u"0.375", u"12.80", u"4.80", u"kg"},
        // Priced per 斤: one kilogram is two 斤, charged twice the price.
        {"PerJin", u"1.000", u"6.5", u"斤", false, u"2.000", u"6.50", u"13.00", u"斤"},
        {"PerJinOddWeight", u"0.333", u"6.99", u"斤", false, u"0.666", u"6.99", u"4.66", u"斤"},
        {"PerGram", u"0.375", u"0.05", u"克", false, u"375", u"0.05", u"18.75", u"克"},
        {"PerHundredGrams", u"0.375", u"2.5", u"100克", false, u"3.75", u"2.50", u"9.38", u"100克"},
        {"PerLiang", u"0.375", u"1.2", u"两", false, u"7.500", u"1.20", u"9.00", u"两"},
        {"HeavyKilogram", u"29.999", u"99.99", u"kg", false, u"29.999", u"99.99", u"2999.60", u"kg"},
        {"TinyKilogram", u"0.001", u"0.01", u"kg", false, u"0.001", u"0.01", u"0.00", u"kg"},
        // 市斤 shown for a kilogram product: the per-斤 price keeps its half fen, so the printed
        // figures multiply to the kilogram charge.
        {"JinShownWholeFen", u"0.5", u"12.8", u"kg", true, u"1.000", u"6.40", u"6.40", u"斤"},
        {"JinShownHalfFen", u"0.5", u"12.35", u"kg", true, u"1.000", u"6.175", u"6.18", u"斤"},
        {"JinShownOddPriceOddWeight", u"0.333", u"6.99", u"kg", true, u"0.666", u"3.495", u"2.33", u"斤"},
        {"JinLeavesOtherUnitsAlone", u"0.375", u"0.05", u"克", true, u"375", u"0.05", u"18.75", u"克"},
        // Counted goods: the reading is the count.
        {"CountedOne", u"1", u"4.8", u"个", false, u"1", u"4.80", u"4.80", u"个"},
        {"CountedThree", u"3", u"4.8", u"盒", true, u"3", u"4.80", u"14.40", u"盒"},
        {"CountedNothingIsOne", u"0", u"2", u"袋", false, u"1", u"2.00", u"2.00", u"袋"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fixed::fromText gives exact decimals, so the products below compare without
        // floating-point error.
        const SaleFigures f = saleFigures(Fixed::fromText(c.reading), Fixed::fromText(c.price),
                                          QString::fromUtf16(c.unit), c.jin);
        // quantityText is the quantity as the label prints it. moneyText is the unit price with at
        // least two decimals, and 3.495 keeps its third.
        EXPECT_EQ(f.quantityText(), QString::fromUtf16(c.quantity));
        EXPECT_EQ(moneyText(f.price), QString::fromUtf16(c.unitPrice));
        EXPECT_EQ(f.amount.format(u"0.00"), QString::fromUtf16(c.amount));
        EXPECT_EQ(f.unit.name, QString::fromUtf16(c.shownUnit));
        // What is printed multiplies to what is charged.
        EXPECT_EQ(saleAmount(Fixed::fromText(f.quantityText()), Fixed::fromText(moneyText(f.price))),
                  f.amount);
    }
}

TEST(SaleUnits, OfferedUnitsAreWeighedOrCountedAndCodesFitFiveDigits) {
    // For each offered unit, the unit is weighed exactly when its kilograms-per-unit factor is
    // nonzero.
    for (const QString& u : offeredUnits()) {
        const SaleUnit unit = saleUnit(u);
        EXPECT_EQ(unit.weighed, !unit.kgPerUnit.isZero()) << u.toStdString();
    }
    EXPECT_TRUE(saleUnit(u"市斤"_s).weighed);
    EXPECT_FALSE(saleUnit(u"把"_s).weighed);
    // An unknown name falls back to counting pieces, even one that mentions kg.
    EXPECT_FALSE(saleUnit(u"kg/袋"_s).weighed) << "an unknown unit counts pieces";
    // A code that fits has one to five digits; six digits, a letter or an empty text do not fit.
    EXPECT_TRUE(codeFitsBarcode(u"12345"_s));
    EXPECT_TRUE(codeFitsBarcode(u"7"_s));
    for (const char16_t* code : {u"123456", u"012345", u"2000000000001", u"12a4", u""})
        EXPECT_FALSE(codeFitsBarcode(QString::fromUtf16(code))) << QString::fromUtf16(code).toStdString();
}

TEST(AmountCode, PrefixIsTakenAsItStands) {
    // The prefix is used as given, whatever its length: "2" + "00007" + "00005" makes 11 digits,
    // and "210" + "12345" + "01234" makes 13.
    EXPECT_EQ(amountCode(u"2"_s, u"7"_s, Fixed::fromText(u"0.05")), u"20000700005"_s);
    EXPECT_EQ(amountCode(u"210"_s, u"12345"_s, Fixed::fromText(u"12.34")), u"2101234501234"_s);
}

} // namespace

TEST(SaleLabel, JinShowsHalfPricePerJinAndKeepsTheAmount) {
    struct Case {
        const char* name;
        const char16_t *kg, *price, *unit;
        bool jin;
        const char16_t *weight, *unitPrice, *total, *shownUnit, *code;
    };
    const Case cases[] = {
        {"HalfKiloIsOneJin", u"0.5", u"12.8", u"kg", true, u"1.000", u"6.40", u"6.40", u"斤",
         u"200012300640"},
        {"PricePerJinKeepsItsHalfFen", u"1", u"6.99", u"kg", true, u"2.000", u"3.495", u"6.99", u"斤",
         u"200012300699"},
        {"KilogramsWithoutJin", u"0.5", u"12.8", u"kg", false, u"0.500", u"12.80", u"6.40", u"kg",
         u"200012300640"},
        // Counted goods have no weight to convert: the reading is the count.
        {"CountedIgnoresJin", u"1", u"3", u"个", true, u"1", u"3.00", u"3.00", u"个", u"200012300300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LabelFigures l = composeSaleLabel(u"123"_s, Fixed::fromText(c.kg), Fixed::fromText(c.price),
                                                QString::fromUtf16(c.unit), u"20"_s, c.jin);
        EXPECT_EQ(l.weight, QString::fromUtf16(c.weight));
        EXPECT_EQ(l.unitPrice, QString::fromUtf16(c.unitPrice));
        EXPECT_EQ(l.total, QString::fromUtf16(c.total));
        EXPECT_EQ(l.unit, QString::fromUtf16(c.shownUnit));
        EXPECT_EQ(l.code, QString::fromUtf16(c.code));
    }
}
