// The chord engines: each plays the chord the harmonics knob names, at its intervals above the
// note; the chiptune engine arpeggiates it when its trigger is patched; the arpeggiator stays in
// range and ends every step whatever its notes, range and mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "EngineRig.h"
#include "Measure.h"
#include "models/glypho/Arpeggiator.h"

using namespace glyphotest;
using glypho::ChordBank;

namespace {

constexpr float kRate = 44100.0f;

struct Chord {
    const char* name;
    int index;
    // The chord's notes strictly inside its first octave, in semitones above the root.
    std::vector<int> inside_octave;
    int distinct_notes;
};
const std::vector<Chord> kChords = {
    {"OCT", 0, {}, 1},        {"5th", 1, {7}, 2},       {"sus4", 2, {5, 7}, 3}, {"m", 3, {3, 7}, 3},
    {"m7", 4, {3, 7, 10}, 4}, {"m9", 5, {3, 10}, 4},    {"m11", 6, {3, 10}, 4}, {"69", 7, {2, 9}, 4},
    {"M9", 8, {4, 11}, 4},    {"M7", 9, {4, 7, 11}, 4}, {"M", 10, {4, 7}, 3},
};

// The harmonics setting in the middle of a chord's step.
float harmonicsFor(int chord) {
    return (static_cast<float>(chord) + 0.5f) / 11.0f / 1.02f;
}

// Local spectral peaks within `belowDb` of the reference level, in a band.
std::vector<double> peaksIn(const Spectrum& s, double lowHz, double highHz, float reference, float belowDb) {
    std::vector<double> found;
    const float threshold = reference * std::pow(10.0f, -belowDb / 20.0f);
    for (std::size_t k = std::max<std::size_t>(2, s.binOf(lowHz)); k <= s.binOf(highHz); ++k)
        if (s.at(k) >= threshold && s.at(k) > s.at(k - 1) && s.at(k) >= s.at(k + 1))
            found.push_back(
                s.peakIn((static_cast<double>(k) - 2) * s.binHz(), (static_cast<double>(k) + 2) * s.binHz()));
    return found;
}

// The chord tones inside the root's first octave, in semitones, from the spectrum of a held
// chord whose root sounds near rootHz. Only fundamentals fall there: every overtone of the root
// lies on an octave, every other voice's overtones above it.
std::vector<double> intervalsAbove(const std::vector<float>& x, double rootHz) {
    const Spectrum s(x, kRate);
    float root_level = 0.0f;
    const double root = s.peakIn(rootHz * 0.97, rootHz * 1.03, &root_level);
    std::vector<double> intervals;
    for (double hz : peaksIn(s, root * 1.03, root * 1.94, root_level, 20.0f))
        intervals.push_back(semitones(hz, root));
    return intervals;
}

template <typename EngineT> std::vector<float> holdChord(int chord, float note, float timbre, float morph) {
    EngineRig<EngineT> rig(kRate);
    rig.parameters.note = note;
    rig.parameters.harmonics = harmonicsFor(chord);
    rig.parameters.timbre = timbre;
    rig.parameters.morph = morph;
    rig.render(blocksIn(0.3f, kRate));
    return rig.out(blocksIn(1.6f, kRate));
}

struct EngineCase {
    const char* name;
    // Renders a chord; returns out and where its root sounds for that note.
    std::vector<float> (*play)(int chord);
    double rootHz;
};

// Note 48; the string machine at morph 0 plays plain saws rooted on the note with a wide-open
// filter and no chorus (timbre 0.5); the chord and chiptune engines at timbre 0 play the chord
// two octaves down (note 72 puts its root at 130.8 Hz like the others).
const EngineCase kEngines[] = {
    {"StringMachine", [](int c) { return holdChord<glypho::StringMachineEngine>(c, 48.0f, 0.5f, 0.0f); },
     noteHz(48.0) * 0.998},
    {"Chord", [](int c) { return holdChord<glypho::ChordEngine>(c, 72.0f, 0.0f, 0.0f); },
     noteHz(48.0) * 0.998},
    {"Chiptune", [](int c) { return holdChord<glypho::ChiptuneEngine>(c, 72.0f, 0.0f, 0.0f); }, noteHz(48.0)},
};

class ChordIntervals : public ::testing::TestWithParam<EngineCase> {};

} // namespace

