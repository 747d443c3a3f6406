/*
 * Checks the text protocol between the station and the recognition service. commandLine turns an
 * operation word and up to three data values into one LF-terminated JSON line. isReadingOper picks
 * out the words whose replies are read, and parseReply reads a reply's lowercase data members as
 * trimmed text. ReplyLineReader cuts incoming bytes into lines under a length limit and keeps a
 * skipping state between next calls, which the later line tests depend on. Expected values are
 * exact bytes or parsed members, so a change to member order, escaping or trimming fails here.
 */
#include "recognition/AiProtocol.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace AiProtocol;

namespace {

// One row: the test name, the operation word, and the exact JSON expected without its LF.
struct CommandCase {
    const char* name;
    QString oper;
    QByteArray line;
};

class CommandText : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandText, ExactBytesWithLf) {
    const CommandCase& c = GetParam();
    // Every word gets the same three data values, so each expected line shows which DATA members
    // that word carries: remove sends only DATA1, collect sends none.
    const std::optional<QByteArray> line = commandLine(c.oper, u"d1"_s, u"d2"_s, u"d3"_s);
    ASSERT_TRUE(line.has_value());
    // The LF is appended here rather than written into each row, so every command must end in
    // exactly one LF.
    EXPECT_EQ(*line, c.line + '\n');
}

