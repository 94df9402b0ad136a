// The plugin's render call against a fake host: calls of any size give the samples of one
// continuous render, the carry-over of the 32-frame block, host events between blocks, MIDI, tempo.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "../support/AllocationCounter.h"
#include "PluginTestSupport.h"

namespace zoma::plugin::test {
namespace {

constexpr double kRate = 44100.0;
constexpr std::size_t kFrames = 22050; // half a second

class RenderCore : public ::testing::Test {
protected:
    ScopedHome home;

    // A fresh instance playing key 69 and key 76 from the start, rendered in calls of these sizes.
    static void playInCalls(const std::vector<uint32_t>& sizes, std::vector<float>& left,
                            std::vector<float>& right) {
        Instance host;
        host.engine().noteOn(0, 69, 100);
        host.engine().noteOn(0, 76, 90);
        host.renderInCalls(sizes, kFrames, left, right);
    }
};

TEST_F(RenderCore, AnySequenceOfCallSizesGivesTheSamplesOfOneContinuousRender) {
    std::vector<float> refL, refR;
    playInCalls({4096}, refL, refR);
    ASSERT_GT(rms(refL, 4096), 0.01) << "the reference render is silent";

    std::mt19937 random(24);
    std::uniform_int_distribution<uint32_t> anySize(1, 4096);
    std::vector<uint32_t> mixed;
    for (int i = 0; i < 64; ++i) mixed.push_back(anySize(random));
    const std::vector<std::vector<uint32_t>> sequences = {
        {1}, {16}, {31}, {32}, {33}, {100}, {512}, {1, 31, 33, 100, 512, 16}, {4095, 1, 2, 3}, mixed,
    };
    for (const auto& sizes : sequences) {
        std::vector<float> l, r;
        playInCalls(sizes, l, r);
        ASSERT_EQ(l.size(), refL.size());
        EXPECT_EQ(std::memcmp(l.data(), refL.data(), l.size() * sizeof(float)), 0)
            << "first size " << sizes[0];
        EXPECT_EQ(std::memcmp(r.data(), refR.data(), r.size() * sizeof(float)), 0)
            << "first size " << sizes[0];
    }
}

TEST_F(RenderCore, AKeyPlaysAtItsPitch) {
    Instance host;
    host.engine().noteOn(0, 69, 100);
    std::vector<float> l, r;
    host.renderInCalls({256}, kFrames, l, r);
    EXPECT_GT(rms(l, 4410), 0.01);
    EXPECT_NEAR(pitchHz(l, kRate, 4410, kFrames), 440.0, 440.0 * 0.005);
}

TEST_F(RenderCore, TwoCallsOfOneHundredFramesDeliverTheFramesOfTheExample) {
    std::vector<float> refL, refR;
    {
        Instance ref;
        ref.engine().noteOn(0, 69, 100);
        ref.call(256, refL, refR);
    }
    Instance host;
    host.engine().noteOn(0, 69, 100);
    std::vector<float> l, r;
    host.call(100, l, r);
    // Three blocks straight into the host's buffers and a fourth rendered ahead, 4 frames of it
    // delivered: four control ticks, 100 frames counted, 28 waiting.
    EXPECT_EQ(host.engine().iModTicks, 4u);
    EXPECT_EQ(host.unit->samplePosition(), 100u);
    EXPECT_EQ(std::memcmp(host.engine().overheadSamples[0], &refL[96], 32 * sizeof(float)), 0);
    // The next 100 frames first take the 28 waiting ones, then two blocks and one ahead again.
    host.call(100, l, r);
    EXPECT_EQ(host.engine().iModTicks, 7u);
    EXPECT_EQ(host.unit->samplePosition(), 200u);
    EXPECT_EQ(std::memcmp(l.data(), refL.data(), 200 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(r.data(), refR.data(), 200 * sizeof(float)), 0);
}

TEST_F(RenderCore, CallsOfThirtyTwoFramesNeverUseTheCarryOver) {
    Instance host;
    host.engine().noteOn(0, 69, 100);
    std::vector<float> l, r;
    for (int i = 0; i < 40; ++i) {
        host.call(32, l, r);
        EXPECT_EQ(host.unit->samplePosition() % 32, 0u);
    }
    for (float v : host.engine().overheadSamples[0]) EXPECT_EQ(v, 0.0f);
    EXPECT_GT(rms(l), 0.001);
}

TEST_F(RenderCore, CallsShorterThanABlockServeEachFrameOnceAndKeepTheEngineRunning) {
    Instance host;
    host.engine().noteOn(0, 69, 100);
    std::vector<float> l, r;
    for (int i = 0; i < 96; ++i) host.call(1, l, r);
    EXPECT_EQ(host.engine().iModTicks, 3u);
    for (int i = 0; i < 10; ++i) host.call(7, l, r);
    EXPECT_EQ(host.engine().iModTicks, 6u); // 166 frames: blocks 0..5 rendered
    std::vector<float> refL, refR;
    Instance ref;
    ref.engine().noteOn(0, 69, 100);
    ref.call(166, refL, refR);
    EXPECT_EQ(std::memcmp(l.data(), refL.data(), 166 * sizeof(float)), 0);
    EXPECT_GT(rms(l, 64), 0.0);
}

// One 512-frame call with these events; the left channel.
std::vector<float> renderWith(const std::vector<HostEvent>& events) {
    Instance host;
    std::vector<float> l, r;
    host.call(512, l, r, events);
    host.call(2048, l, r);
    return l;
}

TEST_F(RenderCore, TheFirstPendingEventOfACallIsAppliedBeforeItsFirstBlock) {
    // A note 300 frames into a 512-frame call plays exactly as one at the call's start.
    const std::vector<float> atStart = renderWith({midiEvent(0, 0x90, 69, 100)});
    const std::vector<float> at300 = renderWith({midiEvent(300, 0x90, 69, 100)});
    ASSERT_GT(rms(atStart), 0.01);
    EXPECT_EQ(std::memcmp(atStart.data(), at300.data(), atStart.size() * sizeof(float)), 0);
}

TEST_F(RenderCore, EachBlockTakesOnePendingEventAndThenTheEventsInsideItsWindow) {
    // The first block takes the parameter at 0 and what lies in its window (the parameter at 5);
    // the note at 300 is the next block's first pending event, so it plays as a note at 32 does,
    // one block later than a note inside the first window.
    const HostEvent volume = parameterEvent(0, 363, 0.8f), again = parameterEvent(5, 363, 0.8f);
    const std::vector<float> inFirstWindow = renderWith({volume, again, midiEvent(10, 0x90, 69, 100)});
    const std::vector<float> at32 = renderWith({volume, again, midiEvent(32, 0x90, 69, 100)});
    const std::vector<float> at300 = renderWith({volume, again, midiEvent(300, 0x90, 69, 100)});
    ASSERT_GT(rms(at300), 0.01);
    EXPECT_EQ(std::memcmp(at32.data(), at300.data(), at32.size() * sizeof(float)), 0);
    EXPECT_NE(std::memcmp(inFirstWindow.data(), at300.data(), at300.size() * sizeof(float)), 0);
    // One block later: the note of the first window, delayed by 32 frames, for the first blocks.
    std::size_t onsetFirst = 0, onset300 = 0;
    while (onsetFirst < inFirstWindow.size() && inFirstWindow[onsetFirst] == 0.0f) ++onsetFirst;
    while (onset300 < at300.size() && at300[onset300] == 0.0f) ++onset300;
    EXPECT_EQ(onset300, onsetFirst + 32);
}

TEST_F(RenderCore, EventsOfACallThatOnlyTakesWaitingFramesAreNotLost) {
    Instance host;
    std::vector<float> l, r;
    host.call(4, l, r); // 28 frames wait
    host.call(4, l, r, {midiEvent(1, 0x90, 69, 100)});
    host.call(2000, l, r);
    EXPECT_TRUE(host.engine().isNoteOn(0, 69));
    EXPECT_GT(rms(l, 40), 0.01);
}

TEST_F(RenderCore, ParameterEventsAndRampsReachTheEngineThroughTheTable) {
    Instance host;
    std::vector<float> l, r;
    host.call(64, l, r,
              {parameterEvent(0, 8, 1.0f), parameterEvent(1, 363, 0.25f, HostEvent::Kind::ParameterRamp),
               parameterEvent(2, 410, 1.0f)});
    const params::ParamRow* wave = auParameterRow(8);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(host.engine().getValue(155), wave->hi); // the last item
    EXPECT_FLOAT_EQ(host.engine().getValue(20), 0.25f);
}

TEST_F(RenderCore, OneHostBufferGetsTheLeftSide) {
    std::vector<float> refL, refR;
    {
        Instance ref;
        ref.engine().noteOn(0, 69, 100);
        ref.call(300, refL, refR);
    }
    Instance host;
    host.engine().noteOn(0, 69, 100);
    std::vector<float> mono(300, 9.0f);
    float* out[1] = {mono.data()};
    host.unit->render(0, 0, 300, out, 1, {}, nullptr);
    EXPECT_EQ(std::memcmp(mono.data(), refL.data(), 300 * sizeof(float)), 0);
}

TEST_F(RenderCore, TheRenderCallAllocatesNothing) {
    Instance host;
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    const std::vector<HostEvent> events = {midiEvent(0, 0x90, 69, 100),   midiEvent(10, 0xB0, 1, 64),
                                           midiEvent(20, 0xC0, 5, 0),     midiEvent(30, 0xE0, 0, 80),
                                           parameterEvent(40, 363, 0.5f), midiEvent(50, 0xB0, 64, 127)};
    host.unit->render(0, 0, 512, out, 2, {}, nullptr); // first-use work outside the count
    const MusicalPosition context{100.0, 4.0};
    zoma::testing::CountAllocations count;
    host.unit->render(0, 512, 100, out, 2, events, &context);
    host.unit->render(0, 612, 7, out, 2, {}, &context);
    EXPECT_EQ(count.count(), 0);
}

TEST_F(RenderCore, TheHostTempoReachesTheClockOnlyWhenSyncToHostIsOn) {
    Instance host;
    std::vector<float> l, r;
    host.engine().m_ClockSync2Host = true;
    const MusicalPosition ninety{90.0, 8.0};
    host.call(64, l, r, {}, &ninety);
    EXPECT_FLOAT_EQ(host.engine().m_Clock.m_fTempo, 90.0f);
    host.engine().m_ClockSync2Host = false;
    const MusicalPosition fast{150.0, 9.0};
    host.call(64, l, r, {}, &fast);
    EXPECT_FLOAT_EQ(host.engine().m_Clock.m_fTempo, 90.0f);
}

} // namespace
} // namespace zoma::plugin::test
