/*
 * Keeps learned examples (product code, time learned, feature vector) in memory and on disk as a
 * checksummed snapshot, examples.dat, plus an append-only journal, examples.log, of add and forget
 * records that each carry a sequence number. open reads the snapshot, then any set-aside journal,
 * then the live one, and applies only records numbered above what the snapshot already holds. add,
 * forgetExample and forgetProduct write their record to the journal before changing memory; the
 * fsync and the background snapshots run on a DiskWriter. rank scores products against a query by
 * their nearest examples, in a learned metric's projected space when one is set.
 */
#include "oculon/ExampleStore.h"

#include "oculon/DiskWriter.h"
#include "oculon/Features.h"
#include "oculon/LearnedMetric.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <QBuffer>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 kSnapshotMagic = 0x4f435831; // "OCX1"
// Written right after the magic; readSnapshot refuses any other value.
constexpr quint32 kFormat = 1;
// The first byte of every journal payload, followed by its sequence number; applyRecord refuses
// any other value.
enum RecordType : quint8 { AddRecord = 1, ForgetExampleRecord = 2, ForgetProductRecord = 3 };

// The first 8 bytes of the MD5 of data; journal records and snapshots both carry it, so a damaged
// or cut-short body is noticed.
QByteArray checksum(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).left(8);
}

// Syncs the folder itself so that a rename or removal inside it reaches the disk; if the folder
// cannot be opened, the sync is skipped without a word.
void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Raw floats in the machine's own byte order, with no count written; the reader must know the
// count from elsewhere.
void writeFeatures(QDataStream& out, const std::vector<float>& f) {
    out.writeRawData(reinterpret_cast<const char*>(f.data()), static_cast<int>(f.size() * sizeof(float)));
}

// The caller has made sure that n floats are there to read.
bool readFeatures(QDataStream& in, std::vector<float>& f, quint32 n) {
    f.resize(n);
    const int bytes = static_cast<int>(n * sizeof(float));
    return in.readRawData(reinterpret_cast<char*>(f.data()), bytes) == bytes;
}

// Bytes between the stream's position and the end of its device; used to refuse a count that would
// read past the end before anything is allocated for it.
qint64 bytesLeft(const QDataStream& in) {
    return in.device()->size() - in.device()->pos();
}

// A QString as QDataStream writes it (byte count, UTF-16), read only when its count is sane and
// within the bytes left.
bool readText(QDataStream& in, qsizetype maxChars, QString* text) {
    // Remembered so that, once the count has passed its checks, the stream can rewind and let
    // QDataStream read the string as usual.
    const qint64 at = in.device()->pos();
    quint32 bytes = 0;
    in >> bytes;
    if (in.status() != QDataStream::Ok)
        return false;
    // All ones is how QDataStream marks a null QString.
    if (bytes == 0xffffffffu) {
        *text = QString();
        return true;
    }
    // UTF-16 needs an even byte count: for example, 10 bytes are 5 characters, allowed only if
    // maxChars is at least 5 and at least 10 bytes remain.
    if (bytes % 2 != 0 || bytes / 2 > quint64(maxChars) || qint64(bytes) > bytesLeft(in))
        return false;
    in.device()->seek(at);
    in >> *text;
    return in.status() == QDataStream::Ok;
}

// Features holding NaN or infinity are refused when read from disk.
bool allFinite(const std::vector<float>& f) {
    return std::all_of(f.begin(), f.end(), [](float v) { return std::isfinite(v); });
}

} // namespace

// The DiskWriter's thread starts here; nothing is read from the folder until open.
ExampleStore::ExampleStore(QString folder, QString extractorId, int dimension, Options options)
    : m_folder(std::move(folder)), m_extractorId(std::move(extractorId)), m_dimension(dimension),
      m_options(options), m_writer(std::make_unique<DiskWriter>()) {}

ExampleStore::ExampleStore(QString folder, QString extractorId, int dimension)
    : ExampleStore(std::move(folder), std::move(extractorId), dimension, Options{}) {}

ExampleStore::~ExampleStore() {
    m_writer->drain(); // its jobs may still use the journal's name and folder
}

