#pragma once

#include "catalogue/SaleCatalogue.h"
#include "sales/SaleProductModel.h"

#include <QList>

// The catalogue's product rows as the sales lists show them. The lists are refilled on every key
// press, so the price texts are formatted once per distinct price.
QList<ProductEntry> productEntries(QList<SaleProduct> rows);
ProductEntry productEntry(SaleProduct row);

class ProductListView;

// Fills a sales list with the products matching query, or with a class's products when the query
// is empty, the first one highlighted. A catalogue fault is told to the clerk; the list stays empty.
void fillProductList(ProductListView* list, const QString& clsId, const QString& query);
