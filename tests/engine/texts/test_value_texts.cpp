// Value texts of the voice engine's ids as the editor reads them through the engine object: one
// table of worked texts and edge cases (what is written first, the value, the text expected). The
// expected texts are worked out by hand from each id's rule, not taken from the code.

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/params/VoiceIds.h"
#include "engine/EngineFixture.h"
#include "engine/params/Registry.h"
#include "models/fm/FmParams.h"

using namespace zoma::params;

namespace {

// One row of the table: the test writes the setup pairs, then value to id, and compares the text
// of that same id with expected. A row therefore checks the text of the last id written, in the
// state that the setup left behind.
struct TextCase {
    // Serves twice: caseName builds the test's name from it, and a failed comparison prints it
    // unchanged.
    const char* what;
    std::vector<std::pair<int, float>> setup; // written first, in order
    int id;
    float value;
    const char* expected;
};

// Names a case for the test list: its description with everything but letters and digits as _.
std::string caseName(const ::testing::TestParamInfo<TextCase>& info) {
    // The index in front keeps names unique, which GoogleTest requires, even when two descriptions
    // become equal once their punctuation is replaced. The first row, "unruled id", becomes
    // 0_unruled_id.
    std::string name = std::to_string(info.index) + "_" + info.param.what;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    // The cast matters where char is signed: std::isalnum is undefined for negative values other
    // than EOF, which a non-ASCII character in a description would give.
    return name;
}

// Texts of a new instrument: both timbres hold the default patch (key follow on, master pitch
// centred, no matrix sources).
class ValueTextTable : public EngineTest, public ::testing::WithParamInterface<TextCase> {
protected:
    // The base set-up has to come first, because the next line already works on the engine. Each
    // row gets a new instrument, so nothing that one row writes can reach the next.
    void SetUp() override {
        EngineTest::SetUp();
        engine->m_ZOMA.newInstrument();
    }
};

TEST_P(ValueTextTable, ShowsItsText) {
    const TextCase& c = GetParam();
    // Setup goes before the value because some texts depend on other parameters. With key follow
    // written as 0, the coarse value 0.5 reads as 440.0 Hz instead of +0.0 C 2.
    for (const auto& [id, value] : c.setup) engine->setValue(id, value);
    engine->setValue(c.id, c.value);
    // The text is read back through the id and not from the value passed in, so a row also shows
    // what the engine kept: wave 9 is refused for LFO 2 and the text stays RampUp.
    EXPECT_STREQ(engine->getValueText(c.id), c.expected) << c.what;
}

// Worked examples of the laws behind the rows: cutoff 0.7 is seven octaves above 20 Hz, 20 * 2^7 =
// 2560 Hz, so 2.56 kHz. Decay 0.6 is 10^3 / 1320 = 0.758 s. A delay of 10 ms is 13.78 control
// ticks at 44100 Hz, cut to 13, and 13 * 32 / 44100 s gives 9.4 ms. Ratio 0.0625 selects 1:2, and
// its fine value at the top reaches 1:3, which is 1.5 times as high. Spaces and signs are part of
// the expected text, since the comparison is exact.
const TextCase kTexts[] = {
    // every id without a rule of its own: percent of the raw value
    {"unruled id", {}, kOsc1FmAmount, 0.25f, "25.0 %"},
    {"id without a row", {}, 190, 0.5f, "50.0 %"},
    {"unruled zero", {}, kSpecCutoff, 0.0f, "0.0 %"},
    {"VCA input is unruled", {}, kVca1Input, 7.0f, "700.0 %"},
    {"GLYPHO timbre shows its signed value", {}, kGlyphoTimbre, 0.5f, "+0.50"},
    {"GLYPHO morph shows its signed value", {}, kGlyphoMorph, 0.25f, "+0.25"},
    {"GLYPHO chord timbre without trigger source is an inversion",
     {{kGlyphoEngine, 7.0f}, {kGlyphoTriggerSource, 0.0f}},
     kGlyphoTimbre,
     0.0f,
     "INV 1"},
    // the plain number rules
    {"phase", {}, kOsc1Phase, 0.75f, " 50.00"},
    {"phase at 0", {}, kWt2Phase, 0.0f, "-100.00"},
    {"FM index", {}, kOsc2FmAmount, 0.5f, " 8.00"},
    {"mixer level", {}, kMix1Level, 0.5f, "50.0%"},
    {"waveguide cutoff", {}, kWgCutoff, 0.25f, "+25.000"},
    {"feedback", {}, kWgFeedback, 0.75f, "+0.50"},
    {"blend at 0", {}, kAmpCrossfade, 0.0f, "-1.00"},
    {"resonance", {}, kFilter1Reson, 0.25f, "+0.250"},
    {"filter drive at 0 dB", {}, kFilter1Drive, 0.25f, " +0 dB"},
    {"filter drive at the top", {}, kFilter2Drive, 1.0f, "+30 dB"},
    {"shift", {}, kFilter1Shift, 0.5f, "50.000"},
    {"sustain", {}, kAdsr3Sustain, 0.123f, "12.300"},
    {"formant level at 0 dB", {}, kFormant1Level, 0.71428573f, " +0 dB"},
    {"formant level at the bottom", {}, kFormant3Level, 0.0f, "-50 dB"},
    {"formant depth", {}, kFormantDepth, 1.0f, "100.00"},
    {"key track", {}, kFilter1KeyTrack, 0.5f, "1.00"},
    // frequencies of the cutoffs: 20 Hz .. 20 kHz over ten octaves
    {"cutoff at the top shows 20 kHz", {}, kFilter1Cutoff, 1.0f, "20.00 kHz"},
    {"cutoff at the bottom", {}, kFilter1Cutoff, 0.0f, "20.00 Hz"},
    {"cutoff in the middle", {}, kFilter2Cutoff, 0.5f, "640.0 Hz"},
    {"cutoff of three octaves", {}, kFilter1Cutoff, 0.3f, "160.0 Hz"},
    {"cutoff in kHz", {}, kFilter1Cutoff, 0.7f, " 2.56 kHz"},
    {"formant frequency", {}, kFormant2Freq, 0.5f, "640.0 Hz"},
    // volume, pan, overdrive, gains
    {"volume at the bottom", {}, kAmpVolume, 0.0f, "-100 dB"},
    {"volume in the middle", {}, kAmpVolume, 0.5f, " +0 dB"},
    {"volume at the top", {}, kAmpVolume, 1.0f, "+40 dB"},
    {"volume a quarter up", {}, kAmpVolume, 0.25f, "-20 dB"},
    {"pan left", {}, kAmpPan, 0.0f, "-64"},
    {"pan centre", {}, kAmpPan, 0.5f, "+0"},
    {"pan right", {}, kAmpPan, 1.0f, "+63"},
    {"overdrive off", {}, kAmpOverdrive, 0.0f, "Off"},
    {"overdrive", {}, kAmpOverdrive, 0.5f, "+32 dB"},
    {"input gain at the bottom", {}, kExtInputGain, 0.0f, "-20 dB"},
    {"input gain in the middle", {}, kExtInputGain, 0.5f, "+10 dB"},
    {"MISTRA gain in the middle is +3 dB", {}, kMistraGain, 0.5f, " +3 dB"},
    {"MISTRA gain at the bottom", {}, kMistraGain, 0.0f, "-18 dB"},
    {"MISTRA gain at the top", {}, kMistraGain, 1.0f, "+24 dB"},
    // envelope times: attack, decay and release follow their curve law, 10^(5v) / 1320 s
    {"attack at 0", {}, kAdsr1Attack, 0.0f, " 0.0 ms"},
    {"attack in milliseconds", {}, kAdsr2Attack, 0.2f, " 7.6 ms"},
    {"decay", {}, kAdsr1Decay, 0.6f, "0.758 s"},
    {"release at the top", {}, kAdsr4Release, 1.0f, "75.8 s"},
    // delay and glide: the time heard (whole control ticks of 32 / 44100 s for the delay)
    {"delay at 0", {}, kAdsr1Delay, 0.0f, " 0.0 ms"},
    {"delay of a second", {}, kAdsr2Delay, 0.6f, "1.000 s"},
    {"delay of 10 ms is 13 ticks", {}, kAdsr1Delay, 0.2f, " 9.4 ms"},
    {"portamento off", {}, kPortamento, 0.0f, " 0.0 ms"},
    {"portamento below its law is instant", {}, kPortamento, 0.005f, " 0.0 ms"},
    {"portamento of a second", {}, kPortamento, 0.6f, "1.000 s"},
    // pitches
    {"bend range at the top", {}, kBendRange, 1.0f, "+-48 half"},
    {"bend range in the middle", {}, kBendRange, 0.5f, "+-24 half"},
    {"master coarse at the bottom has no note", {}, kMasterCoarse, 0.0f, "-48"},
    {"master coarse in the middle", {}, kMasterCoarse, 0.5f, "+0 C 2"},
    {"waveguide coarse at the top", {}, kWgCoarse, 1.0f, "+48 C 6"},
    {"spectrum coarse", {}, kSpecCoarse, 0.625f, "+12 C 3"},
    {"master fine", {}, kMasterFine, 0.75f, "25  c"},
    {"master fine centred", {}, kMasterFine, 0.5f, "0   c"},
    {"master fine at the bottom", {}, kMasterFine, 0.0f, "-50 c"},
    {"osc coarse centred", {}, kOsc1Coarse, 0.5f, "+0.0 C 2"},
    {"osc coarse two octaves up", {}, kOsc2Coarse, 0.75f, "+24.0 C 4"},
    {"osc coarse at the bottom has no note", {}, kOsc3Coarse, 0.0f, "-48.0"},
    {"wavetable coarse at the top", {}, kWt1Coarse, 1.0f, "+48.0 C 6"},
    {"osc coarse without key follow is a frequency", {{kOsc1KeyFollow, 0.0f}}, kOsc1Coarse, 0.5f, "440.0 Hz"},
    {"osc coarse without key follow, master up",
     {{kOsc2KeyFollow, 0.0f}, {kMasterCoarse, 0.625f}},
     kOsc2Coarse,
     0.5f,
     "880.0 Hz"},
    {"osc coarse in frequency mode 1 shows nothing", {{kOsc1FreqMode, 1.0f}}, kOsc1Coarse, 0.5f, ""},
    {"fine at the top", {}, kOsc1Fine, 1.0f, " +700 cnt"},
    {"fine a little up", {}, kOsc3Fine, 0.55f, "+7.00 cnt"},
    {"fine centred", {}, kWt1Fine, 0.5f, "+0.00 cnt"},
    {"fine at the bottom", {}, kOsc2Fine, 0.0f, " -700 cnt"},
    {"fine in frequency mode 1 shows nothing", {{kWt2FreqMode, 1.0f}}, kWt2Fine, 0.5f, ""},
    {"waveguide fine", {}, kWgFine, 0.6f, "+28.0 cnt"},
    {"ratio 1:1", {}, kOsc1Ratio, 0.0f, "1: 1"},
    {"ratio 1:9", {}, kOsc2Ratio, 0.5f, "1: 9"},
    {"ratio 1:17", {}, kWt1Ratio, 1.0f, "1:17"},
    {"ratio fine, nothing", {{kOsc1Ratio, 0.0f}}, kOsc1RatioFine, 0.0f, "1:1.0000"},
    {"ratio fine to the next ratio", {{kOsc1Ratio, 0.0f}}, kOsc1RatioFine, 1.0f, "1:2.0000"},
    {"ratio fine from 1:2", {{kOsc3Ratio, 0.0625f}}, kOsc3RatioFine, 1.0f, "1:1.5000"},
    {"GLYPHO note", {}, kGlyphoNote, 1.0f, "+48.00"},
    {"GLYPHO note centred", {}, kGlyphoNote, 0.5f, "+0.00"},
    {"TOLLA frequency up", {}, kTollaFrequency, 1.0f, "+30.00"},
    {"TOLLA frequency down", {}, kTollaFrequency, 0.0f, "-30.00"},
    {"TOLLA frequency centred", {}, kTollaFrequency, 0.5f, "+0.00"},
    {"MISTRA pitch up", {}, kMistraPitch, 1.0f, "+24"},
    {"MISTRA pitch centred", {}, kMistraPitch, 0.5f, "+0"},
    {"MISTRA pitch down", {}, kMistraPitch, 0.0f, "-24"},
    // LFOs
    {"LFO rate, free", {}, kLfo1Rate, 0.5f, " 2.69 Hz"},
    {"LFO rate, tempo: a quarter note", {{kLfo2Sync, 1.0f}}, kLfo2Rate, 10.0f / 23.0f, "1/4    "},
    {"LFO rate, MIDI: the shortest value", {{kLfo3Sync, 4.0f}}, kLfo3Rate, 0.0f, "1/32t  "},
    {"LFO rate, tempo: the longest value", {{kLfo4Sync, 1.0f}}, kLfo4Rate, 1.0f, "4/1-   "},
    {"LFO wave", {}, kLfo1Wave, 5.0f, "S&H"},
    {"LFO wave outside its items is not taken", {{kLfo2Wave, 3.0f}}, kLfo2Wave, 9.0f, "RampUp"},
    {"LFO sync", {}, kLfo1Sync, 3.0f, "Keysync"},
    {"LFO sync 0", {}, kLfo4Sync, 0.0f, "Sync'd"},
    // selections
    {"osc wave 0", {}, kOsc1Wave, 0.0f, "SAWTOOTH"},
    {"osc wave sine", {}, kOsc1Wave, 4.0f, "SINE"},
    {"osc wave last formant", {}, kOsc2Wave, 16.0f, "FORMANT 12"},
    {"osc wave vocal source", {}, kOsc3Wave, 17.0f, "VOCSOURCE"},
    {"osc wave no prime", {}, kOsc1Wave, 30.0f, "NO PRIME"},
    {"osc wave first resopulse", {}, kOsc1Wave, 31.0f, "RESOPULSE 1"},
    {"osc wave last slope", {}, kOsc1Wave, 54.0f, "SLOPE 12"},
    {"osc wave last negslope", {}, kOsc1Wave, 63.0f, "NEGSLOPE 9"},
    {"osc wave custom", {}, kOsc1Wave, 64.0f, "CUSTOM WAVE"},
    {"filter type 0", {}, kFilter1Type, 0.0f, "24dB LP I"},
    {"filter type 6", {}, kFilter2Type, 6.0f, "24dB LP II"},
    {"filter type 9", {}, kFilter1Type, 9.0f, "6dB LP"},
    {"formant peak", {}, kFormantType, 0.0f, "Peak filter"},
    {"formant notch", {}, kFormantType, 1.0f, "Notch filter"},
    {"vocal filter", {}, kVocalFilter1, 10.0f, "OctNotch"},
    {"vocal filter beyond the names", {}, kVocalFilter2, 11.0f, "n/a"},
    {"module input mixer", {}, kMix1Input, 7.0f, "MIXER"},
    {"module input none", {}, kAmpInput, 0.0f, ""},
    {"module input 29 has no module", {}, kFilter1Input, 29.0f, ""},
    {"module input 45 has no module", {}, kWgInput1, 45.0f, ""},
    {"module input both filters", {}, kFilter2Input, 50.0f, "FILTER 1+2"},
    {"module input last", {}, kMistraInputRight, 56.0f, "EXTINP R"},
    {"module input of TOLLA", {}, kTollaInput, 26.0f, "GLYPHO"},
    {"key sync off", {}, kOscKeySync, 0.0f, "Free Phase"},
    {"key sync on", {}, kOscKeySync, 1.0f, "Sync Phase"},
    {"sine raster", {}, kSpecRaster, 5.0f, "1:6"},
    {"envelope times centred", {}, kEnvelopeTimes, 0.5f, "+0.00"},
    {"envelope times at the top", {}, kEnvelopeTimes, 1.0f, "+0.50"},
    {"unison", {}, kUnison, 3.0f, "3 X"},
    {"unison spread", {}, kUnisonSpread, 1.0f, "12.000"},
    {"unison spread half", {}, kUnisonSpread, 0.5f, "3.000"},
    {"two voices are poly", {}, kVoiceMode, 2.0f, "POLY"},
    {"one voice is mono", {}, kVoiceMode, 1.0f, "MONO"},
    {"no voices count as one", {}, kVoiceMode, 0.0f, "MONO"},
    {"GLYPHO decay", {}, kGlyphoDecay, 0.25f, "+0.25"},
    {"GLYPHO FM amount at the bottom", {}, kGlyphoFmAmount, 0.0f, "-1.00"},
    {"GLYPHO engine 0", {}, kGlyphoEngine, 0.0f, "VCF"},
    {"GLYPHO engine 7", {}, kGlyphoEngine, 7.0f, "CHIP"},
    {"GLYPHO engine 8", {}, kGlyphoEngine, 8.0f, "VA"},
    {"GLYPHO engine 12", {}, kGlyphoEngine, 12.0f, "ADD"},
    {"GLYPHO engine 23", {}, kGlyphoEngine, 23.0f, "HIHAT"},
    {"GLYPHO engine below 0 is engine 0", {}, kGlyphoEngine, -4.0f, "VCF"},
    {"modulation source", {}, kGlyphoEngineSource, 9.0f, "LFO 1"},
    {"modulation source none", {}, kTollaDampingSource, 0.0f, ""},
    {"modulation source key gate", {}, kMistraTriggerSource, 99.0f, "Key gate"},
    {"matrix source", {}, kMatrixSource + 17, 3.0f, "Velocity"},
    {"matrix amount without a source is empty", {{kMatrixSource + 5, 0.0f}}, kMatrixAmount + 5, 0.7f, ""},
    {"TOLLA effect", {}, kTollaEffect, 3.0f, "REVERB I"},
    {"TOLLA effect last", {}, kTollaEffect, 6.0f, "REVERB II"},
    {"MISTRA blend shows the selected value", {{kMistraBlendSelect, 2.0f}}, kMistraBlend, 0.4f, "40.0 %"},
    {"FM ids have no texts yet", {}, kFmParams + 80, 0.5f, ""},
};

// Turns each row into a test of its own, listed as Ids/ValueTextTable.ShowsItsText/ followed by
// the name from caseName. A new row needs no other change, but inserting one renumbers the names
// of the rows after it.
INSTANTIATE_TEST_SUITE_P(Ids, ValueTextTable, ::testing::ValuesIn(kTexts), caseName);

// Fixture for checks that do not fit a table row: state written directly into the patch, several
// reads in one test, texts compared with another object's text, or buffers supplied by the caller.
class ValueTextTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        z().newInstrument();
    }
    // Gives direct access to the voice engine, so a test can set state that a write through a
    // parameter id would not produce.
    CEngineZOMA& z() { return engine->m_ZOMA; }
};

