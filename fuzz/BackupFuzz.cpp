// Backup archives: any file is unpacked whole or refused with a reason, and nothing is ever
// written outside the folder it is unpacked into.
#include "FuzzInput.h"

#include "backoffice/StationBackup.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// Each run gets its own temporary folder, and the walk below covers all of it. Anything other than
// the input archive and the stage folder found there counts as a write outside the unpack target.
// If no folder can be made, the input is skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QTemporaryDir dir;
    if (!dir.isValid())
        return 0;
    const QString archive = dir.filePath(QStringLiteral("in.lbk"));
    {
        QFile f(archive);
        // A short write returns early, so a partly written archive is never judged as if it were
        // the input.
        if (!f.open(QIODevice::WriteOnly) || f.write(fuzz::bytes(data, size)) != qint64(size))
            return 0;
    }
    const QString stage = dir.filePath(QStringLiteral("stage"));
    // The stage folder sits beside in.lbk, so an entry that climbs one level out of stage lands
    // where the walk sees it.
    const StationBackup::Outcome out = StationBackup::unpack(archive, stage);
    if (!out.ok() && out.error.isEmpty())
        fuzz::fail("a refused archive says why");
    // Hidden and System make dotfiles and special files count too.
    QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(dir.path()).relativeFilePath(it.next());
        if (rel != QStringLiteral("in.lbk") && rel != QStringLiteral("stage") &&
            !rel.startsWith(QStringLiteral("stage/")))
            fuzz::fail("nothing is written beside the unpacked folder");
    }
    // Each listed name is looked up under stage, so a name that was reported but not written
    // fails.
    if (out.ok())
        for (const QString& file : out.files)
            if (!QFileInfo::exists(stage + QLatin1Char('/') + file))
                fuzz::fail("an archive that was taken is unpacked whole");
    return 0;
}
