// The conversion and ramp passes: filter coefficient targets and their responses, the falling
// cutoff, first blocks, and how values move within a block (ramps and jumps).

#include <cmath>
#include <complex>

#include "ControlFixture.h"
#include "core/params/VoiceIds.h"

using namespace zoma::params;

namespace {

// The response at z = e^{jw} of the two-section filter (types 0-5) as its targets and the part's
// routing describe it: section 0 on the input; section 1 on section 0's output, on the input
// (cWS3_OUT), or silent; plus section 0's output when the sum input names it.
std::complex<double> sectionResponse(double a, double b, double c, double d, std::complex<double> zi) {
    // Numerator and denominator follow the difference equation's signs: c and d are added
    // feedback, so they enter the denominator negated. At 0 Hz zi is 1 and this gives a(2 + b) /
    // (1 - c - d), so b = -2 nulls DC; at half the rate zi is -1 and b = 2 nulls that end instead.
    return a * (1.0 + b * zi + zi * zi) / (1.0 - c * zi - d * zi * zi);
}

// w is in radians per sample, 0 to pi. The voice supplies a, c, d and the gain while the part
// supplies b and the routing, so both must describe the same note. The resonance feedback is not
// modelled, so the result holds only with resonance at zero.
double filterGain(const sVoiceI& v, const sPart& pt, double w) {
    const std::complex<double> zi = std::polar(1.0, -w);
    const auto h0 = sectionResponse(v.cFLT_IIR_A0_I, pt.cFLT_IIR_B0, v.cFLT_IIR_C0_I, v.cFLT_IIR_D0_I, zi);
    const auto h1 = sectionResponse(v.cFLT_IIR_A1_I, pt.cFLT_IIR_B1, v.cFLT_IIR_C1_I, v.cFLT_IIR_D1_I, zi);
    std::complex<double> second = 0.0;
    if (pt.cFLT_INP2 == cFLT_SUBOUT) second = h1 * h0;
    if (pt.cFLT_INP2 == cWS3_OUT) second = h1;
    // The outputs are added as complex numbers before the magnitude is taken, so phase
    // cancellation between parallel sections, as a notch needs, is counted.
    const std::complex<double> sum = second + (pt.cFLT_INPSUM == cFLT_SUBOUT ? h0 : 0.0);
    return std::abs(sum * static_cast<double>(v.cFLT_GAIN_I));
}

// One filter type with the gains expected at the two ends of the spectrum.
struct FilterCase {
    int type;
    const char* shape;
    double dc, nyquist; // gains at 0 Hz and at half the rate
};

// The end gains alone cannot tell a 24 dB slope from a 12 dB one, or a band-pass from silence; the
// test adds stop-band and mid-band probes for types 0 to 2.
const FilterCase kFilterCases[] = {
    {0, "24 dB low-pass", 1.0, 0.0},     {1, "24 dB high-pass", 0.0, 1.0}, {2, "band-pass", 0.0, 0.0},
    {3, "notch (low + high)", 1.0, 1.0}, {4, "12 dB low-pass", 1.0, 0.0},  {5, "12 dB high-pass", 0.0, 1.0},
};

class FilterTypeTest : public ControlTest, public ::testing::WithParamInterface<FilterCase> {};

} // namespace

// Sets a cutoff with no resonance, lets the engine compute its targets, then evaluates the
// response from those targets instead of measuring audio.
TEST_P(FilterTypeTest, CoefficientsMakeTheTypesResponse) {
    const FilterCase& fc = GetParam();
    set(kFilter1Type, static_cast<float>(fc.type));
    set(kFilter1Cutoff, 0.5f); // 640 Hz
    set(kFilter1Reson, 0.0f);
    allModulesOn();
    immediate();
    start(0, 69);
    tick(2);
    const sVoiceI& v = z().vi[0];
    const sPart& pt = z().p[0];
    EXPECT_NEAR(filterGain(v, pt, 0.0), fc.dc, 0.02) << fc.shape;
    EXPECT_NEAR(filterGain(v, pt, M_PI), fc.nyquist, 0.02) << fc.shape;
    // Far inside the stop band of the low- and high-passes.
    const double w20k = 2.0 * M_PI * 15000.0 / 44100.0, w40 = 2.0 * M_PI * 40.0 / 44100.0;
    // The upper probe is 15 kHz, about 2.14 radians per sample, far above the 640 Hz cutoff.
    if (fc.type == 0) {
        EXPECT_LT(filterGain(v, pt, w20k), 1e-3);
    }
    // 40 Hz lies four octaves under the cutoff. A 12 dB slope would still pass about 1/256 there,
    // so the 1e-3 limit demands the steeper one.
    if (fc.type == 1) {
        EXPECT_LT(filterGain(v, pt, w40), 1e-3);
    }
    // Both ends of a band-pass are expected to be zero, which a dead filter would also satisfy;
    // the probe at the cutoff rules that out.
    if (fc.type == 2) {
        EXPECT_GT(filterGain(v, pt, 2.0 * M_PI * 640.0 / 44100.0), 0.2);
    }
}

