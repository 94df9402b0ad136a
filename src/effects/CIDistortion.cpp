#include "effects/CIDistortion.h"

#include <cmath>
#include <cstdio>

#include "core/ParamId.h"
#include "core/Rates.h"
#include "core/dsp/CTLShapes.h"
#include "core/CUFile.h"

namespace {
constexpr int kParams = 6;
const char* const kLabels[kParams] = {"", "", "Drive", "Cutoff", "Tone", "Level"};
const char* const kTypeNames[CIDistortion::kTypes] = {"Hard", "Soft", "Tape", "Tube"};
const float kDefaults[kParams] = {0.0f, 0.0f, 0.2f, 0.5f, 0.5f, 1.0f};
constexpr float kOutputGain[CIDistortion::kTypes] = {8.0f, 1.0f, 2.0f, 4.0f}; // types 4 and up: 4
constexpr double kPi = 3.14159265358979323846;

// Drive in dB at a setting v; the factor applied is 10^(dB / 20) / 32.
float driveDb(float v) {
    return 72.0f * v - 12.0f;
}

void setTime(CParam& param, float seconds) {
    const float factor = CParam::time2Factor(seconds);
    if (param.m_fSetFactor != factor) param.m_fSetFactor = factor;
    param.m_fTime = seconds;
    param.m_bAltInterpolation = false;
}
} // namespace

CIDistortion::CIDistortion() : m_pShapes(&globalShapes()) {
    for (int i = 0; i < kParams; ++i) setDefault(i);
    setTimes();
    resetRuntime();
}

void CIDistortion::setTimes() {
    setTime(m_pLEVEL, 0.5f);
    setTime(m_pTONE, 0.5f);
    setTime(m_pOUTPUT, 0.5f);
}

void CIDistortion::resetRuntime() {
    for (auto& row : m_LP)
        for (CIIRFilter& f : row) f.init(0);
    fPOVD_LP_A_II = fPOVD_LP_A_D = fPOVD_LP_B_II = fPOVD_LP_B_D = 0.0f;
    fPOVD_HP_A_II = fPOVD_HP_A_D = fPOVD_HP_B_II = fPOVD_HP_B_D = 0.0f;
    fPOVD_DRIVE_II = fPOVD_DRIVE_D = fPOVD_BOOST_II = fPOVD_BOOST_D = 0.0f;
    fPOVD_LP_LOUT = fPOVD_LP_ROUT = fPOVD_HP_LOUT = fPOVD_HP_ROUT = 0.0f;
    fPOVD_HP_LXOLD = fPOVD_HP_RXOLD = 0.0f;
    fDC_LZ1 = fDC_RZ1 = 0.0;
}

void CIDistortion::init() {
    setTimes();
    post(kRequestInit);
}

void CIDistortion::CalculateOverdrive() {
    const double fc = fPOVD_CUTOFF;
    const double sr = SAMPLERATE;
    const double w = 2.0 * kPi * fc / sr;
    const double b = 2.0 - std::cos(w);
    const double c = std::sqrt(b * b - 1.0) - b;
    fPOVD_LP_A_I = static_cast<float>(1.0 + c);
    fPOVD_LP_B_I = static_cast<float>(c);
    const double r = 1.0 - 2.0 * fc / sr;
    fPOVD_HP_A_I = static_cast<float>(2.0 - r);
    fPOVD_HP_B_I = static_cast<float>(r);
}

