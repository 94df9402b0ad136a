#pragma once

// The benchmarks' engine: the default patch at 44100 Hz with `voices` keys held (distinct keys
// over the whole range), one buffer rendered so that the notes have started.

#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/CEngine.h"
#include "core/Rates.h"

namespace zoma::bench {

inline std::unique_ptr<CEngine> engineWithHeldVoices(int voices) {
    zoma::setSampleRate(44100.0f);
    auto engine = std::make_unique<CEngine>();
    engine->m_ZOMA.newInstrument(); // both timbres hold the default patch
    for (int k = 0; k < voices; ++k) engine->noteOn(0, (k * 97) % 128, 100);
    constexpr int kFrames = 256;
    std::vector<float> left(kFrames), right(kFrames);
    float* out[2] = {left.data(), right.data()};
    engine->processBuffer(nullptr, out, kFrames);
    return engine;
}

// Seconds of CPU per voice-second of audio, for `seconds` of audio per iteration.
inline benchmark::Counter perVoiceSecond(int voices, double seconds) {
    return benchmark::Counter(voices * seconds,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace zoma::bench
