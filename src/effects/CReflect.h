#pragma once

#include <atomic>
#include <cstdint>

#include "core/CParam.h"
#include "effects/EffectUnit.h"
#include "effects/ReverbParts.h"
#include "platform/Random.h"

// The chain's reverb (effect type 7, unit number 22): a feedback delay network of 15 damped,
// optionally modulated lines mixed by a fixed 15 x 15 sign matrix, fed by a mono pre-delay, with
// two five-stage allpass diffusers on its outputs, a stereo width control, a tone filter on the
// tail and a dry/wet output. It works on blocks of up to 32 frames; the chain calls process for
// every block, and the reverb itself decides whether to work (no soft switch: on/off is
// immediate and starts from silence).
//
// Line lengths, decay gains and damping filters are designed on the parameter threads (they
// involve a prime search and a filter design) and taken over by the render thread at its next
// block as one consistent set.
class CReflect final : public CIEffectUnit {
public:
    static constexpr int kLines = 15;
    static constexpr int kAllpasses = 10; // two chains of five: 0-4 left, 5-9 right
    static constexpr int kBlock = 32;
    static constexpr int kParams = 12;
    // The initial line lengths (samples).
    static const uint32_t kInitialLengths[kLines];

    // Main thread.
    CReflect();

    // Render thread: one block; in and out may be the same buffers (the chain passes its bus).
    // The resets and designs handed over, the control tick, then the block unless the reverb
    // is off.
    void process(float** in, float** out, unsigned frames = kBlock);
    // Render thread: process on the bus in place.
    void processBlock(float** buffers, unsigned frames) { process(buffers, buffers, frames); }
    // Render thread: the per-block control tick (part of process).
    void modtick() override;

    // Any thread: the switch as 1 or 0, the Room size and Lock as stored, the others as the
    // setting of their smoothed parameter.
    float getValue(int id) override;

    // Main thread.
    void restoreDefault();
    // Any parameter thread: pre-delay, network and allpass buffers cleared before the next block.
    void clear() { reset(); }
    void setTAIL_SIZE();
    void randomize(zoma::Random& random);
    // Main thread: takes over another reverb's settings (all twelve stored values).
    void copySettingsFrom(const CReflect& other);

    static uint32_t getPrime(double n) { return reverbPrime(n); }

    // Smoothed parameters, advanced once per block.
    CParam m_pINPUT_GAIN, m_pTAIL_DELAY, m_pTAIL_REVERB_TIME, m_pTAIL_SIZE, m_pTAIL_DIFFUSION,
        m_pTAIL_ABSORPTION, m_pTAIL_STEREO, m_pTAIL_CUTOFF, m_pTAIL_TONE, m_pTAIL_MODULATION,
        m_pOUTPUT_DRY_WET;

    int m_numInputs = 2, m_numOutputs = 2;
    int m_numFDN = kLines;
    int m_iFDN_MinDelay = 373;
    std::atomic<bool> bREFLECT{false};
    zoma::Relaxed<bool> bGlobalReverb = false; // Lock

    // Render thread state.
    CFDNDelayBP m_FDNBlock[kLines];
    CPreDelayBP m_PreDelayBlock;
    CAllpassDelayBP m_AllpassBlock[kAllpasses];
    uint64_t m_iModTicks = 0;
    float inputsum[kBlock] = {};
    float delayed_input[kBlock] = {};
    float fdn_sum[kBlock] = {};
    float fdn_out[2][kBlock] = {};
    float ov[kLines][kBlock] = {};
    float v[kLines][kBlock] = {};
    float dry_value = 1.0f, wet_value = 0.0f;
    float fTAIL_LP_A_I = 0.0f, fTAIL_LP_B_I = 0.0f, fTAIL_HP_A_I = 0.0f, fTAIL_HP_B_I = 0.0f;
    float fTAIL_LP_A_II = 0.0f, fTAIL_LP_A_D = 0.0f, fTAIL_LP_B_II = 0.0f, fTAIL_LP_B_D = 0.0f;
    float fTAIL_HP_A_II = 0.0f, fTAIL_HP_A_D = 0.0f, fTAIL_HP_B_II = 0.0f, fTAIL_HP_B_D = 0.0f;
    float fTAIL_LP_LOUT = 0.0f, fTAIL_LP_ROUT = 0.0f;
    float fTAIL_HP_LOUT = 0.0f, fTAIL_HP_ROUT = 0.0f;
    float fTAIL_HP_LXOLD = 0.0f, fTAIL_HP_RXOLD = 0.0f;

    // Line k owns the k-th block of 65536 floats.
    float _fdn_buffer[16][CFDNDelayBP::kSize];

private:
    void apply(int index, float v) override;
    void onPrepare() override;
    void clearRuntime() override;
    void loadValues(CUFile* stream, int version) override;
    // While Lock is on, a loaded instrument keeps the reverb's settings.
    void loadValue(int index, float v) override {
        if (!bGlobalReverb) setValue(index, v);
    }

    static constexpr int kDesignFloats = kLines * FDNLineDesign::kFloats + kAllpasses;

    // Main thread: publishes line designs and allpass lengths for the render thread.
    void publish(const FDNLineDesign* lines, const uint32_t* allpassLengths);
    // Render thread: takes over what the parameter threads published.
    void takeOver();
    void CalculateTailFilter();
    float tailFilterL(float x);
    float tailFilterR(float x);
    void _matrix15x15Block(unsigned n);

    zoma::fx::SharedFloats<kDesignFloats> m_Designs;
    uint32_t m_DesignSeen = 0;
    zoma::Relaxed<uint32_t> m_iPreDelayLength = 300;
    zoma::Relaxed<float> m_fAllpassGain = 0.7f;
};
