/*
 * Draws one thumbnail entry with a "选择" button and turns taps on that button into selectClicked.
 * paint takes the picture and the state from the model's ImageRole and StateRole and shows either
 * the picture or a loading or failure text. editorEvent keeps the index of a press on the button
 * in m_pressed and emits only when the left-button release lands on the button of that same entry.
 */
#include "backoffice/ImgGridDelegate.h"

#include "backoffice/ImgGridModel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

QRect ImgGridDelegate::selectButtonRect(const QRect& itemRect) {
    const int w = 64;
    const int h = 48;
    // For an item at (0,0) sized 146×122 the 64×48 button lands at (76,68), 5 px in from the right
    // and bottom edges.
    return {itemRect.right() - w - 5, itemRect.bottom() - h - 5, w, h};
}

QSize ImgGridDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return EntrySize;
}

void ImgGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    drawFrame(painter, option, index);

    const QRect pic = option.rect.adjusted(6, 6, -6, -6);
    const QImage image = index.data(ImgGridModel::ImageRole).value<QImage>();
    const auto state = static_cast<ImgGridModel::State>(index.data(ImgGridModel::StateRole).toInt());
    painter->save();
    if (!image.isNull()) {
        // The picture keeps its proportions and is centred: 268×110 in the 134×110 area becomes
        // 134×55.
        const QSize s = image.size().scaled(pic.size(), Qt::KeepAspectRatio);
        painter->drawImage(QRect(pic.center() - QPoint(s.width() / 2, s.height() / 2), s), image);
    } else {
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(pic, Qt::AlignCenter,
                          state == ImgGridModel::State::Failed ? u"图片加载失败"_s : u"加载中..."_s);
    }
    painter->restore();

    // The button is only drawn; it has no widget of its own, so editorEvent does its hit testing.
    QStyleOptionButton button;
    button.rect = selectButtonRect(option.rect);
    button.text = u"选择"_s;
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    button.palette = option.palette;
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
}

bool ImgGridDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        // A press outside the button clears any earlier press.
        m_pressed = selectButtonRect(option.rect).contains(me->position().toPoint())
                        ? QPersistentModelIndex(index)
                        : QPersistentModelIndex();
    } else if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        // A press on one entry and a release on another never select.
        const bool hit =
            m_pressed == index && selectButtonRect(option.rect).contains(me->position().toPoint());
        m_pressed = QPersistentModelIndex();
        if (hit && me->button() == Qt::LeftButton) {
            Q_EMIT selectClicked(index);
            return true;
        }
    }
    // Other events go to the base class unchanged.
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
