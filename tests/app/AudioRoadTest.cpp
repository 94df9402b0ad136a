// The audio road between the device's calls and the engine, driven by a fake device.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "app/AudioEngine.h"
#include "app/MainAppDelegate.h"
#include "app/MainViewController.h"
#include "app/Settings.h"
#include "engine/CEngine.h"

using zoma::test::FakeAudioDevice;
using zoma::test::RampDelegate;
using zoma::test::ScopedHome;

namespace {

struct Road {
    FakeAudioDevice device;
    zoma::NoInterAppHost interApp;
    zoma::NoAudiobusSession audiobus;
    RampDelegate delegate;
    std::unique_ptr<AudioEngine> audio;

    Road() {
        audio = std::make_unique<AudioEngine>(device, interApp, audiobus);
        audio->setDelegate(&delegate);
        EXPECT_TRUE(audio->initWithTempo(120.0, 44100.0));
        EXPECT_TRUE(audio->start());
    }

    // Plays calls of the given sizes; returns the left channel of everything played.
    std::vector<float> play(const std::vector<int>& sizes) {
        std::vector<float> all, left, right;
        for (int n : sizes) {
            device.call(left, right, n);
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(right[i], left[i] == zoma::kOutputOffset ? left[i] : -left[i]);
            all.insert(all.end(), left.begin(), left.end());
        }
        return all;
    }
};

// The played stream must be `silent` frames of the offset, then frames 1, 2, 3, ... in order.
void expectSilenceThenRamp(const std::vector<float>& played, int silent) {
    ASSERT_GE(played.size(), static_cast<std::size_t>(silent));
    for (int i = 0; i < silent; ++i) ASSERT_EQ(played[i], zoma::kOutputOffset) << "frame " << i;
    for (std::size_t i = silent; i < played.size(); ++i)
        ASSERT_EQ(played[i], static_cast<float>(i - silent + 1))
            << "frame " << i << ": a frame repeated or skipped";
}

} // namespace

TEST(AudioRoad, CallsOfAtLeast32FramesPlayTheirOwnRender) {
    Road road;
    const std::vector<float> played = road.play({512, 512, 512});
    expectSilenceThenRamp(played, 0);
    EXPECT_EQ(road.delegate.calls, 3);
    EXPECT_EQ(road.audio->latencyFrames(), 0);
}

TEST(AudioRoad, CallsOf16FramesPlayOneCallOfSilenceThenTheRenderInOrder) {
    Road road;
    const std::vector<float> played = road.play(std::vector<int>(64, 16));
    expectSilenceThenRamp(played, 16);
    // The engine runs every second call, for the frames of both.
    EXPECT_EQ(road.delegate.calls, 32);
    EXPECT_EQ(road.delegate.largestCall, 32);
}

TEST(AudioRoad, VaryingCallSizesNeitherRepeatNorSkipAFrame) {
    Road road;
    const std::vector<int> sizes = {16, 20, 12, 12, 1, 100, 4096, 8192, 3, 29, 31, 5000, 7};
    const std::vector<float> played = road.play(sizes);
    expectSilenceThenRamp(played, 16);
    // Periods above 4096 frames are split: the staging never holds more than one slice and the
    // fixed latency.
    EXPECT_LE(road.delegate.largestCall, AudioEngine::kMaxSlice + 31);
}

TEST(AudioRoad, SeveralShortCallsBeforeTheFirstRenderStayOneFixedLatency) {
    Road road;
    const std::vector<float> played = road.play({8, 8, 8, 8, 1, 64, 3, 3, 200});
    expectSilenceThenRamp(played, 24);
}

TEST(AudioRoad, MutedRoadPlaysSilenceAndDoesNotCallTheEngine) {
    Road road;
    road.audio->setMuted(true);
    const std::vector<float> played = road.play({512, 64});
    for (float s : played) ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(road.delegate.calls, 0);
    road.audio->setMuted(false);
    road.play({64});
    EXPECT_EQ(road.delegate.calls, 1);
}

