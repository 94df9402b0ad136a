// The voice modules one sample at a time on slot 0 of part 0, with their inputs and ramps set by
// hand: the behaviour each module promises at its edges.

#include <cmath>
#include <limits>

#include "VoiceFixture.h"
#include "core/RelaxedAccess.h"

using namespace voicetest;
using namespace zoma::voice;

namespace {

constexpr int kSlot = 0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Calls single module functions on one voice without the block render around them, so a test must
// set every input, level and increment its module reads. Values stay in the voice between calls,
// which lets a loop build up filter or oscillator state, but also means an earlier case can
// influence a later one.
class ModuleTest : public VoiceTest {
protected:
    // The modules are mostly called here without a note having been started, so the slot is tied
    // to part 0 by hand; part() and the bus checks on faLROut[0] rely on that.
    void SetUp() override {
        VoiceTest::SetUp();
        z().vi[kSlot].cTIMBRE = 0;
    }
    sVoiceII& v() { return z().vii[kSlot]; }
    sPart& part() { return z().p[0]; }
    // T is deduced from both arguments, so the value must have exactly the field's type. That is
    // why enum selectors are cast to int32_t at the calls.
    template <typename T> void cook(T& field, T value) { zoma::storeRelaxed(field, value); }
    // Picks the version of the wave for the band the phase increment falls in, so a test should
    // pass the same increment it gives the oscillator.
    const float* wave(int number, uint32_t increment) {
        return part().TLWaves.waveLevel(number, CTLWaves::bandOf(increment));
    }
};

} // namespace

// The increment is not zero, so an oscillator that advanced before checking its table would move
// the phase from 1234 to 301234. The 0.25 is a marker that any write to the output would replace.
TEST_F(ModuleTest, Osc1WithoutAWaveLeavesItsOutputAndPhase) {
    v().cOSC1_WT = nullptr;
    v().cOSC1_FRQ_II = 300000;
    v().cOSC1_PHASE = 1234;
    v().out[cOSC1_OUT] = 0.25f;
    z()._OSC1(kSlot);
    EXPECT_EQ(v().cOSC1_PHASE, 1234u);
    EXPECT_EQ(v().out[cOSC1_OUT], 0.25f);
}

TEST_F(ModuleTest, HardSyncModeTwoResetsOnlyASlavePastHalfItsCycle) {
    const int32_t c = 400000;
    // Only _OSC1 runs, and it writes the slave's phase itself when the master wraps. _OSC2 is not
    // called, so a slave that is left alone keeps exactly the phase it was given.
    auto wrapWith = [&](int32_t mode, uint32_t slavePhase) {
        cook(part().cOSC2_SYNC, mode);
        v().cOSC1_WT = wave(0, c);
        v().cOSC1_FRQ_II = c;
        v().cOSC1_FRQ_D = 0;
        v().cOSC1_PHASE = 0x1ffffff - 100000; // wraps in this sample, landing on 300000 - 1
        v().cOSC2_FRQ_II = 200000;
        v().cOSC2_PHASE = slavePhase;
        z()._OSC1(kSlot);
        return v().cOSC2_PHASE;
    };
    // The phase has 25 bits, so half a cycle is 0x1000000. The master lands on 299999, and the
    // slave gets that overshoot scaled by the ratio of the increments: 299999 * 200000 / 400000 =
    // 149999 after truncation. The product is about 6e10, hence the 64-bit arithmetic.
    const uint32_t landed = (0x1ffffffu - 100000u + 400000u) & 0x1ffffffu;
    const uint32_t synced = static_cast<uint32_t>(int64_t{landed} * 200000 / c);
    EXPECT_EQ(wrapWith(2, 0x800000), 0x800000u);   // before half its cycle: left alone
    EXPECT_EQ(wrapWith(2, 0x1800000), synced);     // past half: restarted with the master
    EXPECT_EQ(wrapWith(1, 0x800000), synced);      // mode 1: always
    EXPECT_EQ(wrapWith(0, 0x1800000), 0x1800000u); // no sync
}

