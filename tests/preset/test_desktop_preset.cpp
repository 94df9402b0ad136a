// Desktop plug-in presets (".fxp"): hand-made files loaded as instruments, their legacy program
// record mapped onto the edited part, its matrix spread over the fixed destinations, its effects.

#include "preset/LegacyFixtures.h"

#include <cmath>

#include "core/params/VoiceIds.h"
#include "effects/EffectIds.h"

using namespace zoma::test;
using namespace zoma::params;
using namespace zoma::fx;

namespace {

// The legacy matrix of a record: amounts at 36, sources at 65, destinations at 85.
void route(LegacyRecord& r, int slot, int source, int destination, float amount) {
    // Slot n takes one entry in each of three parallel arrays, all stored as floats: route(r, 1,
    // 3, 84, 100.0f) writes 3 to index 66, 84 to 86 and 100 to 37. Slots 0 to 19 fit, since a
    // source at slot 20 would fall on index 85, the first destination.
    r.set(65 + slot, static_cast<float>(source));
    r.set(85 + slot, static_cast<float>(destination));
    r.set(36 + slot, amount);
}

} // namespace

// Tests build a record, pass it through load() and read the result back from the engine: voice
// parameters with value(), effect parameters with chain(), messages in `log`. The engine is kept
// between loads of one test, so later loads start from the state the earlier ones left.
class DesktopPresetTest : public RecordTest {
protected:
    // Writes the file into the container and loads it as an instrument; the log it wrote in `log`.
    bool load(const Bytes& file, const char* name = "Desk.fxp") {
        // The stem of the file name shows up in the result: "Desk.fxp" is displayed as "Imported:
        // Desk".
        const auto path = home.path() / name;
        writeAll(path, file);
        // Only the load itself runs under capture. GoogleTest allows one stderr capture at a time,
        // so it has to be ended here before the next load() starts another.
        testing::internal::CaptureStderr();
        const bool loaded = engine->loadInstrumentFromURL(path.string(), true);
        log = testing::internal::GetCapturedStderr();
        return loaded;
    }
    float value(int id) { return engine->m_ZOMA.getValue(id); }
    // The part is looked up on each call, so the reference belongs to the part that is edited at
    // that moment.
    CIEffect& chain() { return engine->m_ZOMA.m_Effects[engine->m_ZOMA.editedPart()]; }

    std::string log;
};

TEST_F(DesktopPresetTest, AVersion30PresetMapsItsFieldsOntoTheEditedPart) {
    LegacyRecord r;
    r.name("Glass Pad");
    r.set(kAdsr1Attack, 127.0f);  // 127 / 128 + 0.029 is held to 1
    r.set(kAdsr2Attack, 64.0f);   // 0.5 + 0.029
    r.set(kAdsr1Decay, 0.0f);     // decays start at 0.088
    r.set(kFilter1Cutoff, 96.0f); // 0..128
    r.set(kFilter1Shift, 127.0f); // 0..127
    r.set(kOsc1Coarse, 48.0f);    // 0..96; the ratio follows it
    // 100 is expected at 0.5 + 0.5 / 3.7416575, about 0.634, where 0.5 is the centre of the range
    // here.
    r.set(kOsc1Fine, 100.0f);     // the legacy fine range is 3.7416575 times narrower
    r.set(kBendRange, 12.0f);     // 0..48
    for (int slot = 0; slot < 3; ++slot) route(r, slot, 3, 0, 100.0f); // three pitch routings
    // Both values are set away from what the load should leave, so that the checks for mode 0 and
    // split point 60 below prove that the import resets them.
    engine->m_ZOMA.timbralMode = 2;
    engine->m_ZOMA.timbralSplitPoint = 40;

    ASSERT_TRUE(load(desktopPreset(r, 30)));
    EXPECT_FLOAT_EQ(value(kAdsr1Attack), 1.0f);
    EXPECT_NEAR(value(kAdsr2Attack), 64.0f / 128.0f + 0.029f, 1e-6);
    EXPECT_NEAR(value(kAdsr1Decay), 0.088f, 1e-6);
    EXPECT_FLOAT_EQ(value(kFilter1Cutoff), 0.75f);
    EXPECT_FLOAT_EQ(value(kFilter1Shift), 1.0f);
    EXPECT_FLOAT_EQ(value(kOsc1Coarse), 0.5f);
    EXPECT_FLOAT_EQ(value(kOsc1Ratio), 0.5f);
    EXPECT_NEAR(value(kOsc1Fine), 0.5f + 0.5f / 3.7416575f, 1e-6);
    EXPECT_FLOAT_EQ(value(kBendRange), 0.25f);
    // The record sets none of the four LFO levels; the import itself has to put them at full.
    for (int lfo : {kLfo1Level, kLfo2Level, kLfo3Level, kLfo4Level}) EXPECT_FLOAT_EQ(value(lfo), 1.0f);
    // The first two pitch routings fill slots 0 and 1; the third is reported and dropped.
    for (int slot : {0, 1}) {
        EXPECT_FLOAT_EQ(value(kMatrixSource + slot), 3.0f) << slot;
        // Legacy amounts are divided by 128, so 100 becomes 0.78125, on a scale where 64 gives the
        // neutral 0.5.
        EXPECT_FLOAT_EQ(value(kMatrixAmount + slot), 100.0f / 128.0f) << slot;
    }
    EXPECT_NE(log.find("too many kDST_PITCH"), std::string::npos) << log;
    EXPECT_NE(log.find("import legacy preset: 000 Glass Pad"), std::string::npos) << log;
    EXPECT_EQ(engine->m_ZOMA.timbralMode, 0);
    EXPECT_EQ(engine->m_ZOMA.timbralSplitPoint, 60);
    EXPECT_STREQ(engine->m_ZOMA.m_Name, "Glass Pad");
    EXPECT_EQ(engine->presetPrintName, "Imported: Desk");
}

