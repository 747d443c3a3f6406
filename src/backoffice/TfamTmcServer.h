#pragma once

#include "scalelink/PluLine.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QTcpServer;
class QTcpSocket;

// The barcode-scale link: stands in for a Dahua barcode scale on port 4001 so that point-of-sale
// software can download its products to the station. Sockets run non-blocking on the UI thread's
// event loop, so the received lines have one owner and the catalogue work is serialized with the
// screens' by construction.
//
// One connection is one download: its product records are collected as they arrive, each line is
// acknowledged at once, and when the peer closes the connection the records replace the whole
// product table in one transaction. Connections open at the same time are separate downloads.
class TfamTmcServer : public QWidget {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 4001;

    explicit TfamTmcServer(QWidget* parent = nullptr);
    ~TfamTmcServer() override;
    TfamTmcServer(const TfamTmcServer&) = delete;
    TfamTmcServer& operator=(const TfamTmcServer&) = delete;

    // Production listens on 4001; tests pick another port (0: any free one). Takes effect at the
    // next start of the server.
    void pSetPort(quint16 port);
    // The port listened on, 0 while stopped.
    quint16 serverPort() const;
    bool isListening() const;

    // Prepares the screen after it is shown: own address, server started, status line reset.
    void famTmcServerInt();
    // Leaves the screen for the sales screen and stops the server.
    void btnCloseClick();

    // Reads what the connection has delivered, collecting records and acknowledging every line.
    void tcpServerExecute(QTcpSocket* connection);
    // The connection has ended: its records, if any, replace the product table.
    void tcpServerDisconnect(QTcpSocket* connection);

    // How long the processing of the last finished download held the UI thread.
    qint64 lastProcessingMs() const { return m_processingMs; }

    // "恢复下载前的商品": the first tap asks for confirmation, the second puts the products of before
    // the last download back.
    void btnRestoreClick();

    // The station's first local IPv4 address (loopback only when there is no other).
    static QString fLocalIpv4();

Q_SIGNALS:
    // Emitted at the end of every connection; records is 0 when it delivered no product record
    // (the catalogue is then untouched and status empty), otherwise status is the final status line.
    void downloadEnded(int records, const QString& status);

private:
    struct Connection {
        PluLineReader reader;
        QStringList pvPluLst; // product record lines received and not yet processed
    };

    void pNewConnection();
    void pStopServer();
    void pSetHint(const QString& text);
    void pDisarmRestore();

    QLabel* lblIp = nullptr;
    QLabel* lblHint = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnRestore = nullptr;
    bool m_restoreArmed = false;
    QTcpServer* tcpServer = nullptr;
    QHash<QTcpSocket*, Connection> m_connections;
    quint16 m_port = kPort;
    qint64 m_processingMs = 0;
};

// The screen's frame variable: set when the frame is created, cleared by its destructor.
extern TfamTmcServer* famTmcServer;
