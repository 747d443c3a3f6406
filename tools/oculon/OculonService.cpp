/*
 * Serves a line-based JSON protocol on the local host. start() must run first: it points the
 * catalogue at the configured data base, rebuilds the learned order from the learning record, and
 * then listens. Each connection must first send a hello that ServiceAccess::isHello accepts with
 * the configured token. After that, every line goes through answer(), which can journal it. CMD 21
 * replies with catalogue products, with the learned ones first. CMD 22 moves a code to the front
 * of m_learned and appends it to the record and to stdout.
 */
#include "OculonService.h"

#include "base/DateText.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRows.h"
#include "oculon/ServiceAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Limit on a command line still waiting for its LF; once more than this is buffered, onReadyRead
// throws the buffer away.
constexpr qsizetype kMaxCommandLine = 1024 * 1024;

QByteArray replyLine(const QString& result, const QString& data1, const QString& data2,
                     const QJsonValue& data3) {
    const QJsonObject reply{
        {u"result"_s, result}, {u"data1"_s, data1}, {u"data2"_s, data2}, {u"data3"_s, data3}};
    // Compact JSON holds no line breaks, so the trailing LF ends exactly one reply per command.
    return QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

OculonService::OculonService(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_server(new QTcpServer(this)), m_out(stdout) {
    connect(m_server, &QTcpServer::newConnection, this, &OculonService::onNewConnection);
}

bool OculonService::start(QString* error) {
    Catalogue::setDatabasePath(m_options.dbPath);
    QFile log(m_options.logPath);
    // A missing or unreadable record just leaves m_learned empty. Each later line moves its code
    // to the front, so the lines A, B, A give [A, B]: most recent first.
    if (log.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!log.atEnd()) {
            const QStringList fields = QString::fromUtf8(log.readLine()).trimmed().split(u'\t');
            if (fields.size() >= 2 && !fields.at(1).isEmpty()) {
                m_learned.removeAll(fields.at(1));
                m_learned.prepend(fields.at(1));
            }
        }
    }
    // Bound to the loopback address only. On failure the catalogue path stays set, but nothing
    // listens.
    if (!m_server->listen(QHostAddress::LocalHost, m_options.port)) {
        *error = m_server->errorString();
        return false;
    }
    return true;
}

void OculonService::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // The socket deletes itself after disconnecting, which also ends its readyRead connection.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void OculonService::onReadyRead(QTcpSocket* socket) {
    // Greeted connections carry this property; until then only the hello is looked at.
    static constexpr char kGreeted[] = "oculonGreeted";
    // Before the hello, the code waits for a whole line. If more than kMaxHello bytes arrive
    // without an LF, the connection is aborted so an endless first line is not buffered.
    if (!socket->property(kGreeted).toBool()) {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > ServiceAccess::kMaxHello)
                socket->abort();
            return;
        }
        // The LF is dropped before the check. Any other trailing bytes stay and go to isHello as
        // they are.
        QByteArray hello = socket->readLine(ServiceAccess::kMaxHello + 2);
        if (hello.endsWith('\n'))
            hello.chop(1);
        if (!ServiceAccess::isHello(hello, m_options.token)) {
            socket->abort();
            return;
        }
        socket->setProperty(kGreeted, true);
    }
    // Several commands that arrive together are answered in order. A blank line gives an empty
    // reply, and nothing is written for it.
    while (socket->canReadLine()) {
        const QByteArray reply = answer(socket->readLine(kMaxCommandLine + 2));
        if (!reply.isEmpty())
            socket->write(reply);
    }
    // A line without end from a broken client is thrown away rather than kept.
    if (socket->bytesAvailable() > kMaxCommandLine)
        socket->readAll();
}

QByteArray OculonService::answer(const QByteArray& commandLine) {
    const QByteArray line = commandLine.trimmed();
    if (line.isEmpty())
        return {};
    // Journaled before parsing, so lines that fail to parse are recorded too.
    if (!m_options.journalPath.isEmpty()) {
        QFile journal(m_options.journalPath);
        if (journal.open(QIODevice::WriteOnly | QIODevice::Append))
            journal.write(line + '\n');
    }
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    // Error replies keep the same four keys: result, data1, data2 and data3.
    if (!doc.isObject())
        return replyLine(u"error"_s, {}, u"not a command"_s, u""_s);
    const QJsonObject command = doc.object();
    const QString cmd = command.value(u"CMD"_s).toString();
    if (cmd == u"21"_s)
        return recognise();
    // A blank code is still answered "ok" but is not learned.
    if (cmd == u"22"_s) {
        const QString code = command.value(u"DATA1"_s).toString().trimmed();
        if (!code.isEmpty())
            learn(code, command.value(u"DATA2"_s).toString().trimmed());
        return replyLine(u"ok"_s, code, {}, u""_s);
    }
    // Any other CMD, including a missing one (an empty string), is echoed back as "ok".
    return replyLine(u"ok"_s, cmd, {}, u""_s);
}

QByteArray OculonService::recognise() {
    QList<ProductRow> rows;
    try {
        Catalogue::Operation op; // the station edits the same file: hold it only while reading
        rows = Catalogue::productsBySearch({});
    } catch (const CatalogueError& e) {
        // A catalogue failure becomes an error reply, with 21 in data1 and the message in data2.
        return replyLine(u"error"_s, u"21"_s, e.message(), u""_s);
    }
    QHash<QString, QString> names;
    QStringList inCatalogue;
    for (const ProductRow& r : std::as_const(rows)) {
        const QString code = r.code.trimmed();
        // Blank codes are skipped, and for a repeated code the first row's name wins.
        if (code.isEmpty() || names.contains(code))
            continue;
        names.insert(code, r.name.trimmed());
        inCatalogue << code;
    }
    // Learned codes still in the catalogue come first, then the rest in catalogue order. For
    // example, learned [B, X] and catalogue [A, B, C] give [B, A, C], and with maxProposals 2 the
    // reply is [B, A].
    QStringList ranked;
    for (const QString& code : std::as_const(m_learned))
        if (names.contains(code))
            ranked << code;
    for (const QString& code : std::as_const(inCatalogue))
        if (!ranked.contains(code))
            ranked << code;
    QJsonArray proposals;
    for (const QString& code : std::as_const(ranked)) {
        if (proposals.size() >= m_options.maxProposals)
            break;
        proposals.append(QJsonObject{{u"code"_s, code}, {u"name"_s, names.value(code)}});
    }
    // data2 carries the number of proposals as text, and data3 the array of {code, name}.
    return replyLine(u"ok"_s, u"21"_s, QString::number(proposals.size()), proposals);
}

void OculonService::learn(const QString& code, const QString& name) {
    m_learned.removeAll(code);
    m_learned.prepend(code);
    const QString record = nowText() + u'\t' + code + u'\t' + name;
    // The record's folder is created first, so the first learn on a new station can write.
    QDir().mkpath(QFileInfo(m_options.logPath).absolutePath());
    QFile log(m_options.logPath);
    if (log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        log.write(record.toUtf8() + '\n');
    // Qt::endl flushes, so each learn shows on stdout at once.
    m_out << u"learn\t"_s << code << u'\t' << name << Qt::endl;
}
