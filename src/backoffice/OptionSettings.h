#pragma once

#include <QString>

// The settings of the parameter page, in the order they are written.
struct SysOptions {
    QString printerName;                          // YBZ_PRINTER_NAME
    QString showProCol;                           // SHOW_PRO_COL
    QString tmcQz;                                // TMC_QZ
    QString saleName;                             // SALE_NAME
    QString salePort;                             // SALE_PORT
    bool kgToG = false;                           // KG_TO_G
    bool editPrice = false;                       // EDIT_PRICE_YN
    bool editNum = false;                         // EDIT_NUM_YN
    bool ai = false;                              // AI_YN
    QString printerLang = QStringLiteral("CUPS"); // PRINTER_LANG: CUPS, ZPL, TSPL, ESCPOS
    QString printerTarget;                        // PRINTER_TARGET
    QString printerDpi = QStringLiteral("203");   // PRINTER_DPI
    QString customerScreen;                       // CUSTOMER_SCREEN: "", "N" or a screen number
    QString customerText;                         // CUSTOMER_TEXT
    bool tareClearAuto = false;                   // TARE_CLEAR_AUTO
    QString hqDb;                                 // HQ_DB: the head office; empty: none
    QString stationId;                            // STATION_ID
};

// The settings file (KAVRIX/sys/tarkelin.ini), also before the start-up has set it.
QString settingsFile();

// The values held in memory.
SysOptions currentSysOptions();

// Puts the values into memory at once and writes the keys of section SYS in one atomic
// rewrite (texts trimmed, check boxes as "Y"/"N"). Returns an empty text on success, otherwise
// the write's error; the values in memory are changed either way.
QString saveSysOptions(const SysOptions& options);
