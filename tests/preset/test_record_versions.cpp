// Records of older versions, made by hand: each version gate reads what that version stored and
// gives the rest its defaults.

#include "preset/HandMadeRecords.h"

#include "core/params/VoiceIds.h"
#include "engine/CModMatrix.h"

using namespace zoma::test;
using namespace zoma::params;

namespace {
constexpr int kGlyphoModelItem = 173;
constexpr int kAmountItemSlot91 = 91;
} // namespace

class VersionTest : public RecordTest {
protected:
    // Loads the record into a fresh engine; its sounding bank then holds the record.
    std::unique_ptr<CEngine> loaded(const Bytes& record) {
        auto other = freshEngine();
        EXPECT_TRUE(other->loadPresetFromNSData(record, "old"));
        return other;
    }
};

TEST_F(VersionTest, OuterVersion307RenumbersTheMacroOscillatorModel_308KeepsIt) {
    engine->m_ZOMA.setValue(kGlyphoEngine, 0.2f);
    struct Case {
        int o;
        float want;
    };
    for (Case c : {Case{307, 15.0f * 0.2f + 8.1f}, Case{308, 0.2f}}) {
        ChunkOptions options;
        options.o = c.o;
        auto other = loaded(handMadeRecord(*engine, options));
        EXPECT_FLOAT_EQ(other->m_ZOMA.getValue(kGlyphoEngine), c.want) << "outer version " << c.o;
    }
}

TEST_F(VersionTest, Version299Reads92MatrixSlotsAndRoutesTheWavetableSlots) {
    ChunkOptions options;
    options.v = 299;
    options.o = 302;
    options.amount = [](int slot, float a) { return slot == kAmountItemSlot91 ? 0.8125f : a; };
    options.megSegments = 7; // stored after the matrix: read only when the matrix was 92 slots long
    auto other = loaded(handMadeRecord(*engine, options));
    CEngineZOMA& y = other->m_ZOMA;
    EXPECT_EQ(y.getValue(kMatrixAmount + 91), 0.8125f);
    EXPECT_EQ(y.p[y.editedPart()].cENV_SEGMENTS, 7);
    // Slots 92-103 get amount 0.5 and the wavetable oscillators' routings.
    const int sources[12] = {9, 7, 10, 28, 6, 11, 9, 7, 10, 28, 6, 11};
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(y.getValue(kMatrixAmount + 92 + k), 0.5f) << k;
        EXPECT_EQ(y.getValue(kMatrixSource + 92 + k), static_cast<float>(sources[k])) << k;
        EXPECT_EQ(y.getValue(kMatrixDestination + 92 + k),
                  static_cast<float>(CModMatrix::MXDefaultColumn(92 + k)));
    }
    EXPECT_EQ(y.getValue(kGlyphoNote), 0.5f);
    EXPECT_EQ(y.getValue(kGlyphoDecay), 0.5f);
    // The model of a record without one: 15 x 0 + 8.1.
    EXPECT_FLOAT_EQ(y.getValue(kGlyphoEngine), 8.1f);
}

TEST_F(VersionTest, Version300Reads98MatrixSlots) {
    ChunkOptions options;
    options.v = 300;
    options.o = 302;
    options.megSegments = 9;
    options.amount = [](int slot, float a) { return slot == 97 ? 0.6875f : a; };
    auto other = loaded(handMadeRecord(*engine, options));
    CEngineZOMA& y = other->m_ZOMA;
    EXPECT_EQ(y.getValue(kMatrixAmount + 97), 0.6875f);
    EXPECT_EQ(y.p[y.editedPart()].cENV_SEGMENTS, 9);
    EXPECT_EQ(y.getValue(kMatrixSource + 98), 9.0f);
    EXPECT_EQ(y.getValue(kMatrixSource + 103), 11.0f);
}