TEST_F(ModuleTest, MixerSumsThatLeaveTheRangeBecomeZeroNotClipped) {
    // A set bit mutes a module, so this leaves just the two mixer halves running.
    cook(part().cMUTEMODUL, static_cast<int32_t>(~(kBitMix13 | kBitMix45)));
    cook(part().cMIX_1_INP, static_cast<int32_t>(cOSC1_OUT));
    cook(part().cMIX_2_INP, static_cast<int32_t>(cZERO_OUT));
    cook(part().cMIX_3_INP, static_cast<int32_t>(cZERO_OUT));
    cook(part().cMIX_4_INP, static_cast<int32_t>(cOSC2_OUT));
    cook(part().cMIX_5_INP, static_cast<int32_t>(cZERO_OUT));
    v().cMIX1_LEVEL_II = 1.0f;
    v().cMIX4_LEVEL_II = 1.0f;
    struct Case {
        float in1, in4, m13, m45;
    };
    // The limit is 32 in magnitude, tested on the square: 31.9 gives about 1017.6 and passes, -33
    // gives 1089 and is dropped. Each half is judged alone, and the total is the sum of what
    // remains.
    const Case cases[] = {
        {0.5f, -0.25f, 0.5f, -0.25f}, // in range: summed
        {31.9f, 40.0f, 31.9f, 0.0f},  // 40^2 > 1024: that half is 0, the other passes
        {-33.0f, 1.0f, 0.0f, 1.0f},
        {kNaN, kInf, 0.0f, 0.0f}, // not numbers: 0
    };
    for (const Case& c : cases) {
        v().out[cOSC1_OUT] = c.in1;
        v().out[cOSC2_OUT] = c.in4;
        z()._MIX(kSlot);
        EXPECT_NEAR(v().out[cMIX13_OUT], c.m13, 1e-6f) << c.in1;
        EXPECT_NEAR(v().out[cMIX45_OUT], c.m45, 1e-6f) << c.in4;
        EXPECT_NEAR(v().out[cMIX_OUT], c.m13 + c.m45, 1e-6f);
    }
}

TEST_F(ModuleTest, NoiseGeneratorWithStateZeroStaysZero) {
    z().iRandomValue[kSlot] = 0;
    for (int i = 0; i < 1000; ++i) z()._NOISE(kSlot);
    EXPECT_EQ(z().iRandomValue[kSlot], 0u);
    EXPECT_NEAR(v().out[cNOISE_OUT], 0.0f, 0.2f); // a constant, taken out by the DC blocker
    // Seeded, it is white: mean near 0, values spread over -1..1.
    z().iRandomValue[kSlot] = 12345;
    double sum = 0.0, sq = 0.0;
    for (int i = 0; i < 44100; ++i) {
        z()._NOISE(kSlot);
        sum += v().out[cNOISE_OUT];
        sq += v().out[cNOISE_OUT] * v().out[cNOISE_OUT];
        // Unused inputs select cZERO_OUT as their silence. It may carry a tiny value, but it has
        // to stay below about -187 dB.
        ASSERT_LT(std::fabs(v().out[cZERO_OUT]), 4.7e-10f);
    }
    EXPECT_NEAR(sum / 44100, 0.0, 0.02);
    // Values spread evenly over -1..1 have a variance of 1/3, so the expected RMS is about 0.577.
    EXPECT_NEAR(std::sqrt(sq / 44100), 1.0 / std::sqrt(3.0), 0.02);
}

TEST_F(ModuleTest, SingleStringWaveguideIgnoresTheInputTapsButFillsTheInputDelay) {
    cook(part().cWG_3X, 0);
    cook(part().cWG_1_INP, static_cast<int32_t>(cOSC1_OUT));
    cook(part().cWG_2_INP, static_cast<int32_t>(cZERO_OUT));
    v().cWG_LEVEL_II = 1.0f;
    v().cWG_FEEDBACK_II = 0.5f;
    v().cWG_CUTOFF_II = 0.2f;
    v().cWG_FRQ_II = 50;
    // Both runs must start from the same state, so everything is reset first and the voice's own
    // values are written again afterwards. The delay row is filled after the reset, or the reset
    // could wipe the tap value.
    auto run = [&](float tapValue) {
        CEngineZOMA& e = z();
        e.initState(-1);
        z().vi[kSlot].cTIMBRE = 0;
        v().cWG_LEVEL_II = 1.0f;
        v().cWG_FEEDBACK_II = 0.5f;
        v().cWG_CUTOFF_II = 0.2f;
        v().cWG_FRQ_II = 50;
        for (float& x : e.WGInputDelay[kSlot]) x = tapValue;
        std::vector<float> out;
        for (int i = 0; i < 200; ++i) {
            v().out[cOSC1_OUT] = i < 10 ? 1.0f : 0.0f;
            z()._WGZoma3(kSlot);
            out.push_back(v().out[cWG_OUT]);
        }
        return out;
    };
    const auto quiet = run(0.0f);
    // This run has to come last: the checks below read the row it leaves behind, where index 200
    // still holds 0.75 because 200 samples fill only 0 to 199.
    const auto loud = run(0.75f);
    // Exact equality is meant. The runs differ only in the old contents of the input delay, so a
    // single tap read would show up here.
    EXPECT_EQ(quiet, loud);
    EXPECT_GT(rms(quiet, 0, quiet.size()), 0.01);
    // The excitation went into the input delay: ten samples of 1, then 0; the part of the row
    // not reached yet keeps its old contents.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(z().WGInputDelay[kSlot][i], 1.0f);
    EXPECT_EQ(z().WGInputDelay[kSlot][10], 0.0f);
    EXPECT_EQ(z().WGInputDelay[kSlot][199], 0.0f);
    EXPECT_EQ(z().WGInputDelay[kSlot][200], 0.75f);
}