TEST_F(DesktopPresetTest, PresetsBelowVersion30AndPresetsCutShortAreNotReadAndChangeNothing) {
    LegacyRecord r;
    r.set(kFilter1Cutoff, 10.0f);
    engine->presetName = "before";
    // The reference is the whole serialized instrument, taken after the name is set. A refused
    // file that changed even one stored value would make a later blob differ from it.
    const Bytes before = engine->savePresetToNSData();
    Bytes cut = desktopPreset(r, 30);
    // A single missing byte is enough for the file to be refused, although its header and version
    // are intact.
    cut.resize(cut.size() - 1);
    // Version 29 is the highest one refused; the first test of this fixture loads version 30.
    for (const Bytes& file : {desktopPreset(r, 29), desktopPreset(r, 0), cut}) {
        EXPECT_FALSE(load(file));
        EXPECT_EQ(engine->presetName, "before");
        EXPECT_TRUE(engine->savePresetToNSData() == before);
    }
}

TEST_F(DesktopPresetTest, TheMatrixConversionPlacesSkipsAndReportsLegacySlots) {
    struct Case {
        const char* what;
        int source, destination;
        float amount;
        int slot;            // where it lands; -1 nowhere
        int expectedSource;  // in that slot
        const char* logLine; // expected in the log, or null
    };
    // An amount of 64 becomes 64 / 128 = 0.5, the neutral point, and 63 is treated as nothing as
    // well, while 66 is kept as 0.515625. The row with destination -3 expects -1 in the message: a
    // negative destination is reported under that number and not under its own.
    const Case cases[] = {
        {"amount 64 modulates nothing", 3, 13, 64.0f, -1, 0, nullptr},
        {"amount 63 modulates nothing", 3, 13, 63.0f, -1, 0, nullptr},
        {"amount 66 is a routing", 3, 13, 66.0f, 23, 3, nullptr},
        {"source 15 is source 21 here", 15, 1, 100.0f, 2, 21, nullptr},
        {"an LFO level is reported", 4, 78, 100.0f, 76, 4, "kMX_LFO1_LEVEL used"},
        {"a destination outside the table", 4, 50, 100.0f, -1, 0, "invalid destination 50"},
        {"a negative destination", 4, -3, 100.0f, -1, 0, "invalid destination -1"},
        {"no source", 0, 13, 100.0f, -1, 0, nullptr},
    };
    // Each row puts its one routing into legacy slot 0 of a new record; the slot where it lands
    // follows from the destination. Rows with slot -1 are checked only for a successful load and
    // for the log.
    for (const Case& c : cases) {
        LegacyRecord r;
        route(r, 0, c.source, c.destination, c.amount);
        ASSERT_TRUE(load(desktopPreset(r))) << c.what;
        if (c.slot >= 0) {
            EXPECT_FLOAT_EQ(value(kMatrixSource + c.slot), static_cast<float>(c.expectedSource)) << c.what;
            EXPECT_FLOAT_EQ(value(kMatrixAmount + c.slot), c.amount / 128.0f) << c.what;
        }
        if (c.logLine != nullptr) {
            EXPECT_NE(log.find(c.logLine), std::string::npos) << c.what << "\n" << log;
        }
        // With one routing per file no destination can run out of slots, so the overflow message
        // would point to routings counted twice or carried over from the previous load.
        EXPECT_EQ(log.find("too many"), std::string::npos) << c.what;
    }
    // Destinations 55 and 84 are dropped without a word.
    LegacyRecord quiet;
    // Destinations 55 and 84 do not bring up the message that destination 50 gets in the table
    // above.
    route(quiet, 0, 3, 55, 100.0f);
    route(quiet, 1, 3, 84, 100.0f);
    ASSERT_TRUE(load(desktopPreset(quiet)));
    EXPECT_EQ(log.find("invalid destination"), std::string::npos) << log;
}

