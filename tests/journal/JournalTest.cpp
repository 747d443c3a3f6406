// The sales journal: rows as the labels were printed, totals without voided sales, the CSV a shop
// takes away, and a journal that cannot be used never stops a sale.
#include "base/StationSettings.h"
#include "base/uGlobal.h"
#include "journal/SaleJournal.h"
#include "sale/SaleService.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

JournalRow saleRow(const QString& code, const QString& cls, const QString& weight, const QString& amount,
                   const QDateTime& at, const QString& source = u"list"_s, int rank = 0) {
    JournalRow r;
    r.printedAt = at;
    r.proId = code;
    r.proName = u"品"_s + code;
    r.clsId = cls;
    r.unit = u"kg"_s;
    r.weight = weight;
    r.unitPrice = u"10"_s;
    r.amount = amount;
    r.barcode = u"2000001000503"_s;
    r.source = source;
    r.rank = rank;
    r.status = u"printed"_s;
    return r;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

TEST(SaleJournal, TotalsLeaveOutVoidsFailuresAndReprintsAndCountTheRecognitionsHits) {
    QTemporaryDir dir;
    SaleJournal j(dir.filePath(u"journal.db"_s));
    const QDateTime day1(QDate(2026, 12, 1), QTime(9, 0));
    const QDateTime day2(QDate(2026, 12, 2), QTime(9, 0));
    QString error;
    const qint64 a = j.begin(saleRow(u"1"_s, u"0001"_s, u"0.5"_s, u"5"_s, day1, u"proposal"_s, 1), &error);
    j.begin(saleRow(u"1"_s, u"0001"_s, u"1.25"_s, u"12.5"_s, day1.addSecs(60), u"proposal"_s, 3), &error);
    const qint64 voided = j.begin(saleRow(u"2"_s, u"0002"_s, u"2"_s, u"20"_s, day1.addSecs(120)), &error);
    JournalRow failed = saleRow(u"2"_s, u"0002"_s, u"1"_s, u"10"_s, day1.addSecs(180));
    failed.status = u"failed"_s;
    j.begin(failed, &error);
    JournalRow reprint = saleRow(u"1"_s, u"0001"_s, u"0.5"_s, u"5"_s, day1.addSecs(240), u"reprint"_s);
    reprint.kind = u"reprint"_s;
    reprint.refId = a;
    j.begin(reprint, &error);
    JournalRow v = saleRow(u"2"_s, u"0002"_s, u"2"_s, u"20"_s, day1.addSecs(300));
    v.kind = u"void"_s;
    v.refId = voided;
    j.begin(v, &error);
    j.begin(saleRow(u"3"_s, u"0002"_s, u"0.3"_s, u"3"_s, day2, u"search"_s), &error);
    // A tap the station refused, and a label the printer failed, each with its reason.
    const qint64 refused =
        j.refuse(saleRow(u"1"_s, u"0001"_s, u"0.02"_s, u"0.2"_s, day1.addSecs(400), u"proposal"_s, 1),
                 u"重量太轻"_s, &error);
    JournalRow late = saleRow(u"1"_s, u"0001"_s, u"1"_s, u"10"_s, day1.addSecs(500), u"proposal"_s, 1);
    late.status = u"queued"_s;
    const qint64 lateId = j.begin(late, &error);
    ASSERT_TRUE(j.finish(lateId, u"failed"_s, {}, &error, u"打印机缺纸"_s));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_GT(refused, 0);
    EXPECT_EQ(j.row(refused)->status, u"refused"_s);
    EXPECT_EQ(j.row(refused)->kind, u"sale"_s);
    EXPECT_EQ(j.row(refused)->reason, u"重量太轻"_s);
    EXPECT_EQ(j.row(lateId)->reason, u"打印机缺纸"_s);

    const JournalSummary d1 = j.summary(day1.date(), day1.date());
    ASSERT_EQ(d1.perProduct.size(), 1); // product 2's only printed sale was voided
    EXPECT_EQ(d1.perProduct[0].key, u"1"_s);
    EXPECT_EQ(d1.perProduct[0].count, 2);
    EXPECT_DOUBLE_EQ(d1.perProduct[0].weight, 1.75);
    EXPECT_DOUBLE_EQ(d1.perProduct[0].amount, 17.5);
    EXPECT_EQ(d1.sales, 2);
    EXPECT_EQ(d1.voids, 1);
    EXPECT_DOUBLE_EQ(d1.voidedAmount, 20);
    EXPECT_EQ(d1.reprints, 1);
    EXPECT_EQ(d1.failed, 2);
    EXPECT_EQ(d1.refused, 1);
    ASSERT_EQ(d1.hitRates.size(), 1);
    EXPECT_EQ(d1.hitRates[0].sales, 2);
    EXPECT_EQ(d1.hitRates[0].first, 1);
    EXPECT_EQ(d1.hitRates[0].topFour, 2);
    EXPECT_EQ(d1.hitRates[0].notProposed, 0);

    const JournalSummary both = j.summary(day1.date(), day2.date());
    EXPECT_EQ(both.sales, 3);
    ASSERT_EQ(both.perClass.size(), 2);
    EXPECT_EQ(both.perClass[1].key, u"0002"_s);
    EXPECT_DOUBLE_EQ(both.perClass[1].amount, 3);
    ASSERT_EQ(both.hitRates.size(), 2);
    EXPECT_EQ(both.hitRates[1].notProposed, 1);

    // The strip: labels sent to the printer, newest first, whatever their kind but void; the ones
    // the printer failed are there too (the clerk prints them again from it); no refused tap.
    const QList<JournalRow> last = j.lastLabels(10);
    ASSERT_EQ(last.size(), 7);
    EXPECT_EQ(last[0].id, lateId);
    EXPECT_EQ(last[0].status, u"failed"_s);
    EXPECT_EQ(last[1].proId, u"3"_s);
    EXPECT_EQ(last[2].kind, u"reprint"_s);
    for (const JournalRow& r : last)
        EXPECT_NE(r.id, refused);
    EXPECT_TRUE(j.isVoided(voided));
    EXPECT_FALSE(j.isVoided(a));
}

// Weights printed in 斤, 两, 100克 or 克 are totalled in kilograms; counted goods weigh nothing.
TEST(SaleJournal, WeightsOfEveryUnitAreTotalledInKilograms) {
    QTemporaryDir dir;
    SaleJournal j(dir.filePath(u"journal.db"_s));
    const QDateTime at(QDate(2026, 12, 1), QTime(9, 0));
    QString error;
    const struct {
        const char16_t *unit, *weight;
    } rows[] = {{u"kg", u"0.375"},   {u"斤", u"1.000"}, {u"两", u"7.500"},
                {u"100克", u"3.75"}, {u"克", u"375"},   {u"个", u"3"}};
    int n = 0;
    for (const auto& r : rows) {
        ++n;
        JournalRow row =
            saleRow(QString::number(n), u"0001"_s, QString::fromUtf16(r.weight), u"1"_s, at.addSecs(n));
        row.unit = QString::fromUtf16(r.unit);
        ASSERT_GT(j.begin(row, &error), 0) << error.toStdString();
    }
    const JournalSummary day = j.summary(at.date(), at.date());
    ASSERT_EQ(day.perClass.size(), 1);
    EXPECT_NEAR(day.perClass.first().weight, 0.375 * 4 + 0.5, 1e-9);
}

TEST(SaleJournal, CsvOfARangeReadsBackRowForRow) {
    QTemporaryDir dir;
    SaleJournal j(dir.filePath(u"journal.db"_s));
    const QDateTime at(QDate(2026, 12, 3), QTime(10, 30, 5, 123));
    QString error;
    JournalRow r = saleRow(u"7"_s, u"0001"_s, u"0.375"_s, u"4.8"_s, at);
    r.proName = u"老王\"精选\", 苹果"_s; // quotes and a comma in a name
    j.begin(r, &error);
    j.begin(saleRow(u"8"_s, u"0001"_s, u"1"_s, u"2"_s, at.addDays(1)), &error); // outside the range
    const QString file = dir.filePath(u"export.csv"_s);
    ASSERT_EQ(j.exportCsv(at.date(), at.date(), file), QString());
    const QByteArray bytes = readAll(file);
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], SaleJournal::csvColumns().join(u','));
    EXPECT_TRUE(lines[1].startsWith(
        u"1,2026-12-03 10:30:05.123,7,\"老王\"\"精选\"\", 苹果\",0001,kg,0.375,10,4.8,"_s))
        << lines[1].toStdString();

    // The reason is the last column; a range beyond a month (read another way) gives the same rows.
    EXPECT_TRUE(lines[0].endsWith(u",status,job_id,reason"_s)) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(u",sale,,printed,,"_s)) << lines[1].toStdString();
    j.refuse(saleRow(u"9"_s, u"0001"_s, u"0.01"_s, u"0.1"_s, at.addSecs(60)), u"重量太轻, 请重放"_s, &error);
    const QString longFile = dir.filePath(u"long.csv"_s);
    ASSERT_EQ(j.exportCsv(at.date(), at.date(), file), QString());
    ASSERT_EQ(j.exportCsv(at.date().addDays(-40), at.date(), longFile), QString());
    EXPECT_EQ(readAll(longFile), readAll(file));
    const QStringList again = QString::fromUtf8(readAll(file).mid(3)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    ASSERT_EQ(again.size(), 3);
    EXPECT_EQ(again[1], lines[1]);
    EXPECT_TRUE(again[2].endsWith(u",sale,,refused,,\"重量太轻, 请重放\""_s)) << again[2].toStdString();
}

