// The speech engine inside the voice: a triggered word takes its intonation from the frequency
// modulation amount and its speed from the morph modulation amount, unless those inputs are patched.

#include <gtest/gtest.h>

#include <vector>

#include "EngineRig.h"
#include "Measure.h"
#include "SpeechMeasure.h"
#include "models/glypho/SpeechWordBank.h"

using namespace glyphotest;

namespace {

constexpr float kRate = 48000.0f;

// Speaks "one" (voiced throughout; our words fall in pitch from start to end) from a trigger and
// returns the first half second.
std::vector<float> speakOne(float prosody, float speed, bool frequencyPatched) {
    VoiceRig rig(kRate);
    const auto& bank = glypho::decoded_word_banks()[1];
    rig.patch.engine = 15;
    rig.patch.harmonics = bankHarmonics(1);
    rig.patch.morph = 1.5f / static_cast<float>(bank.num_words);
    rig.patch.timbre = 0.5f;
    rig.patch.frequency_modulation_amount = prosody;
    rig.patch.morph_modulation_amount = speed;
    rig.modulations.note = 57.0f;
    rig.modulations.trigger_patched = true;
    rig.modulations.frequency_patched = frequencyPatched;
    rig.render(8);
    rig.modulations.trigger = 1.0f;
    rig.render(4); // the trigger input runs four blocks late
    return rig.out(blocksIn(0.5f, kRate));
}

std::vector<float> window(const std::vector<float>& x, float from, float to) {
    return std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(from * kRate),
                              x.begin() + static_cast<std::ptrdiff_t>(to * kRate));
}

double fall(const std::vector<float>& out) {
    const double early = pitchHz(window(out, 0.03f, 0.09f), kRate),
                 late = pitchHz(window(out, 0.15f, 0.21f), kRate);
    EXPECT_GT(early, 0.0);
    EXPECT_GT(late, 0.0);
    return semitones(early, late);
}

// The time after which the word stays below a tenth of its loudest 10 ms.
float length(const std::vector<float>& out) {
    const std::size_t step = static_cast<std::size_t>(kRate / 100.0f);
    std::vector<float> levels;
    for (std::size_t i = 0; i + step <= out.size(); i += step)
        levels.push_back(rms(std::vector<float>(out.begin() + i, out.begin() + i + step)));
    float loudest = 0.0f;
    for (float l : levels) loudest = std::max(loudest, l);
    std::size_t last = 0;
    for (std::size_t k = 0; k < levels.size(); ++k)
        if (levels[k] > 0.1f * loudest) last = k;
    return static_cast<float>(last + 1) / 100.0f;
}

TEST(GlyphoSpeechVoice, TheFrequencyAmountBendsAWordUnlessTheFrequencyInputIsPatched) {
    EXPECT_NEAR(fall(speakOne(0.0f, 0.0f, false)), 0.0, 0.5);
    EXPECT_GT(fall(speakOne(1.0f, 0.0f, false)), 1.5);
    EXPECT_NEAR(fall(speakOne(1.0f, 0.0f, true)), 0.0, 0.5);
}

TEST(GlyphoSpeechVoice, TheMorphAmountShortensAWord) {
    const float plain = length(speakOne(0.0f, 0.0f, false)), fast = length(speakOne(0.0f, 1.0f, false));
    EXPECT_GT(plain, 0.1f);
    EXPECT_LT(fast, 0.6f * plain);
}

} // namespace
