/*
 * Turns pitch and tone controls into blocks of samples with four oscillators that share one
 * pattern. At block start the controls are clamped and ramped from the values the previous block
 * stored, so phases, ramps and the held sample must survive from call to call. Per sample, the
 * phase advances, the edge-based oscillators correct the sample held back from the previous step,
 * and the new raw value is held in turn. The string and square voices also have a vector path that
 * copies voice state into lanes, runs the same steps and copies it back, so a change to one path
 * belongs in the other. The string and wavetable oscillators add to their output, while the square
 * and triangle overwrite it.
 */
#pragma once

// The oscillators of the chord engines: a divide-down string/organ voice, a hard-synced square, a
// stepped triangle and a small integrated-wavetable player. All band-limit their edges with the
// step residuals and output one sample late.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "models/dspkit/Filters.h"
#include "models/dspkit/Math.h"
#include "models/dspkit/PolyBlep.h"

namespace glypho {

namespace lanes {
// Declared here because a friend declaration with a qualified name needs the struct to be known
// already.
struct ChordLanes;
struct StringMachineLanes;
} // namespace lanes

// Four octave-related saws from one phase running over eight segments: the saw over all eight
// is the fundamental, the one restarting every segment three octaves up. A registration of seven
// gains mixes them (odd entries saws, even entries their octave-up differences).
class StringSynthOscillator {
public:
    // Counting from zero, entries 0, 2, 4 and 6 are plain saws an octave apart. Entries 1, 3 and 5
    // weigh twice a saw minus the saw an octave up, which is a square: with saws of -0.5 to 0.5,
    // the first half cycle gives -0.5 and the second +0.5.
    static constexpr int kNumRegistrations = 7;

    // Gains restart at zero, so the first block after this fades in from silence.
    void Init() noexcept { *this = StringSynthOscillator(); }

    // Adds to out.
    void Render(float frequency, const float* registration, float gain, float* out,
                std::size_t size) noexcept {
        // The phase counts segments, eight to a cycle of the lowest saw, hence the factor of
        // eight.
        float f = 8.0f * dspkit::Clamp(frequency, 0.0f, 0.5f);
        float r[kNumRegistrations];
        std::copy(registration, registration + kNumRegistrations, r);
        int halvings = 0;
        // A rate of at most half a segment per sample keeps the fastest saw below Nyquist and lets
        // at most one segment boundary fall in a sample. Halving the rate lowers the four saws by
        // an octave, so the gains move up two entries to keep their pitch, and the top two drop
        // out. With frequency 0.1, f goes from 0.8 to 0.4 after one shift.
        while (f > 0.5f) {
            if (++halvings > 3) return; // even the fundamental would alias
            f *= 0.5f;
            for (int i = kNumRegistrations - 1; i >= 2; --i) r[i] = r[i - 2];
            r[0] = r[1] = 0.0f;
        }
        // The ramps start from the previous block's values, so they have to be built before the
        // members below are overwritten.
        dspkit::BlockRamp fm(frequency_, f, size);
        // Each saw collects its own entry, twice the square entry it starts, and minus the square
        // entry of the octave below, for which it is the octave-up saw.
        dspkit::BlockRamp g8(saw_8_gain_, (2.0f * r[1] + r[0]) * gain, size);
        dspkit::BlockRamp g4(saw_4_gain_, (2.0f * r[3] + r[2] - r[1]) * gain, size);
        dspkit::BlockRamp g2(saw_2_gain_, (2.0f * r[5] + r[4] - r[3]) * gain, size);
        dspkit::BlockRamp g1(saw_1_gain_, (r[6] - r[5]) * gain, size);
        frequency_ = f;
        saw_8_gain_ = (2.0f * r[1] + r[0]) * gain;
        saw_4_gain_ = (2.0f * r[3] + r[2] - r[1]) * gain;
        saw_2_gain_ = (2.0f * r[5] + r[4] - r[3]) * gain;
        saw_1_gain_ = (r[6] - r[5]) * gain;

        for (std::size_t i = 0; i < size; ++i) {
            // The floor keeps the division by fi further down finite when the frequency is zero.
            const float fi = std::max(fm.Next(), 1.0e-9f);
            const float s8 = g8.Next(), s4 = g4.Next(), s2 = g2.Next(), s1 = g1.Next();
            // The raw value of the previous step, which can still take the first half of the
            // correction for an edge found now.
            float this_sample = next_sample_;
            float next_sample = 0.0f;
            phase_ += fi;
            int segment = static_cast<int>(phase_);
            if (segment != segment_) {
                float discontinuity = 0.0f;
                // The segment goes back to 0 before the masks below are tested, so a wrap counts
                // as an edge of all four saws. The slowest saw falls only here.
                if (segment >= 8) {
                    phase_ -= 8.0f;
                    segment = 0;
                    discontinuity -= s8;
                }
                // A new segment restarts the fastest saw, every second one the next, every fourth
                // the one after. Entering segment 3 drops s1 alone, segment 6 drops s1 + s2, and
                // segment 4 drops s1 + s2 + s4.
                discontinuity -= s1;
                if ((segment & 1) == 0) discontinuity -= s2;
                if ((segment & 3) == 0) discontinuity -= s4;
                // The part of a sample that has passed since the edge: at phase 3.1 with fi =
                // 0.25, t is 0.4. The clamp absorbs rounding.
                const float t = dspkit::Clamp((phase_ - static_cast<float>(segment)) / fi, 0.0f, 1.0f);
                this_sample += discontinuity * dspkit::ThisBlepSample(t);
                next_sample += discontinuity * dspkit::NextBlepSample(t);
                segment_ = segment;
            }
            // Four centred saws, each from -0.5 to 0.5 before its gain; the masks find where the
            // current cycle of each began. At phase 5.5 they read 0.1875, -0.125, 0.25 and 0.
            next_sample += (phase_ - 4.0f) * s8 * 0.125f;
            next_sample += (phase_ - static_cast<float>(segment & 4) - 2.0f) * s4 * 0.25f;
            next_sample += (phase_ - static_cast<float>(segment & 6) - 1.0f) * s2 * 0.5f;
            next_sample += (phase_ - static_cast<float>(segment & 7) - 0.5f) * s1;
            next_sample_ = next_sample;
            out[i] += 2.0f * this_sample;
        }
    }

