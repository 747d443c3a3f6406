#pragma once

#include <QString>
#include <QStringList>

// Backup and restore of a shop's data: the catalogue, the sales journal when there is one, the
// product pictures, the label templates and the settings, in one archive file.
//
// The archive: the line "LUMORA-BACKUP", the format version and the manifest's length (32-bit,
// big-endian), the manifest's SHA-256, the manifest (JSON: time taken and, for every file, its
// path below KAVRIX/, size and SHA-256), then the files' bytes in the manifest's order and nothing
// after them. The data bases are taken with SQLite's own copy (VACUUM INTO) while the station
// keeps running, so a download in progress gives a consistent copy, never a torn file.
namespace StationBackup {

inline constexpr auto kSuffix = u".lbk";

struct Outcome {
    QString error;   // empty on success
    QString archive; // the archive written (backup)
    QString created; // when the archive was taken ("yyyy-MM-dd hh:mm:ss")
    QStringList files;
    // The sales journal on a restore (preview, restore): the station's rows the backup lacks,
    // which stay, and the backup's rows the station lacks, which come back. No row goes.
    int salesKept = 0;
    int salesRecovered = 0;
    bool ok() const { return error.isEmpty(); }
};

// Writes lumora-backup-<date>-<time>.lbk into folder. A failed write leaves no archive behind.
Outcome backup(const QString& folder);

// Reads the whole archive and checks every byte against the manifest without changing anything.
Outcome verify(const QString& archive);

// Checks the archive as verify does and says what a restore of it would do to the sales journal,
// counted from the two files; nothing is changed. An error when the station's journal cannot be
// read: a restore could not keep its rows.
Outcome preview(const QString& archive);

// Unpacks the archive into a folder beside the data, checking everything on the way, and only
// then puts it in place of the current data. The sales journal is not replaced: the backup's
// journal gets every row the station's journal has in addition, so no sale made since the backup
// is lost (SaleJournal::mergeInto) (renames; the old data is kept in
// KAVRIX/.restore-old until the next restore and put back if a rename fails). A damaged or
// foreign archive changes nothing. Closes the catalogue connection; the station must start
// again afterwards.
Outcome restore(const QString& archive);

} // namespace StationBackup
