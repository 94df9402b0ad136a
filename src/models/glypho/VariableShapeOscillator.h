#pragma once

// A band-limited oscillator whose shape morphs triangle -> saw -> pulse, with optional hard sync
// to a master phase. Discontinuities are smoothed with polyBLEP residuals, so the output runs one
// sample late. A third form outputs a phase instead of a sample, for phase distortion.

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "models/dspkit/Math.h"
#include "models/dspkit/PolyBlep.h"

namespace glypho {

namespace lanes {
class VirtualAnalogVCFLanes;
struct VirtualAnalogLanes;
}

class VariableShapeOscillator {
public:
    void Init() noexcept {
        master_phase_ = 0.0f;
        slave_phase_ = 0.0f;
        next_sample_ = 0.0f;
        high_ = false;
        master_frequency_ = 0.0f;
        slave_frequency_ = 0.01f;
        pw_ = 0.5f;
        waveshape_ = 0.0f;
        phase_modulation_ = 0.0f;
    }

    // Samples in -1..1. With sync, the phase restarts at every cycle of master_frequency.
    template <bool kSync>
    void Render(float master_frequency, float frequency, float pw, float waveshape, float* out,
                std::size_t size) noexcept {
        RenderInternal<kSync, Output::kSample>(master_frequency, frequency, pw, waveshape, 0.0f, out, size);
    }
    void Render(float frequency, float pw, float waveshape, float* out, std::size_t size) noexcept {
        Render<false>(0.0f, frequency, pw, waveshape, out, size);
    }

    // Phases for phase distortion, with c the master (carrier) phase and s the delayed slave sample
    // (0..1). Sync form: c + 2 |pw - 0.5| (c^4 - c) + amount w (2 - w) s with w = 4 c (1 - c);
    // free form: c + amount s. The amount is ramped over the block.
    template <bool kSync>
    void RenderPhase(float master_frequency, float frequency, float pw, float amount, float* out,
                     std::size_t size) noexcept {
        RenderInternal<kSync, Output::kPhase>(master_frequency, frequency, pw, 0.0f, amount, out, size);
    }

private:
    // Renders the oscillators of several engines side by side.
    friend class lanes::VirtualAnalogVCFLanes;
    friend struct lanes::VirtualAnalogLanes;

    enum class Output { kSample, kPhase };
    // Which blends a block's shape takes. A blend by an amount of exactly 0 adds (finite) x 0 to
    // its base, which leaves it as it is, so such blocks leave that blend out.
    enum class Blend { kBoth, kSquareOnly, kTriangleOnly };

    template <Blend kBlend = Blend::kBoth>
    static float NaiveSample(float phase, float pw, float up, float down, float square_amount,
                             float triangle_amount) noexcept {
        float v = phase;
        if constexpr (kBlend != Blend::kTriangleOnly)
            v += ((phase < pw ? 0.0f : 1.0f) - phase) * square_amount;
        if constexpr (kBlend == Blend::kSquareOnly) return v;
        const float triangle = phase < pw ? phase * up : 1.0f - (phase - pw) * down;
        return v + (triangle - v) * triangle_amount;
    }

    // The controls of one sample, as the ramps give them.
    struct Controls {
        float mf, f, p, a, up, down, square_amount, triangle_amount, slope_jump;
    };
    static Controls Derive(float mf, float f, float p, float ws, float a, float up, float down) noexcept {
        const float square_amount = std::max(0.0f, (ws - 0.5f) * 2.0f);
        const float triangle_amount = std::max(0.0f, 1.0f - 2.0f * ws);
        return {mf, f, p, a, up, down, square_amount, triangle_amount, triangle_amount * (up + down) * f};
    }

