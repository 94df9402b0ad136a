// The hi-hats' lane renderer gives every lane exactly the bits of that engine's own Render: over
// the shared sweep of settings; with held and struck hats side by side; at the ends of the
// settings and beyond them (notes high enough to pin every oscillator and the noise clock to
// their limits); with hats that got no scratch memory (and so play one hat) among the others; in
// blocks of one sample and of none; and against the generic blocks as well as the AVX2 ones.

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "EngineRig.h"
#include "LaneCheck.h"
#include "models/glypho/HiHatEngine.h"
#include "models/glypho/SlotEngines.h"
#include "models/glypho/detail/WideLoops.h"
#include "models/glypho/lanes/HiHatLanes.h"

using namespace glyphotest;
using glypho::EngineParameters;
using glypho::HiHatEngine;
using glypho::kMaxBlockSize;
using glypho::lanes::kLanes;
using glypho::lanes::LaneBlock;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Lane k's trigger in block b: struck every so often, high for a while after.
int struckNowAndThen(int k, int b) {
    const int period = 37 + 11 * k;
    const int phase = (b + 5 * k) % period;
    if (phase == 0) return glypho::TRIGGER_RISING_EDGE | glypho::TRIGGER_HIGH;
    return phase < period / 2 ? glypho::TRIGGER_HIGH : 0;
}

std::size_t mostlyWhole(int b) {
    return b % 6 == 1 ? static_cast<std::size_t>(b % 32) : kMaxBlockSize;
}

struct Case {
    const char* name;
    float rate;
    std::function<EngineParameters(int k, int b)> parameters;
    std::function<std::size_t(int b)> size;
    // Lanes whose hats get no scratch memory.
    std::function<bool(int k)> starved = [](int) { return false; };
    // Whether the hats rendered one by one run on the generic blocks.
    bool generic = false;
};

const Case kCases[] = {
    {"held and struck hats side by side", 44100.0f,
     [](int k, int b) {
         EngineParameters p = laneParameters(k, b, false);
         p.trigger = k % 2 ? glypho::TRIGGER_UNPATCHED : struckNowAndThen(k, b);
         return p;
     },
     mostlyWhole},
    {"settings at their ends and beyond", 96000.0f,
     [](int k, int b) {
         static const float kNotes[] = {-60.0f, 0.0f, 127.0f, 250.0f, kInfinity, -kInfinity, kNaN, 100.0f};
         static const float kSettings[] = {0.0f, 1.0f, -0.3f, 1.7f, kNaN, kInfinity, 0.5f, 0.9f};
         EngineParameters p;
         p.note = kNotes[(k + b / 19) % 8];
         p.harmonics = kSettings[(k + b / 5) % 8];
         p.timbre = kSettings[(3 * k + b / 9) % 8];
         p.morph = kSettings[(5 * k + b / 13) % 8];
         p.accent = kSettings[(7 * k + b / 17) % 8];
         p.trigger = (k + b / 50) % 3 == 0 ? glypho::TRIGGER_UNPATCHED : struckNowAndThen(k, b);
         return p;
     },
     mostlyWhole},
    {"a low rate, where the band's ceiling and the oscillators' limits bind", 22050.0f,
     [](int k, int b) {
         EngineParameters p = laneParameters(k, b, k % 3 == 0);
         p.note = 90.0f + static_cast<float>(k * 5 + b % 20);
         p.timbre = 0.8f + 0.025f * static_cast<float>(k);
         return p;
     },
     mostlyWhole},
    {"hats without scratch memory among the others", 48000.0f,
     [](int k, int b) { return laneParameters(k, b, (b / 100 + k) % 2 == 0); }, mostlyWhole,
     [](int k) { return k == 0 || k == 3 || k == 7; }},
    {"every hat without scratch memory", 44100.0f, [](int k, int b) { return laneParameters(k, b, false); },
     mostlyWhole, [](int) { return true; }},
    {"blocks of one sample and of none", 44100.0f,
     [](int k, int b) { return laneParameters(k, b / 16, (k + b / 90) % 2 == 0); },
     [](int b) { return static_cast<std::size_t>(b % 3 == 2 ? 0 : 1); }},
    {"hats alone on the generic blocks", 48000.0f, [](int k, int b) { return laneParameters(k, b, k >= 4); },
     mostlyWhole, [](int) { return false; }, true},
};

// Eight hats, each with its own work memory (or none where starved) and its own buffers.
struct Hats {
    Hats(float rate, const std::function<bool(int k)>& starved) {
        for (int k = 0; k < kLanes; ++k)
            rigs.push_back(
                std::make_unique<EngineRig<HiHatEngine>>(rate, starved(k) ? 0 : glypho::kEngineWorkBytes));
        zoma::setSampleRate(rate);
    }
    // The first count hats one by one.
    void renderAlone(int count, std::size_t size, const std::function<EngineParameters(int k)>& parameters) {
        for (int k = 0; k < count; ++k)
            rigs[k]->engine().Render(parameters(k), out[k], aux[k], size, &enveloped[k]);
    }
    // The first count hats through the lanes.
    void renderLanes(int count, std::size_t size, const std::function<EngineParameters(int k)>& parameters) {
        LaneBlock block;
        block.count = count;
        block.size = size;
        for (int k = 0; k < count; ++k) {
            block.engines[k] = &rigs[k]->engine();
            block.parameters[k] = parameters(k);
            block.out[k] = out[k];
            block.aux[k] = aux[k];
            block.already_enveloped[k] = &enveloped[k];
        }
        glypho::lanes::RenderHiHatLanes(block);
    }

