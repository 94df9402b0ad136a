// The factory wavetables: made on first start, read back as the tables they describe, and played
// through a wavetable oscillator of the engine at the pitch of the key.

#include <cmath>
#include <set>

#include "LibraryTestSupport.h"
#include "core/params/VoiceIds.h"
#include "engine/ZomaRecords.h"
#include "engine/library/FactoryWavetables.h"
#include "engine/library/LibraryFiles.h"

using namespace librarytest;
namespace lib = zoma::library;

namespace {

// The module input selector that listens to wavetable oscillator 1.
constexpr int kSelectWavetable1 = 24;
// Ties the plain number to the engine's selector table: if the table is reordered, the build stops
// here instead of the test listening to another module.
static_assert(zoma::kSelectorSlot[kSelectWavetable1] == cWT1_OUT);

class FactoryWavetable : public LibraryTest, public ::testing::WithParamInterface<std::size_t> {};

std::string tableName(const ::testing::TestParamInfo<std::size_t>& info) {
    std::string name = lib::factoryWavetables()[info.param].path;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

} // namespace

// Loads the table through the normal library path, checks its shape, then plays key 69 at the
// start, middle and end of the row, measuring level and pitch each time.
TEST_P(FactoryWavetable, PlaysAtThePitchOfTheKeyAcrossTheRow) {
    const lib::FactoryWavetable& info = lib::factoryWavetables()[GetParam()];
    // The start writes the factory tables into the library, so it has to come before
    // loadWavetable(), which reads the file by its relative path.
    engine->initAfterFirstStart();
    CEngineZOMA& z = engine->m_ZOMA;
    z.newInstrument();
    z.currentTimbre = 0;
    ASSERT_TRUE(engine->loadWavetable(0, info.path)) << info.path;
    const CWavetable& table = z.wavetable[z.editedPart()];
    EXPECT_EQ(table.cycleSize, info.cycle);
    EXPECT_EQ(table.numWT, info.waves);
    EXPECT_EQ(engine->wavetablePath[0][0], info.path);

    // The amplifier input listens to wavetable oscillator 1 directly, so level and pitch below are
    // those of the table.
    engine->setValue(zoma::params::kAmpInput, static_cast<float>(kSelectWavetable1));
    constexpr double kRate = 44100.0;
    // Skips the first 0.1 s, where the note is still starting, and then measures 8192 frames,
    // about 82 periods of 440 Hz.
    constexpr int kSettle = 4410, kMeasure = 8192;
    for (float position : {0.0f, 0.5f, 1.0f}) {
        engine->setValue(zoma::params::kWt1Position, position);
        engine->noteOn(0, 69, 100);
        const std::vector<float> left = renderLeft(kSettle + kMeasure + 4096);
        engine->noteOff(0, 69, 0);
        renderLeft(44100); // the release dies away before the next note

        double sum = 0.0, peak = 0.0;
        for (int i = kSettle; i < kSettle + kMeasure; ++i) {
            ASSERT_TRUE(std::isfinite(left[i]));
            sum += static_cast<double>(left[i]) * left[i];
            peak = std::max(peak, std::fabs(static_cast<double>(left[i])));
        }
        EXPECT_GT(std::sqrt(sum / kMeasure), 0.02) << info.path << " at " << position;
        EXPECT_LT(peak, 1.0) << info.path << " at " << position;
        // MIDI key 69 is A4, 440 Hz. The tolerance of 0.5 Hz is about 2 cents, so a table read
        // with a wrong cycle size, which shifts the pitch by whole ratios, fails clearly.
        EXPECT_NEAR(autocorrelationPitch(left, kSettle, kMeasure, kRate), 440.0, 0.5)
            << info.path << " at " << position;
    }
}

INSTANTIATE_TEST_SUITE_P(Library, FactoryWavetable,
                         ::testing::Range<std::size_t>(0, lib::factoryWavetables().size()), tableName);

TEST(FactoryWavetables, EveryTableIsTheSameBytesEveryTimeAndKeepsItsFundamental) {
    std::set<std::string> paths;
    for (std::size_t i = 0; i < lib::factoryWavetables().size(); ++i) {
        const lib::FactoryWavetable& info = lib::factoryWavetables()[i];
        EXPECT_TRUE(paths.insert(info.path).second) << "two tables at " << info.path;
        EXPECT_FALSE(lib::startsWithNoCase(info.path, "AKWF"));
        // The folder says the cycle size, or there is none and the cycle is the default.
        const unsigned fromPath = CWavetable::cycleSizeFromPath(info.path);
        // cycleSizeFromPath() gives 0 when the folder names no size, and 2048 then applies. The
        // table's own record must agree, since a loader that has only the path would otherwise cut
        // the file in the wrong places.
        EXPECT_EQ(fromPath == 0 ? 2048u : fromPath, info.cycle) << info.path;

        const std::vector<float> a = lib::makeFactoryWavetable(i), b = lib::makeFactoryWavetable(i);
        // The slices below run to waves * cycle, so a shorter table has to end the test here,
        // before an iterator passes the end.
        ASSERT_EQ(a.size(), static_cast<std::size_t>(info.cycle) * info.waves);
        EXPECT_EQ(lib::floatWavFile(a), lib::floatWavFile(b)) << info.path;
        for (unsigned w = 0; w < info.waves; ++w) {
            // Wave w covers the samples from w * cycle up to, but not including, (w + 1) * cycle:
            // with a cycle of 256, wave 3 is 768 to 1023.
            const std::vector<float> cycle(a.begin() + static_cast<std::ptrdiff_t>(w) * info.cycle,
                                           a.begin() + static_cast<std::ptrdiff_t>(w + 1) * info.cycle);
            const std::vector<double> mags = tabletest::harmonics(cycle);
            double energy = 0.0, peak = 0.0;
            // Starts at 1 because bin 0 is the constant offset, which has a check of its own and
            // must not count as sound.
            for (std::size_t h = 1; h < mags.size(); ++h) energy += mags[h] * mags[h];
            for (float v : cycle) peak = std::max(peak, std::fabs(static_cast<double>(v)));
            // The fundamental must carry at least 19 % of the energy, an amplitude of about 0.44
            // of the whole, so that the pitch stays clear in each wave of the row.
            EXPECT_GE(mags[1] * mags[1], 0.19 * energy) << info.path << " wave " << w;
            EXPECT_LT(mags[0], 1e-4) << info.path << " wave " << w; // no offset
            EXPECT_NEAR(peak, 0.9, 1e-4) << info.path << " wave " << w;
            // Band-limited to the cycle: nothing at the Nyquist bin of the cycle.
            EXPECT_LT(mags.back(), 1e-4) << info.path << " wave " << w;
        }
    }
}
