/*
 * Implements ten-thousandths fixed-point arithmetic with 128-bit intermediates. fromText parses
 * decimal text exactly into a mantissa and scales it by powers of ten. The operators and rounded
 * round through fixedDivRoundEven and clamp through saturate. format and toGeneral share render,
 * which prints the whole part and up to four fraction digits.
 */
#include "base/Fixed.h"

#include <limits>

// C++ division truncates toward zero, so the quotient moves one step away from zero when the
// remainder is over half the divisor, or exactly half with an odd quotient. Example: 25/10 stays
// 2, 35/10 becomes 4, -35/10 becomes -4. The divisor must be positive.
std::int64_t fixedDivRoundEven(Int128 numerator, std::int64_t divisor) {
    Int128 q = numerator / divisor;
    Int128 r = numerator % divisor;
    if (r < 0)
        r = -r;
    const Int128 twice = 2 * r;
    if (twice > divisor || (twice == divisor && (q % 2) != 0))
        q += numerator < 0 ? -1 : 1;
    return Fixed::saturate(q);
}

Fixed Fixed::fromText(QStringView text) {
    return fromText(text, nullptr);
}

Fixed Fixed::fromText(QStringView text, bool* ok) {
    // ok is cleared first and set only at the end, so every early return reports failure with the
    // value 0.
    if (ok)
        *ok = false;
    const QStringView t = text.trimmed();
    qsizetype i = 0;
    const qsizetype n = t.size();
    bool negative = false;
    if (i < n && (t[i] == u'+' || t[i] == u'-')) {
        negative = t[i] == u'-';
        ++i;
    }
    // Collect up to a generous number of significant digits exactly; the rest only shifts the scale.
    Int128 mantissa = 0;
    int fractionDigits = 0;
    int digits = 0;
    bool point = false;
    bool overflow = false;
    int dropped = 0; // integer digits that no longer fit
    bool stickyNonZero = false;
    for (; i < n; ++i) {
        const QChar c = t[i];
        if (c == u'.') {
            if (point)
                return {};
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            break;
        ++digits;
        const int d = c.unicode() - u'0';
        // Digits add exactly until the mantissa reaches 2^100. After that, integer digits only
        // count in dropped, each one a later factor of ten. Fraction digits are discarded, and a
        // nonzero one is remembered for tie breaking.
        if (mantissa < (Int128(1) << 100)) {
            mantissa = mantissa * 10 + d;
            if (point)
                ++fractionDigits;
        } else {
            if (!point)
                ++dropped;
            if (d != 0)
                stickyNonZero = true;
        }
    }
    // A lone sign or a lone "." has no digits and fails.
    if (digits == 0)
        return {};
    int exponent = 0;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        bool expNeg = false;
        if (i < n && (t[i] == u'+' || t[i] == u'-')) {
            expNeg = t[i] == u'-';
            ++i;
        }
        int expDigits = 0;
        for (; i < n && t[i] >= u'0' && t[i] <= u'9'; ++i) {
            ++expDigits;
            // Exponent digits stop adding past 100000, which keeps the shift loops below bounded.
            if (exponent < 100000)
                exponent = exponent * 10 + (t[i].unicode() - u'0');
        }
        if (expDigits == 0)
            return {};
        if (expNeg)
            exponent = -exponent;
    }
    // Trailing text such as "12kg" fails the whole number.
    if (i != n)
        return {};
    // value = mantissa * 10^(exponent + dropped - fractionDigits); want value * 10^4.
    int shift = exponent + dropped - fractionDigits + 4;
    Int128 value = mantissa;
    if (shift >= 0) {
        for (int s = 0; s < shift; ++s) {
            if (value > std::numeric_limits<std::int64_t>::max() / 10) {
                overflow = true;
                break;
            }
            value *= 10;
        }
    } else {
        // Divide by 10^-shift with ties to even; a sticky remainder beyond the kept digits breaks ties.
        Int128 divisor = 1;
        for (int s = 0; s < -shift; ++s) {
            // Past 2^110 the divisor exceeds twice any mantissa, so the quotient rounds to 0.
            if (divisor > (Int128(1) << 110)) {
                value = 0;
                divisor = 1;
                stickyNonZero = stickyNonZero || mantissa != 0;
                break;
            }
            divisor *= 10;
        }
        if (divisor != 1) {
            Int128 q = value / divisor;
            Int128 r = value % divisor;
            const Int128 twice = 2 * r;
            // A tie goes to even only if no nonzero digit was discarded; otherwise the true value
            // is above half and rounds up.
            if (twice > divisor || (twice == divisor && (stickyNonZero || (q % 2) != 0)))
                ++q;
            value = q;
        }
    }
    // Values beyond the int64 range fail to 0 here instead of saturating.
    if (overflow || value > std::numeric_limits<std::int64_t>::max())
        return {};
    if (ok)
        *ok = true;
    return fromRaw(static_cast<std::int64_t>(negative ? -value : value));
}

