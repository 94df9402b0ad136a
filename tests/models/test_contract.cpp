// The sound-model contract and its bank, proved with the sine voice of SineVoice.h.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "SineVoice.h"
#include "models/SoundModel.h"
#include "models/fm/Bank.h"
#include "models/glypho/Bank.h"
#include "models/mistra/Bank.h"
#include "models/tolla/Bank.h"

namespace {

using modeltest::SineVoice;
using zoma::models::Bank;
using zoma::models::kBlockFrames;
using zoma::models::NoteRelease;
using zoma::models::NoteStart;
using zoma::models::SoundModel;

// A type that lacks one operation is no model.
struct NoRender {
    struct Patch {};
    struct Modulations {};
    struct Rows {
        float out[kBlockFrames];
    };
    static constexpr std::size_t kWorkBytes = 0;
    void bind(std::span<std::byte>) noexcept {}
    void setRate(float) noexcept {}
    void reset() noexcept {}
    void start(Patch&, const NoteStart&) noexcept {}
    void release(Patch&, const NoteRelease&) noexcept {}
};
// Nor one whose render may throw.
struct ThrowingRender : NoRender {
    // The signature matches the call but lacks noexcept, and that alone makes the concept reject
    // it.
    void render(Patch&, Modulations&, Rows&) {}
};

// These are checked at compile time, so a model that stops meeting the contract breaks the build
// before any test runs.
static_assert(SoundModel<SineVoice>);
static_assert(!SoundModel<NoRender>);
static_assert(!SoundModel<ThrowingRender>);
static_assert(SoundModel<glypho::Voice> && SoundModel<tolla::Voice> && SoundModel<mistra::Voice> &&
              SoundModel<fm::Voice>);

using SineBank = Bank<SineVoice>;
constexpr float kRate = 48000.0f;

// Upward zero crossings per second of a signal.
double frequencyOf(const std::vector<float>& x, float rate) {
    int crossings = 0;
    // A sample of exactly zero counts as the upper side, so -0.5, 0, 0.5 is one crossing and not
    // two.
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) ++crossings;
    // Crossings divided by the length in seconds. Over one second the count can be off by about
    // one at the ends, which the tests' tolerance of 2 Hz covers. The signal must not be empty.
    return crossings * static_cast<double>(rate) / static_cast<double>(x.size());
}

float peakOf(const std::vector<float>& x) {
    float peak = 0.0f;
    for (float s : x) peak = std::max(peak, std::fabs(s));
    return peak;
}

class ContractTest : public ::testing::Test {
protected:
    void SetUp() override { bank->init(kRate); }

    NoteStart note(int key, float pitch) {
        NoteStart n;
        n.key = key;
        // Callers keep pitch equal to key - 69, in semitones: key 69 with 0 is expected at 440 Hz,
        // key 81 with 12 at 880 Hz.
        n.pitch = pitch;
        n.velocity = 100;
        return n;
    }
    // One second of a slot, block by block, as the voice render calls the bank.
    std::vector<float> play(int slot, float seconds = 1.0f) {
        std::vector<float> out;
        // Only whole blocks are rendered and a remainder is dropped; 0.1 seconds asks for 4800
        // frames.
        const int blocks = static_cast<int>(seconds * kRate) / kBlockFrames;
        for (int b = 0; b < blocks; ++b) {
            bank->render(slot, patch);
            // The slot's row is copied out right after its render, before the next block is
            // rendered into it.
            out.insert(out.end(), bank->rows(slot).out, bank->rows(slot).out + kBlockFrames);
        }
        return out;
    }

    std::unique_ptr<SineBank> bank = std::make_unique<SineBank>();
    // One patch serves all slots and is passed again with each call, so a change made between
    // renders applies from the next block.
    SineVoice::Patch patch;
};

} // namespace

