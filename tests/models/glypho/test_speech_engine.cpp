// The speech engine: the LPC vowels have the formants their reflection coefficients describe and
// differ from each other, every method sings at its note at any sample rate (the LPC path keeps
// its own 8 kHz clock, so neither pitch nor formants move with the host rate), every word of every
// bank sounds and ends, speed shortens the frames, and any parameters give finite output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "EngineRig.h"
#include "Measure.h"
#include "SpeechMeasure.h"
#include "models/glypho/SpeechEngine.h"

using namespace glyphotest;
using glypho::SpeechEngine;

namespace {

static_assert(SpeechEngine::kWorkBytesNeeded <= glypho::kEngineWorkBytes,
              "the speech engine fits the voice's work memory");

// The fundamental refined in the spectrum, once the autocorrelation has placed it within half a
// semitone (the LPC path's 8 kHz hold jitters each period a little, which biases the lag).
double fundamentalHz(const std::vector<float>& x, float rate, double near) {
    // Half a semitone is a factor of 1.029, so around 220 Hz the search runs from about 213.7 to
    // 226.4 Hz. A peak is sought only there, so this cannot reveal an octave error; the caller has
    // to check the coarse pitch separately.
    const double ratio = std::pow(2.0, 0.5 / 12.0);
    return Spectrum(x, rate, 16).peakIn(near / ratio, near * ratio);
}

// The resonance peaks (Hz, at the LPC path's 8 kHz) of the all-pole filter that a frame's
// reflection coefficients make: built up stage by stage, A_{m+1}(z) = A_m(z) + k_m z^-(m+1) A_m(1/z).
std::vector<double> modelPeaks(const glypho::LPCSpeechFrame& f) {
    // The first two coefficients are stored in units of 1/32768 and the other eight in units of
    // 1/128. Dividing brings all ten to the same fractional scale before the recursion.
    double k[10] = {f.k0 / 32768.0, f.k1 / 32768.0};
    for (int i = 2; i < 10; ++i) k[i] = f.k[i - 2] / 128.0;
    double a[11] = {1.0};
    for (int m = 0; m < 10; ++m) {
        // Each stage needs the previous stage's coefficients intact. With m = 2, a[1] becomes b[1]
        // + k[2] * b[2] and a[2] becomes b[2] + k[2] * b[1]; working in place would feed the new
        // a[1] into a[2].
        double b[11];
        std::copy(a, a + 11, b);
        for (int j = 1; j <= m; ++j) a[j] = b[j] + k[m] * b[m + 1 - j];
        a[m + 1] = k[m];
    }
    std::vector<double> gain;
    // Sweeps from 0 Hz to half the 8 kHz rate in 5 Hz steps, so index i stands for 5 * i Hz.
    for (int hz = 0; hz <= 4000; hz += 5) {
        std::complex<double> sum = 1.0, zk = 1.0;
        const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * hz / 8000.0);
        // zk is multiplied before it is used, so the term for a[j] gets the j-th power of the unit
        // delay. The sum starts at 1, which is the a[0] term.
        for (int j = 1; j <= 10; ++j) sum += a[j] * (zk *= z);
        // The filter is all-pole, so its gain is 1 / |A|. The logarithm keeps the order of the
        // values and therefore leaves the peaks where they are.
        gain.push_back(-std::log(std::abs(sum)));
    }
    std::vector<double> peaks;
    // Strict on the left and not on the right, so a flat top of two equal points counts once, at
    // its lower frequency. The end points have one neighbour each and are never peaks. The list
    // comes out in rising frequency, so front() is the lowest resonance.
    for (std::size_t i = 1; i + 1 < gain.size(); ++i)
        if (gain[i] > gain[i - 1] && gain[i] >= gain[i + 1]) peaks.push_back(5.0 * static_cast<double>(i));
    return peaks;
}