    // Also the stride of the interleaved output, whatever the number of voices, so lanes needs
    // size * kMaxLanes floats.
    static constexpr int kMaxLanes = 8;

    // Up to kMaxLanes voices side by side in two vector registers of four lanes (a compiler
    // extension GCC and Clang share), each lane with exactly the arithmetic of Render. Voice v's
    // sample i, the amount Render would add to its output, goes to lanes[i * kMaxLanes + v]; a
    // voice with active[v] false is left as it is.
    static void RenderSideBySide(StringSynthOscillator* voices, int count, const float* frequency,
                                 const float* registration, const float* gain, const bool* active,
                                 float* lanes, std::size_t size) noexcept {
        using V = float __attribute__((vector_size(4 * sizeof(float))));
        using I = int32_t __attribute__((vector_size(4 * sizeof(int32_t))));
        // Voices past the eighth are neither rendered nor advanced.
        count = std::min(count, kMaxLanes);
        // Marks the lanes whose state is written back at the end. The other lanes keep zero gains
        // and state, so in a register that is rendered they come out as zeros.
        bool live[kMaxLanes] = {};
        alignas(16) float f_from[kMaxLanes] = {}, f_step[kMaxLanes] = {}, gain_from[4][kMaxLanes] = {},
                          gain_step[4][kMaxLanes] = {}, phase[kMaxLanes] = {}, next[kMaxLanes] = {};
        alignas(16) int32_t segment[kMaxLanes] = {};
        const float n = static_cast<float>(size);
        for (int v = 0; v < count; ++v) {
            StringSynthOscillator& o = voices[v];
            // Frequency first, then the gains of the saws from slowest to fastest; the pointer
            // list below has to keep the same order.
            float target[5];
            if (!active[v] || !o.Targets(frequency[v], registration, gain[v], target)) continue;
            live[v] = true;
            float* const from[5] = {&o.frequency_, &o.saw_8_gain_, &o.saw_4_gain_, &o.saw_2_gain_,
                                    &o.saw_1_gain_};
            for (int k = 0; k < 5; ++k) {
                // The increment is added before each use, so the last sample of the block lands on
                // the target. The test avoids dividing by zero for an empty block.
                const float step = size > 0 ? (target[k] - *from[k]) / n : 0.0f;
                (k == 0 ? f_from[v] : gain_from[k - 1][v]) = *from[k];
                (k == 0 ? f_step[v] : gain_step[k - 1][v]) = step;
                *from[k] = target[k];
            }
            phase[v] = o.phase_;
            next[v] = o.next_sample_;
            segment[v] = o.segment_;
        }
        // Rounds up to whole registers: five voices take two. With four or fewer, columns 4 to 7
        // of the output are not written.
        for (int j = 0; j < (count + 3) / 4; ++j) {
            // Copying bytes lets plain float arrays fill a vector without breaking aliasing rules.
            auto load = [j](const float* lanes_of) {
                V x;
                std::memcpy(&x, lanes_of + 4 * j, sizeof(x));
                return x;
            };
            V fm = load(f_from), fm_step = load(f_step);
            V g8 = load(gain_from[0]), g4 = load(gain_from[1]), g2 = load(gain_from[2]),
              g1 = load(gain_from[3]);
            const V g8_step = load(gain_step[0]), g4_step = load(gain_step[1]), g2_step = load(gain_step[2]),
                    g1_step = load(gain_step[3]);
            V ph = load(phase), next_sample = load(next);
            I seg_state;
            std::memcpy(&seg_state, segment + 4 * j, sizeof(seg_state));
            const V zero = {};
            for (std::size_t i = 0; i < size; ++i) {
                fm += fm_step;
                // Comparisons on vectors give a mask of all ones or zeros per lane, and the
                // conditional then picks lane by lane. This is the scalar floor on the increment.
                const V fi = fm < 1.0e-9f ? V{} + 1.0e-9f : fm;
                g8 += g8_step;
                g4 += g4_step;
                g2 += g2_step;
                g1 += g1_step;
                V this_sample = next_sample;
                ph += fi;
                // Truncates toward zero like the scalar cast; the phase is not negative, so this
                // is the segment number.
                I seg = __builtin_convertvector(ph, I);
                const I changed = seg != seg_state;
                V next_value = zero;
                // Most samples start no new segment in any lane: the step residuals are skipped.
                uint64_t any[2];
                // The mask is read as two 64-bit words, so one test covers all four lanes.
                std::memcpy(any, &changed, sizeof(any));
                if (any[0] | any[1]) {
                    // Once one lane has an edge, the branch computes for all four, and the masks
                    // decide which lanes keep the result.
                    const I wrap = changed & (seg >= 8);
                    ph = wrap ? ph - 8.0f : ph;
                    seg = wrap ? I{} : seg;
                    V discontinuity = zero;
                    discontinuity = wrap ? discontinuity - g8 : discontinuity;
                    discontinuity -= g1;
                    discontinuity = (seg & 1) == 0 ? discontinuity - g2 : discontinuity;
                    discontinuity = (seg & 3) == 0 ? discontinuity - g4 : discontinuity;
                    const V x = (ph - __builtin_convertvector(seg, V)) / fi;
                    const V t = x > 0.0f ? (x < 1.0f ? x : V{} + 1.0f) : zero;
                    // The two step residuals written out: half of t squared for the held sample,
                    // minus half of (1 - t) squared for the next. For t = 0.4 and a unit step they
                    // are 0.08 and -0.18. Lanes without an edge keep their held sample.
                    this_sample = changed ? this_sample + discontinuity * (0.5f * t * t) : this_sample;
                    const V u = 1.0f - t;
                    next_value = changed ? zero + discontinuity * (-0.5f * u * u) : zero;
                    seg_state = changed ? seg : seg_state;
                }
                next_value += (ph - 4.0f) * g8 * 0.125f;
                next_value += (ph - __builtin_convertvector(seg & 4, V) - 2.0f) * g4 * 0.25f;
                next_value += (ph - __builtin_convertvector(seg & 6, V) - 1.0f) * g2 * 0.5f;
                next_value += (ph - __builtin_convertvector(seg & 7, V) - 0.5f) * g1;
                next_sample = next_value;
                const V sample = 2.0f * this_sample;
                // Stores rather than adds, unlike Render, so the caller does the mixing.
                std::memcpy(lanes + i * kMaxLanes + 4 * j, &sample, sizeof(sample));
            }
            std::memcpy(phase + 4 * j, &ph, sizeof(ph));
            std::memcpy(next + 4 * j, &next_sample, sizeof(next_sample));
            std::memcpy(segment + 4 * j, &seg_state, sizeof(seg_state));
        }
        // Skipped voices keep their phase and held sample. The ramped members of the live ones
        // were already updated while loading.
        for (int v = 0; v < count; ++v) {
            if (!live[v]) continue;
            voices[v].phase_ = phase[v];
            voices[v].next_sample_ = next[v];
            voices[v].segment_ = segment[v];
        }
    }

private:
    // These structs can read and write the private state directly, so a change to the fields or
    // their meaning reaches them too.
    friend struct lanes::ChordLanes;
    friend struct lanes::StringMachineLanes;

