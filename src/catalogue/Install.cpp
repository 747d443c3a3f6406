/*
 * Creates a new SQLite catalogue from the schema.sql resource and prepares the station's folders.
 * createCatalogue restricts the file to its owner and opens it on a uniquely named connection. It
 * then strips the comment lines, runs the schema one statement at a time and removes the file if
 * opening or any statement fails. installStation asks fGetAppPath for each folder, then calls
 * createCatalogue for tarkelin.db.
 */
#include "catalogue/Install.h"

#include "base/AppFolder.h"
#include "base/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

using namespace Qt::StringLiterals;

// The resource lives in a static library: make sure its registration is linked in.
static void initCatalogueResources() {
    Q_INIT_RESOURCE(catalogue);
}

QString createCatalogue(const QString& dbPath) {
    // An existing file returns an empty text, which counts as success, so a repeated install never
    // touches the data.
    if (QFileInfo::exists(dbPath))
        return {};
    initCatalogueResources();
    QFile schemaFile(u":/data/schema.sql"_s);
    if (!schemaFile.open(QIODevice::ReadOnly))
        return u"schema missing"_s;
    const QString schema = QString::fromUtf8(schemaFile.readAll());
    QDir().mkpath(QFileInfo(dbPath).absolutePath());
    // The UUID name keeps this connection apart from any other the program holds, and
    // removeDatabase needs that same name.
    const QString name = u"install-"_s + QUuid::createUuid().toString();
    QString error;
    // Owner-only from the start; SQLite gives the files it adds beside it the same permissions.
    if (!restrictToOwner(dbPath, true))
        return u"无法创建 "_s + dbPath;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(dbPath);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            // Comments go first: they may hold a ";" of their own.
            QString code;
            for (const QString& line : schema.split(u'\n'))
                if (!line.trimmed().startsWith(u"--"_s))
                    code += line + u'\n';
            // QSqlQuery runs one statement per exec, so each piece between semicolons runs on its
            // own, and the first failure stops the rest.
            for (const QString& s : code.split(u';', Qt::SkipEmptyParts)) {
                if (s.trimmed().isEmpty())
                    continue;
                if (!q.exec(s)) {
                    error = q.lastError().text();
                    break;
                }
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty())
        QFile::remove(dbPath);
    return error;
}

QString installStation(const QString& programFolder) {
    setAppFolder(programFolder);
    for (const char16_t* sub :
         {u"KAVRIX/sys", u"KAVRIX/Data", u"KAVRIX/商品图片", u"KAVRIX/打印格式", u"KAVRIX/oculon/api/pic"})
        fGetAppPath(QString::fromUtf16(sub));
    return createCatalogue(fGetAppPath(u"KAVRIX/Data"_s) + u"tarkelin.db"_s);
}
