#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace testsupport {

// Spins the event loop (servers and sockets live on it) until pred holds or ms have passed;
// false on time-out. Every test waits with this one; it yields a millisecond between turns so
// that the threads it waits on get the processor.
template <class Pred> bool waitUntil(Pred pred, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

} // namespace testsupport
