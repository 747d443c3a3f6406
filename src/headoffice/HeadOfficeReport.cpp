/*
 * Turns the head office's day summary tables into tables of display strings, and prints them for a
 * terminal or as CSV. HeadOfficeReport::table picks one SQL query per grouping and runs it on the
 * handle the report was built with, storing every value as text. chainLine reuses the Total
 * grouping and packs its single row into one sentence. stationChainLine opens a connection of its
 * own from the station's settings, asks for that line and removes the connection again. text() and
 * csv() only read headers and rows, so any filled HeadOfficeTable can be printed either way.
 */
#include "headoffice/HeadOfficeReport.h"

#include "base/StationSettings.h"
#include "headoffice/HeadOfficeLink.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The day columns every grouping but products and classes shows, from hq_day_station as d.
const QString kStationFigures =
    u"sum(d.sales), sum(d.amount)::numeric(16, 2), sum(d.kg)::numeric(16, 3), sum(d.voids), "
    "sum(d.voided_amount)::numeric(16, 2), sum(d.reprints), sum(d.refused), sum(d.failed)"_s;
// Eight headers in the same order as the eight sums in kStationFigures, so each query's columns
// and its headers match one to one.
const QStringList kStationHeaders = {u"销售笔数"_s, u"金额"_s, u"重量(kg)"_s, u"作废"_s,
                                     u"作废金额"_s, u"重打"_s, u"拒绝"_s,     u"失败"_s};

// Each UTF-16 unit at or above U+1100 takes two columns and every other unit takes one, so "金额" is
// 4 wide and "kg" is 2.
int width(const QString& s) {
    int w = 0;
    for (const QChar c : s)
        w += c.unicode() >= 0x1100 ? 2 : 1;
    return w;
}

// 37 of 50 gives "74.0 %". A whole of zero or less gives "-", so nothing is ever divided by zero.
QString percent(qint64 part, qint64 whole) {
    return whole > 0 ? QString::number(100.0 * double(part) / double(whole), 'f', 1) + u" %"_s : u"-"_s;
}

} // namespace

QString HeadOfficeTable::text() const {
    // Each column is as wide as its widest cell, header included; cells past the header count
    // widen nothing.
    QList<int> widths;
    for (const QString& h : headers)
        widths.append(width(h));
    for (const QStringList& r : rows)
        for (int c = 0; c < r.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], width(r[c]));
    const auto line = [&](const QStringList& cells) {
        QString out;
        for (int c = 0; c < cells.size(); ++c) {
            // Padding is never negative, so a cell is never cut.
            const QString pad(std::max(0, widths[c] - width(cells[c])), u' ');
            // Numbers to the right, texts to the left.
            bool number = false;
            // A cell counts as a number when it parses as a double once " %" is removed, so "74.0
            // %" and "1234.50" go right while "-" and names go left.
            QString(cells[c]).remove(u" %"_s).toDouble(&number);
            out += number ? pad + cells[c] : cells[c] + pad;
            if (c + 1 < cells.size())
                out += u"  "_s;
        }
        // Drops the padding of a last left-aligned cell, so lines end without spaces.
        while (out.endsWith(u' '))
            out.chop(1);
        return out + u'\n';
    };
    QString out = line(headers);
    int total = 0;
    // Every column plus its two-space gap, less the final gap, is the width of a full line: widths
    // 4 and 6 give a rule of 12 dashes.
    for (int w : widths)
        total += w + 2;
    out += QString(std::max(0, total - 2), u'-') + u'\n';
    for (const QStringList& r : rows)
        out += line(r);
    return out;
}

QString HeadOfficeTable::csv() const {
    // A field is quoted only when it holds a comma, quote, CR or LF, and inner quotes are doubled:
    // a"b becomes "a""b".
    const auto field = [](QString v) {
        if (!v.contains(u',') && !v.contains(u'"') && !v.contains(u'\n') && !v.contains(u'\r'))
            return v;
        v.replace(u"\""_s, u"\"\""_s);
        return u'"' + v + u'"';
    };
    QString out;
    const auto line = [&](const QStringList& cells) {
        QStringList f;
        for (const QString& c : cells)
            f << field(c);
        out += f.join(u',') + u"\r\n"_s;
    };
    line(headers);
    for (const QStringList& r : rows)
        line(r);
    return out;
}

QString stationChainLine(const QDate& from, const QDate& to) {
    const QString connection = u"hq_station_report"_s;
    QString line;
    // The connection exists only for this call; an error from opening it is returned with the
    // prefix instead of a figure line.
    const QString why = openHeadOffice(connection, HeadOfficeLink::parse(settings().headOffice),
                                       headOfficePasswordFile(), u"lumora-report"_s);
    if (why.isEmpty()) {
        // The handle lives only inside this block, so no copy of it is left when removeDatabase
        // runs below.
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        QString error;
        line = HeadOfficeReport(db).chainLine(from, to, &error);
        if (!error.isEmpty())
            line = u"总部："_s + error;
        db.close();
    } else {
        line = u"总部："_s + why;
    }
    // Removed on both paths, so the next call can add the same connection name again.
    QSqlDatabase::removeDatabase(connection);
    return line;
}

// Exact, case-sensitive match against the names below; *by stays untouched when nothing matches.
bool HeadOfficeReport::byOf(const QString& name, By* by) {
    static const std::pair<const char16_t*, By> names[] = {
        {u"total", By::Total},     {u"day", By::Day},     {u"shop", By::Shop}, {u"station", By::Station},
        {u"product", By::Product}, {u"class", By::Class}, {u"hits", By::Hits}};
    for (const auto& [n, b] : names)
        if (name == QString::fromUtf16(n)) {
            *by = b;
            return true;
        }
    return false;
}

