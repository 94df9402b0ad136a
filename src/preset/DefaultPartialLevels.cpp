// The spectral oscillator's defaults: its settings, the two spectrum filter curves and flat
// partial levels.

#include <cstdint>

#include "core/RelaxedAccess.h"
#include "core/params/VoiceIds.h"
#include "engine/CEngineZOMA.h"
#include "preset/PartialLevelPresets.h"

using namespace zoma::params;

namespace {

// Divisor that brings the preset curves to float levels: an entry of 127 becomes 1.0, one of 0
// stays 0.
constexpr float kSpectrumScale = 127.0f;
constexpr float kPartialLevel = 0.88f;

} // namespace

// Main thread.
void CEngineZOMA::initMULTIOSC() {
    setValue(kSpecKeyFollow, 1.0f);
    setValue(kSpecCoarse, 0.5f);
    setValue(kSpecDetune, 0.01f);
    setValue(kSpecCutoff, 1.0f);
    setValue(kSpecMorph, 0.0f);
    sPart& part = p[editedPart()];
    for (int i = 0; i < zoma::kNumSpectrumValues; ++i) {
        // The curves and levels go straight into the edited part's arrays, not through setValue,
        // and each store is relaxed and atomic.
        zoma::storeRelaxed(part.cAFSPARAM_A[i],
                           static_cast<float>(zoma::kSpectrumFilterPreset1[i]) / kSpectrumScale);
        zoma::storeRelaxed(part.cAFSPARAM_B[i],
                           static_cast<float>(zoma::kSpectrumFilterPreset2[i]) / kSpectrumScale);
    }
    for (int i = 0; i < zoma::kNumCustomWaveValues; ++i) {
        zoma::storeRelaxed(part.cOSC808_CUSTOM_A[i], kPartialLevel);
        zoma::storeRelaxed(part.cOSC808_CUSTOM_B[i], kPartialLevel);
    }
    // Must follow both loops: the tables are rebuilt from the arrays just filled, and before them
    // would still reflect the old curves.
    updateAFSTableA();
    updateAFSTableB();
    static constexpr struct {
        int slot, source;
        float amount;
    } slots[] = {{82, 22, 0.5f}, {83, 17, 0.5f}, {84, 27, 0.5f}, {85, 11, 0.5f}};
    // Slot 82 sends 22.0 to id 2782, then 0.5 to id 2582.
    for (const auto& s : slots) {
        setValue(2700 + s.slot, static_cast<float>(s.source));
        setValue(2500 + s.slot, s.amount);
    }
}
