/*
 * Tests StationBackup, which backs up a station's catalogue, journal, pictures, templates,
 * settings and oculon/api folder to a .lbk archive, verifies it and restores it in two taps
 * followed by a restart. BackupTest extends the back office fixture with a seeded shop and
 * compares products, classes, journal rows and files by path before and after, to prove a restore
 * is whole or changes nothing. The cases cover an uncommitted writer, a service writing during
 * backups, damaged and hostile archives, an unreadable journal, a full disk and sales made after
 * the backup. A restore killed at each step in a child process is also checked, then finished by
 * finishInterruptedRestore.
 */
#include "BackOfficeFixture.h"

#include "backoffice/StationBackup.h"
#include "base/AppFolder.h"
#include "catalogue/Catalogue.h"
#include "journal/SaleJournal.h"
#include "ui/FileDialog.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtEndian>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

#include <sys/statvfs.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// An unreadable file gives an empty array, which still takes part in the comparison.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A shop's data as it is on the disk, apart from the data bases (compared by their rows):
// every file below the picture and template folders, what the recognition service has learned,
// and the settings file, by path.
QMap<QString, QByteArray> filesOf(const QString& kavrix) {
    QMap<QString, QByteArray> out;
    // Paths are stored relative to kavrix, so maps taken from different copies of the station
    // compare equal.
    for (const QString& folder : {u"商品图片"_s, u"打印格式"_s, u"oculon/api"_s}) {
        QDirIterator it(kavrix + folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            out.insert(QDir(kavrix).relativeFilePath(p), readAll(p));
        }
    }
    // Added even when the settings file is absent, as an empty value, so a removed settings file
    // shows as a difference.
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
        // Written as raw bytes rather than text, so the restored file must match byte for byte, CR
        // LF line endings included.
        writeBytes(m_station->iniPath(), "[SYS]\r\nSALE_NAME=\xb4\xf3\xbb\xaa\r\nTMC_QZ=21\r\n"_ba);
        // What the recognition service has learned from the sales.
        QDir().mkpath(learned() + u"pic"_s);
        writeBytes(learned() + u"examples.dat"_s, "OCX1 snapshot"_ba);
        writeBytes(learned() + u"examples.log"_s, "journal records"_ba);
        writeBytes(learned() + u"products.json"_s, R"([{"code":"1001","name":"苹果"}])"_ba);
        writePng(learned() + u"pic/1.png"_s, Qt::green, {20, 20});
        // A separate journal.db with its own sale table, read back by journalRows; two rows before
        // the backup.
        journal(u"create table sale(id integer primary key, code text, amount text);"
                u"insert into sale(code, amount) values ('1001', '13.60'), ('1002', '3.50')"_s);
    }

    // Each call opens its own named connection; the inner scope destroys db and q before
    // removeDatabase, as Qt needs, so no connection is still in use when it is removed.
    void journal(const QString& statements) const {
        const QString name = u"journal_test"_s;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            db.setDatabaseName(m_station->kavrix() + u"Data/journal.db"_s);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            // Split on semicolons, so statements passed here must not hold a semicolon inside a
            // literal.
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
            // The result of open is not checked, so a journal that cannot be opened simply yields
            // an empty list.
            db.open();
            QSqlQuery q(u"select id, code, amount from sale order by id"_s, db);
            while (q.next())
                rows << q.value(0).toString() + u'|' + q.value(1).toString() + u'|' + q.value(2).toString();
        }
        QSqlDatabase::removeDatabase(name);
        return rows;
    }
    QStringList products() const { return m_station->rows(u"select * from pro_info order by pro_id"_s); }
    QString learned() const { return m_station->kavrix() + u"oculon/api/"_s; }
    QStringList classes() const {
        // Adds every table and index from sqlite_master, so a restore that lost or changed the
        // schema shows up as well as changed rows.
        return m_station->rows(u"select * from pro_cls_info order by cls_id"_s) +
               m_station->rows(u"select type, name, sql from sqlite_master order by name"_s);
    }

    QString backupViaButton() {
        FileDialog::setNextAnswer(m_usb.path());
        click(u"btnGdGn");
        click(u"btnBackup");
        // One .lbk and exactly one file of any kind, hidden ones included, so a temporary file
        // left beside the archive fails the test.
        const QStringList made = QDir(m_usb.path()).entryList({u"*.lbk"_s}, QDir::Files);
        EXPECT_EQ(made.size(), 1) << made.join(u' ').toStdString();
        EXPECT_EQ(QDir(m_usb.path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
            << "no temporary file left";
        // It holds the settings with the owner's PIN: the station's user alone reads it.
        struct stat st {};
        if (!made.isEmpty()) {
            EXPECT_EQ(::stat(QFile::encodeName(m_usb.path() + u'/' + made.first()).constData(), &st), 0);
            // Only the permission bits are compared: 0600 is owner read and write, nothing for
            // group or others.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        // An empty string when no archive was made; callers assert on that.
        return made.isEmpty() ? QString() : m_usb.path() + u'/' + made.first();
    }

    QTemporaryDir m_usb;
};

} // namespace

TEST_F(BackupTest, RestoreBringsBackTheSameDataAndRestarts) {
    // A download in progress: its rows are not committed while the backup is taken.
    const QString writer = u"download_in_progress"_s;
    {
        // This connection lives until the end of the scope, so its transaction stays open while
        // the backup runs and is committed before the shop's changes.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, writer);
        db.setDatabaseName(m_station->dbPath());
        ASSERT_TRUE(db.open());
        // The insert of 2001 below stays uncommitted while the snapshots and the backup are taken.
        ASSERT_TRUE(db.transaction());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(
            u"insert into pro_info values ('2001','下载中','','01','1','kg','99','2020-01-01 00:00:00')"_s));

        // Taken while 2001 is still uncommitted, so these lists lack it too.
        const QStringList productsBefore = products();
        const QStringList classesBefore = classes();
        const QStringList journalBefore = journalRows();
        const QMap<QString, QByteArray> filesBefore = filesOf(m_station->kavrix());
        const QString archive = backupViaButton();
        ASSERT_FALSE(archive.isEmpty());
        EXPECT_EQ(find<QLabel>(u"lblBackupHint")->text(), u"备份完成："_s + archive);
        // After the commit 2001 is in the live catalogue, so products can match productsBefore
        // again only if the restore brings back a copy without it.
        ASSERT_TRUE(db.commit());
        db.close();

        // The shop goes on changing things.
        m_station->sql(u"delete from pro_info where pro_id = '1001'; update pro_info set pro_name = '改' "_s);
        journal(u"insert into sale(code, amount) values ('1002', '7.00')"_s);
        writePng(picFolder() + u"1001.png"_s, Qt::red);
        writePng(picFolder() + u"1003.png"_s, Qt::blue);
        QFile::remove(m_station->kavrix() + u"打印格式/预包装.fr3"_s);
        writeBytes(m_station->iniPath(), "[SYS]\r\nTMC_QZ=29\r\n"_ba);
        writeBytes(learned() + u"examples.log"_s, "journal records and more"_ba);
        QFile::remove(learned() + u"pic/1.png"_s);
        writeBytes(learned() + u"pic/2.png"_s, "another"_ba);

        // The file dialog is answered in advance with the archive path, before the tap that opens
        // it.
        FileDialog::setNextAnswer(archive);
        click(u"btnRestore");
        EXPECT_EQ(find<QAbstractButton>(u"btnRestore")->text(), u"确认恢复"_s);
        // The first tap only asks for confirmation: 1002 and 2001 remain after 1001 was deleted,
        // hence two rows.
        EXPECT_EQ(products().size(), 2) << "nothing changes before the second tap";
        EXPECT_TRUE(m_host->calls.isEmpty());
        click(u"btnRestore");
        // The confirmed restore ends by asking the host to restart, recorded as a call name.
        EXPECT_EQ(m_host->calls, QStringList{u"restartStation"_s});

        EXPECT_EQ(products(), productsBefore) << "the uncommitted download is not in the copy";
        EXPECT_EQ(classes(), classesBefore);
        EXPECT_EQ(journalRows(), journalBefore);
        EXPECT_EQ(filesOf(m_station->kavrix()), filesBefore);
        EXPECT_FALSE(QFileInfo::exists(m_station->kavrix() + u".restore-new"_s));
    }
    // Removed only after the scope has closed, when no QSqlDatabase handle for the connection
    // remains.
    QSqlDatabase::removeDatabase(writer);
}

