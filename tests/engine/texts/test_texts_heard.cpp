// The texts of frequencies and times say what is heard, at every sample rate: each is compared with
// a measurement of the engine's output (pitch, level, onset, glide) or of the state it plays from.

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "core/params/VoiceIds.h"
#include "engine/voice/VoiceFixture.h"

namespace ids = zoma::params;

namespace {

// The number of a text such as " 2.56 kHz", "+7.00 cnt" or "0.316 s", in Hz or seconds.
double valueOf(const std::string& text) {
    std::string_view s = text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '+')) s.remove_prefix(1);
    double value = std::nan("");
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc()) return std::nan("");
    const std::string_view unit(end, static_cast<std::size_t>(s.data() + s.size() - end));
    if (unit == " kHz") return value * 1000.0;
    if (unit == " ms") return value / 1000.0;
    return value;
}

class HeardTexts : public VoiceTest, public ::testing::WithParamInterface<float> {
protected:
    void SetUp() override {
        zoma::setSampleRate(GetParam());
        engine = std::make_unique<CEngine>();
        defaultVoice();
    }
    float rate() const { return GetParam(); }
    int frames(double seconds) const { return static_cast<int>(seconds * rate()); }
    std::string text(int id) { return engine->getValueText(id); }
};

// The slot of the one sounding voice.
int soundingSlot(CEngineZOMA& z) {
    for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot)
        if (z.iVSVoiceMuteCounter[slot] == 0) return slot;
    return -1;
}

TEST_P(HeardTexts, LfoRateIsTheRateTheLfoRuns) {
    set({{ids::kLfo1Sync, 3.0f}, {ids::kLfo1Rate, 0.6f}}); // key sync: one LFO per voice
    const double shown = valueOf(text(ids::kLfo1Rate));
    play(60);
    renderLeft(zoma::kBlockSize);
    const int slot = soundingSlot(z());
    ASSERT_GE(slot, 0);
    // Two seconds of control ticks; the LFO's 24-bit phase advances once per tick.
    const int ticks = frames(2.0) / zoma::kBlockSize;
    uint64_t advance = 0;
    uint32_t phase = z().vi[slot].cLFO1_PHASE_I;
    for (int t = 0; t < ticks; ++t) {
        renderPartLeft(zoma::kBlockSize);
        const uint32_t now = z().vi[slot].cLFO1_PHASE_I;
        advance += (now - phase) & 0xFFFFFFu;
        phase = now;
    }
    const double seconds = static_cast<double>(ticks) * zoma::kBlockSize / rate();
    const double measured = static_cast<double>(advance) / 16777216.0 / seconds;
    EXPECT_NEAR(shown, measured, 0.006) << text(ids::kLfo1Rate) << " at " << rate() << " Hz";
}

// Without key follow the oscillator plays the coarse pitch on the master pitch: its text is that
// frequency, whatever key plays it.
TEST_P(HeardTexts, OscillatorCoarseWithoutKeyFollowIsThePitchPlayed) {
    oneOscillator(4); // SINE
    set({{ids::kOsc1KeyFollow, 0.0f}, {ids::kOsc1Coarse, 0.6f}});
    const double shown = valueOf(text(ids::kOsc1Coarse));
    play(60);
    const int settle = frames(0.3);
    const auto left = renderLeft(settle + frames(1.0));
    const double measured = voicetest::zeroCrossingFrequency(left, settle, frames(1.0), rate());
    EXPECT_NEAR(shown, measured, 0.1) << text(ids::kOsc1Coarse) << " at " << rate() << " Hz";
}