// A range beyond a month is read through other indexes and the day counts: it must give exactly
// what the days read one by one give, also after labels finished late and sales made void.
TEST(SaleJournal, ALongRangeGivesTheSameTotalsAsItsDays) {
    QTemporaryDir dir;
    SaleJournal j(dir.filePath(u"journal.db"_s));
    const QDateTime day(QDate(2026, 6, 10), QTime(8, 0));
    QString error;
    QList<qint64> ids;
    for (int i = 0; i < 60; ++i) {
        JournalRow r =
            saleRow(QString::number(i % 7), i % 5 ? u"0001"_s : QString(),
                    QString::number(0.1 + i * 0.013, 'f', 3), QString::number(1.1 + i * 0.37, 'f', 2),
                    day.addSecs(i * 97), i % 3 ? u"proposal"_s : u"list"_s, i % 3 ? i % 6 + 1 : 0);
        r.status = i % 4 ? u"printed"_s : u"queued"_s;
        ids << j.begin(r, &error);
    }
    for (int i = 0; i < 60; i += 8)
        j.finish(ids[i], u"printed"_s, {}, &error); // the queued ones finish, half of them
    for (int i = 2; i < 60; i += 9) {
        JournalRow v = saleRow(u"0"_s, u"0001"_s, u"1"_s, u"1"_s, day.addSecs(7000 + i));
        v.kind = u"void"_s;
        v.refId = ids[i];
        j.begin(v, &error);
    }
    j.refuse(saleRow(u"1"_s, u"0001"_s, u"0"_s, u"0"_s, day.addSecs(8000)), u"不稳定"_s, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    const JournalSummary one = j.summary(day.date(), day.date());
    const JournalSummary wide = j.summary(day.date().addDays(-100), day.date().addDays(100));
    ASSERT_GT(one.sales, 30);
    EXPECT_EQ(wide.sales, one.sales);
    EXPECT_EQ(wide.amount, one.amount);
    EXPECT_EQ(wide.refused, 1);
    ASSERT_EQ(wide.perProduct.size(), one.perProduct.size());
    for (qsizetype i = 0; i < one.perProduct.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(wide.perProduct[i].key, one.perProduct[i].key);
        EXPECT_EQ(wide.perProduct[i].count, one.perProduct[i].count);
        EXPECT_EQ(wide.perProduct[i].weight, one.perProduct[i].weight);
        EXPECT_EQ(wide.perProduct[i].amount, one.perProduct[i].amount);
    }
    ASSERT_EQ(wide.perClass.size(), 2); // a sale without a class is a class of its own
    ASSERT_EQ(one.hitRates.size(), 1);
    ASSERT_EQ(wide.hitRates.size(), 1);
    EXPECT_EQ(wide.hitRates[0].sales, one.sales);
    EXPECT_EQ(wide.hitRates[0].first, one.hitRates[0].first);
    EXPECT_EQ(wide.hitRates[0].topFour, one.hitRates[0].topFour);
    EXPECT_EQ(wide.hitRates[0].notProposed, one.hitRates[0].notProposed);
    EXPECT_GT(one.hitRates[0].notProposed, 0);
}

// A journal written by the station before refusals were kept: it opens with every row, its day
// counts are taken from the rows, and an id once used is never handed out again.
TEST(SaleJournal, AnOlderJournalOpensWithEveryRowAndNeverReusesAnId) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"journal.db"_s);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"old"_s);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (
            const QString& sql :
            {u"create table sale_journal (id integer primary key, printed_at text not null, pro_id text, "
             "pro_name text, cls_id text, unit text, weight text, unit_price text, amount text, barcode "
             "text, "
             "printer text, template text, source text, rank integer, kind text not null, ref_id integer, "
             "status text not null, job_id text, kg real not null default 0, money real not null default 0, "
             "voided integer not null default 0)"_s,
             u"create index sale_journal_time on sale_journal(printed_at)"_s,
             u"insert into sale_journal (id, printed_at, pro_id, pro_name, cls_id, unit, weight, amount, "
             u"rank, "
             "kind, status, kg, money) values (1, '2026-05-01 09:00:00.000', '1', 'A', '01', 'kg', '1', '5', "
             "1, "
             "'sale', 'printed', 1, 5), (2, '2026-05-01 09:01:00.000', '2', 'B', '01', 'kg', '2', '7', null, "
             "'sale', 'printed', 2, 7), (3, '2026-05-01 09:02:00.000', '2', 'B', '01', 'kg', '2', '7', null, "
             "'sale', 'failed', 2, 7)"_s})
            ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(u"old"_s);

    SaleJournal j(path);
    ASSERT_EQ(j.open(), QString());
    for (qint64 id : {1, 2, 3})
        EXPECT_TRUE(j.row(id).has_value()) << id;
    EXPECT_EQ(j.row(2)->proName, u"B"_s);
    const JournalSummary s = j.summary(QDate(2026, 5, 1), QDate(2026, 5, 1));
    EXPECT_EQ(s.sales, 2);
    EXPECT_EQ(s.failed, 1);
    ASSERT_EQ(s.hitRates.size(), 1);
    EXPECT_EQ(s.hitRates[0].sales, 2);
    EXPECT_EQ(s.hitRates[0].first, 1);
    EXPECT_EQ(s.hitRates[0].notProposed, 1);

    QString error;
    const qint64 four =
        j.begin(saleRow(u"5"_s, u"01"_s, u"1"_s, u"1"_s, QDateTime::currentDateTime()), &error);
    EXPECT_EQ(four, 4) << error.toStdString();
    j.close();
    {
        // Someone takes the newest row out by hand: its id still is not given again.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"hand"_s);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(u"delete from sale_journal where id = 4"_s));
        db.close();
    }
    QSqlDatabase::removeDatabase(u"hand"_s);
    EXPECT_EQ(j.begin(saleRow(u"5"_s, u"01"_s, u"1"_s, u"1"_s, QDateTime::currentDateTime()), &error), 5);
}

