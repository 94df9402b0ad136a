// The texts and labels of the engine's own owners: the worked texts, texts that never depend on the
// process locale, and texts formatted into the caller's buffer from more than one thread.

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "EngineParamsFixture.h"
#include "core/params/VoiceIds.h"
#include "effects/EffectIds.h"
#include "support/CommaLocale.h"

namespace {

using namespace zoma::params;

struct TextCase {
    int set; // the id set first ...
    float value;
    int read; // ... and the id whose label and text are read
    const char* label;
    const char* text;
};

std::ostream& operator<<(std::ostream& os, const TextCase& c) {
    return os << "set " << std::hex << c.set << std::dec << " to " << c.value << ", read " << std::hex
              << c.read;
}

class EngineParamTexts : public EngineParamsTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(EngineParamTexts, LabelAndTextAfterAValue) {
    const TextCase& c = GetParam();
    engine->setValue(c.set, c.value);
    EXPECT_STREQ(engine->getLabelText(c.read), c.label);
    EXPECT_EQ(textOf(c.read), c.text);
    EXPECT_EQ(bufferedTextOf(c.read), c.text) << "the owner's buffer holds the same text";
}

INSTANTIATE_TEST_SUITE_P(
    Worked, EngineParamTexts,
    ::testing::Values(
        // The globals: -80 .. 18 dB, whole semitones truncated toward zero, cents.
        TextCase{kGlobalMetronome, 0.5f, kGlobalMetronome, "Metronome", "-31.0db"},
        TextCase{kGlobalMetronome, 1.0f, kGlobalMetronome, "Metronome", "18.0 db"},
        TextCase{kGlobalMetronome, 0.0f, kGlobalMetronome, "Metronome", "-80.0db"},
        TextCase{kGlobalPitch, 0.0f, kGlobalPitch, "PITCH", "-24 half"},
        TextCase{kGlobalPitch, 1.0f, kGlobalPitch, "PITCH", "24 half"},
        TextCase{kGlobalPitch, 0.5f, kGlobalPitch, "PITCH", "0 half"},
        TextCase{kGlobalPitch, 0.26f, kGlobalPitch, "PITCH", "-12 half"},
        TextCase{kGlobalFine, 0.25f, kGlobalFine, "FINE", "-25 c"},
        TextCase{kGlobalFine, 1.0f, kGlobalFine, "FINE", "50  c"},
        TextCase{kGlobalFine, 0.0f, kGlobalFine, "FINE", "-50 c"},
        TextCase{kGlobalSpare0, 1.0f, kGlobalSpare0, "", ""},
        TextCase{kGlobalKeyVelocity, 1.0f, kGlobalKeyVelocity, "", ""},
        TextCase{kGlobalSpare2, 1.0f, kGlobalSpare2, "", ""},
        TextCase{kGlobalKeyQuantize, 1.0f, kGlobalKeyQuantize, "", ""},
        TextCase{kGlobalCategory, 3.0f, kGlobalCategory, "", ""},
        TextCase{kGlobalHold, 1.0f, kGlobalHold, "", ""},
        // The swing is the clock's shuffle: the offbeat's place in percent of the eighth.
        TextCase{kSwing, 0.4f, kSwing, "Swing", "60%"}, TextCase{kSwing, 0.0f, kSwing, "Swing", "50%"},
        TextCase{kSwing, 1.0f, kSwing, "Swing", "75%"},
        TextCase{kSwing, 0.4f, kClockShuffle, "Shuffle", "60%"},
        // The clock shows what it runs at, whichever road the tempo took.
        TextCase{kClockTempo, 1.0f, kClockTempo, "Tempo", "280.0 bpm"},
        TextCase{kClockTempo, 0.0f, kClockTempo, "Tempo", "20.0 bpm"},
        TextCase{kClockTempoBpm, 140.0f, kClockTempo, "Tempo", "140.0 bpm"},
        TextCase{kClockTempoBpm, 140.0f, kClockTempoBpm, "", " 140"},
        TextCase{kClockShuffle, 0.5f, kClockShuffle, "Shuffle", "62%"},
        TextCase{kClockTapAmount, 0.0f, kClockTapAmount, "Tap Amount", "2"},
        TextCase{kClockTapAmount, 0.3f, kClockTapAmount, "Tap Amount", "3"},
        TextCase{kClockTapAmount, 1.0f, kClockTapAmount, "Tap Amount", "4"},
        TextCase{kClockPosition, 0.5f, kClockPosition, "", "000:01:01"},
        // The scale names its base note; base notes are note names.
        TextCase{kScale, 9.0f, kScale, "Scale", "C - Dorian"},
        TextCase{kScale, 44.0f, kScale, "Scale", "C - Hamonic Major"},
        TextCase{kScaleBaseNote, 10.0f, kScaleBaseNote, "Base note", "A#"},
        TextCase{kScaleBaseNote, 10.0f, kScale, "Scale", "A# - Chromatic"},
        // The arpeggiator's defaults and amounts (its selections have a table of their own).
        TextCase{kArpClock, 0.5f, kArpClock, "Arp Clock", "1/8"},
        TextCase{kArpGate, 0.5f, kArpGate, "Gate time", " 50%"},
        TextCase{kArpVelocity, 0.7f, kArpVelocity, "Velocity", " 70%"},
        TextCase{kArpKeyVelocity, 1.0f, kArpKeyVelocity, "", ""}));

// A text cut to the caller's buffer is still terminated.
TEST_F(EngineParamsTest, CallerBuffersAreFilledToTheirSizeAndTerminated) {
    engine->setValue(kClockTempoBpm, 140.0f);
    char small[5];
    EXPECT_STREQ(engine->getValueText(kClockTempo, small, sizeof small), "140.");
    EXPECT_STREQ(engine->m_Scale.getValueText(kScale, small, sizeof small), "C - ");
    EXPECT_STREQ(editedArpeggiator().getValueText(kArpTrigger, small, sizeof small), "Stan");
    engine->setValue(kGlobalMetronome, 0.5f);
    EXPECT_STREQ(engine->getValueText(kGlobalMetronome, small, sizeof small), "-31.");
    char none[1] = {'x'};
    EXPECT_STREQ(engine->getValueText(kSwing, none, sizeof none), "");
}

TEST_F(EngineParamsTest, TextsKeepTheirDecimalPointInACommaLocale) {
    engine->setValue(kClockTempoBpm, 140.0f);
    engine->setValue(kGlobalMetronome, 0.5f);
    engine->setValue(kArpGate, 0.25f);
    zomatest::CommaLocale comma;
    ASSERT_TRUE(comma.active()) << zomatest::CommaLocale::kMissing;
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the process formats with a comma now";

    EXPECT_EQ(textOf(kClockTempo), "140.0 bpm");
    EXPECT_EQ(bufferedTextOf(kClockTempo), "140.0 bpm");
    EXPECT_EQ(textOf(kGlobalMetronome), "-31.0db");
    EXPECT_EQ(bufferedTextOf(kGlobalMetronome), "-31.0db");
    EXPECT_EQ(textOf(kArpGate), " 25%");
    EXPECT_EQ(textOf(kClockTempoBpm), " 140");
}

// Each thread formats into its own buffer: a host thread reading texts never sees the text of
// another id, whatever the main thread formats at the same time.
class EngineParamsConcurrency : public EngineParamsTest {};

TEST_F(EngineParamsConcurrency, TextsIntoCallerBuffersNeverMix) {
    engine->setValue(kClockTempoBpm, 140.0f);
    engine->setValue(kGlobalPitch, 0.75f);
    engine->setValue(kScaleBaseNote, 10.0f);
    engine->setValue(kSwing, 0.4f);
    engine->setValue(kFilter1Cutoff, 0.7f);
    engine->setValue(kArpGate, 0.25f);
    engine->setValue(zoma::fx::kFxEqLowGain, 0.75f);
    // One id of every owner that has texts: what each shows, read once before the threads run.
    const std::vector<int> hostIds = {kClockTempo, kSwing, kFilter1Cutoff, kArpGate, zoma::fx::kFxEqLowGain};
    std::vector<std::string> expected;
    for (int id : hostIds) {
        char text[64];
        expected.emplace_back(engine->getValueText(id, text, sizeof text));
        ASSERT_FALSE(expected.back().empty()) << id;
    }
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::thread host([&] {
        char out[64];
        for (int i = 0; i < 20000; ++i) {
            for (std::size_t k = 0; k < hostIds.size(); ++k)
                if (std::string(engine->getValueText(hostIds[k], out, sizeof out)) != expected[k]) ++mixed;
        }
        done = true;
    });
    char out[64];
    while (!done) {
        if (std::string(engine->getValueText(kGlobalPitch, out, sizeof out)) != "12 half") ++mixed;
        if (std::string(engine->m_Scale.getValueText(kScaleBaseNote, out, sizeof out)) != "A#") ++mixed;
        // The owners' own one-buffer texts on the main thread meanwhile.
        engine->getValueText(kGlobalMetronome);
        engine->getValueText(kAdsr1Decay);
        engine->getValueText(kArpTrigger);
        engine->getValueText(zoma::fx::kFxEqHighGain);
    }
    host.join();
    EXPECT_EQ(mixed, 0);
}

} // namespace
