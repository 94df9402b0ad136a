#include "effects/CIChorus.h"

#include <cmath>

#include "effects/EffectIds.h"
#include "effects/EffectLaws.h"

namespace {
using namespace zoma::fx;

// The item "CHRS": eight raw values (seven in the older form, without "4x"); setDefault leaves
// "4x" as it is.
constexpr EffectUnitLayout kLayout{kUnitChorus, "CHRS", 7, 0, 1u << indexOf(kFxChorus4x)};
} // namespace

CIChorus::CIChorus() : EffectUnit(kLayout) {
    for (CILFO* lfo : {&m_LFO1, &m_LFO2, &m_LFO3, &m_LFO4}) lfo->m_waveform = CILFO::kTriangle;
    setDefaults();
    clearRuntime();
}

void CIChorus::clearRuntime() {
    // The lines read as silence up to the samples written from here on (see m_iFilled).
    m_iFilled = 0;
    m_fSoftSwitch = 0.0f;
}

void CIChorus::onPrepare() {
    setFreq(fPMOD_FREQUENCY);
}

void CIChorus::setFreq(float hz) {
    fPMOD_FREQUENCY = hz;
    m_LFO1.setFreq(hz * fSpread1);
    m_LFO2.setFreq(hz * fSpread2);
    m_LFO3.setFreq(hz * fSpread3);
    m_LFO4.setFreq(hz * fSpread4);
}

void CIChorus::apply(int index, float v) {
    switch (index) {
    case indexOf(kFxChorusOn):
        // Start from empty lines, unless the unit is still fading out (then the fade simply
        // turns round).
        applySwitch(v, true);
        break;
    case indexOf(kFxChorusMix):
        fPMOD_LEVEL = v;
        break;
    case indexOf(kFxChorusDepth):
        fPMOD_DEPTH = chorusDepth(v);
        break;
    case indexOf(kFxChorusFeedback):
        fPMOD_FEEDBACK = chorusFeedback(v);
        break;
    case indexOf(kFxChorusDelay):
        fPMOD_DELAY = chorusDelay(v);
        break;
    case indexOf(kFxChorusRate):
        setFreq(sweepRateHz(v));
        break;
    case indexOf(kFxChorusSpread):
        fPMOD_SPREAD = v;
        fSpread1 = 1.0f;
        fSpread2 = 1.0f + 0.34f * v;
        fSpread3 = 1.0f + 0.73f * v;
        fSpread4 = 1.0f + 0.97f * v;
        setFreq(fPMOD_FREQUENCY);
        break;
    case indexOf(kFxChorus4x):
        bBIG_CHORUS = v > 0.0f;
        break;
    }
}

void CIChorus::restoreDefault() {
    setDefaults();
}

void CIChorus::randomize(zoma::Random& random) {
    setValue(kFxChorusOn, random.nextFloat() * 0.7f);
    for (int i = indexOf(kFxChorusMix); i <= indexOf(kFxChorus4x); ++i) setValue(i, random.nextFloat());
}

void CIChorus::modtick() {
    if (!(m_fSoftSwitch > 0.0f)) return;
    const float delay = fPMOD_DELAY;
    const float depth = fPMOD_DEPTH;
    m_LFO1.modtick(kCentreScale, delay / fSpread1, depth);
    m_LFO2.modtick(kCentreScale, delay / fSpread2, depth);
    if (bBIG_CHORUS) {
        m_LFO3.modtick(kCentreScale, delay / fSpread3, depth);
        m_LFO4.modtick(kCentreScale, delay / fSpread4, depth);
    }
    fPMOD_FEEDBACK_D = (fPMOD_FEEDBACK - fPMOD_FEEDBACK_II) / 32.0f + 1e-9f;
    fPMOD_LEVEL_D = (fPMOD_LEVEL - fPMOD_LEVEL_II) / 32.0f + 1e-9f;
}

// The tap `delay` samples behind the sample about to be written, interpolated linearly between
// the two neighbouring samples. The delay is held inside the line (at least one sample), and
// positions not written since the last clear read as silence.
float CIChorus::tap(const float* line, float delay) const {
    if (!(delay >= 1.0f)) delay = 1.0f;
    if (delay > kLineLength - 1) delay = kLineLength - 1;
    const uint32_t c = static_cast<uint32_t>(delay);
    const float f = delay - static_cast<float>(c);
    const float a = c <= m_iFilled ? line[(iPMOD_READ - c) & kMask] : 0.0f;
    const float b = c + 1 <= m_iFilled ? line[(iPMOD_READ - c - 1) & kMask] : 0.0f;
    const float t = (1.0f - f) * a + f * b;
    return std::isnan(t) ? 0.0f : t;
}

void CIChorus::tick(float& left, float& right) {
    left = zoma::fx::finiteOrZero(left);
    right = zoma::fx::finiteOrZero(right);
    if (m_fSoftSwitch > 0.0f) {
        const float fb = fPMOD_FEEDBACK_II += fPMOD_FEEDBACK_D;
        const float mix = fPMOD_LEVEL_II += fPMOD_LEVEL_D;
        const uint32_t w = iPMOD_READ;
        const float t1 = tap(faPModDL1, m_LFO1.tick());
        const float t2 = tap(faPModDL2, m_LFO2.tick());
        faPModDL1[w] = left - fb * t1;
        faPModDL2[w] = left - fb * t2;
        float wetL = t1, wetR = t2;
        if (bBIG_CHORUS) {
            const float t3 = tap(faPModDL3, m_LFO3.tick());
            const float t4 = tap(faPModDL4, m_LFO4.tick());
            faPModDL3[w] = right - fb * t3;
            faPModDL4[w] = right - fb * t4;
            wetL = t1 + t2;
            wetR = t3 + t4;
        } else {
            // Lines 3 and 4 keep pace so that switching to "4x" reads what was written.
            faPModDL3[w] = 0.0f;
            faPModDL4[w] = 0.0f;
        }
        iPMOD_READ = (w + 1) & kMask;
        if (m_iFilled < kLineLength) ++m_iFilled;
        const float s = m_fSoftSwitch;
        left = (1.0f - s) * left + s * (mix * wetL + (1.0f - mix) * left);
        right = (1.0f - s) * right + s * (mix * wetR + (1.0f - mix) * right);
    }
    stepSoftSwitch();
}
