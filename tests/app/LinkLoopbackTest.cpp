// Ableton Link with real peers. These tests run only inside a private network namespace where
// loopback is the only interface (tests/app/run_link_loopback.sh sets ZOMA_LINK_LOOPBACK=1 there),
// so their discovery traffic never leaves the machine; anywhere else they skip.

#include <gtest/gtest.h>

#include <ableton/Link.hpp>

#include <chrono>
#include <cstdlib>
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
using zoma::test::ScopedHome;

namespace {

// Runs the application with Link on beside a second Link peer and checks that tempo travels both
// ways, that a count-in leaves the clock's position alone, and that Link goes off and on with the
// application's background state. SetUp skips unless the environment flag starts with 1; otherwise
// it launches the application, starts audio and makes it active, in that order. The fake device
// renders only when called, so runUntil keeps calling it to let tempo pass between Link and the
// engine's clock.
bool onLoopbackOnly() {
    const char* flag = std::getenv("ZOMA_LINK_LOOPBACK");
    return flag != nullptr && flag[0] == '1';
}

class LinkLoopback : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onLoopbackOnly()) GTEST_SKIP() << "runs only inside a loopback-only network namespace";
        settings = std::make_unique<Settings>();
        MainAppDelegate::Options options;
        options.createWindow = false;
        options.startMidi = false;
        options.enableLink = true;
        app = std::make_unique<MainAppDelegate>(device, *settings, options);
        ASSERT_TRUE(app->applicationDidFinishLaunching());
        ASSERT_TRUE(app->startAudio());
        app->applicationDidBecomeActive(); // Link goes on
        ASSERT_TRUE(app->refAudioEngine().isLinkEnabled());
    }
    // GoogleTest runs this after a skip too, when both pointers are still null. The application
    // goes first because it was built on the settings object.
    void TearDown() override {
        app.reset();
        settings.reset();
    }

    CEngine& engine() { return *app->viewControllerRef().getEngine(); }

    // Drives the fake device like a real one (256 frames every 5.8 ms) until done() or timeout.
    template <typename Done>
    bool runUntil(Done done, std::chrono::seconds timeout = std::chrono::seconds(15)) {
        // A steady clock keeps the timeout unaffected by changes to the system time.
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::vector<float> left, right;
        while (std::chrono::steady_clock::now() < end) {
            device.call(left, right, 256);
            if (done()) return true;
            // 256 frames at 44100 Hz last 5805 microseconds; without the pause the rendered audio
            // would run ahead of real time.
            std::this_thread::sleep_for(std::chrono::microseconds(5805));
        }
        // The condition may have come true during the last sleep.
        return done();
    }

    // Declared first and so destroyed last, after everything that may use the private folder.
    ScopedHome home;
    std::unique_ptr<Settings> settings;
    FakeAudioDevice device;
    std::unique_ptr<MainAppDelegate> app;
};

} // namespace

TEST_F(LinkLoopback, PeersFindEachOtherAndTheApplicationFollowsATempoChange) {
    ableton::Link peer(120.0);
    peer.enable(true);
    // Both sides must count a peer before the tempo is set, so that the change is made inside a
    // shared session.
    ASSERT_TRUE(runUntil([&] {
        return peer.numPeers() >= 1 && app->refAudioEngine().linkRef().numPeers() >= 1;
    })) << "the two Link peers did not see each other on loopback";

    auto state = peer.captureAppSessionState();
    state.setTempo(133.0, peer.clock().micros());
    // A captured state is a local copy, so the new tempo reaches the session only with this
    // commit.
    peer.commitAppSessionState(state);
    EXPECT_TRUE(runUntil([&] { return std::fabs(engine().m_Clock.m_fTempo - 133.0f) < 0.01f; }))
        << "the engine's clock stayed at " << static_cast<float>(engine().m_Clock.m_fTempo);
    EXPECT_TRUE(engine().m_Clock.m_bLinkEnabled); // the clock is marked as driven from outside

    // A proposal from the application reaches the other peer.
    app->viewControllerRef().proposeLinkTempo(97.0);
    // The state is captured again on each pass because an earlier copy would not show the new
    // tempo.
    EXPECT_TRUE(runUntil([&] { return std::fabs(peer.captureAppSessionState().tempo() - 97.0) < 0.01; }));
    peer.enable(false);
}

TEST_F(LinkLoopback, CountInKeepsThePositionButTakesTheTempo) {
    std::vector<float> left(512), right(512), inL(512), inR(512);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {left.data(), right.data()};
    engine().m_Clock.setPPQ(3.0f);
    const double before = engine().m_Clock.getPPQPos();
    // Calls the render step directly, without the device, at 125 bpm and half a beat before beat
    // 0.
    app->processBuffer(in, out, 32, 125.0, -0.5, false);
    EXPECT_FLOAT_EQ(engine().m_Clock.m_fTempo, 125.0f);
    EXPECT_TRUE(engine().m_Clock.m_bLinkEnabled);
    // 32 frames at 125 bpm and 44100 Hz are about 0.0015 beats, well inside the tolerance, while a
    // jump to -0.5 would miss by 3.5.
    EXPECT_NEAR(engine().m_Clock.getPPQPos(), before, 0.01); // no jump to -0.5
}

TEST_F(LinkLoopback, GoingToTheBackgroundWhileStoppedSwitchesLinkOff) {
    app->applicationDidEnterBackground();
    EXPECT_FALSE(app->refAudioEngine().isLinkEnabled());
    EXPECT_FALSE(app->viewControllerRef().abletonLinkEnabled);
    app->applicationWillEnterForeground();
    app->applicationDidBecomeActive();
    EXPECT_TRUE(app->refAudioEngine().isLinkEnabled());
}
