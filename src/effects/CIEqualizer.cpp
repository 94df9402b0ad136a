#include "effects/CIEqualizer.h"

#include <cmath>
#include <cstdio>

#include "core/ParamId.h"
#include "core/Rates.h"
#include "core/CUFile.h"

namespace {
constexpr int kParams = 8;
const char* const kLabels[kParams] = {"",        "Lo Gain",  "Lo Freq",  "Hi Gain",
                                      "Hi Freq", "Mid Gain", "Mid Freq", "Mid Q"};

void copyCoefficients(const CBiQuad& from, float* to) {
    to[0] = from.m_a0;
    to[1] = from.m_a1;
    to[2] = from.m_a2;
    to[3] = from.m_a3;
    to[4] = from.m_a4;
}
} // namespace

CIEqualizer::CIEqualizer() {
    for (int i = 0; i < kParams; ++i) setDefault(i);
    bBYPASS = true;
    m_fSoftSwitch = 0.0f;
    setFade(false);
}

float CIEqualizer::gainDb(float v) {
    // The product is formed in single precision before the truncation.
    const float product = 80.0f * v;
    return std::trunc(product - 40.0f) / 2.0f;
}

void CIEqualizer::publish() {
    float c[15];
    copyCoefficients(m_Hipass[0], c + 5 * kHigh);
    copyCoefficients(m_Lopass[0], c + 5 * kLow);
    copyCoefficients(m_MidFilter[0], c + 5 * kMid);
    m_Designs.publish(c);
}

void CIEqualizer::setEQLo() {
    m_Lopass[0].SetFilter(CBiQuad::kLowShelf, fLopassGain, fLopassFreq, SAMPLERATE, 0.0f);
    m_Lopass[1].CopyParamFrom(&m_Lopass[0]);
    publish();
}

void CIEqualizer::setEQHi() {
    m_Hipass[0].SetFilter(CBiQuad::kHighShelf, fHipassGain, fHipassFreq, SAMPLERATE, 0.0f);
    m_Hipass[1].CopyParamFrom(&m_Hipass[0]);
    publish();
}

void CIEqualizer::setEQMid() {
    m_MidFilter[0].SetFilter(CBiQuad::kPeaking, fMidFilterGain, fMidFilterFreq, SAMPLERATE,
                             1.0f / fMidFilterQ);
    m_MidFilter[1].CopyParamFrom(&m_MidFilter[0]);
    publish();
}

void CIEqualizer::init() {
    post(kRequestInit);
}

int CIEqualizer::setValue(int id, float value) {
    const uint32_t index = zoma::paramIndex(id);
    if (index >= kParams) return 0;
    const float v = zoma::fx::unitValue(value);
    iparam[index] = v;
    switch (index) {
    case 0: {
        // One threshold for the state and the stored value, so that what is saved is what runs.
        const bool on = v > 0.5f;
        iparam[0] = on ? 1.0f : 0.0f;
        if (!on && !bBYPASS) {
            bBYPASS = true;
            setFade(false);
        } else if (on && bBYPASS) {
            bBYPASS = false;
            post(kRequestSwitchOn); // clears the memories unless still fading out
            setFade(true);
        }
        break;
    }
    case 1:
        fLopassGain = gainDb(v);
        setEQLo();
        break;
    case 2:
        fLopassFreq = std::pow(10.0f, 1.30103f + 1.69897f * v);
        setEQLo();
        break;
    case 3:
        fHipassGain = gainDb(v);
        setEQHi();
        break;
    case 4:
        fHipassFreq = std::pow(10.0f, 2.69897f + 1.2041199f * v);
        setEQHi();
        break;
    case 5:
        fMidFilterGain = gainDb(v);
        setEQMid();
        break;
    case 6:
        fMidFilterFreq = std::pow(10.0f, 2.0f + 1.90309f * v);
        setEQMid();
        break;
    case 7:
        fMidFilterQ = 0.1f * std::pow(100.0f, v);
        setEQMid();
        break;
    }
    return 1;
}