// A backup's journal gets the station's rows: those made since, the outcome of a label that was
// still queued when the backup was taken, a void of an older sale, and the rows of a journal that
// was begun afresh (its ids clash with the backup's; they get new ones, and their void follows).
TEST(SaleJournal, MergingKeepsEveryRowOfBothFilesWithUniqueIds) {
    QTemporaryDir dir;
    const QString backup = dir.filePath(u"backup.db"_s), station = dir.filePath(u"station.db"_s);
    const QDateTime t(QDate(2026, 7, 1), QTime(9, 0));
    QString error;
    {
        SaleJournal b(backup);
        b.begin(saleRow(u"1"_s, u"01"_s, u"1"_s, u"10"_s, t), &error);
        JournalRow queued = saleRow(u"2"_s, u"01"_s, u"1"_s, u"20"_s, t.addSecs(60));
        queued.status = u"queued"_s;
        b.begin(queued, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
    ASSERT_TRUE(QFile::copy(backup, station));
    {
        SaleJournal s(station);
        s.finish(2, u"printed"_s, u"job-7"_s, &error);
        JournalRow v = saleRow(u"1"_s, u"01"_s, u"1"_s, u"10"_s, t.addSecs(120));
        v.kind = u"void"_s;
        v.refId = 1;
        EXPECT_EQ(s.begin(v, &error), 3);
        EXPECT_EQ(s.refuse(saleRow(u"4"_s, u"01"_s, u"9"_s, u"0"_s, t.addSecs(180)), u"价格为零"_s, &error),
                  4);
    }
    const SaleJournal::Merge m = SaleJournal::mergeInto(backup, station);
    ASSERT_EQ(m.error, QString());
    EXPECT_EQ(m.added, 2);
    EXPECT_EQ(m.recovered, 0);
    EXPECT_FALSE(QFileInfo::exists(backup + u"-wal"_s)); // moved into place as one file
    {
        SaleJournal b(backup);
        EXPECT_EQ(b.row(2)->status, u"printed"_s);
        EXPECT_EQ(b.row(2)->jobId, u"job-7"_s);
        EXPECT_TRUE(b.isVoided(1));
        EXPECT_EQ(b.row(4)->reason, u"价格为零"_s);
        const JournalSummary s = b.summary(t.date(), t.date());
        EXPECT_EQ(s.sales, 1);
        EXPECT_EQ(s.voids, 1);
        EXPECT_EQ(s.refused, 1);
        ASSERT_EQ(s.hitRates.size(), 1);
        EXPECT_EQ(s.hitRates[0].sales, 1);
        EXPECT_EQ(b.begin(saleRow(u"5"_s, u"01"_s, u"1"_s, u"1"_s, t.addSecs(240)), &error), 5);
    }

    // A journal begun afresh on the station: ids 1 and 2 again, other rows.
    const QString fresh = dir.filePath(u"fresh.db"_s);
    {
        SaleJournal f(fresh);
        EXPECT_EQ(f.begin(saleRow(u"8"_s, u"01"_s, u"1"_s, u"80"_s, t.addDays(1)), &error), 1);
        JournalRow v = saleRow(u"8"_s, u"01"_s, u"1"_s, u"80"_s, t.addDays(1).addSecs(5));
        v.kind = u"void"_s;
        v.refId = 1;
        EXPECT_EQ(f.begin(v, &error), 2);
    }
    const SaleJournal::Merge again = SaleJournal::mergeInto(backup, fresh);
    ASSERT_EQ(again.error, QString());
    EXPECT_EQ(again.added, 2);
    EXPECT_EQ(again.recovered, 5);
    SaleJournal b(backup);
    const std::optional<JournalRow> sale = b.row(6), voidRow = b.row(7);
    ASSERT_TRUE(sale && voidRow);
    EXPECT_EQ(sale->proId, u"8"_s);
    EXPECT_EQ(voidRow->kind, u"void"_s);
    EXPECT_EQ(voidRow->refId, 6);
    EXPECT_TRUE(b.isVoided(6));
    EXPECT_FALSE(b.isVoided(2));
    EXPECT_EQ(b.row(1)->proId, u"1"_s); // the backup's own row 1 is untouched
    EXPECT_EQ(b.begin(saleRow(u"9"_s, u"01"_s, u"1"_s, u"1"_s, t.addDays(2)), &error), 8);
}

// The sales are the owner's: a new journal and its WAL are nobody else's, and one an older station
// left readable to all is closed when it is opened.
TEST(SaleJournal, TheJournalIsReadableByTheStationsUserOnly) {
    const auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "older journal" : "new journal");
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.db"_s);
        if (older) {
            {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            }
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        }
        SaleJournal j(path);
        QString error;
        EXPECT_GT(j.begin(saleRow(u"1"_s, u"0001"_s, u"1"_s, u"1"_s, QDateTime::currentDateTime()), &error),
                  0)
            << error.toStdString();
        EXPECT_EQ(modeOf(path), 0600);
        ASSERT_TRUE(QFileInfo::exists(path + u"-wal"_s));
        EXPECT_EQ(modeOf(path + u"-wal"_s), 0600);
    }
}

