// The audio road and the MIDI road must not allocate: the device's render call and a JACK MIDI
// callback both run on real-time threads. Every allocation in this test program is counted while
// a counted region runs on the counting thread.

#include <gtest/gtest.h>

#include "support/AllocationHooks.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "AppTestSupport.h"
#include "app/AudioEngine.h"
#include "app/EngineMidiSink.h"
#include "app/MainAppDelegate.h"
#include "app/MainViewController.h"
#include "app/MidiDispatcher.h"
#include "app/MidiParser.h"
#include "app/Settings.h"
#include "engine/CEngine.h"
#include "engine/MIDILearn.h"

using zoma::testing::CountAllocations;

TEST(RenderAlloc, DeviceCallsThroughTheRoadAndTheEngineAllocateNothing) {
    zoma::test::ScopedHome home;
    Settings settings(home.path() / "settings.xml");
    zoma::test::FakeAudioDevice device;
    MainAppDelegate::Options options;
    options.createWindow = false;
    options.startMidi = false;
    options.enableLink = false;
    auto app = std::make_unique<MainAppDelegate>(device, settings, options);
    ASSERT_TRUE(app->applicationDidFinishLaunching());
    ASSERT_TRUE(app->startAudio());
    std::vector<float> left(8192), right(8192);
    float* out[2] = {left.data(), right.data()};
    zoma::AudioRenderCallback& road = app->refAudioEngine();
    road.renderAudio(out, 2, 512); // first touch outside the counted region
    app->refAudioEngine().setBpm(100.0);

    long allocations = 0;
    {
        CountAllocations counter;
        for (int n : {16, 20, 12, 1, 100, 4096, 8192, 256}) road.renderAudio(out, 2, n);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
}

TEST(RenderAlloc, MidiMessagesAllocateNothing) {
    zoma::test::ScopedHome home;
    auto engine = std::make_unique<CEngine>();
    EngineMidiSink sink(*engine);
    MidiDispatcher dispatcher(sink);
    sink.setDispatcher(&dispatcher);
    MidiParser parser(dispatcher);
    const uint8_t warm[] = {0x90, 0x3C, 0x64};
    parser.parse(warm, sizeof warm, 0);

    const uint8_t bytes[] = {0x90, 0x3C, 0x64, 0x3E, 0x64, 0xB0, 0x01, 0x40, 0x07, 0x7F, 0xE0, 0x00, 0x50,
                             0xD0, 0x20, 0xA0, 0x3C, 0x10, 0xB0, 0x40, 0x7F, 0xF8, 0x80, 0x3C, 0x00};
    long allocations = 0;
    {
        CountAllocations counter;
        for (int i = 0; i < 100; ++i) parser.parse(bytes, sizeof bytes, static_cast<uint64_t>(i) * 20833);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
}
