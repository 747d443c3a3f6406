// One file on purpose: the journal's schema, its migrations and summary triggers and every
// statement that reads or writes it live together, so that a change of a column is made in one
// place and the statements and the triggers cannot disagree.
#include "journal/SaleJournal.h"

#include "base/EngineText.h"
#include "base/SafeFile.h"
#include "journal/JournalFallback.h"

#include "base/AppFolder.h"
#include "base/Messages.h"
#include "base/SafeFile.h"
#include "base/SaleMath.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

const QString kTimeFormat = u"yyyy-MM-dd hh:mm:ss.zzz"_s;
constexpr int kBusyMs = 80;

// SQLite's own words, in Chinese for whoever reads them (the English follows in brackets).
QString engineText(const QSqlError& e) {
    const QString t = e.databaseText();
    return engineErrorText(t.isEmpty() ? e.text() : t);
}

// The signs of a file that is no journal at all, or one whose pages are broken.
bool looksDamaged(const QString& engine) {
    const QString t = engine.toLower();
    return t.contains(u"not a database"_s) || t.contains(u"malformed"_s) || t.contains(u"corrupt"_s);
}

QString dayStart(const QDate& d) {
    return d.toString(u"yyyy-MM-dd"_s);
}

// Kilograms of a printed weight, in whatever weighed unit it was printed (斤, 两, 100克, 克, ...);
// counted goods none.
double kilogramsOf(const QString& unit, const QString& weight) {
    const SaleUnit u = saleUnit(unit);
    if (!u.weighed)
        return 0;
    return weight.toDouble() * (double(u.kgPerUnit.raw()) / Fixed::Scale);
}

// The table's columns. AUTOINCREMENT: an id once used is never handed out again, so a row's id
// names that row for good, in this file and in every backup of it.
const QString kTableColumns =
    u"(id integer primary key autoincrement, printed_at text not null, pro_id text, pro_name text, "
    "cls_id text, unit text, weight text, unit_price text, amount text, barcode text, printer text, "
    "template text, source text, rank integer, kind text not null, ref_id integer, status text not null, "
    "job_id text, kg real not null default 0, money real not null default 0, voided integer not null "
    "default 0, reason text, waited integer not null default 0, tare text)"_s;

// Sales that count: printed, not made void. The summaries below hold exactly these rows.
const QString kCountedRows = u"kind = 'sale' and status = 'printed' and voided = 0"_s;

const QStringList kIndexes = {
    u"create index if not exists sale_journal_waited on sale_journal(printed_at) where waited = 1"_s,
    u"create index if not exists sale_journal_time on sale_journal(printed_at)"_s,
    u"create index if not exists sale_journal_ref on sale_journal(kind, ref_id)"_s,
    // Labels that did not print (yet) and refused taps: few, so the statistics count them from here.
    u"create index if not exists sale_journal_unprinted on sale_journal(printed_at) where status <> "
    "'printed'"_s,
};

// Two summaries the journal keeps itself, with triggers, as sales come to count or stop counting
// (printed, made void):
// - the recognition's hit counts of every day. Whole numbers, so what is added and taken away
//   again leaves them exact; a day that has none left stays with zeros and is not shown.
// - the counted sales in product order, in one compact table: a long range's totals per product
//   read it alone, already grouped, and within a product in id order, the order the journal itself
//   is read in, so the sums come out the same to the last bit. A missing product or class code is
//   kept as the number 0 (a key may not be null), which sorts where null sorts, before every text.
const QString kDays = u"create table sale_journal_days (day text primary key, sales integer not null, "
                      "first integer not null, top_four integer not null, not_proposed integer not null) "
                      "without rowid"_s;
const QString kSales =
    u"create table sale_journal_sales (pro not null, cls not null, id integer not null, day "
    "text, kg real, money real, pro_name text, primary key (pro, cls, id)) without rowid"_s;
QString countedRow(const QString& row) {
    return u"%1.kind = 'sale' and %1.status = 'printed' and %1.voided = 0"_s.arg(row);
}
// What one row adds to the summaries (sign empty) or takes away from them (sign "-"), when it counts.
QString summariesOf(const QString& row, const QString& sign) {
    const QString when = countedRow(row);
    QString sql =
        u"insert into sale_journal_days select substr(%1.printed_at, 1, 10), %2 1, %2 coalesce(%1.rank "
        "= 1, 0), %2 coalesce(%1.rank between 1 and 4, 0), %2 (%1.rank is null) where %3 on "
        "conflict(day) do update set sales = sales + excluded.sales, first = first + excluded.first, "
        "top_four = top_four + excluded.top_four, not_proposed = not_proposed + "
        "excluded.not_proposed;"_s.arg(row, sign, when);
    if (sign.isEmpty())
        sql +=
            u"insert into sale_journal_sales select coalesce(%1.pro_id, 0), coalesce(%1.cls_id, 0), %1.id, "
            "substr(%1.printed_at, 1, 10), %1.kg, %1.money, %1.pro_name where %2;"_s.arg(row, when);
    else
        sql += u"delete from sale_journal_sales where pro = coalesce(%1.pro_id, 0) and cls = "
               u"coalesce(%1.cls_id, "
               "0) and id = %1.id and %2;"_s.arg(row, when);
    return sql;
}
// An update first takes the old row away, then adds the new one: in one trigger, in that order.
const QStringList kSummaryTriggers = {
    u"create trigger if not exists sale_journal_count_insert after insert on sale_journal when "_s +
        countedRow(u"new"_s) + u" begin "_s + summariesOf(u"new"_s, {}) + u" end"_s,
    u"create trigger if not exists sale_journal_count_update after update on sale_journal when "_s +
        countedRow(u"old"_s) + u" or "_s + countedRow(u"new"_s) + u" begin "_s +
        summariesOf(u"old"_s, u"-"_s) + summariesOf(u"new"_s, {}) + u" end"_s,
    u"create trigger if not exists sale_journal_count_delete after delete on sale_journal when "_s +
        countedRow(u"old"_s) + u" begin "_s + summariesOf(u"old"_s, u"-"_s) + u" end"_s,
};

