// The sales journal: rows as the labels were printed, totals without voided sales, the CSV a shop
// takes away, and a journal that cannot be used never stops a sale.
#include "base/uGlobal.h"
#include "journal/SaleJournal.h"
#include "printing/LabelPrinting.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

#include <gtest/gtest.h>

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
    const qint64 a = j.fBegin(saleRow(u"1"_s, u"0001"_s, u"0.5"_s, u"5"_s, day1, u"proposal"_s, 1), &error);
    j.fBegin(saleRow(u"1"_s, u"0001"_s, u"1.25"_s, u"12.5"_s, day1.addSecs(60), u"proposal"_s, 3), &error);
    const qint64 voided = j.fBegin(saleRow(u"2"_s, u"0002"_s, u"2"_s, u"20"_s, day1.addSecs(120)), &error);
    JournalRow failed = saleRow(u"2"_s, u"0002"_s, u"1"_s, u"10"_s, day1.addSecs(180));
    failed.status = u"failed"_s;
    j.fBegin(failed, &error);
    JournalRow reprint = saleRow(u"1"_s, u"0001"_s, u"0.5"_s, u"5"_s, day1.addSecs(240), u"reprint"_s);
    reprint.kind = u"reprint"_s;
    reprint.refId = a;
    j.fBegin(reprint, &error);
    JournalRow v = saleRow(u"2"_s, u"0002"_s, u"2"_s, u"20"_s, day1.addSecs(300));
    v.kind = u"void"_s;
    v.refId = voided;
    j.fBegin(v, &error);
    j.fBegin(saleRow(u"3"_s, u"0002"_s, u"0.3"_s, u"3"_s, day2, u"search"_s), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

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
    EXPECT_EQ(d1.failed, 1);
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

    // The strip: printed labels, newest first, whatever their kind but void.
    const QList<JournalRow> last = j.lastLabels(5);
    ASSERT_EQ(last.size(), 5);
    EXPECT_EQ(last[0].proId, u"3"_s);
    EXPECT_EQ(last[1].kind, u"reprint"_s);
    EXPECT_TRUE(j.isVoided(voided));
    EXPECT_FALSE(j.isVoided(a));
}

TEST(SaleJournal, CsvOfARangeReadsBackRowForRow) {
    QTemporaryDir dir;
    SaleJournal j(dir.filePath(u"journal.db"_s));
    const QDateTime at(QDate(2026, 12, 3), QTime(10, 30, 5, 123));
    QString error;
    JournalRow r = saleRow(u"7"_s, u"0001"_s, u"0.375"_s, u"4.8"_s, at);
    r.proName = u"老王\"精选\", 苹果"_s; // quotes and a comma in a name
    j.fBegin(r, &error);
    j.fBegin(saleRow(u"8"_s, u"0001"_s, u"1"_s, u"2"_s, at.addDays(1)), &error); // outside the range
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
    EXPECT_GT(j.fBegin(saleRow(u"1"_s, u"0001"_s, u"1"_s, u"1"_s, QDateTime::currentDateTime()), &error), 0)
        << error.toStdString();
    const QStringList aside = QDir(dir.path()).entryList({u"journal.db.damaged-*"_s});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(dir.filePath(aside.first())), QByteArray(8192, 'x')); // kept, not truncated
    ASSERT_EQ(toasts.texts().size(), 1);
    EXPECT_TRUE(toasts.texts().first().startsWith(u"销售记录文件已损坏"_s));
}

// A sale through the label printing: its row holds the label's texts; a label that does not reach
// the printer is marked failed; a journal that cannot be written does not stop the label.
TEST(SaleJournal, LabelPrintingWritesItsRowAndGoesOnWithoutAJournal) {
    testsupport::TempStation st;
    st.sql(u"insert into pro_info (pro_id, pro_name, pym, cls_id, sale_price, pro_unit) values "
           "('123', '苹果', 'PG', '0001', 12.8, 'kg')"_s);
    QDir().mkpath(st.kavrix() + u"打印格式"_s);
    QFile::copy(testsupport::sourceDir() + u"/data/打印格式/预包装.fr3"_s,
                st.kavrix() + u"打印格式/预包装.fr3"_s);
    uGlobal::YBZ_PRINTER_NAME = u"NoSuchPrinter"_s;
    uGlobal::TMC_QZ = u"20"_s;
    testsupport::ToastRecorder toasts;
    LabelPrinting p;
    SaleRequest r;
    r.proId = u"123"_s;
    r.source = u"proposal"_s;
    r.rank = 2;
    const SaleResult result = p.fPrintSale(r, Fixed::fromText(u"0.5"), {}, false);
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

    // The journal's file cannot be made (a folder stands in its way): the sale still goes to the printer.
    SaleJournal::station().close();
    QFile::remove(SaleJournal::station().path());
    QFile::remove(SaleJournal::station().path() + u"-wal"_s);
    QFile::remove(SaleJournal::station().path() + u"-shm"_s);
    ASSERT_TRUE(QDir().mkpath(SaleJournal::station().path()));
    toasts.clear();
    const SaleResult blocked = p.fPrintSale(r, Fixed::fromText(u"0.5"), {}, false);
    EXPECT_EQ(blocked.journalId, 0);
    ASSERT_EQ(toasts.texts().size(), 2);
    EXPECT_TRUE(toasts.texts()[0].startsWith(u"销售记录无法保存："_s)) << toasts.texts()[0].toStdString();
    EXPECT_EQ(toasts.texts()[1], u"未找到打印机：NoSuchPrinter"_s); // the label was tried all the same
    QDir(SaleJournal::station().path()).removeRecursively();
    SaleJournal::station().close();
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
        const qint64 id = j.fBegin(r, &error);
        ASSERT_GT(id, 0) << error.toStdString();
        std::printf("%lld\n", static_cast<long long>(id)); // the label would go to the printer now
        std::fflush(stdout);
        j.fFinish(id, u"printed"_s, {}, &error);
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
