#pragma once

#include "scalelink/PluLine.h"

#include <QHash>
#include <QObject>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

// The barcode-scale link without its screen: stands in for a Dahua barcode scale so that
// point-of-sale software can download its products to the station. Sockets run non-blocking on
// the event loop of the thread that owns the server (the UI thread in the station), so the
// received lines have one owner and the catalogue work is serialized with the screens' by
// construction.
//
// One connection is one download: its product records are collected as they arrive, each line is
// acknowledged at once, and when the peer closes the connection the records replace the whole
// product table in one transaction. Connections open at the same time are separate downloads.
// What happens is reported through signals; showing it is the screen's business.
class ScaleLinkServer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 4001;

    explicit ScaleLinkServer(QObject* parent = nullptr);
    ~ScaleLinkServer() override;
    ScaleLinkServer(const ScaleLinkServer&) = delete;
    ScaleLinkServer& operator=(const ScaleLinkServer&) = delete;

    // Production listens on 4001; tests pick another port (0: any free one). Takes effect at the
    // next start.
    void setPort(quint16 port);
    // The port listened on, 0 while stopped.
    quint16 serverPort() const;
    bool isListening() const;

    // Listens on every local address, IPv4 and (where the system has it) IPv6; true when it
    // listens, already or now. Otherwise errorString() tells why.
    bool start();
    QString errorString() const;
    // Stops listening and drops every open connection: an interrupted download is incomplete
    // and never written over the catalogue.
    void stop();

    // Reads what the connection has delivered, collecting records and acknowledging every line.
    void readConnection(QTcpSocket* connection);
    // The connection has ended: its records, if any, replace the product table.
    void endConnection(QTcpSocket* connection);

    // Puts back the products of before the last download. Returns an empty text or the reason.
    QString restoreProductsBeforeDownload();

    // How long the processing of the last finished download took.
    qint64 lastProcessingMs() const { return m_processingMs; }

    // The station's first local IPv4 address (loopback only when there is no other).
    static QString localIpv4();

Q_SIGNALS:
    // A connection ended with product records: they are about to replace the catalogue.
    void processingStarted(int lines);
    // A status line for the clerk: progress while the records are written, then the outcome.
    // Emitted on the owner's thread while it works, so a receiver may repaint at once.
    void statusChanged(const QString& text);
    // Emitted at the end of every connection; records is 0 when it delivered no product record
    // (the catalogue is then untouched and status empty), otherwise status is the final status line.
    void downloadEnded(int records, const QString& status);

private:
    struct Connection {
        PluLineReader reader;
        QStringList pvPluLst; // product record lines received and not yet processed
    };

    void acceptConnection();

    QTcpServer* m_tcpServer = nullptr;
    QHash<QTcpSocket*, Connection> m_connections;
    quint16 m_port = kPort;
    qint64 m_processingMs = 0;
};