bool hasColumn(QSqlDatabase& db, const QString& schema, const QString& table, const QString& column) {
    QSqlQuery q(db);
    if (!q.exec(u"pragma "_s + schema + u".table_info("_s + table + u")"_s))
        return false;
    while (q.next())
        if (q.value(1).toString() == column)
            return true;
    return false;
}

// The summaries, counted once from the rows when their tables are new, then kept by the triggers.
QString migrateSummaries(QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!db.transaction())
        return engineText(db.lastError());
    const auto fail = [&](const QSqlError& e) {
        const QString why = engineText(e);
        q.finish();
        db.rollback();
        return why;
    };
    const auto exists = [&](const QString& table) -> std::optional<bool> {
        q.prepare(u"select count(*) from sqlite_master where type = 'table' and name = :t"_s);
        q.bindValue(u":t"_s, table);
        if (!q.exec() || !q.next())
            return std::nullopt;
        const bool found = q.value(0).toInt() > 0;
        q.finish();
        return found;
    };
    QStringList steps;
    const std::optional<bool> days = exists(u"sale_journal_days"_s), sales = exists(u"sale_journal_sales"_s);
    if (!days || !sales)
        return fail(q.lastError());
    if (!*days)
        steps << kDays
              << u"insert into sale_journal_days select substr(printed_at, 1, 10), count(*), "
                 "coalesce(sum(rank = 1), 0), coalesce(sum(rank between 1 and 4), 0), sum(rank is null) from "
                 "sale_journal where "_s +
                     kCountedRows + u" group by 1"_s;
    if (!*sales)
        steps << kSales
              << u"insert into sale_journal_sales select coalesce(pro_id, 0), coalesce(cls_id, 0), id, "
                 "substr(printed_at, 1, 10), kg, money, pro_name from sale_journal where "_s +
                     kCountedRows;
    steps << kSummaryTriggers;
    for (const QString& sql : std::as_const(steps))
        if (!q.exec(sql))
            return fail(q.lastError());
    if (!db.commit())
        return fail(db.lastError());
    return {};
}

// Brings a journal written by an older station up to date, keeping every row: the reason column,
// and ids that are never handed out again (the table is copied once into one declared so).
QString migrate(QSqlDatabase& db) {
    QSqlQuery q(db);
    if (!hasColumn(db, u"main"_s, u"sale_journal"_s, u"reason"_s) &&
        !q.exec(u"alter table sale_journal add column reason text"_s))
        return engineText(q.lastError());
    if (!hasColumn(db, u"main"_s, u"sale_journal"_s, u"waited"_s) &&
        !q.exec(u"alter table sale_journal add column waited integer not null default 0"_s))
        return engineText(q.lastError());
    // Rows written before it have none: a reprint of them takes the product's own tare.
    if (!hasColumn(db, u"main"_s, u"sale_journal"_s, u"tare"_s) &&
        !q.exec(u"alter table sale_journal add column tare text"_s))
        return engineText(q.lastError());
    if (!q.exec(u"select sql from sqlite_master where type = 'table' and name = 'sale_journal'"_s) ||
        !q.next())
        return engineText(q.lastError());
    const bool autoincrement = q.value(0).toString().contains(u"autoincrement"_s, Qt::CaseInsensitive);
    q.finish();
    if (autoincrement)
        return migrateSummaries(db);
    const QString columns = u"id, printed_at, pro_id, pro_name, cls_id, unit, weight, unit_price, amount, "
                            "barcode, printer, template, source, rank, kind, ref_id, status, job_id, kg, "
                            "money, voided, reason"_s;
    if (!db.transaction())
        return engineText(db.lastError());
    // Inserting the old ids sets the table's sequence to the highest of them.
    for (const QString& sql :
         {u"create table sale_journal_new "_s + kTableColumns,
          u"insert into sale_journal_new ("_s + columns + u") select "_s + columns +
              u" from sale_journal order by id"_s,
          u"drop table sale_journal"_s, u"alter table sale_journal_new rename to sale_journal"_s}) {
        if (!q.exec(sql)) {
            const QString why = engineText(q.lastError());
            db.rollback();
            return why;
        }
    }
    if (!db.commit()) {
        const QString why = engineText(db.lastError());
        db.rollback();
        return why;
    }
    return migrateSummaries(db);
}

// A text a spreadsheet would take for a formula: a leading =, +, -, @, tab or carriage return.
// A plain number ("-1.50") is left as it is, so that sums still work.
bool looksLikeFormula(QStringView v) {
    if (v.isEmpty())
        return false;
    const QChar c = v.front();
    if (c == u'=' || c == u'+' || c == u'@' || c == u'\t' || c == u'\r')
        return true;
    if (c != u'-')
        return false;
    bool number = false;
    (void)v.toDouble(&number);
    return !number;
}

