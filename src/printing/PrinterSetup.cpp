/*
 * Turns the station's printer settings text into a PrinterSetup. Language, resolution and both
 * timings are checked first, and the target's form is checked only for raw languages. The checks
 * run in a fixed order and stop at the first bad value, so every field after it keeps its default.
 */
#include "printing/PrinterSetup.h"

#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Empty text after trimming yields fallback with no range check. Otherwise the text must be an
// integer within low..high: " 300 " gives 300, while "0" with low 1 fails.
bool parseNumber(const QString& text, int fallback, int low, int high, int* out) {
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        *out = fallback;
        return true;
    }
    bool ok = false;
    const int v = t.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    *out = v;
    return true;
}

} // namespace

bool parsePrinterSetup(const QString& lang, const QString& target, const QString& dpi,
                       const QString& confirmMs, const QString& jobTimeoutS, const QString& systemPrinter,
                       PrinterSetup* setup, QString* error) {
    *setup = PrinterSetup{};
    setup->cupsPrinter = systemPrinter.trimmed();
    const QString l = lang.trimmed().toUpper();
    if (!l.isEmpty() && l != u"CUPS"_s && l != u"ZPL"_s && l != u"TSPL"_s && l != u"ESCPOS"_s) {
        *error = u"打印机语言设置无效：%1（可选 CUPS、ZPL、TSPL、ESCPOS）"_s.arg(lang.trimmed());
        return false;
    }
    setup->language = printerLanguageOf(l);
    // The wide range only rejects text that is not a number. 600 parses but is still refused, and
    // dpi is put back to 203.
    if (!parseNumber(dpi, 203, 0, 100000, &setup->dpi) || (setup->dpi != 203 && setup->dpi != 300)) {
        setup->dpi = 203;
        *error = u"打印机分辨率设置无效：%1（可选 203、300）"_s.arg(dpi.trimmed());
        return false;
    }
    if (!parseNumber(confirmMs, 2000, 1, 600000, &setup->confirmMs)) {
        setup->confirmMs = 2000;
        *error = u"打印机确认时间设置无效：%1"_s.arg(confirmMs.trimmed());
        return false;
    }
    if (!parseNumber(jobTimeoutS, 30, 1, 3600, &setup->jobTimeoutS)) {
        setup->jobTimeoutS = 30;
        *error = u"打印超时设置无效：%1"_s.arg(jobTimeoutS.trimmed());
        return false;
    }
    // A system-printer setup ignores the target text entirely.
    if (!setup->raw()) {
        setup->kind = PrinterSetup::Target::System;
        return true;
    }
    const QString t = target.trimmed();
    setup->target = t;
    const QString bad =
        u"打印机地址设置无效：%1（应为 socket://主机:端口、设备文件如 /dev/usb/lp0，或 cups:队列名）"_s;
    if (t.startsWith(u"socket://"_s, Qt::CaseInsensitive)) {
        const QUrl url(t, QUrl::StrictMode);
        const int port = url.port(-1);
        if (!url.isValid() || url.host().isEmpty() || port <= 0 || port > 65535 ||
            !(url.path().isEmpty() || url.path() == u"/"_s) || url.hasQuery()) {
            *error = bad.arg(t);
            return false;
        }
        setup->kind = PrinterSetup::Target::Socket;
        setup->host = url.host();
        setup->port = quint16(port);
        return true;
    }
    if (t.startsWith(u"cups:"_s, Qt::CaseInsensitive)) {
        // The prefix is matched without regard to case, so CUPS:labels is accepted too; mid(5)
        // drops the prefix.
        const QString queue = t.mid(5).trimmed();
        // CUPS names: printable characters without space, slash or '#'.
        static const QString forbidden = u" /#\\\t"_s;
        const bool ok =
            !queue.isEmpty() && queue.size() <= 127 && std::none_of(queue.begin(), queue.end(), [](QChar c) {
                return forbidden.contains(c) || c.unicode() < 0x21 || c.unicode() == 0x7f;
            });
        if (!ok) {
            *error = bad.arg(t);
            return false;
        }
        setup->kind = PrinterSetup::Target::CupsRaw;
        setup->cupsPrinter = queue;
        return true;
    }
    // Any absolute path that does not end in a slash is taken as a device. Whether it exists is
    // found out only when it is opened for sending.
    if (t.startsWith(u'/') && t.size() > 1 && !t.endsWith(u'/')) {
        setup->kind = PrinterSetup::Target::Device;
        return true;
    }
    *error = t.isEmpty() ? u"未设置打印机地址（PRINTER_TARGET）"_s : bad.arg(t);
    return false;
}
