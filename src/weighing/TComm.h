/*
 * Declares a serial-port component whose properties live on the object and, once the port is open,
 * reach the device at each change through setLine and setTimeout. StartComm gives a shared Link to
 * a receive thread and a send thread. Those threads report data, line errors, modem changes,
 * hang-ups and a drained send queue as numbered notices, which DispatchNotice turns into calls of
 * the On handlers. The enums and flag constants describe the line options and the bits those
 * notices and GetModemState carry. SerialSys holds the system calls the port goes through.
 */
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <sys/types.h>

// A forward declaration is enough, because SerialSys only passes a pointer.
struct termios;

// Serial port component: one open device, a receive thread and a send thread, and every line
// event turned into a notice that runs on the thread that created the component.

enum class TParity : quint8 { None, Odd, Even, Mark, Space };
enum class TStopBits : quint8 { _1, _1_5, _2 };
// The underlying value indexes the CS5..CS8 table in ApplyLineSettings, so the order must stay _5
// to _8.
enum class TByteSize : quint8 { _5, _6, _7, _8 };
// Only DtrDisable clears DTR; DtrEnable and DtrHandshake both set it.
enum class TDtrControl : quint8 { DtrEnable, DtrDisable, DtrHandshake };
// RtsHandshake turns on hardware flow control and leaves RTS to the driver; RtsDisable clears it
// and the other two set it.
enum class TRtsControl : quint8 { RtsEnable, RtsDisable, RtsHandshake, RtsTransmissionAvailable };

class TComm;

using TReceiveDataEvent = std::function<void(TComm* Sender, const char* Buffer, quint16 BufferLength)>;
using TReceiveErrorEvent = std::function<void(TComm* Sender, quint32 EventMask)>;
using TModemStateChangeEvent = std::function<void(TComm* Sender, quint32 ModemEvent)>;
using TNotifyEvent = std::function<void(TComm* Sender)>;
using TSendDataEmptyEvent = std::function<void(TComm* Sender)>;

// StartComm throws this on every failure, with the device already released; message() returns the
// text as a QString.
class ECommsError : public std::runtime_error {
public:
    explicit ECommsError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Line-error flags of OnReceiveError, as the other platform numbers them.
namespace CommError {
// Each flag stands for one driver counter that changed since the receive thread last woke, so one
// notice can carry several flags.
inline constexpr quint32 RxOver = 0x0001;
inline constexpr quint32 Overrun = 0x0002;
inline constexpr quint32 RxParity = 0x0004;
inline constexpr quint32 Frame = 0x0008;
inline constexpr quint32 Break = 0x0010;
} // namespace CommError

// Modem-status bits of GetModemState.
namespace ModemStatus {
// When the port is closed or the query fails, GetModemState returns 0.
inline constexpr quint32 CtsOn = 0x0010;
inline constexpr quint32 DsrOn = 0x0020;
inline constexpr quint32 RingOn = 0x0040;
inline constexpr quint32 RlsdOn = 0x0080;
} // namespace ModemStatus

// The system calls the port makes, in one place so that tests can make them fail or fall short.
struct SerialSys {
    // serialSys() starts as a copy of defaultSerialSys(). Replacing a field changes that call for
    // every port from then on, including threads already running.
    int (*open)(const char* path, int flags) = nullptr;
    ssize_t (*read)(int fd, void* buf, size_t count) = nullptr;
    ssize_t (*write)(int fd, const void* buf, size_t count) = nullptr;
    // StartComm calls this twice, once for the close event and once for the wake event; a negative
    // result fails the start.
    int (*eventfd)() = nullptr;
    int (*tcsetattr)(int fd, int action, const termios* settings) = nullptr;
};
SerialSys& serialSys();       // the calls in use
SerialSys defaultSerialSys(); // the real ones

class TComm : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TComm)

