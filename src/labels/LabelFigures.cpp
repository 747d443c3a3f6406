/*
 * Turns a sale's reading, price and unit into the figures a label prints, plus its amount code.
 * composeTypedLabel parses the screen's texts and hands them to composeSaleLabel. composeSaleLabel
 * takes quantity, price and amount from saleFigures and builds the code with amountCode, whose
 * fields codeField pads or cuts to width.
 */
#include "labels/LabelFigures.h"

#include "labels/ZintBarcode.h"

using namespace Qt::StringLiterals;

QString codeField(const QString& text, int width) {
    // A text that is too long keeps its tail: "1234567" at width 5 gives "34567", while "123"
    // gives "00123".
    if (text.size() >= width)
        return text.right(width);
    return text.rightJustified(width, u'0');
}

QString amountCode(const QString& prefix, const QString& proId, Fixed amount) {
    const Fixed cents = amount * Fixed::fromInt(100);
    return prefix + codeField(proId, kBarcodeProductDigits) + codeField(cents.toGeneral(), 5);
}

QString printedBarcode(const QString& code) {
    const int check = code.size() == 12 ? ZintBarcode::eanCheckDigit(code) : -1;
    return check < 0 ? code : code + QString::number(check);
}

LabelFigures composeSaleLabel(const QString& proId, Fixed reading, Fixed price, const QString& unit,
                              const QString& prefix, bool jin) {
    const SaleFigures f = saleFigures(reading, price, unit, jin);
    LabelFigures l;
    l.counted = !f.unit.weighed;
    l.unit = f.unit.name;
    l.quantity = f.quantity;
    l.price = f.price;
    l.amount = f.amount;
    l.weight = f.quantityText();
    l.unitPrice = moneyText(f.price);
    l.total = f.amount.format(u"0.00");
    l.code = amountCode(prefix, proId.trimmed(), l.amount);
    // codeField keeps only the last five digits of the cents, so an amount at or past the limit
    // would print a wrong code; codeFits flags it.
    const std::int64_t cents = l.amount.raw() / 100;
    l.codeFits = cents >= 0 && cents < kAmountCodeLimitCents;
    l.proIdFits = codeFitsBarcode(proId);
    return l;
}

LabelFigures composeTypedLabel(const QString& proId, const QString& proNum, const QString& proPrice,
                               const QString& unit, const QString& prefix) {
    const bool weighed = isWeighedUnit(unit);
    return composeSaleLabel(proId, weighed ? Fixed::fromText(proNum) : Fixed::fromInt(1),
                            Fixed::fromText(proPrice), unit, prefix, false);
}
