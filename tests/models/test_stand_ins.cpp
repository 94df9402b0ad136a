// Until their models arrive, these voices are stand-ins that render silence: whatever their
// patches, modulation records, input rows and notes hold (extremes and non-numbers
// included), every output row is exactly 0 after every block.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "models/glypho/Bank.h"
#include "models/mistra/Bank.h"
#include "models/tolla/Bank.h"

namespace {

using zoma::models::kBlockFrames;
using zoma::models::NoteRelease;
using zoma::models::NoteStart;

// NaN compares unequal to everything, so one NaN left in a float output row is enough to make
// silent() return false.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The values run in this order on one bank with no new init between them, so 0.5 comes last and
// shows that a voice which has taken NaN and infinities is still silent on ordinary input.
const float kExtremes[] = {kNaN, kInf, -kInf, 1e5f, -1e5f, 0.5f};

// Every input of a record, patch or row at x.
void setAll(glypho::Modulations& m, float x) {
    m.engine = m.note = m.frequency = m.harmonics = m.timbre = m.morph = m.trigger = m.level = x;
    m.frequency_patched = m.timbre_patched = m.morph_patched = m.trigger_patched = m.level_patched = true;
}
void setAll(glypho::Patch& p, float x) {
    p.note = p.harmonics = p.timbre = p.morph = p.decay = p.lpg_colour = x;
    p.frequency_modulation_amount = p.timbre_modulation_amount = p.morph_modulation_amount = x;
    // The selector stays at one value for every x, so passes differ only in the continuous fields.
    p.engine = 23;
}
void setAll(tolla::Modulations& m, float x) {
    for (float& s : m.sources) s = x;
    m.pitch = x;
    m.frequency_patched = m.structure_patched = m.brightness_patched = m.damping_patched = true;
    m.position_patched = m.input_patched = m.trigger_patched = m.pitch_patched = true;
    m.key_trigger = m.trigger = true;
}
void setAll(tolla::Patch& p, float x) {
    p.frequency = p.structure = p.brightness = p.damping = p.position = x;
    p.frequency_mod = p.structure_mod = p.brightness_mod = p.damping_mod = p.position_mod = x;
    p.engine = 6;
    p.poly = 4;
    p.fxtype = 6;
    p.monophonic = true;
}
void setAll(mistra::Modulations& m, float x) {
    m.position = m.size = m.pitch = m.density = m.texture = m.blend = m.freeze = m.trigger = x;
}
void setAll(mistra::Patch& p, float x) {
    p.settings.position = p.settings.size = p.settings.pitch = p.settings.density = p.settings.texture = x;
    p.settings.dry_wet = p.settings.feedback = p.settings.reverb = p.settings.gain = x;
    // Freeze is switched on here for every pass, while the modulation record's freeze takes x
    // itself.
    p.settings.freeze = true;
    p.settings.playback_mode = 3;
    p.settings.quality = 3;
}

// Nothing is written for these rows; the empty overload lets the shared test body compile for all
// three banks.
void setInputs(glypho::Voice::Rows&, float) {}
void setInputs(tolla::Voice::Rows& r, float x) {
    for (float& s : r.in) s = x;
}
void setInputs(mistra::Voice::Rows& r, float x) {
    for (int j = 0; j < kBlockFrames; ++j) r.in_l[j] = r.in_r[j] = x;
}

// Every output sample of a slot's rows is exactly 0.
bool silent(const glypho::Voice::Rows& r) {
    // Each channel is tested on its own, since a frame such as {-5, 5} would cancel to 0 in a sum.
    for (const auto& f : r.frames)
        if (f.out != 0 || f.aux != 0) return false;
    return true;
}
// Negative zero passes, because -0.0f equals 0.0f.
bool silent(const tolla::Voice::Rows& r) {
    for (int j = 0; j < kBlockFrames; ++j)
        if (r.out[j] != 0.0f || r.aux[j] != 0.0f) return false;
    return true;
}
bool silent(const mistra::Voice::Rows& r) {
    for (int j = 0; j < kBlockFrames; ++j)
        if (r.out_l[j] != 0.0f || r.out_r[j] != 0.0f) return false;
    return true;
}
// A row left over from an earlier block must not survive a render.
void dirty(glypho::Voice::Rows& r) {
    for (auto& f : r.frames) f = {-5, 5};
}
void dirty(tolla::Voice::Rows& r) {
    // NaN also survives scaling and adding, so a render that mixes into the old row instead of
    // overwriting it is caught too.
    for (int j = 0; j < kBlockFrames; ++j) r.out[j] = r.aux[j] = kNaN;
}
void dirty(mistra::Voice::Rows& r) {
    for (int j = 0; j < kBlockFrames; ++j) r.out_l[j] = r.out_r[j] = kNaN;
}

// The fixture holds no state. A further bank type needs its own setAll, setInputs, silent and
// dirty overloads, declared above the tests so that the template bodies find them.
template <typename Bank> class StandInTest : public ::testing::Test {};
using Banks = ::testing::Types<glypho::Bank, tolla::Bank, mistra::Bank>;
TYPED_TEST_SUITE(StandInTest, Banks);

} // namespace

TYPED_TEST(StandInTest, RendersSilenceWhateverItIsGiven) {
    auto bank = std::make_unique<TypeParam>();
    bank->init(44100.0f);
    typename TypeParam::Patch patch{};
    for (float x : kExtremes) {
        setAll(patch, x);
        for (int slot = 0; slot < TypeParam::kVoices; ++slot) {
            NoteStart note;
            // Key and slot share a number, so the release below names the key its slot was started
            // with.
            note.key = slot;
            note.pitch = x;
            note.velocity = 127;
            // Channels wrap to 0..15, so slot 17 would use channel 1.
            note.channel = slot % 16;
            bank->start(slot, patch, note);
            // Record and rows are filled after start, so nothing start does to them can replace x
            // before the first render.
            setAll(bank->modulations(slot), x);
            setInputs(bank->rows(slot), x);
            dirty(bank->rows(slot));
        }
        // Rows are dirtied only before the first block; the later three check that state built up
        // by rendering stays silent.
        for (int block = 0; block < 4; ++block) {
            for (int slot = 0; slot < TypeParam::kVoices; ++slot) {
                bank->render(slot, patch);
                ASSERT_TRUE(silent(bank->rows(slot))) << "slot " << slot << " with inputs at " << x;
            }
        }
        for (int slot = 0; slot < TypeParam::kVoices; ++slot)
            bank->release(slot, patch, NoteRelease{slot, 127});
        // Slot 0 stands for the released voices here.
        bank->render(0, patch);
        EXPECT_TRUE(silent(bank->rows(0)));
    }
}

TYPED_TEST(StandInTest, StartsSilentAtItsRate) {
    auto bank = std::make_unique<TypeParam>();
    bank->init(48000.0f);
    // No note or render comes first, so this checks the state init leaves, at a rate other than
    // the 44100 used above.
    for (int slot = 0; slot < TypeParam::kVoices; ++slot) {
        EXPECT_TRUE(silent(bank->rows(slot)));
        EXPECT_EQ(bank->voice(slot).sampleRate(), 48000.0f);
    }
}
