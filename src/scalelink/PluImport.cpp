#include "scalelink/PluImport.h"

#include "app/core/IniFile.h"
#include "app/core/uAppCommon.h"
#include "app/core/uGlobal.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueSql.h"
#include "catalogue/uPym.h"

using namespace Qt::StringLiterals;

QString fWritePluLog(const QStringList& lines) {
    IniFile::Entries entries;
    entries.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        entries.append({QString::number(i), lines[i].trimmed()});
    return IniFile::write(uGlobal::IniFile, u"PLU"_s, entries);
}

void pReplaceProducts(const QList<PluRecord>& records, const std::function<void(int done)>& progress) {
    const QString cls = u"0001"_s;
    const QString order = u"99"_s;
    const QString now = fNowText();
    Catalogue::inTransaction([&] {
        Catalogue::exec(CatalogueSql::deleteAllProducts());
        int done = 0;
        for (const PluRecord& r : records) {
            Catalogue::exec(CatalogueSql::deleteProduct(r.code));
            Catalogue::exec(CatalogueSql::addProduct(r.code, r.name, fPymOfName(r.name), cls, r.price, r.unit,
                                                     order, now));
            ++done;
            if (progress)
                progress(done);
        }
    });
}
