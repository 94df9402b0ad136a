#pragma once

#include <cstdint>

#include "core/CILFO.h"
#include "core/CParam.h"
#include "effects/EffectUnit.h"
#include "platform/Random.h"

// The chain's flanger (effect type 4, unit number 23): one short modulated delay line per
// channel with feedback, the delay swept by a cosine LFO between a base delay (0.1..3 ms) and
// the base delay plus up to 7 ms.
class CIFlanger final : public EffectUnit<CIFlanger> {
public:
    // Long enough for the longest sweep (10 ms) at the highest rate offered (96000 Hz: 960
    // samples), with room to spare.
    static constexpr int kLineLength = 2048;
    static constexpr uint32_t kMask = kLineLength - 1;

    // Main thread.
    CIFlanger();

    // Render thread (processBlock runs them).
    void modtick() override;
    using CIModule::tick;
    void tick(float& left, float& right);

    // Main thread.
    void restoreDefault();
    // Any parameter thread: empty lines from the next block on.
    void init() { reset(); }
    void randomize(zoma::Random& random);

    CParam m_pLEVEL, m_pDEPTH, m_pFEEDBACK;
    bool bPMOD_ONOFF = true;
    zoma::Relaxed<bool> bPMOD_MIDI = false;
    float fPMOD_LEVEL = 0.0f;                // render thread: current mix
    float fPMOD_DEPTH = 0.0f;                // render thread: current depth
    zoma::Relaxed<float> fPMOD_DELAY = 0.0f; // base delay in ms
    float fPMOD_FEEDBACK = 0.0f;             // render thread: current feedback
    zoma::Relaxed<float> fPMOD_FREQUENCY = 0.0f;
    CILFO m_LFO;
    uint32_t iPMOD_READ = 0;
    float fPMOD_OUT = 0.0f;
    float m_fSample96ppq = 0.0f;
    float faPModDL1[kLineLength];
    float faPModDL3[kLineLength];
    uint32_t m_iFilled = 0; // samples written since the lines were last cleared

private:
    void apply(int index, float v) override;
    void onPrepare() override;
    void clearRuntime() override;
    void setTimes();
    float tap(const float* line, float delay) const;
};