TEST_P(ChordIntervals, EveryChordSoundsAtItsIntervals) {
    for (const Chord& chord : kChords) {
        const std::vector<float> out = GetParam().play(chord.index);
        ASSERT_TRUE(allFinite(out));
        ASSERT_GT(rms(out), 1e-3f) << chord.name;
        const std::vector<double> heard = intervalsAbove(out, GetParam().rootHz);
        ASSERT_EQ(heard.size(), chord.inside_octave.size()) << GetParam().name << " " << chord.name;
        for (std::size_t i = 0; i < heard.size(); ++i)
            EXPECT_NEAR(heard[i], chord.inside_octave[i], 0.05) << GetParam().name << " " << chord.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Glypho, ChordIntervals, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChordBank, HarmonicsEndsSelectOctaveAndMajorAndTheStepHoldsNearABoundary) {
    auto bytes = std::make_unique<std::byte[]>(ChordBank::kWorkBytesNeeded);
    dspkit::BufferAllocator allocator(bytes.get(), ChordBank::kWorkBytesNeeded);
    ChordBank bank;
    bank.Init(&allocator);
    ASSERT_TRUE(bank.ready());
    bank.Reset();
    EXPECT_EQ(bank.set_chord(0.0f), 0);
    EXPECT_EQ(bank.set_chord(1.0f), 10);
    // From chord 3 a nudge just past the 3/4 boundary holds, a clear step moves.
    bank.set_chord(harmonicsFor(3));
    const float boundary = 4.0f / 11.0f / 1.02f;
    EXPECT_EQ(bank.set_chord(boundary + 0.03f / 11.0f), 3);
    EXPECT_EQ(bank.set_chord(boundary + 0.2f / 11.0f), 4);
    for (const Chord& chord : kChords) EXPECT_EQ(ChordBank::DistinctNotes(chord.index), chord.distinct_notes);
}

TEST(ChordBank, WithoutRoomForItsTablesItPlaysTheRootAlone) {
    std::byte few[16];
    dspkit::BufferAllocator allocator(few, sizeof few);
    ChordBank bank;
    bank.Init(&allocator);
    bank.Reset();
    EXPECT_FALSE(bank.ready());
    float ratios[5], amplitudes[5];
    bank.ComputeChordInversion(0.5f, ratios, amplitudes);
    for (float r : ratios) EXPECT_TRUE(std::isfinite(r));
    EXPECT_EQ(bank.num_notes(), 1);
}

TEST(ChordEngines, MorphCrossfadesTheChordEngineFromDivideDownToWavetable) {
    // Divide-down saws at morph 0 carry a strong second harmonic; the integrated waves at morph 1
    // sound different. The same pitch either way.
    const std::vector<float> low = holdChord<glypho::ChordEngine>(0, 72.0f, 0.0f, 0.3f);
    const std::vector<float> high = holdChord<glypho::ChordEngine>(0, 72.0f, 0.0f, 1.0f);
    ASSERT_GT(rms(low), 1e-3f);
    ASSERT_GT(rms(high), 1e-3f);
    const Spectrum a(low, kRate), b(high, kRate);
    const double f = noteHz(48.0) * 0.998;
    EXPECT_NEAR(cents(a.lowestPartial(40.0f), f), 0.0, 5.0);
    EXPECT_NEAR(cents(b.lowestPartial(40.0f), f * 1.004), 0.0, 5.0);
    float a2 = a.levelIn(2 * f - 3, 2 * f + 3) / a.levelIn(f - 3, f + 3);
    float b2 = b.levelIn(2 * f - 3, 2 * f + 3) / b.levelIn(f - 3, f + 3);
    EXPECT_GT(std::fabs(20.0f * std::log10(a2 / b2)), 3.0f);
}

TEST(ChordEngines, StringMachineVoicesAnOctaveAndAHalfBelowNyquistAreSilent) {
    // A root at f = 1/8 of the rate or above: every voice's gain is 0.
    EngineRig<glypho::StringMachineEngine> rig(kRate);
    rig.parameters.note = 69.0f + 12.0f * std::log2(kRate / 8.0f / 440.0f) + 0.2f;
    rig.parameters.morph = 0.0f;
    rig.render(10);
    EXPECT_LT(peak(rig.out(20)), 1e-4f);
    rig.parameters.note = 60.0f;
    rig.render(10);
    EXPECT_GT(peak(rig.out(20)), 0.05f);
}

TEST(ChordEngines, ChiptuneReportsItselfEnvelopedOnlyWithAPatchedTrigger) {
    EngineRig<glypho::ChiptuneEngine> rig(kRate);
    rig.render(2);
    EXPECT_FALSE(rig.last_enveloped);
    rig.patchTrigger();
    rig.render(2);
    EXPECT_TRUE(rig.last_enveloped);
}

namespace {

// Pitches of successive arpeggio steps, each held for `blocks` blocks after a strike.
std::vector<double> arpeggioSteps(float timbre, int chord, int steps, float envelope_shape) {
    EngineRig<glypho::ChiptuneEngine> rig(kRate);
    rig.parameters.note = 60.0f;
    rig.parameters.harmonics = harmonicsFor(chord);
    rig.parameters.timbre = timbre;
    rig.parameters.morph = 0.0f;
    rig.engine().set_envelope_shape(envelope_shape);
    rig.patchTrigger();
    const int blocks = blocksIn(0.25f, kRate);
    std::vector<double> pitches;
    for (int step = 0; step < steps; ++step) {
        rig.strike();
        std::vector<float> out = rig.out(blocks);
        out.erase(out.begin(), out.begin() + 512); // the ramp from the previous note
        const Spectrum s(out, kRate, 13);
        pitches.push_back(semitones(s.lowestPartial(12.0f), noteHz(60.0)));
    }
    return pitches;
}

} // namespace

TEST(ChordEngines, ChiptuneArpeggiatesTheChordUpwardOneNotePerStrike) {
    // "UP" over "M": 4, 7, 12 (the octave folds to itself), then back to the root.
    const std::vector<double> pitches = arpeggioSteps(0.0f, 10, 6, glypho::ChiptuneEngine::kNoEnvelope);
    const double expected[] = {4, 7, 0, 4, 7, 0};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(pitches[i], expected[i], 0.15) << "step " << i;
}

TEST(ChordEngines, ChiptuneArpeggioOverAnOctaveInOneOctaveRangeStaysOnTheRoot) {
    for (float timbre : {0.0f, 0.3f, 0.55f, 0.8f}) { // UP, DN, UPDN, RND with range 1
        const std::vector<double> pitches = arpeggioSteps(timbre, 0, 4, glypho::ChiptuneEngine::kNoEnvelope);
        for (double p : pitches) EXPECT_NEAR(p, 0.0, 0.15) << "timbre " << timbre;
    }
}

TEST(ChordEngines, ChiptuneEnvelopeDecaysAfterEachStrike) {
    EngineRig<glypho::ChiptuneEngine> rig(kRate);
    rig.engine().set_envelope_shape(0.6f);
    rig.patchTrigger();
    rig.strike();
    const std::vector<float> out = rig.out(blocksIn(0.5f, kRate));
    const std::size_t tenth = static_cast<std::size_t>(0.05f * kRate);
    const std::vector<float> early(out.begin(), out.begin() + tenth), late(out.end() - tenth, out.end());
    EXPECT_GT(rms(early), 0.1f);
    EXPECT_LT(rms(late), 0.25f * rms(early));
}

TEST(Arpeggiator, EveryCountRangeAndModeStaysInRangeAndVisitsEveryNote) {
    for (int mode = 0; mode < 4; ++mode)
        for (int range : {1, 2, 4})
            for (int notes = 1; notes <= 4; ++notes) {
                glypho::Arpeggiator arpeggiator;
                arpeggiator.Init();
                arpeggiator.set_mode(mode);
                arpeggiator.set_range(range);
                dspkit::Random random;
                std::set<std::pair<int, int>> visited;
                for (int clock = 0; clock < 2000; ++clock) {
                    arpeggiator.Clock(notes, random);
                    ASSERT_GE(arpeggiator.note(), 0);
                    ASSERT_LT(arpeggiator.note(), notes);
                    ASSERT_GE(arpeggiator.octave(), 0);
                    ASSERT_LT(arpeggiator.octave(), range);
                    visited.insert({arpeggiator.note(), arpeggiator.octave()});
                }
                EXPECT_EQ(static_cast<int>(visited.size()), notes * range)
                    << "mode " << mode << " range " << range << " notes " << notes;
            }
}

TEST(Arpeggiator, UpAndDownTurnsAtTheEndsWithoutRepeatingTheTop) {
    glypho::Arpeggiator arpeggiator;
    arpeggiator.Init();
    arpeggiator.set_mode(glypho::Arpeggiator::ARPEGGIATOR_MODE_UP_DOWN);
    arpeggiator.set_range(2);
    dspkit::Random random;
    std::vector<int> heard;
    for (int clock = 0; clock < 12; ++clock) {
        arpeggiator.Clock(3, random);
        heard.push_back(arpeggiator.note() + 3 * arpeggiator.octave());
    }
    const std::vector<int> expected = {1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 1, 2};
    EXPECT_EQ(heard, expected);
}
