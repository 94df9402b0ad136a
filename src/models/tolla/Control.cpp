/*
 * Turns sixteen control values and a trigger line into patch and performance settings once per
 * block, then decides when the resonator is struck. CvScaler::Read has to run first, because it
 * writes the note and the raw strum that Strummer::Process then keeps, replaces or cancels.
 * OnsetDetector supplies the strummer with attacks found in the excitation input. Hysteresis,
 * smoothing and inhibit counters carry over from block to block, so blocks must arrive in order.
 */
#include "models/tolla/Control.h"

#include <algorithm>
#include <cmath>

#include "models/dspkit/Math.h"

namespace tolla {

namespace {

constexpr float kTwoPi = 6.283185307f;

// The law of each input: 0 linear, 1 quadratic bipolar, 2 quartic bipolar.
constexpr int kLaws[CvScaler::kNumInputs] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 1, 1};

} // namespace

// ---- Control scaler

void CvScaler::Init(const detail::Timing& timing) noexcept {
    trigger_input_.Init();
    for (float& v : adc_lp_) v = 0.0f;
    transpose_ = 0.0f;
    fm_cv_ = 0.0f;
    fm_smoothing_ = timing.coefficient(0.02f);
}

void CvScaler::Read(Patch* patch, PerformanceState* state) noexcept {
    for (int i = 0; i < kNumInputs; ++i) {
        float value = values_[i];
        // The amounts are centred on 0.5 and keep their sign: 0.75 becomes 0.25 under law 1 and
        // 0.0625 under law 2, and 0.25 gives the same values negated.
        if (kLaws[i] != 0) {
            const float c = value - 0.5f;
            const float square = 4.0f * c * c;
            value = (kLaws[i] == 1 ? square : square * square) * (c < 0.0f ? -1.0f : 1.0f);
        }
        adc_lp_[i] = value;
    }

    const float structure = adc_lp_[kStructureCv] * adc_lp_[kStructureAmount] + adc_lp_[kStructureKnob];
    patch->structure = dspkit::Clamp(structure, 0.0f, 0.9995f);
    patch->brightness = dspkit::Clamp(
        adc_lp_[kBrightnessCv] * adc_lp_[kBrightnessAmount] + adc_lp_[kBrightnessKnob], 0.0f, 1.0f);
    patch->damping =
        dspkit::Clamp(adc_lp_[kDampingCv] * adc_lp_[kDampingAmount] + adc_lp_[kDampingKnob], 0.0f, 1.0f);
    patch->position =
        dspkit::Clamp(adc_lp_[kPositionCv] * adc_lp_[kPositionAmount] + adc_lp_[kPositionKnob], 0.0f, 1.0f);

    // The bound stops an infinite input from turning fm_cv_ into a non-number, which the smoothing
    // would then never lose.
    const float fm = 48.0f * dspkit::Clamp(adc_lp_[kFrequencyCv], -1e4f, 1e4f);
    if (std::fabs(fm - fm_cv_) >= 0.8f)
        fm_cv_ = fm;
    else
        fm_cv_ += fm_smoothing_ * (fm - fm_cv_);
    state->fm = dspkit::Clamp(fm_cv_ * adc_lp_[kFrequencyAmount], -48.0f, 48.0f);

    // Coarse transpose with 0.3 semitone of hysteresis.
    const float t = dspkit::Clamp(60.0f * adc_lp_[kFrequencyKnob], -1e4f, 1e4f);
    // From 12 the result steps up once t reaches 12.8 and down once t drops below 11.2. The clamp
    // above keeps the integer cast in range.
    const float hysteresis = t > transpose_ ? -0.3f : 0.3f;
    transpose_ = static_cast<float>(static_cast<int32_t>(t + hysteresis + 0.5f));
    state->tonic = transpose_ + 12.0f;
    state->note = 24.0f * dspkit::Clamp(adc_lp_[kPitch], -1e3f, 1e3f) + 13.45f;

    // The edge must be taken before Read below, which makes the current level the previous one and
    // clears it. A held line therefore has to be set again for every block.
    state->strum = trigger_input_.rising_edge();
    if (state->internal_note) {
        state->note = 0.0f;
        state->tonic = t + 12.0f;
    }

    // Chord from the structure sum before its clamp, with 0.1 chord of hysteresis.
    const float h =
        dspkit::Clamp(10.0f * (values_[kStructureCv] * adc_lp_[kStructureAmount] + adc_lp_[kStructureKnob]),
                      -100.0f, 100.0f);
    // From chord 3, h must reach 3.6 to give 4 and fall below 2.4 to give 2.
    const float chord_hysteresis = h > static_cast<float>(chord_) ? -0.1f : 0.1f;
    chord_ = std::clamp(static_cast<int32_t>(h + chord_hysteresis + 0.5f), 0, 10);
    state->chord = chord_;
    trigger_input_.Read();
}

// ---- Onset detector

