// The modal resonators rendered side by side give, in every lane, the bits of the engine's own
// Render: the shared checker's sweep, and the cases it does not reach: the ends of every setting's
// range and past them, modes pushed against half the rate, negative and positive stiffness, held
// voices (dust, each from its own generator) beside struck ones in one block, every lane struck at
// once, one-sample and empty blocks, and engines without work memory among the others. The engines
// alone run on the generic blocks and on the AVX2 ones.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "EngineRig.h"
#include "LaneCheck.h"
#include "models/glypho/ModalEngine.h"
#include "models/glypho/detail/WideLoops.h"
#include "models/glypho/lanes/ModalLanes.h"

using namespace glyphotest;

namespace {

constexpr int kLanes = glypho::lanes::kLanes;
constexpr int kModalSlot = 20;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr int kHeld = glypho::TRIGGER_UNPATCHED;

using Settings = std::function<glypho::EngineParameters(int lane, int block)>;
using SizeOf = std::function<std::size_t(int block)>;

struct Case {
    const char* name;
    Settings settings;
    SizeOf size_of;
    // Engines given no work memory render silence on their own path.
    bool with_memory[kLanes] = {true, true, true, true, true, true, true, true};
};

// Eight engines voice by voice and eight through the lanes; every sample of both channels must
// have the same bits.
void expectLanesMatch(const Case& c, bool wide_alone) {
    // Back to the AVX2 blocks however the check ends.
    struct WideLoopsChoice {
        explicit WideLoopsChoice(bool on) { glypho::detail::UseWideLoops(on); }
        ~WideLoopsChoice() { glypho::detail::UseWideLoops(true); }
    } choice(wide_alone);
    for (float rate : {44100.0f, 96000.0f}) {
        SCOPED_TRACE(::testing::Message() << "rate " << rate << (wide_alone ? " wide" : " generic"));
        std::vector<std::unique_ptr<EngineRig<glypho::ModalEngine>>> alone, lanes;
        for (int k = 0; k < kLanes; ++k) {
            const std::size_t bytes = c.with_memory[k] ? glypho::kEngineWorkBytes : 0;
            alone.push_back(std::make_unique<EngineRig<glypho::ModalEngine>>(rate, bytes));
            lanes.push_back(std::make_unique<EngineRig<glypho::ModalEngine>>(rate, bytes));
        }
        zoma::setSampleRate(rate);
        float out_a[kLanes][glypho::kMaxBlockSize], aux_a[kLanes][glypho::kMaxBlockSize];
        float out_l[kLanes][glypho::kMaxBlockSize], aux_l[kLanes][glypho::kMaxBlockSize];
        bool enveloped[2][kLanes] = {};
        for (int b = 0; b < 300; ++b) {
            glypho::lanes::LaneBlock block;
            block.count = kLanes;
            block.size = c.size_of(b);
            for (int k = 0; k < kLanes; ++k) {
                const glypho::EngineParameters p = c.settings(k, b);
                alone[k]->engine().Render(p, out_a[k], aux_a[k], block.size, &enveloped[0][k]);
                block.engines[k] = &lanes[k]->engine();
                block.parameters[k] = p;
                block.out[k] = out_l[k];
                block.aux[k] = aux_l[k];
                block.already_enveloped[k] = &enveloped[1][k];
            }
            glypho::lanes::RenderModalLanes(block);
            for (int k = 0; k < kLanes; ++k)
                for (std::size_t i = 0; i < block.size; ++i) {
                    ASSERT_EQ(bitsOf(out_a[k][i]), bitsOf(out_l[k][i]))
                        << "out, block " << b << " lane " << k << " sample " << i;
                    ASSERT_EQ(bitsOf(aux_a[k][i]), bitsOf(aux_l[k][i]))
                        << "aux, block " << b << " lane " << k << " sample " << i;
                }
        }
    }
}

int strikeEvery(int period, int lane, int block) {
    const int b = block + 3 * lane;
    return b % period == 0 ? glypho::TRIGGER_RISING_EDGE | glypho::TRIGGER_HIGH : glypho::TRIGGER_HIGH;
}

glypho::EngineParameters settingsOf(float note, float harmonics, float timbre, float morph, float accent,
                                    int trigger) {
    glypho::EngineParameters p;
    p.note = note;
    p.harmonics = harmonics;
    p.timbre = timbre;
    p.morph = morph;
    p.accent = accent;
    p.trigger = trigger;
    return p;
}

// Each lane takes one end of the ranges or a value past them.
glypho::EngineParameters extremes(int k, int b, bool held) {
    const float values[] = {0.0f, 1.0f, -0.5f, 1.5f, kNaN, kInfinity, 0.0001f, 0.5f};
    const float notes[] = {-30.0f, 0.0f, 12.0f, 127.0f, 140.0f, kInfinity, kNaN, 60.0f};
    return settingsOf(notes[(k + b / 50) % 8], values[k], values[(k + 3) % 8], values[(k + 5) % 8],
                      values[(k + 6) % 8], held ? kHeld : strikeEvery(40, k, b));
}

std::size_t wholeBlocks(int) {
    return glypho::kMaxBlockSize;
}

std::size_t shortBlocksAmongWhole(int b) {
    return b % 5 == 2 ? 1 + static_cast<std::size_t>(b % 29) : glypho::kMaxBlockSize;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> kCases = {
        {"ExtremesStruck", [](int k, int b) { return extremes(k, b, false); }, shortBlocksAmongWhole},
        {"ExtremesHeld", [](int k, int b) { return extremes(k, b, true); }, shortBlocksAmongWhole},
        // The upper modes pass half the rate and stop there; the brightest dust is dense.
        {"HighNotes",
         [](int k, int b) {
             return settingsOf(96.0f + 4.0f * static_cast<float>(k), 0.1f * static_cast<float>(k % 4), 1.0f,
                               0.9f, 1.0f, k % 2 ? kHeld : strikeEvery(25, k, b));
         },
         wholeBlocks},
        // The structure's whole range, from modes drawn together (negative stiffness) to spread
        // ones, on low notes whose modes all stay below half the rate.
        {"StructureSweep",
         [](int k, int b) {
             return settingsOf(20.0f + 3.0f * static_cast<float>(k),
                               static_cast<float>((b + 37 * k) % 300) / 299.0f,
                               0.3f + 0.08f * static_cast<float>(k), 0.6f, 0.7f, strikeEvery(30, k, b));
         },
         shortBlocksAmongWhole},
        // Every lane struck in the same block, and again while it still rings.
        {"StrikesTogether",
         [](int, int b) {
             return settingsOf(45.0f + static_cast<float>(b % 12), 0.7f, 0.3f, 0.8f, 0.5f,
                               b % 40 == 0 || b % 40 == 1 ? glypho::TRIGGER_RISING_EDGE | glypho::TRIGGER_HIGH
                                                          : glypho::TRIGGER_HIGH);
         },
         wholeBlocks},
        // Held voices beside struck ones, each lane's trigger patched and unpatched as blocks go,
        // so dust lanes and silent ones share blocks and each generator moves only when it draws.
        {"HeldAndStruckTogether",
         [](int k, int b) {
             const bool held = (k + b / 20) % 3 == 0;
             return settingsOf(50.0f + 2.0f * static_cast<float>(k), 0.45f, 0.15f * static_cast<float>(k % 7),
                               0.5f, 0.8f, held ? kHeld : strikeEvery(35, k, b));
         },
         shortBlocksAmongWhole},
        // Blocks of one sample, and of none (which only move the smoothed structure).
        {"OneAndNoSampleBlocks",
         [](int k, int b) {
             return settingsOf(57.0f + static_cast<float>(k), 0.4f, 0.6f, 0.45f, 0.8f,
                               k % 3 == 0 ? kHeld : strikeEvery(20, k, b));
         },
         [](int b) { return b % 3 == 1 ? std::size_t{0} : std::size_t{1}; }},
        {"EnginesWithoutMemoryAmongOthers",
         [](int k, int b) {
             return settingsOf(40.0f + 5.0f * static_cast<float>(k), 0.5f, 0.8f, 0.7f, 0.9f,
                               k % 2 ? kHeld : strikeEvery(30, k, b));
         },
         shortBlocksAmongWhole,
         {false, true, true, false, true, true, true, false}},
    };
    return kCases;
}

// The lanes are AVX2 code: registerLaneTest runs them only where the processor has it.
const bool kRegistered = [] {
    registerLaneTest("ModalLanes", "MatchRenderOverTheSharedSweep", kModalSlot,
                     [] { expectLanesMatchRender<glypho::ModalEngine>(&glypho::lanes::RenderModalLanes); });
    for (const Case& c : cases())
        for (bool wide_alone : {false, true}) {
            const std::string name =
                std::string(c.name) + (wide_alone ? "_AloneOnAvx2Blocks" : "_AloneOnGenericBlocks");
            registerLaneTest("ModalLanes", name.c_str(), kModalSlot,
                             [&c, wide_alone] { expectLanesMatch(c, wide_alone); });
        }
    return true;
}();

} // namespace
