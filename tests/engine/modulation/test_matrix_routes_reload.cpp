// The routes the render thread keeps between ticks are cooked again only when a slot field
// changed. Whatever changed, in whichever slot and to whichever bits, the kept routes must then
// equal routes read fresh from the part; a part that did not change keeps its bound routes.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/CModMatrix.h"

namespace {

// A part with the first `slots` slots routed: LFO 1 onto the cutoff, multiplying mixer level 2.
std::unique_ptr<sPartValues> routedPart(int slots) {
    auto part = std::make_unique<sPartValues>();
    for (int k = 0; k < slots; ++k) {
        part->cMX_SOURCE[k] = ZOMA_VOICEI_INDEX(cLFO1_I);
        part->cMX_ADEST[k] = ZOMA_VOICEI_INDEX(cFLT_CUTOFF);
        part->cMX_MDEST[k] = ZOMA_VOICEI_INDEX(cMIX2_LEVEL);
        part->cMX_OFFSET[k] = 1.0f;
    }
    return part;
}

void expectSameRoutes(const CModMatrix::MXRoutes& kept, const CModMatrix::MXRoutes& fresh) {
    ASSERT_EQ(kept.count, fresh.count);
    EXPECT_EQ(kept.inRange, fresh.inRange);
    EXPECT_EQ(kept.program, fresh.program);
    for (int n = 0; n < kept.count; ++n) {
        SCOPED_TRACE(n);
        const CModMatrix::MXRoute &a = kept.route[n], &b = fresh.route[n];
        EXPECT_EQ(a.slot, b.slot);
        EXPECT_EQ(a.source, b.source);
        EXPECT_EQ(a.add, b.add);
        EXPECT_EQ(a.multiply, b.multiply);
        EXPECT_EQ(std::bit_cast<uint32_t>(a.offset), std::bit_cast<uint32_t>(b.offset));
    }
    ASSERT_EQ(kept.full.stepCount, fresh.full.stepCount);
    for (int n = 0; n < kept.full.stepCount; ++n) {
        EXPECT_EQ(kept.full.step[n].source, fresh.full.step[n].source);
        EXPECT_EQ(kept.full.step[n].target, fresh.full.step[n].target);
        EXPECT_EQ(std::bit_cast<uint32_t>(kept.full.step[n].offset),
                  std::bit_cast<uint32_t>(fresh.full.step[n].offset));
    }
}

enum class Field { Source, Add, Multiply, Offset };

struct Change {
    const char* what;
    Field field;
    int slot;
    float value; // an offset, or a field position
};

const Change kChanges[] = {
    {"a source switched off in the first slot", Field::Source, 0, 0.0f},
    {"a source set in the last slot", Field::Source, 103, float(ZOMA_VOICEI_INDEX(cLFO2_I))},
    {"another add target", Field::Add, 40, float(ZOMA_VOICEI_INDEX(cFLT_RESON))},
    {"another multiply target", Field::Multiply, 7, float(ZOMA_VOICEI_INDEX(cMIX3_LEVEL))},
    {"an add target outside the voice record", Field::Add, 9, float(zoma::kVoiceIFieldCount)},
    {"an offset of another value", Field::Offset, 63, 0.5f},
    {"an offset of 1 becoming 1 plus one step", Field::Offset, 12, std::nextafter(1.0f, 2.0f)},
    {"a zero offset becoming negative zero", Field::Offset, 103, -0.0f},
    {"an offset becoming a NaN", Field::Offset, 50, std::numeric_limits<float>::quiet_NaN()},
};

TEST(MatrixRoutesReload, EveryKindOfSlotChangeReachesTheKeptRoutes) {
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.what);
        auto part = routedPart(c.field == Field::Source && c.slot == 103 ? 103 : 104);
        if (c.value == 0.0f && std::signbit(c.value)) part->cMX_OFFSET[c.slot] = 0.0f;
        auto kept = std::make_unique<CModMatrix::MXRoutes>();
        CModMatrix::MXLoadRoutes(*part, *kept);
        const float amounts[zoma::kNumMatrixSlots] = {};
        CModMatrix::MXBindAmounts(*kept, amounts);
        ASSERT_TRUE(kept->bound);

        switch (c.field) {
        case Field::Source:
            part->cMX_SOURCE[c.slot] = static_cast<int32_t>(c.value);
            break;
        case Field::Add:
            part->cMX_ADEST[c.slot] = static_cast<int32_t>(c.value);
            break;
        case Field::Multiply:
            part->cMX_MDEST[c.slot] = static_cast<int32_t>(c.value);
            break;
        case Field::Offset:
            part->cMX_OFFSET[c.slot] = c.value;
            break;
        }
        CModMatrix::MXLoadRoutes(*part, *kept);
        EXPECT_FALSE(kept->bound) << "the changed routes must be bound again";
        auto fresh = std::make_unique<CModMatrix::MXRoutes>();
        CModMatrix::MXLoadRoutes(*part, *fresh);
        expectSameRoutes(*kept, *fresh);
    }
}

