#pragma once

#include "backoffice/ProductPictures.h"

#include <QList>
#include <QString>

// The product page's catalogue work without widgets: listing, reading one product, saving it
// with its picture, deleting it.
namespace ProductStore {

struct ListRow {
    QString code;
    QString name;
    QString detail; // the price as money (moneyText) + "/" + unit, e.g. 20.00/个
};

// The class code of the chooser's text "code-name": the part before the first "-", trimmed;
// empty without a "-".
QString classCodeOf(const QString& chooserText);

// The products matching the search text (code, initials or name), or with an empty search text
// those of the class and its sub-classes. Throws CatalogueError.
QList<ListRow> loadList(const QString& searchText, const QString& clsCode);

struct Product {
    QString code;
    QString name;
    QString clsText; // cls_id + "-" + cls_name
    QString price;   // plain form, e.g. 12.5
    QString unit;
    QString order;
};
// False when no product has the code. Throws CatalogueError.
bool loadProduct(const QString& code, Product& out);

struct Fields {
    QString clsCode;
    QString code;
    QString name;
    QString price; // stored as typed
    QString unit;  // stored as typed
    QString order; // stored as typed
};

enum class Field { None, Code, Name, Price, Order };

struct SaveOutcome {
    bool rowSaved = false;
    QString message;
    Field focus = Field::None;
    bool warning = false; // saved, but the clerk must know something (the picture, the code)
};

// What the clerk is told when a product's code cannot go into the in-store barcode (more than
// kBarcodeProductDigits digits, leading zeros counted, or not digits at all): the product is
// saved, since a point-of-sale download may carry such codes, but the scale cannot label it.
// Empty when the code fits.
QString barcodeWarning(const QString& code);

// Checks the fields, replaces the row in its place (delete and insert of the same row in one
// transaction, so a failed insert keeps the old row), then stores the picture. A cloud picture is downloaded
// first; the old files are replaced only by a valid new picture. picture and source are updated to what was
// stored.
SaveOutcome save(const Fields& fields, ProductPictures::Picture& picture, QString& source);

// Deletes the product row; empty on success, otherwise the error. Picture files stay.
QString removeProduct(const QString& code);

} // namespace ProductStore