QString csvField(QString v) {
    // Neutralised as spreadsheets understand it: a leading apostrophe makes the cell text.
    if (looksLikeFormula(v))
        v.prepend(u'\'');
    if (!v.contains(u',') && !v.contains(u'"') && !v.contains(u'\n') && !v.contains(u'\r'))
        return v;
    QString q = v;
    q.replace(u"\""_s, u"\"\""_s);
    return u'"' + q + u'"';
}

} // namespace

SaleJournal& SaleJournal::station() {
    static SaleJournal journal(QString{});
    const QString wanted = fGetAppPath(u"KAVRIX/Data"_s) + u"journal.db"_s;
    if (journal.m_path != wanted) {
        journal.close();
        journal.m_path = wanted;
        journal.m_fallback.reset();
        journal.m_moved.clear();
        journal.m_nextAside = -1;
    }
    return journal;
}

SaleJournal::SaleJournal(QString path) : m_path(std::move(path)) {
    static std::atomic<int> serial{0};
    m_connection = u"sale_journal_"_s + QString::number(++serial);
}

SaleJournal::~SaleJournal() {
    close();
}

void SaleJournal::close() {
    if (QSqlDatabase::contains(m_connection)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
    m_open = false;
}

QString SaleJournal::open() {
    if (m_open)
        return {};
    if (m_path.isEmpty())
        return u"没有销售记录文件"_s;
    for (int attempt = 0; attempt < 2; ++attempt) {
        close();
        QString failure;
        {
            // The sales are the owner's: a new journal is created owner-only (its WAL follows),
            // one made readable by an older station is closed to others.
            restrictToOwner(m_path, true);
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connection);
            db.setDatabaseName(m_path);
            // A journal held by another program is waited for only briefly: the row goes beside
            // it instead, and the clerk must not feel the wait.
            db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(kBusyMs));
            if (!db.open()) {
                failure = engineText(db.lastError());
            } else {
                QSqlQuery q(db);
                // WAL: a reader (the statistics page) never waits for a writer. The row written
                // before a label goes to the printer is synced to the disk (FULL); the update after
                // it is not (NORMAL), and rides on the next label's sync: a power cut loses at most
                // the outcome of the label being printed, which then reads "queued".
                for (const QString& sql : {u"pragma journal_mode=WAL"_s, u"pragma synchronous=FULL"_s,
                                           u"select count(*) from sqlite_master"_s,
                                           u"create table if not exists sale_journal "_s + kTableColumns}) {
                    if (!q.exec(sql)) {
                        failure = engineText(q.lastError());
                        break;
                    }
                }
                if (failure.isEmpty())
                    failure = migrate(db);
                for (const QString& sql : kIndexes) {
                    if (!failure.isEmpty())
                        break;
                    if (!q.exec(sql))
                        failure = engineText(q.lastError());
                }
            }
        }
        if (failure.isEmpty()) {
            m_open = true;
            if (!QFileInfo::exists(fallback().path()))
                fallback().reserve();
            return {};
        }
        close();
        if (attempt > 0 || !looksDamaged(failure) || !QFileInfo::exists(m_path))
            return failure;
        // A damaged journal is kept for whoever can rescue it; selling goes on with a new one.
        const QString aside =
            m_path + u".damaged-"_s + QDateTime::currentDateTime().toString(u"yyyyMMdd-hhmmss"_s);
        if (!QFile::rename(m_path, aside))
            return failure;
        for (const char16_t* suffix : {u"-wal", u"-shm"})
            QFile::rename(m_path + QString::fromUtf16(suffix), aside + QString::fromUtf16(suffix));
        fShowMsg(0, u"销售记录文件已损坏，已另存为 "_s + QFileInfo(aside).fileName() + u"，并新建记录"_s);
    }
    return u"销售记录无法打开"_s;
}

qint64 SaleJournal::begin(JournalRow row, QString* error) {
    return insertRow(std::move(row), error);
}

qint64 SaleJournal::refuse(JournalRow row, const QString& reason, QString* error) {
    row.kind = u"sale"_s;
    row.status = u"refused"_s;
    row.refId = 0;
    row.reason = reason;
    return insertRow(std::move(row), error);
}

