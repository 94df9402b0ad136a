// The cooking laws of the parameter table at their worked values: each case writes one id of the
// edited part and reads the target it cooks (a smoothed target, a part field or a patch field).

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>

#include "../EngineFixture.h"
#include "core/params/VoiceIds.h"

using namespace zoma::params;

namespace {

using Reader = std::function<float(CEngineZOMA&)>;

// One worked value: v is written to id, read fetches what was cooked from it, and the result is
// compared with expected. The rows of kCases fill these fields by position, so inserting or
// reordering a field means changing each row.
struct LawCase {
    const char* what;
    int id;
    // Handed to setValue as it stands: knobs take 0 to 1, while selections take an item number
    // such as 17 or 50.
    float v;
    // Called after the write. It converts to float, so integer fields and smoothed targets can
    // share one table.
    Reader read;
    float expected;
    // 0 selects the exact comparison, as for whole numbers, flags and the tiny 1e-12 expected at
    // some centres.
    float tolerance;
};

// Reads the value a parameter glides to, not its current one, so no control tick has to run
// between the write and the check. Smoothed parameters are indexed by timbre, the fields behind
// FIELD and PATCH by timbre plus bank; index 0 fits both only while the engine edits its first
// part.
#define TARGET(name) [](CEngineZOMA& z) { return static_cast<float>(z.name[0].m_fValue); }
#define FIELD(name) [](CEngineZOMA& z) { return static_cast<float>(z.p[0].name); }
#define PATCH(patch, name) [](CEngineZOMA& z) { return static_cast<float>(z.patch[0].name); }

// A semitone is therefore 1/192 and a cent 1/19200; 48 semitones are four octaves, 0.25.
constexpr float kOctave = 0.0625f; // pitch units: 1.0 = 16 octaves

// How some expectations follow from the knob: coarse 0.505 lies 0.005 above the centre of a 96
// semitone span, which is 0.48 semitones or 0.48/192. Fine 0.55 is a tenth of the way from centre
// to top; squared that is 0.01, and 0.01 of 700 is 7 cents. Volume spans 80 dB around its centre,
// so 0.25 is -20 dB, a gain of 0.1. An ADSR delay of 0.6 is 10^3 ms, or 1378.125 ticks of 32
// frames, cut to 1378.
const LawCase kCases[] = {
    // pitch
    {"coarse centre: no transposition", 153, 0.5f, TARGET(m_pOSC1_FRQ_C), 1e-12f, 0.0f},
    {"coarse bottom: -48 semitones", 153, 0.0f, TARGET(m_pOSC1_FRQ_C), -4 * kOctave, 1e-6f},
    {"coarse is continuous", 161, 0.505f, TARGET(m_pOSC2_FRQ_C), 0.48f / 192.0f, 1e-6f},
    {"stepped coarse top: +48", 324, 1.0f, FIELD(cOSC808_FRQ_C), 4 * kOctave, 1e-6f},
    {"stepped coarse takes whole steps", 180, 0.505f, FIELD(cWG_FRQ_C), 1e-12f, 1e-9f},
    {"fine centre", 154, 0.5f, FIELD(cOSC1_FRQ_F), 1e-12f, 0.0f},
    {"fine top: +700 cents", 154, 1.0f, FIELD(cOSC1_FRQ_F), 700.0f / 19200.0f, 1e-6f},
    {"fine bottom: -700 cents", 171, 0.0f, FIELD(cOSC3_FRQ_F), -700.0f / 19200.0f, 1e-6f},
    {"fine is quadratic: 0.55 is 7 cents", 2427, 0.55f, FIELD(cWT1_FRQ_F), 7.0f / 19200.0f, 1e-7f},
    {"ratio bottom: 1:1", 261, 0.0f, FIELD(cOSC1_CM_C), 0.0f, 0.0f},
    {"ratio top: 1:17", 261, 1.0f, FIELD(cOSC1_CM_C), std::log2(17.0f) / 16.0f, 1e-6f},
    {"master coarse centre: key 69 is 440 Hz", 148, 0.5f, FIELD(cMASTER_FRQ_C), 0.6470571f, 1e-7f},
    {"master coarse top", 148, 1.0f, FIELD(cMASTER_FRQ_C), 0.6470571f + 4 * kOctave, 1e-6f},
    {"master fine centre", 149, 0.5f, FIELD(cMASTER_FRQ_F), 1e-12f, 0.0f},
    {"bend range top: 48 semitones", 146, 1.0f, FIELD(cPBEND_AMOUNT), 4 * kOctave, 1e-6f},
    {"bend range middle: 24 semitones", 146, 0.5f, FIELD(cPBEND_AMOUNT), 2 * kOctave, 1e-6f},
    {"GLYPHO note top", 2400, 1.0f, PATCH(glypho_patch, note), 48.0f, 0.0f},
    {"GLYPHO note bottom", 2400, 0.0f, PATCH(glypho_patch, note), -48.0f, 0.0f},
    // phases, bipolar, squares
    {"phase top", 1, 1.0f, TARGET(m_pOSC1_PM), 0.99f, 1e-6f},
    {"phase centre", 2420, 0.5f, TARGET(m_pWT1_PM), 1e-12f, 0.0f},
    {"bipolar top", 2407, 1.0f, PATCH(glypho_patch, frequency_modulation_amount), 1.0f, 0.0f},
    {"bipolar bottom", 2409, 0.0f, PATCH(glypho_patch, timbre_modulation_amount), -1.0f, 0.0f},
    {"spectrum detune", 64, 0.5f, FIELD(cOSC808_DETUNE), 0.015625f, 1e-7f},
    {"waveguide detune", 59, 1.0f, TARGET(m_pWG_DETUNE), 0.0625f, 1e-7f},
    {"unison spread", 341, 1.0f, FIELD(cMONOSPREAD), 0.0625f, 1e-7f},
    {"drum", 179, 0.5f, TARGET(m_pWG_DRUM), 0.125f, 1e-7f},
    {"formant resonance", 23, 0.5f, TARGET(m_pFF1_RESON), 0.15f, 1e-7f},
    {"formant resonance bottom", 29, 0.0f, TARGET(m_pFF3_RESON), -0.1f, 1e-7f},
    {"waveguide feedback top", 14, 1.0f, TARGET(m_pWG_FEEDBACK), 0.984375f, 0.0f},
    {"waveguide feedback bottom", 14, 0.0f, TARGET(m_pWG_FEEDBACK), -0.984375f, 0.0f},
    {"waveguide cutoff at 44100", 13, 0.3f, TARGET(m_pWG_CUTOFF), 0.3f, 1e-7f},
    {"pan", 21, 0.3f, TARGET(m_pAMP_PAN), 0.7f, 1e-7f},
    {"envelope times top", 338, 1.0f, FIELD(cEG_TIME), 0.25f, 0.0f},
    {"envelope times bottom", 338, 0.0f, FIELD(cEG_TIME), -0.25f, 0.0f},
    {"drive curve", 296, 1.0f, FIELD(cPOVD_DRIVE), 51.0f, 0.0f},
    // gains
    {"volume at the bottom is silence", 20, 0.00005f, TARGET(m_pAMP_VOL), 1e-12f, 0.0f},
    {"volume centre: 0 dB", 20, 0.5f, TARGET(m_pAMP_VOL), 1.0f, 1e-6f},
    {"volume top: +40 dB", 20, 1.0f, TARGET(m_pAMP_VOL), 100.0f, 1e-3f},
    {"volume a quarter: -20 dB", 20, 0.25f, TARGET(m_pAMP_VOL), 0.1f, 1e-6f},
    {"filter drive default: 0 dB", 18, 0.25f, TARGET(m_pFLT_DRIVE), 1.0f, 1e-6f},
    {"filter drive top: +30 dB", 34, 1.0f, TARGET(m_pFLT2_DRIVE), 31.622776f, 1e-4f},
    {"filter drive bottom: -10 dB", 18, 0.0f, TARGET(m_pFLT_DRIVE), 0.31622776f, 1e-6f},
    {"formant level default: 0 dB", 24, 0.71428573f, TARGET(m_pFF1_LEVEL), 1.0f, 1e-5f},
    {"formant level bottom: -50 dB", 27, 0.0f, TARGET(m_pFF2_LEVEL), 0.0031622776f, 1e-8f},
    {"input gain bottom: -20 dB", 4400, 0.0f, FIELD(cEXTINPUT_GAIN), 0.1f, 1e-7f},
    {"input gain top: +40 dB", 4400, 1.0f, FIELD(cEXTINPUT_GAIN), 100.0f, 1e-3f},
    {"MISTRA gain centre: +3 dB", 4313, 0.5f, PATCH(mistra_parameter, gain), 1.4125376f, 1e-6f},
    {"overdrive off", 62, 0.0f, TARGET(m_pAMP_OVERDRIVE), 0.4999f, 0.0f},
    {"overdrive top: +64 dB", 62, 1.0f, TARGET(m_pAMP_OVERDRIVE), 792.4466f, 0.05f},
    // times
    {"portamento off glides at once", 145, 0.0f, FIELD(cPORTAMENTO), 1.0f, 0.0f},
    {"portamento of 100 ms", 145, 0.4f, FIELD(cPORTAMENTO),
     1.0f - std::exp(-std::log(5.0f) * 0.7256236f / 100.0f), 1e-6f},
    {"ADSR delay off", 185, 0.0f, FIELD(cADSR1_DLY), 0.0f, 0.0f},
    {"ADSR delay of 1 s in control ticks", 192, 0.6f, FIELD(cADSR2_DLY), 1378.0f, 0.0f},
    {"ADSR delay of 10 ms", 206, 0.2f, FIELD(cADSR4_DLY), 13.0f, 0.0f},
    // flags and modes
    {"flag above a half", 151, 0.6f, FIELD(cOSC1_PFOLLOW), 1.0f, 0.0f},
    {"flag at a half is off", 2424, 0.5f, FIELD(cWT1_PFOLLOW), 0.0f, 0.0f},
    {"key sync at a half is on", 260, 0.5f, FIELD(cOSC_KEYSYNC), 1.0f, 0.0f},
    {"key sync below a half", 260, 0.49f, FIELD(cOSC_KEYSYNC), 0.0f, 0.0f},
    {"spectrum key follow: any positive", 323, 0.001f, FIELD(cOSC808_PFOLLOW), 1.0f, 0.0f},
    {"punch on", 318, 0.1f, FIELD(cADSR1_PUNCH), 5.0f, 0.0f},
    {"punch off", 321, 0.0f, FIELD(cADSR4_PUNCH), 1.0f, 0.0f},
    {"voice mode 0 plays one voice", 344, 0.0f, FIELD(cPROG_VOICES), 1.0f, 0.0f},
    {"voice mode 2", 344, 2.0f, FIELD(cPROG_VOICES), 2.0f, 0.0f},
    // selections and inputs
    {"wave number", 163, 17.0f, FIELD(cOSC2_WTBASE), 17.0f, 0.0f},
    {"selection truncates", 340, 3.9f, FIELD(cMONOPHONIC), 3.0f, 0.0f},
    {"filter input: filter 1's slot", 255, 9.0f, FIELD(cAMP_INP), float(cFLT_OUT), 0.0f},
    {"both filters", 250, 50.0f, FIELD(cFLT_INP), float(cFLT12_OUT), 0.0f},
    {"unconnected input", 238, 29.0f, FIELD(cOSC2_FM_INP), float(cZERO_OUT), 0.0f},
    {"TOLLA input", 2475, 24.0f, PATCH(tolla_patch, input_source), float(cWT1_OUT), 0.0f},
    {"MISTRA input", 4323, 55.0f, PATCH(mistra_parameter, input_l_source), float(cINPUT_L_OUT), 0.0f},
    {"GLYPHO model", 2401, 8.1f, PATCH(glypho_patch, engine), 8.0f, 0.0f},
    {"TOLLA effect", 2458, 5.0f, PATCH(tolla_patch, fxtype), 5.0f, 0.0f},
    {"MISTRA quality", 4301, 2.0f, PATCH(mistra_parameter, quality), 2.0f, 0.0f},
};

// GoogleTest finds this printer by argument-dependent lookup, so it must stay in the namespace of
// LawCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const LawCase& c, std::ostream* os) {
    *os << c.what;
}

