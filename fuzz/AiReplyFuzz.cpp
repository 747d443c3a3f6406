// The recognition service's reply stream, cut into lines and read as replies; and the command
// lines, which stay valid JSON whatever the product code and name hold.
#include "FuzzInput.h"

#include "recognition/AiProtocol.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray in = fuzz::bytes(data, size);
    // A small limit so that the too-long path is reached too.
    AiProtocol::ReplyLineReader reader(256);
    QByteArray buffer;
    for (qsizetype at = 0; at < in.size(); at += 97) {
        buffer += in.mid(at, 97);
        qsizetype pos = 0;
        while (pos < buffer.size()) {
            const auto r = reader.next(QByteArrayView(buffer).sliced(pos));
            if (r.consumed < 0 || r.consumed > buffer.size() - pos)
                fuzz::fail("the reader consumed bytes it was not given");
            pos += r.consumed;
            if (r.status == AiProtocol::ReplyLineReader::Status::Incomplete)
                break;
            if (r.status == AiProtocol::ReplyLineReader::Status::Line) {
                if (r.line.contains('\n'))
                    fuzz::fail("a line holds no LF");
                (void)AiProtocol::parseReply(r.line);
            } else if (r.consumed == 0) {
                fuzz::fail("a dropped line must make progress");
            }
        }
        buffer.remove(0, pos);
        if (buffer.size() > 256 + 97)
            fuzz::fail("the reader must not hold more than a line");
    }
    (void)AiProtocol::parseReply(in);

    const auto [code, name] = fuzz::split(in);
    const auto line =
        AiProtocol::commandLine(u"识别学习"_s, QString::fromUtf8(code), QString::fromUtf8(name), {});
    if (!line || !line->endsWith('\n') || line->count('\n') != 1)
        fuzz::fail("a command is one line");
    QJsonParseError error;
    QJsonDocument::fromJson(line->chopped(1), &error);
    if (error.error != QJsonParseError::NoError)
        fuzz::fail("a command is valid JSON");
    return 0;
}
