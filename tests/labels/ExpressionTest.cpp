/*
 * Checks LabelExpr, which turns the "[...]" pieces of a label text into column values, variables,
 * clock fields and formatted numbers, and its format function, which does display formatting on
 * its own. ExprFixture builds one data set with a single row and a context that points at it,
 * holds two quoted variables and a fixed clock, so every expansion sees the same values. The
 * parameterised ExprFormat cases drive format directly with a kind, a pattern and a decimal
 * separator. The other tests cover reported failures, data set naming, the object's own separator
 * and caps on huge patterns.
 */
#include "labels/LabelExpr.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The context holds only the address of data, so data must live as long as ctx; keeping both as
// members of the fixture ensures that.
struct ExprFixture : ::testing::Test {
    LabelDataSet data;
    LabelContext ctx;
    ExprFixture() {
        data.fields = {u"pro_id"_s, u"pro_name"_s, u"sale_price"_s};
        // One row: pro_id and pro_name are texts and sale_price is a number, so a column reference
        // gives the row's value as text.
        data.rows = {{u"123"_s, u"苹果"_s, 12.8}};
        ctx.data = &data;
        // Variables are stored as quoted expressions and expand unquotes them, so [单位] prints
        // o'clock while quote doubles the inner apostrophe.
        ctx.variables.insert(u"金额"_s, LabelExpr::quote(u"4.8"_s));
        ctx.variables.insert(u"单位"_s, LabelExpr::quote(u"o'clock"_s));
        // A fixed clock makes [Date] and [Time] predictable.
        ctx.now = QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10));
    }
    // When failures is given, it receives the inner text of each bracket that could not be
    // evaluated.
    QString expand(const QString& text, QStringList* failures = nullptr) {
        return LabelExpr::expand(text, ctx, failures);
    }
};

} // namespace

TEST_F(ExprFixture, ColumnsVariablesAndClock) {
    EXPECT_EQ(expand(u"[明细数据.\"pro_name\"]"_s), u"苹果"_s);
    // Angle brackets around the reference and a field name in other letter case still reach the
    // same column.
    EXPECT_EQ(expand(u"[<明细数据.\"PRO_NAME\">]"_s), u"苹果"_s);
    EXPECT_EQ(expand(u"金额：[金额]元"_s), u"金额：4.8元"_s);
    EXPECT_EQ(expand(u"[单位]"_s), u"o'clock"_s);
    EXPECT_EQ(LabelExpr::quote(u"o'clock"_s), u"'o''clock'"_s);
    // Date prints as yyyy-mm-dd and Time as hh:mm:ss, both taken from ctx.now.
    EXPECT_EQ(expand(u"[Date] [Time]"_s), u"2024-03-05 08:09:10"_s);
    // A numeric format follows " #n": %2.2f on 12.8 gives 12.80.
    EXPECT_EQ(expand(u"[明细数据.\"sale_price\" #n%2.2f]"_s), u"12.80"_s);
    // Date carries no time of day, so the hh:nn part of the pattern prints 00:00.
    EXPECT_EQ(expand(u"[Date #dyyyy/mm/dd hh:nn]"_s), u"2024/03/05 00:00"_s);
    // A bracket without its closing ] is left as plain text.
    EXPECT_EQ(expand(u"no brackets [open"_s), u"no brackets [open"_s);
}

TEST_F(ExprFixture, WhatCannotBeEvaluatedIsEmptyAndReported) {
    QStringList failures;
    // Each bracket that cannot be evaluated expands to nothing while the text around it stays.
    // failures lists the bracket contents in the order they appear: an unknown data set name, a
    // function call and an unknown variable.
    EXPECT_EQ(expand(u"a[Etiq.\"CODIGO\"]b[IIF(1,2,3)]c[未知]"_s, &failures), u"abc"_s);
    EXPECT_EQ(failures, (QStringList{u"Etiq.\"CODIGO\""_s, u"IIF(1,2,3)"_s, u"未知"_s}));
    // A column that the data set lacks.
    failures.clear();
    // An unknown column is a failure, while a known column of a set with no rows is only empty, as
    // the next test shows.
    EXPECT_EQ(expand(u"[明细数据.\"nope\"]"_s, &failures), QString());
    EXPECT_EQ(failures.size(), 1);
}