// EngineTest already serves TEST_F and so brings the GoogleTest base class; only the parameter
// interface is added, because TestWithParam would bring a second one.
class ParamLaws : public EngineTest, public ::testing::WithParamInterface<LawCase> {};

TEST_P(ParamLaws, CooksItsWorkedValue) {
    const LawCase& c = GetParam();
    CEngineZOMA& z = engine->m_ZOMA;
    z.setValue(c.id, c.v);
    const float got = c.read(z);
    // Expectations of 1e-12 depend on this branch: a tolerance of 1e-9 could not tell them from 0.
    if (c.tolerance == 0.0f)
        EXPECT_EQ(got, c.expected) << c.what;
    else
        EXPECT_NEAR(got, c.expected, c.tolerance) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, ParamLaws, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LawCase>& info) {
                             // Test names must be unique and free of spaces, which rules out the
                             // what texts. Ids repeat, so the index is added: the first row
                             // becomes id153_case0.
                             return "id" + std::to_string(info.param.id) + "_case" +
                                    std::to_string(info.index);
                         });

// A ratio's fine knob moves towards the next ratio: with 1:9 chosen, fine at the top is 10:9.
TEST_F(EngineTest, RatioFineStepsTowardsTheNextRatio) {
    CEngineZOMA& z = engine->m_ZOMA;
    // The ratio runs from 1 to 17, so the middle is 1 + 16 * 0.5 = 9. It is written before the
    // fine knob because the size of the fine step depends on it.
    z.setValue(kOsc2Ratio, 0.5f);
    z.setValue(kOsc2RatioFine, 1.0f);
    // The field holds log2(10/9) / 16, about 0.0095; multiplying by 16 and raising 2 to it gives
    // back the frequency factor.
    EXPECT_NEAR(std::exp2(16.0f * z.p[0].cOSC2_CM_F), 10.0f / 9.0f, 1e-5f);
    z.setValue(kOsc2RatioFine, 0.0f);
    EXPECT_NEAR(z.p[0].cOSC2_CM_F, 0.0f, 1e-9f);
    // 1:1 and fine at the top: one octave.
    z.setValue(kWt2Ratio, 0.0f);
    // From 1:1 the next ratio is 2:1, a far wider step than 10:9: log2(2) / 16 = 0.0625.
    z.setValue(kWt2RatioFine, 1.0f);
    EXPECT_NEAR(z.p[0].cWT2_CM_F, 0.0625f, 1e-6f);
}

