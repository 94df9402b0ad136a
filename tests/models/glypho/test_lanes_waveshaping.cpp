// The waveshaping engine's eight-lane renderer gives, in every lane, exactly the bits of the
// engine's own Render: over the shared lane check; with the curve position in each of its four
// crossfades and at its ends; with notes high enough that shaping and folding fade out and the
// oscillators' frequency and width reach their limits; with settings at their ends, beyond them
// (folding far enough to reach both ends of the fold table) and not numbers; in blocks of one
// sample and of none. And the lanes play at their own notes.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "EngineRig.h"
#include "LaneCheck.h"
#include "Measure.h"
#include "models/glypho/WaveshapingEngine.h"
#include "models/glypho/lanes/WaveshapingLanes.h"

using namespace glyphotest;
using glypho::EngineParameters;
using glypho::kMaxBlockSize;
using glypho::WaveshapingEngine;
using glypho::lanes::kLanes;
using glypho::lanes::LaneBlock;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr int kSlot = 9;

std::size_t wholeAndShort(int b) {
    return b % 5 == 2 ? static_cast<std::size_t>(1 + b % 29) : kMaxBlockSize;
}

struct Case {
    const char* name;
    float rate;
    // Lane k's settings in block b.
    std::function<EngineParameters(int k, int b)> parameters;
    // Block b's length.
    std::function<std::size_t(int b)> size;
};

const Case kCases[] = {
    {"each crossfade between curves on its own, and the curves' ends", 44100.0f,
     [](int k, int b) {
         // Low notes keep the whole shaping range: harmonics 0..1 puts the curve position at 0..4.
         static const float kHarmonics[] = {0.0f, 0.1f, 0.3f, 0.45f, 0.55f, 0.7f, 0.9f, 1.0f};
         EngineParameters p;
         p.note = 30.0f + 3.0f * static_cast<float>(k);
         p.harmonics = kHarmonics[(k + b / 50) % 8];
         p.timbre = static_cast<float>((b + 13 * k) % 50) / 49.0f;
         p.morph = static_cast<float>((b + 7 * k) % 64) / 63.0f;
         p.accent = 0.8f;
         return p;
     },
     wholeAndShort},
    {"notes so high that shaping and folding fade and the oscillators reach their limits", 44100.0f,
     [](int k, int b) {
         EngineParameters p = laneParameters(k, b, false);
         p.note = 90.0f + 5.0f * static_cast<float>(k) + 0.25f * static_cast<float>(b % 40);
         p.morph = (b + k) % 3 == 0 ? 0.0f : ((b + k) % 3 == 1 ? 1.0f : 0.5f);
         return p;
     },
     wholeAndShort},
    {"the highest notes at a low rate", 8000.0f,
     [](int k, int b) {
         EngineParameters p = laneParameters(k, b, true);
         p.note = 110.0f + 4.0f * static_cast<float>(k) + static_cast<float>(b % 20);
         return p;
     },
     wholeAndShort},
    {"settings at their ends and beyond", 44100.0f,
     [](int k, int b) {
         static const float kNotes[] = {-40.0f, 0.0f, 12.0f, 127.0f, 200.0f, kInfinity, -kInfinity, kNaN};
         static const float kSettings[] = {0.0f, 1.0f, -2.0f, 3.0f, kNaN, kInfinity, -kInfinity, 0.75f};
         EngineParameters p;
         p.note = kNotes[(k + b / 25) % 8];
         p.harmonics = kSettings[(k + b / 7) % 8];
         p.timbre = kSettings[(2 * k + b / 11) % 8];
         p.morph = kSettings[(3 * k + b / 13) % 8];
         p.accent = 0.8f;
         return p;
     },
     wholeAndShort},
    {"folding past both ends of the fold table", 48000.0f,
     [](int k, int b) {
         EngineParameters p;
         p.note = 36.0f + 2.0f * static_cast<float>(k);
         p.harmonics = static_cast<float>((b + 5 * k) % 40) / 39.0f;
         p.timbre = 1.5f + 0.5f * static_cast<float>(k % 4);
         p.morph = 0.5f;
         p.accent = 0.8f;
         return p;
     },
     wholeAndShort},
    {"blocks of one sample and of none", 96000.0f,
     [](int k, int b) { return laneParameters(k, b / 8, false); },
     [](int b) { return static_cast<std::size_t>(b % 4 == 1 ? 0 : 1); }},
};

