#pragma once

#include <cstdint>

#include "core/dsp/Filters.h"
#include "effects/EffectUnit.h"
#include "platform/Random.h"

// The chain's three-band stereo equalizer (effect type 2, unit number 18): a high shelf, a
// low shelf and a peaking mid band in series.
//
// The designs live in m_Lopass, m_Hipass and m_MidFilter (parameter threads; the effects page
// draws the responses from them). The render thread runs its own copies (m_Run), which take
// over a new design at the next block as one consistent set of coefficients.
class CIEqualizer final : public EffectUnit<CIEqualizer> {
public:
    enum Band { kHigh = 0, kLow = 1, kMid = 2 }; // in processing order

    // Main thread.
    CIEqualizer();

    // Render thread: takes over new designs (processBlock runs it and tick).
    void modtick() override;
    using CIModule::tick;
    void tick(float& left, float& right);

    // Main, MIDI and host threads: index 0 toggles the unit without clearing the filters.
    int incrValue(int id) override;

    // Main thread.
    void restoreDefault();
    // Any parameter thread: clears the filter memories before the next block.
    void init() { reset(); }
    void setEQLo();
    void setEQHi();
    void setEQMid();
    void randomize(zoma::Random& random);

    // The gain law: -20..+20 dB in 0.5 dB steps.
    static float gainDb(float v);

    zoma::Relaxed<bool> bBYPASS = true;
    zoma::Relaxed<float> fLopassGain = 0.0f, fLopassFreq = 0.0f;
    zoma::Relaxed<float> fHipassGain = 0.0f, fHipassFreq = 0.0f;
    zoma::Relaxed<float> fMidFilterGain = 0.0f, fMidFilterFreq = 0.0f, fMidFilterQ = 0.0f;
    CBiQuad m_Lopass[2];
    CBiQuad m_Hipass[2];
    CBiQuad m_MidFilter[2];

    // Render thread: the running filters [band][channel].
    CBiQuad m_Run[3][2];

private:
    void apply(int index, float v) override;
    void onPrepare() override;
    void clearRuntime() override;
    void onSwitch(bool on) override { bBYPASS = !on; }
    void publish();
    zoma::fx::SharedFloats<15> m_Designs;
    uint32_t m_DesignSeen = 0;
};
