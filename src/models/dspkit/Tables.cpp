/*
 * Fills the tables at start-up with double-precision exp2 and sin, narrowing each entry to float.
 * Static objects in other source files cannot count on them being filled yet, since C++ leaves
 * that order open.
 */
#include "models/dspkit/Tables.h"

#include <cmath>

namespace dspkit {

namespace {

// Entry 128 is 1 and entry 140 is 2, an octave up.
std::array<float, 256> pitchRatioHigh() {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(std::exp2((i - 128) / 12.0));
    return t;
}
std::array<float, 256> pitchRatioLow() {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(std::exp2(i / 3072.0));
    return t;
}
std::array<float, 641> sine() {
    std::array<float, 641> t{};
    const double twoPi = 6.283185307179586476925;
    for (int i = 0; i < 641; ++i) t[i] = static_cast<float>(std::sin(twoPi * i / 512.0));
    return t;
}

} // namespace

const std::array<float, 256> lut_pitch_ratio_high = pitchRatioHigh();
const std::array<float, 256> lut_pitch_ratio_low = pitchRatioLow();
const std::array<float, 641> lut_sine = sine();

} // namespace dspkit
