// The effect LFO module.

#include "FxTestUtil.h"
#include "core/CILFO.h"

using namespace fxtest;

TEST(EffectLfo, RateLawTextAndStepLimit) {
    RateScope rate(44100.0f);
    auto lfo = std::make_unique<CILFO>();
    EXPECT_FLOAT_EQ(lfo->getValue(0), 0.5f);
    lfo->setValue(0, 1.0f);
    // The rate law is exponential, 0.01 Hz times 10 to the power 4v: 0 gives 0.01 Hz, 0.25 gives
    // 0.1 Hz and 1 gives 100 Hz.
    EXPECT_NEAR(lfo->m_frequency, 100.0f, 1e-3f);
    EXPECT_STREQ(lfo->getValueText(0), "100.00   Hz");
    // dp is the phase step in radians per control tick of 32 frames. At 44100 Hz there are
    // 1378.125 ticks a second, so 100 Hz needs about 0.456.
    EXPECT_NEAR(lfo->dp, 2.0f * float(kPi) * 100.0f / (44100.0f / 32.0f), 1e-5f); // below the cap
    lfo->setValue(0, 0.0f);
    EXPECT_NEAR(lfo->m_frequency, 0.01f, 1e-6f);
    lfo->setFreq(500.0f);
    // 500 Hz would need a step of about 2.28, so the cap of 0.5 applies.
    EXPECT_FLOAT_EQ(lfo->dp, 0.5f);
    EXPECT_STREQ(lfo->getLabelText(0), "Rate");
    EXPECT_STREQ(lfo->getLabelText(1), "");
}

TEST(EffectLfo, TriangleAndCosineShapes) {
    auto lfo = std::make_unique<CILFO>();
    lfo->m_waveform = CILFO::kTriangle;
    lfo->dp = float(kPi) / 8.0f; // 16 ticks a cycle
    float lo = 2.0f, hi = -2.0f;
    std::vector<float> values;
    for (int k = 0; k < 16; ++k) {
        lfo->modtick(1.0f, 1.0f, 1.0f);
        values.push_back(lfo->raw_output);
        lo = std::min(lo, lfo->raw_output);
        hi = std::max(hi, lfo->raw_output);
    }
    // A full cycle travels 4 units in 16 steps of 0.25, so the ticks land exactly on both
    // extremes.
    EXPECT_NEAR(lo, -1.0f, 1e-5f);
    EXPECT_NEAR(hi, 1.0f, 1e-5f);
    // From phase 0 the triangle falls first, in straight steps of 0.25.
    EXPECT_NEAR(values[0], -0.25f, 1e-5f);
    EXPECT_NEAR(values[1], -0.5f, 1e-5f);
    EXPECT_NEAR(lfo->output, 1.0f + lfo->raw_output, 1e-6f);

    lfo->m_waveform = CILFO::kCosine;
    lfo->p = 0.0f;
    for (int k = 0; k < 40; ++k) {
        // The two arguments are the ends of the range: centre 15, swing 5. Forty ticks cover two
        // and a half cycles, so the phase passes its wrap as well.
        lfo->modtick2(10.0f, 20.0f);
        EXPECT_NEAR(lfo->output, 15.0f + 5.0f * std::cos(lfo->p), 1e-3f);
    }
    // The per-sample output approaches the target by 0.005 of the distance.
    lfo->output = 1.0f;
    lfo->output_II = 0.0f;
    EXPECT_NEAR(lfo->tick(), 0.005f, 1e-7f);
}

TEST(EffectLfo, StoredItem) {
    auto lfo = std::make_unique<CILFO>();
    lfo->setValue(0, 0.25f);
    auto bytes = saveToBytes(*lfo);
    // Four bytes of tag leave four for the rate.
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(getTag(bytes, 0), "LFO ");
    auto other = std::make_unique<CILFO>();
    CUFile f;
    f.setMemory(bytes.data(), static_cast<unsigned>(bytes.size()));
    EXPECT_EQ(other->load(&f), 1);
    EXPECT_FLOAT_EQ(other->getValue(0), 0.25f);
    // Loading must also recompute the frequency from the stored setting, here 0.1 Hz, or the LFO
    // would keep its old speed.
    EXPECT_NEAR(other->m_frequency, std::pow(10.0f, 1.0f) * 0.01f, 1e-5f);

    std::vector<uint8_t> b;
    putTag(b, "CHRS");
    CUFile g;
    g.setMemory(b.data(), static_cast<unsigned>(b.size()));
    // A foreign tag makes load return 0 without consuming the item, so the next reader still finds
    // it.
    EXPECT_EQ(other->load(&g), 0);
    g.readItem();
    EXPECT_TRUE(g.isItem("CHRS"));
}
