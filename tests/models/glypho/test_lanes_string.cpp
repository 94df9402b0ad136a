// The strings' lane renderer gives every lane exactly the bits of that engine's own Render: over
// the shared sweep of settings; with curved bridges and dispersion side by side in one block;
// with strings below the line's length (each lane resampled at its own pace) and strings so short
// that a read meets the sample just written; near full damping; at the ends of the settings and
// beyond them; with an engine starved of memory among the others; in blocks of one sample and of
// none; against the engines' AVX2 build and their generic one.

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
#include "models/glypho/StringEngine.h"
#include "models/glypho/detail/WideLoops.h"
#include "models/glypho/lanes/StringLanes.h"

using namespace glyphotest;
using glypho::EngineParameters;
using glypho::kMaxBlockSize;
using glypho::StringEngine;
using glypho::lanes::kLanes;
using glypho::lanes::LaneBlock;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A trigger that strikes now and then and stays high for a while after each strike.
int strikes(int k, int b) {
    const int period = 30 + 7 * k;
    const int at = (b + 5 * k) % period;
    return at == 0 ? glypho::TRIGGER_RISING_EDGE | glypho::TRIGGER_HIGH
                   : (at < period / 3 ? glypho::TRIGGER_HIGH : 0);
}

const LaneCase kCases[] = {
    {"curved bridges and dispersion side by side, held and struck", 44100.0f,
     [](int k, int b) {
         EngineParameters p;
         p.note = 40.0f + 5.0f * static_cast<float>(k);
         // Even lanes bridge (structure below a quarter), odd ones disperse, each on its own
         // way; the middle, where neither acts, comes by too.
         p.harmonics = k % 2 ? 0.26f + 0.74f * static_cast<float>((b * (k + 1)) % 97) / 96.0f
                             : 0.24f * static_cast<float>((b * (k + 2)) % 89) / 88.0f;
         if ((b / 40 + k) % 5 == 0) p.harmonics = 0.25f;
         p.timbre = static_cast<float>((b + 13 * k) % 50) / 49.0f;
         p.morph = static_cast<float>((b + 7 * k) % 64) / 63.0f;
         p.accent = k % 3 ? 0.8f : 0.2f;
         p.trigger = (b / 100 + k) % 2 ? glypho::TRIGGER_UNPATCHED : strikes(k, b);
         return p;
     },
     wholeAndShort},
    {"low strings each resampled at its own pace, high ones shorter than a block", 48000.0f,
     [](int k, int b) {
         // Below about 47 Hz at this rate the string outgrows its line and runs slower than the
         // rate; at the top it is four samples long.
         static const float kNotes[] = {-10.0f, 5.0f, 18.0f, 27.5f, 33.0f, 110.0f, 127.0f, 150.0f};
         EngineParameters p;
         p.note = kNotes[(k + b / 90) % 8] + 0.1f * static_cast<float>(b % 10);
         p.harmonics = static_cast<float>((b / 3 + 11 * k) % 101) / 100.0f;
         p.timbre = 0.5f + 0.5f * static_cast<float>(k % 2);
         p.morph = static_cast<float>((b / 5 + 9 * k) % 41) / 40.0f;
         p.accent = 0.9f;
         p.trigger = (b / 70 + k) % 3 == 0 ? glypho::TRIGGER_UNPATCHED : strikes(k, b);
         return p;
     },
     wholeAndShort},
    {"near full damping, the loop filter opening", 96000.0f,
     [](int k, int b) {
         EngineParameters p = laneParameters(k, b, (b / 120 + k) % 2 == 0);
         p.morph = 0.93f + 0.07f * static_cast<float>((b + 3 * k) % 15) / 14.0f;
         return p;
     },
     wholeAndShort},
    {"settings at their ends and beyond", 44100.0f,
     [](int k, int b) {
         static const float kNotes[] = {-40.0f, 0.0f, 12.0f, 127.0f, 200.0f, kInfinity, -kInfinity, kNaN};
         static const float kSettings[] = {0.0f, 1.0f, -0.5f, 1.5f, kNaN, 0.24f, 0.26f, 0.75f};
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
    {"engines without memory among the others", 44100.0f,
     [](int k, int b) { return laneParameters(k, b, k % 2 == 0); }, wholeAndShort, true},
    {"blocks of one sample and of none", 44100.0f,
     [](int k, int b) {
         EngineParameters p = laneParameters(k, b / 8, false);
         if ((b / 100 + k) % 2) p.trigger = glypho::TRIGGER_UNPATCHED;
         return p;
     },
     [](int b) { return static_cast<std::size_t>(b % 4 == 1 ? 0 : 1); }},
};

void LanesMatchRender() {
    expectLanesMatchRender<StringEngine>(&glypho::lanes::RenderStringLanes);
}

void BranchesAndExtremesMatchRender() {
    for (const LaneCase& c : kCases)
        expectCaseMatches<StringEngine>(&glypho::lanes::RenderStringLanes, c, 700);
}

// The engines' generic build (for processors without AVX2) gives the same bits as the lanes too.
void LanesMatchTheGenericBuild() {
    struct GenericBlocks {
        GenericBlocks() { glypho::detail::UseWideLoops(false); }
        ~GenericBlocks() { glypho::detail::UseWideLoops(true); }
    } generic;
    expectCaseMatches<StringEngine>(&glypho::lanes::RenderStringLanes, kCases[0], 700);
    expectCaseMatches<StringEngine>(&glypho::lanes::RenderStringLanes, kCases[1], 700);
}

// Strings struck side by side through the lanes ring at their own notes (a renderer that wrote
// nothing would match nothing above, but this says so outright).
void StruckLanesRingAtTheirNotes() {
    constexpr float kRate = 44100.0f;
    std::vector<std::unique_ptr<EngineRig<StringEngine>>> strings;
    for (int k = 0; k < kLanes; ++k) strings.push_back(std::make_unique<EngineRig<StringEngine>>(kRate));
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
            p.harmonics = k % 2 ? 0.3f : 0.1f;
            p.timbre = 0.5f;
            p.morph = 0.7f;
            p.accent = 0.8f;
            p.trigger = b == 0 ? glypho::TRIGGER_RISING_EDGE | glypho::TRIGGER_HIGH : glypho::TRIGGER_HIGH;
            block.engines[k] = &strings[k]->engine();
            block.out[k] = out[k];
            block.aux[k] = aux[k];
            block.already_enveloped[k] = &enveloped[k];
        }
        glypho::lanes::RenderStringLanes(block);
        for (int k = 0; k < kLanes; ++k) played[k].insert(played[k].end(), out[k], out[k] + kMaxBlockSize);
    }
    for (int k = 0; k < kLanes; ++k) {
        SCOPED_TRACE(::testing::Message() << "lane " << k);
        ASSERT_GT(rms(played[k]), 1e-3f);
        // The fundamental: the peak within a fifth of the note, within 30 dB of the strongest component.
        const Spectrum spectrum(played[k], kRate, 14);
        const double note_hz = noteHz(45.0 + 3.0 * k);
        float level = 0.0f;
        const double hz = spectrum.peakIn(note_hz / 1.5, note_hz * 1.5, &level);
        EXPECT_NEAR(cents(hz, note_hz), 0.0, 20.0) << hz << " Hz";
        EXPECT_GT(level, 0.03f * spectrum.strongest());
    }
}

// The renderer is AVX2 code: its tests run where the processor runs it.
const bool kRegistered = [] {
    registerLaneTest("StringLanes", "EveryLaneMatchesItsEnginesOwnRender", 19, LanesMatchRender);
    registerLaneTest("StringLanes", "BridgesDispersionAndExtremeLanesMatchRender", 19,
                     BranchesAndExtremesMatchRender);
    registerLaneTest("StringLanes", "LanesMatchTheEnginesGenericBuild", 19, LanesMatchTheGenericBuild);
    registerLaneTest("StringLanes", "StruckLanesRingAtTheirNotes", 19, StruckLanesRingAtTheirNotes);
    return true;
}();

} // namespace
