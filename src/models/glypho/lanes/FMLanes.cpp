/*
 * Renders a block for up to eight FM voices at once, one voice per lane of AVX2 vectors. State and
 * control ramps are gathered from the engines into one Group, each output sample is built from
 * four oversampled steps, and the state is scattered back once at the end of the block. Gathering
 * also advances the engines' controls, so it has to run exactly once per block and before the
 * loop. AVX2 is enabled function by function through target attributes, not for the whole file.
 */
#include "models/glypho/lanes/FMLanes.h"

#include <immintrin.h>

#include "models/glypho/FMEngine.h"
#include "models/glypho/Tables.h"
#include "models/glypho/lanes/VectorMath.h"

namespace glypho::lanes {

namespace {

// Eight floats or eight 32-bit words, one per lane, moved in and out of the engines.
struct alignas(32) Row {
    float f[kLanes];
};
// The 32-byte alignment here and on Row is required: the aligned loads and stores used on them
// fault on a misaligned address.
struct alignas(32) Words {
    uint32_t u[kLanes];
};

__attribute__((target("avx2"))) inline __m256i words(const Words& w) noexcept {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(w.u));
}

// Eight voices: their controls' ramps and the engines' state, lane by lane.
struct Group {
    // Current control values and what is added to each per output sample; gather fills them and
    // nextControls advances them.
    __m256 cf, mf, a, fb, cf_step, mf_step, a_step, fb_step;
    // State that outlives the block, together with the three phases below; scatter returns these
    // six to the engines.
    __m256 previous_sample, carrier_fir, sub_fir;
    __m256i carrier_phase, modulator_phase, sub_phase;
    // Per sample: the controls the four steps share.
    __m256 fm, pm, quarter_a;
    __m256i increment, sub_increment;
    // Filter sums under construction: "this" becomes the current output sample, "next" is the
    // share already owed to the following one.
    __m256 carrier_this, carrier_next, sub_this, sub_next;
};

} // namespace

// What moves between the engines and the vectors.
struct FMLanes {
    static void gather(const LaneBlock& block, Group& g) noexcept;
    static void scatter(const LaneBlock& block, const Group& g) noexcept;
};

// Reads the block's lanes (beyond count: copies of lane 0, never written back) and moves their
// engines' controls on to this block's targets.
__attribute__((target("avx2"))) void FMLanes::gather(const LaneBlock& block, Group& g) noexcept {
    Row carrier_start, carrier_step, modulator_start, modulator_step, amount_start, amount_step,
        feedback_start, feedback_step, previous, carrier_fir, sub_fir;
    Words carrier_phase, modulator_phase, sub_phase;
    const std::size_t size = block.size;
    for (int k = 0; k < kLanes; ++k) {
        // BeginBlock runs for used lanes only, so lane 0's engine advances once however many spare
        // lanes copy its state. Spare lanes get zero ramps, which keeps their controls at zero;
        // engines[0] must be valid for them to read.
        const bool used = k < block.count;
        FMEngine& engine = *static_cast<FMEngine*>(block.engines[used ? k : 0]);
        const FMEngine::Ramps ramps =
            used ? engine.BeginBlock(block.parameters[k]) : FMEngine::Ramps{{}, {}, true};
        // As dspkit::BlockRamp computes them.
        auto ramp = [&](Row& start, Row& step, float from, float to) {
            start.f[k] = from;
            // From 0 to 1 over 4 samples the step is 0.25. An empty block gets step 0 instead of a
            // division by zero.
            step.f[k] = size > 0 ? (to - from) / static_cast<float>(size) : 0.0f;
        };
        ramp(carrier_start, carrier_step, ramps.start.carrier_frequency, ramps.target.carrier_frequency);
        ramp(modulator_start, modulator_step, ramps.start.modulator_frequency,
             ramps.target.modulator_frequency);
        ramp(amount_start, amount_step, ramps.start.amount, ramps.target.amount);
        ramp(feedback_start, feedback_step, ramps.start.feedback, ramps.target.feedback);
        previous.f[k] = engine.previous_sample_;
        carrier_fir.f[k] = engine.carrier_fir_;
        sub_fir.f[k] = engine.sub_fir_;
        carrier_phase.u[k] = engine.carrier_phase_;
        modulator_phase.u[k] = engine.modulator_phase_;
        sub_phase.u[k] = engine.sub_phase_;
    }
    g.cf = _mm256_load_ps(carrier_start.f);
    g.mf = _mm256_load_ps(modulator_start.f);
    g.a = _mm256_load_ps(amount_start.f);
    g.fb = _mm256_load_ps(feedback_start.f);
    g.cf_step = _mm256_load_ps(carrier_step.f);
    g.mf_step = _mm256_load_ps(modulator_step.f);
    g.a_step = _mm256_load_ps(amount_step.f);
    g.fb_step = _mm256_load_ps(feedback_step.f);
    g.previous_sample = _mm256_load_ps(previous.f);
    g.carrier_fir = _mm256_load_ps(carrier_fir.f);
    g.sub_fir = _mm256_load_ps(sub_fir.f);
    g.carrier_phase = words(carrier_phase);
    g.modulator_phase = words(modulator_phase);
    g.sub_phase = words(sub_phase);
}

