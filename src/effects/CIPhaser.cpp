#include "effects/CIPhaser.h"

#include <cmath>
#include <cstdio>

#include "core/ParamId.h"
#include "core/CUFile.h"

namespace {
constexpr int kParams = 8;
const char* const kLabels[6] = {"", "Dry/Wet", "Depth", "Feedback", "Delay", "Rate"};
const float kDefaults[6] = {0.0f, 0.5f, 0.98f, 0.7f, 0.5f, 0.5f};

// One allpass stage (z^-1 - a) / (1 - a z^-1) on state s.
inline float allpass(float x, float a, float& s) {
    const float next = a * s + x;
    const float y = s - a * next;
    s = next;
    return y;
}
} // namespace

CIPhaser::CIPhaser() {
    m_LFO.m_waveform = CILFO::kTriangle;
    for (int i = 0; i < 6; ++i) setDefault(i);
    resetRuntime();
}

void CIPhaser::resetRuntime() {
    fPMOD_FEEDBACK_II = fPMOD_FEEDBACK_D = 0.0f;
    fPMOD_AP1 = fPMOD_AP2 = fPMOD_AP3 = fPMOD_AP4 = 0.0f;
    fPMOD_AP5 = fPMOD_AP6 = fPMOD_AP7 = fPMOD_AP8 = 0.0f;
    fPMOD_OUT = fPMOD_OUT_L = fPMOD_OUT_R = 0.0f;
}

void CIPhaser::init() {
    post(kRequestInit);
}

int CIPhaser::setValue(int id, float value) {
    const uint32_t index = zoma::paramIndex(id);
    if (index >= kParams) return 0;
    const float v = zoma::fx::unitValue(value);
    iparam[index] = v;
    switch (index) {
    case 0: {
        const bool on = v > 0.5f;
        iparam[0] = on ? 1.0f : 0.0f;
        if (on != (m_fFadeDelta.load() > 0.0f)) setFade(on);
        break;
    }
    case 1:
        fPMOD_LEVEL = v;
        break;
    case 2:
        fPMOD_DEPTH = v;
        break;
    case 3:
        fPMOD_FEEDBACK = 0.95f * v;
        break;
    case 4:
        fPMOD_DELAY = v;
        break;
    case 5:
        fPMOD_FREQUENCY = 0.05f * std::exp2(8.0f * v);
        m_LFO.setFreq(fPMOD_FREQUENCY);
        break;
    case 6:
        bPMOD_MIDI = v > 0.0f;
        break;
    }
    return 1;
}

const char* CIPhaser::getValueText(int id) {
    sValueText[0] = 0;
    const uint32_t index = zoma::paramIndex(id);
    if (index >= 1 && index <= 4)
        std::snprintf(sValueText, kTextSize, "%5.0f %%", 100.0f * iparam[index]);
    else if (index == 5)
        std::snprintf(sValueText, kTextSize, "%5.2f Hz", static_cast<float>(fPMOD_FREQUENCY));
    return sValueText;
}

const char* CIPhaser::getLabelText(int id) {
    const uint32_t index = zoma::paramIndex(id);
    return index < 6 ? kLabels[index] : "";
}

void CIPhaser::setDefault(int id) {
    const uint32_t index = zoma::paramIndex(id);
    if (index < 6) setValue(static_cast<int>(index), kDefaults[index]);
}

void CIPhaser::restoreDefault() {
    for (int i = 0; i < 6; ++i) setDefault(i);
}

void CIPhaser::randomize(zoma::Random& random) {
    setValue(0, random.nextFloat() * 0.7f);
    for (int i = 1; i <= 6; ++i) setValue(i, random.nextFloat());
}

void CIPhaser::modtick() {
    if (takeRequests() & kRequestInit) resetRuntime();
    if (!(m_fSoftSwitch > 0.0f)) return;
    m_LFO.modtick(0.5f, fPMOD_DELAY, fPMOD_DEPTH);
    fPMOD_FEEDBACK_D = (fPMOD_FEEDBACK - fPMOD_FEEDBACK_II) / 32.0f;
}

void CIPhaser::tick(float& left, float& right) {
    left = zoma::fx::finiteOrZero(left);
    right = zoma::fx::finiteOrZero(right);
    if (m_fSoftSwitch > 0.0f) {
        const float fb = fPMOD_FEEDBACK_II += fPMOD_FEEDBACK_D;
        float a = m_LFO.tick();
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

        const float s = m_fSoftSwitch;
        const float m = fPMOD_LEVEL;
        left = (1.0f - s) * left + s * (m * fPMOD_OUT_L + (1.0f - m) * left);
        right = (1.0f - s) * right + s * (m * fPMOD_OUT_R + (1.0f - m) * right);
    }
    stepSoftSwitch();
}

void CIPhaser::processBlock(float** buffers, unsigned frames) {
    modtick();
    float* l = buffers[0];
    float* r = buffers[1];
    for (unsigned i = 0; i < frames; ++i) tick(l[i], r[i]);
}

int CIPhaser::save(CUFile* stream) {
    return saveParams(stream, "PHSR", kParams);
}

int CIPhaser::load(CUFile* stream, int version) {
    if (!openItem(stream, "PHSR")) return 0;
    const int count = version == 0 ? 6 : kParams;
    for (int i = 0; i < count; ++i) setValue(i, stream->readFloat());
    return 1;
}
