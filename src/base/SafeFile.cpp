#include "base/SafeFile.h"

#include "base/EngineText.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#include <unistd.h>

using namespace Qt::StringLiterals;

QString writeFailureText(int error, const QString& fallback) {
    if (error == ENOSPC || error == EDQUOT)
        return u"磁盘已满"_s;
    return fallback.isEmpty() ? u"写入文件失败"_s : engineErrorText(fallback);
}

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

bool restrictToOwner(QFileDevice& file) {
    return file.setPermissions(kOwnerOnly);
}

bool restrictToOwner(const QString& path, bool create) {
    bool ok = true;
    if (!QFileInfo::exists(path)) {
        if (!create)
            return true;
        // Created with the permissions at once: no moment in which others could open it.
        QFile f(path);
        ok = f.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly) || QFileInfo::exists(path);
    }
    for (const char16_t* suffix : {u"", u"-journal", u"-wal", u"-shm"}) {
        const QString p = path + QString::fromUtf16(suffix);
        if (QFileInfo::exists(p) && QFile::permissions(p) != kOwnerOnly)
            ok = QFile::setPermissions(p, kOwnerOnly) && ok;
    }
    return ok;
}

QString replaceFile(const QString& path, const QByteArray& bytes, FileAccess access) {
    SafeWriter out(path, access);
    if (out.open() && out.write(bytes) && out.commit())
        return {};
    return out.error();
}

SafeWriter::SafeWriter(const QString& path, FileAccess access) : m_file(path), m_access(access) {}

SafeWriter::~SafeWriter() {
    cancel();
}

bool SafeWriter::fail(int error) {
    if (m_error.isEmpty()) {
        m_diskFull = error == ENOSPC || error == EDQUOT;
        m_error = writeFailureText(error, m_file.errorString());
    }
    m_file.cancelWriting();
    return false;
}

bool SafeWriter::open() {
    // Unbuffered, so that a full disk fails the write itself. A buffered QSaveFile meets it only
    // in the flush inside commit(), which then still renames the short file over the old one.
    errno = 0;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(errno);
    // The temporary file is what is renamed over the old one: its permissions are the new file's.
    // On a file system without owners (a FAT stick) this changes nothing, which is all it can do.
    if (m_access == FileAccess::OwnerOnly)
        (void)restrictToOwner(m_file);
    return true;
}

bool SafeWriter::write(const QByteArray& bytes) {
    return write(bytes.constData(), bytes.size());
}

bool SafeWriter::write(const char* data, qint64 size) {
    if (!m_error.isEmpty() || !m_file.isOpen())
        return m_error.isEmpty() ? fail(EBADF) : false;
    qint64 done = 0;
    while (done < size) {
        errno = 0;
        const qint64 n = m_file.write(data + done, size - done);
        if (n <= 0)
            return fail(errno);
        done += n;
    }
    return true;
}

bool SafeWriter::commit() {
    if (!m_error.isEmpty() || !m_file.isOpen())
        return m_error.isEmpty() ? fail(EBADF) : false;
    // On the disk before it takes the old file's name: a power cut then leaves one or the other.
    errno = 0;
    if (m_file.handle() >= 0 && ::fsync(m_file.handle()) != 0 && errno != EINVAL)
        return fail(errno);
    errno = 0;
    if (!m_file.commit())
        return fail(errno);
    return true;
}

void SafeWriter::cancel() {
    if (m_file.isOpen())
        m_file.cancelWriting();
}
