// Voice preparation, the first per-voice pass of the control tick: each active voice takes its
// part's smoothed values, its own variation (the part's voice variation model), its gliding
// pitch and key follow; then the modulation matrix works on the result.

#include <algorithm>
#include <array>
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

// Voice fields set from the part's values (field, part value), to zero and to unity.
// clang-format off
#define ZOMA_PREP_PART_COPIES(X)                                                                       \
    X(cWG_DRUM_I, cWG_DRUM) X(cLFO1_FRQ_I, cLFO1_FRQ) X(cLFO2_FRQ_I, cLFO2_FRQ)                         \
    X(cLFO3_FRQ_I, cLFO3_FRQ) X(cLFO4_FRQ_I, cLFO4_FRQ)                                                \
    X(cADSR1_SUS_I, cADSR1_SUS) X(cADSR1_CUT_I, cADSR1_CUT) X(cADSR2_SUS_I, cADSR2_SUS)                \
    X(cADSR2_CUT_I, cADSR2_CUT) X(cADSR3_SUS_I, cADSR3_SUS) X(cADSR3_CUT_I, cADSR3_CUT)                \
    X(cADSR4_SUS_I, cADSR4_SUS) X(cADSR4_CUT_I, cADSR4_CUT) X(cEGX_TIME_I, cEG_TIME)                   \
    X(cLFO1_LEVEL, cLFO1_LEVEL) X(cLFO2_LEVEL, cLFO2_LEVEL) X(cLFO3_LEVEL, cLFO3_LEVEL)                \
    X(cLFO4_LEVEL, cLFO4_LEVEL)                                                                        \
    X(cTERRAIN_CUT_I, cTERRAIN_CUT) X(cTERRAIN_RESON_I, cTERRAIN_RESON) X(cTERRAIN_MORPH_I, cTERRAIN_MORPH)
#define ZOMA_PREP_ZEROS(X)                                                                             \
    X(cMASTER_FRQ_I) X(cEG1_TIME_I) X(cEG2_TIME_I) X(cEG3_TIME_I) X(cEG4_TIME_I)                       \
    X(cEG1_ATTACK_I) X(cEG1_DECAY_I) X(cEG1_RELEASE_I) X(cEG2_ATTACK_I) X(cEG2_DECAY_I)                \
    X(cEG2_RELEASE_I) X(cEG3_ATTACK_I) X(cEG3_DECAY_I) X(cEG3_RELEASE_I) X(cEG4_ATTACK_I)              \
    X(cEG4_DECAY_I) X(cEG4_RELEASE_I) X(cSEQU_TEMPO_I)
#define ZOMA_PREP_UNITS(X)                                                                             \
    X(cMIX1_LEVEL_I) X(cMIX2_LEVEL_I) X(cMIX3_LEVEL_I) X(cMIX4_LEVEL_I) X(cMIX5_LEVEL_I)               \
    X(cWS_LEVEL_I) X(cWG_LEVEL_I) X(cAMP_VOL_I) X(cAMP_OVERDRIVE_I) X(cFF1_LEVEL_I) X(cFF2_LEVEL_I)    \
    X(cFF3_LEVEL_I) X(cFLT_DRIVE_I) X(cFLT2_DRIVE_I) X(cLFO1_LEVEL_I) X(cLFO2_LEVEL_I)                 \
    X(cLFO3_LEVEL_I) X(cLFO4_LEVEL_I)
// clang-format on

// The fields every voice of a part holds alike when its matrix runs: the copies of part values
// and the constants above, except the cutoffs, which key follow moves per voice. The matrix
// leaves out steps that provably change nothing on such a field (it checks one voice's value).
constexpr auto kUniformBeforeMatrix = [] {
    std::array<uint8_t, zoma::kVoiceIFieldCount> uniform{};
#define ZOMA_MARK(field) uniform[ZOMA_VOICEI_INDEX(field)] = 1;
#define ZOMA_MARK_COPY(field, name) ZOMA_MARK(field)
    ZOMA_VOICE_COPY_FIELDS(ZOMA_MARK)
    ZOMA_PREP_PART_COPIES(ZOMA_MARK_COPY)
    ZOMA_PREP_ZEROS(ZOMA_MARK)
    ZOMA_PREP_UNITS(ZOMA_MARK)
#undef ZOMA_MARK_COPY
#undef ZOMA_MARK
    uniform[ZOMA_VOICEI_INDEX(cFLT_CUTOFF)] = 0;
    uniform[ZOMA_VOICEI_INDEX(cFLT2_CUTOFF)] = 0;
    return uniform;
}();

Glide glide(float position, float target, float factor, bool gliding, bool stepped) {
    if (!gliding) return {target, target};
    const float next = position + factor * (target - position);
    if (!stepped) return {next, next};
    return {next, std::nearbyint(next / kSemitone) * kSemitone};
}

