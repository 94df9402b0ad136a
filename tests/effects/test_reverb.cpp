// The reverb, measured on rendered signals.

#include <cstdlib>

#include "FxTestUtil.h"

using namespace fxtest;

namespace {
bool isPrime(uint32_t n) {
    if (n < 2) return false;
    for (uint32_t k = 2; k * k <= n; ++k)
        if (n % k == 0) return false;
    return true;
}
uint32_t primeAbove(double n) {
    uint32_t k = static_cast<uint32_t>(n) + 1;
    while (!isPrime(k)) ++k;
    return k;
}

// A reverb set up for measuring: on, wet only, no diffusion, no modulation, full stereo.
std::unique_ptr<CReflect> makeReverb() {
    auto r = std::make_unique<CReflect>();
    for (auto [id, v] : {std::pair{kFxReverbPreDelay, 0.0f},
                         {kFxReverbDiffusion, 0.0f},
                         {kFxReverbStereo, 1.0f},
                         {kFxReverbMix, 1.0f},
                         {kFxReverbModulation, 0.0f},
                         {kFxReverbOn, 1.0f}})
        r->setValue(id, v);
    return r;
}

// Frame of the first output sample above `threshold` in x.
size_t onset(const std::vector<float>& x, float threshold) {
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold) return i;
    return x.size();
}
} // namespace

TEST(Reverb, LineLengthsArePrimesScaledByTheRoomSize) {
    for (float sr : {44100.0f, 96000.0f}) {
        RateScope rate(sr);
        auto r = makeReverb();
        for (float size : {1.0f, 0.35f}) {
            r->setValue(kFxReverbSize, size);
            Stereo s(64);
            runReverb(*r, s);
            const double a = 0.9 * size + 0.1;
            double n = (std::max(a * a, 0.01) + 0.01) * sr;
            for (int k = 0; k < CReflect::kLines; ++k) {
                const uint32_t expected = n > 50000.0 ? 50741u : primeAbove(std::floor(n));
                EXPECT_EQ(r->m_FDNBlock[k].m_iLength, expected) << sr << " " << size << " " << k;
                n *= 0.8333333;
            }
        }
    }
}

TEST(Reverb, EchoesArriveAfterThePreDelayAndTheShortestLines) {
    RateScope rate(44100.0f);
    auto r = makeReverb();
    r->setValue(kFxReverbSize, 0.35f);
    Stereo warm(44096); // the mix and stereo settings glide in
    runReverb(*r, warm);
    Stereo s(20000);
    s.l[64] = 1.0f;
    runReverb(*r, s);
    const uint32_t pre = CPreDelayBP::kMinLength; // Tail delay 0
    uint32_t shortestEven = 1u << 30, shortestOdd = 1u << 30;
    for (int k = 0; k < CReflect::kLines; ++k)
        (k % 2 == 0 ? shortestEven : shortestOdd) =
            std::min(k % 2 == 0 ? shortestEven : shortestOdd, r->m_FDNBlock[k].m_iLength);
    // (Frame 64 itself carries what is left of the dry signal.)
    EXPECT_EQ(onset(std::vector<float>(s.l.begin() + 65, s.l.end()), 1e-6f) + 65, 64 + pre + shortestEven);
    EXPECT_EQ(onset(s.r, 1e-6f), 64 + pre + shortestOdd);
}

TEST(Reverb, TailFallsBySixtyDecibelsInTheTimeTheTextShows) {
    RateScope rate(44100.0f);
    for (float setting : {0.2f, 0.3f}) {
        auto r = makeReverb();
        r->setValue(kFxReverbAbsorption, 0.0f); // no absorption: every frequency decays alike
        r->setValue(kFxReverbCutoff, 1.0f);     // tail filter wide open
        r->setValue(kFxReverbTone, 0.0f);
        r->setValue(kFxReverbTime, setting);
        const double T = 0.05 * std::pow(20000.0, double(setting));
        Stereo warm(64);
        runReverb(*r, warm);
        const size_t n = static_cast<size_t>(44100 * 2.5 * T) + 44100;
        Stereo s = noise(4410, 0.5f, 7); // 100 ms of noise, then the tail
        s.l.resize(n, 0.0f);
        s.r.resize(n, 0.0f);
        runReverb(*r, s);
        // Energy in 20 ms windows; the slope between -10 and -40 dB of the level after the input.
        const size_t win = 882;
        std::vector<double> dB;
        for (size_t pos = 4410; pos + win <= n; pos += win)
            dB.push_back(20.0 * std::log10(rms(s.l, pos, pos + win) + 1e-30));
        const double top = dB[2];
        size_t a = 0, b = 0;
        for (size_t k = 2; k < dB.size(); ++k) {
            if (a == 0 && dB[k] < top - 10.0) a = k;
            if (b == 0 && dB[k] < top - 40.0) b = k;
        }
        ASSERT_GT(b, a);
        const double slope = (dB[b] - dB[a]) / (double(b - a) * win / 44100.0); // dB per second
        const double rt60 = -60.0 / slope;
        // The lines are designed to lose 60 dB in 1.5 T; the mixing matrix, which is not quite
        // lossless, shortens the tail a little more. The Reverb time text shows the design.
        EXPECT_NEAR(rt60, 1.5 * T, 0.15 * 1.5 * T) << setting;
        EXPECT_NEAR(std::strtod(r->getValueText(kFxReverbTime), nullptr), rt60, 0.15 * rt60)
            << r->getValueText(kFxReverbTime);
    }
}

