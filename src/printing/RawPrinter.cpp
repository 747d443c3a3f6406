/*
 * Sends a label in its printer language over a TCP socket or a device file, or hands cups: targets
 * to the CUPS scheduler. Channel hides the two transports behind write and read calls bounded by a
 * deadline. askStatus builds on those calls with statusQuery and takeStatusReply, and sendOver
 * combines a status question, the job write and a second question into one PrintOutcome. All of
 * this blocks, so sendRawAsync runs sendRaw on the global thread pool.
 */
#include "printing/RawPrinter.h"

#include "printing/CupsJobs.h"
#include "printing/PrinterStatus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QTcpSocket>
#include <QThreadPool>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// One way to a printer: a TCP socket or a device file.
class Channel {
public:
    virtual ~Channel() = default;
    virtual bool write(const QByteArray& bytes, QDeadlineTimer deadline) = 0;
    // Whatever the printer sent, waiting until deadline for something; empty on silence.
    virtual QByteArray read(QDeadlineTimer deadline) = 0;
    virtual bool answers() const = 0;
};

class SocketChannel : public Channel {
public:
    // Blocks up to ms for the connection and returns false on refusal or timeout.
    bool open(const QString& host, quint16 port, int ms) {
        m_socket.connectToHost(host, port);
        return m_socket.waitForConnected(ms);
    }
    // Disconnects gracefully so that queued bytes can still leave, waiting at most 500 ms.
    ~SocketChannel() override {
        if (m_socket.state() == QAbstractSocket::ConnectedState) {
            m_socket.disconnectFromHost();
            if (m_socket.state() != QAbstractSocket::UnconnectedState)
                m_socket.waitForDisconnected(500);
        }
    }
    // The whole job is queued at once and then flushed until the deadline. Each wait gets at least
    // 1 ms, so it is never 0 or the -1 that means no limit.
    bool write(const QByteArray& bytes, QDeadlineTimer deadline) override {
        if (m_socket.write(bytes) != bytes.size())
            return false;
        while (m_socket.bytesToWrite() > 0) {
            if (deadline.hasExpired() ||
                !m_socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
                return false;
        }
        return true;
    }
    // Waits only when nothing is already buffered, and may return empty once the deadline has
    // passed.
    QByteArray read(QDeadlineTimer deadline) override {
        if (m_socket.bytesAvailable() == 0 && !deadline.hasExpired())
            m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        return m_socket.readAll();
    }
    bool answers() const override { return true; }

private:
    QTcpSocket m_socket;
};

class DeviceChannel : public Channel {
public:
    bool open(const QString& path) {
        const QByteArray p = QFile::encodeName(path);
        struct stat st {};
        // A character device opened for reading and writing can answer (a USB printer class
        // device does); a plain file or a write-only device cannot.
        if (::stat(p.constData(), &st) == 0 && S_ISCHR(st.st_mode)) {
            // Opened non-blocking so that write and read can keep their deadlines through poll.
            m_fd = ::open(p.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            m_answers = m_fd >= 0;
        }
        // Anything else, including a character device that refused read-write, is opened
        // write-only for appending, and then it cannot answer.
        if (m_fd < 0)
            m_fd = ::open(p.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_APPEND);
        return m_fd >= 0;
    }
    ~DeviceChannel() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool write(const QByteArray& bytes, QDeadlineTimer deadline) override {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            // A zero-byte write, EAGAIN or EINTR is retried after poll waits for room in slices of
            // at most 100 ms. A partial write continues from done.
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (deadline.hasExpired())
                return false;
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, int(qMin<qint64>(100, qMax<qint64>(1, deadline.remainingTime()))));
        }
        return true;
    }
    QByteArray read(QDeadlineTimer deadline) override {
        QByteArray got;
        // Polls in slices of at most 100 ms and returns as soon as any bytes arrive, not only once
        // a whole answer is in.
        while (got.isEmpty() && !deadline.hasExpired()) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(qMin<qint64>(100, qMax<qint64>(1, deadline.remainingTime())))) > 0) {
                char buf[256];
                const ssize_t n = ::read(m_fd, buf, sizeof buf);
                if (n > 0)
                    got.append(buf, n);
            }
        }
        return got;
    }
    bool answers() const override { return m_answers; }

