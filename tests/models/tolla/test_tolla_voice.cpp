// The TOLLA voice measured from what it renders: every model struck by its trigger rings at the
// played note at every rate, the internal voices take strums in the order of their polyphony,
// chords and sympathetic strings sound at their intervals, a held trigger strikes once, and no
// setting drives the output beyond its bounds.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TollaVoiceRig.h"

using namespace tollatest;

namespace {

constexpr double kA4 = 440.0;
double noteHz(double semitonesAboveA4) {
    return kA4 * std::pow(2.0, semitonesAboveA4 / 12.0);
}

// The strongest spectral peak anywhere between lo and hi Hz, on a semitone grid refined locally.
Peak strongestBetween(const std::vector<float>& x, double rate, double lo, double hi) {
    Peak best;
    for (double f = lo; f <= hi; f *= std::pow(2.0, 1.0 / 48.0)) {
        const double m = magnitudeAt(x, f, rate);
        if (m > best.magnitude) best = {f, m};
    }
    return best;
}

} // namespace

// ---- Pitch

struct PitchCase {
    float rate;
    int key;
};
class TollaStringPitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(TollaStringPitch, TheInharmonicStringRingsAtThePlayedKey) {
    const auto [rate, key] = GetParam();
    Rig rig(rate, 2, key);
    rig.strum();
    const std::vector<float> out = rig.render(rig.blocksFor(0.5));
    const std::vector<float> tail(out.begin() + static_cast<std::ptrdiff_t>(out.size() / 4), out.end());
    const double f = fundamentalOf(tail, rate);
    // Within a few cents at A4; the loop's filters leave a little more away from it.
    EXPECT_NEAR(cents(f, noteHz(key - 69)), 0.0, key == 69 ? 5.0 : 8.0)
        << f << " Hz at " << rate << " Hz, key " << key;
}

INSTANTIATE_TEST_SUITE_P(Rates, TollaStringPitch,
                         ::testing::Values(PitchCase{44100.0f, 69}, PitchCase{48000.0f, 69},
                                           PitchCase{96000.0f, 69}, PitchCase{32000.0f, 69},
                                           PitchCase{44100.0f, 57}, PitchCase{48000.0f, 81},
                                           PitchCase{88200.0f, 45}));

struct ModelCase {
    int model;
    float rate;
};
class TollaEveryModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(TollaEveryModel, StruckByTheTriggerItRingsAtTheNote) {
    const auto [model, rate] = GetParam();
    Rig rig(rate, model, 69);
    rig.patch.damping = 0.7f;
    rig.patch.brightness = 0.4f;
    rig.patch.structure = 0.0f; // harmonic modes, plain sympathetic tuning, unison chord, FM ratio low
    // Off the string's middle, where the fundamental is picked up well; for FM, no feedback.
    rig.patch.position = model == 3 ? 0.5f : 0.25f;
    rig.render(rig.blocksFor(0.05)); // a string model clears its lines first
    rig.strum();
    const std::vector<float> out = rig.render(rig.blocksFor(0.4));
    ASSERT_GT(rms(out), 1e-3) << "model " << model << " sounds";
    // A clear peak at the note, within a few cents, among the loudest of the spectrum.
    const Peak atNote = peakNear(out, kA4, rate, 40.0);
    const Peak loudest = strongestBetween(out, rate, 50.0, 4000.0);
    EXPECT_NEAR(cents(atNote.frequency, kA4), 0.0, 5.0) << "model " << model;
    EXPECT_GT(atNote.magnitude, 0.1 * loudest.magnitude)
        << "model " << model << ": loudest at " << loudest.frequency;
}

INSTANTIATE_TEST_SUITE_P(Models, TollaEveryModel,
                         ::testing::Values(ModelCase{0, 44100.0f}, ModelCase{1, 44100.0f},
                                           ModelCase{2, 44100.0f}, ModelCase{3, 44100.0f},
                                           ModelCase{4, 44100.0f}, ModelCase{5, 44100.0f},
                                           ModelCase{6, 44100.0f}, ModelCase{0, 48000.0f},
                                           ModelCase{3, 48000.0f}, ModelCase{6, 48000.0f},
                                           ModelCase{5, 96000.0f}));