TEST_F(ModuleTest, AmplifierOverdriveStaysOffUpTo1024) {
    cook(part().cAMP_INP, static_cast<int32_t>(cOSC1_OUT));
    cook(part().cCROSS_INP, static_cast<int32_t>(cZERO_OUT));
    cook(part().cAMP_L_INP, static_cast<int32_t>(cZERO_OUT));
    cook(part().cAMP_R_INP, static_cast<int32_t>(cZERO_OUT));
    v().cAMP_VOL_II = 1.0f;
    v().cAMP_PAN_L_II = 1.0f;
    v().cVOICE_ENVELOPE = v().cVOICE_DECAY = 1.0f;
    v().out[cZERO_OUT] = 0.0f;
    // Volume, left pan and envelope are all 1, so output divided by input is the gain of the
    // overdrive alone. The bus is cleared first so that it holds nothing from an earlier call.
    auto gain = [&](float drive, float x) {
        v().cAMP_OVERDRIVE_II = drive;
        v().out[cOSC1_OUT] = x;
        std::memset(z().faLROut, 0, sizeof z().faLROut);
        z()._AMP(kSlot, 1);
        return z().faLROut[0][0][0] / x;
    };
    EXPECT_FLOAT_EQ(gain(1024.0f, 0.01f), 1.0f);
    EXPECT_FLOAT_EQ(gain(1024.0f, 0.5f), 1.0f);
    // Above 1024 the output curve drives the signal: small signals gain, large ones saturate.
    EXPECT_GT(gain(2048.0f, 0.01f), 1.0f);
    // Multiplying by the input turns the gain back into the output level: an input of 10 must come
    // out below 1.5.
    EXPECT_LT(std::fabs(gain(2048.0f, 10.0f) * 10.0f), 1.5f);
}

TEST_F(ModuleTest, FormantFilterAtDepthZeroPassesItsInput) {
    cook(part().cFF_INP, static_cast<int32_t>(cOSC1_OUT));
    for (int32_t type : {0, 1}) {
        cook(part().cFF_TYP, type);
        v().cFF_DEPTH_II = 0.0f;
        v().cFF1_IIR_A_II = v().cFF2_IIR_A_II = v().cFF3_IIR_A_II = 0.3f;
        v().cFF1_IIR_B_II = v().cFF2_IIR_B_II = v().cFF3_IIR_B_II = 0.5f;
        v().cFF1_IIR_C_II = v().cFF2_IIR_C_II = v().cFF3_IIR_C_II = 0.2f;
        // The coefficients are not zero and the voice is kept across samples and types, so any
        // filter memory leaking into the output at depth 0 would show within the loop.
        for (int i = 0; i < 100; ++i) {
            const float x = std::sin(0.1f * i);
            v().out[cOSC1_OUT] = x;
            z()._FORMANT(kSlot);
            ASSERT_FLOAT_EQ(v().out[cFF_OUT], x) << "type " << type;
        }
    }
}

