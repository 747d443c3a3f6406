/*
 * Maps a template's barcode type names to zint symbologies and encodes text into a BarcodeSymbol
 * of module bits. encode first normalises the text for the chosen type: it trims it, pads short
 * EAN digits, checks and strips a supplied EAN check digit, and adds Codabar start and stop
 * characters. It then lets zint build the symbol and copies the rows out bit by bit. Any failure
 * returns early with error set and ok false, and the zint symbol is freed on every path by its
 * unique_ptr.
 */
#include "labels/ZintBarcode.h"

#include <QHash>

#include <memory>
#include <zint.h>

using namespace Qt::StringLiterals;

namespace ZintBarcode {

int symbologyFor(const QString& barType) {
    static const QHash<QString, int> map = {
        {u"bcCodeEAN13"_s, BARCODE_EANX},
        {u"bcCodeEAN8"_s, BARCODE_EANX},
        {u"bcCodeUPC_A"_s, BARCODE_UPCA},
        {u"bcCodeUPC_E0"_s, BARCODE_UPCE},
        {u"bcCodeUPC_E1"_s, BARCODE_UPCE},
        {u"bcCodeUPC_Supp2"_s, BARCODE_EANX},
        {u"bcCodeUPC_Supp5"_s, BARCODE_EANX},
        {u"bcCode128"_s, BARCODE_CODE128},
        {u"bcCode128A"_s, BARCODE_CODE128},
        {u"bcCode128B"_s, BARCODE_CODE128B},
        {u"bcCode128C"_s, BARCODE_CODE128},
        {u"bcCodeEAN128"_s, BARCODE_GS1_128},
        {u"bcCodeEAN128A"_s, BARCODE_GS1_128},
        {u"bcCodeEAN128B"_s, BARCODE_GS1_128},
        {u"bcCodeEAN128C"_s, BARCODE_GS1_128},
        {u"bcGS1Code128"_s, BARCODE_GS1_128},
        {u"bcCode39"_s, BARCODE_CODE39},
        {u"bcCode39Extended"_s, BARCODE_EXCODE39},
        {u"bcCode93"_s, BARCODE_CODE93},
        {u"bcCode93Extended"_s, BARCODE_CODE93},
        {u"bcCode_2_5_interleaved"_s, BARCODE_C25INTER},
        {u"bcCode_2_5_industrial"_s, BARCODE_C25IND},
        {u"bcCode_2_5_matrix"_s, BARCODE_C25STANDARD},
        {u"bcCodeCodabar"_s, BARCODE_CODABAR},
        {u"bcCodeMSI"_s, BARCODE_MSI_PLESSEY},
        {u"bcCodePostNet"_s, BARCODE_POSTNET},
        {u"bcCodeUSPSIntelligentMail"_s, BARCODE_USPS_IMAIL},
        {u"bcCode_ITF_14"_s, BARCODE_ITF14},
        {u"bcPharmacode"_s, BARCODE_PHARMA},
        {u"bcCodePlessey"_s, BARCODE_PLESSEY},
        {u"bcCodeQR"_s, BARCODE_QRCODE},
        {u"bcCodeDataMatrix"_s, BARCODE_DATAMATRIX},
        {u"bcCodePDF417"_s, BARCODE_PDF417},
    };
    // An empty type means Code 39. Any name not in the table yields 0, which encode reports as an
    // unknown type. EAN-8 and EAN-13 share one symbology and differ only in the number of digits
    // handed to zint.
    return map.value(barType.isEmpty() ? u"bcCode39"_s : barType, 0);
}

int eanCheckDigit(QStringView body) {
    // Weights 3 and 1 from the right, so EAN-8 and EAN-13 share the rule.
    int sum = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body[body.size() - 1 - i];
        if (!c.isDigit())
            return -1;
        // Example for the EAN-8 body 9638507: from the right, 7·3 + 0 + 5·3 + 8 + 3·3 + 6 + 9·3 =
        // 86, and (10 − 6) % 10 gives 4. An empty body sums to 0 and yields 0.
        sum += (i % 2 == 0) ? c.digitValue() * 3 : c.digitValue();
    }
    return (10 - sum % 10) % 10;
}

