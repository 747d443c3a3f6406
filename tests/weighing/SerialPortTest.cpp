/*
 * Exercises TComm, the serial component, against a pseudo-terminal whose master side plays the
 * device. Port connects the component's receive, hang-up and send-empty callbacks to a chunk list
 * and counters, so tests can StartComm, write on the master, wait with waitUntil and compare. Some
 * tests replace entries of serialSys() (write, eventfd, tcsetattr) to force partial writes,
 * failures or to record line settings. SeamGuard restores defaultSerialSys() when it goes out of
 * scope.
 */
#include "WeighingTestSupport.h"
#include "weighing/TComm.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <termios.h>

using namespace Qt::StringLiterals;

namespace {

// Puts the real system calls back whatever a test replaced.
struct SeamGuard {
    SeamGuard() = default;
    // Restoring in the destructor puts the real calls back even when an ASSERT leaves the test
    // early; declared before the Pty and TComm, the guard is destroyed after them.
    ~SeamGuard() { serialSys() = defaultSerialSys(); }
};

// A component on the test's pty, recording every event.
struct Port {
    // Flow control is off in both directions so every byte value, including those in the 5000-byte
    // burst, is passed through as data.
    explicit Port(const Pty& pty, quint32 interval = 20) {
        comm.setCommName(pty.slavePath());
        comm.setReadIntervalTimeout(interval);
        comm.setInx_XonXoffFlow(false);
        comm.setOutx_XonXoffFlow(false);
        comm.OnReceiveData = [this](TComm* sender, const char* buffer, quint16 length) {
            EXPECT_EQ(sender, &comm);
            // Reading buffer[length] requires the component to hand over one byte past the data,
            // holding a zero.
            EXPECT_EQ(buffer[length], '\0') << "the buffer ends with an extra zero byte";
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                offUiThread = true;
            // Each callback call is recorded as one chunk, so tests can check how bytes were
            // grouped as well as their content.
            chunks << QByteArray(buffer, length);
        };
        comm.OnRequestHangup = [this](TComm*) { ++hangups; };
        comm.OnSendDataEmpty = [this](TComm*) { ++sendEmpty; };
    }
    QByteArray all() const { return chunks.join(); }

    TComm comm;
    QList<QByteArray> chunks;
    int hangups = 0;
    int sendEmpty = 0;
    bool offUiThread = false;
};

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

// COMn maps to /dev/ttyS(n-1) regardless of case, an absolute /dev path passes unchanged, a bare
// name gets /dev/ in front, and COM0, a path climbing with .. or an empty name all give empty
// text.
TEST(CommName, NamesTheDevice) {
    EXPECT_EQ(commDevicePath(u"COM1"_s), u"/dev/ttyS0"_s);
    EXPECT_EQ(commDevicePath(u"com8"_s), u"/dev/ttyS7"_s);
    EXPECT_EQ(commDevicePath(u"/dev/pts/7"_s), u"/dev/pts/7"_s);
    EXPECT_EQ(commDevicePath(u"ttyUSB0"_s), u"/dev/ttyUSB0"_s);
    EXPECT_EQ(commDevicePath(u"COM0"_s), QString());
    EXPECT_EQ(commDevicePath(u"../etc/passwd"_s), QString());
    EXPECT_EQ(commDevicePath(QString()), QString());
}

TEST(SerialPort, BytesCloserThanTheIntervalArriveAsOneChunk) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    Port port(pty);
    port.comm.StartComm();

    // Three pieces a few ms apart make one burst; after a long pause the next burst begins.
    pty.write("  12");
    sleepMs(3);
    pty.write("34");
    sleepMs(3);
    pty.write("\r\n");
    sleepMs(120);
    pty.write("  0375\r\n");

    ASSERT_TRUE(testsupport::waitUntil([&] { return port.chunks.size() >= 2; }, 3000));
    // After two chunks have arrived, waiting another 60 ms shows that no third one follows.
    settle(60);
    EXPECT_EQ(port.chunks, (QList<QByteArray>{"  1234\r\n", "  0375\r\n"}));
    EXPECT_FALSE(port.offUiThread);
    port.comm.StopComm();
}

