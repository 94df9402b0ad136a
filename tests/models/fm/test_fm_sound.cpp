// The FM voice measured from what it renders: pitch, the algorithms' carriers, the envelopes'
// times at several rates, silence after a program change and the cores' edge cases.

#include "FmFixture.h"

using namespace fmtest;

namespace {

struct RateCase {
    float rate;
};
// The parameter is the sample rate in Hz. The phase step depends on it, so the pitch has to come
// out the same at each rate.
class FmPitch : public ::testing::TestWithParam<float> {};

} // namespace

TEST_P(FmPitch, Key69WithOperator1AloneAtRatio1IsA440) {
    Part part(GetParam());
    part.play(Record().on(1), 69);
    // 1.1 s at 44100 Hz is 48510 samples, enough for the 64 that are skipped and a full second
    // after them.
    const std::vector<float> out = part.render(1.1);
    // Skip the attack's first block, then one second.
    const std::vector<float> second(out.begin() + 64, out.begin() + 64 + static_cast<long>(GetParam()));
    EXPECT_NEAR(frequency(second, GetParam()), 440.0, 0.01);
}

// In fixed mode the coarse setting picks a power of ten and fine scales it up from there, so
// coarse 2 with fine 0 is 10^2 = 100 Hz. Key 30 is far from that pitch, so an operator still
// following the keyboard would miss it clearly.
TEST_P(FmPitch, FixedModeCoarse2Is100Hz) {
    Part part(GetParam());
    Record r;
    r.on(1);
    r.op(1)[kOpMode] = 1;
    r.op(1)[kOpCoarse] = 2;
    r.op(1)[kOpFine] = 0;
    part.play(r, 30); // the key does not matter in fixed mode
    const std::vector<float> out = part.render(1.1);
    EXPECT_NEAR(frequency(out, GetParam(), 64), 100.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Rates, FmPitch, ::testing::Values(44100.0f, 48000.0f));

// Coarse 0 stands for the ratio 0.5, not 0, so key 69 sounds at 220 Hz. A stored transpose of 24
// is neutral, which makes 36 twelve semitones up: 440 x 2 = 880 Hz.
TEST(FmPitch, CoarseZeroHalvesAndTransposeMovesBySemitones) {
    Part part;
    Record r;
    r.on(1);
    r.op(1)[kOpCoarse] = 0;
    part.play(r, 69);
    EXPECT_NEAR(frequency(part.render(1.0), 44100.0, 64), 220.0, 0.02);
    r.op(1)[kOpCoarse] = 1;
    r.b[kTranspose] = 36; // an octave up
    part.play(r, 69);
    EXPECT_NEAR(frequency(part.render(1.0), 44100.0, 64), 880.0, 0.05);
}

// The measured note is the second one: key 10 with the lowest transpose is 10 - 24 = -14, which a
// byte would turn into 242. The expected pitch is 440 x 2^(-83 / 12), about 3.64 Hz, so the two
// seconds rendered hold roughly seven periods.
TEST(FmPitch, KeysTransposedPastTheKeyboardKeepRising) {
    Part part;
    Record r;
    r.on(1);
    r.b[kTranspose] = 48;
    part.play(r, 10); // 10 - 24 would wrap around 8 bits if the key were kept to a byte
    r.b[kTranspose] = 0;
    part.play(r, 10);
    const double f = frequency(part.render(2.0), 44100.0, 64);
    EXPECT_NEAR(f, 440.0 * std::pow(2.0, (10 - 24 - 69) / 12.0), 0.01);
}

// The carriers of every algorithm: an operator alone is heard exactly when it is a carrier.
TEST(FmAlgorithms, EachOperatorAloneIsHeardOnlyWhenItIsACarrier) {
    // Which operators reach the output, as the instrument's algorithm chart draws them.
    const std::vector<std::vector<int>> carriers = {{1, 3},
                                                    {1, 3},
                                                    {1, 4},
                                                    {1, 4},
                                                    {1, 3, 5},
                                                    {1, 3, 5},
                                                    {1, 3},
                                                    {1, 3},
                                                    {1, 3},
                                                    {1, 4},
                                                    {1, 4},
                                                    {1, 3},
                                                    {1, 3},
                                                    {1, 3},
                                                    {1, 3},
                                                    {1},
                                                    {1},
                                                    {1},
                                                    {1, 4, 5},
                                                    {1, 2, 4},
                                                    {1, 2, 4, 5},
                                                    {1, 3, 4, 5},
                                                    {1, 2, 4, 5},
                                                    {1, 2, 3, 4, 5},
                                                    {1, 2, 3, 4, 5},
                                                    {1, 2, 4},
                                                    {1, 2, 4},
                                                    {1, 3, 6},
                                                    {1, 2, 3, 5},
                                                    {1, 2, 3, 6},
                                                    {1, 2, 3, 4, 5},
                                                    {1, 2, 3, 4, 5, 6}};
    for (float core : {0.0f, 1.0f}) {
        Part part;
        part.engine->setValue(kFmCore, core);
        for (int a = 0; a < 32; ++a) {
            for (int k = 1; k <= 6; ++k) {
                Record r;
                r.b[kAlgorithm] = static_cast<uint8_t>(a);
                r.on(k);
                part.play(r);
                // The first 64 samples are left out so that the attack and the end of the note
                // before don't count towards the level.
                const double level = rms(part.render(0.05), 64);
                const bool carrier =
                    std::find(carriers[a].begin(), carriers[a].end(), k) != carriers[a].end();
                EXPECT_EQ(level > 0.01, carrier)
                    << "algorithm " << a + 1 << " operator " << k << " core " << core << " rms " << level;
                // isCarrier counts operators from 0 and the chart from 1, hence k - 1. The
                // engine's own table is checked here against what was actually heard.
                EXPECT_EQ(CEngineDX7::isCarrier(a, k - 1), carrier);
            }
        }
    }
}

// Operator 1 plays the same note twice, and only the second time does operator 2 feed it. The
// samples themselves are compared: their mean absolute difference must exceed 0.01.
TEST(FmAlgorithms, AModulatorChangesItsCarriersSpectrum) {
    Part part;
    Record r;
    r.b[kAlgorithm] = 0; // 2 -> 1
    r.on(1);
    part.play(r);
    const std::vector<float> plain = part.render(0.2);
    r.on(2, 90);
    part.play(r);
    const std::vector<float> modulated = part.render(0.2);
    double diff = 0.0;
    for (std::size_t i = 64; i < plain.size(); ++i) diff += std::fabs(plain[i] - modulated[i]);
    EXPECT_GT(diff / double(plain.size()), 0.01);
}

// Envelope times: the same record takes the same time to reach its stages at every rate.
namespace {

// Seconds until operator 1's envelope reaches `stage`, or -1.
double timeToStage(float rate, const Record& r, int stage, double limit) {
    // Steps the voice one block of 32 samples at a time and looks at the stage after each, so a
    // result is exact to one block, 32 / rate seconds. The voice numbers its operators from 6 down
    // to 1, which is why operator 1 is env(5).
    Part part(rate);
    part.play(r);
    const int blocks = static_cast<int>(limit * rate / 32.0);
    for (int k = 0; k < blocks; ++k) {
        part.block();
        if (part.bank->voice(0).dx7note().env(5).stage() >= stage) return (k + 1) * 32.0 / rate;
    }
    // The expected times are positive, so -1 fails the comparison instead of passing for a very
    // short time.
    return -1.0;
}

} // namespace

// Stages count from 0, the attack, so reaching stage 2 means that decay 1 is over. The rate law is
// stated for 44100 Hz; at 48000 and 96000 Hz the envelope must scale its steps to take the same
// number of seconds.
TEST(FmEnvelope, ADecayTakesTheTimeOfItsRateAtEveryRate) {
    Record r;
    r.on(1);
    r.op(1)[kOpRates + 1] = 40; // decay 1 from L1 = 99 down to L2 = 0
    r.op(1)[kOpLevels + 1] = 0;
    r.op(1)[kOpLevels + 2] = 0;
    // The rate law: rate 40 is qrate (40 x 41) / 64 = 25, which falls (4 + 25 mod 4) x 2^(25 / 4 + 7)
    // level units per 32 samples at 44100 Hz; L1 = 99 at full output stands 3840 x 2^16 above
    // the floor of L2 = 0.
    const double perBlock = (4 + 25 % 4) * std::pow(2.0, 25 / 4 + 7);
    // With the numbers put in: 25 / 4 is an integer division giving 6, so a block falls 5 x 2^13 =
    // 40960 units. 3824 x 65536 / 40960 is 6118.4 blocks of 32 samples, about 4.44 s at 44100 Hz.
    const double expected = (3840.0 - 16.0) * 65536.0 / perBlock * 32.0 / 44100.0;
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        const double t = timeToStage(rate, r, 2, 10.0);
        // Allows half a percent, about 22 ms, for rounding of the scaled step, plus two blocks for
        // the attack and the block at which the stage is seen.
        EXPECT_NEAR(t, expected, expected * 0.005 + 64.0 / rate) << rate;
    }
}

