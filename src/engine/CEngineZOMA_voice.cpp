// Voice start and release, and the performance controls the engine forwards from MIDI: pedal,
// controllers, aftertouch and pitch bend. Everything here runs on the render thread: the
// engine's note entry applies queued events at block boundaries (the plugin calls it from its
// render call), so the voice records have one writer.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/RelaxedAccess.h"
#include "core/params/VoiceIds.h"
#include "engine/CEngineZOMA.h"

using namespace zoma::params;

namespace {
// An octave is 12/192 = 0.0625 in these units. Key tracking, pitch bend and glide all work in
// them, so a value in semitones has to be multiplied by this before it is added to a voice's
// pitch.
constexpr float kSemitone = 0.00520833f; // pitch units per semitone (1/192)
constexpr float kPi = 3.14159265358979f;
constexpr int kNumChannels = 16;   // MIDI channels per timbre slot
constexpr int32_t kADSRStart = -1; // delay phase follows
constexpr int32_t kADSRRelease = 3;
constexpr int32_t kADSREnded = 4;
constexpr float kReleaseTarget = 1e-12f;  // release towards (almost) zero
constexpr float kDelayStartTarget = 1.1f; // target of an ADSR that starts with its delay
constexpr int32_t kPunchTicks = 10;
constexpr int32_t kLFOSyncRestart = 16777216; // 2^24: the top of the 24-bit phase
// Six-phase mode: detune of each phase per unit of spread.
constexpr float kSpreadDetune[6] = {2696.0f, 1214.0f, 913.0f, -721.0f, -1301.0f, -2801.0f};
// Spread per unit without key follow.
constexpr float kSpreadFixed = 5.0213842f;

// Guards the per-channel bend arrays, which hold 16 entries per timbre; an index of 16 would land
// in the other timbre's entries.
bool validChannel(int channel) {
    return channel >= 0 && channel < kNumChannels;
}
} // namespace

