/*
 * Helpers for printing through a CUPS queue and reading the result back. The queue setup script
 * reports its output folder, and pdfsIn takes a snapshot of that folder before printing.
 * waitForNewPdf then compares against that snapshot until a new PDF stops growing. scanBarcode
 * rasters the file with pdftoppm and decodes it with zbarimg.
 */
#include "support/PrintedLabels.h"

#include "support/TestSupport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace testsupport {

QString runProgram(const QString& program, const QStringList& args, int* exitCode) {
    QProcess p;
    p.start(program, args);
    // Waits at most 120 s and ignores whether the program finished; only standard output is
    // returned.
    p.waitForFinished(120000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString setUpPdfQueue(QString* log) {
    int rc = -1;
    const QString out =
        runProgram(u"bash"_s, {u"-c"_s, u"\"$0\" 2>&1"_s, sourceDir() + u"/scripts/cups-pdf-queue"_s}, &rc);
    if (log)
        *log = out;
    // The last line of output names the folder; it counts only when the script exited with 0 and
    // the folder exists.
    const QString dir = out.trimmed().split(u'\n').last().trimmed();
    return rc == 0 && QFileInfo(dir).isDir() ? dir : QString();
}

QSet<QString> pdfsIn(const QString& dir) {
    QSet<QString> out;
    // Searches subfolders too, so PDFs the queue files into subfolders are seen.
    QDirIterator it(dir, {u"*.pdf"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.insert(it.next());
    return out;
}

QString waitForNewPdf(const QString& dir, const QSet<QString>& before, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        // The set difference leaves only files absent from the snapshot; each one costs a 300 ms
        // size check before it is accepted.
        for (const QString& f : pdfsIn(dir) - before) {
            // cups-pdf writes in place: wait until the file stops growing.
            const qint64 size = QFileInfo(f).size();
            QTest::qWait(300);
            if (size > 0 && QFileInfo(f).size() == size)
                return f;
        }
        QTest::qWait(200);
    }
    return {};
}

QString scanBarcode(const QString& pdf) {
    QTemporaryDir raster;
    runProgram(u"pdftoppm"_s, {u"-r"_s, u"300"_s, u"-gray"_s, u"-png"_s, u"-singlefile"_s, pdf,
                               raster.filePath(u"label"_s)});
    // --raw prints only the decoded data, so an empty result means no barcode was found.
    return runProgram(u"zbarimg"_s, {u"--raw"_s, u"-q"_s, raster.filePath(u"label.png"_s)}).trimmed();
}

} // namespace testsupport