// With L2 equal to L1 the stage has no distance to cover, yet it must not end at once: it lasts
// 61740 / 44100 = 1.4 s. A hold counted in samples without scaling would end after 0.64 s at 96000
// Hz.
TEST(FmEnvelope, AHoldLastsItsTimeAtEveryRate) {
    Record r;
    r.on(1);
    r.op(1)[kOpRates + 1] = 30; // L2 = L1: the stage holds 61740 samples of 44100 Hz
    r.op(1)[kOpLevels + 1] = 99;
    const double expected = 61740.0 / 44100.0;
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        const double t = timeToStage(rate, r, 2, 5.0);
        EXPECT_NEAR(t, expected, 3.0 * 32.0 / rate) << rate; // the attack takes one block
    }
}

// Each level is taken over the last 4410 samples, a tenth of a second, once the envelope has had
// time to settle. The fourth rate is the release; 70 is fast enough to fall silent within the two
// seconds rendered.
TEST(FmEnvelope, ReleaseFallsToSilenceAndHeldNotesSustain) {
    Part part;
    Record r;
    r.on(1);
    r.op(1)[kOpRates + 3] = 70;
    part.play(r);
    const std::vector<float> held = part.render(1.0);
    EXPECT_GT(rms(held, held.size() - 4410), 0.05) << "L3 = 99 sustains while the key is held";
    part.release();
    const std::vector<float> released = part.render(2.0);
    EXPECT_LT(rms(released, released.size() - 4410), 1e-4);
}

