/*
 * Sets the application's shared look at startup: the Fusion style, one font, a fixed palette, and
 * the style sheet from the resource, which must be registered before it can be read. It also draws
 * the button icons in code. stationIcon renders each named picture at four sizes and in two check
 * states. Every coordinate is a fraction of the pixmap side, so each size is drawn sharp instead
 * of being scaled from one bitmap.
 */
#include "ui/Look.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QStyleFactory>

#include <utility>

using namespace Qt::StringLiterals;

static void initLookResources() {
    Q_INIT_RESOURCE(ui);
}

void applyLook(QApplication& app) {
    // The resource lives in a static library: pull it in explicitly.
    initLookResources();
    // create returns null when the style is not available, and the platform's default style then
    // stays.
    if (QStyle* fusion = QStyleFactory::create(u"Fusion"_s))
        app.setStyle(fusion);

    QFont font(u"WenQuanYi Micro Hei"_s);
    // A pixel size, not a point size, keeps text the same height in pixels whatever the screen
    // reports as its DPI.
    font.setPixelSize(17);
    font.setStyleStrategy(QFont::PreferAntialias);
    app.setFont(font);

    QPalette pal = app.palette();
    pal.setColor(QPalette::Window, QColor(0xEE, 0xF1, 0xF5));
    pal.setColor(QPalette::WindowText, QColor(0x1F, 0x29, 0x33));
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::AlternateBase, QColor(0xF3, 0xF6, 0xF9));
    pal.setColor(QPalette::Text, QColor(0x1F, 0x29, 0x33));
    pal.setColor(QPalette::Button, Qt::white);
    pal.setColor(QPalette::ButtonText, QColor(0x1F, 0x29, 0x33));
    pal.setColor(QPalette::Highlight, QColor(0x0B, 0x6B, 0xCB));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::Mid, QColor(0xD5, 0xDB, 0xE3));
    app.setPalette(pal);

    QFile qss(u":/ui/station.qss"_s);
    // If the resource cannot be opened, no style sheet is set and only the palette and font apply.
    if (qss.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(qss.readAll()));
}

namespace {
// s is the side of the pixmap, and the pen grows with it. At s = 48 the pen is 4.32 px wide, and
// the search circle spans 7.68 to 31.68 with its handle running from 28.32 to 40.32. A name not
// listed below draws nothing, which leaves a transparent icon.
void drawIcon(QPainter& p, const QString& name, qreal s, const QColor& colour) {
    QPen pen(colour, s * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (name == u"search") {
        p.drawEllipse(QRectF(s * 0.16, s * 0.16, s * 0.5, s * 0.5));
        p.drawLine(QPointF(s * 0.59, s * 0.59), QPointF(s * 0.84, s * 0.84));
    } else if (name == u"classes") {
        // Two by two squares with side 0.28s and a 0.12s gap: the second square starts at 0.56s
        // and ends at 0.84s, so the margins are 0.16s on both sides.
        const qreal c = s * 0.28;
        for (int r = 0; r < 2; ++r)
            for (int k = 0; k < 2; ++k)
                p.drawRoundedRect(QRectF(s * 0.16 + k * (c + s * 0.12), s * 0.16 + r * (c + s * 0.12), c, c),
                                  s * 0.05, s * 0.05);
    } else if (name == u"backspace") {
        // An outline with a pointed left end at 0.08s and a cross inside the rectangular part.
        QPainterPath path;
        path.moveTo(s * 0.32, s * 0.22);
        path.lineTo(s * 0.88, s * 0.22);
        path.lineTo(s * 0.88, s * 0.78);
        path.lineTo(s * 0.32, s * 0.78);
        path.lineTo(s * 0.08, s * 0.5);
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(QPointF(s * 0.46, s * 0.36), QPointF(s * 0.72, s * 0.64));
        p.drawLine(QPointF(s * 0.72, s * 0.36), QPointF(s * 0.46, s * 0.64));
    } else if (name == u"more") {
        // Three lines at heights 0.28s, 0.5s and 0.72s.
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(s * 0.2, s * (0.28 + i * 0.22)), QPointF(s * 0.8, s * (0.28 + i * 0.22)));
    } else if (name == u"back") {
        p.drawLine(QPointF(s * 0.62, s * 0.18), QPointF(s * 0.3, s * 0.5));
        p.drawLine(QPointF(s * 0.3, s * 0.5), QPointF(s * 0.62, s * 0.82));
    } else if (name == u"zero") {
        p.drawEllipse(QRectF(s * 0.28, s * 0.14, s * 0.44, s * 0.72));
    } else if (name == u"recognise") {
        // Four corner brackets with arms k long, inset a from the edges, around a small circle in
        // the middle.
        const qreal a = s * 0.14, b = s * 0.86, k = s * 0.22;
        p.drawLine(QPointF(a, a + k), QPointF(a, a));
        p.drawLine(QPointF(a, a), QPointF(a + k, a));
        p.drawLine(QPointF(b - k, a), QPointF(b, a));
        p.drawLine(QPointF(b, a), QPointF(b, a + k));
        p.drawLine(QPointF(a, b - k), QPointF(a, b));
        p.drawLine(QPointF(a, b), QPointF(a + k, b));
        p.drawLine(QPointF(b - k, b), QPointF(b, b));
        p.drawLine(QPointF(b, b), QPointF(b, b - k));
        p.drawEllipse(QRectF(s * 0.36, s * 0.36, s * 0.28, s * 0.28));
    }
}
} // namespace

QIcon stationIcon(const QString& name) {
    QIcon icon;
    // Each size is added separately, so QIcon picks the closest pixmap for the size it is asked
    // for.
    for (int size : {24, 32, 48, 64}) {
        // Dark lines on a light button; light lines when a checkable button is on (accent fill).
        for (const auto& [state, colour] :
             {std::pair{QIcon::Off, QColor(0x37, 0x47, 0x4F)}, std::pair{QIcon::On, QColor(Qt::white)}}) {
            QPixmap pm(size, size);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            drawIcon(p, name, size, colour);
            // Painting is ended before the pixmap is handed to the icon.
            p.end();
            icon.addPixmap(pm, QIcon::Normal, state);
        }
    }
    return icon;
}