BarcodeSymbol encode(const QString& barType, const QString& data, const QString& ecLevel) {
    BarcodeSymbol out;
    out.symbology = symbologyFor(barType);
    if (out.symbology == 0) {
        out.error = u"未知条码类型 %1"_s.arg(barType);
        return out;
    }
    // Surrounding whitespace is dropped before any length or digit check.
    QString text = data.trimmed();
    if (text.isEmpty()) {
        out.error = u"条码内容为空"_s;
        return out;
    }
    const bool ean13 = barType == u"bcCodeEAN13";
    const bool ean8 = barType == u"bcCodeEAN8";
    const bool digitsOnly = std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    if ((ean13 || ean8) && !digitsOnly) {
        out.error = u"条码只能是数字：%1"_s.arg(text);
        return out;
    }
    // Short EAN texts are padded on the left, as the symbol would otherwise change kind.
    if (ean13 && text.size() < 12)
        text = text.rightJustified(12, u'0');
    if (ean8 && text.size() < 7)
        text = text.rightJustified(7, u'0');
    if ((ean13 && text.size() > 13) || (ean8 && text.size() > 8)) {
        out.error = u"条码位数不对：%1"_s.arg(text);
        return out;
    }
    // Text that already starts with A–D, in either case, is taken to carry its own start character
    // and is left alone. Otherwise A and B are wrapped around it.
    if (barType == u"bcCodeCodabar" && !text.isEmpty() && !QStringView(u"ABCDabcd").contains(text.front()))
        text = u'A' + text + u'B';
    // Only the bcCodeEAN128 names are switched here; bcGS1Code128 stays GS1-128 whatever the text
    // starts with.
    if (barType.startsWith(u"bcCodeEAN128"_s) && !text.startsWith(u'[') && !text.startsWith(u'('))
        out.symbology = BARCODE_CODE128; // no application identifiers: a plain Code 128 then

    std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> sym(ZBarcode_Create(), &ZBarcode_Delete);
    sym->symbology = out.symbology;
    sym->input_mode = UNICODE_MODE;
    // Parenthesised application identifiers need GS1PARENS_MODE; bracketed ones are zint's default
    // GS1 form.
    if (out.symbology == BARCODE_GS1_128 && text.startsWith(u'('))
        sym->input_mode |= GS1PARENS_MODE;
    if (out.symbology == BARCODE_QRCODE) {
        static const QHash<QString, int> levels = {
            {u"ecL"_s, 1}, {u"ecM"_s, 2}, {u"ecQ"_s, 3}, {u"ecH"_s, 4}};
        // An unknown or empty level falls back to 1, the lowest.
        sym->option_1 = levels.value(ecLevel, 1);
    }
    // A thirteenth EAN digit is a check digit the symbol verifies.
    if ((ean13 && text.size() == 13) || (ean8 && text.size() == 8)) {
        const QString body = text.left(text.size() - 1);
        const int check = eanCheckDigit(body);
        if (check < 0 || check != text.back().digitValue()) {
            out.error = u"校验位错误：%1"_s.arg(text);
            return out;
        }
        text = body;
    }
    const QByteArray utf8 = text.toUtf8();
    const int rc = ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(utf8.constData()),
                                   int(utf8.size()));
    // Results below ZINT_ERROR are warnings, and the symbol is still used.
    if (rc >= ZINT_ERROR) {
        out.error = QString::fromUtf8(sym->errtxt);
        return out;
    }
    out.width = sym->width;
    for (int r = 0; r < sym->rows; ++r) {
        QBitArray bits(sym->width);
        for (int c = 0; c < sym->width; ++c)
            bits.setBit(c, (sym->encoded_data[r][c >> 3] >> (c & 7)) & 1);
        out.rows.append(bits);
        out.rowHeights.append(sym->row_height[r]);
    }
    out.humanText = QString::fromUtf8(reinterpret_cast<const char*>(sym->text));
    // 95 and 67 are the module widths of EAN-13 and EAN-8. A symbol of any other width is not laid
    // out with EAN text groups.
    out.isEan = (ean13 || ean8) && (out.width == 95 || out.width == 67);
    out.is2D = out.symbology == BARCODE_QRCODE || out.symbology == BARCODE_DATAMATRIX ||
               out.symbology == BARCODE_PDF417;
    // A symbol that zint accepted but left without modules still counts as a failure.
    out.ok = out.width > 0 && !out.rows.isEmpty();
    if (!out.ok)
        out.error = u"条码无法编码"_s;
    return out;
}

} // namespace ZintBarcode