// Learn and recogniseLearn share CMD 22 and differ only in whether DATA2 is sent; blanksAroundWord
// shows spaces and tabs around the word are trimmed before lookup.
INSTANTIATE_TEST_SUITE_P(
    EveryWord, CommandText,
    ::testing::Values(CommandCase{"add", u"新增"_s,
                                  R"({"PID":"DIZOVIDORU","CMD":"1","DATA1":"d1","DATA2":"d2"})"},
                      CommandCase{"change", u"修改"_s,
                                  R"({"PID":"DIZOVIDORU","CMD":"2","DATA1":"d1","DATA2":"d2","DATA3":"d3"})"},
                      CommandCase{"remove", u"删除"_s, R"({"PID":"DIZOVIDORU","CMD":"3","DATA1":"d1"})"},
                      CommandCase{"query", u"查询"_s, R"({"PID":"DIZOVIDORU","CMD":"4","DATA1":"d1"})"},
                      CommandCase{"collect", u"采集"_s, R"({"PID":"DIZOVIDORU","CMD":"11"})"},
                      CommandCase{"train", u"训练"_s, R"({"PID":"DIZOVIDORU","CMD":"12","DATA1":"d1"})"},
                      CommandCase{"recognise", u"识别"_s, R"({"PID":"DIZOVIDORU","CMD":"21"})"},
                      CommandCase{"learn", u"学习"_s, R"({"PID":"DIZOVIDORU","CMD":"22","DATA1":"d1"})"},
                      CommandCase{"recogniseLearn", u"识别学习"_s,
                                  R"({"PID":"DIZOVIDORU","CMD":"22","DATA1":"d1","DATA2":"d2"})"},
                      CommandCase{"blanksAroundWord", u"  识别\t"_s, R"({"PID":"DIZOVIDORU","CMD":"21"})"},
                      // The station's own words beyond the nine.
                      CommandCase{"emptyPan", u"空盘"_s, R"({"PID":"DIZOVIDORU","CMD":"10"})"},
                      CommandCase{"weight", u"称重"_s, R"({"PID":"DIZOVIDORU","CMD":"13","DATA1":"d1"})"},
                      CommandCase{"pictures", u"图片"_s, R"({"PID":"DIZOVIDORU","CMD":"14","DATA1":"d1"})"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(CommandTextRules, ChineseNameGoesOutAsUtf8) {
    // DATA3 is passed empty and does not appear in the expected line, because this word carries
    // only DATA1 and DATA2.
    const std::optional<QByteArray> line = commandLine(u"识别学习"_s, u"010001"_s, u"苹果"_s, {});
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, QByteArray(R"({"PID":"DIZOVIDORU","CMD":"22","DATA1":"010001","DATA2":")") +
                         QByteArray("\xE8\x8B\xB9\xE6\x9E\x9C") + "\"}\n");
}

TEST(CommandTextRules, UnknownAndEmptyWordsHaveNoText) {
    // A word with an extra character or an inner space is not matched; only blanks around it are
    // trimmed, and a word that is empty after trimming has no command.
    EXPECT_FALSE(commandLine(u"识别x"_s, {}, {}, {}).has_value());
    EXPECT_FALSE(commandLine(u"识 别"_s, {}, {}, {}).has_value());
    EXPECT_FALSE(commandLine({}, {}, {}, {}).has_value());
    EXPECT_FALSE(commandLine(u"   "_s, {}, {}, {}).has_value());
}

// A product name must reach the service as the same text, whatever it holds, and must not be able
// to add members of its own to the command.
TEST(CommandTextRules, ValuesAreEscapedAndSurviveTheRoundTrip) {
    // Quotes, backslashes, line breaks, control characters below 0x20, and a value shaped to close
    // its string and add a CMD member.
    const QString names[] = {
        u"苹果\"特价\""_s,    uR"(C:\图片\a.png)"_s,
        u"一\n二\r三\t四"_s,  u"ctl"_s + QChar(1) + QChar(0x1F) + u"end"_s,
        u"x\",\"CMD\":\"3"_s,
    };
    for (const QString& name : names) {
        const std::optional<QByteArray> line = commandLine(u"识别学习"_s, u"01\"2"_s, name, {});
        ASSERT_TRUE(line.has_value());
        ASSERT_TRUE(line->endsWith('\n'));
        // An unescaped LF inside a value would split the command in two for the service.
        EXPECT_EQ(line->count('\n'), 1) << "one command is one line";
        QJsonParseError error{};
        // chopped(1) drops the trailing LF, which is not part of the JSON.
        const QJsonDocument doc = QJsonDocument::fromJson(line->chopped(1), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line->toStdString();
        const QJsonObject o = doc.object();
        // PID, CMD, DATA1 and DATA2; a value that broke out of its string would show as a fifth
        // member or a CMD other than 22.
        EXPECT_EQ(o.size(), 4);
        EXPECT_EQ(o.value(u"CMD"_s).toString(), u"22"_s);
        EXPECT_EQ(o.value(u"DATA1"_s).toString(), u"01\"2"_s);
        EXPECT_EQ(o.value(u"DATA2"_s).toString(), name);
    }
    EXPECT_EQ(jsonEscaped(u"a\"b\\c\u0001"_s), uR"(a\"b\\c\u0001)"_s);
    EXPECT_EQ(jsonEscaped(u"苹果 /x'"_s), u"苹果 /x'"_s);
}

// The word is trimmed as in commandLine, but only the two single words qualify; recogniseLearn
// does not count even though it begins with recognise.
TEST(ReadingWords, OnlyRecogniseAndLearnReadReplies) {
    EXPECT_TRUE(isReadingOper(u"识别"_s));
    EXPECT_TRUE(isReadingOper(u"学习"_s));
    EXPECT_TRUE(isReadingOper(u" 识别 "_s));
    EXPECT_FALSE(isReadingOper(u"识别学习"_s));
    EXPECT_FALSE(isReadingOper(u"识别x"_s));
    EXPECT_FALSE(isReadingOper({}));
}

TEST(ReplyMembers, ReadAsTrimmedText) {
    struct Case {
        QByteArray line;
        QString data1, data2, data3;
    };
    // A nested array or object comes back as compact JSON text, and a string holding an array
    // gives its trimmed content. Numbers drop a zero fraction (100000.0 gives "100000"), true
    // gives "true", and null gives empty. Member names are case-sensitive, and a top-level array
    // still parses with every member empty.
    const Case cases[] = {
        {R"({"data1":" a ","data2":"b","data3":[{"code":"010001"}]})", u"a"_s, u"b"_s,
         uR"([{"code":"010001"}])"_s},
        // data3 as a string holding the array: its content, trimmed
        {R"({"data3":" [{\"code\":\"010001\"}] "})", {}, {}, uR"([{"code":"010001"}])"_s},
        {R"({"data1":10001,"data2":true,"data3":100000.0})", u"10001"_s, u"true"_s, u"100000"_s},
        {R"({"data1":1.5,"data2":null,"data3":{"code":"1"}})", u"1.5"_s, {}, uR"({"code":"1"})"_s},
        {R"({"DATA3":"upper case is another member","other":1})", {}, {}, {}},
        {R"([{"code":"010001"}])", {}, {}, {}},
        {R"({"data3":[{"code":10001},{"name":"x"}]})", {}, {}, uR"([{"code":10001},{"name":"x"}])"_s},
    };
    for (const Case& c : cases) {
        // Any well-formed JSON yields a Reply; members it lacks stay empty.
        const std::optional<Reply> r = parseReply(c.line);
        ASSERT_TRUE(r.has_value()) << c.line.toStdString();
        EXPECT_EQ(r->data1, c.data1) << c.line.toStdString();
        EXPECT_EQ(r->data2, c.data2) << c.line.toStdString();
        EXPECT_EQ(r->data3, c.data3) << c.line.toStdString();
    }
}

// Refusal covers text that is not JSON, a cut-off array, a stray closing brace, and bytes that are
// not UTF-8 before the object.
TEST(ReplyMembers, NotJsonIsRefused) {
    for (const QByteArray& line :
         {QByteArray("not json"), QByteArray(R"({"data3":[)"), QByteArray("{}}"), QByteArray("\xFF\xFE{}")})
        EXPECT_FALSE(parseReply(line).has_value()) << line.toStdString();
}

using Status = ReplyLineReader::Status;

TEST(ReplyLines, CutsCompleteLinesOnly) {
    struct Case {
        const char* what;
        QByteArray bytes;
        Status status;
        qsizetype consumed;
        QByteArray line;
    };
    // With a limit of 8 the limit counts the line without its CR LF, so "12345678\r\n" passes with
    // 10 bytes consumed. A partial "12345678\r" waits, since an LF may still follow the CR. Once a
    // ninth byte arrives the line is TooLong: the reader consumes up to and including its LF (10
    // bytes), or all input if no LF has come yet.
    const Case cases[] = {
        {"line", "abc\nrest", Status::Line, 4, "abc"},
        {"cr before lf dropped", "abc\r\n", Status::Line, 5, "abc"},
        {"only the last cr", "a\r\r\n", Status::Line, 4, "a\r"},
        {"empty line", "\nabc\n", Status::Line, 1, ""},
        {"partial line waits", "abc", Status::Incomplete, 0, ""},
        {"nothing yet", "", Status::Incomplete, 0, ""},
        {"exactly the limit", "12345678\n", Status::Line, 9, "12345678"},
        {"limit plus cr", "12345678\r\n", Status::Line, 10, "12345678"},
        {"partial at the limit still waits", "12345678\r", Status::Incomplete, 0, ""},
        {"over the limit with its lf", "123456789\nabc\n", Status::TooLong, 10, ""},
        {"over the limit without lf", "1234567890", Status::TooLong, 10, ""},
    };
    for (const Case& c : cases) {
        ReplyLineReader reader(8);
        // Each row gets a fresh reader, so no skipping state carries over; consumed is the count
        // the caller must drop from its buffer.
        const ReplyLineReader::Result r = reader.next(c.bytes);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.consumed, c.consumed) << c.what;
        EXPECT_EQ(r.line.toByteArray(), c.line) << c.what;
    }
}

// A TooLong without its LF leaves the reader skipping. Later reads consume everything up to that
// LF: all 16 bytes of "more of the same" are consumed as Incomplete. In the next read "tail\n" is
// discarded and the line after it is returned, 5 + 8 = 13 bytes consumed. After that a "tail" line
// is an ordinary line again.
TEST(ReplyLines, TooLongLineIsSkippedAcrossReads) {
    ReplyLineReader reader(8);
    EXPECT_EQ(reader.next("0123456789").status, Status::TooLong);
    EXPECT_TRUE(reader.skipping());
    // The rest of that line, however it arrives, is thrown away up to its LF.
    ReplyLineReader::Result r = reader.next("more of the same");
    EXPECT_EQ(r.status, Status::Incomplete);
    EXPECT_EQ(r.consumed, 16);
    r = reader.next("tail\n{\"a\":1}\nnext");
    EXPECT_EQ(r.status, Status::Line);
    EXPECT_EQ(r.line.toByteArray(), QByteArray(R"({"a":1})"));
    EXPECT_EQ(r.consumed, 13);
    EXPECT_FALSE(reader.skipping());
    r = reader.next("tail\n");
    EXPECT_EQ(r.status, Status::Line);
    EXPECT_EQ(r.line.toByteArray(), QByteArray("tail"));
}

// kMaxReplyLine bytes plus LF is accepted; one more byte is TooLong whether or not its LF has
// arrived.
TEST(ReplyLines, DefaultLimitIsOneMebibyte) {
    ReplyLineReader reader;
    QByteArray big(kMaxReplyLine, 'x');
    EXPECT_EQ(reader.next(big + '\n').status, Status::Line);
    EXPECT_EQ(reader.next(big + "y\n").status, Status::TooLong);
    EXPECT_EQ(reader.next(big + "yz").status, Status::TooLong);
}

} // namespace