TEST(SaleJournal, ADamagedJournalIsSetAsideAndANewOneStarted) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"journal.db"_s);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x')); // not a data base at all
    }
    testsupport::ToastRecorder toasts;
    SaleJournal j(path);
    QString error;
    EXPECT_GT(j.begin(saleRow(u"1"_s, u"0001"_s, u"1"_s, u"1"_s, QDateTime::currentDateTime()), &error), 0)
        << error.toStdString();
    const QStringList aside = QDir(dir.path()).entryList({u"journal.db.damaged-*"_s});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(dir.filePath(aside.first())), QByteArray(8192, 'x')); // kept, not truncated
    ASSERT_EQ(toasts.texts().size(), 1);
    EXPECT_TRUE(toasts.texts().first().startsWith(u"销售记录文件已损坏"_s));
}

// A sale through the label printing: its row holds the label's texts; a label that does not reach
// the printer is marked failed; a journal that cannot be written does not stop the label.
TEST(SaleJournal, SaleServiceWritesItsRowAndGoesOnWithoutAJournal) {
    testsupport::TempStation st;
    st.sql(u"insert into pro_info (pro_id, pro_name, pym, cls_id, sale_price, pro_unit) values "
           "('123', '苹果', 'PG', '0001', 12.8, 'kg')"_s);
    QDir().mkpath(st.kavrix() + u"打印格式"_s);
    QFile::copy(testsupport::sourceDir() + u"/data/打印格式/预包装.fr3"_s,
                st.kavrix() + u"打印格式/预包装.fr3"_s);
    setSetting(u"YBZ_PRINTER_NAME"_s, u"NoSuchPrinter"_s);
    setSetting(u"TMC_QZ"_s, u"20"_s);
    testsupport::ToastRecorder toasts;
    SaleService p;
    SaleRequest r;
    r.proId = u"123"_s;
    r.source = u"proposal"_s;
    r.rank = 2;
    const SaleResult result = p.printSale(r, Fixed::fromText(u"0.5"), {}, false);
    ASSERT_GT(result.journalId, 0);
    const std::optional<JournalRow> row = SaleJournal::station().row(result.journalId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, u"failed"_s);
    EXPECT_EQ(row->kind, u"sale"_s);
    EXPECT_EQ(row->proName, u"苹果"_s);
    EXPECT_EQ(row->clsId, u"0001"_s);
    EXPECT_EQ(row->weight, u"0.500"_s);
    EXPECT_EQ(row->unitPrice, u"12.80"_s);
    EXPECT_EQ(row->amount, u"6.40"_s);
    EXPECT_EQ(row->barcode, u"2000123006406"_s);
    EXPECT_EQ(row->source, u"proposal"_s);
    EXPECT_EQ(row->rank, 2);
    EXPECT_EQ(row->printer, u"NoSuchPrinter"_s);
    EXPECT_EQ(toasts.texts(), QStringList{u"未找到打印机：NoSuchPrinter"_s});

    // The journal's file cannot be made (a folder stands in its way): the sale still goes to the
    // printer, and its row waits beside the journal instead of being lost.
    SaleJournal::station().close();
    QFile::remove(SaleJournal::station().path());
    QFile::remove(SaleJournal::station().path() + u"-wal"_s);
    QFile::remove(SaleJournal::station().path() + u"-shm"_s);
    ASSERT_TRUE(QDir().mkpath(SaleJournal::station().path()));
    toasts.clear();
    const SaleResult blocked = p.printSale(r, Fixed::fromText(u"0.5"), {}, false);
    EXPECT_LT(blocked.journalId, 0);
    EXPECT_EQ(toasts.texts(), QStringList{u"未找到打印机：NoSuchPrinter"_s}); // tried all the same
    const std::optional<JournalRow> aside = SaleJournal::station().row(blocked.journalId);
    ASSERT_TRUE(aside);
    EXPECT_EQ(aside->status, u"failed"_s);
    EXPECT_EQ(aside->amount, u"6.40"_s);
    EXPECT_EQ(SaleJournal::station().pendingCount(), 1);

    // The folder goes: the next sale finds a journal again, and the row that waited is in it first.
    QDir(SaleJournal::station().path()).removeRecursively();
    const SaleResult next = p.printSale(r, Fixed::fromText(u"0.5"), {}, false);
    ASSERT_GT(next.journalId, 0);
    EXPECT_EQ(SaleJournal::station().pendingCount(), 0);
    const std::optional<JournalRow> moved = SaleJournal::station().row(blocked.journalId);
    ASSERT_TRUE(moved);
    EXPECT_GT(moved->id, 0);
    EXPECT_LT(moved->id, next.journalId);
    EXPECT_EQ(moved->status, u"failed"_s);
    const JournalSummary s = SaleJournal::station().summary(QDate::currentDate(), QDate::currentDate());
    EXPECT_EQ(s.waited, 1);
    EXPECT_EQ(s.pending, 0);
    SaleJournal::station().close();
}

