/*
 * Tracks the latest scale reading and judges whether it may go on a label. take records each
 * reading with its arrival time and counts the run of equal readings. check judges them at tap
 * time in a fixed order: freshness, overload, settling, weight, then whether it was already
 * labelled. markLabelled stores the printed weight, and reset clears everything.
 */
#include "weighing/WeightGuard.h"

using namespace Qt::StringLiterals;

void WeightGuard::take(Fixed kg, bool stableWord, qint64 atMs, bool overload) {
    m_overloadWord = overload;
    // The pan emptied: the weighing is over.
    if (kg < m_rules.minKg || kg <= Fixed())
        m_labelled = false;
    // The first reading after reset starts a new run, because m_lastMs is -1.
    if (m_lastMs >= 0 && kg == m_kg) {
        ++m_runCount;
    } else {
        m_runCount = 1;
        m_runStartMs = atMs;
    }
    m_kg = kg;
    m_stableWord = stableWord;
    m_lastMs = atMs;
}

void WeightGuard::reset() {
    m_kg = Fixed();
    m_stableWord = false;
    m_lastMs = -1;
    m_runStartMs = -1;
    m_runCount = 0;
    m_overloadWord = false;
    m_labelled = false;
}

bool WeightGuard::overloaded() const {
    return m_lastMs >= 0 && (m_overloadWord || m_kg > m_rules.maxKg);
}

void WeightGuard::markLabelled() {
    m_labelled = true;
    m_labelledKg = m_kg;
}

WeightGuard::Verdict WeightGuard::check(qint64 nowMs) const {
    // With freshMs 1000, a reading at 5000 ms is stale at 6000. A clock that went backwards also
    // gives NoData.
    if (m_lastMs < 0 || nowMs - m_lastMs >= m_rules.freshMs || nowMs < m_lastMs)
        return Verdict::NoData;
    if (overloaded())
        return Verdict::Overload;
    // A scale that says "不稳" or "错误" is never settled, whatever its readings do.
    bool settled = m_stableWord;
    if (!m_rules.stateWord)
        settled = settled && m_runCount >= m_rules.settledReadings &&
                  m_lastMs - m_runStartMs >= m_rules.settledSpanMs;
    if (!settled)
        return Verdict::Unstable;
    if (m_kg < m_rules.minKg || m_kg <= Fixed())
        return Verdict::TooLight;
    if (m_labelled) {
        const Fixed change = m_kg > m_labelledKg ? m_kg - m_labelledKg : m_labelledKg - m_kg;
        // A weight within minKg of the printed one counts as the same weighing.
        if (change <= m_rules.minKg)
            return Verdict::Labelled;
    }
    return Verdict::Ok;
}

QString WeightGuard::message(Verdict v) {
    switch (v) {
    case Verdict::Ok:
        return {};
    case Verdict::NoData:
        return u"计价秤无数据，未打印"_s;
    case Verdict::Unstable:
        return u"重量不稳定，未打印"_s;
    case Verdict::TooLight:
        return u"重量过轻，未打印"_s;
    case Verdict::Overload:
        return u"超出称量范围，未打印"_s;
    case Verdict::Labelled:
        return u"这次称重已打印，请重新放置或在记录中重打"_s;
    }
    return {};
}
