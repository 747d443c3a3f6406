/*
 * Checks the Fixed decimal type through its public calls: parsing text into a raw count of
 * ten-thousandths, formatting with a pattern or in general form, and arithmetic. Two parameterized
 * suites run one test per table row, each named by the row's name field. The plain tests cover
 * exact products, ties rounding to even, and results clipped at plus or minus INT64_MAX.
 */
#include "base/Fixed.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// One parse row. The raw value is the expected number times 10000, so "12.5" gives 125000, and any
// text the rule rejects gives 0.
struct ParseCase {
    const char* name;
    const char16_t* text;
    std::int64_t raw;
};

class FixedParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FixedParse, ReadsTextByTheNumberRule) {
    EXPECT_EQ(Fixed::fromText(QString::fromUtf16(GetParam().text)).raw(), GetParam().raw);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FixedParse,
    ::testing::Values(ParseCase{"plain", u"12.5", 125000}, ParseCase{"blanksAround", u"  0.375 \t", 3750},
                      ParseCase{"leadingZeros", u"0375", 3750000}, ParseCase{"signed", u"-1.25", -12500},
                      ParseCase{"plusSign", u"+2", 20000}, ParseCase{"fifthDecimalTieToEven", u"0.00005", 0},
                      ParseCase{"fifthDecimalTieToEvenUp", u"0.00015", 2},
                      ParseCase{"fifthDecimalAboveHalf", u"0.000051", 1},
                      ParseCase{"exponent", u"1.5e2", 1500000},
                      ParseCase{"negativeExponent", u"125E-3", 1250}, ParseCase{"dashes", u"------", 0},
                      ParseCase{"empty", u"", 0}, ParseCase{"twoPoints", u"1.2.3", 0},
                      ParseCase{"trailingUnit", u"1.250kg", 0}, ParseCase{"commaIsNotAPoint", u"1,5", 0},
                      ParseCase{"bareExponent", u"1e", 0}, ParseCase{"onlyPoint", u".", 0},
                      ParseCase{"leadingPoint", u".5", 5000},
                      ParseCase{"tooLarge", u"99999999999999999999", 0},
                      ParseCase{"tooSmall", u"-922337203685477.5808", 0},
                      ParseCase{"largestInRange", u"-922337203685477.5807", -INT64_MAX},
                      ParseCase{"exponentBeyondTheRange", u"1e15", 0}),
    [](const auto& row) { return std::string(row.param.name); });

// One format row. An empty pattern selects toGeneral instead of format.
struct FormatCase {
    const char* name;
    std::int64_t raw;
    const char16_t* pattern;
    const char16_t* text;
};

class FixedFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FixedFormat, FormatsWithPattern) {
    const auto& c = GetParam();
    const QString pattern = QString::fromUtf16(c.pattern);
    const QString got =
        pattern.isEmpty() ? Fixed::fromRaw(c.raw).toGeneral() : Fixed::fromRaw(c.raw).format(pattern);
    EXPECT_EQ(got.toStdString(), QString::fromUtf16(c.text).toStdString());
}

// A zero in a pattern forces a digit and a hash shows one only when it is nonzero. Ties go to
// even: raw 12345 is 1.2345, and the dropped 5 is a tie next to an even 4, so the result is 1.234.
// Raw 129950 is 12.995, and 9 is odd, so it rounds up to 13.00. toGeneral drops trailing zeros, so
// 128000 prints as 12.8.
INSTANTIATE_TEST_SUITE_P(Cases, FixedFormat,
                         ::testing::Values(FormatCase{"weightThreeDecimals", 3750, u"0.000", u"0.375"},
                                           FormatCase{"weightTieToEvenDown", 12345, u"0.000", u"1.234"},
                                           FormatCase{"weightTieToEvenUp", 12355, u"0.000", u"1.236"},
                                           FormatCase{"negativeWeight", -5000, u"0.000", u"-0.500"},
                                           FormatCase{"amountTwoDecimals", 129950, u"0.00", u"13.00"},
                                           FormatCase{"amountTieEven", 1250, u"0.00", u"0.12"},
                                           FormatCase{"hashesDropZeros", 50000, u"0.###", u"5"},
                                           FormatCase{"hashesHalf", 125000, u"0.###", u"12.5"},
                                           FormatCase{"hashesZero", 0, u"0.###", u"0"},
                                           FormatCase{"hashesRoundTo3", 123455, u"0.###", u"12.346"},
                                           FormatCase{"priceTwoOrThree", 50000, u"0.00#", u"5.00"},
                                           FormatCase{"priceThird", 123450, u"0.00#", u"12.345"},
                                           FormatCase{"generalWhole", 10000, u"", u"1"},
                                           FormatCase{"generalShort", 128000, u"", u"12.8"},
                                           FormatCase{"generalFour", 3751, u"", u"0.3751"},
                                           FormatCase{"generalNegative", -3750, u"", u"-0.375"}),
                         [](const auto& row) { return std::string(row.param.name); });

