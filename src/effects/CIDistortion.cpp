/*
 * Distorts each channel through a lookup table at four times the sample rate, then blends a
 * low-passed and a high-passed copy of the result. apply turns settings into targets, modtick
 * derives per-frame steps towards them, and tick adds those steps before it filters and shapes, so
 * modtick has to run ahead of the frames of its block. The level has no multiplication of its own
 * in tick: modtick folds it into the input coefficients of both tone filters.
 */
#include "effects/CIDistortion.h"

#include <cmath>

#include "core/dsp/CTLShapes.h"
#include "effects/EffectIds.h"
#include "effects/EffectLaws.h"

namespace {
using namespace zoma::fx;

// The item "DIST": six raw values (one form only; the type as its number).
constexpr EffectUnitLayout kLayout{kUnitDistortion, "DIST", 6, 0, 0};
constexpr float kOutputGain[CIDistortion::kTypes] = {8.0f, 1.0f, 2.0f, 4.0f};
constexpr double kPi = 3.14159265358979323846;

// Sets only how a parameter glides, not its value, so running it again on a reset leaves the
// targets alone.
void setTime(CParam& param, float seconds) {
    const float factor = CParam::time2Factor(seconds);
    if (param.m_fSetFactor != factor) param.m_fSetFactor = factor;
    param.m_fTime = seconds;
    param.m_bAltInterpolation = false;
}
} // namespace

CIDistortion::CIDistortion() : EffectUnit(kLayout), m_pShapes(&globalShapes()) {
    setDefaults();
    setTimes();
    clearRuntime();
}

void CIDistortion::setTimes() {
    setTime(m_pLEVEL, 0.5f);
    setTime(m_pTONE, 0.5f);
    setTime(m_pOUTPUT, 0.5f);
}

// With the ramped values at 0 too, the drive, boost and filter coefficients climb from zero over
// the next frames instead of starting at their targets.
void CIDistortion::clearRuntime() {
    for (auto& row : m_LP)
        for (CIIRFilter& f : row) f.init(0);
    fPOVD_LP_A_II = fPOVD_LP_A_D = fPOVD_LP_B_II = fPOVD_LP_B_D = 0.0f;
    fPOVD_HP_A_II = fPOVD_HP_A_D = fPOVD_HP_B_II = fPOVD_HP_B_D = 0.0f;
    fPOVD_DRIVE_II = fPOVD_DRIVE_D = fPOVD_BOOST_II = fPOVD_BOOST_D = 0.0f;
    fPOVD_LP_LOUT = fPOVD_LP_ROUT = fPOVD_HP_LOUT = fPOVD_HP_ROUT = 0.0f;
    fPOVD_HP_LXOLD = fPOVD_HP_RXOLD = 0.0f;
    fDC_LZ1 = fDC_RZ1 = 0.0;
}

// Designs both tone filters for one cutoff and stores the results as targets for modtick. The
// low-pass has gain 1 for a constant, the high-pass gain 0. At 1000 Hz and a rate of 48000 the
// low-pass gets A = 0.123 and B = -0.877, the high-pass A = 1.042 and B = 0.958.
void CIDistortion::CalculateOverdrive() {
    const double fc = fPOVD_CUTOFF;
    const double sr = rate();
    const double w = 2.0 * kPi * fc / sr;
    const double b = 2.0 - std::cos(w);
    const double c = std::sqrt(b * b - 1.0) - b;
    fPOVD_LP_A_I = static_cast<float>(1.0 + c);
    fPOVD_LP_B_I = static_cast<float>(c);
    const double r = 1.0 - 2.0 * fc / sr;
    fPOVD_HP_A_I = static_cast<float>(2.0 - r);
    fPOVD_HP_B_I = static_cast<float>(r);
}

