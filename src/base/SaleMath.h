#pragma once

#include "base/Fixed.h"

#include <QString>
#include <QStringList>

// The arithmetic of a sale, in one place for the screens and the label, so that what the clerk
// sees and what the label charges cannot drift apart.
//
// A product's price is per its own unit. A unit is either weighed, with its size in kilograms
// (kg, 斤, 克, 100克, 两), or counted (个, 盒, ...). The quantity on the label is the reading
// converted to that unit and rounded to the unit's decimals; the amount is price times that
// quantity, rounded half up to the fen. Whatever the label shows, the customer can multiply it.

struct SaleUnit {
    QString name; // as the catalogue keeps it, trimmed
    bool weighed = false;
    Fixed kgPerUnit;  // weighed: what one unit weighs in kilograms
    int decimals = 0; // decimals of a quantity in this unit (a count is whole)
};

// The unit of a catalogue's unit text. Latin letters in any case ("KG" is kilograms); any name
// that is not a weight counts pieces.
SaleUnit saleUnit(const QString& name);
inline bool isWeighedUnit(const QString& unit) {
    return saleUnit(unit).weighed;
}
// The units the back office offers, weighed first.
const QStringList& offeredUnits();

// Rounds half away from zero to the given decimals (0..4): the rule of a shop's till.
Fixed roundHalfUp(Fixed value, int decimals);

// A reading in kilograms as a quantity of a weighed unit, rounded half up to its decimals.
Fixed quantityInUnit(Fixed kg, const SaleUnit& unit);

// The amount charged: quantity times price, to the fen, half up.
inline Fixed saleAmount(Fixed quantity, Fixed price) {
    return roundHalfUp(quantity * price, 2);
}

// Money as the station writes it everywhere: two decimals, more only when the value has them
// (a price per 斤 of half a fen shows three).
QString moneyText(Fixed money);

// 公斤转市斤, a display choice for kilogram goods: a mass in 斤 is twice its kilograms; a price per
// 斤 is half the price per kilogram, exact (it shows a third decimal when the kilogram price is not
// whole fen pairs), so the 斤 label multiplies to the same amount as the kilogram one.
inline Fixed jinOfKg(Fixed kg) {
    return kg * 2;
}
inline Fixed kgOfJin(Fixed jin) {
    return Fixed::fromRaw(jin.raw() / 2);
}
inline Fixed pricePerJin(Fixed priceKg) {
    return priceKg / Fixed::fromInt(2);
}
inline Fixed priceKgOfJin(Fixed pricePerJin) {
    return pricePerJin * 2;
}

// The product field of the in-store barcode holds this many digits; a longer code (even one that
// starts with zeros) cannot be carried without charging another product.
inline constexpr int kBarcodeProductDigits = 5;
// Whether a product code fits the barcode: 1 to 5 digits.
bool codeFitsBarcode(const QString& code);

// What a sale shows and charges, from the reading and the product's own price and unit.
struct SaleFigures {
    SaleUnit unit;                // the unit shown: 斤 for kilogram goods when jin is chosen
    Fixed quantity;               // in that unit: the weight converted, or the count
    Fixed price;                  // per that unit
    Fixed amount;                 // quantity × price, half up to the fen
    QString quantityText() const; // with the unit's decimals: 0.375, 3.75, 375, 2
};
// Weighed goods: reading is the mass in kilograms. Counted goods: reading is the count (whole;
// nothing or less than one piece counts as one). price is per the product's unit. jin shows
// kilogram goods in 斤.
SaleFigures saleFigures(Fixed reading, Fixed price, const QString& unit, bool jin);
