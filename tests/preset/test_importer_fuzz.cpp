// Every importer fed random bytes and mutated hand-made files (bytes flipped, words made NaN,
// infinite or huge, files cut anywhere): none crashes, and whatever loads leaves every stored value
// finite and within its row, every envelope within its points, and renders finite samples. The
// sanitizer runs of the suites read the same inputs for out-of-bounds access.

#include "preset/LegacyFixtures.h"

#include <cmath>
#include <limits>
#include <random>

#include "core/params/VoiceIds.h"
#include "engine/params/VoiceParamTable.h"
#include "preset/LegacyImport.h"
#include "preset/SynthItems.h"
#include "preset/Version100Chunk.h"

using namespace zoma::test;
using namespace zoma::params;

namespace {

// Also the base of the minimum load counts below: 150 / 3 = 50 for desktop presets and 150 / 4 =
// 37 for sibling files.
constexpr int kRounds = 150;

// A hand-made file changed at random: bytes flipped, 32-bit words replaced by hostile values, and
// cut at a random length now and then.
Bytes mutated(const Bytes& valid, std::mt19937& rng) {
    Bytes b = valid;
    // With an empty input, size() - 1 would wrap round to the largest size_t and the distribution
    // would give offsets outside the buffer.
    if (b.empty()) return b;
    std::uniform_int_distribution<std::size_t> at(0, b.size() - 1);
    const int flips = std::uniform_int_distribution<int>(1, 40)(rng);
    // Each pass flips one bit of one byte; the same bit may be hit twice and so return to its old
    // value.
    for (int k = 0; k < flips; ++k) b[at(rng)] ^= static_cast<uint8_t>(1u << (rng() % 8));
    constexpr float kHostile[] = {std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  3e38f,
                                  -3e38f,
                                  1e9f,
                                  -1.0f,
                                  65.0f};
    const int words = std::uniform_int_distribution<int>(0, 30)(rng);
    for (int k = 0; k < words && b.size() >= 4; ++k) {
        // The offset is rounded down to a multiple of 4, for example 10 to 8, so that a hostile
        // value replaces one aligned word and does not straddle two.
        const std::size_t w = (at(rng) / 4) * 4;
        // When the size is not a multiple of 4, the last aligned offset has fewer than four bytes
        // behind it and must be skipped.
        if (w + 4 <= b.size()) putF32(b, w, kHostile[rng() % std::size(kHostile)]);
        // About one word in four is then overwritten with a random integer, which reaches bit
        // patterns outside the list of floats.
        if (rng() % 4 == 0 && w + 4 <= b.size()) putI32(b, w, static_cast<int32_t>(rng()));
    }
    // The new length is drawn from 0 to size() - 1, so a cut always removes at least one byte and
    // can leave nothing at all.
    if (rng() % 5 == 0) b.resize(at(rng));
    return b;
}

Bytes randomBytes(std::mt19937& rng, std::size_t most) {
    // Both ends are included, so an empty file is among the inputs.
    Bytes b(std::uniform_int_distribution<std::size_t>(0, most)(rng));
    for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
    return b;
}

LegacyRecord sampleRecord() {
    LegacyRecord r;
    r.name("Fuzz");
    // Every field gets a finite value to start from: 0 to 127 repeating here, and 0 to 0.63 in the
    // next block.
    for (int k = 0; k < 512; ++k) r.set(k, static_cast<float>(k % 128));
    for (int k = 0; k < 576; ++k) r.set(1024 + k, 0.01f * static_cast<float>(k % 64));
    for (int k = 512; k < 1024; ++k) r.setByte(k, static_cast<uint8_t>(k));
    return r;
}

} // namespace

