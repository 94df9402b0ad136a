// Distortion and equalizer, measured on rendered signals.

#include "FxTestUtil.h"

using namespace fxtest;

namespace {
// Renders sines, noise and constant levels through a single distortion or equalizer unit and
// compares measured amplitudes, harmonics and means with expected values. Units are built directly
// and set through setValue, then run() processes a Stereo buffer in place, so the result is read
// from the same vectors that held the input. Other tests read value texts, gain fields or filter
// memories instead of audio. The equalizer is held against an independent double-precision model
// of its three filters. Since units keep state between runs, several tests render a first buffer
// just to settle them.
constexpr float kRate = 44100.0f;

// Total harmonic distortion of a rendered sine at f0: harmonics 2-9 against the fundamental.
double thd(const std::vector<float>& x, double f0, size_t from, size_t to) {
    const double fundamental = amplitudeAt(x, f0, kRate, from, to);
    // Sums squared harmonic amplitudes, so the result is a root-sum-square ratio: harmonics of 0.3
    // and 0.4 over a fundamental of 1 give 0.5. The window should hold whole cycles of f0,
    // otherwise the fundamental leaks into the harmonics.
    double h = 0.0;
    for (int k = 2; k <= 9; ++k) {
        const double a = amplitudeAt(x, f0 * k, kRate, from, to);
        h += a * a;
    }
    return std::sqrt(h) / fundamental;
}

// Switches the unit on last, after its settings are in place. The cutoff defaults to the top of
// its range and the level is fixed at 1, so callers vary just type, drive and tone.
std::unique_ptr<CIDistortion> makeDistortion(float type, float drive, float tone, float cutoff = 1.0f) {
    auto d = std::make_unique<CIDistortion>();
    d->setValue(kFxDistortionType, type);
    d->setValue(kFxDistortionDrive, drive);
    d->setValue(kFxDistortionCutoff, cutoff);
    d->setValue(kFxDistortionTone, tone);
    d->setValue(kFxDistortionLevel, 1.0f);
    d->setValue(kFxDistortionOn, 1.0f);
    return d;
}
} // namespace

TEST(Distortion, DriveFactorReachesOneAtItsWorkedSetting) {
    auto d = std::make_unique<CIDistortion>();
    // The texts below fit a straight line from -12 to +60 dB: 0.5847 * 72 - 12 is about 30.1,
    // shown as "+30 dB".
    d->setValue(kFxDistortionDrive, 0.5847f);
    EXPECT_NEAR(d->fPOVD_DRIVE, 1.0f, 0.01f);
    EXPECT_STREQ(d->getValueText(kFxDistortionDrive), "+30 dB");
    d->setValue(kFxDistortionDrive, 0.0f);
    EXPECT_STREQ(d->getValueText(kFxDistortionDrive), "-12 dB");
    d->setValue(kFxDistortionDrive, 1.0f);
    EXPECT_STREQ(d->getValueText(kFxDistortionDrive), "+60 dB");
}

TEST(Distortion, MoreDriveMeansMoreHarmonics) {
    RateScope rate(kRate);
    const double f0 = 220.5; // 200 cycles in 40000 frames
    // Lower than any ratio thd() can return, so the first drive setting passes on this comparison
    // and becomes the reference for the next.
    double previous = -1.0;
    for (float drive : {0.1f, 0.5f, 0.9f}) {
        auto d = makeDistortion(1.0f, drive, 0.0f);
        Stereo s(60000);
        s.l = sine(s.size(), f0, kRate, 0.5);
        s.r = s.l;
        run(*d, s);
        // Skips the first 20000 frames as settling time. The remaining 40000 hold 200 cycles of f0
        // and therefore whole cycles of its harmonics too.
        const double t = thd(s.l, f0, 20000, 60000);
        EXPECT_GT(t, previous) << drive;
        previous = t;
    }
    EXPECT_GT(previous, 0.1); // heavy drive clips hard
}

TEST(Distortion, RemovesTheDcOfAConstantInput) {
    for (float type : {0.0f, 1.0f, 2.0f, 3.0f}) {
        auto d = makeDistortion(type, 0.7f, 0.0f);
        Stereo s(3 * 44100);
        // Opposite signs on the two sides would show one channel's DC correction being applied to
        // the other.
        std::fill(s.l.begin(), s.l.end(), 0.3f);
        std::fill(s.r.begin(), s.r.end(), -0.3f);
        run(*d, s);
        double meanL = 0.0, meanR = 0.0;
        // Averages the last 22050 of 132300 frames, which leaves the DC removal 110250 frames to
        // settle.
        const size_t from = s.size() - 22050;
        for (size_t i = from; i < s.size(); ++i) {
            meanL += s.l[i];
            meanR += s.r[i];
        }
        EXPECT_LT(std::fabs(meanL / 22050), 1e-4) << type;
        EXPECT_LT(std::fabs(meanR / 22050), 1e-4) << type;
    }
}