// The order matters: the idle state is read first, old signal state is cleared, envelopes and LFOs
// are triggered, and then the key data is written. The steps at the end read what was stored
// before them, such as the velocity, the note and the part. A legato start or a one-voice program
// skips most of the clearing, so the sound carries on from the previous note.
void CEngineZOMA::noteChannelOn(int timbre, int channel, int slot, int key, int velocity, bool legato) {
    // Bad arguments are turned away before anything is written, so a refused note leaves the
    // slot's current voice untouched.
    if (timbre < 0 || timbre > 1 || !validChannel(channel) || key < 0 || key > 127) return;
    velocity = std::clamp(velocity, 0, 127);
    // At least 1, so the modulo below never divides by zero, and at most kVoices, so the result
    // stays inside the voice arrays. With a limit of 8, slot 10 becomes slot 2.
    const int limit = std::clamp<int>(m_iMaxNumVoices, 1, kVoices);
    if (slot < 0) return;
    slot %= limit;

    // Parts come in pairs: rrprog is the first part of the pair in use and timbre picks one of the
    // two.
    const int part = timbre + rrprog;
    const sPart& pt = p[part];
    sVoiceI& v = vi[slot];
    sVoiceII& w = vii[slot];
    // Must be read here, because the counter is set back to 0 near the end of this function. A
    // count above 100 means the slot has gone quiet, so state may be set abruptly without cutting
    // into a sounding note.
    const bool wasIdle = iVSVoiceMuteCounter[slot] > 100;
    const bool keySync = zoma::loadRelaxed(pt.cOSC_KEYSYNC) != 0 && !legato;
    const bool oneVoice = zoma::loadRelaxed(pt.cPROG_VOICES) == 1; // keeps envelopes and filters running

    if (timbre == currentTimbre) m_iNewVoice = m_iLastVoice = slot;

    // Also runs for a one-voice program, which skips the larger reset below. Only the levels jump
    // to their first value there; the other envelope terms keep running.
    if (keySync) {
        v.cEG1_V_I = zoma::loadRelaxed(pt.cENV1_LEVEL[0]);
        v.cEG2_V_I = zoma::loadRelaxed(pt.cENV2_LEVEL[0]);
        v.cEG3_V_I = zoma::loadRelaxed(pt.cENV3_LEVEL[0]);
        v.cEG4_V_I = zoma::loadRelaxed(pt.cENV4_LEVEL[0]);
    }

    // Sets an envelope to its first level and zeroes its three running terms, so nothing from the
    // previous note feeds into the first segment.
    auto restartMEG = [&](float& level, float& o, float& a, float& c, float first) {
        level = first;
        o = a = c = 0.0f;
    };
    // The full reset. Legato and one-voice notes must not pass through it, because zeroing
    // envelopes and filter memories under a sounding voice would interrupt the signal.
    if (!legato && !oneVoice) {
        w.cAC_Z1 = 0.0f;
        w.cAC_NOISE = 0.0f;
        w.out[cWG_OUT] = 0.0f;
        w.cWG_AP_XOLD = w.cWG_AP_YOLD = w.cWG_LP_XOLD = 0.0f;
        w.cWG_DL_WRPOS = 0;
        v.cADSR1_I = v.cADSR2_I = v.cADSR3_I = v.cADSR4_I = 0.0f;
        restartMEG(v.cEG1_V_I, v.cEG1_O_I, v.cEG1_A_I, v.cEG1_C_I, zoma::loadRelaxed(pt.cENV1_LEVEL[0]));
        restartMEG(v.cEG2_V_I, v.cEG2_O_I, v.cEG2_A_I, v.cEG2_C_I, zoma::loadRelaxed(pt.cENV2_LEVEL[0]));
        restartMEG(v.cEG3_V_I, v.cEG3_O_I, v.cEG3_A_I, v.cEG3_C_I, zoma::loadRelaxed(pt.cENV3_LEVEL[0]));
        restartMEG(v.cEG4_V_I, v.cEG4_O_I, v.cEG4_A_I, v.cEG4_C_I, zoma::loadRelaxed(pt.cENV4_LEVEL[0]));
        filter1Limiter[slot].restart();
        filter2Limiter[slot].restart();
        // A new note starts from clean filters, whatever the last one left in them.
        w.cFLT_OLD1 = w.cFLT_OLD2 = w.cFLT_OLD3 = w.cFLT_OLD4 = w.cFLT_RESOINP = 0.0f;
        w.cFLT2_OLD1 = w.cFLT2_OLD2 = w.cFLT2_OLD3 = w.cFLT2_OLD4 = w.cFLT2_RESOINP = 0.0f;
        w.cFF1_OLD1 = w.cFF1_OLD2 = w.cFF1_XOLD1 = w.cFF1_XOLD2 = 0.0f;
        w.cFF2_OLD1 = w.cFF2_OLD2 = w.cFF2_XOLD1 = w.cFF2_XOLD2 = 0.0f;
        w.cFF3_OLD1 = w.cFF3_OLD2 = w.cFF3_XOLD1 = w.cFF3_XOLD2 = 0.0f;
        hpfilter[slot].reset();
        hpfilter2[slot].reset();
        ladder1[slot].reset();
        ladder2[slot].reset();
        pTerrain[slot].reset();
        pTerrain[slot].m_bRecompute = true;
    }

    // Wider than the reset above: with more than one voice, a legato start raises these flags too.
    // Only a one-voice slot that is still sounding goes without them here.
    if (wasIdle || !oneVoice) {
        v.cFLT_CHANGE_I = v.cFLT2_CHANGE_I = v.cFF_CHANGE_I = 1;
        pTerrain[slot].m_bRecompute = true;
    }

    // With every phase at 0, each synced note begins at the same point of its waveforms.
    if (keySync) {
        w.cOSC1_PHASE = w.cOSC2_PHASE = w.cOSC3_PHASE = w.cWT1_PHASE = w.cWT2_PHASE = 0;
        for (uint32_t& phase : w.cOSC808_PHASE) phase = 0;
        w.cOSC1_PHASE1 = w.cOSC1_PHASE2 = w.cOSC1_PHASE3 = 0;
        w.cOSC1_PHASE4 = w.cOSC1_PHASE5 = w.cOSC1_PHASE6 = 0;
    }

    // LFO start phase: sync mode 3 restarts at the top, 2 at a random phase, others run on.
    const int32_t lfoSync[4] = {zoma::loadRelaxed(pt.cLFO1_SYNC), zoma::loadRelaxed(pt.cLFO2_SYNC),
                                zoma::loadRelaxed(pt.cLFO3_SYNC), zoma::loadRelaxed(pt.cLFO4_SYNC)};
    // Same order as lfoSync, since the loop pairs the two arrays by index.
    uint32_t* lfoPhase[4] = {&v.cLFO1_PHASE_I, &v.cLFO2_PHASE_I, &v.cLFO3_PHASE_I, &v.cLFO4_PHASE_I};
    for (int n = 0; n < 4; ++n) {
        if (lfoSync[n] == 3)
            *lfoPhase[n] = kLFOSyncRestart;
        else if (lfoSync[n] == 2)
            *lfoPhase[n] = m_Random.next() << 8;
    }

    // A nonzero free-run setting leaves the modulation envelopes where they are, apart from what
    // the key sync and full reset blocks above already did.
    if (zoma::loadRelaxed(pt.cMENV_FREERUN) == 0) {
        if (wasIdle || !oneVoice) {
            restartMEG(v.cEG2_V_I, v.cEG2_O_I, v.cEG2_A_I, v.cEG2_C_I, zoma::loadRelaxed(pt.cENV2_LEVEL[0]));
            restartMEG(v.cEG3_V_I, v.cEG3_O_I, v.cEG3_A_I, v.cEG3_C_I, zoma::loadRelaxed(pt.cENV3_LEVEL[0]));
            restartMEG(v.cEG4_V_I, v.cEG4_O_I, v.cEG4_A_I, v.cEG4_C_I, zoma::loadRelaxed(pt.cENV4_LEVEL[0]));
        }
        // The segment positions survive only when all three hold: a nonzero portamento mode, a
        // legato start and a one-voice program. In every other case the envelopes go back to
        // segment 0.
        if (zoma::loadRelaxed(pt.cPORTAMODE) == 0 || !legato || !oneVoice) {
            v.cEG_CURSEG_I = v.cEG_MODTICK_I = v.cEG_MODTICKS_I = v.cEG_MODTICKE_I = 0;
            v.cEG2_CURSEG_I = v.cEG2_MODTICKS_I = v.cEG2_MODTICKE_I = 0;
            v.cEG3_CURSEG_I = v.cEG3_MODTICKS_I = v.cEG3_MODTICKE_I = 0;
            v.cEG4_CURSEG_I = v.cEG4_MODTICKS_I = v.cEG4_MODTICKE_I = 0;
        }
    }

    // ADSR triggers: mode 1 restarts from 0, mode 2 does not retrigger on a legato start, modes
    // 3-6 wait in release for their LFO to restart them.
    struct ADSRRef {
        // Pointers into one ADSR's fields of the voice, so that a single loop can trigger all four
        // by the same rules. They are valid only while v is, which is the length of this call.
        int32_t mode;
        float delay;
        float* value;
        int32_t* phase;
        float* target;
        // Loaded with the delay time when the ADSR starts in its delay phase.
        float* countdown;
        int32_t* punch;
    };
    const ADSRRef adsr[4] = {
        {zoma::loadRelaxed(pt.cADSR1_TRGMODE), zoma::loadRelaxed(pt.cADSR1_DLY), &v.cADSR1_I,
         &v.cADSR1_PHASE_I, &v.cADSR1_ZVAL_I, &v.cADSR1_VAL_I, &v.cADSR1_PUNCH_I},
        {zoma::loadRelaxed(pt.cADSR2_TRGMODE), zoma::loadRelaxed(pt.cADSR2_DLY), &v.cADSR2_I,
         &v.cADSR2_PHASE_I, &v.cADSR2_ZVAL_I, &v.cADSR2_VAL_I, &v.cADSR2_PUNCH_I},
        {zoma::loadRelaxed(pt.cADSR3_TRGMODE), zoma::loadRelaxed(pt.cADSR3_DLY), &v.cADSR3_I,
         &v.cADSR3_PHASE_I, &v.cADSR3_ZVAL_I, &v.cADSR3_VAL_I, &v.cADSR3_PUNCH_I},
        {zoma::loadRelaxed(pt.cADSR4_TRGMODE), zoma::loadRelaxed(pt.cADSR4_DLY), &v.cADSR4_I,
         &v.cADSR4_PHASE_I, &v.cADSR4_ZVAL_I, &v.cADSR4_VAL_I, &v.cADSR4_PUNCH_I},
    };
    for (int n = 0; n < 4; ++n) {
        const ADSRRef& e = adsr[n];
        // Applies to legato starts as well. The other modes keep the current value, so a
        // retriggered envelope climbs from where it stands.
        if (e.mode == 1) *e.value = 0.0f;
        // Skips phase, target, delay and punch together, so the envelope carries on as if no new
        // key had come.
        if (e.mode == 2 && legato) continue;
        // The function counts ADSRs from 1, hence n + 1. When it returns false for a mode from 3
        // to 6, the key starts the envelope in the normal way.
        if (_restartADSRFromLFO(part, n + 1)) {
            *e.phase = kADSRRelease;
            *e.target = 0.0f;
        } else {
            *e.phase = kADSRStart;
            *e.target = kDelayStartTarget;
            *e.countdown = e.delay;
            *e.punch = kPunchTicks;
        }
    }

    // A one-voice program draws a new value for each note. Otherwise the value belongs to the
    // slot, so a slot gets the same entry each time it is played; slots 16 apart share one.
    v.cKB_KEYRAND_I = oneVoice ? m_Random.nextBipolar() : polyVariationValue[slot % 16];
    // Flips between 1 and -1 on successive notes of the same part. The flag is kept per part, so
    // notes on the other timbre do not disturb the alternation.
    v.cKB_KEYALT_I = m_bKeyAlt[part] ? 1.0f : -1.0f;
    m_bKeyAlt[part] = !m_bKeyAlt[part];

    const float vel = static_cast<float>(velocity) / 127.0f;
    v.cKB_CHANNEL_I = static_cast<float>(channel);
    v.cKB_NOTE_I = key;
    // Zero at key 69. Key 81 gives 12/192 = 0.0625 and key 57 gives -0.0625.
    v.cKB_TRACK_I = static_cast<float>(key - 69) * kSemitone;
    v.cKB_GATE_I = v.cKB_TRIGGER_I = 1;
    v.cKB_LEGATO_I = legato ? 1 : 0;
    // The slot takes over the controller's target at once, so the new note does not begin with a
    // slide from the value the previous note had reached.
    m_pCC74[slot].m_fCurrentValue = static_cast<float>(m_pCC74[slot].m_fValue);
    v.cMIDI_CC74_I = m_pCC74[slot].m_fCurrentValue;
    wakePressure(slot);
    v.cKB_NOTEOFF_I = 0.0f;
    v.cKB_VELOCITY_I = vel;
    v.cKB_VELOCITY_N = 1.0f - vel;
    // An exponential curve that falls as velocity rises: 0.999 at velocity 0, about 0.968 at half
    // and 0 at full.
    v.cKB_VELOCITY_E = 1.0f - std::pow(10.0f, 3.0f * vel - 3.0f);

    // Unison voices spread around the key.
    if (zoma::loadRelaxed(pt.cMONOPHONIC) != 0)
        v.cKB_TRACK_I += zoma::loadRelaxed(pt.cMONOSPREAD) * (m_Random.nextFloat() - 0.5f);

    // A slot that is still sounding keeps its current pitch, pan and oscillator phases; the branch
    // below jumps them, which is only acceptable from silence.
    if (!wasIdle) {
        v.cFIRST_I = 0;
    } else {
        v.cFIRST_I = 1;
        // Includes the bend already held on this channel, so a note struck with the wheel off
        // centre starts at the bent pitch.
        const float target = v.cKB_TRACK_I + zoma::loadRelaxed(pt.cPITCHBEND[channel]);
        const float old = v.cKB_PITCH_I;
        const float g = zoma::loadRelaxed(pt.cPORTAMENTO);
        // First of two glide steps, each covering the fraction g of the distance left. From 0 to
        // 0.1 with g = 0.5, this gives 0.05 and the second step gives 0.075. With g = 1 the target
        // is reached at once.
        const float glide = old + g * (target - old);
        v.cKB_PITCH_I =
            (legato || zoma::loadRelaxed(pt.cPORTAMODE) == 0) ? glide + g * (target - glide) : target;
        // As with CC74, the smoothed value jumps to its target, because a silent voice has nothing
        // to smooth.
        m_pMODWHEEL[timbre].m_fCurrentValue = static_cast<float>(m_pMODWHEEL[timbre].m_fValue);
        m_pCC74[slot].m_fCurrentValue = static_cast<float>(m_pCC74[slot].m_fValue);
        v.cAMP_PAN_SMOOTHED = zoma::loadRelaxed(pt.cAMP_PAN);
        v.cFLT_CHANGE_I = v.cFLT2_CHANGE_I = v.cFF_CHANGE_I = 1;
        pTerrain[slot].m_bRecompute = true;
        // Without key sync the oscillators start at unrelated points, as if they had been running
        // freely. The mask keeps 25 bits, so a phase lies between 0 and 33554431.
        if (zoma::loadRelaxed(pt.cOSC_KEYSYNC) == 0) {
            auto phase = [this] { return m_Random.next() & 0x1ffffffu; };
            w.cOSC1_PHASE = phase();
            w.cOSC2_PHASE = phase();
            w.cOSC3_PHASE = phase();
            w.cWT1_PHASE = phase();
            w.cWT2_PHASE = phase();
            w.cOSC1_PHASE1 = phase();
            w.cOSC1_PHASE2 = phase();
            w.cOSC1_PHASE3 = phase();
            w.cOSC1_PHASE4 = phase();
            w.cOSC1_PHASE5 = phase();
            w.cOSC1_PHASE6 = phase();
        }
        // Needed for a one-voice or legato start on an idle slot, which skipped the reset above;
        // otherwise the attack would begin at a level left over from an earlier note.
        v.cADSR1_I = v.cADSR2_I = v.cADSR3_I = v.cADSR4_I = 0.0f;
    }

    // Waveguide reflection and DC coefficients for the key.
    const float rate = SAMPLERATE;
    // Equal temperament from key 69 at 440 Hz: key 81 gives 880 Hz and key 57 gives 220 Hz.
    const float f = 440.0f * std::pow(2.0f, static_cast<float>(key - 69) / 12.0f);
    const float omega = 2.0f * kPi * f / rate;
    // Velocity 0 to 1 maps to 0.05 to 0.5. That keeps d between 0.75 and 0.9975, so the divisions
    // below never meet zero.
    const float u = (0.9f * v.cKB_VELOCITY_I + 0.1f) / 2.0f;
    const float d = 1.0f - u * u;
    const float c = std::cos(omega);
    const float a = (1.0f - u * u * c) / d;
    const float b = 2.0f * u * std::sin(omega) * std::sqrt(std::max(0.0f, 1.0f - u * u * c * c)) / d;
    // Takes whichever of the sum and the difference has a magnitude below 1, and 0 if neither has.
    // The stored coefficient therefore stays strictly inside -1 to 1, which a recursive filter
    // needs to decay.
    if (std::fabs(a + b) < 1.0f)
        v.cWG_RCOEFF = a + b;
    else if (std::fabs(a - b) < 1.0f)
        v.cWG_RCOEFF = a - b;
    else
        v.cWG_RCOEFF = 0.0f;
    // Lies between 0 and 1 and nears 1 for low keys. For 440 Hz at a rate of 44100, y is about
    // 0.969, which makes cWG_DC_A about 0.985.
    const float y = std::exp(-kPi * f / rate);
    v.cWG_DC_A = (y + 1.0f) / 2.0f;
    v.cWG_DC_B = y;

    // Waveguide memories of all three strings.
    w.cWG_AP_XOLD = w.cWG_AP_YOLD = w.cWG_LP_XOLD = 0.0f;
    w.cWG2_AP_XOLD = w.cWG2_AP_YOLD = w.cWG2_LP_XOLD = 0.0f;
    w.cWG3_AP_XOLD = w.cWG3_AP_YOLD = w.cWG3_LP_XOLD = 0.0f;
    w.cWG_DL_YOLD = w.cWG_DC_XOLD = w.cWG_INDC_XOLD = w.cWG_INDC_YOLD = 0.0f;
    w.out[cWG_OUT1] = w.out[cWG_OUT2] = w.out[cWG_OUT3] = 0.0f;
    // Runs for every start, legato included. Whatever the previous note left in the lines would
    // otherwise still circulate in the new string.
    std::memset(WGInputDelay[slot], 0, sizeof WGInputDelay[slot]);
    std::memset(WG1DelayLine[slot], 0, sizeof WG1DelayLine[slot]);
    std::memset(WG2DelayLine[slot], 0, sizeof WG2DelayLine[slot]);
    std::memset(WG3DelayLine[slot], 0, sizeof WG3DelayLine[slot]);

    // The key is passed relative to key 36, so keys below that arrive as negative numbers.
    vcm[part].initVoice(slot, key - 36, zoma::loadRelaxed(pt.cVCM_DETUNE));

    // The module scope shows four periods of the key.
    oscXTime = 4.0f / f;
    // The step is in samples per scope point. Key 69 at a rate of 44100 spans about 401 samples,
    // spread over oscXSamples points; the check avoids a division by zero.
    if (oscXSamples > 0) oscXDelta = rate * oscXTime / static_cast<float>(oscXSamples);

    // Holds the part index, not the timbre 0 or 1. Note off, pedal release and the controller
    // handlers use it to find the voice's settings and bank.
    v.cTIMBRE = part;
    // From here on the slot counts as sounding, so a further note on it takes the path for a voice
    // that is not idle.
    iVSVoiceMuteCounter[slot] = 0;
    // Has to follow the writes of cTIMBRE and cKB_NOTE_I, because it takes both from the voice
    // record.
    _setOSC1Spread(slot);
    startSoundModels(slot);
}

