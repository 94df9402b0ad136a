#pragma once

#include <algorithm>
#include <cmath>

// The laws that turn a written parameter value v (0..1 for continuous parameters) into the
// working value the voice modules read. Pitch values are in units of 16 octaves: one semitone is
// 1/192, one cent 1/19200. The "+ 1e-12" terms keep a cooked value off exact zero, and so off the
// denormal range in the filters that follow. Pure functions, any thread.
namespace zoma::params {

constexpr float kSemitone = 0.00520833f;
constexpr float kCent = 5.20833e-05f;
constexpr float kEpsilon = 1e-12f;
constexpr float kLn5 = 1.6094379f;         // a one-pole step covers 80 % of its way in its time
constexpr float kLog2To16 = 11.090354889f; // 16 ln 2: ln of a ratio -> 16-octave units

inline float lawPhase(float v) {
    return (v - 0.5f) * 1.98f + kEpsilon;
}
inline float lawBipolar(float v) {
    return 2.0f * v - 1.0f;
}
// +-48 semitones, not quantized.
inline float lawCoarseSmooth(float v) {
    return (96.0f * v - 48.0f) * kSemitone + kEpsilon;
}
// +-48 semitones in whole steps.
inline float lawCoarseStepped(float v) {
    return static_cast<float>(static_cast<int>(96.0f * v) - 48) * kSemitone + kEpsilon;
}
// Cents of a fine-tune knob: quadratic, +-700 at the ends.
inline float fineCents(float v) {
    const float x = 100.0f * v;
    const float c = (x - 50.0f) * (x - 50.0f) / 50.0f * 14.0f;
    return x < 50.0f ? -c : c;
}
inline float lawFine(float v) {
    return fineCents(v) * kCent + kEpsilon;
}
// The ratio number 1..17 of a ratio knob.
inline int ratioNumber(float v) {
    return std::clamp(static_cast<int>(16.0f * v), 0, 16) + 1;
}
inline float lawRatio(float v) {
    return std::log(static_cast<float>(ratioNumber(v))) / kLog2To16;
}
// The step from ratio n to n + 1, scaled by the fine knob v.
inline float lawRatioFine(float ratioKnob, float v) {
    const float n = static_cast<float>(ratioNumber(ratioKnob));
    return std::log((n + 1.0f) / n) * v / 11.090355f + kEpsilon;
}
// Gain of a knob that spans a .. b dB.
inline float lawGainDb(float v, float a, float b) {
    return std::pow(10.0f, (a + (b - a) * v) / 20.0f);
}
inline float lawFlag(float v) {
    return v > 0.5f ? 1.0f : 0.0f;
}
// Volume: +-40 dB, and silence (1e-12) at the bottom of the knob.
inline float lawVolume(float v) {
    return v < 0.0001f ? kEpsilon : lawGainDb(v, -40.0f, 40.0f) + kEpsilon;
}
inline float lawOverdrive(float v) {
    return v <= 0.001f ? 0.4999f : std::pow(10.0f, 64.0f * v / 20.0f) * 0.5f;
}
// The waveguide's loop cutoff keeps its sound at other sample rates.
inline float lawWaveguideCutoff(float v, float sampleRate) {
    return std::max(0.0f, v + std::log(sampleRate / 44100.0f) * 0.0625f + kEpsilon);
}
inline float lawWaveguideFeedback(float v) {
    return (2.0f * v - 1.0f) * 0.984375f;
}
// Quantisation steps per unit of a wavetable's amplitude: 128 when on, 0 (off) otherwise.
inline float lawQuantizeSteps(float v) {
    return v > 0.0f ? 128.0f : 0.0f;
}
// Milliseconds of an envelope or glide time knob: 1 ms .. 100 s.
inline float knobMilliseconds(float v) {
    return std::pow(10.0f, 5.0f * v) / 1000.0f * 1000.0f;
}
// ADSR delay as a whole number of control ticks (tickMs = milliseconds of one tick).
inline float lawAdsrDelay(float v, float tickMs) {
    const float t = v != 0.0f ? knobMilliseconds(v) : 1e-9f;
    return static_cast<float>(static_cast<int>(t / tickMs));
}
// The per-tick glide factor that covers 80 % of a step in the knob's time; 1 (no glide) at the
// bottom of the knob.
inline float lawPortamento(float v, float tickMs) {
    const float t = v >= 0.01f ? knobMilliseconds(v) : 1e-9f;
    return 1.0f - std::exp(-kLn5 / (t / tickMs));
}
inline float lawBendRange(float v) {
    return static_cast<float>(static_cast<int>(48.0f * v)) * kSemitone;
}
// Master pitch: key 69 plays 440 Hz at the centre (0.6470571), +-48 semitones in whole steps.
inline float lawMasterCoarse(float v) {
    return 0.6470571f + static_cast<float>(static_cast<int>(96.0f * v) - 48) * kSemitone + kEpsilon;
}

// The note values of the tempo-synced LFO rates: text (7 characters, padded) and length in clock
// ticks (96 per quarter note). "t" marks a triplet (2/3 of the plain value), "-" a dotted one (3/2).
struct NoteValue {
    const char* text;
    float ticks;
};
inline constexpr NoteValue kNoteValues[24] = {
    {"1/32t  ", 8},    {"1/32   ", 12},   {"1/32-  ", 18},   {"1/16t  ", 16},   {"1/16   ", 24},
    {"1/16-  ", 36},   {"1/8t   ", 32},   {"1/8    ", 48},   {"1/8-   ", 72},   {"1/4t   ", 64},
    {"1/4    ", 96},   {"1/4-   ", 144},  {"1/2t   ", 128},  {"1/2    ", 192},  {"1/2-   ", 288},
    {"1/1t   ", 256},  {"1/1    ", 384},  {"1/1-   ", 576},  {"2/1t   ", 512},  {"2/1    ", 768},
    {"2/1-   ", 1152}, {"4/1t   ", 1024}, {"4/1    ", 1536}, {"4/1-   ", 2304},
};
// Note value number int(x + 0.4), x = 23 v: 1/32 triplet .. dotted 4/1; anything else is a sixteenth.
inline const NoteValue& noteValue(float x) {
    const float n = std::trunc(x + 0.4f);
    if (!(n >= 0.0f && n < 24.0f)) return kNoteValues[4];
    return kNoteValues[static_cast<int>(n)];
}
inline float ppqTicks(float x) {
    return noteValue(x).ticks;
}

// --- what the cooked values sound like, for the value texts

// Frequency an oscillator plays at pitch p: its increment table carries the factor
// 44100 / SAMPLERATE, so a pitch is the same frequency at every rate (440 Hz at 0.6470571).
inline double pitchHz(double p) {
    return std::exp2(16.0 * p) * 44100.0 / 131072.0; // 2^17
}
// Frequency of a free-running LFO at rate knob v: once per control tick (SAMPLERATE / 32 a
// second) its 24-bit phase advances by 2^(16 v) x 128 x 44100 / SAMPLERATE, which leaves
// 2^(16 v) x 44100 / 2^22 Hz at every rate.
inline double lfoHz(double v) {
    return std::exp2(16.0 * v) * 44100.0 / 4194304.0;
}
// Cutoff of a filter or formant knob c: 20 Hz .. 20480 Hz over ten octaves, held below 0.49 of
// the sample rate as the coefficient tables hold it.
inline double cutoffHz(double c, double sampleRate) {
    return std::min(20.0 * std::exp2(10.0 * c), 0.49 * sampleRate);
}
// Seconds an ADSR waits before its attack: the cooked delay is a count of control ticks.
inline double adsrDelaySeconds(float ticks, float tickMs) {
    return static_cast<double>(ticks) * tickMs / 1000.0;
}
// Seconds a glide takes to cover 80 % of its way, covering `factor` of what is left each tick;
// 0 for an instant glide.
inline double glideSeconds(float factor, float tickMs) {
    if (!(factor > 0.0f && factor < 1.0f)) return 0.0;
    return std::log(5.0) / -std::log1p(-static_cast<double>(factor)) * tickMs / 1000.0;
}

} // namespace zoma::params