INSTANTIATE_TEST_SUITE_P(Types, FilterTypeTest, ::testing::ValuesIn(kFilterCases));

TEST_F(ControlTest, ResonanceTargetsFollowTheType) {
    struct Case {
        int type;
        // The scale depends on the type: 0.5 becomes 512 (times 1024) for types 1, 3 and 5, 1024
        // (times 2048) for type 2, and stays 0.5 for type 6.
        float target; // at resonance 0.5
        float gain;
    };
    for (const Case& c : {Case{1, 512.0f, 1.0f}, Case{2, 1024.0f, 1.0f}, Case{3, 512.0f, 0.65f},
                          Case{5, 512.0f, 0.65f}, Case{6, 0.5f, 1.0f}}) {
        set(kFilter1Type, static_cast<float>(c.type));
        set(kFilter1Reson, 0.5f);
        allModulesOn();
        immediate();
        start(0, 69);
        tick(2);
        const sVoiceII& w = z().vii[0];
        // No render runs here, so the target is rebuilt as the ramp start plus 32 per-sample
        // steps, the length of one block.
        EXPECT_NEAR(w.cFLT_RESON_II + 32.0f * w.cFLT_RESON_D, c.target, 1e-3f) << "type " << c.type;
        EXPECT_NEAR(z().vi[0].cFLT_GAIN_I, c.gain, 1e-6f) << "type " << c.type;
    }
    // The 24 dB low-pass feeds back negatively, its 12 dB sibling raises the gain to make up.
    for (int type : {0, 4}) {
        set(kFilter1Type, static_cast<float>(type));
        immediate();
        start(0, 69);
        tick(2);
        EXPECT_LT(z().vi[0].cFLT_RESON, 0.0f) << "type " << type;
    }
    // Reads what the last pass of the loop left, so type 4 has to stay last in the list.
    EXPECT_GT(z().vi[0].cFLT_GAIN_I, 1.0f);
    // Filter 2's 24 dB high-pass resonance has the opposite sign.
    set(kFilter2Type, 1.0f);
    set(33, 0.5f);
    allModulesOn();
    immediate();
    start(0, 69);
    tick(2);
    EXPECT_NEAR(z().vii[0].cFLT2_RESON_II + 32.0f * z().vii[0].cFLT2_RESON_D, -512.0f, 1e-3f);
}

TEST_F(ControlTest, FallingCutoffClosesSlowlyRisingOneFollowsAtOnce) {
    set(kFilter1Type, 0.0f);
    set(kFilter1Cutoff, 0.8f);
    allModulesOn();
    immediate();
    start(0, 69);
    tick(2);
    // c carries the voice's own smoothed cutoff from tick to tick.
    float c = z().vi[0].cFLT_CUTOFF;
    EXPECT_NEAR(c, 0.8f, 1e-4f);
    set(kFilter1Cutoff, 0.2f);
    immediate();
    for (int k = 0; k < 3; ++k) {
        tick();
        // A fall covers 1/24 of the remaining distance per tick: 0.8 goes to 0.775, then about
        // 0.7510, then about 0.7281.
        const float expected = c + (0.2f - c) / 24.0f;
        EXPECT_NEAR(z().vi[0].cFLT_CUTOFF, expected, 1e-5f) << "tick " << k;
        // Taken from the engine rather than from expected, so rounding differences do not add up
        // over the ticks.
        c = z().vi[0].cFLT_CUTOFF;
    }
    set(kFilter1Cutoff, 0.9f);
    immediate();
    tick();
    // One tick is enough on the way up; the falling rule would have reached only about 0.735.
    EXPECT_NEAR(z().vi[0].cFLT_CUTOFF, 0.9f, 1e-4f);
}

