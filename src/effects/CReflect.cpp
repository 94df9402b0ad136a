#include "effects/CReflect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ParamId.h"
#include "core/Rates.h"
#include "core/CUFile.h"

const uint32_t CReflect::kInitialLengths[kLines] = {11159, 10163, 9397, 8297, 6803, 5399, 4597, 3359,
                                                    2833,  1549,  1327, 1019, 761,  503,  373};

namespace {
constexpr double kPi = 3.14159265358979323846;
const char* const kLabels[CReflect::kParams] = {
    "",        "Tail delay",  "Reverb time", "Room size",  "Diffusion", "Absorption", "Tail stereo",
    "Dry/Wet", "Tail cutoff", "Tail tone",   "Modulation", "Lock"};
// setDefault values by index (-1: none).
const float kSetDefault[CReflect::kParams] = {-1.0f, 0.0f, 0.3f, 0.3f, 0.0f, 0.0f,
                                              1.0f,  0.5f, 0.5f, 0.5f, 1.0f, -1.0f};
// The feedback matrix: S[i][j] = kSign[(i + j) mod 15]; the network uses 0.25 S.
const float kSign[CReflect::kLines] = {-1, +1, +1, +1, -1, +1, +1, -1, -1, +1, -1, +1, -1, -1, -1};
constexpr float kPreDelaySeconds = 0.18f;
constexpr float kDecayPerTime = 1.5f; // a line loses 60 dB in 1.5 x the reverb time

void setTime(CParam& param, float seconds) {
    param.m_fSetFactor = CParam::time2Factor(seconds);
    param.m_fTime = seconds;
}

float reverbTime(float v) {
    return CParam::timeLog2Lin(0.05f, 1000.0f, v);
}
} // namespace

CReflect::CReflect() {
    for (CParam* p :
         {&m_pTAIL_STEREO, &m_pTAIL_CUTOFF, &m_pTAIL_TONE, &m_pTAIL_MODULATION, &m_pOUTPUT_DRY_WET})
        setTime(*p, 0.1f);
    for (int k = 0; k < kLines; ++k) m_FDNBlock[k].m_aDelay = _fdn_buffer[k];

    FDNLineDesign lines[kLines];
    for (int k = 0; k < kLines; ++k)
        lines[k] = FDNLineDesign::make(kInitialLengths[k], 2.5f, 0.5f, 0.0f, 1.0f, SAMPLERATE);
    const uint32_t seeds[5] = {1051, 337, 113, 113, 113};
    uint32_t allpass[kAllpasses];
    for (int i = 0; i < 5; ++i) allpass[i] = allpass[i + 5] = getPrime(seeds[i]);
    publish(lines, allpass);
    m_iPreDelayLength = 300;
    restoreDefault();
    // Nothing else holds the reverb yet: take the designs over now, as a block would.
    takeOver();
}

void CReflect::publish(const FDNLineDesign* lines, const uint32_t* allpassLengths) {
    float f[kDesignFloats];
    for (int k = 0; k < kLines; ++k) lines[k].toFloats(f + k * FDNLineDesign::kFloats);
    for (int i = 0; i < kAllpasses; ++i)
        f[kLines * FDNLineDesign::kFloats + i] = static_cast<float>(allpassLengths[i]);
    m_Designs.publish(f);
}

void CReflect::takeOver() {
    if (takeRequests() & kRequestInit) {
        for (CFDNDelayBP& line : m_FDNBlock) line.clear();
        m_PreDelayBlock.clear();
        for (CAllpassDelayBP& ap : m_AllpassBlock) ap.clear();
        fTAIL_LP_LOUT = fTAIL_LP_ROUT = fTAIL_HP_LOUT = fTAIL_HP_ROUT = 0.0f;
        fTAIL_HP_LXOLD = fTAIL_HP_RXOLD = 0.0f;
    }
    float f[kDesignFloats];
    if (m_Designs.take(f, m_DesignSeen)) {
        for (int k = 0; k < kLines; ++k) {
            FDNLineDesign d;
            d.fromFloats(f + k * FDNLineDesign::kFloats);
            m_FDNBlock[k].apply(d);
        }
        for (int i = 0; i < kAllpasses; ++i)
            m_AllpassBlock[i].setLength(static_cast<uint32_t>(f[kLines * FDNLineDesign::kFloats + i]));
    }
    m_PreDelayBlock.m_iLength = m_iPreDelayLength;
    const float g = m_fAllpassGain;
    for (CAllpassDelayBP& ap : m_AllpassBlock) ap.m_g = g;
}

