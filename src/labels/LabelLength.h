#pragma once

#include <cmath>
#include <compare>

// A length on a label. Templates count in pixels at 96 dpi ("units"), paper sizes in millimetres
// and printers in dots; keeping one type with named conversions stops them from mixing silently.
class Length {
public:
    static constexpr double kUnitsPerInch = 96.0;
    static constexpr double kMmPerInch = 25.4;

    constexpr Length() = default;
    static constexpr Length mm(double v) { return Length(v * kUnitsPerInch / kMmPerInch); }
    static constexpr Length units(double v) { return Length(v); }
    static constexpr Length dots(double v, double dpi) { return Length(v * kUnitsPerInch / dpi); }
    static constexpr Length inches(double v) { return Length(v * kUnitsPerInch); }

    constexpr double toMm() const { return m_units * kMmPerInch / kUnitsPerInch; }
    constexpr double toUnits() const { return m_units; }
    constexpr double toDots(double dpi) const { return m_units * dpi / kUnitsPerInch; }
    constexpr double toInches() const { return m_units / kUnitsPerInch; }

    constexpr Length operator+(Length o) const { return Length(m_units + o.m_units); }
    constexpr Length operator-(Length o) const { return Length(m_units - o.m_units); }
    constexpr Length operator*(double k) const { return Length(m_units * k); }
    constexpr Length operator/(double k) const { return Length(m_units / k); }
    constexpr Length& operator+=(Length o) {
        m_units += o.m_units;
        return *this;
    }
    constexpr auto operator<=>(const Length&) const = default;

private:
    constexpr explicit Length(double units) : m_units(units) {}
    double m_units = 0;
};