TEST(Distortion, ToneSelectsTheLowOrTheHighBranch) {
    // Cutoff 640 Hz: tone 0 keeps a 30 Hz tone and cuts a 6 kHz one, tone 1 the other way round.
    double level[2][2] = {};
    for (int t = 0; t < 2; ++t) {
        int k = 0;
        for (double hz : {30.0, 6000.0}) {
            auto d = makeDistortion(1.0f, 0.3f, float(t), 0.5f);
            Stereo s(44100);
            s.l = sine(s.size(), hz, kRate, 0.05);
            s.r = s.l;
            run(*d, s);
            // The first index is the tone setting, the second the frequency. The measured half
            // second holds 15 cycles at 30 Hz and 3000 at 6 kHz.
            level[t][k++] = amplitudeAt(s.l, hz, kRate, 22050, 44100);
        }
    }
    // Both checks compare one frequency across the two tone settings, so gain common to both
    // settings cancels out.
    EXPECT_GT(level[0][0], 3.0 * level[1][0]); // 30 Hz: low branch
    EXPECT_GT(level[1][1], 3.0 * level[0][1]); // 6 kHz: high branch
}

TEST(Distortion, TypesTextsAndOutputGains) {
    auto d = std::make_unique<CIDistortion>();
    const char* names[] = {"Hard", "Soft", "Tape", "Tube"};
    const float gains[] = {8.0f, 1.0f, 2.0f, 4.0f};
    for (int t = 0; t < 4; ++t) {
        d->setValue(kFxDistortionType, float(t));
        EXPECT_STREQ(d->getValueText(kFxDistortionType), names[t]);
        // Nothing has been rendered yet, so this reads the target gain; the gliding value is
        // m_fCurrentValue.
        EXPECT_EQ(d->m_pOUTPUT.m_fValue, gains[t]);
    }
    // A type number beyond the four is held to the last one, which it would have sounded like.
    d->setValue(kFxDistortionType, 5.0f);
    EXPECT_EQ(d->getValue(kFxDistortionType), 3.0f);
    EXPECT_STREQ(d->getValueText(kFxDistortionType), "Tube");
    EXPECT_EQ(d->m_pOUTPUT.m_fValue, 4.0f);
    d->setValue(kFxDistortionCutoff, 0.5f);
    EXPECT_STREQ(d->getValueText(kFxDistortionCutoff), "640 Hz");
    d->setValue(kFxDistortionCutoff, 1.0f);
    // 10.2 k is 16 times the 640 Hz at 0.5, so the upper half of the cutoff range spans four
    // octaves.
    EXPECT_STREQ(d->getValueText(kFxDistortionCutoff), "10.2 k");
    d->setValue(kFxDistortionLevel, 0.0f);
    EXPECT_STREQ(d->getValueText(kFxDistortionLevel), "-30 dB");
    d->setValue(kFxDistortionTone, 0.5f);
    EXPECT_STREQ(d->getValueText(kFxDistortionTone), "0.500");
    EXPECT_STREQ(d->getLabelText(kFxDistortionDrive), "Drive");
    EXPECT_STREQ(d->getLabelText(kFxDistortionType), "");
}

TEST(Distortion, SwitchingTypeGlidesTheOutputGain) {
    auto d = makeDistortion(0.0f, 0.3f, 0.0f);
    Stereo warm = noise(44100, 0.2f);
    // Brings the current gain up to the 8.0 of type 0, so the glide below starts from a known
    // value.
    run(*d, warm);
    EXPECT_NEAR(d->m_pOUTPUT.m_fCurrentValue, 8.0f, 0.01f);
    d->setValue(kFxDistortionType, 1.0f);
    Stereo s = noise(64, 0.2f, 2);
    run(*d, s);
    const float g = d->m_pOUTPUT.m_fCurrentValue;
    // The target is now 1.0. After 64 frames the gain must have left 8.0 but still be above 1.5;
    // an immediate jump to the target would fail the second check.
    EXPECT_LT(g, 8.0f);
    EXPECT_GT(g, 1.5f);
}

