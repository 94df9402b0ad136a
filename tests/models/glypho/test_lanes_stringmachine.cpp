// The string machine engine's eight-lane renderer gives, in every lane, exactly the bits of the
// engine's own Render (its AVX2 block and its generic one): over the shared lane check, and over
// the corners of its settings (every chord and registration, the filters closed and at their
// limit, the ensemble at rest and at full depth, the lowest and highest notes, non-numbers),
// empty and one-sample blocks, and engines without work memory among those with it.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "LaneCheck.h"
#include "models/glypho/StringMachineEngine.h"
#include "models/glypho/detail/WideLoops.h"
#include "models/glypho/lanes/StringMachineLanes.h"

using namespace glyphotest;

namespace {

using glypho::StringMachineEngine;
using glypho::lanes::kLanes;
using glypho::lanes::LaneBlock;

constexpr int kSlot = 6;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Corner {
    const char* name;
    float rate;
    float note, harmonics, timbre, morph;
    std::size_t size;
};

const Corner kCorners[] = {
    {"all settings at zero: filters closed, ensemble at full amount", 44100.0f, 60.0f, 0.0f, 0.0f, 0.0f, 32},
    {"all settings at one: filters at their limit, last chord", 44100.0f, 60.0f, 1.0f, 1.0f, 1.0f, 32},
    {"ensemble at rest, middle registration", 48000.0f, 45.0f, 0.5f, 0.5f, 0.5f, 32},
    {"lowest note", 44100.0f, -200.0f, 0.4f, 0.6f, 0.45f, 32},
    {"voices faded out near the Nyquist limit", 96000.0f, 130.0f, 0.7f, 0.8f, 0.9f, 32},
    {"beyond the Nyquist limit at a low rate", 8000.0f, 140.0f, 0.4f, 0.6f, 0.45f, 32},
    {"one-sample blocks", 44100.0f, 57.0f, 0.4f, 0.6f, 0.45f, 1},
    {"odd short blocks", 48000.0f, 69.0f, 0.25f, 0.3f, 0.7f, 7},
    {"settings past their ranges", 44100.0f, 60.0f, 3.0f, -2.0f, 5.0f, 32},
    {"infinite settings", 44100.0f, kInf, kInf, -kInf, kInf, 32},
    {"settings not numbers", 44100.0f, kNaN, kNaN, kNaN, kNaN, 32},
};

constexpr bool kAllWithMemory[kLanes] = {true, true, true, true, true, true, true, true};

// Settings held at the corner, each lane a few semitones above the previous one and a little
// further along the chords, so that the lanes straddle the corner.
void expectCornerMatches(const Corner& corner, const bool (&with_memory)[kLanes], int blocks = 200) {
    SCOPED_TRACE(corner.name);
    const auto settings = [&corner](int k, int) {
        glypho::EngineParameters p;
        p.note = corner.note + 3.0f * static_cast<float>(k);
        p.harmonics = corner.harmonics + 0.01f * static_cast<float>(k);
        p.timbre = corner.timbre;
        p.morph = corner.morph;
        p.accent = 0.8f;
        return p;
    };
    expectLanesMatchAlone<StringMachineEngine>(&glypho::lanes::RenderStringMachineLanes, corner.rate,
                                               with_memory, blocks, settings,
                                               [&corner](int) { return corner.size; });
}

// Runs a check with the engines' own Render on its generic block instead of its AVX2 one.
struct GenericBlocks {
    GenericBlocks() { glypho::detail::UseWideLoops(false); }
    ~GenericBlocks() { glypho::detail::UseWideLoops(true); }
};

const bool kRegistered = [] {
    registerLaneTest("StringMachineLanes", "EveryLaneMatchesItsEnginesOwnRender", kSlot, [] {
        expectLanesMatchRender<StringMachineEngine>(&glypho::lanes::RenderStringMachineLanes);
    });
    registerLaneTest("StringMachineLanes", "EveryLaneMatchesTheGenericRender", kSlot, [] {
        GenericBlocks generic;
        expectLanesMatchRender<StringMachineEngine>(&glypho::lanes::RenderStringMachineLanes, nullptr, 300);
    });
    registerLaneTest("StringMachineLanes", "CornersOfTheSettingsMatchRender", kSlot, [] {
        for (const Corner& corner : kCorners) expectCornerMatches(corner, kAllWithMemory);
    });
    registerLaneTest("StringMachineLanes", "EveryChordAndRegistrationMatchesRender", kSlot, [] {
        // Harmonics and morph swept slowly over their whole ranges, lanes spread across them,
        // long enough for the ensemble's lines to wrap many times.
        const auto settings = [](int k, int b) {
            glypho::EngineParameters p;
            p.note = 36.0f + 5.0f * static_cast<float>(k);
            p.harmonics = static_cast<float>((b + 40 * k) % 320) / 319.0f;
            p.morph = static_cast<float>((b * 3 + 50 * k) % 500) / 499.0f;
            p.timbre = static_cast<float>((b + 30 * k) % 250) / 249.0f;
            return p;
        };
        expectLanesMatchAlone<StringMachineEngine>(&glypho::lanes::RenderStringMachineLanes, 48000.0f,
                                                   kAllWithMemory, 1000, settings,
                                                   [](int) { return glypho::kMaxBlockSize; });
    });
    registerLaneTest("StringMachineLanes", "EnginesWithoutMemoryAmongOthersMatchRender", kSlot, [] {
        // The memoryless engines play the root through the filters without the ensemble.
        const bool some[kLanes] = {false, true, true, false, true, true, true, false};
        expectCornerMatches(kCorners[0], some);
        const bool none[kLanes] = {};
        expectCornerMatches(kCorners[1], none, 20);
    });
    registerLaneTest("StringMachineLanes", "EmptyBlocksAmongWholeOnesMatchRender", kSlot, [] {
        // A block of no samples still smooths the settings and moves the voices' ramps; the next
        // blocks show whether the lanes kept each engine's state as its own Render does.
        const auto settings = [](int k, int b) {
            glypho::EngineParameters p;
            p.note = 40.0f + static_cast<float>(b + 5 * k);
            p.harmonics = 0.05f * static_cast<float>(b % 20);
            p.timbre = 0.6f;
            p.morph = 0.45f;
            return p;
        };
        expectLanesMatchAlone<StringMachineEngine>(
            &glypho::lanes::RenderStringMachineLanes, 44100.0f, kAllWithMemory, 40, settings,
            [](int b) { return b % 3 == 1 ? std::size_t{0} : glypho::kMaxBlockSize; });
    });
    return true;
}();

} // namespace
