/*
 * Times how long settled light readings have lasted and answers true once per empty spell, after
 * kEmptyForMs.
 */
#include "recognition/EmptyPanWatch.h"

bool EmptyPanWatch::take(Reading reading, qint64 nowMs) {
    switch (reading) {
    case Reading::Heavy:
        m_told = false;
        m_lightSinceMs = -1;
        return false;
    case Reading::None:
    case Reading::Unsettled:
        m_lightSinceMs = -1;
        return false;
    case Reading::SettledLight:
        break;
    }
    // A clock that went backwards restarts the count instead of giving a negative span.
    if (m_lightSinceMs < 0 || nowMs < m_lightSinceMs)
        m_lightSinceMs = nowMs;
    if (m_told || nowMs - m_lightSinceMs < kEmptyForMs)
        return false;
    m_told = true;
    return true;
}