TEST_F(ControlTest, ResonanceAndCutoffAreHeldInRange) {
    set(kFilter1Type, 6.0f);
    allModulesOn();
    // Written straight to the parameter objects, above the range, so that the clamp in the
    // conversion is what gets tested.
    z().m_pFLT_RESON[0].set(1.3f, 1.3f, true);
    z().m_pFLT_CUTOFF[0].set(1.2f, 1.2f, true);
    start(0, 69);
    tick();
    EXPECT_EQ(z().vi[0].cFLT_RESON, 1.0f);
    EXPECT_EQ(z().vi[0].cFLT_CUTOFF, 0.999f);
    // Type 6 uses the resonance unscaled, so the clamped 1.0 appears directly in the ramp value.
    EXPECT_EQ(z().vii[0].cFLT_RESON_II, 1.0f);
}

TEST_F(ControlTest, FirstBlockStartsTheFilterAtItsTargets) {
    set(kFilter1Type, 0.0f);
    set(kFilter1Reson, 0.4f);
    allModulesOn();
    immediate();
    sVoiceII& w = z().vii[0];
    // Plants leftovers in the filter memory and the ramp values; a first block that merely ramped
    // from them would start the note with a sweep from 7.0.
    w.cFLT_OLD1 = w.cFLT_OLD2 = w.cFLT_RESOINP = 0.5f; // left by a previous note
    w.cFLT_IIR_A0_II = w.cFLT_DRIVE_II = 7.0f;
    start(0, 69);
    // Exactly one tick, because a second one would already follow the later-block rule checked
    // further down.
    tick();
    const sVoiceI& v = z().vi[0];
    EXPECT_EQ(w.cFLT_IIR_A0_II, v.cFLT_IIR_A0_I);
    EXPECT_EQ(w.cFLT_IIR_D1_II, v.cFLT_IIR_D1_I);
    EXPECT_EQ(w.cFLT_GAIN_II, v.cFLT_GAIN_I);
    EXPECT_EQ(w.cFLT_IIR_A0_D, 0.0f);
    EXPECT_EQ(w.cFLT_DRIVE_II, v.cFLT_DRIVE * 1024.0f);
    EXPECT_EQ(w.cFLT_CUTOFF_II, v.cFLT_CUTOFF);
    EXPECT_EQ(w.cFLT_RESON_D, 0.0f);
    // For type 0 the target is negative and scaled up, while the knob itself is 0.4, so this limit
    // tells the two apart.
    EXPECT_LT(w.cFLT_RESON_II, -100.0f) << "starts at the resonance target, not at the knob";
    EXPECT_EQ(w.cFLT_OLD1, 0.0f);
    EXPECT_EQ(w.cFLT_RESOINP, 0.0f);

    // Later blocks ramp to new targets instead.
    set(kFilter1Cutoff, 0.7f);
    immediate();
    const float a0 = w.cFLT_IIR_A0_II;
    tick();
    // The ramp has to begin where the last block ended. The render is what advances this value, so
    // the tick must leave it alone and set just the step.
    EXPECT_EQ(w.cFLT_IIR_A0_II, a0);
    EXPECT_NEAR(w.cFLT_IIR_A0_II + 32.0f * w.cFLT_IIR_A0_D, z().vi[0].cFLT_IIR_A0_I, 1e-6f);
}

TEST_F(ControlTest, PhaseOffsetLandsOnItsTargetWithinOneBlock) {
    // The render adds the unsigned increment modulo 2^32 once per sample.
    auto block = [](uint32_t current, uint32_t delta) {
        // Unsigned wraparound is what lets a positive step move the phase backwards. Going from
        // 33218886 down to 335544 takes about -1027604 per sample, stored as 2^32 - 1027604.
        for (int j = 0; j < 32; ++j) current += delta;
        return current;
    };
    set(kOsc1Phase, 1.0f);
    immediate();
    start(0, 69);
    tick();
    sVoiceII& w = z().vii[0];
    w.cOSC1_PM_II = block(w.cOSC1_PM_II, w.cOSC1_PM_D);
    tick();
    w.cOSC1_PM_II = block(w.cOSC1_PM_II, w.cOSC1_PM_D);
    // The step is a whole number, so dividing by 32 can lose up to one count per sample, hence a
    // tolerance of 32 counts.
    EXPECT_NEAR(static_cast<double>(w.cOSC1_PM_II), 33218886.0, 32.0);

    set(kOsc1Phase, 0.0f);
    immediate();
    tick();
    w.cOSC1_PM_II = block(w.cOSC1_PM_II, w.cOSC1_PM_D);
    EXPECT_NEAR(static_cast<double>(w.cOSC1_PM_II), 335544.0, 32.0);
}

