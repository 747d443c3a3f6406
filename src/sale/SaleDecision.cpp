#include "sale/SaleDecision.h"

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
    if (!codeFitsBarcode(proId)) {
        d.refusal = u"商品编码超出条码位数，未打印"_s;
        return d;
    }
    d.weighed = isWeighedUnit(product.unit);
    if (d.weighed && !weighing.refusal.isEmpty()) {
        d.refusal = weighing.refusal;
        return d;
    }
    const Fixed price = request.priceGiven ? request.price : product.price;
    if (price <= Fixed()) {
        d.refusal = u"单价为零，未打印"_s;
        return d;
    }
    // Weighed goods are charged by their weight, counted goods by their count: one piece, or
    // the count typed in the editor, never the weight on the pan.
    const Fixed reading =
        d.weighed ? weighing.kg : (request.count > 0 ? Fixed::fromInt(request.count) : Fixed::fromInt(1));
    d.label = composeSaleLabel(proId, reading, price, product.unit, settings.prefix, settings.jin);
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