    // The block's frequency and saw gains as Render sets them; false when even the fundamental
    // would alias (Render then leaves the voice as it is).
    static bool Targets(float frequency, const float* registration, float gain, float* target) noexcept {
        // The same folding and gain sums as at the top of Render, kept apart because the lane
        // version needs the targets without rendering. The two have to change together.
        float f = 8.0f * dspkit::Clamp(frequency, 0.0f, 0.5f);
        float r[kNumRegistrations];
        std::copy(registration, registration + kNumRegistrations, r);
        int halvings = 0;
        while (f > 0.5f) {
            if (++halvings > 3) return false;
            f *= 0.5f;
            for (int i = kNumRegistrations - 1; i >= 2; --i) r[i] = r[i - 2];
            r[0] = r[1] = 0.0f;
        }
        target[0] = f;
        target[1] = (2.0f * r[1] + r[0]) * gain;
        target[2] = (2.0f * r[3] + r[2] - r[1]) * gain;
        target[3] = (2.0f * r[5] + r[4] - r[3]) * gain;
        target[4] = (r[6] - r[5]) * gain;
        return true;
    }

    // Position in segments, from 0 to 8, over one cycle of the slowest saw.
    float phase_ = 0.0f;
    // Raw value of the latest step plus the second half of any edge correction; it goes out on the
    // next step, even across blocks.
    float next_sample_ = 0.0f;
    int segment_ = 0;
    // Segments per sample after folding, not cycles per sample.
    float frequency_ = 0.001f;
    // The saw gains already include the voice's gain, so a change in either is ramped.
    float saw_8_gain_ = 0.0f;
    float saw_4_gain_ = 0.0f;
    float saw_2_gain_ = 0.0f;
    float saw_1_gain_ = 0.0f;
};

// A square from a slave phase hard-synced to a master phase; the shape sets the slave's ratio
// (below the master for a thin pulse, above it for sync sweeps).
class SuperSquareOscillator {
public:
    void Init() noexcept { *this = SuperSquareOscillator(); }

