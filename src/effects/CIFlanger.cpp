#include "effects/CIFlanger.h"

#include <cmath>

#include "effects/EffectIds.h"
#include "effects/EffectLaws.h"

namespace {
using namespace zoma::fx;

// The item "FLNG": eight raw values (one form only); setDefault leaves indexes 6 and 7.
constexpr EffectUnitLayout kLayout{kUnitFlanger, "FLNG", 8, 0,
                                   (1u << indexOf(kFxFlangerMidi)) | (1u << indexOf(kFxFlangerReserved))};
constexpr float kSweepMs = 7.0f;

// Sets a smoothing time without touching a factor that already has that value, so that a
// repeated restore writes nothing the render thread reads.
void setTime(CParam& param, float seconds) {
    const float factor = CParam::time2Factor(seconds);
    if (param.m_fSetFactor != factor) param.m_fSetFactor = factor;
    param.m_fTime = seconds;
    param.m_bAltInterpolation = false;
}
} // namespace

CIFlanger::CIFlanger() : EffectUnit(kLayout) {
    m_LFO.m_waveform = CILFO::kCosine;
    setDefaults();
    setTimes();
}

void CIFlanger::setTimes() {
    setTime(m_pLEVEL, 0.5f);
    setTime(m_pDEPTH, 0.01f);
}

void CIFlanger::clearRuntime() {
    iPMOD_READ = 0;
    m_iFilled = 0; // the lines read as silence until written again
}

void CIFlanger::onPrepare() {
    m_LFO.setFreq(fPMOD_FREQUENCY);
}

void CIFlanger::apply(int index, float v) {
    switch (index) {
    case indexOf(kFxFlangerOn):
        applySwitch(v, false); // nothing is cleared
        break;
    case indexOf(kFxFlangerMix):
        m_pLEVEL.set(v, v, false);
        break;
    case indexOf(kFxFlangerDepth):
        m_pDEPTH.set(v, flangerDepth(v), false);
        break;
    case indexOf(kFxFlangerFeedback):
        m_pFEEDBACK.set(v, flangerFeedback(v), false);
        break;
    case indexOf(kFxFlangerDelay):
        fPMOD_DELAY = flangerDelayMs(v);
        break;
    case indexOf(kFxFlangerRate):
        fPMOD_FREQUENCY = sweepRateHz(v);
        m_LFO.setFreq(fPMOD_FREQUENCY);
        break;
    case indexOf(kFxFlangerMidi):
        bPMOD_MIDI = v > 0.0f;
        break;
    }
}

void CIFlanger::restoreDefault() {
    setDefaults();
    setTimes();
}

void CIFlanger::randomize(zoma::Random& random) {
    setValue(kFxFlangerOn, random.nextFloat() * 0.7f);
    for (int i = indexOf(kFxFlangerMix); i <= indexOf(kFxFlangerMidi); ++i) setValue(i, random.nextFloat());
}

void CIFlanger::modtick() {
    // The frames of this block step these two without looking for jumps.
    m_pLEVEL.takeJump();
    m_pFEEDBACK.takeJump();
    if (!(m_fSoftSwitch > 0.0f)) return;
    const float d = fPMOD_DEPTH;
    fPMOD_DEPTH = m_pDEPTH.modtick();
    const float msToSamples = rate() / 1000.0f;
    const float base = fPMOD_DELAY;
    m_LFO.modtick2(base * msToSamples, (kSweepMs * d + base) * msToSamples);
}

// The tap `delay` samples behind the sample about to be written, interpolated linearly; the
// delay is held inside the line, and positions not written since the last clear read as silence.
float CIFlanger::tap(const float* line, float delay) const {
    if (!(delay >= 1.0f)) delay = 1.0f;
    if (delay > kLineLength - 1) delay = kLineLength - 1;
    const uint32_t c = static_cast<uint32_t>(delay);
    const float f = delay - static_cast<float>(c);
    const float a = c <= m_iFilled ? line[(iPMOD_READ - c) & kMask] : 0.0f;
    const float b = c + 1 <= m_iFilled ? line[(iPMOD_READ - c - 1) & kMask] : 0.0f;
    const float t = (1.0f - f) * a + f * b;
    return std::isnan(t) ? 0.0f : t;
}

void CIFlanger::tick(float& left, float& right) {
    left = zoma::fx::finiteOrZero(left);
    right = zoma::fx::finiteOrZero(right);
    fPMOD_LEVEL = m_pLEVEL.step();
    const float fb = fPMOD_FEEDBACK = m_pFEEDBACK.step();
    if (m_fSoftSwitch > 0.0f) {
        const float delay = m_LFO.tick();
        const uint32_t w = iPMOD_READ;
        const float tapL = tap(faPModDL1, delay);
        const float tapR = tap(faPModDL3, delay);
        faPModDL1[w] = left - fb * tapL;
        faPModDL3[w] = right - fb * tapR;
        iPMOD_READ = (w + 1) & kMask;
        if (m_iFilled < kLineLength) ++m_iFilled;
        const float s = m_fSoftSwitch;
        const float m = fPMOD_LEVEL;
        left = (1.0f - s) * left + s * (m * tapL + (1.0f - m) * left);
        right = (1.0f - s) * right + s * (m * tapR + (1.0f - m) * right);
    }
    stepSoftSwitch();
}