    template <bool kSync, Output kOutput>
    void RenderInternal(float master_frequency, float frequency, float pw, float waveshape, float amount,
                        float* out, std::size_t size) noexcept {
        using namespace dspkit;
        if (frequency >= 0.25f) {
            frequency = 0.25f;
            pw = 0.5f;
        } else {
            pw = Clamp(pw, 2.0f * frequency, 1.0f - 2.0f * frequency);
        }
        if (master_frequency >= 0.25f) master_frequency = 0.25f;

        // A control that holds still ramps by exactly 0, so its every sample is its start: such
        // blocks derive the controls once.
        const bool steady = master_frequency_ == master_frequency && slave_frequency_ == frequency &&
                            pw_ == pw && waveshape_ == waveshape && phase_modulation_ == amount;
        BlockRamp master_fm(master_frequency_, master_frequency, size), fm(slave_frequency_, frequency, size);
        BlockRamp pwm(pw_, pw, size), waveshape_m(waveshape_, waveshape, size);
        BlockRamp amount_m(phase_modulation_, amount, size);
        // The slopes' reciprocals are ramped between the block's ends instead of divided out per
        // sample: with a steady width they are the same numbers.
        BlockRamp up_m(1.0f / pw_, 1.0f / pw, size), down_m(1.0f / (1.0f - pw_), 1.0f / (1.0f - pw), size);
        master_frequency_ = master_frequency;
        slave_frequency_ = frequency;
        pw_ = pw;
        waveshape_ = waveshape;
        phase_modulation_ = amount;

        auto next = [&]() noexcept {
            const float mf = master_fm.Next(), f = fm.Next(), p = pwm.Next(), ws = waveshape_m.Next();
            const float a = amount_m.Next(), up = up_m.Next(), down = down_m.Next();
            return Derive(mf, f, p, ws, a, up, down);
        };
        if (steady) {
            const Controls c = next();
            for (std::size_t done = 0; done < size; done += kChunk) {
                const std::size_t n = size - done < kChunk ? size - done : kChunk;
                if (c.triangle_amount == 0.0f)
                    SteadyLoop<kSync, kOutput, Blend::kSquareOnly>(c, out + done, n);
                else if (c.square_amount == 0.0f)
                    SteadyLoop<kSync, kOutput, Blend::kTriangleOnly>(c, out + done, n);
                else
                    SteadyLoop<kSync, kOutput, Blend::kBoth>(c, out + done, n);
            }
        } else {
            Loop<kSync, kOutput>(next, out, size);
        }
    }

    using Quad = float __attribute__((vector_size(4 * sizeof(float))));
    static constexpr std::size_t kChunk = 64;

    // NaiveSample over four phases as the lanes of one vector, with the same arithmetic.
    template <Blend kBlend>
    static Quad NaiveQuad(Quad phase, float pw, float up, float down, float square_amount,
                          float triangle_amount) noexcept {
        const Quad zero = {}, one = zero + 1.0f;
        const auto rising = phase < pw;
        Quad v = phase;
        if constexpr (kBlend != Blend::kTriangleOnly) v += ((rising ? zero : one) - phase) * square_amount;
        if constexpr (kBlend == Blend::kSquareOnly) return v;
        const Quad triangle = rising ? phase * up : 1.0f - (phase - pw) * down;
        return v + (triangle - v) * triangle_amount;
    }

    // The residuals that an event sample adds to its delayed sample, in order (at most three).
    struct Event {
        std::size_t index;
        int count;
        float terms[3];
    };

    // The events of one sample of a steady block, as Loop handles them: the terms for the delayed
    // sample into the event, the next sample's residuals summed from 0 as the result. Kept out of
    // line: it runs a few times per cycle, and inside the walk it would let the compiler split
    // the walk into loops that each repeat it.
    template <Blend kBlend>
    [[gnu::noinline]] static float SteadyEvents(const Controls& c, bool reset, float reset_time,
                                                float& slave_phase, bool& high, Event& event) noexcept {
        using namespace dspkit;
        const float f = c.f, p = c.p;
        const float square_amount = c.square_amount, triangle_amount = c.triangle_amount;
        const float slope_jump = c.slope_jump;
        event.count = 0;
        float correction = 0.0f;
        if (!high && slave_phase >= p) {
            const float t = (slave_phase - p) / f + reset_time;
            event.terms[event.count++] =
                square_amount * ThisBlepSample(t) - slope_jump * ThisIntegratedBlepSample(t);
            correction += square_amount * NextBlepSample(t) - slope_jump * NextIntegratedBlepSample(t);
            high = true;
        }
        if (slave_phase >= 1.0f) {
            slave_phase -= 1.0f;
            const float t = slave_phase / f + reset_time;
            const float step = -(1.0f - triangle_amount);
            event.terms[event.count++] = step * ThisBlepSample(t) + slope_jump * ThisIntegratedBlepSample(t);
            correction += step * NextBlepSample(t) + slope_jump * NextIntegratedBlepSample(t);
            high = false;
        }
        if (reset) {
            const float at_reset =
                NaiveSample<kBlend>(slave_phase, p, c.up, c.down, square_amount, triangle_amount);
            event.terms[event.count++] = -(at_reset * ThisBlepSample(reset_time));
            correction -= at_reset * NextBlepSample(reset_time);
            slave_phase = reset_time * f;
            high = false;
        }
        return correction;
    }