public:
    // Notice codes posted from the line threads to the creating thread.
    enum Notice : int {
        // Passed as they stand to DispatchNotice, which ignores any other code.
        NoticeData = 1025,
        NoticeError = 1026,
        NoticeHangup = 1027,
        NoticeModem = 1028,
        NoticeSendEmpty = 1029,
    };

    // Notices are queued to this object, so handlers run on the thread the object belongs to.
    explicit TComm(QObject* owner = nullptr);
    // Stops the port if the owner has not: notices must never reach a component that is gone.
    ~TComm() override;

    // Throws when already open. Otherwise it maps the name with commDevicePath, locks the device
    // exclusively, refuses anything that is not a terminal, applies timeouts and line settings,
    // creates both events and starts both threads.
    void StartComm();
    // Signals the close event and waits up to 10 s for each thread in turn. A thread that takes
    // longer is detached, and its notices are dropped from then on.
    void StopComm();
    // Returns false on a null pointer, zero length, a closed port or an ended send thread. True
    // means the copy was queued, not that it was sent.
    bool WriteCommData(const char* pDataToWrite, quint16 dwSizeofDataToWrite);
    quint32 GetModemState() const;

    int Handle() const { return m_hCommFile; } // -1 when closed
    // True while closed. It turns false when data is queued and true again once the send thread
    // finds the queue empty.
    bool SendDataEmpty() const;

    QString CommName() const { return m_CommName; }
    void setCommName(const QString& v) { m_CommName = v; }
    quint32 BaudRate() const { return m_BaudRate; }
    void setBaudRate(quint32 v) { setLine(m_BaudRate, v); }
    bool ParityCheck() const { return m_ParityCheck; }
    void setParityCheck(bool v) { setLine(m_ParityCheck, v); }
    bool Outx_CtsFlow() const { return m_Outx_CtsFlow; }
    void setOutx_CtsFlow(bool v) { setLine(m_Outx_CtsFlow, v); }
    bool Outx_DsrFlow() const { return m_Outx_DsrFlow; }
    void setOutx_DsrFlow(bool v) { setLine(m_Outx_DsrFlow, v); }
    TDtrControl DtrControl() const { return m_DtrControl; }
    void setDtrControl(TDtrControl v) { setLine(m_DtrControl, v); }
    bool DsrSensitivity() const { return m_DsrSensitivity; }
    void setDsrSensitivity(bool v) { setLine(m_DsrSensitivity, v); }
    bool TxContinueOnXoff() const { return m_TxContinueOnXoff; }
    void setTxContinueOnXoff(bool v) { setLine(m_TxContinueOnXoff, v); }
    bool Outx_XonXoffFlow() const { return m_Outx_XonXoffFlow; }
    void setOutx_XonXoffFlow(bool v) { setLine(m_Outx_XonXoffFlow, v); }
    bool Inx_XonXoffFlow() const { return m_Inx_XonXoffFlow; }
    void setInx_XonXoffFlow(bool v) { setLine(m_Inx_XonXoffFlow, v); }
    bool ReplaceWhenParityError() const { return m_ReplaceWhenParityError; }
    void setReplaceWhenParityError(bool v) { setLine(m_ReplaceWhenParityError, v); }
    bool IgnoreNullChar() const { return m_IgnoreNullChar; }
    void setIgnoreNullChar(bool v) { setLine(m_IgnoreNullChar, v); }
    TRtsControl RtsControl() const { return m_RtsControl; }
    void setRtsControl(TRtsControl v) { setLine(m_RtsControl, v); }
    quint16 XonLimit() const { return m_XonLimit; }
    void setXonLimit(quint16 v) { setLine(m_XonLimit, v); }
    quint16 XoffLimit() const { return m_XoffLimit; }
    void setXoffLimit(quint16 v) { setLine(m_XoffLimit, v); }
    TByteSize ByteSize() const { return m_ByteSize; }
    void setByteSize(TByteSize v) { setLine(m_ByteSize, v); }
    TParity Parity() const { return m_Parity; }
    void setParity(TParity v) { m_Parity = v; } // applied with the next line settings only
    TStopBits StopBits() const { return m_StopBits; }
    void setStopBits(TStopBits v) { setLine(m_StopBits, v); }
    char XonChar() const { return m_XonChar; }
    void setXonChar(char v) { setLine(m_XonChar, v); }
    char XoffChar() const { return m_XoffChar; }
    void setXoffChar(char v) { setLine(m_XoffChar, v); }
    char ReplacedChar() const { return m_ReplacedChar; }
    void setReplacedChar(char v) { setLine(m_ReplacedChar, v); }
    quint32 ReadIntervalTimeout() const { return m_ReadIntervalTimeout; }
    void setReadIntervalTimeout(quint32 v) { setTimeout(m_ReadIntervalTimeout, v); }
    quint32 ReadTotalTimeoutMultiplier() const { return m_ReadTotalTimeoutMultiplier; }
    void setReadTotalTimeoutMultiplier(quint32 v) { setTimeout(m_ReadTotalTimeoutMultiplier, v); }
    quint32 ReadTotalTimeoutConstant() const { return m_ReadTotalTimeoutConstant; }
    void setReadTotalTimeoutConstant(quint32 v) { setTimeout(m_ReadTotalTimeoutConstant, v); }
    quint32 WriteTotalTimeoutMultiplier() const { return m_WriteTotalTimeoutMultiplier; }
    void setWriteTotalTimeoutMultiplier(quint32 v) { setTimeout(m_WriteTotalTimeoutMultiplier, v); }
    quint32 WriteTotalTimeoutConstant() const { return m_WriteTotalTimeoutConstant; }
    void setWriteTotalTimeoutConstant(quint32 v) { setTimeout(m_WriteTotalTimeoutConstant, v); }

    // An empty handler drops its notice. The Buffer pointer is valid only during the call and
    // holds at most 2048 bytes.
    TReceiveDataEvent OnReceiveData;
    TReceiveErrorEvent OnReceiveError;
    TModemStateChangeEvent OnModemStateChange;
    // Posted when reading or writing finds the device gone, or when a data notice cannot be
    // queued; the thread that posted it then ends.
    TNotifyEvent OnRequestHangup;
    // Posted the first time the send thread finds the queue empty, and again after each run of
    // writes drains it.
    TSendDataEmptyEvent OnSendDataEmpty;

    // What the line threads share with the component; defined in the source file.
    struct Link;
    struct Timeouts {
        quint32 readInterval = 0, readTotalMultiplier = 0, readTotalConstant = 0;
        quint32 writeTotalMultiplier = 0, writeTotalConstant = 0;
    };