// Works out the integer phase detunes of the six-phase mode from the voice's own note and part, so
// it takes nothing but the slot.
void CEngineZOMA::_setOSC1Spread(int slot) {
    if (slot < 0 || slot >= kVoices) return;
    const int part = vi[slot].cTIMBRE;
    if (part < 0 || part >= kParts) return;
    const sPart& pt = p[part];
    const float key = static_cast<float>(vi[slot].cKB_NOTE_I);
    // With key follow, the spread grows with exp(key / 20) and shrinks as the sample rate rises,
    // since a phase step is added per sample. The fixed factor equals the followed one for key 60
    // at 44100: exp(3) * 0.25 is about 5.02.
    const float b = zoma::loadRelaxed(pt.cOSC1_PFOLLOW) == 0.0f
                        ? zoma::loadRelaxed(pt.cOSC1_SPREAD) * kSpreadFixed
                        : zoma::loadRelaxed(pt.cOSC1_SPREAD) * std::exp(key / 20.0f) * 0.25f * 44100.0f /
                              float(SAMPLERATE);
    sVoiceII& w = vii[slot];
    int32_t* detune[6] = {&w.cOSC1_DETUNE1, &w.cOSC1_DETUNE2, &w.cOSC1_DETUNE3,
                          &w.cOSC1_DETUNE4, &w.cOSC1_DETUNE5, &w.cOSC1_DETUNE6};
    // The cast cuts towards zero. With a spread of 1 and no key follow, the first phase gets
    // 5.0213842 * 2696 = 13537 and the fourth gets -3620.
    for (int i = 0; i < 6; ++i) *detune[i] = static_cast<int32_t>(b * kSpreadDetune[i]);
}

