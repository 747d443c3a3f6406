#include "printing/LabelOutput.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

using namespace Qt::StringLiterals;

bool fPrintLabel(const LabelTemplate& label, const LabelContext& ctx, const QString& printerName,
                 QString* error, const LabelCheck& check) {
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    if (info.isNull()) {
        *error = u"未找到打印机：%1"_s.arg(printerName);
        return false;
    }
    if (info.state() == QPrinter::Error || info.state() == QPrinter::Aborted) {
        *error = u"打印机已停止：%1"_s.arg(printerName);
        return false;
    }
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setFullPage(true);
    printer.setPageLayout(LabelRenderer::pageLayout(label));
    printer.setCopyCount(1);
    printer.setDocName(u"预包装"_s);
    if (check) {
        // Drawn once without ink at the printer's resolution: what the renderer reports is what
        // the page below will carry, and a label that fails its check never reaches the queue.
        const QList<DrawnField> drawn =
            LabelRenderer::drawnFields(label, ctx, printer.logicalDpiX(), printer.logicalDpiY());
        if (const QString refusal = check(drawn); !refusal.isEmpty()) {
            *error = refusal;
            return false;
        }
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        *error = u"打印机无法打印：%1"_s.arg(printerName);
        return false;
    }
    LabelRenderer::draw(painter, label, ctx, printer.logicalDpiX(), printer.logicalDpiY());
    if (!painter.end()) {
        *error = u"打印机无法打印：%1"_s.arg(printerName);
        return false;
    }
    return true;
}
