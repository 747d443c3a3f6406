#pragma once

#include "base/Fixed.h"

#include <QString>

// The scale on the sale port (SALE_NAME).
enum class ScaleModel { None, Dahua, Sensor, Xianbao, Yinxiang };

// SALE_NAME's text as the parameter page offers it; letter case does not matter, anything else
// is no scale.
ScaleModel scaleModel(const QString& saleName);

// How labels leave the station (PRINTER_LANG): the system's printing through CUPS, or the
// printer's own language sent raw.
enum class PrinterLanguage { Cups, Zpl, Tspl, EscPos };

// PRINTER_LANG: "ZPL", "TSPL", "ESCPOS" (any letter case); anything else is the system's printing.
PrinterLanguage printerLanguageOf(const QString& setting);

// The station's settings (section SYS of KAVRIX/sys/tarkelin.ini), read once and typed: numbers
// as numbers, Y/N as bool, the scale and the printer language as enums. The file, its GBK text
// and its keys are the settings page's business (IniFile); here each key's text is read in one
// place, with the fallback the station has always applied to a missing or unreadable value.
struct StationSettings {
    QString printerName;    // YBZ_PRINTER_NAME: the CUPS queue; "无打印机" or empty: none
    int productColumns = 4; // SHOW_PRO_COL: tiles per row, at least 4
    QString barcodePrefix;  // TMC_QZ: two digits in front of the product code
    // BARCODE_CODE: what the barcode's product field carries: PLU ("0" + PLU, the product code,
    // the default) or ITEM (the item code the point-of-sale system sent, without leading zeros).
    bool barcodeItemCode = false;
    QString scaleName; // SALE_NAME: as the parameter page shows it
    ScaleModel scale = ScaleModel::None;
    QString scalePort;                       // SALE_PORT
    bool jin = false;                        // KG_TO_G: kilogram goods shown and sold in 市斤
    bool editPrice = false;                  // EDIT_PRICE_YN
    bool editCount = false;                  // EDIT_NUM_YN
    bool recognition = false;                // AI_YN
    qint64 weightFreshMs = 1000;             // WEIGHT_FRESH_MS: older readings are not printed
    Fixed minWeightKg = Fixed::fromRaw(200); // MIN_WEIGHT: lighter goods are not printed
    Fixed maxWeightKg = Fixed::fromInt(30);  // MAX_WEIGHT: the scale's range
    QString adminPin;                        // ADMIN_PIN: the owner's PIN in its stored form; empty: none
    bool autoStart = false;                  // AUTO_START
    PrinterLanguage printerLanguage = PrinterLanguage::Cups; // PRINTER_LANG
    QString printerTarget;       // PRINTER_TARGET: socket://host:port, a device, cups:<queue>
    int printerDpi = 203;        // PRINTER_DPI: 203 or 300
    int printerConfirmMs = 2000; // PRINTER_CONFIRM_MS: how long a raw printer may take to answer
    int printJobTimeoutS = 30;   // PRINT_JOB_TIMEOUT_S: how long a CUPS job may take
    // CUSTOMER_SCREEN: where the customer's display goes. Empty: the first screen that is not the
    // main window's; a number: that screen (0 is the first); "N": no customer display.
    QString customerScreen;
    QString customerText = QStringLiteral("欢迎光临"); // CUSTOMER_TEXT: the shop's line when idle
    bool tareClearAuto = false; // TARE_CLEAR_AUTO: the tare goes by itself when the pan is emptied
    // HQ_DB: the chain's head office, a PostgreSQL server ("host=10.0.0.5 port=5432 dbname=chain
    // user=station12"); its password is in a file of its own, never here. Empty: no head office.
    QString headOffice;
    QString stationId; // STATION_ID: this station's name in the chain, unique there

    // Reads one key's text as the file holds it; keys of no setting here are ignored.
    void setText(const QString& key, const QString& text);
    // Section SYS of the file, with the defaults of a missing key.
    static StationSettings fromFile(const QString& iniFile);
    // A label printer is set up (the system's queue or a raw target).
    bool hasPrinter() const;
};

// The settings in force; the start-up reads them, the settings page and the PIN change them.
const StationSettings& settings();
void setSettings(const StationSettings& settings);
// One key's text into the settings in force (as if the file said so).
void setSetting(const QString& key, const QString& text);