// Amplitudes (dB) of the first harmonics of f0.
std::vector<double> harmonicLevels(const Spectrum& s, double f0, int count) {
    std::vector<double> levels;
    // Each band spans a quarter of f0 to either side, 82.5 to 137.5 Hz for the first harmonic of
    // 110 Hz, so neighbouring bands never touch. The added 1e-12 turns an empty band into -240 dB
    // instead of minus infinity.
    for (int h = 1; h <= count; ++h)
        levels.push_back(20.0 * std::log10(s.levelIn(h * f0 - f0 / 4, h * f0 + f0 / 4) + 1e-12));
    return levels;
}

std::vector<float> steady(EngineRig<SpeechEngine>& rig, float rate, float seconds) {
    // The first 0.2 s are rendered and dropped, so the onset does not colour the measurement. The
    // rig is passed by reference and keeps running from there.
    rig.render(blocksIn(0.2f, rate));
    std::vector<float> out;
    rig.render(blocksIn(seconds, rate), &out);
    return out;
}

} // namespace

TEST(SpeechEngine, LpcVowelsShowTheFirstFormantOfTheirFramesAndDifferFromEachOther) {
    constexpr float kNote = 45.0f; // 110 Hz: harmonics close enough to trace the formants
    const double f0 = noteHz(kNote);
    std::vector<std::vector<double>> shapes;
    for (int vowel = 0; vowel < SpeechEngine::kNumBuiltInVowels; ++vowel)
        for (float rate : {44100.0f, 96000.0f}) {
            EngineRig<SpeechEngine> rig(rate);
            rig.parameters.note = kNote;
            rig.parameters.harmonics = kLpcVowels;
            rig.parameters.timbre = 0.5f;
            // The vowels sit a quarter apart on morph: vowel 2 is at 0.5 and vowel 4 at 1.0. This
            // has to agree with the index into phonemes_ below, or the sound is judged against
            // another vowel's frame.
            rig.parameters.morph = static_cast<float>(vowel) / 4.0f;
            const std::vector<float> out = steady(rig, rate, 1.5f);
            ASSERT_TRUE(allFinite(out));
            ASSERT_GT(rms(out), 0.01f) << "vowel " << vowel;
            const Spectrum s(out, rate, 16);
            // The strongest harmonic below 1 kHz is the one nearest the first resonance.
            const double expected = modelPeaks(glypho::LPCSpeechSynthController::phonemes_[vowel]).front();
            // The search begins above the 110 Hz fundamental, so a strong first harmonic is not
            // taken for the formant.
            const double measured = s.peakIn(200.0, 950.0);
            // Harmonics sample the resonance only every 110 Hz, so the nearest one can be 55 Hz
            // off even in a perfect render. The tolerance of 165 Hz leaves room for that and for a
            // neighbour winning.
            EXPECT_NEAR(measured, expected, 1.5 * f0) << "vowel " << vowel << " at " << rate;
            // One rate only, so shapes holds one entry per vowel and its index is the vowel
            // number. With both rates stored, a vowel would be compared with itself below and
            // fail.
            if (rate == 44100.0f) shapes.push_back(harmonicLevels(s, f0, 25));
        }
    // Distinct vowels: the harmonic levels up to 2.75 kHz differ by several dB on average.
    for (std::size_t i = 0; i < shapes.size(); ++i)
        for (std::size_t j = i + 1; j < shapes.size(); ++j) {
            double sum = 0.0;
            for (std::size_t h = 0; h < shapes[i].size(); ++h)
                sum += (shapes[i][h] - shapes[j][h]) * (shapes[i][h] - shapes[j][h]);
            // This is the root mean square over 25 harmonics. A 10 dB difference in three of them
            // gives sqrt(300 / 25) = 3.5 dB and passes; in two of them it gives 2.8 dB and fails.
            EXPECT_GT(std::sqrt(sum / static_cast<double>(shapes[i].size())), 3.0) << i << " vs " << j;
        }
}

