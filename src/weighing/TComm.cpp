// One file on purpose: the serial line's whole life (open, termios, the reader thread, reopening a
// line that went away, closing) shares its state and its locking; split, the lock order between
// the reader and the UI thread would no longer be visible in one place.
#include "weighing/TComm.h"

#include <QMetaObject>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

// --- system call seam -------------------------------------------------------------------------

SerialSys defaultSerialSys() {
    SerialSys s;
    s.open = [](const char* path, int flags) { return ::open(path, flags); };
    s.read = [](int fd, void* buf, size_t count) { return ::read(fd, buf, count); };
    s.write = [](int fd, const void* buf, size_t count) { return ::write(fd, buf, count); };
    s.eventfd = [] { return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); };
    s.tcsetattr = [](int fd, int action, const termios* settings) {
        return ::tcsetattr(fd, action, settings);
    };
    return s;
}

SerialSys& serialSys() {
    static SerialSys calls = defaultSerialSys();
    return calls;
}

QString commDevicePath(const QString& commName) {
    const QString name = commName.trimmed();
    if (name.startsWith(u'/'))
        return name;
    static const QRegularExpression com(u"^COM([0-9]+)$"_s, QRegularExpression::CaseInsensitiveOption);
    const auto m = com.match(name);
    if (m.hasMatch()) {
        const int n = m.captured(1).toInt();
        if (n >= 1)
            return u"/dev/ttyS%1"_s.arg(n - 1);
        return {};
    }
    if (name.isEmpty() || name.contains(u'/'))
        return {};
    return u"/dev/"_s + name; // ttyUSB0 and the like
}

// --- what the threads share -------------------------------------------------------------------

namespace {

// A line thread whose end the owner can wait for with a limit; std::thread alone cannot.
struct ThreadSlot {
    std::thread thread;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> ended{false}; // readable without the lock

    void markDone() {
        std::lock_guard lock(m);
        done = true;
        ended = true;
        cv.notify_all();
    }
    // True when the thread ended in time (and has been joined); otherwise it is left to finish
    // on its own and keeps its share of the link alive until then.
    bool finish(std::chrono::milliseconds limit) {
        if (!thread.joinable())
            return true;
        std::unique_lock lock(m);
        const bool inTime = cv.wait_for(lock, limit, [this] { return done; });
        lock.unlock();
        if (inTime)
            thread.join();
        else
            thread.detach();
        return inTime;
    }
};

void signalFd(int fd) {
    const quint64 one = 1;
    [[maybe_unused]] const auto n = ::write(fd, &one, sizeof one);
}

void drainFd(int fd) {
    quint64 v = 0;
    [[maybe_unused]] const auto n = ::read(fd, &v, sizeof v);
}

// Raises the calling thread above the program's other threads, so that a burst is read promptly
// while the screens are busy; without the privilege it stays as it is.
void raiseThreadPriority(int levels) {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0); // 0: the calling thread on this platform
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, 0, nice - levels);
}

timespec toTimespec(Clock::duration d) {
    if (d < Clock::duration::zero())
        d = Clock::duration::zero();
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d - s);
    return timespec{static_cast<time_t>(s.count()), static_cast<long>(ns.count())};
}

} // namespace

struct TComm::Link {
    int fd = -1;
    int closeFd = -1; // the close event: readable once set
    int wakeFd = -1;  // new write requests

    std::atomic<bool> closing{false};
    std::atomic<bool> sendDataEmpty{true};
    std::atomic<bool> ignoreNull{false};
    std::atomic<quint32> readInterval{0};
    std::atomic<quint32> readTotalMultiplier{0};
    std::atomic<quint32> readTotalConstant{0};

    std::mutex queueMutex;
    std::deque<QByteArray> queue;

    // Notices go to the component while it listens; an abandoned thread finds it gone.
    std::mutex sinkMutex;
    TComm* sink = nullptr;

    ThreadSlot reader;
    ThreadSlot writer;

    ~Link() {
        for (int f : {fd, closeFd, wakeFd})
            if (f >= 0)
                ::close(f);
    }

