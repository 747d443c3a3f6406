#pragma once

#include "sales/ProductList.h"

#include <QList>
#include <QString>

// Reads the product rows of a catalogue statement straight into list entries. The sales lists
// are refilled on every key press, and with a large catalogue building a full record per row
// costs more than the rest of the search together; this walks the rows once, by column index.
// Same connection, same statement texts, same errors (CatalogueError) as Catalogue::select.
QList<ProductEntry> fReadProductEntries(const QString& sql);
