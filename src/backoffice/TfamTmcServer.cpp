#include "backoffice/TfamTmcServer.h"

#include "catalogue/Catalogue.h"
#include "scalelink/PluImport.h"
#include "ui/StationHost.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkInterface>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TfamTmcServer* famTmcServer = nullptr;

namespace {

const QString kWaiting = u"等待连接..."_s;
const QString kRestore = u"恢复下载前的商品"_s;

// Qt's socket keeps at most this much unread; the rest waits in the kernel (TCP flow control).
constexpr qint64 kReadChunk = 64 * 1024;

// Status repaints during a download are rationed: one per record would cost more than the work.
constexpr qint64 kRepaintMs = 100;

QLabel* makeLabel(QWidget* parent, const QString& text, const char* role) {
    auto* l = new QLabel(text, parent);
    l->setProperty("role", QString::fromLatin1(role));
    return l;
}

} // namespace

TfamTmcServer::TfamTmcServer(QWidget* parent) : QWidget(parent) {
    setObjectName(u"famTmcServer"_s);

    auto* panel = new QWidget(this);
    panel->setObjectName(u"pnlTmcServer"_s);
    panel->setProperty("role", u"panel"_s);

    auto* ipRow = new QHBoxLayout;
    ipRow->addWidget(makeLabel(panel, u"2.称IP地址请输入："_s, "fieldLabel"));
    lblIp = makeLabel(panel, {}, "address");
    lblIp->setObjectName(u"lblIp"_s);
    lblIp->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ipRow->addWidget(lblIp);
    ipRow->addStretch(1);

    lblHint = makeLabel(panel, kWaiting, "fieldLabel");
    lblHint->setObjectName(u"lblHint"_s);
    lblHint->setWordWrap(true);

    btnClose = new QPushButton(u"关闭"_s, panel);
    btnClose->setObjectName(u"btnClose"_s);
    btnClose->setProperty("role", u"primary"_s);
    btnClose->setMinimumSize(160, 56);

    btnRestore = new QPushButton(kRestore, panel);
    btnRestore->setObjectName(u"btnRestore"_s);
    btnRestore->setMinimumSize(240, 56);

    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(32, 32, 32, 32);
    col->setSpacing(16);
    col->addWidget(makeLabel(panel, u"条码秤对接收银系统说明："_s, "pageTitle"));
    col->addWidget(makeLabel(panel, u"1.选择大华条码秤协议"_s, "fieldLabel"));
    col->addLayout(ipRow);
    col->addWidget(makeLabel(panel, u"3.在收银软件中进行下传操作"_s, "fieldLabel"));
    col->addSpacing(16);
    col->addWidget(lblHint);
    col->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnRestore);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    col->addLayout(buttons);

    // One card size on every screen, in the middle; long error texts wrap inside it.
    panel->setFixedSize(800, 560);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(48, 48, 48, 48);
    outer->addWidget(panel, 0, Qt::AlignCenter);

    tcpServer = new QTcpServer(this);
    tcpServer->setObjectName(u"tcpServer"_s);
    connect(tcpServer, &QTcpServer::newConnection, this, &TfamTmcServer::pNewConnection);
    connect(btnClose, &QPushButton::clicked, this, &TfamTmcServer::btnCloseClick);
    connect(btnRestore, &QPushButton::clicked, this, &TfamTmcServer::btnRestoreClick);
}

TfamTmcServer::~TfamTmcServer() {
    pStopServer();
    if (famTmcServer == this)
        famTmcServer = nullptr;
}

void TfamTmcServer::pSetPort(quint16 port) {
    m_port = port;
}

quint16 TfamTmcServer::serverPort() const {
    return tcpServer->isListening() ? tcpServer->serverPort() : 0;
}

bool TfamTmcServer::isListening() const {
    return tcpServer->isListening();
}