    bool post(int code, quint32 value = 0, QByteArray buffer = {}) {
        std::lock_guard lock(sinkMutex);
        if (!sink)
            return false;
        TComm* target = sink;
        return QMetaObject::invokeMethod(
            target, [target, code, value, buffer] { target->DispatchNotice(code, value, buffer); },
            Qt::QueuedConnection);
    }
    void postHangup() { post(NoticeHangup); }

    bool closeSet() const { return closing.load(); }

    void readLoop();
    void writeLoop();
    bool sendQueuedBuffer(const QByteArray& data);
    bool handleCommEvent(serial_icounter_struct& last);
};

// --- receive thread ---------------------------------------------------------------------------

// Line errors and modem changes have no wait of their own on this platform: the driver's
// counters are compared whenever the thread wakes (and at least every 200 ms while idle).
bool TComm::Link::handleCommEvent(serial_icounter_struct& last) {
    serial_icounter_struct now{};
    if (::ioctl(fd, TIOCGICOUNT, &now) != 0)
        return true;
    quint32 errors = 0;
    if (now.overrun != last.overrun)
        errors |= CommError::Overrun;
    if (now.buf_overrun != last.buf_overrun)
        errors |= CommError::RxOver;
    if (now.parity != last.parity)
        errors |= CommError::RxParity;
    if (now.frame != last.frame)
        errors |= CommError::Frame;
    if (now.brk != last.brk)
        errors |= CommError::Break;
    quint32 modem = 0;
    if (now.dcd != last.dcd)
        modem |= 8;
    if (now.rng != last.rng)
        modem |= 4;
    last = now;
    if (errors && !post(NoticeError, errors))
        return false;
    if (modem && !post(NoticeModem, modem))
        return false;
    return true;
}

void TComm::Link::readLoop() {
    SerialSys& sys = serialSys();
    std::array<char, 2048> buf{};
    serial_icounter_struct counters{};
    const bool haveCounters = ::ioctl(fd, TIOCGICOUNT, &counters) == 0;

    // Reads what is there into buf from n on; false ends the thread (device gone or closed).
    auto readMore = [&](int& n, short revents) -> bool {
        const ssize_t k = sys.read(fd, buf.data() + n, buf.size() - static_cast<size_t>(n));
        if (k > 0) {
            int got = static_cast<int>(k);
            if (ignoreNull.load()) {
                char* begin = buf.data() + n;
                got = static_cast<int>(std::remove(begin, begin + got, '\0') - begin);
            }
            n += got;
            return true;
        }
        if (k < 0 && errno == EINTR)
            return true;
        if (k < 0 && errno == EAGAIN && !(revents & (POLLHUP | POLLERR)))
            return true;
        if (k < 0 && errno == EBADF)
            return false; // closed under us: the normal end
        postHangup();     // end of file, an I/O error or a hang-up with nothing to read: the device went away
        return false;
    };

    for (;;) {
        int n = 0;
        const quint32 mult = readTotalMultiplier.load(), konst = readTotalConstant.load();
        const bool totalLimit = mult != 0 || konst != 0;
        // At most a day, so that absurd settings cannot overflow the clock.
        const auto total =
            std::chrono::milliseconds(std::min<quint64>(quint64(mult) * buf.size() + konst, 86400000));
        auto totalDeadline = Clock::now() + total;

        // Wait for the first byte.
        while (n == 0) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {closeFd, POLLIN, 0}};
            timespec ts{};
            timespec* limit = nullptr;
            if (haveCounters) {
                ts = toTimespec(std::chrono::milliseconds(200));
                limit = &ts;
            }
            if (totalLimit) {
                const auto left = totalDeadline - Clock::now();
                if (!limit || left < std::chrono::milliseconds(200))
                    ts = toTimespec(left);
                limit = &ts;
            }
            const int r = ::ppoll(fds, 2, limit, nullptr);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                postHangup();
                return;
            }
            if (fds[1].revents || closeSet())
                return;
            if (haveCounters && !handleCommEvent(counters))
                return;
            if (fds[0].revents & POLLNVAL)
                return;
            if (fds[0].revents && !readMore(n, fds[0].revents))
                return;
            // A total time-out with nothing read starts the next read instead of ending the thread.
            if (n == 0 && totalLimit && Clock::now() >= totalDeadline)
                totalDeadline = Clock::now() + total;
        }

        // Gather the rest of the burst: it ends at a gap longer than the interval, a full buffer
        // or the total time-out.
        const quint32 interval = readInterval.load();
        bool deviceGone = false;
        while (n < int(buf.size())) {
            if (interval == 0xFFFFFFFFu && !totalLimit)
                break; // "return at once with what is there"
            Clock::time_point until = Clock::time_point::max();
            if (interval != 0)
                until = Clock::now() + std::chrono::milliseconds(interval);
            if (totalLimit && totalDeadline < until)
                until = totalDeadline;
            pollfd fds[2] = {{fd, POLLIN, 0}, {closeFd, POLLIN, 0}};
            timespec ts{};
            if (until != Clock::time_point::max())
                ts = toTimespec(until - Clock::now());
            const int r = ::ppoll(fds, 2, until == Clock::time_point::max() ? nullptr : &ts, nullptr);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                postHangup();
                deviceGone = true;
                break;
            }
            if (fds[1].revents || closeSet())
                return;
            if (r == 0)
                break;
            if (fds[0].revents & POLLNVAL)
                return;
            if (!readMore(n, fds[0].revents)) {
                deviceGone = true;
                break;
            }
        }
        if (n > 0 && !post(NoticeData, 0, QByteArray(buf.data(), n))) {
            postHangup();
            return;
        }
        if (deviceGone)
            return;
    }
}

