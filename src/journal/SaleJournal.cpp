#include "journal/SaleJournal.h"

#include "base/AppFolder.h"
#include "base/Messages.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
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

QString engineText(const QSqlError& e) {
    const QString t = e.databaseText();
    return t.isEmpty() ? e.text() : t;
}

// The signs of a file that is no journal at all, or one whose pages are broken.
bool looksDamaged(const QString& engine) {
    const QString t = engine.toLower();
    return t.contains(u"not a database"_s) || t.contains(u"malformed"_s) || t.contains(u"corrupt"_s);
}

QString dayStart(const QDate& d) {
    return d.toString(u"yyyy-MM-dd"_s);
}

// Kilograms of a printed weight: 市斤 labels say 斤, gram labels say grams; counted goods none.
double kilogramsOf(const QString& unit, const QString& weight) {
    const double w = weight.toDouble();
    if (unit == u"kg"_s || unit == u"千克"_s)
        return w;
    if (unit == u"斤"_s)
        return w / 2;
    if (unit == u"g"_s || unit == u"克"_s)
        return w / 1000;
    return 0;
}

QString csvField(const QString& v) {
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
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connection);
            db.setDatabaseName(m_path);
            db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=1000"_s);
            if (!db.open()) {
                failure = engineText(db.lastError());
            } else {
                QSqlQuery q(db);
                // WAL: a reader (the statistics page) never waits for a writer. The row written
                // before a label goes to the printer is synced to the disk (FULL); the update after
                // it is not (NORMAL), and rides on the next label's sync: a power cut loses at most
                // the outcome of the label being printed, which then reads "queued".
                const QStringList setup = {
                    u"pragma journal_mode=WAL"_s,
                    u"pragma synchronous=FULL"_s,
                    u"select count(*) from sqlite_master"_s,
                    u"create table if not exists sale_journal (id integer primary key, printed_at text not "
                    u"null, "
                    "pro_id text, pro_name text, cls_id text, unit text, weight text, unit_price text, "
                    "amount text, "
                    "barcode text, printer text, template text, source text, rank integer, kind text not "
                    "null, "
                    "ref_id integer, status text not null, job_id text, kg real not null default 0, money "
                    "real not null "
                    "default 0, voided integer not null default 0)"_s,
                    u"create index if not exists sale_journal_time on sale_journal(printed_at)"_s,
                    u"create index if not exists sale_journal_ref on sale_journal(kind, ref_id)"_s,
                    // Labels that did not print (yet): few, so the statistics count them from here.
                    u"create index if not exists sale_journal_unprinted on sale_journal(printed_at) where "
                    u"status <> "
                    "'printed'"_s,
                };
                for (const QString& sql : setup) {
                    if (!q.exec(sql)) {
                        failure = engineText(q.lastError());
                        break;
                    }
                }
            }
        }
        if (failure.isEmpty()) {
            m_open = true;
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

qint64 SaleJournal::fBegin(JournalRow row, QString* error) {
    if (const QString why = open(); !why.isEmpty()) {
        *error = why;
        return 0;
    }
    if (!row.printedAt.isValid())
        row.printedAt = QDateTime::currentDateTime();
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(
        u"insert into sale_journal (printed_at, pro_id, pro_name, cls_id, unit, weight, unit_price, amount, "
        "barcode, printer, template, source, rank, kind, ref_id, status, job_id, kg, money) values (:t, "
        ":pid, "
        ":pname, :cls, :unit, :w, :up, :amt, :bc, :prn, :tpl, :src, :rank, :kind, :ref, :status, :job, :kg, "
        ":money)"_s);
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
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const bool isVoid = row.kind == u"void"_s && row.refId > 0;
    // The row and (for a void) the mark on its sale are one change.
    db.transaction();
    bool ok = q.exec();
    const qint64 id = ok ? q.lastInsertId().toLongLong() : 0;
    if (!ok)
        *error = engineText(q.lastError());
    if (ok && isVoid) {
        QSqlQuery mark(db);
        mark.prepare(u"update sale_journal set voided = 1 where id = :id"_s);
        mark.bindValue(u":id"_s, row.refId);
        ok = mark.exec();
        if (!ok)
            *error = engineText(mark.lastError());
    }
    if (ok && !db.commit()) {
        ok = false;
        *error = engineText(db.lastError());
    }
    if (!ok) {
        db.rollback();
        close(); // opened afresh next time
        return 0;
    }
    return id;
}

bool SaleJournal::fFinish(qint64 id, const QString& status, const QString& jobId, QString* error) {
    if (const QString why = open(); !why.isEmpty()) {
        *error = why;
        return false;
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.exec(u"pragma synchronous=NORMAL"_s);
    q.prepare(u"update sale_journal set status = :s, job_id = :j where id = :id"_s);
    q.bindValue(u":s"_s, status);
    q.bindValue(u":j"_s, jobId.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(jobId));
    q.bindValue(u":id"_s, id);
    const bool ok = q.exec();
    if (!ok)
        *error = engineText(q.lastError());
    QSqlQuery(QSqlDatabase::database(m_connection, false)).exec(u"pragma synchronous=FULL"_s);
    if (!ok)
        close();
    return ok;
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
    return r;
}
const QString kColumns =
    u"id, printed_at, pro_id, pro_name, cls_id, unit, weight, unit_price, amount, barcode, "
    "printer, template, source, rank, kind, ref_id, status, job_id"_s;
} // namespace

QStringList SaleJournal::csvColumns() {
    QStringList cols = kColumns.split(u", "_s);
    return cols;
}

std::optional<JournalRow> SaleJournal::row(qint64 id) {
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
    if (!open().isEmpty())
        return out;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // Whether the sale a label belongs to was made void, in the same statement: the strip is read
    // after every sale.
    q.prepare(
        u"select "_s + kColumns +
        u", (select s.voided from sale_journal s where s.id = coalesce(j.ref_id, j.id)) from sale_journal j "
        "where kind in ('sale', 'reprint') and status = 'printed' order by id desc limit :n"_s);
    q.bindValue(u":n"_s, n);
    if (!q.exec())
        return out;
    while (q.next()) {
        JournalRow r = rowOf(q);
        r.voided = q.value(18).toInt() != 0;
        out.append(r);
    }
    return out;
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
    // A short range reads its rows through the time index; a long one reads the table straight.
    const QString source = from.daysTo(to) <= 31 ? u"sale_journal indexed by sale_journal_time"_s
                                                 : u"sale_journal not indexed"_s;
    // Sales that count: printed, not made void.
    const QString counted = u" where printed_at >= :from and printed_at < :to and kind = 'sale' and status = "
                            "'printed' and voided = 0"_s;
    // The hit rates read the same rows grouped by day: on a connection of their own, beside the
    // totals, so a year is read by two cores at once.
    const QString hitSql =
        u"select substr(printed_at, 1, 10), count(*), sum(rank = 1), sum(rank between 1 and 4), "
        "sum(rank is null) from "_s +
        source + counted + u" group by substr(printed_at, 1, 10) order by 1"_s;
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
        QSqlQuery q = run(u"select pro_id, cls_id, max(pro_name), count(*), sum(kg), sum(money) from "_s +
                          source + counted + u" group by pro_id, cls_id"_s);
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
        QSqlQuery f = run(u"select count(*) from sale_journal indexed by sale_journal_unprinted where status "
                          u"<> 'printed' and printed_at >= :from "
                          "and printed_at < :to and kind = 'sale' and status = 'failed'"_s);
        if (f.next())
            s.failed += f.value(0).toInt();
    }
    hitReader.join();
    s.hitRates = std::move(hitRates);
    return s;
}

QString SaleJournal::exportCsv(const QDate& from, const QDate& to, const QString& file) {
    if (const QString why = open(); !why.isEmpty())
        return why;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    q.prepare(u"select "_s + kColumns +
              u" from sale_journal where printed_at >= :from and printed_at < :to order by id"_s);
    q.bindValue(u":from"_s, dayStart(from));
    q.bindValue(u":to"_s, dayStart(to.addDays(1)));
    if (!q.exec())
        return engineText(q.lastError());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    QByteArray buf = "\xEF\xBB\xBF";
    buf += csvColumns().join(u',').toUtf8() + "\r\n";
    const int columns = int(csvColumns().size());
    while (q.next()) {
        QString line;
        for (int c = 0; c < columns; ++c) {
            if (c)
                line += u',';
            line += csvField(q.value(c).toString());
        }
        buf += line.toUtf8() + "\r\n";
        if (buf.size() > (1 << 20)) {
            if (out.write(buf) != buf.size())
                return out.errorString();
            buf.clear();
        }
    }
    if (out.write(buf) != buf.size() || !out.commit())
        return out.errorString();
    return {};
}
