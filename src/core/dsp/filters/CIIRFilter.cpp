#include "core/dsp/filters/CIIRFilter.h"

namespace {
struct CoefficientSet {
    double b[6];
    double gain;
};
// Four designs of decreasing cutoff (set 1 serves the 4x oversampling of the shaper and the
// ring modulator, set 0 the analogue stage).
constexpr CoefficientSet kSets[CIIRFilter::kNumSets] = {
    {{-0.3347930368, 2.1437373154, -5.9710018428, 9.2728345531, -8.4937078414, 4.3741649156},
     0.00013696776304581267},
    {{-0.4643128186, 2.9894848364, -8.1937001902, 12.246050599, -10.53846058, 4.9597553288},
     1.848163752440447e-05},
    {{-0.6810943662, 4.2943547141, -11.344591213, 16.074910796, -12.887614568, 5.5440126735},
     3.431845285034711e-07},
    {{-0.8252365864, 5.0939919225, -13.120321976, 18.049106797, -13.987018603, 5.7894780696},
     5.874639546363436e-09},
};
} // namespace

void CIIRFilter::init(int set) noexcept {
    if (set >= 0 && set < kNumSets) {
        const CoefficientSet& s = kSets[set];
        b0 = s.b[0];
        b1 = s.b[1];
        b2 = s.b[2];
        b3 = s.b[3];
        b4 = s.b[4];
        b5 = s.b[5];
        gain = s.gain;
    }
    clear();
}
