// A whole instrument written and read back: every item of the synthesis chunk, the matrix, the
// tables and the sample come back in the other bank, and the loaded instrument sounds the same.

#include "preset/RecordTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/params/VoiceIds.h"
#include "effects/EffectIds.h"
#include "engine/CModMatrix.h"
#include "engine/params/VoiceParamTable.h"
#include "preset/SynthItems.h"

using namespace zoma::test;
using namespace zoma::params;
using zoma::preset::ItemType;
using zoma::preset::synthItems;

namespace {

// A legal value for item k that no other item gets: a whole item of a selection, or a fraction
// of the row's range.
float distinctValue(const VoiceParam& row, int k) {
    const ParamRow& m = row.meta;
    if (m.isSelection()) {
        const int items = static_cast<int>(m.hi - m.lo) + 1;
        return m.lo + static_cast<float>((k * 7 + 3) % items);
    }
    const float t = 0.05f + 0.9f * static_cast<float>((k * 37) % 251) / 251.0f;
    return m.lo + (m.hi - m.lo) * t;
}

void setEveryItem(CEngineZOMA& z) {
    int k = 0;
    for (const auto& item : synthItems()) {
        const VoiceParam& row = voiceParam(item.id);
        float v = distinctValue(row, k++);
        if (item.type == ItemType::Index) v = std::trunc(v);
        z.setValue(item.id, v);
    }
    for (int slot = 0; slot < kMatrixSlotCount; ++slot)
        z.setMXValue(kMatrixAmount + slot, 0.1f + 0.8f * static_cast<float>(slot) / kMatrixSlotCount,
                     static_cast<unsigned>(slot % 40),
                     static_cast<unsigned>(CModMatrix::MXDefaultColumn(slot)));
    sPart& pt = z.p[z.editedPart()];
    for (int i = 0; i < 64; ++i) pt.cENV1_LEVEL[i] = static_cast<float>(i) / 64.0f;
    for (int i = 0; i < 128; ++i) pt.cAFSPARAM_B[i] = static_cast<float>(127 - i) / 127.0f;
    for (int i = 0; i < 80; ++i) pt.cSHAPE_CUSTOM[i] = static_cast<float>(i % 10) / 10.0f;
}

} // namespace

TEST_F(RecordTest, EveryItemComesBackInTheOtherBank) {
    CEngineZOMA& z = engine->m_ZOMA;
    for (int timbre : {0, 1}) {
        z.currentTimbre = timbre;
        setEveryItem(z);
    }
    z.currentTimbre = 0;
    std::vector<float> before[2];
    for (int timbre : {0, 1}) {
        z.currentTimbre = timbre;
        for (const auto& item : synthItems()) before[timbre].push_back(z.getValue(item.id));
    }
    const Bytes blob = engine->savePresetToNSData();
    ASSERT_FALSE(blob.empty());

    auto other = freshEngine();
    const int bank = other->m_ZOMA.rrprog;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(other->loadPresetFromNSData(blob, "Every"));
    RecordProperty("load_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - start)
                                                   .count()));
    CEngineZOMA& y = other->m_ZOMA;
    EXPECT_NE(static_cast<int>(y.rrprog), bank);
    for (int timbre : {0, 1}) {
        y.currentTimbre = timbre;
        int k = 0;
        for (const auto& item : synthItems()) {
            const float want = before[timbre][static_cast<std::size_t>(k++)];
            if (item.id == kMistraBlend) continue; // follows the blend selection
            EXPECT_EQ(y.getValue(item.id), want) << "id " << item.id << " timbre " << timbre;
        }
        for (int slot = 0; slot < kMatrixSlotCount; ++slot) {
            EXPECT_EQ(y.getValue(kMatrixSource + slot), static_cast<float>(slot % 40)) << slot;
            // Destinations always come back as the fixed table.
            EXPECT_EQ(y.getValue(kMatrixDestination + slot),
                      static_cast<float>(CModMatrix::MXDefaultColumn(slot)));
        }
        const sPart& pt = y.p[y.editedPart()];
        EXPECT_EQ(pt.cENV1_LEVEL[33], 33.0f / 64.0f);
        EXPECT_EQ(pt.cAFSPARAM_B[5], 122.0f / 127.0f);
        EXPECT_EQ(pt.cSHAPE_CUSTOM[17], 0.7f);
    }
    // Read and written again, the record is the same bytes.
    const Bytes again = other->savePresetToNSData();
    auto third = freshEngine();
    ASSERT_TRUE(third->loadPresetFromNSData(again, "Every"));
    EXPECT_TRUE(third->savePresetToNSData() == again);
}

