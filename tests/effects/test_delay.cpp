// The tape delay, measured on rendered signals.

#include "FxTestUtil.h"

using namespace fxtest;

namespace {
// A delay set up for measuring: stereo mode, wet only, no feedback, the low-pass wide open.
std::unique_ptr<CEngineDELAY> makeDelay() {
    auto d = std::make_unique<CEngineDELAY>();
    d->restoreDefault();
    d->setValue(kFxDelayCross, 0.0f);    // stereo
    d->setValue(kFxDelayMix, 1.0f);      // wet only
    d->setValue(kFxDelayFeedback, 0.0f); // no feedback
    d->setValue(kFxDelayCutoff, 1.0f);
    return d;
}

// Frame of the largest output after an impulse at frame `at` of a silent signal of n frames.
size_t echoFrame(CEngineDELAY& d, size_t at, size_t n) {
    Stereo s(n);
    s.l[at] = 1.0f;
    run(d, s);
    size_t best = at + 1;
    for (size_t i = at + 1; i < n; ++i)
        if (std::fabs(s.l[i]) > std::fabs(s.l[best])) best = i;
    return best - at;
}
} // namespace

TEST(TapDelay, AQuarterNoteAt120BpmEchoes22050FramesLater) {
    RateScope rate(44100.0f);
    for (auto [bpm, frames] : {std::pair{120.0f, size_t(22050)}, {60.0f, size_t(44100)}}) {
        auto d = makeDelay();
        d->setTempo(bpm);
        d->setValue(kFxDelaySync, 1.0f);           // sync
        d->setValue(kFxDelayTimeL, 10.0f / 19.0f); // "1/4"
        d->setValue(kFxDelayTimeR, 10.0f / 19.0f);
        EXPECT_STREQ(d->getValueText(kFxDelayTimeL), "1/4");
        d->setValue(kFxDelayOn, 1.0f);
        Stereo warm(4096);
        run(*d, warm); // fully faded in
        EXPECT_EQ(echoFrame(*d, 100, frames + 1000), frames) << bpm;
    }
}

TEST(TapDelay, TheReadLandsAtTheSetTimeEvenForTheShortestTimes) {
    auto line = std::make_unique<CTapDelay>();
    for (float delay : {1.0f, 2.0f, 3.0f, 7.0f, 100.0f, 2.5f, 1.25f}) {
        line->clear();
        line->m_LoopDelay.set(delay, delay, true);
        std::vector<float> out;
        for (int n = 0; n < 300; ++n) {
            out.push_back(line->readLoop());
            line->write(n == 10 ? 1.0f : 0.0f);
        }
        // Nothing before the set time; the impulse's centre exactly at it.
        const size_t first = 10 + static_cast<size_t>(std::floor(delay));
        for (size_t i = 0; i + 1 < first; ++i) ASSERT_EQ(out[i], 0.0f) << delay << " " << i;
        if (delay == std::floor(delay)) {
            EXPECT_NEAR(out[10 + size_t(delay)], 1.0f, 1e-6f) << delay;
            double rest = 0.0;
            for (size_t i = 0; i < out.size(); ++i)
                if (i != 10 + size_t(delay)) rest += std::fabs(out[i]);
            EXPECT_LT(rest, 1e-6) << delay;
        } else {
            // A fractional time: the interpolated impulse is centred on it (first moment).
            double w = 0.0, m = 0.0;
            for (size_t i = 0; i < out.size(); ++i) {
                w += out[i];
                m += out[i] * double(i);
            }
            EXPECT_NEAR(m / w - 10.0, delay, 1e-3) << delay;
        }
    }
}

TEST(TapDelay, ElevenPointEightSecondsAtEveryRateOffered) {
    for (float sr : {44100.0f, 48000.0f, 96000.0f}) {
        RateScope rate(sr);
        auto d = makeDelay();
        d->setValue(kFxDelayTimeL, 1.0f);
        d->setValue(kFxDelayTimeR, 1.0f);
        EXPECT_NEAR(d->m_TapDelay[0].m_LoopDelay.m_fValue, 11.8f * sr, 1.0f) << sr;
        EXPECT_STREQ(d->getValueText(kFxDelayTimeL), "11800 ms");
    }
    // Measured at 96000 Hz.
    RateScope rate(96000.0f);
    auto d = makeDelay();
    d->setValue(kFxDelayTimeL, 1.0f);
    d->setValue(kFxDelayOn, 1.0f);
    Stereo warm(4096);
    run(*d, warm);
    EXPECT_NEAR(double(echoFrame(*d, 10, 1132800 + 200)), 11.8 * 96000.0, 1.0);
}

