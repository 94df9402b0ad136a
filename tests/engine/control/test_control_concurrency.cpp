// The control tick reads what other threads write: knobs, matrix slots, glide settings and
// controllers change on this thread while a render thread plays held notes block by block.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/Rates.h"
#include "core/params/VoiceIds.h"
#include "engine/CEngine.h"

using namespace zoma::params;

TEST(ControlConcurrency, KnobsAndMatrixChangeWhileVoicesPlay) {
    zoma::setSampleRate(44100.0f);
    auto engine = std::make_unique<CEngine>();
    engine->m_ZOMA.newInstrument();
    for (int key : {48, 55, 60, 64, 67, 72}) engine->noteOn(0, key, 100);

    std::atomic<bool> done{false};
    std::atomic<bool> finite{true};
    std::atomic<int> blocks{0};
    std::thread render([&] {
        float left[zoma::kBlockSize], right[zoma::kBlockSize];
        float* out[2] = {left, right};
        while (!done.load(std::memory_order_acquire)) {
            engine->processBuffer(nullptr, out, zoma::kBlockSize);
            for (int j = 0; j < zoma::kBlockSize; ++j)
                if (!std::isfinite(left[j]) || !std::isfinite(right[j])) finite = false;
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });

    // The notes have started before the knobs move (a voice start reads part settings too).
    while (blocks.load(std::memory_order_relaxed) < 4) std::this_thread::yield();

    // Knobs of the smoothed values, matrix amounts and sources, glide, wheel, bend, pressure.
    for (int round = 0; round < 300; ++round) {
        const float v = static_cast<float>(round % 10) / 9.0f;
        engine->setValue(kFilter1Cutoff, v);                                // filter 1 cutoff
        engine->setValue(kFilter1Reson, 1.0f - v);                          // resonance
        engine->setValue(kMix1Level, v);                                    // mixer level 1
        engine->setValue(kAmpPan, v);                                       // pan
        engine->setValue(kMatrixAmount + 23, v);                            // a filter cutoff slot's amount
        engine->setValue(kMatrixAmount + 2, 1.0f - v);                      // an OSC1 pitch slot's amount
        engine->setValue(kMatrixSource + 2, round % 2 == 0 ? 9.0f : 10.0f); // its source: LFO 1 or 2
        engine->setValue(kPortamento, v * 0.5f);                            // glide time
        engine->setValue(kPortamentoType, round % 3 == 0 ? 1.0f : 0.0f);    // stepped glide
        engine->setController(0, 1, v, false); // wheel (queued for the render thread)
        engine->setPitchbendFromMIDI(0, 2.0f * v - 1.0f);
        engine->setChannelAftertouch(0, v);
        std::this_thread::yield();
    }
    while (blocks.load(std::memory_order_relaxed) < 200) std::this_thread::yield();
    done = true;
    render.join();
    EXPECT_TRUE(finite.load());
}

// Jumps asked for on this thread (a matrix slot set in one call jumps, as a loaded instrument sets
// it) land at the next control tick, whenever the render thread runs: the last one is never lost.
TEST(ControlConcurrency, MatrixJumpsFromAnotherThreadAreNeverLost) {
    zoma::setSampleRate(44100.0f);
    auto engine = std::make_unique<CEngine>();
    engine->m_ZOMA.newInstrument();
    CEngineZOMA& z = engine->m_ZOMA;
    constexpr int kSlot = 23;
    const unsigned source = 9, destination = static_cast<unsigned>(CModMatrix::MXDefaultColumn(kSlot));
    // A knob move first, so the slot glides from here on unless a jump lands.
    engine->setValue(kMatrixSource + kSlot, static_cast<float>(source));
    engine->setValue(kMatrixAmount + kSlot, 0.5f);
    // The two amounts the other thread alternates are far apart, so a lost jump would show.
    const CParam& amount = z.m_pMX_AMOUNT[z.currentTimbre & 1][kSlot];
    z.setMXValue(kMatrixAmount + kSlot, 0.0f, source, destination);
    const float low = amount.m_fValue;
    z.setMXValue(kMatrixAmount + kSlot, 1.0f, source, destination);
    ASSERT_GT(std::fabs(amount.m_fValue - low), 0.5f);

    std::atomic<bool> done{false};
    std::thread render([&] {
        float left[zoma::kBlockSize], right[zoma::kBlockSize];
        float* out[2] = {left, right};
        while (!done.load(std::memory_order_acquire)) engine->processBuffer(nullptr, out, zoma::kBlockSize);
    });
    for (int round = 0; round < 20000; ++round)
        z.setMXValue(kMatrixAmount + kSlot, round % 2 == 0 ? 0.0f : 1.0f, source, destination);
    z.setMXValue(kMatrixAmount + kSlot, 1.0f, source, destination);
    done = true;
    render.join();

    // One more block: the last jump has landed, so the current value sits on its target instead
    // of gliding towards it from an older one.
    float left[zoma::kBlockSize], right[zoma::kBlockSize];
    float* out[2] = {left, right};
    engine->processBuffer(nullptr, out, zoma::kBlockSize);
    EXPECT_NEAR(amount.m_fCurrentValue, amount.m_fValue, 1e-5f);
}