    // Writes to out.
    void Render(float frequency, float shape, float* out, std::size_t size) noexcept {
        shape = dspkit::Clamp(shape, 0.0f, 1.0f);
        // The lower limit keeps the phase increments above zero, as both serve as divisors below.
        frequency = dspkit::Clamp(frequency, 1.0e-7f, 0.25f);
        // The output is high while the slave phase is in its upper half. At shape 0 the ratio is
        // 0.51, so the slave passes 0.5 just before the sync and the pulse lasts about 2% of the
        // cycle. At shape 0.5 both branches meet at 1, a 50% square, and at shape 1 the ratio is
        // 5.
        const float ratio =
            shape < 0.5f ? 0.51f + 0.98f * shape : 1.0f + 16.0f * (shape - 0.5f) * (shape - 0.5f);
        const float master = std::min(frequency, 0.25f);
        // The cap keeps each phase to one wrap per sample; at high notes it also reduces the
        // ratio. Frequency 0.1 with ratio 5 gives 0.25, not 0.5.
        const float slave = std::min(frequency * ratio, 0.25f);
        dspkit::BlockRamp mf(master_frequency_, master, size), sf(slave_frequency_, slave, size);
        master_frequency_ = master;
        slave_frequency_ = slave;

        for (std::size_t i = 0; i < size; ++i) {
            const float m = mf.Next(), s = sf.Next();
            float this_sample = next_sample_;
            float next_sample = 0.0f;
            // Shares one edge between the held sample and the next. t is the time since the edge
            // in samples, clamped against rounding.
            auto step = [&](float height, float t) {
                t = dspkit::Clamp(t, 0.0f, 1.0f);
                this_sample += height * dspkit::ThisBlepSample(t);
                next_sample += height * dspkit::NextBlepSample(t);
            };

            master_phase_ += m;
            slave_phase_ += s;
            // The sync comes before the slave's own edges, because it decides what phase those are
            // tested on.
            if (master_phase_ >= 1.0f) {
                master_phase_ -= 1.0f;
                const float reset_time = master_phase_ / m; // fraction of the sample since the sync
                // Where the slave was at the sync: an edge it crossed before then still sounds.
                const float slave_at_sync = slave_phase_ - reset_time * s;
                // Example: with s = 0.2, a slave phase of 0.6 and reset_time 0.4, the slave stood
                // at 0.52 at the sync. It therefore rose 0.5 samples ago and falls 0.4 samples
                // ago, and both edges are corrected.
                if (!high_ && slave_at_sync >= 0.5f) {
                    step(1.0f, (slave_at_sync - 0.5f) / s + reset_time);
                    high_ = true;
                }
                if (high_) {
                    step(-1.0f, reset_time);
                    high_ = false;
                }
                // The slave restarts at the sync instant, not at the sample, so it has already
                // moved for reset_time. The result is at most about 0.25, so neither test below
                // can fire in the same sample.
                slave_phase_ = reset_time * s;
            }
            if (!high_ && slave_phase_ >= 0.5f) {
                step(1.0f, (slave_phase_ - 0.5f) / s);
                high_ = true;
            }
            if (slave_phase_ >= 1.0f) {
                slave_phase_ -= 1.0f;
                if (high_) {
                    step(-1.0f, slave_phase_ / s);
                    high_ = false;
                }
            }
            // The raw level is 0 or 1; the output line maps it to -1 and 1.
            next_sample += high_ ? 1.0f : 0.0f;
            next_sample_ = next_sample;
            out[i] = 2.0f * this_sample - 1.0f;
        }
    }

