/*
 * Resets the paths and installs default-constructed settings in force.
 */
#include "base/uGlobal.h"

#include "base/StationSettings.h"

namespace uGlobal {

void clear() {
    AppPath.clear();
    IniFile.clear();
    setSettings(StationSettings());
}

} // namespace uGlobal