    // A block whose controls hold still, in three passes: the phases walk serially and the rare
    // events (edge, wrap, reset) note their residuals; then the naive waveform and the output run
    // four samples at a time. Every sum is formed as Loop forms it: the next sample from 0, its
    // residuals in order, then its naive value; the delayed sample plus its residuals in order.
    template <bool kSync, Output kOutput, Blend kBlend>
    void SteadyLoop(const Controls& c, float* out, std::size_t size) noexcept {
        using namespace dspkit;
        const float f = c.f, p = c.p, up = c.up, down = c.down;
        const float square_amount = c.square_amount, triangle_amount = c.triangle_amount;
        alignas(16) float phase[kChunk + 3], master[kChunk + 3], next[kChunk + 3];
        Event events[kChunk];
        std::size_t num_events = 0;
        for (float& n : next) n = 0.0f;

        // The state lives in locals through the loop, so it stays in registers.
        float master_phase = master_phase_, slave_phase = slave_phase_;
        bool high = high_;
        for (std::size_t i = 0; i < size; ++i) {
            bool reset = false;
            float reset_time = 0.0f;
            if constexpr (kSync) {
                master_phase += c.mf;
                if (master_phase >= 1.0f) {
                    master_phase -= 1.0f;
                    reset_time = master_phase / c.mf;
                    reset = true;
                }
            } else if constexpr (kOutput == Output::kPhase) {
                master_phase += c.mf;
                if (master_phase >= 1.0f) master_phase -= 1.0f;
            }
            slave_phase += f * (reset ? 1.0f - reset_time : 1.0f);
            // The width lies below 1, so a low slave meets an event first at the width.
            if (slave_phase >= (high ? 1.0f : p) || reset) {
                Event& event = events[num_events++];
                event.index = i;
                next[i] = SteadyEvents<kBlend>(c, reset, reset_time, slave_phase, high, event);
            }
            phase[i] = slave_phase;
            if constexpr (kOutput == Output::kPhase) master[i] = master_phase;
        }
        master_phase_ = master_phase;
        slave_phase_ = slave_phase;
        high_ = high;

        // The vectors are gathered from single loads where single stores wrote the samples just
        // before (a wide load across narrow stores waits for them to retire). The padding lanes
        // past size compute on whatever they hold and are never read.
        for (std::size_t i = size; i < size + 3; ++i) phase[i] = master[i] = next[i] = 0.0f;
        for (std::size_t i = 0; i < size; i += 4) {
            const Quad x = {phase[i], phase[i + 1], phase[i + 2], phase[i + 3]};
            Quad n = {next[i], next[i + 1], next[i + 2], next[i + 3]};
            n += NaiveQuad<kBlend>(x, p, up, down, square_amount, triangle_amount);
            std::memcpy(next + i, &n, sizeof n);
        }
        // The output of a delayed sample (Loop's "this sample").
        auto output = [&](auto d, auto m) noexcept {
            if constexpr (kOutput == Output::kSample) {
                return 2.0f * d - 1.0f;
            } else if constexpr (kSync) {
                const float depth = 2.0f * (p > 0.5f ? p - 0.5f : 0.5f - p);
                const auto w = 4.0f * m * (1.0f - m);
                const auto m2 = m * m;
                return m + depth * (m2 * m2 - m) + c.a * w * (2.0f - w) * d;
            } else {
                return m + c.a * d;
            }
        };
        // First without the residuals of the event samples, which are then worked out again with
        // them.
        const float before = next_sample_;
        for (std::size_t i = 0; i < size; i += 4) {
            const Quad d = {i == 0 ? before : next[i - 1], next[i], next[i + 1], next[i + 2]};
            Quad m = {};
            if constexpr (kOutput == Output::kPhase)
                m = Quad{master[i], master[i + 1], master[i + 2], master[i + 3]};
            const Quad y = output(d, m);
            if (i + 4 <= size) {
                std::memcpy(out + i, &y, sizeof y);
            } else {
                for (std::size_t k = 0; i + k < size; ++k) out[i + k] = y[k];
            }
        }
        for (std::size_t e = 0; e < num_events; ++e) {
            const std::size_t i = events[e].index;
            float d = i == 0 ? before : next[i - 1];
            for (int k = 0; k < events[e].count; ++k) d += events[e].terms[k];
            out[i] = output(d, kOutput == Output::kPhase ? master[i] : 0.0f);
        }
        if (size > 0) next_sample_ = next[size - 1];
    }

