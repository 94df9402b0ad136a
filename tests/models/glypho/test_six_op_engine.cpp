// The six-operator engine: every voice of each of its three banks plays at the note; harmonics
// picks the voice with a little hysteresis; a new strike starts on the other voice while the last
// one rings out; unpatched it holds a note; and unpacking holds every field to its range.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "EngineRig.h"
#include "Measure.h"
#include "models/fm/FmTables.h"

using namespace glyphotest;
using glypho::SixOpEngine;

namespace {

constexpr float kRate = 44100.0f;

// Inverts the engine's mapping x = 32 * 1.02 * h - 0.5, so that x lands exactly on the whole
// number of the voice, as far as possible from the rounding points on either side. Voice 10 gives
// 10.5 / 32 / 1.02 = 0.3217, which maps back to x = 10.
float harmonicsFor(int patch) {
    return (static_cast<float>(patch) + 0.5f) / 32.0f / 1.02f;
}

} // namespace

TEST(SixOpEngine, EveryVoiceOfEachBankPlaysAtItsNote) {
    const double f = noteHz(57.0);
    for (int bank = 0; bank < glypho::kNumSixOpBanks; ++bank)
        for (int patch = 0; patch < glypho::fm::kNumPatches; ++patch) {
            // A fresh rig for each voice, so that no tail or hysteresis from the previous one
            // reaches the measurement.
            EngineRig<SixOpEngine> rig(kRate, glypho::kEngineWorkBytes, glypho::fm_patches_table[bank]);
            rig.parameters.note = 57.0f;
            rig.parameters.harmonics = harmonicsFor(patch);
            rig.parameters.timbre = 0.5f;
            rig.parameters.morph = 0.5f;
            rig.patchTrigger();
            rig.render(2);
            rig.strike();
            std::vector<float> out, aux;
            rig.render(blocksIn(1.0f, kRate), &out, &aux);
            // Proves that harmonicsFor reached the intended voice before its sound is judged. The
            // assertions end the whole test at the first failure, while the expectations below let
            // the remaining voices run.
            ASSERT_EQ(rig.engine().patch_index(), patch);
            ASSERT_TRUE(allFinite(out)) << bank << "/" << patch;
            ASSERT_GT(rms(out), 1e-3f) << "bank " << bank << " voice " << patch;
            EXPECT_EQ(out, aux);
            const Spectrum s(out, kRate, 15);
            // The window reaches about half an octave either way, 157 to 308 Hz around 220 Hz. It
            // shuts out 110 and 440 Hz, so a louder neighbouring partial cannot stand in for the
            // fundamental.
            EXPECT_NEAR(cents(s.peakIn(f / 1.4, f * 1.4), f), 0.0, 10.0)
                << "bank " << bank << " voice " << patch;
            // The loudest partial need not be the fundamental, but it must be a harmonic of it. A
            // peak at 661 Hz gives 661 / 220 = 3.005, rounds to 3 and is held against 660 Hz, 2.6
            // cents away. The floor of 1 keeps a peak below half the fundamental from being
            // compared with 0 Hz.
            const double strongest = s.peakIn(40.0, 10000.0);
            EXPECT_NEAR(cents(strongest, std::max(1.0, std::round(strongest / f)) * f), 0.0, 10.0)
                << "bank " << bank << " voice " << patch;
        }
}

