/*
 * Shapes two oscillators into two outputs: a variable-slope wave goes through a blend of two
 * waveshaper curves and then a wavefolder, while a triangle becomes a sine that crossfades towards
 * a second fold of the same shaped signal. Each block first derives its targets and ramps from the
 * parameters, then renders the raw waves into the output buffers, then shapes them there in place.
 * The previous targets carry over between blocks, so each block must be started exactly once and
 * in order. ShapeLanes and ShapeSample do the same arithmetic, four samples or one at a time, and
 * have to be changed together.
 */
#include "models/glypho/WaveshapingEngine.h"

#include <cmath>
#include <cstring>

#include "models/dspkit/SineLanes.h"
#include "models/glypho/Tables.h"

namespace glypho {

using dspkit::Clamp;

// Needs no work memory, so the allocator is ignored. The zeroed targets make the first block ramp
// up from 0.
void WaveshapingEngine::Init(dspkit::BufferAllocator*) noexcept {
    slope_.Init();
    triangle_.Init();
    previous_shape_ = previous_wavefolder_gain_ = previous_overtone_gain_ = 0.0f;
}

WaveshapingEngine::BlockStart WaveshapingEngine::InlineBlockStart(const EngineParameters& parameters,
                                                                  std::size_t size) noexcept {
    const float f0 = NoteFrequency(parameters.note);
    const float timbre = parameters.timbre;
    const float morph = parameters.morph;
    const float harmonics = parameters.harmonics;

    BlockStart start;
    // Morph moves the slope from 0.5, the triangle's own setting, up to 0.95.
    start.slope = slope_.StartBlock(f0, 0.5f + 0.45f * morph, size);
    start.triangle = triangle_.StartBlock(f0, 0.5f, size);

    // High notes lose first their shaping and then their folding, which would only alias.
    const float e = 3.0f + 5.0f * std::fabs(morph - 0.5f);
    // Full up to f0 * e = 1/32 and zero from 1/2 on. As e is 3 at morph 0.5 and 5.5 at either end,
    // a lopsided slope starts to fade at a lower pitch.
    const float a1 = Clamp(1.0f - (f0 * e - 1.0f / 32.0f) * 32.0f / 15.0f, 0.0f, 1.0f);
    const float a1_cubed = a1 * a1 * a1;
    // Fading pulls the shape to the middle, not to 0: with harmonics 1 and a1 = 0.5 it is 0.5 +
    // 0.5 * 0.125 = 0.5625.
    const float shape = 0.5f + (harmonics - 0.5f) * a1_cubed;
    // The same kind of fade, from 1/24 to 1/2. The inner factor is 3 at harmonics 0.5 and up to 8
    // at the ends; it uses a1_cubed, so shaping that has already faded no longer holds the folding
    // back.
    const float a2 =
        Clamp(1.0f - (f0 * e * (3.0f + 5.0f * 2.0f * std::fabs(harmonics - 0.5f) * a1_cubed) - 1.0f / 24.0f) *
                         24.0f / 11.0f,
              0.0f, 1.0f);
    // Runs from 0.03 to 0.49: never zero, so the signal survives at timbre 0, and below 0.5, so a
    // full-scale input stays within the 512 steps of the fold index.
    const float wavefolder_gain = 0.03f + 0.46f * timbre * a2 * a2 * a2;
    // Applying x * (2 - x) twice makes the overtones come in early: timbre 0.5 gives 0.75, then
    // 0.9375.
    const float o = timbre * (2.0f - timbre);
    const float overtone_gain = o * (2.0f - o);

    // Each ramp has to take its old target before the lines below overwrite it.
    start.shape = RampOver(previous_shape_, shape, size);
    start.wavefolder_gain = RampOver(previous_wavefolder_gain_, wavefolder_gain, size);
    start.overtone_gain = RampOver(previous_overtone_gain_, overtone_gain, size);
    previous_shape_ = shape;
    previous_wavefolder_gain_ = wavefolder_gain;
    previous_overtone_gain_ = overtone_gain;
    return start;
}

// Moves the stored targets on just as Render does, so a block started here must not also go
// through Render.
WaveshapingEngine::BlockStart WaveshapingEngine::StartBlock(const EngineParameters& parameters,
                                                            std::size_t size) noexcept {
    return InlineBlockStart(parameters, size);
}

void WaveshapingEngine::Render(const EngineParameters& parameters, float* out, float* aux, std::size_t size,
                               bool*) noexcept {
    BlockStart start = InlineBlockStart(parameters, size);
    // out and aux hold the raw slope and triangle until the shaping replaces them.
    slope_.Render(start.slope, out, size);
    triangle_.Render(start.triangle, aux, size);

    // The ramps are serial sums: their values are taken first, so that the shaping can run four
    // samples at a time.
    if (size > kMaxBlockSize) size = kMaxBlockSize;
    alignas(16) float shapes[kMaxBlockSize], fold_gains[kMaxBlockSize], overtones[kMaxBlockSize];
    for (std::size_t i = 0; i < size; ++i) {
        // Scales a shape of 0..1 to a curve position below 4, so the pair is at most curves 3 and
        // 4. Shape 0.5 gives 1.99995, almost entirely curve 2.
        shapes[i] = start.shape.Next() * 3.9999f;
        fold_gains[i] = start.wavefolder_gain.Next();
        overtones[i] = start.overtone_gain.Next();
    }
    std::size_t i = 0;
    // Groups of four first, then the remainder: a size of 10 takes two groups and two single
    // samples.
    for (; i + 4 <= size; i += 4) ShapeLanes(shapes + i, fold_gains + i, overtones + i, out + i, aux + i);
    for (; i < size; ++i) ShapeSample(shapes[i], fold_gains[i], overtones[i], out[i], aux[i]);
}

void WaveshapingEngine::ShapeSample(float s, float fold_gain, float overtones, float& out,
                                    float& aux) noexcept {
    const int k = static_cast<int>(dspkit::ClampOrdered(s, 0.0f, 3.0f));
    // Taken from the unclamped s, so 3.9999 gives curve 3 with a crossfade of 0.9999.
    const float crossfade = s - static_cast<float>(k);
    const int16_t* curve_a = waveshaper_curves[k];
    const int16_t* curve_b = waveshaper_curves[k + 1];
    // The slope's sample as a curve position 1..255 (its band-limiting overshoot kept inside).
    const float j = dspkit::ClampOrdered(127.0f * out + 128.0f, 0.0f, 255.999f);
    // At most 255, so the interpolation reads up to entry 256 of a curve.
    const int index = static_cast<int>(j);
    const float t = j - static_cast<float>(index);
    const float a = curve_a[index] + (curve_a[index + 1] - curve_a[index]) * t;
    const float b = curve_b[index] + (curve_b[index + 1] - curve_b[index]) * t;
    const float shaped = (a + (b - a) * crossfade) * (1.0f / 32768.0f);

    // Silence lands in the middle of the fold table, at 256; the gain sets how far the signal
    // swings to either side.
    const float fold_index = dspkit::ClampOrdered((shaped * fold_gain + 0.5f) * 512.0f, 0.0f, kFoldTop);
    out = dspkit::HermiteLookup(lut_fold.data(), fold_index);
    // A triangle of -1..1 sweeps the phase from 0.25 to 0.75.
    const float sine = dspkit::Sine(0.25f * aux + 0.5f);
    // Overtones 0 leaves the sine alone and 1 the negated second fold. fold_index still comes from
    // the shaped slope, although out has already been overwritten.
    aux = sine + (-dspkit::HermiteLookup(lut_fold_2.data(), fold_index) - sine) * overtones;
}

namespace {

using dspkit::Floats4;
using dspkit::Ints4;

// Four lanes of a table: table[i[lane]].
template <typename T> Floats4 Gather(const T* table, Ints4 index) noexcept {
    alignas(16) int32_t i[4];
    std::memcpy(i, &index, sizeof i);
    return Floats4{static_cast<float>(table[i[0]]), static_cast<float>(table[i[1]]),
                   static_cast<float>(table[i[2]]), static_cast<float>(table[i[3]])};
}

// The comparisons select lane by lane; a NaN lane fails the first one and becomes lo.
Floats4 ClampLanes(Floats4 x, float lo, float hi) noexcept {
    const Floats4 t = x > lo ? x : lo;
    return t < hi ? t : hi;
}

// HermiteLookup at four positions (0 <= position <= kFoldTop).
Floats4 HermiteLookups(const float* table, Floats4 position) noexcept {
    // Conversion truncates, which equals rounding down only because positions are not negative.
    const Ints4 i = __builtin_convertvector(position, Ints4);
    const Floats4 t = position - __builtin_convertvector(i, Floats4);
    const Ints4 before = i - 1;
    // Position 0.3 has no entry before index 0, so entry 0 is used twice; at the other end the
    // lookup reads two entries past i.
    return dspkit::HermiteOf(Gather(table, before < 0 ? 0 : before), Gather(table, i), Gather(table, i + 1),
                             Gather(table, i + 2), t);
}

} // namespace

// ShapeSample of four samples, lane by lane with the same arithmetic. The curve samples are
// integers: their difference is taken in integers and converted once, as in the scalar sum.
void WaveshapingEngine::ShapeLanes(const float* s_in, const float* fold_gain_in, const float* overtones_in,
                                   float* out, float* aux) noexcept {
    // Copying with memcpy asks no alignment of out and aux, and both are loaded before either is
    // written back.
    Floats4 s, fold_gain, overtones, x, y;
    std::memcpy(&s, s_in, sizeof s);
    std::memcpy(&fold_gain, fold_gain_in, sizeof fold_gain);
    std::memcpy(&overtones, overtones_in, sizeof overtones);
    std::memcpy(&x, out, sizeof x);
    std::memcpy(&y, aux, sizeof y);

    const Ints4 k = __builtin_convertvector(ClampLanes(s, 0.0f, 3.0f), Ints4);
    const Floats4 crossfade = s - __builtin_convertvector(k, Floats4);
    const Floats4 j = ClampLanes(127.0f * x + 128.0f, 0.0f, 255.999f);
    const Ints4 index = __builtin_convertvector(j, Ints4);
    const Floats4 t = j - __builtin_convertvector(index, Floats4);
    // Curve k's samples at the positions, interpolated.
    auto curve = [&](Ints4 row) noexcept {
        // Lanes may sit on different curves as the shape ramps, so each fetches its own row and
        // position.
        alignas(16) int32_t r[4], i[4];
        std::memcpy(r, &row, sizeof r);
        std::memcpy(i, &index, sizeof i);
        Ints4 y0, y1;
        for (int lane = 0; lane < 4; ++lane) {
            const int16_t* c = waveshaper_curves[r[lane]];
            y0[lane] = c[i[lane]];
            y1[lane] = c[i[lane] + 1];
        }
        // Two 16-bit samples differ by at most 65535, which fits the 32-bit lanes.
        return __builtin_convertvector(y0, Floats4) + __builtin_convertvector(y1 - y0, Floats4) * t;
    };
    const Floats4 a = curve(k), b = curve(k + 1);
    const Floats4 shaped = (a + (b - a) * crossfade) * (1.0f / 32768.0f);

    const Floats4 fold_index = ClampLanes((shaped * fold_gain + 0.5f) * 512.0f, 0.0f, kFoldTop);
    const Floats4 folded = HermiteLookups(lut_fold.data(), fold_index);
    const Floats4 sine = dspkit::Sines(0.25f * y + 0.5f);
    const Floats4 overtone = sine + (-HermiteLookups(lut_fold_2.data(), fold_index) - sine) * overtones;
    // Stored last, as the sine and both folds are computed from the values loaded at the top.
    std::memcpy(out, &folded, sizeof folded);
    std::memcpy(aux, &overtone, sizeof overtone);
}

} // namespace glypho
