#include "scalelink/PluLine.h"
#include "base/TextHelpers.h"
#include "support/TestSupport.h"

#include "PosRecord.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Kind = PluLineReader::Kind;

namespace {

QList<QByteArray> linesOf(const QList<PluLineReader::Item>& items) {
    QList<QByteArray> out;
    for (const auto& i : items)
        out << (i.kind == Kind::Line ? i.line : QByteArray("<discarded>"));
    return out;
}

// A record with the fields at their places; name codes go between "B" and "C".
QString record(const char* plu, const char* fen, const char* flag, const char* nameCodes) {
    QString line = u"!0V"_s + QString::fromLatin1(plu) + u"A0000000"_s + QString::fromLatin1(fen) +
                   QString::fromLatin1(flag);
    line += QString(81 - line.size(), u'0');
    return line + u'B' + QString::fromLatin1(nameCodes) + u"CDE"_s;
}

} // namespace

TEST(PluLineReader, CutsLinesAndKeepsTheUnfinishedRest) {
    PluLineReader r;
    EXPECT_EQ(linesOf(r.feed("!0V1\r\n!0IA\r\n!0V2")), (QList<QByteArray>{"!0V1", "!0IA"}));
    EXPECT_EQ(r.pendingSize(), 4);
    EXPECT_TRUE(r.feed("00").isEmpty());
    EXPECT_EQ(linesOf(r.feed("\r")), QList<QByteArray>{});
    EXPECT_EQ(linesOf(r.feed("\n\n")), (QList<QByteArray>{"!0V200", ""}));
    EXPECT_EQ(r.pendingSize(), 0);
}

TEST(PluLineReader, ByteByByteGivesTheSameLines) {
    const QByteArray bytes = "a\r\nbc\n\r\nd";
    PluLineReader r;
    QList<QByteArray> got;
    for (char c : bytes)
        got += linesOf(r.feed(QByteArrayView(&c, 1)));
    EXPECT_EQ(got, (QList<QByteArray>{"a", "bc", ""}));
    EXPECT_EQ(r.pendingSize(), 1);
}

TEST(PluLineReader, EndlessLineIsDroppedWithoutHoldingMoreThanTheLimit) {
    PluLineReader r;
    const QByteArray chunk(4096, 'x');
    qsizetype most = 0;
    for (int i = 0; i < 100; ++i) { // 400 KiB without a line feed
        EXPECT_TRUE(r.feed(chunk).isEmpty());
        most = std::max(most, r.pendingSize());
    }
    EXPECT_LE(most, PluLineReader::kMaxLine);
    EXPECT_TRUE(r.discarding());
    EXPECT_EQ(r.pendingSize(), 0);
    // The dropped line ends at its line feed; the next line reads normally.
    EXPECT_EQ(linesOf(r.feed("xx\r\n!0V9\r\n")), (QList<QByteArray>{"<discarded>", "!0V9"}));
    EXPECT_FALSE(r.discarding());
}

TEST(PluLineReader, LimitIsInclusive) {
    const QByteArray atLimit(PluLineReader::kMaxLine, 'y');
    PluLineReader r;
    EXPECT_EQ(linesOf(r.feed(atLimit + "\n")), QList<QByteArray>{atLimit});
    // One byte more, even when its line feed comes in the same chunk, is dropped.
    EXPECT_EQ(linesOf(r.feed(atLimit + "y\nok\n")), (QList<QByteArray>{"<discarded>", "ok"}));
    // And when it grows over the limit across chunks.
    EXPECT_TRUE(r.feed(atLimit).isEmpty());
    EXPECT_TRUE(r.feed("y").isEmpty());
    EXPECT_EQ(linesOf(r.feed("\n")), QList<QByteArray>{"<discarded>"});
}

TEST(PluLine, OnlyLinesStartingWithTheRecordMarkAreRecords) {
    EXPECT_TRUE(isPluRecord(u"!0V0001A"_s));
    EXPECT_TRUE(isPluRecord(u"!0v0001A"_s));
    EXPECT_FALSE(isPluRecord(u"!0IA"_s));
    EXPECT_FALSE(isPluRecord(u"!0L00"_s));
    EXPECT_FALSE(isPluRecord(u"!0"_s));
    EXPECT_FALSE(isPluRecord(QString()));
}

struct RecordCase {
    const char* what;
    QString line;
    QString code, name, price, unit;
};