TEST(SixOpEngine, HarmonicsPicksTheVoiceWithHysteresis) {
    EngineRig<SixOpEngine> rig(kRate, glypho::kEngineWorkBytes, glypho::fm_patches_table[0]);
    rig.patchTrigger();
    rig.parameters.harmonics = 0.0f;
    rig.render(1);
    EXPECT_EQ(rig.engine().patch_index(), 0);
    // At h = 1, x is 32.14, beyond the last voice, so this also checks the clamp to 31; h = 0
    // gives x = -0.5 and checks the lower end.
    rig.parameters.harmonics = 1.0f;
    rig.render(1);
    EXPECT_EQ(rig.engine().patch_index(), 31);
    // From voice 10, x = 32 * 1.02 * h - 0.5 just past the 10/11 rounding point holds; further moves.
    rig.parameters.harmonics = harmonicsFor(10);
    rig.render(1);
    ASSERT_EQ(rig.engine().patch_index(), 10);
    // Here x = 10.503, just over the midpoint of 10.5, and voice 10 must stay. The next step has x
    // = 10.51 and must move, so the margin lies between 0.003 and 0.01. The steps share one rig
    // because the result depends on the voice held before.
    rig.parameters.harmonics = (11.0f + 0.003f) / 32.0f / 1.02f;
    rig.render(1);
    EXPECT_EQ(rig.engine().patch_index(), 10);
    rig.parameters.harmonics = (11.0f + 0.01f) / 32.0f / 1.02f;
    rig.render(1);
    EXPECT_EQ(rig.engine().patch_index(), 11);
}

TEST(SixOpEngine, ANewStrikeLetsThePreviousNoteRingOut) {
    EngineRig<SixOpEngine> rig(kRate, glypho::kEngineWorkBytes, glypho::fm_patches_table[1]);
    rig.parameters.harmonics = harmonicsFor(3); // a string-like voice with a slow release
    rig.parameters.morph = 0.2f;                // long envelopes
    rig.parameters.note = 57.0f;
    rig.patchTrigger();
    rig.strike();
    rig.render(blocksIn(0.3f, kRate));
    rig.parameters.note = 64.0f;
    rig.strike();
    const std::vector<float> out = rig.out(blocksIn(0.2f, kRate));
    const Spectrum s(out, kRate, 13);
    // The bands are 12 Hz wide around 220 and 329.6 Hz. They do not overlap, and no harmonic of
    // the second note falls in the first band, so energy there belongs to the first note.
    const float a = s.levelIn(noteHz(57.0) - 6, noteHz(57.0) + 6),
                e = s.levelIn(noteHz(64.0) - 6, noteHz(64.0) + 6);
    // Without this, a silent second note would let the ratio below pass on any trace of the first.
    EXPECT_GT(e, 0.0f);
    EXPECT_GT(a, 0.02f * e); // the first note's release is still there beside the new one
}

TEST(SixOpEngine, WithoutATriggerItHoldsTheNote) {
    EngineRig<SixOpEngine> rig(kRate, glypho::kEngineWorkBytes, glypho::fm_patches_table[2]);
    rig.parameters.trigger = glypho::TRIGGER_UNPATCHED;
    rig.parameters.note = 60.0f;
    rig.parameters.harmonics = harmonicsFor(7);
    rig.parameters.morph = 0.3f;
    rig.render(blocksIn(0.5f, kRate));
    const std::vector<float> out = rig.out(blocksIn(1.6f, kRate));
    const std::size_t half = out.size() / 2;
    EXPECT_GT(rms(out, half), 0.01f);
    // The second 0.8 s must keep at least half the level of the first 0.8 s, so a slow decay of
    // more than 6 dB fails even if the end is still audible.
    EXPECT_GT(rms(out, half), 0.5f * rms(std::vector<float>(out.begin(), out.begin() + half)));
    EXPECT_NEAR(cents(Spectrum(out, kRate).peakIn(noteHz(60.0) / 1.4, noteHz(60.0) * 1.4), noteHz(60.0)), 0.0,
                10.0);
}

TEST(SixOpEngine, DataThatIsNotABuiltInBankLeavesItSilent) {
    // The buffer has the size of a real bank, so only its address and contents set it apart. It is
    // declared before the rig, which receives a bare pointer, and so outlives it.
    std::vector<uint8_t> other(glypho::kSixOpBankBytes, 0x55);
    EngineRig<SixOpEngine> rig(kRate, glypho::kEngineWorkBytes, other.data());
    rig.patchTrigger();
    rig.strike();
    const std::vector<float> out = rig.out(20);
    EXPECT_EQ(peak(out), 0.0f);
}