int CIDistortion::setValue(int id, float value) {
    const uint32_t index = zoma::paramIndex(id);
    if (index >= kParams) return 0;
    if (index == 1) {
        // The type is its number (0-3 from the menu), not a fraction.
        float t = std::isfinite(value) && value > 0.0f ? std::trunc(value) : 0.0f;
        if (t > kMaxType) t = kMaxType;
        iparam[1] = t;
        const uint32_t type = static_cast<uint32_t>(t);
        iPOVD_TYP = type;
        const float g = type < kTypes ? kOutputGain[type] : 4.0f;
        m_pOUTPUT.set(g, g, false);
        return 1;
    }
    const float v = zoma::fx::unitValue(value);
    iparam[index] = v;
    switch (index) {
    case 0: {
        const bool on = v > 0.5f;
        iparam[0] = on ? 1.0f : 0.0f;
        if (on != (m_fFadeDelta.load() > 0.0f)) setFade(on);
        break;
    }
    case 2:
        fPOVD_DRIVE = std::pow(10.0f, driveDb(v) / 20.0f) / 32.0f + 1e-12f;
        break;
    case 3:
        fPOVD_CUTOFF = 40.0f * std::exp2(8.0f * v);
        CalculateOverdrive();
        break;
    case 4:
        m_pTONE.set(v, v, false);
        fPOVD_TONE = v;
        break;
    case 5: {
        const float g = std::pow(10.0f, (30.0f * v - 30.0f) / 20.0f);
        m_pLEVEL.set(v, g, false);
        fPOVD_LEVEL = g + 1e-12f;
        break;
    }
    }
    return 1;
}

const char* CIDistortion::getValueText(int id) {
    sValueText[0] = 0;
    const uint32_t index = zoma::paramIndex(id);
    switch (index) {
    case 1: {
        const uint32_t type = iPOVD_TYP;
        std::snprintf(sValueText, kTextSize, "%s", type < kTypes ? kTypeNames[type] : "n.a");
        break;
    }
    case 2:
        // The drive in dB of the law applied.
        std::snprintf(sValueText, kTextSize, "%+3.0f dB", driveDb(iparam[2]));
        break;
    case 3: {
        const float hz = fPOVD_CUTOFF;
        if (hz < 1000.0f)
            std::snprintf(sValueText, kTextSize, "%3.0f Hz", hz);
        else
            std::snprintf(sValueText, kTextSize, "%4.1f k", hz / 1000.0f);
        break;
    }
    case 4:
        std::snprintf(sValueText, kTextSize, "%5.3f", iparam[4]);
        break;
    case 5:
        std::snprintf(sValueText, kTextSize, "%+3.0f dB", 30.0f * iparam[5] - 30.0f);
        break;
    }
    return sValueText;
}

const char* CIDistortion::getLabelText(int id) {
    const uint32_t index = zoma::paramIndex(id);
    return index < kParams ? kLabels[index] : "";
}

void CIDistortion::setDefault(int id) {
    const uint32_t index = zoma::paramIndex(id);
    if (index < kParams) setValue(static_cast<int>(index), kDefaults[index]);
}

void CIDistortion::restoreDefault() {
    for (int i = 0; i < kParams; ++i) setDefault(i);
    init();
}

void CIDistortion::randomize(zoma::Random& random) {
    setValue(0, 0.7f * random.nextFloat());
    setValue(1, 4.0f * random.nextFloat());
    setValue(4, random.nextFloat());
    setValue(3, random.nextFloat());
    const float drive = random.nextFloat();
    setValue(2, drive);
    setValue(5, 1.0f - drive); // the level falls as the drive rises
}

void CIDistortion::modtick() {
    if (takeRequests() & kRequestInit) resetRuntime();
    if (!(m_fSoftSwitch > 0.0f)) return;
    const float level = fPOVD_LEVEL;
    const float drive = fPOVD_DRIVE;
    const float boost = drive < 1.0f ? 1.0f / (drive + 0.01f) : 1.0f;
    fPOVD_LP_A_D = (level * fPOVD_LP_A_I - fPOVD_LP_A_II) / 32.0f;
    fPOVD_LP_B_D = (fPOVD_LP_B_I - fPOVD_LP_B_II) / 32.0f;
    fPOVD_HP_A_D = (level * fPOVD_HP_A_I - fPOVD_HP_A_II) / 32.0f;
    fPOVD_HP_B_D = (fPOVD_HP_B_I - fPOVD_HP_B_II) / 32.0f;
    fPOVD_DRIVE_D = (drive - fPOVD_DRIVE_II) / 32.0f;
    fPOVD_BOOST_D = (boost - fPOVD_BOOST_II) / 32.0f;
}

