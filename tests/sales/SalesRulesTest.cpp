/*
 * Unit tests for the SalesRules functions, called directly without a screen: amountText,
 * weightTriggersRecognition, applyKey and readProposals. The amount cases run as a parameterised
 * suite whose test names come from each case's name field. The other tests walk arrays or literals
 * and print the failing input beside each expectation.
 */
#include "sales/SalesRules.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace SalesRules;

struct AmountCase {
    const char* name;
    const char16_t* weight;
    const char16_t* price;
    const char16_t* amount;
};

class AmountTest : public ::testing::TestWithParam<AmountCase> {};

TEST_P(AmountTest, WeightTimesPriceShownAsUpToThreeDecimals) {
    const AmountCase& c = GetParam();
    EXPECT_EQ(amountText(QString::fromUtf16(c.weight), QString::fromUtf16(c.price)),
              QString::fromUtf16(c.amount));
}

// The product is kept to three decimals, with ties going to even and trailing zeros dropped. For
// example, 0.125 × 12.5 = 1.5625 gives 1.562, 0.135 × 12.5 = 1.6875 gives 1.688, and 1.250 × 5 =
// 6.250 gives 6.25. Text that does not parse counts as zero, and a negative reading gives a
// negative amount.
INSTANTIATE_TEST_SUITE_P(Amounts, AmountTest,
                         ::testing::Values(AmountCase{"whole_cents", u"1.250", u"5", u"6.25"},
                                           AmountCase{"tie_rounds_down_to_even", u"0.125", u"12.5", u"1.562"},
                                           AmountCase{"tie_rounds_up_to_even", u"0.135", u"12.5", u"1.688"},
                                           AmountCase{"empty_pan", u"0.000", u"99.99", u"0"},
                                           AmountCase{"whole_amount_without_point", u"2.000", u"5.00", u"10"},
                                           AmountCase{"weight_not_a_number", u"abc", u"5", u"0"},
                                           AmountCase{"price_with_two_points", u"1.000", u"..", u"0"},
                                           AmountCase{"blanks_around_values", u" 0.500 ", u" 3 ", u"1.5"},
                                           AmountCase{"negative_reading", u"-0.200", u"5", u"-1"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(WeightTrigger, FiveGramsIsTheThreshold) {
    struct Step {
        const char16_t* weight;
        const char16_t* last;
        bool triggers;
    };
    // A reading triggers only when it is positive and differs from the last one by more than 0.005
    // kg in either direction: 0.5051 − 0.500 = 0.0051 triggers, but 0.505 − 0.500 = 0.005 does
    // not.
    const Step steps[] = {
        {u"0.500", u"0", true},      // first reading after an empty pan
        {u"0.504", u"0.500", false}, // 4 g
        {u"0.505", u"0.500", false}, // exactly 5 g does not count
        {u"0.5051", u"0.500", true}, // just over
        {u"0.494", u"0.500", true},  // 6 g down
        {u"0.000", u"0.500", false}, // empty pan never asks
        {u"-0.010", u"0", false},    // negative reading
    };
    for (const Step& s : steps)
        EXPECT_EQ(weightTriggersRecognition(Fixed::fromText(QString::fromUtf16(s.weight)),
                                            Fixed::fromText(QString::fromUtf16(s.last))),
                  s.triggers)
            << QString::fromUtf16(s.weight).toStdString() << " after "
            << QString::fromUtf16(s.last).toStdString();
}

TEST(KeyRule, AppendsWithoutSelectionAndReplacesTheWholeTextWithOne) {
    EXPECT_EQ(applyKey(u"P"_s, false, u"G"_s), u"PG"_s);
    EXPECT_EQ(applyKey(u"PG"_s, true, u"X"_s), u"X"_s);
    EXPECT_EQ(applyKey(QString(), false, u"00"_s), u"00"_s);
}

TEST(ProposalReply, PositionsCountAndBadElementsAreSkippedOrStopTheWalk) {
    // Positions are indices in the array. Elements 1 and 2 (no code, empty code) are skipped but
    // still counted, so 1001 sits at position 3. The numeric code becomes text, and the blanks
    // around " A " are trimmed.
    const ProposalReply r = readProposals(
        uR"([{"code":" A "},{"name":"no code"},{"code":""},{"code":1001},{"code":"B"},"text",{"code":"C"}])"_s);
    ASSERT_EQ(r.kind, ProposalReply::Kind::Items);
    ASSERT_EQ(r.items.size(), 3);
    EXPECT_EQ(r.items[0].position, 0);
    EXPECT_EQ(r.items[0].code, u"A"_s);
    EXPECT_EQ(r.items[1].position, 3);
    EXPECT_EQ(r.items[1].code, u"1001"_s);
    EXPECT_EQ(r.items[2].position, 4);
    EXPECT_EQ(r.items[2].code, u"B"_s); // "text" at 5 stops the walk, C is never read
}

TEST(ProposalReply, TextThatIsNotAnArrayIsNotJson) {
    // Text that does not parse, a lone object, an empty string and a truncated array all count as
    // NotJson, while an empty array has a kind of its own.
    for (const QString& bad : {u"not json"_s, u"{\"code\":\"A\"}"_s, QString(), u"[{\"code\":"_s})
        EXPECT_EQ(readProposals(bad).kind, ProposalReply::Kind::NotJson) << bad.toStdString();
    EXPECT_EQ(readProposals(u"[]"_s).kind, ProposalReply::Kind::EmptyArray);
}
