#include "core/dsp/CFastMath.h"

#include <cmath>

float CFastMath::_ATAN[2 * kAtanPairs] = {};
bool CFastMath::bValid = false;

CFastMath::CFastMath() {
    // The table is shared and never changes once built; rebuilding it would only
    // rewrite memory another engine may be reading.
    if (!bValid) initATAN();
}

void CFastMath::initATAN() {
    // Pair i is the chord of atan between t = i and t = i + 1, t = (v + 1) * 2048.
    for (int i = 0; i < kAtanPairs; ++i) {
        const double a = std::atan(-1.0 + 2.0 * i / kAtanPairs);
        const double b = std::atan(-1.0 + 2.0 * (i + 1) / kAtanPairs);
        _ATAN[2 * i] = static_cast<float>(b - a);
        _ATAN[2 * i + 1] = static_cast<float>(a - i * (b - a));
    }
    bValid = true;
}