    std::vector<std::unique_ptr<EngineRig<HiHatEngine>>> rigs;
    float out[kLanes][kMaxBlockSize] = {}, aux[kLanes][kMaxBlockSize] = {};
    bool enveloped[kLanes] = {};
};

// Two sets of eight hats start alike; one renders hat by hat, the other through the lanes.
void expectCaseMatches(const Case& c, int blocks = 500) {
    SCOPED_TRACE(c.name);
    Hats alone(c.rate, c.starved), lanes(c.rate, c.starved);
    for (int b = 0; b < blocks; ++b) {
        // Now and then fewer lanes, so the upper ones rest.
        const int count = b % 13 == 5 ? 1 + b % kLanes : kLanes;
        const std::size_t size = c.size(b);
        auto parameters = [&](int k) { return c.parameters(k, b); };
        glypho::detail::UseWideLoops(!c.generic);
        alone.renderAlone(count, size, parameters);
        glypho::detail::UseWideLoops(true);
        lanes.renderLanes(count, size, parameters);
        for (int k = 0; k < count; ++k) {
            ASSERT_EQ(alone.enveloped[k], lanes.enveloped[k]) << "block " << b << " lane " << k;
            for (std::size_t i = 0; i < size; ++i) {
                ASSERT_EQ(bitsOf(alone.out[k][i]), bitsOf(lanes.out[k][i]))
                    << "out, block " << b << " lane " << k << " sample " << i;
                ASSERT_EQ(bitsOf(alone.aux[k][i]), bitsOf(lanes.aux[k][i]))
                    << "aux, block " << b << " lane " << k << " sample " << i;
            }
        }
    }
}

class HiHatLanesTest : public ::testing::Test {
public:
    explicit HiHatLanesTest(std::function<void()> body) : body_(std::move(body)) {}
    void TestBody() override { body_(); }

protected:
    void TearDown() override { glypho::detail::UseWideLoops(true); }

private:
    std::function<void()> body_;
};

// Lanes that sound: a struck hat through the lanes is loud, then fades.
void expectStruckHatsSoundAndFade() {
    Hats hats(44100.0f, [](int) { return false; });
    std::vector<double> early(kLanes, 0.0), late(kLanes, 0.0);
    for (int b = 0; b < 400; ++b) {
        hats.renderLanes(kLanes, kMaxBlockSize, [b](int k) {
            EngineParameters p;
            p.note = 50.0f + 4.0f * static_cast<float>(k);
            p.timbre = 0.6f;
            p.morph = 0.3f;
            p.accent = 0.8f;
            p.trigger = b == 0 ? glypho::TRIGGER_RISING_EDGE | glypho::TRIGGER_HIGH : 0;
            return p;
        });
        // The first twenty blocks after the strike, and the last twenty.
        if (b >= 20 && b < 380) continue;
        std::vector<double>& energy = b < 20 ? early : late;
        for (int k = 0; k < kLanes; ++k)
            for (std::size_t i = 0; i < kMaxBlockSize; ++i)
                energy[k] += hats.out[k][i] * hats.out[k][i] + hats.aux[k][i] * hats.aux[k][i];
    }
    for (int k = 0; k < kLanes; ++k) {
        EXPECT_GT(early[k], 1.0) << "lane " << k;
        EXPECT_LT(late[k], early[k] * 1e-3) << "lane " << k;
    }
}

void add(const std::string& name, std::function<void()> body) {
    ::testing::RegisterTest("HiHatLanes", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                            [body]() -> HiHatLanesTest* { return new HiHatLanesTest(body); });
}

// The AVX2 renderer runs only where the processor has AVX2; elsewhere the slot must have none.
void registerTests() {
    if (!hasAvx2()) {
        add("NoneWithoutAvx2",
            [] { EXPECT_EQ(glypho::lanes::RendererFor(glypho::SlotEngines::kHiHatSlot), nullptr); });
        return;
    }
    add("MatchRenderOverTheSharedSweep",
        [] { expectLanesMatchRender<HiHatEngine>(&glypho::lanes::RenderHiHatLanes); });
    for (const Case& c : kCases) {
        std::string name = "MatchRender_";
        for (const char* s = c.name; *s; ++s) name += std::isalnum(static_cast<unsigned char>(*s)) ? *s : '_';
        add(name, [&c] { expectCaseMatches(c); });
    }
    add("StruckHatsSoundAndFade", expectStruckHatsSoundAndFade);
}

[[maybe_unused]] const bool kRegistered = (registerTests(), true);

} // namespace