TEST(SixOpBanks, UnpackingHoldsEveryFieldToItsRange) {
    std::vector<uint8_t> packed(glypho::kSixOpBankBytes, 0xFF); // every bit set, every field over
    std::vector<glypho::fm::Patch> patches(glypho::fm::kNumPatches);
    glypho::UnpackSixOpBank(packed.data(), packed.size(), patches.data());
    for (const glypho::fm::Patch& patch : patches) {
        const uint8_t* p = patch.bytes;
        for (int i = 0; i < 6; ++i) {
            // The operators are reached through storageBlock because a patch need not store them
            // in index order.
            const uint8_t* op = p + ::fm::storageBlock(i);
            for (int b = 0; b <= 10; ++b) EXPECT_LE(op[b], 99);
            EXPECT_EQ(op[::fm::kOpDetune], 14); // 15 becomes 14
            EXPECT_LE(op[::fm::kOpOutputLevel], 99);
            EXPECT_LE(op[::fm::kOpFine], 99);
            EXPECT_LE(op[::fm::kOpCoarse], 31);
        }
        EXPECT_EQ(p[::fm::kLfoWave], 5);      // 7 becomes 5
        EXPECT_LE(p[::fm::kPitchModSens], 7); // masked before it indexes its table
        EXPECT_EQ(p[::fm::kTranspose], 48);   // 127 becomes 48
        EXPECT_LE(p[::fm::kAlgorithm], 31);
        EXPECT_LE(p[::fm::kFeedback], 7);
        // 63 is six set bits, as many as there are operators in the loop above.
        EXPECT_EQ(p[glypho::fm::kActiveMaskByte], 63);
    }
    // A short buffer reads as zeros beyond its end, never past it.
    glypho::UnpackSixOpBank(packed.data(), 100, patches.data());
    // The same array was filled from all-ones data just before, so a zero here shows that the
    // short call overwrote the last voice and did not merely leave it alone.
    EXPECT_EQ(patches[31].bytes[::fm::kAlgorithm], 0);
}

TEST(SixOpBanks, TheBuiltInBanksAreThirtyTwoNamedVoicesEach) {
    for (int bank = 0; bank < glypho::kNumSixOpBanks; ++bank) {
        const glypho::fm::Patch* patches = glypho::UnpackedSixOpBank(glypho::fm_patches_table[bank]);
        ASSERT_NE(patches, nullptr);
        for (int i = 0; i < glypho::fm::kNumPatches; ++i) {
            const uint8_t* name = patches[i].bytes + ::fm::kName;
            for (int c = 0; c < ::fm::kNameLength; ++c) EXPECT_TRUE(name[c] >= 32 && name[c] < 127);
        }
        // Each bank is compared with the next, wrapping round: 0 with 1, 1 with 2, 2 with 0. With
        // three banks that covers every pair; the literal 3 must follow the number of banks.
        EXPECT_NE(std::memcmp(glypho::fm_patches_table[bank], glypho::fm_patches_table[(bank + 1) % 3],
                              glypho::kSixOpBankBytes),
                  0);
    }
}

TEST(SixOpEngine, ARateChangeWhilePlayingKeepsThePitch) {
    EngineRig<SixOpEngine> rig(44100.0f, glypho::kEngineWorkBytes, glypho::fm_patches_table[0]);
    rig.parameters.trigger = glypho::TRIGGER_UNPATCHED;
    rig.parameters.note = 57.0f;
    rig.parameters.harmonics = harmonicsFor(5);
    rig.render(20);
    // The rate changes under a running engine, without a new rig. Had the engine kept its 44.1 kHz
    // increments, 220 Hz would come out near 479 Hz, outside the search window below. From here
    // on, block counts and spectra must use 96 kHz.
    zoma::setSampleRate(96000.0f); // the rig puts the rate back afterwards
    rig.render(blocksIn(0.3f, 96000.0f));
    const std::vector<float> out = rig.out(blocksIn(1.0f, 96000.0f));
    EXPECT_NEAR(cents(Spectrum(out, 96000.0f).peakIn(noteHz(57.0) / 1.4, noteHz(57.0) * 1.4), noteHz(57.0)),
                0.0, 10.0);
}
