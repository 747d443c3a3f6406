#pragma once

#include "scalelink/PluLine.h"

#include <QStringList>

#include <functional>

// What the station does with one finished download.

// Writes the record lines into section PLU of the settings file (key = position from 0), all in
// one rewrite. Returns an empty text or the error's message; keys beyond the count stay.
QString writePluLog(const QStringList& lines);

// Replaces every product with the given records, in one transaction: a later record with the same
// code replaces an earlier one; all land in class "0001" with order "99". progress gets the number
// of records done. The products as they were are kept aside first, for
// restoreProductsBeforeDownload. Throws CatalogueError, and then the catalogue is as it was.
void replaceProducts(const QList<PluRecord>& records, const std::function<void(int done)>& progress = {});

// Puts back the products as they were before the last download, in one transaction. Returns an
// empty text or the reason.
QString restoreProductsBeforeDownload();

// True when a record carries a control character in a field the station stores; such a record is
// refused, the rest of its download goes on.
bool hasControlField(const PluRecord& record);
