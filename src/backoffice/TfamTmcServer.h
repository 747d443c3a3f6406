#pragma once

#include "scalelink/ScaleLinkServer.h"

#include <QWidget>

class QLabel;
class QPushButton;

// The barcode-scale link screen: shows the station's address and what its ScaleLinkServer
// reports (the server on port 4001 that takes point-of-sale downloads), and offers to put back
// the products of before the last download.
class TfamTmcServer : public QWidget {
    Q_OBJECT
public:
    static constexpr quint16 kPort = ScaleLinkServer::kPort;

    explicit TfamTmcServer(QWidget* parent = nullptr);
    ~TfamTmcServer() override;
    TfamTmcServer(const TfamTmcServer&) = delete;
    TfamTmcServer& operator=(const TfamTmcServer&) = delete;

    // Production listens on 4001; tests pick another port (0: any free one). Takes effect at the
    // next start of the server.
    void setPort(quint16 port);
    // The port listened on, 0 while stopped.
    quint16 serverPort() const;
    bool isListening() const;

    // Prepares the screen after it is shown: own address, server started, status line reset.
    void famTmcServerInt();
    // Leaves the screen for the sales screen and stops the server.
    void btnCloseClick();

    // Reads what the connection has delivered, collecting records and acknowledging every line.
    void tcpServerExecute(qintptr connection);
    // The connection has ended: its records, if any, replace the product table.
    void tcpServerDisconnect(qintptr connection);

    // How long the processing of the last finished download held the UI thread.
    qint64 lastProcessingMs() const { return m_server->lastProcessingMs(); }

    ScaleLinkServer* server() const { return m_server; }

    // "恢复下载前的商品": the first tap asks for confirmation, the second puts the products of before
    // the last download back.
    void btnRestoreClick();

Q_SIGNALS:
    // Emitted at the end of every connection; records is 0 when it delivered no product record
    // (the catalogue is then untouched and status empty) or when the download was broken off
    // (status ScaleLinkServer::kInterrupted), otherwise status is the final status line.
    void downloadEnded(int records, const QString& status);

private:
    void setHint(const QString& text);
    void disarmRestore();

    QLabel* m_lblIp = nullptr;
    QLabel* m_lblHint = nullptr;
    QPushButton* m_btnClose = nullptr;
    QPushButton* m_btnRestore = nullptr;
    bool m_restoreArmed = false;
    ScaleLinkServer* m_server = nullptr;
};

// The screen's frame variable: set when the frame is created, cleared by its destructor.
extern TfamTmcServer* famTmcServer;