// The patch holds engine slots below 0 or beyond 23 only when written around the parameter: its
// text is empty, and no name is read from outside the table.
TEST_F(ValueTextTest, GlyphoEngineOutsideItsSlotsIsEmpty) {
    // The first slot beyond each end, where an off-by-one in the range check would show, and one
    // far outside on each side.
    for (int slot : {-1, -1000, 24, 99}) {
        // Written into the patch directly because the parameter limits what it takes: the table
        // above shows that writing -4 through the id selects engine 0. The edited part is used
        // because texts are read from that part.
        z().glypho_patch[z().editedPart()].engine = slot;
        EXPECT_STREQ(engine->getValueText(kGlyphoEngine), "") << slot;
    }
}

TEST_F(ValueTextTest, MistraBlendOfAnUnknownSelectionIsEmpty) {
    engine->setValue(kMistraBlend, 0.3f);
    // Overwrites the selection after the blend value was written through its id, so a value has
    // been set and the empty text comes from the selection alone.
    z().mistra_parameter[z().editedPart()].blend_parameter = 5;
    EXPECT_STREQ(engine->getValueText(kMistraBlend), "");
}

// With a source, a matrix amount shows the text of the slot's amount law.
TEST_F(ValueTextTest, MatrixAmountShowsItsLawsText) {
    const int slot = 23;
    // The source has to be set first: without one the amount's text is empty, as the table row for
    // slot 5 shows.
    engine->setValue(kMatrixSource + slot, 9.0f); // LFO 1
    engine->setValue(kMatrixAmount + slot, 0.75f);
    // Cleared so that the buffer is a valid empty string even if nothing is written into it.
    char law[CModMatrix::kTextSize] = {};
    z().mmx.MXGetAmountText(&z(), slot, 0.75f, law);
    // Guards the comparison below: if the law gave no text, two empty strings would match and the
    // test would prove nothing.
    ASSERT_STRNE(law, "");
    EXPECT_STREQ(engine->getValueText(kMatrixAmount + slot), law);
}