TEST(SpeechEngine, EveryMethodSingsAtItsNoteAtAnyRate) {
    struct Case {
        float harmonics;
        float note;
    };
    const Case cases[] = {
        {kNaive, 57.0f}, {kSam, 57.0f}, {kLpcVowels, 57.0f}, {kLpcVowels, 45.0f}, {kLpcVowels, 69.0f}};
    for (const Case& c : cases)
        for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
            EngineRig<SpeechEngine> rig(rate);
            rig.parameters.note = c.note;
            rig.parameters.harmonics = c.harmonics;
            rig.parameters.timbre = 0.5f;
            rig.parameters.morph = 0.3f;
            const std::vector<float> out = steady(rig, rate, 0.5f);
            ASSERT_GT(rms(out), 0.01f);
            // The coarse check comes first because it can catch a wrong octave. The refined one
            // then asks for 0.02 semitone, about 0.25 Hz at 220 Hz, but looks only close to the
            // expected note.
            EXPECT_NEAR(semitones(pitchHz(out, rate), noteHz(c.note)), 0.0, 0.5)
                << "harmonics " << c.harmonics << " note " << c.note << " at " << rate;
            EXPECT_NEAR(semitones(fundamentalHz(out, rate, noteHz(c.note)), noteHz(c.note)), 0.0, 0.02)
                << "harmonics " << c.harmonics << " note " << c.note << " at " << rate;
        }
}

TEST(SpeechEngine, EveryWordOfEveryBankSoundsAndEnds) {
    constexpr float kRate = 48000.0f;
    const auto& banks = glypho::decoded_word_banks();
    for (int bank = 0; bank < glypho::kNumWordBanks; ++bank) {
        const int words = banks[bank].num_words;
        ASSERT_GT(words, 0) << "bank " << bank;
        for (int w = 0; w < words; ++w) {
            EngineRig<SpeechEngine> rig(kRate);
            rig.parameters.note = 48.0f;
            rig.parameters.harmonics = bankHarmonics(bank);
            // Aims at the middle of the word's share of morph, away from the borders with its
            // neighbours. With ten words, word 3 sits at 0.35.
            rig.parameters.morph = (static_cast<float>(w) + 0.5f) / static_cast<float>(words);
            rig.parameters.timbre = 0.5f;
            rig.parameters.accent = 1.0f;
            rig.patchTrigger();
            // These blocks let the engine select and load the bank before the strike, and the
            // check below confirms it.
            rig.render(4);
            EXPECT_EQ(rig.engine().word_bank().loaded_bank(), bank);
            rig.strike();
            // A word runs from its own boundary to the next one, so the table needs one entry more
            // than there are words. At 40 frames a second, a word of 30 frames lasts 0.75 s.
            const int frames = banks[bank].boundaries[w + 1] - banks[bank].boundaries[w];
            const float seconds = static_cast<float>(frames) / 40.0f;
            std::vector<float> word, tail;
            rig.render(blocksIn(seconds, kRate), &word);
            EXPECT_TRUE(rig.last_enveloped) << "a triggered word shapes its own envelope";
            rig.render(blocksIn(0.5f, kRate), &tail);
            ASSERT_TRUE(allFinite(word) && allFinite(tail));
            EXPECT_GT(rms(word), 0.02f) << "bank " << bank << " word " << w;
            // Only the second half of the tail has to be quiet, which gives the word 0.25 s beyond
            // its nominal length to die away.
            EXPECT_LT(peak(tail, tail.size() / 2), 1e-3f) << "bank " << bank << " word " << w << " ends";
        }
    }
}

