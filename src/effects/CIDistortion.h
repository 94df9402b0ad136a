#pragma once

#include <cstdint>

#include "core/CParam.h"
#include "core/dsp/Filters.h"
#include "effects/EffectUnit.h"
#include "platform/Random.h"

class CTLShapes;

// The chain's distortion (effect type 1, unit number 19): drives the signal into one of four
// transfer tables at four times the sample rate, shapes the tone with a low-pass and a
// high-pass branch at the cutoff, removes DC and applies a type-dependent output gain.
class CIDistortion final : public EffectUnit<CIDistortion> {
public:
    static constexpr int kTypes = 4; // Hard, Soft, Tape, Tube

    // Main thread (reads the engine-wide shaper tables, building them on first use).
    CIDistortion();

    // Render thread (processBlock runs them).
    void modtick() override;
    using CIModule::tick;
    void tick(float& left, float& right);

    // Main thread.
    void restoreDefault();
    // Any parameter thread: smoothing times again, and the filters, ramps and DC estimates
    // cleared before the next block.
    void init() { reset(); }
    void randomize(zoma::Random& random);
    void CalculateOverdrive();

    // Render thread: one oversampled sub-step through the type's transfer table.
    float subtick(float x) const;

    // Settings.
    zoma::Relaxed<uint32_t> iPOVD_TYP = 0;
    bool bPOVD_ONOFF = true;
    zoma::Relaxed<float> fPOVD_CUTOFF = 0.0f;
    zoma::Relaxed<float> fPOVD_DRIVE = 0.0f;
    zoma::Relaxed<float> fPOVD_LEVEL = 0.0f;
    zoma::Relaxed<float> fPOVD_TONE = 0.0f;
    CParam m_pLEVEL, m_pTONE, m_pOUTPUT;
    // Tone-filter coefficients designed from the cutoff (LP A, LP B, HP A, HP B).
    zoma::Relaxed<float> fPOVD_LP_A_I = 0.0f, fPOVD_LP_B_I = 0.0f, fPOVD_HP_A_I = 0.0f, fPOVD_HP_B_I = 0.0f;

    // Run-time state (render thread): ramped values and their per-sample steps.
    float fPOVD_LP_A_II = 0.0f, fPOVD_LP_A_D = 0.0f;
    float fPOVD_LP_B_II = 0.0f, fPOVD_LP_B_D = 0.0f;
    float fPOVD_HP_A_II = 0.0f, fPOVD_HP_A_D = 0.0f;
    float fPOVD_HP_B_II = 0.0f, fPOVD_HP_B_D = 0.0f;
    float fPOVD_DRIVE_II = 0.0f, fPOVD_DRIVE_D = 0.0f;
    float fPOVD_BOOST_II = 0.0f, fPOVD_BOOST_D = 0.0f;
    float fPOVD_LP_LOUT = 0.0f, fPOVD_LP_ROUT = 0.0f;
    float fPOVD_HP_LOUT = 0.0f, fPOVD_HP_ROUT = 0.0f;
    float fPOVD_HP_LXOLD = 0.0f, fPOVD_HP_RXOLD = 0.0f;
    // DC estimates, in double: a float one-pole at 0.9995 stalls up to 1000 float steps short of
    // a constant and would leave that much offset.
    double fDC_LZ1 = 0.0, fDC_RZ1 = 0.0;
    // [0][0], [0][1]: left and right upsampling; [1][0], [1][1]: left and right downsampling.
    CIIRFilter m_LP[2][2];

private:
    void apply(int index, float v) override;
    void onPrepare() override { CalculateOverdrive(); }
    void onReset() override { setTimes(); }
    void clearRuntime() override;
    void setTimes();
    const CTLShapes* m_pShapes = nullptr;
};
