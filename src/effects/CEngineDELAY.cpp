#include "effects/CEngineDELAY.h"

#include <cmath>
#include <cstdio>

#include "core/ParamId.h"
#include "core/Rates.h"
#include "core/CUFile.h"

const float CEngineDELAY::kNoteLength[kNotes] = {8,  12,  16,  18,  24,  32,  36,  48,  64,  72,
                                                 96, 128, 144, 192, 256, 288, 384, 576, 768, 1536};
const char* const CEngineDELAY::kNoteName[kNotes] = {
    "1/32t", "1/32", "1/16t", "1/32-", "1/16", "1/8t", "1/16-", "1/8",  "1/4t", "1/8-",
    "1/4",   "1/2t", "1/4-",  "1/2",   "1/1t", "1/2-", "1/1",   "1/1-", "2/1",  "4/1"};

namespace {
constexpr int kParams = 9;
constexpr int kReserved = 9; // stored float after the parameters
const char* const kLabels[kParams] = {"",         "Cross",  "Dry/Wet", "Delay L", "Delay R",
                                      "Feedback", "Cutoff", "Sync",    "Link"};
constexpr double kPi = 3.14159265358979323846;
// Older items stored synced times on a 15-step scale in another note order.
const int kLegacyNote[15] = {0, 1, 3, 2, 4, 6, 5, 7, 9, 8, 10, 12, 11, 13, 15};

float freeSeconds(float v) {
    const float t = v > 0.0005f ? v : 0.0005f;
    return CTapDelay::kMaxSeconds * t * t;
}
} // namespace

CEngineDELAY::CEngineDELAY() {
    setValue(0, 0.0f);
    setValue(1, 0.0f);
    setValue(7, 1.0f);
    for (int i = 2; i <= 6; ++i) setValue(i, 0.5f);
    iPDLY_TYPE = kCross;
    setTempo(120.0f);
    m_fSoftSwitch = 0.0f;
    setFade(false);
    m_pLEVEL.m_fSetFactor = CParam::time2Factor(0.5f);
    m_pLEVEL.m_fTime = 0.5f;
    m_pFEEDBACK.m_fSetFactor = CParam::time2Factor(0.5f);
    m_pFEEDBACK.m_fTime = 0.5f;
}

int CEngineDELAY::noteIndex(float v) {
    const int n = static_cast<int>(19.0f * zoma::fx::unitValue(v) + 0.4f);
    return n < 0 ? 0 : (n >= kNotes ? kNotes - 1 : n);
}

void CEngineDELAY::setTempo(float bpm) {
    if (!std::isfinite(bpm) || !(bpm > 0.0f)) return;
    m_fTempo = bpm;
    m_fSample96ppq = SAMPLERATE * 60.0f / (bpm * 96.0f);
    for (CTapDelay& line : m_TapDelay) line.m_Tempo.set(bpm, bpm, true);
}

void CEngineDELAY::setLineDelay(int line, float samples) {
    CTapDelay& t = m_TapDelay[line];
    t.m_bSync = false;
    t.m_fRawDelayTime = samples;
    float d = samples;
    if (!(d >= 1.0f)) d = 1.0f;
    if (d > CTapDelay::kMaxDelay) d = CTapDelay::kMaxDelay;
    t.m_LoopDelay.set(d, d, false);
}

void CEngineDELAY::setTime(int index, float v) {
    const int line = index - 3;
    float samples;
    float note = 0.0f;
    if (bPDLY_MIDI) {
        note = kNoteLength[noteIndex(v)];
        (line == 0 ? fPDLY_DELAY_A : fPDLY_DELAY_B) = note;
        samples = note * m_fSample96ppq;
    } else {
        samples = freeSeconds(v) * SAMPLERATE;
    }
    setLineDelay(line, samples);
    if (iparam[8] > 0.0f) {
        // Linked: the other time follows.
        const int other = 1 - line;
        iparam[3 + other] = v;
        if (bPDLY_MIDI) (other == 0 ? fPDLY_DELAY_A : fPDLY_DELAY_B) = note;
        setLineDelay(other, samples);
    }
}

void CEngineDELAY::setCutoff(float hz) {
    fPDLY_CUTOFF = hz;
    const double sr = SAMPLERATE;
    if (hz > 0.95 * sr) {
        fPDLY_LP_A = 1.0f;
        fPDLY_LP_B = 0.0f;
        return;
    }
    const double w = 2.0 * kPi * hz / sr;
    const double b = 2.0 - std::cos(w);
    const double c = std::sqrt(b * b - 1.0) - b;
    fPDLY_LP_A = static_cast<float>(1.0 + c);
    fPDLY_LP_B = static_cast<float>(c);
}

