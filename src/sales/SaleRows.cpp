#include "sales/SaleRows.h"

#include "base/Fixed.h"
#include "catalogue/Catalogue.h"

#include <QHash>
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

QList<ProductEntry> fReadProductEntries(const QString& sql) {
    QSqlQuery q = Catalogue::query(sql);
    const QSqlRecord columns = q.record();
    const int name = columns.indexOf(u"pro_name"_s);
    const int code = columns.indexOf(u"pro_id"_s);
    const int price = columns.indexOf(u"sale_price"_s);
    const int cls = columns.indexOf(u"cls_id"_s);
    const int unit = columns.indexOf(u"pro_unit"_s);
    if (name < 0 || code < 0 || price < 0 || cls < 0)
        throw CatalogueError(u"pro_info: missing column"_s);

    QList<ProductEntry> entries;
    QHash<QString, QString> priceTexts; // shops use few distinct prices
    while (q.next()) {
        ProductEntry e;
        e.caption = q.value(name).toString().trimmed();
        e.detail = q.value(code).toString().trimmed();
        const QString raw = q.value(price).toString().trimmed();
        auto it = priceTexts.constFind(raw);
        if (it == priceTexts.constEnd())
            it = priceTexts.insert(raw, Fixed::fromText(raw).format(u"0.00#"));
        e.detail1 = *it;
        e.detail6 = q.value(cls).toString().trimmed();
        if (unit >= 0)
            e.unit = q.value(unit).toString().trimmed();
        entries.append(std::move(e));
    }
    if (q.lastError().isValid())
        throw CatalogueError(engineMessage(q.lastError()));
    return entries;
}
