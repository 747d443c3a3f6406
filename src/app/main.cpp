#include "app/TfrmMain.h"
#include "app/core/QtTranslations.h"
#include "sales/Look.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarkelin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumora"));
    fLoadQtTranslations(app);
    pApplyLook(app);
    TfrmMain window;
    window.pShowStation();
    return QApplication::exec();
}