TEST(TollaVoice, TheStringDecaysInTheSameTimeAtEveryRate) {
    // Time for the string to fall 20 dB after its strike.
    auto fallTime = [](float rate) {
        Rig rig(rate, 2, 57);
        rig.patch.damping = 0.6f;
        rig.strum();
        const std::vector<float> out = rig.render(rig.blocksFor(3.0));
        const std::size_t window = static_cast<std::size_t>(rate * 0.02);
        const double start = rms(out, 0, window * 2);
        for (std::size_t i = window * 2; i + window < out.size(); i += window)
            if (rms(out, i, i + window) < 0.1 * start) return static_cast<double>(i) / rate;
        return 99.0;
    };
    const double at44 = fallTime(44100.0f);
    ASSERT_LT(at44, 3.0);
    EXPECT_NEAR(fallTime(48000.0f) / at44, 1.0, 0.1);
    EXPECT_NEAR(fallTime(96000.0f) / at44, 1.0, 0.1);
}

// ---- Strumming and allocation

TEST(TollaVoice, ANeverStruckVoiceIsSilent) {
    for (int model = 0; model <= 6; ++model) {
        Rig rig(44100.0f, model);
        rig.patch.fxtype = 3;
        const std::vector<float> out = rig.render(50);
        EXPECT_EQ(rms(out), 0.0) << "model " << model;
    }
}

TEST(TollaVoice, AHeldTriggerStrikesOnceAndAnEdgeInsideTheInhibitIsIgnored) {
    Rig rig(48000.0f, 0);
    rig.patch.poly = 4; // each strike moves on to the next internal voice
    rig.block(false);
    const int first = rig.voice->part().active_voice();
    for (int b = 0; b < 40; ++b) rig.block(true);
    EXPECT_EQ(rig.voice->part().active_voice(), (first + 1) % 4) << "held high: one strike";
    // The line falls and rises again at once: inside the inhibit time, ignored.
    Rig quick(48000.0f, 0);
    quick.patch.poly = 4;
    quick.block(false);
    quick.strum();
    const int after = quick.voice->part().active_voice();
    quick.strum();
    EXPECT_EQ(quick.voice->part().active_voice(), after) << "a second edge 2 blocks later";
    // After the inhibit time (10 ms) an edge strikes again.
    for (int b = 0; b < quick.blocksFor(0.011); ++b) quick.block(false);
    quick.strum();
    EXPECT_EQ(quick.voice->part().active_voice(), (after + 1) % 4);
}

TEST(TollaVoice, AHeldTriggerIsHeardAsOneStrike) {
    Rig rig(44100.0f, 0);
    rig.patch.damping = 0.3f;
    rig.block(false);
    std::vector<float> out;
    for (int b = 0; b < rig.blocksFor(0.5); ++b) {
        rig.block(true);
        out.insert(out.end(), rig.rows.out, rig.rows.out + kBlock);
    }
    const std::size_t w = 2205; // 50 ms windows: the level only falls after the first
    double previous = rms(out, 0, w);
    ASSERT_GT(previous, 1e-3);
    for (std::size_t i = w; i + w <= out.size(); i += w) {
        const double level = rms(out, i, i + w);
        EXPECT_LT(level, previous * 1.05) << "window at " << i;
        previous = level;
    }
}

struct PolyCase {
    int poly;
    std::vector<int> order;
};
class TollaAllocation : public ::testing::TestWithParam<PolyCase> {};

TEST_P(TollaAllocation, StrumsMoveThroughTheInternalVoicesInTheirOrder) {
    const PolyCase& c = GetParam();
    Rig rig(44100.0f, 0);
    rig.patch.poly = c.poly;
    rig.block(false);
    std::vector<int> seen;
    for (std::size_t k = 0; k < c.order.size(); ++k) {
        rig.strum();
        seen.push_back(rig.voice->part().active_voice());
        for (int b = 0; b < 20; ++b) rig.block(false); // past the inhibit time
    }
    EXPECT_EQ(seen, c.order);
}

