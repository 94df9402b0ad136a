// The GLYPHO voice: each engine built so far sounds at its note, the engine input selects slots
// with hysteresis, the trigger runs four blocks late and drives the decay and the low-pass gate,
// the frames carry the documented scaling, and nothing a patch or input holds can break it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Measure.h"
#include "models/glypho/PostProcessor.h"
#include "models/glypho/SlopeOscillator.h"

using namespace glyphotest;

namespace {

// The non-number and infinity serve as hostile settings, inputs and samples. A comparison with a
// non-number is false, so an EXPECT_LT or EXPECT_GT on a result that turned into one fails rather
// than slipping through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One engine setting for the parameterised tests. The name becomes part of the test name, which
// gtest allows to hold only letters, digits and underscores, so it must have no spaces and be
// unique in the table.
struct EngineCase {
    const char* name;
    int slot;
    float harmonics, timbre, morph;
};
// Settings at which each engine's lowest partial is its fundamental.
const EngineCase kPitchedEngines[] = {
    {"VirtualAnalogVCF", 0, 0.5f, 0.5f, 0.3f},
    {"PhaseDistortion", 1, 0.5f, 0.4f, 0.5f},
    {"VirtualAnalog", 8, 0.5f, 0.3f, 0.5f},
    {"Waveshaping", 9, 0.5f, 0.5f, 0.5f},
    {"WaveTerrain", 5, 0.5f, 0.5f, 0.5f},
    {"FM", 10, 0.46875f, 0.4f, 0.5f}, // an interval of one octave: harmonic sidebands
    {"Grain", 11, 0.5f, 0.5f, 0.5f},
    {"Additive", 12, 0.0f, 0.0f, 0.3f},
    {"Wavetable", 13, 0.5f, 0.5f, 0.5f},
};

// Sets only the slot and its three main knobs. Note, decay and the modulation amounts keep the
// rig's defaults, so a test that depends on those must set them itself.
void setEngine(VoiceRig& rig, const EngineCase& c) {
    rig.patch.engine = c.slot;
    rig.patch.harmonics = c.harmonics;
    rig.patch.timbre = c.timbre;
    rig.patch.morph = c.morph;
}

} // namespace

// The fixture holds no state. Each test builds its own rig, so nothing rings over from one engine,
// note or sample rate to the next.
class GlyphoEngineAtItsNote : public ::testing::TestWithParam<EngineCase> {};

TEST_P(GlyphoEngineAtItsNote, SoundsAtThePitchOfItsNote) {
    const EngineCase& c = GetParam();
    for (float rate : {44100.0f, 48000.0f}) {
        for (float note : {45.0f, 60.0f, 81.0f}) {
            VoiceRig rig(rate);
            setEngine(rig, c);
            rig.modulations.note = note;
            rig.render(blocksIn(0.1f, rate)); // past the first blocks' glide from note 0
            // One cent at note 45 (110 Hz) is only about 0.06 Hz, so the pitch is measured over a
            // long stretch of 1.6 seconds.
            const std::vector<float> out = rig.out(blocksIn(1.6f, rate));
            EXPECT_GT(rms(out), 0.02f) << c.name << " note " << note;
            const Spectrum spectrum(out, rate);
            const double heard = spectrum.lowestPartial(30.0f);
            EXPECT_NEAR(cents(heard, noteHz(note)), 0.0, 1.0)
                << c.name << " note " << note << " at " << rate << ": " << heard << " Hz";
        }
    }
}

// The knob and the pitch input add in semitones: 48 from the input plus 12 from the knob must
// sound at note 60, one octave above the input alone.
TEST_P(GlyphoEngineAtItsNote, TheNoteKnobTransposesThePitchInput) {
    const EngineCase& c = GetParam();
    VoiceRig rig;
    setEngine(rig, c);
    rig.modulations.note = 48.0f;
    rig.patch.note = 12.0f;
    rig.render(blocksIn(0.1f, 44100.0f));
    const Spectrum spectrum(rig.out(blocksIn(1.6f, 44100.0f)), 44100.0f);
    EXPECT_NEAR(cents(spectrum.lowestPartial(30.0f), noteHz(60.0)), 0.0, 1.0) << c.name;
}

// Each pass starts from a new rig, so an engine that kept state outside its voice, such as a
// shared random generator, could differ on the second pass. The comparison is exact, with no
// tolerance.
TEST_P(GlyphoEngineAtItsNote, RendersTheSameTwice) {
    const EngineCase& c = GetParam();
    std::vector<float> first, second;
    for (std::vector<float>* into : {&first, &second}) {
        VoiceRig rig;
        setEngine(rig, c);
        rig.modulations.note = 57.0f;
        // Both outputs go into the same vector, so a difference in either one fails the comparison
        // below.
        rig.render(64, into, into);
    }
    EXPECT_EQ(first, second);
}

INSTANTIATE_TEST_SUITE_P(Glypho, GlyphoEngineAtItsNote, ::testing::ValuesIn(kPitchedEngines),
                         [](const auto& info) { return std::string(info.param.name); });

