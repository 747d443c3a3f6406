/*
 * Paints a millimetre scale beside a DesignCanvas. It reads the canvas's zoom and size hint so the
 * ticks line up with the paper, which starts kBorder pixels in.
 */
#include "designer/DesignRuler.h"

#include "designer/DesignCanvas.h"

#include "labels/LabelLength.h"

#include <QPainter>

using namespace Qt::StringLiterals;

DesignRuler::DesignRuler(DesignCanvas* canvas, Qt::Orientation orientation)
    : m_canvas(canvas), m_orientation(orientation) {
    setObjectName(orientation == Qt::Horizontal ? u"rulerTop"_s : u"rulerLeft"_s);
}

QSize DesignRuler::sizeHint() const {
    const QSize c = m_canvas->sizeHint();
    return m_orientation == Qt::Horizontal ? QSize(c.width(), 22) : QSize(28, c.height());
}

void DesignRuler::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(245, 245, 245));
    p.setPen(QColor(90, 90, 90));
    QFont f = font();
    f.setPixelSize(9);
    p.setFont(f);
    // Pixels per millimetre at the canvas's current zoom.
    const double perMm = Length::mm(1).toUnits() * m_canvas->zoom();
    const int extent = m_orientation == Qt::Horizontal ? width() : height();
    // Stay readable at small zooms: label every 10 mm, ticks every 1 or 5 mm.
    const int tickEvery = perMm >= 3 ? 1 : 5;
    const int labelEvery = perMm * 10 >= 28 ? 10 : 50;
    // Ticks run past the paper to the widget's end.
    for (int mm = 0; DesignCanvas::kBorder + mm * perMm < extent; mm += tickEvery) {
        const double at = DesignCanvas::kBorder + mm * perMm;
        // Tick length in pixels: 10 at each 10 mm, 6 at each 5 mm, otherwise 3.
        const int len = mm % 10 == 0 ? 10 : mm % 5 == 0 ? 6 : 3;
        if (m_orientation == Qt::Horizontal) {
            p.drawLine(QPointF(at, height()), QPointF(at, height() - len));
            if (mm % labelEvery == 0)
                p.drawText(QPointF(at + 2, 10), QString::number(mm));
        } else {
            p.drawLine(QPointF(width(), at), QPointF(width() - len, at));
            if (mm % labelEvery == 0)
                p.drawText(QPointF(2, at + 10), QString::number(mm));
        }
    }
}
