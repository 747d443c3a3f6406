#include "BackOfficeFixture.h"

#include "backoffice/StationBackup.h"
#include "journal/SaleJournal.h"
#include "ui/FileDialog.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A shop's data as it is on the disk, apart from the data bases (compared by their rows):
// every file below the picture and template folders and the settings file, by path.
QMap<QString, QByteArray> filesOf(const QString& kavrix) {
    QMap<QString, QByteArray> out;
    for (const QString& folder : {u"商品图片"_s, u"打印格式"_s}) {
        QDirIterator it(kavrix + folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            out.insert(QDir(kavrix).relativeFilePath(p), readAll(p));
        }
    }
    out.insert(u"sys/tarkelin.ini"_s, readAll(kavrix + u"sys/tarkelin.ini"_s));
    return out;
}

class BackupTest : public BackOfficeTest {
protected:
    void SetUp() override {
        BackOfficeTest::SetUp();
        m_station->sql(u"insert into pro_cls_info values ('01','水果','','1','2020-01-01 00:00:00')"_s);
        addProduct(u"1001"_s, u"苹果"_s, u"01"_s, u"6.8"_s);
        addProduct(u"1002"_s, u"香蕉"_s, u"01"_s, u"3.5"_s);
        writePng(picFolder() + u"1001.png"_s, Qt::green, {40, 30});
        QDir().mkpath(picFolder() + u"旧图"_s);
        writeBytes(picFolder() + u"旧图/1002.jpg"_s, QByteArray("\xff\xd8\xff\xe0 not really", 15));
        QDir().mkpath(m_station->kavrix() + u"打印格式"_s);
        writeBytes(m_station->kavrix() + u"打印格式/预包装.fr3"_s, "<report>预包装</report>\n"_ba);
        writeBytes(m_station->iniPath(), "[SYS]\r\nSALE_NAME=\xb4\xf3\xbb\xaa\r\nTMC_QZ=21\r\n"_ba);
        journal(u"create table sale(id integer primary key, code text, amount text);"
                u"insert into sale(code, amount) values ('1001', '13.60'), ('1002', '3.50')"_s);
    }

    void journal(const QString& statements) const {
        const QString name = u"journal_test"_s;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            db.setDatabaseName(m_station->kavrix() + u"Data/journal.db"_s);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            for (const QString& s : statements.split(u';', Qt::SkipEmptyParts))
                ASSERT_TRUE(q.exec(s)) << s.toStdString();
        }
        QSqlDatabase::removeDatabase(name);
    }
    QStringList journalRows() const {
        QStringList rows;
        const QString name = u"journal_read"_s;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            db.setDatabaseName(m_station->kavrix() + u"Data/journal.db"_s);
            db.open();
            QSqlQuery q(u"select id, code, amount from sale order by id"_s, db);
            while (q.next())
                rows << q.value(0).toString() + u'|' + q.value(1).toString() + u'|' + q.value(2).toString();
        }
        QSqlDatabase::removeDatabase(name);
        return rows;
    }
    QStringList products() const { return m_station->rows(u"select * from pro_info order by pro_id"_s); }
    QStringList classes() const {
        return m_station->rows(u"select * from pro_cls_info order by cls_id"_s) +
               m_station->rows(u"select type, name, sql from sqlite_master order by name"_s);
    }

    QString backupViaButton() {
        FileDialog::setNextAnswer(m_usb.path());
        click(u"btnGdGn");
        click(u"btnBackup");
        const QStringList made = QDir(m_usb.path()).entryList({u"*.lbk"_s}, QDir::Files);
        EXPECT_EQ(made.size(), 1) << made.join(u' ').toStdString();
        EXPECT_EQ(QDir(m_usb.path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
            << "no temporary file left";
        // It holds the settings with the owner's PIN: the station's user alone reads it.
        struct stat st {};
        if (!made.isEmpty()) {
            EXPECT_EQ(::stat(QFile::encodeName(m_usb.path() + u'/' + made.first()).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        return made.isEmpty() ? QString() : m_usb.path() + u'/' + made.first();
    }

    QTemporaryDir m_usb;
};

} // namespace

TEST_F(BackupTest, RestoreBringsBackTheSameDataAndRestarts) {
    // A download in progress: its rows are not committed while the backup is taken.
    const QString writer = u"download_in_progress"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, writer);
        db.setDatabaseName(m_station->dbPath());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.transaction());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(
            u"insert into pro_info values ('2001','下载中','','01','1','kg','99','2020-01-01 00:00:00')"_s));

        const QStringList productsBefore = products();
        const QStringList classesBefore = classes();
        const QStringList journalBefore = journalRows();
        const QMap<QString, QByteArray> filesBefore = filesOf(m_station->kavrix());
        const QString archive = backupViaButton();
        ASSERT_FALSE(archive.isEmpty());
        EXPECT_EQ(find<QLabel>(u"lblBackupHint")->text(), u"备份完成："_s + archive);
        ASSERT_TRUE(db.commit());
        db.close();

        // The shop goes on changing things.
        m_station->sql(u"delete from pro_info where pro_id = '1001'; update pro_info set pro_name = '改' "_s);
        journal(u"insert into sale(code, amount) values ('1002', '7.00')"_s);
        writePng(picFolder() + u"1001.png"_s, Qt::red);
        writePng(picFolder() + u"1003.png"_s, Qt::blue);
        QFile::remove(m_station->kavrix() + u"打印格式/预包装.fr3"_s);
        writeBytes(m_station->iniPath(), "[SYS]\r\nTMC_QZ=29\r\n"_ba);

        FileDialog::setNextAnswer(archive);
        click(u"btnRestore");
        EXPECT_EQ(find<QAbstractButton>(u"btnRestore")->text(), u"确认恢复"_s);
        EXPECT_EQ(products().size(), 2) << "nothing changes before the second tap";
        EXPECT_TRUE(m_host->calls.isEmpty());
        click(u"btnRestore");
        EXPECT_EQ(m_host->calls, QStringList{u"restartStation"_s});

        EXPECT_EQ(products(), productsBefore) << "the uncommitted download is not in the copy";
        EXPECT_EQ(classes(), classesBefore);
        EXPECT_EQ(journalRows(), journalBefore);
        EXPECT_EQ(filesOf(m_station->kavrix()), filesBefore);
        EXPECT_FALSE(QFileInfo::exists(m_station->kavrix() + u".restore-new"_s));
    }
    QSqlDatabase::removeDatabase(writer);
}

