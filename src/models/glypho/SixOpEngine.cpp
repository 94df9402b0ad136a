#include "models/glypho/SixOpEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "models/dspkit/Tables.h"
#include "models/fm/Cores.h"
#include "models/glypho/detail/FlushDenormals.h"

namespace glypho {

using dspkit::Clamp;

namespace {

// Semitones of each coarse ratio setting (coarse 0 is half the note).
struct CoarseTable {
    float semitones[32];
    CoarseTable() {
        semitones[0] = -12.0f;
        for (int i = 1; i < 32; ++i) semitones[i] = 12.0f * std::log2(static_cast<float>(i));
    }
};
const CoarseTable lut_coarse;
constexpr float lut_amp_mod_sensitivity[4] = {0.0f, 0.2588f, 0.4274f, 1.0f};
constexpr float lut_pitch_mod_sensitivity[8] = {
    0.0f,           10.0f / 128.0f, 20.0f / 128.0f,  33.0f / 128.0f,
    55.0f / 128.0f, 92.0f / 128.0f, 153.0f / 128.0f, 255.0f / 128.0f};
// Cube roots of i / 16: velocity to level.
struct CubeRootTable {
    float value[17];
    CubeRootTable() {
        for (int i = 0; i <= 16; ++i) value[i] = std::cbrt(static_cast<float>(i) / 16.0f);
    }
};
const CubeRootTable lut_cube_root;

// A level byte (0..99) on the operator level scale (0..127).
int OperatorLevel(int level) noexcept {
    return level >= 20 ? level + 28 : (level < 15 ? ((36 - level) * level) >> 3 : level + 27);
}

float Pow2(float x) noexcept {
    return std::exp2(Clamp(x, -126.0f, 126.0f));
}

// dspkit::PhaseToUint32 in 32-bit steps the compiler can put in vector registers. The whole
// cycles drop out of the low 32 bits, so only the exact fraction counts; moved into [-1/2, 1/2)
// (exact, and a whole cycle away) it scales into the int32 range. From 2^23 cycles up every float
// is whole, so those (and non-numbers) give 0, found from the exponent bits because a float
// comparison that selects the input itself would keep the loop scalar.
uint32_t PhaseOffset(float cycles) noexcept {
    const uint32_t bits = std::bit_cast<uint32_t>(cycles);
    constexpr uint32_t kWholeExponent = 127 + 23;
    const uint32_t keep = ((bits >> 23) & 0xFFu) < kWholeExponent ? 0xFFFFFFFFu : 0u;
    const float limited = std::bit_cast<float>(bits & keep);
    const float fraction = limited - static_cast<float>(static_cast<int32_t>(limited));
    const float wrap = (fraction >= 0.5f ? -1.0f : 0.0f) + (fraction < -0.5f ? 1.0f : 0.0f);
    return static_cast<uint32_t>(static_cast<int32_t>((fraction + wrap) * 4294967296.0f));
}

// The sine table as (value, step to the next value) pairs: one 8-byte read per sample instead of
// two reads and a subtraction, with the same sums as dspkit::Sine.
struct SineSegment {
    float base;
    float slope;
};
struct SineSegments {
    static constexpr std::size_t kSize = 512;
    SineSegment segment[kSize];
    SineSegments() {
        for (std::size_t i = 0; i < kSize; ++i)
            segment[i] = {dspkit::lut_sine[i], dspkit::lut_sine[i + 1] - dspkit::lut_sine[i]};
    }
};
const SineSegments& Segments() noexcept {
    static const SineSegments segments;
    return segments;
}

float SineOf(const SineSegment* table, uint32_t phase) noexcept {
    const SineSegment& segment = table[phase >> 23];
    return segment.base + segment.slope * (static_cast<float>(static_cast<int32_t>(phase & 0x7FFFFFu)) *
                                           (1.0f / 8388608.0f));
}

// -1 below -3, +1 above 3, a smooth odd curve between that meets them exactly, so the input is
// limited first (by bit masks, which the compiler puts in vector registers) and a non-number
// stays one.
// One operator without feedback over a block: the sine's table reads are the only step that
// cannot be done four samples at a time, so they run on their own between loops that can.
template <typename Size>
void RenderOperator(Size size, const SineSegment* sine, const float* in, bool modulated, float* o, bool add,
                    uint32_t& phase, uint32_t increment, float a0, float da) noexcept {
    constexpr std::size_t kMax = 2 * kMaxBlockSize;
    alignas(16) uint32_t index[kMax];
    alignas(16) float fraction[kMax];
    alignas(16) SineSegment segment[kMax];
    uint32_t ph = phase;
    auto split = [&](std::size_t s, uint32_t p) {
        index[s] = p >> 23;
        fraction[s] = static_cast<float>(static_cast<int32_t>(p & 0x7FFFFFu)) * (1.0f / 8388608.0f);
    };
    if (modulated) {
        for (std::size_t s = 0; s < size; ++s) split(s, (ph += increment) + PhaseOffset(in[s]));
    } else {
        // Bus 0 is never written: an unmodulated operator needs no offset.
        for (std::size_t s = 0; s < size; ++s) split(s, ph += increment);
    }
    phase = ph;
    for (std::size_t s = 0; s < size; ++s) std::memcpy(&segment[s], &sine[index[s]], sizeof(SineSegment));
    if (add) {
        for (std::size_t s = 0; s < size; ++s) {
            const float amplitude = a0 + da * static_cast<float>(static_cast<int>(s) + 1);
            o[s] += amplitude * (segment[s].base + segment[s].slope * fraction[s]);
        }
    } else {
        for (std::size_t s = 0; s < size; ++s) {
            const float amplitude = a0 + da * static_cast<float>(static_cast<int>(s) + 1);
            o[s] = amplitude * (segment[s].base + segment[s].slope * fraction[s]);
        }
    }
}

float SoftClip(float f) noexcept {
    const uint32_t above = f > 3.0f ? 0xFFFFFFFFu : 0u, below = f < -3.0f ? 0xFFFFFFFFu : 0u;
    const uint32_t bits = (std::bit_cast<uint32_t>(f) & ~(above | below)) |
                          (std::bit_cast<uint32_t>(3.0f) & above) | (std::bit_cast<uint32_t>(-3.0f) & below);
    const float c = std::bit_cast<float>(bits);
    return c * (27.0f + c * c) / (27.0f + 9.0f * c * c);
}

// The rising-segment floor: below it a rising stage would crawl for a long time unheard.
constexpr float kRisingFloor = 6.7f;
// A start value that stands for the previous stage's level.
constexpr float kPreviousLevel = -100.0f;

} // namespace

namespace fm {

void Envelope::Init(float scale) noexcept {
    stage_ = 3;
    phase_ = 1.0f;
    start_ = 0.0f;
    for (int i = 0; i < 4; ++i) increment_[i] = 0.001f;
    level_[0] = 1.0f;
    level_[1] = 0.5f;
    level_[2] = 0.25f;
    level_[3] = 0.0f;
    scale_ = scale;
}

void Envelope::Set(const float increment[4], const float level[4]) noexcept {
    for (int i = 0; i < 4; ++i) {
        increment_[i] = std::max(increment[i], 1.0e-9f);
        level_[i] = level[i];
    }
}

float Envelope::Value(int stage, float phase, float start, bool rising_shape) const noexcept {
    float from = start == kPreviousLevel ? level_[(stage + 3) & 3] : start;
    float to = level_[stage];
    float position = phase;
    if (rising_shape && from < to) {
        from = std::max(from, kRisingFloor);
        to = std::max(to, kRisingFloor);
        position = phase * (2.5f - phase) * 0.666667f;
    }
    return from + (to - from) * position;
}

float Envelope::Render(bool gate, float n, float pre_factor, float post_factor, bool rising_shape) noexcept {
    if (gate && stage_ == 3) {
        start_ = Value(stage_, phase_, start_, rising_shape);
        stage_ = 0;
        phase_ = 0.0f;
    } else if (!gate && stage_ != 3) {
        start_ = Value(stage_, phase_, start_, rising_shape);
        stage_ = 3;
        phase_ = 0.0f;
    }
    phase_ += increment_[stage_] * n * (stage_ == 3 ? post_factor : pre_factor);
    if (!(phase_ < 1.0f)) {
        phase_ = 1.0f;
        if (stage_ < 2) {
            ++stage_;
            phase_ = 0.0f;
            start_ = kPreviousLevel;
        }
    }
    return Value(stage_, phase_, start_, rising_shape);
}

float Envelope::RenderAtSample(float t, float gate_duration, float factor, bool rising_shape) const noexcept {
    if (t > gate_duration) {
        const float at_release = RenderAtSample(gate_duration, gate_duration, factor, rising_shape);
        const float phase = std::min((t - gate_duration) * increment_[3] * factor, 1.0f);
        return Value(3, phase, at_release, rising_shape);
    }
    for (int stage = 0; stage < 3; ++stage) {
        const float duration = 1.0f / (increment_[stage] * factor);
        if (t < duration) return Value(stage, t / duration, kPreviousLevel, rising_shape);
        t -= duration;
    }
    return level_[2];
}

} // namespace fm

float FMVoice::Lfo::Value() const noexcept {
    switch (waveform) {
    case 0:
        return 2.0f * std::fabs(phase - 0.5f);
    case 1:
        return 1.0f - phase;
    case 2:
        return phase;
    case 3:
        return phase < 0.5f ? 0.0f : 1.0f;
    case 4:
        return 0.5f + 0.5f * dspkit::Sine(phase + 0.5f);
    case 5:
        return random_value;
    default:
        return 0.0f;
    }
}

void FMVoice::Lfo::Step(float n, dspkit::Random& random) noexcept {
    phase += n * frequency;
    if (phase >= 1.0f) {
        phase -= std::floor(phase);
        random_value = random.GetFloat();
    }
    delay_phase += n * (delay_phase < 0.5f ? delay_increment[0] : delay_increment[1]);
    delay_phase = std::min(delay_phase, 1.0f);
    value = Value();
}

void FMVoice::Lfo::Scrub(float t, dspkit::Random& random) noexcept {
    const float position = Clamp(frequency * t, 0.0f, 1.0e6f);
    const auto whole = static_cast<int32_t>(position);
    phase = position - static_cast<float>(whole);
    if (whole != last_integer_phase) {
        random_value = random.GetFloat();
        last_integer_phase = whole;
    }
    value = Value();
    float ramp = t * delay_increment[0];
    if (ramp > 0.5f) ramp = 0.5f + (t - 0.5f / delay_increment[0]) * delay_increment[1];
    delay_phase = Clamp(ramp, 0.0f, 1.0f);
}

void FMVoice::Init(float sample_rate) noexcept {
    sample_rate_ = sample_rate;
    one_hz_ = 1.0f / sample_rate;
    a0_ = 55.0f / sample_rate;
    for (fm::Envelope& e : operator_envelope_) e.Init(44100.0f / sample_rate);
    pitch_envelope_.Init(44100.0f / sample_rate);
    for (fm::Operator& o : operator_) o = fm::Operator();
    lfo = Lfo();
    sustain = gate = previous_gate_ = false;
    note = 48.0f;
    velocity = brightness = envelope_control = 0.5f;
    pitch_mod = amp_mod = 0.0f;
    feedback_state_[0] = feedback_state_[1] = 0.0f;
    velocity_term_ = 0.0f;
    latched_note_ = 48.0f;
    patch_ = nullptr;
    patch_changed_ = false;
}

void FMVoice::LoadPatch(const fm::Patch* patch) noexcept {
    if (patch == patch_) return;
    patch_ = patch;
    patch_changed_ = true;
    if (patch == nullptr) return;
    const uint8_t* p = patch->bytes;
    const int speed = p[::fm::kLfoSpeed];
    const int r = speed == 0 ? 1 : (speed * 165) >> 6;
    lfo.frequency = one_hz_ * static_cast<float>(r * (r < 160 ? 11 : 11 + ((r - 160) >> 4))) * 0.005865f;
    const int delay = p[::fm::kLfoDelay];
    if (delay == 0) {
        lfo.delay_increment[0] = lfo.delay_increment[1] = 1.0e5f * one_hz_;
    } else {
        const int a = 99 - std::min(delay, 99);
        const int d = (16 + (a & 15)) << (1 + (a >> 4));
        lfo.delay_increment[0] = static_cast<float>(d) * 0.005865f * one_hz_;
        lfo.delay_increment[1] = static_cast<float>(std::max(d & 0xFF80, 128)) * 0.005865f * one_hz_;
    }
    lfo.waveform = std::min<int>(p[::fm::kLfoWave], 5);
    lfo.reset_phase = p[::fm::kLfoSync] != 0;
    lfo.amp_mod_depth = static_cast<float>(p[::fm::kLfoAmpDepth]) * 0.01f;
    lfo.pitch_mod_depth = static_cast<float>(p[::fm::kLfoPitchDepth]) * 0.01f *
                          lut_pitch_mod_sensitivity[p[::fm::kPitchModSens] & 7];
}

void FMVoice::SetUpPatch() noexcept {
    const uint8_t* p = patch_->bytes;
    const float scale = pitch_envelope_.scale();
    for (int i = 0; i < kNumOperators; ++i) {
        const uint8_t* op = p + ::fm::storageBlock(i);
        const int output_level = OperatorLevel(std::min<int>(op[::fm::kOpOutputLevel], 99));
        level_headroom_[i] = static_cast<float>(127 - output_level);
        float level[4], increment[4];
        for (int j = 0; j < 4; ++j) {
            const int c = output_level + (OperatorLevel(std::min<int>(op[::fm::kOpLevels + j], 99)) & 0x7FE);
            level[j] = c < 134 ? 0.0625f : static_cast<float>(c - 133) * 0.125f;
        }
        for (int j = 0; j < 4; ++j) {
            const int q = std::min<int>(op[::fm::kOpRates + j], 99) * 41;
            const float base = static_cast<float>((((q >> 6) & 3) | 4) << ((q >> 8) + 2)) / 16777216.0f;
            const float from = level[(j + 3) & 3], to = level[j];
            float inc;
            if (from == to) {
                inc = base * 0.6f;
                if (j == 0 && op[::fm::kOpLevels] == 0) inc *= 20.0f;
            } else if (from < to) {
                const float a = std::max(from, kRisingFloor), b = std::max(to, kRisingFloor);
                inc = a == b ? 1.0f : base * 7.2f / (b - a);
            } else {
                inc = base / (from - to);
            }
            increment[j] = inc * scale;
        }
        operator_envelope_[i].Set(increment, level);

        const int coarse = op[::fm::kOpCoarse] & 31, fine = std::min<int>(op[::fm::kOpFine], 99);
        float ratio;
        if (op[::fm::kOpMode] & 1) {
            const float semitones = static_cast<float>((coarse & 3) * 100 + fine) * 0.39864f;
            ratio = -Pow2(semitones / 12.0f);
        } else {
            ratio = (1.0f + static_cast<float>(fine) / 100.0f) * Pow2(lut_coarse.semitones[coarse] / 12.0f);
        }
        ratios_[i] = ratio * Pow2((static_cast<float>(std::min<int>(op[::fm::kOpDetune], 14)) - 7.0f) *
                                  0.015f / 12.0f);
    }
    float level[4], increment[4];
    for (int j = 0; j < 4; ++j) {
        const float a = (static_cast<float>(std::min<int>(p[::fm::kPitchLevels + j], 99)) - 50.0f) / 32.0f;
        const float b = std::max(std::fabs(a + 0.02f) - 1.0f, 0.0f);
        level[j] = a * (1.0f + 5.3056f * b * b);
    }
    for (int j = 0; j < 4; ++j) {
        const float c = static_cast<float>(std::min<int>(p[::fm::kPitchRates + j], 99)) / 100.0f;
        const float t = (1.0f + 192.0f * c * (c * c * c * c + 0.3333f)) / 939329.94f;
        const float difference = std::fabs(level[j] - level[(j + 3) & 3]);
        increment[j] = (difference > 0.0f ? t / difference : (j == 3 ? t : 0.2f)) * scale;
    }
    pitch_envelope_.Set(increment, level);
}

void FMVoice::Render(float* out, std::size_t size) noexcept {
    if (patch_ == nullptr) return;
    const uint8_t* p = patch_->bytes;
    if (patch_changed_) {
        SetUpPatch();
        patch_changed_ = false;
        patch_set_up_ = true;
    }
    const float n = static_cast<float>(size);
    const float c = Clamp(envelope_control, 0.0f, 1.0f);
    const float t1 = Pow2((0.5f - c) * 8.0f);
    const float t2 = Pow2(-std::fabs(c - 0.3f) * 8.0f);
    const float gate_duration = 1.5f * sample_rate_;
    const float envelope_time = c * gate_duration;

    const float pitch_envelope =
        sustain ? pitch_envelope_.RenderAtSample(envelope_time, gate_duration, 1.0f, false)
                : pitch_envelope_.Render(gate, n, t1, t2, false);
    const bool rising_gate = gate && !previous_gate_;
    previous_gate_ = gate;
    if (rising_gate || sustain) {
        const float x = Clamp(velocity, 0.0f, 1.0f) * 16.0f;
        const int i = std::min(static_cast<int>(x), 15);
        const float cube_root =
            lut_cube_root.value[i] +
            (lut_cube_root.value[i + 1] - lut_cube_root.value[i]) * (x - static_cast<float>(i));
        velocity_term_ = (cube_root - 0.918f) * 16.0f;
        latched_note_ = Clamp(note, -128.0f, 255.0f);
        if (rising_gate && p[::fm::kOscSync])
            for (fm::Operator& o : operator_) o.phase = 0;
    }

    const float semitones = Clamp(note, -128.0f, 255.0f) - 9.0f + 12.0f * (pitch_envelope + pitch_mod);
    const float f0 = a0_ * 0.25f * Pow2(Clamp(semitones, -240.0f, 240.0f) / 12.0f);
    const int algorithm = p[::fm::kAlgorithm] & 31;
    const uint8_t* flags = ::fm::kAlgorithms[algorithm];
    const float amp_mod_clamped = Clamp(amp_mod, -4.0f, 4.0f);

    // Rate scaling and amplitude-modulation gains change only with the note and the LFO, so
    // their powers are kept from block to block.
    float frequency[kNumOperators], from[kNumOperators], step[kNumOperators];
    const bool setup = patch_set_up_;
    patch_set_up_ = false;
    for (int i = 0; i < kNumOperators; ++i) {
        const uint8_t* op = p + ::fm::storageBlock(i);
        frequency[i] = std::min(ratios_[i] * (ratios_[i] < 0.0f ? -one_hz_ : f0), 0.5f);
        if (latched_note_ != rate_factor_note_ || setup)
            rate_factor_[i] = Pow2((latched_note_ * 0.33333f - 7.0f) *
                                   static_cast<float>(op[::fm::kOpRateScaling] & 7) * 0.03125f);
        const float rate_factor = rate_factor_[i];
        const float e =
            sustain ? operator_envelope_[i].RenderAtSample(envelope_time, gate_duration, rate_factor, true)
                    : operator_envelope_[i].Render(gate, n, t1 * rate_factor, t2 * rate_factor, true);
        const float k = latched_note_ - static_cast<float>(op[::fm::kOpBreakPoint]) - 15.0f;
        const int curve = k > 0.0f ? op[::fm::kOpRightCurve] & 3 : op[::fm::kOpLeftCurve] & 3;
        const float depth = static_cast<float>(k > 0.0f ? op[::fm::kOpRightDepth] : op[::fm::kOpLeftDepth]);
        float scaling = curve == 1 || curve == 2
                            ? 96.0f * std::pow(std::min(std::fabs(k) * 0.010467f, 1.0f), 3.0f)
                            : std::fabs(k);
        if (curve < 2) scaling = -scaling;
        scaling *= depth * 0.02677f;
        const bool carrier = (flags[i] & ::fm::kOutBusMask) == 0;
        float offset = scaling + velocity_term_ * static_cast<float>(op[::fm::kOpVelocitySens] & 7) +
                       (carrier ? 0.0f : (Clamp(brightness, 0.0f, 1.0f) - 0.5f) * 32.0f);
        offset = std::min(offset, level_headroom_[i]);
        const float level = e + offset * 0.125f;
        if (amp_mod_clamped != amp_mod_gain_input_ || setup)
            amp_mod_gain_[i] =
                1.0f -
                Pow2((lut_amp_mod_sensitivity[op[::fm::kOpAmpModSens] & 3] * amp_mod_clamped - 1.0f) * 6.4f);
        const float g = amp_mod_gain_[i];
        float target = std::min(Pow2(level * g - 14.0f), 4.0f);
        if (!((p[fm::kActiveMaskByte] >> (5 - i)) & 1)) target = 0.0f;
        from[i] = operator_[i].amplitude;
        step[i] = (target - from[i]) / n;
        operator_[i].amplitude = target;
    }

    rate_factor_note_ = latched_note_;
    amp_mod_gain_input_ = amp_mod_clamped;

    // The feedback loop: the operator flagged as its input, and the last flagged as its source.
    int feedback_in = -1, feedback_out = -1;
    for (int i = 0; i < kNumOperators; ++i) {
        if (flags[i] & 0x40) feedback_in = i;
        if (flags[i] & 0x80) feedback_out = i;
    }
    const int feedback = p[::fm::kFeedback] & 7;
    const float feedback_amount = feedback ? static_cast<float>(1 << feedback) / 512.0f : 0.0f;

    // The routing is the same for the whole block, so it is turned into indices and gains here and
    // the sample loop runs without branches: bus 0 always reads 0 (an unmodulated input), bus
    // kSumBus collects the carriers.
    constexpr int kSumBus = 4;
    // The longest block the voice renders at once: two of the engine's blocks.
    constexpr std::size_t kOperatorBlock = 2 * kMaxBlockSize;
    uint32_t increment[kNumOperators], phase[kNumOperators];
    int in_bus[kNumOperators], out_bus[kNumOperators];
    bool add[kNumOperators];
    float feedback_gain[kNumOperators];
    for (int i = 0; i < kNumOperators; ++i) {
        const uint8_t f = flags[i];
        increment[i] = static_cast<uint32_t>(frequency[i] * 4294967296.0f);
        phase[i] = operator_[i].phase;
        in_bus[i] = (f & ::fm::kInBusMask) >> 4;
        const int bus = f & ::fm::kOutBusMask;
        out_bus[i] = bus == 0 ? kSumBus : bus;
        add[i] = bus == 0 || (f & ::fm::kOutAdd);
        feedback_gain[i] = i == feedback_in ? feedback_amount : 0.0f;
    }
    float y0 = feedback_state_[0], y1 = feedback_state_[1];
    // Unless a feedback loop runs through several operators (two algorithms), no operator reads
    // what a later one writes in the same sample, so each operator can run over the whole block
    // on buses that are blocks themselves: the same sums in the same order, with no bus indexing
    // in the sample loop.
    const bool chained_feedback = feedback_in >= 0 && feedback_out >= 0 && feedback_in != feedback_out;
    const SineSegment* sine = Segments().segment;
    if (!chained_feedback && size <= kOperatorBlock) {
        float buses[kSumBus + 1][kOperatorBlock];
        // All of it, a fixed length the compiler clears in wide stores.
        std::memset(buses, 0, sizeof(buses));
        for (int i = 0; i < kNumOperators; ++i) {
            const float* in = buses[in_bus[i]];
            float* o = buses[out_bus[i]];
            uint32_t ph = phase[i];
            const uint32_t inc = increment[i];
            const float a0 = from[i], da = step[i];
            const bool add_i = add[i];
            if (i == feedback_in || i == feedback_out) {
                // The loop is serial; what does not depend on it (the amplitudes, the adding to
                // the bus) runs over the block before and after.
                const float gain = feedback_gain[i];
                const bool source = i == feedback_out;
                float amplitude[kOperatorBlock], y_out[kOperatorBlock];
                for (std::size_t s = 0; s < size; ++s)
                    amplitude[s] = a0 + da * static_cast<float>(static_cast<int>(s) + 1);
                auto run = [&](auto modulated) {
                    for (std::size_t s = 0; s < size; ++s) {
                        ph += inc;
                        // Bus 0 reads 0: 0 + 0 is the same +0 the read would give.
                        float modulation = 0.0f;
                        if constexpr (decltype(modulated)::value) modulation += in[s];
                        modulation += gain * (y0 + y1);
                        const float y = amplitude[s] * SineOf(sine, ph + dspkit::PhaseToUint32(modulation));
                        if (source) {
                            y1 = y0;
                            y0 = y;
                        }
                        y_out[s] = y;
                    }
                };
                if (in_bus[i] != 0)
                    run(std::true_type{});
                else
                    run(std::false_type{});
                if (add_i)
                    for (std::size_t s = 0; s < size; ++s) o[s] += y_out[s];
                else
                    std::copy(y_out, y_out + size, o);
            } else {
                // A whole block of the engine's two blocks is the usual length: there the loops
                // run a length the compiler knows.
                if (size == kOperatorBlock)
                    RenderOperator(std::integral_constant<std::size_t, kOperatorBlock>{}, sine, in,
                                   in_bus[i] != 0, o, add_i, ph, inc, a0, da);
                else
                    RenderOperator(size, sine, in, in_bus[i] != 0, o, add_i, ph, inc, a0, da);
            }
            phase[i] = ph;
        }
        for (std::size_t s = 0; s < size; ++s) out[s] += buses[kSumBus][s];
    } else {
        for (std::size_t s = 0; s < size; ++s) {
            float bus[kSumBus + 1] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
            const float k = static_cast<float>(s + 1);
            for (int i = 0; i < kNumOperators; ++i) {
                phase[i] += increment[i];
                float modulation = 0.0f;
                modulation += bus[in_bus[i]];
                modulation += feedback_gain[i] * (y0 + y1);
                const float amplitude = from[i] + step[i] * k;
                const float y = amplitude * dspkit::Sine(phase[i] + dspkit::PhaseToUint32(modulation));
                if (i == feedback_out) {
                    y1 = y0;
                    y0 = y;
                }
                bus[out_bus[i]] = add[i] ? bus[out_bus[i]] + y : y;
            }
            out[s] += bus[kSumBus];
        }
    }
    for (int i = 0; i < kNumOperators; ++i) operator_[i].phase = phase[i];
    feedback_state_[0] = y0;
    feedback_state_[1] = y1;
}

void SixOpEngine::Init(dspkit::BufferAllocator* allocator) noexcept {
    // The shared banks and sine segments are made here, on the main thread, before any render
    // asks for them.
    (void)UnpackedSixOpBank(fm_patches_table[0]);
    (void)Segments();
    work_ = allocator ? allocator->Allocate<float>(kWorkFloats) : nullptr;
    carry_ = allocator ? allocator->Allocate<float>(kCarryFloats) : nullptr;
    if (work_ == nullptr || carry_ == nullptr) work_ = carry_ = nullptr;
    sample_rate_ = SampleRate();
    for (FMVoice& v : voice_) v.Init(sample_rate_);
    patches_ = nullptr;
    patch_index_ = 0;
    active_voice_ = 1;
    rendered_voice_ = 0;
}

void SixOpEngine::Reset() noexcept {
    if (carry_) std::fill(carry_, carry_ + kCarryFloats, 0.0f);
    if (work_) std::fill(work_, work_ + kWorkFloats, 0.0f);
    // The voices restart at the current rate; their patches load again on their next note.
    sample_rate_ = SampleRate();
    for (FMVoice& v : voice_) v.Init(sample_rate_);
    active_voice_ = 1;
    rendered_voice_ = 0;
}

void SixOpEngine::LoadUserData(const uint8_t* user_data) noexcept {
    patches_ = UnpackedSixOpBank(user_data);
    for (FMVoice& v : voice_) v.ForgetPatch();
    if (carry_) std::fill(carry_, carry_ + kCarryFloats, 0.0f);
}

void SixOpEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                         bool* already_enveloped) noexcept {
    detail::FlushDenormals flush_denormals;
    detail::BlockRunner::Run(*this, parameters, out, aux, size, already_enveloped);
}

