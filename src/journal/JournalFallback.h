#pragma once

#include "journal/SaleJournal.h"

#include <QList>
#include <QString>

// Where the journal's rows wait while its data base cannot take them (locked by another program,
// a full disk): a small append-only file beside it, each entry synced to the disk before the
// label goes out. The file keeps a reserve of zeroed space, taken while the disk had room, so
// that a full disk still takes the rows of a busy afternoon. Entries are JSON lines; the first
// zero byte ends them.
class JournalFallback {
public:
    // Rows written here get ids below zero until they reach the journal.
    struct Finish {
        qint64 id = 0;
        QString status, jobId, reason;
    };
    struct Entry {
        bool isRow = true;
        JournalRow row; // isRow
        Finish finish;  // otherwise
    };

    static constexpr qint64 kReserve = 64 * 1024;

    explicit JournalFallback(QString path);

    QString path() const { return m_path; }
    // Takes the reserve when there is none yet; quietly nothing when it cannot.
    void reserve();
    // The entries in the file, in the order written.
    QList<Entry> entries();
    // Appends and syncs; the row's id must already be set (below zero). Empty or why not.
    QString append(const Entry& entry);
    // Forgets every entry, keeping the reserve.
    QString clear();
    bool isEmpty();

private:
    // Offset of the end of the entries (the first zero byte or the file's end).
    qint64 endOfEntries(const QByteArray& bytes) const;

    QString m_path;
};
