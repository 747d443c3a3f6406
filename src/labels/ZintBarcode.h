#pragma once

#include <QBitArray>
#include <QList>
#include <QString>

// The modules of one encoded symbol, as zint computed them. Drawing is the renderer's job, so
// that every module can be sized to whole printer dots.
struct BarcodeSymbol {
    bool ok = false;
    QString error; // why it could not be encoded
    int symbology = 0;
    int width = 0;           // modules across
    QList<QBitArray> rows;   // one bit per module, set = dark
    QList<float> rowHeights; // relative heights (0 = share the rest)
    QString humanText;       // the text under the bars, with any check digit
    bool isEan = false;      // EAN-13 / EAN-8: text laid out in groups under the bars
    bool is2D = false;
};

// The one place that knows zint.
namespace ZintBarcode {

// The zint symbology for a template's BarType; 0 when the type is unknown.
int symbologyFor(const QString& barType);
// The EAN/UPC check digit of the digits before it (7 for EAN-8, 12 for EAN-13); -1 when a
// character is not a digit.
int eanCheckDigit(QStringView body);
// ecLevel: "ecL", "ecM", "ecQ", "ecH" for QR codes.
BarcodeSymbol encode(const QString& barType, const QString& data, const QString& ecLevel = {});

} // namespace ZintBarcode
