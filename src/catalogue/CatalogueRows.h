#pragma once

#include "base/Fixed.h"

#include <QList>
#include <QString>

#include <optional>

// One row of pro_info. Texts are as the engine gives them (not trimmed): the label shows them so.
struct ProductRow {
    QString code;          // pro_id; text, leading zeros matter
    QString name;          // pro_name
    QString pym;           // initials of the name, for the search
    QString classCode;     // cls_id
    QString salePriceText; // sale_price as read ("12.5"), or as written by the clerk ("12.50")
    QString unit;          // pro_unit
    QString order;         // asc_desc
    QString changed;       // chg_time
    QString className;     // cls_name of the class; read by Catalogue::product() only
    qint64 rowId = 0;      // written: > 0 puts the row in the place of an earlier one

    Fixed salePrice() const { return Fixed::fromText(salePriceText); }
};

// One row of pro_info's classes (pro_cls_info). Texts as stored.
struct ClassRow {
    QString code;    // cls_id: two characters a level, "00" the root
    QString name;    // cls_name
    QString parent;  // p_cls_id
    QString order;   // asc_desc
    QString changed; // chg_time
};

// What the catalogue holds, read and written by what the station asks of it. Every value is bound
// to its statement, never written into it. Each call throws CatalogueError; it opens the
// connection when needed and leaves it open (see Catalogue::Operation).
namespace Catalogue {

// classes
QList<ClassRow> classes();                 // in code order
QList<ClassRow> classesOfFirstTwoLevels(); // codes of up to four characters, as stored
bool classExists(const QString& code);
bool classNameTaken(const QString& name);
// The highest code of this length in the whole table, by number; empty when there is none.
QString highestClassCodeOfLength(int length);
// The highest code of the class's sub-classes, by number; empty when it has none.
QString highestChildClass(const QString& parent);
bool classHasChildren(const QString& code);
bool classHasProducts(const QString& code);
void addClass(const ClassRow& row);
void renameClass(const QString& code, const QString& name, const QString& order, const QString& changed);
void deleteClass(const QString& code);

// products
// The first product with the code (compared as text), with its class's name.
std::optional<ProductRow> product(const QString& code);
// The products whose code, initials or name contain the text; a "%" or "_" the clerk types acts as
// a wildcard, as it always has. Rows in the catalogue's order; className is not read.
QList<ProductRow> productsBySearch(const QString& text);
// The products of the class and all its sub-classes. Rows in the catalogue's order.
QList<ProductRow> productsByClass(const QString& clsCode);
QString firstProductCode(); // the first product with a code, in the lists' order; empty if none
// The row of the first product with the code, to put a replacement in its place; 0 when none.
qint64 productRowId(const QString& code);
void addProduct(const ProductRow& row);
void deleteProduct(const QString& code);
void deleteAllProducts();
// The products as they were before the last download, kept in a table of their own.
void keepProductsBeforeDownload(); // replaces the kept copy with the products now
bool hasProductsBeforeDownload();
void restoreProductsBeforeDownload(); // appends the kept copy to pro_info

} // namespace Catalogue
