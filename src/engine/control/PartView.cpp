/*
 * Copies a part's settings into a view by field lists, then derives the ramp values from those
 * copies.
 */
#include "engine/control/PartView.h"

#include "engine/control/ControlMath.h"

namespace zoma::control {

// Render thread.
void loadPartView(const sPart& part, PartView& view) {
// Each field loads on its own, so one view can mix settings from before and after another thread's
// change.
#define ZOMA_LOAD(name) view.name = loadRelaxed(part.name);
    ZOMA_VOICE_COPY_FIELDS(ZOMA_LOAD)
    ZOMA_PART_FLOAT_FIELDS(ZOMA_LOAD)
    ZOMA_PART_INT_FIELDS(ZOMA_LOAD)
#undef ZOMA_LOAD
    for (int c = 0; c < zoma::kNumMidiChannels; ++c) view.cPITCHBEND[c] = loadRelaxed(part.cPITCHBEND[c]);
    for (int k = 0; k < zoma::kNumMatrixSlots; ++k) view.cMX_AMOUNT[k] = loadRelaxed(part.cMX_AMOUNT[k]);
    // Reads the view's copy, so it must follow the loads above.
    view.modFactor = modFactor(view.cSMPL_MOD_D);
    view.shift = rampShift(view.cSMPL_DIVIDE);
}

} // namespace zoma::control