TEST_F(ValueTextTest, ArpeggiatorIdsShowTheArpeggiatorsText) {
    const int id = zoma::makeParamId(zoma::kOwnerVoiceEngine, 13, 4);
    engine->setValue(id, 0.5f);
    // Kept as a std::string, so a later text call cannot change what is compared. The arpeggiator
    // is asked directly, and the engine has to return the same text for the same id.
    const std::string arp = z().m_Arpeggiator[z().editedPart()].getValueText(id);
    // One side is a std::string, so this compares characters and not pointers.
    EXPECT_EQ(engine->getValueText(id), arp);
}

// Texts read the edited part: timbre B's values are not shown while A is edited.
TEST_F(ValueTextTest, TextsReadTheEditedPart) {
    engine->setValue(kOsc1Wave, 4.0f);
    // Switching the timbre moves the edited part, so the same id now writes to B. Going back to A
    // must show SINE again, which proves both that the write to B left A alone and that the text
    // follows the switch.
    z().currentTimbre = 1;
    engine->setValue(kOsc1Wave, 64.0f);
    EXPECT_STREQ(engine->getValueText(kOsc1Wave), "CUSTOM WAVE");
    z().currentTimbre = 0;
    EXPECT_STREQ(engine->getValueText(kOsc1Wave), "SINE");
}

