#pragma once

// Small helpers shared by the filter classes: clamps that also map a non-number to a safe
// value, so that a hostile setting can never reach a coefficient.

#include <cmath>

namespace zoma::filters {

// x limited to lo..hi; a non-number becomes lo.
template <typename T> constexpr T clampFinite(T x, T lo, T hi) noexcept {
    if (!(x >= lo)) return lo; // also catches NaN
    return x > hi ? hi : x;
}

// Largest magnitude a filter memory may hold before it counts as blown up and is cleared.
inline constexpr double kStateLimit = 1e30;

// True when x is a number of sane magnitude (not NaN, not infinite, not absurdly large).
template <typename T> inline bool isSane(T x) noexcept {
    return std::fabs(x) < T(kStateLimit);
}

} // namespace zoma::filters