void CIDistortion::apply(int index, float v) {
    switch (index) {
    case indexOf(kFxDistortionOn):
        applySwitch(v, false); // nothing is cleared
        break;
    case indexOf(kFxDistortionType): {
        // A whole item 0-3 (the row holds it there).
        const uint32_t type = static_cast<uint32_t>(v);
        iPOVD_TYP = type;
        // A type past the end takes the last gain, matching subtick, which falls through to the
        // fourth table.
        const float g = kOutputGain[type < kTypes ? type : kTypes - 1];
        m_pOUTPUT.set(g, g, false);
        break;
    }
    case indexOf(kFxDistortionDrive):
        // Decibels become a linear factor divided by 32: 0 dB gives 0.03125, 20 dB gives 0.3125,
        // and about 30 dB reaches 1. The tiny addend keeps the drive above zero.
        fPOVD_DRIVE = std::pow(10.0f, driveDb(v) / 20.0f) / 32.0f + 1e-12f;
        break;
    case indexOf(kFxDistortionCutoff):
        fPOVD_CUTOFF = toneCutoffHz(v);
        CalculateOverdrive();
        break;
    case indexOf(kFxDistortionTone):
        m_pTONE.set(v, v, false);
        fPOVD_TONE = v;
        break;
    case indexOf(kFxDistortionLevel): {
        const float g = std::pow(10.0f, distortionLevelDb(v) / 20.0f);
        m_pLEVEL.set(v, g, false);
        fPOVD_LEVEL = g + 1e-12f;
        break;
    }
    }
}

void CIDistortion::restoreDefault() {
    setDefaults();
    init();
}

void CIDistortion::randomize(zoma::Random& random) {
    setValue(kFxDistortionOn, 0.7f * random.nextFloat());
    // Cut to a whole number in apply, a draw below 4 gives one of the types 0 to 3.
    setValue(kFxDistortionType, 4.0f * random.nextFloat());
    setValue(kFxDistortionTone, random.nextFloat());
    setValue(kFxDistortionCutoff, random.nextFloat());
    const float drive = random.nextFloat();
    setValue(kFxDistortionDrive, drive);
    setValue(kFxDistortionLevel, 1.0f - drive); // the level falls as the drive rises
}

void CIDistortion::modtick() {
    // The frames of this block step these three without looking for jumps.
    m_pOUTPUT.takeJump();
    m_pLEVEL.takeJump();
    m_pTONE.takeJump();
    if (!(m_fSoftSwitch > 0.0f)) return;
    const float level = fPOVD_LEVEL;
    const float drive = fPOVD_DRIVE;
    // Makes up for the level a low drive takes away: a drive of 0.3125 gets a boost of 3.1, a
    // product of about 0.97. The 0.01 limits the boost to about 100, and from a drive of 1 upwards
    // there is none.
    const float boost = drive < 1.0f ? 1.0f / (drive + 0.01f) : 1.0f;
    // Each step is 1/32 of the remaining gap, so 32 frames arrive at the target. Measuring from
    // the current value keeps rounding errors from adding up over the blocks.
    fPOVD_LP_A_D = (level * fPOVD_LP_A_I - fPOVD_LP_A_II) / 32.0f;
    fPOVD_LP_B_D = (fPOVD_LP_B_I - fPOVD_LP_B_II) / 32.0f;
    fPOVD_HP_A_D = (level * fPOVD_HP_A_I - fPOVD_HP_A_II) / 32.0f;
    fPOVD_HP_B_D = (fPOVD_HP_B_I - fPOVD_HP_B_II) / 32.0f;
    fPOVD_DRIVE_D = (drive - fPOVD_DRIVE_II) / 32.0f;
    fPOVD_BOOST_D = (boost - fPOVD_BOOST_II) / 32.0f;
}

float CIDistortion::subtick(float x) const {
    // Read once, so that scale, table and boost belong to the same type even if another thread
    // changes it during the call.
    const uint32_t type = iPOVD_TYP;
    // The scale converts the sample to a table position: 0.5 at drive 0.5 gives 4096 for types 0
    // and 1, and 512 for the others.
    const float u = x * fPOVD_DRIVE_II * (type < 2 ? 16384.0f : 2048.0f);
    const float* table = type == 0   ? m_pShapes->DistortionLimiter1
                         : type == 1 ? m_pShapes->DistortionLimiter2
                         : type == 2 ? m_pShapes->DistortionLimiter3
                                     : m_pShapes->DistortionLimiter4;
    const float y = CTLShapes::LookupShape(table, u);
    // Type 0 goes without the boost, so its shaped level still depends on the drive.
    return type == 0 ? y : y * fPOVD_BOOST_II;
}

