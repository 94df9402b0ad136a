// Version-100 synthesis bodies, hand-made: read through the parameters into the edited part, and
// raw into a part record for the randomizer.

#include "preset/LegacyFixtures.h"

#include <map>

#include "core/params/VoiceIds.h"
#include "preset/InstrumentRecord.h"
#include "preset/Version100Chunk.h"

using namespace zoma::test;
using namespace zoma::params;
using zoma::preset::readRawVersion100Body;
using zoma::preset::readVersion100Body;

namespace {

constexpr int kItemOsc1Coarse = 8, kItemFilter1Cutoff = 50, kItemFilter1Shift = 53, kItemFilter2Shift = 58;

Version100Body sampleBody() {
    Version100Body body;
    body.floats = {{kItemOsc1Coarse, 0.75f},
                   {kItemFilter1Cutoff, 0.4f},
                   {kItemFilter1Shift, 0.9f},
                   {kItemFilter2Shift, 0.8f}};
    body.sources[0] = 15; // source 15 is 21 here
    body.amounts[0] = 0.9f;
    body.sources[1] = 4;
    body.amounts[1] = 0.3f;
    return body;
}

} // namespace

class Version100Test : public RecordTest {
protected:
    bool read(const Bytes& bytes) {
        Bytes copy = bytes;
        CUFile s;
        s.setMemory(copy.data(), static_cast<unsigned>(copy.size()));
        return readVersion100Body(engine->m_ZOMA, s);
    }
    float value(int id) { return engine->m_ZOMA.getValue(id); }
    const sPart& part() { return engine->m_ZOMA.p[engine->m_ZOMA.editedPart()]; }
};

TEST_F(Version100Test, ABodyMapsItsItemsMatrixAndTables) {
    engine->m_ZOMA.setValue(kFilter1Shift, 0.5f);
    ASSERT_TRUE(read(sampleBody().words()));
    EXPECT_FLOAT_EQ(value(kOsc1Coarse), 0.75f);
    EXPECT_FLOAT_EQ(value(kFilter1Cutoff), 0.4f);
    // Both filter shifts are 0 whatever the body stores.
    EXPECT_FLOAT_EQ(value(kFilter1Shift), 0.0f);
    EXPECT_FLOAT_EQ(value(kFilter2Shift), 0.0f);
    EXPECT_FLOAT_EQ(value(kMatrixSource + 0), 21.0f);
    EXPECT_FLOAT_EQ(value(kMatrixAmount + 0), 0.9f);
    EXPECT_FLOAT_EQ(value(kMatrixSource + 1), 4.0f);
    EXPECT_FLOAT_EQ(value(kMatrixAmount + 1), 0.3f);
    EXPECT_EQ(part().cENV_SEGMENTS, 4);
    EXPECT_FLOAT_EQ(part().cOSC1_CUSTOM[79], 1.0f);
    EXPECT_FLOAT_EQ(part().cOSC2_CUSTOM[10], 0.25f);
    // What the version had no place for is set to its later meaning.
    EXPECT_FLOAT_EQ(value(kMasterCoarse), 0.5f);
    EXPECT_FLOAT_EQ(value(kUnison), 1.0f);
}

TEST_F(Version100Test, ASegmentCountAbove64GivesTheDefaultShape) {
    auto fresh = freshEngine();
    const int defaultSegments = fresh->m_ZOMA.p[fresh->m_ZOMA.editedPart()].cENV_SEGMENTS;
    for (int segments : {65, -1, 1 << 30}) {
        Version100Body body = sampleBody();
        body.meg1Segments = segments;
        ASSERT_TRUE(read(body.words()));
        EXPECT_EQ(part().cENV_SEGMENTS, defaultSegments) << segments;
    }
    Version100Body body = sampleBody();
    body.meg1Segments = 64;
    ASSERT_TRUE(read(body.words()));
    EXPECT_EQ(part().cENV_SEGMENTS, 64);
}

TEST_F(Version100Test, ABodyCutShortReportsFailure) {
    Bytes bytes = sampleBody().words();
    bytes.erase(bytes.end() - 4, bytes.end());
    EXPECT_FALSE(read(bytes));
}

namespace {
std::map<int, float> g_stored;
void remember(sPart&, int id, float v) {
    g_stored[id] = v;
}
} // namespace

TEST_F(Version100Test, TheRawReaderStoresWhatTheBodyHoldsAsStored) {
    g_stored.clear();
    Version100Body body = sampleBody();
    body.meg1Segments = 500;
    Bytes bytes = body.words();
    CUFile s;
    s.setMemory(bytes.data(), static_cast<unsigned>(bytes.size()));
    auto record = std::make_unique<sPart>();
    ASSERT_TRUE(readRawVersion100Body(s, *record, remember));
    EXPECT_EQ(g_stored.size(), 151u);
    EXPECT_FLOAT_EQ(g_stored[kOsc1Coarse], 0.75f);
    EXPECT_FLOAT_EQ(g_stored[kFilter1Shift], 0.9f); // raw: as stored
    EXPECT_EQ(record->cMX_SOURCE[0], 21);
    EXPECT_FLOAT_EQ(record->cMX_AMOUNT[0], 0.9f);
    for (int k = 80; k < kMatrixSlotCount; ++k) {
        EXPECT_FLOAT_EQ(record->cMX_AMOUNT[k], 0.5f);
        EXPECT_EQ(record->cMX_SOURCE[k], 0);
        EXPECT_EQ(record->cMX_MDEST[k], 0);
    }
    EXPECT_EQ(record->cENV_SEGMENTS, 64); // held to the envelope's points
    EXPECT_FLOAT_EQ(record->cOSC1_CUSTOM[79], 1.0f);
}

// The record reader hands a synthesis chunk of version 100 to this reader: a native chunk of an
// early file is read as one, where it used to be refused.
TEST_F(Version100Test, TheRecordReaderReadsAChunkOfVersion100) {
    Words w;
    w.tag("SYNT");
    w.i(100);
    const Bytes body = sampleBody().words();
    Bytes chunk = w.bytes;
    chunk.insert(chunk.end(), body.begin(), body.end());
    CUFile s;
    s.setMemory(chunk.data(), static_cast<unsigned>(chunk.size()));
    zoma::preset::LayerImage layer;
    ASSERT_TRUE(zoma::preset::readSynthChunk(engine->m_ZOMA, s, 100, layer));
    EXPECT_FLOAT_EQ(value(kOsc1Coarse), 0.75f);
    EXPECT_FLOAT_EQ(value(kMatrixSource + 0), 21.0f);
    // Cut short, the same chunk is refused.
    chunk.resize(chunk.size() / 2);
    CUFile cut;
    cut.setMemory(chunk.data(), static_cast<unsigned>(chunk.size()));
    EXPECT_FALSE(zoma::preset::readSynthChunk(engine->m_ZOMA, cut, 100, layer));
}
