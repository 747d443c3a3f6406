#include "scalelink/PluImport.h"

#include "base/DateText.h"
#include "base/IniFile.h"
#include "base/TextHelpers.h"
#include "base/uGlobal.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRows.h"
#include "catalogue/Pym.h"

#include <QHash>

using namespace Qt::StringLiterals;

QString writePluLog(const QStringList& lines) {
    IniFile::Entries entries;
    entries.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        entries.append({QString::number(i), lines[i].trimmed()});
    return IniFile::write(uGlobal::IniFile, u"PLU"_s, entries);
}

void replaceProducts(const QList<PluRecord>& records, const std::function<void(int done)>& progress) {
    const QString cls = u"0001"_s;
    const QString order = u"99"_s;
    const QString now = nowText();
    // The table is emptied first, so deleting a code before its insert only matters for a code that
    // comes again later in the same download. Skipping the records that a later one replaces gives
    // the same rows in the same order with half the statements.
    QHash<QString, qsizetype> last;
    last.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i)
        last.insert(records[i].code, i);
    Catalogue::inTransaction([&] {
        // Whatever the download turns out to be (a point-of-sale system that died half way looks
        // like one that finished), the products before it can be put back.
        Catalogue::keepProductsBeforeDownload();
        Catalogue::deleteAllProducts();
        Catalogue::deleteAllPluFields();
        int done = 0;
        for (qsizetype i = 0; i < records.size(); ++i) {
            const PluRecord& r = records[i];
            if (last.value(r.code) == i) {
                Catalogue::addProduct({r.code, r.name, pymOfName(r.name), cls, r.price, r.unit, order, now});
                if (!r.plu.isNone())
                    Catalogue::setPluFields(r.code, r.plu);
            }
            ++done;
            if (progress)
                progress(done);
        }
    });
}

QString restoreProductsBeforeDownload() {
    try {
        Catalogue::Operation op;
        if (!Catalogue::hasProductsBeforeDownload())
            return u"没有下载前的商品可恢复"_s;
        Catalogue::inTransaction([] {
            Catalogue::deleteAllProducts();
            Catalogue::restoreProductsBeforeDownload();
        });
    } catch (const CatalogueError& e) {
        return e.message();
    }
    return {};
}

bool hasControlField(const PluRecord& record) {
    return hasControlChar(record.code) || hasControlChar(record.name) || hasControlChar(record.price) ||
           hasControlChar(record.unit);
}
