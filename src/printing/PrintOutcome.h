#pragma once

#include <QMetaType>
#include <QString>

// What became of one label sent to a printer. Printed only when the printer (or CUPS) said so;
// Unconfirmed when the job left the station but nothing answered; Failed when the label is known
// not to have been printed, with the reason in the clerk's words.
struct PrintOutcome {
    enum State { Printed, Unconfirmed, Failed };
    State state = Failed;
    QString message;
    QString jobId; // the CUPS job, when there is one

    static PrintOutcome done(const QString& jobId = {});
    static PrintOutcome unconfirmed(const QString& jobId = {});
    static PrintOutcome failed(const QString& message, const QString& jobId = {});
};
Q_DECLARE_METATYPE(PrintOutcome)

// A fault a printer reports; None when it is ready.
enum class PrinterFault {
    None,
    PaperOut,
    HeadOpen,
    RibbonOut,
    Paused,
    PaperJam,
    Stopped,
    Unreachable,
    Other
};

// The clerk's message for a fault: "打印机缺纸，未打印" and so on.
QString printerFaultText(PrinterFault fault);

// The printed message: the caller appends its own detail ("已打印 苹果 4.80元").
inline const QString kPrintedText = QStringLiteral("已打印");
inline const QString kUnconfirmedText = QStringLiteral("已发送，打印机未确认");
inline const QString kTimeoutText = QStringLiteral("打印超时，未打印");
