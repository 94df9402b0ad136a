#pragma once

// The factory wavetables: rows of single-cycle waves that we compute here (classic shapes,
// additive sweeps, formant rows), written into the container's "wavetables" folder on first
// start. The folder layout is the one the library reads: a path component "table<N>" gives the
// cycle size N; without one the cycle is 2048.
//
// Every wave is built from its harmonic amplitudes with an inverse FFT in double precision, so
// the files are the same bytes on every machine and every start. Every wave keeps at least a
// fifth of its energy in the fundamental, so every wave plays at the pitch of the key.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zoma::library {

struct FactoryWavetable {
    const char* path; // below "wavetables"
    unsigned cycle;   // samples per wave (matches the path)
    unsigned waves;   // waves in the row
};

// Any thread. The list, in a fixed order.
const std::vector<FactoryWavetable>& factoryWavetables();

// Any thread. The samples of table `index` (cycle * waves floats, each wave peaking at 0.9).
std::vector<float> makeFactoryWavetable(std::size_t index);

// Any thread. A mono 32-bit float WAV file at 44100 Hz holding the samples.
std::vector<std::uint8_t> floatWavFile(const std::vector<float>& samples);

// Main thread. Writes each factory table that does not exist yet below `folder` (folders made as
// needed; existing files, the user's changes, are kept). Returns the number written.
int writeFactoryWavetables(const std::filesystem::path& folder);

} // namespace zoma::library
