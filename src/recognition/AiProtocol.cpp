#include "recognition/AiProtocol.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QVariant>

#include <cmath>

using namespace Qt::StringLiterals;

namespace AiProtocol {

QByteArray helloLine(const QByteArray& token) {
    QByteArray line = R"({"HELLO":"oculon","VERSION":1)";
    if (!token.isEmpty()) {
        // The token as a JSON string: the one-element array's text without its brackets.
        const QByteArray quoted =
            QJsonDocument(QJsonArray{QString::fromUtf8(token)}).toJson(QJsonDocument::Compact);
        line += R"(,"TOKEN":)" + quoted.sliced(1, quoted.size() - 2);
    }
    return line + "}\n";
}

QByteArray readToken(const QString& serviceFolder) {
    QFile file(QDir(serviceFolder).filePath(QString::fromLatin1(kTokenFileName)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096).trimmed();
}

namespace {

struct Command {
    QStringView word;
    QByteArrayView cmd;
    int args; // how many of DATA1, DATA2, DATA3 the text carries
};

// In this order: the first word that matches decides (识别 comes before 识别学习, which is
// harmless as the comparison is of whole words).
constexpr Command kCommands[] = {
    {u"新增", "1", 2},
    {u"修改", "2", 3},
    {u"删除", "3", 1},
    {u"查询", "4", 1},
    {u"采集", "11", 0},
    {u"训练", "12", 1},
    {u"识别", "21", 0},
    {u"学习", "22", 1},
    {u"识别学习", "22", 2},
    // The station's own additions, after the nine above: the pan is empty now (take its view),
    // the scale's settled weight in kg (something lies there), the product pictures changed (the
    // index file that lists them).
    {u"空盘", "10", 0},
    {u"称重", "13", 1},
    {u"图片", "14", 1},
};

QString memberText(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString().trimmed();
    case QJsonValue::Bool:
        return v.toBool() ? u"true"_s : u"false"_s;
    case QJsonValue::Double: {
        const QVariant n = v.toVariant();
        if (n.typeId() == QMetaType::Double) {
            // 100000.0 should read as the code 100000, not as 1e+05.
            const double d = n.toDouble();
            if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0)
                return QString::number(static_cast<qint64>(d));
            return QString::number(d, 'g', QLocale::FloatingPointShortest);
        }
        return n.toString();
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)).trimmed();
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)).trimmed();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

} // namespace

std::optional<QByteArray> commandLine(const QString& oper, const QString& data1, const QString& data2,
                                      const QString& data3) {
    const QString word = oper.trimmed();
    for (const Command& c : kCommands) {
        if (word.compare(c.word, Qt::CaseInsensitive) != 0)
            continue;
        const QString* data[] = {&data1, &data2, &data3};
        QByteArray line = R"({"PID":"DIZOVIDORU","CMD":")";
        line += c.cmd;
        line += '"';
        for (int i = 0; i < c.args; ++i) {
            line += R"(,"DATA)";
            line += QByteArray::number(i + 1);
            line += R"(":")";
            line += jsonEscaped(*data[i]).toUtf8();
            line += '"';
        }
        line += "}\n";
        return line;
    }
    return std::nullopt;
}

bool isReadingOper(const QString& oper) {
    const QString word = oper.trimmed();
    return word.compare(u"识别"_s, Qt::CaseInsensitive) == 0 ||
           word.compare(u"学习"_s, Qt::CaseInsensitive) == 0;
}

std::optional<Reply> parseReply(QByteArrayView line) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    Reply reply;
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        reply.data1 = memberText(o.value(u"data1"_s));
        reply.data2 = memberText(o.value(u"data2"_s));
        reply.data3 = memberText(o.value(u"data3"_s));
    }
    return reply;
}

ReplyLineReader::Result ReplyLineReader::next(QByteArrayView bytes) {
    qsizetype skipped = 0;
    if (m_skipping) {
        const qsizetype lf = bytes.indexOf('\n');
        if (lf < 0)
            return {Status::Incomplete, bytes.size(), {}};
        m_skipping = false;
        skipped = lf + 1;
        bytes = bytes.sliced(skipped);
    }
    const qsizetype lf = bytes.indexOf('\n');
    if (lf < 0) {
        // One byte of slack for a CR that may still be followed by its LF.
        if (bytes.size() > m_maxLine + 1) {
            m_skipping = true;
            return {Status::TooLong, skipped + bytes.size(), {}};
        }
        return {Status::Incomplete, skipped, {}};
    }
    QByteArrayView line = bytes.first(lf);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.size() > m_maxLine)
        return {Status::TooLong, skipped + lf + 1, {}};
    return {Status::Line, skipped + lf + 1, line};
}

} // namespace AiProtocol
