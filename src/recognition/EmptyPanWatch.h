#pragma once

#include <QtGlobal>

// When the station tells the recognition service that the pan is empty (空盘, the service then
// takes the camera's view as the empty pan): once the scale has read a settled weight below
// MIN_WEIGHT for kEmptyForMs without a break, and once only per empty spell. Goods put on (a
// reading at MIN_WEIGHT or above) end the spell; a reading that is not settled, or none at all,
// starts the count again without ending it. So the empty view follows the light through the
// day, and a service started with goods on the pan learns the right one at the first empty spell.
class EmptyPanWatch {
public:
    enum class Reading { None, Unsettled, SettledLight, Heavy };
    static constexpr qint64 kEmptyForMs = 2000;

    // One look at the scale; true when the empty view is to be taken now.
    bool take(Reading reading, qint64 nowMs);

private:
    qint64 m_lightSinceMs = -1;
    bool m_told = false; // for this empty spell
};