// Tells whether an ADSR, counted from 1 to 4, is restarted by an LFO instead of by the key. Note
// on uses the answer to choose between waiting in release and starting the delay. An unknown part
// or ADSR number gives false.
bool CEngineZOMA::_restartADSRFromLFO(int part, int adsr) const {
    if (part < 0 || part >= kParts) return false;
    const sPart& pt = p[part];
    int32_t mode;
    switch (adsr) {
    case 1:
        mode = zoma::loadRelaxed(pt.cADSR1_TRGMODE);
        break;
    case 2:
        mode = zoma::loadRelaxed(pt.cADSR2_TRGMODE);
        break;
    case 3:
        mode = zoma::loadRelaxed(pt.cADSR3_TRGMODE);
        break;
    case 4:
        mode = zoma::loadRelaxed(pt.cADSR4_TRGMODE);
        break;
    default:
        return false;
    }
    // Modes 3-6 follow LFO 1-4 when that LFO restarts with the key or runs as a part LFO.
    const int32_t sync[4] = {zoma::loadRelaxed(pt.cLFO1_SYNC), zoma::loadRelaxed(pt.cLFO2_SYNC),
                             zoma::loadRelaxed(pt.cLFO3_SYNC), zoma::loadRelaxed(pt.cLFO4_SYNC)};
    // Must stand before the lookup, which would otherwise index outside the four entries. Mode 3
    // reads LFO 1 and mode 6 reads LFO 4.
    if (mode < 3 || mode > 6) return false;
    const int32_t lfo = sync[mode - 3];
    return lfo == 1 || lfo == 3;
}