// The caller's buffer holds the text for other threads; the one-buffer call gives the same text,
// and a short buffer gets as much as fits, always terminated.
TEST_F(ValueTextTest, TextsIntoTheCallersBuffer) {
    engine->setValue(kFilter1Type, 6.0f);
    char text[64];
    // Filled with x, so a missing terminator leaves visible characters behind the text and the
    // comparison fails.
    std::memset(text, 'x', sizeof text);
    z().getValueText(kFilter1Type, text, sizeof text);
    EXPECT_STREQ(text, "24dB LP II");
    // The call without a buffer has to agree with the text just written into the caller's buffer.
    EXPECT_STREQ(z().getValueText(kFilter1Type), text);

    // Six bytes hold five characters and the terminator, so "24dB LP II" is cut to "24dB " with
    // its trailing space.
    char shortText[6];
    std::memset(shortText, 'x', sizeof shortText);
    z().getValueText(kFilter1Type, shortText, sizeof shortText);
    EXPECT_STREQ(shortText, "24dB ");
    // A buffer of one byte has room for the terminator only, so the x must be replaced by it.
    char none[1] = {'x'};
    z().getValueText(kFilter1Type, none, sizeof none);
    EXPECT_EQ(none[0], '\0');
    z().getValueText(kFilter1Type, nullptr, 64); // nothing to write into: nothing happens
}

} // namespace

