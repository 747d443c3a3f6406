/*
 * Works out the texts and the amount code of a pre-packed label from its quantity, price and unit.
 * fComposeSaleLabel does the work and fComposeYbzLabel only parses the sales screen's texts first.
 * The code is the prefix, the product field and the cents field, each cut or padded by fCodeField.
 */
#include "labels/AmountCode.h"

#include <QStringList>

using namespace Qt::StringLiterals;

// Keeps the rightmost characters when too long ("1234567" at width 5 gives "34567") and left-pads
// with zeros when short ("12" gives "00012").
QString fCodeField(const QString& text, int width) {
    if (text.size() >= width)
        return text.right(width);
    return text.rightJustified(width, u'0');
}

QString fAmountCode(const QString& prefix, const QString& proId, Fixed amount) {
    const Fixed cents = amount * Fixed::fromInt(100);
    return prefix + fCodeField(proId, 5) + fCodeField(cents.toGeneral(), 5);
}

YbzLabel fComposeSaleLabel(const QString& proId, Fixed quantity, Fixed price, const QString& unit,
                           const QString& prefix, bool jin) {
    YbzLabel l;
    l.unit = unit.trimmed();
    l.price = price;
    l.quantity = quantity;
    l.counted = !fIsWeighedUnit(l.unit);
    // Counted goods with no quantity sell one piece. Weighed goods stay at 0, so the amount is
    // zero.
    if (l.quantity <= Fixed())
        l.quantity = l.counted ? Fixed::fromInt(1) : Fixed(); // nothing on the pan weighs nothing
    l.amount = fSaleAmount(l.quantity, l.price);
    Fixed shownQuantity = l.quantity;
    Fixed shownPrice = l.price;
    // A counted label always shows quantity 1, and its price becomes the whole amount.
    if (l.counted) {
        l.quantity = shownQuantity = Fixed::fromInt(1);
        l.price = shownPrice = l.amount;
    } else if (jin) {
        l.unit = u"斤"_s;
        shownQuantity = fJinOfKg(l.quantity);
        shownPrice = fPricePerJin(l.price);
    }
    // A zero amount prints all three texts as "0".
    if (!l.amount.isZero()) {
        l.weight = shownQuantity.toGeneral().trimmed();
        l.unitPrice = shownPrice.toGeneral().trimmed();
        l.total = l.amount.toGeneral().trimmed();
    } else {
        l.weight = l.unitPrice = l.total = u"0"_s;
    }
    l.code = fAmountCode(prefix, proId, l.amount);
    // The code field keeps only the last five characters, so a too-large amount would print a
    // wrong code. codeFits flags that case: an amount of 1000.00 gives 100000 cents and is false.
    const std::int64_t cents = l.amount.raw() / 100;
    l.codeFits = cents >= 0 && cents < kAmountCodeLimitCents;
    return l;
}

YbzLabel fComposeYbzLabel(const QString& proId, const QString& proNum, const QString& proPrice,
                          const QString& unit, const QString& prefix) {
    return fComposeSaleLabel(proId, Fixed::fromText(proNum), Fixed::fromText(proPrice), unit, prefix, false);
}
