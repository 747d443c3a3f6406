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
    // refusal: the text refuses or warns, and stays until the clerk's next tap (TFrameToast).
    void shown(const QString& text, bool refusal);
};

// What a message is to the clerk. A notice or a confirmation ("已打印 …") fades after two
// seconds. A refusal or a warning must not pass unseen while the clerk turns to the customer: it
// stays until the next tap on the window, and five seconds at least.
enum MsgKind : int {
    MsgToast = 0,   // a notice; a text that says "未打印" is a refusal all the same
    MsgRefusal = 1, // a refusal or a warning
};

// Shows text as kind says (MsgKind); other kinds are not shown.
void fShowMsg(int kind, const QString& text);
void pShowToast(const QString& text, bool refusal = false);
// Whether a notice of kind MsgToast is a refusal by its text: every refused label says "未打印".
bool isRefusalText(const QString& text);
