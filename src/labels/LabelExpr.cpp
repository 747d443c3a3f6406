/*
 * Reads label data sets and evaluates and formats the bracketed expressions of label texts.
 * evaluate turns one expression into a value. It tries, in order, a quoted constant, a number
 * literal, a data set column, a report variable (followed one level), and Date, Time or Now.
 * format then shapes the value as a number (printf-like or picture format), a date (a Delphi
 * picture turned into a Qt one) or a boolean. expand scans a text for [ ] pairs, applies any
 * inline "#n"/"#d"/"#b" format tag, and reports the expressions that failed and each expression's
 * shown text.
 */
#include "labels/LabelExpr.h"

#include "base/DateText.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

// Linear scan. The first field that matches, ignoring case, wins.
int LabelDataSet::fieldIndex(const QString& name) const {
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// found reports only whether the column exists. An existing column on a row out of range still
// sets found true and gives an empty text.
QString LabelDataSet::textAt(int row, const QString& field, bool* found) const {
    const int i = fieldIndex(field);
    if (found)
        *found = i >= 0;
    if (i < 0 || row < 0 || row >= rows.size() || i >= rows[row].size())
        return {};
    return rows[row][i].toString();
}

QString LabelDataSet::text(const QString& field, bool* found) const {
    return textAt(recNo, field, found);
}

namespace LabelExpr {

// Doubles inner quotes Pascal-style: it's becomes 'it''s'.
QString quote(const QString& text) {
    QString inner = text;
    inner.replace(u"'"_s, u"''"_s);
    return u'\'' + inner + u'\'';
}

// A value that is not quoted comes back untrimmed, exactly as given.
QString unquote(const QString& value) {
    const QString v = value.trimmed();
    if (v.size() >= 2 && v.startsWith(u'\'') && v.endsWith(u'\'')) {
        QString inner = v.mid(1, v.size() - 2);
        inner.replace(u"''"_s, u"'"_s);
        return inner;
    }
    return value;
}

namespace {

// True only for a single constant. In "'a' + 'b'" the inner part still holds a lone quote after
// the doubled quotes are removed, so it is rejected.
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
    // "hh:mm" first becomes "hh:nn", so the month replacements below leave the minutes alone. Only
    // lowercase "mm" and "m" are turned into Qt's month letters, so "MM" already stays the month.
    static const QRegularExpression hourMinutes(u"([hH]+)([^a-zA-Z]*)[mM]{2}"_s);
    p.replace(hourMinutes, u"\\1\\2nn"_s);
    p.replace(u"mmmm"_s, u"MMMM"_s).replace(u"mm"_s, u"MM"_s).replace(u"m"_s, u"M"_s);
    // The placeholder "nn" becomes Qt's minutes "mm" only after all month replacements have run.
    p.replace(u"nn"_s, u"mm"_s).replace(u"am/pm"_s, u"AP"_s);
    return p;
}

// Puts the separators into a fixed text written with a point ("-1234.50"): thousands grouped when
// asked, the decimal point replaced.
QString withSeparators(const QString& fixed, bool group, const QString& decimalSep,
                       const QString& thousandSep) {
    QString sign, intPart = fixed, frac;
    if (intPart.startsWith(u'-')) {
        sign = u"-"_s;
        intPart.remove(0, 1);
    }
    const qsizetype dot = intPart.indexOf(u'.');
    if (dot >= 0) {
        frac = intPart.mid(dot + 1);
        intPart.truncate(dot);
    }
    // Inserts from the right every three digits and stops before position 0, so there is never a
    // leading separator: "1234567" becomes "1234,567", then "1,234,567".
    if (group)
        for (qsizetype i = intPart.size() - 3; i > 0; i -= 3)
            intPart.insert(i, thousandSep);
    return sign + intPart + (dot >= 0 ? decimalSep + frac : QString());
}

constexpr int kMaxDigits = 20;

QString formatNumber(double d, const DisplayFormat& f) {
    // Captures, in order: the left-align minus, the width, the separator written before the
    // precision, the precision, and the conversion letter, as in "%-8.2n".
    static const QRegularExpression printfLike(u"^%(-?)(\\d*)(?:([.,])(\\d*))?([fnmdgeFNMDGE])$"_s);
    const QString pattern = f.pattern.trimmed();
    const auto m = printfLike.match(pattern);
    // The decimal separator: the object's setting, else the one the pattern writes.
    QString decimalSep = f.decimalSeparator;
    if (decimalSep.isEmpty())
        decimalSep = (m.hasMatch() && m.captured(3) == u",") ? u","_s : u"."_s;
    QString thousandSep = f.thousandSeparator;
    // With no thousands separator set, it is the one the decimal separator is not.
    if (thousandSep.isEmpty())
        thousandSep = decimalSep == u"," ? u"."_s : u","_s;
    if (m.hasMatch()) {
        const QChar conv = m.captured(5).at(0).toLower();
        const bool hasPrecision = !m.captured(4).isEmpty();
        // A label shows a handful of digits; a format asking for millions would build a text that size.
        const int decimals = int(std::min<qlonglong>(
            hasPrecision ? m.captured(4).left(9).toLongLong() : (conv == u'd' ? 0 : 2), kMaxDigits));
        QString out;
        // "d" rounds to a whole number and uses no separators.
        if (conv == u'd')
            out = QString::number(std::llround(d));
        else if (conv == u'g')
            out = withSeparators(QString::number(d, 'g', hasPrecision && decimals > 0 ? decimals : 15), false,
                                 decimalSep, thousandSep);
        else if (conv == u'e')
            out = withSeparators(QString::number(d, 'e', decimals), false, decimalSep, thousandSep);
        else
            out = withSeparators(QString::number(d, 'f', decimals), conv == u'n' || conv == u'm', decimalSep,
                                 thousandSep);
        // The width pads with blanks: on the left, or on the right after a minus.
        const int width = int(std::min<qlonglong>(m.captured(2).left(9).toLongLong(), kMaxDigits));
        if (out.size() < width)
            out = m.captured(1).isEmpty() ? out.rightJustified(width) : out.leftJustified(width);
        return out;
    }
    // Picture: "#,##0.00", "0.000", "#000". Its "," and "." are placeholders for the separators.
    const qsizetype dot = pattern.indexOf(u'.');
    const QString fracPart = dot < 0 ? QString() : pattern.mid(dot + 1);
    const int decimals = int(std::min<qsizetype>(fracPart.count(u'0') + fracPart.count(u'#'), kMaxDigits));
    const int minDecimals = int(std::min<qsizetype>(fracPart.count(u'0'), decimals));
    QString fixed = QString::number(d, 'f', decimals);
    // Optional decimals ("#") drop their trailing zeros.
    if (decimals > minDecimals && fixed.contains(u'.')) {
        int keep = decimals;
        while (keep > minDecimals && fixed.endsWith(u'0')) {
            fixed.chop(1);
            --keep;
        }
        if (fixed.endsWith(u'.'))
            fixed.chop(1);
    }
    const int minInt =
        int(std::min<qsizetype>((dot < 0 ? pattern : pattern.left(dot)).count(u'0'), kMaxDigits));
    const bool negative = fixed.startsWith(u'-');
    const qsizetype point = fixed.indexOf(u'.');
    const int intLen = int(point < 0 ? fixed.size() : point) - (negative ? 1 : 0);
    // Zero-pads the integer part after any minus: "000" on 7 gives "007", and on -7 gives "-007".
    if (intLen < minInt)
        fixed.insert(negative ? 1 : 0, QString(minInt - intLen, u'0'));
    const bool group = (dot < 0 ? pattern : pattern.left(dot)).contains(u',');
    return withSeparators(fixed, group, decimalSep, thousandSep);
}

} // namespace

// When both separators appear, the last one is the decimal separator and the other is removed:
// "1.234,5" and "1,234.5" both read as 1234.5. A lone comma is read as the decimal point: "3,5" is
// 3.5.
double readNumber(const QString& text, bool* ok) {
    QString v = text.trimmed();
    const qsizetype lastPoint = v.lastIndexOf(u'.');
    const qsizetype lastComma = v.lastIndexOf(u',');
    if (lastPoint >= 0 && lastComma >= 0) {
        // "1.234,5" and "1,234.5": the last one is the decimal separator.
        const QChar thousands = lastComma > lastPoint ? u'.' : u',';
        v.remove(thousands);
    }
    v.replace(u',', u'.');
    return v.toDouble(ok);
}

// An empty value stays empty whatever the format. The kind is either the engine's long name or its
// one-letter form from an inline tag.
QString format(const QString& value, const DisplayFormat& f) {
    if (value.isEmpty())
        return value;
    const QString kind = f.kind.trimmed();
    const bool numeric = kind == u"fkNumeric" || kind.compare(u"n"_s, Qt::CaseInsensitive) == 0;
    const bool date = kind == u"fkDateTime" || kind.compare(u"d"_s, Qt::CaseInsensitive) == 0;
    const bool boolean = kind == u"fkBoolean" || kind.compare(u"b"_s, Qt::CaseInsensitive) == 0;
    if (numeric) {
        // A numeric format with no pattern, or a value that does not read as a finite number,
        // leaves the value as it is.
        if (f.pattern.trimmed().isEmpty())
            return value;
        bool ok = false;
        const double d = readNumber(value, &ok);
        if (!ok || !std::isfinite(d))
            return value;
        return formatNumber(d, f);
    }
    if (date) {
        if (f.pattern.isEmpty())
            return value;
        // Tries ISO first, then "yyyy-MM-dd hh:mm:ss", then a bare date at midnight. A value none
        // of these read comes back unchanged.
        QDateTime dt = QDateTime::fromString(value.trimmed(), Qt::ISODate);
        if (!dt.isValid())
            dt = QDateTime::fromString(value.trimmed(), u"yyyy-MM-dd hh:mm:ss"_s);
        if (!dt.isValid())
            dt = QDateTime(QDate::fromString(value.trimmed(), u"yyyy-MM-dd"_s), QTime(0, 0));
        return dt.isValid() ? dt.toString(qtDatePattern(f.pattern)) : value;
    }
    if (boolean) {
        // "否,是": the first text for false, the second for true.
        const QStringList texts = f.pattern.split(u',');
        if (texts.size() != 2)
            return value;
        const QString v = value.trimmed();
        bool isNum = false;
        const double d = readNumber(v, &isNum);
        // Only a number equal to 0 or the word False (in any letter case) is false. Any other
        // text, "no" included, shows the second text.
        const bool falsy = (isNum && d == 0) || v.compare(u"False"_s, Qt::CaseInsensitive) == 0;
        return falsy ? texts[0] : texts[1];
    }
    return value;
}

// *ok is false only for an empty expression or one that matches nothing below. The value is then
// empty. The order of the checks decides which reading wins.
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
        return unquote(e);
    // A number literal comes back as typed: "-3.50" stays "-3.50".
    static const QRegularExpression number(u"^-?\\d+(\\.\\d+)?$"_s);
    if (number.match(e).hasMatch())
        return e;
    // Data set column: name."field" (or name.field).
    static const QRegularExpression column(u"^(.+?)\\.\"([^\"]*)\"$|^([^.\"]+)\\.([^.\"]+)$"_s);
    const auto m = column.match(e);
    if (m.hasMatch() && ctx.data) {
        const QString set = m.captured(1).isEmpty() ? m.captured(3) : m.captured(1);
        const QString field = m.captured(1).isEmpty() ? m.captured(4) : m.captured(2);
        // Reads the context's row, not the data set's recNo. A set or field that is not ours falls
        // through to the variables.
        if (ctx.isOurDataSet(set)) {
            bool found = false;
            const QString v = ctx.data->textAt(ctx.row, field, &found);
            if (found)
                return v;
        }
    }
    for (auto it = ctx.variables.cbegin(); it != ctx.variables.cend(); ++it)
        if (it.key().compare(e, Qt::CaseInsensitive) == 0) {
            // A quoted or blank variable value is unquoted. A number is returned trimmed.
            if (isQuotedConstant(it.value()) || it.value().trimmed().isEmpty())
                return unquote(it.value());
            if (number.match(it.value().trimmed()).hasMatch())
                return it.value().trimmed();
            // A variable holding an expression: one level only, so a loop cannot hang printing.
            LabelContext inner = ctx;
            inner.variables.clear();
            return evaluate(it.value(), inner, ok);
        }
    // Checked after the variables, so a variable named Date takes precedence.
    if (e.compare(u"Date"_s, Qt::CaseInsensitive) == 0)
        return dateText(ctx.now.date());
    if (e.compare(u"Time"_s, Qt::CaseInsensitive) == 0)
        return timeText(ctx.now.time());
    if (e.compare(u"Now"_s, Qt::CaseInsensitive) == 0)
        return dateText(ctx.now.date()) + u' ' + timeText(ctx.now.time());
    *ok = false;
    return {};
}

