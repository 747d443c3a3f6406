#pragma once

#include "base/Fixed.h"

#include <QString>
#include <QtGlobal>

// Whether a reading may go on a label: recent, settled, heavy enough, within the scale's range,
// and not labelled already. No clock of its own and no widget: readings come in with the time
// they arrived, the question is asked with the time of the tap.
//
// One label per weighing: after a weighed label, the next one needs the pan emptied (below the
// minimum weight) or the settled weight changed by more than the minimum weight.
class WeightGuard {
public:
    enum class Verdict { Ok, NoData, Unstable, TooLight, Overload, Labelled };

    struct Rules {
        qint64 freshMs = 1000;             // WEIGHT_FRESH_MS
        Fixed minKg = Fixed::fromRaw(200); // MIN_WEIGHT, 0.020 kg
        bool stateWord = false;            // the frame says itself whether it is stable
        int settledReadings = 3;           // otherwise: this many equal readings in a row
        qint64 settledSpanMs = 300;        // spanning at least this long
        Fixed maxKg = Fixed::fromInt(30);  // MAX_WEIGHT: the scale's range
    };

    void setRules(const Rules& rules) { m_rules = rules; }
    const Rules& rules() const { return m_rules; }

    // One reading as the scale sent it: its mass and whether its state word said "重量";
    // overload when the frame itself says the scale is past its range.
    void take(Fixed kg, bool stableWord, qint64 atMs, bool overload = false);
    void reset();

    Verdict check(qint64 nowMs) const;
    // Whether the last reading is past the scale's range (the screen shows "超载").
    bool overloaded() const;
    // A weighed label was printed from the reading now settled: the next needs another weighing.
    void markLabelled();
    bool labelled() const { return m_labelled; }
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
    bool m_overloadWord = false;
    bool m_labelled = false; // a label was printed for this weighing
    Fixed m_labelledKg;      // at this settled weight
};
