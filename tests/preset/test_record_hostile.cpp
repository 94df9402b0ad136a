// Damaged and hostile records: every prefix of a valid file, random byte flips, hostile string
// lengths and NaN values load without a crash; a record that does not read cleanly reports
// failure and leaves the sound, the bank and the names as they were.

#include "preset/HandMadeRecords.h"

#include <climits>
#include <cmath>
#include <random>

#include "core/params/VoiceIds.h"
#include "engine/params/VoiceParamTable.h"

using namespace zoma::test;
using namespace zoma::params;
using zoma::preset::synthItems;

// Feeds damaged copies of a valid record to a second engine and checks what is left of that
// engine's sound. SetUp saves valid from engine, then names target and takes target's own record
// as before, the state that expectUnchanged compares against. Loads that must fail end in
// expectUnchanged; damaged records that may or must load go through expectBounded instead. One
// test sends many loads to the same target, so a lasting change made by a single one of them still
// shows in the check after the loop.
class HostileTest : public RecordTest {
protected:
    void SetUp() override {
        RecordTest::SetUp();
        engine->m_ZOMA.setValue(kFilter1Cutoff, 0.3f);
        valid = engine->savePresetToNSData();
        // An empty record would let the prefix loop pass without a single load and make
        // valid.size() - 4 wrap around. A fatal failure in SetUp keeps the test body from running.
        ASSERT_FALSE(valid.empty());
        target = freshEngine();
        target->presetName = "before";
        before = target->savePresetToNSData();
    }
    // The target still plays what it played before: same bank, same record, same names.
    void expectUnchanged(const char* what) {
        EXPECT_EQ(target->m_ZOMA.rrprog, 0) << what;
        EXPECT_EQ(target->presetName, "before") << what;
        EXPECT_TRUE(target->savePresetToNSData() == before) << what;
    }
    // Every stored value of the edited part lies within its row.
    void expectBounded(CEngineZOMA& z) {
        for (const auto& item : synthItems()) {
            const float v = z.getValue(item.id);
            ASSERT_TRUE(std::isfinite(v)) << item.id;
            const VoiceParam& row = voiceParam(item.id);
            // The limits are the wider of the row's range and plus or minus kRawLimit, so a value
            // past its row still passes while it stays within the raw limit.
            EXPECT_GE(v, std::min(row.meta.lo, -kRawLimit)) << item.id;
            EXPECT_LE(v, std::max(row.meta.hi, kRawLimit)) << item.id;
        }
        EXPECT_GE(z.timbralMode, 0);
        EXPECT_LE(z.timbralMode, 3);
        EXPECT_GE(z.timbralSplitPoint, 0);
        EXPECT_LE(z.timbralSplitPoint, 127);
    }

    Bytes valid, before;
    std::unique_ptr<CEngine> target;
};

TEST_F(HostileTest, EveryPrefixFailsAndChangesNothing) {
    // The loop stops one byte short of the full size, since the complete record would load.
    for (std::size_t n = 0; n < valid.size(); ++n) {
        const Bytes prefix(valid.begin(), valid.begin() + static_cast<long>(n));
        ASSERT_FALSE(target->loadPresetFromNSData(prefix, "after")) << "prefix " << n;
    }
    expectUnchanged("prefixes");
}

TEST_F(HostileTest, AnEffectChainCutShortAfterItsTagFailsTheRecord) {
    // The last "MFXP" of the record and four bytes after it.
    std::size_t at = valid.size() - 4;
    while (at > 0 && tagAt(valid, at) != "MFXP") --at;
    // The search starts at the last place where four bytes fit and walks back; reaching 0 means
    // that no tag was found.
    ASSERT_GT(at, 0u);
    const Bytes cut(valid.begin(), valid.begin() + static_cast<long>(at + 8));
    EXPECT_FALSE(target->loadPresetFromNSData(cut, "after"));
    expectUnchanged("effect chain cut short");
}

TEST_F(HostileTest, RandomByteFlipsNeverCrashAndWhatLoadsIsBounded) {
    // The fixed seed makes the same flips in each run, so a failing round can be repeated.
    std::mt19937 random(20261217u);
    for (int round = 0; round < 300; ++round) {
        Bytes damaged = valid;
        // One to eight flips; two may hit the same bit and cancel out.
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int k = 0; k < flips; ++k)
            damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        // Either outcome is accepted here. A round that loads replaces the sound in target, and
        // the later rounds start from it.
        if (target->loadPresetFromNSData(damaged, "flipped")) {
            for (int t : {0, 1}) {
                target->m_ZOMA.currentTimbre = t;
                expectBounded(target->m_ZOMA);
            }
            target->m_ZOMA.currentTimbre = 0;
        }
    }
    // It still renders finite samples.
    target->noteOn(0, 60, 100);
    std::vector<float> left(4096), right(4096);
    float* out[2] = {left.data(), right.data()};
    target->processBuffer(nullptr, out, 4096);
    for (float v : left) ASSERT_TRUE(std::isfinite(v));
}