// Clears all in-memory state and rebuilds it from the folder. Returns false with a reason only
// when the folder cannot be made, a refused snapshot cannot be moved aside, the journal cannot be
// opened, or a compaction it needs fails.
bool ExampleStore::open(QString* error) {
    // Waits for pending syncs and background snapshots, so that none of them writes the files
    // while they are being read.
    m_writer->drain();
    m_examples.clear();
    m_metric.reset(); // fitted to the examples read before
    m_stale.clear();
    m_journal.reset();
    m_seq = 0;
    m_nextId = 1;
    m_journalRecords = 0;
    if (!QDir().mkpath(m_folder)) {
        *error = u"cannot make the folder "_s + m_folder;
        return false;
    }
    m_snapshotProblem.clear();
    const QString snapshotPath = QDir(m_folder).filePath(u"examples.dat"_s);
    QFile snapshotFile(snapshotPath);
    // A missing snapshot is no error: the store then starts from the journals alone.
    if (snapshotFile.open(QIODevice::ReadOnly)) {
        Snapshot snapshot;
        QString problem;
        // Checked before readAll, so a huge file is never loaded into memory.
        if (snapshotFile.size() > kMaxSnapshotBytes)
            problem = u"larger than "_s + QString::number(kMaxSnapshotBytes >> 20) + u" MB"_s;
        else if (const QByteArray all = snapshotFile.readAll(); all.size() != snapshotFile.size())
            problem = u"cannot be read: "_s + snapshotFile.errorString();
        else
            readSnapshot(all, &snapshot, &problem);
        snapshotFile.close();
        if (problem.isEmpty()) {
            m_seq = snapshot.seq;
            m_nextId = snapshot.nextId;
            // Examples from another extractor or of another dimension go to m_stale, which rank
            // never reads and snapshots never write.
            const bool current = snapshot.extractorId == m_extractorId && snapshot.dimension == m_dimension;
            (current ? m_examples : m_stale) = std::move(snapshot.examples);
        } else {
            // Snapshots are replaced atomically, so this is damage on the disk or a file made by
            // hand, not a power cut: put it aside for a look, never over an earlier one, and go on
            // with what the journal holds.
            const QString base = snapshotPath + u".bad"_s;
            QString aside = base;
            // Finds a free name: examples.dat.bad, then examples.dat.bad-2, -3 and so on.
            for (int n = 2; QFileInfo::exists(aside); ++n)
                aside = base + u'-' + QString::number(n);
            const bool moved = QFile::rename(snapshotPath, aside);
            m_snapshotProblem = snapshotPath + u" refused ("_s + problem + u"); "_s +
                                (moved ? u"kept as "_s + aside : u"could not be moved aside"_s) +
                                u"; starting from the journal"_s;
            if (!moved) {
                // Left in place, the next snapshot would replace it; the store cannot go on.
                *error = m_snapshotProblem;
                return false;
            }
        }
    }

    // A journal set aside for a snapshot that did not get written: its records come first.
    const QString asidePath = QDir(m_folder).filePath(u"examples.log.old"_s);
    bool aside = false;
    // Its records are replayed before the live journal's because they were written first; a bad
    // record only stops the replay of this file.
    if (QFile old(asidePath); old.open(QIODevice::ReadOnly)) {
        aside = true;
        replay(old.readAll());
    }
    if (!openJournal(error))
        return false;
    // The journal is read from its start, then truncated if needed and positioned just past its
    // last good record.
    const QByteArray log = m_journal->readAll();
    const qsizetype pos = replay(log);
    if (pos < log.size()) {
        // A record cut short by a power cut: drop it so that new records follow good ones.
        m_journal->resize(pos);
        ::fsync(m_journal->handle());
    }
    // New records are written from here, so none of them lands after a damaged tail.
    m_journal->seek(pos);
    // Folded into a snapshot now, so that the next journal set aside does not meet it.
    return !aside || compact(error);
}

// Opens the live journal for reading and writing without truncating it; on failure m_journal is
// left empty, so append refuses.
bool ExampleStore::openJournal(QString* error) {
    const QString journalPath = QDir(m_folder).filePath(u"examples.log"_s);
    m_journal = std::make_unique<QFile>(journalPath);
    if (!m_journal->open(QIODevice::ReadWrite)) {
        *error = u"cannot open "_s + journalPath + u": "_s + m_journal->errorString();
        m_journal.reset();
        return false;
    }
    return true;
}