// At key 96 each analogue engine's strongest aliased partial lies 40 dB below its fundamental, far
// below what a naive saw at the same pitch leaves.
struct AliasCase {
    // Unlike the names in EngineCase, this one is only printed in failure messages, so it may
    // contain spaces.
    const char* name;
    int slot;
    float harmonics, timbre, morph;
};
// Slot 8 appears three times because its knobs change the waveform, and each shape has its own
// corners or jumps to band-limit.
const AliasCase kAliasCases[] = {
    {"VirtualAnalogVCF open filter", 0, 0.5f, 1.0f, 0.3f},
    {"PhaseDistortion", 1, 0.5f, 0.2f, 0.5f},
    {"VirtualAnalog triangle", 8, 0.5f, 0.0f, 0.0f},
    {"VirtualAnalog notched saw and square", 8, 0.5f, 0.3f, 0.5f},
    {"VirtualAnalog square", 8, 0.5f, 0.5f, 1.0f},
    {"Waveshaping", 9, 0.5f, 0.5f, 0.5f},
};

TEST(GlyphoBandLimiting, AnalogueEnginesAtKey96KeepAliasesFarBelowANaiveOscillators) {
    const float rate = 44100.0f;
    // Key 96 is about 2093 Hz, so the 11th harmonic (23023 Hz) is the first above half the sample
    // rate. It folds back to 21077 Hz, 147 Hz away from the 10th harmonic, where it can be told
    // apart from the true partials.
    const double f0 = noteHz(96.0);
    std::vector<float> naive;
    double phase = 0.0;
    for (int i = 0; i < 80000; ++i) {
        // A falling saw from 1 to -1 with a bare jump at the wrap. Its nth harmonic has 1/n of the
        // fundamental's level, so the folded 11th lies near -21 dB, which is why the check below
        // expects more than -25 dB.
        naive.push_back(static_cast<float>(1.0 - 2.0 * phase));
        phase += f0 / rate;
        // Taking off the whole part keeps the phase in 0 to 1 and carries the remainder over, so
        // the pitch stays exact although a period is not a whole number of samples.
        phase -= std::floor(phase);
    }
    const float naiveDb = Spectrum(naive, rate).strongestInharmonicDb(f0, 20.0);
    EXPECT_GT(naiveDb, -25.0f) << "the naive saw aliases audibly";
    for (const AliasCase& c : kAliasCases) {
        VoiceRig rig(rate);
        rig.patch.engine = c.slot;
        rig.patch.harmonics = c.harmonics;
        rig.patch.timbre = c.timbre;
        rig.patch.morph = c.morph;
        rig.modulations.note = 96.0f;
        rig.render(blocksIn(0.2f, rate));
        const float db = Spectrum(rig.out(blocksIn(1.6f, rate)), rate).strongestInharmonicDb(f0, 20.0);
        // The fixed bound holds the engine to an absolute standard, and the next one ties it to
        // the naive saw as measured by the same spectrum code.
        EXPECT_LT(db, -40.0f) << c.name;
        EXPECT_LT(db, naiveDb - 8.0f) << c.name;
    }
}

// The slope residuals round a triangle's corners: at key 96 it aliases less than a naive triangle.
TEST(GlyphoBandLimiting, ASlopeOscillatorAliasesLessThanANaiveTriangle) {
    // A triangle's harmonics fall with the square of their number, so the folded 11th is already
    // at 1/121 of the fundamental, about -42 dB. That is why the limits here lie lower than for
    // the saw: 8 dB below the naive triangle is about -50 dB.
    const float rate = 44100.0f;
    const double f0 = noteHz(96.0);
    glypho::Oscillator slope;
    slope.Init();
    std::vector<float> smooth, naive;
    float buffer[32];
    for (int b = 0; b < 2500; ++b) {
        // The pitch is passed in cycles per sample, here about 0.0475. 2500 blocks of 32 make
        // 80000 samples, as many as the naive saw has in the test above.
        slope.Render(static_cast<float>(f0 / rate), 0.5f, buffer, 32);
        smooth.insert(smooth.end(), buffer, buffer + 32);
    }
    // The naive triangle starts at its top: phase 0.5 gives 3 - 4 * 0.5 = 1. From 0 to 0.5 it
    // rises from -1 to 1, and from there it falls back.
    double phase = 0.5;
    for (std::size_t i = 0; i < smooth.size(); ++i) {
        naive.push_back(static_cast<float>(phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase));
        phase += f0 / rate;
        phase -= std::floor(phase);
    }
    const float smoothDb = Spectrum(smooth, rate).strongestInharmonicDb(f0, 20.0);
    const float naiveDb = Spectrum(naive, rate).strongestInharmonicDb(f0, 20.0);
    EXPECT_LT(smoothDb, naiveDb - 8.0f);
    EXPECT_LT(smoothDb, -50.0f);
}

