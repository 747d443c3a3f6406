#pragma once

#include "scalelink/PluLine.h"

#include <QObject>
#include <QStringList>

#include <map>
#include <memory>

class QSocketNotifier;
class QTcpServer;
class QTimer;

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
//
// A download counts only when it is complete: the peer closed its end in order (FIN) after a
// whole last line. A reset, a last line without its LF, or a peer that goes quiet in the middle
// of a line for kMidLineQuietMs throws away everything the connection delivered, and the
// catalogue stays as it was. Qt's socket reports a reset as an ordinary close, so the server
// reads the accepted descriptors itself: recv() gives 0 at a FIN and ECONNRESET at a reset.
class ScaleLinkServer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 4001;
    // How long a peer may stay silent with a line begun and not finished before the download
    // counts as broken off. Between lines a peer may wait as long as it likes.
    static constexpr int kMidLineQuietMs = 10000;
    static inline const QString kInterrupted = QStringLiteral("下载中断，商品未更改");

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

    // Tests shorten the quiet period; takes effect for connections accepted afterwards.
    void setMidLineQuietMs(int ms);

    // Connections are known by their accepted descriptor.
    // Reads what the connection has delivered, collecting records and acknowledging every line;
    // at its end the download is taken or discarded (see above).
    void readConnection(qintptr connection);
    // The peer closed the connection in order: its records, if any, replace the product table,
    // unless the last line is unfinished.
    void endConnection(qintptr connection);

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
    // (the catalogue is then untouched and status empty) or when the download was broken off
    // (status kInterrupted), otherwise status is the final status line.
    void downloadEnded(int records, const QString& status);

private:
    struct Connection {
        int fd = -1;
        QSocketNotifier* readable = nullptr;
        QSocketNotifier* writable = nullptr; // on only while answers wait for room
        QTimer* quiet = nullptr;             // runs while a line is begun and not finished
        QByteArray unsent;                   // answers the system did not take yet
        bool receivedAny = false;
        PluLineReader reader;
        QStringList pvPluLst; // product record lines received and not yet processed
        ~Connection();
    };
    enum class End { Clean, Broken };

    void acceptConnection(qintptr descriptor);
    void flush(qintptr connection);
    void finish(qintptr connection, End how);
    void process(const QStringList& lines);

    QTcpServer* m_tcpServer = nullptr;
    std::map<qintptr, std::unique_ptr<Connection>> m_connections;
    quint16 m_port = kPort;
    int m_midLineQuietMs = kMidLineQuietMs;
    qint64 m_processingMs = 0;
};