    static constexpr int kMaxLanes = 8;

    // Up to kMaxLanes oscillators (one shape) side by side in two vector registers of four lanes
    // (a compiler extension GCC and Clang share), each lane with exactly the arithmetic of Render:
    // oscillator v's sample i goes to lanes[i * kMaxLanes + v].
    static void RenderSideBySide(SuperSquareOscillator* voices, int count, const float* frequency,
                                 float shape, float* lanes, std::size_t size) noexcept {
        using V = float __attribute__((vector_size(4 * sizeof(float))));
        using I = int32_t __attribute__((vector_size(4 * sizeof(int32_t))));
        count = std::min(count, kMaxLanes);
        shape = dspkit::Clamp(shape, 0.0f, 1.0f);
        const float ratio =
            shape < 0.5f ? 0.51f + 0.98f * shape : 1.0f + 16.0f * (shape - 0.5f) * (shape - 0.5f);
        const float n = static_cast<float>(size);
        alignas(16) float m_from[kMaxLanes] = {}, m_step[kMaxLanes] = {}, s_from[kMaxLanes] = {},
                          s_step[kMaxLanes] = {}, master[kMaxLanes] = {}, slave[kMaxLanes] = {},
                          next[kMaxLanes] = {};
        alignas(16) int32_t high[kMaxLanes] = {};
        // There is no active flag here: each voice within count is advanced.
        for (int v = 0; v < count; ++v) {
            SuperSquareOscillator& o = voices[v];
            const float f = dspkit::Clamp(frequency[v], 1.0e-7f, 0.25f);
            const float m = std::min(f, 0.25f), sl = std::min(f * ratio, 0.25f);
            m_from[v] = o.master_frequency_;
            m_step[v] = size > 0 ? (m - o.master_frequency_) / n : 0.0f;
            s_from[v] = o.slave_frequency_;
            s_step[v] = size > 0 ? (sl - o.slave_frequency_) / n : 0.0f;
            o.master_frequency_ = m;
            o.slave_frequency_ = sl;
            master[v] = o.master_phase_;
            slave[v] = o.slave_phase_;
            next[v] = o.next_sample_;
            // The level becomes a full mask, so it can drive the vector selections and bit
            // operations directly.
            high[v] = o.high_ ? -1 : 0;
        }
        auto any = [](I mask) {
            uint64_t half[2];
            std::memcpy(half, &mask, sizeof(half));
            return (half[0] | half[1]) != 0;
        };
        for (int j = 0; j < (count + 3) / 4; ++j) {
            auto load = [j](const float* lanes_of) {
                V x;
                std::memcpy(&x, lanes_of + 4 * j, sizeof(x));
                return x;
            };
            V m = load(m_from), sf = load(s_from), mp = load(master), sp = load(slave),
              next_sample = load(next);
            const V dm = load(m_step), ds = load(s_step);
            I hi;
            std::memcpy(&hi, high + 4 * j, sizeof(hi));
            const V zero = {}, one = zero + 1.0f;
            // A lane without a voice has zero increments and may divide zero by zero. The
            // comparison is then false and gives 0, and the edge masks discard the lane anyway.
            auto clamp01 = [&](V t) { return t > 0.0f ? (t < 1.0f ? t : one) : zero; };
            for (std::size_t i = 0; i < size; ++i) {
                m += dm;
                sf += ds;
                V this_sample = next_sample, next_value = zero;
                // An edge of height h at fraction t, in the lanes of mask.
                auto step = [&](I mask, float height, V t) {
                    t = clamp01(t);
                    const V u = 1.0f - t;
                    this_sample = mask ? this_sample + height * (0.5f * t * t) : this_sample;
                    next_value = mask ? next_value + height * (-0.5f * u * u) : next_value;
                };
                mp += m;
                sp += sf;
                const I sync = mp >= 1.0f;
                // The edge work is skipped unless some lane needs it. The order of steps is that
                // of Render: late rise, sync fall, slave restart, then the slave's own rise and
                // wrap.
                if (any(sync)) {
                    mp = sync ? mp - 1.0f : mp;
                    const V reset_time = mp / m;
                    const V slave_at_sync = sp - reset_time * sf;
                    const I up = sync & ~hi & (slave_at_sync >= 0.5f);
                    if (any(up)) {
                        step(up, 1.0f, (slave_at_sync - 0.5f) / sf + reset_time);
                        hi |= up;
                    }
                    const I down = sync & hi;
                    if (any(down)) {
                        step(down, -1.0f, reset_time);
                        hi &= ~down;
                    }
                    // Has to follow both edge steps, since they depend on where the slave stood
                    // before the restart.
                    sp = sync ? reset_time * sf : sp;
                }
                const I up = ~hi & (sp >= 0.5f);
                if (any(up)) {
                    step(up, 1.0f, (sp - 0.5f) / sf);
                    hi |= up;
                }
                const I wrap = sp >= 1.0f;
                if (any(wrap)) {
                    sp = wrap ? sp - 1.0f : sp;
                    const I down = wrap & hi;
                    if (any(down)) {
                        step(down, -1.0f, sp / sf);
                        hi &= ~down;
                    }
                }
                next_value += hi ? one : zero;
                next_sample = next_value;
                // Lanes without a voice in a rendered register come out as -1, not 0, so a caller
                // should read only the first count columns.
                const V sample = 2.0f * this_sample - 1.0f;
                std::memcpy(lanes + i * kMaxLanes + 4 * j, &sample, sizeof(sample));
            }
            std::memcpy(master + 4 * j, &mp, sizeof(mp));
            std::memcpy(slave + 4 * j, &sp, sizeof(sp));
            std::memcpy(next + 4 * j, &next_sample, sizeof(next_sample));
            std::memcpy(high + 4 * j, &hi, sizeof(hi));
        }
        for (int v = 0; v < count; ++v) {
            SuperSquareOscillator& o = voices[v];
            o.master_phase_ = master[v];
            o.slave_phase_ = slave[v];
            o.next_sample_ = next[v];
            o.high_ = high[v] != 0;
        }
    }

private:
    float master_phase_ = 0.0f;
    float slave_phase_ = 0.0f;
    float next_sample_ = 0.0f;
    // The raw level now sounding. It prevents a second rise within one pulse and lets a sync
    // produce a fall only if the level was up.
    bool high_ = false;
    float master_frequency_ = 0.0f;
    float slave_frequency_ = 0.01f;
};

// A triangle of 2^num_bits levels per half cycle, as a sound chip's bass channel; at high
// frequencies it fades toward a smooth triangle so the steps do not alias.
template <int num_bits> class NESTriangleOscillator {
public:
    // Steps in a full cycle. With num_bits = 5 there are 32: levels 0 to 15 going up, then 15 to 0
    // coming down. kTop is then 15; as it is a divisor, num_bits must be at least 2.
    static constexpr int kNumSteps = 1 << num_bits;
    static constexpr int kHalf = kNumSteps / 2;
    static constexpr float kTop = static_cast<float>(kHalf - 1);

    void Init() noexcept { *this = NESTriangleOscillator(); }

    // Writes to out.
    void Render(float frequency, float* out, std::size_t size) noexcept {
        const float target = dspkit::Clamp(frequency, 1.0e-7f, 0.25f);
        dspkit::BlockRamp fm(frequency_, target, size);
        frequency_ = target;
        // Share of the smooth triangle: 0 up to a frequency of 1/64, 0.5 at 3/128, 1 from 1/32 on.
        // It follows the block's target and is constant within the block.
        const float g = dspkit::Clamp((target - 1.0f / 64.0f) * 64.0f, 0.0f, 1.0f);

        for (std::size_t i = 0; i < size; ++i) {
            const float f = fm.Next();
            float this_sample = next_sample_;
            float next_sample = 0.0f;
            // Kept from before the advance so that passing the peak at 0.5 is noticed in exactly
            // one sample.
            const float previous_phase = phase_;
            phase_ += f;
            // Slope changes of the smooth part, at the top and at the wrap.
            if (previous_phase < 0.5f && phase_ >= 0.5f) {
                const float t = dspkit::Clamp((phase_ - 0.5f) / f, 0.0f, 1.0f);
                // The slope turns from +2 kTop to -2 kTop per cycle, a change of -4 kTop, and f
                // converts it to a change per sample. The integrated residuals are used because
                // the slope jumps here, not the value. The wrap below is the mirror image.
                const float h = -4.0f * kTop * g * f;
                this_sample += h * dspkit::ThisIntegratedBlepSample(t);
                next_sample += h * dspkit::NextIntegratedBlepSample(t);
            }
            if (phase_ >= 1.0f) {
                phase_ -= 1.0f;
                const float t = dspkit::Clamp(phase_ / f, 0.0f, 1.0f);
                const float h = 4.0f * kTop * g * f;
                this_sample += h * dspkit::ThisIntegratedBlepSample(t);
                next_sample += h * dspkit::NextIntegratedBlepSample(t);
            }
            // The limit covers a phase that rounds up to a full cycle.
            const int index = std::min(static_cast<int>(phase_ * kNumSteps), kNumSteps - 1);
            if (index != step_) {
                // The top and bottom levels each last two steps (14, 15, 15, 14 and 1, 0, 0, 1
                // with 32 steps), so entering the first step of either half changes nothing.
                // Elsewhere the height is one level, which suits an advance of at most one step
                // per sample; with 32 steps that is f up to 1/32, where the stepped part has faded
                // out.
                const float height = index == 0 || index == kHalf ? 0.0f : (index < kHalf ? 1.0f : -1.0f);
                if (height != 0.0f) {
                    const float t = dspkit::Clamp(
                        (phase_ - static_cast<float>(index) / static_cast<float>(kNumSteps)) / f, 0.0f, 1.0f);
                    this_sample += (1.0f - g) * height * dspkit::ThisBlepSample(t);
                    next_sample += (1.0f - g) * height * dspkit::NextBlepSample(t);
                }
                step_ = index;
                ascending_ = index < kHalf;
            }
            // Both shapes run from 0 to kTop, so they can be crossfaded without a change of level.
            // The second half counts back down: with 32 steps, index 16 gives 15 and index 31
            // gives 0.
            const float level = static_cast<float>(index < kHalf ? index : kNumSteps - 1 - index);
            const float smooth = kTop * (phase_ < 0.5f ? 2.0f * phase_ : 2.0f - 2.0f * phase_);
            next_sample += (1.0f - g) * level + g * smooth;
            next_sample_ = next_sample;
            // Maps 0 to kTop onto -1 to 1.
            out[i] = this_sample * (2.0f / kTop) - 1.0f;
        }
    }

private:
    float phase_ = 0.0f;
    float next_sample_ = 0.0f;
    // Step of the previous sample; a different index means that an edge may need correcting.
    int step_ = 0;
    bool ascending_ = true;
    float frequency_ = 0.001f;
};

// Plays integrated single-cycle waves (128 points plus guard samples, the difference scaled by
// `scale`), crossfaded by a waveform index and differentiated back into a waveform.
class WavetableOscillator {
public:
    static constexpr int kWaveSize = 128;

