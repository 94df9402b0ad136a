// The drum engines: silent until struck, a strike on the trigger sounds at once and rings down at
// the note's pitch, the strike's pulses last the same time at every rate, and with no trigger
// patched each plays a steady tone under the accent and decay.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EngineRig.h"
#include "Measure.h"

using namespace glyphotest;

namespace {

template <typename EngineT> struct Struck {
    std::vector<float> out, aux;
    std::size_t strike_at = 0;
};

// Silence with a patched trigger, then one strike; `before` blocks ahead of it.
template <typename EngineT>
Struck<EngineT> strikeOnce(float rate, float note, float timbre, float morph, float harmonics,
                           int before = 20, float seconds = 0.6f) {
    EngineRig<EngineT> rig(rate);
    rig.parameters.note = note;
    rig.parameters.timbre = timbre;
    rig.parameters.morph = morph;
    rig.parameters.harmonics = harmonics;
    rig.patchTrigger();
    Struck<EngineT> s;
    rig.render(before, &s.out, &s.aux);
    s.strike_at = s.out.size();
    rig.strike();
    rig.render(blocksIn(seconds, rate), &s.out, &s.aux);
    return s;
}

std::vector<float> slice(const std::vector<float>& x, std::size_t from, std::size_t count) {
    from = std::min(from, x.size());
    return std::vector<float>(x.begin() + from, x.begin() + std::min(x.size(), from + count));
}

struct DrumCase {
    const char* name;
    int engine; // 0 bass drum, 1 snare, 2 hi-hat
    bool aux;
};

template <typename F> auto withDrum(int engine, F f) {
    switch (engine) {
    case 0:
        return f(glypho::BassDrumEngine{});
    case 1:
        return f(glypho::SnareDrumEngine{});
    default:
        return f(glypho::HiHatEngine{});
    }
}

// Both channels of all three drums: silent before the trigger, loud in the block it strikes,
// much quieter half a second later.
class DrumStrike : public ::testing::TestWithParam<DrumCase> {};

} // namespace

