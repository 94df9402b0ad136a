#pragma once

// The voice's controls: the scaler that turns the sixteen simulated inputs and the trigger line
// into a performance state, and the strummer that decides when the resonator is struck (from the
// trigger, a note move or onsets in the excitation input).

#include <cstddef>
#include <cstdint>

#include "models/tolla/Patch.h"
#include "models/tolla/Performance.h"
#include "models/tolla/detail/Primitives.h"
#include "models/tolla/detail/Timing.h"

namespace tolla {

// Rising edges of the trigger line between consecutive blocks.
class TriggerInput {
public:
    void Init() noexcept { previous_trigger_ = trigger_ = false; }
    void set(bool value) noexcept { trigger_ = value; }
    bool rising_edge() const noexcept { return trigger_ && !previous_trigger_; }
    void Read() noexcept {
        previous_trigger_ = trigger_;
        trigger_ = false;
    }

private:
    bool previous_trigger_ = false, trigger_ = false;
};

class CvScaler {
public:
    static constexpr int kNumInputs = 16;
    enum Input {
        kFrequencyCv,
        kStructureCv,
        kBrightnessCv,
        kDampingCv,
        kPositionCv,
        kPitch,
        kFrequencyKnob,
        kStructureKnob,
        kBrightnessKnob,
        kDampingKnob,
        kPositionKnob,
        kFrequencyAmount,
        kStructureAmount,
        kBrightnessAmount,
        kDampingAmount,
        kPositionAmount,
    };

    void Init(const detail::Timing& timing) noexcept;
    // A non-number is taken as 0.
    void set_value(int index, float value) noexcept {
        if (index >= 0 && index < kNumInputs) values_[index] = value == value ? value : 0.0f;
    }
    float value(int index) const noexcept { return values_[index]; }
    void set_trigger(bool value) noexcept { trigger_input_.set(value); }
    // Once per block: writes structure, brightness, damping and position into patch.
    void Read(Patch* patch, PerformanceState* state) noexcept;

private:
    float values_[kNumInputs] = {};
    TriggerInput trigger_input_;
    float adc_lp_[kNumInputs] = {};
    float transpose_ = 0.0f;
    float fm_cv_ = 0.0f;
    int32_t chord_ = 0;
    float fm_smoothing_ = 0.02f;
};

// Onsets in the excitation input: an automatic gain, three bands, their energy flux and a z-score
// of it, with an inhibit after each onset.
class OnsetDetector {
public:
    void Init(float sample_rate) noexcept;
    bool Process(const float* samples, std::size_t size) noexcept;

private:
    struct Compressor {
        float attack_ = 0.0f, decay_ = 0.0f, level_ = 0.0f, skew_ = 0.0f;
    };
    struct ZScorer {
        float coefficient_ = 0.0f, mean_ = 0.0f, variance_ = 0.0f;
    };
    Compressor compressor_;
    detail::SplitSvf low_mid_filter_, mid_high_filter_;
    float attack_[3] = {}, decay_[3] = {}, energy_[3] = {}, envelope_[3] = {};
    float onset_df_ = 0.0f;
    float bands_[3][32] = {};
    ZScorer z_df_;
    float inhibit_threshold_ = 0.0f, inhibit_decay_ = 0.0f;
    int32_t inhibit_time_ = 0, inhibit_counter_ = 0;
};

class Strummer {
public:
    void Init(float sample_rate) noexcept;
    // One block; input is null for the string machine (no onsets).
    void Process(const float* input, std::size_t size, PerformanceState* state) noexcept;
    int32_t inhibit_timer() const noexcept { return inhibit_timer_; }

private:
    float previous_note_ = 69.0f;
    int32_t inhibit_counter_ = 0;
    int32_t inhibit_timer_ = 0;
    OnsetDetector onset_detector_;
};

} // namespace tolla
