#pragma once

#include "core/Relaxed.h"

// A smoothed parameter: any thread writes a new target with set(); the render thread
// moves the current value toward it once per control tick by a one-pole step, so that
// knob moves and controllers never jump.
class CParam {
public:
    CParam();
    virtual ~CParam() = default;

    // Main, MIDI or host thread.
    void set(float setting, float value, bool immediate);
    // Render thread, once per control tick: one smoothing step; returns the new current value.
    float modtick() {
        const float target = m_fValue;
        const float c = nextImmediate ? target + m_fSetFactor * 1e-12f
                                      : m_fCurrentValue + m_fSetFactor * (target - m_fCurrentValue + 1e-12f);
        m_fCurrentValue = c;
        return c;
    }

    // The one-pole factor per control tick that covers 80 % of a step in `seconds` (ln 5).
    static float time2Factor(float seconds);
    // Logarithmic interpolation between a and b at x in 0..1.
    static float timeLog2Lin(float a, float b, float x);

    zoma::Relaxed<float> m_fSetting = 0.0f;
    zoma::Relaxed<float> m_fValue = 0.0f;
    zoma::Relaxed<float> m_fDelta = 0.0f;
    zoma::Relaxed<float> m_fCurrentValue = 0.0f;
    float m_fSetFactor = 0.0f;
    bool m_bAltInterpolation = false;
    float m_fTime = 0.05f;
    zoma::Relaxed<bool> nextImmediate = false;
};
