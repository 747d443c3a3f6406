/*
 * Routes each clerk message to the one ToastBus signal; the kind, and for notices the text, decide
 * whether it shows as a refusal.
 */
#include "base/Messages.h"

using namespace Qt::StringLiterals;

ToastBus* ToastBus::instance() {
    static ToastBus bus;
    return &bus;
}

bool isRefusalText(const QString& text) {
    return text.contains(u"未打印"_s);
}

void fShowMsg(int kind, const QString& text) {
    if (kind == MsgToast)
        pShowToast(text, isRefusalText(text));
    else if (kind == MsgRefusal)
        pShowToast(text, true);
}

void pShowToast(const QString& text, bool refusal) {
    Q_EMIT ToastBus::instance()->shown(text, refusal);
}