TEST(Reverb, ModulatedReadsStayWithinTheLine) {
    RateScope rate(96000.0f);
    auto r = makeReverb();
    r->setValue(kFxReverbSize, 1.0f);
    r->setValue(kFxReverbModulation, 1.0f);
    Stereo s = noise(96000, 0.5f);
    runReverb(*r, s);
    EXPECT_TRUE(allFinite(s));
    for (const CFDNDelayBP& line : r->m_FDNBlock) {
        ASSERT_TRUE(line.m_modulated);
        EXPECT_LE(line.m_iLength + line.m_fModAmount, CFDNDelayBP::kMaxDelay);
        EXPECT_GE(line.m_iLength - line.m_fModAmount, CFDNDelayBP::kMinDelay);
    }
    // Small rooms swing by half their length times the modulation squared, as designed.
    RateScope rate2(44100.0f);
    auto small = makeReverb();
    small->setValue(kFxReverbSize, 0.2f);
    small->setValue(kFxReverbModulation, 0.5f);
    Stereo t(64);
    runReverb(*small, t);
    const CFDNDelayBP& l0 = small->m_FDNBlock[0];
    EXPECT_NEAR(l0.m_fModAmount, 0.5f * l0.m_iLength * 0.25f, 1e-2f);
}

TEST(Reverb, OffPassesBitExactAndDryWetZeroPasses) {
    auto r = std::make_unique<CReflect>();
    Stereo s = noise(8192, 0.5f);
    const Stereo in = s;
    runReverb(*r, s);
    EXPECT_EQ(s.l, in.l);
    EXPECT_EQ(s.r, in.r);

    auto w = makeReverb();
    w->setValue(kFxReverbMix, 0.0f);
    Stereo warm = noise(44100, 0.5f, 2); // dry/wet glides to 0
    runReverb(*w, warm);
    Stereo t = noise(4096, 0.5f, 3);
    const Stereo tin = t;
    runReverb(*w, t);
    for (size_t i = 0; i < t.size(); ++i) ASSERT_NEAR(t.l[i], tin.l[i], 1e-5f);
    EXPECT_NEAR(w->dry_value, 1.0f, 1e-6f);
    EXPECT_NEAR(w->wet_value, 0.0f, 1e-6f);

    w->setValue(kFxReverbMix, 1.0f);
    Stereo more(44100);
    runReverb(*w, more);
    EXPECT_NEAR(w->dry_value, 0.0f, 3e-3f); // the glide stalls a few float steps below 1
    EXPECT_NEAR(w->wet_value, 0.1f, 1e-4f);
}

TEST(Reverb, SwitchingOnStartsFromSilenceWithoutSweepingTheLines) {
    auto r = makeReverb();
    Stereo s = noise(44100, 0.5f);
    runReverb(*r, s);
    r->setValue(kFxReverbOn, 0.0f);
    r->setValue(kFxReverbOn, 1.0f);
    Stereo quiet(20000);
    runReverb(*r, quiet);
    for (size_t i = 0; i < quiet.size(); ++i) ASSERT_LT(std::fabs(quiet.l[i]), 1e-9f) << i;
    EXPECT_LE(r->m_FDNBlock[0].m_iFilled, 20000u + 32u);
}

TEST(Reverb, LockKeepsTheSettingsAgainstCurrentItemsOnly) {
    auto source = std::make_unique<CReflect>();
    source->setValue(kFxReverbOn, 1.0f);
    source->setValue(kFxReverbTime, 0.9f);
    source->setValue(kFxReverbModulation, 0.7f);
    const std::vector<uint8_t> item = saveToBytes(*source);
    ASSERT_EQ(item.size(), 4u + 12u * 4u);

    auto r = std::make_unique<CReflect>();
    r->setValue(kFxReverbLock, 1.0f); // Lock
    std::vector<uint8_t> block = item;
    CUFile f;
    f.setMemory(block.data(), static_cast<unsigned>(block.size()));
    EXPECT_EQ(r->load(&f, 308), 1);
    EXPECT_EQ(r->getValue(kFxReverbOn), 0.0f);
    EXPECT_FLOAT_EQ(r->getValue(kFxReverbTime), 0.3f);

    // The older 8-float form still sets Modulation 0.2, Tail cutoff and Tail tone 0.5.
    r->setValue(kFxReverbModulation, 0.9f);
    r->setValue(kFxReverbCutoff, 0.1f);
    std::vector<uint8_t> legacy;
    putTag(legacy, "RFLC");
    for (int i = 0; i < 8; ++i) putFloat(legacy, 0.6f);
    CUFile g;
    g.setMemory(legacy.data(), static_cast<unsigned>(legacy.size()));
    EXPECT_EQ(r->load(&g, 0), 1);
    EXPECT_FLOAT_EQ(r->getValue(kFxReverbModulation), 0.2f);
    EXPECT_FLOAT_EQ(r->getValue(kFxReverbCutoff), 0.5f);
    EXPECT_FLOAT_EQ(r->getValue(kFxReverbTone), 0.5f);
    EXPECT_FLOAT_EQ(r->getValue(kFxReverbTime), 0.3f); // locked
}

TEST(Reverb, GetPrimeFindsTheNextPrimeUpToTheTableLimit) {
    auto r = std::make_unique<CReflect>();
    EXPECT_EQ(r->getPrime(44541), 44543u);
    EXPECT_EQ(r->getPrime(2), 2u);
    EXPECT_EQ(r->getPrime(50001), 50741u);
}