// The same voice serves the whole sequence, because hysteresis depends on the slot chosen before.
// Reordering the checks changes what they mean: 5.54 gives 5 only when coming from 5.
TEST(GlyphoVoice, EngineInputSelectsSlotsWithHysteresis) {
    VoiceRig rig;
    rig.patch.engine = 0;
    // The engine input spans the 24 slots, so a step is 1/23 of its range. One block is enough to
    // see the result because the trigger is unpatched, and the input is then followed at each
    // block.
    auto slotAt = [&](float steps) {
        rig.modulations.engine = steps / 23.0f;
        rig.block();
        return rig.voice().engineIndex();
    };
    EXPECT_EQ(slotAt(0.0f), 0);
    EXPECT_EQ(slotAt(5.0f), 5);
    // Rising slowly across the boundary between 5 and 6: the switch waits for 0.05 past it.
    EXPECT_EQ(slotAt(5.54f), 5);
    EXPECT_EQ(slotAt(5.56f), 6);
    // Falling back: the midpoint is not enough.
    EXPECT_EQ(slotAt(5.46f), 6);
    EXPECT_EQ(slotAt(5.44f), 5);
    // The input adds to the part's slot and the ends hold.
    rig.patch.engine = 23;
    // The sum 23 + 3 = 26 is held at the last slot, and 0 - 3 below is held at the first; the
    // input never wraps round to the other end.
    EXPECT_EQ(slotAt(3.0f), 23);
    rig.patch.engine = 0;
    EXPECT_EQ(slotAt(-3.0f), 0);
    rig.patch.engine = 8;
    EXPECT_EQ(slotAt(1.0f), 9);
    rig.patch.engine = 1000;
    // A slot number far outside 0 to 23 in the patch itself is held at the nearest end too, so it
    // can never index past the engines.
    EXPECT_EQ(slotAt(0.0f), 23);
    rig.patch.engine = -1000;
    EXPECT_EQ(slotAt(0.0f), 0);
}

// With a trigger patched, the engine is latched at the note's start, so a moving input cannot swap
// the engine in the middle of a sounding note.
TEST(GlyphoVoice, WithAPatchedTriggerTheEngineInputIsTakenOnlyAtRisingEdges) {
    VoiceRig rig;
    rig.patch.engine = 0;
    rig.modulations.trigger_patched = true;
    rig.modulations.engine = 0.0f;
    rig.block();
    EXPECT_EQ(rig.voice().engineIndex(), 0);
    rig.modulations.engine = 8.0f / 23.0f; // moves between triggers: no change
    // Six blocks outlast the four-block trigger delay, so a change that was merely late would have
    // shown up by now.
    for (int b = 0; b < 6; ++b) rig.block();
    EXPECT_EQ(rig.voice().engineIndex(), 0);
    rig.modulations.trigger = 1.0f; // a rising edge, heard four blocks later
    for (int b = 0; b < 4; ++b) {
        rig.block();
        EXPECT_EQ(rig.voice().engineIndex(), 0) << "block " << b;
    }
    // The fifth block with the trigger high is the first in which the delayed edge arrives, and
    // only then is the waiting engine input of 8 steps read.
    rig.block();
    EXPECT_EQ(rig.voice().engineIndex(), 8);
}

TEST(GlyphoVoice, TheTriggerRunsFourBlocksLateAndNeedsAFallBelowPointOneToRiseAgain) {
    VoiceRig rig;
    rig.modulations.trigger_patched = true;
    rig.patch.decay = 0.5f;
    // Eight low blocks flush the four-block delay, so the rise that follows is the first edge the
    // voice hears.
    for (int b = 0; b < 8; ++b) rig.block();
    EXPECT_FALSE(rig.voice().triggerState());
    rig.modulations.trigger = 0.5f;
    for (int b = 0; b < 4; ++b) {
        rig.block();
        EXPECT_FALSE(rig.voice().triggerState()) << "block " << b;
    }
    rig.block();
    EXPECT_TRUE(rig.voice().triggerState());
    const float restarted = rig.voice().decayEnvelope();
    EXPECT_GT(restarted, 0.9f);
    // Between 0.1 and 0.3 the state holds; the envelope keeps decaying.
    rig.modulations.trigger = 0.2f;
    // Ten blocks leave at least six in which the delayed value really is 0.2; fewer than five
    // would still be testing the old 0.5.
    for (int b = 0; b < 10; ++b) rig.block();
    EXPECT_TRUE(rig.voice().triggerState());
    EXPECT_LT(rig.voice().decayEnvelope(), restarted);
    rig.modulations.trigger = 0.5f; // no new edge without a fall below 0.1 first
    for (int b = 0; b < 10; ++b) rig.block();
    // An accidental second edge would have restarted the envelope, so finding it below its
    // restarted value shows that the return to 0.5 was not taken as a trigger.
    const float decayed = rig.voice().decayEnvelope();
    EXPECT_LT(decayed, restarted);
    rig.modulations.trigger = 0.05f;
    // Four blocks pass before the fall is heard and the fifth acts on it. The state has to go
    // false here, or the rise that follows would not count as an edge.
    for (int b = 0; b < 5; ++b) rig.block();
    EXPECT_FALSE(rig.voice().triggerState());
    rig.modulations.trigger = 0.5f;
    for (int b = 0; b < 5; ++b) rig.block();
    EXPECT_TRUE(rig.voice().triggerState());
    EXPECT_GT(rig.voice().decayEnvelope(), 0.9f);
}