namespace {
// Cookbook biquad response (shelves with slope 1, peaking with a bandwidth in octaves).
struct CookbookBiquad {
    // Coefficients are not divided by a0. gainAt() evaluates numerator and denominator in full, so
    // the common scale drops out.
    double b0, b1, b2, a0, a1, a2;
    double gainAt(double hz, double rate) const {
        // One sample of delay as a point on the unit circle; the magnitude of the transfer
        // function there is the steady gain for a sine at hz.
        const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * hz / rate);
        const std::complex<double> z2 = z1 * z1;
        return std::abs((b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2));
    }
};
CookbookBiquad shelf(bool high, double dB, double f, double rate) {
    // A is the square root of the linear gain, because the shelf's plateau comes out as A squared:
    // +12 dB gives A of about 2 and a plateau of about 4.
    const double A = std::pow(10.0, dB / 40.0), w = 2.0 * kPi * f / rate, c = std::cos(w);
    const double alpha = std::sin(w) / 2.0 * std::sqrt(2.0); // slope S = 1
    const double k = 2.0 * std::sqrt(A) * alpha;
    if (!high)
        return {A * ((A + 1) - (A - 1) * c + k), 2 * A * ((A - 1) - (A + 1) * c),
                A * ((A + 1) - (A - 1) * c - k), (A + 1) + (A - 1) * c + k,
                -2 * ((A - 1) + (A + 1) * c),    (A + 1) + (A - 1) * c - k};
    return {A * ((A + 1) + (A - 1) * c + k), -2 * A * ((A - 1) + (A + 1) * c),
            A * ((A + 1) + (A - 1) * c - k), (A + 1) - (A - 1) * c + k,
            2 * ((A - 1) - (A + 1) * c),     (A + 1) - (A - 1) * c - k};
}
CookbookBiquad peaking(double dB, double f, double bwOctaves, double rate) {
    const double A = std::pow(10.0, dB / 40.0), w = 2.0 * kPi * f / rate;
    // Converts a bandwidth in octaves to alpha; the w / sin(w) factor compensates for the
    // frequency warping of the digital filter. At the centre frequency the gain is A squared.
    const double alpha = std::sin(w) * std::sinh(std::log(2.0) / 2.0 * bwOctaves * w / std::sin(w));
    return {1 + alpha * A, -2 * std::cos(w), 1 - alpha * A, 1 + alpha / A, -2 * std::cos(w), 1 - alpha / A};
}
} // namespace

TEST(Equalizer, AllGainsZeroPassesTheSignal) {
    auto eq = std::make_unique<CIEqualizer>();
    // The gains are left as constructed; switching on is needed so that the filters run instead of
    // being bypassed.
    eq->setValue(kFxEqOn, 1.0f);
    Stereo s = noise(88200, 0.7f);
    const Stereo in = s;
    run(*eq, s);
    // Apart from the biquads' rounding (low shelves in float recirculate it): below -90 dB.
    std::vector<float> err(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        ASSERT_NEAR(s.l[i], in.l[i], 1e-4f);
        ASSERT_NEAR(s.r[i], in.r[i], 1e-4f);
        err[i] = s.l[i] - in.l[i];
    }
    // A factor of 3e-5 is about -90.5 dB relative to the input.
    EXPECT_LT(rms(err, 0, err.size()), 3e-5 * rms(in.l, 0, in.size()));
}