TEST_F(ControlTest, LargeChangesJumpSmallOnesRamp) {
    set(2745, 0.0f); // the amplifier's volume follows its knob alone
    start(0, 69);
    sVoiceII& w = z().vii[0];
    // One knob move with the voice's ramp value and step, and a member pointer to the target,
    // which lives in the other voice structure.
    struct Step {
        int id;
        float from, to;
        float* current;
        float* delta;
        float sVoiceI::*target;
        bool jumps;
    };
    // The pairs straddle the limits, which differ: the mixer ramps for a knob move of 0.25 and
    // jumps for 0.4, the wavetable position ramps for 0.45 and jumps for 0.5. Volume is judged
    // against the new level: 1.5 exceeds half of 2.5, but 0.58 is under half of 1.58.
    const Step steps[] = {
        {kMix1Level, 1.0f, 0.6f, &w.cMIX1_LEVEL_II, &w.cMIX1_LEVEL_D, &sVoiceI::cMIX1_LEVEL, true},
        {kMix1Level, 1.0f, 0.75f, &w.cMIX1_LEVEL_II, &w.cMIX1_LEVEL_D, &sVoiceI::cMIX1_LEVEL, false},
        {kWt1Position, 0.0f, 0.5f, &w.cWT1_POS_II, &w.cWT1_POS_D, &sVoiceI::cWT1_POS, true},
        {kWt1Position, 0.0f, 0.45f, &w.cWT1_POS_II, &w.cWT1_POS_D, &sVoiceI::cWT1_POS, false},
        // Volume 1 -> 2.5 moves by more than half the new level, 1 -> 1.58 by less.
        {kAmpVolume, 0.5f, 0.6f, &w.cAMP_VOL_II, &w.cAMP_VOL_D, &sVoiceI::cAMP_VOL, true},
        {kAmpVolume, 0.5f, 0.55f, &w.cAMP_VOL_II, &w.cAMP_VOL_D, &sVoiceI::cAMP_VOL, false},
    };
    for (const Step& s : steps) {
        set(s.id, s.from);
        allModulesOn();
        immediate();
        // Settles the start value. The second step, for instance, returns from 0.6 to 1.0; whether
        // that jumps or ramps, adding 32 steps afterwards lands on it.
        tick();
        *s.current += 32.0f * *s.delta; // the block the render plays
        const float before = *s.current;
        set(s.id, s.to);
        immediate();
        tick();
        const float target = z().vi[0].*s.target;
        if (s.jumps) {
            EXPECT_EQ(*s.current, target) << s.id << " to " << s.to;
            EXPECT_EQ(*s.delta, 0.0f) << s.id << " to " << s.to;
        } else {
            // A ramp must leave from the value last played, otherwise the block boundary would
            // click.
            EXPECT_EQ(*s.current, before) << s.id << " to " << s.to;
            EXPECT_NEAR(*s.current + 32.0f * *s.delta, target, 1e-5f) << s.id << " to " << s.to;
        }
    }
}

TEST_F(ControlTest, SpectralRasterChoosesThePartials) {
    struct Case {
        int raster;
        int32_t mask;
    };
    // In binary the masks are 000001, 001011, 011011 and 111111, so coarser rasters set fewer
    // bits. Rasters 9 and 0 give the same full mask as raster 1.
    for (const Case& c : {Case{8, 1}, Case{5, 11}, Case{4, 27}, Case{1, 63}, Case{9, 63}, Case{0, 63}}) {
        set(kSpecFreqRaster, static_cast<float>(c.raster));
        allModulesOn();
        start(0, 69);
        tick();
        EXPECT_EQ(z().vii[0].cOSC808_OSCMUTE, c.mask) << "raster " << c.raster;
    }
}