TEST_F(ModuleTest, SpectralRasterEightPutsOnePartialOnBothOutputs) {
    // Tables A and B from the default spectra.
    for (int k = 0; k < zoma::kNumSpectrumValues; ++k) part().cAFSPARAM_A[k] = part().cAFSPARAM_B[k] = 1.0f;
    for (int k = 0; k < zoma::kNumCustomWaveValues; ++k)
        part().cOSC808_CUSTOM_A[k] = part().cOSC808_CUSTOM_B[k] = 0.88f;
    // The tables are built from the values written above, so those must be in place before these
    // two calls.
    z().updateSpectrum(0);
    z().updateSpectrum(1);
    cook(part().cOSC808_FRASTER, 8);
    v().cOSC808_OSCMUTE = 1;
    for (int k = 0; k < 6; ++k) z()._OSC808_OneOsc(0, &v(), k, 0.6470571f, 0.5f);
    v().cOSC808_FRQ_II[0] = 200000;
    for (int i = 0; i < 200; ++i) {
        z()._MULTIOSC(kSlot);
        ASSERT_EQ(v().out[cOSC808_A_OUT], v().out[cOSC808_B_OUT]);
        ASSERT_FLOAT_EQ(v().out[cOSC808_OUT], 2.0f * v().out[cOSC808_A_OUT] * 0.6666666f);
    }
    // Two silent outputs would satisfy both equalities in the loop, so this makes sure something
    // sounded.
    EXPECT_NE(v().out[cOSC808_A_OUT], 0.0f);
}

TEST_F(ModuleTest, PartialLevelsStayInsideTheSixtyFourSubTables) {
    // A pitch above every band asks for level 64 on the first call.
    for (int k = 0; k < 6; ++k) z()._OSC808_OneOsc(0, &v(), k, 1.5f, 1.0f);
    // The highest valid level is 63. The pointers are compared as well as the numbers, because a
    // pointer taken before the limit was applied would lie one table too far while the number
    // looked right.
    for (int k = 0; k < 6; ++k) {
        EXPECT_LE(v().cOSC808_TU[k], 63);
        EXPECT_LE(v().cOSC808_TO[k], 63);
        EXPECT_EQ(v().cOSC808_WATO[k], part().TLWaves.afsTable(false, v().cOSC808_TO[k]));
        EXPECT_EQ(v().cOSC808_WBTU[k], part().TLWaves.afsTable(true, v().cOSC808_TU[k]));
    }
    // Non-numbers choose the lowest level.
    sVoiceII fresh{};
    // The record is new, with no table left from an earlier call, so a non-null pointer shows that
    // this call chose one in spite of the NaN.
    z()._OSC808_OneOsc(0, &fresh, 0, kNaN, kNaN);
    EXPECT_EQ(fresh.cOSC808_TU[0], 0);
    EXPECT_NE(fresh.cOSC808_WATU[0], nullptr);
}

TEST_F(ModuleTest, SubOscillatorWithoutAPeriodIsSilentAndFinite) {
    v().cTR808_OFFSET = 0.0f;
    for (int i = 0; i < 100; ++i) {
        z()._TR808(kSlot);
        // Silence here means a constant -1, which is pure DC with no tone in it.
        ASSERT_FLOAT_EQ(v().out[cTR808_OUT], -1.0f);
    }
    // With periods it sounds six squares at 1..6 times the period.
    const float period = 100.0f;
    float* full[6] = {&v().cTR808_1F, &v().cTR808_2F, &v().cTR808_3F,
                      &v().cTR808_4F, &v().cTR808_5F, &v().cTR808_6F};
    float* half[6] = {&v().cTR808_1H, &v().cTR808_2H, &v().cTR808_3H,
                      &v().cTR808_4H, &v().cTR808_5H, &v().cTR808_6H};
    for (int k = 0; k < 6; ++k) {
        *full[k] = period * (k + 1);
        *half[k] = period * (k + 1) * 0.5f;
    }
    std::vector<float> out;
    for (int i = 0; i < 6000; ++i) {
        z()._TR808(kSlot);
        out.push_back(v().out[cTR808_OUT]);
    }
    // This is 73.5 Hz, below the fundamentals of the other five squares, so only the slowest one
    // can supply it. The 6000 samples hold whole cycles of all six periods, from 60 of the
    // shortest to 10 of the longest.
    const double f = 44100.0 / 600.0; // the slowest square repeats every 600 samples
    EXPECT_GT(toneLevel(out, 0, out.size(), 44100.0 / period, 44100.0), 0.05);
    EXPECT_GT(toneLevel(out, 0, out.size(), f, 44100.0), 0.02);
}