TEST_F(ExprFixture, EmptyDataSetGivesEmptyColumns) {
    // Clearing the rows keeps the field list, so pro_name is still a known column.
    data.rows.clear();
    QStringList failures;
    EXPECT_EQ(expand(u"[明细数据.\"pro_name\"]"_s, &failures), QString());
    EXPECT_TRUE(failures.isEmpty()) << "a known column of an empty set is just empty";
}

TEST_F(ExprFixture, DataSetNamesIgnoreLetterCaseAndAnAliasMeansTheSameRows) {
    // userName gives the set a name of its own, and references match it in any letter case, with
    // or without angle brackets.
    data.userName = u"Identificacao"_s;
    QStringList failures;
    EXPECT_EQ(expand(u"[Identificacao.\"pro_id\"]/[identificacao.\"PRO_ID\"]/[<IDENTIFICACAO.\"pro_id\">]"_s,
                     &failures),
              u"123/123/123"_s);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u", "_s).toStdString();
    // The name a template's master band uses for the station's data set.
    ctx.dataAlias = u"Etiq"_s;
    // Etiq resolves only now that ctx.dataAlias is set, and again letter case does not matter.
    EXPECT_EQ(expand(u"[etiq.\"pro_name\"]"_s, &failures), u"苹果"_s);
    // failures is not cleared between these calls, so the single entry checked next shows that the
    // alias call added nothing and that Outro, which is neither the set's name nor the alias,
    // added one.
    EXPECT_EQ(expand(u"[Outro.\"pro_name\"]"_s, &failures), QString());
    EXPECT_EQ(failures, QStringList{u"Outro.\"pro_name\""_s});
}

// One row of the format table. name becomes the test's suffix, and an empty decimalSeparator
// leaves the choice of separator to the pattern.
struct FormatCase {
    const char* name;
    const char16_t* value;
    const char16_t* kind;
    const char16_t* pattern;
    const char16_t* decimalSeparator;
    const char16_t* expected;
};

class ExprFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ExprFormat, GivesTheEnginesText) {
    const FormatCase& c = GetParam();
    // The fourth DisplayFormat member is left empty in every case.
    const LabelExpr::DisplayFormat f{QString::fromUtf16(c.kind),
                                     QString::fromUtf16(c.pattern),
                                     QString::fromUtf16(c.decimalSeparator),
                                     {}};
    EXPECT_EQ(LabelExpr::format(QString::fromUtf16(c.value), f), QString::fromUtf16(c.expected));
}

