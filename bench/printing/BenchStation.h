#pragma once

// A station folder for the printing benchmarks: one product (苹果, 12.8 per kg) and the shipped
// label template.
#include "base/AppFolder.h"
#include "base/DateText.h"
#include "base/StationSettings.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRows.h"
#include "catalogue/Install.h"

#include <QFile>
#include <QTemporaryDir>

namespace benchstation {

using namespace Qt::StringLiterals;

inline QString sourceDir() {
    const QByteArray env = qgetenv("TARKELIN_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(TARKELIN_SOURCE_DIR) : QString::fromLocal8Bit(env);
}

// A station folder with one product and the shipped template.
struct BenchStation {
    QTemporaryDir dir;
    BenchStation() {
        setAppFolder(dir.path());
        const QString db = fGetAppPath(u"KAVRIX/Data"_s) + u"tarkelin.db"_s;
        createCatalogue(db);
        Catalogue::setDatabasePath(db);
        {
            Catalogue::Operation op;
            Catalogue::addProduct(
                {u"123"_s, u"苹果"_s, u"PG"_s, u"0001"_s, u"12.8"_s, u"kg"_s, u"1"_s, nowText()});
        }
        QFile::copy(sourceDir() + u"/data/打印格式/预包装.fr3"_s,
                    fGetAppPath(u"KAVRIX/打印格式"_s) + u"预包装.fr3"_s);
        setSetting(u"TMC_QZ"_s, u"20"_s);
    }
};

} // namespace benchstation
