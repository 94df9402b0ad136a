/*
 * Runs a stereo phaser one frame at a time: each channel passes through four allpass stages and
 * feeds its last output back into the first. The apply method stores converted settings, modtick
 * turns them into an LFO sweep and a feedback ramp, and tick consumes both for each frame. While
 * the soft switch is at zero, modtick and the filter part of tick are skipped, so the states stay
 * frozen.
 */
#include "effects/CIPhaser.h"

#include <cmath>

#include "effects/EffectIds.h"
#include "effects/EffectLaws.h"

namespace {
using namespace zoma::fx;

// The item "PHSR": eight raw values (six in the older form); setDefault leaves indexes 6 and 7.
constexpr EffectUnitLayout kLayout{kUnitPhaser, "PHSR", 6, 0,
                                   (1u << indexOf(kFxPhaserMidi)) | (1u << indexOf(kFxPhaserReserved))};

// One allpass stage (z^-1 - a) / (1 - a z^-1) on state s.
inline float allpass(float x, float a, float& s) {
    const float next = a * s + x;
    const float y = s - a * next;
    s = next;
    return y;
}
} // namespace

CIPhaser::CIPhaser() : EffectUnit(kLayout) {
    m_LFO.m_waveform = CILFO::kTriangle;
    setDefaults();
    clearRuntime();
}

void CIPhaser::clearRuntime() {
    fPMOD_FEEDBACK_II = fPMOD_FEEDBACK_D = 0.0f;
    fPMOD_AP1 = fPMOD_AP2 = fPMOD_AP3 = fPMOD_AP4 = 0.0f;
    fPMOD_AP5 = fPMOD_AP6 = fPMOD_AP7 = fPMOD_AP8 = 0.0f;
    fPMOD_OUT = fPMOD_OUT_L = fPMOD_OUT_R = 0.0f;
}

void CIPhaser::onPrepare() {
    m_LFO.setFreq(fPMOD_FREQUENCY);
}

void CIPhaser::apply(int index, float v) {
    switch (index) {
    case indexOf(kFxPhaserOn):
        applySwitch(v, false); // the allpass states are kept
        break;
    case indexOf(kFxPhaserMix):
        fPMOD_LEVEL = v;
        break;
    case indexOf(kFxPhaserDepth):
        fPMOD_DEPTH = v;
        break;
    case indexOf(kFxPhaserFeedback):
        fPMOD_FEEDBACK = phaserFeedback(v);
        break;
    case indexOf(kFxPhaserDelay):
        fPMOD_DELAY = v;
        break;
    case indexOf(kFxPhaserRate):
        fPMOD_FREQUENCY = sweepRateHz(v);
        m_LFO.setFreq(fPMOD_FREQUENCY);
        break;
    case indexOf(kFxPhaserMidi):
        bPMOD_MIDI = v > 0.0f;
        break;
    }
}

void CIPhaser::restoreDefault() {
    setDefaults();
}

void CIPhaser::randomize(zoma::Random& random) {
    setValue(kFxPhaserOn, random.nextFloat() * 0.7f);
    for (int i = indexOf(kFxPhaserMix); i <= indexOf(kFxPhaserMidi); ++i) setValue(i, random.nextFloat());
}

void CIPhaser::modtick() {
    if (!(m_fSoftSwitch > 0.0f)) return;
    m_LFO.modtick(0.5f, fPMOD_DELAY, fPMOD_DEPTH);
    // A thirty-second of the remaining gap: 32 ticks bring the feedback to its target without a
    // step.
    fPMOD_FEEDBACK_D = (fPMOD_FEEDBACK - fPMOD_FEEDBACK_II) / 32.0f;
}

void CIPhaser::tick(float& left, float& right) {
    left = zoma::fx::finiteOrZero(left);
    right = zoma::fx::finiteOrZero(right);
    if (m_fSoftSwitch > 0.0f) {
        const float fb = fPMOD_FEEDBACK_II += fPMOD_FEEDBACK_D;
        float a = m_LFO.tick();
        // Written so that a NaN fails the first comparison and becomes +0.9999 instead of entering
        // the filter states.
        a = a < kMaxCoefficient ? (a > -kMaxCoefficient ? a : -kMaxCoefficient) : kMaxCoefficient;
        m_fCoefficient = a;

        float x = left + fb * fPMOD_OUT_L;
        x = allpass(x, a, fPMOD_AP1);
        x = allpass(x, a, fPMOD_AP2);
        x = allpass(x, a, fPMOD_AP3);
        fPMOD_OUT_L = allpass(x, a, fPMOD_AP4);

        float y = right + fb * fPMOD_OUT_R;
        y = allpass(y, a, fPMOD_AP5);
        y = allpass(y, a, fPMOD_AP6);
        y = allpass(y, a, fPMOD_AP7);
        fPMOD_OUT_R = allpass(y, a, fPMOD_AP8);

        // The switch scales the wet share: with s = 0.5 and a mix of 0.5 the output is 0.75 dry
        // and 0.25 phased.
        const float s = m_fSoftSwitch;
        const float m = fPMOD_LEVEL;
        left = (1.0f - s) * left + s * (m * fPMOD_OUT_L + (1.0f - m) * left);
        right = (1.0f - s) * right + s * (m * fPMOD_OUT_R + (1.0f - m) * right);
    }
    // Stepped outside the condition, since a switch resting at zero could otherwise never rise
    // again.
    stepSoftSwitch();
}