TEST_F(RecordTest, FixedDestinationSlot40IsFormantFilter2Frequency) {
    EXPECT_EQ(CModMatrix::MXDefaultColumn(40), 32);
}

TEST_F(RecordTest, ASelectionOfTwoPointNineIsStoredAndReadAsTwo) {
    CEngineZOMA& z = engine->m_ZOMA;
    z.setValue(kLfo1Wave, 2.9f);
    auto other = freshEngine();
    ASSERT_TRUE(other->loadPresetFromNSData(engine->savePresetToNSData(), "x"));
    EXPECT_EQ(other->m_ZOMA.getValue(kLfo1Wave), 2.0f);
}

TEST_F(RecordTest, ASwitchBetweenItsEndsIsStoredAsTheLawTakesIt) {
    CEngineZOMA& z = engine->m_ZOMA;
    struct Case {
        int id;
        float set, want;
    };
    // Key sync is on from 0.5, the waveguide damper above 0.5, punch above 0.
    const Case cases[] = {{kOscKeySync, 0.7f, 1.0f}, {kOscKeySync, 0.3f, 0.0f}, {kWgDamper, 0.6f, 1.0f},
                          {kWgDamper, 0.5f, 0.0f},   {kAdsr1Punch, 0.2f, 1.0f}, {kAdsr1Punch, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        z.setValue(c.id, c.set);
        auto other = freshEngine();
        ASSERT_TRUE(other->loadPresetFromNSData(engine->savePresetToNSData(), "x"));
        EXPECT_EQ(other->m_ZOMA.getValue(c.id), c.want) << c.id << " set to " << c.set;
    }
}

TEST_F(RecordTest, TheSampleComesBackAndEveryGranularVoiceTakesItAnew) {
    CEngineZOMA& z = engine->m_ZOMA;
    z.setValue(kMistraFreeze, 1.0f);
    for (int i = 0; i < CEngineZOMA::kMistraImageSize; ++i)
        z.mistra_flash_storage[z.editedPart()][i] = static_cast<uint8_t>(i % 251);
    auto other = freshEngine();
    for (mistra::Voice& v : other->m_ZOMA.mistra_voice) v.sample_loaded = true;
    ASSERT_TRUE(other->loadPresetFromNSData(engine->savePresetToNSData(), "x"));
    CEngineZOMA& y = other->m_ZOMA;
    EXPECT_EQ(y.getValue(kMistraFreeze), 1.0f);
    EXPECT_EQ(0, std::memcmp(y.mistra_flash_storage[y.editedPart()], z.mistra_flash_storage[z.editedPart()],
                             CEngineZOMA::kMistraImageSize));
    for (const mistra::Voice& v : y.mistra_voice) EXPECT_FALSE(v.sample_loaded);
}

TEST_F(RecordTest, ARecordWithoutSampleLeavesTheSampleMemoryUntouched) {
    auto other = freshEngine();
    CEngineZOMA& y = other->m_ZOMA;
    const int idle = (y.rrprog + 2) % 4;
    std::memset(y.mistra_flash_storage[idle], 0x5a, CEngineZOMA::kMistraImageSize);
    ASSERT_TRUE(other->loadPresetFromNSData(engine->savePresetToNSData(), "x"));
    EXPECT_EQ(y.getValue(kMistraFreeze), 0.0f);
    EXPECT_EQ(y.mistra_flash_storage[idle][12345], 0x5a);
}

TEST_F(RecordTest, TheLoadedInstrumentRendersTheSameSamplesAsTheSavedOne) {
    CEngineZOMA& z = engine->m_ZOMA;
    // Oscillators start from their key-sync phase, so both engines start their voices alike.
    z.setValue(kOscKeySync, 1.0f);
    z.setValue(kFilter1Cutoff, 0.4f);
    z.setValue(kFilter1Reson, 0.6f);
    z.setValue(kLfo1Rate, 0.3f);
    // Two engines with the same past (built, one instrument loaded), so their voices draw the
    // same random phases: the first plays the instrument it loaded, the second what the first saved.
    auto first = freshEngine();
    ASSERT_TRUE(first->loadPresetFromNSData(engine->savePresetToNSData(), "same"));
    auto other = freshEngine();
    ASSERT_TRUE(other->loadPresetFromNSData(first->savePresetToNSData(), "same"));

    auto play = [](CEngine& e) {
        e.noteOn(0, 57, 100);
        e.noteOn(0, 64, 90);
        std::vector<float> out(172 * 256); // about one second, whole calls
        for (std::size_t pos = 0; pos < out.size(); pos += 256) {
            float* o[2] = {out.data() + pos, nullptr};
            std::vector<float> right(256);
            o[1] = right.data();
            e.processBuffer(nullptr, o, 256);
        }
        return out;
    };
    const std::vector<float> saved = play(*first);
    const std::vector<float> loaded = play(*other);
    double level = 0;
    for (float v : saved) level += static_cast<double>(v) * v;
    ASSERT_GT(level, 1.0) << "the instrument is silent";
    std::size_t same = 0;
    while (same < saved.size() && saved[same] == loaded[same]) ++same;
    EXPECT_EQ(same, saved.size()) << "the renders part at sample " << same;
}

// A new instrument saved and loaded plays as it did before it was saved, its release included (a
// new instrument used to keep an envelope time offset that its saved file did not give back).
TEST_F(RecordTest, ANewInstrumentPlaysTheSameAfterItWasSavedAndLoaded) {
    auto first = freshEngine();
    first->m_ZOMA.setValue(kOscKeySync, 1.0f); // voices start alike in both engines
    auto other = freshEngine();
    ASSERT_TRUE(other->loadPresetFromNSData(first->savePresetToNSData(), "new"));
    auto play = [](CEngine& e) {
        e.noteOn(0, 57, 100);
        std::vector<float> out(172 * 256), right(256);
        for (std::size_t pos = 0; pos < out.size(); pos += 256) {
            float* o[2] = {out.data() + pos, right.data()};
            if (pos == 86 * 256) e.noteOff(0, 57, 0);
            e.processBuffer(nullptr, o, 256);
        }
        return out;
    };
    const std::vector<float> before = play(*first);
    const std::vector<float> after = play(*other);
    double level = 0, worst = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        level += static_cast<double>(before[i]) * before[i];
        worst = std::max(worst, static_cast<double>(std::fabs(before[i] - after[i])));
    }
    ASSERT_GT(level, 1.0) << "the new instrument is silent";
    // The two records are cooked along different roads, so rounding may differ; nothing more.
    EXPECT_LT(worst, 1e-5) << "largest difference " << 20.0 * std::log10(worst) << " dB";
}

