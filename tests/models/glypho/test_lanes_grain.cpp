// The grain engine's eight-lane renderer gives, in every lane, exactly the bits of the engine's own
// Render: over the shared lane check, and over blocks where the lanes sit in different regions at
// once (each grain window shape, each restart join, each contour), where some lanes' settings move
// while the others' hold still, at the corners of the settings (the ends of every range, notes past
// the frequency caps, infinities, non-numbers), and in empty and one-sample blocks.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "LaneCheck.h"
#include "models/glypho/GrainEngine.h"
#include "models/glypho/lanes/GrainLanes.h"

using namespace glyphotest;

namespace {

using glypho::EngineParameters;
using glypho::GrainEngine;
using glypho::lanes::kLanes;
using glypho::lanes::LaneBlock;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The settings of lane k in block b.
using LaneSettings = std::function<EngineParameters(int k, int b)>;

// Eight engines alone and eight through the lanes over blocks of size(b) samples: every sample of
// both channels must have the same bits.
void expectLanesMatch(const char* name, float rate, const LaneSettings& settings,
                      const std::function<std::size_t(int b)>& size_of, int blocks = 300) {
    SCOPED_TRACE(name);
    std::vector<std::unique_ptr<EngineRig<GrainEngine>>> alone, lanes;
    for (int k = 0; k < kLanes; ++k) {
        alone.push_back(std::make_unique<EngineRig<GrainEngine>>(rate));
        lanes.push_back(std::make_unique<EngineRig<GrainEngine>>(rate));
    }
    zoma::setSampleRate(rate);
    float out_a[kLanes][glypho::kMaxBlockSize], aux_a[kLanes][glypho::kMaxBlockSize];
    float out_l[kLanes][glypho::kMaxBlockSize], aux_l[kLanes][glypho::kMaxBlockSize];
    bool enveloped_a[kLanes] = {}, enveloped_l[kLanes] = {};
    for (int b = 0; b < blocks; ++b) {
        const std::size_t size = size_of(b);
        LaneBlock block;
        block.count = kLanes;
        block.size = size;
        for (int k = 0; k < kLanes; ++k) {
            const EngineParameters p = settings(k, b);
            alone[k]->engine().Render(p, out_a[k], aux_a[k], size, &enveloped_a[k]);
            block.engines[k] = &lanes[k]->engine();
            block.parameters[k] = p;
            block.out[k] = out_l[k];
            block.aux[k] = aux_l[k];
            block.already_enveloped[k] = &enveloped_l[k];
        }
        glypho::lanes::RenderGrainLanes(block);
        for (int k = 0; k < kLanes; ++k)
            for (std::size_t i = 0; i < size; ++i) {
                ASSERT_EQ(bitsOf(out_a[k][i]), bitsOf(out_l[k][i]))
                    << "out, block " << b << " lane " << k << " sample " << i << ": " << out_a[k][i]
                    << " alone, " << out_l[k][i] << " in lanes";
                ASSERT_EQ(bitsOf(aux_a[k][i]), bitsOf(aux_l[k][i]))
                    << "aux, block " << b << " lane " << k << " sample " << i << ": " << aux_a[k][i]
                    << " alone, " << aux_l[k][i] << " in lanes";
            }
    }
}

std::size_t wholeBlocks(int) {
    return glypho::kMaxBlockSize;
}

EngineParameters settingsOf(float note, float harmonics, float timbre, float morph) {
    EngineParameters p;
    p.note = note;
    p.harmonics = harmonics;
    p.timbre = timbre;
    p.morph = morph;
    p.accent = 0.8f;
    return p;
}

// x moved by step per block, wrapped into 0..1.
float wrapped(float x, float step, int b) {
    const float y = x + step * static_cast<float>(b);
    return y - static_cast<float>(static_cast<int>(y));
}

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
    {"the benchmark's patch", 44100.0f, 57.0f, 0.4f, 0.6f, 0.45f, 32},
    {"a window on its segment boundary", 48000.0f, 30.0f, 0.666f, 0.5f, 2.0f / 3.0f, 32},
    {"lowest notes", 44100.0f, -200.0f, 0.4f, 0.6f, 0.45f, 32},
    {"carriers past their cap at a low rate", 8000.0f, 120.0f, 0.2f, 1.0f, 0.8f, 32},
    {"highest notes at 96 kHz", 96000.0f, 127.0f, 0.9f, 0.9f, 0.1f, 32},
    {"one-sample blocks", 44100.0f, 57.0f, 0.4f, 0.6f, 0.45f, 1},
    {"odd short blocks", 48000.0f, 69.0f, 0.3f, 0.3f, 0.7f, 7},
    {"settings past their ranges", 44100.0f, 60.0f, 3.0f, -2.0f, 5.0f, 32},
    {"infinite settings", 44100.0f, kInf, kInf, -kInf, kInf, 32},
    {"negative infinite settings", 44100.0f, 50.0f, -kInf, kInf, -kInf, 32},
    {"settings not numbers", 44100.0f, kNaN, kNaN, kNaN, kNaN, 32},
};