TEST_F(ContractTest, InitBindsEveryVoiceToItsOwnAlignedWorkMemoryAtTheRate) {
    const std::byte* previous = nullptr;
    for (int slot = 0; slot < SineBank::kVoices; ++slot) {
        const SineVoice& v = bank->voice(slot);
        EXPECT_EQ(v.binds, 1);
        ASSERT_EQ(v.work().size(), SineVoice::kWorkBytes);
        EXPECT_EQ(v.work().data(), bank->work(slot).data());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(v.work().data()) % 16, 0u) << "slot " << slot;
        if (previous != nullptr) {
            // Going up through the slots, each area must start at or after the end of the one
            // before. Gaps are allowed, overlap is not.
            EXPECT_GE(v.work().data(), previous + SineVoice::kWorkBytes) << "slot " << slot;
        }
        previous = v.work().data();
        EXPECT_EQ(v.rate(), kRate);
    }
    EXPECT_EQ(bank->rate(), kRate);
}

TEST_F(ContractTest, ARealModelsBankBindsItsWorkMemoryToo) {
    auto glyphoBank = std::make_unique<glypho::Bank>();
    glyphoBank->init(kRate);
    for (int slot = 0; slot < glypho::Bank::kVoices; ++slot) {
        const glypho::Voice& v = glyphoBank->voice(slot);
        ASSERT_EQ(v.work().size(), glypho::Voice::kWorkBytes);
        EXPECT_EQ(v.work().data(), glyphoBank->work(slot).data());
        if (slot > 0) {
            // Here the areas must follow each other exactly, kWorkBytes apart, which is stricter
            // than the check on the sine bank.
            EXPECT_EQ(v.work().data(), glyphoBank->voice(slot - 1).work().data() + glypho::Voice::kWorkBytes);
        }
        EXPECT_EQ(v.sampleRate(), kRate);
    }
    // A model without work memory gets none.
    auto tollaBank = std::make_unique<tolla::Bank>();
    tollaBank->init(kRate);
    EXPECT_TRUE(tollaBank->work(0).empty());
}

TEST_F(ContractTest, AStartedSlotSoundsAtItsNotesPitchAndOthersStaySilent) {
    bank->start(5, patch, note(69, 0.0f));
    bank->start(6, patch, note(81, 12.0f));
    const std::vector<float> a = play(5);
    const std::vector<float> b = play(6);
    EXPECT_NEAR(frequencyOf(a, kRate), 440.0, 2.0);
    EXPECT_NEAR(frequencyOf(b, kRate), 880.0, 2.0);
    // A 440 Hz cycle spans about 109 samples, so some sample lies within half a step, 0.029
    // radians, of the crest and reads at least 0.9995. That is inside the tolerance.
    EXPECT_NEAR(peakOf(a), 1.0f, 1e-3f);
    EXPECT_EQ(peakOf(play(7)), 0.0f) << "a slot without a note sounds";
    EXPECT_EQ(bank->voice(6).lastStart.key, 81);
    EXPECT_EQ(bank->voice(6).lastStart.velocity, 100);
}

TEST_F(ContractTest, TheRenderReadsItsSlotsModulationRecordAndThePatch) {
    bank->start(5, patch, note(69, 0.0f));
    bank->start(6, patch, note(69, 0.0f));
    // Neighbouring slots get different levels, so reading the wrong record would show in the peak.
    bank->modulations(5).level = 0.25f;
    bank->modulations(6).level = 1.0f;
    EXPECT_NEAR(peakOf(play(5, 0.1f)), 0.25f, 1e-3f);
    EXPECT_NEAR(peakOf(play(6, 0.1f)), 1.0f, 1e-3f);
    // Slot 6 still has level 1, so the peak of 0.5 comes from the gain alone. The note is not
    // started again, which shows that the patch is read while rendering.
    patch.gain = 0.5f;
    EXPECT_NEAR(peakOf(play(6, 0.1f)), 0.5f, 1e-3f);
}

