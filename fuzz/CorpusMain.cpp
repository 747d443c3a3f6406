// Runs every file given (or found in the folders given) through the target once: the regression
// form of a fuzz target, for builds without the fuzzer.
#include "FuzzInput.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

// A broken promise aborts the whole run at once. The path printed just before the call names the
// input that broke it.
void fuzz::fail(const char* what) {
    std::fprintf(stderr, "fuzz target broke a promise: %s\n", what);
    std::abort();
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // A folder is walked through all its subfolders for regular files. Any other argument is
        // taken as a file, and a missing one stops the run at the open below.
        if (QFileInfo(arg).isDir()) {
            QDirIterator it(arg, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
        } else {
            files << arg;
        }
    }
    // Sorting makes the order independent of directory listing order, so repeated runs go the same
    // way.
    files.sort();
    if (files.isEmpty()) {
        std::fprintf(stderr, "no inputs given\n");
        // Exit code 2 marks a usage or read problem, apart from the abort of a failing target.
        return 2;
    }
    for (const QString& path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 2;
        }
        const QByteArray in = f.readAll();
        // The path is printed before the call, so after a crash the last stderr line is the
        // culprit.
        std::fprintf(stderr, "%s\n", qPrintable(path));
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(in.constData()),
                               static_cast<size_t>(in.size()));
    }
    std::printf("%lld inputs ran\n", static_cast<long long>(files.size()));
    return 0;
}