// Controller 64 is the sustain pedal. It has to go down before the key is released: the voice is
// then marked as sustained and sounds on for another second, until value 0 lets the release begin.
TEST(FmEngine, SustainPedalHoldsReleasedKeysUntilItGoesUp) {
    Part part;
    Record r;
    r.on(1);
    part.play(r);
    part.render(0.1);
    part.engine->processMidiMessage(0xB0, 64, 127);
    part.release();
    EXPECT_TRUE(part.bank->voice(0).sustained);
    const std::vector<float> pedal = part.render(1.0);
    EXPECT_GT(rms(pedal, pedal.size() - 4410), 0.05);
    part.engine->processMidiMessage(0xB0, 64, 0);
    const std::vector<float> after = part.render(1.0);
    EXPECT_LT(rms(after, after.size() - 4410), 1e-3);
}

// Variant 0 selects another program and variant 1 sends controller 120, All Sound Off. Both must
// give exact zeros from the very next block, not a release tail, and the slot must no longer be
// live.
TEST(FmEngine, AProgramChangeOrAllSoundOffSilencesTheSlotAtOnce) {
    for (int variant = 0; variant < 2; ++variant) {
        Part part;
        part.play(Record().on(1));
        part.render(0.1);
        if (variant == 0)
            part.engine->setCurrentProgram(3);
        else
            part.engine->processMidiMessage(0xB0, 120, 0);
        const float* out = part.block();
        for (int j = 0; j < 32; ++j) EXPECT_EQ(out[j], 0.0f) << "no replay of the last block";
        EXPECT_FALSE(part.bank->voice(0).live);
        // A second block is checked because the slot must stay silent, not just skip one render.
        const float* later = part.block();
        for (int j = 0; j < 32; ++j) EXPECT_EQ(later[j], 0.0f);
    }
}