QString expand(const QString& text, const LabelContext& ctx, QStringList* failures,
               const DisplayFormat& format, QList<Piece>* pieces) {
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
        // An unmatched "[" and everything after it are copied literally.
        if (j >= n) { // no closing bracket: plain text
            out += text.mid(i);
            break;
        }
        QString expr = text.mid(i + 1, j - i - 1);
        DisplayFormat f = format;
        // An inline tag needs a blank before "#". In "[price #n0.00]" the kind becomes "n", the
        // pattern "0.00" and the expression "price", overriding the format passed in for this
        // bracket only.
        static const QRegularExpression tag(u"\\s#([ndNDbB])(.*)$"_s);
        const auto m = tag.match(expr);
        if (m.hasMatch()) {
            f.kind = m.captured(1).toLower();
            f.pattern = m.captured(2).trimmed();
            expr.truncate(m.capturedStart());
        }
        bool ok = false;
        const QString value = evaluate(expr, ctx, &ok);
        if (!ok && failures)
            failures->append(expr.trimmed());
        // A failed expression shows as nothing in the text. It is still recorded in pieces with an
        // empty shown text.
        const QString shown = ok ? LabelExpr::format(value, f) : QString();
        if (pieces)
            pieces->append({expr.trimmed(), shown});
        out += shown;
        i = j + 1;
    }
    return out;
}

} // namespace LabelExpr