// Each record is a 4-byte big-endian length, 8 checksum bytes, then the payload. Applies records
// in order and returns the offset just past the last one that was whole, matched its checksum and
// was applied; for example, a 40-byte log holding one 20-byte payload (32 bytes framed) and 8
// stray bytes returns 32.
qsizetype ExampleStore::replay(const QByteArray& log) {
    qsizetype pos = 0;
    while (pos + 12 <= log.size()) {
        QDataStream head(log.mid(pos, 4));
        quint32 length = 0;
        head >> length;
        // A zero length also ends the replay, so a run of zero bytes left by a cut-short write
        // stops it.
        if (length == 0 || pos + 12 + qsizetype(length) > log.size())
            break;
        const QByteArray payload = log.mid(pos + 12, length);
        if (checksum(payload) != log.mid(pos + 4, 8) || !applyRecord(payload))
            break;
        pos += 12 + length;
        // Counted toward compactEvery even when the record was already in the snapshot.
        ++m_journalRecords;
    }
    return pos;
}

// Layout: header (magic, format, extractor name, dimension, seq, nextId, count), the examples,
// then the checksum of all that in the last 8 bytes. Every count and range is checked before it is
// used, so a damaged file yields a reason rather than a large allocation.
bool ExampleStore::readSnapshot(QByteArrayView file, Snapshot* snapshot, QString* error) {
    *snapshot = Snapshot{};
    if (file.size() <= 8) {
        *error = u"too short"_s;
        return false;
    }
    const QByteArray body = file.first(file.size() - 8).toByteArray();
    if (QByteArrayView(checksum(body)) != file.last(8)) {
        *error = u"checksum does not match"_s;
        return false;
    }
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    // Pinned so that the bytes do not depend on the Qt version in use; every writer in this file
    // sets the same version.
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, format = 0, count = 0;
    in >> magic >> format;
    if (in.status() != QDataStream::Ok || magic != kSnapshotMagic) {
        *error = u"not an example snapshot"_s;
        return false;
    }
    if (format != kFormat) {
        *error = u"unknown format "_s + QString::number(format);
        return false;
    }
    if (!readText(in, kMaxExtractorIdLength, &snapshot->extractorId)) {
        *error = u"bad extractor name"_s;
        return false;
    }
    qint32 dimension = 0;
    in >> dimension >> snapshot->seq >> snapshot->nextId >> count;
    if (in.status() != QDataStream::Ok) {
        *error = u"header cut short"_s;
        return false;
    }
    if (dimension < 1 || dimension > kMaxDimension) {
        *error = u"feature dimension "_s + QString::number(dimension) + u" out of range"_s;
        return false;
    }
    snapshot->dimension = dimension;
    if (snapshot->nextId < 1 || snapshot->nextId > kMaxId || snapshot->seq > kMaxId) {
        *error = u"example or record number out of range"_s;
        return false;
    }
    // id, code (its count only when empty), time of learning, features
    const qint64 leastPerExample = 8 + 4 + 8 + qint64(dimension) * qint64(sizeof(float));
    // Dividing keeps the check from overflowing: with dimension 128, each example needs at least
    // 8+4+8+512 = 532 bytes, so a claimed count of 1000 needs 532000 bytes left.
    if (qint64(count) > bytesLeft(in) / leastPerExample) {
        *error =
            u"says it holds "_s + QString::number(count) + u" examples, more than the file has room for"_s;
        return false;
    }
    snapshot->examples.reserve(count);
    // Ids seen so far, so that a snapshot naming one twice is refused.
    QSet<quint64> ids;
    for (quint32 i = 0; i < count; ++i) {
        Example e;
        in >> e.id;
        const bool textOk = readText(in, kMaxCodeLength, &e.code);
        in >> e.learnedAt;
        const QString which = u"example "_s + QString::number(i + 1) + u": "_s;
        if (!textOk || in.status() != QDataStream::Ok || e.code.isEmpty()) {
            *error = which + u"bad product code"_s;
            return false;
        }
        // Every id must be below nextId, so ids handed out later cannot collide with a stored one.
        if (e.id < 1 || e.id >= snapshot->nextId || ids.contains(e.id)) {
            *error = which + u"id "_s + QString::number(e.id) + u" out of range or twice"_s;
            return false;
        }
        if (bytesLeft(in) < qint64(dimension) * qint64(sizeof(float)) ||
            !readFeatures(in, e.features, static_cast<quint32>(dimension)) || !allFinite(e.features)) {
            *error = which + u"bad features"_s;
            return false;
        }
        ids.insert(e.id);
        snapshot->examples.push_back(std::move(e));
    }
    if (!in.atEnd()) {
        *error = u"bytes after the last example"_s;
        return false;
    }
    return true;
}

