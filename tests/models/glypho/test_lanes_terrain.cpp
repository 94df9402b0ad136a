// The wave-terrain lane renderer gives every lane exactly the bits of that engine's own Render:
// over the shared sweep of settings; with every terrain on its own and every crossing from one
// terrain to the next; with the terrain swept across its whole range inside one block; from notes
// far below the keyboard to notes so high that the path needs renormalising; at the ends of the
// settings and beyond them; with engines starved of memory among the others; in blocks of one
// sample and of none. And the lanes play at their own notes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "EngineRig.h"
#include "LaneCheck.h"
#include "Measure.h"
#include "models/glypho/WaveTerrainEngine.h"
#include "models/glypho/lanes/WaveTerrainLanes.h"

using namespace glyphotest;
using glypho::EngineParameters;
using glypho::kMaxBlockSize;
using glypho::WaveTerrainEngine;
using glypho::lanes::kLanes;
using glypho::lanes::LaneBlock;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The harmonics setting that puts the engine at terrain position t (0..7).
float harmonicsAt(float t) {
    return t / (6.9999f * 1.05f);
}

const LaneCase kCases[] = {
    {"every terrain on its own and every crossing to the next", 44100.0f,
     [](int k, int b) {
         EngineParameters p;
         p.note = 50.0f + 2.0f * static_cast<float>(k);
         // Lane k rests inside terrain k for a while, then creeps across into the next one.
         const int phase = (b + 37 * k) % 160;
         p.harmonics =
             harmonicsAt(static_cast<float>(k % 7) + (phase < 80 ? 0.5f : 0.9f + 0.002f * (phase - 80)));
         p.timbre = static_cast<float>((b + 13 * k) % 50) / 49.0f;
         p.morph = static_cast<float>((b + 7 * k) % 64) / 63.0f;
         p.accent = 0.8f;
         return p;
     },
     wholeAndShort},
    {"the terrain swept across its whole range inside one block", 48000.0f,
     [](int k, int b) {
         EngineParameters p;
         p.note = 36.0f + 7.0f * static_cast<float>(k);
         p.harmonics = (b + k) % 3 == 0 ? 0.0f : ((b + k) % 3 == 1 ? 1.0f : 0.5f);
         p.timbre = (b + k) % 2 ? 1.0f : 0.2f;
         p.morph = (b + 2 * k) % 4 < 2 ? 0.0f : 1.0f;
         p.accent = 0.5f;
         return p;
     },
     wholeAndShort},
    {"notes from far below to where the path needs renormalising", 96000.0f,
     [](int k, int b) {
         static const float kNotes[] = {-40.0f, 0.0f, 30.0f, 90.0f, 115.0f, 127.0f, 140.0f, 200.0f};
         EngineParameters p = laneParameters(k, b, true);
         p.note = kNotes[(k + b / 60) % 8];
         return p;
     },
     wholeAndShort},
    {"the highest notes at the lowest rate", 44100.0f,
     [](int k, int b) {
         EngineParameters p = laneParameters(k, b, false);
         p.note = 100.0f + 4.0f * static_cast<float>(k) + 0.25f * static_cast<float>(b % 40);
         return p;
     },
     wholeAndShort},
    {"settings at their ends and beyond", 44100.0f,
     [](int k, int b) {
         static const float kNotes[] = {-40.0f, 0.0f, 12.0f, 127.0f, 200.0f, kInfinity, -kInfinity, kNaN};
         static const float kSettings[] = {0.0f, 1.0f, -0.5f, 1.5f, kNaN, kInfinity, -kInfinity, 0.75f};
         EngineParameters p;
         p.note = kNotes[(k + b / 25) % 8];
         p.harmonics = kSettings[(k + b / 7) % 8];
         p.timbre = kSettings[(2 * k + b / 11) % 8];
         p.morph = kSettings[(3 * k + b / 13) % 8];
         p.accent = kSettings[(k + b / 17) % 8];
         return p;
     },
     wholeAndShort},
    {"engines without memory among the others", 44100.0f,
     [](int k, int b) { return laneParameters(k, b, k % 2 == 0); }, wholeAndShort, true},
    {"blocks of one sample and of none", 44100.0f,
     [](int k, int b) { return laneParameters(k, b / 8, false); },
     [](int b) { return static_cast<std::size_t>(b % 4 == 1 ? 0 : 1); }},
};

void LanesMatchRender() {
    expectLanesMatchRender<WaveTerrainEngine>(&glypho::lanes::RenderWaveTerrainLanes);
}

void TerrainsNotesAndExtremesMatchRender() {
    for (const LaneCase& c : kCases)
        expectCaseMatches<WaveTerrainEngine>(&glypho::lanes::RenderWaveTerrainLanes, c, 700);
}

// Paths over the terrains side by side through the lanes sound at their own notes (a renderer
// that wrote nothing would match nothing above, but this says so outright). The smoothest
// terrain, a small radius, the path through its middle: the note is the lowest partial.
void LanesPlayAtTheirNotes() {
    constexpr float kRate = 44100.0f;
    std::vector<std::unique_ptr<EngineRig<WaveTerrainEngine>>> engines;
    for (int k = 0; k < kLanes; ++k) engines.push_back(std::make_unique<EngineRig<WaveTerrainEngine>>(kRate));
    zoma::setSampleRate(kRate);
    std::vector<float> played[kLanes];
    float out[kLanes][kMaxBlockSize], aux[kLanes][kMaxBlockSize];
    bool enveloped[kLanes] = {};
    const int blocks = blocksIn(0.5f, kRate);
    for (int b = 0; b < blocks; ++b) {
        LaneBlock block;
        block.count = kLanes;
        block.size = kMaxBlockSize;
        for (int k = 0; k < kLanes; ++k) {
            EngineParameters& p = block.parameters[k];
            p.note = 45.0f + 3.0f * static_cast<float>(k);
            p.harmonics = harmonicsAt(k % 2 ? 3.0f : 0.0f);
            p.timbre = 0.5f;
            p.morph = 0.5f;
            p.accent = 0.8f;
            block.engines[k] = &engines[k]->engine();
            block.out[k] = out[k];
            block.aux[k] = aux[k];
            block.already_enveloped[k] = &enveloped[k];
        }
        glypho::lanes::RenderWaveTerrainLanes(block);
        for (int k = 0; k < kLanes; ++k) played[k].insert(played[k].end(), out[k], out[k] + kMaxBlockSize);
    }
    for (int k = 0; k < kLanes; ++k) {
        SCOPED_TRACE(::testing::Message() << "lane " << k);
        ASSERT_GT(rms(played[k]), 1e-3f);
        const double hz = Spectrum(played[k], kRate, 14).lowestPartial(30.0f);
        EXPECT_NEAR(cents(hz, noteHz(45.0 + 3.0 * k)), 0.0, 20.0) << hz << " Hz";
    }
}

// The renderer is AVX2 code: its tests run where the processor runs it.
const bool kRegistered = [] {
    registerLaneTest("WaveTerrainLanes", "EveryLaneMatchesItsEnginesOwnRender", 5, LanesMatchRender);
    registerLaneTest("WaveTerrainLanes", "TerrainsNotesAndExtremeLanesMatchRender", 5,
                     TerrainsNotesAndExtremesMatchRender);
    registerLaneTest("WaveTerrainLanes", "LanesPlayAtTheirNotes", 5, LanesPlayAtTheirNotes);
    return true;
}();

} // namespace
