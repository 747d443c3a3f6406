/*
 * Tests how a station's sale journal reaches a head-office PostgreSQL database, and how the
 * results are read back. The tests without a server check link parsing, password-file permissions,
 * the Chinese text for server errors and shopOf. The HeadOffice fixture starts one PgCluster for
 * the whole suite and creates a new database for each test. fillJournal writes a day of varied
 * sales into a SaleJournal, and HeadOfficeSender delivers those rows. journalRows and
 * stationFigures then compute what each station holds, so that expectSameFigures can compare it
 * with HeadOfficeReport's tables and the tests can compare it with direct SQL counts. Sender
 * progress is polled with waitUntil until its state reaches Synced, Failing or Behind.
 */
#include "headoffice/HeadOfficeLink.h"
#include "headoffice/HeadOfficeReport.h"
#include "headoffice/HeadOfficeSender.h"
#include "journal/SaleJournal.h"
#include "support/PgCluster.h"
#include "support/TestSupport.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;
using testsupport::waitUntil;

namespace {

// ---- Without a server ------------------------------------------------------------------------

TEST(HeadOfficeLink, ReadsTheSettingAndRefusesWhatItCannotUse) {
    // set is what isSet() must report, and errorPart is a piece of text the error must contain.
    struct Case {
        QString setting;
        bool set;
        QString errorPart; // empty: no error
    };
    // The settings cover empty (not set, no error), complete key=value forms with and without a
    // port, and refusals: a password written inline, a missing user, a port out of range, a URL
    // form and an unknown key. Every refused setting also reports isSet() as false.
    const Case cases[] = {
        {u""_s, false, {}},
        {u"host=10.0.0.5 port=5433 dbname=chain user=station12"_s, true, {}},
        {u"host=hq.example dbname=chain user=s1"_s, true, {}},
        {u"host=10.0.0.5 dbname=chain user=s1 password=secret"_s, false, u"密码不能写在设置里"_s},
        {u"host=10.0.0.5 dbname=chain"_s, false, u"不完整"_s},
        {u"host=10.0.0.5 port=99999 dbname=chain user=s1"_s, false, u"端口不对"_s},
        {u"postgres://10.0.0.5/chain"_s, false, u"无法识别"_s},
        {u"host=10.0.0.5 dbname=chain user=s1 sslmode=require"_s, false, u"不认识"_s},
    };
    for (const Case& c : cases) {
        const HeadOfficeLink link = HeadOfficeLink::parse(c.setting);
        EXPECT_EQ(link.isSet(), c.set) << c.setting.toStdString();
        // Only containment is checked, so the wording around the key phrase can change without
        // breaking the test.
        if (c.errorPart.isEmpty())
            EXPECT_TRUE(link.error.isEmpty()) << link.error.toStdString();
        else
            EXPECT_TRUE(link.error.contains(c.errorPart))
                << c.setting.toStdString() << " → " << link.error.toStdString();
    }
    // A complete setting is split into its fields, and the port is read as a number.
    const HeadOfficeLink link =
        HeadOfficeLink::parse(u"host=10.0.0.5 port=5433 dbname=chain user=station12"_s);
    EXPECT_EQ(link.host, u"10.0.0.5"_s);
    EXPECT_EQ(link.port, 5433);
    EXPECT_EQ(link.database, u"chain"_s);
    EXPECT_EQ(link.user, u"station12"_s);
}

TEST(HeadOfficeLink, RefusesAPasswordFileOthersCanRead) {
    QTemporaryDir dir;
    const QString file = dir.filePath(u"hq.pass"_s);
    QString error;
    // A file that does not exist yields an empty password and an empty error, so the connection
    // falls back to libpq's usual lookup.
    EXPECT_TRUE(readHeadOfficePassword(file, &error).isEmpty());
    EXPECT_TRUE(error.isEmpty()) << "no file: libpq's own ways, no error";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("s3cret\n");
    f.close();
    struct Case {
        QFileDevice::Permissions permissions;
        bool refused;
    };
    // Any permission beyond owner read/write is refused, whether it is group read, other read or
    // other write. In the owner-only case the password is the file's line without its trailing
    // newline.
    const Case cases[] = {
        {QFileDevice::ReadOwner | QFileDevice::WriteOwner, false},
        {QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup, true},
        {QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther, true},
        {QFileDevice::ReadOwner | QFileDevice::WriteOther, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(QFile::setPermissions(file, c.permissions));
        const QString password = readHeadOfficePassword(file, &error);
        EXPECT_EQ(error.contains(u"其他用户也能读取，已拒绝使用"_s), c.refused) << int(c.permissions);
        EXPECT_EQ(password, c.refused ? QString() : u"s3cret"_s) << int(c.permissions);
    }
}

// headOfficeErrorText is checked only by prefix. An unrecognised message is wrapped with its
// English text kept inside.
TEST(HeadOfficeLink, SaysTheServersErrorsInChinese) {
    const std::pair<QString, QString> cases[] = {
        {u"FATAL:  password authentication failed for user \"s1\""_s, u"总部密码不对"_s},
        {u"FATAL:  role \"s9\" does not exist"_s, u"总部没有这个用户"_s},
        {u"FATAL:  database \"chian\" does not exist"_s, u"总部没有这个数据库"_s},
        {u"connection to server at \"127.0.0.1\", port 1 failed: Connection refused"_s,
         u"连不上总部服务器：连接被拒绝"_s},
        {u"server closed the connection unexpectedly"_s, u"总部服务器断开了连接"_s},
        {u"FATAL:  the database system is shutting down"_s, u"总部服务器正在关闭"_s},
        {u"something new"_s, u"系统错误（something new）"_s},
    };
    for (const auto& [english, chinese] : cases)
        EXPECT_TRUE(headOfficeErrorText(english).startsWith(chinese))
            << english.toStdString() << " → " << headOfficeErrorText(english).toStdString();
    // shopOf drops the last hyphen and everything after it. "a-b-3" gives "a-b", and a name
    // without a hyphen is returned whole.
    EXPECT_EQ(HeadOfficeSender::shopOf(u"东门店-2"_s), u"东门店"_s);
    EXPECT_EQ(HeadOfficeSender::shopOf(u"a-b-3"_s), u"a-b"_s);
    EXPECT_EQ(HeadOfficeSender::shopOf(u"solo"_s), u"solo"_s);
}

// ---- With a server of the test's own ---------------------------------------------------------

PgCluster* g_server = nullptr;

// One server for the program; every test gets a database of its own.
class HeadOffice : public ::testing::Test {
protected:
    // If the server fails to start, g_server is reset to null, so each test's SetUp fails cleanly
    // on its ASSERT_NE instead of using a dead cluster.
    static void SetUpTestSuite() {
        g_server = new PgCluster;
        const QString why = g_server->start();
        if (!why.isEmpty()) {
            delete g_server;
            g_server = nullptr;
            FAIL() << "PostgreSQL did not start: " << why.toStdString();
        }
    }
    static void TearDownTestSuite() {
        delete g_server;
        g_server = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(g_server, nullptr);
        // The static counter gives chain1, chain2 and so on, so each test gets a fresh database on
        // the shared server.
        static int serial = 0;
        m_db = u"chain%1"_s.arg(++serial);
        ASSERT_EQ(g_server->sql(u"postgres"_s, u"create database "_s + m_db), QString());
    }

    QString journalPath(const QString& name) const { return m_dir.filePath(name + u".db"_s); }

    // The short idleMs and retryMaxMs keep polling and retry back-off quick enough for the waits
    // below. passwordFile names a file that is never created, which readHeadOfficePassword treats
    // as no file and no error.
    HeadOfficeSender::Config config(const QString& journal, const QString& station, int batch = 100) const {
        HeadOfficeSender::Config c;
        c.journalPath = journal;
        c.link = HeadOfficeLink::parse(g_server->link(m_db));
        c.passwordFile = m_dir.filePath(u"none.pass"_s);
        c.stationId = station;
        c.batchRows = batch;
        c.idleMs = 100;
        c.retryMaxMs = 400;
        return c;
    }

    // Returns the first row of the query, or an empty string when there are no rows. A query error
    // is a non-fatal failure.
    QString one(const QString& select) const {
        QString error;
        const QStringList rows = g_server->rows(m_db, select, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return rows.value(0);
    }

    QTemporaryDir m_dir;
    QString m_db;
};

// A day of a counter: sales of five products (proposals, lists, searches), with voids (of the
// same day and of the day before), reprints, refused taps and failed labels.
void fillJournal(SaleJournal& journal, const QDate& day, int labels, int seed) {
    // Ids of begun sales in journal order, used to pick the sale that a void refers to.
    QList<qint64> sales;
    for (int i = 0; i < labels; ++i) {
        JournalRow r;
        // Rows are 37 seconds apart, shifted by seed, so journals filled for the same day do not
        // share timestamps.
        r.printedAt = QDateTime(day, QTime(8, 0)).addSecs(i * 37 + seed);
        // The product index cycles over five products. For example, i=2 with seed 1 gives 15 % 5 =
        // 0.
        const int p = (i * 7 + seed) % 5;
        r.proId = u"10%1"_s.arg(p);
        r.proName = QStringList{u"苹果"_s, u"香蕉"_s, u"猪肉"_s, u"鸡蛋"_s, u"白菜"_s}[p];
        // Products 0 and 1 are class 01 and the rest are class 02. Product 3 is sold by the piece
        // at a count of 2. The others are sold by weight 0.1 + (i % 13) * 0.137, so i=3 gives
        // 0.511.
        r.clsId = p < 2 ? u"01"_s : u"02"_s;
        r.unit = p == 3 ? u"个"_s : u"kg"_s;
        r.weight = p == 3 ? u"2"_s : QString::number(0.1 + (i % 13) * 0.137, 'f', 3);
        r.unitPrice = QString::number(3 + p, 'f', 2);
        // Amount is price times quantity to two places. For p=1 and i=3 that is 4.00 * 0.511 =
        // 2.044, which gives 2.04.
        r.amount = QString::number((3 + p) * (p == 3 ? 2 : 0.1 + (i % 13) * 0.137), 'f', 2);
        // i is zero-padded to nine digits, so every barcode in one journal is distinct.
        r.barcode = u"2010%1"_s.arg(i, 9, 10, QChar(u'0'));
        // Every fourth row is a search with rank 0. The other rows are proposals ranked 1 to 5 by
        // i % 5.
        r.source = i % 4 == 0 ? u"search"_s : u"proposal"_s;
        r.rank = i % 4 == 0 ? 0 : 1 + i % 5;
        QString error;
        // Rows with i % 13 == 6 are refused taps. They are journaled through refuse but never
        // begun, so they are kept out of sales and never voided.
        if (i % 13 == 6) {
            ASSERT_NE(journal.refuse(r, u"重量不稳定"_s, &error), 0) << error.toStdString();
            continue;
        }
        const qint64 id = journal.begin(r, &error);
        ASSERT_NE(id, 0) << error.toStdString();
        // Rows with i % 17 == 5 end as failed labels. They are still added to sales, so they can
        // be the target of a void.
        ASSERT_TRUE(journal.finish(id, i % 17 == 5 ? u"failed"_s : u"printed"_s, {}, &error));
        sales << id;
        // The current sale is last in the list, so sales.size() - 2 is the sale before it. At i=4
        // that is the sale of i=3.
        if (i % 9 == 4 && sales.size() > 2) {
            // A void of an earlier sale, and a reprint of another.
            JournalRow v = r;
            v.kind = u"void"_s;
            v.refId = sales[sales.size() - 2];
            // The 5 and 9 second offsets keep the void and the reprint after their sale in time.
            v.printedAt = r.printedAt.addSecs(5);
            const qint64 vid = journal.begin(v, &error);
            ASSERT_NE(vid, 0) << error.toStdString();
            ASSERT_TRUE(journal.finish(vid, u"printed"_s, {}, &error));
            JournalRow again = r;
            again.kind = u"reprint"_s;
            again.refId = id;
            again.printedAt = r.printedAt.addSecs(9);
            const qint64 rid = journal.begin(again, &error);
            ASSERT_NE(rid, 0);
            ASSERT_TRUE(journal.finish(rid, u"printed"_s, {}, &error));
        }
    }
}

// Opens a separately named SQLite connection and returns -1 if opening or the query fails. The
// inner block ends the QSqlQuery before the close, and db is cleared before removeDatabase so that
// no handle to the connection remains.
qint64 journalRows(const QString& path) {
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"count"_s);
    qint64 n = -1;
    {
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(u"select count(*) from sale_journal"_s) && q.next())
                n = q.value(0).toLongLong();
        }
        db.close();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"count"_s);
    return n;
}