// Converting a float outside the integer range is undefined in C++, so the modulation has to be
// bounded before it moves the phase. The phase is not reset between cases, so each starts where
// the last one ended.
TEST_F(ModuleTest, HugeOrNonNumberFmGivesAFinitePhase) {
    cook(part().cOSC2_FM_INP, static_cast<int32_t>(cOSC1_OUT));
    v().cOSC2_WT = wave(0, 300000);
    v().cOSC2_FRQ_II = 300000;
    for (float amount : {1e30f, -1e30f, kInf, kNaN}) {
        for (float input : {1.0f, kNaN, kInf, -kInf}) {
            v().cOSC2_FMA_II = amount;
            v().out[cOSC1_OUT] = input;
            z()._OSC2(kSlot);
            ASSERT_TRUE(std::isfinite(v().out[cOSC2_OUT])) << amount << " x " << input;
            ASSERT_LE(v().cOSC2_PHASE, 0x1ffffffu);
        }
    }
}

TEST_F(ModuleTest, NonNumbersAndInfinitiesEndAsSilenceNotOnTheBus) {
    cook(part().cAMP_INP, static_cast<int32_t>(cOSC1_OUT));
    cook(part().cCROSS_INP, static_cast<int32_t>(cZERO_OUT));
    cook(part().cAMP_L_INP, static_cast<int32_t>(cOSC2_OUT));
    cook(part().cAMP_R_INP, static_cast<int32_t>(cZERO_OUT));
    v().cAMP_VOL_II = 1.0f;
    v().cAMP_PAN_L_II = v().cAMP_PAN_R_II = 0.7f;
    v().cVOICE_ENVELOPE = v().cVOICE_DECAY = 1.0f;
    for (float bad : {kNaN, kInf, -kInf}) {
        std::memset(z().faLROut, 0, sizeof z().faLROut);
        v().out[cOSC1_OUT] = 0.5f;
        // Only the left direct input is bad, while the 0.5 on the main input would reach both
        // sides through the pans. The right side must be 0 too: the whole sample is dropped, not
        // just the affected channel.
        v().out[cOSC2_OUT] = bad; // a direct input
        z()._AMP(kSlot, 1);
        EXPECT_EQ(z().faLROut[0][0][0], 0.0f) << bad;
        EXPECT_EQ(z().faLROut[0][1][0], 0.0f) << bad;
    }
    // Filter 1 fed a non-number (and with a poisoned memory) recovers at once.
    cook(part().cFLT_INP, static_cast<int32_t>(cOSC1_OUT));
    for (int32_t type : {0, 3, 6, 7, 8, 9}) {
        cook(part().cFLT_TYP, type);
        v().cFLT_DRIVE_II = 1024.0f;
        v().cFLT_CUTOFF_II = 0.5f;
        v().cFLT_GAIN_II = 1.0f;
        v().cFLT_OLD1 = kNaN;
        v().cFLT_RESOINP = kInf;
        v().out[cOSC1_OUT] = kNaN;
        z()._FILTER1(kSlot);
        EXPECT_TRUE(std::isfinite(v().out[cFLT_OUT])) << "type " << type;
        v().out[cOSC1_OUT] = 0.5f;
        // A recursive filter feeds its memory back, so one surviving NaN would still be there
        // after these 64 good samples.
        for (int i = 0; i < 64; ++i) z()._FILTER1(kSlot);
        EXPECT_TRUE(std::isfinite(v().out[cFLT_OUT])) << "type " << type;
        EXPECT_TRUE(std::isfinite(v().cFLT_OLD1) && std::isfinite(v().cFLT_RESOINP)) << "type " << type;
    }
}

TEST_F(ModuleTest, InfiniteInputNeitherReachesTheOutputNorStaysInTheDcBlocker) {
    set({{kAmpInput, 55}, {339, 0}, {384, 0}, {385, 0}, {4400, 0.5f}});
    z()._ProcessModules();
    z().noteChannelOn(0, 0, kSlot, 60, 100, false);
    float inL[zoma::kBlockSize], inR[zoma::kBlockSize], l[zoma::kBlockSize], r[zoma::kBlockSize];
    float* in[2] = {inL, inR};
    float* out[2] = {l, r};
    // The finite value comes last on purpose. It goes through the same sounding voice straight
    // after the infinite and NaN blocks, so it is heard only if neither stayed in the voice's
    // memory.
    for (float bad : {kInf, kNaN, 1.0f}) {
        for (int j = 0; j < zoma::kBlockSize; ++j) inL[j] = inR[j] = bad;
        z().processZOMA(in, out);
        for (int j = 0; j < zoma::kBlockSize; ++j)
            ASSERT_TRUE(std::isfinite(l[j]) && std::isfinite(r[j])) << bad;
        EXPECT_TRUE(std::isfinite(v().cAC_Z1)) << bad;
    }
    EXPECT_NE(l[zoma::kBlockSize - 1], 0.0f); // a finite input sounds again at once
}