    void Init() noexcept { *this = WavetableOscillator(); }

    // Adds to out. waves: num_waves pointers; waveform 0..1 sweeps them.
    void Render(float frequency, float amplitude, float waveform, const int16_t* const* waves, int num_waves,
                float scale, float* out, std::size_t size) noexcept {
        const float f = dspkit::Clamp(frequency, 0.0000001f, 0.25f);
        // The phase covers kWaveSize * f points per sample, so the difference between two reads
        // grows with pitch; dividing by that keeps the level even across notes. The factor 1 - 2f
        // eases the top down, to half at f = 0.25. The lower limit on f keeps the quotient finite.
        const float a = (1.0f - 2.0f * f) * dspkit::Clamp(amplitude, -4.0f, 4.0f) / (kWaveSize * scale * f);
        // Just below the last index, so the whole part stops at the last but one wave: 16 waves
        // give 14.9999, a blend of waves 14 and 15.
        const float top = static_cast<float>(num_waves - 1) - 0.0001f;
        const float w = dspkit::Clamp(waveform, 0.0f, 1.0f) * top;
        dspkit::BlockRamp fm(frequency_, f, size), am(amplitude_, a, size), wm(waveform_, w, size);
        frequency_ = f;
        amplitude_ = a;
        waveform_ = w;
        for (std::size_t i = 0; i < size; ++i) {
            const float fi = fm.Next(), ai = am.Next();
            // Clamped again after the ramp, since accumulated rounding could carry the index past
            // the last pair of waves.
            const float index = dspkit::Clamp(wm.Next(), 0.0f, top);
            phase_ += fi;
            if (phase_ >= 1.0f) phase_ -= 1.0f;
            const float position = dspkit::Clamp(phase_, 0.0f, 1.0f) * kWaveSize;
            // p stops at 127 and the interpolation reads p + 1, so each wave needs at least 129
            // entries, the last one continuing the cycle.
            const int p = std::min(static_cast<int>(position), kWaveSize - 1);
            const float pt = position - static_cast<float>(p);
            const int k = static_cast<int>(index);
            const float kt = index - static_cast<float>(k);
            const int16_t* w0 = waves[k];
            const int16_t* w1 = waves[std::min(k + 1, num_waves - 1)];
            const float s0 = w0[p] + (w0[p + 1] - w0[p]) * pt;
            const float s1 = w1[p] + (w1[p + 1] - w1[p]) * pt;
            const float value = s0 + (s1 - s0) * kt;
            // Linear interpolation gives a slope that jumps at the table points, which is audible
            // when many samples fall between two points. The smoothing therefore tightens at low
            // pitch: c is 0.128 at f = 0.001 and reaches 1, no smoothing, from f = 1/128.
            const float c = std::min(kWaveSize * fi, 1.0f);
            const float d = differentiator_.Process(c, value);
            lp_ += c * (d - lp_);
            // The gain comes after the differentiator, so a moving amplitude is not itself
            // differentiated.
            out[i] += lp_ * ai;
        }
    }

private:
    float phase_ = 0.0f;
    float frequency_ = 0.0f;
    // The normalised gain, with pitch and scale divided in, not the amplitude the caller passed.
    float amplitude_ = 0.0f;
    float waveform_ = 0.0f;
    float lp_ = 0.0f;
    dspkit::Differentiator differentiator_;
};

} // namespace glypho
