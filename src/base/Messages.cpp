#include "base/Messages.h"

ToastBus* ToastBus::instance() {
    static ToastBus bus;
    return &bus;
}

void fShowMsg(int kind, const QString& text) {
    if (kind == 0)
        pShowToast(text);
}

void pShowToast(const QString& text) {
    Q_EMIT ToastBus::instance()->shown(text);
}