TEST_F(ControlTest, WaveguideLoopLastsOnePeriodOfTheKey) {
    allModulesOn();
    for (int key : {57, 69, 81}) {
        start(0, key);
        tick(2);
        const sVoiceII& w = z().vii[0];
        // Despite its suffix this member is the allpass coefficient, not a ramp step; a
        // first-order allpass with coefficient a delays low frequencies by (1 - a) / (1 + a)
        // samples.
        const double fraction = (1.0 - w.cWG3_FRQ_D) / (1.0 + w.cWG3_FRQ_D); // allpass delay at DC
        const double damping = z().vi[0].cWG_CUTOFF;                         // the lowpass's delay
        const double loop = w.cWG3_FRQ_II + fraction + damping;
        // About 200.45 samples for key 57, 100.22 for 69 and 50.11 for 81. Whole samples alone
        // would put the pitch off, so the allpass supplies the rest.
        const double period = 44100.0 / (440.01387 * std::exp2((key - 69) / 12.0));
        EXPECT_NEAR(loop, period, 0.02) << "key " << key;
        // A window exactly one sample wide lets the whole and fractional parts make up any length,
        // and it keeps the coefficient between -0.2 and 1/3, well away from the unit circle.
        EXPECT_GE(fraction, 0.5);
        EXPECT_LT(fraction, 1.5);
    }
}

TEST_F(ControlTest, MutedVoiceKeepsItsFiltersClearAndIsSilent) {
    set(2745, 0.0f); // the amplifier's volume follows its knob alone
    allModulesOn();
    start(0, 69);
    tick();
    sVoiceII& w = z().vii[0];
    // Counts down one per tick: 3 becomes 2 here and 0 two ticks later; the tick after that is the
    // first to raise the volume again.
    w.cMUTE_II = 3;
    w.cFLT_OLD1 = w.cFLT2_OLD3 = w.cAC_Z2 = 0.25f;
    tick();
    EXPECT_EQ(w.cMUTE_II, 2);
    EXPECT_EQ(w.cFLT_OLD1, 0.0f);
    EXPECT_EQ(w.cFLT2_OLD3, 0.0f);
    EXPECT_EQ(w.cAC_Z2, 0.0f);
    // The muted target is a tiny positive level, not zero.
    EXPECT_NEAR(w.cAMP_VOL_II + 32.0f * w.cAMP_VOL_D, 1e-8f, 1e-9f);
    tick(2);
    EXPECT_EQ(w.cMUTE_II, 0);
    tick();
    EXPECT_GT(w.cAMP_VOL_II + 32.0f * w.cAMP_VOL_D, 0.01f) << "sounds again";
}

