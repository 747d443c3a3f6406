/*
 * Checks label text expansion. Bracketed column references, variables and clock names in a text
 * are replaced from a fixture's one-row data set and context. Anything that cannot be evaluated
 * becomes empty and is added, in order, to an optional failure list. Standalone cases exercise
 * value formatting with number and date patterns, including caps on huge precisions and widths so
 * the output stays short.
 */
#include "printing/LabelExpr.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Google Test builds a fresh fixture for each test, so a test that changes the data, such as
// clearing its rows, leaves the others unaffected.
struct ExprFixture : ::testing::Test {
    LabelDataSet data;
    LabelContext ctx;
    ExprFixture() {
        data.fields = {u"pro_id"_s, u"pro_name"_s, u"sale_price"_s};
        data.rows = {{u"123"_s, u"苹果"_s, 12.8}};
        ctx.data = &data;
        // Variables hold quoted expression literals, not raw text. Expansion unquotes them, as the
        // o'clock case shows with its doubled quote.
        ctx.variables.insert(u"金额"_s, LabelExpr::fQuote(u"4.8"_s));
        ctx.variables.insert(u"单位"_s, LabelExpr::fQuote(u"o'clock"_s));
        // A fixed clock makes the Date and Time expansions give the same text on every run.
        ctx.now = QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10));
    }
    QString expand(const QString& text, QStringList* failures = nullptr) {
        return LabelExpr::expand(text, ctx, failures);
    }
};

} // namespace

TEST_F(ExprFixture, ColumnsVariablesAndClock) {
    EXPECT_EQ(expand(u"[明细数据.\"pro_name\"]"_s), u"苹果"_s);
    // Field names match regardless of case, and the angle-bracket form gives the same value as the
    // plain one.
    EXPECT_EQ(expand(u"[<明细数据.\"PRO_NAME\">]"_s), u"苹果"_s);
    EXPECT_EQ(expand(u"金额：[金额]元"_s), u"金额：4.8元"_s);
    EXPECT_EQ(expand(u"[单位]"_s), u"o'clock"_s);
    EXPECT_EQ(LabelExpr::fQuote(u"o'clock"_s), u"'o''clock'"_s);
    EXPECT_EQ(expand(u"[Date] [Time]"_s), u"2024-03-05 08:09:10"_s);
    EXPECT_EQ(expand(u"[明细数据.\"sale_price\" #n%2.2f]"_s), u"12.80"_s);
    // Date carries no time of day, so hh:nn formats as zero hours and zero minutes.
    EXPECT_EQ(expand(u"[Date #dyyyy/mm/dd hh:nn]"_s), u"2024/03/05 00:00"_s);
    // An unclosed bracket is copied through unchanged.
    EXPECT_EQ(expand(u"no brackets [open"_s), u"no brackets [open"_s);
}

TEST_F(ExprFixture, WhatCannotBeEvaluatedIsEmptyAndReported) {
    QStringList failures;
    // Each failure is recorded as the text between its brackets, in order of appearance, while the
    // text around it is kept.
    EXPECT_EQ(expand(u"a[Etiq.\"CODIGO\"]b[IIF(1,2,3)]c[未知]"_s, &failures), u"abc"_s);
    EXPECT_EQ(failures, (QStringList{u"Etiq.\"CODIGO\""_s, u"IIF(1,2,3)"_s, u"未知"_s}));
    // A column that the data set lacks.
    failures.clear();
    EXPECT_EQ(expand(u"[明细数据.\"nope\"]"_s, &failures), QString());
    EXPECT_EQ(failures.size(), 1);
}

TEST_F(ExprFixture, EmptyDataSetGivesEmptyColumns) {
    data.rows.clear();
    QStringList failures;
    EXPECT_EQ(expand(u"[明细数据.\"pro_name\"]"_s, &failures), QString());
    EXPECT_TRUE(failures.isEmpty()) << "a known column of an empty set is just empty";
}

TEST(ExprFormat, NumberAndDatePatterns) {
    const QList<std::tuple<const char16_t*, const char16_t*, const char16_t*, const char16_t*>> cases = {
        {u"1234.5", u"fkNumeric", u"%2.2n", u"1,234.50"},
        {u"1234.5", u"fkNumeric", u"#,##0.00", u"1,234.50"},
        {u"7", u"n", u"#000", u"007"},
        {u"0.375", u"fkNumeric", u"0.000", u"0.375"},
        {u"x", u"fkNumeric", u"%2.2f", u"x"},
        {u"2024-03-05", u"fkDateTime", u"DD/MM/YYYY", u"05/03/2024"},
    };
    // Each case is value, format kind, pattern and expected text, and the pattern is printed on
    // failure to identify the case. The kind may be the short n, and a value that is not a number
    // comes back unchanged under a numeric pattern.
    for (const auto& [value, kind, pattern, expected] : cases)
        EXPECT_EQ(LabelExpr::format(QString::fromUtf16(value), QString::fromUtf16(kind),
                                    QString::fromUtf16(pattern)),
                  QString::fromUtf16(expected))
            << QString::fromUtf16(pattern).toStdString();
}

TEST(ExprFormat, HugePrecisionsAndWidthsAreCapped) {
    // Each would otherwise build a text of millions of characters.
    const QList<std::pair<const char16_t*, qsizetype>> cases = {
        {u"%.200000000f", 1 + 1 + 20},
        {u"%99999999.99999999999n", 1 + 1 + 20},
        {u"%.200000000g", 1 + 1 + 1},
    };
    // The expected sizes are one digit, the point and twenty decimals for f and n, so precision is
    // capped at twenty. The g case shrinks to the three characters of 1.5.
    for (const auto& [pattern, size] : cases)
        EXPECT_EQ(LabelExpr::format(u"1.5"_s, u"fkNumeric"_s, QString::fromUtf16(pattern)).size(), size)
            << QString::fromUtf16(pattern).toStdString();
    // A pattern with a million zero placeholders on each side of the point must also be capped,
    // here to at most 41 characters.
    const QString zeros(1000000, u'0');
    EXPECT_LE(LabelExpr::format(u"1.5"_s, u"fkNumeric"_s, zeros + u'.' + zeros).size(), 41);
}