void CIDistortion::tick(float& left, float& right) {
    left = zoma::fx::finiteOrZero(left);
    right = zoma::fx::finiteOrZero(right);
    if (m_fSoftSwitch > 0.0f) {
        fPOVD_LP_A_II += fPOVD_LP_A_D;
        fPOVD_LP_B_II += fPOVD_LP_B_D;
        fPOVD_HP_A_II += fPOVD_HP_A_D;
        fPOVD_HP_B_II += fPOVD_HP_B_D;
        fPOVD_DRIVE_II += fPOVD_DRIVE_D;
        fPOVD_BOOST_II += fPOVD_BOOST_D;
        const float g = m_pOUTPUT.step();
        fPOVD_LEVEL = m_pLEVEL.step();
        const float tone = m_pTONE.step();
        fPOVD_TONE = tone;

        // Four times oversampled: the input, then three zeros, each shaped between the filters.
        float xl = m_LP[1][0].tick(subtick(m_LP[0][0].tick(left)));
        float xr = m_LP[1][1].tick(subtick(m_LP[0][1].tick(right)));
        // Only the last of the four results is kept. The second filter has to see all four, both
        // to hold back what the shaping adds above the normal band and to keep its state in step.
        for (int k = 0; k < 3; ++k) {
            xl = m_LP[1][0].tick(subtick(m_LP[0][0].tick(0.0f)));
            xr = m_LP[1][1].tick(subtick(m_LP[0][1].tick(0.0f)));
        }

        // Low-pass and high-pass run side by side on the same shaped sample. The high-pass works
        // on the change since the last frame, so the old sample is replaced only after it has been
        // used.
        fPOVD_LP_LOUT = fPOVD_LP_A_II * xl - fPOVD_LP_B_II * fPOVD_LP_LOUT;
        fPOVD_HP_LOUT = fPOVD_HP_A_II * (xl - fPOVD_HP_LXOLD) + fPOVD_HP_B_II * fPOVD_HP_LOUT;
        fPOVD_HP_LXOLD = xl;
        fPOVD_LP_ROUT = fPOVD_LP_A_II * xr - fPOVD_LP_B_II * fPOVD_LP_ROUT;
        fPOVD_HP_ROUT = fPOVD_HP_A_II * (xr - fPOVD_HP_RXOLD) + fPOVD_HP_B_II * fPOVD_HP_ROUT;
        fPOVD_HP_RXOLD = xr;
        // Tone 0 gives the low-pass alone, tone 1 twice the high-pass, and 0.5 half the low-pass
        // plus the whole high-pass. The small constant holds a silent signal far above the
        // denormal range.
        const float yl = (1.0f - tone) * fPOVD_LP_LOUT + 2.0f * tone * fPOVD_HP_LOUT + 1e-12f;
        const float yr = (1.0f - tone) * fPOVD_LP_ROUT + 2.0f * tone * fPOVD_HP_ROUT + 1e-12f;

        // A slow average with a time constant of 2000 frames: for a constant 1 it reaches about
        // 0.63 after that time. Subtracting it below removes the offset that uneven shaping
        // leaves.
        fDC_LZ1 = 0.9995 * fDC_LZ1 + 0.0005 * yl;
        fDC_RZ1 = 0.9995 * fDC_RZ1 + 0.0005 * yr;
        const float s = m_fSoftSwitch;
        // The output gain applies to the distorted part only, so the dry signal keeps its level
        // during a fade.
        left = (1.0f - s) * left + s * g * static_cast<float>(yl - fDC_LZ1);
        right = (1.0f - s) * right + s * g * static_cast<float>(yr - fDC_RZ1);
    }
    stepSoftSwitch();
}