namespace {
// Every ADSR of trigger mode 2 or less enters its release.
void releaseADSRs(sVoiceI& v, const sPart& pt) {
    // Only phase and target change. The current value is left alone, so the release falls from
    // wherever the envelope stands, even in the middle of an attack.
    if (zoma::loadRelaxed(pt.cADSR1_TRGMODE) <= 2) {
        v.cADSR1_PHASE_I = kADSRRelease;
        v.cADSR1_ZVAL_I = kReleaseTarget;
    }
    if (zoma::loadRelaxed(pt.cADSR2_TRGMODE) <= 2) {
        v.cADSR2_PHASE_I = kADSRRelease;
        v.cADSR2_ZVAL_I = kReleaseTarget;
    }
    if (zoma::loadRelaxed(pt.cADSR3_TRGMODE) <= 2) {
        v.cADSR3_PHASE_I = kADSRRelease;
        v.cADSR3_ZVAL_I = kReleaseTarget;
    }
    if (zoma::loadRelaxed(pt.cADSR4_TRGMODE) <= 2) {
        v.cADSR4_PHASE_I = kADSRRelease;
        v.cADSR4_ZVAL_I = kReleaseTarget;
    }
}
} // namespace

// Lets go of a key. The gate drops at once, but the envelopes may wait for the pedal.
void CEngineZOMA::noteChannelOff(int slot, int key, int velocity) {
    const int limit = std::clamp<int>(m_iMaxNumVoices, 1, kVoices);
    if (slot < 0) return;
    // The same wrapping as in note on, so the same slot number reaches the same voice as long as
    // the voice limit has not changed in between.
    slot %= limit;
    sVoiceI& v = vi[slot];
    // Cleared before the pedal is checked. A gate of 0 on an envelope that has not ended is how
    // _MIDIPartSustainOff later recognises the voices the pedal was holding.
    v.cKB_GATE_I = v.cKB_TRIGGER_I = 0;
    v.cKB_NOTEOFF_I = static_cast<float>(std::clamp(velocity, 0, 127)) / 127.0f;
    // Before the pedal may hold the envelopes: the models see the key go up either way.
    releaseSoundModels(slot, key, velocity);
    // An envelope that has ended must not be put back into its release phase, or the finished
    // voice would become active again.
    if (sustainPedal || v.cADSR1_PHASE_I == kADSREnded) return;
    const int part = v.cTIMBRE;
    if (part < 0 || part >= kParts) return;
    releaseADSRs(v, p[part]);
}

