/*
 * Builds the text fields and barcode of a price label. fComposeYbzLabel parses the quantity and
 * price, keeps the amount at two decimals, and turns any unit that is not a weight into one piece
 * at the whole amount. fAmountCode joins a prefix and two five-character fields made by
 * fCodeField.
 */
#include "printing/AmountCode.h"

#include <QStringList>

using namespace Qt::StringLiterals;

QString fCodeField(const QString& text, int width) {
    // Longer text keeps its rightmost characters: "1234567" at width 5 gives "34567", while "42"
    // gives "00042".
    if (text.size() >= width)
        return text.right(width);
    return text.rightJustified(width, u'0');
}

QString fAmountCode(const QString& prefix, const QString& proId, Fixed amount) {
    const Fixed cents = amount * Fixed::fromInt(100);
    return prefix + fCodeField(proId, 5) + fCodeField(cents.toGeneral(), 5);
}

YbzLabel fComposeYbzLabel(const QString& proId, const QString& proNum, const QString& proPrice,
                          const QString& unit, const QString& prefix) {
    YbzLabel l;
    l.unit = unit.trimmed();
    l.price = Fixed::fromText(proPrice);
    l.quantity = Fixed::fromText(proNum);
    // A zero or negative quantity counts as one.
    if (l.quantity <= Fixed())
        l.quantity = Fixed::fromInt(1);
    l.amount = Fixed::fromText((l.quantity * l.price).format(u"0.00"));
    static const QStringList weightUnits = {u"kg"_s, u"千克"_s, u"g"_s, u"克"_s};
    // The unit must match exactly after trimming, so "KG" is treated as counted.
    if (!weightUnits.contains(l.unit)) {
        l.counted = true;
        l.quantity = Fixed::fromInt(1);
        l.price = l.amount;
    }
    if (!l.amount.isZero()) {
        l.weight = l.quantity.toGeneral().trimmed();
        l.unitPrice = l.price.toGeneral().trimmed();
        l.total = l.amount.toGeneral().trimmed();
    } else {
        l.weight = l.unitPrice = l.total = u"0"_s;
    }
    l.code = fAmountCode(prefix, proId, l.amount);
    // The code is built even when the amount does not fit; codeFits is what tells the caller.
    const std::int64_t cents = l.amount.raw() / 100;
    l.codeFits = cents >= 0 && cents < kAmountCodeLimitCents;
    return l;
}
