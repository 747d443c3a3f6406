#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Backup and restore of a shop's data: the catalogue, the sales journal when there is one, the
// product pictures, the label templates, the settings and what the recognition service has
// learned (KAVRIX/oculon/api; a restore of an archive without it leaves the service's as they
// are), in one archive file.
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

// Unpacks the archive below folder, checking every byte against the manifest and that its data
// bases are intact SQLite files with the station's tables. Writes nothing outside folder.
Outcome unpack(const QString& archive, const QString& folder);

// Unpacks the archive into a folder beside the data, checking everything on the way, and only
// then puts it in place of the current data. The sales journal is not replaced: the backup's
// journal gets every row the station's journal has in addition, so no sale made since the backup
// is lost (SaleJournal::mergeInto). A damaged or foreign archive changes nothing.
//
// All or nothing, even if the power goes in the middle: once the unpacked data is whole, the
// restore notes so in KAVRIX/.restore-state before it renames anything, and
// finishInterruptedRestore completes it at the next start. The data replaced is kept in
// KAVRIX/.restore-old until the next restore has completed (and put back at once if a rename
// fails). Closes the catalogue connection; the station must start again afterwards.
Outcome restore(const QString& archive);

// Completes a restore that was interrupted after its data was unpacked, and removes what an
// interrupted backup or restore left behind. The station calls it at start, before it opens
// anything of KAVRIX. Empty, or why the station's data could not be put right.
QString finishInterruptedRestore();

// Called after each step of a restore with its name; for tests that stop a restore half-way.
void setStepHook(std::function<void(const QString&)> hook);

} // namespace StationBackup
