/*
 * Turns a template and its values into the bytes of one print job. For a raw setup the label is
 * drawn as a bitmap at setup.dpi and handed to printerJob with the page size in millimetres;
 * otherwise it becomes a one-page PDF drawn into memory at 600 dpi.
 */
#include "printing/LabelJob.h"

#include "labels/PrinterLanguage.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

using namespace Qt::StringLiterals;

QByteArray labelJob(const LabelTemplate& label, const LabelContext& ctx, const PrinterSetup& setup,
                    QList<DrawnField>* drawn, QString* error) {
    const QPageLayout layout = LabelRenderer::pageLayout(label);
    if (setup.raw()) {
        const QImage bitmap = labelBitmap(label, ctx, setup.dpi, drawn);
        const QSizeF mm = layout.pageSize().size(QPageSize::Millimeter);
        const QByteArray job =
            bitmap.isNull() ? QByteArray() : printerJob(setup.language, bitmap, mm.width(), mm.height());
        if (job.isEmpty())
            *error = u"标签无法生成，未打印"_s;
        return job;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    constexpr int dpi = 600;
    QPdfWriter pdf(&buffer);
    pdf.setResolution(dpi);
    pdf.setPageLayout(layout);
    pdf.setTitle(u"预包装"_s);
    QPainter painter;
    if (!painter.begin(&pdf)) {
        *error = u"标签无法生成，未打印"_s;
        return {};
    }
    LabelRenderer::draw(painter, label, ctx, dpi, dpi);
    painter.end();
    // The fields are measured at the same 600 dpi as the page just drawn, so a check sees what the
    // PDF carries.
    if (drawn)
        *drawn = LabelRenderer::drawnFields(label, ctx, dpi, dpi);
    return bytes;
}
