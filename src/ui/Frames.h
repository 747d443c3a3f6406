#pragma once

#include <QWidget>

// Frame navigation: every screen is a frame over the whole main window, shown and hidden in place.

// Shows the frame in var over the whole parent, creating it from T the first time.
template <class T> bool fShowFrame(T*& var, QWidget* parent) {
    if (!var) {
        var = new T(parent);
    }
    var->setParent(parent);
    var->setVisible(false);
    var->setGeometry(parent->rect());
    var->setProperty("tkFillParent", true);
    var->setVisible(true);
    var->raise();
    return true;
}
// Hides leave and brings show to the front; the toast stays in front of both.
void pReturnFrame(QWidget* leave, QWidget* show);

// Makes window the station's main window: the toasts said anywhere (base/Messages.h) are shown
// on it from now on.
void setMainWindow(QWidget* window);
