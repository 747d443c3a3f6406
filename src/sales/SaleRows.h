#pragma once

#include "catalogue/SaleCatalogue.h"
#include "sales/SaleProductModel.h"

#include <QList>

// The catalogue's product rows as the sales lists show them. The lists are refilled on every key
// press, so the price texts are formatted once per distinct price.
QList<ProductEntry> fProductEntries(QList<SaleProduct> rows);
ProductEntry fProductEntry(SaleProduct row);