void CReflect::setTAIL_SIZE() {
    const float T = m_pTAIL_REVERB_TIME.m_fCurrentValue;
    if (T < 0.001f) return;
    const float b = m_pTAIL_REVERB_TIME.m_fSetting;
    const float A = m_pTAIL_ABSORPTION.m_fValue;
    const float s = m_pTAIL_SIZE.m_fCurrentValue;
    const float M = m_pTAIL_MODULATION.m_fValue;
    const float sr = SAMPLERATE;

    const float k = -2.0f * (1.0f + 2.5f * b);
    const float d = std::exp2((b < 0.7f ? k : (b + 0.3f) * k) * A);
    FDNLineDesign lines[kLines];
    double n = (s + 0.01) * sr;
    for (int i = 0; i < kLines; ++i) {
        lines[i] = FDNLineDesign::make(getPrime(std::floor(n)), T, T * d, M, 1.0f, sr);
        n *= 0.8333333;
    }
    uint32_t allpass[kAllpasses];
    n = (s + 0.01) * 0.0272 * sr;
    for (int i = 0; i < 5; ++i) {
        allpass[i] = getPrime(n);
        n *= 0.7692308;
    }
    n = (s + 0.01) * 0.025 * sr;
    for (int i = 5; i < kAllpasses; ++i) {
        allpass[i] = getPrime(n);
        n *= 0.78125;
    }
    publish(lines, allpass);
}

void CReflect::clear() {
    post(kRequestInit);
}

int CReflect::setValue(int id, float value) {
    const uint32_t index = zoma::paramIndex(id);
    if (index >= kParams) return 0;
    const float v = zoma::fx::unitValue(value);
    iparam[index] = v;
    const float sr = SAMPLERATE;
    switch (index) {
    case 0: {
        const bool on = v > 0.5f;
        if (on != bREFLECT.load()) {
            post(kRequestInit); // on or off, the reverb starts from silence
            bREFLECT.store(on, std::memory_order_release);
        }
        break;
    }
    case 1: {
        const float seconds = kPreDelaySeconds * v;
        m_pTAIL_DELAY.set(v, seconds, true);
        const float length = seconds * sr;
        m_iPreDelayLength = static_cast<uint32_t>(
            std::clamp(length, float(CPreDelayBP::kMinLength), float(CPreDelayBP::kMaxLength)));
        break;
    }
    case 2: {
        const float T = reverbTime(v);
        m_pTAIL_REVERB_TIME.set(v, T, true);
        setTAIL_SIZE();
        break;
    }
    case 3: {
        const float a = 0.9f * v + 0.1f;
        const float s = std::max(a * a, 0.01f);
        m_pTAIL_SIZE.set(v, s, true);
        setTAIL_SIZE();
        break;
    }
    case 4:
        m_pTAIL_DIFFUSION.set(v, std::sqrt(v), true);
        m_fAllpassGain = 0.7f * std::sqrt(v);
        break;
    case 5:
        m_pTAIL_ABSORPTION.set(v, v, true);
        setTAIL_SIZE();
        break;
    case 6:
        m_pTAIL_STEREO.set(v, v, false);
        break;
    case 7:
        m_pOUTPUT_DRY_WET.set(v, v * v, false);
        break;
    case 8:
        m_pTAIL_CUTOFF.set(v, 40.0f * std::exp2(8.0f * v), false);
        break;
    case 9:
        m_pTAIL_TONE.set(v, v, false);
        break;
    case 10:
        m_pTAIL_MODULATION.set(v, v, false);
        setTAIL_SIZE();
        break;
    case 11:
        bGlobalReverb = v > 0.5f;
        break;
    }
    return 1;
}