// A pinged gate: silent until the (delayed) trigger, then up and decaying, faster for a short
// decay than for a long one.
TEST(GlyphoVoice, ATriggerPingsTheLowPassGateWhichDecaysWithTheDecayKnob) {
    // Records ten blocks with the trigger low and then a second with it held high. Holding it adds
    // no further edges, so the gate is pinged exactly once.
    auto pinged = [](float decay) {
        VoiceRig rig;
        rig.patch.engine = 8;
        rig.patch.morph = 0.5f;
        rig.patch.decay = decay;
        rig.modulations.trigger_patched = true;
        std::vector<float> out;
        rig.render(10, &out);
        rig.modulations.trigger = 1.0f;
        rig.render(blocksIn(1.0f, 44100.0f), &out);
        return out;
    };
    const std::vector<float> shortDecay = pinged(0.2f), longDecay = pinged(0.7f);
    // Ten blocks before the trigger plus its delay of four make 14 blocks, or 448 samples, of
    // closed gate. The limit of four 16-bit steps leaves room for the offset of one that the
    // output frames carry even in silence.
    EXPECT_LT(peak(std::vector<float>(shortDecay.begin(), shortDecay.begin() + 14 * 32)), 4.0f / 32768.0f)
        << "closed until four blocks after the trigger";
    // Times count from the start of the recording, not from the trigger. The ping is heard at
    // sample 448, about 10 ms in, so the window from 0.01 to 0.03 catches its loudest part.
    auto window = [](const std::vector<float>& x, float from, float to) {
        const auto a = static_cast<std::size_t>(from * 44100.0f), b = static_cast<std::size_t>(to * 44100.0f);
        return rms(std::vector<float>(x.begin() + a, x.begin() + b));
    };
    const float shortEarly = window(shortDecay, 0.01f, 0.03f), shortLate = window(shortDecay, 0.4f, 0.5f);
    const float longEarly = window(longDecay, 0.01f, 0.03f), longLate = window(longDecay, 0.4f, 0.5f);
    EXPECT_GT(shortEarly, 0.05f);
    EXPECT_GT(longEarly, 0.05f);
    EXPECT_LT(shortLate, shortEarly * 0.1f) << "a short decay has died away";
    EXPECT_GT(longLate, shortLate * 3.0f) << "a long decay rings on";
}

// With the level patched the gate follows that input instead of waiting for a ping. The later
// readings are compared with the open level, so the test does not depend on how loud engine 8 is.
TEST(GlyphoVoice, APatchedLevelOpensAndClosesTheGate) {
    VoiceRig rig;
    rig.patch.engine = 8;
    rig.patch.morph = 0.5f;
    rig.patch.decay = 0.3f;
    rig.modulations.level_patched = true;
    rig.modulations.level = 0.0f;
    EXPECT_LT(peak(rig.out(40)), 4.0f / 32768.0f);
    rig.modulations.level = 1.0f;
    rig.render(8);
    const float open = rms(rig.out(40));
    EXPECT_GT(open, 0.1f);
    rig.modulations.level = 0.1f; // compressed level 0.325
    // The gate closes gradually, so it gets half a second to settle at the lower level before it
    // is measured. The two bounds then say that it is clearly quieter but not shut.
    rig.render(blocksIn(0.5f, 44100.0f));
    const float lower = rms(rig.out(40));
    EXPECT_LT(lower, open * 0.6f);
    EXPECT_GT(lower, open * 0.05f);
    rig.modulations.level = 0.0f;
    rig.render(blocksIn(1.0f, 44100.0f));
    EXPECT_LT(rms(rig.out(40)), open * 0.02f);
}

TEST(GlyphoVoice, WithNeitherTriggerNorLevelTheGateIsBypassedAndTheLevelSteady) {
    VoiceRig rig;
    rig.patch.engine = 8;
    rig.patch.morph = 0.5f;
    rig.patch.decay = 0.0f; // would close a gate at once
    rig.render(20);
    const float first = rms(rig.out(blocksIn(0.2f, 44100.0f)));
    rig.render(blocksIn(1.0f, 44100.0f));
    const float later = rms(rig.out(blocksIn(0.2f, 44100.0f)));
    EXPECT_GT(first, 0.1f);
    // A gate that was still decaying, however slowly, would make the reading a second later
    // smaller; a ratio within 2 percent of one rules that out.
    EXPECT_NEAR(later / first, 1.0f, 0.02f);
    EXPECT_FLOAT_EQ(rig.voice().lpgEnvelope().gain(), 1.0f);
}

TEST(GlyphoPostProcessor, FramesCarryTheSignalInvertedWithAnOffsetOfOne) {
    glypho::ChannelPostProcessor post;
    post.Init();
    float in[6] = {1.0f, -1.0f, 0.0f, 2.0f, kNaN, -kInf};
    int16_t out[12] = {};
    // Each sample becomes 1 - 32767 * x, held to the 16-bit range: 1.0 gives -32766, -1.0 gives
    // 32768 and is held at 32767, and 2.0 gives -65533 and is held at -32768. Stride 2 writes the
    // even entries only.
    post.Process(1.0f, true, 1.0f, 0.5f, 0.0f, in, out, 2, 6);
    EXPECT_EQ(out[0], -32766);
    EXPECT_EQ(out[2], 32767);
    EXPECT_EQ(out[4], 1);
    EXPECT_EQ(out[6], -32768) << "clipped";
    EXPECT_EQ(out[8], 1) << "a non-number is silence";
    EXPECT_EQ(out[10], 1) << "so is an infinity";
    EXPECT_EQ(out[1], 0) << "the stride leaves the other channel alone";
}

