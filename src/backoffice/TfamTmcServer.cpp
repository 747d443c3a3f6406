/*
 * Shows the barcode-scale link screen and drives a ScaleLinkServer that it creates as its child.
 * The server's status signal feeds the hint label, and its processingStarted signal disarms the
 * restore button. Its downloadEnded signal is passed on as this widget's own signal.
 * famTmcServerInt shows the local address and starts listening; closing the screen or destroying
 * it stops the server. Restore takes two taps, tracked in m_restoreArmed, and is disarmed on
 * opening, on closing and when processing starts.
 */
#include "backoffice/TfamTmcServer.h"
#include "base/EngineText.h"

#include "catalogue/Catalogue.h"
#include "scalelink/PluImport.h"
#include "ui/StationHost.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TfamTmcServer* famTmcServer = nullptr;

namespace {

// Shown after the constructor runs and after each successful start; kRestore is the button text
// that disarmRestore puts back.
const QString kWaiting = u"等待连接..."_s;
const QString kRestore = u"恢复下载前的商品"_s;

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
    // Filled with ScaleLinkServer::localIpv4() at each opening; it can be selected with the mouse
    // so the address can be copied.
    m_lblIp = makeLabel(panel, {}, "address");
    m_lblIp->setObjectName(u"lblIp"_s);
    m_lblIp->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ipRow->addWidget(m_lblIp);
    ipRow->addStretch(1);

    m_lblHint = makeLabel(panel, kWaiting, "fieldLabel");
    m_lblHint->setObjectName(u"lblHint"_s);
    m_lblHint->setWordWrap(true);

    m_btnClose = new QPushButton(u"关闭"_s, panel);
    m_btnClose->setObjectName(u"btnClose"_s);
    m_btnClose->setProperty("role", u"primary"_s);
    m_btnClose->setMinimumSize(160, 56);

    m_btnRestore = new QPushButton(kRestore, panel);
    m_btnRestore->setObjectName(u"btnRestore"_s);
    m_btnRestore->setMinimumSize(240, 56);

    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(32, 32, 32, 32);
    col->setSpacing(16);
    col->addWidget(makeLabel(panel, u"条码秤对接收银系统说明："_s, "pageTitle"));
    col->addWidget(makeLabel(panel, u"1.选择大华条码秤协议"_s, "fieldLabel"));
    col->addLayout(ipRow);
    col->addWidget(makeLabel(panel, u"3.在收银软件中进行下传操作"_s, "fieldLabel"));
    col->addSpacing(16);
    col->addWidget(m_lblHint);
    col->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_btnRestore);
    buttons->addStretch(1);
    buttons->addWidget(m_btnClose);
    col->addLayout(buttons);

    // One card size on every screen, in the middle; long error texts wrap inside it.
    panel->setFixedSize(800, 560);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(48, 48, 48, 48);
    outer->addWidget(panel, 0, Qt::AlignCenter);

    // The server is a child of the widget, so Qt deletes it with the screen; the destructor still
    // disconnects and stops it first.
    m_server = new ScaleLinkServer(this);
    connect(m_server, &ScaleLinkServer::processingStarted, this, &TfamTmcServer::disarmRestore);
    connect(m_server, &ScaleLinkServer::statusChanged, this, &TfamTmcServer::setHint);
    // This connects signal to signal, so the server's downloadEnded is re-emitted unchanged as
    // this widget's own.
    connect(m_server, &ScaleLinkServer::downloadEnded, this, &TfamTmcServer::downloadEnded);
    connect(m_btnClose, &QPushButton::clicked, this, &TfamTmcServer::btnCloseClick);
    connect(m_btnRestore, &QPushButton::clicked, this, &TfamTmcServer::btnRestoreClick);
}

TfamTmcServer::~TfamTmcServer() {
    // The server goes with the screen; it must not report into labels already destroyed.
    disconnect(m_server, nullptr, this, nullptr);
    m_server->stop();
    if (famTmcServer == this)
        famTmcServer = nullptr;
}

void TfamTmcServer::setPort(quint16 port) {
    m_server->setPort(port);
}

quint16 TfamTmcServer::serverPort() const {
    return m_server->serverPort();
}

bool TfamTmcServer::isListening() const {
    return m_server->isListening();
}

void TfamTmcServer::famTmcServerInt() {
    // Each opening starts unarmed, so a confirmation left over from a previous visit cannot carry
    // over.
    disarmRestore();
    m_lblIp->setText(ScaleLinkServer::localIpv4());
    if (!m_server->start()) {
        // A port held by another program must not look like a waiting scale.
        setHint(engineErrorText(m_server->errorString()));
        return;
    }
    setHint(kWaiting);
}

void TfamTmcServer::btnRestoreClick() {
    // The first tap only arms the button and warns; nothing changes until a second tap while
    // armed.
    if (!m_restoreArmed) {
        m_restoreArmed = true;
        m_btnRestore->setText(u"确认恢复"_s);
        setHint(u"当前的全部商品将被最后一次下载前的商品替换。再按一次“确认恢复”执行。"_s);
        return;
    }
    // Disarmed before the restore runs, so the button shows its resting text whatever the outcome.
    disarmRestore();
    // An empty error string means the restore succeeded.
    const QString error = m_server->restoreProductsBeforeDownload();
    setHint(error.isEmpty() ? u"已恢复下载前的商品"_s : u"恢复失败："_s + error);
}

void TfamTmcServer::disarmRestore() {
    m_restoreArmed = false;
    m_btnRestore->setText(kRestore);
}

void TfamTmcServer::btnCloseClick() {
    disarmRestore();
    // Returns to sales before stopping the server; without a station host it only stops the
    // server.
    if (StationHost* host = station())
        host->returnToSales(this);
    m_server->stop();
}

// Forwards to the server's handling of one connection, identified by its socket descriptor.
void TfamTmcServer::tcpServerExecute(qintptr connection) {
    m_server->readConnection(connection);
}

void TfamTmcServer::tcpServerDisconnect(qintptr connection) {
    m_server->endConnection(connection);
}

void TfamTmcServer::setHint(const QString& text) {
    m_lblHint->setText(text);
    // The processing holds the UI thread; the status line must show now, not when it ends.
    if (m_lblHint->isVisible())
        m_lblHint->repaint();
}