// A payload is the type, the sequence number, then the type's fields. A record that cannot be
// parsed returns false, which stops the replay there. Records numbered at or below m_seq are
// parsed and checked but change nothing, because the snapshot already holds their effect.
bool ExampleStore::applyRecord(const QByteArray& payload) {
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_0);
    quint8 type = 0;
    quint64 seq = 0;
    in >> type >> seq;
    if (in.status() != QDataStream::Ok || seq > kMaxId)
        return false;
    const bool already = seq <= m_seq; // in the snapshot already
    if (type == AddRecord) {
        Example e;
        quint32 n = 0;
        in >> e.id >> e.code >> e.learnedAt >> n;
        if (in.status() != QDataStream::Ok || n > quint32(kMaxDimension) || e.id < 1 || e.id >= kMaxId ||
            e.code.isEmpty() || e.code.size() > kMaxCodeLength ||
            qint64(n) * qint64(sizeof(float)) > bytesLeft(in) || !readFeatures(in, e.features, n) ||
            !allFinite(e.features))
            return false;
        // Raised even for records already applied, so a new id never reuses one that is in the
        // journal.
        m_nextId = std::max(m_nextId, e.id + 1);
        if (!already) {
            if (static_cast<int>(n) == m_dimension)
                m_examples.push_back(std::move(e));
            else
                m_stale.push_back(std::move(e));
        }
    } else if (type == ForgetExampleRecord) {
        quint64 id = 0;
        in >> id;
        if (in.status() != QDataStream::Ok)
            return false;
        if (!already) {
            // Removes the first example with this id from m_examples, and every one with it from
            // m_stale.
            for (std::size_t i = 0; i < m_examples.size(); ++i)
                if (m_examples[i].id == id) {
                    removeAt(i);
                    break;
                }
            std::erase_if(m_stale, [id](const Example& e) { return e.id == id; });
        }
    } else if (type == ForgetProductRecord) {
        QString code;
        in >> code;
        if (in.status() != QDataStream::Ok)
            return false;
        if (!already) {
            std::erase_if(m_examples, [&](const Example& e) { return e.code == code; });
            std::erase_if(m_stale, [&](const Example& e) { return e.code == code; });
        }
    } else {
        return false;
    }
    // Kept at the highest number seen, so that any later record numbered at or below it counts as
    // already applied.
    m_seq = std::max(m_seq, seq);
    return true;
}

// Frames the payload the way replay expects (length, checksum, payload) and writes it at the
// journal's position; success means the bytes reached the system, not yet the disk.
bool ExampleStore::append(const QByteArray& payload, QString* error) {
    if (!m_journal) {
        *error = u"the example store is not open"_s;
        return false;
    }
    QByteArray record;
    {
        QDataStream out(&record, QIODevice::WriteOnly);
        // Scoped so that the stream is finished with record before more bytes are appended to it.
        out << static_cast<quint32>(payload.size());
    }
    record += checksum(payload);
    record += payload;
    if (m_journal->write(record) != record.size() || !m_journal->flush()) {
        *error = u"cannot write "_s + m_journal->fileName() + u": "_s + m_journal->errorString();
        // Whatever part of the record reached the disk is cut off at the next start.
        return false;
    }
    ++m_journalRecords;
    // The record is the system's now; the sync to the disk follows on the writer. One pending
    // sync covers every record written before it runs.
    if (!m_syncQueued.exchange(true)) {
        // A duplicate descriptor keeps the sync working even if m_journal is closed or replaced by
        // a compaction before the job runs.
        const int fd = ::dup(m_journal->handle());
        m_writer->post([this, fd] {
            // Cleared before the sync starts, so a record written during it queues another sync
            // instead of being missed.
            m_syncQueued = false;
            if (fd >= 0) {
                ::fdatasync(fd);
                ::close(fd);
            }
        });
    }
    return true;
}

// While a background snapshot is in progress, no other one starts; a later write tries again.
void ExampleStore::compactWhenDue() {
    if (m_journalRecords >= m_options.compactEvery && !m_compacting)
        compactInBackground();
}

