#include "engine/dsp/CTLWaves.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TableTestUtil.h"
#include "core/Rates.h"
#include "engine/dsp/StaticWaves.h"
#include "platform/Retirer.h"

namespace {

using tabletest::energyAbove;
using tabletest::evaluate;
using tabletest::harmonics;

std::unique_ptr<CTLWaves> makeWaves() {
    auto waves = std::make_unique<CTLWaves>();
    waves->InitWTables();
    return waves;
}

// The 512 stored samples of a level (each segment starts on one), as a cycle.
std::vector<float> samplesOf(const float* level) {
    return evaluate(level, CTLWaves::kSegments, CTLWaves::kSegments);
}

// Highest harmonic a band may hold: a fundamental at the top of band i is (i + 1) * SR / 512.
int harmonicLimit(int band) {
    return 256 / (band + 1);
}

// Every band of every static wave reads a level whose partials stay below Nyquist at the band's
// highest fundamental. The stored cycle holds no partial above the limit at all; played through
// its straight segments it gains images of the partials, which the test bounds too.
TEST(StaticWaves, EveryBandIsBandLimited) {
    auto waves = makeWaves();
    double worstStored = 0.0, worstPlayed = 0.0;
    std::string whereStored, wherePlayed;
    for (int w = 0; w < CTLWaves::kNumStaticWaves; ++w) {
        int lastLevel = -1;
        for (int band = 255; band >= 0; --band) { // the strictest band of each level comes first
            const float* level = waves->waveLevel(w, band);
            ASSERT_NE(level, nullptr);
            const int levelIndex =
                static_cast<int>((level - waves->iWTBase[w].load()) / CTLWaves::kLevelFloats);
            if (levelIndex == lastLevel) continue;
            lastLevel = levelIndex;
            const std::string where = "wave " + std::to_string(w) + " band " + std::to_string(band);
            const double stored = energyAbove(harmonics(samplesOf(level)), harmonicLimit(band));
            if (stored > worstStored) worstStored = stored, whereStored = where;
            // 16 points per segment show what the oscillator plays between the stored samples.
            // Levels 0 and 2 keep partials up to half the segment count, whose segment images lie
            // just past the limit; from level 4 up the images are far out and weak.
            if (levelIndex < 4) continue;
            const double played =
                energyAbove(harmonics(evaluate(level, CTLWaves::kSegments, 8192)), harmonicLimit(band));
            if (played > worstPlayed) worstPlayed = played, wherePlayed = where;
        }
    }
    EXPECT_LT(worstStored, 1e-9) << whereStored;
    EXPECT_LT(worstPlayed, 2e-4) << wherePlayed; // 37 dB below the wave
}

TEST(StaticWaves, HarmonicRecipes) {
    auto waves = makeWaves();
    auto level0 = [&](int w) { return harmonics(samplesOf(waves->iWTBase[w].load())); };

    const auto saw = level0(0);
    for (int h : {2, 3, 10, 100}) EXPECT_NEAR(saw[h] / saw[1], 1.0 / h, 1e-3) << h;

    const auto square = level0(2);
    for (int h : {2, 4, 50}) EXPECT_LT(square[h], 1e-4 * square[1]) << h;
    EXPECT_NEAR(square[3] / square[1], 1.0 / 3.0, 1e-3);

    const auto triangle = level0(3);
    EXPECT_NEAR(triangle[3] / triangle[1], 1.0 / 9.0, 1e-3);
    EXPECT_LT(triangle[2], 1e-4 * triangle[1]);

    const auto sine = level0(4);
    EXPECT_LT(energyAbove(sine, 1), 1e-8);

    const auto formant3 = level0(5 + 2); // 1 / (2 (h - 3) + 1): -1 at h = 2, 1 at h = 3, 1/3 at h = 4
    EXPECT_NEAR(formant3[2] / formant3[3], 1.0, 1e-3);
    EXPECT_NEAR(formant3[4] / formant3[3], 1.0 / 3.0, 1e-3);
    EXPECT_NEAR(formant3[1] / formant3[3], 1.0 / 3.0, 1e-3);

    const auto octave = level0(26);
    for (int h = 1; h <= 255; ++h) {
        const bool power = (h & (h - 1)) == 0 && h <= 128;
        if (power)
            EXPECT_NEAR(octave[h] / octave[1], 1.0 / std::sqrt(h), 1e-3) << h;
        else
            EXPECT_LT(octave[h], 1e-4) << h;
    }

    const auto slope12 = level0(43 + 11); // SLOPE 12 is a sine
    EXPECT_LT(energyAbove(slope12, 1), 1e-8);
    const auto slope1 = level0(43); // SLOPE 1: all harmonics equal
    EXPECT_NEAR(slope1[200] / slope1[1], 1.0, 1e-3);

    const auto neg = level0(55); // NEGSLOPE 1 peaks at harmonic 3
    EXPECT_EQ(std::max_element(neg.begin() + 1, neg.end()) - neg.begin(), 3);

    // The named levels of a voice wave keep their ratios.
    const auto vocalA = level0(19);
    EXPECT_NEAR(vocalA[7] / vocalA[8], 0.70, 1e-3);
    EXPECT_NEAR(vocalA[1] / vocalA[8], 0.50, 1e-3);
}

TEST(StaticWaves, LevelScaling) {
    auto waves = makeWaves();
    auto range = [&](int w, int level) {
        const auto s =
            evaluate(waves->iWTBase[w].load() + level * CTLWaves::kLevelFloats, CTLWaves::kSegments, 512);
        return std::make_pair(*std::min_element(s.begin(), s.end()), *std::max_element(s.begin(), s.end()));
    };
    // PARABOLIC spans -2/3 .. 1/3 full band and +-0.5 at the top level.
    EXPECT_NEAR(range(1, 0).first, -2.0 / 3.0, 0.01);
    EXPECT_NEAR(range(1, 0).second, 1.0 / 3.0, 0.01);
    EXPECT_NEAR(range(1, 15).first, -0.5, 0.01);
    EXPECT_NEAR(range(1, 15).second, 0.5, 0.01);
    // SQUARE peaks at 0.75 full band, 1 elsewhere; the others peak at 1.
    EXPECT_NEAR(std::max(-range(2, 0).first, range(2, 0).second), 0.75, 1e-5);
    EXPECT_NEAR(std::max(-range(2, 6).first, range(2, 6).second), 1.0, 1e-5);
    EXPECT_NEAR(std::max(-range(19, 3).first, range(19, 3).second), 1.0, 1e-5);
    // PRIME 1 and PRIME 2 have nothing left at the two top levels.
    for (int w : {28, 29})
        for (int level : {14, 15}) {
            EXPECT_EQ(range(w, level).first, 0.0f);
            EXPECT_EQ(range(w, level).second, 0.0f);
        }
}

TEST(WaveSlots, BandMapAndCustomSlots) {
    auto waves = makeWaves();
    const struct {
        int band, level;
    } cases[] = {{0, 0},  {1, 2},   {3, 4},   {4, 5},   {7, 6},   {9, 7},    {15, 8},
                 {20, 9}, {31, 10}, {41, 11}, {63, 12}, {84, 13}, {127, 14}, {255, 15}};
    for (const auto& c : cases) EXPECT_EQ(waves->iWTOffset[c.band], 4096 * c.level) << c.band;
    for (int slot = 0; slot < CTLWaves::kNumSlots; ++slot)
        EXPECT_NE(waves->iWTBase[slot].load(), nullptr) << slot;
    EXPECT_EQ(waves->iWTBase[64].load(), waves->fWaveOSC1.get());
    EXPECT_EQ(waves->iAFSWTBaseB.load(), waves->fAFSWaveB.get());
    for (int k = 0; k < CTLWaves::kAFSBands; ++k) EXPECT_EQ(waves->iAFSWTOffset[k], 2048 * k);
    // An increment of half the rate or more plays the top band, not band 0.
    EXPECT_EQ(CTLWaves::bandOf(0x00ffffffu), 255);
    EXPECT_EQ(CTLWaves::bandOf(0x01000000u), 255);
    EXPECT_EQ(CTLWaves::bandOf(0x00030000u), 3);
    EXPECT_EQ(waves->waveLevel(67, 0), nullptr);
}

std::vector<float> levelsWith(std::initializer_list<std::pair<int, float>> entries) {
    std::vector<float> levels(CTLWaves::kNumHarmonicLevels, 0.0f);
    for (auto [index, value] : entries) levels[index] = value;
    return levels;
}

TEST(CustomWaves, RebuildFromHarmonicLevels) {
    auto waves = makeWaves();
    // Group 5 is harmonic 5 alone: levels that keep harmonic 5 hold a pure fifth harmonic.
    waves->RecalcWave(levelsWith({{5, 1.0f}}).data(), 163);
    const float* wave = waves->iWTBase[65].load();
    for (int level = 0; level < CTLWaves::kNumLevels; ++level) {
        const auto mags = harmonics(samplesOf(wave + level * CTLWaves::kLevelFloats));
        if (CTLWaves::kLevelHarmonics[level] >= 5) {
            EXPECT_NEAR(mags[5], 1.0, 1e-4) << level; // normalised to a peak of 1
            EXPECT_LT(energyAbove(mags, 5), 1e-8) << level;
            double below = 0.0;
            for (int h = 1; h < 5; ++h) below += mags[h];
            EXPECT_LT(below, 1e-5) << level;
        } else {
            EXPECT_LT(*std::max_element(mags.begin(), mags.end()), 1e-6) << level;
        }
    }
    // Other slots are untouched; id 172 and any other id pick oscillator 3 and 1.
    EXPECT_LT(*std::max_element(waves->fWaveOSC1.get(), waves->fWaveOSC1.get() + CTLWaves::kWaveFloats),
              1e-9f);
    waves->RecalcWave(levelsWith({{2, 1.0f}}).data(), 172);
    EXPECT_NEAR(harmonics(samplesOf(waves->iWTBase[66].load()))[2], 1.0, 1e-4);
    waves->RecalcWave(levelsWith({{3, 1.0f}}).data(), 155);
    EXPECT_NEAR(harmonics(samplesOf(waves->iWTBase[64].load()))[3], 1.0, 1e-4);
}

// The last group covers harmonics 247 .. 255; the full-band level holds all of them equally.
TEST(CustomWaves, HarmonicTwoHundredFiftyFiveIsBuilt) {
    auto waves = makeWaves();
    waves->RecalcWave(levelsWith({{79, 1.0f}}).data(), 155);
    const auto mags = harmonics(samplesOf(waves->iWTBase[64].load()));
    EXPECT_GT(mags[254], 0.01);
    EXPECT_NEAR(mags[255] / mags[254], 1.0, 1e-3);
    EXPECT_NEAR(mags[247] / mags[254], 1.0, 1e-3);
}

TEST(CustomWaves, SilentAndHostileLevels) {
    auto waves = makeWaves();
    std::vector<float> zero(CTLWaves::kNumHarmonicLevels, 0.0f);
    waves->RecalcWave(zero.data(), 155);
    const float* silent = waves->iWTBase[64].load();
    for (int i = 0; i < CTLWaves::kWaveFloats; ++i) ASSERT_EQ(silent[i], 0.0f) << i;

    std::vector<float> wild(CTLWaves::kNumHarmonicLevels, std::nanf(""));
    wild[1] = 1e30f;
    wild[2] = -5.0f;
    wild[3] = INFINITY;
    waves->RecalcWave(wild.data(), 155);
    const float* built = waves->iWTBase[64].load();
    for (int i = 0; i < CTLWaves::kWaveFloats; ++i) ASSERT_TRUE(std::isfinite(built[i])) << i;
    const auto mags = harmonics(samplesOf(built));
    EXPECT_NEAR(mags[1] / mags[3], 1.0, 1e-3); // both clamped to level 1
    EXPECT_LT(mags[2], 1e-5);
}

std::vector<float> flatSpectrum() {
    return std::vector<float>(CTLWaves::kNumSpectrumLevels, 1.0f);
}

TEST(AdditiveTables, RasterSelectsHarmonicsAndBandsStayBelowNyquist) {
    auto waves = makeWaves();
    const auto spectrum = flatSpectrum();
    const std::vector<float> all(CTLWaves::kNumHarmonicLevels, 1.0f);
    for (int raster : {0, 2}) {
        waves->RecalcAFS_TableA(spectrum.data(), all.data(), 0, 0, raster, 0, 0);
        for (int band = 0; band < CTLWaves::kAFSBands; ++band) {
            SCOPED_TRACE("raster " + std::to_string(raster) + " band " + std::to_string(band));
            const auto mags = harmonics(evaluate(waves->afsTable(false, band), CTLWaves::kAFSSegments, 256));
            // Band i reaches up to SR * 2^((i + 1) / 8 - 10); its partials stay below SR / 2.
            const double fHigh = std::exp2((band + 1) / 8.0 - 10.0);
            const int limit = static_cast<int>(0.5 / fHigh);
            EXPECT_LT(energyAbove(mags, limit), 1e-9);
            EXPECT_GT(mags[1], 0.01);
            for (int h = 2; h <= std::min(limit, 127); ++h)
                if ((h - 1) % (raster + 1) != 0) {
                    ASSERT_LT(mags[h], 1e-5) << h;
                }
        }
    }
}

// Harmonic 127 is written, and only a harmonic at the Nyquist edge fades with the band.
TEST(AdditiveTables, HarmonicOneTwentySevenIsBuilt) {
    auto waves = makeWaves();
    const auto spectrum = flatSpectrum();
    const std::vector<float> all(CTLWaves::kNumHarmonicLevels, 1.0f);
    waves->RecalcAFS_TableA(spectrum.data(), all.data(), 0, 0, 0, 0, 0);
    const auto mags = harmonics(evaluate(waves->afsTable(false, 0), CTLWaves::kAFSSegments, 256));
    EXPECT_GT(mags[126], 1e-3);
    EXPECT_NEAR(mags[127] / mags[126], 1.0, 1e-3);
}

TEST(AdditiveTables, SilentHarmonicsFallBackToTheFundamental) {
    auto waves = makeWaves();
    const auto spectrum = flatSpectrum();
    const std::vector<float> none(CTLWaves::kNumHarmonicLevels, 0.0f);
    waves->RecalcAFS_TableB(spectrum.data(), none.data(), 0, 1, -7 /* a raster below 0 */, 0, 0);
    for (int band = 0; band < CTLWaves::kAFSBands; ++band) {
        const auto mags = harmonics(evaluate(waves->afsTable(true, band), CTLWaves::kAFSSegments, 256));
        EXPECT_NEAR(mags[1], 1.0, 1e-3) << band;
        EXPECT_LT(energyAbove(mags, 1), 1e-9) << band;
    }
    EXPECT_EQ(waves->i808_Wave, 1);
    EXPECT_EQ(waves->i808_PRaster, -7);
    // A band entirely above Nyquist is a plain sine.
    waves->AFSWave(0.6f * SAMPLERATE, 0.7f * SAMPLERATE);
    std::vector<float> cycle(waves->fWaveBuffer, waves->fWaveBuffer + 256);
    EXPECT_LT(energyAbove(harmonics(cycle), 1), 1e-9);
}

TEST(AdditiveTables, SourceRowsFollowTheWaveSetting) {
    auto waves = makeWaves();
    const auto spectrum = flatSpectrum();
    // Only harmonic 2 audible: its row decides the spectrum of every band that can hold it.
    std::vector<float> second(CTLWaves::kNumHarmonicLevels, 0.0f);
    second[2] = 1.0f;
    for (int wave : {0, 1, 2, 3}) {
        waves->RecalcAFS_TableA(spectrum.data(), second.data(), 0, wave, 0, 0, 0);
        std::vector<float> expected(CTLWaves::_sinesAFX[1], CTLWaves::_sinesAFX[1] + 256);
        if (wave == 1) expected.assign(CTLWaves::_walshAFX[1], CTLWaves::_walshAFX[1] + 256);
        if (wave == 2) expected.assign(CTLWaves::_waveletAFX[1], CTLWaves::_waveletAFX[1] + 256);
        if (wave == 3) expected.assign(CTLWaves::_operatorAFX[1], CTLWaves::_operatorAFX[1] + 256);
        const auto got = evaluate(waves->afsTable(false, 0), CTLWaves::kAFSSegments, 256);
        // Normalised: mean removed, peak 1 (taken before the mean).
        double mean = 0.0, peak = 0.0;
        for (float v : expected) mean += v, peak = std::max(peak, std::fabs(static_cast<double>(v)));
        mean /= 256.0;
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR(got[i], (expected[i] - mean) / peak, 2e-5) << wave << " " << i;
    }
}

TEST(AdditiveTables, EnvelopeHoldsOutsideItsRange) {
    auto waves = makeWaves();
    for (int j = 0; j < CTLWaves::kNumSpectrumLevels; ++j) waves->m_faAFSValue[j] = static_cast<float>(j);
    EXPECT_EQ(waves->GetAFSValue(10.0f), 0.0f);
    EXPECT_EQ(waves->GetAFSValue(-3.0f), 0.0f);
    EXPECT_EQ(waves->GetAFSValue(30000.0f), 127.0f);
    EXPECT_NEAR(waves->GetAFSValue(100.0f * std::exp(0.039453821f * 10.5f)), 10.5f, 1e-3f);
}

TEST(Walsh, SequencyOrdered) {
    EXPECT_EQ(CTLWaves::walsh(1, 0.2), 1);
    EXPECT_EQ(CTLWaves::walsh(1, 0.7), -1);
    const double xs[] = {0.1, 0.3, 0.6, 0.9};
    const int want[] = {1, -1, -1, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(CTLWaves::walsh(2, xs[i]), want[i]) << xs[i];
    // Sequency n changes sign n times over the cycle.
    for (unsigned n = 1; n <= 128; ++n) {
        int changes = 0;
        for (int i = 1; i < 256; ++i)
            changes += CTLWaves::walsh(n, i / 256.0) != CTLWaves::walsh(n, (i - 1) / 256.0);
        EXPECT_EQ(changes, static_cast<int>(n)) << n;
    }
}

TEST(WaveDisplay, GetWaveValue) {
    auto waves = makeWaves();
    EXPECT_EQ(waves->getWaveValue(67, 0.3f), 0.0f);
    EXPECT_EQ(waves->getWaveValue(4, 1.25f), waves->getWaveValue(4, 0.25f));
    EXPECT_NEAR(waves->getWaveValue(4, 0.25f), -1.0f, 1e-3f); // the sine, upside down
    EXPECT_EQ(waves->getWaveValue(4, NAN), 0.0f);
}

// A rebuild publishes a new buffer and hands the old one to the retirer, which frees it only
// after the render thread has started two more blocks.
TEST(WaveHandOver, RebuildRetiresTheOldBufferAfterLaterBlocks) {
    zoma::BlockEpoch epoch;
    zoma::Retirer retirer(epoch);
    auto waves = std::make_unique<CTLWaves>();
    waves->setHandOver(&retirer, &epoch);
    waves->InitWTables();
    epoch.advance();
    const float* before = waves->iWTBase[64].load();
    const auto levels = levelsWith({{1, 1.0f}});
    waves->RecalcWave(levels.data(), 155);
    EXPECT_NE(waves->iWTBase[64].load(), before);
    EXPECT_EQ(retirer.pending(), 1u); // the silent wave InitWTables gave the part
    EXPECT_EQ(retirer.collect(), 0u); // a block that started before the swap may still read it
    epoch.advance();
    EXPECT_EQ(retirer.collect(), 0u);
    epoch.advance();
    EXPECT_EQ(retirer.collect(), 1u);
    EXPECT_EQ(retirer.pending(), 0u);
}

} // namespace

namespace {

TEST(FractalSubdivide, FillsACurveInZeroToOne) {
    std::vector<float> a(1000, -7.0f), b(1000, -7.0f);
    CFractalSubdivide(42).apply(a.data(), 0.2f, 0.9f, 1000);
    CFractalSubdivide(42).apply(b.data(), 0.2f, 0.9f, 1000);
    EXPECT_EQ(a, b); // the same seed draws the same curve
    EXPECT_EQ(*std::max_element(a.begin(), a.end()), 1.0f);
    EXPECT_GE(*std::min_element(a.begin(), a.end()), 0.0f);
    std::vector<float> c(1000, -7.0f);
    CFractalSubdivide(43).apply(c.data(), 0.2f, 0.9f, 1000);
    EXPECT_NE(a, c);
    // A curve, not noise: neighbours lie closer together than random values would.
    double step = 0.0;
    for (int i = 1; i < 1000; ++i) step += std::fabs(a[i] - a[i - 1]);
    EXPECT_LT(step / 999.0, 0.1);
}

TEST(FractalSubdivide, SizesAndBoundsOutsideItsRangeDoNothing) {
    std::vector<float> big(65537, 0.25f);
    CFractalSubdivide().apply(big.data(), 0.0f, 1.0f, 65537);
    EXPECT_TRUE(std::all_of(big.begin(), big.end(), [](float v) { return v == 0.25f; }));
    std::vector<float> two = {0.5f, 0.25f};
    CFractalSubdivide().apply(two.data(), 0.0f, 1.0f, 1);
    EXPECT_EQ(two[0], 1.0f); // normalised
    EXPECT_EQ(two[1], 0.25f);
    std::vector<float> three = {0.5f, 0.5f, 0.5f};
    CFractalSubdivide().apply(three.data(), NAN, 1.0f, 3);
    CFractalSubdivide().apply(three.data(), 0.0f, 1.0f, 0);
    EXPECT_EQ(three, (std::vector<float>{0.5f, 0.5f, 0.5f}));
    // The whole range of sizes, under AddressSanitizer: nothing past n is touched.
    for (int n : {2, 3, 17, 4096, 65536}) {
        std::vector<float> buffer(static_cast<std::size_t>(n) + 1, -3.0f);
        CFractalSubdivide(n).apply(buffer.data(), -1.0f, 1.0f, n);
        EXPECT_EQ(buffer[static_cast<std::size_t>(n)], -3.0f) << n;
        for (int i = 0; i < n; ++i) ASSERT_TRUE(buffer[i] >= 0.0f && buffer[i] <= 1.0f) << n << " " << i;
    }
}

} // namespace
