/*
 * Checks the pure scale rules. readScaleFrame turns one raw chunk from each serial model into a
 * title and weight text, scaleModel maps the setting's name to a model, and sensorWeight builds a
 * reading from a status letter and two number parts. The frame cases form one parameterized table
 * whose case names become the test names.
 */
#include "weighing/ScaleRules.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct FrameCase {
    const char* name;
    ScaleModel model;
    QByteArray chunk;
    bool kgToG;
    QString title;
    QString weight;
};

// Failure messages print only the case name instead of the raw bytes of the chunk.
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class ScaleFrame : public ::testing::TestWithParam<FrameCase> {};

} // namespace

TEST_P(ScaleFrame, GivesStateAndWeight) {
    const FrameCase& c = GetParam();
    const auto reading = readScaleFrame(c.chunk, c.model, c.kgToG);
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->title, c.title);
    EXPECT_EQ(reading->weight, c.weight);
    // The mass stays in kilograms whatever the screen shows.
    const Fixed shown = Fixed::fromText(c.weight);
    if (shown < Fixed::fromInt(1000000)) { // absurd readings stop at the number's limit instead
        // With kgToG the screen shows jin, twice the kilograms, so kg must be half the shown raw
        // value: 0375 shows 0.750, and kg must be 0.375.
        EXPECT_EQ(reading->kg, c.kgToG ? Fixed::fromRaw(shown.raw() / 2) : shown);
    }
}

const auto D = ScaleModel::Dahua;
const auto X = ScaleModel::Xianbao;
const auto Y = ScaleModel::Yinxiang;

// Worked rows: the two digits 12 on D give 0.012, and 12.5 rounds its half gram to even, so it
// stays 0.012. Y keeps eight characters after the status, so 12.3456789 becomes 12.34567 and
// rounds to 12.346. The name generator must yield unique names of letters, digits and underscores,
// and the case names are.
INSTANTIATE_TEST_SUITE_P(
    Rules, ScaleFrame,
    ::testing::Values(
        FrameCase{"DahuaGramsFramedByBlanksAndLineEnd", D, "  1234\r\n", false, u"重量"_s, u"1.234"_s},
        FrameCase{"DahuaTwoDigitsAreGrams", D, "12", false, u"重量"_s, u"0.012"_s},
        FrameCase{"DahuaInJin", D, "0375", true, u"重量"_s, u"0.750"_s},
        FrameCase{"DahuaOnlyFirstFourCharactersCount", D,
                  "\x02"
                  "123456\x03",
                  false, u"重量"_s, u"1.234"_s},
        FrameCase{"DahuaHalfGramRoundsToEven", D, "12.5", false, u"重量"_s, u"0.012"_s},
        FrameCase{"DahuaDashesReadAsZero", D, "----", false, u"重量"_s, u"0.000"_s},
        FrameCase{"DahuaEmptyChunk", D, "", false, u"重量"_s, u"0.000"_s},
        FrameCase{"DahuaBinaryGarbage", D, QByteArray("\xff\xfe\x00\x01\x80", 5), false, u"重量"_s,
                  u"0.000"_s},
        FrameCase{"XianbaoStable", X, "S  01.250kg\r\n", false, u"重量"_s, u"1.250"_s},
        FrameCase{"XianbaoStableInJin", X, "S  01.250kg", true, u"重量"_s, u"2.500"_s},
        FrameCase{"XianbaoLowerCaseStatus", X, "s  01.250kg", false, u"重量"_s, u"1.250"_s},
        FrameCase{"XianbaoUnstable", X, "U  00.480kg", false, u"不稳"_s, u"0.480"_s},
        FrameCase{"XianbaoOtherLetterIsErrorWithWeight", X, "O  01.250kg", false, u"错误"_s, u"1.250"_s},
        FrameCase{"XianbaoDashesReadAsZero", X, "S  --.---kg", false, u"重量"_s, u"0.000"_s},
        FrameCase{"XianbaoCutShort", X, "S  01", false, u"重量"_s, u"1.000"_s},
        FrameCase{"XianbaoStatusOnly", X, "\x02S\x03", false, u"重量"_s, u"0.000"_s},
        FrameCase{"XianbaoEmptyIsError", X, "\r\n", false, u"错误"_s, u"0.000"_s},
        FrameCase{"YinxiangShortFrameLowerCaseU", Y, "u0.500", false, u"不稳"_s, u"0.500"_s},
        FrameCase{"YinxiangFullField", Y, "S001.250\r\n", false, u"重量"_s, u"1.250"_s},
        FrameCase{"YinxiangNegative", Y, "S-00.125", false, u"重量"_s, u"-0.125"_s},
        FrameCase{"YinxiangExponent", Y, "S1.5e0", true, u"重量"_s, u"3.000"_s},
        FrameCase{"YinxiangFourthDecimalRoundsToEven", Y, "S0.0125", false, u"重量"_s, u"0.012"_s},
        FrameCase{"YinxiangFieldStopsAtEightCharacters", Y, "U12.3456789", false, u"不稳"_s, u"12.346"_s},
        FrameCase{"YinxiangAbsurdWeightInJinStopsAtTheLimit", Y, "S5e14", true, u"重量"_s,
                  u"922337203685477.580"_s}),
    [](const auto& row) { return std::string(row.param.name); });

