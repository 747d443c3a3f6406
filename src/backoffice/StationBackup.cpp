#include "backoffice/StationBackup.h"

#include "base/AppFolder.h"
#include "base/DateText.h"
#include "base/SafeFile.h"
#include "catalogue/Catalogue.h"
#include "journal/SaleJournal.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace StationBackup {

namespace {

constexpr char kMagic[] = "LUMORA-BACKUP\n";
constexpr qsizetype kMagicSize = sizeof(kMagic) - 1;
constexpr quint32 kVersion = 1;
constexpr qsizetype kHeaderSize = kMagicSize + 4 + 4 + 32;
constexpr quint32 kMaxManifest = 64u << 20;
constexpr qint64 kChunk = 1 << 20;

const QString kCatalogue = u"Data/tarkelin.db"_s;
const QString kJournal = u"Data/journal.db"_s;
const QString kSettings = u"sys/tarkelin.ini"_s;
const QString kPictures = u"商品图片"_s;
const QString kTemplates = u"打印格式"_s;

QString kavrix() {
    return fGetAppPath(u"KAVRIX"_s);
}

QString damaged(const QString& why) {
    return u"备份文件已损坏（"_s + why + u"），未恢复任何数据"_s;
}

// Only what a backup writes may come back: the two data bases, the settings file and files
// below the picture and template folders, by plain relative names.
bool isAllowedPath(const QString& path) {
    if (path == kCatalogue || path == kJournal || path == kSettings)
        return true;
    const QStringList parts = path.split(u'/');
    if (parts.size() < 2 || (parts[0] != kPictures && parts[0] != kTemplates))
        return false;
    for (const QString& p : parts)
        if (p.isEmpty() || p == u"."_s || p == u".."_s || p.contains(u'\\'))
            return false;
    return true;
}

// A consistent copy of an SQLite file taken through SQLite itself, while others may write to it.
QString snapshot(const QString& source, const QString& target) {
    const QString name = u"tk_backup_snapshot"_s;
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(source);
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=10000"_s);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QString literal = target;
            literal.replace(u"'"_s, u"''"_s);
            QSqlQuery q(db);
            if (!q.exec(u"VACUUM INTO '"_s + literal + u"'"_s))
                error = q.lastError().text();
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

void addTree(const QString& root, const QString& folder, QStringList& paths) {
    QDirIterator it(root + folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    QStringList found;
    while (it.hasNext())
        found << folder + u'/' + QDir(root + folder).relativeFilePath(it.next());
    found.sort();
    paths << found;
}

QByteArray hashFile(QFile& f, qint64 size, QIODevice* copyTo, QString& error) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    qint64 left = size;
    while (left > 0) {
        const QByteArray chunk = f.read(qMin(left, kChunk));
        if (chunk.isEmpty()) {
            error = u"文件不完整"_s;
            return {};
        }
        h.addData(chunk);
        if (copyTo && copyTo->write(chunk) != chunk.size()) {
            error = writeFailureText(0, copyTo->errorString());
            return {};
        }
        left -= chunk.size();
    }
    return h.result();
}

struct Entry {
    QString path;
    qint64 size = 0;
    QByteArray sha256;
};

// Reads the archive from its start; with stage set, every file goes below stage as well (only the
// journal when onlyJournal).
Outcome readArchive(const QString& archive, const QString& stage, bool onlyJournal = false) {
    Outcome out;
    QFile f(archive);
    if (!f.open(QIODevice::ReadOnly)) {
        out.error = u"无法打开备份文件："_s + f.errorString();
        return out;
    }
    const QByteArray header = f.read(kHeaderSize);
    if (!header.startsWith(QByteArray(kMagic, kMagicSize))) {
        out.error = u"这不是本站的备份文件，未恢复任何数据"_s;
        return out;
    }
    if (header.size() < kHeaderSize)
        return {damaged(u"文件不完整"_s)};
    const quint32 version = qFromBigEndian<quint32>(header.constData() + kMagicSize);
    if (version != kVersion) {
        out.error = u"备份文件的格式版本%1不受支持，未恢复任何数据"_s.arg(version);
        return out;
    }
    const quint32 manifestSize = qFromBigEndian<quint32>(header.constData() + kMagicSize + 4);
    if (manifestSize == 0 || manifestSize > kMaxManifest)
        return {damaged(u"清单长度不对"_s)};
    const QByteArray manifest = f.read(manifestSize);
    if (manifest.size() != static_cast<qsizetype>(manifestSize))
        return {damaged(u"文件不完整"_s)};
    if (QCryptographicHash::hash(manifest, QCryptographicHash::Sha256) != header.right(32))
        return {damaged(u"清单校验不符"_s)};
    const QJsonObject m = QJsonDocument::fromJson(manifest).object();
    if (m.value(u"station"_s).toString() != u"lumora"_s)
        return {u"这不是本站的备份文件，未恢复任何数据"_s};
    out.created = m.value(u"created"_s).toString();

    QList<Entry> entries;
    qint64 total = 0;
    for (const QJsonValue& v : m.value(u"files"_s).toArray()) {
        const QJsonObject o = v.toObject();
        Entry e{o.value(u"path"_s).toString(), o.value(u"size"_s).toInteger(-1),
                QByteArray::fromHex(o.value(u"sha256"_s).toString().toLatin1())};
        if (!isAllowedPath(e.path) || out.files.contains(e.path) || e.size < 0 || e.sha256.size() != 32)
            return {damaged(u"清单有误："_s + e.path)};
        out.files << e.path;
        total += e.size;
        entries << e;
    }
    if (!out.files.contains(kCatalogue))
        return {damaged(u"缺少商品数据库"_s)};
    // Truncated or with something added: the size alone says so before any file is read.
    if (f.size() != kHeaderSize + manifestSize + total)
        return {damaged(f.size() < kHeaderSize + manifestSize + total ? u"文件不完整"_s : u"文件长度不对"_s)};

    for (const Entry& e : entries) {
        QString error;
        QFile copy;
        if (!stage.isEmpty() && (!onlyJournal || e.path == kJournal)) {
            const QString target = stage + e.path;
            QDir().mkpath(QFileInfo(target).absolutePath());
            copy.setFileName(target);
            if (!copy.open(QIODevice::WriteOnly)) {
                out.error = u"无法写入："_s + copy.errorString();
                return out;
            }
        }
        const QByteArray sum = hashFile(f, e.size, copy.isOpen() ? &copy : nullptr, error);
        if (!error.isEmpty())
            return {copy.isOpen() ? error : damaged(error)};
        if (copy.isOpen() && (!copy.flush() || copy.error() != QFileDevice::NoError))
            return {writeFailureText(0, copy.errorString())};
        if (sum != e.sha256)
            return {damaged(u"校验不符："_s + e.path)};
    }
    return out;
}

// The station's journal's rows go into the backup's copy below stage; counted in out.
bool mergeJournal(const QString& stage, Outcome& out) {
    const QString current = kavrix() + kJournal;
    if (!out.files.contains(kJournal)) {
        // The station's journal stays as it is: all of it is kept.
        if (!QFileInfo::exists(current))
            return true;
        const QString name = u"tk_restore_count"_s;
        QString error;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
            db.setDatabaseName(current);
            db.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"_s);
            QSqlQuery q;
            if (!db.open())
                error = db.lastError().text();
            else if (q = QSqlQuery(db); q.exec(u"select count(*) from sale_journal"_s) && q.next())
                out.salesKept = q.value(0).toInt();
            else if (!q.lastError().databaseText().contains(u"no such table"_s))
                error = q.lastError().text();
        }
        QSqlDatabase::removeDatabase(name);
        if (!error.isEmpty()) {
            out.error = u"现有销售记录无法读取（"_s + error + u"），未恢复任何数据"_s;
            return false;
        }
        return true;
    }
    const SaleJournal::Merge m = SaleJournal::mergeInto(stage + kJournal, current);
    if (!m.error.isEmpty()) {
        out.error = u"现有销售记录无法读取（"_s + m.error + u"），未恢复任何数据"_s;
        return false;
    }
    out.salesKept = m.added;
    out.salesRecovered = m.recovered;
    return true;
}

} // namespace