private:
    // An unchanged value does nothing. On an open port every change rewrites all termios fields
    // and the modem lines, not just the one property.
    template <class T> void setLine(T& field, T value) {
        if (field == value)
            return;
        field = value;
        if (m_hCommFile >= 0)
            ApplyLineSettings();
    }
    // Read timeouts are copied into the Link, and the receive thread loads them at the start of
    // each read, so a change counts from the next burst.
    void setTimeout(quint32& field, quint32 value) {
        if (field == value)
            return;
        field = value;
        if (m_hCommFile >= 0)
            ApplyTimeouts();
    }

    void ApplyLineSettings();
    void ApplyTimeouts();
    void ShutReadThread();
    void ShutWriteThread();
    void DispatchNotice(int code, quint32 value, const QByteArray& buffer);
    void closeHeld();

    // Both thread functions hold a copy, so a detached thread keeps the device and events open
    // until it ends.
    std::shared_ptr<Link> m_link; // threads, close event, send queue; empty when closed
    // Non-negative exactly while open; the setters use it to decide whether to apply a change at
    // once.
    int m_hCommFile = -1;

    // commDevicePath maps COM2 to /dev/ttyS1 (2 − 1 = 1).
    QString m_CommName = QStringLiteral("COM2");
    // A rate missing from speedOf's table keeps the device's current output speed.
    quint32 m_BaudRate = 9600;
    bool m_ParityCheck = false;
    bool m_Outx_CtsFlow = false;
    bool m_Outx_DsrFlow = false;
    TDtrControl m_DtrControl = TDtrControl::DtrEnable;
    bool m_DsrSensitivity = false;
    bool m_TxContinueOnXoff = true;
    bool m_Outx_XonXoffFlow = true;
    bool m_Inx_XonXoffFlow = true;
    bool m_ReplaceWhenParityError = false;
    bool m_IgnoreNullChar = false;
    TRtsControl m_RtsControl = TRtsControl::RtsEnable;
    quint16 m_XonLimit = 500;
    quint16 m_XoffLimit = 500;
    TByteSize m_ByteSize = TByteSize::_8;
    TParity m_Parity = TParity::None;
    TStopBits m_StopBits = TStopBits::_1;
    // Written into VSTART and VSTOP by ApplyLineSettings.
    char m_XonChar = 17;
    char m_XoffChar = 19;
    char m_ReplacedChar = 0;
    // A burst ends at a gap longer than this many milliseconds. 0 sets no gap limit, and
    // 0xFFFFFFFF with no total limit returns after a single read.
    quint32 m_ReadIntervalTimeout = 100;
    // Total limit in ms = multiplier × 2048 + constant, capped at one day; for example, 1 and 500
    // give 2548 ms. When both are 0 there is no total limit.
    quint32 m_ReadTotalTimeoutMultiplier = 0;
    quint32 m_ReadTotalTimeoutConstant = 0;
    // ApplyTimeouts does not pass the write values to the threads.
    quint32 m_WriteTotalTimeoutMultiplier = 0;
    quint32 m_WriteTotalTimeoutConstant = 0;
};

// "COMn" names /dev/ttyS(n-1); a name starting with "/" is a device path as it stands.
QString commDevicePath(const QString& commName);