// Two sets of eight engines start alike; one renders engine by engine, the other through the
// lanes.
void expectCaseMatches(const Case& c, int blocks = 600) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<EngineRig<WaveshapingEngine>>> alone, lanes;
    for (int k = 0; k < kLanes; ++k) {
        alone.push_back(std::make_unique<EngineRig<WaveshapingEngine>>(c.rate));
        lanes.push_back(std::make_unique<EngineRig<WaveshapingEngine>>(c.rate));
    }
    zoma::setSampleRate(c.rate);
    float out_a[kLanes][kMaxBlockSize], aux_a[kLanes][kMaxBlockSize];
    float out_l[kLanes][kMaxBlockSize], aux_l[kLanes][kMaxBlockSize];
    bool enveloped[kLanes] = {};
    for (int b = 0; b < blocks; ++b) {
        LaneBlock block;
        // Now and then fewer lanes, so the upper ones rest.
        block.count = b % 11 == 6 ? 1 + b % kLanes : kLanes;
        block.size = c.size(b);
        for (int k = 0; k < block.count; ++k) {
            const EngineParameters p = c.parameters(k, b);
            alone[k]->engine().Render(p, out_a[k], aux_a[k], block.size, &enveloped[k]);
            block.engines[k] = &lanes[k]->engine();
            block.parameters[k] = p;
            block.out[k] = out_l[k];
            block.aux[k] = aux_l[k];
            block.already_enveloped[k] = &enveloped[k];
        }
        glypho::lanes::RenderWaveshapingLanes(block);
        for (int k = 0; k < block.count; ++k)
            for (std::size_t i = 0; i < block.size; ++i) {
                ASSERT_EQ(bitsOf(out_a[k][i]), bitsOf(out_l[k][i]))
                    << "out, block " << b << " lane " << k << " sample " << i;
                ASSERT_EQ(bitsOf(aux_a[k][i]), bitsOf(aux_l[k][i]))
                    << "aux, block " << b << " lane " << k << " sample " << i;
            }
    }
}

// Eight voices through the lanes sound at their own notes (a renderer that wrote nothing would
// match nothing above, but this says so outright): with little shaping and folding the slope's
// fundamental is the lowest partial of out.
void LanesPlayAtTheirNotes() {
    constexpr float kRate = 44100.0f;
    std::vector<std::unique_ptr<EngineRig<WaveshapingEngine>>> engines;
    for (int k = 0; k < kLanes; ++k) engines.push_back(std::make_unique<EngineRig<WaveshapingEngine>>(kRate));
    zoma::setSampleRate(kRate);
    std::vector<float> played[kLanes];
    float out[kLanes][kMaxBlockSize], aux[kLanes][kMaxBlockSize];
    bool enveloped[kLanes] = {};
    for (int b = 0; b < blocksIn(0.5f, kRate); ++b) {
        LaneBlock block;
        block.count = kLanes;
        block.size = kMaxBlockSize;
        for (int k = 0; k < kLanes; ++k) {
            EngineParameters& p = block.parameters[k];
            p.note = 45.0f + 3.0f * static_cast<float>(k);
            p.harmonics = 0.5f;
            p.timbre = 0.2f;
            p.morph = 0.45f;
            p.accent = 0.8f;
            block.engines[k] = &engines[k]->engine();
            block.out[k] = out[k];
            block.aux[k] = aux[k];
            block.already_enveloped[k] = &enveloped[k];
        }
        glypho::lanes::RenderWaveshapingLanes(block);
        for (int k = 0; k < kLanes; ++k) played[k].insert(played[k].end(), out[k], out[k] + kMaxBlockSize);
    }
    for (int k = 0; k < kLanes; ++k) {
        SCOPED_TRACE(::testing::Message() << "lane " << k);
        ASSERT_GT(rms(played[k]), 1e-3f);
        const double hz = Spectrum(played[k], kRate, 14).lowestPartial(30.0f);
        EXPECT_NEAR(cents(hz, noteHz(45.0 + 3.0 * k)), 0.0, 20.0) << hz << " Hz";
    }
}

const bool kRegistered = [] {
    registerLaneTest("WaveshapingLanes", "EveryLaneMatchesItsEnginesOwnRender", kSlot, [] {
        expectLanesMatchRender<WaveshapingEngine>(&glypho::lanes::RenderWaveshapingLanes);
    });
    registerLaneTest("WaveshapingLanes", "CurvesNotesAndExtremesMatchRender", kSlot, [] {
        for (const Case& c : kCases) expectCaseMatches(c);
    });
    registerLaneTest("WaveshapingLanes", "LanesPlayAtTheirNotes", kSlot, &LanesPlayAtTheirNotes);
    return true;
}();

} // namespace