int CEngineDELAY::setValue(int id, float value) {
    const uint32_t index = zoma::paramIndex(id);
    if (index >= kParams) return 0;
    const float v = zoma::fx::unitValue(value);
    iparam[index] = v;
    switch (index) {
    case 0: {
        const bool on = v > 0.5f;
        iparam[0] = on ? 1.0f : 0.0f;
        if (on != (m_fFadeDelta.load() > 0.0f)) {
            if (on) {
                // Start from empty lines at the set times, unless the unit is still fading
                // out (then the fade turns round and the echoes stay).
                setCutoff(354.0f * std::exp2(6.0f * iparam[6]));
                post(kRequestSwitchOn);
            }
            setFade(on);
        }
        break;
    }
    case 1:
        iparam[1] = v > 0.5f ? 1.0f : 0.0f;
        iPDLY_TYPE = static_cast<int16_t>(v > 0.5f ? kCross : kStereo);
        break;
    case 2:
        m_pLEVEL.set(v, v, false);
        break;
    case 3:
    case 4:
        setTime(static_cast<int>(index), v);
        break;
    case 5:
        m_pFEEDBACK.set(v, 0.99f * v, false);
        break;
    case 6:
        setCutoff(354.0f * std::exp2(6.0f * v));
        break;
    case 7:
        bPDLY_MIDI = v > 0.5f;
        iparam[7] = v > 0.5f ? 1.0f : 0.0f;
        setTime(3, iparam[3]);
        setTime(4, iparam[4]);
        break;
    case 8:
        if (v > 0.0f) {
            if (bPDLY_MIDI) {
                const float samples = fPDLY_DELAY_A * m_fSample96ppq;
                setLineDelay(0, samples);
                setLineDelay(1, samples);
            } else {
                iparam[4] = iparam[3];
                const float samples = freeSeconds(iparam[3]) * SAMPLERATE;
                setLineDelay(0, samples);
                setLineDelay(1, samples);
            }
        }
        break;
    }
    return 1;
}

int CEngineDELAY::incrValue(int id) {
    const uint32_t index = zoma::paramIndex(id);
    if (index != 3 && index != 4) return 0;
    const int k = (static_cast<int>(19.0f * iparam[index] + 0.49f) + 1) % 15;
    iparam[index] = static_cast<float>(k) / 19.0f;
    (index == 3 ? fPDLY_DELAY_A : fPDLY_DELAY_B) = kNoteLength[k];
    return 0;
}

const char* CEngineDELAY::getValueText(int id) {
    sValueText[0] = 0;
    const uint32_t index = zoma::paramIndex(id);
    switch (index) {
    case 1:
        std::snprintf(sValueText, kTextSize, "%s", iPDLY_TYPE == kCross ? "Cross" : "Stereo");
        break;
    case 2:
        std::snprintf(sValueText, kTextSize, "%-5.0f%%", 100.0f * iparam[2]);
        break;
    case 3:
    case 4:
        if (bPDLY_MIDI) {
            std::snprintf(sValueText, kTextSize, "%s", kNoteName[noteIndex(iparam[index])]);
        } else {
            // The time applied, at every sample rate.
            float samples = freeSeconds(iparam[index]) * SAMPLERATE;
            if (samples < 1.0f) samples = 1.0f;
            std::snprintf(sValueText, kTextSize, "%4.0f ms", samples * 1000.0f / SAMPLERATE);
        }
        break;
    case 5:
        std::snprintf(sValueText, kTextSize, "%-5.2f", iparam[5]);
        break;
    case 6:
        std::snprintf(sValueText, kTextSize, "%-5.0f Hz", static_cast<float>(fPDLY_CUTOFF));
        break;
    }
    return sValueText;
}

const char* CEngineDELAY::getLabelText(int id) {
    const uint32_t index = zoma::paramIndex(id);
    return index < kParams ? kLabels[index] : "";
}

void CEngineDELAY::setDefault(int id) {
    const uint32_t index = zoma::paramIndex(id);
    if (index == 1)
        setValue(1, 0.0f);
    else if (index >= 2 && index <= 6)
        setValue(static_cast<int>(index), 0.5f);
}

void CEngineDELAY::restoreDefault() {
    if (m_pFEEDBACK.m_fSetFactor != CParam::time2Factor(0.5f))
        m_pFEEDBACK.m_fSetFactor = CParam::time2Factor(0.5f);
    m_pFEEDBACK.m_fTime = 0.5f;
    m_pFEEDBACK.m_fCurrentValue = 0.2f;
    bPDLY_MIDI = false;
    setValue(0, 0.0f);
    setValue(1, 0.0f);
    setValue(7, 0.0f);
    for (int i = 2; i <= 6; ++i) setValue(i, 0.5f);
    init();
}

void CEngineDELAY::init() {
    setCutoff(354.0f * std::exp2(6.0f * iparam[6]));
    post(kRequestInit);
}

