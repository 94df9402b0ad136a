#pragma once

// The effects that close every TOLLA block: reverb, chorus, ensemble (the three delay units share
// the voice's 16-bit effect memory), the three-band formant filter and the output limiter.

#include <cstddef>
#include <cstdint>

#include "models/dspkit/Filters.h"
#include "models/tolla/detail/Primitives.h"
#include "models/tolla/detail/Timing.h"

namespace tolla {

// The voice's effect memory: 16-bit words shared by the delay units of both parts. A clear is
// spread over blocks; the units stay bypassed until it is done.
struct FxMemory {
    // Holds the effects' lengths up to the highest rate offered.
    static constexpr std::size_t kWords = 65536;
    int16_t words[kWords] = {};
    std::size_t clear_cursor = kWords;
    bool dirty = false; // written since the last clear

    void RequestClear() noexcept {
        if (dirty) clear_cursor = 0;
    }
    bool Clearing() const noexcept { return clear_cursor < kWords; }
    bool ClearSome(detail::ClearBudget& budget) noexcept {
        if (!Clearing()) return true;
        if (!detail::ClearSlice(words, kWords, clear_cursor, budget)) return false;
        dirty = false;
        return true;
    }
    void ClearNow() noexcept {
        detail::ClearBudget all{sizeof words};
        dirty = true;
        RequestClear();
        ClearSome(all);
    }
};

// A delay engine over N words (a power of two) of the effect memory.
template <std::size_t N> class FxEngine {
public:
    static_assert(N <= FxMemory::kWords && (N & (N - 1)) == 0);
    void Init(FxMemory* memory) noexcept {
        memory_ = memory;
        write_ptr_ = 0;
    }
    void ResetWritePosition() noexcept { write_ptr_ = 0; }
    // Moves the write position back by one; true every 32 samples.
    bool Step() noexcept {
        write_ptr_ = (write_ptr_ - 1) & kMask;
        return (write_ptr_ & 31) == 0;
    }
    void Write(std::size_t offset, float value) noexcept;
    float Read(std::size_t offset) const noexcept {
        return static_cast<float>(memory_->words[(write_ptr_ + offset) & kMask]) * (1.0f / 32768.0f);
    }
    float Read(float offset) const noexcept {
        const auto i = static_cast<std::size_t>(offset);
        const float f = offset - static_cast<float>(i);
        const float a = Read(i), b = Read(i + 1);
        return a + (b - a) * f;
    }

private:
    static constexpr std::size_t kMask = N - 1;
    FxMemory* memory_ = nullptr;
    std::size_t write_ptr_ = 0;
};

class Reverb {
public:
    void Init(FxMemory* memory, const detail::Timing& timing) noexcept;
    void ResetWritePosition() noexcept { engine_.ResetWritePosition(); }
    void set_amount(float v) noexcept { amount_ = v; }
    void set_input_gain(float v) noexcept { input_gain_ = v; }
    void set_time(float v) noexcept { reverb_time_ = v; }
    void set_diffusion(float v) noexcept { diffusion_ = v; }
    void set_lp(float v) noexcept { lp_ = v; }
    void Process(float* left, float* right, std::size_t size) noexcept;

private:
    enum Line { kAp1, kAp2, kAp3, kAp4, kDap1a, kDap1b, kDel1, kDap2a, kDap2b, kDel2, kLines };
    FxEngine<FxMemory::kWords> engine_;
    detail::CosineOscillator lfo_[2];
    float lfo_value_[2] = {0.5f, 0.5f};
    std::size_t base_[kLines] = {}, length_[kLines] = {};
    float fx_scale_ = 1.0f;
    float amount_ = 0.0f, input_gain_ = 0.0f, reverb_time_ = 0.0f, diffusion_ = 0.0f, lp_ = 0.0f;
    float lp_decay_1_ = 0.0f, lp_decay_2_ = 0.0f;
};

class Chorus {
public:
    static constexpr std::size_t kWords = 4096;
    void Init(FxMemory* memory, const detail::Timing& timing) noexcept;
    void set_amount(float v) noexcept { amount_ = v; }
    void set_depth(float v) noexcept { depth_ = v * 384.0f; }
    void Process(float* left, float* right, std::size_t size) noexcept;

private:
    FxEngine<kWords> engine_;
    float fx_scale_ = 1.0f, rate_1_ = 0.0f, rate_2_ = 0.0f;
    float amount_ = 0.0f, depth_ = 0.0f, phase_1_ = 0.0f, phase_2_ = 0.0f;
};

class Ensemble {
public:
    static constexpr std::size_t kWords = 8192; // left line, then right line
    void Init(FxMemory* memory, const detail::Timing& timing) noexcept;
    void set_amount(float v) noexcept { amount_ = v; }
    void set_depth(float v) noexcept { depth_ = v * 128.0f; }
    void Process(float* left, float* right, std::size_t size) noexcept;

private:
    FxEngine<kWords> engine_;
    float fx_scale_ = 1.0f, rate_1_ = 0.0f, rate_2_ = 0.0f;
    float amount_ = 0.0f, depth_ = 0.0f, phase_1_ = 0.0f, phase_2_ = 0.0f;
};

class Limiter {
public:
    void Init(const detail::Timing& timing) noexcept {
        peak_ = 0.5f;
        attack_ = timing.coefficient(0.05f);
        release_ = timing.coefficient(0.00002f);
    }
    void Process(float* left, float* right, std::size_t size, float pre_gain) noexcept;

private:
    float peak_ = 0.5f, attack_ = 0.05f, release_ = 0.00002f;
};

// Three band-pass sections at the formants of a vowel (0..1 across five vowels), panned apart.
class FormantFilter {
public:
    void Init(const detail::Timing& timing) noexcept {
        timing_ = timing;
        for (dspkit::Svf& s : sections_) s.Init();
    }
    void Process(float vowel, float shift, float resonance, float* out, float* aux,
                 std::size_t size) noexcept;

private:
    detail::Timing timing_;
    dspkit::Svf sections_[3];
};

} // namespace tolla
