// The ADSR envelopes: one-pole curves toward a moving target, once per control tick, with an
// optional delay, a punch hold at the peak, LFO-triggered and self-looping modes. The step itself
// is in AdsrSteps.h. Render thread.

#include <cmath>

#include "engine/modulation/AdsrSteps.h"

namespace zoma::mod::adsr {

// 10^(5x) / 1320 s, 0.76 ms at x = 0 to 75.8 s at x = 1.
float adsrFactor(double x, double logShare, double modrate) {
    const double ticks = std::pow(10.0, 5.0 * x) / 1320.0 * modrate;
    const double f = 1.0 - std::exp(-logShare / (ticks + 1.0));
    return std::isfinite(f) ? static_cast<float>(f) : 1.0f;
}

} // namespace zoma::mod::adsr