TEST_F(RecordTest, DelayTimesLoadAsStoredWhateverTheLinkOfThePartsPreviousSound) {
    using namespace zoma::fx;
    CEngineZOMA& z = engine->m_ZOMA;
    CIEffect& chain = z.m_Effects[z.editedPart()];
    chain.setValue(kFxDelayLink, 0.0f);
    chain.setValue(kFxDelayTimeL, 0.25f);
    chain.setValue(kFxDelayTimeR, 0.75f);
    const Bytes blob = engine->savePresetToNSData();

    auto other = freshEngine();
    CEngineZOMA& y = other->m_ZOMA;
    // Every chain of the other engine is linked, as a previous sound may have left it.
    for (CIEffect& c : y.m_Effects) c.setValue(kFxDelayLink, 1.0f);
    for (int load = 0; load < 2; ++load) {
        ASSERT_TRUE(other->loadPresetFromNSData(blob, "delay"));
        const CIEffect& loaded = y.m_Effects[y.editedPart()];
        EXPECT_EQ(const_cast<CIEffect&>(loaded).getValue(kFxDelayTimeL), 0.25f) << "load " << load;
        EXPECT_EQ(const_cast<CIEffect&>(loaded).getValue(kFxDelayTimeR), 0.75f) << "load " << load;
    }
}
