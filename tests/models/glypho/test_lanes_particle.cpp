// The particle engines rendered side by side give, in every lane, the bits of the engine's own
// Render: the shared checker's sweep, and the cases it does not reach: impulses dense enough that
// most particles retune in most blocks, every lane struck at once, lanes struck beside held ones,
// the ends of every setting's range and beyond, the lowest and highest notes, engines without work
// memory (no diffuser) among others, and empty, one-sample and odd blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "EngineRig.h"
#include "LaneCheck.h"
#include "models/glypho/ParticleEngine.h"
#include "models/glypho/detail/WideLoops.h"
#include "models/glypho/lanes/ParticleLanes.h"

using namespace glyphotest;

namespace {

using glypho::EngineParameters;
using glypho::ParticleEngine;
using glypho::lanes::kLanes;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr int kSlot = 18;

using Settings = std::function<EngineParameters(int lane, int block)>;
using Sizes = std::function<std::size_t(int block)>;

struct Case {
    const char* name;
    float rate;
    Settings settings;
    Sizes size;
    int blocks = 300;
    // Lanes whose engine has no work memory (one bit per lane).
    int without_memory = 0;
};

// What the lanes rendered, for the checks that the comparison compared sound.
struct Heard {
    double out_energy = 0.0;
    int impulses = 0;
};

// Eight engines voice by voice (on the generic or the AVX2 blocks) and eight through the lanes:
// every sample of both channels must have the same bits.
Heard expectLanesMatch(const Case& c, bool wide_alone) {
    // Back to the AVX2 blocks however the check ends.
    struct WideLoopsChoice {
        explicit WideLoopsChoice(bool on) { glypho::detail::UseWideLoops(on); }
        ~WideLoopsChoice() { glypho::detail::UseWideLoops(true); }
    } choice(wide_alone);
    SCOPED_TRACE(::testing::Message()
                 << c.name << ", rate " << c.rate << (wide_alone ? " wide" : " generic"));
    std::vector<std::unique_ptr<EngineRig<ParticleEngine>>> alone, lanes;
    for (int k = 0; k < kLanes; ++k) {
        const std::size_t memory = (c.without_memory >> k & 1) ? 0 : glypho::kEngineWorkBytes;
        alone.push_back(std::make_unique<EngineRig<ParticleEngine>>(c.rate, memory));
        lanes.push_back(std::make_unique<EngineRig<ParticleEngine>>(c.rate, memory));
    }
    zoma::setSampleRate(c.rate);
    float out_a[kLanes][glypho::kMaxBlockSize], aux_a[kLanes][glypho::kMaxBlockSize];
    float out_l[kLanes][glypho::kMaxBlockSize], aux_l[kLanes][glypho::kMaxBlockSize];
    bool enveloped[2][kLanes] = {};
    Heard heard;
    for (int b = 0; b < c.blocks; ++b) {
        glypho::lanes::LaneBlock block;
        block.count = kLanes;
        block.size = c.size(b);
        for (int k = 0; k < kLanes; ++k) {
            const EngineParameters p = c.settings(k, b);
            alone[k]->engine().Render(p, out_a[k], aux_a[k], block.size, &enveloped[0][k]);
            block.engines[k] = &lanes[k]->engine();
            block.parameters[k] = p;
            block.out[k] = out_l[k];
            block.aux[k] = aux_l[k];
            block.already_enveloped[k] = &enveloped[1][k];
        }
        glypho::lanes::RenderParticleLanes(block);
        for (int k = 0; k < kLanes; ++k) {
            EXPECT_EQ(enveloped[0][k], enveloped[1][k]);
            for (std::size_t i = 0; i < block.size; ++i) {
                EXPECT_EQ(bitsOf(out_a[k][i]), bitsOf(out_l[k][i]))
                    << "out, block " << b << " lane " << k << " sample " << i << ": " << out_a[k][i]
                    << " alone, " << out_l[k][i] << " in lanes";
                EXPECT_EQ(bitsOf(aux_a[k][i]), bitsOf(aux_l[k][i]))
                    << "aux, block " << b << " lane " << k << " sample " << i << ": " << aux_a[k][i]
                    << " alone, " << aux_l[k][i] << " in lanes";
                if (std::isfinite(out_l[k][i])) heard.out_energy += out_l[k][i] * out_l[k][i];
                if (aux_l[k][i] != 0.0f) ++heard.impulses;
            }
            if (::testing::Test::HasFailure()) return heard;
        }
    }
    return heard;
}

EngineParameters settingsOf(float note, float harmonics, float timbre, float morph, int trigger) {
    EngineParameters p;
    p.note = note;
    p.harmonics = harmonics;
    p.timbre = timbre;
    p.morph = morph;
    p.accent = 0.8f;
    p.trigger = trigger;
    return p;
}

std::size_t wholeBlocks(int) {
    return glypho::kMaxBlockSize;
}

// A strike every period blocks, each lane at its own offset; the trigger stays high between.
int strikeEvery(int period, int lane, int block) {
    return (block + 5 * lane) % period == 0 ? glypho::TRIGGER_RISING_EDGE | glypho::TRIGGER_HIGH
                                            : glypho::TRIGGER_HIGH;
}

// Settings held at a corner, each lane a few semitones above the previous one, struck now and then.
Settings corner(float note, float harmonics, float timbre, float morph) {
    return [=](int k, int b) {
        return settingsOf(note + 3.0f * static_cast<float>(k), harmonics, timbre, morph,
                          strikeEvery(37, k, b));
    };
}

void LanesMatchRender() {
    expectLanesMatchRender<ParticleEngine>(&glypho::lanes::RenderParticleLanes);
}

// Cases where the lanes must make sound, so that matching bits compare more than silence.
void SoundingCasesMatchRender() {
    const Case cases[] = {
        {"the benchmark's patch", 44100.0f, corner(57.0f, 0.4f, 0.6f, 0.45f), wholeBlocks},
        // Impulses in most blocks of most particles: the retuning path every block.
        {"dense impulses", 44100.0f, corner(60.0f, 0.7f, 1.0f, 0.8f), wholeBlocks},
        {"dense impulses at a low rate", 8000.0f, corner(40.0f, 1.0f, 1.0f, 0.0f), wholeBlocks},
        {"widest spread, full diffusion", 48000.0f, corner(48.0f, 1.0f, 0.8f, 0.0f), wholeBlocks, 600},
        {"sharpest band-passes", 96000.0f, corner(36.0f, 0.2f, 0.9f, 1.0f), wholeBlocks},
        {"every lane struck at once", 44100.0f,
         [](int k, int b) {
             return settingsOf(30.0f + 7.0f * static_cast<float>(k), 0.3f, 0.5f, 0.3f,
                               b % 25 == 0 ? glypho::TRIGGER_RISING_EDGE | glypho::TRIGGER_HIGH
                                           : glypho::TRIGGER_HIGH);
         },
         wholeBlocks},
        {"struck lanes beside held ones", 48000.0f,
         [](int k, int b) {
             return settingsOf(50.0f + static_cast<float>(k), 0.5f, 0.7f, 0.1f * static_cast<float>(k),
                               k % 2 ? glypho::TRIGGER_UNPATCHED : strikeEvery(19, k, b));
         },
         wholeBlocks},
        {"one-sample blocks", 44100.0f, corner(57.0f, 0.4f, 0.95f, 0.45f), [](int) { return std::size_t{1}; },
         2000},
        {"odd short blocks", 96000.0f, corner(69.0f, 0.6f, 0.9f, 0.2f),
         [](int b) { return static_cast<std::size_t>(1 + b % 32); }, 600},
        {"empty blocks among whole ones", 44100.0f, corner(45.0f, 0.3f, 0.9f, 0.35f),
         [](int b) { return b % 3 == 1 ? std::size_t{0} : glypho::kMaxBlockSize; }},
        {"engines without memory among others", 44100.0f, corner(52.0f, 0.5f, 0.9f, 0.2f), wholeBlocks, 300,
         0b10100101},
        {"highest notes", 44100.0f, corner(120.0f, 0.9f, 0.9f, 0.6f), wholeBlocks},
        {"lowest notes", 44100.0f, corner(-60.0f, 0.9f, 1.0f, 0.3f), wholeBlocks},
        {"settings past their ranges", 44100.0f, corner(60.0f, 3.0f, 5.0f, -2.0f), wholeBlocks},
    };
    for (const Case& c : cases)
        for (bool wide : {false, true}) {
            const Heard heard = expectLanesMatch(c, wide);
            if (::testing::Test::HasFailure()) return;
            EXPECT_GT(heard.out_energy, 0.0) << c.name;
            EXPECT_GT(heard.impulses, 0) << c.name;
        }
}

// Settings that are no numbers or infinite: whatever the engine makes of them, the lanes make too.
void NonNumbersMatchRender() {
    const Case cases[] = {
        {"infinite settings", 44100.0f, corner(kInfinity, kInfinity, -kInfinity, kInfinity), wholeBlocks},
        {"negative infinite settings", 44100.0f, corner(-kInfinity, -kInfinity, kInfinity, -kInfinity),
         wholeBlocks},
        {"settings not numbers", 48000.0f, corner(kNaN, kNaN, kNaN, kNaN), wholeBlocks},
        // A note that is no number for a while, in some lanes only: their filters may never recover,
        // the other lanes must not notice.
        {"a note not a number now and then", 44100.0f,
         [](int k, int b) {
             const float note = (k % 3 == 0 && b >= 100 && b < 110) ? kNaN : 55.0f + static_cast<float>(k);
             return settingsOf(note, 0.6f, 0.9f, 0.3f, strikeEvery(23, k, b));
         },
         wholeBlocks},
    };
    for (const Case& c : cases)
        for (bool wide : {false, true}) {
            expectLanesMatch(c, wide);
            if (::testing::Test::HasFailure()) return;
        }
}

const bool kRegistered = [] {
    registerLaneTest("ParticleLanes", "EveryLaneMatchesItsEnginesOwnRender", kSlot, &LanesMatchRender);
    registerLaneTest("ParticleLanes", "SoundingCornersMatchRender", kSlot, &SoundingCasesMatchRender);
    registerLaneTest("ParticleLanes", "NonNumbersMatchRender", kSlot, &NonNumbersMatchRender);
    return true;
}();

} // namespace
