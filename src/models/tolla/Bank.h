#pragma once

#include "models/SoundModel.h"
#include "models/tolla/Voice.h"

namespace tolla {

// TOLLA's per-voice state for the 128 voice slots: each resonator voice (its strings and effect
// memory held by value), its modulation record and its excitation input, main and aux rows. The
// voice engine holds one by value.
using Bank = zoma::models::Bank<Voice>;

} // namespace tolla
