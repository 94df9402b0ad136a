// Voice preparation, the first per-voice pass of the control tick: each active voice takes its
// part's smoothed values, its own variation (the part's voice variation model), its gliding
// pitch and key follow; then the modulation matrix works on the result.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/CEngineZOMA.h"
#include "engine/control/ControlMath.h"
#include "engine/control/PartView.h"

using namespace zoma::control;

namespace {

constexpr float kCentsToPitch = 1.0f / 19200.0f; // a cent in pitch units
constexpr float kPressureGlide = 0.1f;           // per tick, toward the pressure targets
constexpr float kCutoffFollow = 1.6f;            // cutoff units per pitch unit of key follow

// The pitch a voice plays this tick and its glide state. Gliding notes (legato ones, or every
// note when the portamento mode is off) move by `factor` of the way toward the key and bend;
// the others jump there. The glide state stays unquantised, so a stepped glide still arrives:
// only the pitch played is held to the nearest semitone.
struct Glide {
    float state; // the new glide position (cKB_PITCH_I)
    float pitch; // what the voice plays
};

Glide glide(float position, float target, float factor, bool gliding, bool stepped) {
    if (!gliding) return {target, target};
    const float next = position + factor * (target - position);
    if (!stepped) return {next, next};
    return {next, std::nearbyint(next / kSemitone) * kSemitone};
}

} // namespace