// Render thread: output and filter states cleared, the lines read as silence, and each line's
// time jumps to its target now and at its next setting.
void CEngineDELAY::resetRuntime() {
    fPDLY_OUT1 = fPDLY_OUT2 = 0.0f;
    for (CTapDelay& line : m_TapDelay) {
        line.clear();
        line.m_LoopDelay.m_fCurrentValue = static_cast<float>(line.m_LoopDelay.m_fValue);
        line.m_LoopDelay.nextImmediate = true;
    }
}

void CEngineDELAY::randomize(zoma::Random& random) {
    setValue(0, 0.7f * random.nextFloat());
    setValue(7, random.nextFloat());
    for (int i = 1; i <= 6; ++i) setValue(i, random.nextFloat());
    setValue(8, random.nextFloat());
}

void CEngineDELAY::modtick() {
    ++iModTicks;
    // Reset requests (switching on, the chain's reset) are carried out here, before any frame.
    const uint32_t requests = takeRequests();
    if ((requests & kRequestInit) || ((requests & kRequestSwitchOn) && m_fSoftSwitch <= 0.0f)) resetRuntime();
    if (!(m_fSoftSwitch > 0.0f)) return;
    if (bPDLY_MIDI) {
        const float spb = m_fSample96ppq;
        setLineDelay(0, fPDLY_DELAY_A * spb);
        setLineDelay(1, fPDLY_DELAY_B * spb);
    }
}

void CEngineDELAY::tick(float& left, float& right) {
    fPDLY_FEEDBACK = m_pFEEDBACK.modtick();
    fPDLY_LEVEL = m_pLEVEL.modtick();
    left = zoma::fx::finiteOrZero(left);
    right = zoma::fx::finiteOrZero(right);
    if (m_fSoftSwitch > 0.0f) {
        const float a = fPDLY_LP_A, b = fPDLY_LP_B;
        const float fb = fPDLY_FEEDBACK;
        const float m = fPDLY_LEVEL;
        float wetL, wetR;
        if (iPDLY_TYPE == kCross) {
            fPDLY_OUT1 = m_TapDelay[0].readLoop();
            fPDLY_OUT2 = a * m_TapDelay[1].readLoop() - b * fPDLY_OUT2;
            m_TapDelay[0].write(fPDLY_OUT2);
            m_TapDelay[1].write(fb * (fPDLY_OUT1 + left + right));
            wetL = m * fPDLY_OUT2 + (1.0f - m) * left;
            wetR = m * fPDLY_OUT1 + (1.0f - m) * right;
        } else {
            fPDLY_OUT1 = a * m_TapDelay[0].readLoop() - b * fPDLY_OUT1;
            m_TapDelay[0].write(fb * fPDLY_OUT1 + left);
            fPDLY_OUT2 = a * m_TapDelay[1].readLoop() - b * fPDLY_OUT2;
            m_TapDelay[1].write(fb * fPDLY_OUT2 + right);
            wetL = m * fPDLY_OUT1 + (1.0f - m) * left;
            wetR = m * fPDLY_OUT2 + (1.0f - m) * right;
        }
        const float s = m_fSoftSwitch;
        left = (1.0f - s) * left + s * wetL;
        right = (1.0f - s) * right + s * wetR;
    }
    stepSoftSwitch();
}

void CEngineDELAY::processBlock(float** buffers, unsigned frames) {
    modtick();
    float* l = buffers[0];
    float* r = buffers[1];
    for (unsigned i = 0; i < frames; ++i) tick(l[i], r[i]);
}

int CEngineDELAY::save(CUFile* stream) {
    saveParams(stream, "DLAY", kParams);
    stream->writeFloat(0.0f); // reserved
    return 1;
}

int CEngineDELAY::load(CUFile* stream, int version) {
    if (!openItem(stream, "DLAY")) return 0;
    if (version != 0) {
        for (int i = 0; i < kParams; ++i) setValue(i, stream->readFloat());
        const float reserved = stream->readFloat();
        iparam[kReserved] = std::isfinite(reserved) ? reserved : 0.0f;
        return 1;
    }
    // Older form: indexes 0-7, no Link, times on older scales.
    setValue(8, 0.0f);
    float v[8];
    for (float& x : v) x = zoma::fx::unitValue(stream->readFloat());
    for (int i : {0, 1, 2, 5, 6, 7}) setValue(i, v[i]);
    for (int i : {3, 4}) {
        float converted;
        if (bPDLY_MIDI) {
            const int k = static_cast<int>(v[i] * 14.0f);
            converted = static_cast<float>(kLegacyNote[k < 0 ? 0 : (k > 14 ? 14 : k)]) / 19.0f;
        } else {
            converted = std::sqrt(1.5f * v[i] * v[i] / CTapDelay::kMaxSeconds);
            if (converted < 0.001f) converted = 0.001f;
        }
        setValue(i, converted);
    }
    return 1;
}
