#include "core/CParam.h"

#include <cmath>

#include "core/Rates.h"

CParam::CParam() : m_fSetFactor(time2Factor(0.05f)) {}

void CParam::set(float setting, float value, bool immediate) {
    const bool jump = immediate || nextImmediate;
    if (!jump && m_bAltInterpolation && m_fTime > 0.0f)
        m_fDelta = (value - m_fCurrentValue) / (m_fTime * SAMPLERATE);
    m_fSetting = setting;
    m_fValue = value;
    nextImmediate = false;
    // The target first: the tick that takes the jump sees the new target with it.
    if (jump) jumpTo(value);
}

float CParam::time2Factor(float seconds) {
    const float ticks = seconds * 1000.0f / (32000.0f / SAMPLERATE);
    // No time (or no valid one) jumps: a factor outside 0..1 would overshoot for ever.
    if (!(ticks > 0.0f)) return 1.0f;
    return 1.0f - std::exp(-1.6094379f / ticks);
}

float CParam::timeLog2Lin(float a, float b, float x) {
    return std::pow(10.0f, std::log10(a) + x * (std::log10(b) - std::log10(a)));
}
