#pragma once

#include "base/Fixed.h"
#include "weighing/ScaleRules.h"
#include "weighing/WeightGuard.h"

#include <QObject>
#include <QString>

#include <functional>

class QTimer;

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

    // A reading from the frame rules (serial models) or the sensor library; returns it as the
    // screen shows it, settled or not as the guard took it, and past the scale's range "超载"
    // instead of a weight (no valid weight).
    WeightReading take(const WeightReading& reading, bool stateWord);

    // 去皮: with goods settled on the pan their weight becomes the tare (a bowl, a tray), and every
    // reading after is the net weight; on an empty pan (below MIN_WEIGHT) the tare goes. Returns
    // what the clerk is told when it cannot be done ("重量不稳定，不能去皮", ...), else empty.
    // The serial scales' frames carry the gross weight and take no command, so the tare is the
    // station's own whatever the model.
    QString takeTare();
    void clearTare();
    Fixed tareKg() const { return m_tareKg; }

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
    Fixed m_tareKg;  // taken off every reading; zero: none
    Fixed m_grossKg; // the last reading as the scale sent it
    bool m_grossStable = false;
    Reopen m_reopen;
    Clock m_clock;
    QTimer* m_timer = nullptr;
    bool m_connected = true;
    qint64 m_lastHeardMs = 0;
    qint64 m_lastReopenMs = 0;
    int m_reopens = 0;
};
