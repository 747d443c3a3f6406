#include "backoffice/StationBackup.h"

#include "base/AppFolder.h"
#include "base/DateText.h"
#include "base/EngineText.h"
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
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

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
// What the recognition service has learned from the shop's sales (examples, its product list,
// the goods' pictures, the ranks): worth as much as the catalogue after months of selling.
const QString kLearned = u"oculon/api"_s;

QString kavrix() {
    return fGetAppPath(u"KAVRIX"_s);
}

QString damaged(const QString& why) {
    return u"备份文件已损坏（"_s + why + u"），未恢复任何数据"_s;
}

// Only what a backup writes may come back: the two data bases, the settings file and files
// below the picture and template folders, by plain relative names.
bool isAllowedPath(const QString& path) {
    // A NUL would cut the name where the system reads it; other control characters have no place
    // in a file name the station wrote.
    for (QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Format ||
            c.isSurrogate() || c.category() == QChar::Other_NotAssigned)
            return false;
    if (path == kCatalogue || path == kJournal || path == kSettings)
        return true;
    const QStringList parts = path.split(u'/');
    const bool learned = path.startsWith(kLearned + u'/') && parts.size() > 2;
    if (!learned && (parts.size() < 2 || (parts[0] != kPictures && parts[0] != kTemplates)))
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

QByteArray hashFile(QFile& f, qint64 size, SafeWriter* copyTo, QString& error) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    qint64 left = size;
    while (left > 0) {
        const QByteArray chunk = f.read(qMin(left, kChunk));
        if (chunk.isEmpty()) {
            error = u"文件不完整"_s;
            return {};
        }
        h.addData(chunk);
        if (copyTo && !copyTo->write(chunk)) {
            error = copyTo->error();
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
// two data bases when onlyDataBases).
Outcome readArchive(const QString& archive, const QString& stage, bool onlyDataBases = false) {
    Outcome out;
    QFile f(archive);
    if (!f.open(QIODevice::ReadOnly)) {
        out.error = u"无法打开备份文件："_s + engineErrorText(f.errorString());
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
        // No entry is larger than the whole archive: the sizes can then be added without overflow.
        if (e.size > f.size())
            return {damaged(u"文件不完整"_s)};
        if (!isAllowedPath(e.path) || out.files.contains(e.path) || e.size < 0 || e.sha256.size() != 32)
            return {damaged(u"清单有误："_s + e.path)};
        out.files << e.path;
        total += e.size;
        entries << e;
    }
    if (!out.files.contains(kCatalogue))
        return {damaged(u"缺少商品数据库"_s)};
    // A name that is a file and a folder at once cannot be unpacked as the manifest says.
    const QSet<QString> names(out.files.cbegin(), out.files.cend());
    for (const QString& path : std::as_const(out.files))
        for (qsizetype slash = path.indexOf(u'/'); slash > 0; slash = path.indexOf(u'/', slash + 1))
            if (names.contains(path.left(slash)))
                return {damaged(u"清单有误："_s + path.left(slash))};
    // Truncated or with something added: the size alone says so before any file is read.
    if (f.size() != kHeaderSize + manifestSize + total)
        return {damaged(f.size() < kHeaderSize + manifestSize + total ? u"文件不完整"_s : u"文件长度不对"_s)};

    for (const Entry& e : entries) {
        QString error;
        std::optional<SafeWriter> copy;
        if (!stage.isEmpty() && (!onlyDataBases || e.path == kJournal || e.path == kCatalogue)) {
            const QString target = stage + e.path;
            QDir().mkpath(QFileInfo(target).absolutePath());
            if (!copy.emplace(target, FileAccess::OwnerOnly).open())
                return {u"无法写入："_s + copy->error()};
        }
        const QByteArray sum = hashFile(f, e.size, copy ? &*copy : nullptr, error);
        if (!error.isEmpty())
            return {copy ? error : damaged(error)};
        if (sum != e.sha256)
            return {damaged(u"校验不符："_s + e.path)};
        if (copy && !copy->commit())
            return {copy->error()};
    }
    return out;
}

// A data base of the archive, unpacked below stage, must be an intact SQLite file, and the
// catalogue must hold the station's tables: the station could not start on anything else.
QString checkDataBase(const QString& file, const QStringList& tables) {
    const QString name = u"tk_restore_check"_s;
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(file);
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        QSqlQuery q;
        if (!db.open()) {
            error = u"无法打开"_s;
        } else if (q = QSqlQuery(db);
                   !q.exec(u"pragma quick_check"_s) || !q.next() || q.value(0).toString() != u"ok"_s) {
            error = u"不是完好的数据库"_s;
        } else {
            q.finish();
            for (const QString& table : tables) {
                q.prepare(u"select count(*) from sqlite_master where type = 'table' and name = ?"_s);
                q.addBindValue(table);
                if (!q.exec() || !q.next() || q.value(0).toInt() != 1) {
                    error = u"缺少数据表 "_s + table;
                    break;
                }
            }
        }
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

QString checkDataBases(const QString& stage, const QStringList& files) {
    if (files.contains(kCatalogue))
        if (const QString why = checkDataBase(stage + kCatalogue, {u"pro_info"_s, u"pro_cls_info"_s});
            !why.isEmpty())
            return damaged(u"商品数据库"_s + why);
    if (files.contains(kJournal) && QFileInfo::exists(stage + kJournal))
        if (const QString why = checkDataBase(stage + kJournal, {}); !why.isEmpty())
            return damaged(u"销售记录"_s + why);
    return {};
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

// --- the restore's own journal --------------------------------------------------------------
//
// A restore puts the staged data in place one unit after the other. Before the first rename it
// writes the list of units to .restore-state; from then on the staged data is whole and checked,
// and an interrupted restore is finished forwards at the next start (finishInterruptedRestore).
// The data replaced goes to .restore-moving; only when every unit is in place does it become
// .restore-old, replacing the copy an earlier restore kept.

const QString kStage = u".restore-new/"_s;
const QString kMoving = u".restore-moving/"_s;
const QString kOld = u".restore-old/"_s;
const QString kState = u".restore-state"_s;
const QString kSwapping = u"swap"_s;
const QString kFinishing = u"finish"_s;

std::function<void(const QString&)> g_stepHook;

void step(const QString& what) {
    if (g_stepHook)
        g_stepHook(what);
}

// Makes a rename or a new file in folder survive a power cut.
void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString writeState(const QString& root, const QStringList& lines) {
    const QString error = replaceFile(root + kState, lines.join(u'\n').toUtf8() + '\n');
    syncFolder(root);
    return error;
}

QStringList readState(const QString& root) {
    QFile f(root + kState);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QStringList sideFiles(const QString& unit) {
    return unit.endsWith(u".db"_s) ? QStringList{u"-wal"_s, u"-shm"_s, u"-journal"_s, QString()}
                                   : QStringList{QString()};
}

bool moveTo(const QString& from, const QString& to) {
    if (!QFileInfo::exists(from))
        return true;
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QDir().rename(from, to);
}

// One unit in place: the data it replaces (with a data base's side files, so that no write-ahead
// log of the old data is ever read with the new) to .restore-moving, then the staged unit. Safe to
// repeat after an interruption at any point: a unit whose staged copy is gone is in place.
bool swapUnit(const QString& root, const QString& unit) {
    if (!QFileInfo::exists(root + kStage + unit))
        return true;
    for (const QString& side : sideFiles(unit)) {
        if (QFileInfo::exists(root + kMoving + unit + side))
            continue; // moved before the interruption
        if (!moveTo(root + unit + side, root + kMoving + unit + side))
            return false;
        step(u"moved "_s + unit + side);
    }
    if (!moveTo(root + kStage + unit, root + unit))
        return false;
    step(u"placed "_s + unit);
    return true;
}

// Puts a unit back as it was before swapUnit, after a rename failed while the station runs.
void unswapUnit(const QString& root, const QString& unit) {
    if (!QFileInfo::exists(root + kStage + unit))
        moveTo(root + unit, root + kStage + unit);
    for (const QString& side : sideFiles(unit))
        moveTo(root + kMoving + unit + side, root + unit + side);
}

QString finishRestore(const QString& root) {
    if (const QString error = writeState(root, {kFinishing}); !error.isEmpty())
        return error;
    step(u"finishing"_s);
    if (QFileInfo::exists(root + kMoving)) {
        // Only now, with everything of the new restore in place, may the earlier copy go.
        QDir(root + kOld).removeRecursively();
        step(u"old removed"_s);
        if (!QDir().rename(root + kMoving, root + kOld))
            return u"无法保留被替换的数据"_s;
        step(u"old kept"_s);
    }
    QDir(root + kStage).removeRecursively();
    QFile::remove(root + kState);
    syncFolder(root);
    step(u"done"_s);
    return {};
}

// Temporary copies that a killed backup or a killed check left behind.
void removeLeftovers(const QString& root) {
    const QDir dir(root);
    for (const QString& name : dir.entryList({u".backup-*"_s, u".restore-check-*"_s},
                                             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        QDir(root + name).removeRecursively();
}

} // namespace

Outcome backup(const QString& folder) {
    Outcome out;
    const QString root = kavrix();
    QTemporaryDir snap(root + u".backup-XXXXXX"_s);
    if (!snap.isValid())
        return {u"无法创建临时目录："_s + engineErrorText(snap.errorString())};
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
            return {u"无法复制数据库："_s + engineErrorText(error)};
        paths << db;
        sourceOf.insert(db, copy);
    }
    if (QFileInfo::exists(root + kSettings))
        paths << kSettings;
    addTree(root, kPictures, paths);
    addTree(root, kTemplates, paths);
    // The recognition service writes its folder while the station runs (a snapshot replaced, a
    // journal appended, goods pictures added and removed): it is copied aside first and the
    // archive is made from the copies. A file gone between listing and copying was a snapshot's
    // temporary or a forgotten example's picture, and is left out.
    QStringList learned;
    addTree(root, kLearned, learned);
    for (const QString& p : learned) {
        const QString copy = snap.path() + u"/learned/"_s + p;
        QDir().mkpath(QFileInfo(copy).path());
        if (QFile::copy(root + p, copy)) {
            paths << p;
            sourceOf.insert(p, copy);
        } else if (QFileInfo::exists(root + p)) {
            return {u"无法读取 "_s + p};
        }
    }

    // Hash every file first; the manifest goes before the bytes.
    QJsonArray files;
    for (const QString& p : paths) {
        QFile f(sourceOf.value(p, root + p));
        if (!f.open(QIODevice::ReadOnly))
            return {u"无法读取 "_s + p + u"："_s + engineErrorText(f.errorString())};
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
    const auto failed = [&out](const SafeWriter& a) {
        return Outcome{a.diskFull() ? u"磁盘已满，备份未完成"_s
                                    : u"无法写入备份文件："_s + engineErrorText(a.error())};
    };
    SafeWriter a(out.archive, FileAccess::OwnerOnly); // the settings in it hold the owner's PIN
    if (!a.open())
        return failed(a);
    QByteArray header(kMagic, kMagicSize);
    char word[4];
    qToBigEndian<quint32>(kVersion, word);
    header.append(word, 4);
    qToBigEndian<quint32>(static_cast<quint32>(manifest.size()), word);
    header.append(word, 4);
    header.append(QCryptographicHash::hash(manifest, QCryptographicHash::Sha256));
    if (!a.write(header) || !a.write(manifest))
        return failed(a);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QJsonObject o = files[i].toObject();
        QFile f(sourceOf.value(paths[i], root + paths[i]));
        QString error;
        if (!f.open(QIODevice::ReadOnly))
            return {u"无法读取 "_s + paths[i] + u"："_s + engineErrorText(f.errorString())};
        const QByteArray sum = hashFile(f, o.value(u"size"_s).toInteger(), &a, error);
        if (!a.error().isEmpty())
            return failed(a);
        // A picture changed between hashing and copying would make a damaged archive.
        if (!error.isEmpty() || sum.toHex() != o.value(u"sha256"_s).toString().toLatin1())
            return {u"备份期间文件有变化，请重试："_s + paths[i]};
    }
    if (!a.commit())
        return failed(a);
    // Read back from the stick: what the owner takes home must restore.
    if (const Outcome check = verify(out.archive); !check.ok()) {
        QFile::remove(out.archive);
        return {u"备份文件写入后校验不符，备份未完成："_s + check.error};
    }
    out.files = paths;
    return out;
}

Outcome verify(const QString& archive) {
    return readArchive(archive, {});
}

Outcome unpack(const QString& archive, const QString& folder) {
    const QString stage = QDir(folder).absolutePath() + u'/';
    Outcome out = readArchive(archive, stage);
    if (out.ok())
        out.error = checkDataBases(stage, out.files);
    return out;
}

Outcome preview(const QString& archive) {
    QTemporaryDir check(kavrix() + u".restore-check-XXXXXX"_s);
    if (!check.isValid())
        return {u"无法创建临时目录："_s + engineErrorText(check.errorString())};
    const QString stage = check.path() + u'/';
    Outcome out = readArchive(archive, stage, true);
    if (out.ok())
        out.error = checkDataBases(stage, out.files);
    if (out.ok())
        mergeJournal(stage, out);
    return out;
}

Outcome restore(const QString& archive) {
    const QString root = kavrix();
    // Whatever an earlier restore left unfinished is finished first: its staged data is whole.
    if (const QString error = finishInterruptedRestore(); !error.isEmpty())
        return {error};
    const QString stage = root + kStage;
    QDir(stage).removeRecursively();
    if (!QDir().mkpath(stage))
        return {u"无法创建目录 "_s + stage};
    Outcome out = unpack(archive, stage);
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
    step(u"staged"_s);

    // What is put in place, one rename each.
    QStringList units = {kCatalogue, kPictures, kTemplates};
    // An archive without learned examples (older, or of a station that had learned nothing)
    // leaves the service's as they are.
    if (std::any_of(out.files.cbegin(), out.files.cend(),
                    [](const QString& f) { return f.startsWith(kLearned + u'/'); }))
        units << kLearned;
    if (out.files.contains(kJournal))
        units << kJournal;
    if (out.files.contains(kSettings))
        units << kSettings;

    Catalogue::close();
    QDir(root + kMoving).removeRecursively();
    if (const QString error = writeState(root, QStringList{kSwapping} + units); !error.isEmpty()) {
        QDir(stage).removeRecursively();
        return {u"无法开始恢复："_s + error + u"，已保留原数据"_s};
    }
    step(u"state written"_s);
    qsizetype placed = 0;
    for (; placed < units.size(); ++placed)
        if (!swapUnit(root, units[placed]))
            break;
    if (placed < units.size()) {
        for (qsizetype i = placed; i >= 0; --i)
            unswapUnit(root, units[i]);
        QDir(root + kMoving).removeRecursively();
        QDir(stage).removeRecursively();
        QFile::remove(root + kState);
        out.error = u"无法替换现有数据，已保留原数据"_s;
        return out;
    }
    syncFolder(root);
    syncFolder(root + u"Data"_s);
    if (const QString error = finishRestore(root); !error.isEmpty())
        out.error = u"数据已恢复，但"_s + error;
    return out;
}

QString finishInterruptedRestore() {
    const QString root = kavrix();
    removeLeftovers(root);
    const QStringList state = readState(root);
    if (state.isEmpty()) {
        // Killed while unpacking: nothing was replaced, and the half-unpacked copy is of no use.
        QDir(root + kStage).removeRecursively();
        QDir(root + kMoving).removeRecursively();
        return {};
    }
    if (state.first() == kSwapping) {
        for (const QString& unit : state.mid(1)) {
            if (!isAllowedPath(unit) && unit != kPictures && unit != kTemplates && unit != kLearned)
                return u"恢复记录有误，请联系维护人员"_s;
            if (!swapUnit(root, unit))
                return u"上次中断的恢复无法完成：无法替换 "_s + unit;
        }
        syncFolder(root);
    }
    if (const QString error = finishRestore(root); !error.isEmpty())
        return u"上次中断的恢复无法完成："_s + error;
    return {};
}

void setStepHook(std::function<void(const QString&)> hook) {
    g_stepHook = std::move(hook);
}

} // namespace StationBackup
