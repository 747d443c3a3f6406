/*
 * Turns the catalogue's product and class rows into the records the sales screen reads. Each read
 * calls one Catalogue query and maps its rows through saleProduct. Every text comes out trimmed,
 * and the price text keeps its stored form.
 */
#include "catalogue/SaleCatalogue.h"

#include "catalogue/CatalogueRows.h"

using namespace Qt::StringLiterals;

namespace {
// Trimming happens here, not in the queries, so stored padding never reaches the screen.
SaleProduct saleProduct(const ProductRow& r) {
    return SaleProduct{r.code.trimmed(), r.name.trimmed(), r.salePriceText.trimmed(), r.classCode.trimmed(),
                       r.unit.trimmed()};
}

QList<SaleProduct> saleProducts(const QList<ProductRow>& rows) {
    QList<SaleProduct> out;
    out.reserve(rows.size());
    for (const ProductRow& r : rows)
        out.append(saleProduct(r));
    return out;
}
} // namespace

std::optional<SaleProduct> SaleCatalogue::productForSale(const QString& code) {
    const std::optional<ProductRow> row = Catalogue::product(code);
    if (!row)
        return std::nullopt;
    return saleProduct(*row);
}

QList<SaleProduct> SaleCatalogue::productsOfClass(const QString& clsCode) {
    return saleProducts(Catalogue::productsByClass(clsCode));
}

QList<SaleProduct> SaleCatalogue::productsMatching(const QString& text) {
    return saleProducts(Catalogue::productsBySearch(text));
}

// Each code is looked up on its own, so the result keeps the given order. A code listed twice
// gives its product twice, and a code with no row is dropped.
QList<SaleProduct> SaleCatalogue::productsWithCodes(const QStringList& codes) {
    QList<SaleProduct> out;
    for (const QString& code : codes)
        if (std::optional<ProductRow> row = Catalogue::product(code))
            out.append(saleProduct(*row));
    return out;
}

QList<SaleProduct> SaleCatalogue::favourites() {
    return productsWithCodes(Catalogue::favouriteCodes());
}

QString SaleCatalogue::firstProductCode() {
    return Catalogue::firstProductCode();
}

// Class rows get the same trimming as products.
QList<SaleClass> SaleCatalogue::classesOfFirstTwoLevels() {
    QList<SaleClass> classes;
    for (const ClassRow& r : Catalogue::classesOfFirstTwoLevels())
        classes.append({r.code.trimmed(), r.name.trimmed()});
    return classes;
}