INSTANTIATE_TEST_SUITE_P(Polyphony, TollaAllocation,
                         ::testing::Values(PolyCase{1, {0, 0, 0}}, PolyCase{2, {1, 0, 1, 0}},
                                           PolyCase{3, {1, 0, 2, 1, 0, 2}}, PolyCase{4, {1, 2, 3, 0, 1}}));

TEST(TollaVoice, GrowingThePolyphonySpreadsTheNewVoicesNotes) {
    Rig rig(44100.0f, 0);
    rig.block(false);
    const float note0 = rig.voice->part().note(0);
    rig.patch.poly = 3;
    rig.block(false);
    EXPECT_NEAR(rig.voice->part().note(1), note0 + 0.05f, 1e-5f);
    EXPECT_NEAR(rig.voice->part().note(2), note0 + 0.10f, 1e-5f);
}

TEST(TollaVoice, EachStrikeRingsInItsOwnVoiceWhileTheOthersRingOn) {
    // Polyphony 2: key 57 then key 64; both pitches sound after the second strike.
    Rig rig(44100.0f, 2, 57);
    rig.patch.poly = 2;
    rig.patch.damping = 0.8f;
    rig.render(rig.blocksFor(0.05));
    rig.strum();
    rig.render(rig.blocksFor(0.1));
    rig.m.pitch = pitchInput(64);
    rig.render(4);
    rig.strum();
    const std::vector<float> out = rig.render(rig.blocksFor(0.4));
    const Peak low = peakNear(out, noteHz(57 - 69), 44100.0, 30.0);
    const Peak high = peakNear(out, noteHz(64 - 69), 44100.0, 30.0);
    EXPECT_NEAR(cents(low.frequency, noteHz(-12)), 0.0, 5.0);
    EXPECT_NEAR(cents(high.frequency, noteHz(-5)), 0.0, 5.0);
    EXPECT_GT(low.magnitude, 0.2 * high.magnitude) << "the first voice rings on";
}

// ---- Chords and sympathetic strings

struct ChordCase {
    int model;
    int poly;
    float structure;
    std::vector<double> intervals; // semitones above the note that must sound
};
class TollaChords : public ::testing::TestWithParam<ChordCase> {};

