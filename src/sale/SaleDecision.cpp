#include "sale/SaleDecision.h"

#include "base/SaleMath.h"

using namespace Qt::StringLiterals;

SaleDecision decideSale(const SaleRequest& request, const SaleItem& product, const SaleWeighing& weighing,
                        const SaleSettings& settings) {
    SaleDecision d;
    const QString proId = request.proId.trimmed();
    if (!product.found || proId.isEmpty()) {
        d.refusal = u"商品已不存在，未打印"_s;
        return d;
    }
    // A digit dropped from the product field charges another product at the till.
    const QString code = product.itemCodeInBarcode ? product.itemNumber.trimmed() : proId;
    if (code.isEmpty()) {
        d.refusal = u"商品没有商品代码，未打印"_s;
        return d;
    }
    if (!codeFitsBarcode(code)) {
        d.refusal = code == proId ? u"商品编码超出条码位数，未打印"_s : u"商品代码超出条码位数，未打印"_s;
        return d;
    }
    d.weighed = isWeighedUnit(product.unit);
    if (d.weighed && !weighing.refusal.isEmpty()) {
        d.refusal = weighing.refusal;
        return d;
    }
    d.originalPrice = request.priceGiven ? request.price : product.price;
    if (d.originalPrice <= Fixed()) {
        d.refusal = u"单价为零，未打印"_s;
        return d;
    }
    // A timed markdown lowers the product's own price; a price the clerk set is the price.
    Fixed price = d.originalPrice;
    if (!request.priceGiven && product.percentOff > 0 && product.percentOff < 100)
        price = roundHalfUp(price * Fixed::fromInt(100 - product.percentOff) / Fixed::fromInt(100), 2);
    // Weighed goods are charged by their net weight (the reading less the product's tare; a weight
    // typed in the editor is the goods' own), counted goods by their count: one piece, or the count
    // typed in the editor, never the weight on the pan.
    Fixed reading =
        d.weighed ? weighing.kg : (request.count > 0 ? Fixed::fromInt(request.count) : Fixed::fromInt(1));
    // The label's tare is all that was taken off: the container tared at the counter and the
    // product's own packing.
    const Fixed ownTare = product.tareKg > Fixed() ? product.tareKg : Fixed();
    if (d.weighed && !request.typedWeight && ownTare > Fixed()) {
        reading = reading - ownTare;
        if (reading < settings.minKg || reading <= Fixed()) {
            d.refusal = u"重量过轻，未打印"_s;
            return d;
        }
    }
    if (d.weighed && !request.typedWeight)
        d.tareKg = ownTare + (weighing.tareKg > Fixed() ? weighing.tareKg : Fixed());
    if (d.tareKg > Fixed())
        d.tareText =
            composeSaleLabel(code, d.tareKg, price, product.unit, settings.prefix, settings.jin).weight;
    d.label = composeSaleLabel(code, reading, price, product.unit, settings.prefix, settings.jin);
    d.originalUnitPrice =
        composeSaleLabel(code, reading, d.originalPrice, product.unit, settings.prefix, settings.jin)
            .unitPrice;
    if (d.label.amount <= Fixed()) {
        d.refusal = d.weighed ? u"重量过轻，未打印"_s : u"单价为零，未打印"_s;
        return d;
    }
    // Five digits of fen cannot carry this amount: the barcode would charge something else.
    if (!d.label.codeFits) {
        d.refusal = u"金额超出条码范围，未打印"_s;
        return d;
    }
    d.barcode = printedBarcode(d.label.code);
    if (d.barcode.size() != 13) {
        d.refusal = u"条码前缀应为2位数字（参数设置），未打印"_s;
        return d;
    }
    return d;
}

QString refusalOfDrawn(const SaleDecision& decision, const QList<DrawnField>& drawn) {
    return proveLabel(drawn, decision.label, decision.barcode).refusal();
}
