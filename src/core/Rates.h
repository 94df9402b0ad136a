#pragma once

#include "core/Relaxed.h"

// Process-wide audio rate and control rate (one control tick per 32-frame block).
// Whoever changes SAMPLERATE sets MODRATE too and then calls CEngineZOMA::updateSamplerate.
// Written on the main thread, read everywhere: relaxed atomics that read like floats.
extern zoma::Relaxed<float> SAMPLERATE;
extern zoma::Relaxed<float> MODRATE;

namespace zoma {
constexpr int kBlockSize = 32;
constexpr int kNumParts = 4;
constexpr int kNumVoices = 128;

// Sets both rates; the caller then runs CEngineZOMA::updateSamplerate (main thread).
void setSampleRate(float rate);
} // namespace zoma