// Worked cases: in "%2,2f" the comma in place of the point asks for a decimal comma, so 38.4 gives
// 38,40. The separator setting "," with "%2.2m" groups with points, so 1234.5 gives 1.234,50. An
// input holding both marks, 1.234,5, reads the point as grouping and gives 1234.5. The tags n and
// d act like fkNumeric and fkDateTime. A non-number, or kind fkText, comes back unchanged. The
// boolean pattern "否,是" gives its first part for 0 and its second for True.
INSTANTIATE_TEST_SUITE_P(
    Patterns, ExprFormat,
    ::testing::Values(
        FormatCase{"PrintfFixed", u"12.8", u"fkNumeric", u"%2.2f", u"", u"12.80"},
        FormatCase{"PrintfDecimalCommaKeepsDecimals", u"38.4", u"fkNumeric", u"%2,2f", u"", u"38,40"},
        FormatCase{"PrintfDecimalCommaOneDecimal", u"1.6", u"fkNumeric", u"%2,1f", u"", u"1,6"},
        FormatCase{"SeparatorSettingKeepsDecimals", u"1.6", u"fkNumeric", u"%2.2f", u",", u"1,60"},
        FormatCase{"SeparatorSettingWithMoney", u"1234.5", u"fkNumeric", u"%2.2m", u",", u"1.234,50"},
        FormatCase{"GroupedWithPoint", u"1234.5", u"fkNumeric", u"%2.2n", u"", u"1,234.50"},
        FormatCase{"GroupedWithComma", u"1234567.891", u"fkNumeric", u"%2,2n", u"", u"1.234.567,89"},
        FormatCase{"ValueWithDecimalComma", u"38,4", u"fkNumeric", u"%2.2f", u"", u"38.40"},
        FormatCase{"ValueWithBothSeparators", u"1.234,5", u"fkNumeric", u"%2.1f", u"", u"1234.5"},
        FormatCase{"WholeNumberRounds", u"38.6", u"fkNumeric", u"%d", u"", u"39"},
        FormatCase{"PrecisionWithoutWidth", u"0.375", u"fkNumeric", u"%.3f", u"", u"0.375"},
        FormatCase{"WidthPadsOnTheLeft", u"1.5", u"fkNumeric", u"%6.2f", u"", u"  1.50"},
        FormatCase{"Negative", u"-1234.5", u"fkNumeric", u"%2.2n", u",", u"-1.234,50"},
        FormatCase{"TagLetter", u"4.8", u"n", u"%2.2f", u"", u"4.80"},
        FormatCase{"PictureGrouped", u"1234.5", u"fkNumeric", u"#,##0.00", u"", u"1,234.50"},
        FormatCase{"PictureWithDecimalComma", u"1234.5", u"fkNumeric", u"#,##0.00", u",", u"1.234,50"},
        FormatCase{"PictureLeadingZeros", u"7", u"n", u"#000", u"", u"007"},
        FormatCase{"PictureThreeDecimals", u"0.375", u"fkNumeric", u"0.000", u"", u"0.375"},
        FormatCase{"PictureOptionalDecimals", u"1.5", u"fkNumeric", u"0.##", u"", u"1.5"},
        FormatCase{"PictureFourDecimals", u"2.5", u"fkNumeric", u"#,####0.0000", u"", u"2.5000"},
        FormatCase{"NotANumberStays", u"x", u"fkNumeric", u"%2.2f", u"", u"x"},
        FormatCase{"TextKindStays", u"38.4", u"fkText", u"%2.2f", u"", u"38.4"},
        FormatCase{"Date", u"2024-03-05", u"fkDateTime", u"DD/MM/YYYY", u"", u"05/03/2024"},
        FormatCase{"DateAndTime", u"2024-03-05 08:09:10", u"d", u"yyyy-mm-dd hh:nn", u"",
                   u"2024-03-05 08:09"},
        FormatCase{"BooleanFalse", u"0", u"fkBoolean", u"否,是", u"", u"否"},
        FormatCase{"BooleanTrue", u"True", u"fkBoolean", u"否,是", u"", u"是"}),
    [](const auto& row) { return std::string(row.param.name); });

// The fourth argument of expand is the object's own display format, and its separator applies to
// the inline #n tag: %2.2n on 12.8 becomes 12,80. Without it, %2,2f asks for the comma by itself.
TEST_F(ExprFixture, FormatTagTakesTheObjectsSeparator) {
    const LabelExpr::DisplayFormat commas{{}, {}, u","_s, {}};
    EXPECT_EQ(LabelExpr::expand(u"R$ [明细数据.\"sale_price\" #n%2.2n]"_s, ctx, nullptr, commas),
              u"R$ 12,80"_s);
    EXPECT_EQ(LabelExpr::expand(u"[明细数据.\"sale_price\" #n%2,2f]"_s, ctx, nullptr), u"12,80"_s);
}

// Expected sizes: a precision capped at 20 gives "1", the point and 20 decimals. The huge width
// adds no padding beyond that. %g with its precision capped still prints 1.5 in three characters.
TEST(ExprFormat, HugePrecisionsAndWidthsAreCapped) {
    // Each would otherwise build a text of millions of characters.
    const QList<std::pair<const char16_t*, qsizetype>> cases = {
        {u"%.200000000f", 1 + 1 + 20},
        {u"%99999999.99999999999n", 1 + 1 + 20},
        {u"%.200000000g", 1 + 1 + 1},
    };
    for (const auto& [pattern, size] : cases)
        EXPECT_EQ(LabelExpr::format(u"1.5"_s, u"fkNumeric"_s, QString::fromUtf16(pattern)).size(), size)
            << QString::fromUtf16(pattern).toStdString();
    // A picture pattern of a million zeros on each side of the point still gives at most 41
    // characters.
    const QString zeros(1000000, u'0');
    EXPECT_LE(LabelExpr::format(u"1.5"_s, u"fkNumeric"_s, zeros + u'.' + zeros).size(), 41);
}