void ExampleStore::compactInBackground() {
    // The journal so far is set aside and a new one begun; the snapshot of this moment is written
    // from a copy on the writer, which then drops the set-aside journal.
    const QString journalPath = QDir(m_folder).filePath(u"examples.log"_s);
    const QString asidePath = journalPath + u".old"_s;
    // Closed before the rename, so that the name can be opened afresh as an empty journal.
    m_journal->close();
    QString error;
    if (!QFile::rename(journalPath, asidePath) || !openJournal(&error)) {
        // Go on with the journal as it was; the next record tries again.
        m_journal = std::make_unique<QFile>(journalPath);
        if (!m_journal->open(QIODevice::ReadWrite | QIODevice::Append))
            m_journal.reset();
        return;
    }
    m_journalRecords = 0;
    m_compacting = true;
    // Copied now, on this thread, because m_examples keeps changing while the writer works;
    // projected vectors are left empty because snapshots do not store them.
    Snapshot copy{m_extractorId, m_dimension, m_seq, m_nextId, {}};
    copy.examples.reserve(m_examples.size());
    for (const Example& e : m_examples)
        copy.examples.push_back({e.id, e.code, e.learnedAt, e.features, {}});
    const QString folder = m_folder;
    // The same bytes as compact writes, taken from the copy; its seq tells a later open that every
    // record in the new journal is newer.
    m_writer->post([this, copy = std::move(copy), folder, asidePath] {
        QByteArray body;
        {
            QDataStream out(&body, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_6_0);
            out << kSnapshotMagic << kFormat << copy.extractorId << qint32(copy.dimension) << copy.seq
                << copy.nextId << static_cast<quint32>(copy.examples.size());
            for (const Example& e : copy.examples) {
                out << e.id << e.code << e.learnedAt;
                writeFeatures(out, e.features);
            }
        }
        QSaveFile file(QDir(folder).filePath(u"examples.dat"_s));
        if (file.open(QIODevice::WriteOnly) && file.write(body) == body.size() &&
            file.write(checksum(body)) == 8 && file.flush() && ::fsync(file.handle()) == 0 && file.commit()) {
            syncFolder(folder);
            // Removed only after the new snapshot's name is synced, so after a power cut either
            // the set-aside journal survives or a snapshot holding its records does.
            QFile::remove(asidePath);
            syncFolder(folder);
        }
        // Otherwise the set-aside journal stays, and the next start reads it.
        m_compacting = false;
    });
}

// Returns the new id, or 0 with a reason. When the product then holds more than perProduct
// examples, or too many that look alike to the new one, one of its examples is forgotten and its
// id is reported through dropped.
quint64 ExampleStore::add(const QString& code, std::vector<float> features, QString* error,
                          quint64* dropped) {
    if (dropped)
        *dropped = 0;
    if (static_cast<int>(features.size()) != m_dimension) {
        *error = u"feature vector of the wrong size"_s;
        return 0;
    }
    // m_nextId is used here but advanced only after the record is written, so a failed write uses
    // up no id.
    Example e{m_nextId, code, QDateTime::currentMSecsSinceEpoch(), std::move(features)};
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        // The record carries m_seq + 1; m_seq itself rises only once the record is in the journal.
        out << quint8(AddRecord) << (m_seq + 1) << e.id << e.code << e.learnedAt
            << static_cast<quint32>(e.features.size());
        writeFeatures(out, e.features);
    }
    if (!append(payload, error))
        return 0;
    ++m_seq;
    ++m_nextId;
    const quint64 id = e.id;
    // Projected now, so that rank can compare it in the metric's space with the others.
    if (m_metric)
        m_metric->project(e.features.data(), e.projected);
    m_examples.push_back(std::move(e));
    // A crowded look chooses the example to drop even when the product is under its limit;
    // otherwise the most redundant one goes. The forget is a journal record of its own.
    std::optional<std::size_t> crowded = oldestOfCrowdedLook(code, id);
    if (crowded || countOf(code) > m_options.perProduct) {
        const std::size_t victim = crowded ? *crowded : mostRedundantOf(code, id);
        const quint64 victimId = m_examples[victim].id;
        QString ignored;
        // If the forget fails, the extra example stays and the add still succeeds.
        if (forgetExample(victimId, &ignored) && dropped)
            *dropped = victimId;
    }
    compactWhenDue();
    return id;
}

// The record is written first; memory changes only once it is in the journal.
bool ExampleStore::forgetExample(quint64 id, QString* error) {
    const auto it =
        std::find_if(m_examples.begin(), m_examples.end(), [id](const Example& e) { return e.id == id; });
    if (it == m_examples.end()) {
        *error = u"no such example"_s;
        return false;
    }
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << quint8(ForgetExampleRecord) << (m_seq + 1) << id;
    }
    if (!append(payload, error))
        return false;
    ++m_seq;
    m_examples.erase(it);
    compactWhenDue();
    return true;
}