class ImporterFuzzTest : public RecordTest {
protected:
    // The edited part of `e` holds only bounded values, and the engine renders finite samples.
    void expectSane(CEngine& e, const char* what) {
        // A failed ASSERT leaves only this helper; the calling loop goes on with its next
        // statement.
        CEngineZOMA& z = e.m_ZOMA;
        for (const auto& item : zoma::preset::synthItems()) {
            const float v = z.getValue(item.id);
            ASSERT_TRUE(std::isfinite(v)) << what << " " << item.id;
            const VoiceParam& row = voiceParam(item.id);
            // The bound is the wider of the row's own range and plus or minus kRawLimit. A row
            // from 0 to 1 therefore still accepts a value outside it, as long as that stays within
            // kRawLimit.
            ASSERT_GE(v, std::min(row.meta.lo, -kRawLimit)) << what << " " << item.id;
            ASSERT_LE(v, std::max(row.meta.hi, kRawLimit)) << what << " " << item.id;
        }
        const sPart& pt = z.p[z.editedPart()];
        for (int32_t count : {pt.cENV_SEGMENTS, pt.cENV2_SEGMENTS, pt.cENV3_SEGMENTS, pt.cENV4_SEGMENTS}) {
            ASSERT_GE(count, 0) << what;
            ASSERT_LE(count, 64) << what;
        }
        // Written as a condition that must hold, so NaN fails it too: every comparison with NaN is
        // false.
        for (float v : pt.cAFSPARAM_A) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << what;
        for (float v : pt.cSHAPE_CUSTOM) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << what;
    }
    void expectFiniteRender(const char* what) {
        engine->noteOn(0, 60, 100);
        // The note is held for the whole render, so the samples come from the imported sound and
        // not from an idle engine.
        auto [left, right] = render(512, {128});
        engine->noteOff(0, 60, 0);
        // Called after the note is released, so that the next round does not start with this one
        // still sounding.
        engine->panic();
        for (std::size_t i = 0; i < left.size(); ++i)
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << what << " frame " << i;
    }
};

TEST_F(ImporterFuzzTest, DesktopPresets) {
    // Each test seeds its own generator with a fixed number, so with the same standard library a
    // failing round comes back with the same input.
    std::mt19937 rng(1);
    const Bytes valid = desktopPreset(sampleRecord());
    int loaded = 0;
    for (int round = 0; round < kRounds; ++round) {
        Bytes file = round % 3 == 0 ? randomBytes(rng, 8000) : mutated(valid, rng);
        // Random bytes would almost never begin with the file's magic word; writing it in lets
        // them get past that first check.
        if (round % 3 == 0 && file.size() >= 4) std::memcpy(file.data(), "CcnK", 4);
        if (engine->importDesktopPreset(file)) {
            ++loaded;
            expectSane(*engine, "desktop");
            // Rendering is tried on rounds 1, 11, 21 and so on, and only if that round's file was
            // loaded.
            if (round % 10 == 1) expectFiniteRender("desktop");
        }
    }
    EXPECT_GT(loaded, kRounds / 3); // the mutations reach the mapping, not only the header checks
}

TEST_F(ImporterFuzzTest, SiblingFiles) {
    std::mt19937 rng(2);
    const Bytes valid = siblingFile(SiblingBody{}, 4550);
    int loaded = 0;
    for (int round = 0; round < kRounds; ++round) {
        Bytes file = mutated(valid, rng);
        // Keep the layout often enough for the body to be read.
        if (round % 2 == 0 && file.size() >= 24) std::copy(valid.begin(), valid.begin() + 24, file.begin());
        // Importing is attempted only for files that are recognised, so a mutation that breaks the
        // recognition counts as not loaded.
        if (CEngine::isSiblingPreset(file) && engine->importSiblingPreset(file)) {
            ++loaded;
            expectSane(*engine, "sibling");
            // Rounds 0, 10, 20 and so on are even, so their first 24 bytes were restored above and
            // the import has a good chance to get as far as a render.
            if (round % 10 == 0) expectFiniteRender("sibling");
        }
        EXPECT_FALSE(CEngine::isSiblingPreset(randomBytes(rng, 6000)));
    }
    EXPECT_GT(loaded, kRounds / 4);
}