// The FM engine's ids pass through to the edited part's FM engine: its values, its texts (into the
// caller's buffer too), its labels, and its help line for the parameter last touched.
TEST_F(ValueTextTest, FmIdsAreTheEditedPartsFmEngine) {
    // The stored value counts from 0 and the text from 1, so algorithm 31 reads as 32.
    engine->setValue(fm::kFmAlgorithm, 31.0f);
    EXPECT_EQ(engine->getValue(fm::kFmAlgorithm), 31.0f);
    // Asks the FM engine of the edited part directly, which shows that the value arrived there and
    // was not merely kept by the outer engine.
    EXPECT_EQ(engine->m_ZOMA.dx7engine[engine->m_ZOMA.editedPart()].getValue(fm::kFmAlgorithm), 31.0f);
    EXPECT_STREQ(engine->getValueText(fm::kFmAlgorithm), "32");
    char text[16];
    // The overload with a buffer also returns the text, so its result can be compared straight
    // away.
    EXPECT_STREQ(engine->getValueText(fm::kFmAlgorithm, text, sizeof text), "32");
    EXPECT_STRNE(engine->getLabelText(fm::kFmAlgorithm), "");
    const zoma::params::ParamRow* row = zoma::params::registryRow(fm::kFmAlgorithm);
    // Stops the test here on a null row, because the lines below read through the pointer.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->id, fm::kFmAlgorithm);
    // The long label depends on the parameter last touched, so this call has to come before the
    // label is read.
    engine->m_ZOMA.updateParameter(fm::kFmAlgorithm);
    // The expected line comes from the registry row itself: its long label, or kNoHelpText when
    // that label is empty. The test therefore holds whether or not this parameter has a help line.
    EXPECT_STREQ(engine->getLabelTextLong(fm::kFmAlgorithm),
                 row->labelLong[0] != '\0' ? row->labelLong : fm::kNoHelpText);
}