// Succeeds and writes a record even when no example has this code.
bool ExampleStore::forgetProduct(const QString& code, QString* error) {
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << quint8(ForgetProductRecord) << (m_seq + 1) << code;
    }
    if (!append(payload, error))
        return false;
    ++m_seq;
    std::erase_if(m_examples, [&](const Example& e) { return e.code == code; });
    std::erase_if(m_stale, [&](const Example& e) { return e.code == code; });
    compactWhenDue();
    return true;
}

// Writes the whole state as a new snapshot on the calling thread, after draining the writer so
// that no background snapshot can replace it afterwards.
bool ExampleStore::compact(QString* error) {
    m_writer->drain();
    if (!m_journal) {
        *error = u"the example store is not open"_s;
        return false;
    }
    QByteArray body;
    {
        QDataStream out(&body, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << kSnapshotMagic << kFormat << m_extractorId << qint32(m_dimension) << m_seq << m_nextId
            << static_cast<quint32>(m_examples.size());
        for (const Example& e : m_examples) {
            out << e.id << e.code << e.learnedAt;
            writeFeatures(out, e.features);
        }
    }
    const QString path = QDir(m_folder).filePath(u"examples.dat"_s);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() ||
        file.write(checksum(body)) != 8 || !file.flush() || ::fsync(file.handle()) != 0 || !file.commit()) {
        *error = u"cannot write "_s + path + u": "_s + file.errorString();
        return false;
    }
    // Makes the rename done by commit durable before the journal is emptied.
    syncFolder(m_folder);
    // The snapshot holds every record up to m_seq: the journal may go. A power cut before this
    // leaves records the next start skips by their sequence numbers.
    m_journal->resize(0);
    m_journal->seek(0);
    ::fsync(m_journal->handle());
    // Any set-aside journal is covered by this snapshot as well.
    QFile::remove(QDir(m_folder).filePath(u"examples.log.old"_s));
    m_journalRecords = 0;
    return true;
}

void ExampleStore::removeAt(std::size_t index) {
    m_examples.erase(m_examples.begin() + static_cast<std::ptrdiff_t>(index));
}

// Needs at least one example of the product, since own.front() is read. With keep 100, an example
// with id 40 gets 1e-4·60/100 = 6e-5 added to its closest similarity, so of two equally close
// examples the older one is chosen.
std::size_t ExampleStore::mostRedundantOf(const QString& code, quint64 keep) const {
    // Of the product's older examples, the one closest to another of them adds the least.
    std::vector<std::size_t> own;
    for (std::size_t i = 0; i < m_examples.size(); ++i)
        if (m_examples[i].code == code)
            own.push_back(i);
    std::size_t best = own.front();
    float bestScore = -1;
    for (std::size_t a : own) {
        if (m_examples[a].id == keep)
            continue;
        // Starting at 0 means that negative similarities count as 0.
        float closest = 0;
        for (std::size_t b : own)
            if (a != b)
                closest = std::max(closest, similarity(m_examples[a].features.data(),
                                                       m_examples[b].features.data(), m_dimension));
        // Ties go to the older one (smaller id); a small bonus for age keeps the store recent.
        const float score = closest + 1e-4f * static_cast<float>(keep - m_examples[a].id) / float(keep);
        if (score > bestScore) {
            bestScore = score;
            best = a;
        }
    }
    return best;
}

// Counts the product's examples that are at least lookSimilarity alike to the new one, the new one
// included. When they exceed perLook, the oldest of the others is returned: with perLook 2 and two
// older alike examples, alike is 3 and the older of those two is chosen.
std::optional<std::size_t> ExampleStore::oldestOfCrowdedLook(const QString& code, quint64 added) const {
    const auto at = std::find_if(m_examples.begin(), m_examples.end(),
                                 [added](const Example& e) { return e.id == added; });
    if (at == m_examples.end() || m_options.perLook < 1)
        return std::nullopt;
    int alike = 0;
    std::optional<std::size_t> oldest;
    for (std::size_t i = 0; i < m_examples.size(); ++i) {
        const Example& e = m_examples[i];
        if (e.code != code ||
            similarity(e.features.data(), at->features.data(), m_dimension) < m_options.lookSimilarity)
            continue;
        ++alike; // the new example among them
        if (e.id != added && (!oldest || e.id < m_examples[*oldest].id))
            oldest = i;
    }
    return alike > m_options.perLook ? oldest : std::nullopt;
}

