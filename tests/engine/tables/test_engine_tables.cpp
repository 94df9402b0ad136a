#include <vector>

#include "TableTestUtil.h"
#include "engine/EngineFixture.h"
#include "core/dsp/CTLParameter.h"

namespace {

// The voice engine publishes the conversion tables of the current rate at start and at every
// rate change.
TEST_F(EngineTest, VoiceEngineBuildsTheConversionTables) {
    EXPECT_DOUBLE_EQ(TLParameter.tablesRate(), 44100.0);
    EXPECT_NEAR(CTLBase::Lookup(TLParameter.tables().FrqLogtoIncr, 0.5f), 65536.0f, 0.05f);
    zoma::setSampleRate(96000.0f);
    engine->m_ZOMA.updateSamplerate();
    EXPECT_DOUBLE_EQ(TLParameter.tablesRate(), 96000.0);
    EXPECT_NEAR(CTLBase::Lookup(TLParameter.tables().FrqLogtoIncr, 0.5f), 65536.0f * 44100.0f / 96000.0f,
                0.05f);
    render(256, {64});
}

// Rebuilt waves and loaded wavetables go to the engine's retirer and are freed once the render
// thread has moved on by two blocks.
TEST_F(EngineTest, ReplacedTablesAreFreedAfterLaterBlocks) {
    CEngineZOMA& z = engine->m_ZOMA;
    for (const sPart& part : z.p)
        for (int slot = 0; slot < CTLWaves::kNumSlots; ++slot)
            ASSERT_NE(part.TLWaves.iWTBase[slot].load(), nullptr);
    z.m_TableRetirer.collect();
    const std::size_t before = z.m_TableRetirer.pending();

    std::vector<float> levels(CTLWaves::kNumHarmonicLevels, 0.5f);
    z.p[2].TLWaves.RecalcWave(levels.data(), 163);
    tabletest::ZomaHome home;
    const auto file =
        tabletest::writeWav(home.folder("Zoma/wavetables") / "w.wav", std::vector<float>(4096, 0.1f), 1);
    ASSERT_TRUE(z.wavetable[1].load(file.c_str(), 0));
    ASSERT_TRUE(z.wavetable[1].load(file.c_str(), 1024));
    EXPECT_EQ(z.m_TableRetirer.pending(), before + 2); // the old custom wave and the first table

    render(32, {32});
    z.m_TableRetirer.collect();
    EXPECT_EQ(z.m_TableRetirer.pending(), before + 2);
    render(64, {32});
    z.m_TableRetirer.collect();
    EXPECT_EQ(z.m_TableRetirer.pending(), 0u);
}

} // namespace