float CIDistortion::subtick(float x) const {
    const uint32_t type = iPOVD_TYP;
    const float u = x * fPOVD_DRIVE_II * (type < 2 ? 16384.0f : 2048.0f);
    const float* table = type == 0   ? m_pShapes->DistortionLimiter1
                         : type == 1 ? m_pShapes->DistortionLimiter2
                         : type == 2 ? m_pShapes->DistortionLimiter3
                                     : m_pShapes->DistortionLimiter4;
    const float y = CTLShapes::LookupShape(table, u);
    return type == 0 ? y : y * fPOVD_BOOST_II;
}

void CIDistortion::tick(float& left, float& right) {
    left = zoma::fx::finiteOrZero(left);
    right = zoma::fx::finiteOrZero(right);
    if (m_fSoftSwitch > 0.0f) {
        fPOVD_LP_A_II += fPOVD_LP_A_D;
        fPOVD_LP_B_II += fPOVD_LP_B_D;
        fPOVD_HP_A_II += fPOVD_HP_A_D;
        fPOVD_HP_B_II += fPOVD_HP_B_D;
        fPOVD_DRIVE_II += fPOVD_DRIVE_D;
        fPOVD_BOOST_II += fPOVD_BOOST_D;
        const float g = m_pOUTPUT.modtick();
        fPOVD_LEVEL = m_pLEVEL.modtick();
        const float tone = m_pTONE.modtick();
        fPOVD_TONE = tone;

        // Four times oversampled: the input, then three zeros, each shaped between the filters.
        float xl = m_LP[1][0].tick(subtick(m_LP[0][0].tick(left)));
        float xr = m_LP[1][1].tick(subtick(m_LP[0][1].tick(right)));
        for (int k = 0; k < 3; ++k) {
            xl = m_LP[1][0].tick(subtick(m_LP[0][0].tick(0.0f)));
            xr = m_LP[1][1].tick(subtick(m_LP[0][1].tick(0.0f)));
        }

        fPOVD_LP_LOUT = fPOVD_LP_A_II * xl - fPOVD_LP_B_II * fPOVD_LP_LOUT;
        fPOVD_HP_LOUT = fPOVD_HP_A_II * (xl - fPOVD_HP_LXOLD) + fPOVD_HP_B_II * fPOVD_HP_LOUT;
        fPOVD_HP_LXOLD = xl;
        fPOVD_LP_ROUT = fPOVD_LP_A_II * xr - fPOVD_LP_B_II * fPOVD_LP_ROUT;
        fPOVD_HP_ROUT = fPOVD_HP_A_II * (xr - fPOVD_HP_RXOLD) + fPOVD_HP_B_II * fPOVD_HP_ROUT;
        fPOVD_HP_RXOLD = xr;
        const float yl = (1.0f - tone) * fPOVD_LP_LOUT + 2.0f * tone * fPOVD_HP_LOUT + 1e-12f;
        const float yr = (1.0f - tone) * fPOVD_LP_ROUT + 2.0f * tone * fPOVD_HP_ROUT + 1e-12f;

        fDC_LZ1 = 0.9995 * fDC_LZ1 + 0.0005 * yl;
        fDC_RZ1 = 0.9995 * fDC_RZ1 + 0.0005 * yr;
        const float s = m_fSoftSwitch;
        left = (1.0f - s) * left + s * g * static_cast<float>(yl - fDC_LZ1);
        right = (1.0f - s) * right + s * g * static_cast<float>(yr - fDC_RZ1);
    }
    stepSoftSwitch();
}

void CIDistortion::processBlock(float** buffers, unsigned frames) {
    modtick();
    float* l = buffers[0];
    float* r = buffers[1];
    for (unsigned i = 0; i < frames; ++i) tick(l[i], r[i]);
}

int CIDistortion::save(CUFile* stream) {
    return saveParams(stream, "DIST", kParams);
}

int CIDistortion::load(CUFile* stream) {
    if (!openItem(stream, "DIST")) return 0;
    for (int i = 0; i < kParams; ++i) {
        float v = stream->readFloat();
        // A stored type outside the four types becomes the nearest one.
        if (i == 1 && std::isfinite(v)) v = v < 0.0f ? 0.0f : (v > kTypes - 1 ? kTypes - 1 : v);
        setValue(i, v);
    }
    return 1;
}
