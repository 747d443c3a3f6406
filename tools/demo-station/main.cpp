// Lays out a demo station: tk-demo-station <folder> [data folder]
#include "DemoCatalogue.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: tk-demo-station <station folder> [data folder]\n");
        return 2;
    }
    const QString dataDir = args.size() > 2 ? args.at(2) : QStringLiteral(TARKELIN_DATA_DIR);
    const QString err = pLayOutDemoStation(args.at(1), dataDir);
    if (!err.isEmpty()) {
        std::fprintf(stderr, "tk-demo-station: %s\n", qPrintable(err));
        return 1;
    }
    std::printf("demo station laid out in %s\n", qPrintable(args.at(1)));
    return 0;
}