TEST_F(BackupTest, ABackupTakenWhileTheRecognitionServiceWritesItsFolderSucceeds) {
    // The service at work: snapshots written beside and renamed, its journal appended, goods
    // pictures added and forgotten, as fast as it can.
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    const QString api = learned();
    // The thread shares stop and rounds with the test through atomics; api and the other captures
    // live until join.
    std::thread service([&] {
        for (int n = 0; !stop; ++n) {
            // Each round writes 4096 bytes of the round number, so successive snapshots differ in
            // content.
            writeBytes(api + u"examples.dat.tmp"_s, QByteArray(4096, static_cast<char>(n)));
            // Replaced in one step, as the service does.
            std::rename(QFile::encodeName(api + u"examples.dat.tmp"_s).constData(),
                        QFile::encodeName(api + u"examples.dat"_s).constData());
            QFile log(api + u"examples.log"_s);
            if (log.open(QIODevice::Append))
                log.write(QByteArray(64, 'r'));
            log.close();
            // Picture n is added and picture n - 1 removed, so the pic folder keeps changing while
            // it is copied; at n = 0 the removal of -1.png finds nothing.
            writeBytes(api + u"pic/%1.png"_s.arg(n), QByteArray(2048, 'p'));
            QFile::remove(api + u"pic/%1.png"_s.arg(n - 1));
            ++rounds;
        }
    });
    // Eight backups, each to a fresh folder, give the race several chances; each archive must also
    // pass verify, so every file it holds must match its recorded checksum.
    for (int i = 0; i < 8; ++i) {
        QTemporaryDir stick;
        const StationBackup::Outcome out = StationBackup::backup(stick.path());
        EXPECT_TRUE(out.ok()) << i << ": " << out.error.toStdString();
        if (out.ok()) {
            EXPECT_TRUE(StationBackup::verify(out.archive).ok()) << i;
        }
    }
    stop = true;
    service.join();
    // More than eight rounds shows the service was still writing while the backups ran.
    EXPECT_GT(rounds.load(), 8) << "the service did not write during the backups";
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
    // Flips the lowest bit of the fifth byte from the end, inside the file contents at the end of
    // the archive, so only a per-file checksum can catch it.
    flipped[flipped.size() - 5] = static_cast<char>(flipped[flipped.size() - 5] ^ 0x01);
    QByteArray manifestFlipped = good;
    // Byte 60 lies in the manifest: the header takes 14 bytes of magic line, two 4-byte words and
    // a 32-byte hash, 54 bytes in all, so this is the manifest's seventh byte and the manifest
    // hash no longer matches.
    manifestFlipped[60] = static_cast<char>(manifestFlipped[60] ^ 0x20);
    // Each case holds the exact refusal expected; an empty error means only the opening of the
    // checksum message is checked. Cutting 100 bytes or stopping at byte 20 reads as incomplete,
    // one extra byte as the wrong length, and a PNG or an empty file as not a backup of this
    // station.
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
        // Every case writes over the same bad.lbk, then checks that the catalogue and files still
        // match what they were before the loop.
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
    // Half the archive, so this is the incomplete-file refusal again.
    writeBytes(bad, good.left(good.size() / 2));
    m_toasts->clear();
    FileDialog::setNextAnswer(bad);
    click(u"btnRestore");
    // A refusal at the first tap shows its reason as a toast and leaves the button on its first
    // label, with no confirmation asked.
    EXPECT_EQ(m_toasts->texts(), QStringList{u"备份文件已损坏（文件不完整），未恢复任何数据"_s});
    EXPECT_EQ(find<QAbstractButton>(u"btnRestore")->text(), u"恢复数据"_s);
    EXPECT_TRUE(m_host->calls.isEmpty());
    EXPECT_EQ(products(), productsNow);
}