// The flag is written before the held voices are released, and note off reads it to decide whether
// to hold.
void CEngineZOMA::setPedal(bool down) {
    sustainPedal = down;
    pii.cPART_SUSTAIN = down ? 1 : 0;
    if (!down) _MIDIPartSustainOff();
}

void CEngineZOMA::_MIDIPartSustainOff() {
    for (sVoiceI& v : vi) {
        // Voices whose key is still down keep sounding after the pedal comes up; they are released
        // by their own note off.
        if (v.cKB_GATE_I != 0 || v.cADSR1_PHASE_I == kADSREnded) continue;
        if (v.cTIMBRE < 0 || v.cTIMBRE >= kParts) continue;
        releaseADSRs(v, p[v.cTIMBRE]);
    }
}

namespace {
// A slot of the bank in use that plays on channel (channel < 1 matches every channel).
bool inBankOnChannel(const sVoiceI& v, int bank, int channel) {
    // The two parts of the bank are neighbours. Voices still ringing on another bank after a
    // program change do not match, so new controller moves leave them alone.
    if (v.cTIMBRE != bank && v.cTIMBRE != bank + 1) return false;
    return channel < 1 || v.cKB_CHANNEL_I == static_cast<float>(channel);
}
} // namespace

void CEngineZOMA::setController(int channel, int controller, float value, bool immediate) {
    // NaN or infinity would stay in the smoothed value and spread into the sound, so such a
    // message is dropped whole.
    if (!std::isfinite(value)) return;
    // This runs on the render thread, the current values' writer: a jump lands at once.
    auto put = [value, immediate](CParam& param) {
        if (immediate)
            param.land(value, value);
        else
            param.set(value, value, false);
    };
    switch (controller) {
    case 1:
        // The wheel moves both timbres whatever the channel; of the controllers here, only 74 is
        // matched to voices by channel.
        for (CParam& wheel : m_pMODWHEEL) put(wheel);
        break;
    case 2:
        put(m_pBREATH);
        break;
    case 11:
        put(m_pEXPRESSION);
        break;
    case 74: {
        const int bank = rrprog;
        // The gate is not tested, so voices in their release still follow the controller.
        for (int slot = 0; slot < kVoices; ++slot)
            if (inBankOnChannel(vi[slot], bank, channel)) {
                m_pCC74[slot].set(value, value, false);
                wakePressure(slot);
            }
        break;
    }
    default:
        break;
    }
}

