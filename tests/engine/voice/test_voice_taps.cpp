// The module scope and the spectrum tap, and what a voice restart leaves behind.

#include <algorithm>
#include <cmath>

#include "VoiceFixture.h"
#include "core/RelaxedAccess.h"

using namespace voicetest;
using namespace zoma::voice;

TEST_F(VoiceTest, ScopeSweepsOnOsc1WrapsAndShowsTheFilter) {
    play(57);
    int flips = 0;
    int last = z().readBufferNo;
    for (int block = 0; block < 200; ++block) {
        renderPartLeft(zoma::kBlockSize);
        ASSERT_GE(z().moduleOutBufferTick, 0);
        ASSERT_LT(z().moduleOutBufferTick, z().oscXSamples);
        if (z().readBufferNo != last) ++flips;
        last = z().readBufferNo;
    }
    // Four periods of 220 Hz per sweep: about 55 sweeps a second, here 0.15 s.
    EXPECT_GT(flips, 4);
    // The shown sweep holds the filter's output (slot 9), which sounds.
    double energy = 0.0;
    for (int point = 0; point < z().oscXSamples; ++point) {
        const float y = z().moduleOutBuffer[z().readBufferNo][9][point];
        ASSERT_TRUE(std::isfinite(y));
        energy += y * y;
    }
    EXPECT_GT(energy, 0.0);
}

TEST_F(VoiceTest, ScopeIndexStaysInsideItsBufferWhenOsc1NeverWraps) {
    set(kOsc1Wave, 200.0f); // no such wave: OSC1 is silent and its phase stands still
    play(60);
    int flips = 0;
    int last = z().readBufferNo;
    for (int block = 0; block < 1000; ++block) {
        renderPartLeft(zoma::kBlockSize);
        ASSERT_GE(z().moduleOutBufferTick, 0);
        ASSERT_LT(z().moduleOutBufferTick, std::min(z().oscXSamples, 512));
        if (z().readBufferNo != last) ++flips;
        last = z().readBufferNo;
    }
    EXPECT_GT(flips, 0); // the picture does not freeze
}

TEST_F(VoiceTest, SpectrumTapHandsOverWholeFramesAndNeverWritesTheDisplaysBuffer) {
    std::vector<float> display(1024, 7.0f);
    z().fftBuffer = display.data(); // a display that went away must not be written
    oneOscillator(4);
    play(69);
    std::vector<float> frame(1024, 0.0f);
    renderPartLeft(4096);
    EXPECT_FALSE(z().copySpectrum(frame.data())); // tap off: nothing
    z().setSpectrumTap(true);
    renderPartLeft(1024 * 8); // more frames than the hand-over holds: the render never waits
    ASSERT_TRUE(z().copySpectrum(frame.data()));
    EXPECT_FALSE(z().copySpectrum(frame.data())); // each frame is handed over once
    for (float x : display) ASSERT_EQ(x, 7.0f);
    // The frame is the part's output under a triangular window: near 0 at both ends, full in
    // the middle.
    double middle = 0.0, ends = 0.0;
    for (int k = 0; k < 64; ++k) ends += std::fabs(frame[k]) + std::fabs(frame[1023 - k]);
    for (int k = 0; k < 128; ++k) middle += std::fabs(frame[448 + k]);
    EXPECT_GT(middle, 10.0 * ends);
    z().fftBuffer = nullptr;
}

TEST_F(VoiceTest, RestartedVoiceDoesNotReplayTheLimitersDelay) {
    // A loud saw through filter 1 and its limiter.
    set(kFilter1Drive, 1.0f);
    set(kFilter1Cutoff, 1.0f);
    play(60);
    renderPartLeft(4410);
    const int slot = soundingSlots().at(0);
    ASSERT_GT(std::fabs(z().vii[slot].out[cFLT_OUT]), 0.1f);
    // The next note on the same slot has nothing at the filter's input.
    set({{kMix1Level, 0.0f}, {kMix2Level, 0.0f}, {kMix3Level, 0.0f}});
    z().noteChannelOn(0, 0, slot, 62, 100, false);
    float l[zoma::kBlockSize], r[zoma::kBlockSize];
    float* out[2] = {l, r};
    z().processZOMA(nullptr, out);
    float peak = 0.0f;
    for (int j = 0; j < zoma::kBlockSize; ++j) peak = std::max(peak, std::fabs(z().faLROut[0][0][j]));
    EXPECT_LT(peak, 1e-3f);
}
