// The chord engine's eight-lane renderer gives, in every lane, exactly the bits of the engine's own
// Render: over the shared lane check, and over the corners of its settings (organ and string
// registrations, lanes on both sides of each voice's turn to the wavetable, every inversion, the
// chords at both ends, notes whose divide-down voices fall silent or alias, non-numbers),
// one-sample and empty blocks, and engines without work memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "LaneCheck.h"
#include "models/glypho/ChordEngine.h"
#include "models/glypho/lanes/ChordLanes.h"

using namespace glyphotest;

namespace {

using glypho::ChordEngine;
using glypho::lanes::kLanes;
using glypho::lanes::LaneBlock;

constexpr int kSlot = 14;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Corner {
    const char* name;
    float rate;
    float note, harmonics, timbre, morph;
    float morph_spread; // how far apart the lanes' morph settings lie
    std::size_t size;
};

const Corner kCorners[] = {
    {"organ registration, octave chord, root position", 44100.0f, 48.0f, 0.0f, 0.0f, 0.0f, 0.0f, 32},
    {"string registrations between rows", 48000.0f, 52.0f, 0.5f, 0.3f, 0.1f, 0.04f, 32},
    {"lanes across the voices' turns to the wavetable", 44100.0f, 57.0f, 0.4f, 0.6f, 0.45f, 0.016f, 32},
    {"every voice on the wavetable, brightest waves", 96000.0f, 60.0f, 0.8f, 0.9f, 1.0f, -0.05f, 32},
    {"last inversion, major chord", 44100.0f, 45.0f, 1.0f, 1.0f, 0.3f, 0.01f, 32},
    {"inversions between voices", 44100.0f, 50.0f, 0.65f, 0.37f, 0.2f, 0.02f, 32},
    {"high notes whose voices fall silent or alias", 44100.0f, 100.0f, 0.7f, 0.8f, 0.2f, 0.03f, 32},
    {"highest notes at a low rate", 8000.0f, 130.0f, 0.3f, 0.5f, 0.5f, 0.02f, 32},
    {"lowest note", 44100.0f, -200.0f, 0.4f, 0.6f, 0.45f, 0.02f, 32},
    {"one-sample blocks", 44100.0f, 57.0f, 0.4f, 0.6f, 0.5f, 0.01f, 1},
    {"odd short blocks", 48000.0f, 69.0f, 0.6f, 0.3f, 0.52f, 0.01f, 7},
    {"settings past their ranges", 44100.0f, 60.0f, 3.0f, -2.0f, 5.0f, 0.0f, 32},
    {"infinite settings", 44100.0f, kInf, kInf, -kInf, kInf, 0.0f, 32},
    {"settings not numbers", 44100.0f, kNaN, kNaN, kNaN, kNaN, 0.0f, 32},
};

constexpr bool kAllWithMemory[kLanes] = {true, true, true, true, true, true, true, true};

// Eight engines alone and eight through the lanes over blocks of settings(b, k) and size(b);
// with_memory[k] false gives engine k no work memory. Every sample of both channels must have the
// same bits.
template <typename Settings, typename Size>
void expectLanesMatch(float rate, const bool (&with_memory)[kLanes], int blocks, Settings settings,
                      Size size) {
    std::vector<std::unique_ptr<EngineRig<ChordEngine>>> alone, lanes;
    for (int k = 0; k < kLanes; ++k) {
        const std::size_t bytes = with_memory[k] ? glypho::kEngineWorkBytes : 0;
        alone.push_back(std::make_unique<EngineRig<ChordEngine>>(rate, bytes));
        lanes.push_back(std::make_unique<EngineRig<ChordEngine>>(rate, bytes));
    }
    zoma::setSampleRate(rate);
    float out_a[kLanes][glypho::kMaxBlockSize], aux_a[kLanes][glypho::kMaxBlockSize];
    float out_l[kLanes][glypho::kMaxBlockSize], aux_l[kLanes][glypho::kMaxBlockSize];
    bool enveloped_a[kLanes] = {}, enveloped_l[kLanes] = {};
    for (int b = 0; b < blocks; ++b) {
        LaneBlock block;
        block.count = kLanes;
        block.size = size(b);
        for (int k = 0; k < kLanes; ++k) {
            const glypho::EngineParameters p = settings(b, k);
            alone[k]->engine().Render(p, out_a[k], aux_a[k], block.size, &enveloped_a[k]);
            block.engines[k] = &lanes[k]->engine();
            block.parameters[k] = p;
            block.out[k] = out_l[k];
            block.aux[k] = aux_l[k];
            block.already_enveloped[k] = &enveloped_l[k];
        }
        glypho::lanes::RenderChordLanes(block);
        for (int k = 0; k < kLanes; ++k) {
            ASSERT_EQ(enveloped_a[k], enveloped_l[k]) << "block " << b << " lane " << k;
            for (std::size_t i = 0; i < block.size; ++i) {
                ASSERT_EQ(bitsOf(out_a[k][i]), bitsOf(out_l[k][i]))
                    << "out, block " << b << " lane " << k << " sample " << i;
                ASSERT_EQ(bitsOf(aux_a[k][i]), bitsOf(aux_l[k][i]))
                    << "aux, block " << b << " lane " << k << " sample " << i;
            }
        }
    }
}

// Settings held at a corner; each lane a few semitones above the previous one, a little further
// along the timbre range and morph_spread further along the morph range, so that the lanes
// straddle the corner.
void expectCornerMatches(const Corner& corner, const bool (&with_memory)[kLanes] = kAllWithMemory,
                         int blocks = 300) {
    SCOPED_TRACE(corner.name);
    auto settings = [&corner](int, int k) {
        glypho::EngineParameters p;
        p.note = corner.note + 3.0f * static_cast<float>(k);
        p.harmonics = corner.harmonics;
        p.timbre = corner.timbre + 0.005f * static_cast<float>(k);
        p.morph = corner.morph + corner.morph_spread * static_cast<float>(k);
        p.accent = 0.8f;
        return p;
    };
    expectLanesMatch(corner.rate, with_memory, blocks, settings, [&corner](int) { return corner.size; });
}

void LanesMatchRender() {
    expectLanesMatchRender<ChordEngine>(&glypho::lanes::RenderChordLanes);
}

void CornersMatchRender() {
    for (const Corner& corner : kCorners) expectCornerMatches(corner);
}

void SweepsThroughEveryRegionMatchRender() {
    // Each lane sweeps morph and timbre over their whole ranges at its own pace, and harmonics
    // through every chord, so voices turn to the wavetable and back, and inversions rotate, while
    // the others keep on.
    auto settings = [](int b, int k) {
        glypho::EngineParameters p;
        auto wave = [](int step, int period) {
            const int x = step % (2 * period);
            return static_cast<float>(x < period ? x : 2 * period - x) / static_cast<float>(period);
        };
        p.note = 30.0f + static_cast<float>((9 * k + b / 25) % 80);
        p.morph = wave(b + 17 * k, 120 + 10 * k);
        p.timbre = wave(b + 31 * k, 90 + 7 * k);
        p.harmonics = wave(b / 3 + 11 * k, 60);
        p.accent = 0.8f;
        return p;
    };
    for (float rate : {44100.0f, 96000.0f}) {
        SCOPED_TRACE(::testing::Message() << "rate " << rate);
        expectLanesMatch(rate, kAllWithMemory, 900, settings, [](int b) {
            return b % 5 == 2 ? static_cast<std::size_t>(1 + b % 13) : glypho::kMaxBlockSize;
        });
    }
}

void EnginesWithoutMemoryAmongOthers() {
    // Engines without room for the chord table play the root alone; the others keep their chords.
    const bool some[kLanes] = {false, true, true, false, true, true, true, false};
    expectCornerMatches(kCorners[2], some);
    const bool none[kLanes] = {};
    expectCornerMatches(kCorners[3], none, 40);
}

void EmptyBlocksAmongWholeOnes() {
    // A block of no samples still moves the voices' ramps to their new ends, so the whole blocks
    // after it show whether the lanes kept each engine's state as its own Render does.
    auto settings = [](int b, int k) {
        glypho::EngineParameters p;
        p.note = 40.0f + static_cast<float>(b + 5 * k);
        p.harmonics = 0.05f * static_cast<float>(b % 20);
        p.timbre = 0.03f * static_cast<float>(b % 30);
        p.morph = 0.02f * static_cast<float>((b + k) % 40);
        return p;
    };
    expectLanesMatch(44100.0f, kAllWithMemory, 60, settings,
                     [](int b) { return b % 3 == 1 ? std::size_t{0} : glypho::kMaxBlockSize; });
}

const bool kRegistered = [] {
    registerLaneTest("ChordLanes", "EveryLaneMatchesItsEnginesOwnRender", kSlot, &LanesMatchRender);
    registerLaneTest("ChordLanes", "CornersOfTheSettingsMatchRender", kSlot, &CornersMatchRender);
    registerLaneTest("ChordLanes", "SweepsThroughEveryRegionMatchRender", kSlot,
                     &SweepsThroughEveryRegionMatchRender);
    registerLaneTest("ChordLanes", "EnginesWithoutMemoryAmongOthersMatchRender", kSlot,
                     &EnginesWithoutMemoryAmongOthers);
    registerLaneTest("ChordLanes", "EmptyBlocksAmongWholeOnesMatchRender", kSlot, &EmptyBlocksAmongWholeOnes);
    return true;
}();

} // namespace
