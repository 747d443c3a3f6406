#pragma once

#include "base/Fixed.h"
#include "weighing/ScaleRules.h"

#include <QObject>
#include <QString>

#include <functional>

class QTimer;

// Whether a reading may go on a label: recent, settled and heavy enough. No clock of its own and
// no widget: readings come in with the time they arrived, the question is asked with the time of
// the tap.
class WeightGuard {
public:
    enum class Verdict { Ok, NoData, Unstable, TooLight };

    struct Rules {
        qint64 freshMs = 1000;             // WEIGHT_FRESH_MS
        Fixed minKg = Fixed::fromRaw(200); // MIN_WEIGHT, 0.020 kg
        bool stateWord = false;            // the frame says itself whether it is stable
        int settledReadings = 3;           // otherwise: this many equal readings in a row
        qint64 settledSpanMs = 300;        // spanning at least this long
    };

    void setRules(const Rules& rules) { m_rules = rules; }
    const Rules& rules() const { return m_rules; }

    // One reading as the scale sent it: its mass and whether its state word said "重量".
    void take(Fixed kg, bool stableWord, qint64 atMs);
    void reset();

    Verdict check(qint64 nowMs) const;
    Fixed kg() const { return m_kg; }
    bool hasReading() const { return m_lastMs >= 0; }
    qint64 lastMs() const { return m_lastMs; }

    // The toast for a refusal; empty for Ok.
    static QString message(Verdict v);

private:
    Rules m_rules;
    Fixed m_kg;
    bool m_stableWord = false;
    qint64 m_lastMs = -1;
    qint64 m_runStartMs = -1; // first of the readings equal to the last one
    int m_runCount = 0;
};

// The sale scale as the station sees it: the last reading behind a guard, and a watch on the
// line. With a port configured and nothing heard for two seconds the weight shows "----" under
// "未连接", connectionChanged(false) says so once, and the port is opened again every two seconds
// by the same name until a frame arrives (then connectionChanged(true)). UI thread only.
class ScaleWatch : public QObject {
    Q_OBJECT
public:
    static ScaleWatch* instance();

    static constexpr qint64 kLostAfterMs = 2000;
    static constexpr qint64 kReopenEveryMs = 2000;
    static constexpr int kTickMs = 500;

    // A reading from the frame rules (serial models) or the sensor library.
    void take(const WeightReading& reading, bool stateWord);

    // Starts watching a configured port; reopen is asked to open it again while it is silent.
    using Reopen = std::function<bool()>;
    void watch(Reopen reopen);
    void stop();
    bool watching() const { return bool(m_reopen); }
    bool connected() const { return m_connected; }
    int reopenCount() const { return m_reopens; }

    WeightGuard& guard() { return m_guard; }
    const WeightGuard& guard() const { return m_guard; }
    WeightGuard::Verdict check() const { return m_guard.check(now()); }

    // Applies WEIGHT_FRESH_MS and MIN_WEIGHT and the model's way of telling a settled reading.
    void applySettings();

    // Milliseconds of a monotonic clock; tests may put their own in.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock);
    qint64 now() const;

    // Runs one round of the watch at once (the timer does this every kTickMs).
    void tick();

    // What the clerk is told when the scale goes away or comes back.
    static QString message(bool connected);

Q_SIGNALS:
    // The main window tells the clerk.
    void connectionChanged(bool connected);

private:
    explicit ScaleWatch(QObject* parent);
    void showLost();

    WeightGuard m_guard;
    Reopen m_reopen;
    Clock m_clock;
    QTimer* m_timer = nullptr;
    bool m_connected = true;
    qint64 m_lastHeardMs = 0;
    qint64 m_lastReopenMs = 0;
    int m_reopens = 0;
};