// The voice's copy of the part's amounts, in 32-byte pieces the compiler turns into vector moves
// (one memcpy of this size becomes a string move, slow to start, for every voice and tick).
void copyAmounts(float* to, const float* from) {
    static_assert(zoma::kNumMatrixSlots % 8 == 0);
    for (int k = 0; k < zoma::kNumMatrixSlots; k += 8) std::memcpy(to + k, from + k, 8 * sizeof(float));
}

} // namespace

// Render thread, step 3 of the control tick.
void CEngineZOMA::_Modulation1CPP() {
    TickSlots slots;
    scanTickSlots(slots);
    zoma::control::LazyPartViews views(*this);
    _Modulation1CPP(slots, views);
}

void CEngineZOMA::_Modulation1CPP(TickSlots& slots, zoma::control::LazyPartViews& views) {
    // Each part's matrix slots are read once per tick, when its first voice needs them.
    bool routesLoaded[kParts] = {};
    const float concertPitch = masterConcertPitchDeviation;
    // The matrix runs on a part's voices a batch at a time (each step read once for the batch),
    // each voice's concert pitch after its matrix. No voice's preparation reads another voice.
    sVoiceI* batch[kParts][CModMatrix::kBatch];
    int batched[kParts] = {};
    const auto flush = [&](int part) {
        // Step 6 left every level multiplier at unity.
        CModMatrix::MXApply(batch[part], batched[part], mmx.partRoutes(part), true);
        for (int k = 0; k < batched[part]; ++k) batch[part][k]->cMASTER_FRQ_I += concertPitch;
        batched[part] = 0;
    };

    // Slot 0 is always prepared, so that its record holds values of the current patch.
    for (int k = 0; k < slots.count; ++k) {
        const int slot = slots.slot[k];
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

        // 4. Start pitches with the slot's own detune.
        auto detune = [&](CVCM::Row row) { return model.variation(row, slot) * kCentsToPitch; };
        v.cOSC1_FRQ_I = pv.cOSC1_FRQ + detune(CVCM::detune_osc1);
        v.cOSC2_FRQ_I = pv.cOSC2_FRQ + detune(CVCM::detune_osc2);
        v.cOSC3_FRQ_I = pv.cOSC3_FRQ + detune(CVCM::detune_osc3);
        v.cWT1_FRQ_I = pv.cWT1_FRQ + detune(CVCM::detune_osc2);
        v.cWT2_FRQ_I = pv.cWT2_FRQ + detune(CVCM::detune_osc3);
        v.cOSC808_FRQ_I = pv.cOSC808_FRQ + detune(CVCM::detune_multiosc);
        v.cWG_FRQ_I = pv.cWG_FRQ;

        // 5. Values the matrix may modulate; 6. its accumulators start empty, its level
        // multipliers at unity; 7. the terrain filter's settings.
#define ZOMA_COPY(field, name) v.field = pv.name;
        ZOMA_PREP_PART_COPIES(ZOMA_COPY)
#undef ZOMA_COPY
#define ZOMA_SET(field) v.field = 0.0f;
        ZOMA_PREP_ZEROS(ZOMA_SET)
#undef ZOMA_SET
#define ZOMA_SET(field) v.field = 1.0f;
        ZOMA_PREP_UNITS(ZOMA_SET)
#undef ZOMA_SET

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

        // 12. The modulation matrix and the level multipliers: the part's routes are read and
        // bound once per tick, with its first voice as the reference.
        CModMatrix::MXRoutes& routes = mmx.partRoutes(part);
        if (!routesLoaded[part]) {
            CModMatrix::MXLoadRoutes(p[part], routes);
            CModMatrix::MXBindAmounts(routes, pv.cMX_AMOUNT, &v, kUniformBeforeMatrix.data());
            routesLoaded[part] = true;
        }
        // The voice's copy of the amounts: only when they changed since its last copy (the
        // copy is 104 values a voice otherwise rewrites unchanged every tick), or when the
        // record was reset since (a reset zeroes the copy, and its mark with it).
        if (v.cMX_AMOUNT_HELD_I == 0 || !mmx.voiceHoldsAmounts(slot, part, routes.amountsVersion)) {
            copyAmounts(v.cMX_AMOUNT, pv.cMX_AMOUNT);
            v.cMX_AMOUNT_HELD_I = 1;
            mmx.noteVoiceAmounts(slot, part, routes.amountsVersion);
        }
        // The matrix and 13. concert pitch run with the part's next voices (flush).
        batch[part][batched[part]++] = &v;
        if (batched[part] == CModMatrix::kBatch) flush(part);
    }
    for (int part = 0; part < kParts; ++part)
        if (batched[part] != 0) flush(part);

    // A held key may have woken slot 0: the later passes take it then.
    if (isTickActive(0)) slots.first = 0;
}
