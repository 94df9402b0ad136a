// The phase distortion engine's eight-lane renderer gives, in every lane, exactly the bits of the
// engine's own Render: over the shared lane check (settings that move every block), over settings
// held still (the oscillators' steady blocks), the corners of the settings (ends of every range,
// a modulator at its frequency limit, non-numbers), empty and short blocks, and engines without
// work memory among those with it.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "LaneCheck.h"
#include "models/glypho/PhaseDistortionEngine.h"
#include "models/glypho/lanes/PhaseDistortionLanes.h"

using namespace glyphotest;

namespace {

using glypho::PhaseDistortionEngine;
using glypho::lanes::kLanes;
using glypho::lanes::LaneBlock;

constexpr int kSlot = 1;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

constexpr bool kAllWithMemory[kLanes] = {true, true, true, true, true, true, true, true};

struct Corner {
    const char* name;
    float rate;
    float note, harmonics, timbre, morph;
    std::size_t size;
};

// Held still, so after the first block the oscillators take their steady form.
const Corner kCorners[] = {
    {"the measured patch", 44100.0f, 57.0f, 0.4f, 0.6f, 0.45f, 32},
    {"all settings at zero", 44100.0f, 60.0f, 0.0f, 0.0f, 0.0f, 32},
    {"all settings at one", 44100.0f, 60.0f, 1.0f, 1.0f, 1.0f, 32},
    {"narrowest pulse, low notes", 48000.0f, 20.0f, 0.2f, 0.9f, 1.0f, 32},
    {"modulator at its frequency limit", 44100.0f, 110.0f, 1.0f, 0.7f, 0.3f, 32},
    {"carrier at its frequency limit", 8000.0f, 140.0f, 0.6f, 0.5f, 0.6f, 32},
    {"lowest note", 96000.0f, -200.0f, 0.4f, 0.6f, 0.45f, 32},
    {"one-sample blocks", 44100.0f, 57.0f, 0.4f, 0.6f, 0.45f, 1},
    {"odd short blocks", 48000.0f, 69.0f, 0.7f, 0.3f, 0.8f, 7},
    {"settings past their ranges", 44100.0f, 60.0f, 3.0f, -2.0f, 5.0f, 32},
    {"infinite settings", 44100.0f, kInf, kInf, -kInf, kInf, 32},
    {"settings not numbers", 44100.0f, kNaN, kNaN, kNaN, kNaN, 32},
};

// Settings held at the corner, each lane a few semitones above the previous one.
void expectCornerMatches(const Corner& corner, const bool (&with_memory)[kLanes], int blocks = 300) {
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
    expectLanesMatchAlone<PhaseDistortionEngine>(&glypho::lanes::RenderPhaseDistortionLanes, corner.rate,
                                                 with_memory, blocks, settings,
                                                 [&corner](int) { return corner.size; });
}

const bool kRegistered = [] {
    registerLaneTest("PhaseDistortionLanes", "EveryLaneMatchesItsEnginesOwnRender", kSlot, [] {
        expectLanesMatchRender<PhaseDistortionEngine>(&glypho::lanes::RenderPhaseDistortionLanes);
    });
    registerLaneTest("PhaseDistortionLanes", "HeldCornersOfTheSettingsMatchRender", kSlot, [] {
        for (const Corner& corner : kCorners) expectCornerMatches(corner, kAllWithMemory);
    });
    registerLaneTest("PhaseDistortionLanes", "SettingsHeldThenMovedMatchRender", kSlot, [] {
        // Lanes hold still for stretches of differing length, then jump: steady and ramped blocks
        // side by side in one vector.
        const auto settings = [](int k, int b) {
            glypho::EngineParameters p;
            const int stretch = (b + 3 * k) / (5 + k);
            p.note = 30.0f + static_cast<float>((stretch * 7 + 11 * k) % 60);
            p.harmonics = static_cast<float>((stretch + k) % 5) * 0.25f;
            p.timbre = static_cast<float>((stretch * 3 + k) % 4) / 3.0f;
            p.morph = static_cast<float>((stretch + 2 * k) % 6) / 5.0f;
            return p;
        };
        expectLanesMatchAlone<PhaseDistortionEngine>(&glypho::lanes::RenderPhaseDistortionLanes, 48000.0f,
                                                     kAllWithMemory, 400, settings,
                                                     [](int) { return glypho::kMaxBlockSize; });
    });
    registerLaneTest("PhaseDistortionLanes", "EmptyBlocksAmongWholeOnesMatchRender", kSlot, [] {
        // A block of no samples still sets the held controls; the next blocks ramp from them.
        const auto settings = [](int k, int b) {
            glypho::EngineParameters p;
            p.note = 40.0f + static_cast<float>(b + 5 * k);
            p.harmonics = 0.4f;
            p.timbre = 0.6f;
            p.morph = 0.05f * static_cast<float>(b % 20);
            return p;
        };
        expectLanesMatchAlone<PhaseDistortionEngine>(
            &glypho::lanes::RenderPhaseDistortionLanes, 44100.0f, kAllWithMemory, 60, settings,
            [](int b) { return b % 3 == 1 ? std::size_t{0} : glypho::kMaxBlockSize; });
    });
    registerLaneTest("PhaseDistortionLanes", "EnginesWithoutMemoryAmongOthersMatchRender", kSlot, [] {
        // The memoryless engines render silence; the others keep their own sound around them.
        const bool some[kLanes] = {false, true, true, false, true, true, true, false};
        expectCornerMatches(kCorners[0], some);
        const bool none[kLanes] = {};
        expectCornerMatches(kCorners[2], none, 20);
    });
    return true;
}();

} // namespace