TEST_P(TollaChords, TheChordSoundsAtItsIntervals) {
    const ChordCase& c = GetParam();
    Rig rig(44100.0f, c.model, 57);
    rig.patch.poly = c.poly;
    rig.patch.structure = c.structure;
    rig.patch.damping = 0.8f;
    rig.patch.brightness = 0.3f;
    rig.render(rig.blocksFor(0.05));
    rig.strum();
    rig.render(8); // the string machine's group takes its chord a few blocks after the strike
    const std::vector<float> left = rig.render(rig.blocksFor(0.5));
    std::vector<float> aux = left;
    // Both outputs carry chord notes; sum their spectra by summing magnitudes.
    Rig again(44100.0f, c.model, 57);
    again.patch = rig.patch;
    again.render(again.blocksFor(0.05));
    again.strum();
    again.render(8);
    aux = again.render(again.blocksFor(0.5), true);
    const double f0 = noteHz(57 - 69);
    const Peak root = peakNear(left, f0, 44100.0, 30.0);
    for (double interval : c.intervals) {
        const double f = f0 * std::pow(2.0, interval / 12.0);
        const Peak l = peakNear(left, f, 44100.0, 15.0), r = peakNear(aux, f, 44100.0, 15.0);
        const Peak& p = l.magnitude > r.magnitude ? l : r;
        EXPECT_NEAR(cents(p.frequency, f), 0.0, 8.0) << "interval " << interval;
        // The chord note stands out of the spectrum between it and its neighbours a semitone away.
        const double floor = std::max(magnitudeAt(left, f * std::pow(2.0, 0.6 / 12.0), 44100.0),
                                      magnitudeAt(left, f * std::pow(2.0, -0.6 / 12.0), 44100.0));
        EXPECT_GT(p.magnitude, 3.0 * floor) << "interval " << interval;
        EXPECT_GT(p.magnitude, 0.01 * root.magnitude) << "interval " << interval;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chords, TollaChords,
    ::testing::Values(
        // Western chords, two strings per voice: chord 3 is the root and a major third.
        ChordCase{4, 3, 0.3f, {0.0, 4.0}},
        // Chord 8 at polyphony 1: root, major third, fifth (and its octaves).
        ChordCase{4, 1, 0.8f, {0.0, 4.0, 7.0}},
        // String machine at polyphony 4, chord 9: third, fifth and major seventh, no root.
        ChordCase{6, 4, 0.9f, {4.0, 7.0, 11.0}},
        // String machine at polyphony 1, chord 2: a fourth and a fifth around the root.
        ChordCase{6, 1, 0.2f, {0.0, 5.0, 7.0}},
        // Sympathetic strings: at structure 4/7 the second string rests on the fifth.
        ChordCase{1, 1, 4.0f / 7.0f, {0.0, 7.01955}}));

// ---- Effects

TEST(TollaVoice, EveryEffectChangesTheSoundAndStaysFinite) {
    auto renderWith = [](int model, int fx) {
        Rig rig(44100.0f, model, 60);
        rig.patch.fxtype = fx;
        rig.patch.position = 0.7f;
        rig.render(rig.blocksFor(0.05)); // the effect memory is cleared over the first blocks
        rig.strum();
        return rig.render(rig.blocksFor(0.3));
    };
    for (int model : {0, 6}) {
        const std::vector<float> dry = renderWith(model, 0);
        for (int fx = 1; fx <= 6; ++fx) {
            const std::vector<float> wet = renderWith(model, fx);
            double difference = 0.0;
            for (std::size_t i = 0; i < dry.size(); ++i) {
                ASSERT_TRUE(std::isfinite(wet[i]));
                difference += std::fabs(wet[i] - dry[i]);
            }
            EXPECT_GT(difference / static_cast<double>(dry.size()), 1e-4)
                << "model " << model << ", effect " << fx;
        }
    }
}

TEST(TollaVoice, AReverbTailOutlastsTheDrySound) {
    auto tail = [](int fx) {
        Rig rig(44100.0f, 0, 60);
        rig.patch.fxtype = fx;
        rig.patch.position = 1.0f;
        rig.patch.damping = 0.2f;
        rig.render(rig.blocksFor(0.05));
        rig.strum();
        const std::vector<float> out = rig.render(rig.blocksFor(1.5));
        return rms(out, static_cast<std::size_t>(1.2 * 44100), out.size());
    };
    EXPECT_GT(tail(3), 3.0 * tail(0) + 1e-6);
    EXPECT_GT(tail(6), 3.0 * tail(0) + 1e-6);
}

// ---- Bounds

TEST(TollaVoice, ExtremeSettingsStayFiniteAndBounded) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float inputs[] = {0.0f, 1.0f, 1e5f, -1e5f, kNaN};
    for (float rate : {44100.0f, 96000.0f}) {
        for (int model = 0; model <= 6; ++model) {
            Rig rig(rate, model, 127);
            rig.patch.damping = 1.0f;
            rig.patch.brightness = 1.0f;
            rig.patch.structure = 1.0f;
            rig.patch.position = 1.0f;
            rig.patch.frequency = 1.0f;
            rig.patch.frequency_mod = 1.0f; // full FM
            rig.patch.poly = 4;
            rig.patch.fxtype = model; // a different effect for each
            rig.m.sources[0] = 1.0f;
            rig.m.frequency_patched = true;
            rig.m.input_patched = true;
            float peak = 0.0f;
            for (int b = 0; b < 400; ++b) {
                for (float& s : rig.rows.in) s = inputs[(b / 40) % 5];
                rig.block(b % 20 == 0);
                for (int j = 0; j < kBlock; ++j) {
                    ASSERT_TRUE(std::isfinite(rig.rows.out[j]) && std::isfinite(rig.rows.aux[j]))
                        << "model " << model << " block " << b;
                    peak = std::max({peak, std::fabs(rig.rows.out[j]), std::fabs(rig.rows.aux[j])});
                }
            }
            EXPECT_LT(peak, 8.0f) << "model " << model << " at " << rate;
        }
    }
}