TEST_F(ImporterFuzzTest, LegacyProgramRecords) {
    std::mt19937 rng(3);
    const Bytes valid = sampleRecord().bytes;
    for (int round = 0; round < kRounds; ++round) {
        // The limit of 7000 lies above the record size of 6528, so random inputs fall on both
        // sides of it.
        Bytes record = round % 4 == 0 ? randomBytes(rng, 7000) : mutated(valid, rng);
        CUFile s;
        s.setMemory(record.data(), static_cast<unsigned>(record.size()));
        const bool read = engine->importLegacyProgram(s, round);
        // Length alone decides whether a record is read. Bad content in a record of full length
        // must be brought into range and is no reason to refuse it.
        EXPECT_EQ(read, record.size() >= 6528u) << record.size();
        if (read) expectSane(*engine, "legacy program");
        if (read && round % 10 == 1) expectFiniteRender("legacy program");
    }
}

TEST_F(ImporterFuzzTest, LegacyBanksWriteOnlyInsideTheirFolder) {
    std::mt19937 rng(4);
    std::vector<LegacyRecord> records(3, sampleRecord());
    const Bytes valid = legacyBank(bankName("Bank"), records);
    const auto banks = instruments() / "Legacy Banks";
    for (int round = 0; round < 12; ++round) {
        const Bytes file = round % 4 == 0 ? randomBytes(rng, 30000) : mutated(valid, rng);
        writeAll(home.path() / "in.lgb", file);
        // The result is ignored, since refusing and importing are both allowed here; what counts
        // is where files appear.
        engine->importLegacyBank((home.path() / "in.lgb").string());
        // The walk covers the whole container and not just the banks folder, otherwise a file
        // written beside that folder would go unnoticed.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
            if (!entry.is_regular_file() || entry.path() == home.path() / "in.lgb") continue;
            const auto rel = entry.path().lexically_relative(banks);
            ASSERT_TRUE(!rel.empty() && *rel.begin() != "..") << entry.path();
        }
        // Cleared each time, so the next round sees only the files it made itself.
        std::filesystem::remove_all(banks);
    }
}

TEST_F(ImporterFuzzTest, Version100Bodies) {
    std::mt19937 rng(5);
    const Bytes valid = Version100Body{}.words();
    CEngineZOMA& scratch = zoma::preset::importScratch(engine->m_ZOMA, engine->m_ZOMA.editedPart());
    auto record = std::make_unique<sPart>();
    for (int round = 0; round < kRounds; ++round) {
        Bytes body = round % 4 == 0 ? randomBytes(rng, 8000) : mutated(valid, rng);
        CUFile s;
        s.setMemory(body.data(), static_cast<unsigned>(body.size()));
        const bool whole = zoma::preset::readVersion100Body(scratch, s);
        // A short body is reported as not whole, but the checks below run in either case: what was
        // read before the end must be bounded as well.
        EXPECT_EQ(whole, body.size() >= valid.size()) << body.size();
        const sPart& pt = scratch.p[scratch.editedPart()];
        // The cast turns a negative count into a very large number, so one comparison covers both
        // ends of the range.
        ASSERT_LE(static_cast<uint32_t>(pt.cENV_SEGMENTS), 64u);
        for (const auto& item : zoma::preset::synthItems())
            ASSERT_TRUE(std::isfinite(scratch.getValue(item.id)));

        // The same bytes go through the raw reader too, from a new CUFile so that reading starts
        // at the beginning again.
        CUFile raw;
        raw.setMemory(body.data(), static_cast<unsigned>(body.size()));
        // The callback sees the values as they are handed over; a non-finite one ends the whole
        // test program at once.
        zoma::preset::readRawVersion100Body(raw, *record, [](sPart&, int, float v) {
            if (!std::isfinite(v)) std::abort();
        });
        for (int32_t count :
             {record->cENV_SEGMENTS, record->cENV2_SEGMENTS, record->cENV3_SEGMENTS, record->cENV4_SEGMENTS})
            ASSERT_TRUE(count >= 0 && count <= 64);
        for (float v : record->cMX_AMOUNT) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
    }
}