TEST_F(DesktopPresetTest, EmptySlotsGetTheirDefaultSourcesAndTakenSlotsStay) {
    LegacyRecord r;
    route(r, 0, 5, 22, 90.0f); // volume: slot 45
    ASSERT_TRUE(load(desktopPreset(r)));
    EXPECT_FLOAT_EQ(value(kMatrixSource + 45), 5.0f);
    EXPECT_FLOAT_EQ(value(kMatrixAmount + 45), 90.0f / 128.0f);
    // Slot 46 had no routing: its default source, amount 0.5.
    EXPECT_FLOAT_EQ(value(kMatrixSource + 46), 3.0f);
    // 0.5 is the neutral amount, so the default source is in place without modulating anything.
    EXPECT_FLOAT_EQ(value(kMatrixAmount + 46), 0.5f);
}

TEST_F(DesktopPresetTest, LegacyVoicesAndMonoBecomeVoiceModeAndUnison) {
    struct Case {
        float voices, mono;
        float voiceMode, unison;
    };
    // Each row reads voices, mono, expected voice mode, expected unison. Voices 0 and 6 both end
    // as voice mode 1 with unison 4. With voices 1 the unison is 1 for mono 0 and mono 3 alike;
    // voices 3 with mono 2 keeps both numbers, and mono 9 is held to 4.
    const Case cases[] = {{0, 1, 1, 4}, {1, 0, 1, 1}, {1, 3, 1, 1}, {3, 2, 3, 2}, {6, 1, 1, 4}, {2, 9, 2, 4}};
    for (const Case& c : cases) {
        LegacyRecord r;
        r.set(kVoiceMode, c.voices);
        r.set(kUnison, c.mono);
        ASSERT_TRUE(load(desktopPreset(r)));
        EXPECT_FLOAT_EQ(value(kVoiceMode), c.voiceMode) << c.voices << " " << c.mono;
        EXPECT_FLOAT_EQ(value(kUnison), c.unison) << c.voices << " " << c.mono;
    }
}

TEST_F(DesktopPresetTest, TheDelayTimeKnobPicksASyncNoteAndAHostileValuePicksTheLast) {
    struct Case {
        float knob;
        float timeL;
    };
    // The knob's 0..127 covers the 11 sync notes 0, 1, 3, 2, 4, 6, 5, 7, 9, 8, 10, of 19.
    const Case cases[] = {{0.0f, 0.0f},          {64.0f, 6.0f / 19.0f}, {127.0f, 10.0f / 19.0f},
                          {1e9f, 10.0f / 19.0f}, {-5e8f, 0.0f},         {NAN, 0.0f}};
    // Knob 64 lies near the middle of the eleven entries and picks the sixth, note 6, hence 6 /
    // 19. A huge 1e9 ends on the last entry just as 127 does, while -5e8 and NaN end on the first,
    // so no knob value may index outside the list.
    for (const Case& c : cases) {
        LegacyRecord r;
        r.set(316, 1.0f); // delay on
        r.set(291, 1.0f); // synced
        r.set(286, c.knob);
        ASSERT_TRUE(load(desktopPreset(r)));
        EXPECT_NEAR(chain().getValue(kFxDelayTimeL), c.timeL, 1e-6) << c.knob;
    }
}

