#pragma once

#include "base/Fixed.h"

#include <QString>
#include <QStringList>

// The arithmetic of a sale, in one place for the screens and the label, so that what the clerk
// sees and what the label charges cannot drift apart.

// Units whose goods are weighed ("kg", "千克", "g", "克", exact letters); any other is counted.
inline bool fIsWeighedUnit(const QString& unit) {
    static const QStringList weightUnits = {QStringLiteral("kg"), QStringLiteral("千克"), QStringLiteral("g"),
                                            QStringLiteral("克")};
    return weightUnits.contains(unit.trimmed());
}

// The amount charged: quantity times price, to the cent, ties to even.
inline Fixed fSaleAmount(Fixed quantity, Fixed price) {
    return (quantity * price).rounded(2);
}

// 公斤转市斤: a mass in 斤 is twice its kilograms; a price per 斤 is half the price per kilogram,
// to the cent. The amount is always kilograms times the price per kilogram.
inline Fixed fJinOfKg(Fixed kg) {
    return kg * 2;
}
inline Fixed fKgOfJin(Fixed jin) {
    return Fixed::fromRaw(jin.raw() / 2);
}
inline Fixed fPricePerJin(Fixed priceKg) {
    return (priceKg / Fixed::fromInt(2)).rounded(2);
}
inline Fixed fPriceKgOfJin(Fixed pricePerJin) {
    return pricePerJin * 2;
}