// Another program holds the journal while three labels go out: each row waits beside it, and once the journal
// is free every row is in it, in order, with the printer's answers that came while it was held, exactly once.
TEST(SaleJournal, RowsWaitBesideAHeldJournalAndArriveOnceInOrder) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"journal.db"_s);
    SaleJournal j(path);
    QString error;
    const QDateTime at = QDateTime::currentDateTime();
    ASSERT_GT(j.begin(saleRow(u"1"_s, u"0001"_s, u"0.500"_s, u"5.00"_s, at), &error), 0);
    const QString holder = u"journal_holder"_s;
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_s, holder);
        other.setDatabaseName(path);
        ASSERT_TRUE(other.open());
        QSqlQuery lock(other);
        ASSERT_TRUE(lock.exec(u"BEGIN EXCLUSIVE"_s));
        QList<qint64> ids;
        for (int i = 2; i <= 4; ++i) {
            JournalRow row = saleRow(QString::number(i), u"0001"_s, u"0.500"_s, u"5.00"_s, at.addSecs(i));
            row.status = u"queued"_s;
            const qint64 id = j.begin(row, &error);
            EXPECT_LT(id, 0) << error.toStdString();
            ids << id;
        }
        // The printer's answers arrive while the journal is still held.
        EXPECT_TRUE(j.finish(ids[0], u"printed"_s, u"7"_s, &error));
        EXPECT_TRUE(j.finish(ids[2], u"failed"_s, {}, &error, u"打印机缺纸"_s));
        EXPECT_EQ(j.pendingCount(), 3);
        EXPECT_EQ(j.lastLabels(2).first().proId, u"4"_s);
        lock.exec(u"ROLLBACK"_s);
        lock.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase(holder);

    // Kept aside once more, as a run stopped between writing the rows and emptying the file leaves it.
    const QByteArray pending = readAll(path + u".pending"_s);
    EXPECT_EQ(j.flushPending(), 0);
    {
        QFile f(path + u".pending"_s);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pending);
    }
    SaleJournal again(path);
    EXPECT_EQ(again.pendingCount(), 3);
    EXPECT_EQ(again.flushPending(), 0);

    const QList<JournalRow> rows = again.lastLabels(10);
    QStringList seen;
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        seen << it->proId + u':' + it->status;
    EXPECT_EQ(seen, (QStringList{u"1:printed"_s, u"2:printed"_s, u"3:queued"_s, u"4:failed"_s}));
    const JournalSummary s = again.summary(at.date(), at.date());
    EXPECT_EQ(s.waited, 3);
    EXPECT_EQ(s.pending, 0);
    EXPECT_EQ(s.sales, 2);
}

