#pragma once

// Checks that a lane renderer gives, in every lane, exactly the bits of its engine's own Render:
// two sets of eight engines start alike; one set renders voice by voice, the other through the
// lanes, over blocks in which every lane has its own note, settings and trigger, settings move and
// jump, short blocks come among whole ones, and the number of lanes in use changes (1 to 8, so
// idle lanes keep their state untouched). Rates 44100, 48000 and 96000 Hz.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "EngineRig.h"
#include "models/glypho/lanes/Lanes.h"

namespace glyphotest {

inline uint32_t bitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The settings of lane k in block b: each lane moves at its own pace through the whole range.
inline glypho::EngineParameters laneParameters(int k, int b, bool held) {
    glypho::EngineParameters p;
    auto sweep = [](float start, float step, int b) {
        float x = start + step * static_cast<float>(b);
        return x - static_cast<float>(static_cast<int>(x));
    };
    p.note = 24.0f + static_cast<float>((k * 7 + b / 40) % 72) + 0.37f * static_cast<float>(k % 3);
    p.harmonics = sweep(0.05f * static_cast<float>(k), 0.0013f * static_cast<float>(1 + k % 3), b);
    p.timbre = sweep(0.11f * static_cast<float>(k), 0.0017f, b);
    p.morph = sweep(0.07f * static_cast<float>(k + 1), 0.0021f * static_cast<float>(1 + k % 2), b);
    p.accent = (b / 50 + k) % 2 ? 0.3f : 0.9f;
    // Jumps now and then, to the ends of the ranges.
    if ((b + 13 * k) % 97 == 0) p.timbre = 1.0f;
    if ((b + 5 * k) % 89 == 0) p.morph = 0.0f;
    if ((b + 3 * k) % 83 == 0) p.harmonics = 1.0f;
    const int period = 60 + 17 * k;
    p.trigger =
        held ? glypho::TRIGGER_UNPATCHED
             : ((b + 11 * k) % period == 0 ? glypho::TRIGGER_RISING_EDGE | glypho::TRIGGER_HIGH
                                           : ((b + 11 * k) % period < period / 2 ? glypho::TRIGGER_HIGH : 0));
    return p;
}

// engine_at(rig) gives the rig's engine; renderer is the slot's lane renderer.
template <typename EngineT>
void expectLanesMatchRender(glypho::lanes::LaneRenderer renderer, const uint8_t* user_data = nullptr,
                            int blocks = 700) {
    ASSERT_NE(renderer, nullptr);
    constexpr int kLanes = glypho::lanes::kLanes;
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (bool held : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "rate " << rate << (held ? " held" : " struck"));
            std::vector<std::unique_ptr<EngineRig<EngineT>>> alone, lanes;
            for (int k = 0; k < kLanes; ++k) {
                alone.push_back(
                    std::make_unique<EngineRig<EngineT>>(rate, glypho::kEngineWorkBytes, user_data));
                lanes.push_back(
                    std::make_unique<EngineRig<EngineT>>(rate, glypho::kEngineWorkBytes, user_data));
            }
            zoma::setSampleRate(rate);
            float out_a[kLanes][glypho::kMaxBlockSize], aux_a[kLanes][glypho::kMaxBlockSize];
            float out_l[kLanes][glypho::kMaxBlockSize], aux_l[kLanes][glypho::kMaxBlockSize];
            for (int b = 0; b < blocks; ++b) {
                // Mostly all eight lanes; now and then fewer, so the upper ones rest.
                const int count = b % 9 == 4 ? 1 + b % kLanes : kLanes;
                const std::size_t size =
                    b % 7 == 3 ? 1 + static_cast<std::size_t>(b % 31) : glypho::kMaxBlockSize;
                glypho::lanes::LaneBlock block;
                block.count = count;
                block.size = size;
                bool enveloped_a[kLanes], enveloped_l[kLanes];
                for (int k = 0; k < count; ++k) {
                    const glypho::EngineParameters p = laneParameters(k, b, held);
                    enveloped_a[k] = enveloped_l[k] =
                        lanes[k]->engine().post_processing_settings.already_enveloped;
                    alone[k]->engine().Render(p, out_a[k], aux_a[k], size, &enveloped_a[k]);
                    block.engines[k] = &lanes[k]->engine();
                    block.parameters[k] = p;
                    block.out[k] = out_l[k];
                    block.aux[k] = aux_l[k];
                    block.already_enveloped[k] = &enveloped_l[k];
                }
                renderer(block);
                for (int k = 0; k < count; ++k) {
                    ASSERT_EQ(enveloped_a[k], enveloped_l[k]) << "block " << b << " lane " << k;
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
        }
}

// Whole blocks with short ones among them (1 to 29 samples).
inline std::size_t wholeAndShort(int b) {
    return b % 5 == 2 ? static_cast<std::size_t>(1 + b % 29) : glypho::kMaxBlockSize;
}

// A table case for expectCaseMatches: each lane's settings and each block's length, at a rate.
struct LaneCase {
    const char* name;
    float rate;
    // Lane k's settings in block b.
    std::function<glypho::EngineParameters(int k, int b)> parameters;
    // Block b's length.
    std::function<std::size_t(int b)> size;
    // Whether lanes 1, 4 and 6 get too little work memory to play.
    bool starved_lanes = false;
};

// Two sets of eight engines start alike; one renders engine by engine, the other through the
// lanes, block by block as the case gives them (now and then fewer lanes, so the upper ones rest).
template <typename EngineT>
void expectCaseMatches(glypho::lanes::LaneRenderer renderer, const LaneCase& c, int blocks = 700) {
    SCOPED_TRACE(c.name);
    constexpr int kLanes = glypho::lanes::kLanes;
    auto starved = [&](int k) { return c.starved_lanes && (k == 1 || k == 4 || k == 6); };
    std::vector<std::unique_ptr<EngineRig<EngineT>>> alone, lanes;
    for (int k = 0; k < kLanes; ++k) {
        const std::size_t bytes = starved(k) ? EngineT::kWorkBytesNeeded / 2 : glypho::kEngineWorkBytes;
        alone.push_back(std::make_unique<EngineRig<EngineT>>(c.rate, bytes));
        lanes.push_back(std::make_unique<EngineRig<EngineT>>(c.rate, bytes));
    }
    zoma::setSampleRate(c.rate);
    float out_a[kLanes][glypho::kMaxBlockSize], aux_a[kLanes][glypho::kMaxBlockSize];
    float out_l[kLanes][glypho::kMaxBlockSize], aux_l[kLanes][glypho::kMaxBlockSize];
    for (int b = 0; b < blocks; ++b) {
        glypho::lanes::LaneBlock block;
        block.count = b % 11 == 6 ? 1 + b % kLanes : kLanes;
        block.size = c.size(b);
        bool enveloped_a[kLanes], enveloped_l[kLanes];
        for (int k = 0; k < block.count; ++k) {
            const glypho::EngineParameters p = c.parameters(k, b);
            enveloped_a[k] = enveloped_l[k] = lanes[k]->engine().post_processing_settings.already_enveloped;
            alone[k]->engine().Render(p, out_a[k], aux_a[k], block.size, &enveloped_a[k]);
            block.engines[k] = &lanes[k]->engine();
            block.parameters[k] = p;
            block.out[k] = out_l[k];
            block.aux[k] = aux_l[k];
            block.already_enveloped[k] = &enveloped_l[k];
        }
        renderer(block);
        for (int k = 0; k < block.count; ++k) {
            ASSERT_EQ(enveloped_a[k], enveloped_l[k]) << "block " << b << " lane " << k;
            for (std::size_t i = 0; i < block.size; ++i) {
                ASSERT_EQ(bitsOf(out_a[k][i]), bitsOf(out_l[k][i]))
                    << "out, block " << b << " lane " << k << " sample " << i;
                ASSERT_EQ(bitsOf(aux_a[k][i]), bitsOf(aux_l[k][i]))
                    << "aux, block " << b << " lane " << k << " sample " << i;
            }
        }
    }
}

// Eight engines alone and eight through the lanes; settings(k, b) gives lane k's parameters in
// block b and size_of(b) the block's length, with_memory[k] false gives engine k no work memory.
// Every sample of both channels must have the same bits.
template <typename EngineT, typename SettingsAt, typename SizeAt>
void expectLanesMatchAlone(glypho::lanes::LaneRenderer renderer, float rate,
                           const bool (&with_memory)[glypho::lanes::kLanes], int blocks, SettingsAt settings,
                           SizeAt size_of) {
    constexpr int kLanes = glypho::lanes::kLanes;
    std::vector<std::unique_ptr<EngineRig<EngineT>>> alone, lanes;
    for (int k = 0; k < kLanes; ++k) {
        const std::size_t bytes = with_memory[k] ? glypho::kEngineWorkBytes : 0;
        alone.push_back(std::make_unique<EngineRig<EngineT>>(rate, bytes));
        lanes.push_back(std::make_unique<EngineRig<EngineT>>(rate, bytes));
    }
    zoma::setSampleRate(rate);
    float out_a[kLanes][glypho::kMaxBlockSize], aux_a[kLanes][glypho::kMaxBlockSize];
    float out_l[kLanes][glypho::kMaxBlockSize], aux_l[kLanes][glypho::kMaxBlockSize];
    bool enveloped_a[kLanes] = {}, enveloped_l[kLanes] = {};
    for (int b = 0; b < blocks; ++b) {
        const std::size_t size = size_of(b);
        glypho::lanes::LaneBlock block;
        block.count = kLanes;
        block.size = size;
        for (int k = 0; k < kLanes; ++k) {
            const glypho::EngineParameters p = settings(k, b);
            alone[k]->engine().Render(p, out_a[k], aux_a[k], size, &enveloped_a[k]);
            block.engines[k] = &lanes[k]->engine();
            block.parameters[k] = p;
            block.out[k] = out_l[k];
            block.aux[k] = aux_l[k];
            block.already_enveloped[k] = &enveloped_l[k];
        }
        renderer(block);
        for (int k = 0; k < kLanes; ++k)
            for (std::size_t i = 0; i < size; ++i) {
                ASSERT_EQ(bitsOf(out_a[k][i]), bitsOf(out_l[k][i]))
                    << "out, block " << b << " lane " << k << " sample " << i;
                ASSERT_EQ(bitsOf(aux_a[k][i]), bitsOf(aux_l[k][i]))
                    << "aux, block " << b << " lane " << k << " sample " << i;
            }
    }
}

inline bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

// Registers a test of lane code where the processor runs it (AVX2); elsewhere registers one that
// checks the voice never chooses the slot's lane renderer.
inline void registerLaneTest(const char* suite, const char* name, int slot, std::function<void()> body) {
    struct Body : ::testing::Test {
        explicit Body(std::function<void()> b) : run(std::move(b)) {}
        void TestBody() override { run(); }
        std::function<void()> run;
    };
    std::function<void()> chosen =
        hasAvx2() ? std::move(body) : [slot] { EXPECT_EQ(glypho::lanes::RendererFor(slot), nullptr); };
    ::testing::RegisterTest(suite, name, nullptr, nullptr, __FILE__, __LINE__,
                            [chosen]() -> ::testing::Test* { return new Body(chosen); });
}

} // namespace glyphotest