TEST(SpeechEngine, WordsFromAnUnpatchedTriggerNeverStartButMorphScansTheBank) {
    constexpr float kRate = 44100.0f;
    EngineRig<SpeechEngine> rig(kRate);
    rig.parameters.harmonics = bankHarmonics(4);
    std::vector<float> levels;
    for (float morph : {0.1f, 0.3f, 0.5f, 0.7f}) {
        rig.parameters.morph = morph;
        std::vector<float> out;
        rig.render(blocksIn(0.3f, kRate), &out);
        EXPECT_TRUE(allFinite(out));
        EXPECT_FALSE(rig.last_enveloped);
        // A playback frame of -1 means that no word is running. The sound here comes from morph
        // pointing into the bank, and the one rig is kept while morph moves.
        EXPECT_EQ(rig.engine().playback_frame(), -1);
        levels.push_back(rms(out));
    }
    // Somewhere in the bank it speaks.
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 0.02f);
}

TEST(SpeechEngine, SpeedPlaysFramesFourTimesShorter) {
    constexpr float kRate = 48000.0f;
    auto lastLoudBlock = [&](float speed) {
        EngineRig<SpeechEngine> rig(kRate);
        rig.parameters.harmonics = bankHarmonics(4);
        // The middle of word 11 out of 22, so the literals rely on bank 4 keeping 22 words.
        rig.parameters.morph = 11.5f / 22.0f; // a long word
        rig.parameters.timbre = 0.5f;
        rig.parameters.accent = 1.0f;
        rig.engine().set_speed(speed);
        rig.patchTrigger();
        rig.render(2);
        rig.strike();
        std::vector<float> out;
        rig.render(blocksIn(2.0f, kRate), &out);
        int last = 0;
        // Finds the last 32-sample block whose peak exceeds 0.01. Since the strike comes right
        // before the recording, that index measures how long the word lasts, at 1500 blocks a
        // second. The output is made of whole blocks, so the slice never runs past the end.
        for (std::size_t b = 0; b * 32 < out.size(); ++b) {
            const std::vector<float> block(out.begin() + b * 32, out.begin() + b * 32 + 32);
            if (peak(block) > 0.01f) last = static_cast<int>(b);
        }
        return last;
    };
    const int normal = lastLoudBlock(0.0f), fast = lastLoudBlock(1.0f);
    // Guards the division below. A word ending at block 1200 at normal speed should end near block
    // 300 at full speed; ratios from 3.2 to 4.8 are accepted.
    ASSERT_GT(fast, 0);
    EXPECT_NEAR(static_cast<double>(normal) / fast, 4.0, 0.8);
}

TEST(SpeechEngine, AccentSetsTheLoudnessOfTriggeredWords) {
    constexpr float kRate = 44100.0f;
    auto level = [&](float accent) {
        EngineRig<SpeechEngine> rig(kRate);
        rig.parameters.harmonics = bankHarmonics(1);
        rig.parameters.morph = 0.05f;
        rig.parameters.accent = accent;
        rig.patchTrigger();
        rig.render(2);
        rig.strike();
        return rms(rig.out(blocksIn(0.4f, kRate)));
    };
    const float loud = level(1.0f), soft = level(0.25f);
    ASSERT_GT(loud, 0.02f);
    // Accent must act as a linear gain: a quarter of the accent gives a quarter of the level. Zero
    // accent has to give exact silence, not just a low level.
    EXPECT_NEAR(soft / loud, 0.25f, 0.03f);
    EXPECT_EQ(level(0.0f), 0.0f);
}

