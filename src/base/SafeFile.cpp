#include "base/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

using namespace Qt::StringLiterals;

QString writeFailureText(int error, const QString& fallback) {
    if (error == ENOSPC || error == EDQUOT)
        return u"磁盘已满"_s;
    return fallback.isEmpty() ? u"写入文件失败"_s : fallback;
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
    QSaveFile out(path);
    // Unbuffered, so that a full disk fails the write itself. A buffered QSaveFile meets it only
    // in the flush inside commit(), which then still renames the short file over the old one.
    errno = 0;
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return writeFailureText(errno, out.errorString());
    // The temporary file is what is renamed over the old one: its permissions are the new file's.
    if (access == FileAccess::OwnerOnly && !restrictToOwner(out)) {
        const QString reason = out.errorString();
        out.cancelWriting();
        return writeFailureText(0, reason);
    }
    qint64 done = 0;
    while (done < bytes.size()) {
        errno = 0;
        const qint64 n = out.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            const int error = errno;
            const QString reason = out.errorString();
            out.cancelWriting();
            return writeFailureText(error, reason);
        }
        done += n;
    }
    errno = 0;
    if (!out.commit())
        return writeFailureText(errno, out.errorString());
    return {};
}