// Returns at most max products, highest score first and ties by code; empty when the query is of
// the wrong size.
std::vector<ExampleStore::Match> ExampleStore::rank(const std::vector<float>& query, int max) const {
    // A product's three nearest examples vote, the nearer the more: one stray example alike to
    // the view weighs less than several that agree. Added, not averaged: a product with a second
    // look is not held back by it, and one example alone scores as before against a picture.
    constexpr float kSecondWeight = 0.3f, kThirdWeight = 0.15f;
    struct Best {
        float first = -1, second = -1, third = -1;
        qsizetype order = 0;
        int newer = 0; // examples of the product met so far, newest first
    };
    QHash<QString, Best> best;
    if (static_cast<int>(query.size()) != m_dimension)
        return {};
    // In the learned metric's space when there is one (every example is projected then).
    thread_local std::vector<float> projectedQuery;
    const float* q = query.data();
    int dimension = m_dimension;
    if (m_metric) {
        m_metric->project(query.data(), projectedQuery);
        q = projectedQuery.data();
        dimension = m_metric->dimension();
    }
    // The recency bonus shrinks with each newer example of the same product: with recency 0.2 and
    // perProduct 4, the weights are 1.2 for the newest, then 1.15, 1.1, 1.05, and 1 from the fifth
    // on.
    const float perNewer = static_cast<float>(m_options.recency / std::max(1, m_options.perProduct));
    // Newest first (examples are kept in the order learned), so that each one's place among its
    // product's examples is known when it is met.
    for (auto e = m_examples.rbegin(); e != m_examples.rend(); ++e) {
        auto it = best.find(e->code);
        if (it == best.end())
            it = best.insert(e->code, Best{-1, -1, -1, best.size(), 0});
        const float weight = 1.0f + std::max(0.0f, static_cast<float>(m_options.recency) -
                                                       perNewer * static_cast<float>(it->newer++));
        const float s =
            weight * similarity(q, m_metric ? e->projected.data() : e->features.data(), dimension);
        if (s > it->first) {
            it->third = it->second;
            it->second = it->first;
            it->first = s;
        } else if (s > it->second) {
            it->third = it->second;
            it->second = s;
        } else if (s > it->third) {
            it->third = s;
        }
    }
    std::vector<Match> out;
    out.reserve(best.size());
    // For example, best scores of 0.9, 0.8 and 0.5 give 0.9 + 0.24 + 0.075 = 1.215; a product with
    // one example scores its first alone.
    for (auto it = best.cbegin(); it != best.cend(); ++it)
        out.push_back({it.key(), it->first + kSecondWeight * std::max(0.0f, it->second) +
                                     kThirdWeight * std::max(0.0f, it->third)});
    std::sort(out.begin(), out.end(), [](const Match& a, const Match& b) {
        return a.score != b.score ? a.score > b.score : a.code < b.code;
    });
    if (static_cast<int>(out.size()) > max)
        out.resize(static_cast<std::size_t>(max));
    return out;
}

// A metric whose dimension differs from the features' is dropped, so rank then uses raw features.
// A given projection is taken by id when it fits, otherwise the example is projected here; with no
// metric, every projection is cleared.
void ExampleStore::setMetric(std::shared_ptr<const LearnedMetric> metric,
                             QHash<quint64, std::vector<float>> projected) {
    if (metric && metric->dimension() != m_dimension)
        metric.reset();
    m_metric = std::move(metric);
    for (Example& e : m_examples) {
        e.projected.clear();
        if (!m_metric)
            continue;
        const auto it = projected.find(e.id);
        if (it != projected.end() && static_cast<int>(it->size()) == m_dimension)
            e.projected = std::move(*it);
        else
            m_metric->project(e.features.data(), e.projected);
    }
}

// Counts only current examples, not stale ones.
int ExampleStore::countOf(const QString& code) const {
    return static_cast<int>(std::count_if(m_examples.begin(), m_examples.end(),
                                          [&](const Example& e) { return e.code == code; }));
}

// Each code once, in the order it first appears among the examples.
QStringList ExampleStore::codes() const {
    QStringList out;
    for (const Example& e : m_examples)
        if (!out.contains(e.code))
            out << e.code;
    return out;
}
