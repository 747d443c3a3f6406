#include "scalelink/ScaleLinkServer.h"

#include "catalogue/Catalogue.h"
#include "scalelink/PluImport.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Bytes taken from a connection per read; a few reads per wake-up, so that one busy peer does not
// hold the event loop.
constexpr qsizetype kReadChunk = 64 * 1024;
constexpr int kReadsPerWake = 8;

// Progress lines during a download are rationed: one per record would cost more than the work.
constexpr qint64 kProgressMs = 100;

// Hands every accepted descriptor over instead of wrapping it in a QTcpSocket.
class DescriptorServer : public QTcpServer {
public:
    std::function<void(qintptr)> accepted;

protected:
    void incomingConnection(qintptr descriptor) override {
        if (accepted)
            accepted(descriptor);
        else
            ::close(static_cast<int>(descriptor));
    }
};

} // namespace

ScaleLinkServer::Connection::~Connection() {
    // Their signals may be what ends the connection: they go once that is over.
    for (QObject* o : std::initializer_list<QObject*>{readable, writable, quiet}) {
        if (o)
            o->deleteLater();
    }
    if (fd >= 0)
        ::close(fd);
}

ScaleLinkServer::ScaleLinkServer(QObject* parent) : QObject(parent) {
    setObjectName(u"scaleLinkServer"_s);
    auto* server = new DescriptorServer;
    server->setParent(this);
    server->accepted = [this](qintptr descriptor) { acceptConnection(descriptor); };
    m_tcpServer = server;
    m_tcpServer->setObjectName(u"tcpServer"_s);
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

void ScaleLinkServer::setMidLineQuietMs(int ms) {
    m_midLineQuietMs = ms;
}

void ScaleLinkServer::stop() {
    m_tcpServer->close();
    m_connections.clear(); // closes them; nothing is processed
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

void ScaleLinkServer::acceptConnection(qintptr descriptor) {
    const int fd = static_cast<int>(descriptor);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->readable = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    c->writable = new QSocketNotifier(descriptor, QSocketNotifier::Write, this);
    c->writable->setEnabled(false);
    c->quiet = new QTimer(this);
    c->quiet->setSingleShot(true);
    c->quiet->setInterval(m_midLineQuietMs);
    connect(c->readable, &QSocketNotifier::activated, this,
            [this, descriptor] { readConnection(descriptor); });
    // Reading first: it notices a reset before an answer written into it would hide the reset.
    connect(c->writable, &QSocketNotifier::activated, this,
            [this, descriptor] { readConnection(descriptor); });
    connect(c->quiet, &QTimer::timeout, this, [this, descriptor] { finish(descriptor, End::Broken); });
    m_connections[descriptor] = std::move(c);
}

void ScaleLinkServer::readConnection(qintptr connection) {
    for (int reads = 0; reads < kReadsPerWake; ++reads) {
        const auto it = m_connections.find(connection);
        if (it == m_connections.end())
            return;
        Connection& c = *it->second;
        char chunk[kReadChunk];
        const ssize_t got = ::recv(c.fd, chunk, sizeof chunk, 0);
        if (got == 0) {
            endConnection(connection);
            return;
        }
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            finish(connection, End::Broken); // ECONNRESET and the like
            return;
        }
        c.receivedAny = true;
        for (const PluLineReader::Item& item : c.reader.feed(QByteArrayView(chunk, got))) {
            if (item.kind == PluLineReader::Kind::Line) {
                QString text = pluLineText(item.line);
                if (isPluRecord(text))
                    c.pvPluLst.append(std::move(text));
            }
            // Every line gets the same answer, records and commands alike; peers that read the
            // answer in a single read need it in one write.
            c.unsent.append(kPluAck, kPluAckSize);
        }
        if (c.reader.pendingSize() > 0 || c.reader.discarding())
            c.quiet->start(); // (again): the quiet period counts from the latest byte
        else
            c.quiet->stop();
    }
    flush(connection);
}

void ScaleLinkServer::flush(qintptr connection) {
    const auto it = m_connections.find(connection);
    if (it == m_connections.end())
        return;
    Connection& c = *it->second;
    while (!c.unsent.isEmpty()) {
        const ssize_t sent = ::send(c.fd, c.unsent.constData(), static_cast<size_t>(c.unsent.size()),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (sent < 0) {
            // The error a reset left is given to this send and not to a later recv(), which then
            // reads like an orderly end: decide here.
            finish(connection, End::Broken);
            return;
        }
        c.unsent.remove(0, sent);
    }
    c.writable->setEnabled(!c.unsent.isEmpty());
}

void ScaleLinkServer::endConnection(qintptr connection) {
    const auto it = m_connections.find(connection);
    if (it == m_connections.end())
        return;
    const Connection& c = *it->second;
    const bool lastLineWhole = c.reader.pendingSize() == 0 && !c.reader.discarding();
    finish(connection, lastLineWhole ? End::Clean : End::Broken);
}

void ScaleLinkServer::finish(qintptr connection, End how) {
    const auto it = m_connections.find(connection);
    if (it == m_connections.end())
        return;
    const std::unique_ptr<Connection> c = std::move(it->second);
    m_connections.erase(it);
    // The answers still unsent go out before the close; a peer that waits for them is not cut off.
    if (how == End::Clean && !c->unsent.isEmpty())
        (void)::send(c->fd, c->unsent.constData(), static_cast<size_t>(c->unsent.size()),
                     MSG_NOSIGNAL | MSG_DONTWAIT);
    c->readable->setEnabled(false);
    c->writable->setEnabled(false);
    c->quiet->stop();

    if (how == End::Broken) {
        if (c->receivedAny) {
            Q_EMIT statusChanged(kInterrupted);
            Q_EMIT downloadEnded(0, kInterrupted);
        } else {
            Q_EMIT downloadEnded(0, {});
        }
        return;
    }
    if (c->pvPluLst.isEmpty()) {
        Q_EMIT downloadEnded(0, {});
        return;
    }
    process(c->pvPluLst);
}

void ScaleLinkServer::process(const QStringList& lines) {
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