float CReflect::getValue(int id) {
    switch (zoma::paramIndex(id)) {
    case 0:
        return bREFLECT.load() ? 1.0f : 0.0f;
    case 1:
        return m_pTAIL_DELAY.m_fSetting;
    case 2:
        return m_pTAIL_REVERB_TIME.m_fSetting;
    case 3:
        return iparam[3];
    case 4:
        return m_pTAIL_DIFFUSION.m_fSetting;
    case 5:
        return m_pTAIL_ABSORPTION.m_fSetting;
    case 6:
        return m_pTAIL_STEREO.m_fSetting;
    case 7:
        return m_pOUTPUT_DRY_WET.m_fSetting;
    case 8:
        return m_pTAIL_CUTOFF.m_fSetting;
    case 9:
        return m_pTAIL_TONE.m_fSetting;
    case 10:
        return m_pTAIL_MODULATION.m_fSetting;
    case 11:
        return iparam[11];
    default:
        return iparam[zoma::paramIndex(id)];
    }
}

const char* CReflect::getValueText(int id) {
    sValueText[0] = 0;
    const uint32_t index = zoma::paramIndex(id);
    switch (index) {
    case 1:
        std::snprintf(sValueText, kTextSize, "%3.0f ms",
                      1000.0f * kPreDelaySeconds * m_pTAIL_DELAY.m_fSetting);
        break;
    case 2:
        // The time the tail takes to fall by 60 dB: the lines are designed for 1.5 T.
        std::snprintf(sValueText, kTextSize, "%5.2f s", kDecayPerTime * m_pTAIL_REVERB_TIME.m_fValue);
        break;
    case 3:
        std::snprintf(sValueText, kTextSize, "%5.0f %%", 100.0f * m_pTAIL_SIZE.m_fValue);
        break;
    case 4:
        std::snprintf(sValueText, kTextSize, "%5.0f %%", 100.0f * m_pTAIL_DIFFUSION.m_fValue);
        break;
    case 5:
        std::snprintf(sValueText, kTextSize, "%5.0f %%", 100.0f * m_pTAIL_ABSORPTION.m_fValue);
        break;
    case 6:
        std::snprintf(sValueText, kTextSize, "%5.0f %%", 100.0f * m_pTAIL_STEREO.m_fValue);
        break;
    case 7:
        std::snprintf(sValueText, kTextSize, "%5.0f %%", 100.0f * m_pOUTPUT_DRY_WET.m_fValue);
        break;
    case 8: {
        const float hz = m_pTAIL_CUTOFF.m_fValue;
        if (hz < 1000.0f)
            std::snprintf(sValueText, kTextSize, "%3.0f Hz", hz);
        else
            std::snprintf(sValueText, kTextSize, "%4.1f k", hz / 1000.0f);
        break;
    }
    case 9:
        std::snprintf(sValueText, kTextSize, "%5.3f", static_cast<float>(m_pTAIL_TONE.m_fValue));
        break;
    case 10:
        std::snprintf(sValueText, kTextSize, "%5.0f %%", 100.0f * m_pTAIL_MODULATION.m_fValue);
        break;
    }
    return sValueText;
}

const char* CReflect::getLabelText(int id) {
    const uint32_t index = zoma::paramIndex(id);
    return index < kParams ? kLabels[index] : "";
}

void CReflect::setDefault(int id) {
    const uint32_t index = zoma::paramIndex(id);
    if (index < kParams && kSetDefault[index] >= 0.0f) setValue(static_cast<int>(index), kSetDefault[index]);
}

void CReflect::restoreDefault() {
    setValue(0, 0.0f);
    setValue(1, 0.1f);
    setValue(2, 0.3f);
    setValue(3, 0.35f);
    setValue(4, 0.3f);
    setValue(5, 0.3f);
    setValue(6, 1.0f);
    setValue(10, 0.1f);
    setValue(7, 0.4f);
    setValue(8, 0.5f);
    setValue(9, 0.5f);
}

