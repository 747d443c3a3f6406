/*
 * Base class for the full-window panels. The constructor creates an empty panel, subclasses fill
 * panel() and then call showOverHost. The overlay dims the host, keeps the panel centred as the
 * host resizes, and deletes itself when it is closed.
 */
#include "ui/Overlay.h"

#include <QEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

Overlay::Overlay(QWidget* host, const QString& panelName) : QWidget(host) {
    setAttribute(Qt::WA_DeleteOnClose);
    // This lets the setFocus in showOverHost land here, so key presses reach the subclasses'
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    m_panel = new QWidget(this);
    m_panel->setObjectName(panelName);
    m_panel->setProperty("role", u"panel"_s);
    m_panel->setAttribute(Qt::WA_StyledBackground);
}

void Overlay::showOverHost(int minimumWidth) {
    // The size is fixed here: a 300 x 200 hint with minimumWidth 400 gives a 400 x 200 panel, and
    // later content changes do not resize it.
    m_panel->setFixedSize(m_panel->sizeHint().expandedTo(QSize(minimumWidth, 0)));
    setGeometry(parentWidget()->rect());
    show();
    raise();
    setFocus();
}

bool Overlay::event(QEvent* e) {
    // Follows the window's size and keeps the panel in the middle.
    if (e->type() == QEvent::Resize || e->type() == QEvent::Show)
        m_panel->move((width() - m_panel->width()) / 2, (height() - m_panel->height()) / 2);
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show)
        if (parentWidget() && geometry() != parentWidget()->rect())
            setGeometry(parentWidget()->rect());
    return QWidget::event(e);
}

void Overlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 110));
}