namespace {
// A printed journal row with fixed class, unit and weight; the name repeats the code.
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
    // The id of the first sale is kept so the later void can refer to it.
    const qint64 first = j.begin(sale(u"1001"_s, u"6.8"_s, t), &error);
    j.begin(sale(u"1002"_s, u"3.5"_s, t.addSecs(60)), &error);
    const QString archive = backupViaButton();
    ASSERT_FALSE(archive.isEmpty());
    // The archive's own creation time, as verify reads it, is what the confirmation text quotes.
    const QString created = StationBackup::verify(archive).created;

    JournalRow v = sale(u"1001"_s, u"6.8"_s, t.addSecs(120));
    // A void made after the backup that points at a sale recorded before it.
    v.kind = u"void"_s;
    v.refId = first;
    j.begin(v, &error);
    j.begin(sale(u"1002"_s, u"7"_s, t.addSecs(180)), &error);
    // A refused label gets its own id and keeps its reason; error holds only the last call's
    // result, checked once here.
    const qint64 refused = j.refuse(sale(u"1001"_s, u"0"_s, t.addSecs(240)), u"价格为零"_s, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    m_station->sql(u"update pro_info set pro_name = '改'"_s);
    const QStringList productsChanged = products();

    FileDialog::setNextAnswer(archive);
    click(u"btnRestore");
    // Three rows were added after the backup: the void, the 7 sale and the refused one.
    EXPECT_EQ(
        find<QLabel>(u"lblBackupHint")->text(),
        u"将恢复 "_s + created +
            u" 的商品、图片、打印格式和设置；销售记录保留（备份后新增 3 条）。系统随后重新启动，再按一次“确认恢复”执行。"_s);
    click(u"btnRestore");
    EXPECT_EQ(m_host->calls, QStringList{u"restartStation"_s});
    EXPECT_NE(products(), productsChanged) << "the catalogue is the backup's";

    const JournalSummary s = j.summary(t.date(), t.date());
    EXPECT_EQ(s.sales, 2); // 1002 twice; 1001 was made void after the backup
    // The 6.8 sale of 1001 is voided, so the amount is 3.5 + 7 = 10.5.
    EXPECT_DOUBLE_EQ(s.amount, 10.5);
    EXPECT_EQ(s.voids, 1);
    EXPECT_EQ(s.refused, 1);
    EXPECT_TRUE(j.isVoided(first));
    EXPECT_EQ(j.row(refused)->reason, u"价格为零"_s);
    // The next id follows the refused row's, the highest ever given, so no id is reused after the
    // restore.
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
    // The journal is closed first so its file can be replaced while no connection holds it.
    SaleJournal::station().close();
    const QString journalFile = m_station->kavrix() + u"Data/journal.db"_s;
    // The WAL and shared-memory files beside it are removed, so the garbage file is all that is
    // left to open.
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

    // Called directly, without the button's first check, restore must still refuse on its own.
    const StationBackup::Outcome out = StationBackup::restore(archive);
    EXPECT_FALSE(out.ok());
    EXPECT_EQ(products(), productsNow);
    // The unreadable file itself is left byte for byte as it was.
    EXPECT_EQ(readAll(journalFile), garbage);
    EXPECT_TRUE(m_host->calls.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(m_station->kavrix() + u".restore-new"_s));
}

namespace {

// An archive in the station's format, made from the entries given (path, bytes) as they stand.
QByteArray archiveOf(const QList<std::pair<QString, QByteArray>>& entries) {
    QJsonArray files;
    QByteArray body;
    for (const auto& [path, bytes] : entries) {
        // Each file is listed with its path, size in bytes and hex SHA-256; its bytes go into the
        // body in the same order, with no separator.
        files.append(QJsonObject{
            {u"path"_s, path},
            {u"size"_s, bytes.size()},
            {u"sha256"_s,
             QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())}});
        body += bytes;
    }
    // Compact JSON; these exact bytes are what the header's hash covers.
    const QByteArray manifest = QJsonDocument(QJsonObject{{u"station"_s, u"lumora"_s},
                                                          {u"created"_s, u"2026-12-01 10:00:00"_s},
                                                          {u"files"_s, files}})
                                    .toJson(QJsonDocument::Compact);
    // The header is the magic line, format version 1 and the manifest length as big-endian 32-bit
    // words, then the raw 32-byte SHA-256 of the manifest.
    QByteArray out = "LUMORA-BACKUP\n";
    char word[4];
    qToBigEndian<quint32>(1, word);
    out.append(word, 4);
    qToBigEndian<quint32>(quint32(manifest.size()), word);
    out.append(word, 4);
    out += QCryptographicHash::hash(manifest, QCryptographicHash::Sha256);
    return out + manifest + body;
}

// Leaves about keep bytes free on the file system of folder.
void leaveFree(const QString& folder, qint64 keep) {
    QFile filler(folder + u"/filler"_s);
    // An earlier filler is removed first, so the free space measured includes the room it took.
    filler.remove();
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(QFile::encodeName(folder).constData(), &fs), 0);
    // f_bavail counts the blocks an unprivileged process may use, times the block size, which
    // gives the bytes a write can take.
    const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_bsize);
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    // Writes 4096-byte blocks, the last one shortened; when free space is already at or below
    // keep, nothing is written.
    for (qint64 left = free - keep; left > 0; left -= block.size())
        filler.write(block.constData(), std::min<qint64>(left, block.size()));
    filler.close();
}

} // namespace

