#pragma once

#include <cstdint>

#include "core/CParam.h"
#include "effects/CTapDelay.h"
#include "effects/EffectUnit.h"
#include "platform/Random.h"

// The chain's tape delay (effect type 5, unit number 15): two long lines read at a smoothly
// gliding, interpolated position, with feedback through a one-pole low-pass, a stereo and a
// cross mode, free times up to 11.8 s or tempo-synced note lengths, and a link that makes the
// right time follow the left. The voice engine hands it the tempo every block.
class CEngineDELAY final : public EffectUnit<CEngineDELAY> {
public:
    static constexpr int kNotes = 20;
    static constexpr int kStereo = 1;
    static constexpr int kCross = 2;
    // Note lengths of the synced times in 1/96 beat, and their names.
    static const float kNoteLength[kNotes];
    static const char* const kNoteName[kNotes];

    // Main thread.
    CEngineDELAY();

    // Render thread, once per block for the sounding bank: samples per 1/96 beat.
    void setTempo(float bpm);
    // Render thread (processBlock runs them).
    void modtick() override;
    using CIModule::tick;
    void tick(float& left, float& right);

    // Main, MIDI and host threads: Delay L and Delay R step the synced note of their line.
    int incrValue(int id) override;

    // Any parameter thread: the cutoff applied again, and empty lines whose times jump to their
    // targets, from the next block on.
    void init() { reset(); }
    // Main thread.
    void restoreDefault();
    void randomize(zoma::Random& random);
    void setCutoff(float hz);

    // The note table index a stored synced time selects.
    static int noteIndex(float v);

    CParam m_pFEEDBACK;
    CTapDelay m_TapDelay[2];
    uint64_t iModTicks = 0;
    CParam m_pLEVEL;
    bool bPDLY_ONOFF = true;
    zoma::Relaxed<int16_t> iPDLY_TYPE = kCross;
    zoma::Relaxed<bool> bPDLY_MIDI = false;
    float fPDLY_LEVEL = 0.0f; // render thread: current mix
    zoma::Relaxed<float> fPDLY_DELAY_A = 0.0f, fPDLY_DELAY_B = 0.0f;
    float fPDLY_FEEDBACK = 0.0f; // render thread: current feedback
    zoma::Relaxed<float> fPDLY_CUTOFF = 0.0f;
    zoma::Relaxed<float> m_fSample96ppq = 0.0f;
    zoma::Relaxed<float> fPDLY_LP_A = 1.0f, fPDLY_LP_B = 0.0f;
    float fPDLY_OUT1 = 0.0f, fPDLY_OUT2 = 0.0f; // render thread
    // The tempo last handed over (bpm).
    zoma::Relaxed<float> m_fTempo = 120.0f;

private:
    void apply(int index, float v) override;
    void onPrepare() override;
    void onReset() override;
    void clearRuntime() override;
    void onSwitch(bool on) override;
    void loadValues(CUFile* stream, int version) override;
    // Sets line `line` to `samples` (clamped to the line).
    void setLineDelay(int line, float samples);
    void setTime(int index, float v);
};
