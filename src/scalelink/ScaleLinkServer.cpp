#include "scalelink/ScaleLinkServer.h"

#include "catalogue/Catalogue.h"
#include "scalelink/PluImport.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

namespace {

// Qt's socket keeps at most this much unread; the rest waits in the kernel (TCP flow control).
constexpr qint64 kReadChunk = 64 * 1024;

// Progress lines during a download are rationed: one per record would cost more than the work.
constexpr qint64 kProgressMs = 100;

} // namespace

ScaleLinkServer::ScaleLinkServer(QObject* parent) : QObject(parent) {
    setObjectName(u"scaleLinkServer"_s);
    m_tcpServer = new QTcpServer(this);
    m_tcpServer->setObjectName(u"tcpServer"_s);
    connect(m_tcpServer, &QTcpServer::newConnection, this, &ScaleLinkServer::acceptConnection);
}

ScaleLinkServer::~ScaleLinkServer() {
    stop();
}

void ScaleLinkServer::setPort(quint16 port) {
    m_port = port;
}

quint16 ScaleLinkServer::serverPort() const {
    return m_tcpServer->isListening() ? m_tcpServer->serverPort() : 0;
}

bool ScaleLinkServer::isListening() const {
    return m_tcpServer->isListening();
}

bool ScaleLinkServer::start() {
    // QHostAddress::Any is dual-stack: every IPv4 and, where the system has it, every IPv6 address.
    return m_tcpServer->isListening() || m_tcpServer->listen(QHostAddress::Any, m_port);
}

QString ScaleLinkServer::errorString() const {
    return m_tcpServer->errorString();
}

void ScaleLinkServer::stop() {
    m_tcpServer->close();
    const QList<QTcpSocket*> open = m_connections.keys();
    m_connections.clear();
    for (QTcpSocket* s : open) {
        disconnect(s, nullptr, this, nullptr);
        s->abort();
        s->deleteLater();
    }
}

QString ScaleLinkServer::localIpv4() {
    QString loopback;
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        if (!a.isLoopback())
            return a.toString();
        if (loopback.isEmpty())
            loopback = a.toString();
    }
    return loopback;
}

QString ScaleLinkServer::restoreProductsBeforeDownload() {
    return ::restoreProductsBeforeDownload();
}

void ScaleLinkServer::acceptConnection() {
    while (QTcpSocket* s = m_tcpServer->nextPendingConnection()) {
        s->setReadBufferSize(kReadChunk);
        m_connections.insert(s, Connection{});
        connect(s, &QTcpSocket::readyRead, this, [this, s] { readConnection(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] { endConnection(s); });
        // Bytes can arrive together with the connection.
        if (s->bytesAvailable() > 0)
            readConnection(s);
    }
}

void ScaleLinkServer::readConnection(QTcpSocket* connection) {
    while (m_connections.contains(connection) && connection->bytesAvailable() > 0) {
        const QByteArray chunk = connection->read(kReadChunk);
        if (chunk.isEmpty())
            break;
        Connection& c = m_connections[connection];
        const bool canAnswer = connection->state() == QAbstractSocket::ConnectedState;
        for (const PluLineReader::Item& item : c.reader.feed(chunk)) {
            if (item.kind == PluLineReader::Kind::Line) {
                QString text = pluLineText(item.line);
                if (isPluRecord(text))
                    c.pvPluLst.append(std::move(text));
            }
            // Every line gets the same answer, records and commands alike; peers that read the
            // answer in a single read need it in one write.
            if (canAnswer)
                connection->write(kPluAck, kPluAckSize);
        }
    }
}

void ScaleLinkServer::endConnection(QTcpSocket* connection) {
    if (!m_connections.contains(connection))
        return;
    // Lines that arrived together with the close still count; an unfinished last line does not.
    readConnection(connection);
    const QStringList lines = m_connections.take(connection).pvPluLst;
    disconnect(connection, nullptr, this, nullptr);
    connection->deleteLater();

    if (lines.isEmpty()) {
        Q_EMIT downloadEnded(0, {});
        return;
    }
    Q_EMIT processingStarted(static_cast<int>(lines.size()));

    QElapsedTimer processing;
    processing.start();
    Q_EMIT statusChanged(u"正在处理："_s + QString::number(lines.size()) + u" 个商品,请稍后..."_s);
    QList<PluRecord> records;
    records.reserve(lines.size());
    int refused = 0;
    for (const QString& line : lines) {
        PluRecord record = parsePluLine(line);
        if (hasControlField(record))
            ++refused; // one bad record costs that record, not the download
        else
            records.append(std::move(record));
    }
    const int n = static_cast<int>(records.size());
    const QString refusedText =
        refused ? u"，"_s + QString::number(refused) + u" 个商品含控制字符，未导入"_s : QString();
    if (n == 0) {
        const QString status = u"未导入商品："_s + QString::number(refused) + u" 个商品含控制字符"_s;
        Q_EMIT statusChanged(status);
        Q_EMIT downloadEnded(static_cast<int>(lines.size()), status);
        return;
    }

    // The log records what was received; a settings file that cannot be written does not stop
    // the download.
    (void)writePluLog(lines);

    QString status;
    try {
        Catalogue::Operation operation;
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        replaceProducts(records, [&](int done) {
            if (done < n && sinceProgress.elapsed() < kProgressMs)
                return;
            Q_EMIT statusChanged(u"正在处理："_s + QString::number(done) + u'/' + QString::number(n) +
                                 u" 请稍后..."_s);
            sinceProgress.restart();
        });
        status = u"成功接收："_s + QString::number(n) + u" 个商品"_s + refusedText;
    } catch (const CatalogueError& e) {
        status = e.message();
    }
    Q_EMIT statusChanged(status);
    m_processingMs = processing.elapsed();
    Q_EMIT downloadEnded(n, status);
}
