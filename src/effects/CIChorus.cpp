#include "effects/CIChorus.h"

#include <cmath>
#include <cstdio>

#include "core/ParamId.h"
#include "core/Rates.h"
#include "core/CUFile.h"

namespace {
constexpr int kParams = 8;
const char* const kLabels[kParams] = {"", "Dry/Wet", "Depth", "Feedback", "Delay", "Rate", "Spread", "4x"};
const float kDefaults[7] = {0.0f, 0.5f, 0.5f, 0.5f, 0.2f, 0.5f, 0.3f};
} // namespace

CIChorus::CIChorus() {
    for (CILFO* lfo : {&m_LFO1, &m_LFO2, &m_LFO3, &m_LFO4}) lfo->m_waveform = CILFO::kTriangle;
    for (int i = 0; i < kParams; ++i) setDefault(i);
    resetRuntime();
}

void CIChorus::resetRuntime() {
    // The lines read as silence up to the samples written from here on (see m_iFilled).
    m_iFilled = 0;
    m_fSoftSwitch = 0.0f;
}

void CIChorus::init() {
    post(kRequestInit);
}

void CIChorus::setFreq(float hz) {
    fPMOD_FREQUENCY = hz;
    m_LFO1.setFreq(hz * fSpread1);
    m_LFO2.setFreq(hz * fSpread2);
    m_LFO3.setFreq(hz * fSpread3);
    m_LFO4.setFreq(hz * fSpread4);
}

int CIChorus::setValue(int id, float value) {
    const uint32_t index = zoma::paramIndex(id);
    if (index >= kParams) return 0;
    const float v = zoma::fx::unitValue(value);
    iparam[index] = v;
    switch (index) {
    case 0: {
        const bool on = v > 0.5f;
        const bool wasOn = m_fFadeDelta.load() > 0.0f;
        iparam[0] = on ? 1.0f : 0.0f;
        if (on != wasOn) {
            // Start from empty lines, unless the unit is still fading out (then the fade
            // simply turns round).
            if (on) post(kRequestSwitchOn);
            setFade(on);
        }
        break;
    }
    case 1:
        fPMOD_LEVEL = v;
        break;
    case 2:
        fPMOD_DEPTH = 0.99f * v * v * v;
        break;
    case 3:
        fPMOD_FEEDBACK = (v - 0.5f) * 0.99f * 2.0f;
        break;
    case 4:
        fPMOD_DELAY = v * v + 0.00002f;
        break;
    case 5:
        setFreq(0.05f * std::exp2(8.0f * v));
        break;
    case 6:
        fPMOD_SPREAD = v;
        fSpread1 = 1.0f;
        fSpread2 = 1.0f + 0.34f * v;
        fSpread3 = 1.0f + 0.73f * v;
        fSpread4 = 1.0f + 0.97f * v;
        setFreq(fPMOD_FREQUENCY);
        break;
    case 7:
        bBIG_CHORUS = v > 0.0f;
        break;
    }
    return 1;
}

const char* CIChorus::getValueText(int id) {
    sValueText[0] = 0;
    const uint32_t index = zoma::paramIndex(id);
    const float v = index < kParams ? iparam[index] : 0.0f;
    switch (index) {
    case 1:
        std::snprintf(sValueText, kTextSize, "%-5.2f", v);
        break;
    case 2:
        std::snprintf(sValueText, kTextSize, "%-5.2f %%", static_cast<float>(fPMOD_DEPTH));
        break;
    case 3:
        std::snprintf(sValueText, kTextSize, "%-5.2f %%", 100.0f * fPMOD_FEEDBACK);
        break;
    case 4:
        // The delay that line 1 is centred on.
        std::snprintf(sValueText, kTextSize, "%-5.2f ms", centreDelaySamples() * 1000.0f / SAMPLERATE);
        break;
    case 5:
        std::snprintf(sValueText, kTextSize, "%-5.2f Hz", static_cast<float>(fPMOD_FREQUENCY));
        break;
    case 6:
        std::snprintf(sValueText, kTextSize, "%-5.2f %%", 100.0f * v);
        break;
    case 7:
        std::snprintf(sValueText, kTextSize, "4x");
        break;
    }
    return sValueText;
}

const char* CIChorus::getLabelText(int id) {
    const uint32_t index = zoma::paramIndex(id);
    return index < kParams ? kLabels[index] : "";
}

void CIChorus::setDefault(int id) {
    const uint32_t index = zoma::paramIndex(id);
    if (index < 7) setValue(static_cast<int>(index), kDefaults[index]);
}

void CIChorus::restoreDefault() {
    for (int i = 0; i < kParams; ++i) setDefault(i);
}

void CIChorus::randomize(zoma::Random& random) {
    setValue(0, random.nextFloat() * 0.7f);
    for (int i = 1; i < kParams; ++i) setValue(i, random.nextFloat());
}

void CIChorus::modtick() {
    const uint32_t requests = takeRequests();
    if ((requests & kRequestInit) || ((requests & kRequestSwitchOn) && m_fSoftSwitch <= 0.0f)) resetRuntime();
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

void CIChorus::processBlock(float** buffers, unsigned frames) {
    modtick();
    float* l = buffers[0];
    float* r = buffers[1];
    for (unsigned i = 0; i < frames; ++i) tick(l[i], r[i]);
}

int CIChorus::save(CUFile* stream) {
    return saveParams(stream, "CHRS", kParams);
}

int CIChorus::load(CUFile* stream, int version) {
    if (!openItem(stream, "CHRS")) return 0;
    const int count = version == 0 ? 7 : kParams;
    for (int i = 0; i < count; ++i) setValue(i, stream->readFloat()); // held to 0..1 there
    return 1;
}
