#include "app/TfrmMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarkelin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumora"));
    TfrmMain window;
    window.pShowStation();
    return QApplication::exec();
}
