#pragma once

#include <QStyledItemDelegate>

// A delegate that draws its entries itself on top of the frame and selection the style draws.
class FramedItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The entry's frame and selection as the style draws them, without the default text and icon.
    void drawFrame(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};
