// Random values of every kind (NaN, infinities, huge, tiny, negative, item numbers) written to
// every id of every part, then a few blocks rendered: every raw value, cooked target and output
// sample stays finite and in bounds. Run under AddressSanitizer as well.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "../EngineFixture.h"
#include "engine/params/VoiceParamTable.h"
#include "platform/Random.h"

namespace {

// Nine of the twelve cases are hostile or unscaled values. The other three, a quarter of the
// draws, fall between -0.2 and 1.2, so ordinary values and slight overshoots on both sides occur
// often.
float randomValue(zoma::Random& rng) {
    switch (rng.next() % 12) {
    case 0:
        return std::numeric_limits<float>::quiet_NaN();
    case 1:
        return std::numeric_limits<float>::infinity();
    case 2:
        return -std::numeric_limits<float>::infinity();
    case 3:
        // The factor lies just under the largest float, so the product is huge but still finite;
        // infinities have cases of their own.
        return rng.nextBipolar() * 3.4e38f;
    case 4:
        return rng.nextBipolar() * 1e6f;
    case 5:
        return std::numeric_limits<float>::denorm_min();
    case 6:
        return -static_cast<float>(rng.next() % 1000);
    case 7:
        return static_cast<float>(rng.next() % 300);
    case 8:
        // Halves from 0.5 to 7.5 sit right between two item numbers, where rounding has to decide.
        return static_cast<float>(rng.next() % 8) + 0.5f;
    default:
        return rng.nextFloat() * 1.4f - 0.2f;
    }
}

// Target, current value and setting are checked separately, because a bad number in the running
// value can outlive a good new target.
void expectFinite(const CParam& param, const char* what) {
    EXPECT_TRUE(std::isfinite(param.m_fValue)) << what;
    EXPECT_TRUE(std::isfinite(param.m_fCurrentValue)) << what;
    EXPECT_TRUE(std::isfinite(param.m_fSetting)) << what;
}

// First walks the parameter table and checks each target by its kind and law, then repeats the
// selections with fixed limits, and last checks the raw values.
void checkPart(CEngineZOMA& z, int part) {
    using namespace zoma::params;
    const sPart& pt = z.p[part];
    for (const VoiceParam& row : voiceParamRows()) {
        if (row.kind == DestKind::PartFloat) {
            EXPECT_TRUE(std::isfinite(pt.*row.dest.partFloat)) << row.first();
        } else if (row.kind == DestKind::PartInt) {
            const int v = pt.*row.dest.partInt;
            if (row.law == Law::Input) {
                // An input selects one of the voice outputs, so the count itself is already out of
                // range.
                EXPECT_TRUE(v >= 0 && v < zoma::kNumVoiceOutputs) << row.first();
            } else if (row.law == Law::Int) {
                EXPECT_TRUE(v >= row.meta.lo && v <= row.meta.hi) << row.first();
            } else {
                // The limit is at least 5, whatever the row says: a flag with an upper end of 1
                // passes here up to 5.
                EXPECT_TRUE(v >= 0 && v <= std::max(row.meta.hi, 5.0f))
                    << row.first(); // flags, punch, voice mode
            }
        }
    }
    // The selections that index tables.
    EXPECT_TRUE(pt.cOSC1_WTBASE >= 0 && pt.cOSC1_WTBASE <= 64);
    // The upper ends from here on are inclusive: they are the last valid items, not counts.
    EXPECT_TRUE(pt.cFLT_TYP >= 0 && pt.cFLT_TYP <= 9);
    EXPECT_TRUE(pt.cFLT2_TYP >= 0 && pt.cFLT2_TYP <= 9);
    EXPECT_TRUE(pt.cFF_TYP >= 0 && pt.cFF_TYP <= 1);
    EXPECT_TRUE(pt.cTERRAIN_FLT1 >= 0 && pt.cTERRAIN_FLT1 <= 15);
    EXPECT_TRUE(pt.cWS1_SHBASE >= 0 && pt.cWS1_SHBASE <= 15);
    EXPECT_TRUE(pt.cSMPL_DIVIDE >= 0 && pt.cSMPL_DIVIDE <= 5);
    EXPECT_TRUE(pt.cOSC808_PRASTER >= 0 && pt.cOSC808_PRASTER <= 127);
    for (int32_t wave : {pt.cLFO1_WAVE, pt.cLFO2_WAVE, pt.cLFO3_WAVE, pt.cLFO4_WAVE})
        EXPECT_TRUE(wave >= 0 && wave <= 6);
    for (int32_t sync : {pt.cLFO1_SYNC, pt.cLFO2_SYNC, pt.cLFO3_SYNC, pt.cLFO4_SYNC})
        EXPECT_TRUE(sync >= 0 && sync <= 4);
    for (int32_t mode : {pt.cADSR1_TRGMODE, pt.cADSR2_TRGMODE, pt.cADSR3_TRGMODE, pt.cADSR4_TRGMODE})
        EXPECT_TRUE(mode >= 0 && mode <= 7);
    for (float f : {pt.cADSR1_DCY, pt.cADSR2_RLS, pt.cLFO1_FRQ, pt.cLFO4_FRQ, pt.cPORTAMENTO, pt.cADSR3_DLY})
        EXPECT_TRUE(std::isfinite(f));
    EXPECT_TRUE(z.glypho_patch[part].engine >= 0 && z.glypho_patch[part].engine <= 23);
    // The voice count starts at 1; zero would be as wrong as a negative number.
    EXPECT_TRUE(z.tolla_patch[part].poly >= 1 && z.tolla_patch[part].poly <= 4);
    EXPECT_TRUE(z.tolla_patch[part].engine >= 0 && z.tolla_patch[part].engine <= 6);
    EXPECT_LT(z.tolla_patch[part].input_source, zoma::kNumVoiceOutputs);
    EXPECT_LE(z.mistra_parameter[part].blend_parameter, 3);
    EXPECT_TRUE(std::isfinite(z.mistra_parameter[part].gain));
    EXPECT_TRUE(std::isfinite(z.glypho_patch[part].note));
    for (int id = 0; id < CIModule::kParamCount; ++id) {
        // Raw values are limited too, since an id without a cooked target has no other check.
        // ASSERT stops at the first bad id instead of repeating the message for the rest of the
        // table.
        const float raw = z.iparam[part][id];
        ASSERT_TRUE(std::isfinite(raw)) << id;
        ASSERT_LE(std::fabs(raw), zoma::params::kRawLimit) << id;
    }
}

TEST_F(EngineTest, RandomValuesToEveryIdStayFiniteAndInBounds) {
    CEngineZOMA& z = engine->m_ZOMA;
    // A fixed seed makes a failing run repeatable. Adding or removing a draw shifts all the values
    // after it.
    zoma::Random rng(20240611u);
    for (int part = 0; part < 4; ++part) {
        // Bit 0 selects the timbre and bit 1 the bank, so part 3 becomes timbre 1 of bank 2.
        z.currentTimbre = part & 1;
        z.rrprog = part & 2;
        for (int round = 0; round < 3; ++round) {
            for (int id = 0; id < CIModule::kParamCount; ++id) {
                z.setValue(id, randomValue(rng));
                // The mask keeps the index bits and the constant puts the arpeggiator's owner
                // above them. Only every 97th id does this, and every 101st gets its default, so
                // most random values survive until the render.
                if (id % 97 == 0) z.setValue(0x34000 | (id & 0x3fff), randomValue(rng)); // arpeggiator
                if (id % 101 == 0) z.setDefault(id);
            }
            for (int slot = 2500; slot <= 2603; ++slot)
                z.setMXValue(slot, randomValue(rng), rng.next(), rng.next());
            // Type and mode changes only request their resets. They are applied here so that the
            // next note does not start before them.
            z.applyPendingVoiceResets();
            // Notes start with whatever the part holds now.
            engine->noteOn(1, 40 + 7 * round + part, 100);
            render(3 * zoma::kBlockSize, {zoma::kBlockSize});
            engine->noteOff(1, 40 + 7 * round + part, 0);
        }
        checkPart(z, part);
    }
    // Smoothed parameters exist per timbre, not per part, so they are checked once after both
    // banks have written to them.
    for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < CEngineZOMA::kSmoothedRunLength; ++k) expectFinite(z.smoothedRun(t, k), "run");
        for (const CParam& amount : z.m_pMX_AMOUNT[t]) expectFinite(amount, "matrix");
        for (const CParam* param :
             {&z.m_pMODWHEEL[t], &z.m_pWG_DETUNE[t], &z.m_pCROSSFADE[t], &z.m_pAMP_OVERDRIVE[t]})
            expectFinite(*param, "controls");
    }
    expectFinite(z.m_pPITCHBEND[0], "bend");
    for (const CVCM& model : z.vcm) EXPECT_TRUE(model.vintage >= 0.0f && model.vintage <= 1.0f);

    const auto [left, right] = render(8 * zoma::kBlockSize, {zoma::kBlockSize, 7, 64});
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
        // The bound lies far above full scale: it catches a filter or feedback path that runs
        // away, not a loud sound.
        ASSERT_LE(std::fabs(left[i]), 16.0f) << i;
        ASSERT_LE(std::fabs(right[i]), 16.0f) << i;
    }
}

} // namespace
