// The virtual analogue engine's eight-lane renderer gives, in every lane, exactly the bits of the
// engine's own Render: over the shared lane check, and over the corners of its settings (the
// triangle, saw and pulse ends of the shape, syncs from none to four octaves, the square's own
// sync from the middle of the timbre range on, notes whose oscillators reach their frequency
// limits, non-numbers), one-sample and empty blocks, and engines without work memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "LaneCheck.h"
#include "models/glypho/VirtualAnalogEngine.h"
#include "models/glypho/lanes/VirtualAnalogLanes.h"

using namespace glyphotest;

namespace {

using glypho::VirtualAnalogEngine;
using glypho::lanes::kLanes;
using glypho::lanes::LaneBlock;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Corner {
    const char* name;
    float rate;
    float note, harmonics, timbre, morph;
    std::size_t size;
};

const Corner kCorners[] = {
    {"triangles without sync, no detuning", 44100.0f, 48.0f, 0.5f, 0.0f, 0.0f, 32},
    {"saws synced an octave up, a fifth apart", 48000.0f, 52.0f, 0.68f, 0.5f, 0.33f, 32},
    {"narrow pulses, square synced four octaves up", 44100.0f, 45.0f, 0.1f, 1.0f, 1.0f, 32},
    {"shapes between triangle and saw, notched saw", 96000.0f, 60.0f, 0.3f, 0.2f, 0.2f, 32},
    {"lanes across the square's sync threshold", 44100.0f, 57.0f, 0.4f, 0.49f, 0.45f, 32},
    {"high notes at their frequency limits", 44100.0f, 118.0f, 0.0f, 0.9f, 0.7f, 32},
    {"highest note at a low rate", 8000.0f, 140.0f, 1.0f, 0.6f, 0.45f, 32},
    {"lowest note", 44100.0f, -200.0f, 0.4f, 0.6f, 0.45f, 32},
    {"one-sample blocks", 44100.0f, 57.0f, 0.4f, 0.6f, 0.45f, 1},
    {"odd short blocks", 48000.0f, 69.0f, 0.6f, 0.3f, 0.9f, 7},
    {"settings past their ranges", 44100.0f, 60.0f, 3.0f, -2.0f, 5.0f, 32},
    {"infinite settings", 44100.0f, kInf, kInf, -kInf, kInf, 32},
    {"settings not numbers", 44100.0f, kNaN, kNaN, kNaN, kNaN, 32},
};

constexpr bool kAllWithMemory[kLanes] = {true, true, true, true, true, true, true, true};

// Eight engines alone and eight through the lanes over blocks of settings(b, k) and size(b);
// with_memory[k] false gives engine k no work memory. Every sample of both channels must have the
// same bits.
template <typename Settings, typename Size>
void expectLanesMatch(float rate, const bool (&with_memory)[kLanes], int blocks, Settings settings,
                      Size size) {
    std::vector<std::unique_ptr<EngineRig<VirtualAnalogEngine>>> alone, lanes;
    for (int k = 0; k < kLanes; ++k) {
        const std::size_t bytes = with_memory[k] ? glypho::kEngineWorkBytes : 0;
        alone.push_back(std::make_unique<EngineRig<VirtualAnalogEngine>>(rate, bytes));
        lanes.push_back(std::make_unique<EngineRig<VirtualAnalogEngine>>(rate, bytes));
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
        glypho::lanes::RenderVirtualAnalogLanes(block);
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

// Settings held at a corner; each lane a few semitones above the previous one and a little
// further along the timbre range, so that the lanes straddle the corner.
void expectCornerMatches(const Corner& corner, const bool (&with_memory)[kLanes] = kAllWithMemory,
                         int blocks = 300) {
    SCOPED_TRACE(corner.name);
    auto settings = [&corner](int, int k) {
        glypho::EngineParameters p;
        p.note = corner.note + 3.0f * static_cast<float>(k);
        p.harmonics = corner.harmonics;
        p.timbre = corner.timbre + 0.005f * static_cast<float>(k);
        p.morph = corner.morph;
        p.accent = 0.8f;
        return p;
    };
    expectLanesMatch(corner.rate, with_memory, blocks, settings, [&corner](int) { return corner.size; });
}

void LanesMatchRender() {
    expectLanesMatchRender<VirtualAnalogEngine>(&glypho::lanes::RenderVirtualAnalogLanes);
}

void CornersMatchRender() {
    for (const Corner& corner : kCorners) expectCornerMatches(corner);
}

void EnginesWithoutMemoryAmongOthers() {
    // The memoryless engines render silence; the others keep their own sound around them.
    const bool some[kLanes] = {false, true, true, false, true, true, true, false};
    expectCornerMatches(kCorners[2], some);
    const bool none[kLanes] = {};
    expectCornerMatches(kCorners[1], none, 20);
}

void EmptyBlocksAmongWholeOnes() {
    // A block of no samples still moves the oscillators' controls and the mix's gains to their
    // new ends, so the whole blocks after it show whether the lanes kept each engine's state as
    // its own Render does.
    auto settings = [](int b, int k) {
        glypho::EngineParameters p;
        p.note = 40.0f + static_cast<float>(b + 5 * k);
        p.harmonics = 0.05f * static_cast<float>(b % 20);
        p.timbre = 0.03f * static_cast<float>(b % 30);
        p.morph = 0.45f;
        return p;
    };
    expectLanesMatch(44100.0f, kAllWithMemory, 40, settings,
                     [](int b) { return b % 3 == 1 ? std::size_t{0} : glypho::kMaxBlockSize; });
}

const bool kRegistered = [] {
    registerLaneTest("VirtualAnalogLanes", "EveryLaneMatchesItsEnginesOwnRender", 8, &LanesMatchRender);
    registerLaneTest("VirtualAnalogLanes", "CornersOfTheSettingsMatchRender", 8, &CornersMatchRender);
    registerLaneTest("VirtualAnalogLanes", "EnginesWithoutMemoryAmongOthersMatchRender", 8,
                     &EnginesWithoutMemoryAmongOthers);
    registerLaneTest("VirtualAnalogLanes", "EmptyBlocksAmongWholeOnesMatchRender", 8,
                     &EmptyBlocksAmongWholeOnes);
    return true;
}();

} // namespace
