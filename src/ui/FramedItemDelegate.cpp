/*
 * Draws the style's item background, frame and selection so that subclasses can paint their own
 * content on top.
 */
#include "ui/FramedItemDelegate.h"

#include <QApplication>

void FramedItemDelegate::drawFrame(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    // With text, icon and decoration removed, CE_ItemViewItem paints only the panel and the
    // selection.
    opt.text.clear();
    opt.icon = {};
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
}
