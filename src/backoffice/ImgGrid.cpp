/*
 * Holds the picker's thumbnail list and the delegate that draws it. The model keeps, for each
 * entry, an address, a picture and a state. append adds entries as Loading, and setImage or
 * setFailed later change one row and emit dataChanged so that only that entry is drawn again. The
 * delegate reads the picture and the state through data(), draws them with a "选择" button, and
 * emits selectClicked only when a left press and its release both land on the button of the same
 * entry.
 */
#include "backoffice/ImgGrid.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

void ImgGridModel::clear() {
    beginResetModel();
    m_entries.clear();
    endResetModel();
}

// With no addresses nothing is signalled and the current count comes back; otherwise, for 30
// entries plus 30 new ones, rows 30 to 59 are inserted and 30 is returned.
int ImgGridModel::append(const QStringList& urls) {
    const int first = static_cast<int>(m_entries.size());
    if (urls.isEmpty())
        return first;
    beginInsertRows({}, first, first + static_cast<int>(urls.size()) - 1);
    for (const QString& u : urls)
        m_entries.append({u, {}, State::Loading});
    endInsertRows();
    return first;
}

// Rows out of range are ignored, for example a picture that arrives after clear.
void ImgGridModel::setImage(int row, const QImage& image) {
    if (row < 0 || row >= m_entries.size())
        return;
    m_entries[row].image = image;
    m_entries[row].state = State::Loaded;
    Q_EMIT dataChanged(index(row), index(row));
}

void ImgGridModel::setFailed(int row) {
    if (row < 0 || row >= m_entries.size())
        return;
    m_entries[row].state = State::Failed;
    Q_EMIT dataChanged(index(row), index(row));
}

int ImgGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

// The tooltip shows the address.
QVariant ImgGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry& e = m_entries.at(index.row());
    switch (role) {
    case UrlRole:
    case Qt::ToolTipRole:
        return e.url;
    case ImageRole:
        return e.image;
    case StateRole:
        return static_cast<int>(e.state);
    default:
        return {};
    }
}

// A 64×48 button set 5 px in from the right and bottom edges: for an item at (0,0) sized 146×122,
// right() is 145 and bottom() is 121, so the button sits at (76,68).
QRect ImgGridDelegate::selectButtonRect(const QRect& itemRect) {
    const int w = 64;
    const int h = 48;
    return {itemRect.right() - w - 5, itemRect.bottom() - h - 5, w, h};
}

QSize ImgGridDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return EntrySize;
}

void ImgGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    drawFrame(painter, option, index);

    // With the 146×122 entry size this leaves 134×110 for the picture.
    const QRect pic = option.rect.adjusted(6, 6, -6, -6);
    const QImage image = index.data(ImgGridModel::ImageRole).value<QImage>();
    const auto state = static_cast<ImgGridModel::State>(index.data(ImgGridModel::StateRole).toInt());
    painter->save();
    if (!image.isNull()) {
        // The picture is scaled to fit and then centred: a 268×110 image becomes 134×55 and is
        // drawn in the middle of that area.
        const QSize s = image.size().scaled(pic.size(), Qt::KeepAspectRatio);
        painter->drawImage(QRect(pic.center() - QPoint(s.width() / 2, s.height() / 2), s), image);
    } else {
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(pic, Qt::AlignCenter,
                          state == ImgGridModel::State::Failed ? u"图片加载失败"_s : u"加载中..."_s);
    }
    painter->restore();

    // The button is only painted here; editorEvent is what makes taps on it count.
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
        // A press remembers its entry only when it lands inside the button; any other press
        // forgets an earlier one.
        m_pressed = selectButtonRect(option.rect).contains(me->position().toPoint())
                        ? QPersistentModelIndex(index)
                        : QPersistentModelIndex();
    } else if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        // The release must be on the same entry and inside its button, and the remembered press is
        // dropped in either case.
        const bool hit =
            m_pressed == index && selectButtonRect(option.rect).contains(me->position().toPoint());
        m_pressed = QPersistentModelIndex();
        if (hit && me->button() == Qt::LeftButton) {
            Q_EMIT selectClicked(index);
            return true;
        }
    }
    // Events not taken here go to the base class, so the view's usual handling stays in place.
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
