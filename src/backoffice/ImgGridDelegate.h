#pragma once

#include "ui/FramedItemDelegate.h"

#include <QPersistentModelIndex>

// Draws an entry: the picture filling it with a margin of 6, the button "选择" (btnSel) in its
// lower right corner.
class ImgGridDelegate : public FramedItemDelegate {
    Q_OBJECT
public:
    static constexpr QSize EntrySize{146, 122};
    static constexpr int Spacing = 3;

    using FramedItemDelegate::FramedItemDelegate;

    static QRect selectButtonRect(const QRect& itemRect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

Q_SIGNALS:
    void selectClicked(const QModelIndex& index); // btnSel

private:
    QPersistentModelIndex m_pressed;
};
