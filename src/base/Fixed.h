#pragma once

#include <QString>
#include <QStringView>
#include <compare>
#include <cstdint>

// Exact intermediate products of two fixed-point values.
__extension__ typedef __int128 Int128;

// Weights, prices and amounts: a signed count of ten-thousandths. Every screen, the label and
// the scale rules go through this one type so that they round alike.
class Fixed {
public:
    static constexpr std::int64_t Scale = 10000;

    constexpr Fixed() = default;
    static constexpr Fixed fromRaw(std::int64_t raw) {
        Fixed f;
        f.m_raw = raw;
        return f;
    }
    static constexpr Fixed fromInt(std::int64_t whole) { return fromRaw(saturate(Int128(whole) * Scale)); }

    // The number rule: blanks around the text are skipped, then an optional sign, digits with at
    // most one "." and an optional exponent. More than four decimals round ties-to-even. Anything
    // else, or a value outside the range, reads as 0.
    static Fixed fromText(QStringView text);
    // Same rule; ok tells whether the text was a number at all.
    static Fixed fromText(QStringView text, bool* ok);

    constexpr std::int64_t raw() const { return m_raw; }
    constexpr bool isZero() const { return m_raw == 0; }

    // Exact product rounded to four decimals, ties to even.
    Fixed operator*(Fixed other) const;
    // Quotient rounded to four decimals, ties to even; division by zero gives 0.
    Fixed operator/(Fixed other) const;
    // Results beyond the range stop at its ends: a frame with an absurd weight must not wrap round
    // into a negative one.
    constexpr Fixed operator*(std::int64_t k) const { return fromRaw(saturate(Int128(m_raw) * k)); }
    constexpr Fixed operator+(Fixed o) const { return fromRaw(saturate(Int128(m_raw) + o.m_raw)); }
    constexpr Fixed operator-(Fixed o) const { return fromRaw(saturate(Int128(m_raw) - o.m_raw)); }
    constexpr Fixed operator-() const { return fromRaw(saturate(-Int128(m_raw))); }
    constexpr auto operator<=>(const Fixed&) const = default;

    // Rounds to the given number of decimals (0..4), ties to even.
    Fixed rounded(int decimals) const;

    // Display patterns "0.000", "0.00", "0.###", "0.00#" (any "0.<zeros><hashes>" form works).
    QString format(QStringView pattern) const;
    // Shortest decimal text, at most four decimals, no point for whole numbers: 12.8, 0.375, 1.
    QString toGeneral() const;

    // The nearest value of the range, which is symmetric: -max .. max.
    static constexpr std::int64_t saturate(Int128 v) {
        constexpr std::int64_t max = INT64_MAX;
        return v > max ? max : v < -max ? -max : static_cast<std::int64_t>(v);
    }

private:
    std::int64_t m_raw = 0;
};

// Divides a 128-bit value by a positive divisor, rounding ties to even.
std::int64_t fixedDivRoundEven(Int128 numerator, std::int64_t divisor);