void CEngineZOMA::setChannelAftertouch(int channel, float value) {
    if (!std::isfinite(value)) return;
    const int bank = rrprog;
    for (int slot = 0; slot < kVoices; ++slot)
        if (inBankOnChannel(vi[slot], bank, channel)) {
            m_pAFTERTOUCH[slot].set(value, value, false);
            wakePressure(slot);
        }
}

// Matches by key alone: every voice of the current bank on that key is pressed, on either timbre
// and on any channel.
void CEngineZOMA::setPolyAftertouch(int key, float value) {
    if (!std::isfinite(value) || key < 0 || key > 127) return;
    const int bank = rrprog;
    for (int slot = 0; slot < kVoices; ++slot) {
        const sVoiceI& v = vi[slot];
        if ((v.cTIMBRE == bank || v.cTIMBRE == bank + 1) && v.cKB_NOTE_I == key) {
            m_pAFTERTOUCH[slot].set(value, value, false);
            wakePressure(slot);
        }
    }
}

void CEngineZOMA::setPitchbendFromMIDI(int channel, float bend) {
    // Only the upper end is refused. Zero and negative channels mean the main channel and are
    // handled below.
    if (!std::isfinite(bend) || channel >= kNumChannels) return;
    bend = std::clamp(bend, -1.0f, 1.0f);
    if (channel <= 0) {
        // The main channel bends each timbre by its own range.
        const int bank = rrprog;
        // The stored range is in pitch units, so it is turned into semitones here and back again
        // in setPitchbend. A range of 2/192 with a bend of 0.5 gives 1 semitone.
        setPitchbend(0, 0, p[bank].cPBEND_AMOUNT / kSemitone * bend);
        setPitchbend(1, 0, p[bank + 1].cPBEND_AMOUNT / kSemitone * bend);
        // Turns a negative channel into 0, because setPitchbendMod rejects anything below that.
        channel = 0;
    } else {
        // MPE member channels bend by the MPE range.
        setPitchbend(0, channel, mpePitchbendrange * bend);
        setPitchbend(1, channel, mpePitchbendrange * bend);
    }
    setPitchbendMod(0, channel, bend);
    setPitchbendMod(1, channel, bend);
}

