/*
 * Turns the SYS section's text values into typed settings and keeps the one set in force for the
 * whole program. fromFile reads each key in its table through fReadIni, uses the table's text when
 * the read comes back empty, and passes each pair to setText, which is where every key's text is
 * parsed and range-checked. setText builds a default StationSettings to find the fallback for an
 * unreadable value, so the header's member initializers double as parse fallbacks. The settings in
 * force live in one file-local object: settings() hands out a reference to it, and setSettings and
 * setSetting overwrite it in place.
 */
#include "base/StationSettings.h"

#include "base/AppFolder.h"

#include <limits>

using namespace Qt::StringLiterals;

// The whole text must match exactly, apart from letter case, and nothing is trimmed. A name with a
// leading or trailing space gives None, as does any name outside the table.
ScaleModel scaleModel(const QString& saleName) {
    struct Name {
        QString text;
        ScaleModel model;
    };
    static const Name names[] = {{u"大华计价秤"_s, ScaleModel::Dahua},
                                 {u"顶尖计价秤"_s, ScaleModel::Sensor},
                                 {u"贤宝一体称"_s, ScaleModel::Xianbao},
                                 {u"银享一体秤"_s, ScaleModel::Yinxiang}};
    for (const Name& n : names)
        if (saleName.compare(n.text, Qt::CaseInsensitive) == 0)
            return n.model;
    return ScaleModel::None;
}

// The text is trimmed and upper-cased first, so " zpl " gives Zpl. "ESC/POS" is accepted as well
// as "ESCPOS", and anything unrecognised, empty text included, falls to Cups.
PrinterLanguage printerLanguageOf(const QString& setting) {
    const QString s = setting.trimmed().toUpper();
    if (s == u"ZPL")
        return PrinterLanguage::Zpl;
    if (s == u"TSPL")
        return PrinterLanguage::Tspl;
    if (s == u"ESCPOS" || s == u"ESC/POS")
        return PrinterLanguage::EscPos;
    return PrinterLanguage::Cups;
}

namespace {

// Only a lone Y counts after trimming, in either case; "YES", "1" or empty text all read as false.
bool yes(const QString& text) {
    return text.trimmed().compare(u"Y", Qt::CaseInsensitive) == 0;
}

// A whole number within [low, high]; otherwise the fallback.
qint64 number(const QString& text, qint64 low, qint64 high, qint64 fallback) {
    bool ok = false;
    // A text that is not a whole decimal number, such as "12abc", leaves ok false and takes the
    // fallback.
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok && v >= low && v <= high ? v : fallback;
}

// The settings in force, default-constructed until setSettings or setSetting changes them; every
// reference from settings() points here.
StationSettings g_settings;

} // namespace

// Keys are matched exactly, and an unknown key changes nothing. The printer name, barcode prefix,
// scale name and scale port keep the text as given, spaces included; the other fields use the
// trimmed text.
void StationSettings::setText(const QString& key, const QString& text) {
    // A fresh default object supplies the fallback, so a value that is out of range or unreadable
    // resets its field to the initializer rather than keeping what the field held before.
    const StationSettings defaults;
    const QString t = text.trimmed();
    if (key == u"YBZ_PRINTER_NAME") {
        printerName = text;
    } else if (key == u"SHOW_PRO_COL") {
        // A value below 4 or an unreadable one gives 4: "3" reads as 4, "12" as 12.
        productColumns = int(number(t, 4, 1000, 4));
    } else if (key == u"TMC_QZ") {
        barcodePrefix = text;
    } else if (key == u"BARCODE_CODE") {
        barcodeItemCode = t.compare(u"ITEM"_s, Qt::CaseInsensitive) == 0;
    } else if (key == u"SALE_NAME") {
        scaleName = text;
        scale = scaleModel(text);
    } else if (key == u"SALE_PORT") {
        scalePort = text;
    } else if (key == u"KG_TO_G") {
        jin = yes(t);
    } else if (key == u"EDIT_PRICE_YN") {
        editPrice = yes(t);
    } else if (key == u"EDIT_NUM_YN") {
        editCount = yes(t);
    } else if (key == u"AI_YN") {
        recognition = yes(t);
    } else if (key == u"WEIGHT_FRESH_MS") {
        // The value must be at least 1, so "0" or "-5" brings back the default of 1000.
        weightFreshMs = number(t, 1, std::numeric_limits<qint64>::max(), defaults.weightFreshMs);
    } else if (key == u"MIN_WEIGHT") {
        bool ok = false;
        const Fixed kg = Fixed::fromText(t, &ok);
        // Zero is allowed here, while MAX_WEIGHT needs more than zero. Empty text takes the
        // default whatever fromText reports for it.
        minWeightKg = !t.isEmpty() && ok && kg >= Fixed() ? kg : defaults.minWeightKg;
    } else if (key == u"MAX_WEIGHT") {
        bool ok = false;
        const Fixed kg = Fixed::fromText(t, &ok);
        maxWeightKg = ok && kg > Fixed() ? kg : defaults.maxWeightKg;
    } else if (key == u"ADMIN_PIN") {
        adminPin = t;
    } else if (key == u"AUTO_START") {
        autoStart = yes(t);
    } else if (key == u"PRINTER_LANG") {
        printerLanguage = printerLanguageOf(t);
    } else if (key == u"PRINTER_TARGET") {
        printerTarget = t;
    } else if (key == u"PRINTER_DPI") {
        // Only the exact text "300" selects 300; "600" or "300dpi" give 203.
        printerDpi = t == u"300" ? 300 : 203;
    } else if (key == u"PRINTER_CONFIRM_MS") {
        printerConfirmMs = int(number(t, 1, 600000, defaults.printerConfirmMs));
    } else if (key == u"PRINT_JOB_TIMEOUT_S") {
        printJobTimeoutS = int(number(t, 1, 3600, defaults.printJobTimeoutS));
    } else if (key == u"CUSTOMER_SCREEN") {
        customerScreen = t;
    } else if (key == u"CUSTOMER_TEXT") {
        // Empty text keeps the default shop line rather than blanking it.
        customerText = t.isEmpty() ? defaults.customerText : t;
    } else if (key == u"TARE_CLEAR_AUTO") {
        tareClearAuto = yes(t);
    } else if (key == u"HQ_DB") {
        headOffice = t;
    } else if (key == u"STATION_ID") {
        stationId = t;
    }
}

