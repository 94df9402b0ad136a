#pragma once

// Voices side by side. The voices of a part whose engines sit in the same slot can render a block
// together, up to eight at a time, each voice in one lane of AVX2 vectors. Most engines are serial
// at heart (a feedback path, a resonator, a delay line): one voice waits on each result in turn,
// while eight voices' loops interleaved keep the processor busy. Every lane gives exactly the bits
// its engine's own Render gives: the same operations in the same order, per lane, with no fused
// multiply-add.

#include <cstddef>

#include "models/glypho/Engine.h"

namespace glypho::lanes {

inline constexpr int kLanes = 8;

// One block of up to kLanes engines of one slot. Lanes from count on are neither read nor written.
struct LaneBlock {
    Engine* engines[kLanes] = {};
    EngineParameters parameters[kLanes];
    float* out[kLanes] = {};
    float* aux[kLanes] = {};
    bool* already_enveloped[kLanes] = {};
    int count = 0;
    std::size_t size = 0; // at most kMaxBlockSize, the same for every lane
};

// Renders every lane in use as engines[k]->Render(parameters[k], out[k], aux[k], size,
// already_enveloped[k]) would.
using LaneRenderer = void (*)(const LaneBlock& block) noexcept;

// The lane renderer of an engine slot; nullptr where the slot has none or this processor cannot
// run them (they are AVX2 code), and while the wide loops are turned off (tests).
LaneRenderer RendererFor(int slot) noexcept;
// Whether lane code runs at all (AVX2 processor, wide loops on).
bool Available() noexcept;

} // namespace glypho::lanes