// What the stations' own journals say about the days, added up.
struct Figures {
    qint64 sales = 0, voids = 0, reprints = 0, refused = 0, failed = 0;
    double amount = 0, voidedAmount = 0;
    // The key joins the code and the name so that it matches the report's product rows, whose
    // first two columns are built the same way.
    QMap<QString, std::pair<qint64, double>> products; // code|name → count, amount
    QMap<QString, qint64> firstHits;                   // day → proposal-1 sales
};

// Adds up each journal's own summary over the range from..to. Hit counts are keyed by ISO day text
// so they can be compared with the server's day column.
Figures stationFigures(const QStringList& journals, const QDate& from, const QDate& to) {
    Figures f;
    for (const QString& path : journals) {
        SaleJournal j(path);
        const JournalSummary s = j.summary(from, to);
        f.sales += s.sales;
        f.voids += s.voids;
        f.reprints += s.reprints;
        f.refused += s.refused;
        f.failed += s.failed;
        f.amount += s.amount;
        f.voidedAmount += s.voidedAmount;
        for (const JournalTotal& t : s.perProduct) {
            auto& p = f.products[t.key + u'|' + t.name];
            p.first += t.count;
            p.second += t.amount;
        }
        for (const JournalHitRate& h : s.hitRates)
            f.firstHits[h.day.toString(Qt::ISODate)] += h.first;
    }
    return f;
}

