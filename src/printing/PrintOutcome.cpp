/*
 * Builds the three kinds of PrintOutcome, each carrying its status, message and job id, and maps
 * each PrinterFault to the message shown to the clerk.
 */
#include "printing/PrintOutcome.h"

using namespace Qt::StringLiterals;

PrintOutcome PrintOutcome::done(const QString& jobId) {
    return {Printed, kPrintedText, jobId};
}

PrintOutcome PrintOutcome::unconfirmed(const QString& jobId) {
    return {Unconfirmed, kUnconfirmedText, jobId};
}

PrintOutcome PrintOutcome::failed(const QString& message, const QString& jobId) {
    return {Failed, message, jobId};
}

// None gives empty text. Other, and any value not listed, falls through to the generic fault
// message below.
QString printerFaultText(PrinterFault fault) {
    switch (fault) {
    case PrinterFault::None:
        return {};
    case PrinterFault::PaperOut:
        return u"打印机缺纸，未打印"_s;
    case PrinterFault::HeadOpen:
        return u"打印机开盖，未打印"_s;
    case PrinterFault::RibbonOut:
        return u"打印机碳带用完，未打印"_s;
    case PrinterFault::Paused:
        return u"打印机暂停，未打印"_s;
    case PrinterFault::PaperJam:
        return u"打印机卡纸，未打印"_s;
    case PrinterFault::Stopped:
        return u"打印机已停止，未打印"_s;
    case PrinterFault::Unreachable:
        return u"打印机无法连接，未打印"_s;
    case PrinterFault::Other:
        break;
    }
    return u"打印机故障，未打印"_s;
}