__attribute__((target("avx2"))) void FMLanes::scatter(const LaneBlock& block, const Group& g) noexcept {
    Row previous, carrier_fir, sub_fir;
    Words carrier_phase, modulator_phase, sub_phase;
    _mm256_store_ps(previous.f, g.previous_sample);
    _mm256_store_ps(carrier_fir.f, g.carrier_fir);
    _mm256_store_ps(sub_fir.f, g.sub_fir);
    _mm256_store_si256(reinterpret_cast<__m256i*>(carrier_phase.u), g.carrier_phase);
    _mm256_store_si256(reinterpret_cast<__m256i*>(modulator_phase.u), g.modulator_phase);
    _mm256_store_si256(reinterpret_cast<__m256i*>(sub_phase.u), g.sub_phase);
    // Stops at count because the remaining lanes hold copies of lane 0, not engines of their own.
    // Controls are not stored here, since BeginBlock already moved them.
    for (int k = 0; k < block.count; ++k) {
        FMEngine& engine = *static_cast<FMEngine*>(block.engines[k]);
        engine.previous_sample_ = previous.f[k];
        engine.carrier_fir_ = carrier_fir.f[k];
        engine.sub_fir_ = sub_fir.f[k];
        engine.carrier_phase_ = carrier_phase.u[k];
        engine.modulator_phase_ = modulator_phase.u[k];
        engine.sub_phase_ = sub_phase.u[k];
    }
}

namespace {

// The controls of the next sample.
__attribute__((target("avx2"), always_inline)) inline void nextControls(Group& g) noexcept {
    const __m256 zero = _mm256_setzero_ps();
    // Ramps advance before use: going from 0 to 1 over 4 samples, the loop sees 0.25, 0.5, 0.75
    // and 1, so the last sample lands on the target, up to rounding.
    g.cf = _mm256_add_ps(g.cf, g.cf_step);
    g.mf = _mm256_add_ps(g.mf, g.mf_step);
    g.a = _mm256_add_ps(g.a, g.a_step);
    g.fb = _mm256_add_ps(g.fb, g.fb_step);
    // Below the centre the feedback bends the modulator's frequency, above it its phase.
    g.fm = _mm256_and_ps(_mm256_cmp_ps(g.fb, zero, _CMP_LT_OQ),
                         _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), g.fb), g.fb));
    // The comparison masks keep one product and zero the other. Feedback -0.5 gives fm 0.125 and
    // pm 0; +0.5 gives fm 0 and pm 0.0625; at 0 both vanish.
    g.pm = _mm256_and_ps(_mm256_cmp_ps(g.fb, zero, _CMP_GT_OQ),
                         _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.25f), g.fb), g.fb));
    g.increment = CyclesToPhase(g.cf);
    // Half the carrier's increment puts the sub an octave below it. The shift drops the lowest
    // bit, so 5 becomes 2.
    g.sub_increment = _mm256_srli_epi32(g.increment, 1);
    g.quarter_a = _mm256_mul_ps(_mm256_set1_ps(0.25f), g.a);
    // Starts from what the previous sample's steps left for this one, which is why the two fir
    // values must survive between blocks.
    g.carrier_this = g.carrier_fir;
    g.sub_this = g.sub_fir;
    g.carrier_next = g.sub_next = zero;
}