void CReflect::randomize(zoma::Random& random) {
    setValue(0, 0.2f * random.nextFloat()); // randomizing always leaves the reverb off
    for (int index : {1, 2, 3, 4, 5, 6, 10, 8, 9, 8, 10}) setValue(index, random.nextFloat());
}

void CReflect::copySettingsFrom(const CReflect& other) {
    if (&other == this) return;
    bGlobalReverb = false; // so that every value below is taken
    for (int index : {0, 1, 2, 3, 4, 5, 6, 10, 7, 8, 9, 11}) setValue(index, other.iparam[index]);
}

int CReflect::save(CUFile* stream) {
    return saveParams(stream, "RFLC", kParams);
}

int CReflect::load(CUFile* stream, int version) {
    if (!openItem(stream, "RFLC")) return 0;
    if (version != 0) {
        for (int i = 0; i < kParams; ++i) {
            const float x = stream->readFloat();
            if (!bGlobalReverb) setValue(i, x);
        }
        return 1;
    }
    // Older form: indexes 0-7, a smaller room scale, no modulation or tail filter settings.
    for (int i = 0; i < 8; ++i) {
        float x = stream->readFloat();
        if (i == 3) x = zoma::fx::unitValue(x) * 0.34f;
        if (!bGlobalReverb) setValue(i, x);
    }
    setValue(10, 0.2f);
    setValue(8, 0.5f);
    setValue(9, 0.5f);
    return 1;
}

void CReflect::CalculateTailFilter() {
    const double fc = m_pTAIL_CUTOFF.m_fCurrentValue;
    const double sr = SAMPLERATE;
    const double w = 2.0 * kPi * fc / sr;
    const double b = 2.0 - std::cos(w);
    const double c = std::sqrt(b * b - 1.0) - b;
    fTAIL_LP_A_I = static_cast<float>(1.0 + c);
    fTAIL_LP_B_I = static_cast<float>(c);
    const double r = 1.0 - 2.0 * fc / sr;
    fTAIL_HP_A_I = static_cast<float>(2.0 - r);
    fTAIL_HP_B_I = static_cast<float>(r);
    fTAIL_LP_A_D = (fTAIL_LP_A_I - fTAIL_LP_A_II) / 32.0f;
    fTAIL_LP_B_D = (fTAIL_LP_B_I - fTAIL_LP_B_II) / 32.0f;
    fTAIL_HP_A_D = (fTAIL_HP_A_I - fTAIL_HP_A_II) / 32.0f;
    fTAIL_HP_B_D = (fTAIL_HP_B_I - fTAIL_HP_B_II) / 32.0f;
}

void CReflect::modtick() {
    ++m_iModTicks;
    m_pINPUT_GAIN.modtick();
    m_pTAIL_REVERB_TIME.modtick();
    m_pTAIL_SIZE.modtick();
    m_pTAIL_DELAY.modtick();
    m_pTAIL_STEREO.modtick();
    m_pTAIL_CUTOFF.modtick();
    m_pTAIL_TONE.modtick();
    CalculateTailFilter();
    m_pTAIL_DIFFUSION.modtick();
    m_pTAIL_ABSORPTION.modtick();
    const float mix = std::clamp(m_pOUTPUT_DRY_WET.modtick(), 0.0f, 1.0f);
    m_pTAIL_MODULATION.modtick();
    for (CFDNDelayBP& line : m_FDNBlock) line.modtick();
    dry_value = std::sqrt(1.0f - mix);
    wet_value = 0.1f * mix;
}

float CReflect::tailFilterL(float x) {
    fTAIL_LP_A_II += fTAIL_LP_A_D;
    fTAIL_LP_B_II += fTAIL_LP_B_D;
    fTAIL_HP_A_II += fTAIL_HP_A_D;
    fTAIL_HP_B_II += fTAIL_HP_B_D;
    const float T = m_pTAIL_TONE.m_fCurrentValue;
    fTAIL_LP_LOUT = fTAIL_LP_A_II * x - fTAIL_LP_B_II * fTAIL_LP_LOUT;
    fTAIL_HP_LOUT = fTAIL_HP_A_II * (x - fTAIL_HP_LXOLD) + fTAIL_HP_B_II * fTAIL_HP_LOUT;
    fTAIL_HP_LXOLD = x;
    return 2.0f * T * fTAIL_HP_LOUT + (1.0f - T) * fTAIL_LP_LOUT;
}