// Render thread, step 3 of the control tick.
void CEngineZOMA::_Modulation1CPP() {
    zoma::control::LazyPartViews views(*this);
    // Each part's matrix slots are read once per tick, when its first voice needs them.
    CModMatrix::MXRoutes routes[kParts];
    bool routesLoaded[kParts] = {};
    const int limit = std::clamp<int>(m_iMaxNumVoices, 1, kVoices);
    const float concertPitch = masterConcertPitchDeviation;

    for (int slot = 0; slot < limit; ++slot) {
        // Slot 0 is always prepared, so that its record holds values of the current patch.
        if (slot != 0 && !isTickActive(slot)) continue;
        sVoiceI& v = vi[slot];
        const int part = v.cTIMBRE;
        if (part < 0 || part >= kParts) continue;
        const PartView& pv = views[part];
        CVCM& model = vcm[part];

        // 1-2. The variation model's tick; a held key keeps its slot sounding.
        model.modtick(slot);
        if (v.cKB_GATE_I == 1) iVSVoiceMuteCounter[slot] = 0;

            // 3. The part's smoothed values.
#define ZOMA_COPY(name) v.name = pv.name;
        ZOMA_VOICE_COPY_FIELDS(ZOMA_COPY)
#undef ZOMA_COPY
        std::memcpy(v.cMX_AMOUNT, pv.cMX_AMOUNT, sizeof v.cMX_AMOUNT);

        // 4. Start pitches with the slot's own detune.
        auto detune = [&](CVCM::Row row) { return model.variation(row, slot) * kCentsToPitch; };
        v.cOSC1_FRQ_I = pv.cOSC1_FRQ + detune(CVCM::detune_osc1);
        v.cOSC2_FRQ_I = pv.cOSC2_FRQ + detune(CVCM::detune_osc2);
        v.cOSC3_FRQ_I = pv.cOSC3_FRQ + detune(CVCM::detune_osc3);
        v.cWT1_FRQ_I = pv.cWT1_FRQ + detune(CVCM::detune_osc2);
        v.cWT2_FRQ_I = pv.cWT2_FRQ + detune(CVCM::detune_osc3);
        v.cOSC808_FRQ_I = pv.cOSC808_FRQ + detune(CVCM::detune_multiosc);
        v.cWG_FRQ_I = pv.cWG_FRQ;

        // 5. Values the matrix may modulate.
        v.cWG_DRUM_I = pv.cWG_DRUM;
        v.cLFO1_FRQ_I = pv.cLFO1_FRQ;
        v.cLFO2_FRQ_I = pv.cLFO2_FRQ;
        v.cLFO3_FRQ_I = pv.cLFO3_FRQ;
        v.cLFO4_FRQ_I = pv.cLFO4_FRQ;
        v.cADSR1_SUS_I = pv.cADSR1_SUS;
        v.cADSR1_CUT_I = pv.cADSR1_CUT;
        v.cADSR2_SUS_I = pv.cADSR2_SUS;
        v.cADSR2_CUT_I = pv.cADSR2_CUT;
        v.cADSR3_SUS_I = pv.cADSR3_SUS;
        v.cADSR3_CUT_I = pv.cADSR3_CUT;
        v.cADSR4_SUS_I = pv.cADSR4_SUS;
        v.cADSR4_CUT_I = pv.cADSR4_CUT;
        v.cEGX_TIME_I = pv.cEG_TIME;
        v.cLFO1_LEVEL = pv.cLFO1_LEVEL;
        v.cLFO2_LEVEL = pv.cLFO2_LEVEL;
        v.cLFO3_LEVEL = pv.cLFO3_LEVEL;
        v.cLFO4_LEVEL = pv.cLFO4_LEVEL;

        // 6. The matrix's accumulators start empty, its level multipliers at unity.
        v.cMASTER_FRQ_I = 0.0f;
        v.cEG1_TIME_I = v.cEG2_TIME_I = v.cEG3_TIME_I = v.cEG4_TIME_I = 0.0f;
        v.cEG1_ATTACK_I = v.cEG1_DECAY_I = v.cEG1_RELEASE_I = 0.0f;
        v.cEG2_ATTACK_I = v.cEG2_DECAY_I = v.cEG2_RELEASE_I = 0.0f;
        v.cEG3_ATTACK_I = v.cEG3_DECAY_I = v.cEG3_RELEASE_I = 0.0f;
        v.cEG4_ATTACK_I = v.cEG4_DECAY_I = v.cEG4_RELEASE_I = 0.0f;
        v.cSEQU_TEMPO_I = 0.0f;
        v.cMIX1_LEVEL_I = v.cMIX2_LEVEL_I = v.cMIX3_LEVEL_I = v.cMIX4_LEVEL_I = v.cMIX5_LEVEL_I = 1.0f;
        v.cWS_LEVEL_I = v.cWG_LEVEL_I = v.cAMP_VOL_I = v.cAMP_OVERDRIVE_I = 1.0f;
        v.cFF1_LEVEL_I = v.cFF2_LEVEL_I = v.cFF3_LEVEL_I = v.cFLT_DRIVE_I = v.cFLT2_DRIVE_I = 1.0f;
        v.cLFO1_LEVEL_I = v.cLFO2_LEVEL_I = v.cLFO3_LEVEL_I = v.cLFO4_LEVEL_I = 1.0f;

        // 7. The terrain filter's settings.
        v.cTERRAIN_CUT_I = pv.cTERRAIN_CUT;
        v.cTERRAIN_RESON_I = pv.cTERRAIN_RESON;
        v.cTERRAIN_MORPH_I = pv.cTERRAIN_MORPH;

        // 8. Pressure glides toward its targets.
        v.cKB_AFTRTOUCH_I += kPressureGlide * (v.cKB_AFTRTOUCH_RI - v.cKB_AFTRTOUCH_I);
        v.cKB_AFTRTOUCH_E += kPressureGlide * (v.cKB_AFTRTOUCH_RE - v.cKB_AFTRTOUCH_E);
        v.cKB_AFTRTOUCH_N += kPressureGlide * (v.cKB_AFTRTOUCH_RN - v.cKB_AFTRTOUCH_N);

        // 9. Glide toward the key and its channel's bend.
        const float track = v.cKB_TRACK_I;
        const int channel = std::clamp(toInt(v.cKB_CHANNEL_I), 0, zoma::kNumMidiChannels - 1);
        const bool gliding = v.cKB_LEGATO_I != 0 || pv.cPORTAMODE == 0;
        const Glide g =
            glide(v.cKB_PITCH_I, track + pv.cPITCHBEND[channel], pv.cPORTAMENTO, gliding, pv.cPORTATYP != 0);
        v.cKB_PITCH_I = g.state;
        const float pitch = g.pitch;

        // 10. The voice's own bend source: the channel's bend as the controller set it.
        v.cPITCHBEND = m_pPITCHBENDMOD[(part & 1) * 16 + channel].m_fValue;

        // 11. Key follow.
        v.cOSC1_FRQ_I += pitch * pv.cOSC1_PFOLLOW;
        v.cOSC2_FRQ_I += pitch * pv.cOSC2_PFOLLOW;
        v.cOSC3_FRQ_I += pitch * pv.cOSC3_PFOLLOW;
        v.cWT1_FRQ_I += pitch * pv.cWT1_PFOLLOW;
        v.cWT2_FRQ_I += pitch * pv.cWT2_PFOLLOW;
        v.cOSC808_FRQ_I += pitch * pv.cOSC808_PFOLLOW;
        v.cWG_FRQ_BASE = pv.cWG_FRQ + track * pv.cWG_PFOLLOW;
        v.cWG_FRQ_I = pv.cWG_FRQ + pitch * pv.cWG_PFOLLOW;
        v.cFLT_PITCH_I = pitch;
        v.cKB_TRACK_S = track;
        v.cKB_PITCH_S = pitch;
        v.cKB_VELOCITY_S = v.cKB_VELOCITY_I;
        v.cFLT_CUTOFF += pitch * pv.cFLT_PFOLLOW * kCutoffFollow;
        v.cFLT2_CUTOFF += pitch * pv.cFLT2_PFOLLOW * kCutoffFollow;

        // 12. The modulation matrix and the level multipliers.
        if (!routesLoaded[part]) {
            CModMatrix::MXLoadRoutes(p[part], routes[part]);
            routesLoaded[part] = true;
        }
        CModMatrix::MXApply(v, routes[part]);

        // 13. Concert pitch.
        v.cMASTER_FRQ_I += concertPitch;
    }
}
