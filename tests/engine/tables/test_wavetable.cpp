/*
 * Checks how CWavetable turns wav files into waves with low-passed copies and reads them back by
 * phase and position. The tests write small files into a test folder, load them with a cycle size,
 * and compare getInterpolatedSample and getWaveValue with values worked out by hand. Further tests
 * feed in damaged, short, missing or non-regular files and expect a refusal that keeps the
 * previous table, or a table cut to whole waves. The threaded test calls setHandOver before
 * rendering starts, so that replaced tables pass through the retirer while another thread may
 * still be reading them.
 */
#include "engine/dsp/CWavetable.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TableTestUtil.h"
#include "platform/Paths.h"
#include "platform/Retirer.h"

namespace {

namespace fs = std::filesystem;
using tabletest::harmonics;
using tabletest::writeWav;

// 2^25 - 1, the largest phase, as one cycle spans 25 bits. It bounds the phase sweeps and is also
// the wrap mask in the render thread, which works because it is one less than a power of two.
constexpr unsigned kPhaseMax = 0x1ffffffu;

class Wavetable : public ::testing::Test {
protected:
    // Must stay above dir: members initialise in declaration order, and dir is built from home.
    tabletest::ZomaHome home;
    fs::path dir = home.folder("Zoma/wavetables");

    // `waves` waves of `cycle` samples, wave j filled by f(j, s).
    template <typename F> static std::vector<float> row(int waves, int cycle, F f) {
        std::vector<float> out(static_cast<std::size_t>(waves) * cycle);
        // Waves lie one after another, so sample s of wave j sits at j * cycle + s; wave 2 of a
        // 256 cycle starts at sample 512.
        for (int j = 0; j < waves; ++j)
            for (int s = 0; s < cycle; ++s) out[static_cast<std::size_t>(j) * cycle + s] = f(j, s);
        return out;
    }
    // Wave j is the constant j / 16: any interpolation in phase leaves it, positions blend it.
    fs::path constantWaves(const std::string& name, int waves, int cycle) {
        // Sixteenths are exact in a float, so reading one wave by itself can be compared without a
        // tolerance. The last argument is the channel count.
        return writeWav(dir / name, row(waves, cycle, [](int j, int) { return j / 16.0f; }), 1);
    }
    // Phase of sample s (plus a fraction) of a cycle of 2^ld samples.
    static unsigned phaseAt(unsigned ld, double s) { return static_cast<unsigned>(s * (1u << (25 - ld))); }
};

TEST_F(Wavetable, CycleSizeAndWaveCount) {
    // A constant file makes the expected sample 0.25 whatever the cycle, position or mip level, so
    // the cases differ in geometry alone. 5000 is deliberately not a multiple of the larger
    // cycles: 5000 / 256 is 19.5, which gives 19 waves.
    const fs::path file = writeWav(dir / "five.wav", std::vector<float>(5000, 0.25f), 1);
    const struct {
        unsigned size, cycle, levels, waves;
    } cases[] = {
        {0, 2048, 21, 2},    // 5000 frames: 2 waves, the last 904 frames ignored
        {3000, 2048, 21, 2}, // rounded down to a power of two
        {256, 256, 15, 19},  {64, 64, 11, 78}, {2, 2, 1, 1024}, // a single level; 2500 waves cut to 1024
        {1, 1, 1, 1024},
    };
    // The expected level counts follow 2 * log2(cycle) - 1, two levels per octave: 2048 gives 21,
    // 64 gives 11, 2 gives 1. A cycle of 1 would give -1 by that rule and is held at 1.
    for (const auto& c : cases) {
        CWavetable table;
        ASSERT_TRUE(table.load(file.c_str(), c.size)) << c.size;
        EXPECT_EQ(table.cycleSize, c.cycle) << c.size;
        EXPECT_EQ(table.maskCycleSize, c.cycle - 1);
        EXPECT_EQ(table.numMipMap, c.levels) << c.size;
        EXPECT_EQ(table.numWT, c.waves) << c.size;
        EXPECT_EQ(table.m_iNumFrames, 5000);
        EXPECT_TRUE(table.isLoaded());
        // The increment selects the mip level, so the sweep runs from a standing phase to the
        // largest 32-bit value. The exact comparison requires the low-pass to leave a constant
        // untouched.
        for (unsigned increment : {0u, 0x10000u, 0x1000000u, 0xffffffffu})
            EXPECT_EQ(table.getInterpolatedSample(increment, 0x1234567u, 0.7f, true), 0.25f) << c.size;
    }
    CWavetable table;
    ASSERT_TRUE(table.load(file.c_str(), 0));
    EXPECT_EQ(table.getWaveValue(1u, 0.5f), 0.25f);
    EXPECT_EQ(table.getWaveValue(2u, 0.1f), 0.0f); // past the kept waves, though inside the file
    // With an explicit wave index a negative x reads as silence, not as the first sample.
    EXPECT_EQ(table.getWaveValue(0u, -0.5f), 0.0f);
    // 5000 frames would hold one wave of 4096, so 4097 is refused for its size and not for lack of
    // data.
    EXPECT_FALSE(table.load(file.c_str(), 4097));
    EXPECT_FALSE(table.load(nullptr, 0));
    // Both refused loads must leave the 2048 geometry of the earlier one in place.
    EXPECT_EQ(table.cycleSize, 2048u);
}

// A folder counts when its name is "table" in either case followed by nothing but a number, and
// the number is an acceptable cycle; otherwise the result is 0, which load takes as a request for
// 2048.
TEST_F(Wavetable, TableFoldersSetTheCycleSize) {
    const struct {
        const char* folder;
        unsigned size;
    } cases[] = {{"table256", 256}, {"Table2048", 2048}, {"TABLE64", 64}, {"table32", 0},   {"table5000", 0},
                 {"tables", 0},     {"table", 0},        {"table12x", 0}, {"mytable256", 0}};
    for (const auto& c : cases) {
        // 4096 samples are enough for two waves at the default cycle, so the folders that give 0
        // still load.
        const fs::path file = writeWav(home.folder(std::string("Zoma/wavetables/") + c.folder) / "w.wav",
                                       std::vector<float>(4096, 0.5f), 1);
        EXPECT_EQ(CWavetable::cycleSizeFromPath(file), c.size) << c.folder;
        CWavetable table;
        ASSERT_TRUE(table.load(file.c_str(), CWavetable::cycleSizeFromPath(file))) << c.folder;
        EXPECT_EQ(table.cycleSize, c.size == 0 ? 2048u : c.size) << c.folder;
    }
    // The first component that qualifies decides.
    EXPECT_EQ(CWavetable::cycleSizeFromPath("/x/table128/table512/w.wav"), 128u);
    // "tableau" starts like a table folder but has no number, so the search goes on to the next
    // component instead of stopping with 0.
    EXPECT_EQ(CWavetable::cycleSizeFromPath("/x/tableau/table512/w.wav"), 512u);
}

// Wave j holds j / 2048, exact in a float, so the value read back identifies the wave. Wave 1024
// would read 0.5 if it had been kept; 0 shows that the cut is real and not just a smaller count.
TEST_F(Wavetable, MoreThan1024WavesAreCut) {
    const fs::path file =
        writeWav(dir / "long.wav", row(1030, 64, [](int j, int) { return j / 2048.0f; }), 1);
    CWavetable table;
    ASSERT_TRUE(table.load(file.c_str(), 64));
    EXPECT_EQ(table.numWT, 1024u);
    EXPECT_EQ(table.getWaveValue(1023u, 0.0f), 1023 / 2048.0f);
    EXPECT_EQ(table.getWaveValue(1024u, 0.0f), 0.0f);
}

TEST_F(Wavetable, PositionsBlendNeighbouringWaves) {
    CWavetable table;
    // Eight waves make position 1 land on wave 7, so the blend runs over position * 7. Position
    // 0.3 gives 2.1: nine tenths of wave 2 plus one tenth of wave 3, or 2.1 / 16.
    ASSERT_TRUE(table.load(constantWaves("eight.wav", 8, 256).c_str(), 256));
    for (float pos : {0.0f, 0.3f, 0.5f, 0.99f, 1.0f})
        EXPECT_NEAR(table.getInterpolatedSample(0, 12345, pos, true), pos * 7.0f / 16.0f, 1e-6f) << pos;
    // Left by the last read of the loop, at position 1.0, whose last argument is true.
    EXPECT_EQ(table.visibleWT, 7u);
    EXPECT_EQ(table.getInterpolatedSample(0, 0, -3.0f, false), 0.0f);                 // clamped to 0
    EXPECT_NEAR(table.getInterpolatedSample(0, 0, 8.0f, false), 7.0f / 16.0f, 1e-6f); // clamped to 1
    // NaN compares false with both ends of the range, so a plain pair of comparisons would let it
    // through to the wave index; it has to end up at position 0.
    EXPECT_EQ(table.getInterpolatedSample(0, 0, NAN, false), 0.0f);

    // Stepped: position * 8 rounded down to an even wave; 0.99 gives wave 7, played as 6.
    table.interpolate = false;
    // 0.99 * 8 is 7.92, cut to wave 7 and then to the even wave 6. Stepped play scales by the wave
    // count 8, while blending scales by 7.
    EXPECT_EQ(table.getInterpolatedSample(0, 0, 0.99f, true), 6.0f / 16.0f);
    EXPECT_FLOAT_EQ(table.visiblePOS, 6.0f / 8.0f);
    EXPECT_EQ(table.visibleWT, 5u); // (7 * 6 / 8) + 0.5
    // 0.4 * 8 is 3.2, cut to 3 and then to the even wave 2.
    EXPECT_EQ(table.getInterpolatedSample(0, 0, 0.4f, false), 2.0f / 16.0f);
}

TEST_F(Wavetable, PhaseInterpolatesBetweenSamplesAndWraps) {
    // A ramp 0, 1, .., 255 (scaled); between the last sample and the first the line runs back to 0.
    const fs::path file = writeWav(dir / "ramp.wav", row(1, 256, [](int, int s) { return s / 256.0f; }), 1);
    CWavetable table;
    ASSERT_TRUE(table.load(file.c_str(), 256));
    table.antialias = false;
    // A cycle of 256 gives 2^17 phase units per sample, so 10.25 becomes 1343488. The low 17 bits
    // hold the quarter, which blends samples 10 and 11.
    EXPECT_NEAR(table.getInterpolatedSample(0, phaseAt(8, 10.25), 0.0f, false), 10.25f / 256.0f, 1e-6f);
    // Halfway between sample 255 and sample 0 of the same wave, so the neighbour index must wrap
    // by the cycle mask. Reading on past the last sample would leave the wave.
    EXPECT_NEAR(table.getInterpolatedSample(0, phaseAt(8, 255.5), 0.0f, false), 0.5f * 255.0f / 256.0f,
                1e-6f);
    // Phase bits above 25 are ignored.
    EXPECT_EQ(table.getInterpolatedSample(0, phaseAt(8, 10.25) | 0x4000000u, 0.0f, false),
              table.getInterpolatedSample(0, phaseAt(8, 10.25), 0.0f, false));
}

TEST_F(Wavetable, QuantisationAndWindow) {
    const fs::path file =
        writeWav(dir / "sine.wav",
                 row(2, 512, [](int, int s) { return 0.9f * std::sin(2 * 3.14159265f * s / 512); }), 1);
    CWavetable table;
    ASSERT_TRUE(table.load(file.c_str(), 512));
    // quval is the number of steps per unit, so 128 puts the output on multiples of 1 / 128.
    table.quval = 128.0f;
    // The stride is odd and so shares no factor with the power-of-two cycle: the 336 phases fall
    // at varied fractions between samples, not on a few repeated ones.
    for (unsigned p = 0; p < kPhaseMax; p += 99991) {
        const float v = table.getInterpolatedSample(1000, p, 0.5f, false);
        ASSERT_FLOAT_EQ(v * 128.0f, std::round(v * 128.0f)) << p;
    }
    // Halves round away from zero.
    CWavetable halves;
    // Both constants are exactly half a step. Rounding halves to even would turn them into 0;
    // rounding away from zero gives one whole step up or down.
    ASSERT_TRUE(
        halves.load(writeWav(dir / "half.wav",
                             row(2, 64, [](int j, int) { return j == 0 ? 0.5f / 128 : -0.5f / 128; }), 1)
                        .c_str(),
                    64));
    halves.quval = 128.0f;
    EXPECT_EQ(halves.getInterpolatedSample(0, 0, 0.0f, false), 1.0f / 128);
    EXPECT_EQ(halves.getInterpolatedSample(0, 0, 1.0f, false), -1.0f / 128);

    // Zero switches the rounding off, which the 1e-5 tolerance below depends on: steps of 1 / 128
    // would be far too coarse.
    table.quval = 0.0f;
    table.windowed = true;
    // The window gain is sin^2(pi * s / 512). At s = 128 it is 0.5, so the sine peak of 0.9 reads
    // 0.45; at 256 the gain is 1 but the sine itself is zero.
    for (double s : {0.0, 128.0, 256.0, 384.0}) {
        const float plain = 0.9f * static_cast<float>(std::sin(2 * std::numbers::pi * s / 512));
        const float g = static_cast<float>(std::pow(std::sin(std::numbers::pi * s / 512), 2));
        EXPECT_NEAR(table.getInterpolatedSample(0, phaseAt(9, s), 0.0f, false), plain * g, 1e-5f) << s;
    }
}

TEST_F(Wavetable, UnloadedReadsSilenceAndDisplayChanges) {
    CWavetable table;
    // A marker value: a read without a table returns before it touches the display fields, even
    // with the last argument true.
    table.visibleWT = 3;
    EXPECT_EQ(table.getInterpolatedSample(1000, 1234, 0.5f, true), 0.0f);
    EXPECT_EQ(table.visibleWT, 3u);
    EXPECT_EQ(table.getWaveValue(0.5f), 0.0f);
    // hasChanged reports and clears in one call, so the second call is false until something
    // changes again. A new table reports a change even before its first read.
    EXPECT_TRUE(table.hasChanged());
    EXPECT_FALSE(table.hasChanged());
    ASSERT_TRUE(table.load(constantWaves("four.wav", 4, 64).c_str(), 64));
    EXPECT_TRUE(table.hasChanged()); // a fresh load
    EXPECT_FALSE(table.hasChanged());
    // With four waves, position 1 selects wave 3. getWaveValue with a single argument then reads
    // that displayed wave at x, so 3 / 16 is expected below.
    table.setVisibleWT(1.0f);
    EXPECT_EQ(table.visibleWT, 3u);
    EXPECT_TRUE(table.hasChanged());
    EXPECT_FALSE(table.hasChanged());
    EXPECT_NEAR(table.getWaveValue(0.5f), 3.0f / 16.0f, 1e-6f);
    table.setVisibleWT(0.5f);
    // Position 0.5 * 3 is 1.5, halfway between waves 1 and 2.
    EXPECT_NEAR(table.getWaveValue(0.5f), 1.5f / 16.0f, 1e-6f);
    table.interpolate = false;
    // Stepped: 0.5 * 4 is 2, already even, so wave 2 is read unblended.
    EXPECT_NEAR(table.getWaveValue(0.5f), 2.0f / 16.0f, 1e-6f);
    EXPECT_EQ(table.getWaveValue(7.0f), table.getWaveValue(0.99f)); // x held inside the cycle
}

// Level L keeps the harmonics up to cycle / 2 * 0.7071^(L - 1) at unity gain and nothing above.
TEST_F(Wavetable, MipLevelsAreLowPassedCopies) {
    constexpr int cycle = 256;
    const fs::path file =
        writeWav(dir / "saw.wav",
                 row(3, cycle, [](int j, int s) { return (j + 1) * 0.2f * (1.0f - 2.0f * s / cycle); }), 1);
    CWavetable table;
    ASSERT_TRUE(table.load(file.c_str(), cycle));
    const CWavetable::Table* t = table.table();
    ASSERT_NE(t, nullptr);
    // Samples are stored by level, then wave, then position in the cycle, so this is wave 1 of
    // level 0, the unfiltered reference.
    const auto full =
        harmonics(std::vector<float>(t->m_Samples.get() + cycle, t->m_Samples.get() + 2 * cycle));
    for (unsigned L = 1; L < t->numMipMap; ++L) {
        const float* wave = t->m_Samples.get() + L * cycle * 3 + cycle; // wave 1 of level L
        const auto mags = harmonics(std::vector<float>(wave, wave + cycle));
        // Level 2 of a 256 cycle keeps harmonics up to 90.5. At level 3 the constant squared is
        // just under one half, so the edge is slightly below 64 and harmonic 64 must already be
        // gone.
        const double edge = cycle * 0.5 * std::pow(0.70710677, L - 1.0);
        for (int k = 1; k <= cycle / 2; ++k) {
            // Harmonic cycle / 2 is left out of the pass band. At level 1 it meets neither branch
            // and goes unchecked; above that it must be removed.
            if (k <= edge && k < cycle / 2) {
                ASSERT_NEAR(mags[k], full[k], 1e-5) << "level " << L << " harmonic " << k;
            } else if (L > 1) {
                ASSERT_LT(mags[k], 1e-5) << "level " << L << " harmonic " << k;
            }
        }
    }
}

TEST_F(Wavetable, MipMapTableAndItsBounds) {
    CWavetable::Table t;
    t.cycleSize = 2048;
    t.ldCycleSize = 11;
    t.numWT = 2;
    t.numMipMap = 21;
    // Reads the geometry fields, so they have to be filled in first.
    CWavetable::setMipMapTable(t);
    // Floats in one level: cycle times waves. The map stores offsets into the sample array, not
    // level numbers, so level 20 is stored as 20 * 4096 = 81920.
    const unsigned S = 2048 * 2;
    const struct {
        unsigned index, level;
    } cases[] = {{0, 0}, {2, 0},  {3, 1},     {4, 2},     {5, 3},    {6, 4},
                 {7, 4}, {10, 6}, {1023, 19}, {1024, 20}, {4095, 20}};
    for (const auto& c : cases) EXPECT_EQ(t.iMMTOffset[c.index], c.level * S) << c.index;

    // A cycle of 2 has a single level: every entry stays on it.
    CWavetable::Table tiny;
    tiny.cycleSize = 2;
    tiny.ldCycleSize = 1;
    tiny.numWT = 5;
    tiny.numMipMap = 1;
    CWavetable::setMipMapTable(tiny);
    // With one level, an entry other than 0 would point past the end of the samples.
    for (unsigned i = 0; i < CWavetable::kMipMapEntries; ++i) ASSERT_EQ(tiny.iMMTOffset[i], 0u) << i;
}

// Increments past the map (a 4096 cycle near Nyquist, or a rate below 44100) read the top level.
TEST_F(Wavetable, FastIncrementsStayInsideTheMap) {
    const fs::path file =
        writeWav(dir / "big.wav", row(2, 4096, [](int, int s) { return s < 2048 ? 0.5f : -0.5f; }), 1);
    CWavetable table;
    ASSERT_TRUE(table.load(file.c_str(), 4096));
    const CWavetable::Table* t = table.table();
    // Start of the top level, whose first wave is the one played at position 0. Widening first
    // keeps the product out of 32-bit arithmetic.
    const float* top = t->m_Samples.get() + static_cast<std::size_t>(t->numMipMap - 1) * 4096 * 2;
    for (unsigned increment : {0x01000000u, 0x02000000u, 0xffffffffu}) {
        const float v = table.getInterpolatedSample(increment, phaseAt(12, 1000.0), 0.0f, false);
        // Phase 1000.0 falls exactly on a sample, so no neighbour is mixed in and the stored value
        // comes back unchanged.
        EXPECT_FLOAT_EQ(v, top[1000]) << increment;
    }
}

TEST_F(Wavetable, FftLowpassKeepsThePassBand) {
    // No file is loaded: the filter works on the buffers it is given.
    CWavetable table;
    std::vector<float> in(64), out(64);
    for (int s = 0; s < 64; ++s)
        in[s] =
            0.3f + std::sin(2 * 3.14159265f * 3 * s / 64) + 0.5f * std::sin(2 * 3.14159265f * 20 * s / 64);
    // The cut-off is a fraction of the cycle: 0.1 * 64 = 6.4. The constant 0.3 and harmonic 3
    // stay, and harmonic 20 goes.
    table.fft_lowpass(0.1f, in.data(), 64, out.data()); // keeps harmonics up to 6.4
    for (int s = 0; s < 64; ++s)
        EXPECT_NEAR(out[s], 0.3f + std::sin(2 * 3.14159265f * 3 * s / 64), 1e-5f) << s;
}

// Whatever a folder holds, a load either succeeds or returns false and leaves the previous
// table (and its settings) playing.
TEST_F(Wavetable, BadFilesLeaveThePreviousTable) {
    CWavetable table;
    ASSERT_TRUE(table.load(constantWaves("good.wav", 4, 128).c_str(), 128));
    const CWavetable::Table* good = table.table();
    const float before = table.getInterpolatedSample(500, 777, 0.5f, false);

    // 100 samples are less than one cycle at both sizes tried, 2048 and 128; a partial wave is not
    // padded out.
    const fs::path shortFile = writeWav(dir / "short.wav", std::vector<float>(100, 0.1f), 1);
    const fs::path text = dir / "notes.wav";
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // load opens it.
    std::ofstream(text) << "these are not samples";
    const fs::path empty = dir / "empty.wav";
    std::ofstream{empty};
    const fs::path folder = home.folder("Zoma/wavetables/folder.wav");
    const fs::path missing = dir / "missing.wav";
    const struct {
        const fs::path& path;
        unsigned size;
    } cases[] = {{shortFile, 2048}, {text, 0}, {empty, 0}, {folder, 0}, {missing, 0}, {shortFile, 128}};
    for (const auto& c : cases) {
        EXPECT_FALSE(table.load(c.path.c_str(), c.size)) << c.path;
        // The same pointer shows that nothing was swapped out and rebuilt; the exact sample
        // comparison shows that settings and data still belong together.
        EXPECT_EQ(table.table(), good);
        EXPECT_TRUE(table.isLoaded());
        EXPECT_EQ(table.cycleSize, 128u);
        EXPECT_EQ(table.numWT, 4u);
        EXPECT_EQ(table.getInterpolatedSample(500, 777, 0.5f, false), before);
    }
}

// Several channels are mixed down, not read as interleaved frames.
TEST_F(Wavetable, MultiChannelFilesAreMixed) {
    constexpr int cycle = 64, waves = 3, channels = 3;
    std::vector<float> frames(static_cast<std::size_t>(cycle) * waves * channels);
    // The first and third channels add up to 0.3, so the average depends on the frame number and
    // tells frames apart.
    for (int f = 0; f < cycle * waves; ++f) {
        frames[f * channels + 0] = 0.6f;
        frames[f * channels + 1] = f / 1000.0f;
        frames[f * channels + 2] = -0.3f;
    }
    CWavetable table;
    ASSERT_TRUE(table.load(writeWav(dir / "three.wav", frames, channels).c_str(), cycle));
    // Read as mono, the 576 samples would make 9 waves of 64.
    EXPECT_EQ(table.numWT, 3u);
    EXPECT_EQ(table.m_iNumChannels, 3);
    for (int wave = 0; wave < waves; ++wave)
        for (float x : {0.0f, 0.5f}) {
            // Wave 1 at x = 0.5 is frame 64 + 32 = 96, so the mix is (0.3 + 0.096) / 3 = 0.132.
            const int f = wave * cycle + static_cast<int>(x * cycle);
            EXPECT_NEAR(table.getWaveValue(static_cast<unsigned>(wave), x), (0.3f + f / 1000.0f) / 3.0f,
                        1e-6f);
        }
}

// Non-finite and absurd sample values never reach a voice.
TEST_F(Wavetable, HostileSampleValuesAreTamed) {
    std::vector<float> frames(128, 0.5f);
    // One NaN or infinity would spread through the transform into whole low-passed waves, so the
    // values have to be replaced before the mip levels are built.
    frames[1] = NAN;
    frames[2] = INFINITY;
    frames[3] = -1e30f;
    CWavetable table;
    ASSERT_TRUE(table.load(writeWav(dir / "wild.wav", frames, 1).c_str(), 64));
    EXPECT_EQ(table.getWaveValue(0u, 1.0f / 64), 0.0f);
    EXPECT_EQ(table.getWaveValue(0u, 2.0f / 64), 0.0f);
    // Finite but huge values are limited to 16 in size, not zeroed.
    EXPECT_EQ(table.getWaveValue(0u, 3.0f / 64), -16.0f);
    // A stride of 65537 gives 512 phases, and position 0.5 blends the wild first wave with the
    // plain second one.
    for (unsigned p = 0; p < kPhaseMax; p += 65537)
        for (unsigned increment : {0u, 0x40000u, 0x400000u})
            ASSERT_TRUE(std::isfinite(table.getInterpolatedSample(increment, p, 0.5f, false)));
}

// A file cut short (its header promises more frames than follow) keeps the whole waves that arrived.
TEST_F(Wavetable, TruncatedFileKeepsWholeWaves) {
    const fs::path file = writeWav(dir / "cut.wav", row(4, 256, [](int j, int) { return j / 8.0f; }), 1);
    const auto full = fs::file_size(file);
    // At four bytes a sample, 356 of the 1024 frames go. The 668 left are two waves of 256 and 156
    // spare frames, which are dropped.
    fs::resize_file(file, full - 4 * (256 + 100)); // wave 3 and part of wave 2 are gone
    CWavetable table;
    ASSERT_TRUE(table.load(file.c_str(), 256));
    EXPECT_EQ(table.numWT, 2u);
    EXPECT_EQ(table.getWaveValue(1u, 0.5f), 1 / 8.0f);
}

// A header with sizes whose products overflow 32 bits (2^31 frames of 1024 channels) over a few
// bytes of data: refused or cut to what is there, never read past.
TEST_F(Wavetable, LyingHeaderIsSafe) {
    // Bytes go out lowest first, as RIFF requires, whatever the byte order of the machine.
    auto put32 = [](std::string& s, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto put16 = [](std::string& s, std::uint16_t v) {
        s.push_back(static_cast<char>(v & 0xff));
        s.push_back(static_cast<char>(v >> 8));
    };
    for (std::uint16_t channels : {1, 1024}) {
        std::string wav = "RIFF";
        put32(wav, 0xfffffff0u);
        wav += "WAVEfmt ";
        put32(wav, 16);
        put16(wav, 3); // IEEE float
        put16(wav, channels);
        put32(wav, 44100);
        put32(wav, 44100u * 4u * channels);
        put16(wav, static_cast<std::uint16_t>(4 * channels));
        put16(wav, 32);
        wav += "data";
        put32(wav, 0xfffffff0u);
        // 16384 bytes are 4096 floats, while the data size above claims almost 4 GiB.
        wav.append(4096 * 4, '\0');
        const fs::path file = dir / ("liar" + std::to_string(channels) + ".wav");
        std::ofstream(file, std::ios::binary) << wav;
        CWavetable table;
        const bool loaded = table.load(file.c_str(), 64);
        if (loaded) {
            // In mono at most 64 waves can come from the 4096 values. With 1024 channels there are
            // just 4 frames, less than one wave, so a load that reports even one wave fails here.
            EXPECT_LE(static_cast<std::uint64_t>(table.numWT) * 64 * channels, 4096u);
            // The data is all zero, so a sample other than 0 came from beyond it.
            for (unsigned w = 0; w < table.numWT; ++w) EXPECT_EQ(table.getWaveValue(w, 0.5f), 0.0f);
        }
    }
}

// A render thread plays the table while the main thread loads new ones and frees the old ones
// through the retirer; under AddressSanitizer a read of a freed table would fail here.
TEST_F(Wavetable, LoadsWhileRenderingNeverFreeATableInUse) {
    const fs::path a = constantWaves("a.wav", 8, 256);
    // The tables differ in cycle, wave count and sign, so mixing the sizes of one with the samples
    // of the other would leave its bounds.
    const fs::path b = writeWav(dir / "b.wav", row(16, 512, [](int j, int) { return -j / 32.0f; }), 1);
    // Order matters: locals are destroyed in reverse, so the table goes before the retirer it
    // hands over to, and the retirer before the epoch it refers to.
    zoma::BlockEpoch epoch;
    zoma::Retirer retirer(epoch);
    CWavetable table;
    table.setHandOver(&retirer, &epoch);
    ASSERT_TRUE(table.load(a.c_str(), 256));

    std::atomic<bool> stop{false};
    std::atomic<long> bad{0};
    std::thread render([&] {
        unsigned phase = 0;
        while (!stop.load()) {
            // Marks a block boundary, which tells the retirer that reads from the block before are
            // over. The 32 reads below belong to one block.
            epoch.advance(); // one block
            for (int i = 0; i < 32; ++i) {
                phase = (phase + 70001) & kPhaseMax;
                const float v = table.getInterpolatedSample(phase >> 4, phase, (i % 8) / 7.0f, true);
                // Written as a negated range test so that NaN, which fails both comparisons,
                // counts as bad too.
                if (!(v >= -1.0f && v <= 1.0f)) bad.fetch_add(1);
            }
        }
    });
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(table.load((i % 2 == 0 ? b : a).c_str(), i % 2 == 0 ? 512 : 256));
        if (i % 10 == 0) {
            // A failed load in the middle of playback must not disturb the table being read.
            EXPECT_FALSE(table.load((dir / "missing.wav").c_str(), 0));
        }
        retirer.collect();
    }
    stop = true;
    // Joined before the counter is checked and before collectAll, so no reader is left when the
    // remaining tables are freed.
    render.join();
    EXPECT_EQ(bad.load(), 0);
    retirer.collectAll();
}

} // namespace

