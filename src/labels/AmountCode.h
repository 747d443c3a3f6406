#pragma once

#include "base/Fixed.h"
#include "base/SaleMath.h"

#include <QString>

// What a pre-packed label says, worked out from the texts the sales screen holds. No printer,
// no data base: the rules alone.
struct YbzLabel {
    Fixed quantity;
    Fixed price;
    Fixed amount;         // two decimals at most
    bool counted = false; // the unit is not a weight: one piece at the amount
    QString unit;         // 单位
    QString weight;       // 重量
    QString unitPrice;    // 单价
    QString total;        // 金额
    QString code;         // 金额码: prefix, 5-digit product, 5-digit cents
    bool codeFits = true; // false when the cents do not fit the code's five digits
};

// The five-digit fields of the amount code cannot hold 1000.00 or more (or a negative amount).
inline constexpr std::int64_t kAmountCodeLimitCents = 100000;

// A field of the amount code: left-padded with "0" to width, or its last width characters.
QString fCodeField(const QString& text, int width);
QString fAmountCode(const QString& prefix, const QString& proId, Fixed amount);
YbzLabel fComposeYbzLabel(const QString& proId, const QString& proNum, const QString& proPrice,
                          const QString& unit, const QString& prefix);

// The label of a sale from numbers. Weighed goods: quantity is the mass in kilograms and price
// per kilogram; a quantity of 0 stays 0 (such a label is refused before it is printed). Counted
// goods: a quantity not greater than 0 counts as 1, and the label says one piece at the amount.
// With jin (公斤转市斤) a weighed label says its weight in 斤 and its unit price per 斤 (half
// the price per kilogram, two decimals); the amount is still kilograms times price per kilogram.
YbzLabel fComposeSaleLabel(const QString& proId, Fixed quantity, Fixed price, const QString& unit,
                           const QString& prefix, bool jin);
