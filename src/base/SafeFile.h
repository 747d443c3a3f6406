#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

class QFileDevice;

// Who may read a file the station writes. Kept: a file that is there keeps its permissions, a new
// one gets the usual ones (0666 less the umask). OwnerOnly: 0600 whatever was there, for the files
// that hold the owner's PIN or the shop's sales (settings, catalogue, journal, backups).
enum class FileAccess { Kept, OwnerOnly };

// Replaces a file with new contents in one step: the bytes go to a temporary file in the same
// folder, which is renamed over the old file only when every byte was written. Any failure keeps
// the old file and gives the reason: "磁盘已满" when the disk is full, otherwise the system's text.
// Empty on success.
// With FileAccess::OwnerOnly the new file is 0600 before the first byte is in it.
QString replaceFile(const QString& path, const QByteArray& bytes, FileAccess access = FileAccess::Kept);

// Makes a file that is open for writing (a QFile, a QSaveFile's temporary file) owner-only, 0600.
bool restrictToOwner(QFileDevice& file);
// Makes a file owner-only if it is there; for an SQLite data base also its journal, WAL and shared
// memory files. With create, a missing file is created empty and owner-only (SQLite takes an empty
// file as an empty data base, and gives the files it adds the permissions of the data base).
// False when a file that is there could not be changed or a missing one not created.
bool restrictToOwner(const QString& path, bool create = false);

// The reason shown for a failed write: "磁盘已满" for a full disk or quota, otherwise fallback.
QString writeFailureText(int error, const QString& fallback);

// The same for a file written piece by piece (an archive, an export): every write is checked as
// it happens, nothing is buffered, and the file appears under its name only at commit(), synced
// to the disk. After the first failure every later write and the commit fail with the same
// reason, and nothing is left behind. access as for replaceFile.
class SafeWriter {
public:
    explicit SafeWriter(const QString& path, FileAccess access = FileAccess::Kept);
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
    FileAccess m_access;
    QString m_error;
    bool m_diskFull = false;
};
