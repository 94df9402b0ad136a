#pragma once

// Slot 6: four divide-down string/organ voices playing a chord, the registration swept by morph,
// through a pair of low-pass filters opened by timbre and a stereo chorus ensemble.

#include "models/dspkit/Filters.h"
#include "models/glypho/ChordBank.h"
#include "models/glypho/ChordOscillators.h"
#include "models/glypho/Engine.h"
#include "models/glypho/Ensemble.h"
#include "models/glypho/detail/WideLoops.h"

namespace glypho {

namespace lanes {
struct StringMachineLanes;
}

class StringMachineEngine : public Engine {
public:
    static constexpr std::size_t kWorkBytesNeeded =
        ChordBank::kWorkBytesNeeded + Ensemble::kWorkBytesNeeded + 2 * alignof(float);

    void Init(dspkit::BufferAllocator* allocator) noexcept override;
    void Reset() noexcept override;
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                bool* already_enveloped) noexcept override;

    const ChordBank& chords() const noexcept { return chords_; }

private:
    // The block's work, run by detail::BlockRunner on its AVX2 copy where the processor has it.
    friend struct detail::BlockRunner;
    // Renders the voices of several engines side by side, one engine per lane.
    friend struct lanes::StringMachineLanes;
    void RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                     bool* already_enveloped) noexcept;

    // What a block's settings make of the divide-down voices.
    struct BlockStart {
        float registration[StringSynthOscillator::kNumRegistrations];
        float frequency[ChordBank::kChordNumNotes];
        float gain[ChordBank::kChordNumNotes];
    };
    // Smooths the settings, picks the chord and sets the filters and the ensemble for the block.
    BlockStart StartBlock(const EngineParameters& parameters) noexcept;

    // The naive state-variable low-pass, for one engine (float) or engines side by side (a
    // vector of floats), so that both renderers share one step.
    template <typename T> struct LowPass {
        T f, damp, lp, bp;
        void set_f_q(float frequency, float resonance) noexcept {
            f = 2.0f * dspkit::kPi * frequency;
            damp = 1.0f / resonance;
        }
        // By reference: a vector passed by value would cross the call differently under AVX2.
        [[gnu::always_inline]] const T& Process(const T& x) noexcept {
            lp += f * bp;
            bp += f * (x - damp * bp - lp);
            return lp;
        }
    };
    // The two filters on a sample pair, each channel leaking a third of the other one's output.
    template <typename T>
    [[gnu::always_inline]] static void Filter(LowPass<T> (&svf)[2], T& out, T& aux) noexcept {
        const T l = svf[0].Process(out);
        const T r = svf[1].Process(aux);
        out = 0.66f * l + 0.33f * r;
        aux = 0.66f * r + 0.33f * l;
    }

    ChordBank chords_;
    Ensemble ensemble_;
    StringSynthOscillator divide_down_voice_[ChordBank::kChordNumNotes];
    LowPass<float> svf_[2] = {};
    float morph_lp_ = 0.0f;
    float timbre_lp_ = 0.0f;
};

} // namespace glypho
