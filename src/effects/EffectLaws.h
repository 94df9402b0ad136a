#pragma once

// The laws that turn a unit's raw 0..1 value into what it works with. Each law is written once
// here: the unit applies it when a value is set and the value text shows what it gives, so the
// text always names the value in use.

#include <algorithm>
#include <cmath>

#include "core/CParam.h"
#include "effects/CTapDelay.h"

namespace zoma::fx {

// Sweep rate of chorus, phaser and flanger: 0.05 x 2^(8v) Hz (0.05..12.8).
inline float sweepRateHz(float v) {
    return 0.05f * std::exp2(8.0f * v);
}

// Chorus.
inline float chorusDepth(float v) {
    return 0.99f * v * v * v;
}
inline float chorusFeedback(float v) {
    return (v - 0.5f) * 0.99f * 2.0f;
}
// Base delay as a fraction of the line's centre scale.
inline float chorusDelay(float v) {
    return v * v + 0.00002f;
}

// Phaser.
inline float phaserFeedback(float v) {
    return 0.95f * v;
}

// Flanger.
inline float flangerDepth(float v) {
    return v * v;
}
inline float flangerFeedback(float v) {
    return 1.98f * v - 0.99f;
}
inline float flangerDelayMs(float v) {
    return 2.9f * v + 0.1f;
}

// Tone cutoff of the distortion and of the reverb's tail: 40 x 2^(8v) Hz (40..10240).
inline float toneCutoffHz(float v) {
    return 40.0f * std::exp2(8.0f * v);
}

// Distortion: drive in dB (the factor applied is 10^(dB / 20) / 32) and output level in dB.
inline float driveDb(float v) {
    return 72.0f * v - 12.0f;
}
inline float distortionLevelDb(float v) {
    return 30.0f * v - 30.0f;
}

// Equalizer: gains -20..+20 dB in 0.5 dB steps (the product formed in single precision before
// the truncation), band frequencies in Hz and the mid band's Q.
inline float eqGainDb(float v) {
    const float product = 80.0f * v;
    return std::trunc(product - 40.0f) / 2.0f;
}
inline float eqLowHz(float v) {
    return std::pow(10.0f, 1.30103f + 1.69897f * v);
}
inline float eqHighHz(float v) {
    return std::pow(10.0f, 2.69897f + 1.2041199f * v);
}
inline float eqMidHz(float v) {
    return std::pow(10.0f, 2.0f + 1.90309f * v);
}
inline float eqMidQ(float v) {
    return 0.1f * std::pow(100.0f, v);
}

// Tape delay: low-pass cutoff in Hz and free times in seconds (11.8 s at 1, never 0).
inline float delayCutoffHz(float v) {
    return 354.0f * std::exp2(6.0f * v);
}
inline float delayFreeSeconds(float v) {
    const float t = v > 0.0005f ? v : 0.0005f;
    return CTapDelay::kMaxSeconds * t * t;
}

// Reverb.
constexpr float kPreDelaySeconds = 0.18f;
inline float reverbTime(float v) {
    return CParam::timeLog2Lin(0.05f, 1000.0f, v);
}
inline float roomSize(float v) {
    const float a = 0.9f * v + 0.1f;
    return std::max(a * a, 0.01f);
}
inline float diffusion(float v) {
    return std::sqrt(v);
}
inline float reverbMix(float v) {
    return v * v;
}

// The chain's master stage: Input -90..0 dB, Level -60..+12 dB.
inline float inputDb(float v) {
    return 90.0f * v - 90.0f;
}
inline float levelDb(float v) {
    return 72.0f * v - 60.0f;
}
inline float inputGain(float v) {
    return std::pow(10.0f, (90.0f * v - 90.0f) / 20.0f);
}
inline float outputGain(float v) {
    return std::pow(10.0f, (72.0f * v - 60.0f) / 20.0f);
}

} // namespace zoma::fx
