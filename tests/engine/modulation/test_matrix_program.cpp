// The matrix's cooked program against the plain definition of the matrix: every slot with a
// source, in number order, adds amount x source + offset to its add target and multiplies its
// multiply target by it (the scratch targets take nothing). The program reorders the steps by
// target, keeps targets in registers and leaves out steps that provably change nothing, so its
// result must equal the plain one bit for bit, whatever the slots and the voice hold.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/CModMatrix.h"

namespace {

constexpr int kFields = zoma::kVoiceIFieldCount;
constexpr int32_t kAddScratch = ZOMA_VOICEI_INDEX(cMX_DESTWASTE_I);
constexpr int32_t kMulScratch = ZOMA_VOICEI_INDEX(cZERO_I);

float& field(sVoiceI& v, int32_t index) {
    return reinterpret_cast<float*>(&v)[index];
}

// The matrix as defined, slot by slot, then the level multipliers (an empty routes record
// applies only those).
void plainMatrix(sVoiceI& v, const sPartValues& part, const float* amounts) {
    v.cZERO_I = v.cMX_DESTWASTE_I = 0.0f;
    for (int k = 0; k < zoma::kNumMatrixSlots; ++k) {
        if (part.cMX_SOURCE[k] == 0) continue;
        const float x = amounts[k] * field(v, part.cMX_SOURCE[k]) + part.cMX_OFFSET[k];
        if (part.cMX_ADEST[k] != kAddScratch) field(v, part.cMX_ADEST[k]) += x;
        if (part.cMX_MDEST[k] != kMulScratch) field(v, part.cMX_MDEST[k]) *= x;
    }
    CModMatrix::MXApply(v, CModMatrix::MXRoutes{});
}

// Cooks slot k from source s and column d with a raw knob value, as an edit would.
float cookSlot(sPartValues& part, int k, unsigned s, unsigned d, float raw) {
    part.cMX_SOURCE[k] = CModMatrix::iaMX_Source[s][d];
    part.cMX_ADEST[k] = CModMatrix::iaMX_ADest[d][s];
    part.cMX_MDEST[k] = CModMatrix::iaMX_MDest[d][s];
    float offset = CModMatrix::faMX_Offset[d][s];
    const float amount = CModMatrix::faMX_Func[d][s](raw * 128.0f, nullptr, &offset);
    part.cMX_OFFSET[k] = offset;
    return amount;
}

void setMultipliersToUnity(sVoiceI& v) {
    for (int32_t k = ZOMA_VOICEI_INDEX(cMIX1_LEVEL_I); k <= ZOMA_VOICEI_INDEX(cLFO4_LEVEL_I); ++k)
        field(v, k) = 1.0f;
}

bool sameBits(const sVoiceI& a, const sVoiceI& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class MatrixProgramTest : public ::testing::Test {
protected:
    // A random patch: most slots centred (the resting amount a law gives, the case the program
    // leaves out), some anywhere, some at the ends; now and then the smoothing's rest value.
    void randomPatch(int slots) {
        part = std::make_unique<sPartValues>();
        std::uniform_int_distribution<int> slot(0, zoma::kNumMatrixSlots - 1);
        std::uniform_int_distribution<unsigned> source(1, CModMatrix::kNumSources - 1);
        std::uniform_int_distribution<unsigned> column(0, CModMatrix::kNumColumns - 1);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (float& a : amounts) a = 0.0f;
        for (int n = 0; n < slots; ++n) {
            const int k = slot(rng);
            const float pick = unit(rng);
            const float raw = pick < 0.6f ? 0.5f : pick < 0.8f ? unit(rng) : pick < 0.9f ? 1.0f : 0.0f;
            amounts[k] = cookSlot(*part, k, source(rng), column(rng), raw);
            if (unit(rng) < 0.2f) amounts[k] += 1e-12f;
        }
    }

    // A voice with zeros, small and ordinary values, and now and then a large or non-finite one.
    sVoiceI randomVoice() {
        sVoiceI v{};
        std::uniform_real_distribution<float> unit(0.0f, 1.0f), value(-2.0f, 2.0f);
        for (int i = 0; i < kFields; ++i) {
            const float pick = unit(rng);
            field(v, i) = pick < 0.2f    ? 0.0f
                          : pick < 0.25f ? value(rng) * 1e-9f
                          : pick < 0.97f ? value(rng)
                          : pick < 0.99f ? value(rng) * 1e6f
                                         : std::nanf("");
        }
        // The level multipliers sit near unity as the preparation leaves them.
        for (int32_t k = ZOMA_VOICEI_INDEX(cMIX1_LEVEL_I); k <= ZOMA_VOICEI_INDEX(cLFO4_LEVEL_I); ++k)
            field(v, k) = unit(rng) < 0.7f ? 1.0f : 1.0f + value(rng) * 0.25f;
        return v;
    }

    std::mt19937 rng{20261217};
    std::unique_ptr<sPartValues> part;
    float amounts[zoma::kNumMatrixSlots] = {};
};

TEST_F(MatrixProgramTest, ProgramEqualsThePlainMatrixBitForBit) {
    int leftOut = 0;
    for (int patch = 0; patch < 60; ++patch) {
        SCOPED_TRACE(patch);
        randomPatch(patch % 3 == 0 ? 104 : 1 + patch % 40);
        // The reference voice and another voice of the part: they share only the fields the
        // mask calls uniform.
        sVoiceI reference = randomVoice();
        sVoiceI other = reference;
        std::vector<uint8_t> uniform(kFields, 1);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int i = 0; i < kFields; ++i)
            if (unit(rng) < 0.3f) {
                uniform[i] = 0;
                sVoiceI fresh = randomVoice();
                field(other, i) = field(fresh, i);
            }

        // Both voices as they come, and with their level multipliers at unity as the voice
        // preparation leaves them (the case where only the written multipliers are looked at).
        for (const bool atUnity : {false, true}) {
            if (atUnity) {
                setMultipliersToUnity(reference);
                setMultipliersToUnity(other);
            }
            auto routes = std::make_unique<CModMatrix::MXRoutes>();
            CModMatrix::MXLoadRoutes(*part, *routes);
            CModMatrix::MXBindAmounts(*routes, amounts, &reference, uniform.data());
            if (routes->skipping) leftOut += routes->full.stepCount - routes->active.stepCount;
            for (const sVoiceI& start : {reference, other}) {
                sVoiceI expected = start;
                sVoiceI actual = expected;
                plainMatrix(expected, *part, amounts);
                CModMatrix::MXApply(actual, *routes, atUnity);
                ASSERT_TRUE(sameBits(actual, expected)) << "multipliers at unity: " << atUnity;
            }
        }
    }
    EXPECT_GT(leftOut, 100) << "the patches exercise the left-out steps";
}

TEST_F(MatrixProgramTest, BatchGivesEachVoiceItsOwnResult) {
    // Batches of one to four voices of a part, mixing voices whose quiet sources hold (the
    // shorter program) with voices whose do not (the full one).
    const std::vector<uint8_t> uniform(kFields, 1);
    for (int patch = 0; patch < 40; ++patch) {
        SCOPED_TRACE(patch);
        randomPatch(patch % 2 == 0 ? 104 : 1 + patch % 30);
        // Resting amounts everywhere but a few slots, so that most steps can be left out.
        for (float& a : amounts)
            if (std::fabs(a) < 1e-6f) a = 2e-12f;
        sVoiceI reference = randomVoice();
        setMultipliersToUnity(reference);
        auto routes = std::make_unique<CModMatrix::MXRoutes>();
        CModMatrix::MXLoadRoutes(*part, *routes);
        CModMatrix::MXBindAmounts(*routes, amounts, &reference, uniform.data());

        const int count = 1 + patch % CModMatrix::kBatch;
        std::vector<sVoiceI> expected(count, reference), actual;
        for (int k = 0; k < count; ++k) {
            sVoiceI& v = expected[k];
            // Every other voice takes a large value on each quiet source, or a value past every
            // bound on one of them (a source, never a target, so the targets stay shared).
            if (k == 1)
                for (int n = 0; n < routes->quietCount; ++n) field(v, routes->quietSource[n]) = 1000.0f;
            if (k == 3 && routes->quietCount > 0) {
                const float beyond[] = {std::nanf(""), INFINITY, -INFINITY, -1e30f};
                field(v, routes->quietSource[patch % routes->quietCount]) = beyond[patch / 4 % 4];
            }
        }
        actual = expected;
        std::vector<sVoiceI*> batch;
        for (sVoiceI& v : actual) batch.push_back(&v);
        for (int k = 0; k < count; ++k) plainMatrix(expected[k], *part, amounts);
        CModMatrix::MXApply(batch.data(), count, *routes, true);
        for (int k = 0; k < count; ++k) ASSERT_TRUE(sameBits(actual[k], expected[k])) << "voice " << k;
    }
}

TEST_F(MatrixProgramTest, SlotReadingAnotherSlotsTargetRunsInSlotOrder) {
    part = std::make_unique<sPartValues>();
    // Slot 3 adds LFO 1 to the cutoff; slot 7 reads the cutoff and multiplies the volume by it;
    // slot 9 adds to the cutoff again afterwards.
    const int32_t cutoff = ZOMA_VOICEI_INDEX(cFLT_CUTOFF), volume = ZOMA_VOICEI_INDEX(cAMP_VOL);
    part->cMX_SOURCE[3] = ZOMA_VOICEI_INDEX(cLFO1_I);
    part->cMX_ADEST[3] = cutoff;
    part->cMX_MDEST[3] = kMulScratch;
    part->cMX_SOURCE[7] = cutoff;
    part->cMX_ADEST[7] = kAddScratch;
    part->cMX_MDEST[7] = volume;
    part->cMX_SOURCE[9] = ZOMA_VOICEI_INDEX(cLFO2_I);
    part->cMX_ADEST[9] = cutoff;
    part->cMX_MDEST[9] = kMulScratch;
    amounts[3] = amounts[7] = amounts[9] = 1.0f;
    sVoiceI v{};
    setMultipliersToUnity(v);
    v.cFLT_CUTOFF = 0.25f;
    v.cLFO1_I = 0.5f;
    v.cLFO2_I = 0.125f;
    v.cAMP_VOL = 1.0f;

    auto routes = std::make_unique<CModMatrix::MXRoutes>();
    CModMatrix::MXLoadRoutes(*part, *routes);
    CModMatrix::MXBindAmounts(*routes, amounts);
    sVoiceI actual = v;
    CModMatrix::MXApply(actual, *routes);
    EXPECT_EQ(actual.cAMP_VOL, 0.75f) << "slot 7 sees slot 3's cutoff, not slot 9's";
    EXPECT_EQ(actual.cFLT_CUTOFF, 0.875f);
}

TEST_F(MatrixProgramTest, KeptRoutesFollowEveryChangeOfTheSlotsAmountsAndVoices) {
    // One routes record reloaded and rebound every tick, as the render thread keeps it: each
    // tick changes one slot field, one amount, the reference voice, or nothing.
    auto routes = std::make_unique<CModMatrix::MXRoutes>();
    const std::vector<uint8_t> uniform(kFields, 1);
    randomPatch(104);
    sVoiceI voice = randomVoice();
    std::uniform_int_distribution<int> slot(0, zoma::kNumMatrixSlots - 1);
    for (int tick = 0; tick < 80; ++tick) {
        SCOPED_TRACE(tick);
        const int k = slot(rng);
        switch (tick % 7) {
        case 0:
            part->cMX_SOURCE[k] = part->cMX_SOURCE[k] == 0 ? ZOMA_VOICEI_INDEX(cLFO3_I) : 0;
            break;
        case 1:
            part->cMX_ADEST[k] = ZOMA_VOICEI_INDEX(cFLT_RESON);
            break;
        case 2:
            part->cMX_MDEST[k] = ZOMA_VOICEI_INDEX(cMIX2_LEVEL);
            break;
        case 3:
            part->cMX_OFFSET[k] += 0.5f;
            break;
        case 4:
            amounts[k] = amounts[k] == 0.75f ? 2e-12f : 0.75f;
            break;
        case 5:
            voice = randomVoice(); // other values on the targets the program may leave out
            break;
        default:
            break;
        }
        CModMatrix::MXLoadRoutes(*part, *routes);
        CModMatrix::MXBindAmounts(*routes, amounts, &voice, uniform.data());
        sVoiceI expected = voice, actual = voice;
        plainMatrix(expected, *part, amounts);
        CModMatrix::MXApply(actual, *routes);
        ASSERT_TRUE(sameBits(actual, expected));
    }
}

} // namespace