namespace {

// A FIFO named as a wavetable (a stored path, or a file in the wavetables folder) is refused at
// once: the load never waits for a writer.
TEST(WavetableFile, AFifoIsRefusedWithoutWaiting) {
    // The process id keeps test runs that go on at the same time apart.
    const fs::path dir = fs::temp_directory_path() / ("zoma-wavetable-fifo-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path fifo = dir / "table.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto table = std::make_unique<CWavetable>();
    std::atomic<bool> done{false};
    // Starts true, so the final check passes only if load really returned false. It needs no
    // atomic, as it is read after the join.
    bool loaded = true;
    std::thread loader([&] {
        loaded = table->load(fifo.c_str(), 0);
        done = true;
    });
    // Waits at most 1000 * 10 ms, ten seconds, and leaves as soon as the load is done.
    for (int waited = 0; waited < 1000 && !done; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Taken before the reader is released below, since a load freed that way would otherwise look
    // like one that returned by itself.
    const bool returned = done;
    if (!returned) {
        // Let a blocked reader go, so the test ends and reports.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing fails when nobody is reading, hence the check. Closing
        // the writer gives the blocked reader an end of file.
        if (writer >= 0) ::close(writer);
    }
    loader.join();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    EXPECT_TRUE(returned) << "the load waited on a FIFO";
    EXPECT_FALSE(loaded);
}

} // namespace
