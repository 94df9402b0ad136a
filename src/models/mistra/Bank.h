#pragma once

#include "models/SoundModel.h"
#include "models/mistra/Voice.h"

namespace mistra {

// MISTRA's per-voice state for the 128 voice slots: each granular voice, its 184192 bytes of work
// memory (the processor's two memories), its modulation record and its input and output rows
// (left and right). The voice engine holds one by value.
using Bank = zoma::models::Bank<Voice>;

} // namespace mistra
