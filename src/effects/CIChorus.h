#pragma once

#include <cstdint>

#include "core/CILFO.h"
#include "effects/EffectUnit.h"
#include "platform/Random.h"

// The chain's chorus (effect type 6, unit number 16): two modulated delay lines fed from the
// left input (four in "4x" mode, the other two fed from the right), each swept by its own
// triangle LFO, with feedback, mixed with the dry signal.
class CIChorus final : public EffectUnit<CIChorus> {
public:
    static constexpr int kLineLength = 4096;
    static constexpr uint32_t kMask = kLineLength - 1;
    static constexpr float kCentreScale = 2047.0f; // samples at a Delay fraction of 1

    // Main thread.
    CIChorus();

    // Render thread, once per block before the frames (processBlock runs it).
    void modtick() override;
    using CIModule::tick;
    // Render thread, once per frame, in place.
    void tick(float& left, float& right);

    // Main thread.
    void restoreDefault();
    // Any parameter thread: empty lines and a soft switch of 0 from the next block on.
    void init() { reset(); }
    void setFreq(float hz);
    void randomize(zoma::Random& random);

    // Settings (parameter threads write, the render thread reads).
    bool bPMOD_ONOFF = true;
    zoma::Relaxed<bool> bBIG_CHORUS = false;
    zoma::Relaxed<float> fPMOD_LEVEL = 0.0f;
    zoma::Relaxed<float> fPMOD_DEPTH = 0.0f;
    zoma::Relaxed<float> fPMOD_DELAY = 0.0f;
    zoma::Relaxed<float> fPMOD_FEEDBACK = 0.0f;
    zoma::Relaxed<float> fPMOD_FREQUENCY = 0.0f;
    zoma::Relaxed<float> fPMOD_SPREAD = 0.0f;
    CILFO m_LFO1, m_LFO2, m_LFO3, m_LFO4;

    // Run-time state (render thread).
    uint32_t iPMOD_READ = 0; // write position of the lines
    float fPMOD_LEVEL_II = 0.0f, fPMOD_LEVEL_D = 0.0f;
    float fPMOD_FEEDBACK_II = 0.0f, fPMOD_FEEDBACK_D = 0.0f;
    float fPMOD_OUT = 0.0f;
    zoma::Relaxed<float> fSpread1 = 1.0f, fSpread2 = 1.0f, fSpread3 = 1.0f, fSpread4 = 1.0f;
    float faPModDL1[kLineLength], faPModDL2[kLineLength], faPModDL3[kLineLength], faPModDL4[kLineLength];
    uint32_t m_iFilled = 0; // samples written since the lines were last cleared
    float m_fSample96ppq = 0.0f;

    // The delay in samples that line 1 is centred on (what the Delay text shows).
    float centreDelaySamples() const { return kCentreScale * fPMOD_DELAY; }

private:
    void apply(int index, float v) override;
    void onPrepare() override;
    void clearRuntime() override;
    float tap(const float* line, float delay) const;
};
