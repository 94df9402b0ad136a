#pragma once

// Band-limiting residuals (polyBLEP) for oscillators that output with one sample of delay.
//
// For a discontinuity that happened a fraction t (0..1) of a sample before the current sample,
// the delayed sample ("this") and the current one ("next") each get a correction. A step of height
// h: this += h * ThisBlepSample(t), next += h * NextBlepSample(t). A change of slope of h (output
// units per sample): this += h * ThisIntegratedBlepSample(t), next += h * NextIntegratedBlepSample(t).
// Each correction is largest on the sample nearest the event: the delayed sample is 1 - t away
// from it, the current one t.

namespace dspkit {

constexpr float ThisBlepSample(float t) noexcept {
    return 0.5f * t * t;
}
constexpr float NextBlepSample(float t) noexcept {
    const float u = 1.0f - t;
    return -0.5f * u * u;
}

constexpr float IntegratedBlepResidual(float u) noexcept {
    const float u2 = u * u;
    return 0.1875f - u + 1.5f * u2 - u2 * u2;
}
constexpr float ThisIntegratedBlepSample(float t) noexcept {
    return IntegratedBlepResidual(0.5f * (1.0f - t));
}
constexpr float NextIntegratedBlepSample(float t) noexcept {
    return IntegratedBlepResidual(0.5f * t);
}

} // namespace dspkit
