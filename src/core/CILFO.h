#pragma once

#include "core/CIModule.h"
#include "core/Relaxed.h"

// The small LFO module that the chorus, phaser and flanger own: one cosine or triangle
// oscillator stepped once per control tick, whose output the owner smooths per sample.
// Parameter 0 is "Rate" (0.01..100 Hz on a logarithmic law); the item "LFO " stores it.
class CILFO : public CIModule {
public:
    // Main thread.
    CILFO();

    // Render thread, once per sample: the smoothed output moves 0.005 of the way to the
    // target; returns it.
    float tick() override;
    // Render thread, once per control tick: advances the phase and sets the target to
    // scale x (centre + centre x depth x wave).
    void modtick(float scale, float centre, float depth);
    // Render thread, once per control tick: advances the phase and sets the target between
    // low (wave -1) and high (wave +1) on the cosine.
    void modtick2(float low, float high);
    using CIModule::modtick;

    // Any parameter thread: rate in Hz; the phase step per control tick is capped at 0.5 rad.
    void setFreq(float hz);

    // Main, MIDI and host threads.
    int setValue(int id, float value) override;
    float getValue(int id) override;
    const char* getValueText(int id) override;
    const char* getLabelText(int id) override;
    void setDefault(int id) override { setValue(id, 0.5f); }

    // Main thread: the item "LFO " with the rate setting.
    int save(CUFile* stream) override;
    int load(CUFile* stream) override;

    static constexpr int kCosine = 0;
    static constexpr int kTriangle = 1;

    zoma::Relaxed<float> m_frequency = 1.0f; // Hz
    int m_waveform = kTriangle;              // 0 cosine, 1 triangle, other values silence
    bool m_sync = false;                     // not read
    bool m_linear = false;                   // not read
    // Render thread: target, smoothed output, per-sample step, raw wave value, phase (-pi..pi).
    float output = 0.0f;
    float output_II = 0.0f;
    float output_D = 0.0f;
    float raw_output = 0.0f;
    float p = 0.0f;
    zoma::Relaxed<float> dp = 0.0f; // phase step per control tick

private:
    void advancePhase();
};
