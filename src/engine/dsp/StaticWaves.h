#pragma once

// The 64 static oscillator waves (SAWTOOTH .. NEGSLOPE 9), band-limited per level.
namespace zoma {

// Harmonic amplitude of static wave `wave` (0..63) at harmonic h (1..255), before level scaling;
// negative values invert the harmonic. 0 for harmonics the wave lacks.
double staticWaveAmplitude(int wave, int h);

// Any thread. The waves as 64 * 16 levels of 512 (slope, intercept) pairs, built on first use
// (about 4 MB, shared by every part of every engine); null only if memory ran out.
const float* staticWaveTables();

} // namespace zoma