TEST(AudioRoad, TheRateTheDeviceRunsAtWins) {
    Road road;
    road.device.actualRate = 48000.0;
    EXPECT_TRUE(road.audio->updateSamplerate(96000.0));
    EXPECT_EQ(road.device.requestedRate, 96000.0);
    ASSERT_FALSE(road.delegate.rates.empty());
    EXPECT_EQ(road.delegate.rates.back(), 48000.0);
    EXPECT_EQ(road.audio->linkSampleRate(), 48000.0);
}

namespace {
// Link hands what the render thread committed to the application side on its own thread.
template <typename Condition> bool eventually(Condition condition) {
    for (int i = 0; i < 400 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
}
} // namespace

TEST(AudioRoad, LinkTempoProposalsAreTakenByTheNextCall) {
    Road road;
    EXPECT_DOUBLE_EQ(road.audio->bpm(), 120.0);
    road.audio->setBpm(133.0);
    // The proposal waits in the shared record until a render call takes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_DOUBLE_EQ(road.audio->bpm(), 120.0);
    road.play({256});
    EXPECT_TRUE(eventually([&] { return std::fabs(road.audio->bpm() - 133.0) < 1e-9; })) << road.audio->bpm();
}

TEST(AudioRoad, LinkStartAndStopRequestsReachTheSession) {
    Road road;
    EXPECT_FALSE(road.audio->isPlaying());
    road.audio->setIsPlaying(true);
    road.audio->setIsPlaying(true);
    road.play({256});
    EXPECT_TRUE(eventually([&] { return road.audio->isPlaying(); }));
    road.audio->setIsPlaying(false);
    road.play({256});
    EXPECT_TRUE(eventually([&] { return !road.audio->isPlaying(); }));
}

// ---- the application's render step over the engine

namespace {

struct AppRoad {
    ScopedHome home;
    Settings settings{home.path() / "settings.xml"};
    FakeAudioDevice device;
    zoma::NoAudiobusSession audiobus;
    std::unique_ptr<MainAppDelegate> app;

    explicit AppRoad(zoma::InterAppHost* interApp = nullptr) {
        MainAppDelegate::Options options;
        options.createWindow = false;
        options.startMidi = false;
        options.enableLink = false;
        if (interApp != nullptr)
            app = std::make_unique<MainAppDelegate>(device, settings, options, *interApp, audiobus);
        else
            app = std::make_unique<MainAppDelegate>(device, settings, options);
        EXPECT_TRUE(app->applicationDidFinishLaunching());
        EXPECT_TRUE(app->startAudio());
    }
    CEngine& engine() { return *app->viewControllerRef().getEngine(); }
};

} // namespace

TEST(AppRoad, OutputIsTheEngineRenderPlusTheOffset) {
    AppRoad road;
    // A second engine in the same state renders the reference.
    auto reference = std::make_unique<CEngine>();
    std::vector<float> left, right, refLeft(512), refRight(512);
    for (int call = 0; call < 4; ++call) {
        road.device.call(left, right, 512);
        float* out[2] = {refLeft.data(), refRight.data()};
        reference->processBuffer(nullptr, out, 512);
        for (int i = 0; i < 512; ++i) {
            ASSERT_EQ(left[i], refLeft[i] + zoma::kOutputOffset);
            ASSERT_EQ(right[i], refRight[i] + zoma::kOutputOffset);
        }
    }
}

// The sound the application starts with: a key played through the device's render calls sounds
// at its pitch: a first start, with no state file and no library yet, plays the library's first
// instrument.
TEST(AppRoad, AKeyPlayedAfterTheFirstStartSoundsAtItsPitch) {
    AppRoad road;
    const double rate = road.device.actualRate;
    road.engine().noteOn(0, 69, 100);

    std::vector<float> heard, left, right;
    while (heard.size() < static_cast<std::size_t>(rate)) {
        road.device.call(left, right, 256);
        heard.insert(heard.end(), left.begin(), left.end());
    }
    // Skip the attack; measure the rest around its mean (the road adds a constant offset).
    heard.erase(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(rate / 5));
    double mean = 0.0;
    for (float s : heard) mean += s;
    mean /= static_cast<double>(heard.size());
    double energy = 0.0;
    int upward = 0;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const double s = heard[i] - mean;
        energy += s * s;
        if (i > 0 && heard[i - 1] - mean < 0.0 && s >= 0.0) ++upward;
    }
    const double rms = std::sqrt(energy / static_cast<double>(heard.size()));
    EXPECT_GT(rms, 0.01) << "the first start plays silence";
    const double seconds = static_cast<double>(heard.size()) / rate;
    EXPECT_NEAR(upward / seconds, 440.0, 440.0 * 0.01);
}

