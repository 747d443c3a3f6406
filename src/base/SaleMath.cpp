/*
 * Turns a scale reading and a catalogue price into what a sale shows and charges. saleUnit maps a
 * unit name to its size and decimals from one table. quantityInUnit and roundHalfUp round half
 * away from zero in 128 bits. saleFigures chains these: unit, optional switch to 斤, quantity, then
 * amount from the already rounded quantity.
 */
#include "base/SaleMath.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace {

struct UnitRow {
    const char16_t* name;
    std::int64_t gramsPerUnit; // 0: counted
    int decimals;
};

// Weighed units with their size and the decimals a quantity of them is shown with; then the
// counted ones the back office offers.
constexpr UnitRow kUnits[] = {
    {u"kg", 1000, 3}, {u"千克", 1000, 3}, {u"公斤", 1000, 3}, {u"斤", 500, 3},   {u"市斤", 500, 3},
    {u"克", 1, 0},    {u"g", 1, 0},       {u"100克", 100, 2}, {u"100g", 100, 2}, {u"两", 50, 3},
    {u"个", 0, 0},    {u"件", 0, 0},      {u"盒", 0, 0},      {u"包", 0, 0},     {u"袋", 0, 0},
    {u"只", 0, 0},    {u"把", 0, 0},      {u"份", 0, 0},      {u"箱", 0, 0},     {u"支", 0, 0},
    {u"套", 0, 0},
};

} // namespace

SaleUnit saleUnit(const QString& name) {
    SaleUnit u;
    u.name = name.trimmed();
    // Lower-casing matches Latin names in any case ("KG", "G"); the Chinese names are unaffected.
    const QString key = u.name.toLower();
    for (const UnitRow& row : kUnits) {
        if (key != QStringView(row.name))
            continue;
        u.weighed = row.gramsPerUnit > 0;
        // Grams become kilograms in raw units: 斤 gives 500 × Scale / 1000, that is 0.5 kg.
        u.kgPerUnit = Fixed::fromRaw(row.gramsPerUnit * Fixed::Scale / 1000);
        u.decimals = row.decimals;
        return u;
    }
    // An unknown name stays counted, with a zero size and whole quantities.
    return u; // any other name counts pieces
}

const QStringList& offeredUnits() {
    static const QStringList units = {u"kg"_s, u"斤"_s, u"两"_s, u"100克"_s, u"克"_s, u"个"_s,
                                      u"件"_s, u"盒"_s, u"包"_s, u"袋"_s,    u"只"_s, u"把"_s,
                                      u"份"_s, u"箱"_s, u"支"_s, u"套"_s};
    return units;
}

Fixed roundHalfUp(Fixed value, int decimals) {
    if (decimals >= 4)
        return value;
    decimals = std::max(decimals, 0);
    std::int64_t step = 1;
    for (int i = decimals; i < 4; ++i)
        step *= 10;
    const Int128 raw = value.raw();
    const Int128 magnitude = raw < 0 ? -raw : raw;
    // Rounding the magnitude and restoring the sign rounds away from zero: with two decimals (step
    // 100), raw 12350 becomes 12400 and −12350 becomes −12400.
    const Int128 rounded = (magnitude + step / 2) / step * step;
    return Fixed::fromRaw(Fixed::saturate(raw < 0 ? -rounded : rounded));
}

Fixed quantityInUnit(Fixed kg, const SaleUnit& unit) {
    if (!unit.weighed || unit.kgPerUnit.isZero())
        return kg;
    // kg / size, exact in 128 bits, then half up to the unit's decimals.
    const Int128 num = Int128(kg.raw()) * Fixed::Scale;
    const std::int64_t den = unit.kgPerUnit.raw();
    std::int64_t step = 1;
    for (int i = std::max(unit.decimals, 0); i < 4; ++i)
        step *= 10;
    // quotient in raw units rounded half up to a multiple of step: (num / den) / step
    const Int128 magnitude = num < 0 ? -num : num;
    // Adding den×step before dividing by 2×den×step rounds half up without halving an odd divisor:
    // 0.75 kg in 斤 (0.5 kg) gives 1.5.
    const Int128 q = (2 * magnitude + den * Int128(step)) / (2 * den * Int128(step)) * step;
    return Fixed::fromRaw(Fixed::saturate(num < 0 ? -q : q));
}

QString moneyText(Fixed money) {
    return money.format(u"0.00##");
}

bool codeFitsBarcode(const QString& code) {
    const QString c = code.trimmed();
    if (c.isEmpty() || c.size() > kBarcodeProductDigits)
        return false;
    for (QChar ch : c)
        if (ch < u'0' || ch > u'9')
            return false;
    return true;
}

QString SaleFigures::quantityText() const {
    switch (unit.decimals) {
    case 0:
        return quantity.format(u"0");
    case 1:
        return quantity.format(u"0.0");
    case 2:
        return quantity.format(u"0.00");
    case 3:
        return quantity.format(u"0.000");
    default:
        // Units with four or more decimals land here.
        return quantity.format(u"0.0000");
    }
}

SaleFigures saleFigures(Fixed reading, Fixed price, const QString& unit, bool jin) {
    SaleFigures f;
    f.unit = saleUnit(unit);
    f.price = price;
    if (!f.unit.weighed) {
        f.quantity = roundHalfUp(reading, 0);
        // Zero or negative counts also become one piece.
        if (f.quantity < Fixed::fromInt(1))
            f.quantity = Fixed::fromInt(1);
    } else {
        // Only kilogram-sized units (kg, 千克, 公斤) switch to 斤.
        if (jin && f.unit.kgPerUnit == Fixed::fromInt(1)) {
            f.unit = saleUnit(u"斤"_s);
            f.price = pricePerJin(price);
        }
        // A zero or negative weight gives quantity zero, so the amount is zero.
        f.quantity = reading > Fixed() ? quantityInUnit(reading, f.unit) : Fixed();
    }
    f.amount = saleAmount(f.quantity, f.price);
    return f;
}
