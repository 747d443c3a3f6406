/*
 * Paints each product as a rounded card with its picture on top, its name in bold and its price
 * below. Spacing and cell size come from the ProductListView it paints in, with fixed defaults
 * elsewhere. Pictures come from the shared PictureCache on every paint; a blank well stands in
 * until pictureReady repaints the view. The price carries the product's unit unless the unit is
 * empty or saleUnit says it weighs one kilogram.
 */
#include "sales/SaleProductDelegate.h"

#include "base/SaleMath.h"
#include "sales/PictureCache.h"
#include "sales/ProductListView.h"
#include "sales/SaleProductModel.h"
#include "sales/SalesRules.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileSystemWatcher>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QScroller>

using namespace Qt::StringLiterals;

void SaleProductDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const auto* view = qobject_cast<const ProductListView*>(option.widget);
    const int gap = view ? view->entrySpacing() : 6;
    // Half the spacing is inset on each side, so a spacing of 6 leaves 6 px between neighbouring
    // cards.
    const QRectF card = QRectF(option.rect).adjusted(gap / 2.0, gap / 2.0, -gap / 2.0, -gap / 2.0);
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);

    QPainterPath shape;
    shape.addRoundedRect(card, 10, 10);
    painter->fillPath(shape, pal.color(QPalette::Button));
    painter->setPen(
        QPen(selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid), selected ? 3 : 1));
    painter->drawPath(shape);

    QFont nameFont = option.font;
    nameFont.setBold(true);
    QFont priceFont = option.font;
    const QFontMetricsF nameFm(nameFont);
    const QFontMetricsF priceFm(priceFont);
    // Covers both text lines, 2 px between them and 8 px under the price.
    const qreal textBlock = nameFm.height() + priceFm.height() + 10;

    // The picture gets the card less 8 px on three sides and everything from 4 px above the name
    // downward. A card area under 8 px tall skips the picture and its well.
    const QRectF picArea = card.adjusted(8, 8, -8, -(textBlock + 4));
    if (picArea.height() > 8) {
        const auto* model = qobject_cast<const SaleProductModel*>(index.model());
        if (model) {
            // On a miss this queues a decode and returns a null image, so the well is drawn until
            // the picture arrives.
            const PictureCache::Lookup pic = PictureCache::instance()->picture(
                model->pictureFolder(), index.data(SaleProductModel::DetailRole).toString(),
                index.data(Qt::DisplayRole).toString(), model->pictureFallback());
            if (!pic.image.isNull()) {
                // A 360 x 270 picture in a 138 x 95 area scales to about 126.7 x 95 and is centred
                // with about 5.7 px either side.
                const QSizeF fit = QSizeF(pic.image.size()).scaled(picArea.size(), Qt::KeepAspectRatio);
                const QRectF target(picArea.center() - QPointF(fit.width() / 2, fit.height() / 2), fit);
                painter->drawImage(target, pic.image);
            } else {
                QPainterPath well;
                well.addRoundedRect(picArea, 6, 6);
                painter->fillPath(well, pal.color(QPalette::AlternateBase));
            }
        }
    }

    const QRectF nameRect(card.left() + 8, card.bottom() - textBlock, card.width() - 16, nameFm.height());
    painter->setFont(nameFont);
    painter->setPen(pal.color(QPalette::Text));
    painter->drawText(
        nameRect, Qt::AlignCenter,
        nameFm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameRect.width()));

    const QRectF priceRect(nameRect.left(), nameRect.bottom() + 2, nameRect.width(), priceFm.height());
    painter->setFont(priceFont);
    painter->setPen(pal.color(QPalette::Highlight));
    // The price is per the product's own unit: said on the tile unless it is the kilogram.
    const QString unit = index.data(SaleProductModel::UnitRole).toString().trimmed();
    // An empty unit is treated as per kilogram, so a row without a unit shows a bare price.
    const bool perKilogram = unit.isEmpty() || saleUnit(unit).kgPerUnit == Fixed::fromInt(1);
    // With price "12.50" and unit "box" the line reads "12.50 元/box"; per kilogram it reads "12.50
    // 元".
    painter->drawText(priceRect, Qt::AlignCenter,
                      index.data(SaleProductModel::Detail1Role).toString() + u" 元"_s +
                          (perKilogram ? QString() : u"/"_s + unit));
    painter->restore();
}

QSize SaleProductDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Each cell is the view's grid size; outside a ProductListView the size is 160 x 160.
    if (const auto* view = qobject_cast<const ProductListView*>(option.widget))
        return view->entrySize();
    return {160, 160};
}