// Columns of the total row are compared by position. Counts must match exactly and amounts must
// agree within half a cent.
void expectSameFigures(const QSqlDatabase& db, const Figures& f, const QDate& from, const QDate& to) {
    const HeadOfficeReport report(db);
    QString error;
    const HeadOfficeTable total = report.table(HeadOfficeReport::By::Total, from, to, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(total.rows.size(), 1);
    const QStringList& t = total.rows.first();
    EXPECT_EQ(t[2].toLongLong(), f.sales);
    EXPECT_NEAR(t[3].toDouble(), f.amount, 0.005);
    EXPECT_EQ(t[5].toLongLong(), f.voids);
    EXPECT_NEAR(t[6].toDouble(), f.voidedAmount, 0.005);
    EXPECT_EQ(t[7].toLongLong(), f.reprints);
    EXPECT_EQ(t[8].toLongLong(), f.refused);
    EXPECT_EQ(t[9].toLongLong(), f.failed);
    const HeadOfficeTable products = report.table(HeadOfficeReport::By::Product, from, to, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    QMap<QString, std::pair<qint64, double>> chain;
    for (const QStringList& r : products.rows)
        chain[r[0] + u'|' + r[1]] = {r[3].toLongLong(), r[5].toDouble()};
    // The key sets are compared first, so a product present on only one side fails before the
    // per-key checks.
    ASSERT_EQ(chain.keys(), f.products.keys());
    for (auto it = f.products.cbegin(); it != f.products.cend(); ++it) {
        EXPECT_EQ(chain[it.key()].first, it->first) << it.key().toStdString();
        EXPECT_NEAR(chain[it.key()].second, it->second, 0.005) << it.key().toStdString();
    }
    const HeadOfficeTable hits = report.table(HeadOfficeReport::By::Hits, from, to, &error);
    // The hit-rate table is only checked for one row per day. The per-day counts are read directly
    // from hq_day_station, summed over the stations.
    ASSERT_EQ(hits.rows.size(), f.firstHits.size());
    // The day counts behind the rates: sales that were proposal 1, voided ones taken out again.
    QSqlQuery q(db);
    q.prepare(u"select day::text, sum(first) from hq_day_station where day between :f and :t group by day"_s);
    q.bindValue(u":f"_s, from.toString(Qt::ISODate));
    q.bindValue(u":t"_s, to.toString(Qt::ISODate));
    ASSERT_TRUE(q.exec());
    QMap<QString, qint64> firstHits;
    while (q.next())
        firstHits[q.value(0).toString()] = q.value(1).toLongLong();
    EXPECT_EQ(firstHits, f.firstHits);
}

bool synced(const HeadOfficeSender& s) {
    return s.state().phase == HeadOfficeState::Phase::Synced;
}

TEST_F(HeadOffice, TwoStationsThroughAServerRestartDeliverEveryRowOnceAndTheSameFigures) {
    // The two days fall in different months, which is what makes the server create two partitions,
    // checked below through pg_inherits.
    const QDate day1(2026, 11, 30), day2(2026, 12, 1); // two months: two partitions
    const QString pathA = journalPath(u"a"_s), pathB = journalPath(u"b"_s);
    {
        SaleJournal a(pathA), b(pathB);
        fillJournal(a, day1, 150, 1);
        fillJournal(b, day1, 120, 2);
    }
    // A batch of 40 rows makes each station need several batches.
    HeadOfficeSender senderA(config(pathA, u"东门店-1"_s, 40)), senderB(config(pathB, u"西门店-1"_s, 40));
    senderA.start();
    senderB.start();
    ASSERT_TRUE(waitUntil([&] { return synced(senderA) && synced(senderB); }, 30000))
        << senderA.state().text().toStdString() << " / " << senderB.state().text().toStdString();
    EXPECT_EQ(senderA.state().text(), u"总部：已同步"_s);

    // The server goes away while the counters keep selling.
    const qint64 sentA = journalRows(pathA);
    ASSERT_EQ(g_server->stop(), QString());
    {
        SaleJournal a(pathA), b(pathB);
        fillJournal(a, day2, 150, 3);
        fillJournal(b, day2, 150, 4);
        // nudge makes the senders try at once instead of waiting out their idle time.
        senderA.nudge();
        senderB.nudge();
    }
    // Waiting for pending to equal exactly the rows added proves the sender counts every unsent
    // row while the server is down.
    const qint64 waiting = journalRows(pathA) - sentA;
    ASSERT_TRUE(waitUntil(
        [&] {
            const HeadOfficeState st = senderA.state();
            return st.phase == HeadOfficeState::Phase::Failing && st.pending == waiting;
        },
        20000))
        << senderA.state().text().toStdString();
    const HeadOfficeState down = senderA.state();
    // More than 150 because voids and reprints add rows beyond the 150 labels.
    EXPECT_GT(down.pending, 150);
    EXPECT_TRUE(down.lastContact.isValid());
    EXPECT_TRUE(down.text().startsWith(u"总部：%1 条待发送，最后一次连接 "_s.arg(down.pending)))
        << down.text().toStdString();
    EXPECT_TRUE(down.error.contains(u"总部"_s)) << down.error.toStdString();

    // The server restarts with its data kept. The longer wait allows for the senders' retry
    // back-off.
    ASSERT_EQ(g_server->start(), QString());
    ASSERT_TRUE(waitUntil([&] { return synced(senderA) && synced(senderB); }, 60000))
        << senderA.state().text().toStdString() << " / " << senderB.state().text().toStdString();

    // Each station's row count on the server equals its journal's, so nothing was lost or sent
    // twice across the outage.
    EXPECT_EQ(one(u"select count(*) from hq_sale_rows where station_id = '东门店-1'"_s).toLongLong(),
              journalRows(pathA));
    EXPECT_EQ(one(u"select count(*) from hq_sale_rows where station_id = '西门店-1'"_s).toLongLong(),
              journalRows(pathB));
    EXPECT_EQ(one(u"select count(*) from pg_inherits where inhparent = 'hq_sale_rows'::regclass"_s), u"2"_s);
    EXPECT_EQ(one(u"select sum(rows) from hq_day_station"_s).toLongLong(),
              journalRows(pathA) + journalRows(pathB))
        << "the day summaries counted every row once";
    // A product code shows a single name across both stations.
    EXPECT_EQ(one(u"select count(distinct pro_name) from hq_sales where pro_id = '101'"_s), u"1"_s);
    // Shops are the station ids with their suffix removed, as shopOf does.
    EXPECT_EQ(one(u"select string_agg(shop, ',' order by shop) from hq_stations"_s), u"东门店,西门店"_s);

    const QString connection = u"check"_s;
    ASSERT_EQ(openHeadOffice(connection, HeadOfficeLink::parse(g_server->link(m_db)), {}, {}), QString());
    {
        const QSqlDatabase db = QSqlDatabase::database(connection, false);
        // Figures are compared for each day alone and for both days together.
        for (const auto& [from, to] : {std::pair{day1, day1}, {day2, day2}, {day1, day2}})
            expectSameFigures(db, stationFigures({pathA, pathB}, from, to), from, to);
    }
    // Removed only after the block, once the last handle on the connection has gone.
    QSqlDatabase::removeDatabase(connection);
}

TEST_F(HeadOffice, AStationKilledInTheMiddleOfABatchSendsEveryRowOnce) {
    // The child program halts either after inserting a batch without committing it, or after
    // committing before it records the commit in its journal.
    for (const QString& stopAt : {u"inserted"_s, u"committed"_s}) {
        SCOPED_TRACE(stopAt.toStdString());
        const QString station = u"kill-"_s + stopAt;
        const QString path = journalPath(station);
        {
            SaleJournal j(path);
            fillJournal(j, QDate(2026, 12, 2), 120, 5);
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Arguments are the journal path, link, station id, batch size 50 and stop point. The
        // child prints "stopping 50" when it halts.
        child.start(QStringLiteral(HQ_STATION_CHILD), {path, g_server->link(m_db), station, u"50"_s, stopAt});
        // The wait ends on a line or on the child's exit, so a child that dies early fails here
        // quickly.
        ASSERT_TRUE(
            waitUntil([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; }, 30000));
        ASSERT_TRUE(child.readLine().startsWith("stopping 50"));
        const QString connections =
            u"select count(*) from pg_stat_activity where application_name = 'lumora-%1'"_s.arg(station);
        // The halted child is found by its application name, lumora- followed by the station id,
        // which proves it still holds its connection.
        ASSERT_EQ(one(connections), u"1"_s) << "the station's connection, by its name";
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        const qint64 there =
            one(u"select count(*) from hq_sale_rows where station_id = '%1'"_s.arg(station)).toLongLong();
        // Killed before the commit, the server forgets the batch once it sees the connection gone.
        if (stopAt == u"inserted"_s) {
            // The uncommitted batch disappears only once the server notices the dead connection.
            EXPECT_TRUE(waitUntil([&] { return one(connections) == u"0"_s; }, 20000));
            EXPECT_EQ(one(u"select count(*) from hq_sale_rows where station_id = '%1'"_s.arg(station)),
                      u"0"_s);
        } else {
            EXPECT_EQ(there, 50) << "committed, but the station did not get to note it";
        }

        // The station starts again and sends from where its journal says it got to.
        HeadOfficeSender again(config(path, station, 50));
        again.start();
        ASSERT_TRUE(waitUntil([&] { return synced(again); }, 30000)) << again.state().text().toStdString();
        const qint64 rows = journalRows(path);
        EXPECT_EQ(
            one(u"select count(*) from hq_sale_rows where station_id = '%1'"_s.arg(station)).toLongLong(),
            rows);
        EXPECT_EQ(
            one(u"select sum(rows) from hq_day_station where station_id = '%1'"_s.arg(station)).toLongLong(),
            rows);
        // Distinct journal ids equal the row count, so the batch committed before the kill was not
        // stored twice.
        EXPECT_EQ(
            one(u"select count(distinct journal_id) from hq_sale_rows where station_id = '%1'"_s.arg(station))
                .toLongLong(),
            rows);
    }
}

TEST_F(HeadOffice, AStationIdTakenByAnotherStationIsRefused) {
    const QString first = journalPath(u"first"_s), second = journalPath(u"second"_s);
    {
        SaleJournal a(first), b(second);
        fillJournal(a, QDate(2026, 12, 3), 10, 6);
        fillJournal(b, QDate(2026, 12, 3), 12, 7);
    }
    HeadOfficeSender a(config(first, u"北门店-1"_s));
    a.start();
    ASSERT_TRUE(waitUntil([&] { return synced(a); }, 20000)) << a.state().text().toStdString();
    HeadOfficeSender b(config(second, u"北门店-1"_s));
    b.start();
    // The second journal under a taken station id fails, and the sender sets stationClash.
    ASSERT_TRUE(waitUntil([&] { return b.state().phase == HeadOfficeState::Phase::Failing; }, 20000));
    EXPECT_TRUE(b.state().stationClash);
    EXPECT_TRUE(
        b.state().text().contains(u"站号“北门店-1”已被总部的另一台秤使用，请在参数设置中换一个站号"_s))
        << b.state().text().toStdString();
    // The server holds only the first station's rows.
    EXPECT_EQ(one(u"select count(*) from hq_sale_rows"_s).toLongLong(), journalRows(first));
    // The first station itself, started again from its journal, is still welcome.
    a.stop();
    HeadOfficeSender aAgain(config(first, u"北门店-1"_s));
    aAgain.start();
    ASSERT_TRUE(waitUntil([&] { return synced(aAgain); }, 20000)) << aAgain.state().text().toStdString();
}

TEST_F(HeadOffice, ALabelStillPrintingHoldsTheRowsAfterItUntilItsOutcome) {
    const QString path = journalPath(u"hold"_s);
    SaleJournal j(path);
    fillJournal(j, QDate::currentDate(), 5, 8);
    JournalRow r;
    r.proId = u"900"_s;
    r.proName = u"西瓜"_s;
    r.amount = u"12.00"_s;
    QString error;
    // begin without finish leaves the row waiting for its print outcome.
    const qint64 printing = j.begin(r, &error); // queued: the printer has not answered
    ASSERT_NE(printing, 0);
    const qint64 after = j.begin(r, &error);
    ASSERT_TRUE(j.finish(after, u"printed"_s, {}, &error));
    HeadOfficeSender s(config(path, u"hold-1"_s));
    s.start();
    // Behind with a valid contact means the sender reached the server but is holding rows back.
    ASSERT_TRUE(waitUntil(
        [&] { return s.state().phase == HeadOfficeState::Phase::Behind && s.state().lastContact.isValid(); },
        20000));
    // The held row and the finished row after it are both still pending.
    EXPECT_EQ(s.state().pending, 2);
    // Delivery stops right before the held row, even though a later row is finished.
    EXPECT_EQ(one(u"select max(journal_id) from hq_sale_rows"_s).toLongLong(), printing - 1);
    ASSERT_TRUE(j.finish(printing, u"printed"_s, {}, &error));
    s.nudge();
    ASSERT_TRUE(waitUntil([&] { return synced(s); }, 20000)) << s.state().text().toStdString();
    EXPECT_EQ(one(u"select status from hq_sale_rows where journal_id = %1"_s.arg(printing)), u"printed"_s);
}

TEST_F(HeadOffice, AStationUserWithAPasswordSendsOnlyWithAPrivateFile) {
    // The role has a password and can log in, so this user needs the password file.
    ASSERT_EQ(g_server->sql(m_db, u"create role hq_password login password 'k9-秤'; "
                                  "grant all on schema public to hq_password"_s),
              QString());
    const QString path = journalPath(u"pw"_s);
    {
        SaleJournal j(path);
        fillJournal(j, QDate(2026, 12, 4), 8, 9);
    }
    HeadOfficeSender::Config c = config(path, u"密码店-1"_s);
    c.link = HeadOfficeLink::parse(g_server->link(m_db, u"hq_password"_s));
    c.passwordFile = m_dir.filePath(u"hq.pass"_s);
    QFile f(c.passwordFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file holds the role's password.
    f.write("k9-秤\n");
    f.close();
    struct Case {
        QFileDevice::Permissions permissions;
        QString state; // a part of the state's text
    };
    // The world-readable case runs first, so that no rows are sent before the refusal is seen.
    const Case cases[] = {
        {QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther, u"其他用户也能读取"_s},
        {QFileDevice::ReadOwner | QFileDevice::WriteOwner, u"总部：已同步"_s},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(QFile::setPermissions(c.passwordFile, k.permissions));
        HeadOfficeSender s(c);
        s.start();
        EXPECT_TRUE(waitUntil([&] { return s.state().text().contains(k.state); }, 20000))
            << s.state().text().toStdString();
    }
    // The server records which database user the station connected as.
    EXPECT_EQ(one(u"select db_user from hq_stations"_s), u"hq_password"_s);
}

TEST_F(HeadOffice, TheOwnersReportPrintsTheChainAsATableAndAsCsv) {
    const QString path = journalPath(u"report"_s);
    {
        SaleJournal j(path);
        fillJournal(j, QDate(2026, 12, 5), 60, 10);
    }
    HeadOfficeSender s(config(path, u"南门店-2"_s));
    s.start();
    ASSERT_TRUE(waitUntil([&] { return synced(s); }, 20000)) << s.state().text().toStdString();
    const Figures f = stationFigures({path}, QDate(2026, 12, 5), QDate(2026, 12, 5));
    const auto run = [&](const QStringList& args) {
        QProcess p;
        // The owner's report program is run against the test database, and a non-zero exit code
        // fails the test with its stderr.
        p.start(QStringLiteral(LUMORA_HQ), QStringList{u"--db"_s, g_server->link(m_db)} + args);
        EXPECT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString csv = run({u"report"_s, u"--day"_s, u"2026-12-05"_s, u"--by"_s, u"shop"_s, u"--csv"_s});
    // The CSV uses CRLF line ends, giving one header line and one shop row.
    const QStringList lines = csv.split(u"\r\n"_s, Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << csv.toStdString();
    EXPECT_TRUE(lines[0].startsWith(u"门店,秤数,销售笔数,金额"_s)) << lines[0].toStdString();
    const QStringList shop = lines[1].split(u',');
    EXPECT_EQ(shop[0], u"南门店"_s);
    EXPECT_EQ(shop[2].toLongLong(), f.sales);
    EXPECT_NEAR(shop[3].toDouble(), f.amount, 0.005);
    // A text report over a range must contain every section heading and a product name.
    const QString table = run({u"report"_s, u"--from"_s, u"2026-12-01"_s, u"--to"_s, u"2026-12-31"_s});
    for (const QString& part : {u"合计"_s, u"按门店"_s, u"按商品"_s, u"按分类"_s, u"识别命中率"_s, u"香蕉"_s})
        EXPECT_TRUE(table.contains(part)) << part.toStdString() << "\n" << table.toStdString();
    // A day without sales says so; a wrong grouping is refused.
    EXPECT_TRUE(
        run({u"report"_s, u"--day"_s, u"2026-01-01"_s, u"--by"_s, u"product"_s}).contains(u"没有数据"_s));
    QProcess wrong;
    wrong.start(QStringLiteral(LUMORA_HQ),
                {u"--db"_s, g_server->link(m_db), u"report"_s, u"--by"_s, u"clerk"_s});
    ASSERT_TRUE(wrong.waitForFinished(20000));
    // An unknown grouping is refused with exit code 2.
    EXPECT_EQ(wrong.exitCode(), 2);
}

} // namespace