StationSettings StationSettings::fromFile(const QString& iniFile) {
    // A key that is missing or empty in the file reads as the station's default.
    static const std::pair<const char16_t*, const char16_t*> keys[] = {{u"YBZ_PRINTER_NAME", u""},
                                                                       {u"SHOW_PRO_COL", u"4"},
                                                                       {u"TMC_QZ", u"20"},
                                                                       {u"BARCODE_CODE", u"PLU"},
                                                                       {u"SALE_NAME", u"没有计价秤"},
                                                                       {u"SALE_PORT", u""},
                                                                       {u"KG_TO_G", u"N"},
                                                                       {u"EDIT_PRICE_YN", u"N"},
                                                                       {u"EDIT_NUM_YN", u"N"},
                                                                       {u"AI_YN", u"N"},
                                                                       {u"WEIGHT_FRESH_MS", u"1000"},
                                                                       {u"MIN_WEIGHT", u"0.020"},
                                                                       {u"MAX_WEIGHT", u"30"},
                                                                       {u"ADMIN_PIN", u""},
                                                                       {u"AUTO_START", u"N"},
                                                                       {u"PRINTER_LANG", u"CUPS"},
                                                                       {u"PRINTER_TARGET", u""},
                                                                       {u"PRINTER_DPI", u"203"},
                                                                       {u"PRINTER_CONFIRM_MS", u"2000"},
                                                                       {u"PRINT_JOB_TIMEOUT_S", u"30"},
                                                                       {u"CUSTOMER_SCREEN", u""},
                                                                       {u"CUSTOMER_TEXT", u"欢迎光临"},
                                                                       {u"TARE_CLEAR_AUTO", u"N"},
                                                                       {u"HQ_DB", u""},
                                                                       {u"STATION_ID", u""}};
    StationSettings s;
    // Only an empty read takes the table's text. A value made only of spaces still reaches
    // setText, which then applies its own fallback where the field has one.
    for (const auto& [key, fallback] : keys) {
        const QString k = QString::fromUtf16(key);
        const QString v = fReadIni(iniFile, u"SYS"_s, k);
        // The fallbacks also go through setText. SALE_NAME's fallback text matches no entry of
        // scaleModel's table, so scale stays None.
        s.setText(k, v.isEmpty() ? QString::fromUtf16(fallback) : v);
    }
    return s;
}

// A raw language needs PRINTER_TARGET and ignores the queue name. CUPS needs a queue name other
// than the header's no-printer word and ignores PRINTER_TARGET.
bool StationSettings::hasPrinter() const {
    if (printerLanguage != PrinterLanguage::Cups)
        return !printerTarget.isEmpty();
    return !printerName.isEmpty() && printerName != u"无打印机";
}

const StationSettings& settings() {
    return g_settings;
}

// Replaces the whole set at once; references already taken from settings() then see the new
// values.
void setSettings(const StationSettings& s) {
    g_settings = s;
}

// Parses the value exactly as fromFile would, so an invalid value resets that one field the same
// way.
void setSetting(const QString& key, const QString& text) {
    g_settings.setText(key, text);
}
