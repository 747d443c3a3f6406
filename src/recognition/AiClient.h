#pragma once

#include "recognition/AiProtocol.h"
#include "recognition/ServiceProcess.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QTcpSocket;
class QTimer;

// The station's side of the recognition service: it starts the service program, sends the
// one-line commands on idTcpAI and polls the replies on the UI thread. The main window owns one,
// forwards its own fSendAi / pStartAiServer / pReceiveAiData to it, routes the reply sink to
// the sales screen and turns the client's signals into messages for the clerk.
class AiClient : public QObject {
    Q_OBJECT

public:
    // Receives the trimmed "data3" of every recognition reply.
    using ReplySink = std::function<void(const QString& data3)>;

    static constexpr quint16 kServicePort = 9999;
    static constexpr int kPollMs = 50;
    // The connect is made on the UI thread. On loopback the system accepts or refuses it inside the
    // connect call itself, so a short wait settles every healthy case; a service that listens but
    // never accepts holds the screen this long per command, not seconds.
    static constexpr int kConnectWaitMs = 50;

    explicit AiClient(QObject* parent = nullptr);
    ~AiClient() override;
    AiClient(const AiClient&) = delete;
    AiClient& operator=(const AiClient&) = delete;

    // Makes sure the service runs (starting it when startYn); false when recognition is off or
    // the service is not running afterwards.
    bool pStartAiServer(bool startYn);
    // Sends one command; empty when it was sent, otherwise the reason.
    QString fSendAi(const QString& oper, const QString& data1, const QString& data2, const QString& data3);
    // true schedules the 50 ms reply poller (once; a second call changes nothing), false cancels it.
    void pReceiveAiData(bool startYn);
    // One pass of the poller. It also runs as soon as reply bytes arrive while the poller is on.
    void pDoAiReply();
    QString pvAiOper() const { return m_aiOper; }

    // Set once the sales screen exists, cleared when it goes: replies are read only while a sink
    // is set.
    void setReplySink(ReplySink sink);

    // The station uses KAVRIX/oculon/oculon with no arguments and 127.0.0.1:9999; tests give
    // their own program, arguments and port here.
    void setServiceProgram(const QString& program, const QStringList& arguments = {});
    void setServiceAddress(const QString& host, quint16 port);
    QString serviceProgram() const;

    QTcpSocket* idTcpAI() const { return m_socket; }
    bool isPolling() const;
    // Process id of the service program this client last started, 0 when it started none.
    qint64 lastStartedPid() const { return m_lastStartedPid; }

Q_SIGNALS:
    // Something the clerk should hear about the service, at the moment it happens: "AI 文件不存在"
    // when the service is to be started and its program is not there, "服务已断开" when a command
    // cannot go out because the service is not running. The main window decides how to show it.
    void serviceProblem(const QString& text);

private:
    void onReadyRead();
    void dropConnection();
    void pullArrived();
    void forgetReceived();

    QTcpSocket* m_socket;
    QTimer* m_poller;
    ReplySink m_sink;
    QString m_aiOper;

    QString m_program; // empty: the station's own place
    QStringList m_arguments;
    QString m_host;
    quint16 m_port = kServicePort;
    qint64 m_lastStartedPid = 0;
    ServiceProcess m_service;

    // Bytes taken from the socket while replies are read, up to the first line not yet complete.
    QByteArray m_in;
    AiProtocol::ReplyLineReader m_reader;
    bool m_busy = false;
    bool m_passQueued = false;
};