TEST_F(VersionTest, OlderVersionsDefaultWhatTheyLack) {
    engine->m_ZOMA.setValue(kRmMode, 1.0f);
    engine->m_ZOMA.setValue(kMasterCoarse, 0.25f);
    struct Case {
        int v;
        float rm, coarse, unison;
    };
    // Before 201 the voices a key starts are 1, not the 0 that would leave the instrument silent.
    for (Case c : {Case{201, 0.0f, 0.25f, -1.0f}, Case{150, 0.0f, 0.5f, 1.0f}}) {
        ChunkOptions options;
        options.v = c.v;
        options.o = 302;
        auto other = loaded(handMadeRecord(*engine, options));
        CEngineZOMA& y = other->m_ZOMA;
        EXPECT_EQ(y.getValue(kRmMode), c.rm) << c.v;
        EXPECT_EQ(y.getValue(kMasterCoarse), c.coarse) << c.v;
        if (c.unison >= 0.0f) {
            EXPECT_EQ(y.getValue(kUnison), c.unison);
            EXPECT_EQ(y.getValue(kMasterFine), 0.5f);
            EXPECT_EQ(y.getValue(kUnisonSpread), 0.0f);
        }
        EXPECT_EQ(y.getValue(kSpecPmSync), 1.0f) << c.v;
    }
}

TEST_F(VersionTest, TheSegmentCountIsCheckedAndSpectraHeldToOne) {
    auto reference = freshEngine();
    const sPart& def = reference->m_ZOMA.p[reference->m_ZOMA.editedPart()];
    struct Case {
        int segments;
        bool defaultShape;
    };
    for (Case c : {Case{65, true}, Case{64, false}}) {
        ChunkOptions options;
        options.megSegments = c.segments;
        options.spectrumValue = 1.5f;
        // A MEG 1 shape unlike the default one.
        sPart& pt = engine->m_ZOMA.p[engine->m_ZOMA.editedPart()];
        for (int i = 0; i < 64; ++i) pt.cENV1_LEVEL[i] = 0.25f;
        auto other = loaded(handMadeRecord(*engine, options));
        const sPart& got = other->m_ZOMA.p[other->m_ZOMA.editedPart()];
        if (c.defaultShape) {
            EXPECT_EQ(got.cENV_SEGMENTS, def.cENV_SEGMENTS);
            for (int i = 0; i < 64; ++i) EXPECT_EQ(got.cENV1_LEVEL[i], def.cENV1_LEVEL[i]) << i;
        } else {
            EXPECT_EQ(got.cENV_SEGMENTS, 64);
            EXPECT_EQ(got.cENV1_LEVEL[3], 0.25f);
        }
        for (float v : got.cAFSPARAM_A) EXPECT_EQ(v, 1.0f);
    }
}

TEST_F(VersionTest, SplitKeyZeroIsReadAs60) {
    ChunkOptions options;
    auto other = loaded(handMadeRecord(*engine, options, 0));
    EXPECT_EQ(other->m_ZOMA.timbralSplitPoint, 60);
    auto kept = loaded(handMadeRecord(*engine, options, 48));
    EXPECT_EQ(kept->m_ZOMA.timbralSplitPoint, 48);
}

TEST_F(VersionTest, EveryOuterVersionFrom302OnReadsBack) {
    // Each outer version stores its own late sections; the record reads whole (nothing left
    // over, nothing missing) and the common items come back.
    engine->m_ZOMA.setValue(kFilter1Cutoff, 0.375f);
    for (int o : {302, 303, 304, 305, 306, 307, 308}) {
        ChunkOptions options;
        options.o = o;
        auto other = loaded(handMadeRecord(*engine, options));
        EXPECT_EQ(other->m_ZOMA.getValue(kFilter1Cutoff), 0.375f) << o;
        if (o <= 306) {
            EXPECT_EQ(other->m_ZOMA.getValue(kExtInputGain), 0.0f) << o;
        }
    }
}

// A future version is refused; a chunk that says 100 but holds a later layout fails as that early
// layout's reader finds it.
TEST_F(VersionTest, AChunkOfAFutureVersionOrMislaidAs100IsRefused) {
    for (int v : {100, 309}) {
        ChunkOptions options;
        options.v = v;
        auto other = freshEngine();
        const int bank = other->m_ZOMA.rrprog;
        EXPECT_FALSE(other->loadPresetFromNSData(handMadeRecord(*engine, options), "x")) << v;
        EXPECT_EQ(other->m_ZOMA.rrprog, bank);
    }
}
