// The voices of one part render together (their feedback loops side by side); every sample must be
// the one the voices give when they render one after the other.

#include <cstring>

#include "FmFixture.h"
#include "models/fm/CoreKernels.h"
#include "support/AllocationCounter.h"

using namespace fmtest;

namespace {

struct Case {
    const char* name;
    uint32_t core; // the core in use: 0 hi-res, 1 Mark I, 2 the coarse log core
    int algorithm; // 0..31
    int feedback;  // 0..7
    int voices;
    int silentOp = 0; // an operator (1..6) whose level is 0 in every voice; 0: none
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// A voice with every operator sounding, moving gains (envelopes, velocity, tremolo) and pitches
// (vibrato, detune), so the lanes of a group differ in everything a voice owns.
Record movingVoice(int algorithm, int feedback, int silentOp = 0) {
    Record r;
    r.b[kAlgorithm] = static_cast<uint8_t>(algorithm);
    r.b[kFeedback] = static_cast<uint8_t>(feedback);
    for (int k = 1; k <= 6; ++k) {
        r.on(k, 70 + 5 * k);
        uint8_t* o = r.op(k);
        o[kOpCoarse] = static_cast<uint8_t>(k);
        o[kOpDetune] = static_cast<uint8_t>(3 + k);
        o[kOpRates + 1] = static_cast<uint8_t>(30 + 6 * k);
        o[kOpLevels + 1] = 60;
        o[kOpRates + 3] = static_cast<uint8_t>(40 + 8 * k);
        o[kOpVelocitySens] = static_cast<uint8_t>(k);
        o[kOpAmpModSens] = static_cast<uint8_t>(k & 3);
    }
    r.b[kLfoSpeed] = 70;
    r.b[kLfoAmpDepth] = 40;
    r.b[kLfoPitchDepth] = 15;
    r.b[kPitchModSens] = 4;
    if (silentOp != 0) r.op(silentOp)[kOpOutputLevel] = 0;
    return r;
}

// Plays the same notes on a part, its slots scattered over the bank, and returns every row of
// every block. `together`: the part's slots render through renderMany, else one after the other.
std::vector<float> play(const Case& c, bool together) {
    Part part;
    const Record r = movingVoice(c.algorithm, c.feedback, c.silentOp);
    part.engine->setDirectProgramFromData(r.b);
    part.engine->engineType = c.core;
    std::vector<int> slots;
    for (int v = 0; v < c.voices; ++v) {
        const int slot = (v * 53 + 7) % Bank::kVoices;
        slots.push_back(slot);
        part.start(30 + (v * 11) % 70, 30 + (v * 17) % 98, slot, 0.07f * static_cast<float>(v % 5));
        fm::Modulations& m = part.bank->modulations(slot);
        m.bend = 8192 + 40 * (v - c.voices / 2);
        m.pressure = (v * 23) % 128;
        m.modwheel_cc = (v * 31) % 128;
    }
    // A slot that plays nothing, listed with the others.
    slots.push_back((c.voices * 53 + 7) % Bank::kVoices);
    std::vector<float> out;
    for (int block = 0; block < 500; ++block) {
        if (block == 120 && c.voices > 2) part.start(64, 90, slots[1]); // a new note on a sounding slot
        if (block == 200)
            for (int v = 0; v < c.voices; v += 2) part.release(slots[static_cast<std::size_t>(v)]);
        if (block == 320)
            for (int v = 1; v < c.voices; v += 2) part.release(slots[static_cast<std::size_t>(v)]);
        part.engine->processBlock();
        if (together)
            part.bank->renderMany(slots.data(), static_cast<int>(slots.size()), *part.engine);
        else
            for (int slot : slots) part.bank->render(slot, *part.engine);
        for (int slot : slots) {
            const float* row = part.bank->rows(slot).out;
            out.insert(out.end(), row, row + kBlock);
        }
    }
    return out;
}

class FmMany : public ::testing::TestWithParam<Case> {};

TEST_P(FmMany, VoicesRenderedTogetherGiveTheSamplesOfVoicesRenderedOneByOne) {
    const std::vector<float> together = play(GetParam(), true);
    const std::vector<float> alone = play(GetParam(), false);
    ASSERT_EQ(together.size(), alone.size());
    EXPECT_GT(rms(alone), 0.001);
    EXPECT_TRUE(allFinite(together));
    EXPECT_EQ(std::memcmp(together.data(), alone.data(), alone.size() * sizeof(float)), 0);
}

// Every loop shape (one operator at each core's own shift, algorithm 32's shift, the Mark I
// two- and three-operator loops), no feedback, group sizes from one voice to several groups with a
// part-filled last one, and operators silent in every voice (a modulator whose bus is then empty,
// a feedback operator, a carrier that adds).
INSTANTIATE_TEST_SUITE_P(
    LoopsAndGroups, FmMany,
    ::testing::Values(Case{"MarkI_alg5_fb6_x8", 1, 4, 6, 8}, Case{"MarkI_alg5_fb6_x1", 1, 4, 6, 1},
                      Case{"MarkI_alg1_fb7_x11", 1, 0, 7, 11}, Case{"MarkI_alg32_fb5_x20", 1, 31, 5, 20},
                      Case{"MarkI_alg6_fb4_x9", 1, 5, 4, 9}, Case{"MarkI_alg4_fb7_x17", 1, 3, 7, 17},
                      Case{"MarkI_alg2_fb0_x8", 1, 1, 0, 8}, Case{"HiRes_alg5_fb6_x8", 0, 4, 6, 8},
                      Case{"HiRes_alg4_fb7_x13", 0, 3, 7, 13}, Case{"HiRes_alg32_fb3_x3", 0, 31, 3, 3},
                      Case{"Opl_alg6_fb5_x10", 2, 5, 5, 10}, Case{"Opl_alg1_fb6_x8", 2, 0, 6, 8},
                      Case{"MarkI_alg18_fb7_x128", 1, 17, 7, 127},
                      Case{"MarkI_alg5_fb6_x8_op2off", 1, 4, 6, 8, 2},
                      Case{"MarkI_alg5_fb6_x12_op6off", 1, 4, 6, 12, 6},
                      Case{"HiRes_alg1_fb5_x9_op4off", 0, 0, 5, 9, 4},
                      Case{"HiRes_alg22_fb7_x16_op1off", 0, 21, 7, 16, 1}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The lanes exist in the generic and in the AVX2 loops: both give the one-by-one samples.
TEST(FmMany, TheGenericLanesGiveTheSamplesToo) {
    fm::kernels::useWide(false);
    for (const Case& c : {Case{"MarkI", 1, 4, 6, 9}, Case{"HiRes", 0, 0, 7, 9}}) {
        const std::vector<float> together = play(c, true);
        const std::vector<float> alone = play(c, false);
        EXPECT_GT(rms(alone), 0.001) << c.name;
        EXPECT_EQ(std::memcmp(together.data(), alone.data(), alone.size() * sizeof(float)), 0) << c.name;
    }
    fm::kernels::useWide(true);
}

// Each algorithm's routing is compiled into a lane render of its own, with its feedback loop running
// and without: every one, in either core and either build of the loops, gives the one-by-one samples.
struct Build {
    const char* name;
    uint32_t core;
    bool wide; // where the processor lacks AVX2 the generic loops run in its place
};

void PrintTo(const Build& b, std::ostream* os) {
    *os << b.name;
}

class FmEveryAlgorithm : public ::testing::TestWithParam<Build> {
protected:
    void TearDown() override { fm::kernels::useWide(true); }
};

TEST_P(FmEveryAlgorithm, EightVoicesInLanesGiveTheSamplesOfVoicesRenderedOneByOne) {
    fm::kernels::useWide(GetParam().wide);
    for (int algorithm = 0; algorithm < 32; ++algorithm) {
        for (int feedback : {0, 1 + algorithm % 7}) {
            const Case c{"", GetParam().core, algorithm, feedback, 8};
            const std::vector<float> together = play(c, true);
            const std::vector<float> alone = play(c, false);
            ASSERT_EQ(together.size(), alone.size());
            EXPECT_GT(rms(alone), 0.001) << "algorithm " << algorithm + 1 << " feedback " << feedback;
            EXPECT_EQ(std::memcmp(together.data(), alone.data(), alone.size() * sizeof(float)), 0)
                << "algorithm " << algorithm + 1 << " feedback " << feedback;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CoresAndBuilds, FmEveryAlgorithm,
                         ::testing::Values(Build{"MarkI_generic", 1, false}, Build{"MarkI_wide", 1, true},
                                           Build{"HiRes_generic", 0, false}, Build{"HiRes_wide", 0, true}),
                         [](const ::testing::TestParamInfo<Build>& info) {
                             return std::string(info.param.name);
                         });

TEST(FmMany, ASlotListedTwiceRendersTwiceInOrder) {
    Part a, b;
    const Record r = movingVoice(4, 6);
    for (Part* p : {&a, &b}) {
        p->engine->setDirectProgramFromData(r.b);
        for (int slot = 0; slot < 4; ++slot) p->start(50 + 5 * slot, 100, slot);
    }
    const int slots[] = {0, 1, 2, 1, 3};
    for (int block = 0; block < 50; ++block) {
        a.engine->processBlock();
        b.engine->processBlock();
        a.bank->renderMany(slots, 5, *a.engine);
        for (int slot : slots) b.bank->render(slot, *b.engine);
        for (int slot = 0; slot < 4; ++slot)
            ASSERT_EQ(std::memcmp(a.bank->rows(slot).out, b.bank->rows(slot).out, sizeof(float) * kBlock), 0)
                << "block " << block << " slot " << slot;
    }
    EXPECT_GT(rms(std::vector<float>(a.bank->rows(1).out, a.bank->rows(1).out + kBlock)), 0.001);
}

TEST(FmMany, OneHundredTwentyEightVoicesRenderedTogetherAllocateNothing) {
    Part part;
    part.engine->setCurrentProgram(0);
    int slots[Bank::kVoices];
    for (int slot = 0; slot < Bank::kVoices; ++slot) slots[slot] = slot;
    part.start(60, 100, 0);
    part.engine->processBlock();
    part.bank->renderMany(slots, 1, *part.engine); // first touch of everything outside the count
    long allocations = 0;
    {
        zoma::testing::CountAllocations counter;
        for (int slot = 0; slot < Bank::kVoices; ++slot) part.start(36 + slot % 60, 100, slot);
        for (int block = 0; block < 16; ++block) {
            part.engine->processBlock();
            part.bank->renderMany(slots, Bank::kVoices, *part.engine);
        }
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
}

} // namespace
