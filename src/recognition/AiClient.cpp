#include "recognition/AiClient.h"
#include "base/StationSettings.h"

#include "base/AppFolder.h"
#include "base/Messages.h"
#include "base/uGlobal.h"

#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Sets a flag for the length of a scope and puts back what it held before.
class BusyScope {
public:
    explicit BusyScope(bool& flag) : m_flag(flag), m_before(flag) { m_flag = true; }
    ~BusyScope() { m_flag = m_before; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& m_flag;
    bool m_before;
};

} // namespace

AiClient::AiClient(QObject* parent)
    : QObject(parent), m_socket(new QTcpSocket(this)), m_poller(new QTimer(this)), m_host(u"127.0.0.1"_s) {
    m_socket->setObjectName(u"idTcpAI"_s);
    // Bounds what a service can pile up while replies are not being read; the reader then drops
    // whatever line would not fit.
    m_socket->setReadBufferSize(AiProtocol::kMaxReplyLine + 64 * 1024);
    m_poller->setObjectName(u"tmrAiReply"_s);
    m_poller->setInterval(kPollMs);
    connect(m_poller, &QTimer::timeout, this, &AiClient::pDoAiReply);
    connect(m_socket, &QTcpSocket::readyRead, this, &AiClient::onReadyRead);
}

AiClient::~AiClient() {
    m_poller->stop();
    m_sink = nullptr;
    m_socket->disconnect(this);
    m_socket->abort();
}

void AiClient::setReplySink(ReplySink sink) {
    m_sink = std::move(sink);
}

void AiClient::setServiceProgram(const QString& program, const QStringList& arguments) {
    m_program = program;
    m_arguments = arguments;
}

void AiClient::setServiceAddress(const QString& host, quint16 port) {
    m_host = host;
    m_port = port;
}

QString AiClient::serviceProgram() const {
    if (!m_program.isEmpty())
        return m_program;
    return fGetAppPath(u"KAVRIX/oculon"_s) + u"oculon"_s;
}

bool AiClient::isPolling() const {
    return m_poller->isActive();
}

bool AiClient::pStartAiServer(bool startYn) {
    if (!settings().recognition) {
        dropConnection();
        return false;
    }
    const QString program = serviceProgram();
    const QFileInfo info(program);
    // Known by its name in the process list only: a service started from another folder counts.
    const QString name = info.fileName();
    if (m_service.isRunning(name))
        return true;
    if (!startYn)
        return false;
    if (!info.exists()) {
        Q_EMIT serviceProblem(u"AI 文件不存在"_s);
        return false;
    }
    // Detached, so that it outlives the station; it inherits none of the station's open files.
    QProcess service;
    service.setProgram(info.absoluteFilePath());
    service.setArguments(m_arguments);
    service.setWorkingDirectory(info.absolutePath());
    service.setStandardInputFile(QProcess::nullDevice());
    service.setStandardOutputFile(QProcess::nullDevice());
    service.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (service.startDetached(&pid)) {
        m_lastStartedPid = pid;
        m_service.remember(name, pid);
    }
    return m_service.isRunning(name);
}

QString AiClient::fSendAi(const QString& oper, const QString& data1, const QString& data2,
                          const QString& data3) {
    BusyScope busy(m_busy);
    m_aiOper = oper.trimmed();
    if (m_aiOper.isEmpty())
        return u"操作类型不能为空"_s;

    if (!pStartAiServer(true)) {
        Q_EMIT serviceProblem(u"服务已断开"_s);
        dropConnection();
        return u"服务已断开"_s;
    }

    // Notice a connection the service has closed before writing into it.
    pullArrived();
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        // Lines left from a connection that is gone answer nothing asked on the new one.
        forgetReceived();
        m_socket->abort();
        m_socket->connectToHost(m_host, m_port, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
        if (!m_socket->waitForConnected(kConnectWaitMs)) {
            const QString message = m_socket->errorString();
            dropConnection();
            return message;
        }
        // The service takes no command on a connection before this line.
        const QByteArray hello =
            AiProtocol::helloLine(AiProtocol::readToken(QFileInfo(serviceProgram()).absolutePath()));
        if (m_socket->write(hello) != hello.size()) {
            const QString message = m_socket->errorString();
            dropConnection();
            return message;
        }
    }

    const std::optional<QByteArray> line = AiProtocol::commandLine(m_aiOper, data1, data2, data3);
    if (!line)
        return u"操作类型不正确"_s;

    QString result;
    if (m_socket->write(*line) != line->size()) {
        result = m_socket->errorString();
    } else {
        m_socket->flush();
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            result = m_socket->errorString();
    }
    if (!result.isEmpty())
        dropConnection();

    // Reply bytes that came in while this ran wait for a pass; do not leave them to the timer.
    if (isPolling() && m_socket->bytesAvailable() > 0 && !m_passQueued) {
        m_passQueued = true;
        QMetaObject::invokeMethod(this, &AiClient::onReadyRead, Qt::QueuedConnection);
    }
    return result;
}

void AiClient::pReceiveAiData(bool startYn) {
    if (!startYn) {
        m_poller->stop();
        return;
    }
    if (!m_poller->isActive())
        m_poller->start();
}

void AiClient::onReadyRead() {
    m_passQueued = false;
    if (!isPolling())
        return;
    if (m_busy) {
        // Arrived during a send or inside a pass; run a pass of its own once that is over.
        if (!m_passQueued) {
            m_passQueued = true;
            QMetaObject::invokeMethod(this, &AiClient::onReadyRead, Qt::QueuedConnection);
        }
        return;
    }
    pDoAiReply();
}

void AiClient::pDoAiReply() {
    if (m_busy)
        return;
    BusyScope busy(m_busy);

    if (!pStartAiServer(true)) {
        dropConnection();
        return;
    }
    pullArrived();
    // A service that answered and then closed has still answered: what arrived is read.
    const bool connected = m_socket->state() == QAbstractSocket::ConnectedState ||
                           m_socket->bytesAvailable() > 0 || m_in.contains('\n');
    if (!connected)
        return;
    if (!AiProtocol::isReadingOper(m_aiOper) || !m_sink)
        return;

    m_in += m_socket->readAll();
    QStringList results;
    qsizetype pos = 0;
    while (pos < m_in.size()) {
        const AiProtocol::ReplyLineReader::Result r = m_reader.next(QByteArrayView(m_in).sliced(pos));
        pos += r.consumed;
        // An incomplete line waits for later passes; a line too long ends the pass like one that
        // is not JSON.
        if (r.status != AiProtocol::ReplyLineReader::Status::Line)
            break;
        if (r.line.isEmpty())
            continue;
        const std::optional<AiProtocol::Reply> reply = AiProtocol::parseReply(r.line);
        if (!reply)
            break;
        fGetAppPath(u"KAVRIX/oculon/api/pic"_s);
        if (!reply->data3.isEmpty())
            results << reply->data3;
    }
    m_in.remove(0, pos);

    // Handed over once the buffer is settled, so that a sink that sends a command cannot disturb it.
    for (const QString& data3 : std::as_const(results)) {
        const ReplySink sink = m_sink;
        if (sink)
            sink(data3);
    }
}

void AiClient::pullArrived() {
    // Moves what the service has sent into the socket's buffer without waiting, and notices a
    // connection closed by the service.
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->waitForReadyRead(0);
}

void AiClient::forgetReceived() {
    m_in.clear();
    m_reader.reset();
}

void AiClient::dropConnection() {
    forgetReceived();
    m_socket->abort();
}