TEST(Equalizer, ResponseFollowsTheCookbookFormulas) {
    RateScope rate(kRate);
    auto eq = std::make_unique<CIEqualizer>();
    // Low shelf +12 dB at 200 Hz, high shelf -6 dB at 4 kHz, mid +9 dB at 1 kHz with Q 2.
    const float loGain = 0.8f, hiGain = 0.35f, midGain = 0.725f;
    // Inverts the logarithmic frequency maps to find the parameter for a wanted frequency. The
    // constants are logs of the range ends: low 20 to 1000 Hz, high 500 to 8000 Hz, mid 100 to
    // 8000 Hz. For 200 Hz this gives 1 / 1.69897, about 0.589.
    const float loFreq = (std::log10(200.0f) - 1.30103f) / 1.69897f;
    const float hiFreq = (std::log10(4000.0f) - 2.69897f) / 1.2041199f;
    const float midFreq = (std::log10(1000.0f) - 2.0f) / 1.90309f;
    // Inverts Q = 0.1 * 100^q: for Q 2, q is log10(20) / 2, about 0.65.
    const float q = std::log10(20.0f) / 2.0f;
    for (auto [id, v] : {std::pair{kFxEqLowGain, loGain},
                         {kFxEqLowFreq, loFreq},
                         {kFxEqHighGain, hiGain},
                         {kFxEqHighFreq, hiFreq},
                         {kFxEqMidGain, midGain},
                         {kFxEqMidFreq, midFreq},
                         {kFxEqMidQ, q},
                         {kFxEqOn, 1.0f}})
        eq->setValue(id, v);
    EXPECT_STREQ(eq->getValueText(kFxEqLowGain), "12.0 dB");
    EXPECT_STREQ(eq->getValueText(kFxEqHighGain), "-6.0 dB");
    EXPECT_STREQ(eq->getValueText(kFxEqMidGain), " 9.0 dB");
    Stereo warm(8192);
    run(*eq, warm);

    // Maps the float parameters back to Hz, so the model uses the frequencies actually set and
    // rounding in the inversion does not count as an error.
    const double loHz = std::pow(10.0, 1.30103 + 1.69897 * loFreq);
    const double hiHz = std::pow(10.0, 2.69897 + 1.2041199 * hiFreq);
    const double midHz = std::pow(10.0, 2.0 + 1.90309 * midFreq);
    const double Q = 0.1 * std::pow(100.0, double(q));
    // The peaking model takes its width as 1/Q octaves, half an octave for Q 2.
    const CookbookBiquad lo = shelf(false, 12.0, loHz, kRate), hi = shelf(true, -6.0, hiHz, kRate),
                         mid = peaking(9.0, midHz, 1.0 / Q, kRate);
    for (double hz : {50.0, 150.0, 400.0, 1000.0, 2500.0, 6000.0, 12000.0}) {
        Stereo s(22050);
        s.l = sine(s.size(), hz, kRate, 0.1);
        s.r = s.l;
        run(*eq, s);
        // Dividing by the input amplitude of 0.1 gives the gain. The first half of the buffer is
        // skipped because the filters still carry the previous sine.
        const double measured = 20.0 * std::log10(amplitudeAt(s.l, hz, kRate, 11025, 22050) / 0.1);
        const double expected =
            20.0 * std::log10(lo.gainAt(hz, kRate) * hi.gainAt(hz, kRate) * mid.gainAt(hz, kRate));
        EXPECT_NEAR(measured, expected, 0.05) << hz;
    }
}

TEST(Equalizer, TheSwitchThresholdIsOneForStateAndStoredValue) {
    auto eq = std::make_unique<CIEqualizer>();
    for (float v : {0.49f, 0.5f, 0.51f, 1.0f, 0.0f}) {
        eq->setValue(kFxEqOn, v);
        const bool on = !eq->bBYPASS;
        // The stored value is snapped to 0 or 1, and exactly 0.5 counts as off.
        EXPECT_EQ(eq->getValue(kFxEqOn), on ? 1.0f : 0.0f) << v;
        EXPECT_EQ(on, v > 0.5f) << v;
        // What is stored switches the unit the same way when read back.
        auto copy = std::make_unique<CIEqualizer>();
        copy->setValue(kFxEqOn, eq->getValue(kFxEqOn));
        EXPECT_EQ(copy->bBYPASS, eq->bBYPASS) << v;
    }
}

TEST(Equalizer, SwitchingOnFromBypassClearsTheMemoriesButIncrDoesNot) {
    auto eq = std::make_unique<CIEqualizer>();
    eq->setValue(kFxEqLowGain, 1.0f); // +20 dB low shelf
    eq->setValue(kFxEqLowFreq, 0.0f); // at 20 Hz: long memory
    eq->setValue(kFxEqOn, 1.0f);
    Stereo s = noise(8192, 0.5f);
    run(*eq, s);
    eq->setValue(kFxEqOn, 0.0f);
    Stereo fade(4096);
    run(*eq, fade); // parked now, memories frozen
    ASSERT_FALSE(eq->isRunning());
    // The memory must be nonzero here, or the check after incrValue would prove nothing.
    EXPECT_NE(eq->m_Run[CIEqualizer::kLow][0].m_y1, 0.0f);
    eq->incrValue(kFxEqOn); // on, without clearing
    Stereo one(32);
    run(*eq, one);
    // The input was silent, so a value this large can only be left over from the noise; a 20 Hz
    // shelf barely decays in 32 frames.
    EXPECT_GT(std::fabs(eq->m_Run[CIEqualizer::kLow][0].m_y1), 1e-4f);

    eq->incrValue(kFxEqOn); // off again
    Stereo fade2(4096);
    run(*eq, fade2);
    eq->setValue(kFxEqOn, 1.0f); // from bypass: cleared
    Stereo two(32);
    run(*eq, two);
    // Same silent input as before, but setValue cleared the memories on leaving bypass, so nothing
    // remains to ring.
    EXPECT_LT(std::fabs(eq->m_Run[CIEqualizer::kLow][0].m_y1), 1e-6f);
}
