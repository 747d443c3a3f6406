// Lays out a demo station and sets its settings:
//   tk-demo-station <station folder> [--data <data folder>] [--set KEY=VALUE ...]
#include "DemoCatalogue.h"

#include "base/AppFolder.h"
#include "base/IniFile.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    // QGuiApplication picks its platform when it is constructed, so offscreen is set before that
    // unless the caller already chose one. The tool can then run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QString folder;
    QString dataDir = QStringLiteral(TARKELIN_DATA_DIR);
    IniFile::Entries settings;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--data") && i + 1 < args.size()) {
            dataDir = args[++i];
        } else if (args[i] == QStringLiteral("--set") && i + 1 < args.size()) {
            const QString kv = args[++i];
            const qsizetype eq = kv.indexOf(u'=');
            // indexOf gives -1 when there is no '=' and 0 when the key is empty. Both exit with
            // status 2 before anything is laid out.
            if (eq <= 0) {
                std::fprintf(stderr, "tk-demo-station: --set wants KEY=VALUE, got %s\n", qPrintable(kv));
                return 2;
            }
            // The split is at the first '=', so "A=B=C" sets key A to "B=C". Repeated keys are all
            // kept, in order.
            settings.append({kv.left(eq), kv.mid(eq + 1)});
        } else if (folder.isEmpty()) {
            folder = args[i];
        }
    }
    if (folder.isEmpty()) {
        std::fprintf(stderr,
                     "usage: tk-demo-station <station folder> [--data <folder>] [--set KEY=VALUE ...]\n");
        return 2;
    }
    // Layout comes first: a non-empty message exits with 1, and no settings are written.
    const QString err = layOutDemoStation(folder, dataDir);
    if (!err.isEmpty()) {
        std::fprintf(stderr, "tk-demo-station: %s\n", qPrintable(err));
        return 1;
    }
    // Settings are written to the SYS section only when at least one --set was given.
    if (!settings.isEmpty()) {
        const QString ini = fGetAppPath(QStringLiteral("KAVRIX/sys")) + QStringLiteral("tarkelin.ini");
        const QString werr = IniFile::write(ini, QStringLiteral("SYS"), settings);
        if (!werr.isEmpty()) {
            std::fprintf(stderr, "tk-demo-station: %s\n", qPrintable(werr));
            return 1;
        }
    }
    std::printf("demo station laid out in %s\n", qPrintable(folder));
    return 0;
}
