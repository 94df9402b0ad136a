// The additive engine's eight-lane renderer gives, in every lane, exactly the bits of the engine's
// own Render: over the shared lane check, and over the corners of its settings (the ends of every
// range, fundamentals at and past the Nyquist limit, non-numbers), empty and one-sample blocks, and
// engines without work memory among those with it.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "LaneCheck.h"
#include "models/glypho/AdditiveEngine.h"
#include "models/glypho/lanes/AdditiveLanes.h"

using namespace glyphotest;

namespace {

using glypho::AdditiveEngine;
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

// Settings held at a corner; each lane a few semitones above the previous one.
const Corner kCorners[] = {
    {"all settings at zero", 44100.0f, 60.0f, 0.0f, 0.0f, 0.0f, 32},
    {"all settings at one", 44100.0f, 60.0f, 1.0f, 1.0f, 1.0f, 32},
    {"narrowest bump at the top", 48000.0f, 40.0f, 0.0f, 1.0f, 0.0f, 32},
    {"widest bump, most ripple", 96000.0f, 30.0f, 1.0f, 0.5f, 1.0f, 32},
    {"lowest note", 44100.0f, -200.0f, 0.4f, 0.6f, 0.45f, 32},
    {"fundamental past Nyquist at a low rate", 8000.0f, 140.0f, 0.4f, 0.6f, 0.45f, 32},
    {"highest note at 44.1 kHz", 44100.0f, 136.0f, 0.7f, 0.2f, 0.9f, 32},
    {"one-sample blocks", 44100.0f, 57.0f, 0.4f, 0.6f, 0.45f, 1},
    {"odd short blocks", 48000.0f, 69.0f, 0.3f, 0.3f, 0.3f, 7},
    {"settings past their ranges", 44100.0f, 60.0f, 3.0f, -2.0f, 5.0f, 32},
    {"infinite settings", 44100.0f, kInf, kInf, -kInf, kInf, 32},
    {"settings not numbers", 44100.0f, kNaN, kNaN, kNaN, kNaN, 32},
};

// Settings held at the corner, each lane a few semitones above the previous one.
void expectCornerMatches(const Corner& corner, const bool (&with_memory)[kLanes], int blocks = 200) {
    SCOPED_TRACE(corner.name);
    const auto settings = [&corner](int k, int) {
        glypho::EngineParameters p;
        p.note = corner.note + 3.0f * static_cast<float>(k);
        p.harmonics = corner.harmonics;
        p.timbre = corner.timbre;
        p.morph = corner.morph;
        p.accent = 0.8f;
        return p;
    };
    expectLanesMatchAlone<AdditiveEngine>(&glypho::lanes::RenderAdditiveLanes, corner.rate, with_memory,
                                          blocks, settings, [&corner](int) { return corner.size; });
}

constexpr bool kAllWithMemory[kLanes] = {true, true, true, true, true, true, true, true};

void LanesMatchRender() {
    expectLanesMatchRender<AdditiveEngine>(&glypho::lanes::RenderAdditiveLanes);
}

void CornersMatchRender() {
    for (const Corner& corner : kCorners) expectCornerMatches(corner, kAllWithMemory);
}

void EnginesWithoutMemoryAmongOthers() {
    // The memoryless engines render silence; the others keep their own sound around them.
    const bool some[kLanes] = {false, true, true, false, true, true, true, false};
    expectCornerMatches(kCorners[0], some);
    const bool none[kLanes] = {};
    expectCornerMatches(kCorners[1], none, 20);
}

void EmptyBlocksAmongWholeOnes() {
    // A block of no samples still moves the phase walk's frequency; the next blocks show it.
    const auto settings = [](int k, int b) {
        glypho::EngineParameters p;
        p.note = 40.0f + static_cast<float>(b + 5 * k);
        p.harmonics = 0.4f;
        p.timbre = 0.6f;
        p.morph = 0.45f;
        return p;
    };
    expectLanesMatchAlone<AdditiveEngine>(
        &glypho::lanes::RenderAdditiveLanes, 44100.0f, kAllWithMemory, 40, settings,
        [](int b) { return b % 3 == 1 ? std::size_t{0} : glypho::kMaxBlockSize; });
}

// The renderer is AVX2 code: its tests run where the processor runs it.
const bool kRegistered = [] {
    registerLaneTest("AdditiveLanes", "EveryLaneMatchesItsEnginesOwnRender", 12, LanesMatchRender);
    registerLaneTest("AdditiveLanes", "CornersOfTheSettingsMatchRender", 12, CornersMatchRender);
    registerLaneTest("AdditiveLanes", "EnginesWithoutMemoryAmongOthersMatchRender", 12,
                     EnginesWithoutMemoryAmongOthers);
    registerLaneTest("AdditiveLanes", "EmptyBlocksAmongWholeOnesMatchRender", 12, EmptyBlocksAmongWholeOnes);
    return true;
}();

} // namespace