// Raw products are divided back by 10000: 3750 times 128000 is 480000000, which gives 48000, or
// 4.8.
TEST(FixedArithmetic, ProductsAreExactAndRoundTiesToEven) {
    // 0.375 kg at 12.8 per kg: 4.8 exactly.
    EXPECT_EQ((Fixed::fromText(u"0.375") * Fixed::fromText(u"12.8")).raw(), 48000);
    // 0.0001 * 0.5 = 0.00005 -> tie, even -> 0; 0.0003 * 0.5 = 0.00015 -> 0.0002.
    EXPECT_EQ((Fixed::fromRaw(1) * Fixed::fromText(u"0.5")).raw(), 0);
    // Raw 3 times 0.5 is 1.5 raw units, a tie. The odd 1 rounds up to the even 2, and -3 mirrors
    // this to -2.
    EXPECT_EQ((Fixed::fromRaw(3) * Fixed::fromText(u"0.5")).raw(), 2);
    EXPECT_EQ((Fixed::fromRaw(-3) * Fixed::fromText(u"0.5")).raw(), -2);
    // Large values do not overflow in the intermediate product.
    const Fixed big = Fixed::fromInt(900000000);
    EXPECT_EQ((big * Fixed::fromInt(10)).raw(), Fixed::fromInt(9000000000).raw());
    // One third keeps four decimals as 3333. A default Fixed as the divisor yields 0 rather than
    // failing.
    EXPECT_EQ((Fixed::fromInt(1) / Fixed::fromInt(3)).raw(), 3333);
    EXPECT_EQ((Fixed::fromInt(1) / Fixed{}).raw(), 0);
}

// The range is symmetric, so min is -INT64_MAX. Each result that would pass either end is clipped
// to that end instead of wrapping.
TEST(FixedArithmetic, ResultsBeyondTheRangeStopAtItsEnds) {
    const Fixed max = Fixed::fromRaw(INT64_MAX);
    const Fixed min = -max;
    EXPECT_EQ((max + Fixed::fromInt(1)).raw(), INT64_MAX);
    EXPECT_EQ((min - Fixed::fromInt(1)).raw(), -INT64_MAX);
    // 5e14 is raw 5e18. Doubled, it passes INT64_MAX, which is about 9.22e18, so it clips.
    EXPECT_EQ((Fixed::fromText(u"5e14") * 2).raw(), INT64_MAX);
    EXPECT_EQ((max * max).raw(), INT64_MAX);
    EXPECT_EQ((max * min).raw(), -INT64_MAX);
    EXPECT_EQ((max / Fixed::fromText(u"0.0001")).raw(), INT64_MAX);
    // INT64_MAX / 1000 as a whole number, times 10000, lies beyond the range, so fromInt clips as
    // well.
    EXPECT_EQ(Fixed::fromInt(INT64_MAX / 1000).raw(), INT64_MAX);
    // INT64_MIN has no positive counterpart, and negating it yields max.
    EXPECT_EQ(-Fixed::fromRaw(INT64_MIN), max);
    // Rounding next to the limit does not wrap into a negative value.
    EXPECT_EQ(max.format(u"0.000"), u"922337203685477.580"_s);
    // At three decimals, max would round up to .581, past the range, so its text stays at .580.
    // Likewise, rounded(0) stays at INT64_MAX instead of rising to the next whole number.
    EXPECT_EQ(max.rounded(0).raw(), INT64_MAX);
    EXPECT_EQ(min.format(u"0.00"), u"-922337203685477.58"_s);
}