TEST_F(DesktopPresetTest, TheModulationEffectBecomesTheChorusOrThePhaser) {
    LegacyRecord chorus;
    // Index 278 is the only difference between the two records: at 1 it gives the chorus, left
    // alone it gives the phaser. The depth at 282 goes to whichever effect is chosen, 127 arriving
    // as 1.0.
    chorus.set(278, 1.0f);
    chorus.set(317, 1.0f);
    chorus.set(282, 127.0f); // depth
    ASSERT_TRUE(load(desktopPreset(chorus)));
    EXPECT_GT(chain().getValue(kFxChorusOn), 0.5f);
    EXPECT_LT(chain().getValue(kFxPhaserOn), 0.5f);
    EXPECT_FLOAT_EQ(chain().getValue(kFxChorusDepth), 1.0f);

    LegacyRecord phaser;
    phaser.set(317, 1.0f);
    phaser.set(282, 127.0f);
    ASSERT_TRUE(load(desktopPreset(phaser)));
    // The previous load switched the chorus on, so this also shows that the import turns the other
    // effect off again.
    EXPECT_LT(chain().getValue(kFxChorusOn), 0.5f);
    EXPECT_GT(chain().getValue(kFxPhaserOn), 0.5f);
    EXPECT_FLOAT_EQ(chain().getValue(kFxPhaserDepth), 1.0f);
}

TEST_F(DesktopPresetTest, AnEnvelopeSegmentCountAbove64GivesTheDefaultShape) {
    // A reference into the engine, not a copy: after each load below it shows the newly imported
    // part.
    const sPart& pt = engine->m_ZOMA.p[engine->m_ZOMA.editedPart()];
    // An engine that has loaded nothing supplies the default counts, so the test does not fix
    // their numbers.
    auto fresh = freshEngine();
    const int defaultSegments = fresh->m_ZOMA.p[fresh->m_ZOMA.editedPart()].cENV_SEGMENTS;
    // If the default were 64, the accepted count at the end of the test could not be told from the
    // fallback.
    ASSERT_NE(defaultSegments, 64);
    for (float segments : {65.0f, 1e9f, -1.0f}) {
        LegacyRecord r;
        r.set(347, segments);
        ASSERT_TRUE(load(desktopPreset(r)));
        EXPECT_EQ(pt.cENV_SEGMENTS, defaultSegments) << segments;
        EXPECT_EQ(pt.cENV2_SEGMENTS, fresh->m_ZOMA.p[fresh->m_ZOMA.editedPart()].cENV2_SEGMENTS) << segments;
    }
    LegacyRecord r;
    // 64 is the largest count taken as it stands; 65 above already falls back to the default
    // shape.
    r.set(347, 64.0f);
    ASSERT_TRUE(load(desktopPreset(r)));
    EXPECT_EQ(pt.cENV_SEGMENTS, 64);
    // The legacy header is shared: envelopes 2-4 take it and run free.
    EXPECT_EQ(pt.cENV2_SEGMENTS, 64);
    EXPECT_EQ(pt.cENV4_FREE, 1);
}

TEST_F(DesktopPresetTest, TheSameFileLoadsToTheSameInstrumentWhateverWasLoadedBefore) {
    LegacyRecord r;
    r.set(kFilter1Cutoff, 50.0f);
    r.setByte(1600 + 10, 127);
    const Bytes file = desktopPreset(r);
    ASSERT_TRUE(load(file));
    const Bytes first = engine->savePresetToNSData();
    // The record sets neither of these parameters. An import that only overwrote what the record
    // names would leave 0.9 behind, and the two blobs would differ.
    engine->m_ZOMA.setValue(kGlyphoTimbre, 0.9f);
    engine->m_ZOMA.setValue(kFilter1Reson, 0.9f);
    ASSERT_TRUE(load(file));
    EXPECT_TRUE(engine->savePresetToNSData() == first);
}