TEST(SerialPort, LongBurstArrivesInPiecesOfAtMost2048Bytes) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    Port port(pty);
    port.comm.StartComm();

    QByteArray burst;
    // Values cycle through 0..250, so a dropped, doubled or reordered byte changes the joined
    // result.
    for (int i = 0; i < 5000; ++i)
        burst.append(char(i % 251));
    pty.write(burst);

    ASSERT_TRUE(testsupport::waitUntil([&] { return port.all().size() >= burst.size(); }, 3000));
    EXPECT_EQ(port.all(), burst) << "nothing lost, nothing reordered";
    // 5000 bytes in pieces of at most 2048 need at least three: 2048 + 2048 + 904.
    EXPECT_GE(port.chunks.size(), 3);
    for (const QByteArray& c : port.chunks)
        EXPECT_LE(c.size(), 2048);
}

TEST(SerialPort, TotalTimeoutEndsAReadWithoutAnInterval) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    Port port(pty, 0); // no interval: only a full buffer or the total time-out ends a read
    port.comm.setReadTotalTimeoutConstant(60);
    port.comm.StartComm();
    pty.write("abc");
    ASSERT_TRUE(testsupport::waitUntil([&] { return port.chunks.size() == 1; }, 3000));
    EXPECT_EQ(port.all(), "abc");

    // Time-outs that expire with nothing read do not end the receive thread.
    settle(200);
    pty.write("def");
    ASSERT_TRUE(testsupport::waitUntil([&] { return port.chunks.size() == 2; }, 3000));
    EXPECT_EQ(port.chunks.last(), "def");
    EXPECT_EQ(port.hangups, 0);
}

TEST(SerialPort, IgnoreNullCharDropsNulBytes) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    Port port(pty);
    port.comm.setIgnoreNullChar(true);
    port.comm.StartComm();
    // The explicit length 7 keeps the embedded zero bytes, which would otherwise end the string at
    // the first one; dropping the two zeros leaves the 5 bytes "S 1.5".
    pty.write(QByteArray("S\0 1\0.5", 7));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !port.chunks.isEmpty(); }, 3000));
    EXPECT_EQ(port.all(), "S 1.5");
}

// Writes that the device takes in parts (or refuses for a moment) go on from the first byte
// not yet sent.
struct PartialWrite {
    const char* name;
    ssize_t (*write)(int, const void*, size_t);
};

// Counts calls to the replaced write; it is reset just before the message is sent.
std::atomic<int> g_writeCalls{0};

class SerialPortWrite : public ::testing::TestWithParam<PartialWrite> {};

TEST_P(SerialPortWrite, IsContinuedUntilEveryByteIsSent) {
    SeamGuard guard;
    Pty pty;
    ASSERT_TRUE(pty.ok());
    Port port(pty);
    port.comm.StartComm();
    // OnSendDataEmpty fires once right after StartComm; the second count, awaited after the write,
    // shows the send side emptied again.
    ASSERT_TRUE(testsupport::waitUntil([&] { return port.sendEmpty == 1; }, 3000))
        << "reported once at start";

    g_writeCalls = 0;
    serialSys().write = GetParam().write;
    const QByteArray message = "0123456789-ABCDEFGHIJ-abcdefghij";
    EXPECT_TRUE(port.comm.WriteCommData(message.constData(), quint16(message.size())));

    EXPECT_EQ(pty.read(message.size()), message);
    // The message is 32 bytes: three at a time takes 11 calls, and two at a time with every other
    // call refused takes 16 accepted plus 16 refused, 32 calls, so both variants reach 10.
    EXPECT_GE(g_writeCalls.load(), 10);
    ASSERT_TRUE(testsupport::waitUntil([&] { return port.sendEmpty == 2; }, 3000));
    EXPECT_TRUE(port.comm.SendDataEmpty());
}

INSTANTIATE_TEST_SUITE_P(Seam, SerialPortWrite,
                         ::testing::Values(PartialWrite{"ThreeBytesAtATime",
                                                        [](int fd, const void* buf, size_t n) {
                                                            ++g_writeCalls;
                                                            return ::write(fd, buf, std::min<size_t>(n, 3));
                                                        }},
                                           PartialWrite{"WouldBlockBetweenWrites",
                                                        [](int fd, const void* buf, size_t n) -> ssize_t {
                                                            // Even-numbered calls, starting with the first, fail
                                                            // with EAGAIN; the odd ones write at most two bytes.
                                                            if (g_writeCalls++ % 2 == 0) {
                                                                errno = EAGAIN;
                                                                return -1;
                                                            }
                                                            return ::write(fd, buf, std::min<size_t>(n, 2));
                                                        }}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SerialPort, WriteCommDataRefusesEmptyDataAndAClosedPort) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    Port port(pty);
    // The port is not started yet; once started, a zero length is still refused while one byte
    // goes through.
    EXPECT_FALSE(port.comm.WriteCommData("x", 1)) << "closed";
    port.comm.StartComm();
    EXPECT_FALSE(port.comm.WriteCommData("x", 0));
    EXPECT_TRUE(port.comm.WriteCommData("x", 1));
    EXPECT_EQ(pty.read(1), "x");
}

