// Bank switching heard: the sound playing when an instrument loads rings out on its own bank with
// its own settings, while new notes take the new instrument.

#include "preset/RecordTestSupport.h"

#include <cmath>
#include <numbers>

#include "core/params/VoiceIds.h"

using namespace zoma::test;
using namespace zoma::params;

namespace {

constexpr int kRate = 44100;
constexpr float kFifthUp = 0.5f + 7.0f / 96.0f; // master coarse: seven semitones up

double magnitudeAt(const std::vector<float>& x, int from, int n, double f) {
    double re = 0, im = 0;
    for (int i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
        const double phase = 2.0 * std::numbers::pi * f * i / kRate;
        re += w * x[static_cast<std::size_t>(from + i)] * std::cos(phase);
        im += w * x[static_cast<std::size_t>(from + i)] * std::sin(phase);
    }
    return std::hypot(re, im) / n;
}

} // namespace

TEST_F(RecordTest, AHeldNoteRingsOutOnTheOldBankWhileTheNewInstrumentPlays) {
    // The new instrument: the default one a fifth higher.
    auto other = freshEngine();
    other->m_ZOMA.setValue(kMasterCoarse, kFifthUp);
    ASSERT_TRUE(other->saveInstrument("Fifth", false));
    const std::string fifth = (instruments() / "Fifth.zoma").string();

    CEngineZOMA& z = engine->m_ZOMA;
    const int firstBank = z.rrprog;
    engine->noteOn(0, 69, 100);
    render(kRate / 2, {256});
    ASSERT_TRUE(engine->loadInstrumentFromURL(fifth, false));
    EXPECT_NE(static_cast<int>(z.rrprog), firstBank);
    // The loader released the old note; a new one takes the new instrument.
    engine->noteOn(0, 69, 100);
    const std::vector<float> out = render(kRate / 2, {256}).first;

    const double a4 = 440.0, e5 = 440.0 * std::pow(2.0, 7.0 / 12.0);
    const int n = kRate / 10;
    const double tailEarly = magnitudeAt(out, 0, n, a4);
    const double tailLate = magnitudeAt(out, 3 * n, n, a4);
    const double fresh = magnitudeAt(out, 3 * n, n, e5);
    // The old note still sounds at its own pitch and fades; the new one is at the new pitch.
    EXPECT_GT(tailEarly, 1e-3);
    EXPECT_LT(tailLate, tailEarly);
    EXPECT_GT(fresh, 1e-3);
    // The old note was not moved to the new pitch: a fifth above A4 is the new note alone.
    EXPECT_GT(magnitudeAt(out, 0, n, a4), 0.5 * magnitudeAt(out, 0, n, e5));

    // A second load brings the first bank back.
    ASSERT_TRUE(engine->loadInstrumentFromURL(fifth, false));
    EXPECT_EQ(static_cast<int>(z.rrprog), firstBank);
}

TEST_F(RecordTest, LoadingDoesNotTouchTheEditedTimbre) {
    CEngineZOMA& z = engine->m_ZOMA;
    z.currentTimbre = 1;
    ASSERT_TRUE(engine->loadPresetFromNSData(engine->savePresetToNSData(), "x"));
    EXPECT_EQ(static_cast<int>(z.currentTimbre), 1);
    z.currentTimbre = 0;
    engine->savePresetToNSData();
    EXPECT_EQ(static_cast<int>(z.currentTimbre), 0);
}

TEST_F(RecordTest, OneLayerLoadsWriteTheirTimbreOfTheSoundingBankOnly) {
    auto other = freshEngine();
    other->m_ZOMA.setValue(kFilter1Cutoff, 0.125f); // layer A of the file
    ASSERT_TRUE(other->saveInstrument("Dark", false));
    CEngineZOMA& z = engine->m_ZOMA;
    z.currentTimbre = 0;
    z.setValue(kFilter1Cutoff, 0.75f);
    const int bank = z.rrprog;
    ASSERT_TRUE(engine->loadInstrumentFromURL4TimbreB((instruments() / "Dark.zoma").string()));
    EXPECT_EQ(static_cast<int>(z.rrprog), bank);
    EXPECT_EQ(z.getValue(kFilter1Cutoff), 0.75f); // timbre A as it was
    z.currentTimbre = 1;
    EXPECT_EQ(z.getValue(kFilter1Cutoff), 0.125f); // timbre B from the file's layer A
    EXPECT_EQ(engine->presetNameB, "Dark");
}

TEST_F(RecordTest, LoadingWhileLayerBIsEditedLoadsOnlyLayerB) {
    auto other = freshEngine();
    other->m_ZOMA.setValue(kFilter1Cutoff, 0.125f);
    ASSERT_TRUE(other->saveInstrument("Dark", false));
    CEngineZOMA& z = engine->m_ZOMA;
    z.setValue(kFilter1Cutoff, 0.75f);
    z.currentTimbre = 1;
    ASSERT_TRUE(engine->loadInstrumentFromURL((instruments() / "Dark.zoma").string(), false));
    EXPECT_EQ(z.getValue(kFilter1Cutoff), 0.125f);
    z.currentTimbre = 0;
    EXPECT_EQ(z.getValue(kFilter1Cutoff), 0.75f);
}

TEST_F(RecordTest, PastingLayerBIntoTimbreALeavesEverythingElse) {
    auto other = freshEngine();
    other->m_ZOMA.currentTimbre = 1;
    other->m_ZOMA.setValue(kFilter1Cutoff, 0.3125f); // layer B of the file
    other->m_ZOMA.currentTimbre = 0;
    ASSERT_TRUE(other->saveInstrument("Two", false));
    other->m_ZOMA.currentTimbre = 1;
    other->copyLayer();
    engine->copyInstrumentString = other->copyInstrumentString;
    engine->copyLayerID = other->copyLayerID;

    CEngineZOMA& z = engine->m_ZOMA;
    const int idle = (z.rrprog + 2) % 4;
    z.currentTimbre = 1;
    z.setValue(kFilter1Cutoff, 0.875f);
    z.currentTimbre = 0;
    const float idleBefore = z.iparam[idle][kFilter1Cutoff];
    ASSERT_TRUE(engine->pasteLayer());
    EXPECT_EQ(z.getValue(kFilter1Cutoff), 0.3125f);
    z.currentTimbre = 1;
    EXPECT_EQ(z.getValue(kFilter1Cutoff), 0.875f);
    EXPECT_EQ(z.iparam[idle][kFilter1Cutoff], idleBefore); // the idle bank is not written
}
