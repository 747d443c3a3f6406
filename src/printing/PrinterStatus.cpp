/*
 * Builds each raw language's status query and reads the printer's answer from a byte buffer that
 * may hold partial, extra or echoed bytes. takeStatusReply picks the reader for the language. Each
 * reader removes what it consumed, so the caller can keep appending bytes and calling again.
 */
#include "printing/PrinterStatus.h"

#include <QList>

QByteArray statusQuery(PrinterLanguage language) {
    switch (language) {
    case PrinterLanguage::Zpl:
        return QByteArrayLiteral("~HS");
    case PrinterLanguage::Tspl:
        return QByteArrayLiteral("\x1b!?");
    case PrinterLanguage::EscPos:
        return QByteArrayLiteral("\x10\x04\x04");
    case PrinterLanguage::Cups:
        break;
    }
    // An empty query tells callers that the language has no status question.
    return {};
}

namespace {

std::optional<PrinterFault> takeZpl(QByteArray& buffer) {
    // Three framed strings; whatever comes before the first STX is not part of the answer.
    const qsizetype start = buffer.indexOf('\x02');
    // With no STX anywhere, nothing in the buffer can begin an answer, so all of it is dropped.
    if (start < 0) {
        buffer.clear();
        return std::nullopt;
    }
    QList<QByteArray> strings;
    qsizetype pos = start;
    while (strings.size() < 3) {
        const qsizetype stx = buffer.indexOf('\x02', pos);
        // An incomplete answer leaves the buffer untouched. It is parsed again from the start once
        // more bytes arrive.
        if (stx < 0)
            return std::nullopt;
        const qsizetype etx = buffer.indexOf('\x03', stx);
        if (etx < 0)
            return std::nullopt;
        strings.append(buffer.mid(stx + 1, etx - stx - 1));
        pos = etx + 1;
    }
    while (pos < buffer.size() && (buffer[pos] == '\r' || buffer[pos] == '\n'))
        ++pos;
    buffer.remove(0, pos);
    const QList<QByteArray> first = strings[0].split(',');
    const QList<QByteArray> second = strings[1].split(',');
    // A short answer still counts as received, but it is reported as Other.
    if (first.size() < 3 || second.size() < 4)
        return PrinterFault::Other;
    auto flag = [](const QByteArray& field) { return field.trimmed() == "1"; };
    // The order of the checks sets precedence: when the head is open and the paper is out,
    // HeadOpen is reported.
    if (flag(second[2]))
        return PrinterFault::HeadOpen;
    if (flag(first[1]))
        return PrinterFault::PaperOut;
    if (flag(second[3]))
        return PrinterFault::RibbonOut;
    if (flag(first[2]))
        return PrinterFault::Paused;
    return PrinterFault::None;
}

std::optional<PrinterFault> takeTspl(QByteArray& buffer) {
    if (buffer.isEmpty())
        return std::nullopt;
    // Each byte is a whole answer. For example, 0x24 (printing plus paper empty) gives PaperOut,
    // while 0x20 alone gives None.
    const auto b = quint8(buffer[0]);
    buffer.remove(0, 1);
    if (b & 0x01 || b & 0x40)
        return PrinterFault::HeadOpen;
    if (b & 0x02)
        return PrinterFault::PaperJam;
    if (b & 0x04)
        return PrinterFault::PaperOut;
    if (b & 0x08)
        return PrinterFault::RibbonOut;
    if (b & 0x10)
        return PrinterFault::Paused;
    if (b & 0x80)
        return PrinterFault::Other;
    return PrinterFault::None; // 0x00 ready, 0x20 printing
}

std::optional<PrinterFault> takeEscPos(QByteArray& buffer) {
    while (!buffer.isEmpty()) {
        const auto b = quint8(buffer[0]);
        buffer.remove(0, 1);
        // Bytes that fail the fixed-bit pattern, such as an echo, are skipped. 0x12 gives None,
        // 0x72 gives PaperOut, and 0x1E (near end only) gives None.
        if ((b & 0x12) != 0x12 || (b & 0x81) != 0)
            continue; // not a status byte
        return (b & 0x60) ? PrinterFault::PaperOut : PrinterFault::None;
    }
    return std::nullopt;
}

} // namespace

std::optional<PrinterFault> takeStatusReply(PrinterLanguage language, QByteArray& buffer) {
    switch (language) {
    case PrinterLanguage::Zpl:
        return takeZpl(buffer);
    case PrinterLanguage::Tspl:
        return takeTspl(buffer);
    case PrinterLanguage::EscPos:
        return takeEscPos(buffer);
    case PrinterLanguage::Cups:
        break;
    }
    return std::nullopt;
}