TEST_F(BackupTest, DamagedOrForeignArchiveIsRefusedAndNothingChanges) {
    const QString archive = backupViaButton();
    ASSERT_FALSE(archive.isEmpty());
    const QByteArray good = readAll(archive);
    ASSERT_TRUE(StationBackup::verify(archive).ok());
    m_station->sql(u"update pro_info set pro_name = '现在的'"_s);
    const QStringList productsNow = products();
    const QMap<QString, QByteArray> filesNow = filesOf(m_station->kavrix());

    QByteArray flipped = good;
    flipped[flipped.size() - 5] = static_cast<char>(flipped[flipped.size() - 5] ^ 0x01);
    QByteArray manifestFlipped = good;
    manifestFlipped[60] = static_cast<char>(manifestFlipped[60] ^ 0x20);
    const struct {
        const char* name;
        QByteArray bytes;
        QString error;
    } cases[] = {
        {"truncated", good.left(good.size() - 100), u"备份文件已损坏（文件不完整），未恢复任何数据"_s},
        {"cut in the header", good.left(20), u"备份文件已损坏（文件不完整），未恢复任何数据"_s},
        {"bytes added", good + "x"_ba, u"备份文件已损坏（文件长度不对），未恢复任何数据"_s},
        {"one bit changed in a file", flipped, {}},
        {"one bit changed in the manifest", manifestFlipped,
         u"备份文件已损坏（清单校验不符），未恢复任何数据"_s},
        {"a picture, not a backup", readAll(picFolder() + u"1001.png"_s),
         u"这不是本站的备份文件，未恢复任何数据"_s},
        {"empty file", {}, u"这不是本站的备份文件，未恢复任何数据"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bad = m_usb.path() + u"/bad.lbk"_s;
        writeBytes(bad, c.bytes);
        const StationBackup::Outcome out = StationBackup::restore(bad);
        EXPECT_FALSE(out.ok());
        if (!c.error.isEmpty())
            EXPECT_EQ(out.error, c.error);
        else
            EXPECT_TRUE(out.error.startsWith(u"备份文件已损坏（校验不符："_s)) << out.error.toStdString();
        EXPECT_EQ(products(), productsNow);
        EXPECT_EQ(filesOf(m_station->kavrix()), filesNow);
        EXPECT_FALSE(QFileInfo::exists(m_station->kavrix() + u".restore-new"_s));
    }

    // Through the button: refused at the first tap, with the reason, and no "确认恢复".
    const QString bad = m_usb.path() + u"/bad.lbk"_s;
    writeBytes(bad, good.left(good.size() / 2));
    m_toasts->clear();
    FileDialog::setNextAnswer(bad);
    click(u"btnRestore");
    EXPECT_EQ(m_toasts->texts(), QStringList{u"备份文件已损坏（文件不完整），未恢复任何数据"_s});
    EXPECT_EQ(find<QAbstractButton>(u"btnRestore")->text(), u"恢复数据"_s);
    EXPECT_TRUE(m_host->calls.isEmpty());
    EXPECT_EQ(products(), productsNow);
}

namespace {
JournalRow sale(const QString& code, const QString& amount, const QDateTime& at) {
    JournalRow r;
    r.printedAt = at;
    r.proId = code;
    r.proName = code;
    r.clsId = u"01"_s;
    r.unit = u"kg"_s;
    r.weight = u"1"_s;
    r.amount = amount;
    r.status = u"printed"_s;
    return r;
}
} // namespace

// The sales made after a backup survive its restore, a void of an older sale included; the
// confirmation says how many; the next label gets an id no row ever had.
TEST_F(BackupTest, RestoreKeepsTheSalesMadeAfterTheBackup) {
    SaleJournal& j = SaleJournal::station();
    const QDateTime t(QDate(2026, 8, 1), QTime(10, 0));
    QString error;
    const qint64 first = j.begin(sale(u"1001"_s, u"6.8"_s, t), &error);
    j.begin(sale(u"1002"_s, u"3.5"_s, t.addSecs(60)), &error);
    const QString archive = backupViaButton();
    ASSERT_FALSE(archive.isEmpty());
    const QString created = StationBackup::verify(archive).created;

    JournalRow v = sale(u"1001"_s, u"6.8"_s, t.addSecs(120));
    v.kind = u"void"_s;
    v.refId = first;
    j.begin(v, &error);
    j.begin(sale(u"1002"_s, u"7"_s, t.addSecs(180)), &error);
    const qint64 refused = j.refuse(sale(u"1001"_s, u"0"_s, t.addSecs(240)), u"价格为零"_s, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    m_station->sql(u"update pro_info set pro_name = '改'"_s);
    const QStringList productsChanged = products();

    FileDialog::setNextAnswer(archive);
    click(u"btnRestore");
    EXPECT_EQ(
        find<QLabel>(u"lblBackupHint")->text(),
        u"将恢复 "_s + created +
            u" 的商品、图片、打印格式和设置；销售记录保留（备份后新增 3 条）。系统随后重新启动，再按一次“确认恢复”执行。"_s);
    click(u"btnRestore");
    EXPECT_EQ(m_host->calls, QStringList{u"restartStation"_s});
    EXPECT_NE(products(), productsChanged) << "the catalogue is the backup's";

    const JournalSummary s = j.summary(t.date(), t.date());
    EXPECT_EQ(s.sales, 2); // 1002 twice; 1001 was made void after the backup
    EXPECT_DOUBLE_EQ(s.amount, 10.5);
    EXPECT_EQ(s.voids, 1);
    EXPECT_EQ(s.refused, 1);
    EXPECT_TRUE(j.isVoided(first));
    EXPECT_EQ(j.row(refused)->reason, u"价格为零"_s);
    EXPECT_EQ(j.begin(sale(u"1002"_s, u"1"_s, t.addSecs(300)), &error), refused + 1);
    EXPECT_FALSE(QFileInfo::exists(m_station->kavrix() + u".restore-new"_s));
}

// A journal that cannot be read cannot be kept: the restore is refused at the first tap and,
// asked for directly, changes nothing, the unreadable file included.
TEST_F(BackupTest, AnUnreadableJournalStopsTheRestore) {
    const QString archive = backupViaButton();
    ASSERT_FALSE(archive.isEmpty());
    m_station->sql(u"update pro_info set pro_name = '现在的'"_s);
    const QStringList productsNow = products();
    SaleJournal::station().close();
    const QString journalFile = m_station->kavrix() + u"Data/journal.db"_s;
    for (const QString& side : {u"-wal"_s, u"-shm"_s})
        QFile::remove(journalFile + side);
    const QByteArray garbage(8192, 'x');
    writeBytes(journalFile, garbage);

    FileDialog::setNextAnswer(archive);
    click(u"btnRestore");
    const QString said = find<QLabel>(u"lblBackupHint")->text();
    EXPECT_TRUE(said.startsWith(u"现有销售记录无法读取"_s)) << said.toStdString();
    EXPECT_TRUE(said.endsWith(u"未恢复任何数据"_s)) << said.toStdString();
    EXPECT_EQ(find<QAbstractButton>(u"btnRestore")->text(), u"恢复数据"_s);

    const StationBackup::Outcome out = StationBackup::restore(archive);
    EXPECT_FALSE(out.ok());
    EXPECT_EQ(products(), productsNow);
    EXPECT_EQ(readAll(journalFile), garbage);
    EXPECT_TRUE(m_host->calls.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_station->kavrix() + u".restore-new"_s));
}
