#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

// Replaces a file with new contents in one step: the bytes go to a temporary file in the same
// folder, which is renamed over the old file only when every byte was written. Any failure keeps
// the old file and gives the reason: "磁盘已满" when the disk is full, otherwise the system's text.
// Empty on success.
QString replaceFile(const QString& path, const QByteArray& bytes);

// The reason shown for a failed write: "磁盘已满" for a full disk or quota, otherwise fallback.
QString writeFailureText(int error, const QString& fallback);

// The same for a file written piece by piece (an archive, an export): every write is checked as
// it happens, nothing is buffered, and the file appears under its name only at commit(), synced
// to the disk. After the first failure every later write and the commit fail with the same
// reason, and nothing is left behind. New files are the owner's alone (0600) unless a file of
// that name already exists.
class SafeWriter {
public:
    explicit SafeWriter(const QString& path);
    ~SafeWriter();
    SafeWriter(const SafeWriter&) = delete;
    SafeWriter& operator=(const SafeWriter&) = delete;

    bool open();
    bool write(const QByteArray& bytes);
    bool write(const char* data, qint64 size);
    bool commit();
    // Drops everything written; the old file (if any) stays.
    void cancel();

    // Why the last step failed: "磁盘已满" or the system's text. Empty while all went well.
    QString error() const { return m_error; }
    bool diskFull() const { return m_diskFull; }

private:
    bool fail(int error);

    QSaveFile m_file;
    QString m_error;
    bool m_diskFull = false;
};
