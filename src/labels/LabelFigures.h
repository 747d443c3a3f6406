#pragma once

#include "base/Fixed.h"
#include "base/SaleMath.h"

#include <QString>

// What a pre-packed label says, worked out from the reading, the price and the unit. No printer,
// no data base: the rules alone.
struct LabelFigures {
    Fixed quantity;        // shown: in the unit shown, or the count
    Fixed price;           // shown: per the unit shown
    Fixed amount;          // quantity × price, half up to the fen
    bool counted = false;  // the unit is not a weight: the quantity is a count
    QString unit;          // 单位 (斤 for kilogram goods shown in 斤)
    QString weight;        // 重量: the quantity with the unit's decimals (3 for kg, 斤 and 两)
    QString unitPrice;     // 单价: two decimals, three for a per-斤 price of half a fen
    QString total;         // 金额: two decimals
    QString code;          // 金额码: prefix, 5-digit product, 5-digit cents
    bool codeFits = true;  // false when the cents do not fit the code's five digits
    bool proIdFits = true; // false when the product code is not 1 to 5 digits
};

// The five-digit fields of the amount code cannot hold 1000.00 or more (or a negative amount).
inline constexpr std::int64_t kAmountCodeLimitCents = 100000;

// A field of the amount code: left-padded with "0" to width, or its last width characters.
QString codeField(const QString& text, int width);
QString amountCode(const QString& prefix, const QString& proId, Fixed amount);
// The 13 digits a scanner reads: a 12-digit code with its EAN-13 check digit; any other code as
// it stands.
QString printedBarcode(const QString& code);

// The label of a sale. Weighed goods: reading is the mass in kilograms (0 stays 0: such a label
// is refused before it is printed). Counted goods: reading is the count (less than one piece
// counts as one). price is per the product's unit. jin (公斤转市斤) shows kilogram goods in 斤.
LabelFigures composeSaleLabel(const QString& proId, Fixed reading, Fixed price, const QString& unit,
                              const QString& prefix, bool jin);
// The same from the texts of the screen's fields, for a label that is only shown or designed:
// counted goods are one piece.
LabelFigures composeTypedLabel(const QString& proId, const QString& proNum, const QString& proPrice,
                               const QString& unit, const QString& prefix);