float CReflect::tailFilterR(float x) {
    const float T = m_pTAIL_TONE.m_fCurrentValue;
    fTAIL_LP_ROUT = fTAIL_LP_A_II * x - fTAIL_LP_B_II * fTAIL_LP_ROUT;
    fTAIL_HP_ROUT = fTAIL_HP_A_II * (x - fTAIL_HP_RXOLD) + fTAIL_HP_B_II * fTAIL_HP_ROUT;
    fTAIL_HP_RXOLD = x;
    return 2.0f * T * fTAIL_HP_ROUT + (1.0f - T) * fTAIL_LP_ROUT;
}

void CReflect::_matrix15x15Block(unsigned n) {
    for (int k = 0; k < kLines; ++k) {
        float acc[kBlock] = {};
        for (int j = 0; j < kLines; ++j) {
            const float s = kSign[(k + j) % kLines];
            for (unsigned i = 0; i < n; ++i) acc[i] += s * ov[j][i];
        }
        const float vol = m_FDNBlock[k].m_fRelVolume;
        for (unsigned i = 0; i < n; ++i)
            v[k][i] = 0.25f * acc[i] + vol * (delayed_input[i] - 0.0125f * fdn_sum[i]);
    }
}

void CReflect::process(float** in, float** out, unsigned frames) {
    const unsigned n = frames < unsigned(kBlock) ? frames : unsigned(kBlock);
    const bool on = bREFLECT.load(std::memory_order_acquire);
    takeOver();
    modtick();
    if (!on) {
        if (in != out)
            for (unsigned i = 0; i < n; ++i) {
                out[0][i] = in[0][i];
                out[1][i] = in[1][i];
            }
        return;
    }

    for (unsigned i = 0; i < n; ++i) {
        const float l = zoma::fx::finiteOrZero(in[0][i]);
        const float r = zoma::fx::finiteOrZero(in[1][i]);
        inputsum[i] = l + r;
        fdn_sum[i] = 0.0f;
        fdn_out[0][i] = 0.0f;
        fdn_out[1][i] = 0.0f;
    }
    for (int k = 0; k < kLines; ++k) m_FDNBlock[k].read(ov[k], fdn_sum, fdn_out[k & 1], n);
    m_PreDelayBlock.process(inputsum, delayed_input, n);
    _matrix15x15Block(n);
    for (int k = 0; k < kLines; ++k) m_FDNBlock[k].write(v[k], n);

    const float w = m_pTAIL_DIFFUSION.m_fCurrentValue;
    if (w > 0.0f) {
        float diffused[2][kBlock];
        for (int side = 0; side < 2; ++side) {
            for (unsigned i = 0; i < n; ++i) diffused[side][i] = fdn_out[side][i];
            for (int stage = 0; stage < 5; ++stage) {
                CAllpassDelayBP& ap = m_AllpassBlock[side * 5 + stage];
                ap.process(diffused[side], n, ap.m_g);
            }
            for (unsigned i = 0; i < n; ++i)
                fdn_out[side][i] = (1.0f - w) * fdn_out[side][i] + w * diffused[side][i];
        }
    }

    const float st = m_pTAIL_STEREO.m_fCurrentValue;
    for (unsigned i = 0; i < n; ++i) {
        const float xl = st * fdn_out[0][i] + (1.0f - st) * fdn_sum[i];
        const float xr = st * fdn_out[1][i] + (1.0f - st) * fdn_sum[i];
        const float tl = tailFilterL(xl);
        const float tr = tailFilterR(xr);
        out[0][i] = dry_value * zoma::fx::finiteOrZero(in[0][i]) + wet_value * tl;
        out[1][i] = dry_value * zoma::fx::finiteOrZero(in[1][i]) + wet_value * tr;
    }
}
