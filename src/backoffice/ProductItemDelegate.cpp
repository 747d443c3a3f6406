/*
 * Paints each product row as a framed item with a centred thumbnail, name, code and detail text,
 * and a style-drawn push button on the right. It also turns mouse presses and releases into
 * clicks. editorEvent records the pressed index and whether the press hit the button. paint uses
 * that state to draw the button sunken, and the release chooses between deleteClicked, itemClicked
 * or nothing. paint and editorEvent both get the button rectangle from deleteButtonRect, so
 * drawing and hit testing agree.
 */
#include "backoffice/ProductItemDelegate.h"

#include "backoffice/ProductListModel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

using namespace Qt::StringLiterals;

QRect ProductItemDelegate::deleteButtonRect(const QRect& itemRect) {
    const int w = 72;
    const int h = 48;
    // The button is 72 by 48, 8 pixels in from the right edge and centred vertically: in a 72-high
    // row with top 100 and right 399, it spans x 319..390 and y 112..159.
    return {itemRect.right() - w - 8, itemRect.top() + (itemRect.height() - h) / 2, w, h};
}

QSize ProductItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The width is kept at 1 or more so the hint is never empty; the height is fixed, so all rows
    // are equally tall.
    return {qMax(option.rect.width(), 1), RowHeight};
}

void ProductItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    drawFrame(painter, option, index);

    painter->save();
    const QRect r = option.rect;
    const int thumb = ProductListModel::ThumbSize;
    const QRect picRect(r.left() + 8, r.top() + (r.height() - thumb) / 2, thumb, thumb);
    const QPixmap pm = index.data(Qt::DecorationRole).value<QPixmap>();
    if (!pm.isNull()) {
        const QSize s = pm.size().scaled(picRect.size(), Qt::KeepAspectRatio);
        // The pixmap keeps its aspect ratio and is centred in the square, so a 112x56 picture
        // draws as 56x28 in the middle.
        painter->drawPixmap(QRect(picRect.center() - QPoint(s.width() / 2, s.height() / 2), s), pm);
    }
    const QRect del = deleteButtonRect(r);
    // The text runs from 12 pixels after the thumbnail to 8 pixels before the button, with 6
    // pixels kept free above and below.
    const QRect textArea(picRect.right() + 12, r.top() + 6, del.left() - picRect.right() - 20,
                         r.height() - 12);
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QFontMetrics fm(option.font);
    const QString name =
        fm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textArea.width());
    painter->drawText(textArea, Qt::AlignLeft | Qt::AlignTop, name);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    // The code is elided to half the width, leaving room for the detail text drawn bottom-right in
    // the same rectangle.
    painter->drawText(textArea, Qt::AlignLeft | Qt::AlignBottom,
                      fm.elidedText(index.data(ProductListModel::CodeRole).toString(), Qt::ElideRight,
                                    textArea.width() / 2));
    painter->drawText(textArea, Qt::AlignRight | Qt::AlignBottom,
                      index.data(ProductListModel::DetailRole).toString());
    // The state is restored before the button is drawn, so the pens set above do not carry into
    // the style's drawing.
    painter->restore();

    QStyleOptionButton button;
    button.rect = del;
    button.text = u"删除"_s;
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    // Only the row whose press began on the button draws it sunken.
    if (m_pressedOnDelete && m_pressed == index)
        button.state |= QStyle::State_Sunken;
    button.palette = option.palette;
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
}

bool ProductItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                      const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        m_pressed = index;
        // Whether the press hit the button is stored now, so a drag that starts on the button and
        // ends off it is told apart from a delete.
        m_pressedOnDelete = deleteButtonRect(option.rect).contains(me->position().toPoint());
    } else if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        const bool onDelete = deleteButtonRect(option.rect).contains(me->position().toPoint());
        const bool same = m_pressed == index;
        const bool wasDelete = m_pressedOnDelete;
        m_pressed = QPersistentModelIndex();
        m_pressedOnDelete = false;
        // A click needs the left button with press and release on the same row. A press on the
        // button released off it, or the reverse, emits nothing.
        if (same && me->button() == Qt::LeftButton) {
            if (onDelete && wasDelete) {
                // The handler reloads the list; let the view finish with this event first.
                QTimer::singleShot(0, this, [this, p = QPersistentModelIndex(index)] {
                    if (p.isValid())
                        Q_EMIT deleteClicked(p);
                });
                // Returning true reports the release as handled, so it does not go on to the base
                // class.
                return true;
            }
            if (!onDelete && !wasDelete)
                Q_EMIT itemClicked(index);
        }
    }
    // Presses and every other event are passed on to the base class.
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
