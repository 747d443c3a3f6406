#pragma once

#include <QObject>
#include <QString>

// Messages for the clerk. Any part may say something; the parts below the screens do not know how
// it is shown. Every text passes the bus, where the UI layer shows it as a toast on the main
// window (ui/Frames.h) and tests and diagnostics follow it.
class ToastBus : public QObject {
    Q_OBJECT
public:
    static ToastBus* instance();
Q_SIGNALS:
    void shown(const QString& text);
};

// kind 0 is a toast; other kinds are not shown.
void fShowMsg(int kind, const QString& text);
void pShowToast(const QString& text);