// What a backup may not hold: names with control characters (a NUL would cut the name), a name
// that is a file and a folder at once, data bases that are not the station's. Refused before
// anything is swapped, with nothing written outside the folder it was asked to unpack into.
TEST_F(BackupTest, HostileArchivesAreRefusedBeforeAnythingIsSwapped) {
    const QByteArray catalogue = readAll(m_station->dbPath());
    ASSERT_FALSE(catalogue.isEmpty());
    // Bytes of 'x' alone, not a SQLite file.
    QByteArray notSqlite(4096, 'x');
    // A valid SQLite file whose only table is t, so it lacks pro_info.
    QByteArray foreignSqlite;
    {
        QTemporaryDir d;
        const QString path = d.filePath(u"other.db"_s);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"foreign"_s);
            db.setDatabaseName(path);
            ASSERT_TRUE(db.open());
            QSqlQuery(u"create table t(x)"_s, db);
        }
        QSqlDatabase::removeDatabase(u"foreign"_s);
        foreignSqlite = readAll(path);
    }
    const QString db = u"Data/tarkelin.db"_s;
    // Each refusal must contain its fragment and end with the phrase that nothing was restored; a
    // whole catalogue is included where the case is about another entry, so the refusal cannot
    // come from a missing catalogue.
    const struct {
        const char* what;
        QList<std::pair<QString, QByteArray>> entries;
        QString error;
    } cases[] = {
        {"NUL in a name", {{db, catalogue}, {u"商品图片/a\0b.png"_s, "x"_ba}}, u"清单有误"_s},
        {"line break in a name", {{db, catalogue}, {u"商品图片/a\nb.png"_s, "x"_ba}}, u"清单有误"_s},
        {"a file and a folder",
         {{db, catalogue}, {u"商品图片/a"_s, "x"_ba}, {u"商品图片/a/b.png"_s, "y"_ba}},
         u"清单有误：商品图片/a"_s},
        {"catalogue not SQLite", {{db, notSqlite}}, u"商品数据库不是完好的数据库"_s},
        {"catalogue of another program", {{db, foreignSqlite}}, u"商品数据库缺少数据表 pro_info"_s},
        {"journal not SQLite",
         {{db, catalogue}, {u"Data/journal.db"_s, notSqlite}},
         u"销售记录不是完好的数据库"_s},
        {"outside the folder", {{db, catalogue}, {u"商品图片/../../evil"_s, "x"_ba}}, u"清单有误"_s},
    };
    const QStringList productsNow = products();
    const QMap<QString, QByteArray> filesNow = filesOf(m_station->kavrix());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString bad = m_usb.path() + u"/bad.lbk"_s;
        writeBytes(bad, archiveOf(c.entries));
        const StationBackup::Outcome out = StationBackup::restore(bad);
        EXPECT_TRUE(out.error.contains(c.error)) << out.error.toStdString();
        EXPECT_TRUE(out.error.endsWith(u"未恢复任何数据"_s)) << out.error.toStdString();
        EXPECT_EQ(products(), productsNow);
        EXPECT_EQ(filesOf(m_station->kavrix()), filesNow);
        EXPECT_FALSE(QFileInfo::exists(m_station->kavrix() + u".restore-new"_s));
        // Checked at the station root as well, so a name that climbs out of the folder can leave
        // nothing there either.
        EXPECT_FALSE(QFileInfo::exists(m_station->root() + u"evil"_s));
    }
    // The same catalogue, whole, is taken: the checks refuse what is wrong, not what is unusual.
    writeBytes(m_usb.path() + u"/good.lbk"_s, archiveOf({{db, catalogue}}));
    EXPECT_TRUE(StationBackup::restore(m_usb.path() + u"/good.lbk"_s).ok());
}

