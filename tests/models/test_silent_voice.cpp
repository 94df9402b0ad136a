// The granular voice renders no audio of its own (its work is the stored image): whatever its
// patch, its modulation record, its input rows and its notes hold (extremes and non-numbers
// included), every output row is exactly 0 after every block.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "models/mistra/Bank.h"

namespace {

using zoma::models::kBlockFrames;
using zoma::models::NoteRelease;
using zoma::models::NoteStart;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kExtremes[] = {kNaN, kInf, -kInf, 1e5f, -1e5f, 0.5f};

// Every input of a record, patch or row at x.
void setAll(mistra::Modulations& m, float x) {
    m.position = m.size = m.pitch = m.density = m.texture = m.blend = m.freeze = m.trigger = x;
}
void setAll(mistra::Patch& p, float x) {
    p.settings.position = p.settings.size = p.settings.pitch = p.settings.density = p.settings.texture = x;
    p.settings.dry_wet = p.settings.feedback = p.settings.reverb = p.settings.gain = x;
    p.settings.freeze = true;
    p.settings.playback_mode = 3;
    p.settings.quality = 3;
}

void setInputs(mistra::Voice::Rows& r, float x) {
    for (int j = 0; j < kBlockFrames; ++j) r.in_l[j] = r.in_r[j] = x;
}

// Every output sample of a slot's rows is exactly 0.
bool silent(const mistra::Voice::Rows& r) {
    for (int j = 0; j < kBlockFrames; ++j)
        if (r.out_l[j] != 0.0f || r.out_r[j] != 0.0f) return false;
    return true;
}
// A row left over from an earlier block must not survive a render.
void dirty(mistra::Voice::Rows& r) {
    for (int j = 0; j < kBlockFrames; ++j) r.out_l[j] = r.out_r[j] = kNaN;
}

template <typename Bank> class SilentVoiceTest : public ::testing::Test {};
using Banks = ::testing::Types<mistra::Bank>;
TYPED_TEST_SUITE(SilentVoiceTest, Banks);

} // namespace

TYPED_TEST(SilentVoiceTest, RendersSilenceWhateverItIsGiven) {
    auto bank = std::make_unique<TypeParam>();
    bank->init(44100.0f);
    typename TypeParam::Patch patch{};
    for (float x : kExtremes) {
        setAll(patch, x);
        for (int slot = 0; slot < TypeParam::kVoices; ++slot) {
            NoteStart note;
            note.key = slot;
            note.pitch = x;
            note.velocity = 127;
            note.channel = slot % 16;
            bank->start(slot, patch, note);
            setAll(bank->modulations(slot), x);
            setInputs(bank->rows(slot), x);
            dirty(bank->rows(slot));
        }
        for (int block = 0; block < 4; ++block) {
            for (int slot = 0; slot < TypeParam::kVoices; ++slot) {
                bank->render(slot, patch);
                ASSERT_TRUE(silent(bank->rows(slot))) << "slot " << slot << " with inputs at " << x;
            }
        }
        for (int slot = 0; slot < TypeParam::kVoices; ++slot)
            bank->release(slot, patch, NoteRelease{slot, 127});
        bank->render(0, patch);
        EXPECT_TRUE(silent(bank->rows(0)));
    }
}

TYPED_TEST(SilentVoiceTest, StartsSilentAtItsRate) {
    auto bank = std::make_unique<TypeParam>();
    bank->init(48000.0f);
    for (int slot = 0; slot < TypeParam::kVoices; ++slot) {
        EXPECT_TRUE(silent(bank->rows(slot)));
        EXPECT_EQ(bank->voice(slot).sampleRate(), 48000.0f);
    }
}