// Four ways StartComm can fail: a missing device, COM0 (which maps to no path), a regular file
// that opens but cannot be set up, and the pty with eventfd forced to fail. Each must throw
// ECommsError with its message, leave Handle at -1 and report SendDataEmpty.
TEST(SerialPort, StartCommFailuresLeaveNothingHeld) {
    SeamGuard guard;
    Pty pty;
    ASSERT_TRUE(pty.ok());
    QTemporaryDir dir;
    const QString plainFile = dir.filePath(u"not-a-port"_s);
    QFile f(plainFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    struct Case {
        QString name;
        QString message;
        bool eventFails;
    };
    const Case cases[] = {
        {u"/dev/no-such-port"_s, u"Error opening serial port"_s, false},
        {u"COM0"_s, u"Error opening serial port"_s, false},
        {plainFile, u"Cannot setup comm buffer"_s, false},
        {pty.slavePath(), u"Unable to create event"_s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The unary plus turns the capture-free lambda into a function pointer, so both branches
        // of the conditional have the same type.
        serialSys().eventfd = c.eventFails ? +[] { return -1; } : defaultSerialSys().eventfd;
        TComm comm;
        comm.setCommName(c.name);
        try {
            comm.StartComm();
            ADD_FAILURE() << "opened";
        } catch (const ECommsError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_EQ(comm.Handle(), -1);
        EXPECT_TRUE(comm.SendDataEmpty());
    }

    // The failed attempt released the device: it opens now.
    serialSys() = defaultSerialSys();
    TComm comm;
    comm.setCommName(pty.slavePath());
    EXPECT_NO_THROW(comm.StartComm());
}

TEST(SerialPort, SecondStartCommLeavesTheOpenPortAsItWas) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    Port port(pty);
    port.comm.StartComm();
    // The handle is kept to show the refused second StartComm leaves the open port untouched, and
    // data keeps arriving on it.
    const int handle = port.comm.Handle();

    try {
        port.comm.StartComm();
        ADD_FAILURE() << "opened twice";
    } catch (const ECommsError& e) {
        EXPECT_EQ(e.message(), u"This serial port already opened"_s);
    }
    EXPECT_EQ(port.comm.Handle(), handle);
    pty.write("still here");
    EXPECT_TRUE(testsupport::waitUntil([&] { return port.all() == "still here"; }, 3000));

    // The device is exclusive: another component cannot take it meanwhile.
    TComm other;
    other.setCommName(pty.slavePath());
    // While the first component holds the device, a second one on the same path is refused.
    EXPECT_THROW(other.StartComm(), ECommsError);
}

TEST(SerialPort, StopCommClosesAndMayBeRepeated) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    TComm comm;
    // StopComm on a never-started component has nothing to close and must not throw.
    EXPECT_NO_THROW(comm.StopComm()) << "closed: nothing to do";
    comm.setCommName(pty.slavePath());
    comm.StartComm();
    ASSERT_TRUE(comm.WriteCommData("abc", 3));
    // Stopping right after a write must close the port, clear the pending send state and allow
    // both a repeated stop and a fresh start.
    comm.StopComm();
    EXPECT_EQ(comm.Handle(), -1);
    EXPECT_TRUE(comm.SendDataEmpty());
    EXPECT_NO_THROW(comm.StopComm());
    EXPECT_NO_THROW(comm.StartComm()) << "a stopped port opens again";
}

TEST(SerialPort, DeviceThatGoesAwayRaisesHangupAndStaysOpenUntilStopped) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    Port port(pty);
    port.comm.StartComm();
    pty.write("S  01.000kg\r\n");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !port.chunks.isEmpty(); }, 3000));

    // Closing the master makes the slave side hang up, which the component reports through
    // OnRequestHangup without closing its handle.
    pty.closeMaster();
    ASSERT_TRUE(testsupport::waitUntil([&] { return port.hangups >= 1; }, 3000));
    EXPECT_NE(port.comm.Handle(), -1) << "the component does not close itself";

    // StopComm after a hang-up must return within a second and release the handle.
    const auto started = std::chrono::steady_clock::now();
    port.comm.StopComm();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(port.comm.Handle(), -1);
}