// A stick that fills up at any point of the backup: "磁盘已满，备份未完成", and nothing on the stick
// that a restore could later trip over. With room again the backup is whole and verified.
TEST_F(BackupTest, AFullStickGivesNoArchiveAtAnyFillLevel) {
    // Six 300 x 300 pictures make the archive large enough that the fill levels below are far
    // apart in bytes.
    for (int i = 0; i < 6; ++i)
        writePng(picFolder() + u"大图%1.png"_s.arg(i), QColor::fromHsv(i * 50, 200, 200), {300, 300});
    const StationBackup::Outcome whole = StationBackup::backup(m_usb.path());
    ASSERT_TRUE(whole.ok()) << whole.error.toStdString();
    const qint64 size = QFileInfo(whole.archive).size();
    // This first backup only measures the archive's size; it is removed, and the small disk is
    // sized from it.
    QFile::remove(whole.archive);

    const QString stick = m_usb.path() + u"/stick"_s;
    // A small disk sized from the archive, so filling it is quick; the test is skipped when it
    // cannot be mounted.
    testsupport::SmallDisk disk(stick, int(size / 1024) + 256);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    // Free space from none up to 99 % of the archive's size: each backup must fail as a full disk,
    // leaving only the filler.
    for (const double share : {0.0, 0.1, 0.5, 0.9, 0.99}) {
        SCOPED_TRACE(share);
        leaveFree(stick, qint64(double(size) * share));
        const StationBackup::Outcome out = StationBackup::backup(stick);
        EXPECT_EQ(out.error, u"磁盘已满，备份未完成"_s);
        EXPECT_EQ(QDir(stick).entryList(QDir::Files | QDir::Hidden), QStringList{u"filler"_s});
    }
    // Through the button, as the owner reads it.
    leaveFree(stick, size / 2);
    FileDialog::setNextAnswer(stick);
    click(u"btnGdGn");
    click(u"btnBackup");
    EXPECT_EQ(find<QLabel>(u"lblBackupHint")->text(), u"磁盘已满，备份未完成"_s);

    QFile::remove(stick + u"/filler"_s);
    const StationBackup::Outcome out = StationBackup::backup(stick);
    ASSERT_TRUE(out.ok()) << out.error.toStdString();
    EXPECT_TRUE(StationBackup::verify(out.archive).ok());
    // No read permission for group or others on the archive made on this disk either.
    EXPECT_EQ(QFile(out.archive).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    // The sales export meets the same stick: "磁盘已满，导出未完成", and no file cut short.
    QFile::remove(out.archive);
    QString error;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 60; ++i)
        SaleJournal::station().begin(sale(u"1001"_s, u"6.8"_s, now.addSecs(-i)), &error);
    // With 0 or 4096 bytes free the 60-row export must fail as a full disk, and no partial
    // sales.csv may remain.
    for (const qint64 keep : {0, 4096}) {
        SCOPED_TRACE(keep);
        leaveFree(stick, keep);
        EXPECT_EQ(SaleJournal::station().exportCsv(now.date(), now.date(), stick + u"/sales.csv"_s),
                  u"磁盘已满，导出未完成"_s);
        EXPECT_EQ(QDir(stick).entryList(QDir::Files | QDir::Hidden), QStringList{u"filler"_s});
    }
}

