// The filtered virtual-analog engine's eight-lane renderer gives, in every lane, exactly the bits
// of the engine's own Render: over the shared lane check; over the regions of its settings (the
// oscillator's shapes from triangle through saw to narrow pulses, the sub-oscillator's fade, the
// filters' resonance on both sides of the middle, the second stage fading out, the cutoff at its
// ceiling), notes at both ends (an oscillator pinned at its top frequency), settings out of range
// or not numbers; held lanes beside moving ones; and one-sample, odd and empty blocks.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "EngineRig.h"
#include "LaneCheck.h"
#include "models/glypho/VirtualAnalogVCFEngine.h"
#include "models/glypho/lanes/VirtualAnalogVCFLanes.h"

using namespace glyphotest;

namespace {

using glypho::EngineParameters;
using glypho::kMaxBlockSize;
using glypho::VirtualAnalogVCFEngine;
using glypho::lanes::kLanes;
using glypho::lanes::LaneBlock;

constexpr int kSlot = 0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Corner {
    const char* name;
    float rate;
    float note, harmonics, timbre, morph;
    std::size_t size;
};

const Corner kCorners[] = {
    {"triangle, resonant filter", 44100.0f, 48.0f, 0.0f, 0.5f, 0.0f, 32},
    {"triangle to saw", 44100.0f, 57.0f, 0.3f, 0.6f, 0.4f, 32},
    {"saw to square, second stage fading", 48000.0f, 60.0f, 0.5f, 0.4f, 0.6f, 32},
    {"narrowing pulse, sub-oscillator fading in", 44100.0f, 45.0f, 0.7f, 0.7f, 0.9f, 32},
    {"narrowest pulse, loudest sub, full resonance", 96000.0f, 40.0f, 1.0f, 0.3f, 1.0f, 32},
    {"cutoff at its ceiling", 44100.0f, 84.0f, 0.45f, 1.0f, 0.5f, 32},
    {"lowest note", 44100.0f, -200.0f, 0.4f, 0.6f, 0.45f, 32},
    {"oscillator pinned at its top frequency", 22050.0f, 160.0f, 0.4f, 0.9f, 0.7f, 32},
    {"one-sample blocks", 44100.0f, 57.0f, 0.4f, 0.6f, 0.45f, 1},
    {"odd short blocks", 48000.0f, 69.0f, 0.6f, 0.3f, 0.9f, 7},
    {"empty blocks", 44100.0f, 62.0f, 0.2f, 0.5f, 0.3f, 0},
    {"settings past their ranges", 44100.0f, 60.0f, 3.0f, -2.0f, 5.0f, 32},
    {"infinite settings", 44100.0f, kInf, kInf, -kInf, kInf, 32},
    {"settings not numbers", 44100.0f, kNaN, kNaN, kNaN, kNaN, 32},
};

// Eight engines alone and eight through the lanes over blocks of settings(b, k) and size(b), with
// count(b) lanes in use. Every sample of both channels must have the same bits.
void expectLanesMatch(
    float rate, int blocks, const std::function<EngineParameters(int b, int k)>& settings,
    const std::function<std::size_t(int b)>& size,
    const std::function<int(int b)>& count = [](int) { return kLanes; }) {
    std::vector<std::unique_ptr<EngineRig<VirtualAnalogVCFEngine>>> alone, lanes;
    for (int k = 0; k < kLanes; ++k) {
        alone.push_back(std::make_unique<EngineRig<VirtualAnalogVCFEngine>>(rate));
        lanes.push_back(std::make_unique<EngineRig<VirtualAnalogVCFEngine>>(rate));
    }
    zoma::setSampleRate(rate);
    float out_a[kLanes][kMaxBlockSize], aux_a[kLanes][kMaxBlockSize];
    float out_l[kLanes][kMaxBlockSize], aux_l[kLanes][kMaxBlockSize];
    bool enveloped_a[kLanes] = {}, enveloped_l[kLanes] = {};
    for (int b = 0; b < blocks; ++b) {
        LaneBlock block;
        block.count = count(b);
        block.size = size(b);
        for (int k = 0; k < block.count; ++k) {
            const EngineParameters p = settings(b, k);
            alone[k]->engine().Render(p, out_a[k], aux_a[k], block.size, &enveloped_a[k]);
            block.engines[k] = &lanes[k]->engine();
            block.parameters[k] = p;
            block.out[k] = out_l[k];
            block.aux[k] = aux_l[k];
            block.already_enveloped[k] = &enveloped_l[k];
        }
        glypho::lanes::RenderVirtualAnalogVCFLanes(block);
        for (int k = 0; k < block.count; ++k) {
            ASSERT_EQ(enveloped_a[k], enveloped_l[k]) << "block " << b << " lane " << k;
            for (std::size_t i = 0; i < block.size; ++i) {
                ASSERT_EQ(bitsOf(out_a[k][i]), bitsOf(out_l[k][i]))
                    << "out, block " << b << " lane " << k << " sample " << i << ": " << out_a[k][i]
                    << " alone, " << out_l[k][i] << " in lanes";
                ASSERT_EQ(bitsOf(aux_a[k][i]), bitsOf(aux_l[k][i]))
                    << "aux, block " << b << " lane " << k << " sample " << i << ": " << aux_a[k][i]
                    << " alone, " << aux_l[k][i] << " in lanes";
            }
        }
    }
}

// A corner's settings, each lane a few semitones above the last; they hold for 100 blocks, then
// every lane moves a little (so the blocks after a change ramp), and hold again.
EngineParameters cornerSettings(const Corner& c, int b, int k) {
    EngineParameters p;
    const float nudge = (b / 100) % 2 ? 0.03f : 0.0f;
    p.note = c.note + 3.0f * static_cast<float>(k);
    p.harmonics = c.harmonics + nudge;
    p.timbre = c.timbre - nudge;
    p.morph = c.morph + nudge;
    p.accent = 0.8f;
    p.trigger = glypho::TRIGGER_UNPATCHED;
    return p;
}

void expectCornerMatches(const Corner& c) {
    SCOPED_TRACE(c.name);
    expectLanesMatch(
        c.rate, 400, [&c](int b, int k) { return cornerSettings(c, b, k); }, [&c](int) { return c.size; });
}

// Even lanes hold still (the oscillators' and filters' steady blocks) while odd lanes sweep.
void expectHeldBesideMoving() {
    expectLanesMatch(
        48000.0f, 600,
        [](int b, int k) {
            if (k % 2 == 0) {
                EngineParameters p = laneParameters(k, 0, true);
                p.note = 45.0f + static_cast<float>(k);
                return p;
            }
            return laneParameters(k, b, false);
        },
        [](int b) { return b % 5 == 2 ? static_cast<std::size_t>(1 + b % 31) : kMaxBlockSize; },
        [](int b) { return b % 11 == 6 ? 1 + b % kLanes : kLanes; });
}

// The lanes sound: eight held notes with the filter open come out loud and finite, each lane with
// its own pitch (more zero crossings a lane up).
void expectLanesSoundAtTheirPitches() {
    std::vector<std::unique_ptr<EngineRig<VirtualAnalogVCFEngine>>> rigs;
    for (int k = 0; k < kLanes; ++k)
        rigs.push_back(std::make_unique<EngineRig<VirtualAnalogVCFEngine>>(44100.0f));
    zoma::setSampleRate(44100.0f);
    float out[kLanes][kMaxBlockSize], aux[kLanes][kMaxBlockSize];
    bool enveloped[kLanes] = {};
    std::vector<double> energy(kLanes, 0.0);
    std::vector<int> crossings(kLanes, 0);
    std::vector<float> last(kLanes, 0.0f);
    constexpr int kBlocks = 1378; // one second
    for (int b = 0; b < kBlocks; ++b) {
        LaneBlock block;
        block.count = kLanes;
        block.size = kMaxBlockSize;
        for (int k = 0; k < kLanes; ++k) {
            EngineParameters p;
            p.note = 45.0f + 12.0f * static_cast<float>(k % 4) + static_cast<float>(k / 4);
            p.harmonics = 0.4f;
            p.timbre = 0.9f;
            p.morph = 0.45f;
            p.trigger = glypho::TRIGGER_UNPATCHED;
            block.engines[k] = &rigs[k]->engine();
            block.parameters[k] = p;
            block.out[k] = out[k];
            block.aux[k] = aux[k];
            block.already_enveloped[k] = &enveloped[k];
        }
        glypho::lanes::RenderVirtualAnalogVCFLanes(block);
        for (int k = 0; k < kLanes; ++k)
            for (std::size_t i = 0; i < kMaxBlockSize; ++i) {
                ASSERT_TRUE(std::isfinite(out[k][i])) << "lane " << k;
                energy[k] += out[k][i] * out[k][i];
                if ((last[k] < 0.0f) != (out[k][i] < 0.0f)) ++crossings[k];
                last[k] = out[k][i];
            }
    }
    for (int k = 0; k < kLanes; ++k) {
        EXPECT_GT(std::sqrt(energy[k] / (kBlocks * kMaxBlockSize)), 0.1) << "lane " << k;
        // Two crossings per cycle: 110 Hz at note 45, doubling with each octave.
        const double hz = 110.0 * std::pow(2.0, (12.0 * (k % 4) + k / 4) / 12.0);
        EXPECT_NEAR(crossings[k] / 2.0, hz, hz * 0.1) << "lane " << k;
    }
}

[[maybe_unused]] const bool kRegistered = [] {
    registerLaneTest("VirtualAnalogVCFLanes", "MatchRenderOverTheSharedSweep", kSlot, [] {
        expectLanesMatchRender<VirtualAnalogVCFEngine>(&glypho::lanes::RenderVirtualAnalogVCFLanes);
    });
    for (const Corner& c : kCorners) {
        std::string name = "MatchRender_";
        for (const char* s = c.name; *s; ++s) name += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
        registerLaneTest("VirtualAnalogVCFLanes", name.c_str(), kSlot, [&c] { expectCornerMatches(c); });
    }
    registerLaneTest("VirtualAnalogVCFLanes", "MatchRenderWithHeldLanesBesideMovingOnes", kSlot,
                     expectHeldBesideMoving);
    registerLaneTest("VirtualAnalogVCFLanes", "LanesSoundAtTheirPitches", kSlot,
                     expectLanesSoundAtTheirPitches);
    return true;
}();

} // namespace