void OnsetDetector::Init(float sample_rate) noexcept {
    const float block_rate = sample_rate / 32.0f;
    // The rates assume 32-sample blocks: at 48000 Hz there are 1500 a second, k is 1/15 and the
    // inhibit lasts 15 blocks, or 10 ms.
    const float k = 1.0f / (0.01f * block_rate);
    compressor_.attack_ = 10.0f * k;
    compressor_.decay_ = 0.05f * k;
    compressor_.level_ = 0.0f;
    compressor_.skew_ = 0.025f;
    low_mid_filter_.Init(std::min(160.0f / sample_rate, 0.158f) * kTwoPi, 2.0f);
    mid_high_filter_.Init(std::min(1600.0f / sample_rate, 0.158f) * kTwoPi, 2.0f);
    for (int i = 0; i < 3; ++i) {
        attack_[i] = 160.0f / sample_rate;
        decay_[i] = (8.0f / sample_rate) * 0.25f;
        energy_[i] = envelope_[i] = 0.0f;
    }
    onset_df_ = 0.0f;
    z_df_ = ZScorer{0.05f * k, 0.0f, 0.0f};
    inhibit_threshold_ = 0.0f;
    inhibit_decay_ = k;
    inhibit_time_ = static_cast<int32_t>(0.01f * block_rate);
    inhibit_counter_ = 0;
}

bool OnsetDetector::Process(const float* samples, std::size_t size) noexcept {
    const std::size_t n = std::min<std::size_t>(size, 32);
    // Automatic gain, then three bands.
    for (std::size_t i = 0; i < n; ++i) {
        const float e = std::fabs(samples[i]) - compressor_.level_;
        compressor_.level_ += e * (e > 0.0f ? compressor_.attack_ : compressor_.decay_);
        // The skew keeps the divisor above zero in silence and limits the gain to 40.
        bands_[0][i] = samples[i] / (compressor_.skew_ + compressor_.level_);
    }
    for (std::size_t i = 0; i < n; ++i) mid_high_filter_.Step(bands_[0][i], bands_[1][i], bands_[2][i]);
    // bands_[0] held the levelled input for the first split, so it can be overwritten with the
    // lowest band only now.
    for (std::size_t i = 0; i < n; ++i) low_mid_filter_.Step(bands_[1][i], bands_[0][i], bands_[1][i]);

    float onset_df = 0.0f, total_energy = 0.0f;
    for (int band = 0; band < 3; ++band) {
        const std::size_t step = 4u >> band;
        float sum = 0.0f;
        for (std::size_t i = 0; i < n; i += step) {
            const float x = bands_[band][i] * bands_[band][i];
            envelope_[band] += (x - envelope_[band]) * (x > envelope_[band] ? attack_[band] : decay_[band]);
            sum += envelope_[band];
        }
        const float energy = std::sqrt(sum) * static_cast<float>(step);
        const float d = energy - energy_[band];
        energy_[band] = energy;
        // A rise counts twice and a fall cancels to zero, so only growing bands add to the flux.
        onset_df += d + std::fabs(d);
        total_energy += energy;
    }
    onset_df_ += 0.05f * (onset_df - onset_df_);

    const float c = onset_df_ - z_df_.mean_;
    z_df_.mean_ += z_df_.coefficient_ * c;
    z_df_.variance_ += z_df_.coefficient_ * (c * c - z_df_.variance_);
    // The floor of 0.01 rejects tiny ripples when the variance is close to zero.
    const bool outlier = c > 0.01f && c > std::sqrt(z_df_.variance_);

    if (outlier && total_energy >= inhibit_threshold_ && inhibit_counter_ == 0) {
        inhibit_threshold_ = total_energy * 1.5f;
        inhibit_counter_ = inhibit_time_;
        return true;
    }
    // At 48000 Hz the threshold is down to 1.5 * (14/15)^15, about 0.53 of the onset's energy,
    // when the counter runs out, so a softer hit can register.
    inhibit_threshold_ -= inhibit_decay_ * inhibit_threshold_;
    if (inhibit_counter_ > 0) --inhibit_counter_;
    return false;
}

// ---- Strummer

void Strummer::Init(float sample_rate) noexcept {
    onset_detector_.Init(sample_rate);
    inhibit_timer_ = static_cast<int32_t>(0.01f * sample_rate / 32.0f);
    inhibit_counter_ = 0;
    previous_note_ = 69.0f;
}

void Strummer::Process(const float* input, std::size_t size, PerformanceState* state) noexcept {
    const bool onset = input != nullptr && onset_detector_.Process(input, size);
    const bool note_changed = std::fabs(state->note - previous_note_) > 0.4f;
    int32_t inhibit_timer = inhibit_timer_;
    if (state->internal_strum) {
        const bool has_onset = input != nullptr && !state->internal_exciter;
        const bool fm_or_note_patched = !state->internal_note;
        if (fm_or_note_patched) {
            // The comparison is with the previous block's note, so a glide of 0.4 or less per
            // block does not strike.
            state->strum = note_changed;
        } else if (has_onset) {
            state->strum = onset;
            inhibit_timer *= 4;
        } else {
            state->strum = false;
        }
    }
    // A strike during the inhibit is dropped, not delayed: previous_note_ still moves on below, so
    // the same note change is not seen again.
    if (inhibit_counter_ > 0) {
        --inhibit_counter_;
        state->strum = false;
    } else if (state->strum) {
        inhibit_counter_ = inhibit_timer;
    }
    previous_note_ = state->note;
}

} // namespace tolla