// --- send thread ------------------------------------------------------------------------------

bool TComm::Link::sendQueuedBuffer(const QByteArray& data) {
    SerialSys& sys = serialSys();
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t k = sys.write(fd, data.constData() + sent, size_t(data.size() - sent));
        if (k > 0) {
            sent += k;
            continue;
        }
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0 && errno == EBADF)
            return false;
        if (k < 0 && errno != EAGAIN) {
            postHangup();
            return false;
        }
        // The device takes no more for now: wait until it does, or until the port closes.
        pollfd fds[2] = {{fd, POLLOUT, 0}, {closeFd, POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            postHangup();
            return false;
        }
        if (fds[1].revents || closeSet())
            return false;
        if (fds[0].revents & POLLNVAL)
            return false;
        if (fds[0].revents & (POLLERR | POLLHUP)) {
            postHangup();
            return false;
        }
    }
    return true;
}

void TComm::Link::writeLoop() {
    bool wroteSinceEmpty = true;
    for (;;) {
        QByteArray next;
        bool empty = false;
        {
            std::lock_guard lock(queueMutex);
            if (queue.empty()) {
                sendDataEmpty = true;
                empty = true;
            } else {
                next = std::move(queue.front());
                queue.pop_front();
            }
        }
        if (empty) {
            if (wroteSinceEmpty) {
                wroteSinceEmpty = false;
                if (!post(NoticeSendEmpty)) {
                    postHangup();
                    break;
                }
            }
            pollfd fds[2] = {{closeFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            const int r = ::poll(fds, 2, -1);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                postHangup();
                break;
            }
            if (fds[0].revents || closeSet())
                break;
            drainFd(wakeFd);
            continue;
        }
        if (closeSet())
            break;
        if (!sendQueuedBuffer(next))
            break;
        wroteSinceEmpty = true;
    }
    ::tcflush(fd, TCOFLUSH);
    sendDataEmpty = true;
}

// --- the component ----------------------------------------------------------------------------

TComm::TComm(QObject* owner) : QObject(owner) {}

TComm::~TComm() {
    StopComm();
}

bool TComm::SendDataEmpty() const {
    return !m_link || m_link->sendDataEmpty.load();
}

void TComm::StartComm() {
    if (m_hCommFile >= 0)
        throw ECommsError(u"This serial port already opened"_s);

    SerialSys& sys = serialSys();
    const QString path = commDevicePath(m_CommName);
    int fd = path.isEmpty()
                 ? -1
                 : sys.open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw ECommsError(u"Error opening serial port"_s);
    // Exclusive use: a second opener, in this program or another, is refused.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        throw ECommsError(u"Error opening serial port"_s);
    }
    ::ioctl(fd, TIOCEXCL);
    termios probe{};
    if (::tcgetattr(fd, &probe) != 0) { // not a serial device
        ::close(fd);
        throw ECommsError(u"Cannot setup comm buffer"_s);
    }

    auto link = std::make_shared<Link>();
    link->fd = fd;
    m_hCommFile = fd;
    m_link = link;
    ::tcflush(fd, TCIOFLUSH);
    link->sendDataEmpty = true;

    ApplyTimeouts();
    ApplyLineSettings();

    link->closeFd = sys.eventfd();
    link->wakeFd = link->closeFd >= 0 ? sys.eventfd() : -1;
    if (link->closeFd < 0 || link->wakeFd < 0) {
        closeHeld();
        throw ECommsError(u"Unable to create event"_s);
    }
    link->sink = this;

    try {
        link->reader.thread = std::thread([link] {
            raiseThreadPriority(2);
            link->readLoop();
            ::tcflush(link->fd, TCIFLUSH);
            link->reader.markDone();
        });
    } catch (const std::system_error&) {
        closeHeld();
        throw ECommsError(u"Unable to create read thread"_s);
    }
    try {
        link->writer.thread = std::thread([link] {
            raiseThreadPriority(1);
            link->writeLoop();
            link->writer.markDone();
        });
    } catch (const std::system_error&) {
        ShutReadThread();
        closeHeld();
        throw ECommsError(u"Unable to create write thread"_s);
    }
}

