#pragma once

#include "printing/LabelData.h"

#include <QString>
#include <QStringList>

// The expressions of label templates: "[明细数据."pro_name"]", "[金额]", "[Date]", with an
// optional format tag ("#n%2.2f", "#d yyyy-mm-dd"). Anything else evaluates to empty text and is
// reported, so that a template with a foreign expression still prints.
namespace LabelExpr {

// A text as a string constant: wrapped in single quotes, inner quotes doubled.
QString fQuote(const QString& text);
// The text of a string constant; anything that is not one comes back unchanged.
QString fUnquote(const QString& value);

// One expression without brackets; ok is false when it could not be evaluated.
QString evaluate(const QString& expression, const LabelContext& ctx, bool* ok);
// Replaces each bracketed expression; failed ones become empty and are added to failures.
QString expand(const QString& text, const LabelContext& ctx, QStringList* failures, const QString& kind = {},
               const QString& formatStr = {});
// Applies a display format: kind "fkNumeric" / "fkDateTime" (or the tag letters n, d) and the
// pattern, printf-like ("%2.2f") or picture-like ("#,##0.00", "yyyy-mm-dd").
QString format(const QString& value, const QString& kind, const QString& pattern);

} // namespace LabelExpr