void SixOpEngine::RenderBlock(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                              bool*) noexcept {
    if (size > kMaxBlockSize) size = kMaxBlockSize;
    if (patches_ == nullptr || work_ == nullptr) {
        std::fill(out, out + size, 0.0f);
        std::fill(aux, aux + size, 0.0f);
        return;
    }
    // A rate change while the engine plays (the voice does not reset it then): start the voices
    // again at the new rate rather than play at the old one's pitch.
    if (SampleRate() != sample_rate_) {
        sample_rate_ = SampleRate();
        for (FMVoice& v : voice_) v.Init(sample_rate_);
    }
    const float harmonics = Clamp(parameters.harmonics, 0.0f, 1.0f);
    const float x = 32.0f * (1.02f * harmonics) - 0.5f;
    const int index = static_cast<int>(x + (x > static_cast<float>(patch_index_) ? -0.005f : 0.005f) + 0.5f);
    patch_index_ = std::clamp(index, 0, fm::kNumPatches - 1);
    const fm::Patch* patch = &patches_[patch_index_];

    const float note = Clamp(parameters.note, -128.0f, 128.0f);
    const float accent = Clamp(parameters.accent, 0.0f, 1.0f);
    const float timbre = Clamp(parameters.timbre, 0.0f, 1.0f);
    const float morph = Clamp(parameters.morph, 0.0f, 1.0f);
    const float n = static_cast<float>(size);

    auto modulate = [](FMVoice& v, float value, float ramp) {
        const float m = ramp < 0.5f ? 0.0f : (ramp - 0.5f) * 2.0f;
        v.pitch_mod = v.lfo.pitch_mod_depth * (value - 0.5f) * m;
        v.amp_mod = v.lfo.amp_mod_depth * (1.0f - value) * m;
    };

    if (parameters.trigger & TRIGGER_UNPATCHED) {
        for (FMVoice& v : voice_) v.LoadPatch(patch);
        FMVoice::Lfo& lfo = voice_[0].lfo;
        lfo.Scrub(morph * 2.0f * SampleRate(), random_);
        for (int k = 0; k < 2; ++k) {
            FMVoice& v = voice_[k];
            v.sustain = k == 0;
            v.gate = false;
            v.note = note;
            v.velocity = accent;
            v.brightness = timbre;
            v.envelope_control = morph;
            modulate(v, lfo.value, lfo.delay_ramp());
        }
    } else {
        if (parameters.trigger & TRIGGER_RISING_EDGE) {
            active_voice_ = 1 - active_voice_;
            FMVoice& v = voice_[active_voice_];
            v.LoadPatch(patch);
            if (v.lfo.reset_phase) v.lfo.phase = 0.0f;
            v.lfo.delay_phase = 0.0f;
        }
        FMVoice& active = voice_[active_voice_];
        active.note = note;
        active.velocity = accent;
        active.envelope_control = morph;
        active.lfo.Step(n, random_);
        for (int k = 0; k < 2; ++k) {
            FMVoice& v = voice_[k];
            v.brightness = timbre;
            v.sustain = false;
            v.gate = k == active_voice_ && (parameters.trigger & TRIGGER_HIGH);
            if (k == active_voice_) {
                modulate(v, v.lfo.value, v.lfo.delay_ramp());
            } else if (v.patch() == active.patch()) {
                modulate(v, active.lfo.value, active.lfo.delay_ramp());
            } else {
                v.lfo.Step(n, random_);
                modulate(v, v.lfo.value, v.lfo.delay_ramp());
            }
        }
    }

    // The work buffer: [0, n) this block (the carried tail of the other voice plus this voice's
    // first half), [n, 2n) this voice's second half, which becomes the next block's carry. A voice
    // adds its two blocks on top, so neither voice's tail is ever wiped by the other.
    std::copy(carry_, carry_ + size, work_);
    std::fill(work_ + size, work_ + 2 * size, 0.0f);
    rendered_voice_ = 1 - rendered_voice_;
    voice_[rendered_voice_].Render(work_, 2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = aux[i] = SoftClip(0.25f * work_[i]);
        carry_[i] = work_[size + i];
    }
}

} // namespace glypho
