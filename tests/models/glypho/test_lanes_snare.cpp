// The snare drums rendered side by side give, in every lane, the bits of the engine's own Render:
// the shared checker's sweep, and the cases it does not reach: the ends of every setting's range
// and beyond, notes high enough to clamp the modes and low enough to reflect the phases, every
// lane struck at once, a strike in the middle of a pulse, and held and struck voices in one block.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "EngineRig.h"
#include "LaneCheck.h"
#include "models/glypho/SnareDrumEngine.h"
#include "models/glypho/detail/WideLoops.h"
#include "models/glypho/lanes/SnareDrumLanes.h"

using namespace glyphotest;

namespace {

constexpr int kLanes = glypho::lanes::kLanes;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

using Settings = std::function<glypho::EngineParameters(int lane, int block)>;

// Eight engines voice by voice (on the generic or the AVX2 blocks) and eight through the lanes,
// every lane in use, whole and short blocks.
void expectLanesMatch(const Settings& settings, bool wide_alone) {
    // Back to the AVX2 blocks however the check ends.
    struct WideLoopsChoice {
        explicit WideLoopsChoice(bool on) { glypho::detail::UseWideLoops(on); }
        ~WideLoopsChoice() { glypho::detail::UseWideLoops(true); }
    } choice(wide_alone);
    for (float rate : {44100.0f, 96000.0f}) {
        SCOPED_TRACE(::testing::Message() << "rate " << rate << (wide_alone ? " wide" : " generic"));
        std::vector<std::unique_ptr<EngineRig<glypho::SnareDrumEngine>>> alone, lanes;
        for (int k = 0; k < kLanes; ++k) {
            alone.push_back(std::make_unique<EngineRig<glypho::SnareDrumEngine>>(rate));
            lanes.push_back(std::make_unique<EngineRig<glypho::SnareDrumEngine>>(rate));
        }
        zoma::setSampleRate(rate);
        float out_a[kLanes][glypho::kMaxBlockSize], aux_a[kLanes][glypho::kMaxBlockSize];
        float out_l[kLanes][glypho::kMaxBlockSize], aux_l[kLanes][glypho::kMaxBlockSize];
        bool enveloped[2][kLanes] = {};
        for (int b = 0; b < 300; ++b) {
            glypho::lanes::LaneBlock block;
            block.count = kLanes;
            block.size = b % 5 == 2 ? 1 + static_cast<std::size_t>(b % 29) : glypho::kMaxBlockSize;
            for (int k = 0; k < kLanes; ++k) {
                const glypho::EngineParameters p = settings(k, b);
                alone[k]->engine().Render(p, out_a[k], aux_a[k], block.size, &enveloped[0][k]);
                block.engines[k] = &lanes[k]->engine();
                block.parameters[k] = p;
                block.out[k] = out_l[k];
                block.aux[k] = aux_l[k];
                block.already_enveloped[k] = &enveloped[1][k];
            }
            glypho::lanes::RenderSnareDrumLanes(block);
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

struct Case {
    const char* name;
    Settings settings;
};

// Each lane takes one end of the ranges or a value past them, struck and held in turn.
glypho::EngineParameters extremes(int k, int b, bool held) {
    const float values[] = {0.0f, 1.0f, -0.5f, 1.5f, kNaN, 0.666667f, 0.6666f, 0.5f};
    const float notes[] = {-30.0f, 0.0f, 12.0f, 127.0f, 140.0f, kInfinity, kNaN, 60.0f};
    return settingsOf(notes[(k + b / 50) % 8], values[k], values[(k + 3) % 8], values[(k + 5) % 8],
                      values[(k + 6) % 8], held ? glypho::TRIGGER_UNPATCHED : strikeEvery(40, k, b));
}

const Case kCases[] = {
    {"ExtremesStruck", [](int k, int b) { return extremes(k, b, false); }},
    {"ExtremesHeld", [](int k, int b) { return extremes(k, b, true); }},
    // The modes above the fundamental pass half the rate and stop there.
    {"HighNotes",
     [](int k, int b) {
         return settingsOf(100.0f + 4.0f * static_cast<float>(k), 0.2f + 0.1f * static_cast<float>(k % 4),
                           0.9f, 0.5f, 0.8f, strikeEvery(25, k, b));
     }},
    // Low notes with much frequency modulation reflect the synthetic drum's phases.
    {"LowNotesDeepModulation",
     [](int k, int b) {
         return settingsOf(10.0f + 6.0f * static_cast<float>(k), 0.5f, 1.0f - 0.02f * static_cast<float>(k),
                           0.2f + 0.1f * static_cast<float>(k), 1.0f, strikeEvery(30, k, b));
     }},
    // Every lane struck in the same block, and again before the pulse has ended.
    {"StrikesTogether",
     [](int k, int b) {
         return settingsOf(40.0f + static_cast<float>(k), 0.7f, 0.3f, 0.8f, 0.2f * static_cast<float>(k % 5),
                           b % 40 == 0 || b % 40 == 1 ? glypho::TRIGGER_RISING_EDGE | glypho::TRIGGER_HIGH
                                                      : glypho::TRIGGER_HIGH);
     }},
    // A held voice beside struck ones, and the trigger patched and unpatched as the block goes.
    {"HeldAndStruckTogether",
     [](int k, int b) {
         const bool held = (k + b / 20) % 3 == 0;
         return settingsOf(50.0f + 2.0f * static_cast<float>(k), 0.45f, 0.6f, 0.5f, 0.8f,
                           held ? glypho::TRIGGER_UNPATCHED : strikeEvery(35, k, b));
     }},
};

void registerLaneTests() {
    ::testing::RegisterTest("SnareDrumLanes", "MatchRenderOverTheSharedSweep", nullptr, nullptr, __FILE__,
                            __LINE__, []() -> ::testing::Test* {
                                struct T : ::testing::Test {
                                    void TestBody() override {
                                        expectLanesMatchRender<glypho::SnareDrumEngine>(
                                            &glypho::lanes::RenderSnareDrumLanes);
                                    }
                                };
                                return new T;
                            });
    for (const Case& c : kCases)
        for (bool wide_alone : {false, true}) {
            const std::string name =
                std::string(c.name) + (wide_alone ? "_AloneOnAvx2Blocks" : "_AloneOnGenericBlocks");
            ::testing::RegisterTest("SnareDrumLanes", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                                    [&c, wide_alone]() -> ::testing::Test* {
                                        struct T : ::testing::Test {
                                            T(const Case& c, bool wide) : c_(c), wide_(wide) {}
                                            void TestBody() override { expectLanesMatch(c_.settings, wide_); }
                                            const Case& c_;
                                            bool wide_;
                                        };
                                        return new T(c, wide_alone);
                                    });
        }
}

// The lanes are AVX2 code: they are registered only where the processor runs it.
const bool kRegistered = [] {
    if (hasAvx2()) registerLaneTests();
    return true;
}();

} // namespace
