#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

// A small HTTP server on loopback standing in for the cloud picture service: it reads each
// envelope (checking its form), answers pages through a handler, and serves pictures:
//   GET /pic/<anything>.png   a small PNG
//   GET /pic/bad              200 with a body that is no picture
//   GET /pic/missing          404 with an HTML body
//   GET /pic/slow...          never answers (the thumbnail stays pending)
class CloudStandIn : public QObject {
    Q_OBJECT
public:
    struct Reply {
        int status = 200;
        QByteArray body;
    };
    // Receives the decoded inner request of each page request.
    using PageHandler = std::function<Reply(const QJsonObject& inner)>;

    CloudStandIn();
    QString address() const; // http://127.0.0.1:port/

    void setPageHandler(PageHandler h) { m_handler = std::move(h); }
    // A service with the given number of pages of 30 pictures (the last one may be shorter).
    static Reply pages(const QJsonObject& inner, int totalPages, const QString& base, int lastPageCount = 30);

    QList<QByteArray> envelopes;  // raw bodies of the page requests
    QList<QJsonObject> inners;    // their decoded inner requests
    QStringList envelopeProblems; // anything about an envelope's form that is wrong
    QStringList pictureRequests;  // paths of picture GETs

private:
    void serve(QTcpSocket* s);
    void checkEnvelope(const QByteArray& body);

    QTcpServer m_server;
    PageHandler m_handler;
};