TEST(SpeechEngine, ATriggerStartsAConsonantBeforeTheVowel) {
    constexpr float kRate = 44100.0f;
    for (float harmonics : {kNaive, kSam, kLpcVowels}) {
        // Both renders start from a fresh rig with the same settings and the same eight blocks, so
        // the strike is the only thing that can make them differ.
        auto render = [&](bool strike) {
            EngineRig<SpeechEngine> rig(kRate);
            rig.parameters.harmonics = harmonics;
            rig.parameters.morph = 0.5f;
            rig.parameters.timbre = 0.5f;
            rig.patchTrigger();
            rig.render(8);
            if (strike) rig.strike();
            return rig.out(blocksIn(0.3f, kRate));
        };
        const std::vector<float> plain = render(false), struck = render(true);
        // The first 25 ms differ; by 0.2 s both have settled on the same vowel.
        const std::vector<float> head_plain(plain.begin(), plain.begin() + 1100),
            head_struck(struck.begin(), struck.begin() + 1100);
        // Compares sample by sample: the mean absolute difference over the first 1100 samples must
        // exceed a tenth of the plain level.
        double difference = 0.0;
        for (std::size_t i = 0; i < head_plain.size(); ++i)
            difference += std::fabs(head_plain[i] - head_struck[i]);
        EXPECT_GT(difference / head_plain.size(), 0.1 * rms(head_plain)) << "harmonics " << harmonics;
        // The last 4096 samples cover about 0.207 to 0.3 s. Only levels are compared here, so a
        // phase offset left by the consonant does not count as a difference.
        const std::vector<float> tail_plain(plain.end() - 4096, plain.end()),
            tail_struck(struck.end() - 4096, struck.end());
        EXPECT_NEAR(rms(tail_struck), rms(tail_plain), 0.3f * rms(tail_plain)) << "harmonics " << harmonics;
    }
}

TEST(SpeechEngine, ExtremeAndNonNumberParametersGiveFiniteOutput) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float extremes[] = {kNaN, kInf, -kInf, 1e9f, -1e9f, 0.0f, 1.0f, -1.0f, 2.0f};
    const float methods[] = {kNaive,          kSam, 0.25f, kLpcVowels, bankHarmonics(0), bankHarmonics(2),
                             bankHarmonics(4)};
    // Spoils one input at a time while the others keep ordinary values, across 9 values, 7 methods
    // and 2 rates: 882 renders in all.
    for (int field = 0; field < 7; ++field)
        for (float value : extremes)
            for (float harmonics : methods)
                for (float rate : {44100.0f, 96000.0f}) {
                    EngineRig<SpeechEngine> rig(rate);
                    glypho::EngineParameters& p = rig.parameters;
                    p.harmonics = harmonics;
                    p.timbre = p.morph = 0.5f;
                    float prosody = 1.0f, speed = 0.0f;
                    // The order has to match the seven indices of the loop. Prosody and speed are
                    // locals, so they reach the engine only through the setters, which must come
                    // after the write through this table.
                    float* fields[] = {&p.note,   &p.timbre, &p.morph, &p.harmonics,
                                       &p.accent, &prosody,  &speed};
                    *fields[field] = value;
                    rig.engine().set_prosody_amount(prosody);
                    rig.engine().set_speed(speed);
                    rig.patchTrigger();
                    std::vector<float> out, aux;
                    for (int b = 0; b < 60; ++b) {
                        // Strikes at blocks 0, 20 and 40, so later strikes can land while an
                        // earlier sound is still running.
                        if (b % 20 == 0) rig.strike();
                        rig.render(1, &out, &aux);
                    }
                    ASSERT_TRUE(allFinite(out) && allFinite(aux))
                        << "field " << field << " value " << value << " harmonics " << harmonics;
                    // The bound catches a filter that is growing but has not yet overflowed, which
                    // the finiteness check alone would let through.
                    ASSERT_LT(peak(out), 10.0f);
                    ASSERT_LT(peak(aux), 10.0f);
                }
}

TEST(SpeechEngine, PlaysWithExactlyItsBudgetAndStaysFiniteWithLess) {
    for (std::size_t bytes : {std::size_t{0}, std::size_t{8}, SpeechEngine::kWorkBytesNeeded / 2,
                              SpeechEngine::kWorkBytesNeeded}) {
        EngineRig<SpeechEngine> rig(44100.0f, bytes);
        rig.parameters.harmonics = kSam;
        rig.parameters.morph = 0.5f;
        std::vector<float> out;
        rig.render(100, &out);
        // Below the full budget the engine may stay silent, but its output must still be finite.
        ASSERT_TRUE(allFinite(out)) << bytes;
        // The SAM phonemes need the two scratch blocks; the budget is enough for them.
        if (bytes == SpeechEngine::kWorkBytesNeeded) {
            EXPECT_GT(rms(out), 0.01f);
        }
    }
}

