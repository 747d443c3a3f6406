/*
 * Keeps the rows and outcomes that could not reach the journal in one file of compact JSON lines,
 * the entries ending at the first zero byte. reserve() gives the file zeroed space up front,
 * append() writes each new line over the first zero byte and syncs it, and clear() zeroes the
 * entries again instead of truncating, so the reserved space stays the file's. entries() reads the
 * whole file back up to that zero byte, parsing each line and skipping the ones that do not check
 * out. The path is the only state, so every call reads the file afresh.
 */
#include "journal/JournalFallback.h"

#include "base/EngineText.h"
#include "base/SafeFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Written and parsed with the same pattern: a row whose time does not read back is not a valid
// entry.
const QString kTime = u"yyyy-MM-dd hh:mm:ss.zzz"_s;

// JSON escapes control characters, so a line can hold no zero byte that would end the entries
// early.
QByteArray lineOf(const JournalFallback::Entry& e) {
    QJsonObject o;
    if (e.isRow) {
        const JournalRow& r = e.row;
        o = {{u"row"_s, r.id},          {u"at"_s, r.printedAt.toString(kTime)},
             {u"pro"_s, r.proId},       {u"name"_s, r.proName},
             {u"cls"_s, r.clsId},       {u"unit"_s, r.unit},
             {u"weight"_s, r.weight},   {u"price"_s, r.unitPrice},
             {u"amount"_s, r.amount},   {u"barcode"_s, r.barcode},
             {u"printer"_s, r.printer}, {u"template"_s, r.templateName},
             {u"source"_s, r.source},   {u"rank"_s, r.rank},
             {u"kind"_s, r.kind},       {u"ref"_s, r.refId},
             {u"status"_s, r.status},   {u"job"_s, r.jobId},
             {u"reason"_s, r.reason}};
    } else {
        // The id may be below zero (a row still in this file) or a journal id.
        o = {{u"finish"_s, e.finish.id},
             {u"status"_s, e.finish.status},
             {u"job"_s, e.finish.jobId},
             {u"reason"_s, e.finish.reason}};
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// Rows must have an id below zero and a valid time, and finishes need a nonzero id and a status; a
// line that is not JSON gives an empty object and is dropped. Example:
// {"finish":-3,"status":"printed"} is the outcome of row -3, while {"row":5,…} is dropped. A row
// without kind or status reads as a "sale" that is "queued".
std::optional<JournalFallback::Entry> entryOf(const QByteArray& line) {
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    JournalFallback::Entry e;
    if (o.contains(u"row"_s)) {
        JournalRow& r = e.row;
        r.id = o.value(u"row"_s).toInteger();
        r.printedAt = QDateTime::fromString(o.value(u"at"_s).toString(), kTime);
        r.proId = o.value(u"pro"_s).toString();
        r.proName = o.value(u"name"_s).toString();
        r.clsId = o.value(u"cls"_s).toString();
        r.unit = o.value(u"unit"_s).toString();
        r.weight = o.value(u"weight"_s).toString();
        r.unitPrice = o.value(u"price"_s).toString();
        r.amount = o.value(u"amount"_s).toString();
        r.barcode = o.value(u"barcode"_s).toString();
        r.printer = o.value(u"printer"_s).toString();
        r.templateName = o.value(u"template"_s).toString();
        r.source = o.value(u"source"_s).toString();
        r.rank = o.value(u"rank"_s).toInt();
        r.kind = o.value(u"kind"_s).toString(u"sale"_s);
        r.refId = o.value(u"ref"_s).toInteger();
        r.status = o.value(u"status"_s).toString(u"queued"_s);
        r.jobId = o.value(u"job"_s).toString();
        r.reason = o.value(u"reason"_s).toString();
        if (r.id >= 0 || !r.printedAt.isValid())
            return std::nullopt;
    } else if (o.contains(u"finish"_s)) {
        e.isRow = false;
        e.finish = {o.value(u"finish"_s).toInteger(), o.value(u"status"_s).toString(),
                    o.value(u"job"_s).toString(), o.value(u"reason"_s).toString()};
        if (e.finish.id == 0 || e.finish.status.isEmpty())
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return e;
}

// A missing or unreadable file reads as no bytes, so entries are empty and append writes at offset
// 0.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

JournalFallback::JournalFallback(QString path) : m_path(std::move(path)) {}

// Example: 300 bytes of lines and then the reserve's zeros give 300; a file with no zero byte
// gives its size.
qint64 JournalFallback::endOfEntries(const QByteArray& bytes) const {
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes.size() : zero;
}

void JournalFallback::reserve() {
    const QByteArray path = QFile::encodeName(m_path);
    // There is no truncation, so existing entries survive, and posix_fallocate only adds blocks
    // without touching bytes already written.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // Blocks that are really the file's: a full disk cannot take them away any more.
    if (::posix_fallocate(fd, 0, kReserve) == 0)
        ::fsync(fd);
    ::close(fd);
}

QList<JournalFallback::Entry> JournalFallback::entries() {
    const QByteArray bytes = readFile(m_path);
    QList<Entry> out;
    // A line cut short by a power cut is no entry; everything before it stands.
    for (const QByteArray& line : bytes.left(endOfEntries(bytes)).split('\n'))
        if (const std::optional<Entry> e = line.isEmpty() ? std::nullopt : entryOf(line))
            out.append(*e);
    return out;
}

// Only the first byte is read: a missing file, a cleared file or a bare reserve all start with no
// entry.
bool JournalFallback::isEmpty() {
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return true;
    char first = 0;
    return f.read(&first, 1) != 1 || first == '\0';
}

QString JournalFallback::append(const Entry& entry) {
    const QByteArray line = lineOf(entry);
    const QByteArray bytes = readFile(m_path);
    // Inside the reserve while it lasts; past it the file grows.
    const qint64 at = endOfEntries(bytes);
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return writeFailureText(errno, engineErrorText(QString::fromLocal8Bit(std::strerror(errno))));
    qint64 done = 0;
    int error = 0;
    // pwrite may write part of the line; a write of zero bytes is taken as a full disk rather than
    // looped on.
    while (done < line.size()) {
        const ssize_t n = ::pwrite(fd, line.constData() + done, size_t(line.size() - done), off_t(at + done));
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    // The entry is on the disk before success is returned.
    if (error == 0 && ::fdatasync(fd) != 0)
        error = errno;
    if (error != 0) {
        // What was half written is cut off, so that the next entry starts cleanly.
        const QByteArray zeros(line.size(), '\0');
        if (::pwrite(fd, zeros.constData(), size_t(zeros.size()), off_t(at)) < 0) {
            // Nothing more to do: the cut line reads as no entry.
        }
        ::close(fd);
        return writeFailureText(error, engineErrorText(QString::fromLocal8Bit(std::strerror(error))));
    }
    ::close(fd);
    return {};
}

// Only the entries' bytes are overwritten, from offset 0.
QString JournalFallback::clear() {
    const QByteArray bytes = readFile(m_path);
    const qint64 end = endOfEntries(bytes);
    if (end == 0)
        return {};
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return engineErrorText(QString::fromLocal8Bit(std::strerror(errno)));
    // Zeroed in place: the blocks stay the file's, ready for the next time.
    const QByteArray zeros(end, '\0');
    const bool ok = ::pwrite(fd, zeros.constData(), size_t(zeros.size()), 0) == ssize_t(zeros.size()) &&
                    ::fdatasync(fd) == 0;
    // Taken before close, which may change errno.
    const int error = errno;
    ::close(fd);
    return ok ? QString() : engineErrorText(QString::fromLocal8Bit(std::strerror(error)));
}