TEST(AppRoad, SilenceRendersAsTheOffsetOnBothChannels) {
    AppRoad road;
    std::vector<float> left, right;
    for (int n : {16, 16, 100}) {
        road.device.call(left, right, n);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(left[i], zoma::kOutputOffset);
            ASSERT_EQ(right[i], zoma::kOutputOffset);
        }
    }
}

TEST(AppRoad, RateChangeTakesTheDeviceRateAndRebuildsWhileNothingRenders) {
    AppRoad road;
    road.device.actualRate = 48000.0;
    ASSERT_TRUE(road.app->refAudioEngine().updateSamplerate(96000.0));
    EXPECT_EQ(static_cast<float>(SAMPLERATE), 48000.0f);
    EXPECT_EQ(static_cast<float>(MODRATE), 48000.0f / 32.0f);
    // The clock's rate follows the new tables at its next tempo change.
    road.engine().m_Clock.setTempo(120.0f);
    EXPECT_NEAR(road.engine().m_Clock.ppq_per_sample, 120.0 / (48000.0 * 60.0), 1e-12);
    std::vector<float> left, right;
    road.device.call(left, right, 256);
    EXPECT_EQ(left[0], zoma::kOutputOffset);
}

namespace {
class FakeHost final : public zoma::InterAppHost {
public:
    bool connected = true;
    bool playing = false;
    double beat = 8.0;
    double tempo = 100.0;
    bool isConnected() const override { return connected; }
    bool getBeatAndTempo(double& b, double& t) override {
        b = beat;
        t = tempo;
        return tempo > 0.0;
    }
    bool isPlaying() const override { return playing; }
};
} // namespace

TEST(AppRoad, StoppedInterAppHostGivesTheTempoButNotThePosition) {
    FakeHost host;
    AppRoad road(&host);
    road.app->interAppGetsConnected();
    std::vector<float> left, right;
    road.device.call(left, right, 512);
    CIMasterClock& clock = road.engine().m_Clock;
    EXPECT_FLOAT_EQ(clock.m_fTempo, 100.0f);
    EXPECT_FALSE(clock.m_bLinkEnabled);
    EXPECT_LT(clock.getPPQPos(), 1.0); // the clock ran on its own from 0
}

TEST(AppRoad, PlayingInterAppHostSetsThePositionOneCallBack) {
    FakeHost host;
    host.playing = true;
    AppRoad road(&host);
    road.app->interAppGetsConnected();
    std::vector<float> left, right;
    road.device.call(left, right, 512);
    CIMasterClock& clock = road.engine().m_Clock;
    EXPECT_TRUE(clock.m_bLinkEnabled);
    EXPECT_FLOAT_EQ(clock.m_fTempo, 100.0f);
    // The position was set to beat - ppq_per_sample * frames, then the call's frames ran.
    EXPECT_NEAR(clock.getPPQPos(), 8.0, 1e-3);
    road.app->interAppGetsDisconnected();
    road.device.call(left, right, 512);
    EXPECT_FALSE(clock.m_bLinkEnabled); // Link is off in tests
}
