// The chain's head office, on a PostgreSQL server of the benchmark's own (initdb in a temporary
// folder beside the program, as the tests make it):
//   1. one station's journal of 100,000 labels sent in batches of 500, 2,000 and 5,000: rows/s;
//   2. fifty stations, each with a day of 2,000 labels, all sending at once: the time until the
//      last is done, rows/s over all;
//   3. a year of a chain (stations × days × labels, made in the server with generate_series
//      through the same trigger that keeps the day summaries) summarised for one day and for the
//      whole year, per shop, per product, per class: the median of five of each.
//   bench_headoffice [stations] [days] [labels-per-station-and-day]     (default 50 365 2000)
#include "headoffice/HeadOfficeReport.h"
#include "headoffice/HeadOfficeSchema.h"
#include "headoffice/HeadOfficeSender.h"
#include "journal/SaleJournal.h"
#include "support/PgCluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A journal of n labels of one day, written straight into its table (the journal's own schema,
// made by SaleJournal): the benchmark measures the sending, not the counter.
QString makeJournal(const QString& path, int labels, const QDate& day) {
    {
        // SaleJournal creates the journal and its schema; it is released at the end of this block,
        // before the table is filled over a connection of its own.
        SaleJournal j(path);
        if (const QString why = j.open(); !why.isEmpty())
            return why;
    }
    // A named connection, so it cannot clash with the default one; it is removed only after the
    // block ends, because Qt expects no QSqlDatabase or QSqlQuery still using it at that point.
    const QString name = u"bench_fill"_s;
    QString why;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(path);
        db.open();
        // All labels go in one transaction, so filling 100,000 rows does not pay for a commit per
        // row.
        db.transaction();
        QSqlQuery q(db);
        q.prepare(
            u"insert into sale_journal (printed_at, pro_id, pro_name, cls_id, unit, weight, unit_price, "
            "amount, barcode, source, rank, kind, ref_id, status, kg, money) values (:t, :p, :n, :c, 'kg', "
            "'0.856', '12.80', :a, '2001000010968', 'proposal', :r, :k, :ref, :s, 0.856, :m)"_s);
        for (int i = 1; i <= labels; ++i) {
            // The product number 1000 + p, class p % 12 and money come from i: for i = 1, p = 7919
            // % 300 = 119, which gives product 1119, class 11 and money 1 + 19 + 0.13 = 20.13.
            const int p = (i * 7919) % 300;
            // Labels are spread evenly over twelve hours starting at seven: with 2,000 labels they
            // are 21.6 s apart, and the last one falls at 19:00.
            q.bindValue(u":t"_s, QDateTime(day, QTime(7, 0))
                                     .addMSecs(qint64(i) * 43200000 / labels)
                                     .toString(u"yyyy-MM-dd hh:mm:ss.zzz"_s));
            q.bindValue(u":p"_s, QString::number(1000 + p));
            q.bindValue(u":n"_s, u"商品"_s + QString::number(1000 + p));
            q.bindValue(u":c"_s, QString::number(p % 12));
            const double money = 1 + p % 50 + (i % 7) * 0.13;
            q.bindValue(u":a"_s, QString::number(money, 'f', 2));
            // Every 5th label has a null rank; the others get ranks 1 to 4.
            q.bindValue(u":r"_s, i % 5 == 0 ? QVariant(QMetaType(QMetaType::Int)) : QVariant(1 + i % 4));
            // Every 50th label is a void that points, through ref_id, to the label before it;
            // every 60th is refused.
            const bool isVoid = i % 50 == 0;
            q.bindValue(u":k"_s, isVoid ? u"void"_s : u"sale"_s);
            q.bindValue(u":ref"_s,
                        isVoid ? QVariant(qint64(i - 1)) : QVariant(QMetaType(QMetaType::LongLong)));
            q.bindValue(u":s"_s, i % 60 == 0 ? u"refused"_s : u"printed"_s);
            q.bindValue(u":m"_s, money);
            // The first failing insert stops the loop and its error is returned; the rows before
            // it are still committed.
            if (!q.exec()) {
                why = q.lastError().text();
                break;
            }
        }
        q.finish();
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return why;
}

HeadOfficeSender::Config senderConfig(const QString& journal, const PgCluster& server, const QString& db,
                                      const QString& station, int batch) {
    HeadOfficeSender::Config c;
    c.journalPath = journal;
    c.link = HeadOfficeLink::parse(server.link(db));
    c.passwordFile = journal + u".no-password"_s;
    c.stationId = station;
    c.batchRows = batch;
    // Short idle and retry limits, so a sender that has caught up or failed waits at most a
    // fraction of a second before it tries again.
    c.idleMs = 50;
    c.retryMaxMs = 500;
    return c;
}