TEST_F(ControlTest, PanGlidesToEqualPowerGains) {
    allModulesOn();
    const sVoiceII& w = z().vii[0];
    auto blockEnd = [](float current, float delta) { return current + 32.0f * delta; };
    // The first note after loading: the part's pan has not been smoothed yet, the voice starts at
    // its own pan all the same.
    start(0, 69);
    tick();
    EXPECT_NEAR(w.cAMP_PAN_L_II, std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(w.cAMP_PAN_R_II, std::sqrt(0.5f), 1e-4f);
    // No step on the first block, so the note does not begin with a pan sweep.
    EXPECT_EQ(w.cAMP_PAN_L_D, 0.0f);

    z().m_pAMP_PAN[0].set(1.0f, 1.0f, true);
    tick();
    // Left starts at 0.7071 and is heading for 1.0; a jump would exceed 0.75 within this first
    // block.
    EXPECT_LT(blockEnd(w.cAMP_PAN_L_II, w.cAMP_PAN_L_D), 0.75f) << "a pan change glides, it does not jump";
    tick(1000);
    // Equal power keeps L squared plus R squared at 1: the side gains are 1 and 0, the centre
    // 0.7071 on both.
    EXPECT_NEAR(blockEnd(w.cAMP_PAN_L_II, w.cAMP_PAN_L_D), 1.0f, 1e-4f);
    EXPECT_NEAR(blockEnd(w.cAMP_PAN_R_II, w.cAMP_PAN_R_D), 0.0f, 1e-4f);
    z().m_pAMP_PAN[0].set(0.5f, 0.5f, true);
    tick(1000);
    EXPECT_NEAR(blockEnd(w.cAMP_PAN_L_II, w.cAMP_PAN_L_D), std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(blockEnd(w.cAMP_PAN_R_II, w.cAMP_PAN_R_D), std::sqrt(0.5f), 1e-4f);
}

TEST_F(ControlTest, HostileValuesLeaveFiniteRampsAndTheVoiceRecovers) {
    allModulesOn();
    start(0, 69);
    tick();
    const sVoiceII& w = z().vii[0];
    // The addresses are taken once and read again after the instrument reset, so the voice has to
    // stay in place in memory.
    const float* ramps[] = {
        &w.cOSC2_FMA_II,    &w.cOSC2_FMA_D,    &w.cOSC3_FMA_II,    &w.cWT1_FMA_II,       &w.cWT1_POS_II,
        &w.cWT1_POS_D,      &w.cWT2_POS_II,    &w.cMIX1_LEVEL_II,  &w.cMIX1_LEVEL_D,     &w.cMIX5_LEVEL_II,
        &w.cWS_LEVEL_II,    &w.cWG_LEVEL_II,   &w.cWG_CUTOFF_II,   &w.cWG_CUTOFF_D,      &w.cWG_FEEDBACK_II,
        &w.cWG_FEEDBACK_D,  &w.cWG_FRQ_D,      &w.cWG2_FRQ_D,      &w.cWG3_FRQ_D,        &w.cWG_DRUM_II,
        &w.cFLT_DRIVE_II,   &w.cFLT_DRIVE_D,   &w.cFLT_CUTOFF_II,  &w.cFLT_RESON_II,     &w.cFLT_RESON_D,
        &w.cFLT_SHIFT_II,   &w.cFLT_GAIN_II,   &w.cFLT_IIR_A0_II,  &w.cFLT_IIR_A0_D,     &w.cFLT_IIR_D1_II,
        &w.cFLT2_CUTOFF_II, &w.cFLT2_RESON_II, &w.cFLT2_IIR_C0_II, &w.cFF1_IIR_A_II,     &w.cFF1_IIR_A_D,
        &w.cFF3_IIR_C_II,   &w.cFF_DEPTH_II,   &w.cFF_DEPTH_D,     &w.cCROSSFADE_II,     &w.cAMP_VOL_II,
        &w.cAMP_VOL_D,      &w.cAMP_PAN_L_II,  &w.cAMP_PAN_R_D,    &w.cAMP_OVERDRIVE_II, &w.cOSC808_MORPH_II,
        &w.out[cEG1_OUT],   &w.out[cEG1_D],    &w.out[cMEG2_OUT],  &w.out[cLFO1_OUT],    &w.out[cLFO4_D],
    };
    // NaN fails every ordered comparison and can slip through a simple range check, while
    // infinities and huge finite values test the clamps and overflow. The voice is not restarted
    // between them, so damage from one value would carry into the next.
    for (float bad : {NAN, INFINITY, -INFINITY, 1e30f, -1e30f}) {
        for (int t = 0; t < 2; ++t) {
            for (int k = 0; k < CEngineZOMA::kSmoothedRunLength; ++k)
                z().smoothedRun(t, k).set(bad, bad, true);
            for (CParam& amount : z().m_pMX_AMOUNT[t]) amount.set(bad, bad, true);
            for (CParam* param : {&z().m_pWG_DETUNE[t], &z().m_pCROSSFADE[t], &z().m_pAMP_OVERDRIVE[t]})
                param->set(bad, bad, true);
        }
        tick(3);
        for (size_t k = 0; k < std::size(ramps); ++k)
            EXPECT_TRUE(std::isfinite(*ramps[k])) << "ramp " << k << " after " << bad;
    }
    // A sane patch again: the voice plays its key at once.
    z().newInstrument();
    start(0, 69);
    tick(2);
    // A voice that still held a spoiled smoothing state would be off pitch or not finite here,
    // even with sane parameters.
    EXPECT_NEAR(osc1Hz(0), 440.01, 0.01);
    for (size_t k = 0; k < std::size(ramps); ++k) EXPECT_TRUE(std::isfinite(*ramps[k])) << "ramp " << k;
}