// What the component last asked of the device (pseudo-terminals keep no parity of their own).
termios g_applied{};
// Counts tcsetattr calls that pass through the replaced seam.
int g_applyCount = 0;

TEST(SerialPort, LineSettingsFollowTheProperties) {
    SeamGuard guard;
    // Each call records the settings and then applies them for real, so the pty's own state can be
    // read back.
    serialSys().tcsetattr = [](int fd, int action, const termios* settings) {
        g_applied = *settings;
        ++g_applyCount;
        return ::tcsetattr(fd, action, settings);
    };
    Pty pty;
    ASSERT_TRUE(pty.ok());
    TComm comm;
    comm.setCommName(pty.slavePath());
    comm.setOutx_XonXoffFlow(false);
    comm.setInx_XonXoffFlow(false);
    // The count is reset after the two flow setters, so it covers only setBaudRate on the closed
    // port.
    g_applyCount = 0;
    comm.setBaudRate(4800);
    EXPECT_EQ(g_applyCount, 0) << "closed: only stored";
    comm.StartComm();
    // StartComm applies 8 data bits with no parity, one stop bit, no RTS/CTS, raw input (no
    // canonical mode, echo or signals) and no XON/XOFF or CR translation.
    EXPECT_EQ(cfgetospeed(&g_applied), speed_t(B4800));
    EXPECT_EQ(g_applied.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_FALSE(g_applied.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    EXPECT_FALSE(g_applied.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(g_applied.c_iflag & (IXON | IXOFF | ICRNL));
    termios real{};
    ASSERT_EQ(tcgetattr(comm.Handle(), &real), 0);
    // tcgetattr on the real handle shows the speed reached the device, not just the recorded copy.
    EXPECT_EQ(cfgetospeed(&real), speed_t(B4800)) << "the device took it";

    // Parity is only stored; the next line change takes it along.
    const int before = g_applyCount;
    comm.setParity(TParity::Even);
    EXPECT_EQ(g_applyCount, before);
    comm.setBaudRate(4800);
    // Setting the same baud rate again makes no tcsetattr call.
    EXPECT_EQ(g_applyCount, before) << "same value: nothing re-applied";
    comm.setStopBits(TStopBits::_2);
    // The stop-bit change is applied at once and carries the stored even parity: PARENB set,
    // PARODD clear.
    EXPECT_EQ(g_applyCount, before + 1);
    EXPECT_TRUE(g_applied.c_cflag & PARENB);
    EXPECT_FALSE(g_applied.c_cflag & PARODD);
    EXPECT_TRUE(g_applied.c_cflag & CSTOPB);
    comm.setInx_XonXoffFlow(true);
    // Turning on incoming XON/XOFF is applied immediately and sets IXOFF.
    EXPECT_TRUE(g_applied.c_iflag & IXOFF);
    EXPECT_EQ(g_applied.c_cc[VSTOP], cc_t(19));

    // A new name waits for the next StartComm.
    const int handle = comm.Handle();
    // A new name while open does not reopen: the handle stays the same, and only the StartComm
    // after StopComm uses the missing path and throws.
    comm.setCommName(u"/dev/no-such-port"_s);
    EXPECT_EQ(comm.Handle(), handle);
    comm.StopComm();
    EXPECT_THROW(comm.StartComm(), ECommsError);
}

TEST(SerialPort, DestroyingAnOpenComponentStopsItFirst) {
    Pty pty;
    ASSERT_TRUE(pty.ok());
    {
        // The component is destroyed while bytes may still be arriving, so its destructor has to
        // stop the port itself.
        auto comm = std::make_unique<TComm>();
        comm->setCommName(pty.slavePath());
        comm->OnReceiveData = [](TComm*, const char*, quint16) {};
        comm->StartComm();
        pty.write("  0100\r\n");
        sleepMs(5);
    } // notices still on their way must not reach the destroyed component
    pty.write("  0200\r\n");
    // The write after destruction and the settle give any queued notice a chance to run; it must
    // not reach the deleted component.
    settle(80);
    TComm again;
    again.setCommName(pty.slavePath());
    // A fresh open succeeds only if the destroyed component released the device.
    EXPECT_NO_THROW(again.StartComm()) << "the device was released";
}