QString TfamTmcServer::fLocalIpv4() {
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

void TfamTmcServer::famTmcServerInt() {
    pDisarmRestore();
    lblIp->setText(fLocalIpv4());
    // QHostAddress::Any is dual-stack: every IPv4 and, where the system has it, every IPv6 address.
    if (!tcpServer->isListening() && !tcpServer->listen(QHostAddress::Any, m_port)) {
        // A port held by another program must not look like a waiting scale.
        pSetHint(tcpServer->errorString());
        return;
    }
    pSetHint(kWaiting);
}

void TfamTmcServer::btnRestoreClick() {
    if (!m_restoreArmed) {
        m_restoreArmed = true;
        btnRestore->setText(u"确认恢复"_s);
        pSetHint(u"当前的全部商品将被最后一次下载前的商品替换。再按一次“确认恢复”执行。"_s);
        return;
    }
    pDisarmRestore();
    const QString error = fRestoreProductsBeforeDownload();
    pSetHint(error.isEmpty() ? u"已恢复下载前的商品"_s : u"恢复失败："_s + error);
}

void TfamTmcServer::pDisarmRestore() {
    m_restoreArmed = false;
    btnRestore->setText(kRestore);
}

void TfamTmcServer::btnCloseClick() {
    pDisarmRestore();
    if (StationHost* host = station())
        host->pReturnToSales(this);
    pStopServer();
}

void TfamTmcServer::pStopServer() {
    tcpServer->close();
    // An interrupted download is incomplete: it is dropped, never written over the catalogue.
    const QList<QTcpSocket*> open = m_connections.keys();
    m_connections.clear();
    for (QTcpSocket* s : open) {
        disconnect(s, nullptr, this, nullptr);
        s->abort();
        s->deleteLater();
    }
}

void TfamTmcServer::pNewConnection() {
    while (QTcpSocket* s = tcpServer->nextPendingConnection()) {
        s->setReadBufferSize(kReadChunk);
        m_connections.insert(s, Connection{});
        connect(s, &QTcpSocket::readyRead, this, [this, s] { tcpServerExecute(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] { tcpServerDisconnect(s); });
        // Bytes can arrive together with the connection.
        if (s->bytesAvailable() > 0)
            tcpServerExecute(s);
    }
}

void TfamTmcServer::tcpServerExecute(QTcpSocket* connection) {
    while (m_connections.contains(connection) && connection->bytesAvailable() > 0) {
        const QByteArray chunk = connection->read(kReadChunk);
        if (chunk.isEmpty())
            break;
        Connection& c = m_connections[connection];
        const bool canAnswer = connection->state() == QAbstractSocket::ConnectedState;
        for (const PluLineReader::Item& item : c.reader.feed(chunk)) {
            if (item.kind == PluLineReader::Kind::Line) {
                QString text = fPluLineText(item.line);
                if (fIsPluRecord(text))
                    c.pvPluLst.append(std::move(text));
            }
            // Every line gets the same answer, records and commands alike; peers that read the
            // answer in a single read need it in one write.
            if (canAnswer)
                connection->write(kPluAck, kPluAckSize);
        }
    }
}

void TfamTmcServer::tcpServerDisconnect(QTcpSocket* connection) {
    if (!m_connections.contains(connection))
        return;
    // Lines that arrived together with the close still count; an unfinished last line does not.
    tcpServerExecute(connection);
    const QStringList lines = m_connections.take(connection).pvPluLst;
    disconnect(connection, nullptr, this, nullptr);
    connection->deleteLater();

    if (lines.isEmpty()) {
        Q_EMIT downloadEnded(0, {});
        return;
    }
    pDisarmRestore();

    QElapsedTimer processing;
    processing.start();
    pSetHint(u"正在处理："_s + QString::number(lines.size()) + u" 个商品,请稍后..."_s);
    QList<PluRecord> records;
    records.reserve(lines.size());
    int refused = 0;
    for (const QString& line : lines) {
        PluRecord record = fParsePluLine(line);
        if (fHasControlField(record))
            ++refused; // one bad record costs that record, not the download
        else
            records.append(std::move(record));
    }
    const int n = static_cast<int>(records.size());
    const QString refusedText =
        refused ? u"，"_s + QString::number(refused) + u" 个商品含控制字符，未导入"_s : QString();
    if (n == 0) {
        const QString status = u"未导入商品："_s + QString::number(refused) + u" 个商品含控制字符"_s;
        pSetHint(status);
        Q_EMIT downloadEnded(static_cast<int>(lines.size()), status);
        return;
    }

    // The log records what was received; a settings file that cannot be written does not stop
    // the download.
    (void)fWritePluLog(lines);

    QString status;
    try {
        Catalogue::Operation operation;
        QElapsedTimer sinceRepaint;
        sinceRepaint.start();
        pReplaceProducts(records, [&](int done) {
            if (done < n && sinceRepaint.elapsed() < kRepaintMs)
                return;
            pSetHint(u"正在处理："_s + QString::number(done) + u'/' + QString::number(n) + u" 请稍后..."_s);
            sinceRepaint.restart();
        });
        status = u"成功接收："_s + QString::number(n) + u" 个商品"_s + refusedText;
    } catch (const CatalogueError& e) {
        status = e.message();
    }
    pSetHint(status);
    m_processingMs = processing.elapsed();
    Q_EMIT downloadEnded(n, status);
}

void TfamTmcServer::pSetHint(const QString& text) {
    lblHint->setText(text);
    // The processing holds the UI thread; the status line must show now, not when it ends.
    if (lblHint->isVisible())
        lblHint->repaint();
}
