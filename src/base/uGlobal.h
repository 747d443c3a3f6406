#pragma once

#include <QString>

// Values shared by every screen: the program folder, the settings file and the texts of section
// SYS exactly as loaded (defaults applied). They are written on the UI thread only.
namespace uGlobal {

inline QString AppPath; // program folder, ending with "/"
inline QString IniFile; // KAVRIX/sys/tarkelin.ini

inline QString YBZ_PRINTER_NAME;
inline QString SHOW_PRO_COL;
inline QString TMC_QZ;
inline QString SALE_NAME;
inline QString SALE_PORT;
inline QString KG_TO_G;
inline QString EDIT_PRICE_YN;
inline QString EDIT_NUM_YN;
inline QString AI_YN;
inline QString WEIGHT_FRESH_MS; // a reading older than this many milliseconds is not printed
inline QString MIN_WEIGHT;      // kilograms: lighter goods are not printed
inline QString MAX_WEIGHT;      // kilograms: the scale's range; heavier goods are not printed
inline QString ADMIN_PIN;       // the owner's PIN in its stored form (AdminPin.h); empty: none
inline QString AUTO_START;      // "Y": the station starts with the desktop session

// A yes/no setting is yes when it equals "Y" in either letter case.
bool fIsYes(const QString& value);

// Empties every value (the state before start-up).
void pClear();

} // namespace uGlobal
