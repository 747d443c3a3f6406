/*
 * Turns catalogue product rows into ProductEntry values for the sales grids and fills a grid from
 * the catalogue. Prices are formatted through Fixed and moneyText. fillProductList clears the grid
 * first, so a failed or empty query leaves it empty.
 */
#include "sales/SaleRows.h"

#include "base/Fixed.h"
#include "base/Messages.h"
#include "base/SaleMath.h"
#include "catalogue/Catalogue.h"
#include "sales/ProductListView.h"

#include <QHash>

namespace {
// The stored price text is parsed into a Fixed and written again as money text.
QString priceText(const QString& stored) {
    return moneyText(Fixed::fromText(stored));
}
} // namespace

ProductEntry productEntry(SaleProduct row) {
    ProductEntry e;
    e.caption = std::move(row.name);
    e.detail = std::move(row.code);
    e.detail1 = priceText(row.price);
    e.detail6 = std::move(row.cls);
    e.unit = std::move(row.unit);
    return e;
}

QList<ProductEntry> productEntries(QList<SaleProduct> rows) {
    QList<ProductEntry> entries;
    entries.reserve(rows.size());
    // Keyed on the stored text, so "12.5" and "12.50" are formatted separately even though they
    // give the same result.
    QHash<QString, QString> priceTexts; // shops use few distinct prices
    for (SaleProduct& row : rows) {
        ProductEntry e;
        e.caption = std::move(row.name);
        e.detail = std::move(row.code);
        auto it = priceTexts.constFind(row.price);
        if (it == priceTexts.constEnd())
            it = priceTexts.insert(row.price, priceText(row.price));
        e.detail1 = *it;
        e.detail6 = std::move(row.cls);
        e.unit = std::move(row.unit);
        entries.append(std::move(e));
    }
    return entries;
}

void fillProductList(ProductListView* list, const QString& clsId, const QString& query) {
    // Cleared before the query, so the old products are gone even when the catalogue throws.
    list->products()->clear();
    try {
        SaleCatalogue catalogue;
        QList<ProductEntry> entries = productEntries(
            query.isEmpty() ? catalogue.productsOfClass(clsId.trimmed()) : catalogue.productsMatching(query));
        if (entries.isEmpty())
            return;
        list->products()->setEntries(std::move(entries));
        list->selectFirst();
    } catch (const CatalogueError& e) {
        fShowMsg(0, e.message());
    }
}