namespace {

// Copies every entry, hidden ones included, keeping relative paths; QFile::copy does not
// overwrite, so the target is expected to be empty, as reset makes it.
void copyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(p);
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else
            QFile::copy(p, target);
    }
}

} // namespace

// Restores the archive named in the environment into the station folder named there, and is killed
// (SIGKILL, as a power cut) right after the step counted there. Runs only as the child of the
// test below.
TEST(BackupChild, RestoresUntilKilled) {
    const QString root = qEnvironmentVariable("TK_RESTORE_ROOT");
    if (root.isEmpty())
        GTEST_SKIP() << "only run as the child of BackupTest.ARestoreKilledAtAnyStepIsWholeAfterTheNextStart";
    // Points the app folder and the catalogue at the parent's station before anything is restored.
    setAppFolder(root);
    Catalogue::setDatabasePath(root + u"KAVRIX/Data/tarkelin.db"_s);
    const int killAt = qEnvironmentVariableIntValue("TK_RESTORE_KILL_AT");
    int steps = 0;
    // Each step is printed and flushed at once, so the parent still reads it after SIGKILL ends
    // the process; killAt 0 never equals the count, which starts at 1, so it gives an
    // uninterrupted run.
    StationBackup::setStepHook([&](const QString& step) {
        std::printf("%s\n", step.toUtf8().constData());
        std::fflush(stdout);
        if (++steps == killAt)
            ::raise(SIGKILL);
    });
    const StationBackup::Outcome out = StationBackup::restore(qEnvironmentVariable("TK_RESTORE_ARCHIVE"));
    ASSERT_TRUE(out.ok()) << out.error.toStdString();
    // Printed only when restore returned, so its absence tells the parent the child was killed.
    std::printf("completed\n");
}

