#include "catalogue/Catalogue.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace Catalogue {

namespace {
const QString kConnection = u"fdCon"_s;
QString g_path;

QString engineMessage(const QSqlError& e) {
    QString m = e.databaseText();
    if (m.isEmpty())
        m = e.text();
    if (m.isEmpty())
        m = e.driverText();
    return m;
}

QSqlDatabase connection() {
    if (g_path.isEmpty())
        throw CatalogueError(u"unable to open database file"_s);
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
    db.setConnectOptions(u"QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"_s);
    if (!db.open()) {
        const QString msg = engineMessage(db.lastError());
        throw CatalogueError(msg.isEmpty() ? u"unable to open database file"_s : msg);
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

QList<QSqlRecord> select(const QString& sql) {
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw CatalogueError(engineMessage(q.lastError()));
    QList<QSqlRecord> rows;
    while (q.next())
        rows.append(q.record());
    return rows;
}

QSqlQuery query(const QString& sql) {
    QSqlQuery q(connection());
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw CatalogueError(engineMessage(q.lastError()));
    return q;
}

void exec(const QString& sql) {
    QSqlQuery q(connection());
    if (!q.exec(sql))
        throw CatalogueError(engineMessage(q.lastError()));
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