TEST_F(ContractTest, AReleaseReachesOnlyItsSlot) {
    bank->start(5, patch, note(69, 0.0f));
    bank->start(6, patch, note(69, 0.0f));
    // The voice is already sounding when it is released, so the silence afterwards is the work of
    // the release.
    play(5, 0.1f);
    bank->release(5, patch, NoteRelease{69, 64});
    // The peak covers the first block after the release too, so this voice must stop without a
    // tail.
    EXPECT_EQ(peakOf(play(5, 0.1f)), 0.0f);
    EXPECT_NEAR(peakOf(play(6, 0.1f)), 1.0f, 1e-3f);
    EXPECT_EQ(bank->voice(5).lastRelease.key, 69);
    EXPECT_EQ(bank->voice(5).lastRelease.velocity, 64);
}

TEST_F(ContractTest, VoicesKeepTheirStateApartInTheirWorkMemory) {
    // Two voices an octave apart, rendered block by block in turn: each keeps its own phase.
    bank->start(0, patch, note(69, 0.0f));
    bank->start(1, patch, note(81, 12.0f));
    std::vector<float> a, b;
    // Rendering in turn matters here: with a shared phase each voice would advance the other's,
    // and both frequencies would come out wrong.
    for (int block = 0; block < static_cast<int>(kRate) / kBlockFrames; ++block) {
        bank->render(0, patch);
        bank->render(1, patch);
        a.insert(a.end(), bank->rows(0).out, bank->rows(0).out + kBlockFrames);
        b.insert(b.end(), bank->rows(1).out, bank->rows(1).out + kBlockFrames);
    }
    EXPECT_NEAR(frequencyOf(a, kRate), 440.0, 2.0);
    EXPECT_NEAR(frequencyOf(b, kRate), 880.0, 2.0);
}

TEST_F(ContractTest, ANewRateReachesEveryVoice) {
    bank->setRate(96000.0f);
    for (int slot = 0; slot < SineBank::kVoices; ++slot) EXPECT_EQ(bank->voice(slot).rate(), 96000.0f);
    EXPECT_EQ(bank->rate(), 96000.0f);
    bank->start(3, patch, note(69, 0.0f));
    std::vector<float> a;
    // play() counts its blocks with kRate and would give only half a second at this rate, so the
    // loop is written out.
    for (int block = 0; block < 96000 / kBlockFrames; ++block) {
        bank->render(3, patch);
        a.insert(a.end(), bank->rows(3).out, bank->rows(3).out + kBlockFrames);
    }
    // A voice still stepping its phase for 48000 Hz would be measured at 880 Hz here.
    EXPECT_NEAR(frequencyOf(a, 96000.0f), 440.0, 2.0);
}

TEST_F(ContractTest, ResetSilencesAStartedVoice) {
    bank->start(2, patch, note(69, 0.0f));
    bank->reset();
    // No new start follows the reset, so a voice that kept its note would be heard in these
    // blocks.
    EXPECT_EQ(peakOf(play(2, 0.1f)), 0.0f);
}

TEST_F(ContractTest, SlotsOutsideTheBankAreIgnored) {
    // -1 and kVoices are the nearest indices outside the bank on either side, where a bound that
    // is off by one would show.
    bank->start(-1, patch, note(69, 0.0f));
    bank->start(SineBank::kVoices, patch, note(69, 0.0f));
    bank->render(-1, patch);
    bank->render(SineBank::kVoices, patch);
    bank->release(SineBank::kVoices, patch, NoteRelease{});
    // Every voice is checked, so a bad index that was clamped or wrapped onto a valid slot would
    // be found as well.
    for (int slot = 0; slot < SineBank::kVoices; ++slot) {
        EXPECT_EQ(bank->voice(slot).renders, 0);
        // Compared with a default NoteStart rather than a number, so the check follows the default
        // if it changes.
        EXPECT_EQ(bank->voice(slot).lastStart.key, NoteStart{}.key);
    }
}