namespace {
// The row (and, for a void, the mark on its sale) on db, inside the caller's transaction.
qint64 insertInto(QSqlDatabase db, const JournalRow& row, bool waited, QString* error) {
    QSqlQuery q(db);
    q.prepare(
        u"insert into sale_journal (printed_at, pro_id, pro_name, cls_id, unit, weight, unit_price, amount, "
        "barcode, printer, template, source, rank, kind, ref_id, status, job_id, kg, money, reason, waited, "
        "tare) values "
        "(:t, :pid, :pname, :cls, :unit, :w, :up, :amt, :bc, :prn, :tpl, :src, :rank, :kind, :ref, :status, "
        ":job, :kg, :money, :reason, :waited, :tare)"_s);
    q.bindValue(u":t"_s, row.printedAt.toString(kTimeFormat));
    q.bindValue(u":pid"_s, row.proId);
    q.bindValue(u":pname"_s, row.proName);
    q.bindValue(u":cls"_s, row.clsId);
    q.bindValue(u":unit"_s, row.unit);
    q.bindValue(u":w"_s, row.weight);
    q.bindValue(u":up"_s, row.unitPrice);
    q.bindValue(u":amt"_s, row.amount);
    q.bindValue(u":bc"_s, row.barcode);
    q.bindValue(u":prn"_s, row.printer);
    q.bindValue(u":tpl"_s, row.templateName);
    q.bindValue(u":src"_s, row.source);
    q.bindValue(u":rank"_s, row.rank > 0 ? QVariant(row.rank) : QVariant(QMetaType(QMetaType::Int)));
    q.bindValue(u":kind"_s, row.kind);
    q.bindValue(u":ref"_s, row.refId > 0 ? QVariant(row.refId) : QVariant(QMetaType(QMetaType::LongLong)));
    q.bindValue(u":status"_s, row.status);
    q.bindValue(u":job"_s,
                row.jobId.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(row.jobId));
    q.bindValue(u":kg"_s, kilogramsOf(row.unit, row.weight));
    q.bindValue(u":money"_s, row.amount.toDouble());
    q.bindValue(u":reason"_s,
                row.reason.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(row.reason));
    q.bindValue(u":waited"_s, waited ? 1 : 0);
    // Null: not known (a row that waited beside the journal, an older writer).
    q.bindValue(u":tare"_s, row.tare.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(row.tare));
    if (!q.exec()) {
        *error = engineText(q.lastError());
        return 0;
    }
    const qint64 id = q.lastInsertId().toLongLong();
    if (row.kind == u"void"_s && row.refId > 0) {
        QSqlQuery mark(db);
        mark.prepare(u"update sale_journal set voided = 1 where id = :id"_s);
        mark.bindValue(u":id"_s, row.refId);
        if (!mark.exec()) {
            *error = engineText(mark.lastError());
            return 0;
        }
    }
    return id;
}

bool updateStatus(QSqlDatabase db, qint64 id, const QString& status, const QString& jobId,
                  const QString& reason, QString* error) {
    QSqlQuery q(db);
    q.prepare(
        u"update sale_journal set status = :s, job_id = :j, reason = coalesce(:r, reason) where id = :id"_s);
    q.bindValue(u":s"_s, status);
    q.bindValue(u":r"_s, reason.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(reason));
    q.bindValue(u":j"_s, jobId.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(jobId));
    q.bindValue(u":id"_s, id);
    if (q.exec())
        return true;
    *error = engineText(q.lastError());
    return false;
}
} // namespace

JournalFallback& SaleJournal::fallback() {
    if (!m_fallback)
        m_fallback = std::make_unique<JournalFallback>(m_path + u".pending"_s);
    return *m_fallback;
}

qint64 SaleJournal::keepAside(JournalRow row, QString* error) {
    if (m_nextAside == -1)
        for (const JournalFallback::Entry& e : fallback().entries())
            if (e.isRow)
                m_nextAside = std::min(m_nextAside, e.row.id - 1);
    row.id = m_nextAside;
    if (row.refId < 0 && m_moved.contains(row.refId))
        row.refId = m_moved.value(row.refId);
    const QString why = fallback().append({true, row, {}});
    if (!why.isEmpty()) {
        *error = (error->isEmpty() ? QString() : *error + u"；"_s) + u"备用记录也无法写入："_s + why;
        return 0;
    }
    --m_nextAside;
    error->clear();
    return row.id;
}

bool SaleJournal::finishAside(qint64 id, const QString& status, const QString& jobId, const QString& reason,
                              QString* error) {
    JournalFallback::Entry e;
    e.isRow = false;
    e.finish = {id, status, jobId, reason};
    const QString why = fallback().append(e);
    if (!why.isEmpty()) {
        *error = (error->isEmpty() ? QString() : *error + u"；"_s) + u"备用记录也无法写入："_s + why;
        return false;
    }
    error->clear();
    return true;
}

int SaleJournal::pendingCount() {
    if (fallback().isEmpty())
        return 0;
    int rows = 0;
    for (const JournalFallback::Entry& e : fallback().entries())
        rows += e.isRow ? 1 : 0;
    return rows;
}

int SaleJournal::flushPending() {
    JournalFallback& aside = fallback();
    if (aside.isEmpty())
        return 0;
    const QList<JournalFallback::Entry> entries = aside.entries();
    int rows = 0;
    for (const JournalFallback::Entry& e : entries)
        rows += e.isRow ? 1 : 0;
    if (entries.isEmpty()) {
        aside.clear();
        return 0;
    }
    if (!open().isEmpty())
        return rows;
    QHash<qint64, qint64> moved = m_moved;
    QString error;
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        ok = db.transaction();
        for (const JournalFallback::Entry& e : entries) {
            if (!ok)
                break;
            if (e.isRow) {
                // Moved once already, by a run that stopped before it could empty the file.
                QSqlQuery same(db);
                same.prepare(
                    u"select id from sale_journal where waited = 1 and printed_at = :t and kind = :k "
                    "and coalesce(pro_id, '') = :p and coalesce(barcode, '') = :b"_s);
                same.bindValue(u":t"_s, e.row.printedAt.toString(kTimeFormat));
                same.bindValue(u":k"_s, e.row.kind);
                same.bindValue(u":p"_s, e.row.proId);
                same.bindValue(u":b"_s, e.row.barcode);
                ok = same.exec();
                if (ok && same.next()) {
                    moved.insert(e.row.id, same.value(0).toLongLong());
                    continue;
                }
                JournalRow row = e.row;
                if (row.refId < 0)
                    row.refId = moved.value(row.refId);
                const qint64 id = ok ? insertInto(db, row, true, &error) : 0;
                ok = id != 0;
                if (ok)
                    moved.insert(e.row.id, id);
            } else {
                const qint64 id = e.finish.id < 0 ? moved.value(e.finish.id) : e.finish.id;
                if (id != 0)
                    ok = updateStatus(db, id, e.finish.status, e.finish.jobId, e.finish.reason, &error);
            }
        }
        if (ok && !db.commit())
            ok = false;
        if (!ok)
            db.rollback();
    }
    if (!ok) {
        close();
        return rows;
    }
    m_moved = std::move(moved);
    // Emptied only once the rows are in: a stop in between moves nothing twice (see above).
    aside.clear();
    return 0;
}

