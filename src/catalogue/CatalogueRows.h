#pragma once

#include "base/Fixed.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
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

// A time of day at which a product is marked down (fresh food in the evening): whole hours, the end
// exclusive, 24 meaning midnight; a period that ends before it starts runs over midnight. A period
// with no percent, or that starts where it ends, is empty.
struct MarkdownPeriod {
    int startHour = 0;
    int endHour = 0;
    int percent = 0; // off the price
    bool isEmpty() const { return percent <= 0 || startHour % 24 == endHour % 24; }
    bool holds(int hour) const;
};

// What a label scale keeps per product beyond pro_info, as the point-of-sale system sends it. Kept
// in pro_plu beside pro_info, by code; a product without a row there has none of it (zero, empty).
struct PluFields {
    enum WeighMode { Weighed = 0, Counted = 1, FixedWeight = 2 };
    enum Markdown { NoMarkdown = 0, TimedLocked = 1, TimedChangeable = 2 };

    QString itemCode; // 商品代码: seven digits as sent
    int weighMode = Weighed;
    QString special;    // three two-digit special-information fields, as sent
    int shelfDays = 0;  // 保质期; 0 none
    QString storeNo;    // store-name number
    QString department; // 部门
    QString ean13;      // the goods' own 13-digit code
    int tareGrams = 0;  // 皮重
    int labelNo = 0;    // 标签号; 0 the default template
    int markdown = NoMarkdown;
    std::array<MarkdownPeriod, 4> periods{};
    QString name2, name3; // 名称2, 名称3: origin, ingredients

    bool isNone() const;
    // The percent off at the hour (0..23): the first period that holds it; 0 outside them or
    // without timed markdowns.
    int percentOffAt(int hour) const;
    // The item code as a barcode's product field reads it: without leading zeros.
    QString itemNumber() const;
    bool operator==(const PluFields&) const;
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

// The label-scale fields of a product; nullopt when it has none (an older catalogue has no
// pro_plu table at all, and reads as none everywhere until the first write makes it).
std::optional<PluFields> pluFields(const QString& code);
// Writes them (none removes the row).
void setPluFields(const QString& code, const PluFields& fields);
void deleteAllPluFields();

// 常用: the products the owner pinned for the sales screen's first class, in the order pinned.
QStringList favouriteCodes();
void setFavourite(const QString& code, bool pinned); // a new pin goes last; pinned twice stays put
void moveFavourite(const QString& code, int step);   // -1 one place earlier, +1 one later

} // namespace Catalogue