// An empty name maps to None. The Sensor and None models have no serial frame, so readScaleFrame
// gives no value for them even on a chunk that looks valid.
TEST(ScaleModel, NamedBySetting) {
    EXPECT_EQ(scaleModel(u"大华计价秤"_s), ScaleModel::Dahua);
    EXPECT_EQ(scaleModel(u"顶尖计价秤"_s), ScaleModel::Sensor);
    EXPECT_EQ(scaleModel(u"贤宝一体称"_s), ScaleModel::Xianbao);
    EXPECT_EQ(scaleModel(u"银享一体秤"_s), ScaleModel::Yinxiang);
    EXPECT_EQ(scaleModel(u"没有计价秤"_s), ScaleModel::None);
    EXPECT_EQ(scaleModel(QString()), ScaleModel::None);
    // Models without a serial frame give no reading.
    EXPECT_FALSE(readScaleFrame("S  01.250kg", ScaleModel::Sensor, false).has_value());
    EXPECT_FALSE(readScaleFrame("S  01.250kg", ScaleModel::None, false).has_value());
}

// The two number parts are joined, so 1 and .250 give 1.250. kgToG doubles only the text and
// leaves kg at 1.25. F gives the error title with zero, unparsable text gives 0.000, and a
// lower-case s keeps an empty title.
TEST(SensorReading, FollowsTheStatusLetter) {
    struct Case {
        QString status, a, b;
        bool kgToG;
        WeightReading expected;
    };
    const Case cases[] = {
        {u"S"_s, u"1"_s, u".250"_s, false, {u"重量"_s, u"1.250"_s, Fixed::fromText(u"1.25")}},
        {u"S"_s, u"1"_s, u".250"_s, true, {u"重量"_s, u"2.500"_s, Fixed::fromText(u"1.25")}},
        {u"U"_s, u"0"_s, u".5"_s, false, {u"不稳"_s, u"0.500"_s, Fixed::fromText(u"0.5")}},
        {u"F"_s, u"1"_s, u".250"_s, false, {u"错误"_s, u"0.000"_s, Fixed()}},
        {u"s"_s,
         u"2"_s,
         u".000"_s,
         false,
         {QString(), u"2.000"_s, Fixed::fromInt(2)}}, // exact letters: caption kept
        {u"S"_s, u"-0"_s, u".125"_s, false, {u"重量"_s, u"-0.125"_s, Fixed::fromText(u"-0.125")}},
        {u"S"_s, u"abc"_s, QString(), false, {u"重量"_s, u"0.000"_s, Fixed()}},
        {QString(), QString(), QString(), false, {QString(), u"0.000"_s, Fixed()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.status + u'|' + c.a + c.b).toStdString());
        EXPECT_EQ(sensorWeight(c.status, c.a, c.b, c.kgToG), c.expected);
    }
}
