#pragma once

// What the control scaler hands the parts each block, and the note smoother both parts use.

#include <algorithm>
#include <cstdint>

#include "models/tolla/detail/Timing.h"

namespace tolla {

struct PerformanceState {
    bool strum = false;
    bool internal_exciter = false; // no input source
    bool internal_strum = false;   // no trigger source
    bool internal_note = false;    // no pitch source
    float tonic = 0.0f;            // semitones
    float note = 0.0f;
    float fm = 0.0f;
    int32_t chord = 0; // 0..10
};

// Smooths the played note by the block: jumps (or strums) are taken at once, small moves glide
// through a median of four, and a stable note lags behind so that a strum can hand the voice it
// leaves the note from a few blocks back.
class NoteFilter {
public:
    // Coefficients per block as tuned (a 1500 Hz block rate at the tuned rate).
    void Init(float fast, float slow, float lag, const detail::Timing& timing) noexcept {
        fast_coefficient_ = timing.coefficient(fast);
        slow_coefficient_ = timing.coefficient(slow);
        lag_coefficient_ = timing.coefficient(lag);
        coefficient_ = fast_coefficient_;
        stable_coefficient_ = slow_coefficient_;
        note_ = stable_note_ = 69.0f;
        for (float& v : previous_values_) v = 69.0f;
        for (float& v : line_) v = 0.0f;
        write_ = 0;
        delay_ = std::clamp(static_cast<int>(6.0f * timing.scale + 0.5f), 1, kLine - 1);
    }

    void Process(float note, bool strum) noexcept {
        if (std::abs(note - note_) > 0.4f || strum) {
            note_ = stable_note_ = note;
            coefficient_ = fast_coefficient_;
            stable_coefficient_ = slow_coefficient_;
            for (float& v : previous_values_) v = note;
            return;
        }
        for (int i = 0; i < 3; ++i) previous_values_[i] = previous_values_[i + 1];
        previous_values_[3] = note;
        float sorted[4] = {previous_values_[0], previous_values_[1], previous_values_[2],
                           previous_values_[3]};
        std::sort(sorted, sorted + 4);
        const float median = 0.5f * (sorted[1] + sorted[2]);
        note_ += coefficient_ * (median - note_);
        stable_note_ += stable_coefficient_ * (note_ - stable_note_);
        coefficient_ += lag_coefficient_ * (slow_coefficient_ - coefficient_);
        stable_coefficient_ += lag_coefficient_ * (lag_coefficient_ - stable_coefficient_);
        line_[write_] = stable_note_;
        write_ = (write_ + 1) % kLine;
    }

    float note() const noexcept { return note_; }
    // The stable note written `delay` writes ago (the latest counting as the first).
    float stable_note() const noexcept { return line_[(write_ + kLine - delay_) % kLine]; }

private:
    static constexpr int kLine = 16;
    float previous_values_[4] = {};
    float note_ = 69.0f, stable_note_ = 69.0f;
    float line_[kLine] = {};
    int write_ = 0, delay_ = 6;
    float coefficient_ = 0.0f, stable_coefficient_ = 0.0f, fast_coefficient_ = 0.0f, slow_coefficient_ = 0.0f,
          lag_coefficient_ = 0.0f;
};

} // namespace tolla