void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.what;
}

class PluRecordParse : public ::testing::TestWithParam<RecordCase> {};

TEST_P(PluRecordParse, Fields) {
    const RecordCase& c = GetParam();
    const PluRecord r = parsePluLine(c.line);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.price, c.price);
    EXPECT_EQ(r.unit, c.unit);
}

INSTANTIATE_TEST_SUITE_P(
    PluLine, PluRecordParse,
    ::testing::Values(
        RecordCase{"apple_by_weight", record("0012", "001250", "0", "38272591"), u"00012"_s, u"苹果"_s,
                   u"12.50"_s, u"kg"_s},
        RecordCase{"by_piece", record("0012", "001250", "1", "38272591"), u"00012"_s, u"苹果"_s, u"12.50"_s,
                   u"个"_s},
        RecordCase{"blanks_around_line", u"  "_s + record("0012", "000005", "2", "1601") + u" \t"_s,
                   u"00012"_s, u"啊"_s, u"0.05"_s, u"个"_s},
        RecordCase{"plu_with_blanks", record(" 12 ", "100000", "0", ""), u"012"_s, QString(), u"1000.00"_s,
                   u"kg"_s},
        RecordCase{"price_not_a_number", record("0001", "12a450", "0", "1601"), u"00001"_s, u"啊"_s,
                   u"0.00"_s, u"kg"_s},
        RecordCase{"odd_length_codes_rest_ignored", record("0001", "000100", "0", "1601160"), u"00001"_s,
                   u"啊"_s, u"1.00"_s, u"kg"_s},
        RecordCase{"group_not_a_number_reads_as_0", record("0001", "000100", "0", "16x1"), u"00001"_s,
                   fQwmToStr(0), u"1.00"_s, u"kg"_s},
        RecordCase{"shorter_than_22", u"!0V0007A12"_s, u"00007"_s, QString(), u"0.00"_s, u"个"_s},
        RecordCase{"record_mark_only", u"!0V"_s, u"0"_s, QString(), u"0.00"_s, u"个"_s},
        RecordCase{"no_C_gives_empty_name", u"!0V0001A00000000010000B38272591"_s, u"00001"_s, QString(),
                   u"10.00"_s, u"kg"_s},
        RecordCase{"no_B_takes_from_start", u"3827C"_s, u"07C"_s, u"苹"_s, u"0.00"_s, u"个"_s}),
    [](const auto& row) { return std::string(row.param.what); });

TEST(PluLine, CodesOutsideTheCharacterSetNeverGiveControlCharacters) {
    // 9696 gives the bytes 00 00, 9999 gives 03 03; the real characters around them survive.
    const QString name = pluName(u"B3827969699992591C"_s);
    EXPECT_TRUE(name.startsWith(u"苹"_s));
    EXPECT_TRUE(name.endsWith(u"果"_s));
    for (QChar c : name)
        EXPECT_NE(c.category(), QChar::Other_Control) << int(c.unicode());
    EXPECT_FALSE(name.contains(QChar(0)));
}

TEST(PluLine, LineTextIsTrimmedUtf8AndSurvivesBadBytes) {
    EXPECT_EQ(pluLineText(" !0V0001 \t"), u"!0V0001"_s);
    const QString bad = pluLineText(QByteArray("!0V0012A\xff\xfe") + QByteArray(12, '0') + "1250");
    EXPECT_TRUE(isPluRecord(bad));
    EXPECT_EQ(parsePluLine(bad).code, u"00012"_s);
}

TEST(PluLine, ClientRecordsReadBackAsWritten) {
    const QString line = QString::fromLatin1(posclient::recordLine(42, 1999, 1, u"西红柿"_s)).trimmed();
    const PluRecord r = parsePluLine(line);
    EXPECT_EQ(r.code, u"00042"_s);
    EXPECT_EQ(r.name, u"西红柿"_s);
    EXPECT_EQ(r.price, u"19.99"_s);
    EXPECT_EQ(r.unit, u"个"_s);
}

TEST(PluLine, AcknowledgementBytes) {
    EXPECT_EQ(QByteArray(kPluAck, kPluAckSize), QByteArray::fromHex("3076303030316138 0D0A 03"));
    EXPECT_EQ(QByteArray(kPluAck, kPluAckSize), posclient::kAck);
}
