/*
 * Renders speech in three ways: band-pass formants in parallel, sine formants restarted at the
 * pitch rate, and a ten-stage lattice fed by pulses or noise. The lattice has a controller that
 * chooses a frame from the built-in table or a word bank, hands it to PlayFrame at the start of a
 * block and then brings the lattice output to the host rate. Pulse resets are timed to a fraction
 * of a sample and corrected over two samples, which is why the synthesisers carry a pending
 * sample. Phases, filter memory and that sample persist between blocks, so Init has to come before
 * the first Render.
 */
#include "models/glypho/SpeechSynths.h"

#include <algorithm>
#include <cmath>

#include "models/dspkit/Tables.h"
#include "models/glypho/Engine.h"

namespace glypho {

using dspkit::Clamp;
using dspkit::FilterMode;

// Five phonemes x five vocal registers x five formants, (note, amplitude) each.
const uint8_t NaiveSpeechSynth::phonemes_[kNumPhonemes * kNumRegisters * kNumFormants * 2] = {
    74,  255, 83,  114, 97,  90,  98,  90,  100, 25,  75,  255, 84,  128, 100, 114, 101, 101, 103, 20,  76,
    255, 85,  128, 100, 18,  102, 16,  104, 3,   79,  255, 85,  161, 101, 25,  104, 4,   110, 0,   79,  255,
    85,  128, 101, 6,   106, 25,  110, 0,   67,  255, 91,  64,  98,  90,  101, 64,  102, 32,  67,  255, 92,
    51,  99,  64,  103, 51,  105, 25,  69,  255, 93,  51,  100, 32,  102, 25,  103, 25,  67,  255, 91,  16,
    100, 8,   103, 4,   110, 0,   65,  255, 95,  25,  101, 45,  105, 2,   110, 0,   59,  255, 92,  8,   99,
    40,  102, 20,  104, 10,  61,  255, 94,  45,  101, 32,  103, 25,  105, 8,   60,  255, 93,  16,  101, 16,
    104, 4,   105, 4,   65,  255, 92,  25,  100, 8,   105, 4,   110, 0,   60,  255, 96,  64,  101, 12,  106,
    12,  110, 1,   67,  255, 78,  72,  98,  22,  99,  25,  101, 2,   67,  255, 79,  80,  99,  64,  101, 64,
    102, 12,  68,  255, 79,  80,  100, 12,  102, 20,  103, 5,   69,  255, 79,  90,  101, 40,  104, 10,  110,
    0,   69,  255, 79,  72,  101, 20,  106, 20,  110, 0,   65,  255, 74,  25,  98,  6,   100, 10,  101, 4,
    65,  255, 74,  25,  100, 36,  101, 51,  103, 12,  66,  255, 75,  25,  100, 18,  102, 8,   104, 5,   63,
    255, 77,  64,  99,  8,   104, 2,   110, 0,   63,  255, 77,  40,  100, 4,   106, 2,   110, 0,
};

// 0-8 vowels, 9-16 consonants, 17 a copy of 16 that only serves as the partner of 16 when
// interpolating.
const uint8_t SAMSpeechSynth::phonemes_[kNumRows][kNumFormants * 2] = {
    {60, 15, 90, 13, 200, 1},  {40, 13, 114, 12, 139, 6}, {33, 14, 155, 12, 209, 7},
    {22, 13, 189, 10, 247, 8}, {51, 15, 99, 12, 195, 1},  {29, 13, 65, 8, 180, 0},
    {13, 12, 103, 3, 182, 0},  {20, 15, 114, 3, 213, 0},  {13, 7, 164, 3, 222, 14},
    {13, 9, 121, 9, 254, 0},   {40, 12, 112, 10, 114, 5}, {24, 13, 54, 8, 157, 0},
    {33, 14, 155, 12, 166, 7}, {36, 14, 83, 8, 249, 1},   {40, 14, 114, 12, 139, 6},
    {13, 5, 58, 5, 182, 5},    {13, 7, 164, 10, 222, 14}, {13, 7, 164, 10, 222, 14},
};

// 0-4 vowels, 5-14 consonants: energy, period, k0, k1, k2..k9.
const LPCSpeechFrame LPCSpeechSynthController::phonemes_[kNumVowels + kNumConsonants] = {
    {192, 80, -18368, 11584, {52, 29, 23, 14, -17, 79, 37, 4}},
    {192, 80, -14528, 1536, {38, 29, 11, 14, -41, 79, 57, 4}},
    {192, 80, 14528, 9216, {25, -54, -70, 36, 19, 79, 57, 22}},
    {192, 80, -14528, -13440, {38, 57, 57, 14, -53, 7, 37, 77}},
    {192, 80, -26368, 4160, {11, 15, -1, 36, -41, 31, 77, 22}},
    {15, 0, 5184, 9216, {-29, -12, 0, 0, 0, 0, 0, 0}},
    {10, 0, 27968, 17856, {25, 43, -24, -20, -53, 55, -4, -51}},
    {128, 160, 14528, -3712, {-43, -26, -24, -20, -53, 55, -4, -51}},
    {128, 160, 10048, 11584, {-16, 15, 0, 0, 0, 0, 0, 0}},
    {224, 100, 18368, -13440, {-97, -26, -12, -53, -41, 7, 57, 32}},
    {192, 80, -10048, 9216, {-70, 15, 34, -20, -17, 31, -24, 22}},
    {96, 160, -18368, 17856, {-29, -12, -35, 3, -5, 7, 37, 22}},
    {64, 80, -21632, -6272, {-83, 29, 57, 3, -5, 7, 16, 32}},
    {192, 80, 0, -1088, {11, -26, -24, -9, -5, 55, 37, 22}},
    {64, 80, 21632, -17536, {-97, 85, 57, -20, -17, 31, -4, 59}},
};

namespace {

// Sixteen formant amplitudes about 1.6 dB apart, from 0.03125 up.
constexpr std::array<float, 16> MakeFormantAmplitudes() {
    std::array<float, 16> table{};
    float a = 0.03125f;
    for (float& v : table) {
        v = a;
        a *= 1.20202f;
    }
    return table;
}
constexpr std::array<float, 16> kFormantAmplitudes = MakeFormantAmplitudes();

// The per-sample steps of a block: a pulse reset a fraction t of a sample ago gives these two
// residuals of a band-limited step.
constexpr float ThisStep(float t) noexcept {
    // The share of the sample before the reset. At t = 0.25 the reset is closer to the sample
    // after it, so this share is only 0.031 while NextStep gives 0.281.
    return 0.5f * t * t;
}
constexpr float NextStep(float t) noexcept {
    return 0.5f * (1.0f - t) * (1.0f - t);
}

constexpr float Lerp(float a, float b, float x) noexcept {
    return a + (b - a) * x;
}

} // namespace

// --- Naive formant synthesiser -----------------------------------------------------------------

void NaiveSpeechSynth::Init() noexcept {
    phase_ = next_sample_ = lp_ = previous_ = 0.0f;
    frequency_ = 0.001f;
    pulse_width_ = 0.5f;
    click_duration_ = 0;
    for (dspkit::Svf& f : filter_) f.Init();
    pulse_coloration_.Init();
    pulse_coloration_.set_g_r(dspkit::TanCubic(800.0f / SampleRate()), 2.0f);
}

void NaiveSpeechSynth::Render(bool click, float frequency, float phoneme, float vocal_register,
                              float* excitation, float* output, std::size_t size) noexcept {
    const float rate = SampleRate();
    if (click) click_duration_ = static_cast<std::size_t>(0.05f * rate);
    // Subtracting at most what is left stops the unsigned count from wrapping. The decision below
    // holds for the whole block, and a remainder no longer than one block is cut off.
    click_duration_ -= std::min(click_duration_, size);
    const bool clicking = click_duration_ > size;
    if (clicking) frequency *= 0.5f;

    // A band-limited impulse train: a sawtooth with polyBLEP steps, differentiated and smoothed.
    const float f_target = Clamp(frequency, 1e-6f, 0.25f);
    pulse_width_ = Clamp(0.5f, 2.0f * f_target, 1.0f - 2.0f * f_target);
    dspkit::BlockRamp f_ramp(frequency_, f_target, size);
    frequency_ = f_target;
    for (std::size_t i = 0; i < size; ++i) {
        const float f = f_ramp.Next();
        float this_sample = next_sample_;
        float next = 0.0f;
        phase_ += f;
        if (phase_ >= 1.0f) {
            phase_ -= 1.0f;
            // phase_ holds what has built up since the wrap, so dividing by f gives the time since
            // then in samples: 0.005 at f = 0.02 is a quarter of a sample.
            const float t = Clamp(phase_ / f, 0.0f, 1.0f);
            this_sample -= ThisStep(t);
            next = NextStep(t);
        }
        // Held back one sample, because a reset found on the next step still has to correct this
        // value.
        next_sample_ = next + phase_;
        // The difference is taken as previous minus current, so the fall of the sawtooth becomes a
        // positive pulse; the one-pole filter rounds it off.
        lp_ += 0.25f * ((previous_ - this_sample) - lp_);
        previous_ = this_sample;
        excitation[i] = 4.0f * lp_;
    }

    // Colour the pulses; recomputed here so the filter follows a rate change by itself.
    pulse_coloration_.set_g_r(dspkit::TanCubic(800.0f / rate), 2.0f);
    for (std::size_t i = 0; i < size; ++i)
        excitation[i] = 4.0f * pulse_coloration_.Process<FilterMode::kBandPass>(excitation[i]);

    std::fill(output, output + size, 0.0f);
    // Staying below 4 keeps the index at 3 or less, so the neighbour at + 1 is still one of the
    // five rows.
    const float p = 3.999f * Clamp(phoneme, 0.0f, 1.0f);
    const float r = 3.999f * Clamp(vocal_register, 0.0f, 1.0f);
    const int p_i = static_cast<int>(p), r_i = static_cast<int>(r);
    const float p_f = p - static_cast<float>(p_i), r_f = r - static_cast<float>(r_i);
    // The strides follow the layout: 5 formants of 2 values make 10 per register, and 5 registers
    // make 50 per phoneme. at(1, 2, 0, 0) reads entry 70, the note 69.
    auto at = [](int phoneme_index, int register_index, int formant, int field) {
        return static_cast<float>(phonemes_[50 * phoneme_index + 10 * register_index + 2 * formant + field]);
    };
    auto bilinear = [&](int formant, int field) {
        const float low = Lerp(at(p_i, r_i, formant, field), at(p_i, r_i + 1, formant, field), r_f);
        const float high = Lerp(at(p_i + 1, r_i, formant, field), at(p_i + 1, r_i + 1, formant, field), r_f);
        return Lerp(low, high, p_f);
    };
    for (int i = 0; i < kNumFormants; ++i) {
        const float note = std::min(bilinear(i, 0), 160.0f);
        // Note 33 is 55 Hz, so note 69 lies 36 semitones higher at 440 Hz; dividing by the rate
        // gives cycles per sample.
        float f = 55.0f / rate * dspkit::PitchRatio(note - 33.0f);
        if (clicking && i == 0) f *= 0.5f;
        f = std::min(f, 0.49f);
        const float g = dspkit::TanCubic(f);
        filter_[i].set_g_r(g, 0.05f);
        const float amplitude = bilinear(i, 1) / 256.0f;
        for (std::size_t j = 0; j < size; ++j)
            output[j] += amplitude * filter_[i].Process<FilterMode::kBandPass>(excitation[j]);
    }
}

// --- SAM-style phoneme synthesiser -------------------------------------------------------------

void SAMSpeechSynth::Init() noexcept {
    phase_ = frequency_ = pulse_next_sample_ = pulse_lp_ = 0.0f;
    for (uint32_t& p : formant_phase_) p = 0;
    consonant_samples_ = 0;
    consonant_index_ = 0;
}

void SAMSpeechSynth::InterpolatePhonemeData(float phoneme, float formant_shift, uint32_t* increments,
                                            float* amplitudes) const noexcept {
    // Ends at 16.999, so k + 1 is at most 17, the copied row.
    const float x = Clamp(phoneme, 0.0f, static_cast<float>(kNumRows - 2) + 0.999f);
    const int k = static_cast<int>(x);
    const float d = x - static_cast<float>(k);
    // Table frequencies count in steps of 8 Hz: 60 is 480 Hz without shift and 3.5 times that,
    // 1680 Hz, at full shift.
    const float scale = (1.0f + 2.5f * formant_shift) * 8.0f / SampleRate();
    for (int i = 0; i < kNumFormants; ++i) {
        const float hz = Lerp(phonemes_[k][2 * i], phonemes_[k + 1][2 * i], d);
        // Limited to the Nyquist frequency, so the increment always fits.
        const float cycles = Clamp(scale * hz, 0.0f, 0.5f);
        // One cycle is 2^32 steps of the phase. The cap of 0.5 gives 2^31, which a 32-bit unsigned
        // value can hold.
        increments[i] = static_cast<uint32_t>(cycles * 4294967296.0f);
        amplitudes[i] = Lerp(kFormantAmplitudes[phonemes_[k][2 * i + 1] & 15],
                             kFormantAmplitudes[phonemes_[k + 1][2 * i + 1] & 15], d);
    }
}

void SAMSpeechSynth::Render(bool consonant, float frequency, float vowel, float formant_shift,
                            float* excitation, float* output, std::size_t size) noexcept {
    frequency = Clamp(frequency, 0.0f, 0.0625f);
    vowel = Clamp(vowel, 0.0f, 1.0f);
    formant_shift = Clamp(formant_shift, 0.0f, 1.0f);
    if (consonant) {
        // The three controls together pick one of eight consonants, the same one for the same
        // settings. Vowel 0.5, frequency 0.01 and shift 0.5 give 4.03 * 8 = 32.24, so 32 % 8 = 0
        // and row 9. The clamps above keep the sum, and with it the remainder, from going
        // negative.
        consonant_index_ = static_cast<int>((vowel + 3.0f * frequency + 7.0f * formant_shift) * 8.0f) % 8;
        consonant_samples_ = static_cast<std::size_t>(0.05f * SampleRate());
    }
    consonant_samples_ -= std::min(consonant_samples_, size);
    // Consonants sit on whole rows and are not mixed with a different neighbour; vowels sweep rows
    // 0 to 8.
    const float phoneme =
        consonant_samples_ > size ? static_cast<float>(consonant_index_ + 9) : vowel * 7.9999f;
    uint32_t increments[kNumFormants];
    float amplitudes[kNumFormants];
    InterpolatePhonemeData(phoneme, formant_shift, increments, amplitudes);

    dspkit::BlockRamp f_ramp(frequency_, frequency, size);
    frequency_ = frequency;
    const float lp_coefficient = std::min(16.0f * frequency, 1.0f);
    for (std::size_t j = 0; j < size; ++j) {
        const float f = f_ramp.Next();
        float value = pulse_next_sample_;
        float next = 0.0f;
        phase_ += f;
        if (phase_ >= 1.0f) {
            phase_ -= 1.0f;
            // Every formant restarts with the pitch period, where it would be by now.
            const float t = f > 0.0f ? Clamp(phase_ / f, 0.0f, 0.9999f) : 0.0f;
            for (int i = 0; i < kNumFormants; ++i)
                formant_phase_[i] = static_cast<uint32_t>(t * static_cast<float>(increments[i]));
            value -= ThisStep(t);
            next = NextStep(t);
        } else {
            for (int i = 0; i < kNumFormants; ++i) formant_phase_[i] += increments[i];
        }
        const float centred = value - 0.5f - pulse_lp_;
        excitation[j] = centred;
        pulse_lp_ += lp_coefficient * centred;
        float sum = 0.0f;
        for (int i = 0; i < kNumFormants; ++i)
            sum += dspkit::lut_sine[formant_phase_[i] >> 23] * amplitudes[i];
        // Fades each pitch period from full level towards zero, so the formant phases restart
        // where the output is nearly silent.
        output[j] = sum * (1.0f - phase_);
        pulse_next_sample_ = next + phase_;
    }
}

// --- Lattice LPC synthesiser ---------------------------------------------------------------------

void LPCSpeechSynth::Init() noexcept {
    phase_ = 0.0f;
    // One cycle in 80 lattice samples, or 100 Hz at 8 kHz. The prosody formulas use the same value
    // as their reference pitch.
    frequency_ = 0.0125f;
    noise_energy_ = pulse_energy_ = next_sample_ = 0.0f;
    // Both start at rest, so a fresh voice plays its first pulse from the start of the table.
    excitation_pulse_sample_index_ = 0;
    for (float& k : k_) k = 0.0f;
    for (float& s : s_) s = 0.0f;
}

// Sets frequency, energies and filter to a mix of two frames, with x = 0 giving f1 alone. A period
// of 0 marks noise, and such a frame keeps the present frequency. Phase and filter memory are left
// alone, so frames can change in the middle of a sound.
void LPCSpeechSynth::PlayFrame(const LPCSpeechFrame& f1, const LPCSpeechFrame& f2, float x) noexcept {
    const float frequency_1 = f1.period ? 1.0f / static_cast<float>(f1.period) : frequency_;
    const float frequency_2 = f2.period ? 1.0f / static_cast<float>(f2.period) : frequency_;
    frequency_ = Lerp(frequency_1, frequency_2, x);
    const float e1 = static_cast<float>(f1.energy) / 256.0f, e2 = static_cast<float>(f2.energy) / 256.0f;
    // Noise and pulse energies are mixed separately. Going from a voiced frame of 192 to an
    // unvoiced one of 64, x = 0.25 gives pulses 0.5625 and noise 0.0625.
    noise_energy_ = Lerp(f1.period ? 0.0f : e1, f2.period ? 0.0f : e2, x);
    pulse_energy_ = Lerp(f1.period ? e1 : 0.0f, f2.period ? e2 : 0.0f, x);
    k_[0] = Lerp(f1.k0, f2.k0, x) / 32768.0f;
    k_[1] = Lerp(f1.k1, f2.k1, x) / 32768.0f;
    for (int i = 0; i < 8; ++i) k_[i + 2] = Lerp(f1.k[i], f2.k[i], x) / 128.0f;
}

namespace {
constexpr int kLastPulseSample = kExcitationPulseSize - 1;

// One LPC sample at pitch frequency f (cycles per LPC sample): pulses with band-limited resets,
// binary noise, the ten-stage lattice.
struct LatticeStep {
    static inline void Run(float f, float& phase, float& next_sample, int& index, float pulse_energy,
                           float noise_energy, const float* k, float* s, dspkit::Random& random, float& e_out,
                           float& y_out) noexcept {
        phase += f;
        float this_sample = next_sample;
        float next = 0.0f;
        if (phase >= 1.0f) {
            phase -= 1.0f;
            const float t = f > 0.0f ? Clamp(phase / f, 0.0f, 1.0f) : 0.0f;
            // The table entries that belong to the time since the reset; t = 0.25 gives 8. The new
            // pulse starts there instead of at 0, which keeps its timing finer than one sample.
            const int offset = static_cast<int>(32.0f * t);
            // The pulse that is cut short, where it had got to; nothing once it is over (or not
            // begun: an index that would point before the table reads nothing).
            const int j = index - offset;
            const float r = index <= kLastPulseSample && j >= 0 && j <= kLastPulseSample
                                ? pulse_energy * lut_lpc_excitation_pulse[j] / 128.0f
                                : 0.0f;
            this_sample -= r * ThisStep(t);
            next = r * NextStep(t);
            index = offset;
        }
        const uint32_t word = random.GetWord();
        const float noise = static_cast<int16_t>(word >> 16) > 0 ? noise_energy : -noise_energy;
        // The pulse goes into next, not this_sample, so that it lines up with the reset
        // corrections, which need one sample of delay. Past the end of the table the index stays
        // put and adds nothing.
        if (index <= kLastPulseSample) {
            next += pulse_energy * lut_lpc_excitation_pulse[index] / 128.0f;
            index += kExcitationPulseOversampling;
        }
        // AddWord uses the same 1.5 when it works out energies; changing it here alone would shift
        // the level of encoded words.
        const float e = (this_sample + noise) * 1.5f;
        float x = e;
        float partial[LPCSpeechSynth::kOrder];
        for (int i = LPCSpeechSynth::kOrder - 1; i >= 0; --i) {
            x -= k[i] * s[i];
            partial[i] = x;
        }
        // The limited value is also what enters the filter memory through s[0], so an overdriven
        // resonance cannot feed back more than 2 at that point.
        const float y = Clamp(x, -2.0f, 2.0f);
        // From the top down, so that s[i] is read before the stage below overwrites it. The last
        // slot, s[kOrder], is written but not read by the lattice.
        for (int i = LPCSpeechSynth::kOrder - 1; i >= 0; --i) s[i + 1] = s[i] + k[i] * partial[i];
        s[0] = y;
        e_out = e;
        y_out = y;
        next_sample = next;
    }
};
} // namespace

void LPCSpeechSynth::Render(float prosody_amount, float pitch_shift, float* excitation, float* output,
                            std::size_t size) noexcept {
    // prosody_amount scales the distance from the reference pitch. A period of 64 is 0.015625; an
    // amount of 0.5 leaves 0.0140625, and 0 gives a monotone.
    const float f = Clamp(((frequency_ - 0.0125f) * prosody_amount + 0.0125f) * pitch_shift, 0.0f, 0.5f);
    for (std::size_t i = 0; i < size; ++i)
        LatticeStep::Run(f, phase_, next_sample_, excitation_pulse_sample_index_, pulse_energy_,
                         noise_energy_, k_, s_, random_, excitation[i], output[i]);
}

// --- Word bank -----------------------------------------------------------------------------------

void LPCSpeechSynthWordBank::Init(const std::array<DecodedWordBank, kNumWordBanks>* banks,
                                  int num_banks) noexcept {
    banks_ = banks;
    num_banks_ = banks ? std::clamp(num_banks, 0, kNumWordBanks) : 0;
    Reset();
}

void LPCSpeechSynthWordBank::Reset() noexcept {
    bank_ = nullptr;
    loaded_bank_ = -1;
}

// Returns true only when the bank changes, which the controller takes as a sign that its frame
// numbers are out of date. An invalid number leaves the loaded bank in place.
bool LPCSpeechSynthWordBank::Load(int bank) noexcept {
    if (bank == loaded_bank_ || bank < 0 || bank >= num_banks_) return false;
    bank_ = &(*banks_)[bank];
    loaded_bank_ = bank;
    return true;
}

// --- Controller ----------------------------------------------------------------------------------

void LPCSpeechSynthController::Init(LPCSpeechSynthWordBank* word_bank) noexcept {
    clock_phase_ = 0.0f;
    sample_[0] = sample_[1] = next_sample_[0] = next_sample_[1] = 0.0f;
    gain_ = 0.0f;
    playback_frame_ = last_playback_frame_ = playback_bank_ = -1;
    remaining_frame_samples_ = 0;
    lpc_speech_synth_.Init();
    word_bank_ = word_bank;
}

void LPCSpeechSynthController::Render(bool free_running, bool trigger, int bank, float frequency,
                                      float prosody_amount, float speed, float word, float formant_shift,
                                      float gain, float* excitation, float* output,
                                      std::size_t size) noexcept {
    const float rate = SampleRate();
    frequency = Clamp(frequency, 0.0f, 0.5f);
    prosody_amount = prosody_amount == prosody_amount ? Clamp(prosody_amount, -1.0f, 1.0f) : 0.0f;
    speed = speed == speed ? Clamp(speed, -1.0f, 1.0f) : 0.0f;
    word = Clamp(word, 0.0f, 1.0f);
    formant_shift = Clamp(formant_shift, 0.0f, 1.0f);
    gain = Clamp(gain, 0.0f, 1.0f);

    // Spans -18 to +18 semitones, a lattice clock between 0.35 and 2.83 times the neutral one.
    const float clock_ratio = dspkit::PitchRatio((formant_shift - 0.5f) * 36.0f);
    // Between 0.4 and 0.6 the frame length ignores the shift. Further out it follows the clock: at
    // 0 the 18 added semitones make frames 2.83 times as long, at 1 they last 0.35 times as long,
    // like a tape changing speed.
    float a = 0.0f;
    if (formant_shift < 0.4f) a = -45.0f * (formant_shift - 0.4f);
    if (formant_shift > 0.6f) a = -45.0f * (formant_shift - 0.6f);
    // A speed of 1 shortens a frame to a quarter, a speed of -1 stretches it fourfold.
    const float frame_factor = dspkit::PitchRatio(-24.0f * speed + a);

    // Frame numbers of a playback count in the list it started from: a change between the
    // built-in frames and a bank ends it.
    if (playback_frame_ != -1 && (bank < 0) != (playback_bank_ < 0)) playback_frame_ = -1;
    const LPCSpeechFrame* frames = phonemes_;
    int num_frames = kNumVowels;                    // scanned by morph
    int num_playable = kNumVowels + kNumConsonants; // reachable by playback
    if (bank < 0) {
        if (trigger) {
            // Picks one of ten consonants from the controls: frequency 0.01, shift 0.5 and word
            // 0.5 give 2.07 * 8 = 16.56, so 16 % 10 = 6 and frame 11.
            const int n = static_cast<int>((7.0f * frequency + 3.0f * formant_shift + word) * 8.0f) % 10;
            playback_frame_ = n + kNumVowels;
            playback_bank_ = -1;
            last_playback_frame_ = n + kNumVowels + 1;
            remaining_frame_samples_ = 0;
        }
    } else {
        // Load has to come before the bank's frames are read. A change of bank stops the playback,
        // whose frame numbers belonged to the old one.
        if (word_bank_ && word_bank_->Load(bank)) {
            playback_frame_ = -1;
            remaining_frame_samples_ = 0;
        }
        frames = word_bank_ ? word_bank_->frames() : nullptr;
        num_frames = num_playable = word_bank_ ? word_bank_->num_frames() : 0;
        if (trigger) {
            const int words = word_bank_ ? word_bank_->num_words() : 0;
            if (words > 0) {
                // The minimum covers word = 1, where the product equals the number of words. Of 7
                // words, 0.5 selects word 3.
                const int w = std::min(static_cast<int>(static_cast<float>(words) * word), words - 1);
                playback_frame_ = word_bank_->boundary(w);
                playback_bank_ = bank;
                last_playback_frame_ = word_bank_->boundary(w + 1) - 1;
                remaining_frame_samples_ = 0;
            } else {
                playback_frame_ = -1;
            }
        }
    }

    static constexpr LPCSpeechFrame kSilence{};
    // Indices out of range and a missing bank read as silence, so the calls below need no tests of
    // their own.
    auto frame = [&](int i) -> const LPCSpeechFrame& {
        return frames && i >= 0 && i < num_playable ? frames[i] : kSilence;
    };
    // A triggered playback comes first, and its last frame is played out even when playback_frame_
    // is already -1. Otherwise word scans the frames directly.
    if (playback_frame_ != -1 || remaining_frame_samples_ > 0) {
        if (remaining_frame_samples_ == 0 && playback_frame_ != -1) {
            lpc_speech_synth_.PlayFrame(frame(playback_frame_),
                                        frame(std::min(playback_frame_ + 1, num_playable - 1)), 0.0f);
            // At a factor of 1 and 48 kHz a frame lasts 1200 samples. They are counted off in
            // whole blocks, so a new frame starts only at the start of a block.
            remaining_frame_samples_ = static_cast<std::size_t>(frame_factor * rate / 40.0f);
            ++playback_frame_;
            // With a trigger patched, a word stays on its last frame, replayed until the next
            // trigger. Free running and the built-in consonants end instead, and scanning resumes.
            if (playback_frame_ >= last_playback_frame_)
                playback_frame_ = free_running || bank < 0 ? -1 : last_playback_frame_;
        }
        remaining_frame_samples_ -= std::min(remaining_frame_samples_, size);
    } else if (num_frames >= 2) {
        // Just under num_frames - 1, so i + 1 stays inside the list. With 5 vowels, word = 0.3
        // gives 1.2: vowel 1 with a fifth of vowel 2 mixed in.
        const float position = (static_cast<float>(num_frames) - 1.0001f) * word;
        const int i = static_cast<int>(position);
        lpc_speech_synth_.PlayFrame(frame(i), frame(i + 1), position - static_cast<float>(i));
    } else {
        lpc_speech_synth_.PlayFrame(frame(0), frame(0), 0.0f);
    }

    // The LPC path runs at its own rate, 8 kHz at neutral formants whatever the host rate, and
    // is held between its samples with band-limited steps.
    const float step = std::min(clock_ratio * kLPCSampleRate / rate, 1.0f);
    // Dividing by clock_ratio cancels the change of the lattice clock, so the shift moves the
    // formants and not the pitch. 200 Hz at a ratio of 1 gives 2, and 2 * 0.0125 is 0.025 cycles
    // per lattice sample.
    const float pitch_shift = frequency * rate / (100.0f * clock_ratio);
    const float f = Clamp(
        ((lpc_speech_synth_.frequency() - 0.0125f) * prosody_amount + 0.0125f) * pitch_shift, 0.0f, 0.5f);
    dspkit::BlockRamp gain_ramp(gain_, gain, size);
    gain_ = gain;
    for (std::size_t i = 0; i < size; ++i) {
        const float g = gain_ramp.Next();
        float this_sample[2] = {next_sample_[0], next_sample_[1]};
        float next[2] = {0.0f, 0.0f};
        clock_phase_ += step;
        if (clock_phase_ >= 1.0f) {
            clock_phase_ -= 1.0f;
            const float t = Clamp(clock_phase_ / step, 0.0f, 1.0f);
            float fresh[2];
            lpc_speech_synth_.RenderSample(f, &fresh[0], &fresh[1]);
            for (int c = 0; c < 2; ++c) {
                // The held value rises by jump, so the corrections have the opposite signs to
                // those for a falling sawtooth. A jump of 1 at t = 0.25 adds 0.031 now and leaves
                // the next sample 0.281 short.
                const float jump = fresh[c] - sample_[c];
                this_sample[c] += ThisStep(t) * jump;
                next[c] -= NextStep(t) * jump;
                sample_[c] = fresh[c];
            }
        }
        next_sample_[0] = next[0] + sample_[0];
        next_sample_[1] = next[1] + sample_[1];
        excitation[i] = g * this_sample[0];
        output[i] = g * this_sample[1];
    }
}

// Advances the same state as Render by one sample, but leaves the clock and the pitch to the
// caller.
void LPCSpeechSynth::RenderSample(float f, float* excitation, float* output) noexcept {
    LatticeStep::Run(f, phase_, next_sample_, excitation_pulse_sample_index_, pulse_energy_, noise_energy_,
                     k_, s_, random_, *excitation, *output);
}

} // namespace glypho