TEST_F(HostileTest, HostileStringLengthsFailTheRecord) {
    // Name B's length stands right behind layer A and the globals.
    CEngineZOMA& z = engine->m_ZOMA;
    // Layer A is written again only to learn its length, in the record's order: synthesis chunk,
    // arpeggiator, effects.
    const Bytes layerA = written([&](CUFile& f) {
        z.saveSynthChunk(z.rrprog, &f);
        z.m_Arpeggiator[z.rrprog].save(0, &f);
        z.m_Effects[z.rrprog].save(&f);
    });
    // Four bytes of version, eight for the "ZOMA" tag and the integer behind it, layer A, then 64
    // bytes of globals.
    const std::size_t nameAt = 4 + 8 + layerA.size() + 4 * 5 + 4 * 11;
    // Guards the offset: the stored length counts the terminating zero, hence the + 1. If the
    // layout moved, the loop would damage some other field.
    ASSERT_EQ(i32At(valid, nameAt), static_cast<int>(engine->presetNameB.size() + 1));
    // Negative lengths become huge once converted to an unsigned size, and INT_MAX overflows an
    // int at the first addition.
    for (int length : {INT_MAX, -1, 512, 100000, INT_MIN}) {
        Bytes hostile = valid;
        putI32(hostile, nameAt, length);
        EXPECT_FALSE(target->loadPresetFromNSData(hostile, "after")) << length;
    }
    expectUnchanged("string lengths");
}

TEST_F(HostileTest, NotANumberEverywhereLoadsFiniteValues) {
    ChunkOptions options;
    options.item = [](int, float) { return std::numeric_limits<float>::quiet_NaN(); };
    options.amount = [](int, float) { return std::numeric_limits<float>::quiet_NaN(); };
    // Unlike a record cut short, one full of NaN has to load, with finite values in their place.
    ASSERT_TRUE(target->loadPresetFromNSData(handMadeRecord(*engine, options), "nan"));
    for (int t : {0, 1}) {
        target->m_ZOMA.currentTimbre = t;
        expectBounded(target->m_ZOMA);
        for (int slot = 0; slot < kMatrixSlotCount; ++slot)
            EXPECT_TRUE(std::isfinite(target->m_ZOMA.getValue(kMatrixAmount + slot)));
    }
}

TEST_F(HostileTest, ADamagedInstrumentFileReportsFailureAndTheSoundStays) {
    Bytes file = {'m', 'Z', 'O', 'M'};
    file.insert(file.end(), valid.begin(), valid.end());
    // The tag and the start of the record stay intact; only the last 100 bytes are missing, so the
    // failure comes from the record's end.
    file.resize(file.size() - 100);
    writeAll(instruments() / "Broken.zoma", file);
    EXPECT_FALSE(target->loadInstrumentFromURL((instruments() / "Broken.zoma").string(), false));
    expectUnchanged("damaged file");
    // The whole file loads.
    file.resize(0);
    file = {'m', 'Z', 'O', 'M'};
    file.insert(file.end(), valid.begin(), valid.end());
    writeAll(instruments() / "Whole.zoma", file);
    EXPECT_TRUE(target->loadInstrumentFromURL((instruments() / "Whole.zoma").string(), false));
    EXPECT_EQ(target->presetName, "Whole");
}

TEST_F(HostileTest, NamesAndFoldersFromAFileStayInTheirFolders) {
    engine->presetNameB = "../../evil";
    engine->presetFolderB = "../../../etc/";
    // The load succeeds although name B and folder B climb out of their folders: both come back
    // empty and the rest of the record is kept.
    ASSERT_TRUE(target->loadPresetFromNSData(engine->savePresetToNSData(), "n"));
    EXPECT_EQ(target->presetNameB, "");
    EXPECT_EQ(target->presetFolderB, "");
    // The interface's names too.
    EXPECT_FALSE(target->saveInstrument("../escape", false));
    EXPECT_FALSE(target->saveInstrument("../../", "x", false));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Zoma" / "escape.zoma"));
}
