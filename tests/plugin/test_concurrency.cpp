// Two instances in one process play independently: each renders on its own thread, at the same
// time as the other, exactly what it renders alone. Run again under ThreadSanitizer (the suite's
// name holds "Concurrency").

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "PluginTestSupport.h"

namespace zoma::plugin::test {
namespace {

constexpr std::size_t kFrames = 44100;

void play(Instance& host, int key, float volume, std::vector<float>& left, std::vector<float>& right) {
    host.unit->setParameter(363, volume);
    std::vector<HostEvent> events = {midiEvent(0, 0x90, static_cast<uint8_t>(key), 100)};
    std::size_t call = 0;
    while (left.size() < kFrames) {
        host.call(call % 3 == 0 ? 100 : 256, left, right, call == 0 ? events : std::vector<HostEvent>{});
        ++call;
        // The host thread automates its own instance while both render.
        if (call % 16 == 0) host.unit->setParameter(363, volume * (call % 32 == 0 ? 1.0f : 0.9f));
    }
}

TEST(PluginConcurrency, TwoInstancesOnTwoRenderThreadsPlayIndependently) {
    ScopedHome home;
    std::vector<float> aloneA, aloneAR, aloneB, aloneBR;
    {
        Instance a, b;
        play(a, 57, 0.7f, aloneA, aloneAR);
        play(b, 76, 0.5f, aloneB, aloneBR);
    }
    ASSERT_GT(rms(aloneA, 4096), 0.01);
    ASSERT_GT(rms(aloneB, 4096), 0.01);

    Instance a, b;
    std::vector<float> la, ra, lb, rb;
    std::thread ta([&] { play(a, 57, 0.7f, la, ra); });
    std::thread tb([&] { play(b, 76, 0.5f, lb, rb); });
    ta.join();
    tb.join();
    EXPECT_EQ(std::memcmp(la.data(), aloneA.data(), kFrames * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(lb.data(), aloneB.data(), kFrames * sizeof(float)), 0);
    EXPECT_NEAR(pitchHz(la, 44100.0, 4096, kFrames), keyHz(57), keyHz(57) * 0.005);
    EXPECT_NEAR(pitchHz(lb, 44100.0, 4096, kFrames), keyHz(76), keyHz(76) * 0.005);
}

} // namespace
} // namespace zoma::plugin::test
