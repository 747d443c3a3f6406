#pragma once

#include <QList>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariantList>

#include <stdexcept>

// Any data base failure: carries the engine's message, which the screens show as a toast.
class CatalogueError : public std::runtime_error {
public:
    explicit CatalogueError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The catalogue connection (fdCon): one SQLite file, opened by the first statement of an
// operation and closed when the operation ends. It never creates the file. UI thread only.
namespace Catalogue {

// The clerk's sentence for an engine failure, with the engine's own text after it for whoever
// has to fix it: "商品数据库正被其他程序使用，请稍后再试：database is locked".
QString clerkMessage(const QString& engineText);

void setDatabasePath(const QString& path);
QString databasePath();
bool isOpen();
void close();

// The statements take their values through "?" placeholders, bound in order from values; a
// value never becomes part of the statement's text. Reads and writes of the station's own data
// go through the typed calls of catalogue/CatalogueRows.h.
// Runs a select and returns every row (results are fetched whole). Throws CatalogueError.
QList<QSqlRecord> select(const QString& sql, const QVariantList& values = {});
// Runs a select and hands back the forward-only query, positioned before the first row, for
// lists that read thousands of rows by column index. Throws CatalogueError.
QSqlQuery query(const QString& sql, const QVariantList& values = {});
// Runs any other statement. Throws CatalogueError.
void exec(const QString& sql, const QVariantList& values = {});
// Runs fn inside one transaction: committed when fn returns, rolled back when it throws.
template <class Fn> void inTransaction(Fn&& fn);
void begin();
void commit();
void rollback();

// Closes the connection when it goes out of scope: every back-office and scale-link operation
// ends with the data base file released, on success and on failure alike.
class Operation {
public:
    Operation() = default;
    ~Operation() { close(); }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
};

// Trimmed text of a column, as the screens read it.
QString text(const QSqlRecord& r, const char* column);

template <class Fn> void inTransaction(Fn&& fn) {
    begin();
    try {
        fn();
    } catch (...) {
        rollback();
        throw;
    }
    commit();
}

} // namespace Catalogue
