/*
 * Defines both shared rates; at 44100 Hz the control rate is 1378.125 Hz.
 */
#include "core/Rates.h"

zoma::Relaxed<float> SAMPLERATE = 44100.0f;
zoma::Relaxed<float> MODRATE = 44100.0f / 32.0f;

namespace zoma {
void setSampleRate(float rate) {
    SAMPLERATE = rate;
    MODRATE = rate / kBlockSize;
}
} // namespace zoma