// Oversampled step k of a sample, with the decimation filter's taps for it.
__attribute__((target("avx2"), always_inline)) inline void step(Group& g, __m256 tap_this,
                                                                __m256 tap_next) noexcept {
    const __m256 bend = _mm256_add_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(g.previous_sample, g.fm));
    // Recomputed at each step, unlike the carrier's increment, because bend follows
    // previous_sample. The integer additions wrap on overflow, so phases are never reset.
    g.modulator_phase = _mm256_add_epi32(g.modulator_phase, CyclesToPhase(_mm256_mul_ps(g.mf, bend)));
    const __m256 modulator =
        Sine(_mm256_add_epi32(g.modulator_phase, PhaseToUint32(_mm256_mul_ps(g.pm, g.previous_sample))));
    g.carrier_phase = _mm256_add_epi32(g.carrier_phase, g.increment);
    const __m256 carrier =
        Sine(_mm256_add_epi32(g.carrier_phase, PhaseToUint32(_mm256_mul_ps(g.a, modulator))));
    g.sub_phase = _mm256_add_epi32(g.sub_phase, g.sub_increment);
    const __m256 sub =
        Sine(_mm256_add_epi32(g.sub_phase, PhaseToUint32(_mm256_mul_ps(g.quarter_a, carrier))));
    // One-pole smoothing of the carrier, the source of both feedbacks. From 0 with the carrier at
    // 1 it moves to 0.05, then 0.0975. It must come after the modulator is computed, which uses
    // the preceding step's value.
    g.previous_sample = _mm256_add_ps(
        g.previous_sample, _mm256_mul_ps(_mm256_set1_ps(0.05f), _mm256_sub_ps(carrier, g.previous_sample)));
    g.carrier_this = _mm256_add_ps(g.carrier_this, _mm256_mul_ps(carrier, tap_this));
    g.carrier_next = _mm256_add_ps(g.carrier_next, _mm256_mul_ps(carrier, tap_next));
    g.sub_this = _mm256_add_ps(g.sub_this, _mm256_mul_ps(sub, tap_this));
    g.sub_next = _mm256_add_ps(g.sub_next, _mm256_mul_ps(sub, tap_next));
}

// The engine's loop in its most general form (every control ramping, both feedbacks), one voice
// per lane: each operation is the scalar one in the same order, and the oversampled steps stay
// serial within a lane.
__attribute__((target("avx2"))) void run(const LaneBlock& block) noexcept {
    Group g;
    FMLanes::gather(block, g);
    __m256 fir[4];
    for (int k = 0; k < 4; ++k) fir[k] = _mm256_set1_ps(lut_4x_downsampler_fir[k]);
    // One row per sample with the voices side by side, so block.size must not exceed
    // kMaxBlockSize.
    alignas(32) float out[kMaxBlockSize][kLanes], aux[kMaxBlockSize][kLanes];
    const std::size_t size = block.size;
    for (std::size_t i = 0; i < size; ++i) {
        nextControls(g);
        // Four stored taps serve as a symmetric eight-tap filter across two samples. Step 0 adds
        // fir[3] to this sample and fir[0] to the next; step 3 adds fir[0] and fir[3]. In time
        // order an output therefore weighs its eight steps by fir 0, 1, 2, 3, 3, 2, 1, 0.
        for (int k = 0; k < 4; ++k) step(g, fir[3 - k], fir[k]);
        _mm256_store_ps(out[i], g.carrier_this);
        _mm256_store_ps(aux[i], g.sub_this);
        g.carrier_fir = g.carrier_next;
        g.sub_fir = g.sub_next;
    }
    FMLanes::scatter(block, g);
    // Turns rows of voices into one contiguous buffer per voice, leaving out the spare lanes.
    for (int k = 0; k < block.count; ++k)
        for (std::size_t i = 0; i < size; ++i) {
            block.out[k][i] = out[i][k];
            block.aux[k][i] = aux[i][k];
        }
}

} // namespace

// Enters AVX2 code without testing the processor, so the caller must already know it is supported.
void RenderFMLanes(const LaneBlock& block) noexcept {
    run(block);
}

} // namespace glypho::lanes