Fixed Fixed::operator*(Fixed other) const {
    // Example 1.5 * 2.5: 15000 * 25000 = 375000000, divided by 10000 gives 37500, i.e. 3.75.
    const Int128 p = static_cast<Int128>(m_raw) * other.m_raw;
    return fromRaw(fixedDivRoundEven(p, Scale));
}

Fixed Fixed::operator/(Fixed other) const {
    if (other.m_raw == 0)
        return {};
    // Scaling the numerator keeps the quotient in ten-thousandths; the sign moves to the numerator
    // because fixedDivRoundEven needs a positive divisor.
    Int128 num = static_cast<Int128>(m_raw) * Scale;
    std::int64_t den = other.m_raw;
    if (den < 0) {
        num = -num;
        den = -den;
    }
    return fromRaw(fixedDivRoundEven(num, den));
}

Fixed Fixed::rounded(int decimals) const {
    if (decimals >= 4)
        return *this;
    if (decimals < 0)
        decimals = 0;
    // unit is 10^(4-decimals). Example 2.345 to two decimals: 23450/100 = 234.5 ties to even 234,
    // giving 2.34.
    std::int64_t unit = 1;
    for (int i = decimals; i < 4; ++i)
        unit *= 10;
    return fromRaw(saturate(Int128(fixedDivRoundEven(m_raw, unit)) * unit));
}

namespace {
QString render(std::int64_t raw, int minDecimals, int maxDecimals) {
    const bool negative = raw < 0;
    const unsigned long long mag = negative ? 0ULL - static_cast<unsigned long long>(raw) : raw;
    const unsigned long long whole = mag / Fixed::Scale;
    unsigned long long frac = mag % Fixed::Scale; // four digits
    // Example raw 12800 with limits 0 and 4: "2800" cut to "28", printed "1.28".
    QString digits = QString::number(frac).rightJustified(4, u'0').left(maxDecimals);
    while (digits.size() > minDecimals && digits.endsWith(u'0'))
        digits.chop(1);
    QString out;
    // The minus sign appears only when a nonzero digit is printed, so no "-0".
    if (negative && (whole != 0 || (!digits.isEmpty() && digits != QString(digits.size(), u'0'))))
        out += u'-';
    out += QString::number(whole);
    if (!digits.isEmpty())
        out += u'.' + digits;
    return out;
}
} // namespace

QString Fixed::format(QStringView pattern) const {
    int minDecimals = 0;
    int maxDecimals = 0;
    // Zeros after the point count as required and allowed decimals, hashes as allowed only.
    // "0.00#" gives 2 and 3. Rounding first means render's cut drops only zeros.
    const qsizetype dot = pattern.indexOf(u'.');
    if (dot >= 0) {
        for (QChar c : pattern.mid(dot + 1)) {
            if (c == u'0') {
                ++minDecimals;
                ++maxDecimals;
            } else if (c == u'#') {
                ++maxDecimals;
            }
        }
    }
    if (maxDecimals > 4)
        maxDecimals = 4;
    if (minDecimals > maxDecimals)
        minDecimals = maxDecimals;
    return render(rounded(maxDecimals).raw(), minDecimals, maxDecimals);
}

QString Fixed::toGeneral() const {
    return render(m_raw, 0, 4);
}
