#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

// A day at the scale, over and over: the pan is empty, goods are put on (the reading swings
// and is unstable), held still, then taken off again.
namespace weightscript {

struct Reading {
    double kg = 0;
    bool stable = true;
};

inline constexpr double kIdle = 2.0, kRamp = 1.2, kHold = 4.0, kOff = 0.6;
inline constexpr double kCycle = kIdle + kRamp + kHold + kOff;
inline constexpr double kGoods[] = {0.375, 1.250, 0.860, 2.480, 0.512};

inline Reading at(double seconds) {
    const auto cycle = static_cast<std::size_t>(seconds / kCycle);
    const double target = kGoods[cycle % (sizeof kGoods / sizeof kGoods[0])];
    double t = std::fmod(seconds, kCycle);
    if (t < kIdle)
        return {0.0, true};
    t -= kIdle;
    if (t < kRamp) {
        // Rises past the target and settles, as a pan does when goods are dropped on it.
        const double x = t / kRamp;
        const double wobble = 0.15 * target * std::sin(x * 9.0) * (1.0 - x);
        return {std::round((target * std::min(1.0, x * 1.6) + wobble) * 1000.0) / 1000.0, false};
    }
    t -= kRamp;
    if (t < kHold)
        return {target, true};
    t -= kHold;
    return {std::round(target * (1.0 - t / kOff) * 1000.0) / 1000.0, false};
}

} // namespace weightscript
