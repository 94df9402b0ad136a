#pragma once

// The spectrum editor's filter presets 1 and 2, in 1/127 steps over the 128 spectrum values. The
// default patch starts the spectral oscillator's spectra A and B from them.

#include <cstdint>

#include "engine/ZomaRecords.h"

namespace zoma {

// Filter preset 1: a low-pass with a ragged top, in 1/127 steps.
inline constexpr uint8_t kSpectrumFilterPreset1[zoma::kNumSpectrumValues] = {
    127, 127, 127, 127, 127, 127, 127, 127, 127, 126, 126, 126, 125, 125, 124, 124, 123, 123, 122,
    121, 120, 118, 114, 108, 106, 102, 94,  89,  81,  67,  31,  33,  34,  40,  46,  50,  73,  33,
    79,  83,  34,  92,  94,  75,  57,  51,  44,  46,  42,  44,  57,  44,  90,  92,  97,  65,  93,
    92,  64,  55,  54,  52,  56,  42,  40,  38,  60,  39,  55,  53,  91,  98,  91,  96,  94,  68,
    75,  59,  75,  70,  74,  55,  55,  73,  51,  52,  35,  71,  53,  46,  54,  62,  55,  75,  77,
    54,  77,  75,  70,  48,  63,  62,  57,  37,  42,  39,  34,  32,  42,  26,  25,  29,  21,  50,
    51,  51,  51,  51,  44,  44,  28,  26,  25,  25,  21,  18,  17,  16,
};

// Filter preset 2: a rising start, a plateau, then ever narrower bands with gaps between them.
inline constexpr uint8_t kSpectrumFilterPreset2[zoma::kNumSpectrumValues] = {
    0,   33,  61,  75,  89,  101, 107, 113, 120, 125, 127, 127, 127, 127, 127, 127, 127, 127, 127,
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 125, 122, 120, 117, 111, 103, 92,  0,   92,
    110, 115, 119, 122, 124, 125, 127, 127, 127, 127, 127, 127, 122, 118, 108, 92,  0,   108, 117,
    123, 125, 127, 127, 122, 110, 0,   111, 121, 126, 127, 126, 123, 119, 109, 0,   118, 125, 127,
    125, 114, 0,   0,   118, 127, 118, 0,   123, 127, 123, 0,   123, 127, 123, 0,   125, 127, 125,
    0,   127, 0,   127, 0,   127, 0,   127, 0,   127, 0,   127, 0,   127, 0,   127, 0,   127, 0,
    127, 0,   127, 0,   127, 0,   127, 0,   127, 0,   127, 0,   127, 0,
};

} // namespace zoma