// The sign of the gain is a switch: a negative one sends the signal through the limiter, and its
// size is the gain applied. Here 3 * 2.0 gives the peak of 6 that the limiter must report.
TEST(GlyphoPostProcessor, ANegativeGainLimitsAHotSignalBelowFullScale) {
    glypho::ChannelPostProcessor post;
    post.Init();
    float in[32];
    int16_t out[32];
    int16_t loudest = 0;
    for (int b = 0; b < 400; ++b) {
        for (int i = 0; i < 32; ++i) in[i] = (i % 2 ? 1.0f : -1.0f) * 2.0f;
        post.Process(-3.0f, true, 1.0f, 0.5f, 0.0f, in, out, 1, 32);
        // The limiter has to learn the peak first, so the opening 301 blocks, where the level may
        // still overshoot, are left out of the measurement.
        if (b > 300)
            for (int16_t s : out) loudest = std::max<int16_t>(loudest, static_cast<int16_t>(std::abs(s)));
    }
    EXPECT_NEAR(post.limiter().peak(), 6.0f, 0.1f);
    EXPECT_NEAR(loudest, 0.8f * 32767.0f, 40.0f) << "limited to 0.8 of full scale";
}

// The voice sends its two channels through the gate side by side; each must come out exactly as
// it does through a gate of its own, whatever the block length, gain, gate state and input.
TEST(GlyphoPostProcessor, TwoChannelsSideBySideMatchEachChannelAlone) {
    // The processors keep their state through all 240 blocks, so a small difference in what one
    // block leaves behind in a filter or limiter can still surface in a later one.
    glypho::ChannelPostProcessor pair_a, pair_b, alone_a, alone_b;
    for (auto* post : {&pair_a, &pair_b, &alone_a, &alone_b}) post->Init();
    // The odd lengths 7, 1 and 30 are there because code that handles several samples at once must
    // also get a remainder, or a block shorter than one group, right.
    const std::size_t sizes[] = {32, 7, 1, 32, 30, 32};
    int block = 0;
    for (int round = 0; round < 40; ++round) {
        for (std::size_t size : sizes) {
            ++block;
            float a[32], b[32];
            for (std::size_t i = 0; i < size; ++i) {
                a[i] = 0.9f * std::sin(0.37f * static_cast<float>(block * 32 + static_cast<int>(i)));
                b[i] = 1.7f * std::cos(0.11f * static_cast<float>(block * 32 + static_cast<int>(i)));
            }
            // Half the size is a valid index even for a block of one sample, where it is 0. The
            // bad samples come at blocks 9, 18 and so on in one channel and at 13, 26 and so on in
            // the other, so mostly just one channel is hit and must not disturb its neighbour.
            if (block % 9 == 0) a[size / 2] = kNaN;
            if (block % 13 == 0) b[0] = kInf;
            const bool bypass = block % 5 == 0;
            // The gains differ, and every third block turns the limiter on for the second channel
            // alone, so mixing up the two channels' gains or limiters would show.
            const float gain_a = 0.7f, gain_b = block % 3 == 0 ? -1.0f : 0.6f; // negative: limited
            const float gate_gain = 0.5f + 0.5f * std::sin(0.3f * static_cast<float>(block));
            const float frequency = 0.01f + 0.02f * static_cast<float>(block % 7);
            const float bleed = 0.1f * static_cast<float>(block % 4);

            // The lone processors get copies taken before the paired call, so nothing that call
            // might do to its buffers can reach the comparison.
            float a_copy[32], b_copy[32];
            std::memcpy(a_copy, a, sizeof a);
            std::memcpy(b_copy, b, sizeof b);
            int16_t interleaved[64];
            glypho::ChannelPostProcessor::ProcessPair(pair_a, gain_a, a, pair_b, gain_b, b, bypass, gate_gain,
                                                      frequency, bleed, interleaved, size);
            int16_t out_a[32], out_b[32];
            alone_a.Process(gain_a, bypass, gate_gain, frequency, bleed, a_copy, out_a, 1, size);
            alone_b.Process(gain_b, bypass, gate_gain, frequency, bleed, b_copy, out_b, 1, size);
            for (std::size_t i = 0; i < size; ++i) {
                // The match must be exact, and ASSERT stops at the first mismatch because the
                // state carries on and later differences would only be echoes of it.
                ASSERT_EQ(interleaved[2 * i], out_a[i]) << "block " << block << " sample " << i;
                ASSERT_EQ(interleaved[2 * i + 1], out_b[i]) << "block " << block << " sample " << i;
            }
        }
    }
}

