/*
 * Starts the application: it names the application, loads Qt translations, prepares the station
 * folder and applies the look, then shows the station window and runs the event loop.
 */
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
    loadQtTranslations(app);
    // A folder that cannot be prepared is only printed to stderr; start-up carries on regardless.
    if (const QString error = StationFolder::prepare(QApplication::applicationDirPath()); !error.isEmpty())
        std::fprintf(stderr, "tarkelin: %s\n", error.toLocal8Bit().constData());
    applyLook(app);
    TfrmMain window;
    window.showStation();
    return QApplication::exec();
}
