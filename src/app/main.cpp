#include "app/QtTranslations.h"
#include "app/StationFolder.h"
#include "app/TfrmMain.h"
#include "ui/Look.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarkelin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumora"));
    fLoadQtTranslations(app);
    if (const QString error = StationFolder::pPrepare(QApplication::applicationDirPath()); !error.isEmpty())
        std::fprintf(stderr, "tarkelin: %s\n", error.toLocal8Bit().constData());
    pApplyLook(app);
    TfrmMain window;
    window.pShowStation();
    return QApplication::exec();
}