int CIEqualizer::incrValue(int id) {
    if (zoma::paramIndex(id) != 0) return 0;
    const bool wasBypassed = bBYPASS;
    bBYPASS = !wasBypassed;
    iparam[0] = wasBypassed ? 1.0f : 0.0f;
    setFade(wasBypassed);
    return 0;
}

const char* CIEqualizer::getValueText(int id) {
    sValueText[0] = 0;
    switch (zoma::paramIndex(id)) {
    case 0:
        std::snprintf(sValueText, kTextSize, "%s", bBYPASS ? "off" : "on");
        break;
    case 1:
        std::snprintf(sValueText, kTextSize, "%4.1f dB", static_cast<float>(fLopassGain));
        break;
    case 2:
        std::snprintf(sValueText, kTextSize, "%5.0f Hz", static_cast<float>(fLopassFreq));
        break;
    case 3:
        std::snprintf(sValueText, kTextSize, "%4.1f dB", static_cast<float>(fHipassGain));
        break;
    case 4:
        std::snprintf(sValueText, kTextSize, "%5.0f Hz", static_cast<float>(fHipassFreq));
        break;
    case 5:
        std::snprintf(sValueText, kTextSize, "%4.1f dB", static_cast<float>(fMidFilterGain));
        break;
    case 6:
        std::snprintf(sValueText, kTextSize, "%5.0f Hz", static_cast<float>(fMidFilterFreq));
        break;
    case 7:
        std::snprintf(sValueText, kTextSize, "%5.2f", static_cast<float>(fMidFilterQ));
        break;
    }
    return sValueText;
}

const char* CIEqualizer::getLabelText(int id) {
    const uint32_t index = zoma::paramIndex(id);
    return index < kParams ? kLabels[index] : "";
}

void CIEqualizer::setDefault(int id) {
    const uint32_t index = zoma::paramIndex(id);
    if (index == 0)
        setValue(0, 0.0f);
    else if (index < kParams)
        setValue(static_cast<int>(index), 0.5f);
}

void CIEqualizer::restoreDefault() {
    for (int i = 0; i < kParams; ++i) setDefault(i);
}

void CIEqualizer::randomize(zoma::Random& random) {
    setValue(0, 0.55f * random.nextFloat());
    for (int i = 1; i < kParams; ++i) setValue(i, random.nextFloat());
}

void CIEqualizer::modtick() {
    const uint32_t requests = takeRequests();
    if ((requests & kRequestInit) || ((requests & kRequestSwitchOn) && m_fSoftSwitch <= 0.0f))
        for (auto& band : m_Run)
            for (CBiQuad& f : band) f.init();
    float c[15];
    if (m_Designs.take(c, m_DesignSeen)) {
        for (int band = 0; band < 3; ++band) {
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
    left = zoma::fx::finiteOrZero(left);
    right = zoma::fx::finiteOrZero(right);
    if (m_fSoftSwitch > 0.0f) {
        const float yl = m_Run[kMid][0].Compute(m_Run[kLow][0].Compute(m_Run[kHigh][0].Compute(left)));
        const float yr = m_Run[kMid][1].Compute(m_Run[kLow][1].Compute(m_Run[kHigh][1].Compute(right)));
        const float s = m_fSoftSwitch;
        left = (1.0f - s) * left + s * yl;
        right = (1.0f - s) * right + s * yr;
    }
    stepSoftSwitch();
}

void CIEqualizer::processBlock(float** buffers, unsigned frames) {
    modtick();
    float* l = buffers[0];
    float* r = buffers[1];
    for (unsigned i = 0; i < frames; ++i) tick(l[i], r[i]);
}

int CIEqualizer::save(CUFile* stream) {
    return saveParams(stream, "EQUL", kParams);
}

int CIEqualizer::load(CUFile* stream, int version) {
    if (!openItem(stream, "EQUL")) return 0;
    const int count = version == 0 ? 5 : kParams;
    for (int i = 0; i < count; ++i) setValue(i, stream->readFloat());
    return 1;
}