qint64 SaleJournal::insertRow(JournalRow row, QString* error) {
    if (!row.printedAt.isValid())
        row.printedAt = QDateTime::currentDateTime();
    // Rows that waited go in first, so that the journal keeps the order of the labels.
    if (const QString why = open(); !why.isEmpty() || flushPending() > 0) {
        *error = why.isEmpty() ? u"销售记录暂时无法写入"_s : why;
        return keepAside(std::move(row), error);
    }
    qint64 id = 0;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        // The row and (for a void) the mark on its sale are one change.
        bool ok = db.transaction();
        id = ok ? insertInto(db, row, false, error) : 0;
        ok = id != 0;
        if (ok && !db.commit()) {
            ok = false;
            *error = engineText(db.lastError());
        }
        if (!ok) {
            db.rollback();
            id = 0;
        }
    }
    if (id == 0) {
        close(); // opened afresh next time
        return keepAside(std::move(row), error);
    }
    return id;
}

bool SaleJournal::finish(qint64 id, const QString& status, const QString& jobId, QString* error,
                         const QString& reason) {
    if (id < 0 && m_moved.contains(id))
        id = m_moved.value(id);
    // A row still beside the journal, or rows waiting before this one: the answer waits with them.
    if (id < 0 || !open().isEmpty() || flushPending() > 0)
        return finishAside(id, status, jobId, reason, error);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        QSqlQuery(db).exec(u"pragma synchronous=NORMAL"_s);
        ok = updateStatus(db, id, status, jobId, reason, error);
        QSqlQuery(db).exec(u"pragma synchronous=FULL"_s);
    }
    if (!ok) {
        close();
        return finishAside(id, status, jobId, reason, error);
    }
    return true;
}

namespace {
JournalRow rowOf(const QSqlQuery& q) {
    JournalRow r;
    r.id = q.value(0).toLongLong();
    r.printedAt = QDateTime::fromString(q.value(1).toString(), kTimeFormat);
    r.proId = q.value(2).toString();
    r.proName = q.value(3).toString();
    r.clsId = q.value(4).toString();
    r.unit = q.value(5).toString();
    r.weight = q.value(6).toString();
    r.unitPrice = q.value(7).toString();
    r.amount = q.value(8).toString();
    r.barcode = q.value(9).toString();
    r.printer = q.value(10).toString();
    r.templateName = q.value(11).toString();
    r.source = q.value(12).toString();
    r.rank = q.value(13).toInt();
    r.kind = q.value(14).toString();
    r.refId = q.value(15).toLongLong();
    r.status = q.value(16).toString();
    r.jobId = q.value(17).toString();
    r.reason = q.value(18).toString();
    return r;
}
const QString kColumns =
    u"id, printed_at, pro_id, pro_name, cls_id, unit, weight, unit_price, amount, barcode, "
    "printer, template, source, rank, kind, ref_id, status, job_id, reason"_s;
} // namespace

QStringList SaleJournal::csvColumns() {
    QStringList cols = kColumns.split(u", "_s);
    return cols;
}

namespace {
// The rows waiting beside the journal, each with the last answer given for it.
QList<JournalRow> asideRows(JournalFallback& aside) {
    QList<JournalRow> rows;
    if (aside.isEmpty())
        return rows;
    for (const JournalFallback::Entry& e : aside.entries()) {
        if (e.isRow) {
            rows.append(e.row);
            continue;
        }
        for (JournalRow& r : rows)
            if (r.id == e.finish.id) {
                r.status = e.finish.status;
                r.jobId = e.finish.jobId;
                if (!e.finish.reason.isEmpty())
                    r.reason = e.finish.reason;
            }
    }
    return rows;
}
} // namespace

std::optional<JournalRow> SaleJournal::row(qint64 id) {
    if (id < 0 && m_moved.contains(id))
        id = m_moved.value(id);
    if (id < 0) {
        for (const JournalRow& r : asideRows(fallback()))
            if (r.id == id)
                return r;
        return std::nullopt;
    }
    if (!open().isEmpty())
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(u"select "_s + kColumns + u" from sale_journal where id = :id"_s);
    q.bindValue(u":id"_s, id);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return rowOf(q);
}

QList<JournalRow> SaleJournal::lastLabels(int n) {
    QList<JournalRow> out;
    // The newest labels may be waiting beside the journal.
    const QList<JournalRow> aside = asideRows(fallback());
    for (auto it = aside.crbegin(); it != aside.crend() && out.size() < n; ++it)
        if ((it->kind == u"sale"_s || it->kind == u"reprint"_s) && it->status != u"refused"_s)
            out.append(*it);
    n -= int(out.size());
    if (n <= 0 || !open().isEmpty())
        return out;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // Whether the sale a label belongs to was made void, in the same statement: the strip is read
    // after every sale.
    q.prepare(
        u"select "_s + kColumns +
        u", (select s.voided from sale_journal s where s.id = coalesce(j.ref_id, j.id)) from sale_journal j "
        "where kind in ('sale', 'reprint') and status in ('printed', 'queued', 'failed', 'unconfirmed') "
        "order by id desc limit :n"_s);
    q.bindValue(u":n"_s, n);
    if (!q.exec())
        return out;
    while (q.next()) {
        JournalRow r = rowOf(q);
        r.voided = q.value(19).toInt() != 0;
        out.append(r);
    }
    return out;
}