    template <bool kSync, Output kOutput, Blend kBlend = Blend::kBoth, typename NextControls>
    void Loop(NextControls next_controls, float* out, std::size_t size) noexcept {
        using namespace dspkit;
        // The state lives in locals through the loop, so it stays in registers.
        float master_phase = master_phase_, slave_phase = slave_phase_;
        bool high = high_;
        float next_sample = next_sample_;
        for (std::size_t i = 0; i < size; ++i) {
            const Controls c = next_controls();
            const float f = c.f, p = c.p;
            const float square_amount = c.square_amount, triangle_amount = c.triangle_amount;
            const float slope_jump = c.slope_jump;

            float this_sample = next_sample;
            next_sample = 0.0f;

            bool reset = false;
            float reset_time = 0.0f;
            if constexpr (kSync) {
                master_phase += c.mf;
                if (master_phase >= 1.0f) {
                    master_phase -= 1.0f;
                    reset_time = master_phase / c.mf;
                    reset = true;
                }
            } else if constexpr (kOutput == Output::kPhase) {
                // The free phase form keeps its carrier phase here.
                master_phase += c.mf;
                if (master_phase >= 1.0f) master_phase -= 1.0f;
            }

            // Advance to the end of this sample, or to the reset instant, handling the events on
            // the way; t counts samples from the event back from the current sample.
            slave_phase += f * (reset ? 1.0f - reset_time : 1.0f);
            if (!high && slave_phase >= p) {
                const float t = (slave_phase - p) / f + reset_time;
                this_sample += square_amount * ThisBlepSample(t) - slope_jump * ThisIntegratedBlepSample(t);
                next_sample += square_amount * NextBlepSample(t) - slope_jump * NextIntegratedBlepSample(t);
                high = true;
            }
            if (slave_phase >= 1.0f) {
                slave_phase -= 1.0f;
                const float t = slave_phase / f + reset_time;
                const float step = -(1.0f - triangle_amount);
                this_sample += step * ThisBlepSample(t) + slope_jump * ThisIntegratedBlepSample(t);
                next_sample += step * NextBlepSample(t) + slope_jump * NextIntegratedBlepSample(t);
                high = false;
            }
            if (reset) {
                // Hard sync: from wherever the slave is to the start of its cycle (value 0).
                const float at_reset =
                    NaiveSample<kBlend>(slave_phase, p, c.up, c.down, square_amount, triangle_amount);
                this_sample -= at_reset * ThisBlepSample(reset_time);
                next_sample -= at_reset * NextBlepSample(reset_time);
                slave_phase = reset_time * f;
                high = false;
            }

            next_sample += NaiveSample<kBlend>(slave_phase, p, c.up, c.down, square_amount, triangle_amount);

            if constexpr (kOutput == Output::kSample) {
                out[i] = 2.0f * this_sample - 1.0f;
            } else if constexpr (kSync) {
                const float m = master_phase;
                const float w = 4.0f * m * (1.0f - m);
                const float m2 = m * m;
                out[i] = m + 2.0f * (p > 0.5f ? p - 0.5f : 0.5f - p) * (m2 * m2 - m) +
                         c.a * w * (2.0f - w) * this_sample;
            } else {
                out[i] = master_phase + c.a * this_sample;
            }
        }
        master_phase_ = master_phase;
        slave_phase_ = slave_phase;
        high_ = high;
        next_sample_ = next_sample;
    }

    float master_phase_ = 0.0f;
    float slave_phase_ = 0.0f;
    float next_sample_ = 0.0f;
    bool high_ = false;
    float master_frequency_ = 0.0f;
    float slave_frequency_ = 0.01f;
    float pw_ = 0.5f;
    float waveshape_ = 0.0f;
    float phase_modulation_ = 0.0f;
};

} // namespace glypho
