#include "catalogue/Catalogue.h"

#include "base/SafeFile.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace Catalogue {

QString clerkMessage(const QString& engineText) {
    const QString e = engineText.toLower();
    QString lead;
    if (e.contains(u"locked"_s) || e.contains(u"busy"_s))
        lead = u"商品数据库正被其他程序使用，请稍后再试"_s;
    else if (e.contains(u"readonly"_s) || e.contains(u"read-only"_s) || e.contains(u"read only"_s))
        lead = u"商品数据库是只读的，无法保存"_s;
    else if (e.contains(u"disk is full"_s) || e.contains(u"no space"_s))
        lead = u"磁盘已满，商品数据未保存"_s;
    else if (e.contains(u"unable to open"_s))
        lead = u"无法打开商品数据库"_s;
    else
        lead = u"商品数据库出错"_s;
    // The engine's own words follow in brackets, for whoever supports the station.
    return engineText.isEmpty() ? lead : lead + u'（' + engineText + u'）';
}

namespace {
const QString kConnection = u"fdCon"_s;
// A catalogue locked by another program holds the UI thread this long at most.
constexpr int kBusyTimeoutMs = 1000;
QString g_path;

QString engineText(const QSqlError& e) {
    QString m = e.databaseText();
    if (m.isEmpty())
        m = e.text();
    if (m.isEmpty())
        m = e.driverText();
    return m;
}

QString engineMessage(const QSqlError& e) {
    return clerkMessage(engineText(e));
}

QSqlDatabase connection() {
    if (g_path.isEmpty())
        throw CatalogueError(clerkMessage(u"unable to open database file"_s));
    QSqlDatabase db = QSqlDatabase::contains(kConnection)
                          ? QSqlDatabase::database(kConnection, false)
                          : QSqlDatabase::addDatabase(u"QSQLITE"_s, kConnection);
    if (db.isOpen())
        return db;
    // Open through a URI with mode=rw: SQLite then refuses a missing file instead of creating an
    // empty catalogue behind the shop's back.
    QUrl uri = QUrl::fromLocalFile(QFileInfo(g_path).absoluteFilePath());
    uri.setScheme(u"file"_s);
    db.setDatabaseName(uri.toString(QUrl::FullyEncoded) + u"?mode=rw"_s);
    db.setConnectOptions(u"QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT="_s + QString::number(kBusyTimeoutMs));
    // The shop's products and prices are the owner's: a file made readable by an older station
    // or a restore is closed to others before it is used.
    restrictToOwner(g_path);
    if (!db.open()) {
        QString msg = engineText(db.lastError());
        if (msg.isEmpty())
            msg = u"unable to open database file"_s;
        throw CatalogueError(clerkMessage(msg));
    }
    return db;
}
} // namespace

void setDatabasePath(const QString& path) {
    close();
    g_path = path;
}

QString databasePath() {
    return g_path;
}

bool isOpen() {
    return QSqlDatabase::contains(kConnection) && QSqlDatabase::database(kConnection, false).isOpen();
}

void close() {
    if (QSqlDatabase::contains(kConnection)) {
        QSqlDatabase db = QSqlDatabase::database(kConnection, false);
        if (db.isOpen())
            db.close();
    }
}

namespace {
// Prepares the statement and binds the values; a text loses any NUL, which the engine would
// take for the end of the text.
QSqlQuery run(const QString& sql, const QVariantList& values, bool forwardOnly) {
    QSqlQuery q(connection());
    q.setForwardOnly(forwardOnly);
    bool ok = true;
    if (values.isEmpty()) {
        ok = q.exec(sql);
    } else {
        ok = q.prepare(sql);
        for (qsizetype i = 0; ok && i < values.size(); ++i) {
            const QVariant& v = values[i];
            if (v.typeId() == QMetaType::QString && v.toString().contains(QChar(u'\0')))
                q.bindValue(int(i), QString(v.toString()).remove(QChar(u'\0')));
            else
                q.bindValue(int(i), v);
        }
        ok = ok && q.exec();
    }
    if (!ok)
        throw CatalogueError(engineMessage(q.lastError()));
    return q;
}
} // namespace

QList<QSqlRecord> select(const QString& sql, const QVariantList& values) {
    QSqlQuery q = run(sql, values, true);
    QList<QSqlRecord> rows;
    while (q.next())
        rows.append(q.record());
    return rows;
}

QSqlQuery query(const QString& sql, const QVariantList& values) {
    return run(sql, values, true);
}

void exec(const QString& sql, const QVariantList& values) {
    run(sql, values, false);
}

void begin() {
    QSqlDatabase db = connection();
    if (!db.transaction())
        throw CatalogueError(engineMessage(db.lastError()));
}

void commit() {
    QSqlDatabase db = connection();
    if (!db.commit())
        throw CatalogueError(engineMessage(db.lastError()));
}

void rollback() {
    if (isOpen())
        QSqlDatabase::database(kConnection, false).rollback();
}

QString text(const QSqlRecord& r, const char* column) {
    return r.value(QString::fromLatin1(column)).toString().trimmed();
}

} // namespace Catalogue