TEST(GlyphoVoice, EveryEngineStaysSaneUnderExtremeAndNonNumberValuesAndRecovers) {
    // 1e-30 is an ordinary small number, but its square underflows to zero, which catches code
    // that goes on to divide by it.
    const float extremes[] = {kNaN, kInf, -kInf, 1e9f, -1e9f, 1e-30f};
    for (int slot = 0; slot < glypho::Voice::kNumEngines; ++slot) {
        VoiceRig rig;
        // The rig is kept from one value to the next, so a non-number that gets into a filter or
        // envelope stays there to spoil the rest, unless the voice throws it out.
        for (float x : extremes) {
            glypho::Patch& p = rig.patch;
            p.engine = slot;
            p.note = p.harmonics = p.timbre = p.morph = p.decay = p.lpg_colour = x;
            p.frequency_modulation_amount = p.timbre_modulation_amount = p.morph_modulation_amount = x;
            glypho::Modulations& m = rig.modulations;
            m.note = m.frequency = m.harmonics = m.timbre = m.morph = m.trigger = m.level = x;
            // The engine input stays at zero so that the extremes reach the slot under test; an
            // extreme here could move the selection to another engine.
            m.engine = 0.0f;
            // Both states are tried because patching decides which inputs the voice listens to.
            // Eight blocks each let an extreme trigger pass through its four-block delay.
            for (bool patched : {false, true}) {
                m.frequency_patched = m.timbre_patched = m.morph_patched = m.trigger_patched =
                    m.level_patched = patched;
                rig.render(8);
            }
        }
        // Back to an ordinary patch: the voice plays again, at its note.
        rig.patch = glypho::Patch{};
        // Only the patch and the inputs are made ordinary again. The voice itself is not reset, so
        // it has to recover from whatever state the extremes left in it.
        rig.patch.engine = slot;
        rig.patch.harmonics = rig.patch.timbre = rig.patch.morph = 0.5f;
        rig.modulations = glypho::Modulations{};
        rig.modulations.note = 60.0f;
        rig.render(blocksIn(0.2f, 44100.0f));
        const std::vector<float> out = rig.out(blocksIn(0.5f, 44100.0f));
        // An output stuck at full scale would have a mean near 1 or -1, while a healthy waveform
        // averages close to zero.
        EXPECT_LT(std::fabs(mean(out)), 0.2f) << "slot " << slot << " stuck at a rail";
        bool pitched = false;
        // Loudness is only asked of the slots in the pitched table; for the others the test checks
        // just that they are not stuck.
        for (const EngineCase& c : kPitchedEngines) pitched = pitched || c.slot == slot;
        if (pitched) {
            EXPECT_GT(rms(out), 0.02f) << "slot " << slot << " silent after the extremes";
        }
    }
}

// One value goes to all three main knobs, and the two strings are what harmonics and timbre must
// then read. The trigger source matters in slot 7, where timbre reads as an inversion with 0 and
// as an arpeggio with 100.
struct TextCase {
    const char* name;
    int engine;
    float value;
    int32_t triggerSource;
    const char* harmonics;
    const char* timbre;
};
class GlyphoTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(GlyphoTexts, ReadTheSettingAsTheSlotNamesIt) {
    const TextCase& c = GetParam();
    glypho::Patch p;
    p.engine = c.engine;
    p.harmonics = p.timbre = p.morph = c.value;
    p.trigger_msource = c.triggerSource;
    char text[64];
    glypho::Voice::getHarmonicsText(text, p);
    EXPECT_STREQ(text, c.harmonics);
    glypho::Voice::getTimbreText(text, p);
    EXPECT_STREQ(text, c.timbre);
}

