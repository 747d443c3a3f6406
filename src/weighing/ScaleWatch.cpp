/*
 * Tracks the sale scale through one application-wide watcher object. take() receives each reading,
 * subtracts the station's own tare, feeds the net weight to the WeightGuard and returns what the
 * screen shows. A 500 ms timer runs tick(), which notices silence and calls the reopen function.
 * watch() arms the timer with that callback and resets the guard; stop() drops the callback, after
 * which tick() does nothing. take() refreshes m_lastHeardMs and tick() measures silence from it,
 * and takeTare() depends on the gross weight and stability that take() last stored.
 */
#include "weighing/ScaleWatch.h"
#include "base/StationSettings.h"

#include "base/Messages.h"
#include "base/SaleMath.h"
#include "base/WeightDisplay.h"
#include "base/uGlobal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
// A QPointer lets instance() create a new watcher if the application object has deleted the old
// one.
QPointer<ScaleWatch> g_watch;

qint64 monotonicMs() {
    // The clock starts on first use, so the values only make sense as differences, which is how
    // they are used.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}
} // namespace

ScaleWatch* ScaleWatch::instance() {
    if (!g_watch)
        g_watch = new ScaleWatch(QCoreApplication::instance());
    return g_watch;
}

ScaleWatch::ScaleWatch(QObject* parent) : QObject(parent), m_timer(new QTimer(this)) {
    m_timer->setInterval(kTickMs);
    m_timer->setTimerType(Qt::CoarseTimer);
    connect(m_timer, &QTimer::timeout, this, &ScaleWatch::tick);
    applySettings();
}

void ScaleWatch::setClock(Clock clock) {
    m_clock = std::move(clock);
}

qint64 ScaleWatch::now() const {
    return m_clock ? m_clock() : monotonicMs();
}

void ScaleWatch::applySettings() {
    WeightGuard::Rules rules;
    const StationSettings& s = settings();
    rules.freshMs = s.weightFreshMs;
    rules.minKg = s.minWeightKg;
    rules.maxKg = s.maxWeightKg;
    const ScaleModel model = s.scale;
    rules.stateWord = model == ScaleModel::Xianbao || model == ScaleModel::Yinxiang;
    m_guard.setRules(rules);
}

WeightReading ScaleWatch::take(const WeightReading& reading, bool stateWord) {
    const qint64 t = now();
    // Status-word models are settled only on "重量"; other models also count an empty title as
    // settled.
    const bool stable = reading.title == u"重量"_s || (!stateWord && reading.title.isEmpty());
    const Fixed gross = reading.kg;
    // A reading below MIN_WEIGHT, or at or under zero, counts as an empty pan. For example, with a
    // minimum of 0.010 a reading of 0.004 clears an automatic tare.
    const bool emptyPan = gross < m_guard.rules().minKg || gross <= Fixed();
    if (m_tareKg != Fixed() && settings().tareClearAuto && emptyPan && reading.valid)
        m_tareKg = Fixed(); // the container went with the goods
    m_grossKg = gross;
    m_grossStable = stable;
    const Fixed net = gross - m_tareKg;
    // The scale's range is the gross weight's, whatever is taken off.
    m_guard.take(net, stable, t, gross > m_guard.rules().maxKg);
    m_lastHeardMs = t;
    if (!m_connected) {
        m_connected = true;
        Q_EMIT connectionChanged(true);
    }
    WeightReading shown = reading;
    // Settled as a tap would find it: the guard's rules, not only the frame's word.
    const WeightGuard::Verdict verdict = m_guard.check(t);
    shown.settled = verdict != WeightGuard::Verdict::Unstable && verdict != WeightGuard::Verdict::NoData;
    if (m_tareKg != Fixed() && reading.valid) {
        shown.kg = net;
        shown.tareKg = m_tareKg;
        // With a gross of 1.500 kg and a tare of 0.200 kg, the screen shows 1.300, or its 市斤
        // value.
        shown.weight = (settings().jin ? jinOfKg(net) : net).format(u"0.000");
        if (shown.title == u"重量"_s)
            shown.title = u"净重"_s;
    }
    if (!m_guard.overloaded())
        return shown;
    // A number past the range would be read as a weight that can be sold.
    shown.title = shown.weight = u"超载"_s;
    shown.valid = false;
    return shown;
}

QString ScaleWatch::takeTare() {
    switch (m_guard.check(now())) {
    case WeightGuard::Verdict::NoData:
        return u"计价秤无数据，不能去皮"_s;
    case WeightGuard::Verdict::Unstable:
        return u"重量不稳定，不能去皮"_s;
    case WeightGuard::Verdict::Overload:
        return u"超出称量范围，不能去皮"_s;
    default:
        break;
    }
    // An empty pan clears the tare; anything on it becomes the tare, a tare taken before included.
    m_tareKg = m_grossKg < m_guard.rules().minKg ? Fixed() : m_grossKg;
    // The next reading is shown net; until then the guard sees the net of the last one.
    m_guard.take(m_grossKg - m_tareKg, m_grossStable, m_guard.lastMs(), false);
    return {};
}

void ScaleWatch::clearTare() {
    m_tareKg = Fixed();
}

void ScaleWatch::watch(Reopen reopen) {
    m_reopen = std::move(reopen);
    m_connected = true;
    // Counting from now gives a freshly opened port the full kLostAfterMs before it is reported
    // lost, and makes the first reopen wait kReopenEveryMs.
    m_lastHeardMs = m_lastReopenMs = now();
    m_reopens = 0;
    m_guard.reset();
    applySettings();
    m_timer->start();
}

void ScaleWatch::stop() {
    m_timer->stop();
    m_reopen = nullptr;
    // The flag returns to connected without any signal being sent.
    m_connected = true;
}

void ScaleWatch::tick() {
    if (!m_reopen)
        return;
    const qint64 t = now();
    if (t - m_lastHeardMs < kLostAfterMs)
        return;
    // The lost reading and the signal fire once per silence; only take() sets the flag back and
    // signals true.
    if (m_connected) {
        m_connected = false;
        m_guard.reset();
        showLost();
        Q_EMIT connectionChanged(false);
    }
    // For example, with silence from 0 ms after watch() at 0, the tick near 2000 ms reports the
    // loss and reopens, then reopens about every 2000 ms. The result of reopening is ignored, and
    // only a new frame counts as connected.
    if (t - m_lastReopenMs >= kReopenEveryMs) {
        m_lastReopenMs = t;
        ++m_reopens;
        m_reopen();
    }
}

QString ScaleWatch::message(bool connected) {
    return connected ? u"计价秤已连接"_s : u"计价秤未连接"_s;
}

void ScaleWatch::showLost() {
    if (WeightDisplay* display = weightDisplay())
        display->showReading({u"未连接"_s, u"----"_s, Fixed(), false, false});
}