HeadOfficeTable HeadOfficeReport::table(By by, const QDate& from, const QDate& to, QString* error) const {
    HeadOfficeTable t;
    QString sql;
    // between includes both ends, so from == to reads exactly one day.
    const QString range = u" where d.day between :from and :to "_s;
    switch (by) {
    case By::Total:
        t.headers = QStringList{u"店数"_s, u"秤数"_s} + kStationHeaders;
        // With no group by, the sums make one row even over no data; having count(*) > 0 turns
        // that into no row at all, which chainLine reports as no sales.
        sql = u"select count(distinct s.shop), count(distinct d.station_id), "_s + kStationFigures +
              u" from hq_day_station d join hq_stations s using (station_id)"_s + range +
              u"having count(*) > 0"_s;
        break;
    case By::Day:
        t.headers = QStringList{u"日期"_s} + kStationHeaders;
        sql = u"select d.day::text, "_s + kStationFigures + u" from hq_day_station d"_s + range +
              u"group by d.day order by d.day"_s;
        break;
    case By::Shop:
        t.headers = QStringList{u"门店"_s, u"秤数"_s} + kStationHeaders;
        sql = u"select s.shop, count(distinct d.station_id), "_s + kStationFigures +
              u" from hq_day_station d join hq_stations s using (station_id)"_s + range +
              u"group by s.shop order by s.shop"_s;
        break;
    case By::Station:
        t.headers = QStringList{u"站号"_s, u"门店"_s} + kStationHeaders;
        sql = u"select d.station_id, s.shop, "_s + kStationFigures +
              u" from hq_day_station d join hq_stations s using (station_id)"_s + range +
              u"group by d.station_id, s.shop order by d.station_id"_s;
        break;
    case By::Product:
        t.headers = {u"商品编码"_s, u"商品名称"_s, u"分类"_s, u"销售笔数"_s, u"重量(kg)"_s, u"金额"_s};
        // Products are keyed by code, name and class together, so one code under two names gives
        // two rows, biggest amount first.
        sql = u"select d.pro_id, d.pro_name, d.cls_id, sum(d.sales), sum(d.kg)::numeric(16, 3), "
              "sum(d.amount)::numeric(16, 2) from hq_day_product d"_s +
              range +
              u"group by d.pro_id, d.pro_name, d.cls_id having sum(d.sales) > 0 order by sum(d.amount) desc, "
              "d.pro_id, d.pro_name"_s;
        break;
    case By::Class:
        t.headers = {u"分类"_s, u"销售笔数"_s, u"重量(kg)"_s, u"金额"_s};
        sql = u"select d.cls_id, sum(d.sales), sum(d.kg)::numeric(16, 3), sum(d.amount)::numeric(16, 2) from "
              "hq_day_product d"_s +
              range + u"group by d.cls_id having sum(d.sales) > 0 order by d.cls_id"_s;
        break;
    case By::Hits:
        t.headers = {u"日期"_s, u"销售笔数"_s, u"首选命中"_s, u"前四命中"_s, u"未推荐"_s};
        sql = u"select d.day::text, sum(d.sales), sum(d.first), sum(d.top_four), sum(d.not_proposed) from "
              "hq_day_station d"_s +
              range + u"group by d.day having sum(d.sales) > 0 order by d.day"_s;
        break;
    }
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // Sums of money as the server counted them, to the cent: "9.70", not a double's "9.7".
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    q.prepare(sql);
    q.bindValue(u":from"_s, from.toString(Qt::ISODate));
    q.bindValue(u":to"_s, to.toString(Qt::ISODate));
    // On failure t keeps its headers but has no rows. error must point to a string, because it is
    // cleared on success.
    if (!q.exec()) {
        *error = headOfficeErrorText(q.lastError());
        return t;
    }
    error->clear();
    const int columns = q.record().count();
    while (q.next()) {
        QStringList r;
        for (int c = 0; c < columns; ++c)
            r << q.value(c).toString();
        // Columns 2 to 4 become shares of column 1: 200 sales with 150 first-choice hits shows
        // "75.0 %".
        if (by == By::Hits) {
            const qint64 sales = r[1].toLongLong();
            for (int c = 2; c < 5; ++c)
                r[c] = percent(r[c].toLongLong(), sales);
        }
        t.rows.append(r);
    }
    return t;
}

QString HeadOfficeReport::chainLine(const QDate& from, const QDate& to, QString* error) const {
    // Total row columns: 0 shops, 1 stations, 2 sales, 3 amount, 4 kg, 5 voids, 6 voided amount, 7
    // reprints, 8 refused, 9 failed; the line leaves out kg and voided amount.
    const HeadOfficeTable t = table(By::Total, from, to, error);
    // An error gives an empty line, and the text stays in *error for the caller.
    if (!error->isEmpty())
        return {};
    if (t.rows.isEmpty())
        return u"全连锁：所选日期没有销售"_s;
    const QStringList& r = t.rows.first();
    return u"全连锁 %1 店 %2 台秤：销售 %3 笔，金额 %4，作废 %5 笔，重打 %6 次，拒绝 %7 次，失败 %8 张"_s.arg(
        r[0], r[1], r[2], r[3], r[5], r[7], r[8], r[9]);
}
