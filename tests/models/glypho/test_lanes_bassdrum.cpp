// The bass drum's lane renderer gives every lane exactly the bits of that drum's own Render: over
// the shared sweep of settings, with held and struck drums side by side in one block (and drums
// whose trigger is patched and unpatched on the way), at the ends of the settings and beyond them,
// and in blocks of one sample and of none.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "EngineRig.h"
#include "LaneCheck.h"
#include "models/glypho/BassDrumEngine.h"
#include "models/glypho/lanes/BassDrumLanes.h"

using namespace glyphotest;
using glypho::BassDrumEngine;
using glypho::EngineParameters;
using glypho::kMaxBlockSize;
using glypho::lanes::kLanes;
using glypho::lanes::LaneBlock;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A trigger that strikes now and then and stays high for a while after each strike.
int strikes(int k, int b) {
    const int period = 40 + 9 * k;
    const int at = (b + 7 * k) % period;
    return at == 0 ? glypho::TRIGGER_RISING_EDGE | glypho::TRIGGER_HIGH
                   : (at < period / 3 ? glypho::TRIGGER_HIGH : 0);
}

const LaneCase kCases[] = {
    {"held and struck lanes side by side", 44100.0f,
     [](int k, int b) {
         EngineParameters p = laneParameters(k, b, false);
         if (k % 2) p.trigger = glypho::TRIGGER_UNPATCHED;
         return p;
     },
     wholeAndShort},
    {"triggers patched and unpatched on the way", 48000.0f,
     [](int k, int b) {
         EngineParameters p = laneParameters(k, b, false);
         // Now and then a lane loses its trigger (or a struck lane is also unpatched).
         if ((b / 30 + k) % 3 == 0)
             p.trigger = glypho::TRIGGER_UNPATCHED | (b % 30 == 0 ? strikes(k, 0) : 0);
         else
             p.trigger = strikes(k, b);
         return p;
     },
     wholeAndShort},
    {"settings at their ends and beyond", 96000.0f,
     [](int k, int b) {
         static const float kNotes[] = {-40.0f, 0.0f, 12.0f, 127.0f, 200.0f, kInfinity, -kInfinity, kNaN};
         static const float kSettings[] = {0.0f, 1.0f, -0.5f, 1.5f, kNaN, 0.25f, 0.5f, 0.75f};
         EngineParameters p;
         p.note = kNotes[(k + b / 25) % 8];
         p.harmonics = kSettings[(k + b / 7) % 8];
         p.timbre = kSettings[(2 * k + b / 11) % 8];
         p.morph = kSettings[(3 * k + b / 13) % 8];
         p.accent = kSettings[(k + b / 17) % 8];
         p.trigger = (b / 60 + k) % 4 == 0 ? glypho::TRIGGER_UNPATCHED : strikes(k, b);
         return p;
     },
     wholeAndShort},
    {"blocks of one sample and of none", 44100.0f,
     [](int k, int b) {
         EngineParameters p = laneParameters(k, b / 8, false);
         if ((b / 100 + k) % 2) p.trigger = glypho::TRIGGER_UNPATCHED;
         return p;
     },
     [](int b) { return static_cast<std::size_t>(b % 4 == 1 ? 0 : 1); }},
};

void LanesMatchRender() {
    expectLanesMatchRender<BassDrumEngine>(&glypho::lanes::RenderBassDrumLanes);
}

void MixedAndExtremeBlocksMatchRender() {
    for (const LaneCase& c : kCases)
        expectCaseMatches<BassDrumEngine>(&glypho::lanes::RenderBassDrumLanes, c, 600);
}

// The lanes sound: a struck drum rings and a held one plays a steady tone (a renderer that wrote
// nothing would match nothing above, but this says so outright).
void LanesSound() {
    const LaneCase& held_and_struck = kCases[0];
    std::vector<std::unique_ptr<EngineRig<BassDrumEngine>>> drums;
    for (int k = 0; k < kLanes; ++k) drums.push_back(std::make_unique<EngineRig<BassDrumEngine>>(44100.0f));
    float out[kLanes][kMaxBlockSize], aux[kLanes][kMaxBlockSize];
    bool enveloped[kLanes] = {};
    double energy[kLanes] = {};
    for (int b = 0; b < 200; ++b) {
        LaneBlock block;
        block.count = kLanes;
        block.size = kMaxBlockSize;
        for (int k = 0; k < kLanes; ++k) {
            block.engines[k] = &drums[k]->engine();
            block.parameters[k] = held_and_struck.parameters(k, b);
            block.parameters[k].accent = 0.9f;
            block.out[k] = out[k];
            block.aux[k] = aux[k];
            block.already_enveloped[k] = &enveloped[k];
        }
        glypho::lanes::RenderBassDrumLanes(block);
        for (int k = 0; k < kLanes; ++k)
            for (std::size_t i = 0; i < kMaxBlockSize; ++i) {
                ASSERT_TRUE(std::isfinite(out[k][i]) && std::isfinite(aux[k][i])) << "lane " << k;
                energy[k] +=
                    static_cast<double>(out[k][i]) * out[k][i] + static_cast<double>(aux[k][i]) * aux[k][i];
            }
    }
    for (int k = 0; k < kLanes; ++k) EXPECT_GT(energy[k] / (200.0 * kMaxBlockSize), 1e-6) << "lane " << k;
}

// The renderer is AVX2 code: its tests run where the processor runs it.
const bool kRegistered = [] {
    registerLaneTest("BassDrumLanes", "EveryLaneMatchesItsEnginesOwnRender", 21, LanesMatchRender);
    registerLaneTest("BassDrumLanes", "HeldStruckAndExtremeLanesMatchRender", 21,
                     MixedAndExtremeBlocksMatchRender);
    registerLaneTest("BassDrumLanes", "HeldAndStruckLanesSound", 21, LanesSound);
    return true;
}();

} // namespace
