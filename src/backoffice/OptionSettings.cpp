#include "backoffice/OptionSettings.h"

#include "base/AppFolder.h"
#include "base/IniFile.h"
#include "base/uGlobal.h"

using namespace Qt::StringLiterals;

QString fSettingsFile() {
    return uGlobal::IniFile.isEmpty() ? fGetAppPath(u"KAVRIX/sys"_s) + u"tarkelin.ini"_s : uGlobal::IniFile;
}

SysOptions fCurrentSysOptions() {
    using namespace uGlobal;
    return {YBZ_PRINTER_NAME,      SHOW_PRO_COL,        TMC_QZ,       SALE_NAME, SALE_PORT, fIsYes(KG_TO_G),
            fIsYes(EDIT_PRICE_YN), fIsYes(EDIT_NUM_YN), fIsYes(AI_YN)};
}

QString fSaveSysOptions(const SysOptions& o) {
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
    };
    QString* const targets[] = {&uGlobal::YBZ_PRINTER_NAME, &uGlobal::SHOW_PRO_COL, &uGlobal::TMC_QZ,
                                &uGlobal::SALE_NAME,        &uGlobal::SALE_PORT,    &uGlobal::KG_TO_G,
                                &uGlobal::EDIT_PRICE_YN,    &uGlobal::EDIT_NUM_YN,  &uGlobal::AI_YN};
    for (qsizetype i = 0; i < entries.size(); ++i)
        *targets[i] = entries[i].second;
    return IniFile::write(fSettingsFile(), u"SYS"_s, entries);
}
