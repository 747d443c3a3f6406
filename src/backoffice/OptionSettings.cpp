/*
 * Moves the station settings between memory and the parameter page's SysOptions. currentSysOptions
 * copies fields out of settings() and turns numbers and the printer language into text.
 * saveSysOptions pushes each trimmed or Y/N value into memory through setSetting, then rewrites
 * section SYS of the file that settingsFile() names. The key list in saveSysOptions fixes both the
 * memory updates and the order in the file.
 */
#include "backoffice/OptionSettings.h"

#include "base/AppFolder.h"
#include "base/IniFile.h"
#include "base/StationSettings.h"
#include "base/uGlobal.h"

using namespace Qt::StringLiterals;

QString settingsFile() {
    return uGlobal::IniFile.isEmpty() ? fGetAppPath(u"KAVRIX/sys"_s) + u"tarkelin.ini"_s : uGlobal::IniFile;
}

SysOptions currentSysOptions() {
    const StationSettings& s = settings();
    // Entry i is the text for printerLanguage value i, so the table's order must follow the
    // enumeration's order.
    static const char16_t* const languages[] = {u"CUPS", u"ZPL", u"TSPL", u"ESCPOS"};
    SysOptions o;
    o.printerName = s.printerName;
    o.showProCol = QString::number(s.productColumns);
    o.tmcQz = s.barcodePrefix;
    o.saleName = s.scaleName;
    o.salePort = s.scalePort;
    o.kgToG = s.jin;
    o.editPrice = s.editPrice;
    o.editNum = s.editCount;
    o.ai = s.recognition;
    o.printerLang = QString::fromUtf16(languages[int(s.printerLanguage)]);
    o.printerTarget = s.printerTarget;
    o.printerDpi = QString::number(s.printerDpi);
    o.customerScreen = s.customerScreen;
    o.customerText = s.customerText;
    o.tareClearAuto = s.tareClearAuto;
    o.hqDb = s.headOffice;
    o.stationId = s.stationId;
    return o;
}

QString saveSysOptions(const SysOptions& o) {
    const auto yn = [](bool on) { return on ? u"Y"_s : u"N"_s; };
    const IniFile::Entries entries = {
        {u"YBZ_PRINTER_NAME"_s, o.printerName.trimmed()},
        {u"SHOW_PRO_COL"_s, o.showProCol.trimmed()},
        {u"TMC_QZ"_s, o.tmcQz.trimmed()},
        {u"SALE_NAME"_s, o.saleName.trimmed()},
        {u"SALE_PORT"_s, o.salePort.trimmed()},
        {u"KG_TO_G"_s, yn(o.kgToG)},
        {u"EDIT_PRICE_YN"_s, yn(o.editPrice)},
        {u"EDIT_NUM_YN"_s, yn(o.editNum)},
        {u"AI_YN"_s, yn(o.ai)},
        {u"PRINTER_LANG"_s, o.printerLang.trimmed()},
        {u"PRINTER_TARGET"_s, o.printerTarget.trimmed()},
        {u"PRINTER_DPI"_s, o.printerDpi.trimmed()},
        {u"CUSTOMER_SCREEN"_s, o.customerScreen.trimmed()},
        {u"CUSTOMER_TEXT"_s, o.customerText.trimmed()},
        {u"TARE_CLEAR_AUTO"_s, yn(o.tareClearAuto)},
        {u"HQ_DB"_s, o.hqDb.trimmed()},
        {u"STATION_ID"_s, o.stationId.trimmed()},
    };
    // setSetting gets exactly the text that is written, so memory and file hold the same text when
    // the write succeeds.
    for (const auto& [key, text] : entries)
        setSetting(key, text);
    return IniFile::write(settingsFile(), u"SYS"_s, entries);
}