TEST_P(DrumStrike, SilentUntilTheTriggerThenStrikesAndDecays) {
    const DrumCase c = GetParam();
    const float rate = 44100.0f;
    auto run = [&](auto tag) {
        using EngineT = decltype(tag);
        const auto s = strikeOnce<EngineT>(rate, 48.0f, 0.5f, 0.3f, 0.3f);
        return std::make_pair(c.aux ? s.aux : s.out, s.strike_at);
    };
    std::pair<std::vector<float>, std::size_t> r;
    switch (c.engine) {
    case 0:
        r = run(glypho::BassDrumEngine{});
        break;
    case 1:
        r = run(glypho::SnareDrumEngine{});
        break;
    default:
        r = run(glypho::HiHatEngine{});
        break;
    }
    const std::vector<float>& x = r.first;
    const std::size_t at = r.second;
    ASSERT_TRUE(allFinite(x));
    EXPECT_LT(peak(slice(x, 0, at)), 1e-4f) << c.name;
    const float first = peak(slice(x, at, 32));
    const float attack = rms(slice(x, at, static_cast<std::size_t>(0.03f * rate)));
    const float tail = rms(slice(x, x.size() - static_cast<std::size_t>(0.05f * rate), 100000));
    EXPECT_GT(first, 0.01f) << c.name << ": sounds in the block of the strike";
    EXPECT_LT(tail, 0.1f * attack) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Glypho, DrumStrike,
    ::testing::Values(DrumCase{"AnalogBassDrum", 0, false}, DrumCase{"SyntheticBassDrum", 0, true},
                      DrumCase{"AnalogSnare", 1, false}, DrumCase{"SyntheticSnare", 1, true},
                      DrumCase{"SquareHiHat", 2, false}, DrumCase{"RingModHiHat", 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DrumEngines, BassDrumsRingAtTheirNote) {
    // Harmonics 0: no pitch sweep, no drive; the ring after the attack is the note.
    for (float note : {36.0f, 43.0f}) {
        const auto s = strikeOnce<glypho::BassDrumEngine>(44100.0f, note, 0.3f, 0.7f, 0.0f, 4, 1.5f);
        for (const std::vector<float>* channel : {&s.out, &s.aux}) {
            const std::vector<float> ring = slice(*channel, s.strike_at + 4410, 16384);
            const Spectrum spectrum(ring, 44100.0f, 14);
            EXPECT_NEAR(cents(spectrum.peakIn(noteHz(note) * 0.7, noteHz(note) * 1.4), noteHz(note)), 0.0,
                        25.0)
                << "note " << note << (channel == &s.aux ? " aux" : " out");
        }
    }
}

TEST(DrumEngines, AnalogSnareShellRingsAtTheNote) {
    // Snappy 0: the wires are off, the shell's first mode carries the pitch.
    const float note = 52.0f;
    const auto s = strikeOnce<glypho::SnareDrumEngine>(44100.0f, note, 0.0f, 0.6f, 0.0f, 4, 1.0f);
    const Spectrum spectrum(slice(s.out, s.strike_at + 441, 16384), 44100.0f, 14);
    EXPECT_NEAR(cents(spectrum.peakIn(noteHz(note) * 0.8, noteHz(note) * 1.25), noteHz(note)), 0.0, 25.0);
}

TEST(DrumEngines, HiHatBrightensWithTheNote) {
    auto centroid = [](const std::vector<float>& x) {
        const Spectrum s(x, 44100.0f, 13);
        double weighted = 0, total = 0;
        for (std::size_t k = 1; k < s.bins(); ++k) {
            weighted += static_cast<double>(k) * s.binHz() * s.at(k);
            total += s.at(k);
        }
        return weighted / total;
    };
    const auto low = strikeOnce<glypho::HiHatEngine>(44100.0f, 40.0f, 0.5f, 0.8f, 0.0f, 4, 0.3f);
    const auto high = strikeOnce<glypho::HiHatEngine>(44100.0f, 80.0f, 0.5f, 0.8f, 0.0f, 4, 0.3f);
    EXPECT_GT(centroid(slice(high.out, high.strike_at, 8192)),
              1.2 * centroid(slice(low.out, low.strike_at, 8192)));
}

TEST(DrumEngines, TheStrikePulsesLastTheSameTimeAtEveryRate) {
    // The synthetic bass drum holds its phase through the 1.3 ms FM pulse and its body envelope
    // through the 1 ms body pulse, and the analogue drum's exciter runs 1 ms: the moment of the
    // loudest sample after a strike is the same in milliseconds at every rate.
    auto peakTimeMs = [](const std::vector<float>& x, std::size_t from, float rate) {
        std::size_t best = from;
        for (std::size_t i = from; i < std::min(x.size(), from + static_cast<std::size_t>(0.02f * rate)); ++i)
            if (std::fabs(x[i]) > std::fabs(x[best])) best = i;
        return 1000.0 * static_cast<double>(best - from) / rate;
    };
    double reference_out = -1, reference_aux = -1;
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        const auto s = strikeOnce<glypho::BassDrumEngine>(rate, 36.0f, 0.5f, 0.5f, 0.0f, 4, 0.1f);
        const double out_ms = peakTimeMs(s.out, s.strike_at, rate),
                     aux_ms = peakTimeMs(s.aux, s.strike_at, rate);
        EXPECT_GT(aux_ms, 1.3) << rate; // the FM pulse holds the synthetic body still
        if (reference_out < 0) {
            reference_out = out_ms;
            reference_aux = aux_ms;
        }
        EXPECT_NEAR(out_ms, reference_out, 0.25) << rate;
        EXPECT_NEAR(aux_ms, reference_aux, 0.25) << rate;
    }
}

TEST(DrumEngines, SnareAmplitudeHoldsBeforeTheWiresDecay) {
    // The synthetic snare's noise holds for 40 to 70 ms (by decay) after a strike.
    for (float decay : {0.0f, 1.0f}) {
        const auto s = strikeOnce<glypho::SnareDrumEngine>(44100.0f, 60.0f, 0.0f, decay, 1.0f, 4, 0.3f);
        const std::size_t ms = 441;
        const float at_10 = rms(slice(s.aux, s.strike_at + 10 * ms / 10, ms * 5 / 10));
        const float at_35 = rms(slice(s.aux, s.strike_at + 35 * ms / 10, ms * 5 / 10));
        EXPECT_GT(at_35, 0.5f * at_10) << "decay " << decay;
    }
}

TEST(DrumEngines, UnpatchedTriggerPlaysASteadyToneUnderAccentAndDecay) {
    for (int engine = 0; engine < 3; ++engine) {
        auto level = [&](float accent, float decay) {
            return withDrum(engine, [&](auto tag) {
                EngineRig<decltype(tag)> rig(44100.0f);
                rig.parameters.trigger = glypho::TRIGGER_UNPATCHED;
                rig.parameters.accent = accent;
                rig.parameters.morph = decay;
                rig.parameters.note = 48.0f;
                rig.render(200);
                std::vector<float> out, aux;
                rig.render(400, &out, &aux);
                return rms(out) + rms(aux);
            });
        };
        EXPECT_GT(level(1.0f, 0.8f), 0.01f) << engine;
        EXPECT_LT(level(1.0f, 0.0f), 0.1f * level(1.0f, 0.8f)) << engine;
    }
}
