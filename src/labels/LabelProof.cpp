/*
 * Checks the fields the renderer reports as drawn against the sale the label is for. roleOf sorts
 * each expanded expression into amount, unit price or quantity. proveLabel gathers what each role
 * showed into a Seen record, reading the shown texts through number. From those records and the
 * barcodes drawn it fills LabelProof's missing list and its barcode and arithmetic flags, and
 * fault and refusal turn these into the clerk's message.
 */
#include "labels/LabelProof.h"

#include "labels/LabelExpr.h"

#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

enum class Role { None, Amount, Price, Quantity };

// Which figure of the sale an expression shows: the label variables, or the product row's own
// price (a template that prints the catalogue's price is held to it like any other).
Role roleOf(QString expression) {
    // Angle brackets and blanks are dropped first, so "<金额>" and "金 额" both count as 金额.
    expression.remove(u'<').remove(u'>').remove(u' ');
    if (expression == u"金额")
        return Role::Amount;
    if (expression == u"单价")
        return Role::Price;
    if (expression == u"重量" || expression == u"净重")
        return Role::Quantity;
    // The quoted and the bare field form both count as the catalogue price, whatever data set
    // precedes them.
    if (expression.endsWith(u".\"sale_price\"", Qt::CaseInsensitive) ||
        expression.endsWith(u".sale_price", Qt::CaseInsensitive))
        return Role::Price;
    return Role::None;
}

struct Seen {
    bool drawn = false; // some instance with a text
    bool empty = false; // an instance that shows nothing
    bool cut = false;   // an instance not drawn whole
    bool unreadable = false;
    std::optional<Fixed> value;
    bool disagree = false; // two instances that show different figures
};

std::optional<Fixed> number(const QString& shown) {
    bool ok = false;
    const double v = LabelExpr::readNumber(shown.trimmed(), &ok);
    // Bounds the value before it is scaled and rounded to a Fixed; rejected text, infinities and
    // NaN give no value.
    if (!ok || !std::isfinite(v) || std::abs(v) > 1e12)
        return std::nullopt;
    return Fixed::fromRaw(std::llround(v * Fixed::Scale));
}

} // namespace

QString LabelProof::fault() const {
    // Missing content takes precedence over a wrong barcode, and a wrong barcode over wrong
    // arithmetic; only the first is reported.
    if (!missing.isEmpty())
        return u"标签内容不完整：%1"_s.arg(missing.join(u"、"_s));
    if (barcode)
        return u"标签条码不符"_s;
    if (arithmetic)
        return u"标签金额不符"_s;
    return {};
}

QString LabelProof::refusal() const {
    if (!missing.isEmpty())
        return u"标签内容不完整，未打印：%1"_s.arg(missing.join(u"、"_s));
    const QString what = fault();
    return what.isEmpty() ? what : what + u"，未打印"_s;
}

LabelProof proveLabel(const QList<DrawnField>& drawn, const LabelFigures& label, const QString& barcode) {
    Seen amount, price, quantity;
    bool anyBarcode = false, barcodeMatches = false, barcodeCut = false;
    for (const DrawnField& f : drawn) {
        if (f.kind == DrawnField::Kind::Barcode) {
            anyBarcode = true;
            // Only barcodes with the expected digits are checked for being cut; any other barcode
            // merely counts as present.
            if (f.text == barcode) {
                barcodeMatches = true;
                barcodeCut = barcodeCut || !f.whole;
            }
            continue;
        }
        for (const LabelExpr::Piece& piece : f.pieces) {
            const Role role = roleOf(piece.expression);
            Seen* s = role == Role::Amount     ? &amount
                      : role == Role::Price    ? &price
                      : role == Role::Quantity ? &quantity
                                               : nullptr;
            if (!s)
                continue;
            // An empty instance is remembered even when another instance shows a figure, and need
            // then reports the role as missing.
            if (piece.shown.trimmed().isEmpty()) {
                s->empty = true;
                continue;
            }
            s->drawn = true;
            if (!f.whole)
                s->cut = true;
            const std::optional<Fixed> v = number(piece.shown);
            if (!v)
                s->unreadable = true;
            else if (s->value && *s->value != *v)
                s->disagree = true;
            else
                s->value = v;
        }
    }

    LabelProof proof;
    auto need = [&](const Seen& s, const QString& what) {
        if (!s.drawn || s.empty)
            proof.missing.append(u"缺少"_s + what);
        else if (s.cut)
            proof.missing.append(what + u"被截断"_s);
    };
    need(amount, u"金额"_s);
    need(price, u"单价"_s);
    // One piece needs no count on its label; a weight or several pieces do.
    const bool quantityNeeded = !label.counted || label.quantity != Fixed::fromInt(1);
    if (quantityNeeded)
        need(quantity, label.counted ? u"数量"_s : u"重量"_s);
    else if (quantity.drawn && quantity.cut)
        proof.missing.append(u"数量被截断"_s);
    if (!anyBarcode)
        proof.missing.append(u"缺少条码"_s);
    else if (barcodeMatches && barcodeCut)
        proof.missing.append(u"条码被截断"_s);
    // Set only when barcodes were drawn and none matched; a label with no barcode at all lands in
    // missing instead.
    proof.barcode = anyBarcode && !barcodeMatches;

    // The customer multiplies what is printed and must get what is charged.
    const Fixed shownQuantity = quantity.value.value_or(label.quantity);
    const bool readable = !amount.unreadable && !price.unreadable && !quantity.unreadable &&
                          !amount.disagree && !price.disagree && !quantity.disagree && amount.value &&
                          price.value;
    // Arithmetic is judged only when nothing is missing. Unreadable or disagreeing figures count
    // as a mismatch, and so does a drawn amount other than the charge, for example 6.49 drawn
    // against 6.50 charged.
    if (proof.missing.isEmpty())
        proof.arithmetic = !readable || *amount.value != label.amount ||
                           saleAmount(shownQuantity, *price.value) != *amount.value;
    proof.ok = proof.missing.isEmpty() && !proof.barcode && !proof.arithmetic;
    return proof;
}
