#include "effects/CIFlanger.h"

#include <cmath>
#include <cstdio>

#include "core/ParamId.h"
#include "core/Rates.h"
#include "core/CUFile.h"

namespace {
constexpr int kParams = 8;
const char* const kLabels[6] = {"", "Dry/Wet", "Depth", "Feedback", "Delay", "Rate"};
const float kDefaults[6] = {0.0f, 0.5f, 0.5f, 0.5f, 0.2f, 0.5f};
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

CIFlanger::CIFlanger() {
    m_LFO.m_waveform = CILFO::kCosine;
    for (int i = 0; i < 6; ++i) setDefault(i);
    setTimes();
}

void CIFlanger::setTimes() {
    setTime(m_pLEVEL, 0.5f);
    setTime(m_pDEPTH, 0.01f);
}

void CIFlanger::init() {
    post(kRequestInit);
}

int CIFlanger::setValue(int id, float value) {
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
        m_pLEVEL.set(v, v, false);
        break;
    case 2:
        m_pDEPTH.set(v, v * v, false);
        break;
    case 3:
        m_pFEEDBACK.set(v, 1.98f * v - 0.99f, false);
        break;
    case 4:
        fPMOD_DELAY = 2.9f * v + 0.1f;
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

const char* CIFlanger::getValueText(int id) {
    sValueText[0] = 0;
    switch (zoma::paramIndex(id)) {
    case 1:
        std::snprintf(sValueText, kTextSize, "%-5.0f %%", 100.0f * iparam[1]);
        break;
    case 2:
        std::snprintf(sValueText, kTextSize, "%-5.2f ms", kSweepMs * m_pDEPTH.m_fValue);
        break;
    case 3:
        std::snprintf(sValueText, kTextSize, "%-5.0f %%", 100.0f * m_pFEEDBACK.m_fValue);
        break;
    case 4:
        std::snprintf(sValueText, kTextSize, "%-5.2f ms", static_cast<float>(fPMOD_DELAY));
        break;
    case 5:
        std::snprintf(sValueText, kTextSize, "%-5.2f Hz", static_cast<float>(fPMOD_FREQUENCY));
        break;
    }
    return sValueText;
}

const char* CIFlanger::getLabelText(int id) {
    const uint32_t index = zoma::paramIndex(id);
    return index < 6 ? kLabels[index] : "";
}

void CIFlanger::setDefault(int id) {
    const uint32_t index = zoma::paramIndex(id);
    if (index < 6) setValue(static_cast<int>(index), kDefaults[index]);
}

void CIFlanger::restoreDefault() {
    for (int i = 0; i < 6; ++i) setDefault(i);
    setTimes();
}

void CIFlanger::randomize(zoma::Random& random) {
    setValue(0, random.nextFloat() * 0.7f);
    for (int i = 1; i <= 6; ++i) setValue(i, random.nextFloat());
}

void CIFlanger::modtick() {
    if (takeRequests() & kRequestInit) {
        iPMOD_READ = 0;
        m_iFilled = 0; // the lines read as silence until written again
    }
    if (!(m_fSoftSwitch > 0.0f)) return;
    const float d = fPMOD_DEPTH;
    fPMOD_DEPTH = m_pDEPTH.modtick();
    const float msToSamples = SAMPLERATE / 1000.0f;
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
    fPMOD_LEVEL = m_pLEVEL.modtick();
    const float fb = fPMOD_FEEDBACK = m_pFEEDBACK.modtick();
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

void CIFlanger::processBlock(float** buffers, unsigned frames) {
    modtick();
    float* l = buffers[0];
    float* r = buffers[1];
    for (unsigned i = 0; i < frames; ++i) tick(l[i], r[i]);
}

int CIFlanger::save(CUFile* stream) {
    return saveParams(stream, "FLNG", kParams);
}

int CIFlanger::load(CUFile* stream) {
    if (!openItem(stream, "FLNG")) return 0;
    for (int i = 0; i < kParams; ++i) setValue(i, stream->readFloat());
    return 1;
}
