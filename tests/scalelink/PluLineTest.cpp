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

namespace {
// A whole record: the fixed fields 1 to 81 as given (after "!0V" + PLU + "A"), then the three name
// lines.
QString wholeRecord(const QString& fixedAfterA, const char* name1, const char* name2, const char* name3) {
    QString line = u"!0V0001A"_s + fixedAfterA;
    EXPECT_EQ(line.size(), 81) << line.toStdString();
    return line + u'B' + QString::fromLatin1(name1) + u'C' + QString::fromLatin1(name2) + u'D' +
           QString::fromLatin1(name3) + u'E';
}
} // namespace

// Every field of a whole record reaches the product; a line whose name comes early (the short
// records the station has always taken) keeps its old result and has none of them.
TEST(PluLine, WholeRecordsKeepEveryField) {
    //                      item    price  m extra  shf st dp ean13         tare  lb md periods (4 x hh hh pp)
    const QString all = u"2281080"_s + u"002000"_s + u"0"_s + u"010203"_s + u"008"_s + u"03"_s + u"12"_s +
                        u"6901234567892"_s + u"00150"_s + u"05"_s + u"02"_s + u"172030"_s + u"202250"_s +
                        u"220210"_s + u"000000"_s;
    const PluRecord r = parsePluLine(wholeRecord(all, "38272591", "16011602", "3827"));
    EXPECT_EQ(r.code, u"00001"_s);
    EXPECT_EQ(r.name, u"苹果"_s);
    EXPECT_EQ(r.price, u"20.00"_s);
    EXPECT_EQ(r.unit, u"kg"_s);
    const PluFields& f = r.plu;
    EXPECT_EQ(f.itemCode, u"2281080"_s);
    EXPECT_EQ(f.itemNumber(), u"2281080"_s);
    EXPECT_EQ(f.weighMode, PluFields::Weighed);
    EXPECT_EQ(f.special, u"010203"_s);
    EXPECT_EQ(f.shelfDays, 8);
    EXPECT_EQ(f.storeNo, u"03"_s);
    EXPECT_EQ(f.department, u"12"_s);
    EXPECT_EQ(f.ean13, u"6901234567892"_s);
    EXPECT_EQ(f.tareGrams, 150);
    EXPECT_EQ(f.labelNo, 5);
    EXPECT_EQ(f.markdown, PluFields::TimedChangeable);
    EXPECT_EQ(f.periods[0].startHour, 17);
    EXPECT_EQ(f.periods[0].endHour, 20);
    EXPECT_EQ(f.periods[0].percent, 30);
    EXPECT_EQ(f.periods[2].startHour, 22);
    EXPECT_EQ(f.periods[2].endHour, 2);
    EXPECT_TRUE(f.periods[3].isEmpty());
    EXPECT_EQ(f.name2, u"啊阿"_s);
    EXPECT_EQ(f.name3, u"苹"_s);

    const struct {
        int hour, percent;
    } hours[] = {{16, 0},  {17, 30}, {19, 30}, {20, 50}, {21, 50},
                 {22, 10}, {23, 10}, {0, 10},  {1, 10},  {2, 0}};
    for (const auto& h : hours)
        EXPECT_EQ(f.percentOffAt(h.hour), h.percent) << h.hour;

    // Counted and fixed-weight goods; the item code read without its zeros.
    QString counted = all;
    counted.replace(13, 1, u"2"_s).replace(0, 7, u"0000042"_s);
    const PluRecord c = parsePluLine(wholeRecord(counted, "1601", "", ""));
    EXPECT_EQ(c.unit, u"个"_s);
    EXPECT_EQ(c.plu.weighMode, PluFields::FixedWeight);
    EXPECT_EQ(c.plu.itemNumber(), u"42"_s);

    // The record the point-of-sale program sends: shelf life 8 days and store 3, nothing else.
    const PluRecord pos = parsePluLine(
        u"!0V0001A2281080002000000000000803000000000000000000000000000000000000000000000000B38272591CDE"_s);
    EXPECT_EQ(pos.plu.shelfDays, 8);
    EXPECT_EQ(pos.plu.storeNo, u"03"_s);
    EXPECT_EQ(pos.plu.tareGrams, 0);
    EXPECT_EQ(pos.plu.markdown, PluFields::NoMarkdown);

    // Short records, as the station has always taken them: the old result and no fields.
    for (const QString& shortLine : {u"!0V0001A00000000010000B38272591C"_s, u"!0V0007A12"_s,
                                     u"!0V0012A000000000125000000000000000008B38272591C16011602D"_s}) {
        const PluRecord s = parsePluLine(shortLine);
        EXPECT_TRUE(s.plu.isNone()) << shortLine.toStdString();
    }
    // A field that is not digits reads as none, never as a part of a number.
    QString damaged = all;
    damaged.replace(41, 5, u"0x150"_s);
    EXPECT_EQ(parsePluLine(wholeRecord(damaged, "1601", "", "")).plu.tareGrams, 0);
}