void TComm::closeHeld() {
    if (m_link) {
        std::lock_guard lock(m_link->sinkMutex);
        m_link->sink = nullptr;
    }
    m_link.reset(); // closes the device and the events once no thread holds them
    m_hCommFile = -1;
}

void TComm::ShutReadThread() {
    if (!m_link)
        return;
    m_link->closing = true;
    if (m_link->closeFd >= 0)
        signalFd(m_link->closeFd);
    ::tcflush(m_link->fd, TCIFLUSH);
    if (!m_link->reader.finish(std::chrono::seconds(10))) {
        std::lock_guard lock(m_link->sinkMutex);
        m_link->sink = nullptr;
    }
}

void TComm::ShutWriteThread() {
    if (!m_link)
        return;
    m_link->closing = true;
    if (m_link->closeFd >= 0)
        signalFd(m_link->closeFd);
    ::tcflush(m_link->fd, TCOFLUSH);
    if (!m_link->writer.finish(std::chrono::seconds(10))) {
        std::lock_guard lock(m_link->sinkMutex);
        m_link->sink = nullptr;
    }
    m_link->sendDataEmpty = true;
}

void TComm::StopComm() {
    if (m_hCommFile < 0)
        return;
    ShutReadThread();
    ShutWriteThread();
    closeHeld();
}

bool TComm::WriteCommData(const char* pDataToWrite, quint16 dwSizeofDataToWrite) {
    if (!m_link || dwSizeofDataToWrite == 0 || !pDataToWrite)
        return false;
    if (m_link->writer.ended || m_link->closeSet())
        return false; // the send thread has ended: nothing would take the request
    {
        std::lock_guard lock(m_link->queueMutex);
        m_link->queue.emplace_back(pDataToWrite, dwSizeofDataToWrite);
        m_link->sendDataEmpty = false;
    }
    signalFd(m_link->wakeFd);
    return true;
}

quint32 TComm::GetModemState() const {
    int bits = 0;
    if (m_hCommFile < 0 || ::ioctl(m_hCommFile, TIOCMGET, &bits) != 0)
        return 0;
    quint32 state = 0;
    if (bits & TIOCM_CTS)
        state |= ModemStatus::CtsOn;
    if (bits & TIOCM_DSR)
        state |= ModemStatus::DsrOn;
    if (bits & TIOCM_RNG)
        state |= ModemStatus::RingOn;
    if (bits & TIOCM_CAR)
        state |= ModemStatus::RlsdOn;
    return state;
}

