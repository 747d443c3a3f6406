#include "base/SafeFile.h"

#include <QSaveFile>

#include <cerrno>

using namespace Qt::StringLiterals;

QString writeFailureText(int error, const QString& fallback) {
    if (error == ENOSPC || error == EDQUOT)
        return u"磁盘已满"_s;
    return fallback.isEmpty() ? u"写入文件失败"_s : fallback;
}

QString replaceFile(const QString& path, const QByteArray& bytes) {
    QSaveFile out(path);
    // Unbuffered, so that a full disk fails the write itself. A buffered QSaveFile meets it only
    // in the flush inside commit(), which then still renames the short file over the old one.
    errno = 0;
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return writeFailureText(errno, out.errorString());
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