// The value 1.0 is the edge that matters for named steps: it must give the last name, such as P 31
// of 32 programs, and not run one past the end of the list.
INSTANTIATE_TEST_SUITE_P(Glypho, GlyphoTexts,
                         ::testing::Values(TextCase{"SixOpProgramAtTheTop", 2, 1.0f, 0, "P 31", "+1.00"},
                                           TextCase{"SixOpProgramAtTheBottom", 4, 0.0f, 0, "P  0", "+0.00"},
                                           TextCase{"ChordAtTheTop", 14, 1.0f, 0, "M", "+1.00"},
                                           TextCase{"ChordAtTheBottom", 6, 0.0f, 0, "OCT", "+0.00"},
                                           TextCase{"TerrainWaveAtTheTop", 5, 1.0f, 0, "WT No8", "+1.00"},
                                           TextCase{"TerrainWaveAtTheBottom", 5, 0.0f, 0, "WT No1", "+0.00"},
                                           TextCase{"PlainNumber", 8, 1.0f, 0, "+1.00", "+1.00"},
                                           TextCase{"PlainNegative", 8, -0.25f, 0, "-0.25", "-0.25"},
                                           TextCase{"NonNumber", 8, kNaN, 0, "+0.00", "+0.00"},
                                           TextCase{"ChiptuneInversion", 7, 0.0f, 0, "OCT", "INV 1"},
                                           TextCase{"ChiptuneArpeggioTop", 7, 1.0f, 100, "M", "RND 4"},
                                           TextCase{"ChiptuneArpeggioBottom", 7, 0.0f, 100, "OCT", "UP"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GlyphoTexts, MorphIsAlwaysANumber) {
    glypho::Patch p;
    // Slot 7 is the telling choice, since its harmonics and timbre read as names while morph must
    // still read as a number.
    p.engine = 7;
    p.morph = 0.5f;
    char text[64];
    glypho::Voice::getMorphText(text, p);
    EXPECT_STREQ(text, "+0.50");
}

// FM at timbre 0 and morph 0.5: no modulation and no feedback, so a pure sine on out and a sine an
// octave down on aux, each at the engine's gain of 0.6 (about 19660 of 32767).
TEST(GlyphoFm, WithoutModulationASineOnOutAndItsSubOctaveOnAux) {
    VoiceRig rig;
    rig.patch.engine = 10;
    rig.patch.timbre = 0.0f;
    rig.patch.morph = 0.5f;
    rig.patch.harmonics = 0.5f;
    rig.modulations.note = 57.0f;
    rig.render(blocksIn(0.2f, 44100.0f));
    std::vector<float> out, aux;
    rig.render(blocksIn(1.6f, 44100.0f), &out, &aux);
    EXPECT_NEAR(peak(out) * 32768.0f, 19660.0f, 200.0f);
    EXPECT_NEAR(peak(aux) * 32768.0f, 19660.0f, 200.0f);
    const Spectrum outSpectrum(out, 44100.0f), auxSpectrum(aux, 44100.0f);
    EXPECT_NEAR(cents(outSpectrum.peakIn(100.0, 2000.0), noteHz(57.0)), 0.0, 1.0);
    EXPECT_NEAR(cents(auxSpectrum.peakIn(50.0, 2000.0), noteHz(45.0)), 0.0, 1.0);
    // Pure: nothing else within 60 dB.
    EXPECT_LT(outSpectrum.strongestInharmonicDb(noteHz(57.0), 10.0), -60.0f);
    // Compares what lies from about 420 Hz up with the fundamental at 220 Hz; 1e-3 is -60 dB.
    // Harmonics are counted here because the inharmonic check above passes over them.
    EXPECT_LT(outSpectrum.levelIn(noteHz(57.0) * 2 - 20, 20000.0) / outSpectrum.levelIn(200, 240), 1e-3f);
    EXPECT_LT(auxSpectrum.levelIn(noteHz(45.0) * 2 - 20, 20000.0) / auxSpectrum.levelIn(100, 120), 1e-3f);
}

TEST(GlyphoFm, TimbreAddsSidebandsAndHighModulatorsLoseTheirDepth) {
    auto brightness = [](float note, float timbre) {
        VoiceRig rig;
        rig.patch.engine = 10;
        rig.patch.timbre = timbre;
        rig.patch.morph = 0.5f;
        rig.patch.harmonics = 0.46875f; // modulator an octave above the carrier
        rig.modulations.note = note;
        rig.render(blocksIn(0.2f, 44100.0f));
        const Spectrum s(rig.out(blocksIn(1.6f, 44100.0f)), 44100.0f);
        const double f0 = noteHz(note);
        // With the modulator at twice the carrier, the first sidebands fall at f0 + 2 * f0 and f0
        // - 2 * f0, that is on the third harmonic and back on the fundamental. The third against
        // the first therefore measures the modulation depth.
        return s.levelIn(2.9 * f0, 3.1 * f0) / s.levelIn(0.9 * f0, 1.1 * f0);
    };
    EXPECT_GT(brightness(48.0f, 0.8f), 0.1f) << "the third harmonic rises with the modulation";
    EXPECT_LT(brightness(48.0f, 0.0f), 1e-3f);
    // A modulator above note 112 of the oversampled scale has no depth left.
    EXPECT_LT(brightness(126.0f, 0.8f), 1e-3f);
}

TEST(GlyphoWavetable, AuxTakesOnlySixtyFourLevels) {
    VoiceRig rig;
    rig.patch.engine = 13;
    rig.patch.timbre = rig.patch.morph = 0.4f;
    rig.patch.harmonics = 0.2f;
    rig.modulations.note = 48.0f;
    rig.render(20);
    std::vector<float> out, aux;
    rig.render(200, &out, &aux);
    std::vector<int> levels;
    for (float s : aux) {
        // At a gain of 0.6 with 32 levels on each side of zero, one level is about 614 sixteen-bit
        // steps. Rounding to whole levels absorbs the frame offset of one. Numbers from -32 to 32
        // make at most 65 values, hence the bound below.
        const int level = static_cast<int>(std::lround(s * 32768.0f / (0.6f * 32767.0f / 32.0f)));
        if (std::find(levels.begin(), levels.end(), level) == levels.end()) levels.push_back(level);
    }
    EXPECT_LE(levels.size(), 65u);
    EXPECT_GE(levels.size(), 16u) << "aux follows out";
}

// Above four sevenths of the harmonics range the wavetable snaps to the grid: sweeping timbre
// slowly through half a column changes the wave in one step instead of crossfading.
TEST(GlyphoWavetable, UpperBanksSnapToTheGrid) {
    auto spectrumAt = [](float harmonics, float timbre) {
        VoiceRig rig;
        rig.patch.engine = 13;
        rig.patch.harmonics = harmonics;
        rig.patch.timbre = timbre;
        rig.patch.morph = 0.3f;
        rig.modulations.note = 48.0f;
        rig.render(blocksIn(1.0f, 44100.0f));
        const Spectrum s(rig.out(blocksIn(1.6f, 44100.0f)), 44100.0f);
        std::vector<float> h;
        for (int k = 1; k <= 8; ++k) h.push_back(s.levelIn(noteHz(48.0) * k - 3, noteHz(48.0) * k + 3));
        return h;
    };
    auto distance = [](const std::vector<float>& a, const std::vector<float>& b) {
        float d = 0.0f;
        // Each harmonic adds its relative change, from 0 to 1, so weak harmonics count as much as
        // strong ones and the sum stays below 8. The tiny constant prevents a division by zero
        // when both levels are zero.
        for (std::size_t i = 0; i < a.size(); ++i) d += std::fabs(a[i] - b[i]) / (a[i] + b[i] + 1e-9f);
        return d;
    };
    // Column 2 at 2/7; a quarter column either side of it stays on column 2 when snapped.
    const float column2 = 2.0f / 6.9999f, quarter = 0.25f / 6.9999f;
    const float snappedDrift =
        distance(spectrumAt(0.8f, column2 - quarter), spectrumAt(0.8f, column2 + quarter));
    const float blendedDrift =
        distance(spectrumAt(0.2f, column2 - quarter), spectrumAt(0.2f, column2 + quarter));
    EXPECT_LT(snappedDrift, 0.05f);
    // The blended bank is the control: without it, a timbre knob that did nothing would also pass
    // the drift limit above.
    EXPECT_GT(blendedDrift, 4.0f * snappedDrift);
}

TEST(GlyphoAdditive, MorphOneAndHarmonicsZeroLeaveASinglePeakAtTheCentroid) {
    VoiceRig rig;
    rig.patch.engine = 12;
    rig.patch.harmonics = 0.0f;
    rig.patch.morph = 1.0f;
    rig.patch.timbre = 0.3f;
    rig.modulations.note = 48.0f;
    rig.render(blocksIn(3.0f, 44100.0f)); // the amplitudes glide slowly
    const Spectrum s(rig.out(blocksIn(1.6f, 44100.0f)), 44100.0f);
    const double f0 = noteHz(48.0);
    const double heard = s.peakIn(f0 * 0.5, f0 * 24.5);
    // The note is about 130.8 Hz, so a peak at 1046.5 Hz gives 8. Dividing by the fundamental
    // first shows that the peak lies on a harmonic, then which one.
    const double harmonic = heard / f0;
    EXPECT_NEAR(harmonic, std::round(harmonic), 0.01);
    // The centroid 0.3 of a slope-2 bump over 24 harmonics is the 8th.
    EXPECT_NEAR(harmonic, 8.0, 0.01);
    // The band ends at 6.5, short of the 7th harmonic, because the bump's immediate neighbours may
    // keep a little level.
    EXPECT_LT(s.levelIn(f0 * 0.5, f0 * 6.5), s.levelIn(heard - 3, heard + 3) * 0.01f);
}

TEST(GlyphoTerrain, HighNotesShrinkThePathSoTheTimbreNoLongerMatters) {
    // Loudness stands in for the path: a different radius crosses different terrain and so changes
    // the level of the output.
    auto rmsAt = [](float note, float timbre) {
        VoiceRig rig;
        rig.patch.engine = 5;
        rig.patch.harmonics = 0.3f;
        rig.patch.morph = 0.5f;
        rig.patch.timbre = timbre;
        rig.modulations.note = note;
        rig.render(40);
        return rms(rig.out(blocksIn(0.5f, 44100.0f)));
    };
    EXPECT_GT(std::fabs(rmsAt(48.0f, 1.0f) - rmsAt(48.0f, 0.0f)), 0.05f);
    // From f0 = 1/8 (about 5.5 kHz here) the radius is 0.1 whatever the timbre.
    EXPECT_NEAR(rmsAt(118.0f, 1.0f), rmsAt(118.0f, 0.0f), 1e-3f);
}

TEST(GlyphoGrain, HarmonicsAtOneHalfGiveBothGrainletsOneFormantAndNoBleed) {
    // With ratio 1 and no bleed both grainlets are the same: out is their doubled sum, DC-blocked.
    VoiceRig rig;
    rig.patch.engine = 11;
    rig.patch.harmonics = 0.5f;
    rig.patch.timbre = 0.5f;
    rig.patch.morph = 0.5f;
    rig.modulations.note = 48.0f;
    rig.render(20);
    const Spectrum s(rig.out(blocksIn(1.6f, 44100.0f)), 44100.0f);
    // The formant of timbre 0.5 sits at note 66 (about 370 Hz): harmonics near it are strongest.
    const double f0 = noteHz(48.0);
    // The third harmonic, 392 Hz, is the nearest to the formant, and the eighth, 1047 Hz, lies an
    // octave and a half above it.
    EXPECT_GT(s.levelIn(f0 * 2.9, f0 * 3.1), s.levelIn(f0 * 7.9, f0 * 8.1));
    // The lowest partial is measured rather than the strongest, since the formant can make the
    // third harmonic louder than the fundamental.
    EXPECT_NEAR(cents(s.lowestPartial(30.0f), f0), 0.0, 1.0);
}
