#pragma once

#include "models/SoundModel.h"
#include "models/fm/Voice.h"

namespace fm {

// The FM engine's per-voice state for the 128 voice slots: each slot's note, its modulation record
// and its output row. The part's own state (voice record, cartridge, controllers, LFO) stays in
// the part's CEngineDX7. The voice engine holds one bank by value.
using Bank = zoma::models::Bank<Voice>;

} // namespace fm