// Controller 123 is All Notes Off. Unlike controller 120 it acts as a key release, so after one
// block the key is up while the voice is still live and goes through its release stage.
TEST(FmEngine, AllNotesOffReleasesHeldKeys) {
    Part part;
    part.play(Record().on(1));
    part.render(0.1);
    part.engine->processMidiMessage(0xB0, 123, 0);
    part.block();
    EXPECT_FALSE(part.bank->voice(0).keydown);
    EXPECT_TRUE(part.bank->voice(0).live) << "released, still ringing out";
}

// The key stays down throughout and no new note starts, so sound after switching back on can only
// come from an envelope that went on running. The single block after each switch is left out of
// the measurement, as the gain may still be moving in it.
TEST(FmEngine, AnOperatorSwitchedOffIsSilentAndItsEnvelopeKeepsRunning) {
    Part part;
    part.play(Record().on(1));
    part.render(0.05);
    part.engine->setValue(operatorId(1, kOpSwitch), 0.0f);
    part.block();
    EXPECT_LT(rms(part.render(0.1)), 1e-6);
    part.engine->setValue(operatorId(1, kOpSwitch), 1.0f);
    part.block();
    EXPECT_GT(rms(part.render(0.1)), 0.05) << "back on at the envelope's current level";
}

// Two separate parts must agree in every sample, with no tolerance. State that starts out
// uninitialised, or that one part shares with the other, would break this.
TEST(FmEngine, RendersAreDeterministic) {
    Part a, b;
    a.engine->setCurrentProgram(0);
    b.engine->setCurrentProgram(0);
    a.start(60);
    b.start(60);
    EXPECT_EQ(a.render(0.5), b.render(0.5));
}

// Every id in the range gets each extreme in turn, including the gaps that belong to no parameter.
// Notes are started only afterwards, so they begin from whatever the engine made of those values.
TEST(FmEngine, ExtremeInputsStayFinite) {
    Part part;
    const float extremes[] = {NAN, INFINITY, -INFINITY, 1e9f, -1e9f};
    for (float x : extremes)
        for (int id = kFmFirstId; id <= kFmLastId; ++id) part.engine->setValue(id, x);
    part.start(127, 127);
    // A second voice, in slot 1, starts with a pitch that is not a number, so bad input reaches
    // the note itself and not only the parameters.
    zoma::models::NoteStart n;
    n.key = 0;
    n.pitch = NAN;
    part.bank->start(1, *part.engine, n);
    fm::Modulations& m = part.bank->modulations(0);
    // The modulation inputs are written straight into the slot, past any MIDI decoding: a bend
    // centred on 8192 becomes 2^30, and controllers that normally run from 0 to 127 become -5000.
    m.bend = 1 << 30;
    m.pressure = m.timbre = m.modwheel_cc = m.breath_cc = m.foot_cc = -5000;
    EXPECT_TRUE(allFinite(part.render(0.2)));
    // Renders slot 1 as well, the one started with the NaN pitch.
    EXPECT_TRUE(allFinite(part.render(0.2, 1)));
}
