#pragma once

// The GLYPHO II engines' blocks compiled twice: for any x86-64, and for AVX2 where the processor
// has it. An engine's Render hands its RenderBlock to BlockRunner::Run, which calls it, or its
// AVX2 copy: RunWide with everything RenderBlock calls from the engine's file inlined into it
// (flatten) and compiled for AVX2 (target). That target enables no fused multiply-add and nothing
// reorders the arithmetic, so every output bit is the same; the AVX2 copy takes fewer
// instructions (three-operand forms, eight-lane loops).

#include <cstddef>

#include "models/glypho/Engine.h"

namespace glypho::detail {

// Whether this processor has AVX2.
bool WideLoopsAvailable() noexcept;
// Any thread (tests): false keeps the engines on the generic blocks, true goes back to AVX2 where
// the processor has it.
void UseWideLoops(bool on) noexcept;
// Render thread, once per block: whether to run the AVX2 blocks.
bool WideLoopsInUse() noexcept;

// Engines make it a friend; each instantiation lives in its engine's file, the only one that
// calls it, and sees RenderBlock's definition there.
struct BlockRunner {
    template <typename EngineT>
    static void Run(EngineT& engine, const EngineParameters& parameters, float* out, float* aux,
                    std::size_t size, bool* already_enveloped) noexcept {
        if (WideLoopsInUse())
            RunWide(engine, parameters, out, aux, size, already_enveloped);
        else
            engine.RenderBlock(parameters, out, aux, size, already_enveloped);
    }

private:
#if defined(__x86_64__) || defined(__i386__)
    template <typename EngineT>
    __attribute__((target("avx2"), flatten)) static void
    RunWide(EngineT& engine, const EngineParameters& parameters, float* out, float* aux, std::size_t size,
            bool* already_enveloped) noexcept {
        engine.RenderBlock(parameters, out, aux, size, already_enveloped);
    }
#else
    template <typename EngineT>
    static void RunWide(EngineT& engine, const EngineParameters& parameters, float* out, float* aux,
                        std::size_t size, bool* already_enveloped) noexcept {
        engine.RenderBlock(parameters, out, aux, size, already_enveloped);
    }
#endif
};

} // namespace glypho::detail
