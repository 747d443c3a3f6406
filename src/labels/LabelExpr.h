#pragma once

#include "labels/LabelData.h"

#include <QString>
#include <QStringList>

// The expressions of label templates: "[明细数据."pro_name"]", "[金额]", "[Date]", with an
// optional format tag ("#n%2.2f", "#d yyyy-mm-dd"). Anything else evaluates to empty text and is
// reported, so that a template with a foreign expression still prints.
namespace LabelExpr {

// An object's display format: DisplayFormat.Kind, .FormatStr, .DecimalSeparator and
// .ThousandSeparator of a memo, or the tag after an expression.
struct DisplayFormat {
    QString kind;    // fkNumeric, fkDateTime, fkBoolean (or the tag letters n, d, b); else text
    QString pattern; // printf-like ("%2.2f", "%2,2n"), picture ("#,##0.00"), date, "no,yes"
    // Empty: a comma when the pattern writes its decimals after a comma ("%2,2f"), else a point.
    QString decimalSeparator;
    // Empty: whichever of point and comma the decimal separator is not.
    QString thousandSeparator;
};

// A text as a string constant: wrapped in single quotes, inner quotes doubled.
QString quote(const QString& text);
// The text of a string constant; anything that is not one comes back unchanged.
QString unquote(const QString& value);

// One expression without brackets; ok is false when it could not be evaluated.
QString evaluate(const QString& expression, const LabelContext& ctx, bool* ok);
// One bracketed expression of a text as it was expanded: the expression (without its format
// tag) and the text it became.
struct Piece {
    QString expression;
    QString shown;
};

// Replaces each bracketed expression; failed ones become empty and are added to failures.
// A format tag inside the brackets ("#n%2.2f") replaces the kind and pattern of format.
// pieces, when given, receives every expression with what it became.
QString expand(const QString& text, const LabelContext& ctx, QStringList* failures,
               const DisplayFormat& format = {}, QList<Piece>* pieces = nullptr);
// Applies a display format to a value. A value that is not what the kind expects stays as it is.
QString format(const QString& value, const DisplayFormat& format);
inline QString format(const QString& value, const QString& kind, const QString& pattern) {
    return format(value, DisplayFormat{kind, pattern, {}, {}});
}
// A number as data sets and variables hold it: a point or a comma before the decimals; where
// both occur the last one is the decimal separator.
double readNumber(const QString& text, bool* ok);

} // namespace LabelExpr