TEST(SpeechEngine, FreshEnginesRenderTheSameSamples) {
    for (float harmonics : {kNaive, kSam, kLpcVowels, bankHarmonics(3)}) {
        EngineRig<SpeechEngine> a(44100.0f), b(44100.0f);
        for (auto* rig : {&a, &b}) {
            rig->parameters.harmonics = harmonics;
            rig->parameters.morph = 0.6f;
            rig->patchTrigger();
            rig->render(1);
            rig->strike();
        }
        // The comparison is exact. The two rigs render one after the other, so state shared
        // between engines, such as a common noise generator, would be moved on by the first and
        // show up in the second.
        EXPECT_EQ(a.out(200), b.out(200)) << "harmonics " << harmonics;
    }
}

TEST(SpeechEngine, SpeaksThroughTheVoiceAtItsNote) {
    VoiceRig rig(48000.0f);
    rig.patch.engine = 15;
    rig.patch.harmonics = kLpcVowels;
    rig.patch.timbre = 0.5f;
    rig.patch.morph = 0.25f;
    // With the patch note at zero, the pitch has to arrive through the modulation note.
    rig.patch.note = 0.0f;
    rig.modulations.note = 57.0f;
    rig.render(20);
    const std::vector<float> out = rig.out(blocksIn(0.5f, 48000.0f));
    ASSERT_GT(rms(out), 0.02f);
    EXPECT_NEAR(semitones(pitchHz(out, 48000.0f), noteHz(57.0f)), 0.0, 0.5);
    EXPECT_NEAR(semitones(fundamentalHz(out, 48000.0f, noteHz(57.0f)), noteHz(57.0f)), 0.0, 0.02);
}

TEST(SpeechEngine, AWordCutOffByLeavingTheBanksGivesWayToTheVowels) {
    constexpr float kRate = 44100.0f;
    EngineRig<SpeechEngine> rig(kRate);
    rig.parameters.harmonics = bankHarmonics(4);
    rig.parameters.morph = 0.6f;
    rig.patchTrigger();
    rig.render(2);
    rig.strike();
    rig.render(blocksIn(0.1f, kRate));
    // Makes sure the word is still playing at the moment of the switch; otherwise the test would
    // not interrupt anything.
    ASSERT_NE(rig.engine().playback_frame(), -1);
    rig.parameters.harmonics = kLpcVowels;
    std::vector<float> out;
    rig.render(blocksIn(0.3f, kRate), &out);
    EXPECT_EQ(rig.engine().playback_frame(), -1);
    // Measures only the second half, so the remains of the word cannot pass for the vowel.
    EXPECT_GT(rms(out, out.size() / 2), 0.02f);
}