// A 12 dB low-pass (a Butterworth section) passes a sine at its cutoff 3 dB down: the cutoff that
// reads 440 Hz puts the -3 dB point on A4's 440 Hz at every rate.
TEST_P(HeardTexts, CutoffIsWhereTheLowPassIsThreeDecibelsDown) {
    const float v = static_cast<float>(std::log2(440.0 / 20.0) / 10.0);
    engine->setValue(ids::kFilter1Cutoff, v);
    ASSERT_EQ(text(ids::kFilter1Cutoff), "440.0 Hz");
    auto levelAt440 = [&](float cutoff) {
        engine = std::make_unique<CEngine>();
        defaultVoice();
        set({{ids::kOsc1Wave, 4.0f},
             {ids::kFilter1Input, voicetest::kSelOsc1},
             {ids::kFilter1Type, 4.0f}, // 12dB LP
             {ids::kFilter1Reson, 0.0f},
             {ids::kFilter1Cutoff, cutoff},
             {ids::kAmpInput, voicetest::kSelFilter1}});
        play(69); // A4, where key tracking moves the cutoff nowhere
        const int settle = frames(0.3);
        const auto left = renderLeft(settle + frames(0.5));
        return voicetest::toneLevel(left, settle, frames(0.5), 440.0, rate());
    };
    const double open = levelAt440(1.0f);
    ASSERT_GT(open, 0.01);
    const double atCutoff = levelAt440(v);
    EXPECT_NEAR(voicetest::dB(atCutoff / open), -3.01, 0.2) << "at " << rate() << " Hz";
}

// The envelope waits the whole number of control ticks its delay cooked to: the amplifier opens
// when the text says.
TEST_P(HeardTexts, AdsrDelayIsTheSilenceBeforeTheNote) {
    set({{ids::kAdsr1Attack, 0.0f}, {ids::kAdsr1Delay, 0.5f}});
    const double shown = valueOf(text(ids::kAdsr1Delay));
    play(60);
    const auto left = renderLeft(frames(0.6));
    std::size_t onset = 0;
    while (onset < left.size() && std::fabs(left[onset]) < 1e-3f) ++onset;
    ASSERT_LT(onset, left.size()) << "the note sounds";
    const double heard = static_cast<double>(onset) / rate();
    EXPECT_NEAR(heard, shown, 0.003) << text(ids::kAdsr1Delay) << " at " << rate() << " Hz";
}

// A glide covers 80 % of its way (in pitch) in the time its text shows.
TEST_P(HeardTexts, PortamentoIsTheTimeTheGlideTakes) {
    oneOscillator(4);
    set({{ids::kVoiceMode, 1.0f}, {ids::kPortamentoMode, 0.0f}, {ids::kPortamento, 0.0f}});
    play(57); // 220 Hz
    renderLeft(frames(0.3));
    set(ids::kPortamento, 0.5f);
    const double shown = valueOf(text(ids::kPortamento));
    play(81); // two octaves up, 880 Hz, on the same voice
    const auto left = renderLeft(frames(1.0));

    const double target80 = 220.0 * std::exp2(0.8 * 2.0); // 80 % of the two octaves
    double last = -1.0, heard = -1.0;
    for (std::size_t i = 1; i < left.size() && heard < 0.0; ++i) {
        if (!(left[i - 1] < 0.0f && left[i] >= 0.0f)) continue;
        const double t = static_cast<double>(i - 1) + left[i - 1] / (left[i - 1] - left[i]);
        if (last >= 0.0 && rate() / (t - last) >= target80) heard = 0.5 * (t + last) / rate();
        last = t;
    }
    ASSERT_GT(heard, 0.0) << "the glide arrives";
    EXPECT_NEAR(heard, shown, 0.005) << text(ids::kPortamento) << " at " << rate() << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Rates, HeardTexts, ::testing::Values(44100.0f, 48000.0f, 96000.0f));

// The MISTRA gain text is the gain the granular voices are given.
TEST_F(VoiceTest, MistraGainTextIsTheGainGiven) {
    for (float v : {0.0f, 0.1f, 0.5f, 0.8f, 1.0f}) {
        set(ids::kMistraGain, v);
        const double db = 20.0 * std::log10(z().mistra_parameter[z().editedPart()].gain);
        EXPECT_NEAR(valueOf(engine->getValueText(ids::kMistraGain)), db, 0.5) << v;
    }
}

} // namespace