QStringList SaleJournal::bestSellers(const QDateTime& since, int limit) {
    QStringList codes;
    if (!open().isEmpty())
        return codes;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(u"select pro_id from sale_journal where kind = 'sale' and voided = 0 and status in ('printed', "
              "'queued', 'unconfirmed') and printed_at >= :since and trim(ifnull(pro_id, '')) <> '' "
              "group by pro_id order by count(*) desc, max(id) desc limit :n"_s);
    q.bindValue(u":since"_s, since.toString(kTimeFormat));
    q.bindValue(u":n"_s, limit);
    if (!q.exec())
        return codes;
    while (q.next())
        codes.append(q.value(0).toString().trimmed());
    return codes;
}

std::optional<QString> SaleJournal::printedTare(qint64 id) {
    if (!open().isEmpty())
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(u"select tare from sale_journal where id = :id"_s);
    q.bindValue(u":id"_s, id);
    if (!q.exec() || !q.next() || q.value(0).isNull())
        return std::nullopt;
    return q.value(0).toString();
}

bool SaleJournal::isVoided(qint64 saleId) {
    if (!open().isEmpty())
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(u"select voided from sale_journal where id = :id"_s);
    q.bindValue(u":id"_s, saleId);
    return q.exec() && q.next() && q.value(0).toInt() != 0;
}

JournalSummary SaleJournal::summary(const QDate& from, const QDate& to) {
    JournalSummary s;
    s.pending = flushPending();
    if (!open().isEmpty())
        return s;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    auto run = [&](const QString& sql) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(sql);
        if (sql.contains(u":from"_s)) {
            q.bindValue(u":from"_s, dayStart(from));
            q.bindValue(u":to"_s, dayStart(to.addDays(1)));
        }
        q.exec();
        return q;
    };
    // A short range reads its rows through the time index; a long one reads the counted sales the
    // journal keeps in product order. A day is the first ten characters of the time, so the range
    // on the day says the same as the range on the time.
    const bool shortRange = from.daysTo(to) <= 31;
    const QString totalsSql =
        shortRange
            ? u"select pro_id, cls_id, max(pro_name), count(*), sum(kg), sum(money) from sale_journal "
              "indexed by sale_journal_time where printed_at >= :from and printed_at < :to and "_s +
                  kCountedRows + u" group by pro_id, cls_id"_s
            : u"select case when typeof(pro) = 'integer' then null else pro end, case when typeof(cls) = "
              "'integer' then null else cls end, max(pro_name), count(*), sum(kg), sum(money) from "
              "sale_journal_sales where day >= :from and day < :to group by pro, cls"_s;
    // The hit rates are the day counts the journal keeps, read on a connection of their own beside
    // the totals.
    const QString hitSql =
        u"select day, sales, first, top_four, not_proposed from sale_journal_days where day "
        ">= :from and day < :to and sales > 0 order by day"_s;
    QList<JournalHitRate> hitRates;
    const QString fromText = dayStart(from), toText = dayStart(to.addDays(1));
    std::thread hitReader([&, path = m_path, name = m_connection + u"_hits"_s] {
        {
            QSqlDatabase hdb = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            hdb.setDatabaseName(path);
            hdb.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000"_s);
            if (hdb.open()) {
                QSqlQuery q(hdb);
                q.setForwardOnly(true);
                q.prepare(hitSql);
                q.bindValue(u":from"_s, fromText);
                q.bindValue(u":to"_s, toText);
                if (q.exec())
                    while (q.next())
                        hitRates.append({QDate::fromString(q.value(0).toString(), u"yyyy-MM-dd"_s),
                                         q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt(),
                                         q.value(4).toInt()});
            }
        }
        QSqlDatabase::removeDatabase(name);
    });
    {
        QHash<QString, qsizetype> classAt;
        QSqlQuery q = run(totalsSql);
        while (q.next()) {
            const QString code = q.value(0).toString();
            const JournalTotal t{code, q.value(2).toString(), q.value(3).toInt(), q.value(4).toDouble(),
                                 q.value(5).toDouble()};
            s.perProduct.append(t);
            const QString cls = q.value(1).toString();
            auto it = classAt.constFind(cls);
            if (it == classAt.constEnd()) {
                it = classAt.insert(cls, s.perClass.size());
                s.perClass.append({cls, {}, 0, 0, 0});
            }
            JournalTotal& c = s.perClass[*it];
            c.count += t.count;
            c.weight += t.weight;
            c.amount += t.amount;
        }
        std::sort(s.perProduct.begin(), s.perProduct.end(),
                  [](const JournalTotal& x, const JournalTotal& y) { return x.amount > y.amount; });
        std::sort(s.perClass.begin(), s.perClass.end(),
                  [](const JournalTotal& x, const JournalTotal& y) { return x.key < y.key; });
    }
    for (const JournalTotal& p : std::as_const(s.perProduct)) {
        s.sales += p.count;
        s.amount += p.amount;
    }
    {
        // Voids and reprints are few: found through their own index whatever the range.
        QSqlQuery q =
            run(u"select kind, status, count(*), sum(money) from sale_journal indexed by sale_journal_ref "
                "where kind in ('void', 'reprint') and printed_at >= :from and printed_at < :to group by "
                "kind, status"_s);
        while (q.next()) {
            const QString kind = q.value(0).toString(), status = q.value(1).toString();
            const int n = q.value(2).toInt();
            if (kind == u"void"_s) {
                s.voids += n;
                s.voidedAmount += q.value(3).toDouble();
            } else if (status == u"printed"_s) {
                s.reprints += n;
            }
            if (status == u"failed"_s)
                s.failed += n;
        }
        QSqlQuery f =
            run(u"select status, count(*) from sale_journal indexed by sale_journal_unprinted where "
                u"status <> 'printed' and printed_at >= :from and printed_at < :to and kind = 'sale' "
                u"and status in ('failed', 'refused') group by status"_s);
        while (f.next()) {
            if (f.value(0).toString() == u"failed"_s)
                s.failed += f.value(1).toInt();
            else
                s.refused += f.value(1).toInt();
        }
    }
    {
        QSqlQuery w =
            run(u"select count(*) from sale_journal indexed by sale_journal_waited where waited = 1 "
                "and printed_at >= :from and printed_at < :to"_s);
        if (w.next())
            s.waited = w.value(0).toInt();
    }
    hitReader.join();
    s.hitRates = std::move(hitRates);
    return s;
}

