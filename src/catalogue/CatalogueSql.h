#pragma once

#include <QString>

// Every statement the station sends to the catalogue, in one place. Values are written as quoted
// text literals with inner single quotes doubled; like-patterns are composed before quoting, so a
// "%" or "_" the user types acts as a wildcard, as it always has.
namespace CatalogueSql {

QString fQuoted(const QString& value);

// classes
QString classCodeExists(const QString& code); // default-class check, limit 1
QString addClass(const QString& code, const QString& name, const QString& parent, const QString& order,
                 const QString& time);
QString allClasses();
QString highestCodeOfLength(int length);
QString highestChild(const QString& parent);
QString codeTaken(const QString& code);
QString classNameTaken(const QString& name);
QString renameClass(const QString& code, const QString& name, const QString& order, const QString& time);
QString classHasChildren(const QString& code);
QString classHasProducts(const QString& code);
QString deleteClass(const QString& code);
QString classesOfFirstTwoLevels();

// products
QString deleteProduct(const QString& code);
QString addProduct(const QString& code, const QString& name, const QString& pym, const QString& cls,
                   const QString& price, const QString& unit, const QString& order, const QString& time,
                   qint64 rowId = 0); // rowId > 0: the row takes the place of an earlier one
// The row of the first product with the code, to put a replacement in its place; no rows or NULL
// when there is none.
QString productRowId(const QString& code);
QString productsBySearch(const QString& text);   // contains-search over code, initials and name
QString productsByClass(const QString& clsCode); // the class and all its sub-classes
QString productWithClassName(const QString& code);
QString deleteAllProducts();
// The products as they were before the last download, kept in a table of their own.
QString dropProductsBeforeDownload();
QString keepProductsBeforeDownload();
QString productsBeforeDownloadExist();
QString restoreProductsBeforeDownload();
QString productForSale(const QString& code);
QString firstProductCode(); // the first product with a code, in the lists' order
QString productForLabel(const QString& code);

} // namespace CatalogueSql