void LanesMatchRender() {
    expectLanesMatchRender<GrainEngine>(&glypho::lanes::RenderGrainLanes);
}

void CornersMatchRender() {
    for (const Corner& c : kCorners)
        expectLanesMatch(
            c.name, c.rate,
            [&c](int k, int) {
                return settingsOf(c.note + 3.0f * static_cast<float>(k), c.harmonics, c.timbre, c.morph);
            },
            [&c](int) { return c.size; }, 120);
}

void LanesInDifferentRegionsMatchRender() {
    // Lane k's morph and harmonics are k / 7: the lanes spread over the window's three shapes, the
    // contour's two and the join's three at once, first held and then each moving at its own pace.
    auto spread = [](int k) { return static_cast<float>(k) / static_cast<float>(kLanes - 1); };
    expectLanesMatch(
        "held apart", 44100.0f,
        [&](int k, int) {
            return settingsOf(33.0f + 2.0f * static_cast<float>(k), spread(k), 0.5f, spread(kLanes - 1 - k));
        },
        wholeBlocks);
    expectLanesMatch(
        "moving apart", 48000.0f,
        [&](int k, int b) {
            const float pace = 0.002f * static_cast<float>(1 + k);
            return settingsOf(40.0f + static_cast<float>(k), wrapped(spread(k), pace, b),
                              wrapped(0.3f, 0.001f, b), wrapped(spread(kLanes - 1 - k), pace, b));
        },
        wholeBlocks, 600);
}

void MovingLanesBesideHeldOnesMatchRender() {
    // Even lanes sweep their morph and harmonics, odd lanes hold theirs; among the held ones one
    // holds an infinite morph and harmonics, which ramp to no number at all if they are ramped.
    expectLanesMatch(
        "moving beside held", 44100.0f,
        [](int k, int b) {
            if (k % 2 == 0)
                return settingsOf(45.0f + static_cast<float>(k),
                                  wrapped(0.1f * static_cast<float>(k), 0.003f, b), 0.6f,
                                  wrapped(0.05f * static_cast<float>(k), 0.0041f, b));
            if (k == 3) return settingsOf(60.0f, kInf, 0.6f, kInf);
            return settingsOf(45.0f + static_cast<float>(k), 0.2f * static_cast<float>(k % 5), 0.6f,
                              0.15f * static_cast<float>(k));
        },
        wholeBlocks, 400);
    // Settings that jump now and then between the regions, in blocks of every length.
    expectLanesMatch(
        "jumping", 96000.0f,
        [](int k, int b) {
            const bool jumped = (b / (7 + k)) % 2 == 1;
            return settingsOf(20.0f + 9.0f * static_cast<float>(k), jumped ? 0.9f : 0.1f,
                              jumped ? 0.2f : 0.95f, jumped ? 0.0f : 0.55f);
        },
        [](int b) { return static_cast<std::size_t>(1 + b % 32); }, 500);
}

void EmptyBlocksMatchRender() {
    // A block of no samples still takes the new settings as the start of the next block's ramps.
    expectLanesMatch(
        "empty blocks", 44100.0f,
        [](int k, int b) {
            return settingsOf(40.0f + static_cast<float>(b + 5 * k), 0.1f * static_cast<float>(b % 10), 0.6f,
                              0.1f * static_cast<float>((b + k) % 10));
        },
        [](int b) { return b % 3 == 1 ? std::size_t{0} : glypho::kMaxBlockSize; }, 60);
}

// The renderer is AVX2 code: its tests run where the processor runs it.
const bool kRegistered = [] {
    registerLaneTest("GrainLanes", "EveryLaneMatchesItsEnginesOwnRender", 11, LanesMatchRender);
    registerLaneTest("GrainLanes", "CornersOfTheSettingsMatchRender", 11, CornersMatchRender);
    registerLaneTest("GrainLanes", "LanesInDifferentRegionsMatchRender", 11,
                     LanesInDifferentRegionsMatchRender);
    registerLaneTest("GrainLanes", "MovingLanesBesideHeldOnesMatchRender", 11,
                     MovingLanesBesideHeldOnesMatchRender);
    registerLaneTest("GrainLanes", "EmptyBlocksMatchRender", 11, EmptyBlocksMatchRender);
    return true;
}();

} // namespace
