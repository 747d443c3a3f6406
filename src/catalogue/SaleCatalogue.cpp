#include "catalogue/SaleCatalogue.h"

#include "catalogue/CatalogueSql.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

namespace {
QString engineMessage(const QSqlError& e) {
    QString m = e.databaseText();
    return m.isEmpty() ? e.text() : m;
}
} // namespace

std::optional<SaleProduct> SaleCatalogue::productForSale(const QString& code) {
    const QList<QSqlRecord> rows = Catalogue::select(CatalogueSql::productForSale(code));
    if (rows.isEmpty())
        return std::nullopt;
    const QSqlRecord& r = rows.first();
    return SaleProduct{Catalogue::text(r, "pro_id"), Catalogue::text(r, "pro_name"),
                       Catalogue::text(r, "sale_price"), Catalogue::text(r, "cls_id"),
                       Catalogue::text(r, "pro_unit")};
}

QList<SaleProduct> SaleCatalogue::productsOfClass(const QString& clsCode) {
    return productRows(CatalogueSql::productsByClass(clsCode));
}

QList<SaleProduct> SaleCatalogue::productsMatching(const QString& text) {
    return productRows(CatalogueSql::productsBySearch(text));
}

QString SaleCatalogue::firstProductCode() {
    const QList<QSqlRecord> rows = Catalogue::select(CatalogueSql::firstProductCode());
    return rows.isEmpty() ? QString() : Catalogue::text(rows.first(), "pro_id");
}

QList<SaleClass> SaleCatalogue::classesOfFirstTwoLevels() {
    QList<SaleClass> classes;
    for (const QSqlRecord& r : Catalogue::select(CatalogueSql::classesOfFirstTwoLevels()))
        classes.append({Catalogue::text(r, "cls_id"), Catalogue::text(r, "cls_name")});
    return classes;
}

QList<SaleProduct> SaleCatalogue::productRows(const QString& sql) {
    QSqlQuery q = Catalogue::query(sql);
    const QSqlRecord columns = q.record();
    const int name = columns.indexOf(u"pro_name"_s);
    const int code = columns.indexOf(u"pro_id"_s);
    const int price = columns.indexOf(u"sale_price"_s);
    const int cls = columns.indexOf(u"cls_id"_s);
    const int unit = columns.indexOf(u"pro_unit"_s);
    if (name < 0 || code < 0 || price < 0 || cls < 0)
        throw CatalogueError(u"pro_info: missing column"_s);

    QList<SaleProduct> rows;
    while (q.next()) {
        SaleProduct p;
        p.code = q.value(code).toString().trimmed();
        p.name = q.value(name).toString().trimmed();
        p.price = q.value(price).toString().trimmed();
        p.cls = q.value(cls).toString().trimmed();
        if (unit >= 0)
            p.unit = q.value(unit).toString().trimmed();
        rows.append(std::move(p));
    }
    if (q.lastError().isValid())
        throw CatalogueError(engineMessage(q.lastError()));
    return rows;
}
