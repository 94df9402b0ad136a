#pragma once

#include "models/SoundModel.h"
#include "models/glypho/Voice.h"

namespace glypho {

// GLYPHO's per-voice state for the 128 voice slots: each voice, its 16384-byte work memory, its
// modulation record and its 32 output frames. The voice engine holds one by value.
using Bank = zoma::models::Bank<Voice>;

} // namespace glypho
