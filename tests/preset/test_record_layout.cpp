// The stored forms as they are laid out: the instrument file, the state file, the preset blob and
// the synthesis chunk, byte by byte where the layout fixes the place.

#include "preset/RecordTestSupport.h"

#include "core/params/VoiceIds.h"

using namespace zoma::test;
using namespace zoma::params;

// Saves through the engine's own writers and compares the bytes at absolute offsets, so a field
// that is added, dropped or resized shifts what follows and fails the test. The formats nest: the
// blob is a version and the record, the instrument file puts "mZOM" before the same bytes, and the
// state file places the record behind its own headers and names. The synthesis chunk is also
// written alone, with its total size fixed first so that places can be counted back from its end.
TEST_F(RecordTest, TheDefaultInstrumentFileStartsWithItsHeadersAndTheFirstItems) {
    ASSERT_TRUE(engine->saveInstrument("Init", false));
    const Bytes file = readAll(instruments() / "Init.zoma");
    // The last value read below is the float at 68, which ends at byte 72.
    ASSERT_GE(file.size(), 72u);
    CEngineZOMA& z = engine->m_ZOMA;
    EXPECT_EQ(tagAt(file, 0), "mZOM");
    EXPECT_EQ(i32At(file, 4), 308);
    EXPECT_EQ(tagAt(file, 8), "ZOMA");
    EXPECT_EQ(i32At(file, 12), 0);
    EXPECT_EQ(tagAt(file, 16), "SYNT");
    EXPECT_EQ(i32At(file, 20), 308);
    EXPECT_EQ(i32At(file, 24), static_cast<int>(z.getValue(kRmMode))); // item 1
    // Seven floats from 28 end at 56, where the master tuning starts.
    for (int k = 0; k < 7; ++k) EXPECT_EQ(f32At(file, 28 + 4 * k), 0.0f) << "reserved float " << k;
    EXPECT_EQ(f32At(file, 56), z.getValue(kMasterCoarse));
    EXPECT_EQ(f32At(file, 60), z.getValue(kMasterFine));
    // Stored as an integer between float neighbours, so it has to be read as one.
    EXPECT_EQ(i32At(file, 64), static_cast<int>(z.getValue(kUnison)));
    EXPECT_EQ(f32At(file, 68), z.getValue(kUnisonSpread));
}

TEST_F(RecordTest, TheStateFileHoldsItsHeadersNamesAndTheRecordAtFixedPlaces) {
    engine->presetName = "Warm Pad";
    engine->presetFolder = "Pads/";
    engine->presetNameB = "Bass";
    engine->presetFolderB = "";
    ASSERT_TRUE(engine->saveState());
    const Bytes file = readAll(CEngine::stateFilePath());
    ASSERT_GT(file.size(), 820u);
    EXPECT_EQ(tagAt(file, 0), "STAT");
    EXPECT_EQ(i32At(file, 4), 308);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(f32At(file, 8 + 4 * k), 0.0f);
    EXPECT_EQ(tagAt(file, 40), "PRES");
    EXPECT_EQ(i32At(file, 44), 308);
    // The places imply fields of 128 bytes for a name and 256 for a folder: 48 + 128 = 176, 176 +
    // 256 = 432, 432 + 128 = 560, 560 + 256 = 816.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 48)), "Warm Pad");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 176)), "Pads/");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 432)), "Bass");
    EXPECT_EQ(file[560], 0);
    EXPECT_EQ(tagAt(file, 816), "ZOMA");
}

TEST_F(RecordTest, TheBlobIsTheVersionAndTheRecord) {
    const Bytes blob = engine->savePresetToNSData();
    ASSERT_GT(blob.size(), 16u);
    EXPECT_EQ(i32At(blob, 0), 308);
    EXPECT_EQ(tagAt(blob, 4), "ZOMA");
    // The same record as the instrument file holds behind its tag.
    ASSERT_TRUE(engine->saveInstrument("Same", false));
    const Bytes file = readAll(instruments() / "Same.zoma");
    // The two sides come from separate saves, so this also needs saving to give the same bytes
    // twice.
    EXPECT_EQ(Bytes(file.begin() + 4, file.end()), blob);
}

TEST_F(RecordTest, TheSynthesisChunkWithoutASampleIs9652BytesAndSaysSkip) {
    const Bytes chunk = written([&](CUFile& f) { engine->m_ZOMA.saveZOMA(0, &f); });
    ASSERT_EQ(chunk.size(), 9652u);
    EXPECT_EQ(tagAt(chunk, 0), "SYNT");
    // "SKIP", item 258 and seven reserved floats end it.
    EXPECT_EQ(tagAt(chunk, 9652 - 4 * 7 - 4 - 4), "SKIP");
    EXPECT_EQ(f32At(chunk, 9652 - 4 * 7 - 4), engine->m_ZOMA.getValue(kExtInputGain));
}

TEST_F(RecordTest, ASampleMakesTheChunkCarryIt) {
    CEngineZOMA& z = engine->m_ZOMA;
    z.setValue(kMistraFreeze, 1.0f);
    for (int i = 0; i < CEngineZOMA::kMistraImageSize; ++i)
        z.mistra_flash_storage[z.editedPart()][i] = static_cast<uint8_t>(i * 7);
    const Bytes chunk = written([&](CUFile& f) { z.saveZOMA(0, &f); });
    ASSERT_EQ(chunk.size(), 9652u + 200000u);
    // The same place, 9616, as "SKIP" has in a chunk without a sample: the sample goes in behind
    // the tag and moves nothing before it.
    const std::size_t at = 9652 - 4 * 7 - 4 - 4;
    EXPECT_EQ(tagAt(chunk, at), "SMPL");
    // The pattern wraps at 256, so byte 1000 of the sample is 7000 mod 256 = 88.
    EXPECT_EQ(chunk[at + 4 + 1000], static_cast<uint8_t>(1000 * 7));
}