void CEngineZOMA::setPitchbend(int timbre, int channel, float semitones) {
    if (timbre < 0 || timbre > 1 || !validChannel(channel) || !std::isfinite(semitones)) return;
    const float target = semitones * kSemitone;
    if (channel > 0) {
        // Timbre 0 owns entries 0 to 15 and timbre 1 owns 16 to 31, so channel 3 of timbre 1 is
        // entry 19.
        m_pPITCHBEND[timbre * kNumChannels + channel].set(target, target, false);
        return;
    }
    // The main channel writes all 16 entries of the timbre, replacing any bend set on a single
    // member channel before it.
    for (int c = 0; c < kNumChannels; ++c) m_pPITCHBEND[timbre * kNumChannels + c].land(target, target);
}

void CEngineZOMA::setPitchbendMod(int timbre, int channel, float bend) {
    if (timbre < 0 || timbre > 1 || !validChannel(channel) || !std::isfinite(bend)) return;
    if (channel > 0) {
        m_pPITCHBENDMOD[timbre * kNumChannels + channel].land(bend, bend);
        return;
    }
    for (int c = 0; c < kNumChannels; ++c) m_pPITCHBENDMOD[timbre * kNumChannels + c].set(bend, bend, false);
}

// Applies the same bend to both timbres, so callers need not know which one is playing.
void CEngineZOMA::setPitchbend(int channel, float semitones) {
    setPitchbend(0, channel, semitones);
    setPitchbend(1, channel, semitones);
    setPitchbendMod(0, channel, semitones);
    setPitchbendMod(1, channel, semitones);
}

// Tells whether the loaded sound should start without a key. CEngine asks after a load and, on
// true, plays and releases key 60.
bool CEngineZOMA::checkForAutoStartInstrument() {
    // An amplifier whose volume follows an ADSR closes by itself.
    for (int id : {2745, 2746, 2747}) {
        // The parameter is read as a float and cut to an integer source number. One ADSR source
        // among the three is enough to return false.
        const int source = static_cast<int>(getValue(id));
        if (source >= 5 && source <= 8) return false;
    }
    return getValue(kUnison) > 0.0f;
}

// Each FM engine receives the raw message unfiltered, with status and data bytes as they came.
void CEngineZOMA::midiDecodeStatus(unsigned char status, unsigned char data1, unsigned char data2) {
    for (CEngineDX7& fm : dx7engine) fm.processMidiMessage(status, data1, data2);
}
