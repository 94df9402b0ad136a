// GLYPHO through the whole engine: a part whose GLYPHO module is on plays key 69 at 440 Hz with
// each engine that has a pitch, at 44100 and 48000 Hz.

#include <cmath>
#include <string>
#include <vector>

#include "../ModelsFixture.h"
#include "Measure.h"
#include "core/params/VoiceIds.h"

using namespace modeltest;
using namespace zoma::params;

namespace {

// One row of the test table: the value written to kGlyphoEngine, and the three settings held for
// the whole note.
struct SlotCase {
    const char* name;
    int slot;
    float harmonics, timbre, morph;
};

class GlyphoThroughTheEngine : public ModelsTest, public ::testing::WithParamInterface<SlotCase> {
protected:
    // Left channel of the engine's output while key 69 is held.
    std::vector<float> playKey69(float rate) {
        // 44100 is taken as the rate the fixture already runs at, so only another rate is set,
        // before the note is routed and played.
        if (rate != 44100.0f) {
            zoma::setSampleRate(rate);
            z().updateSamplerate();
            renderBlocks(2);
        }
        route({kSelGlypho});
        engine->setValue(kGlyphoEngine, static_cast<float>(GetParam().slot));
        engine->setValue(kGlyphoTimbre, GetParam().timbre);
        engine->setValue(kGlyphoHarmonics, GetParam().harmonics);
        engine->setValue(kGlyphoMorph, GetParam().morph);
        // The note starts after the slot and settings are in place, and is never released, so the
        // whole capture is of a held key.
        engine->noteOn(0, 69, 100);
        // 1.8 s in whole blocks, the fraction dropped; about 1.5 s remain once the first 0.3 s are
        // skipped.
        const int blocks = static_cast<int>(1.8f * rate / zoma::kBlockSize);
        const std::vector<float> both = renderOutput(blocks);
        std::vector<float> left;
        // Past the attack.
        for (std::size_t i = static_cast<std::size_t>(0.3f * rate) * 2; i < both.size(); i += 2)
            left.push_back(both[i]);
        return left;
    }
};

} // namespace

TEST_P(GlyphoThroughTheEngine, Key69PlaysA440) {
    for (float rate : {44100.0f, 48000.0f}) {
        const std::vector<float> left = playKey69(rate);
        // Silence ends the test here, before a pitch is read from it.
        ASSERT_GT(glyphotest::rms(left), 1e-3f) << GetParam().name << " at " << rate;
        const glyphotest::Spectrum spectrum(left, rate);
        // The window spans roughly 165 cents below to 151 above 440 Hz, so octaves fall outside
        // it.
        const double heard = spectrum.peakIn(400.0, 480.0);
        EXPECT_NEAR(glyphotest::cents(heard, 440.0), 0.0, 0.5)
            << GetParam().name << " at " << rate << ": " << heard;
        // A tone at 220 Hz could pass the check above through its second partial at 440; its
        // lowest partial gives it away.
        EXPECT_NEAR(glyphotest::cents(spectrum.lowestPartial(30.0f), 440.0), 0.0, 1.0) << GetParam().name;
        // Each rate starts from a fresh fixture; after the last one, SetUp leaves the framework's
        // own TearDown something to tear down.
        TearDown();
        SetUp();
    }
}

// The names become test name suffixes, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Glypho, GlyphoThroughTheEngine,
                         ::testing::Values(SlotCase{"VirtualAnalogVCF", 0, 0.5f, 0.3f, 0.3f},
                                           SlotCase{"PhaseDistortion", 1, 0.5f, 0.3f, 0.3f},
                                           SlotCase{"WaveTerrain", 5, 0.5f, 0.5f, 0.5f},
                                           SlotCase{"VirtualAnalog", 8, 0.5f, 0.3f, 0.3f},
                                           SlotCase{"Waveshaping", 9, 0.5f, 0.3f, 0.3f},
                                           SlotCase{"FM", 10, 0.46875f, 0.3f, 0.5f},
                                           SlotCase{"Grain", 11, 0.5f, 0.5f, 0.5f},
                                           SlotCase{"Additive", 12, 0.0f, 0.0f, 0.3f},
                                           SlotCase{"Wavetable", 13, 0.5f, 0.5f, 0.5f}),
                         [](const auto& info) { return std::string(info.param.name); });
