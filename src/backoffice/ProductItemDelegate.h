/*
 * Declares the product row delegate: its fixed row height, the button geometry that painting and
 * hit testing share, the paint and mouse overrides, and the two click signals.
 */
#pragma once

#include "ui/FramedItemDelegate.h"

#include <QPersistentModelIndex>

// Draws one product: picture, name, code, price/unit and the delete button (btnDelPro).
class ProductItemDelegate : public FramedItemDelegate {
    Q_OBJECT
public:
    static constexpr int RowHeight = 72;

    using FramedItemDelegate::FramedItemDelegate;

    static QRect deleteButtonRect(const QRect& itemRect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

Q_SIGNALS:
    void deleteClicked(const QModelIndex& index); // btnDelPro
    void itemClicked(const QModelIndex& index);

private:
    // Set on a press and cleared on every release, together with m_pressedOnDelete.
    QPersistentModelIndex m_pressed;
    bool m_pressedOnDelete = false;
};
