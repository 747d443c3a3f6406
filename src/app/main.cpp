#include "app/TfrmMain.h"
#include "app/core/QtTranslations.h"
#include "app/core/StationFolder.h"
#include "sales/Look.h"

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