TEST(TapDelay, FreeTimeZeroIsOneSample) {
    auto d = makeDelay();
    d->setValue(kFxDelayTimeL, 0.0f);
    EXPECT_FLOAT_EQ(d->m_TapDelay[0].m_LoopDelay.m_fValue, 1.0f);
    d->setValue(kFxDelayOn, 1.0f);
    Stereo warm(4096);
    run(*d, warm);
    EXPECT_EQ(echoFrame(*d, 50, 400), 1u);
}

TEST(TapDelay, LinkMakesTheRightTimeFollow) {
    auto d = makeDelay();
    d->setValue(kFxDelayLink, 1.0f);
    d->setValue(kFxDelayTimeL, 0.3f);
    EXPECT_EQ(d->getValue(kFxDelayTimeR), 0.3f);
    EXPECT_FLOAT_EQ(d->m_TapDelay[1].m_LoopDelay.m_fValue, d->m_TapDelay[0].m_LoopDelay.m_fValue);

    // Link switched on in sync mode: line 1 takes line 0's note until the next control tick.
    auto s = makeDelay();
    s->setTempo(120.0f);
    s->setValue(kFxDelaySync, 1.0f);
    s->setValue(kFxDelayTimeL, 10.0f / 19.0f); // 1/4
    s->setValue(kFxDelayTimeR, 7.0f / 19.0f);  // 1/8
    s->setValue(kFxDelayOn, 1.0f);
    Stereo warm(4096);
    run(*s, warm);
    s->setValue(kFxDelayLink, 1.0f);
    EXPECT_FLOAT_EQ(s->m_TapDelay[1].m_LoopDelay.m_fValue, 22050.0f);
    Stereo one(32);
    run(*s, one);
    EXPECT_FLOAT_EQ(s->m_TapDelay[1].m_LoopDelay.m_fValue, 11025.0f);
}

TEST(TapDelay, StepsThroughTheNotesAndWraps) {
    auto d = makeDelay();
    d->setValue(kFxDelaySync, 1.0f);
    d->setValue(kFxDelayTimeL, 14.0f / 19.0f);
    EXPECT_STREQ(d->getValueText(kFxDelayTimeL), "1/1t");
    d->incrValue(kFxDelayTimeL);
    EXPECT_FLOAT_EQ(d->getValue(kFxDelayTimeL), 0.0f);
    EXPECT_STREQ(d->getValueText(kFxDelayTimeL), "1/32t");
    EXPECT_EQ(d->fPDLY_DELAY_A, 8.0f);
}

TEST(TapDelay, CrossModeFeedsTheLinesOnlyThroughTheFeedback) {
    auto d = makeDelay();
    d->setValue(kFxDelayCross, 1.0f); // cross
    EXPECT_STREQ(d->getValueText(kFxDelayCross), "Cross");
    d->setValue(kFxDelayTimeL, 0.05f);
    d->setValue(kFxDelayTimeR, 0.05f);
    d->setValue(kFxDelayOn, 1.0f);
    Stereo s = noise(44100, 0.5f);
    run(*d, s);
    // The feedback glides to 0 from its restored 0.2; afterwards no echo is left.
    for (size_t i = 8192; i < s.size(); ++i) ASSERT_LT(std::fabs(s.l[i]), 1e-4f) << i;
}

TEST(TapDelay, SwitchingOnStartsFromSilenceWithoutSweepingTheLines) {
    auto d = makeDelay();
    d->setValue(kFxDelayTimeL, 0.05f); // 29.5 ms
    d->setValue(kFxDelayTimeR, 0.05f);
    d->setValue(kFxDelayFeedback, 0.9f);
    d->setValue(kFxDelayOn, 1.0f);
    Stereo s = noise(44100, 0.5f);
    run(*d, s);
    d->setValue(kFxDelayOn, 0.0f);
    Stereo fade(4096);
    run(*d, fade);
    ASSERT_FALSE(d->isRunning());
    const uint32_t behind = (d->m_TapDelay[0].m_iWritePtr + CTapDelay::kLength - 1000) % CTapDelay::kLength;
    const float old = d->m_TapDelay[0].m_aDelay[behind];
    ASSERT_NE(old, 0.0f);

    d->setValue(kFxDelayOn, 1.0f);
    Stereo quiet(8192);
    run(*d, quiet);
    for (size_t i = 0; i < quiet.size(); ++i) ASSERT_EQ(quiet.l[i], 0.0f) << i; // no old echoes
    // The switch did not sweep the line: what was written before it is still there.
    EXPECT_EQ(d->m_TapDelay[0].m_aDelay[behind], old);
    EXPECT_LE(d->m_TapDelay[0].m_iFilled, 8192u);
}
