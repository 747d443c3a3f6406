#pragma once

#include "base/WeightDisplay.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

// Lets the event loop run for ms, for checks that something does not happen.
inline void settle(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A pseudo-terminal: the test plays the scale on the master side, the port opens slavePath.
class Pty {
public:
    Pty() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0) {
            m_slave = QString::fromLocal8Bit(ptsname(m_master));
            termios t{};
            tcgetattr(m_master, &t);
            cfmakeraw(&t);
            tcsetattr(m_master, TCSANOW, &t);
        }
    }
    ~Pty() { closeMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return m_master >= 0 && !m_slave.isEmpty(); }
    QString slavePath() const { return m_slave; }
    int master() const { return m_master; }

    void write(const QByteArray& bytes) const {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                return;
            done += n;
        }
    }
    // Reads from the master until want bytes arrived or ms passed.
    QByteArray read(qsizetype want, int ms = 3000) const {
        QByteArray got;
        QDeadlineTimer deadline(ms);
        while (got.size() < want && !deadline.hasExpired()) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            char buf[512];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, n);
        }
        return got;
    }
    void closeMaster() {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    QString m_slave;
};

// The sales screen's weight field and caption, recording what reached them and whether every
// write came on the UI thread. Registers itself for its lifetime.
class FakeWeightDisplay : public WeightDisplay {
public:
    FakeWeightDisplay() { setWeightDisplay(this); }
    ~FakeWeightDisplay() override { setWeightDisplay(nullptr); }
    void showReading(const WeightReading& reading) override {
        note();
        if (!reading.title.isEmpty()) {
            title = reading.title;
            titles << reading.title;
        }
        text = reading.weight;
        texts << reading.weight;
        last = reading;
    }

    WeightReading last;
    QString title;
    QString text = QStringLiteral("0.000");
    QStringList titles, texts;
    bool offUiThread = false;

private:
    void note() {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offUiThread = true;
    }
};
