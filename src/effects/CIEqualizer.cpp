/*
 * Turns raw control values into gains, frequencies and a Q, designs three biquads from them, and
 * filters stereo samples through the three in series. Parameter changes reach apply, which stores
 * the converted value and redesigns only the band concerned; publish then hands the coefficients
 * over through m_Designs. The render side picks them up in modtick and runs its own filters in
 * tick, so a design in progress never touches a running filter.
 */
#include "effects/CIEqualizer.h"

#include <cmath>

#include "effects/EffectIds.h"
#include "effects/EffectLaws.h"

namespace {
using namespace zoma::fx;

// The item "EQUL": eight raw values (five in the older form, without the mid band).
constexpr EffectUnitLayout kLayout{kUnitEqualizer, "EQUL", 5, 0, 0};

void copyCoefficients(const CBiQuad& from, float* to) {
    to[0] = from.m_a0;
    to[1] = from.m_a1;
    to[2] = from.m_a2;
    to[3] = from.m_a3;
    to[4] = from.m_a4;
}
} // namespace

CIEqualizer::CIEqualizer() : EffectUnit(kLayout) {
    setDefaults();
    bBYPASS = true;
    m_fSoftSwitch = 0.0f;
    setFade(false);
}

float CIEqualizer::gainDb(float v) {
    return eqGainDb(v);
}

// All three bands go out even when one changed, because modtick replaces the whole set. Each band
// takes five floats at 5 * band, so the mid band (2) fills c[10] to c[14].
void CIEqualizer::publish() {
    float c[15];
    copyCoefficients(m_Hipass[0], c + 5 * kHigh);
    copyCoefficients(m_Lopass[0], c + 5 * kLow);
    copyCoefficients(m_MidFilter[0], c + 5 * kMid);
    m_Designs.publish(c);
}

void CIEqualizer::setEQLo() {
    m_Lopass[0].SetFilter(CBiQuad::kLowShelf, fLopassGain, fLopassFreq, rate(), 0.0f);
    m_Lopass[1].CopyParamFrom(&m_Lopass[0]);
    publish();
}

void CIEqualizer::setEQHi() {
    m_Hipass[0].SetFilter(CBiQuad::kHighShelf, fHipassGain, fHipassFreq, rate(), 0.0f);
    m_Hipass[1].CopyParamFrom(&m_Hipass[0]);
    publish();
}

void CIEqualizer::setEQMid() {
    // The last argument is the reciprocal of Q, so fMidFilterQ must not be 0 here.
    m_MidFilter[0].SetFilter(CBiQuad::kPeaking, fMidFilterGain, fMidFilterFreq, rate(), 1.0f / fMidFilterQ);
    m_MidFilter[1].CopyParamFrom(&m_MidFilter[0]);
    publish();
}

// Gains, frequencies and Q are stored independently of the rate, so a new rate only needs the
// designs recomputed.
void CIEqualizer::onPrepare() {
    setEQLo();
    setEQHi();
    setEQMid();
}

void CIEqualizer::clearRuntime() {
    for (auto& band : m_Run)
        for (CBiQuad& f : band) f.init();
}

void CIEqualizer::apply(int index, float v) {
    switch (index) {
    case indexOf(kFxEqOn):
        // One threshold for the state and the stored value, so that what is saved is what runs.
        // Switching on from bypass clears the memories, unless the unit is still fading out.
        applySwitch(v, true);
        break;
    case indexOf(kFxEqLowGain):
        fLopassGain = eqGainDb(v);
        setEQLo();
        break;
    case indexOf(kFxEqLowFreq):
        fLopassFreq = eqLowHz(v);
        setEQLo();
        break;
    case indexOf(kFxEqHighGain):
        fHipassGain = eqGainDb(v);
        setEQHi();
        break;
    case indexOf(kFxEqHighFreq):
        fHipassFreq = eqHighHz(v);
        setEQHi();
        break;
    case indexOf(kFxEqMidGain):
        fMidFilterGain = eqGainDb(v);
        setEQMid();
        break;
    case indexOf(kFxEqMidFreq):
        fMidFilterFreq = eqMidHz(v);
        setEQMid();
        break;
    case indexOf(kFxEqMidQ):
        fMidFilterQ = eqMidQ(v);
        setEQMid();
        break;
    }
}

// Writes the stored value directly instead of going through setValue, so apply does not run. From
// bypass it stores 1 and fades in; otherwise it stores 0 and fades out.
int CIEqualizer::incrValue(int id) {
    if (indexOf(id) != indexOf(kFxEqOn)) return 0;
    const bool wasBypassed = bBYPASS;
    bBYPASS = !wasBypassed;
    iparam[indexOf(kFxEqOn)] = wasBypassed ? 1.0f : 0.0f;
    setFade(wasBypassed);
    return 0;
}

void CIEqualizer::restoreDefault() {
    setDefaults();
}

void CIEqualizer::randomize(zoma::Random& random) {
    setValue(kFxEqOn, 0.55f * random.nextFloat());
    for (int i = indexOf(kFxEqLowGain); i <= indexOf(kFxEqMidQ); ++i) setValue(i, random.nextFloat());
}

void CIEqualizer::modtick() {
    float c[15];
    if (m_Designs.take(c, m_DesignSeen)) {
        for (int band = 0; band < 3; ++band) {
            // Left and right get the same coefficients; only these five fields change, so the
            // filter memories carry on across a new design.
            for (CBiQuad& f : m_Run[band]) {
                const float* k = c + 5 * band;
                f.m_a0 = k[0];
                f.m_a1 = k[1];
                f.m_a2 = k[2];
                f.m_a3 = k[3];
                f.m_a4 = k[4];
            }
        }
    }
}

void CIEqualizer::tick(float& left, float& right) {
    // A NaN or infinity must not enter the recursive filters, where it would linger in their
    // memories.
    left = zoma::fx::finiteOrZero(left);
    right = zoma::fx::finiteOrZero(right);
    if (m_fSoftSwitch > 0.0f) {
        const float yl = m_Run[kMid][0].Compute(m_Run[kLow][0].Compute(m_Run[kHigh][0].Compute(left)));
        const float yr = m_Run[kMid][1].Compute(m_Run[kLow][1].Compute(m_Run[kHigh][1].Compute(right)));
        // Crossfades dry and filtered sound: at s = 0.25 the output is 0.75 dry plus 0.25
        // filtered.
        const float s = m_fSoftSwitch;
        left = (1.0f - s) * left + s * yl;
        right = (1.0f - s) * right + s * yr;
    }
    // Stepped outside the branch, since at 0 the filters are skipped and a fade-in could otherwise
    // never begin.
    stepSoftSwitch();
}
