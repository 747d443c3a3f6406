#include "ui/Frames.h"

#include "base/Messages.h"
#include "ui/TFrameToast.h"

#include <QApplication>

void pReturnFrame(QWidget* leave, QWidget* show) {
    if (leave) {
        leave->setVisible(false);
        leave->lower();
    }
    if (show) {
        show->setVisible(true);
        show->raise();
    }
    // The toast stays in front of whatever screen is shown.
    if (frameToast && frameToast->isVisible())
        frameToast->raise();
}

namespace {
// The toast goes to the newest window marked as the main window; without one (tools, tests of
// single parts) the bus alone carries the text.
void showOnMainWindow(const QString& text, bool refusal) {
    QWidget* host = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->property("tkMainWindow").toBool())
            host = w;
    if (!host)
        return;
    SwitchFrame(frameToast, host);
    frameToast->pShowText(text, refusal);
}
} // namespace

void setMainWindow(QWidget* window) {
    window->setProperty("tkMainWindow", true);
    static bool listening = false;
    if (listening)
        return;
    listening = true;
    // Said on another thread, the text is shown once the UI thread gets to it.
    QObject::connect(ToastBus::instance(), &ToastBus::shown, qApp, &showOnMainWindow);
}
