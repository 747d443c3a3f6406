#pragma once

#include "base/JsonText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The line protocol of the recognition service, without any socket: command texts going out,
// reply lines coming in.
namespace AiProtocol {

// A reply line may be at most this long; a longer one is dropped so that a broken service cannot
// make the station buffer without end.
inline constexpr qsizetype kMaxReplyLine = 1024 * 1024;

// The command line (UTF-8, ending with LF) for an operation word, compared without regard to
// letter case after trimming; nullopt when the word is not a command. The argument texts are
// written as JSON string content, so a quote or backslash in a product name cannot break the line.
std::optional<QByteArray> commandLine(const QString& oper, const QString& data1, const QString& data2,
                                      const QString& data3);

// The first line on every connection (UTF-8, ending with LF): it names the protocol, and carries
// the service's token when there is one (an empty token is left out). The service acts on nothing
// before it and gives no reply to it.
QByteArray helloLine(const QByteArray& token);
// The service's token file in its folder (owner-only readable); its trimmed contents, empty
// when there is no such file.
inline constexpr char kTokenFileName[] = "oculon.token";
QByteArray readToken(const QString& serviceFolder);

// Whether replies are read while this operation word is the latest one (识别 and 学习).
bool isReadingOper(const QString& oper);

// The members the station reads from a reply line, each trimmed; a missing member is empty.
struct Reply {
    QString data1;
    QString data2;
    QString data3;
};

// nullopt when the line is not JSON.
std::optional<Reply> parseReply(QByteArrayView line);

// Cuts a byte stream into reply lines. It keeps one piece of state: after a line turned out too
// long it skips everything up to that line's LF, however many reads that takes.
class ReplyLineReader {
public:
    enum class Status {
        Line,       // a complete line: `line` holds it without LF (and without a CR before the LF)
        Incomplete, // no complete line yet; wait for more bytes
        TooLong,    // a line over the limit was dropped
    };
    struct Result {
        Status status;
        qsizetype consumed; // bytes of the input the caller may now discard
        QByteArrayView line;
    };

    explicit ReplyLineReader(qsizetype maxLine = kMaxReplyLine) : m_maxLine(maxLine) {}

    // Looks at the bytes that have not been consumed yet; `line` points into `bytes`.
    Result next(QByteArrayView bytes);
    bool skipping() const { return m_skipping; }
    void reset() { m_skipping = false; }

private:
    qsizetype m_maxLine;
    bool m_skipping = false;
};

} // namespace AiProtocol
