#pragma once

// The engine of a slot whose synthesis is not built yet: it renders silence, so selecting the
// slot is safe and quiet.

#include "models/glypho/Engine.h"

namespace glypho {

class SilentEngine : public Engine {
public:
    void Init(dspkit::BufferAllocator*) noexcept override {}
    void Reset() noexcept override {}
    void LoadUserData(const uint8_t*) noexcept override {}
    void Render(const EngineParameters&, float* out, float* aux, std::size_t size, bool*) noexcept override {
        for (std::size_t i = 0; i < size; ++i) out[i] = aux[i] = 0.0f;
    }
};

} // namespace glypho
