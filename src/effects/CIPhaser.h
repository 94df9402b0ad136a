#pragma once

#include "core/CILFO.h"
#include "effects/EffectUnit.h"
#include "platform/Random.h"

// The chain's phaser (effect type 3, unit number 17): per channel four first-order allpass
// stages in series sharing one coefficient swept by a triangle LFO, with feedback from the
// last stage into the first, mixed with the dry signal.
class CIPhaser final : public EffectUnit<CIPhaser> {
public:
    // The coefficient is kept just below 1, where an allpass stage turns into an integrator.
    static constexpr float kMaxCoefficient = 0.9999f;

    // Main thread.
    CIPhaser();

    // Render thread (processBlock runs them).
    void modtick() override;
    using CIModule::tick;
    void tick(float& left, float& right);

    // Main thread.
    void restoreDefault();
    // Any parameter thread: clears the allpass and feedback states before the next block.
    void init() { reset(); }
    void randomize(zoma::Random& random);

    // Settings.
    bool bPMOD_ONOFF = true;
    zoma::Relaxed<bool> bPMOD_MIDI = false;
    zoma::Relaxed<float> fPMOD_LEVEL = 0.0f;
    zoma::Relaxed<float> fPMOD_DEPTH = 0.0f;
    zoma::Relaxed<float> fPMOD_DELAY = 0.0f;
    zoma::Relaxed<float> fPMOD_FEEDBACK = 0.0f;
    zoma::Relaxed<float> fPMOD_FREQUENCY = 0.0f;
    CILFO m_LFO;

    // Run-time state (render thread).
    float fPMOD_FEEDBACK_II = 0.0f, fPMOD_FEEDBACK_D = 0.0f;
    float fPMOD_AP1 = 0.0f, fPMOD_AP2 = 0.0f, fPMOD_AP3 = 0.0f, fPMOD_AP4 = 0.0f;
    float fPMOD_AP5 = 0.0f, fPMOD_AP6 = 0.0f, fPMOD_AP7 = 0.0f, fPMOD_AP8 = 0.0f;
    float fPMOD_OUT = 0.0f;
    float fPMOD_OUT_L = 0.0f, fPMOD_OUT_R = 0.0f;
    float m_fSample96ppq = 0.0f;
    // The coefficient applied in the last frame (tests read it).
    float m_fCoefficient = 0.0f;

private:
    void apply(int index, float v) override;
    void onPrepare() override;
    void clearRuntime() override;
};