// Names a spreadsheet would run as formulas reach the export as text; numbers stay numbers.
TEST(SaleJournal, CsvExportNeutralisesFormulas) {
    QTemporaryDir dir;
    SaleJournal j(dir.filePath(u"journal.db"_s));
    const QDateTime at(QDate(2026, 12, 3), QTime(10, 0));
    QString error;
    const QStringList names = {u"=1+1"_s,  u"+SUM(A1)"_s, u"-2+3"_s,   u"@cmd"_s,
                               u"\tTAB"_s, u"\rCR"_s,     u"苹果=1"_s, u"=HYPERLINK(\"x\",\"y\")"_s};
    for (int i = 0; i < names.size(); ++i) {
        JournalRow r = saleRow(QString::number(i), u"0001"_s, u"0.500"_s, u"5.00"_s, at.addSecs(i));
        r.proName = names[i];
        j.begin(r, &error);
    }
    JournalRow negative = saleRow(u"99"_s, u"0001"_s, u"-1.500"_s, u"-15.00"_s, at.addSecs(60));
    j.begin(negative, &error);
    const QString file = dir.filePath(u"export.csv"_s);
    ASSERT_EQ(j.exportCsv(at.date(), at.date(), file), QString());
    const QStringList lines = QString::fromUtf8(readAll(file).mid(3)).split(u"\r\n"_s);
    const QStringList expected = {
        u",'=1+1,"_s,  u",'+SUM(A1),"_s, u",'-2+3,"_s,  u",'@cmd,"_s,
        u",'\tTAB,"_s, u",\"'\rCR\","_s, u",苹果=1,"_s, u",\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\","_s};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(lines[i + 1].contains(expected[i])) << i << ": " << lines[i + 1].toStdString();
    EXPECT_TRUE(lines[names.size() + 1].contains(u",-1.500,10,-15.00,"_s))
        << lines[names.size() + 1].toStdString();
}

