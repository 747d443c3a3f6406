#include "app/TfrmMain.h"
#include "sales/Look.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarkelin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumora"));
    pApplyLook(app);
    TfrmMain window;
    window.pShowStation();
    return QApplication::exec();
}