void TComm::ApplyTimeouts() {
    if (!m_link)
        return;
    // The interval is measured by the receive thread's poll; the device itself never waits.
    m_link->readInterval = m_ReadIntervalTimeout;
    m_link->readTotalMultiplier = m_ReadTotalTimeoutMultiplier;
    m_link->readTotalConstant = m_ReadTotalTimeoutConstant;
    // Write time-outs only shorten a single write; the send thread continues with the rest
    // anyway, so they change nothing that can be seen here.
}

namespace {

speed_t speedOf(quint32 baud, speed_t fallback) {
    struct Rate {
        quint32 baud;
        speed_t code;
    };
    static constexpr Rate rates[] = {
        {50, B50},         {75, B75},         {110, B110},        {134, B134},       {150, B150},
        {200, B200},       {300, B300},       {600, B600},        {1200, B1200},     {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},      {19200, B19200},   {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400},  {460800, B460800}, {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000}};
    for (const Rate& r : rates)
        if (r.baud == baud)
            return r.code;
    return fallback;
}

} // namespace

void TComm::ApplyLineSettings() {
    if (m_hCommFile < 0)
        return;
    const int fd = m_hCommFile;
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return;

    const speed_t speed = speedOf(m_BaudRate, ::cfgetospeed(&t));
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);

    // Binary mode: no line editing, echo, signals or output processing; every other input mode
    // is off unless a property asks for it.
    t.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_iflag = 0;
    if (m_ParityCheck)
        t.c_iflag |= INPCK;
    if (m_Outx_XonXoffFlow)
        t.c_iflag |= IXON;
    if (m_Inx_XonXoffFlow)
        t.c_iflag |= IXOFF;

    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CREAD | CLOCAL;
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[static_cast<int>(m_ByteSize)];
    switch (m_Parity) {
    case TParity::None:
        break;
    case TParity::Odd:
        t.c_cflag |= PARENB | PARODD;
        break;
    case TParity::Even:
        t.c_cflag |= PARENB;
        break;
    case TParity::Mark:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case TParity::Space:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    }
    if (m_StopBits != TStopBits::_1)
        t.c_cflag |= CSTOPB; // one and a half stop bits have no setting of their own here
    if (m_Outx_CtsFlow || m_RtsControl == TRtsControl::RtsHandshake)
        t.c_cflag |= CRTSCTS;

    t.c_cc[VSTART] = static_cast<cc_t>(m_XonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(m_XoffChar);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    serialSys().tcsetattr(fd, TCSANOW, &t);

    if (m_link)
        m_link->ignoreNull = m_IgnoreNullChar;

    // Modem lines; pseudo-terminals have none and refuse quietly.
    const int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    ::ioctl(fd, m_DtrControl == TDtrControl::DtrDisable ? TIOCMBIC : TIOCMBIS, &dtr);
    if (m_RtsControl != TRtsControl::RtsHandshake)
        ::ioctl(fd, m_RtsControl == TRtsControl::RtsDisable ? TIOCMBIC : TIOCMBIS, &rts);
}

void TComm::DispatchNotice(int code, quint32 value, const QByteArray& buffer) {
    switch (code) {
    case NoticeData:
        if (OnReceiveData)
            OnReceiveData(this, buffer.constData(), static_cast<quint16>(buffer.size()));
        break;
    case NoticeError:
        if (OnReceiveError)
            OnReceiveError(this, value);
        break;
    case NoticeHangup:
        if (OnRequestHangup)
            OnRequestHangup(this);
        break;
    case NoticeModem:
        if (OnModemStateChange)
            OnModemStateChange(this, value);
        break;
    case NoticeSendEmpty:
        if (OnSendDataEmpty)
            OnSendDataEmpty(this);
        break;
    default:
        break;
    }
}