// The portamento factor covers 80 % of a step in the knob's time, counted in control ticks.
TEST_F(EngineTest, PortamentoCoversEightyPercentInItsTime) {
    CEngineZOMA& z = engine->m_ZOMA;
    for (float v : {0.2f, 0.4f, 0.7f}) {
        z.setValue(kPortamento, v);
        // The knob is exponential: 0.2 is 10 ms, 0.4 is 100 ms and 0.7 about 3162 ms.
        const float ms = std::pow(10.0f, 5.0f * v);
        // A control tick is 32 frames, about 0.726 ms at 44100 Hz, so 100 ms are about 137.8
        // ticks.
        const float ticks = ms / (32000.0f / 44100.0f);
        // Each tick leaves 1 - factor of the remaining distance, so after all the ticks a fifth of
        // the step must be left.
        EXPECT_NEAR(std::pow(1.0f - z.p[0].cPORTAMENTO, ticks), 0.2f, 1e-3f) << v;
    }
}

// The waveguide's loop cutoff keeps its sound at another sample rate.
TEST_F(EngineTest, WaveguideCutoffFollowsTheSampleRate) {
    // The order matters: the new rate first, then the engine's update, then the write whose
    // cooking is checked at that rate.
    zoma::setSampleRate(88200.0f);
    engine->m_ZOMA.updateSamplerate();
    engine->m_ZOMA.setValue(kWgCutoff, 0.3f);
    // The offset is the natural logarithm of the rate ratio over 16: ln(88200 / 44100) / 16 is
    // about 0.0433, giving 0.3433.
    EXPECT_NEAR(engine->m_ZOMA.m_pWG_CUTOFF[0].m_fValue, 0.3f + std::log(2.0f) * 0.0625f, 1e-6f);
    engine->m_ZOMA.setValue(kWgCutoff, 0.0f);
    EXPECT_NEAR(engine->m_ZOMA.m_pWG_CUTOFF[0].m_fValue, std::log(2.0f) * 0.0625f, 1e-6f);
    zoma::setSampleRate(22050.0f);
    engine->m_ZOMA.updateSamplerate();
    // Half the reference rate makes the offset about -0.0433, so a knob at 0 would land below the
    // range without the clamp.
    engine->m_ZOMA.setValue(kWgCutoff, 0.0f);
    EXPECT_EQ(engine->m_ZOMA.m_pWG_CUTOFF[0].m_fValue, 0.0f); // never below 0
}

// The ADSR delay is counted in control ticks of the current rate.
TEST_F(EngineTest, AdsrDelayCountsTicksOfTheCurrentRate) {
    zoma::setSampleRate(88200.0f);
    engine->m_ZOMA.updateSamplerate();
    // 0.6 is 1000 ms, and 88200 / 32 = 2756.25 ticks, of which the whole part is kept.
    engine->m_ZOMA.setValue(kAdsr1Delay, 0.6f);
    EXPECT_EQ(engine->m_ZOMA.p[0].cADSR1_DLY, 2756.0f);
}

} // namespace