QString SaleJournal::exportCsv(const QDate& from, const QDate& to, const QString& file) {
    if (const QString why = open(); !why.isEmpty())
        return why;
    // SQLite hands over each row as one text, its fields apart by the unit separator (0x1f): one
    // text per row to carry over instead of one per field. A row that has a field to quote (a comma,
    // a quote, a line break) or a separator of its own in a field is read again field by field.
    // A long range reads the table straight, already in id order.
    const QStringList columns = csvColumns();
    QStringList fields;
    for (const QString& c : columns)
        fields << u"coalesce("_s + c + u", '')"_s;
    const QString source = from.daysTo(to) <= 31 ? u"sale_journal indexed by sale_journal_time"_s
                                                 : u"sale_journal not indexed"_s;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(u"select id, "_s + fields.join(u" || char(31) || "_s) + u" from "_s + source +
              u" where printed_at >= :from and printed_at < :to order by id"_s);
    q.bindValue(u":from"_s, dayStart(from));
    q.bindValue(u":to"_s, dayStart(to.addDays(1)));
    if (!q.exec())
        return engineText(q.lastError());
    QSqlQuery one(db);
    one.prepare(u"select "_s + kColumns + u" from sale_journal where id = :id"_s);
    SafeWriter out(file, FileAccess::OwnerOnly); // the shop's sales
    const auto failed = [&out] {
        return out.diskFull() ? u"磁盘已满，导出未完成"_s : engineErrorText(out.error());
    };
    if (!out.open())
        return failed();
    QByteArray buf = "\xEF\xBB\xBF";
    buf += columns.join(u',').toUtf8() + "\r\n";
    const qsizetype separators = columns.size() - 1;
    while (q.next()) {
        QString line = q.value(1).toString();
        qsizetype seen = 0;
        bool plain = true;
        bool fieldStart = true;
        for (QChar& ch : line) {
            const char16_t c = ch.unicode();
            if (fieldStart && (c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t')) {
                plain = false; // perhaps a formula: csvField decides
                break;
            }
            fieldStart = c == 0x1f;
            if (c == 0x1f) {
                ch = u',';
                ++seen;
            } else if (c == u',' || c == u'"' || c == u'\n' || c == u'\r') {
                plain = false;
                break;
            }
        }
        if (!plain || seen != separators) {
            one.bindValue(u":id"_s, q.value(0));
            if (!one.exec() || !one.next())
                return engineText(one.lastError());
            line.clear();
            for (qsizetype c = 0; c < columns.size(); ++c) {
                if (c)
                    line += u',';
                line += csvField(one.value(int(c)).toString());
            }
            one.finish();
        }
        buf += line.toUtf8();
        buf += "\r\n";
        if (buf.size() > (1 << 20)) {
            if (!out.write(buf))
                return failed();
            buf.clear();
        }
    }
    if (q.lastError().isValid())
        return engineText(q.lastError());
    if (!out.write(buf) || !out.commit())
        return failed();
    return {};
}

namespace {
// The merge on base's open connection; see mergeInto.
SaleJournal::Merge mergeRows(QSqlDatabase db, const QString& newer) {
    using Merge = SaleJournal::Merge;
    Merge m;
    QSqlQuery q(db);
    const auto value = [&q](const QString& sql) -> std::optional<qint64> {
        if (!q.exec(sql) || !q.next())
            return std::nullopt;
        const qint64 v = q.value(0).toLongLong();
        q.finish();
        return v;
    };
    const auto failed = [&](const QSqlError& e) {
        m = {};
        m.error = engineText(e);
        db.rollback();
        q.exec(u"detach database newer"_s);
        return m;
    };
    if (!QFileInfo::exists(newer)) {
        const std::optional<qint64> rows = value(u"select count(*) from sale_journal"_s);
        if (!rows)
            return failed(q.lastError());
        m.recovered = int(*rows);
        return m;
    }
    q.prepare(u"attach database :file as newer"_s);
    q.bindValue(u":file"_s, newer);
    if (!q.exec())
        return failed(q.lastError());
    const std::optional<qint64> newerHasRows =
        value(u"select count(*) from newer.sqlite_master where type = 'table' and name = 'sale_journal'"_s);
    const std::optional<qint64> newerHasSequence = value(
        u"select count(*) from newer.sqlite_master where type = 'table' and name = 'sqlite_sequence'"_s);
    if (!newerHasRows || !newerHasSequence)
        return failed(q.lastError());
    if (!db.transaction())
        return failed(db.lastError());
    const std::optional<qint64> baseRows = value(u"select count(*) from main.sale_journal"_s);
    if (!baseRows)
        return failed(q.lastError());
    if (*newerHasRows == 0) {
        m.recovered = int(*baseRows);
    } else {
        const QString newerReason =
            hasColumn(db, u"newer"_s, u"sale_journal"_s, u"reason"_s) ? u"n.reason"_s : u"null"_s;
        const QString newerTare =
            hasColumn(db, u"newer"_s, u"sale_journal"_s, u"tare"_s) ? u"n.tare"_s : u"null"_s;
        const std::optional<qint64> shared =
            value(u"select count(*) from main.sale_journal b join newer.sale_journal n on n.id = b.id and "
                  "n.printed_at = b.printed_at"_s);
        // The first id neither file has used: beyond both files' rows and both sequences.
        std::optional<qint64> next = value(
            u"select max(coalesce((select max(id) from main.sale_journal), 0), coalesce((select max(id) from "
            "newer.sale_journal), 0), coalesce((select seq from main.sqlite_sequence where name = "
            "'sale_journal'), 0))"_s);
        if (!shared || !next)
            return failed(q.lastError());
        if (*newerHasSequence) {
            const std::optional<qint64> seq = value(
                u"select coalesce(max(seq), 0) from newer.sqlite_sequence where name = 'sale_journal'"_s);
            if (!seq)
                return failed(q.lastError());
            next = std::max(*next, *seq);
        }
        const QStringList steps = {
            // The same row in both: the newer file knows how it ended.
            u"update main.sale_journal as b set status = n.status, job_id = n.job_id, reason = "_s +
                newerReason +
                u" from newer.sale_journal n where n.id = b.id and n.printed_at = b.printed_at"_s,
            // Rows of the newer file whose id base gives to another row (a journal begun afresh).
            u"create temp table merge_moved (old integer primary key, new integer not null)"_s,
            u"insert into temp.merge_moved (old, new) select n.id, %1 + row_number() over (order by n.id) "
            "from newer.sale_journal n join main.sale_journal b on b.id = n.id where b.printed_at is not "
            "n.printed_at"_s.arg(*next),
            u"insert into main.sale_journal (id, printed_at, pro_id, pro_name, cls_id, unit, weight, "
            "unit_price, amount, barcode, printer, template, source, rank, kind, ref_id, status, job_id, kg, "
            "money, voided, tare, reason) select coalesce(moved.new, n.id), n.printed_at, n.pro_id, "
            "n.pro_name, "
            "n.cls_id, n.unit, n.weight, n.unit_price, n.amount, n.barcode, n.printer, n.template, n.source, "
            "n.rank, n.kind, coalesce(ref.new, n.ref_id), n.status, n.job_id, n.kg, n.money, n.voided, "_s +
                newerTare + u", "_s + newerReason +
                u" from newer.sale_journal n left join temp.merge_moved moved on moved.old = n.id left join "
                "temp.merge_moved ref on ref.old = n.ref_id where not exists (select 1 from "
                "main.sale_journal b where b.id = n.id and b.printed_at = n.printed_at) order by n.id"_s,
            // A void made since marks its sale, whichever file the sale came from.
            u"update main.sale_journal set voided = 1 where voided = 0 and id in (select ref_id from "
            "main.sale_journal where kind = 'void' and ref_id is not null)"_s,
            u"drop table temp.merge_moved"_s,
        };
        for (qsizetype i = 0; i < steps.size(); ++i) {
            if (!q.exec(steps[i]))
                return failed(q.lastError());
            if (i == 3)
                m.added = q.numRowsAffected();
        }
        // No id handed out from now on was used by either file.
        const std::optional<qint64> last = value(u"select coalesce(max(id), 0) from main.sale_journal"_s);
        if (!last)
            return failed(q.lastError());
        q.prepare(u"delete from main.sqlite_sequence where name = 'sale_journal'"_s);
        if (!q.exec())
            return failed(q.lastError());
        q.prepare(u"insert into main.sqlite_sequence (name, seq) values ('sale_journal', :seq)"_s);
        q.bindValue(u":seq"_s, std::max(*last, *next));
        if (!q.exec())
            return failed(q.lastError());
        m.recovered = int(*baseRows - *shared);
    }
    if (!db.commit())
        return failed(db.lastError());
    q.exec(u"detach database newer"_s);
    return m;
}
} // namespace

SaleJournal::Merge SaleJournal::mergeInto(const QString& base, const QString& newer) {
    SaleJournal into(base);
    if (const QString why = into.open(); !why.isEmpty())
        return {why};
    Merge m = mergeRows(QSqlDatabase::database(into.m_connection, false), newer);
    if (m.error.isEmpty()) {
        // One file, no write-ahead log beside it: it is moved into place by itself.
        QSqlQuery q(QSqlDatabase::database(into.m_connection, false));
        if (!q.exec(u"pragma journal_mode=DELETE"_s))
            m = {engineText(q.lastError())};
    } // the query ends before its connection
    into.close();
    return m;
}
