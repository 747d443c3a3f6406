/*
 * Evaluates and formats the bracketed expressions of label templates. expand scans the text for
 * balanced [...] groups, splits off a trailing format tag, passes the rest to evaluate and the
 * value to format. evaluate tries, in order, a quoted constant, a number, a data set column, a
 * variable, then Date, Time and Now.
 */
#include "printing/LabelExpr.h"

#include "app/core/uAppCommon.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

// Case-insensitive linear scan; when names repeat the first one wins, and -1 means none.
int LabelDataSet::fieldIndex(const QString& name) const {
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString LabelDataSet::textAt(int row, const QString& field, bool* found) const {
    const int i = fieldIndex(field);
    if (found)
        *found = i >= 0;
    // found reports only whether the field exists, so a known field on a missing or short row
    // gives found true with empty text.
    if (i < 0 || row < 0 || row >= rows.size() || i >= rows[row].size())
        return {};
    return rows[row][i].toString();
}

QString LabelDataSet::text(const QString& field, bool* found) const {
    return textAt(recNo, field, found);
}

namespace LabelExpr {

QString fQuote(const QString& text) {
    QString inner = text;
    inner.replace(u"'"_s, u"''"_s);
    return u'\'' + inner + u'\'';
}

QString fUnquote(const QString& value) {
    const QString v = value.trimmed();
    // 'it''s' gives it's. Input that is not quoted comes back untrimmed, exactly as given.
    if (v.size() >= 2 && v.startsWith(u'\'') && v.endsWith(u'\'')) {
        QString inner = v.mid(1, v.size() - 2);
        inner.replace(u"''"_s, u"'"_s);
        return inner;
    }
    return value;
}

namespace {

// Doubled quotes are removed first, so 'a''b' is one constant while 'a'+'b' still holds a lone
// quote and is not.
bool isQuotedConstant(const QString& v) {
    const QString t = v.trimmed();
    if (t.size() < 2 || !t.startsWith(u'\'') || !t.endsWith(u'\''))
        return false;
    const QString inner = t.mid(1, t.size() - 2);
    QString rest = inner;
    return !rest.remove(u"''"_s).contains(u'\'');
}

// Delphi date pictures: "mm" is the month unless it follows an hour, "nn" the minutes.
QString qtDatePattern(const QString& delphi) {
    QString p = delphi;
    p.replace(u"YYYY"_s, u"yyyy"_s).replace(u"YY"_s, u"yy"_s).replace(u"DD"_s, u"dd"_s);
    static const QRegularExpression hourMinutes(u"([hH]+)([^a-zA-Z]*)[mM]{2}"_s);
    // Minutes are marked nn before mm becomes MM, then turned back: hh:mm goes to hh:nn, the month
    // rule skips it, and the result is hh:mm.
    p.replace(hourMinutes, u"\\1\\2nn"_s);
    p.replace(u"mmmm"_s, u"MMMM"_s).replace(u"mm"_s, u"MM"_s).replace(u"m"_s, u"M"_s);
    p.replace(u"nn"_s, u"mm"_s).replace(u"am/pm"_s, u"AP"_s);
    return p;
}

// -1234567.89 gives -1,234,567.89. The sign and fraction are set aside, and commas go in every
// three digits from the right of the integer part.
QString groupThousands(const QString& digits) {
    QString sign, intPart = digits, frac;
    if (intPart.startsWith(u'-')) {
        sign = u"-"_s;
        intPart.remove(0, 1);
    }
    const int dot = intPart.indexOf(u'.');
    if (dot >= 0) {
        frac = intPart.mid(dot);
        intPart.truncate(dot);
    }
    for (int i = intPart.size() - 3; i > 0; i -= 3)
        intPart.insert(i, u',');
    return sign + intPart + frac;
}

} // namespace

namespace {
// A label shows a handful of digits; a format asking for millions would build a text of that size.
constexpr int kMaxDecimals = 20;
constexpr int kMaxIntDigits = 20;
} // namespace

QString format(const QString& value, const QString& kind, const QString& pattern) {
    if (pattern.isEmpty() || value.isEmpty())
        return value;
    const bool numeric = kind == u"fkNumeric" || kind == u"n";
    const bool date = kind == u"fkDateTime" || kind == u"d";
    if (numeric) {
        bool ok = false;
        QString v = value.trimmed();
        // A decimal comma is accepted, so 3,5 reads as 3.5. A value with grouping commas, such as
        // 1,234.5, then fails and is returned unchanged.
        v.replace(u',', u'.');
        const double d = v.toDouble(&ok);
        if (!ok)
            return value;
        static const QRegularExpression printfLike(u"^%-?\\d*(?:\\.(\\d+))?([fnmdgeFNMDGE])$"_s);
        const auto m = printfLike.match(pattern);
        if (m.hasMatch()) {
            const QChar conv = m.captured(2).at(0).toLower();
            // The default precision is 0 for d and 2 otherwise, and a given one is capped at
            // kMaxDecimals. The width is ignored: %2.2f with 3.14159 gives 3.14, and %n with
            // 1234.5 gives 1,234.50.
            const int decimals =
                m.captured(1).isEmpty()
                    ? (conv == u'd' ? 0 : 2)
                    : static_cast<int>(std::min<qlonglong>(m.captured(1).toLongLong(), kMaxDecimals));
            if (conv == u'd')
                return QString::number(std::llround(d));
            if (conv == u'g')
                return QString::number(d, 'g', decimals > 0 ? decimals : 15);
            const QString fixed = QString::number(d, 'f', decimals);
            return conv == u'n' || conv == u'm' ? groupThousands(fixed) : fixed;
        }
        // Picture: "#,##0.00", "0.000", "#000".
        const int dot = pattern.indexOf(u'.');
        // Each 0 or # after the dot is one decimal, so #,##0.00 gives 2.
        const int decimals =
            dot < 0 ? 0
                    : int(std::min<qsizetype>(
                          pattern.mid(dot + 1).count(u'0') + pattern.mid(dot + 1).count(u'#'), kMaxDecimals));
        QString fixed = QString::number(d, 'f', decimals);
        // Zeros before the dot set the minimum number of integer digits, padded after the sign:
        // pattern 000 with -7 gives -007.
        const int minInt =
            int(std::min<qsizetype>((dot < 0 ? pattern : pattern.left(dot)).count(u'0'), kMaxIntDigits));
        const int intLen =
            int(fixed.indexOf(u'.') < 0 ? fixed.size() : fixed.indexOf(u'.')) - (d < 0 ? 1 : 0);
        if (intLen < minInt)
            fixed.insert(d < 0 ? 1 : 0, QString(minInt - intLen, u'0'));
        return pattern.contains(u',') ? groupThousands(fixed) : fixed;
    }
    if (date) {
        // Three readings in turn: ISO 8601, then a space-separated date and time, then a bare date
        // at midnight. A value none of them reads is returned unchanged.
        QDateTime dt = QDateTime::fromString(value.trimmed(), Qt::ISODate);
        if (!dt.isValid())
            dt = QDateTime::fromString(value.trimmed(), u"yyyy-MM-dd hh:mm:ss"_s);
        if (!dt.isValid())
            dt = QDateTime(QDate::fromString(value.trimmed(), u"yyyy-MM-dd"_s), QTime(0, 0));
        return dt.isValid() ? dt.toString(qtDatePattern(pattern)) : value;
    }
    return value;
}

QString evaluate(const QString& expression, const LabelContext& ctx, bool* ok) {
    *ok = true;
    QString e = expression.trimmed();
    if (e.startsWith(u'<') && e.endsWith(u'>'))
        e = e.mid(1, e.size() - 2).trimmed();
    if (e.isEmpty()) {
        *ok = false;
        return {};
    }
    if (isQuotedConstant(e))
        return fUnquote(e);
    static const QRegularExpression number(u"^-?\\d+(\\.\\d+)?$"_s);
    if (number.match(e).hasMatch())
        return e;
    // Data set column: name."field" (or name.field).
    static const QRegularExpression column(u"^(.+?)\\.\"([^\"]*)\"$|^([^.\"]+)\\.([^.\"]+)$"_s);
    const auto m = column.match(e);
    if (m.hasMatch() && ctx.data) {
        const QString set = m.captured(1).isEmpty() ? m.captured(3) : m.captured(1);
        const QString field = m.captured(1).isEmpty() ? m.captured(4) : m.captured(2);
        // Only the data set whose userName matches is read, at ctx.row. Another set or an unknown
        // field falls through to the variables.
        if (set.trimmed() == ctx.data->userName) {
            bool found = false;
            const QString v = ctx.data->textAt(ctx.row, field, &found);
            if (found)
                return v;
        }
    }
    for (auto it = ctx.variables.cbegin(); it != ctx.variables.cend(); ++it)
        if (it.key().compare(e, Qt::CaseInsensitive) == 0) {
            if (isQuotedConstant(it.value()) || it.value().trimmed().isEmpty())
                return fUnquote(it.value());
            if (number.match(it.value().trimmed()).hasMatch())
                return it.value().trimmed();
            // A variable holding an expression: one level only, so a loop cannot hang printing.
            LabelContext inner = ctx;
            // With no variables left, a name inside the value fails instead of recursing: with a =
            // b and b = a, [a] gives ok false.
            inner.variables.clear();
            return evaluate(it.value(), inner, ok);
        }
    // Built-in names come after variables, so a variable named Date hides the clock.
    if (e.compare(u"Date"_s, Qt::CaseInsensitive) == 0)
        return fDateText(ctx.now.date());
    if (e.compare(u"Time"_s, Qt::CaseInsensitive) == 0)
        return fTimeText(ctx.now.time());
    if (e.compare(u"Now"_s, Qt::CaseInsensitive) == 0)
        return fDateText(ctx.now.date()) + u' ' + fTimeText(ctx.now.time());
    *ok = false;
    return {};
}

QString expand(const QString& text, const LabelContext& ctx, QStringList* failures, const QString& kind,
               const QString& formatStr) {
    QString out;
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        const QChar c = text[i];
        if (c != u'[') {
            out += c;
            ++i;
            continue;
        }
        // Find the matching bracket, skipping quoted parts.
        int depth = 0, j = i;
        QChar quote;
        for (; j < n; ++j) {
            const QChar d = text[j];
            if (!quote.isNull()) {
                if (d == quote)
                    quote = QChar();
                continue;
            }
            if (d == u'"' || d == u'\'')
                quote = d;
            else if (d == u'[')
                ++depth;
            else if (d == u']' && --depth == 0)
                break;
        }
        // An unmatched [ copies the rest of the text literally and ends the scan.
        if (j >= n) { // no closing bracket: plain text
            out += text.mid(i);
            break;
        }
        QString expr = text.mid(i + 1, j - i - 1);
        QString tagKind = kind, tagPattern = formatStr;
        // A tag is whitespace, #, a letter n, d or b in either case, then the pattern. It
        // overrides the caller's kind and formatStr: in [price #n%2.2f], price is evaluated and
        // formatted with kind n and pattern %2.2f. Kind b passes the value through format
        // unchanged.
        static const QRegularExpression tag(u"\\s#([ndNDbB])(.*)$"_s);
        const auto m = tag.match(expr);
        if (m.hasMatch()) {
            tagKind = m.captured(1).toLower();
            tagPattern = m.captured(2).trimmed();
            expr.truncate(m.capturedStart());
        }
        bool ok = false;
        const QString value = evaluate(expr, ctx, &ok);
        // A failure is recorded as the trimmed expression without its tag, and the bracket adds
        // nothing to the output.
        if (!ok && failures)
            failures->append(expr.trimmed());
        out += ok ? format(value, tagKind, tagPattern) : QString();
        i = j + 1;
    }
    return out;
}

} // namespace LabelExpr