TEST(SpeechEngine, BankWordsCarryTheirVowels) {
    // "mi" ends on an ee, "la" on an ah: the ee has its first formant low and its second high,
    // the ah the other way round.
    constexpr float kRate = 48000.0f;
    const auto& bank = glypho::decoded_word_banks()[0];
    auto vowelEnd = [&](int word) {
        EngineRig<SpeechEngine> rig(kRate);
        rig.parameters.note = 45.0f;
        rig.parameters.harmonics = bankHarmonics(0);
        rig.parameters.morph = (static_cast<float>(word) + 0.5f) / static_cast<float>(bank.num_words);
        rig.parameters.timbre = 0.5f;
        rig.parameters.accent = 1.0f;
        rig.patchTrigger();
        rig.render(2);
        rig.strike();
        // Up to the end of the last sounding frame (the one before the closing silence).
        const int frames = bank.boundaries[word + 1] - bank.boundaries[word] - 1;
        std::vector<float> out;
        // One frame is 48000 / 40 / 32 = 37.5 blocks, and the cast rounds down: 11 frames give 412
        // blocks. Rounding down keeps the render from running into the closing frame.
        rig.render(static_cast<int>(static_cast<float>(frames) / 40.0f * kRate / 32.0f), &out);
        return Spectrum(out, kRate, 12);
    };
    // Word indices count from zero and depend on the order of the bank: 2 is "mi" and 5 is "la".
    const Spectrum ee = vowelEnd(2), ah = vowelEnd(5);
    auto db = [](float x) { return 20.0 * std::log10(x + 1e-12); };
    EXPECT_LT(ee.peakIn(150.0, 1000.0), 450.0);
    EXPECT_GT(ah.peakIn(150.0, 1000.0), 550.0);
    // The tilt is the upper formant band minus the lower one in dB, so the overall loudness of
    // each word cancels out and the two can be compared.
    const double ee_tilt = db(ee.levelIn(1900.0, 2700.0)) - db(ee.levelIn(150.0, 1300.0));
    const double ah_tilt = db(ah.levelIn(1900.0, 2700.0)) - db(ah.levelIn(150.0, 1300.0));
    EXPECT_GT(ee_tilt, ah_tilt + 10.0);
}

TEST(SpeechEngine, JustAboveTheVowelsTheFirstStepStillPlaysTheBuiltInFrames) {
    EngineRig<SpeechEngine> rig(44100.0f);
    rig.parameters.harmonics = 0.35f;
    rig.parameters.morph = 0.5f;
    const std::vector<float> out = rig.out(blocksIn(0.3f, 44100.0f));
    // -1 means that no bank is loaded. The same rig then moves to bank 0, and a single block must
    // be enough to load it.
    EXPECT_EQ(rig.engine().word_bank().loaded_bank(), -1);
    EXPECT_GT(rms(out), 0.02f);
    rig.parameters.harmonics = bankHarmonics(0);
    rig.render(1);
    EXPECT_EQ(rig.engine().word_bank().loaded_bank(), 0);
}

TEST(SpeechEngine, ProsodyLetsAWordsOwnIntonationBendThePitch) {
    // "one" is voiced throughout; our banks' words fall in pitch from start to end.
    constexpr float kRate = 48000.0f;
    const auto& bank = glypho::decoded_word_banks()[1];
    auto fall = [&](float prosody) {
        EngineRig<SpeechEngine> rig(kRate);
        rig.parameters.note = 57.0f;
        rig.parameters.harmonics = bankHarmonics(1);
        // This is (1 + 0.5) / num_words, the middle of word 1.
        rig.parameters.morph = 1.5f / static_cast<float>(bank.num_words);
        rig.parameters.timbre = 0.5f;
        rig.parameters.accent = 1.0f;
        rig.engine().set_prosody_amount(prosody);
        rig.patchTrigger();
        rig.render(2);
        rig.strike();
        const std::vector<float> out = rig.out(blocksIn(0.25f, kRate));
        // Each window is 60 ms, or 2880 samples. The later one ends at sample 10080 of the 12000
        // rendered, and the earlier one skips the first 30 ms of the onset.
        auto window = [&](float from, float to) {
            return std::vector<float>(out.begin() + static_cast<std::ptrdiff_t>(from * kRate),
                                      out.begin() + static_cast<std::ptrdiff_t>(to * kRate));
        };
        const double early = pitchHz(window(0.03f, 0.09f), kRate),
                     late = pitchHz(window(0.15f, 0.21f), kRate);
        // Both pitches must be positive for the interval between them to mean anything.
        EXPECT_GT(early, 0.0);
        EXPECT_GT(late, 0.0);
        return semitones(early, late);
    };
    // Without prosody the pitch stays within half a semitone. With full prosody the early window
    // must be more than 1.5 semitones higher; a fall from 220 to 200 Hz, for example, is 1.65.
    EXPECT_NEAR(fall(0.0f), 0.0, 0.5);
    EXPECT_GT(fall(1.0f), 1.5);
}