Outcome backup(const QString& folder) {
    Outcome out;
    const QString root = kavrix();
    QTemporaryDir snap(root + u".backup-XXXXXX"_s);
    if (!snap.isValid())
        return {u"无法创建临时目录："_s + snap.errorString()};
    // The data bases first: their copies are what the archive carries.
    QStringList paths;
    QHash<QString, QString> sourceOf;
    for (const QString& db : {kCatalogue, kJournal}) {
        if (!QFileInfo::exists(root + db)) {
            if (db == kCatalogue)
                return {u"商品数据库不存在："_s + root + db};
            continue;
        }
        const QString copy = snap.path() + u'/' + QFileInfo(db).fileName();
        if (const QString error = snapshot(root + db, copy); !error.isEmpty())
            return {u"无法复制数据库："_s + error};
        paths << db;
        sourceOf.insert(db, copy);
    }
    if (QFileInfo::exists(root + kSettings))
        paths << kSettings;
    addTree(root, kPictures, paths);
    addTree(root, kTemplates, paths);

    // Hash every file first; the manifest goes before the bytes.
    QJsonArray files;
    for (const QString& p : paths) {
        QFile f(sourceOf.value(p, root + p));
        if (!f.open(QIODevice::ReadOnly))
            return {u"无法读取 "_s + p + u"："_s + f.errorString()};
        QString error;
        const QByteArray sum = hashFile(f, f.size(), nullptr, error);
        if (!error.isEmpty())
            return {u"无法读取 "_s + p};
        files.append(QJsonObject{
            {u"path"_s, p}, {u"size"_s, f.size()}, {u"sha256"_s, QString::fromLatin1(sum.toHex())}});
    }
    out.created = nowText();
    const QByteArray manifest =
        QJsonDocument(
            QJsonObject{{u"station"_s, u"lumora"_s}, {u"created"_s, out.created}, {u"files"_s, files}})
            .toJson(QJsonDocument::Compact);

    QDir().mkpath(folder);
    out.archive = QDir(folder).absoluteFilePath(u"lumora-backup-"_s +
                                                QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s) +
                                                QString::fromUtf16(kSuffix));
    QSaveFile a(out.archive);
    if (!a.open(QIODevice::WriteOnly))
        return {u"无法写入备份文件："_s + a.errorString()};
    restrictToOwner(a); // the settings in it hold the owner's PIN
    QByteArray header(kMagic, kMagicSize);
    char word[4];
    qToBigEndian<quint32>(kVersion, word);
    header.append(word, 4);
    qToBigEndian<quint32>(static_cast<quint32>(manifest.size()), word);
    header.append(word, 4);
    header.append(QCryptographicHash::hash(manifest, QCryptographicHash::Sha256));
    a.write(header);
    a.write(manifest);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QJsonObject o = files[i].toObject();
        QFile f(sourceOf.value(paths[i], root + paths[i]));
        QString error;
        // A picture changed between hashing and copying would make a damaged archive.
        if (!f.open(QIODevice::ReadOnly) || hashFile(f, o.value(u"size"_s).toInteger(), &a, error).toHex() !=
                                                o.value(u"sha256"_s).toString().toLatin1()) {
            a.cancelWriting();
            return {error.isEmpty() ? u"备份期间文件有变化，请重试："_s + paths[i] : error};
        }
    }
    if (!a.commit())
        return {u"无法写入备份文件："_s + writeFailureText(0, a.errorString())};
    out.files = paths;
    return out;
}

