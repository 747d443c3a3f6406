#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace testsupport {

// Spins the event loop (servers and sockets live on it) until pred holds or ms have passed;
// false on time-out.
template <class Pred> bool waitUntil(Pred pred, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace testsupport
