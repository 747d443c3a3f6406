#include "base/SafeFile.h"

#include "base/EngineText.h"

#include <QFileInfo>

#include <cerrno>

#include <unistd.h>

using namespace Qt::StringLiterals;

QString writeFailureText(int error, const QString& fallback) {
    if (error == ENOSPC || error == EDQUOT)
        return u"磁盘已满"_s;
    return fallback.isEmpty() ? u"写入文件失败"_s : engineErrorText(fallback);
}

QString replaceFile(const QString& path, const QByteArray& bytes) {
    SafeWriter out(path);
    if (out.open() && out.write(bytes) && out.commit())
        return {};
    return out.error();
}

SafeWriter::SafeWriter(const QString& path) : m_file(path) {}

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
    const bool isNew = !QFileInfo::exists(m_file.fileName());
    // Unbuffered, so that a full disk fails the write itself. A buffered QSaveFile meets it only
    // in the flush inside commit(), which then still renames the short file over the old one.
    errno = 0;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(errno);
    // On a file system without owners (a FAT stick) this does nothing, which is all it can do.
    if (isNew)
        m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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