Outcome verify(const QString& archive) {
    return readArchive(archive, {});
}

Outcome preview(const QString& archive) {
    QTemporaryDir check(kavrix() + u".restore-check-XXXXXX"_s);
    if (!check.isValid())
        return {u"无法创建临时目录："_s + check.errorString()};
    const QString stage = check.path() + u'/';
    Outcome out = readArchive(archive, stage, true);
    if (out.ok())
        mergeJournal(stage, out);
    return out;
}

Outcome restore(const QString& archive) {
    const QString root = kavrix();
    const QString stage = root + u".restore-new/"_s;
    const QString old = root + u".restore-old/"_s;
    QDir(stage).removeRecursively();
    if (!QDir().mkpath(stage))
        return {u"无法创建目录 "_s + stage};
    Outcome out = readArchive(archive, stage);
    if (!out.ok()) {
        QDir(stage).removeRecursively();
        return out;
    }
    QDir().mkpath(stage + kPictures);
    QDir().mkpath(stage + kTemplates);
    // The journal is read and written by nobody else from here on: the station's rows go into the
    // backup's copy, which then takes the journal's place like every other unit.
    SaleJournal::station().close();
    if (!mergeJournal(stage, out)) {
        QDir(stage).removeRecursively();
        return out;
    }

    // What is put in place, one rename each; a data base takes its side files with it, so that
    // no write-ahead log of the old data is ever read with the new.
    QStringList units = {kCatalogue, kPictures, kTemplates};
    if (out.files.contains(kJournal))
        units << kJournal;
    if (out.files.contains(kSettings))
        units << kSettings;

    Catalogue::close();
    QDir(old).removeRecursively();
    QList<QPair<QString, QString>> done; // from, to: undone backwards on failure
    const auto move = [&](const QString& from, const QString& to) {
        if (!QFileInfo::exists(from))
            return true;
        QDir().mkpath(QFileInfo(to).absolutePath());
        if (!QDir().rename(from, to))
            return false;
        done.append({from, to});
        return true;
    };
    bool ok = true;
    for (const QString& u : units) {
        const bool isDb = u.endsWith(u".db"_s);
        for (const QString& side :
             isDb ? QStringList{QString(), u"-wal"_s, u"-shm"_s, u"-journal"_s} : QStringList{QString()})
            ok = ok && move(root + u + side, old + u + side);
        ok = ok && move(stage + u, root + u);
        if (!ok)
            break;
    }
    if (!ok) {
        for (auto it = done.crbegin(); it != done.crend(); ++it)
            QDir().rename(it->second, it->first);
        QDir(stage).removeRecursively();
        out.error = u"无法替换现有数据，已保留原数据"_s;
        return out;
    }
    QDir(stage).removeRecursively();
    return out;
}

} // namespace StationBackup
