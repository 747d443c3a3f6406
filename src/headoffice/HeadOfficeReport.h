#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// A table of figures as the owner reads it: headers and rows of texts, numbers already formatted.
struct HeadOfficeTable {
    QStringList headers;
    QList<QStringList> rows;

    // Columns lined up for a terminal (CJK characters count two places).
    QString text() const;
    // RFC 4180 CSV with a header row, UTF-8 without BOM, lines ending in \r\n.
    QString csv() const;
};

// The chain's figures of a day or a range, read from the head office's day summaries (never from
// the rows themselves, so a year reads as fast as a day). Voided sales are out of the sales and
// amounts, counted apart with the reprints, refused taps and failed labels.
class HeadOfficeReport {
public:
    enum class By {
        Total,   // one row: the chain
        Day,     // a row per day
        Shop,    // a row per shop
        Station, // a row per station
        Product, // a row per product (code and name: the shops' catalogues may differ)
        Class,   // a row per class
        Hits,    // the recognition's hit rate per day
    };

    explicit HeadOfficeReport(QSqlDatabase db) : m_db(std::move(db)) {}

    // The figures of the days from..to (inclusive); an empty table with *error set when the head
    // office could not be read.
    HeadOfficeTable table(By by, const QDate& from, const QDate& to, QString* error) const;

    // The chain's totals in one line for the statistics page ("全连锁 3 店 5 台：1,234 笔 …").
    QString chainLine(const QDate& from, const QDate& to, QString* error) const;

    // "total", "day", "shop", "station", "product", "class", "hits"; false when unknown.
    static bool byOf(const QString& name, By* by);

private:
    QSqlDatabase m_db;
};

// The chain's line of the days from..to, read from the head office the station's settings name
// (HQ_DB, its password file) on a connection of its own that is closed again; the reason in
// Chinese when it cannot be read. For the statistics page: it waits for the server, seconds at most.
QString stationChainLine(const QDate& from, const QDate& to);
