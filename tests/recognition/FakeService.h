#pragma once

#include "support/WaitUntil.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>

// The service end of the connection, on loopback in the test's own thread: it accepts, records
// what the station sends and writes whatever reply bytes a test gives it.
class FakeService {
public:
    FakeService() { listen(0); }

    bool listen(quint16 port) { return m_server.listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return m_server.serverPort(); }
    void stop() {
        m_server.close();
        for (QTcpSocket* s : std::as_const(m_peers))
            s->abort();
    }

    // Takes every connection made so far; returns how many there have been in all.
    int connections() {
        while (m_server.hasPendingConnections() || m_server.waitForNewConnection(0)) {
            QTcpSocket* s = m_server.nextPendingConnection();
            if (!s)
                break;
            m_peers << s;
        }
        return int(m_peers.size());
    }
    QTcpSocket* peer() {
        connections();
        return m_peers.isEmpty() ? nullptr : m_peers.last();
    }

    // Everything the latest connection has delivered after its first line (the hello, which the
    // real service takes for itself) within msecs (waiting for at least `atLeast` bytes).
    QByteArray received(int atLeast = 1, int msecs = 2000) {
        QElapsedTimer t;
        t.start();
        QByteArray got;
        while (true) {
            if (QTcpSocket* s = peer()) {
                s->waitForReadyRead(10);
                QByteArray& in = m_unread[s];
                in += s->readAll();
                if (!m_firstLines.contains(s) && in.contains('\n')) {
                    const qsizetype lf = in.indexOf('\n');
                    m_firstLines.insert(s, in.left(lf + 1));
                    in.remove(0, lf + 1);
                }
                if (m_firstLines.contains(s)) {
                    got += in;
                    in.clear();
                }
            } else {
                QTest::qSleep(5);
            }
            if (got.size() >= atLeast || t.elapsed() > msecs)
                return got;
        }
    }

    // The first line of the latest connection (with its LF); empty while none has come.
    QByteArray firstLine() {
        received(0, 0);
        QTcpSocket* s = peer();
        return s ? m_firstLines.value(s) : QByteArray();
    }

    void send(const QByteArray& bytes) {
        QTcpSocket* s = peer();
        if (!s)
            return;
        s->write(bytes);
        while (s->bytesToWrite() > 0 && s->waitForBytesWritten(2000)) {
        }
    }

private:
    QTcpServer m_server;
    QList<QTcpSocket*> m_peers; // children of nobody; the server deletes its own on destruction
    QHash<QTcpSocket*, QByteArray> m_firstLines;
    QHash<QTcpSocket*, QByteArray> m_unread; // after the first line, not yet handed out
};
