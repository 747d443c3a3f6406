#pragma once

#include <QString>

// Where the station lives: the program folder and the settings file. The settings themselves are
// typed, in StationSettings.h. Written on the UI thread only.
namespace uGlobal {

inline QString AppPath; // program folder, ending with "/"
inline QString IniFile; // KAVRIX/sys/tarkelin.ini

// Empties the paths and puts the settings back to their state before start-up.
void clear();

} // namespace uGlobal