TEST(TollaVoice, LowestKeysAndDampingZeroAreFiniteToo) {
    for (int model = 0; model <= 6; ++model) {
        Rig rig(44100.0f, model, 0);
        rig.patch.damping = 0.0f;
        rig.patch.brightness = 0.0f;
        rig.patch.structure = 0.0f;
        rig.patch.frequency = 0.0f;
        rig.patch.frequency_mod = 0.0f;
        rig.m.sources[0] = 1.0f;
        for (int b = 0; b < 100; ++b) {
            rig.block(b == 10);
            for (int j = 0; j < kBlock; ++j)
                ASSERT_TRUE(std::isfinite(rig.rows.out[j]) && std::isfinite(rig.rows.aux[j]));
        }
    }
}

TEST(TollaVoice, RendersTheSameTwice) {
    auto once = [] {
        Rig rig(48000.0f, 5, 62);
        rig.patch.structure = 0.9f; // dispersion noise draws from the voice's generator
        rig.render(20);
        rig.strum();
        return rig.render(200);
    };
    EXPECT_EQ(once(), once());
}

// ---- Model and effect changes

TEST(TollaVoice, BackToAStringModelItsStringsAreClearedOverSeveralBlocksAndTheStrikeWaits) {
    Rig rig(44100.0f, 1, 60);
    rig.patch.damping = 0.9f;
    rig.render(4);
    rig.strum();
    rig.render(40); // the eight strings ring: their lines hold sound
    rig.patch.engine = 0;
    rig.render(4);
    rig.patch.engine = 2; // the lines must be cleared before a string plays again
    rig.block(true);
    int preparing = 1;
    std::vector<float> out(rig.rows.out, rig.rows.out + kBlock);
    while (rig.voice->Preparing() && preparing < 100) {
        rig.block(false);
        out.insert(out.end(), rig.rows.out, rig.rows.out + kBlock);
        ++preparing;
    }
    // The lines of 8 strings, 2048 floats each, at most 16 KiB a block.
    EXPECT_GE(preparing, 8 * 2048 * 4 / 16384);
    const std::vector<float> after = rig.render(rig.blocksFor(0.2));
    EXPECT_GT(rms(after), 1e-3) << "the strike made while clearing sounds once the strings are clear";
    const double f = fundamentalOf(after, 44100.0);
    EXPECT_NEAR(cents(f, noteHz(60 - 69)), 0.0, 8.0);
}

TEST(TollaVoice, AFreshVoiceSwitchesToAStringModelWithoutWaiting) {
    Rig rig(44100.0f, 0, 60);
    rig.render(4);
    rig.patch.engine = 1;
    rig.block(true);
    EXPECT_FALSE(rig.voice->Preparing()) << "untouched lines need no clearing";
}

TEST(TollaVoice, AnEffectClassChangeBypassesTheEffectUntilItsMemoryIsClear) {
    Rig rig(44100.0f, 0, 60);
    rig.patch.fxtype = 2; // chorus writes the memory
    rig.patch.position = 0.8f;
    rig.render(4);
    rig.strum();
    rig.render(40);
    rig.patch.fxtype = 3; // reverb: another class
    rig.block(false);
    EXPECT_TRUE(rig.voice->Preparing());
    int blocks = 1;
    while (rig.voice->Preparing() && blocks < 100) {
        rig.block(false);
        ++blocks;
    }
    EXPECT_GE(blocks, 65536 * 2 / 16384);
    // Reverb and no effect share a class: no clearing between them.
    rig.render(10);
    rig.patch.fxtype = 0;
    rig.block(false);
    EXPECT_FALSE(rig.voice->Preparing());
}