// Runs the senders until each says it is in step; the milliseconds it took, -1 on time-out.
qint64 sendAll(std::vector<std::unique_ptr<HeadOfficeSender>>& senders, int timeoutS) {
    // The time includes starting the senders; the loop then checks every 2 ms whether all of them
    // report Synced.
    QElapsedTimer t;
    t.start();
    for (auto& s : senders)
        s->start();
    while (t.elapsed() < timeoutS * 1000) {
        const bool done = std::all_of(senders.begin(), senders.end(), [](const auto& s) {
            return s->state().phase == HeadOfficeState::Phase::Synced;
        });
        if (done)
            return t.elapsed();
        QThread::msleep(2);
    }
    // On time-out, each sender's state is printed to stderr so the one that stalled can be seen.
    for (auto& s : senders)
        std::fprintf(stderr, "  %s\n", s->state().text().toUtf8().constData());
    return -1;
}

double medianMs(const std::function<void()>& run, int times = 5) {
    std::vector<double> ms;
    for (int i = 0; i < times; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    // With the default five runs this is the third-fastest time; with an even count it takes the
    // upper of the two middle values.
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is measured
    // Counts below 1 station, 1 day or 10 labels are raised to those minimums; a missing argument
    // keeps the default.
    const int stations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int days = argc > 2 ? std::max(1, std::atoi(argv[2])) : 365;
    const int labels = argc > 3 ? std::max(10, std::atoi(argv[3])) : 2000;

    PgCluster server;
    if (const QString why = server.start(); !why.isEmpty()) {
        std::fprintf(stderr, "bench_headoffice: PostgreSQL did not start: %s\n", why.toUtf8().constData());
        return 1;
    }
    // The temporary folder sits beside the program and holds every journal made below.
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + u"/headoffice-XXXXXX"_s);
    const QDate day(2026, 12, 14);

    // 1. One station, batch sizes.
    std::printf("one station, 100000 labels:\n");
    // Each batch size gets a fresh database (one500, one2000, one5000) and a fresh journal, so no
    // run sees rows from another.
    for (const int batch : {500, 2000, 5000}) {
        const QString db = u"one%1"_s.arg(batch);
        server.sql(u"postgres"_s, u"create database "_s + db);
        const QString journal = dir.filePath(db + u".db"_s);
        if (const QString why = makeJournal(journal, 100000, day); !why.isEmpty()) {
            std::fprintf(stderr, "journal: %s\n", why.toUtf8().constData());
            return 1;
        }
        std::vector<std::unique_ptr<HeadOfficeSender>> one;
        one.push_back(
            std::make_unique<HeadOfficeSender>(senderConfig(journal, server, db, u"one-1"_s, batch)));
        const qint64 ms = sendAll(one, 600);
        // Rows per second are 100,000 * 1000 / ms, so 4,000 ms gives 25,000 rows/s; a time-out
        // returns -1, which prints -1 ms and 0 rows/s.
        std::printf("  batch %5d: %7.0f ms, %8.0f rows/s\n", batch, double(ms), ms > 0 ? 100000e3 / ms : 0.0);
    }

    // 2. Fifty stations at once, a day of 2,000 labels each.
    {
        const int n = 50, perStation = 2000;
        server.sql(u"postgres"_s, u"create database fifty"_s);
        const QString first = dir.filePath(u"fifty-0.db"_s);
        // One journal is built and copied for the other 49 stations, so every station sends the
        // same 2,000 labels.
        makeJournal(first, perStation, day);
        std::vector<std::unique_ptr<HeadOfficeSender>> senders;
        for (int i = 0; i < n; ++i) {
            const QString path = dir.filePath(u"fifty-%1.db"_s.arg(i));
            if (i > 0)
                QFile::copy(first, path);
            senders.push_back(std::make_unique<HeadOfficeSender>(
                senderConfig(path, server, u"fifty"_s, u"店%1-%2"_s.arg(i / 5).arg(i % 5 + 1), 2000)));
        }
        const qint64 ms = sendAll(senders, 900);
        std::printf("%d stations x %d labels at once: %.0f ms until the last is done, %.0f rows/s over all\n",
                    n, perStation, double(ms), ms > 0 ? double(n) * perStation * 1000 / ms : 0.0);
        // The senders are destroyed before the head office's rows are counted.
        senders.clear();
        const QStringList rows =
            server.rows(u"fifty"_s, u"select count(*), sum(rows)::bigint from hq_day_station"_s);
        // The first row of hq_day_station's count and sum, printed as the number of stations
        // followed by the number of rows.
        std::printf("  rows at the head office: %s (stations, rows)\n", rows.value(0).toUtf8().constData());
    }

    // 3. A year of a chain, made in the server.
    {
        server.sql(u"postgres"_s, u"create database chain"_s);
        const QString connection = u"bench_year"_s;
        if (const QString why = openHeadOffice(connection, HeadOfficeLink::parse(server.link(u"chain"_s)),
                                               dir.filePath(u"none"_s), {});
            !why.isEmpty()) {
            std::fprintf(stderr, "%s\n", why.toUtf8().constData());
            return 1;
        }
        // The connection opened by openHeadOffice is fetched by name without being opened again.
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (const QString why = createHeadOfficeSchema(db); !why.isEmpty()) {
            std::fprintf(stderr, "%s\n", why.toUtf8().constData());
            return 1;
        }
        QSqlQuery q(db);
        // Any failing statement prints the server's error and ends the program at once.
        const auto exec = [&](const QString& sql) {
            if (!q.exec(sql)) {
                std::fprintf(stderr, "%s\n", q.lastError().text().toUtf8().constData());
                std::exit(1);
            }
        };
        // Stations get the same names as in the fifty-station test, five per shop; with 50
        // stations, shops run from 店0 to 店9.
        exec(u"insert into hq_stations (station_id, claim, shop) select '店' || (s / 5) || '-' || (s % 5 + "
             u"1), "
             "'bench', '店' || (s / 5) from generate_series(0, %1) s"_s.arg(stations - 1));
        // first lies days - 1 days before the last day, so the range holds exactly days days, both
        // ends included.
        const QDate last = day, first = day.addDays(-(days - 1));
        std::printf("a year of the chain: %d stations x %d days x %d labels = %lld rows\n", stations, days,
                    labels, qint64(stations) * days * labels);
        std::fflush(stdout);
        QElapsedTimer made;
        made.start();
        for (int k = 0; k < days; ++k) {
            const QDate d = first.addDays(k);
            const QString date = d.toString(Qt::ISODate);
            // hq_ensure_month runs for the first day made and then on the first of each month.
            if (k == 0 || d.day() == 1)
                exec(u"select hq_ensure_month('%1')"_s.arg(date));
            // A label every few seconds from seven in the morning; every 50th a void of the sale
            // before it, every 60th a refused tap; 300 products in 12 classes.
            exec(
                uR"(insert into hq_sale_rows (station_id, journal_id, printed_at, pro_id, pro_name, cls_id, unit,
                weight, unit_price, amount, kg, money, source, rank, kind, ref_id, status)
              select '店' || (s / 5) || '-' || (s % 5 + 1), %1::bigint * %2 + i,
                     '%3'::timestamp + interval '7 hours' + (i * (43200.0 / %2)) * interval '1 second',
                     (1000 + p)::text, '商品' || (1000 + p), (p % 12)::text, 'kg', '0.856', '12.80', m::text,
                     0.856, m, 'proposal', case when i % 5 = 0 then null else 1 + i % 4 end,
                     case when i % 50 = 0 then 'void' else 'sale' end,
                     case when i % 50 = 0 then %1::bigint * %2 + i - 1 end,
                     case when i % 60 = 0 then 'refused' else 'printed' end
                from generate_series(0, %4) s, generate_series(1, %2) i,
                     lateral (select (i * 7919 + s * 31) % 300 as p) pp,
                     lateral (select round(1 + p % 50 + (i % 7) * 0.13, 2) as m) mm)"_s.arg(k)
                    .arg(labels)
                    .arg(date)
                    .arg(stations - 1));
            // Progress is printed every 30 days made, with the time so far.
            if ((k + 1) % 30 == 0) {
                std::printf("  %d days made, %.0f s\n", k + 1, double(made.elapsed()) / 1000);
                std::fflush(stdout);
            }
        }
        const double madeS = double(made.elapsed()) / 1000;
        // Statistics are refreshed after the bulk insert, so the report queries below are planned
        // on the data as made.
        exec(u"analyze"_s);
        // Sums the total on-disk size of every child table that inherits from hq_sale_rows.
        exec(u"select pg_size_pretty(sum(pg_total_relation_size(inhrelid))) from pg_inherits where inhparent "
             u"= "
             "'hq_sale_rows'::regclass"_s);
        q.next();
        // The rate is every generated row divided by the seconds spent inserting, triggers
        // included; the time for analyze is not part of it.
        std::printf("  made in %.0f s (%.0f rows/s through the summaries' trigger), %s on disk\n", madeS,
                    double(stations) * days * labels / madeS, q.value(0).toString().toUtf8().constData());
        q.finish();
        const HeadOfficeReport report(db);
        using By = HeadOfficeReport::By;
        // Builds all five tables over the range and returns the total number of rows; any error
        // ends the program.
        const auto summary = [&](const QDate& from, const QDate& to) {
            QString error;
            int rows = 0;
            for (const By b : {By::Total, By::Shop, By::Product, By::Class, By::Hits}) {
                rows += int(report.table(b, from, to, &error).rows.size());
                if (!error.isEmpty()) {
                    std::fprintf(stderr, "%s\n", error.toUtf8().constData());
                    std::exit(1);
                }
            }
            return rows;
        };
        QString totalError;
        // The year's totals are the first row of the Total table, with its fields joined by " | ".
        const QString total = report.table(By::Total, first, last, &totalError).rows.value(0).join(u" | "_s);
        std::printf("  the year's totals: %s\n", total.toUtf8().constData());
        // Timed after the totals query above, so the medians cover the day and the whole range
        // over the same data.
        const double dayMs = medianMs([&] { summary(last, last); });
        const double yearMs = medianMs([&] { summary(first, last); });
        std::printf(
            "  one day summarised (total, shops, products, classes, hit rate): %.1f ms (median of 5)\n",
            dayMs);
        std::printf("  the whole range summarised (the same five): %.1f ms (median of 5)\n", yearMs);
    }
    return 0;
}