// Writes labels' rows in a loop for the kill test below, saying each id once its row is written.
// Runs only as the child that test starts.
TEST(SaleJournalChild, WritesUntilKilled) {
    const QByteArray path = qgetenv("TK_JOURNAL_CHILD");
    if (path.isEmpty())
        GTEST_SKIP()
            << "only run as the child of SaleJournal.KillNineLeavesAReadableJournalWithEveryRowWritten";
    SaleJournal j(QString::fromLocal8Bit(path));
    for (int i = 0; i < 100000; ++i) {
        QString error;
        JournalRow r = saleRow(QString::number(i), u"0001"_s, u"0.5"_s, u"5"_s, QDateTime::currentDateTime());
        r.status = u"queued"_s;
        const qint64 id = j.begin(r, &error);
        ASSERT_GT(id, 0) << error.toStdString();
        std::printf("%lld\n", static_cast<long long>(id)); // the label would go to the printer now
        std::fflush(stdout);
        j.finish(id, u"printed"_s, {}, &error);
    }
}

// A station killed in the middle of printing: the journal opens again, and every row that was
// written before its label went to the printer is there.
TEST(SaleJournal, KillNineLeavesAReadableJournalWithEveryRowWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"journal.db"_s);
    for (int round = 0; round < 3; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TK_JOURNAL_CHILD"_s, path);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=SaleJournalChild.*"_s});
        ASSERT_TRUE(child.waitForStarted());
        QList<qint64> reported;
        QByteArray pending;
        QElapsedTimer t;
        t.start();
        // Kill it after a varying number of labels, in the middle of whatever it is doing.
        const int killAfter = 60 + 70 * round;
        while (reported.size() < killAfter && t.elapsed() < 30000) {
            child.waitForReadyRead(100);
            pending += child.readAllStandardOutput();
            qsizetype nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                bool ok = false;
                const qint64 id = pending.left(nl).trimmed().toLongLong(&ok);
                if (ok)
                    reported << id;
                pending.remove(0, nl + 1);
            }
        }
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        child.waitForFinished(5000);
        ASSERT_GE(reported.size(), killAfter) << "the child wrote too slowly";

        SaleJournal j(path);
        ASSERT_EQ(j.open(), QString()) << "round " << round;
        for (qint64 id : std::as_const(reported))
            ASSERT_TRUE(j.row(id).has_value()) << "row " << id << " lost in round " << round;
        EXPECT_TRUE(QDir(dir.path()).entryList({u"journal.db.damaged-*"_s}).isEmpty());
    }
}
