#pragma once

// The random instrument: the edited part assembled from five sources, each the first layer of an
// instrument of the library. Every module group comes from one source, several module inputs are
// drawn at random, and the custom waves, spectra and shape are redrawn as random curves.
//
// Main thread only; every value reaches the part through the voice engine's own setters.

#include <cstdint>
#include <functional>

#include "core/CIModule.h"
#include "engine/ZomaRecords.h"

class CEngineZOMA;

namespace zoma::library {

// Gives uniform 32-bit numbers from the caller's seedable generator.
using RandomDraw = std::function<std::uint32_t()>;

inline constexpr int kRandomSources = 5;
inline constexpr int kRandomInputs = 17; // module inputs drawn from 1 .. 17

// One source as it was read: the raw parameter values (as getValue answers them) and the part's
// fields (envelopes, tables) of a part that read the instrument's first layer.
struct RandomSource {
    float iparam[CIModule::kParamCount] = {};
    sPartValues values;
};

// A fraction in [0, 1): the top 24 bits fill a float's mantissa exactly, so 1 never comes out.
inline float randomFraction(std::uint32_t r) {
    return static_cast<float>(r >> 8) * (1.0f / 16777216.0f);
}

// A module input 1 .. 17; the module's own output (own > 0) is replaced by input 1, so no module
// listens to itself.
int randomInput(const RandomDraw& draw, int own = 0);

// A source whose formant filter is silent (all ten values at most 0.01) gets a random one with a
// depth of 0.5 .. 1; true when it did.
bool conditionalRandomInitFF(RandomSource& source, const RandomDraw& draw);

// Assembles the edited part of z from the five sources: envelopes, oscillators, mixer, inputs,
// tables, amplifier, filters, formant filter, matrix, LFOs and the random inputs. The wavetable
// oscillators are the caller's (they load library files).
void assembleRandomPatch(CEngineZOMA& z, RandomSource* const sources[kRandomSources], const RandomDraw& draw);

} // namespace zoma::library
