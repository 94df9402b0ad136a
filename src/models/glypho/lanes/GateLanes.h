#pragma once

#include <cstddef>

#include "models/glypho/PostProcessor.h"

namespace glypho::lanes {

// One voice's two low-pass gates for a block, as LowPassGate::ProcessPair takes them.
struct GateLane {
    LowPassGate* out = nullptr;
    LowPassGate* aux = nullptr;
    float out_gain = 0.0f, aux_gain = 0.0f, frequency = 0.0f, hf_bleed = 0.0f;
    const float* in_out = nullptr;
    const float* in_aux = nullptr;
    float* scaled = nullptr; // 2 x size samples: out, aux, out, aux, ...
};

// Up to eight voices' gates side by side (AVX2; call only where RendererFor gives renderers):
// each voice's scaled samples and gates' state exactly as LowPassGate::ProcessPair leaves them.
void RenderGateLanes(const GateLane* lanes, int count, std::size_t size) noexcept;

} // namespace glypho::lanes
