// The sibling product's instrument files: told apart by their size and their layout, read into the
// edited part, and played.

#include "preset/LegacyFixtures.h"

#include <algorithm>
#include <cmath>

#include "core/params/VoiceIds.h"

using namespace zoma::test;
using namespace zoma::params;

class SiblingPresetTest : public RecordTest {
protected:
    bool load(const Bytes& file) {
        const auto path = home.path() / "Sibling.zoma";
        writeAll(path, file);
        return engine->loadInstrumentFromURL(path.string(), true);
    }
    float value(int id) { return engine->m_ZOMA.getValue(id); }
    void expectUnchanged(const Bytes& before) {
        EXPECT_EQ(engine->presetName, "before");
        EXPECT_TRUE(engine->savePresetToNSData() == before);
    }
};

TEST_F(SiblingPresetTest, A4550ByteFileReadsAsOneAndA4551ByteFileDoesNot) {
    SiblingBody body;
    body.fine = 1.0f;
    engine->presetName = "before";
    const Bytes before = engine->savePresetToNSData();
    EXPECT_FALSE(load(siblingFile(body, 4551)));
    expectUnchanged(before);

    ASSERT_TRUE(load(siblingFile(body, 4550)));
    EXPECT_NEAR(value(kOsc1Fine), 0.5f + 0.5f / 3.7416575f, 1e-6);
    EXPECT_EQ(engine->presetName, "Sibling");
}

TEST_F(SiblingPresetTest, ASmallFileThatIsNotLaidOutAsOneIsNotReadAsOne) {
    // A native instrument file cut below the sibling size, and sibling files with a wrong tag, a
    // wrong chunk version or a body cut short.
    engine->presetName = "before";
    const Bytes before = engine->savePresetToNSData();
    auto other = freshEngine();
    other->m_ZOMA.setValue(kFilter1Cutoff, 0.2f);
    ASSERT_TRUE(other->saveInstrument("", "Native", false));
    Bytes native = readAll(instruments() / "Native.zoma");
    ASSERT_GT(native.size(), 4551u);
    native.resize(4000);
    Bytes wrongVersion = siblingFile(SiblingBody{}, 4500);
    putI32(wrongVersion, 20, 101);
    Bytes wrongTag = siblingFile(SiblingBody{}, 4500);
    std::memcpy(wrongTag.data() + 16, "SYNX", 4);
    Bytes cut = siblingFile(SiblingBody{}, 0);
    cut.erase(cut.end() - 4, cut.end());
    for (const Bytes& file : {native, wrongVersion, wrongTag, cut}) {
        EXPECT_FALSE(load(file)) << file.size();
        expectUnchanged(before);
    }
}

TEST_F(SiblingPresetTest, RowsOfTheBodyMapAsTheSiblingProductMeantThem) {
    // Its voice setting: above 1 polyphonic (the portamento mode is the default patch's, since an
    // import starts from it), else mono with that portamento mode.
    auto fresh = freshEngine();
    const float defaultPortamentoMode = fresh->m_ZOMA.getValue(kPortamentoMode);
    struct Case {
        int32_t voicing;
        float voiceMode, portamentoMode;
    };
    const Case cases[] = {{3, 2.0f, defaultPortamentoMode}, {1, 1.0f, 1.0f}, {0, 1.0f, 0.0f}};
    for (const Case& c : cases) {
        engine->m_ZOMA.setValue(kPortamentoMode, 1.0f);
        SiblingBody body;
        body.voicing = c.voicing;
        body.sources[0] = 15; // source 15 is 21 here
        body.destinations[0] = 13;
        body.amounts[0] = 0.75f; // 0..1, a legacy amount of 96
        ASSERT_TRUE(load(siblingFile(body, 4200)));
        EXPECT_FLOAT_EQ(value(kVoiceMode), c.voiceMode) << c.voicing;
        EXPECT_FLOAT_EQ(value(kPortamentoMode), c.portamentoMode) << c.voicing;
        EXPECT_FLOAT_EQ(value(kMatrixSource + 23), 21.0f);
        EXPECT_FLOAT_EQ(value(kMatrixAmount + 23), 0.75f);
        EXPECT_EQ(engine->m_ZOMA.timbralMode, 0);
    }
}

TEST_F(SiblingPresetTest, AnEnvelopeSegmentCountAbove64GivesTheDefaultShape) {
    auto fresh = freshEngine();
    const int defaultSegments = fresh->m_ZOMA.p[fresh->m_ZOMA.editedPart()].cENV_SEGMENTS;
    SiblingBody body;
    body.meg1Segments = 65;
    ASSERT_TRUE(load(siblingFile(body, 4400)));
    EXPECT_EQ(engine->m_ZOMA.p[engine->m_ZOMA.editedPart()].cENV_SEGMENTS, defaultSegments);
    body.meg1Segments = 64;
    ASSERT_TRUE(load(siblingFile(body, 4400)));
    EXPECT_EQ(engine->m_ZOMA.p[engine->m_ZOMA.editedPart()].cENV_SEGMENTS, 64);
}

TEST_F(SiblingPresetTest, AnImportedSiblingSoundPlaysAndEndsAfterTheKeyIsReleased) {
    SiblingBody body;
    body.mix[5] = 1.0f; // the shaper's level: the mixer reaches the amplifier through it
    // Its amplifier follows ADSR 1 (source 5) through the volume destination, as its sounds do.
    body.sources[0] = 5;
    body.destinations[0] = 22;
    body.amounts[0] = 1.0f;
    body.volume = 0.6f;
    ASSERT_TRUE(load(siblingFile(body, 4550)));
    engine->noteOn(0, 60, 100);
    auto [left, right] = render(4410, {256});
    double sum = 0.0;
    float peak = 0.0f;
    for (float v : left) {
        ASSERT_TRUE(std::isfinite(v));
        sum += static_cast<double>(v) * v;
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(std::sqrt(sum / static_cast<double>(left.size())), 1e-2);
    EXPECT_LT(peak, 1.0f);
    engine->noteOff(0, 60, 0);
    render(44100, {256});
    auto [tailL, tailR] = render(4410, {256});
    for (float v : tailL) EXPECT_LT(std::fabs(v), 1e-4f);
}
