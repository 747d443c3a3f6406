// The sales journal as a busy shop meets it:
//   - writing one label's row (queued, then printed) with the journal's durability (WAL, a full
//     sync at each commit: a power cut loses at most the label being printed), 2000 labels;
//   - a year of a busy shop (500,000 labels over 3,000 products, some voided and reprinted) on the
//     statistics page: one day, and the whole year;
//   - the year exported as CSV; the journal file's size.
//   bench_journal [labels-in-the-year]
#include "journal/SaleJournal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A count below 1000, or an argument atoi cannot read (it gives 0), becomes 1000; without an
    // argument the year has 500,000 labels.
    const int yearLabels = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 500000;
    // On the disk the station's data lives on (beside the program), not in a memory file system.
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + u"/journal-XXXXXX"_s);
    // The year's journal: filled in part 2, then read by the statistics, the comparison and the
    // CSV export.
    const QString path = dir.filePath(u"journal.db"_s);

    // 1. One label's row, written and finished, as the label printing does it.
    {
        // A file of its own in the temporary directory, so these timings start from an empty
        // journal and not from the year.
        SaleJournal j(dir.filePath(u"labels.db"_s));
        std::vector<double> ms;
        for (int i = 0; i < 2000; ++i) {
            JournalRow r;
            // With 2000 labels, i % 3000 is i itself, so every label gets its own product, 1000 to
            // 2999.
            r.proId = QString::number(1000 + i % 3000);
            r.proName = u"商品"_s + r.proId;
            r.clsId = u"0001"_s;
            r.unit = u"kg"_s;
            r.weight = u"0.856"_s;
            r.unitPrice = u"12.8"_s;
            r.amount = u"10.96"_s;
            r.barcode = u"2001000010968"_s;
            r.source = u"proposal"_s;
            r.rank = 1;
            QString error;
            QElapsedTimer t;
            t.start();
            // The clock covers begin and finish together: the row queued, then marked printed, as
            // one label costs the clerk.
            const qint64 id = j.begin(r, &error);
            j.finish(id, u"printed"_s, {}, &error);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("journal write per label (queued + printed, WAL, synchronous=FULL), 2000 labels:\n"
                    "  median %.2f ms, 99th percentile %.2f ms (target <= 2 ms)\n",
                    percentile(ms, 0.5), percentile(ms, 0.99));
    }

    // What one sync to this disk costs by itself: the floor under a durable row.
    {
        QFile f(dir.filePath(u"sync-probe"_s));
        f.open(QIODevice::WriteOnly);
        std::vector<double> ms;
        for (int i = 0; i < 200; ++i) {
            // The 100 bytes are flushed out of Qt's buffer before the clock starts, so only
            // fdatasync is timed and it always has new data to push to the disk.
            f.write(QByteArray(100, 'x'));
            f.flush();
            QElapsedTimer t;
            t.start();
            ::fdatasync(f.handle());
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("  for comparison, one fdatasync of this disk: median %.2f ms, 99th percentile %.2f ms\n",
                    percentile(ms, 0.5), percentile(ms, 0.99));
    }

    // 1b. The same while another program holds the journal (an exclusive transaction): every row
    // goes beside it, and the clerk waits only the journal's short busy wait.
    {
        const QString held = dir.filePath(u"held.db"_s);
        SaleJournal j(held);
        QString error;
        // Opened before the other connection takes its lock, so the journal's own opening is not
        // timed against it.
        j.open();
        {
            // A named connection of its own, removed at 122 only after this scope has destroyed
            // every handle on it.
            QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"holder"_s);
            other.setDatabaseName(held);
            other.open();
            QSqlQuery lock(other);
            // The lock is held until the ROLLBACK at 118; pendingCount then tells how many rows
            // are waiting outside the journal.
            lock.exec(u"BEGIN EXCLUSIVE"_s);
            std::vector<double> ms;
            for (int i = 0; i < 50; ++i) {
                JournalRow r;
                r.proId = QString::number(1000 + i);
                r.proName = u"商品"_s + r.proId;
                r.unit = u"kg"_s;
                r.weight = u"0.856"_s;
                r.amount = u"10.96"_s;
                QElapsedTimer t;
                t.start();
                const qint64 id = j.begin(r, &error);
                j.finish(id, u"printed"_s, {}, &error);
                ms.push_back(t.nsecsElapsed() / 1e6);
            }
            std::printf("journal write per label while another program holds the journal, 50 labels:\n"
                        "  median %.2f ms, max %.2f ms (target <= 100 ms); %d rows waiting beside it\n",
                        percentile(ms, 0.5), *std::max_element(ms.begin(), ms.end()), j.pendingCount());
            lock.exec(u"ROLLBACK"_s);
            lock.finish();
            other.close();
        }
        QSqlDatabase::removeDatabase(u"holder"_s);
        QElapsedTimer t;
        t.start();
        // Returns how many rows could still not be written; 0 means all 50 reached the journal.
        const int left = j.flushPending();
        std::printf("  released: the 50 rows moved into the journal in %.2f ms (%d left)\n",
                    t.nsecsElapsed() / 1e6, left);
    }

    // 2. A year of a busy shop, laid down in one transaction.
    {
        SaleJournal j(path);
        // open returns an error text, empty on success; it is used only to create the journal's
        // table before the raw connection below fills it.
        if (!j.open().isEmpty())
            return 1;
        j.close();
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"fill"_s);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        // One transaction and one commit around every insert of the year, instead of a sync per
        // row.
        q.exec(u"begin"_s);
        // Twelve placeholders, bound in this order by the twelve addBindValue calls below; the
        // other columns are constants.
        q.prepare(
            u"insert into sale_journal (printed_at, pro_id, pro_name, cls_id, unit, weight, unit_price, "
            "amount, barcode, printer, template, source, rank, kind, ref_id, status, kg, money) values "
            "(?, ?, ?, ?, 'kg', ?, '12.8', ?, '2001000010968', 'Label', '预包装', ?, ?, ?, ?, 'printed', ?, ?)"_s);
        // A fixed seed, so every run builds the same year.
        QRandomGenerator rng(42);
        const QDateTime start(QDate(2026, 1, 1), QTime(8, 0));
        const qint64 span = qint64(365) * 24 * 3600;
        for (int i = 0; i < yearLabels; ++i) {
            // Labels are spread evenly over 365 days: at 500,000 labels they come about 63 s
            // apart, and label 250,000 falls 15,768,000 s (182.5 days) after the start; span is
            // qint64 so span * i cannot overflow.
            const QDateTime at = start.addSecs(span * i / yearLabels);
            const int product = int(rng.bounded(3000));
            // Every 200th label is a void and every 150th a reprint; label 599 is both, and the
            // void wins for kind at 165.
            const bool isVoid = i % 200 == 199;
            const bool isReprint = i % 150 == 149;
            // Rank 0 stands for a product picked from the list: source list and a null rank; 1 to
            // 5 are proposal ranks.
            const int rank = int(rng.bounded(6));
            q.addBindValue(at.toString(u"yyyy-MM-dd hh:mm:ss.zzz"_s));
            q.addBindValue(QString::number(100000 + product));
            q.addBindValue(u"商品"_s + QString::number(product));
            // Product % 40 gives 40 classes, 0010 to 0049, and each product keeps one class, so
            // grouping by product and class at 212 gives one group per product.
            q.addBindValue(u"00"_s + QString::number(10 + product % 40));
            // kg ranges over 0.100 to 2.099 and money over 1.00 to 50.99.
            const double kg = 0.1 + rng.bounded(2000) / 1000.0;
            const double money = 1 + rng.bounded(5000) / 100.0;
            // The text columns get the rounded forms; the kg and money columns at 168 and 169 get
            // the unrounded doubles.
            q.addBindValue(QString::number(kg, 'f', 3));
            q.addBindValue(QString::number(money, 'f', 2));
            q.addBindValue(isVoid || isReprint ? u"reprint"_s : rank > 0 ? u"proposal"_s : u"list"_s);
            // A null of type Int is bound where the row has no rank.
            q.addBindValue(rank > 0 && !isVoid && !isReprint ? QVariant(rank)
                                                             : QVariant(QMetaType(QMetaType::Int)));
            q.addBindValue(isVoid ? u"void"_s : isReprint ? u"reprint"_s : u"sale"_s);
            // Voids and reprints point at ref_id i - 3; every other row gets a null.
            q.addBindValue(isVoid || isReprint ? QVariant(qint64(i - 3))
                                               : QVariant(QMetaType(QMetaType::LongLong)));
            q.addBindValue(kg);
            q.addBindValue(money);
            q.exec();
        }
        // Marks every row named by a void, so the statistics' filter voided = 0 leaves them out.
        q.exec(
            u"update sale_journal set voided = 1 where id in (select ref_id from sale_journal where kind = 'void')"_s);
        q.exec(u"commit"_s);
        // TRUNCATE copies the write-ahead log into the main file and empties the log, so the size
        // measured at 257 counts all the rows.
        q.exec(u"pragma wal_checkpoint(TRUNCATE)"_s);
        db.close();
    }
    QSqlDatabase::removeDatabase(u"fill"_s);

    SaleJournal j(path);
    j.open();
    auto time = [](auto&& fn) {
        QElapsedTimer t;
        t.start();
        fn();
        return t.nsecsElapsed() / 1e6;
    };
    JournalSummary day, year;
    std::vector<double> dayMs, yearMs;
    // Five days, 40 days apart: 1 March, 10 April, 20 May, 29 June and 8 August; each round also
    // times the whole year.
    for (int k = 0; k < 5; ++k) {
        const QDate d = QDate(2026, 3, 1).addDays(k * 40);
        dayMs.push_back(time([&] { day = j.summary(d, d); }));
        yearMs.push_back(time([&] { year = j.summary(QDate(2026, 1, 1), QDate(2026, 12, 31)); }));
    }
    // day holds the last day timed, 8 August; year holds the last of the five identical year
    // summaries.
    std::printf(
        "statistics page, %d labels over 3000 products in a year:\n"
        "  one day (%d sales): median %.1f ms, worst %.1f ms (target <= 200 ms)\n"
        "  the whole year (%d sales, %lld products): median %.1f ms, worst %.1f ms (target <= 500 ms)\n",
        yearLabels, day.sales, percentile(dayMs, 0.5), *std::max_element(dayMs.begin(), dayMs.end()),
        year.sales, static_cast<long long>(year.perProduct.size()), percentile(yearMs, 0.5),
        *std::max_element(yearMs.begin(), yearMs.end()));
    // The answers of the year must be those of the plain queries the page used before (the table
    // read straight, grouped by a sort), down to the last bit of every sum.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"plain"_s);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        q.setForwardOnly(true);
        int differences = 0;
        const double plainMs = time([&] {
            // not indexed forces a plain scan of the table, so the timing and the sums come from a
            // path independent of the journal's own.
            q.exec(
                u"select pro_id, max(pro_name), count(*), sum(kg), sum(money) from sale_journal not indexed "
                "where printed_at >= '2026-01-01' and printed_at < '2027-01-01' and kind = 'sale' and "
                "status = 'printed' and voided = 0 group by pro_id, cls_id"_s);
        });
        QHash<QString, JournalTotal> plain;
        // Keyed by pro_id, the key the summary's per-product totals are compared on below.
        while (q.next())
            plain.insert(q.value(0).toString(),
                         {q.value(0).toString(), q.value(1).toString(), q.value(2).toInt(),
                          q.value(3).toDouble(), q.value(4).toDouble()});
        // A different number of products counts as one difference, whatever the per-product
        // comparisons find.
        if (plain.size() != year.perProduct.size())
            ++differences;
        for (const JournalTotal& t : std::as_const(year.perProduct)) {
            const JournalTotal p = plain.value(t.key);
            if (p.name != t.name || p.count != t.count || p.weight != t.weight || p.amount != t.amount)
                ++differences;
        }
        // Per day: all sales, those the first proposal hit (rank 1), those in the top four (rank 1
        // to 4) and those with no rank.
        q.exec(u"select substr(printed_at, 1, 10), count(*), sum(rank = 1), sum(rank between 1 and 4), "
               "sum(rank is null) from sale_journal not indexed where printed_at >= '2026-01-01' and "
               "printed_at < '2027-01-01' and kind = 'sale' and status = 'printed' and voided = 0 group by "
               "substr(printed_at, 1, 10) order by 1"_s);
        qsizetype d = 0;
        for (; q.next(); ++d) {
            // Once the summary has no more days, an empty hit rate is compared, so each extra day
            // of the query counts as a difference.
            const JournalHitRate h = d < year.hitRates.size() ? year.hitRates[d] : JournalHitRate{};
            if (h.day.toString(u"yyyy-MM-dd"_s) != q.value(0).toString() || h.sales != q.value(1).toInt() ||
                h.first != q.value(2).toInt() || h.topFour != q.value(3).toInt() ||
                h.notProposed != q.value(4).toInt())
                ++differences;
        }
        // Days the summary has beyond those of the query count as one more difference.
        if (d != year.hitRates.size())
            ++differences;
        std::printf(
            "  the year's totals against the plain query of the table (%.0f ms for its totals alone): %s\n",
            plainMs, differences == 0 ? "identical" : qPrintable(u"%1 DIFFERENCES"_s.arg(differences)));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(u"plain"_s);
    QString error;
    // exportCsv returns an error text, empty on success; the file size is printed either way.
    const double csvMs = time(
        [&] { error = j.exportCsv(QDate(2026, 1, 1), QDate(2026, 12, 31), dir.filePath(u"year.csv"_s)); });
    std::printf("CSV export of the year: %.0f ms, %.1f MB%s (target <= 3000 ms)\n", csvMs,
                QFileInfo(dir.filePath(u"year.csv"_s)).size() / 1e6,
                error.isEmpty() ? "" : qPrintable(u" FAILED: "_s + error));
    // Closed before the file's size is read.
    j.close();
    std::printf("journal file of the year: %.1f MB (target <= 150 MB)\n", QFileInfo(path).size() / 1e6);
    return 0;
}