private:
    int m_fd = -1;
    bool m_answers = false;
};

// Asks the printer for its status; nothing when it has no way to answer or stays silent.
std::optional<PrinterFault> askStatus(Channel& channel, PrinterLanguage language, int ms) {
    const QByteArray query = statusQuery(language);
    // A language with no query, or a channel that cannot answer, counts as silence rather than as
    // a fault.
    if (query.isEmpty() || !channel.answers())
        return std::nullopt;
    QDeadlineTimer deadline(ms);
    if (!channel.write(query, deadline))
        return std::nullopt;
    QByteArray buffer;
    // Reads accumulate because an answer can arrive in pieces, and every read shares the one
    // deadline of ms.
    while (!deadline.hasExpired()) {
        buffer += channel.read(deadline);
        if (auto fault = takeStatusReply(language, buffer))
            return fault;
    }
    return std::nullopt;
}

PrintOutcome sendOver(Channel& channel, const PrinterSetup& setup, const QByteArray& job) {
    const std::optional<PrinterFault> before = askStatus(channel, setup.language, setup.confirmMs);
    if (before && *before != PrinterFault::None)
        return PrintOutcome::failed(printerFaultText(*before));
    // The job gets jobTimeoutS to leave (for example 30 s), separate from the confirmMs given to
    // each status question.
    if (!channel.write(job, QDeadlineTimer(qint64(setup.jobTimeoutS) * 1000)))
        return PrintOutcome::failed(u"打印机连接中断，未打印"_s);
    if (!before)
        return PrintOutcome::unconfirmed();
    // For example, None before the job and PaperOut after it gives Failed.
    const std::optional<PrinterFault> after = askStatus(channel, setup.language, setup.confirmMs);
    if (!after)
        return PrintOutcome::unconfirmed();
    if (*after != PrinterFault::None)
        return PrintOutcome::failed(printerFaultText(*after));
    return PrintOutcome::done();
}

} // namespace

PrintOutcome sendRaw(const PrinterSetup& setup, const QByteArray& job) {
    // An empty job is refused before any connection is opened.
    if (job.isEmpty())
        return PrintOutcome::failed(u"标签内容为空，未打印"_s);
    switch (setup.kind) {
    case PrinterSetup::Target::Socket: {
        SocketChannel channel;
        // The connect wait is at least 3 s: confirmMs 2000 gives 3000, and confirmMs 5000 gives
        // 5000.
        if (!channel.open(setup.host, setup.port, qMax(setup.confirmMs, 3000)))
            return PrintOutcome::failed(printerFaultText(PrinterFault::Unreachable));
        return sendOver(channel, setup, job);
    }
    case PrinterSetup::Target::Device: {
        DeviceChannel channel;
        if (!channel.open(setup.target))
            return PrintOutcome::failed(printerFaultText(PrinterFault::Unreachable));
        return sendOver(channel, setup, job);
    }
    case PrinterSetup::Target::CupsRaw:
        return printThroughCups(setup.cupsPrinter, job, "application/vnd.cups-raw", setup.jobTimeoutS);
    // A System setup is not in a label language, so it falls through to the failure below.
    case PrinterSetup::Target::System:
        break;
    }
    return PrintOutcome::failed(u"打印机未设置为标签语言，未打印"_s);
}

void sendRawAsync(const PrinterSetup& setup, const QByteArray& job, QObject* receiver,
                  std::function<void(const PrintOutcome&)> done) {
    QPointer<QObject> target(receiver);
    // The QPointer is checked on the pool thread. A receiver deleted after that check still gets
    // no call, because Qt drops a queued call whose context object is gone.
    QThreadPool::globalInstance()->start([setup, job, target, done = std::move(done)] {
        const PrintOutcome outcome = sendRaw(setup, job);
        if (target)
            QMetaObject::invokeMethod(
                target.data(), [done, outcome] { done(outcome); }, Qt::QueuedConnection);
    });
}
