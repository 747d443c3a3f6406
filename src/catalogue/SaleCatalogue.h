#pragma once

#include "catalogue/Catalogue.h"

#include <QList>
#include <QString>

#include <optional>

// One product as the sales screen reads it; every text trimmed, the price as stored.
struct SaleProduct {
    QString code;  // pro_id
    QString name;  // pro_name
    QString price; // sale_price, yuan per kilogram (or per piece)
    QString cls;   // cls_id
    QString unit;  // pro_unit
};

// A class of the sales screen's class strip.
struct SaleClass {
    QString code; // cls_id
    QString name; // cls_name
};

// The catalogue reads of the sales screen. One object is one operation: the connection opens at
// the first read and is closed when the object goes, so a screen handler holds the data base only
// as long as it reads. Every read throws CatalogueError with the engine's message. UI thread only.
class SaleCatalogue {
public:
    SaleCatalogue() = default;
    SaleCatalogue(const SaleCatalogue&) = delete;
    SaleCatalogue& operator=(const SaleCatalogue&) = delete;

    // The product with this code, if there is one.
    std::optional<SaleProduct> productForSale(const QString& code);
    // The products of the class and all its sub-classes.
    QList<SaleProduct> productsOfClass(const QString& clsCode);
    // The products whose code, initials or name contain the text ("%" and "_" are wildcards).
    QList<SaleProduct> productsMatching(const QString& text);
    // The code of the catalogue's first product; empty when it holds none.
    QString firstProductCode();
    // The products with these codes in the order given; codes of no product are skipped.
    QList<SaleProduct> productsWithCodes(const QStringList& codes);
    // The products the owner pinned as 常用, in their order.
    QList<SaleProduct> favourites();
    // The classes of the first two levels (codes of up to four characters), as stored.
    QList<SaleClass> classesOfFirstTwoLevels();

private:
    Catalogue::Operation m_operation;
};