TEST(MatrixRoutesReload, AnUnchangedPartKeepsItsBoundRoutes) {
    auto part = routedPart(104);
    auto routes = std::make_unique<CModMatrix::MXRoutes>();
    CModMatrix::MXLoadRoutes(*part, *routes);
    float amounts[zoma::kNumMatrixSlots] = {};
    amounts[5] = 0.25f;
    CModMatrix::MXBindAmounts(*routes, amounts);
    const uint64_t version = routes->amountsVersion;
    for (int tick = 0; tick < 3; ++tick) {
        CModMatrix::MXLoadRoutes(*part, *routes);
        CModMatrix::MXBindAmounts(*routes, amounts);
        EXPECT_TRUE(routes->bound);
        EXPECT_EQ(routes->amountsVersion, version);
    }
    // One amount's bits change (negative zero for zero): a new version, bound to the new value.
    amounts[9] = -0.0f;
    CModMatrix::MXBindAmounts(*routes, amounts);
    EXPECT_EQ(routes->amountsVersion, version + 1);
    EXPECT_EQ(routes->boundAmounts[9], std::bit_cast<uint32_t>(-0.0f));
}

// The matrix as defined, slot by slot (no level multipliers are written here).
void plainSlots(sVoiceI& v, const sPartValues& part, const float* amounts) {
    float* f = reinterpret_cast<float*>(&v);
    for (int k = 0; k < zoma::kNumMatrixSlots; ++k) {
        if (part.cMX_SOURCE[k] == 0) continue;
        const float x = amounts[k] * f[part.cMX_SOURCE[k]] + part.cMX_OFFSET[k];
        if (part.cMX_ADEST[k] != ZOMA_VOICEI_INDEX(cMX_DESTWASTE_I)) f[part.cMX_ADEST[k]] += x;
        if (part.cMX_MDEST[k] != ZOMA_VOICEI_INDEX(cZERO_I)) f[part.cMX_MDEST[k]] *= x;
    }
}

TEST(MatrixRoutesReload, SignedZerosSumAsInThePlainMatrix) {
    // Every mix of a shared target's sign of zero, a zero offset's sign and a product of either
    // sign: the cooked program (which may leave a zero offset out) must give the plain sums.
    const float seeds[] = {0.0f, -0.0f, 1.0f};
    const float offsets[] = {0.0f, -0.0f, 0.5f};
    const float sources[] = {0.0f, -0.0f, 2.0f};
    const int32_t targets[] = {
        ZOMA_VOICEI_INDEX(cFLT_RESON),   ZOMA_VOICEI_INDEX(cFLT2_RESON), ZOMA_VOICEI_INDEX(cWG_CUTOFF),
        ZOMA_VOICEI_INDEX(cWG_FEEDBACK), ZOMA_VOICEI_INDEX(cFF1_FRQ),    ZOMA_VOICEI_INDEX(cFF2_FRQ),
        ZOMA_VOICEI_INDEX(cFF3_FRQ),     ZOMA_VOICEI_INDEX(cFF1_RESON),  ZOMA_VOICEI_INDEX(cFF2_RESON)};
    const int32_t sourceFields[] = {ZOMA_VOICEI_INDEX(cLFO1_I), ZOMA_VOICEI_INDEX(cLFO2_I),
                                    ZOMA_VOICEI_INDEX(cLFO3_I)};
    for (float amount : {1.0f, -1.0f}) {
        SCOPED_TRACE(amount);
        auto part = std::make_unique<sPartValues>();
        float amounts[zoma::kNumMatrixSlots] = {};
        sVoiceI voice{};
        float* f = reinterpret_cast<float*>(&voice);
        int slot = 0;
        for (int t = 0; t < 9; ++t) {
            f[targets[t]] = seeds[t % 3];
            const int s = t / 3;
            f[sourceFields[s]] = sources[s];
            for (float offset : offsets) {
                part->cMX_SOURCE[slot] = sourceFields[s];
                part->cMX_ADEST[slot] = targets[t];
                part->cMX_MDEST[slot] = ZOMA_VOICEI_INDEX(cZERO_I);
                part->cMX_OFFSET[slot] = offset;
                amounts[slot] = amount;
                ++slot;
            }
        }
        // Single steps on a target too: the first three targets again from their own slots with
        // only a zero offset, so that some targets have exactly one (seeded) step.
        auto single = std::make_unique<sPartValues>(*part);
        for (int k = 0; k < slot; ++k)
            if (k % 3 != 0) single->cMX_SOURCE[k] = 0;

        for (const sPartValues* pv : {part.get(), single.get()}) {
            const std::vector<uint8_t> uniform(zoma::kVoiceIFieldCount, 1);
            auto routes = std::make_unique<CModMatrix::MXRoutes>();
            CModMatrix::MXLoadRoutes(*pv, *routes);
            CModMatrix::MXBindAmounts(*routes, amounts, &voice, uniform.data());
            ASSERT_TRUE(routes->program);
            sVoiceI expected = voice;
            plainSlots(expected, *pv, amounts);
            sVoiceI batch[CModMatrix::kBatch] = {voice, voice, voice, voice};
            sVoiceI* pointers[CModMatrix::kBatch] = {&batch[0], &batch[1], &batch[2], &batch[3]};
            for (int count : {1, CModMatrix::kBatch}) {
                CModMatrix::MXApply(pointers, count, *routes, true);
                for (int t = 0; t < 9; ++t)
                    EXPECT_EQ(std::bit_cast<uint32_t>(reinterpret_cast<const float*>(&batch[0])[targets[t]]),
                              std::bit_cast<uint32_t>(reinterpret_cast<const float*>(&expected)[targets[t]]))
                        << "target " << t << ", batch of " << count;
                batch[0] = voice;
            }
        }
    }
}

} // namespace