// A restore killed between any two of its steps, then the station's start: the shop's data is
// wholly the backup's or wholly what it was, never a mix; the copy an earlier restore kept stays
// until the new restore is complete; nothing is left half-way.
TEST_F(BackupTest, ARestoreKilledAtAnyStepIsWholeAfterTheNextStart) {
    const QString archive = backupViaButton();
    ASSERT_FALSE(archive.isEmpty());
    // The shop changes everything after the backup; an earlier restore left its copy.
    m_station->sql(u"update pro_info set pro_name = '改'"_s);
    writePng(picFolder() + u"1003.png"_s, Qt::blue);
    writeBytes(m_station->kavrix() + u"打印格式/预包装.fr3"_s, "<report>改</report>\n"_ba);
    writeBytes(m_station->iniPath(), "[SYS]\r\nTMC_QZ=29\r\n"_ba);
    // A copy kept by an earlier restore, so the test can tell when it is replaced.
    QDir().mkpath(m_station->kavrix() + u".restore-old"_s);
    writeBytes(m_station->kavrix() + u".restore-old/earlier"_s, "kept by an earlier restore"_ba);
    // Both databases are closed so that pristine holds complete files and the child can open them.
    Catalogue::close();
    SaleJournal::station().close();
    const QString kavrix = m_station->kavrix();
    const QString pristine = m_usb.path() + u"/pristine"_s;
    copyTree(kavrix, pristine);

    // Reads products, classes and files, then closes the catalogue again so the next child or
    // finishInterruptedRestore finds it closed.
    const auto shopData = [&] {
        QStringList data = products() + classes();
        const QMap<QString, QByteArray> files = filesOf(kavrix);
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            data << it.key() + u'=' + QString::fromLatin1(it.value().toHex());
        Catalogue::close();
        return data;
    };
    const QStringList before = shopData();
    const auto runChild = [&](int killAt) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TK_RESTORE_ROOT"_s, m_station->root());
        env.insert(u"TK_RESTORE_ARCHIVE"_s, archive);
        env.insert(u"TK_RESTORE_KILL_AT"_s, QString::number(killAt));
        child.setProcessEnvironment(env);
        // Runs this same test binary filtered to BackupChild, so the child uses the real restore
        // with the step hook.
        child.start(QCoreApplication::applicationFilePath(), {u"--gtest_filter=BackupChild.*"_s});
        EXPECT_TRUE(child.waitForFinished(60000));
        // The lines include gtest's own output as well as the step names printed by the hook.
        return QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    };
    const auto reset = [&] {
        QDir(kavrix).removeRecursively();
        copyTree(pristine, kavrix);
    };

    // Uninterrupted: what a whole restore gives.
    QStringList said = runChild(0);
    ASSERT_TRUE(said.contains(u"completed"_s)) << said.join(u' ').toStdString();
    const QStringList after = shopData();
    ASSERT_NE(after, before);
    // With [ RUN at index 2 and done at index 9, steps is 7: the six step lines at 3 to 8 and done
    // itself.
    qsizetype run = 0;
    while (run < said.size() && !said[run].startsWith(u"[ RUN"_s))
        ++run;
    const int steps = int(said.indexOf(u"done"_s) - run);
    // More than six steps, so the loop below covers a real sequence of kill points.
    ASSERT_GT(steps, 6);

    // Each kill point starts from the pristine copy, so no run sees what an earlier one left.
    for (int killAt = 1; killAt <= steps; ++killAt) {
        reset();
        said = runChild(killAt);
        SCOPED_TRACE(said.join(u' ').toStdString());
        ASSERT_FALSE(said.contains(u"completed"_s));
        // Once "state written" is printed the restore counts as committed and must end as the
        // backup's data; killed before it, the data must be as it was.
        const bool committed = said.contains(u"state written"_s);
        // The next start.
        EXPECT_EQ(StationBackup::finishInterruptedRestore(), QString());
        EXPECT_EQ(shopData(), committed ? after : before);
        for (const QString& leftover : {u".restore-new"_s, u".restore-moving"_s, u".restore-state"_s})
            EXPECT_FALSE(QFileInfo::exists(kavrix + leftover)) << leftover.toStdString();
        if (committed) {
            // The data replaced is the copy kept now; the earlier one went only after completion.
            EXPECT_TRUE(QFileInfo::exists(kavrix + u".restore-old/Data/tarkelin.db"_s));
            EXPECT_FALSE(QFileInfo::exists(kavrix + u".restore-old/earlier"_s));
        } else {
            EXPECT_EQ(readAll(kavrix + u".restore-old/earlier"_s), "kept by an earlier restore"_ba);
        }
    }
}
