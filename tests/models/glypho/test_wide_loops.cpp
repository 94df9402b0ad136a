// The GLYPHO II engines render the same bits on their AVX2 blocks as on their generic ones: every
// engine, struck and held, at several rates, with its parameters swept, short blocks among whole
// ones, and extreme values; and the AVX2 blocks are chosen exactly when the processor has AVX2.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "EngineRig.h"
#include "Measure.h"
#include "models/glypho/detail/WideLoops.h"

using namespace glyphotest;

namespace {

// Both channels of a few seconds of the engine over changing settings.
template <typename EngineT> std::vector<float> play(bool wide, const uint8_t* user_data = nullptr) {
    // The blocks are chosen before a rig is built, so setting up and rendering an engine within
    // one run use the same kind.
    glypho::detail::UseWideLoops(wide);
    std::vector<float> all;
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (bool held : {false, true}) {
            // Each rate and trigger mode gets a fresh rig, so whatever the NaN and the infinity
            // near block 600 leave in an engine's state cannot reach the next combination.
            EngineRig<EngineT> rig(rate, glypho::kEngineWorkBytes, user_data);
            glypho::EngineParameters& p = rig.parameters;
            p.note = 45.0f;
            p.harmonics = 0.1f;
            p.timbre = 0.2f;
            p.morph = 0.3f;
            float o[glypho::kMaxBlockSize], a[glypho::kMaxBlockSize];
            for (int b = 0; b < 900; ++b) {
                // Struck runs repeat every 150 blocks: a rising edge at block 0, the gate high up
                // to block 89, then low up to 149. That makes six strikes in 900 blocks.
                p.trigger = held ? glypho::TRIGGER_UNPATCHED
                                 : (b % 150 == 0 ? glypho::TRIGGER_RISING_EDGE | glypho::TRIGGER_HIGH
                                                 : (b % 150 < 90 ? glypho::TRIGGER_HIGH : 0));
                // Every setting moves, each at its own pace, through its whole range.
                p.harmonics = p.harmonics + 0.0011f > 1.0f ? 0.0f : p.harmonics + 0.0011f;
                p.timbre = p.timbre + 0.0017f > 1.0f ? 0.0f : p.timbre + 0.0017f;
                p.morph = p.morph + 0.0023f > 1.0f ? 0.0f : p.morph + 0.0023f;
                p.note = 30.0f + static_cast<float>(b % 300) * 0.2f;
                p.accent = b % 2 ? 0.3f : 0.9f;
                // The NaN stays for the remaining blocks: NaN + 0.0017 > 1 is false, so the sweep
                // keeps adding to NaN. The infinite note lasts for block 601 alone, because the
                // note is computed anew from b.
                if (b == 600) p.timbre = std::numeric_limits<float>::quiet_NaN();
                if (b == 601) p.note = std::numeric_limits<float>::infinity();
                // Every seventh block is short, 5 to 27 frames: b = 3 gives 8 and b = 10 gives 15.
                // Lengths that are no multiple of a vector's width exercise the leftover frames of
                // a wide loop.
                const std::size_t size = b % 7 == 3 ? 5 + b % 23 : glypho::kMaxBlockSize;
                bool enveloped = false;
                rig.engine().Render(p, o, a, size, &enveloped);
                all.insert(all.end(), o, o + size);
                all.insert(all.end(), a, a + size);
            }
        }
    return all;
}

struct Case {
    const char* name;
    std::function<std::vector<float>(bool)> play;
};

// Wrapping each engine type in a function lets one loop run them all. The six-operator engine is
// given a patch table as user data; the others get null.
const Case kCases[] = {
    {"six-operator", [](bool w) { return play<glypho::SixOpEngine>(w, glypho::fm_patches_table[0]); }},
    {"six-operator bank 2", [](bool w) { return play<glypho::SixOpEngine>(w, glypho::fm_patches_table[1]); }},
    {"string machine", [](bool w) { return play<glypho::StringMachineEngine>(w); }},
    {"chiptune", [](bool w) { return play<glypho::ChiptuneEngine>(w); }},
    {"chord", [](bool w) { return play<glypho::ChordEngine>(w); }},
    {"swarm", [](bool w) { return play<glypho::SwarmEngine>(w); }},
    {"noise", [](bool w) { return play<glypho::NoiseEngine>(w); }},
    {"particle", [](bool w) { return play<glypho::ParticleEngine>(w); }},
    {"string", [](bool w) { return play<glypho::StringEngine>(w); }},
    {"modal", [](bool w) { return play<glypho::ModalEngine>(w); }},
    {"bass drum", [](bool w) { return play<glypho::BassDrumEngine>(w); }},
    {"snare drum", [](bool w) { return play<glypho::SnareDrumEngine>(w); }},
    {"hi-hat", [](bool w) { return play<glypho::HiHatEngine>(w); }},
};

class GlyphoWideLoops : public ::testing::Test {
protected:
    // The rendering test ends on the generic blocks, so without this later tests in the same
    // program would keep using them.
    void TearDown() override { glypho::detail::UseWideLoops(true); }
};

TEST_F(GlyphoWideLoops, AreChosenExactlyWhenTheProcessorHasAvx2) {
    EXPECT_EQ(glypho::detail::WideLoopsAvailable(), __builtin_cpu_supports("avx2") != 0);
    glypho::detail::UseWideLoops(true);
    // Asking for wide blocks is only a request: without AVX2 both sides are false.
    EXPECT_EQ(glypho::detail::WideLoopsInUse(), glypho::detail::WideLoopsAvailable());
    glypho::detail::UseWideLoops(false);
    EXPECT_FALSE(glypho::detail::WideLoopsInUse());
}

TEST_F(GlyphoWideLoops, RenderTheGenericBlocksBits) {
    for (const Case& c : kCases) {
        const std::vector<float> wide = c.play(true);
        const std::vector<float> generic = c.play(false);
        ASSERT_EQ(wide.size(), generic.size()) << c.name;
        // Two silent renders would also match, so the engine has to be heard first.
        EXPECT_GT(rms(generic), 1e-3f) << c.name;
        // Comparing bytes is stricter than comparing floats for zeros of opposite sign, and it
        // lets NaNs with equal bits match, which == would not.
        EXPECT_EQ(std::memcmp(wide.data(), generic.data(), wide.size() * sizeof(float)), 0) << c.name;
    }
}

} // namespace
