/*
 * Brings the voice engine to a known start, swaps its two banks and does the parts' once-per-block
 * work. init() fills shared tables, sets up the filters and ends in initState(-1), which resets
 * all the voice slots; seamlessSwitch uses the narrower initState(rrprog). rrprog, 0 or 2, picks
 * the sounding bank, and adding currentTimbre gives the edited part. On a rate change the main
 * thread rebuilds tables in updateSamplerate, while per-voice filters and sound models wait for
 * applyPendingRate on the render thread. Until setEngine has run, modtick only advances the table
 * epoch.
 */
#include "engine/CEngineZOMA.h"

#include <cstring>

#include "core/dsp/CTLShapes.h"
#include "core/dsp/ConversionTables.h"
#include "engine/CEngine.h"

// The seed is a constant, so each engine starts from the same random sequence; adding or
// reordering draws shifts every later value.
CEngineZOMA::CEngineZOMA() : m_Random(0x5a6f6d61u) {
    // The shared cosine table is filled by every shapes constructor; the global shapes are
    // built here, on the main thread, before any render can read them.
    globalShapes();
    for (CVCM& model : vcm)
        for (int slot = 0; slot < kVoices; ++slot) model.initVoice(slot, 60, 0.0f);
    forEachParam([this](CParam& param) { param.shareJumpFlag(&m_bAnyJump); });
    init();
}

CEngineZOMA::~CEngineZOMA() = default;

// Shared by init() and applyPendingRate(), so a slot's filters get the same settings at start and
// after a rate change. It reads SAMPLERATE at the time of the call, which must already hold the
// new rate.
void CEngineZOMA::configureVoiceFilters(int slot) {
    iir4xShaperIn[slot].init(1);
    iir4xShaperOut[slot].init(1);
    iir4xRMIn1[slot].init(1);
    iir4xRMIn2[slot].init(1);
    iir4xRMOut[slot].init(1);
    limiter[slot].setThresh(-0.5);
    limiter[slot].setAttack(1.0);
    limiter[slot].setRelease(100.0);
    // The limiters of the two filters use half the attack and a quarter of the release of the
    // voice limiter above.
    for (chunkware_simple::SimpleLimit* l : {&filter1Limiter[slot], &filter2Limiter[slot]}) {
        l->setThresh(-0.5);
        l->setAttack(0.5);
        l->setRelease(25.0);
    }
    // High shelves on the voice output.
    highpass[slot].SetFilter(6, 8.5f, 2000.0f, SAMPLERATE, 0.0f);
    lowpass[slot].SetFilter(6, -11.0f, 500.0f, SAMPLERATE, 0.0f);
    ladder1[slot].setSampleRate(SAMPLERATE);
    ladder2[slot].setSampleRate(SAMPLERATE);
}

void CEngineZOMA::init() {
    m_iMaxNumVoices = kVoices;
    iModTicks = 0;
    currentTimbre = 0;
    timbralMode = 0;
    timbralSplitPoint = 60;
    universeIdx = 0;
    rrprog = 0;
    masterConcertPitchDeviation = 0.0f;
    mpePitchbendrange = 48.0f;
    testvalue = 0.0f;
    testflag = false;
    std::memset(faLROut, 0, sizeof faLROut);

    zoma::initConversionTables();
    zoma::initLFOWaveTables();
    globalShapes();
    for (sPart& part : p) {
        // The hand-over is set before the first tables are built, so replaced tables can be
        // retired against the block epoch while the render thread may still read them.
        part.TLWaves.setHandOver(&m_TableRetirer, &m_TableEpoch);
        part.TLWaves.InitWTables();
        part.TLShapes.InitWaveShapes();
    }

    for (CWavetable& table : wavetable) table.setHandOver(&m_TableRetirer, &m_TableEpoch);

    fftBuffer = nullptr;
    fftBufferIndex = 0;
    for (sPart& part : p) {
        part.cSMPL_MOD_D = 1.0f / 32.0f;
        part.cSMPL_PITCH_D = 0.0f;
        part.cSMPL_CUTOFF_D = 0.0f;
    }
    std::memset(modSourceProbe, 0, sizeof modSourceProbe);

    for (int slot = 0; slot < kVoices; ++slot) {
        iVSVoiceMuteCounter[slot] = kIdleState;
        iRandomValue[slot] = m_Random.next();
        configureVoiceFilters(slot);
        for (CVCM& model : vcm) model.initVoice(slot, 60, 0.0f);
    }
    glyphoBank.init(SAMPLERATE);
    tollaBank.init(SAMPLERATE);
    mistraBank.init(SAMPLERATE);
    fmBank.init(SAMPLERATE);
    for (CEngineDX7& fm : dx7engine) {
        fm.init();
        fm.setSampleRate(SAMPLERATE);
    }
    for (chunkware_simple::SimpleLimit& l : ampLimiter) {
        l.setThresh(-0.5);
        l.setAttack(1.0);
        l.setRelease(100.0);
    }

    oscXSamples = 100;
    // Samples per scope point: at 48000 Hz a sweep of 1/60 s is 800 samples, and 100 points make
    // that 8 samples each.
    oscXDelta = SAMPLERATE * 0.016666668f / 100.0f;
    oscXTime = 0.016666668f;
    oscSampletick = 0.0f;
    nextBucket = false;
    fractionalBucket = 0.0f;
    totalRetraceTicks = moduleOutBufferTick = moduleOutTick = 0;
    readBufferNo = 1;
    m_iNewVoice = m_iLastVoice = 0;

    // The length of 32 samples in milliseconds, for example 32000 / 48000 = 0.667.
    // updateSamplerate repeats this formula, so change both together.
    fModTimeIncr = 32000.0f / SAMPLERATE;
    fModDelta = 1.0f / 32.0f;
    m_fTimeMultiplier = 1.0f;
    fK_EPSILON = 1e-12f;

    // Controllers glide plainly over 0.05 s.
    const float factor = CParam::time2Factor(0.05f);
    auto plain = [factor](CParam& param) {
        param.m_fTime = 0.05f;
        param.m_fSetFactor = factor;
        param.m_bAltInterpolation = false;
    };
    for (CParam& param : m_pPITCHBEND) plain(param);
    for (CParam& param : m_pPITCHBENDMOD) plain(param);
    for (CParam& param : m_pMODWHEEL) plain(param);
    plain(m_pBREATH);
    for (CParam& param : m_pAFTERTOUCH) plain(param);
    for (CTerrainFilter& terrain : pTerrain) terrain.reset();

    // A walk of sixteen values in [-1, 1] that steps by at least half a unit each time.
    float t = m_Random.nextFloat();
    for (float& value : polyVariationValue) {
        value = t;
        t = t + 0.5f + 0.5f * m_Random.nextFloat();
        // Wraps back into range: from 0.8 with a draw of 0.2 the sum is 1.4, which becomes -0.6.
        if (t > 1.0f) t -= 2.0f;
    }

    // Stays last, because the reset reads rrprog and draws from m_Random, and its full form also
    // resets the effect chains.
    initState(-1);
}

// With -1 every slot and the engine-wide state are reset. With a part number, the first of a bank,
// the reset covers that part and the next one, plus slots of other parts whose mute counter is not
// 0.
void CEngineZOMA::initState(int part) {
    for (int slot = 0; slot < kVoices; ++slot) {
        if (part >= 0) {
            const int timbre = vi[slot].cTIMBRE;
            const bool ofPart = timbre == part || timbre == part + 1;
            // Lets the other bank ring on across a switch: after going to bank 2, a slot of part 1
            // with counter 0 is kept, while one with counter 5 is reset.
            if (!ofPart && iVSVoiceMuteCounter[slot] == 0) continue;
        }
        iVSVoiceMuteCounter[slot] = kIdleState;
        iRandomValue[slot] = m_Random.next();
        iRandomValue1[slot] = m_Random.next();
        iRandomValue2[slot] = m_Random.next();
        iRandomValue3[slot] = m_Random.next();
        std::memset(WGInputDelay[slot], 0, sizeof WGInputDelay[slot]);
        std::memset(WG1DelayLine[slot], 0, sizeof WG1DelayLine[slot]);
        std::memset(WG2DelayLine[slot], 0, sizeof WG2DelayLine[slot]);
        std::memset(WG3DelayLine[slot], 0, sizeof WG3DelayLine[slot]);
        vi[slot] = sVoiceI{};
        vii[slot] = sVoiceII{};
        // The record was just rewritten, so a rest flag left set would make the control tick skip
        // this slot's pressure smoothing.
        wakePressure(slot);

        sVoiceII& v = vii[slot];
        // Keeps the low 25 bits, so a phase lies in 0..33554431 and is never negative as int32_t.
        // Each oscillator draws its own, so they do not start aligned.
        auto phase = [this] { return static_cast<int32_t>(m_Random.next() & 0x1ffffff); };
        v.cOSC1_PHASE = phase();
        v.cOSC2_PHASE = phase();
        v.cOSC3_PHASE = phase();
        v.cWT1_PHASE = phase();
        v.cWT2_PHASE = phase();
        v.cOSC1_PHASE1 = phase();
        v.cOSC1_PHASE2 = phase();
        v.cOSC1_PHASE3 = phase();
        v.cOSC1_PHASE4 = phase();
        v.cOSC1_PHASE5 = phase();
        v.cOSC1_PHASE6 = phase();
        for (auto& ph : v.cOSC808_PHASE) ph = phase();
        v.cVOICE_ENVELOPE = 1.0f;
        v.cVOICE_DECAY = 1.0f;
    }
    setChannelAftertouch(0, 0.0f); // every slot of the bank in use

    // A bank switch skips this block, so master volume, mute and the effect chains keep their
    // state through it.
    if (part == -1) {
        for (sVoiceI& v : vi) {
            v.cADSR1_I = v.cADSR1_ZVAL_I = 0.0f;
            v.cADSR2_I = v.cADSR2_ZVAL_I = 0.0f;
            v.cADSR3_I = v.cADSR3_ZVAL_I = 0.0f;
            v.cADSR4_I = v.cADSR4_ZVAL_I = 0.0f;
            v.cADSR1_PHASE_I = v.cADSR2_PHASE_I = v.cADSR3_PHASE_I = v.cADSR4_PHASE_I = 3; // release
        }
        initMEG(rrprog);
        initMEG(rrprog + 1);
        masterVolume = masterMute = 1.0f;
        for (CIEffect& chain : m_Effects) chain.initState();
    }
}

// Puts the four multi-segment envelopes of every slot, whichever part it plays, at the part's
// first level with segment and tick counters at 0. A part outside 0..3 is ignored.
void CEngineZOMA::initMEG(int part) {
    if (part < 0 || part >= kParts) return;
    const sPart& pt = p[part];
    for (int slot = 0; slot < kVoices; ++slot) {
        sVoiceI& v = vi[slot];
        v.cEG1_V_I = pt.cENV1_LEVEL[0];
        v.cEG2_V_I = pt.cENV2_LEVEL[0];
        v.cEG3_V_I = pt.cENV3_LEVEL[0];
        v.cEG4_V_I = pt.cENV4_LEVEL[0];
        v.cEG1_O_I = v.cEG1_A_I = v.cEG1_C_I = 0.0f;
        v.cEG2_O_I = v.cEG2_A_I = v.cEG2_C_I = 0.0f;
        v.cEG3_O_I = v.cEG3_A_I = v.cEG3_C_I = 0.0f;
        v.cEG4_O_I = v.cEG4_A_I = v.cEG4_C_I = 0.0f;
        v.cEG_CURSEG_I = 0;
        v.cEG_MODTICK_I = 0;
        v.cEG_MODTICKS_I = 0;
        v.cEG_MODTICKE_I = 0;
        vii[slot].out[cMEG1_OUT] = vii[slot].out[cMEG2_OUT] = 0.0f;
        vii[slot].out[cMEG3_OUT] = vii[slot].out[cMEG4_OUT] = 0.0f;
    }
}

// Jumps the sound parameters of both timbres to m_fValue instead of letting them glide.
// Performance controls such as pitch bend, mod wheel and aftertouch are left out.
void CEngineZOMA::setAllImmediate() {
    auto jump = [](CParam& param) {
        param.jumpTo(param.m_fValue);
        param.nextImmediate = true;
    };
    for (int t = 0; t < 2; ++t) {
        // The run is indexed as k * 2 + t across separate members, so it depends on their
        // declaration order: t = 1, k = 3 is element 7, m_pOSC2_FRQ_C[1].
        for (int k = 0; k < kSmoothedRunLength; ++k) jump(smoothedRun(t, k));
        for (CParam& param : m_pMX_AMOUNT[t]) jump(param);
        jump(m_pWG_DETUNE[t]);
        jump(m_pCROSSFADE[t]);
        jump(m_pAMP_OVERDRIVE[t]);
    }
    for (sVoiceI& v : vi) v.cAMP_PAN_SMOOTHED = 0.5f;
}

void CEngineZOMA::setVoiceDecay(int part, float factor) {
    if (part < 0) return;
    for (int slot = 0; slot < kVoices; ++slot) {
        if (vi[slot].cTIMBRE != part) continue;
        // Restarts from full level, so what an earlier decay had reached does not carry over into
        // the new factor.
        vii[slot].cVOICE_ENVELOPE = 1.0f;
        vii[slot].cVOICE_DECAY = factor;
    }
}

// SAMPLERATE must be changed before the call, since everything here and in applyPendingRate
// derives from it.
void CEngineZOMA::updateSamplerate() {
    zoma::initConversionTables();
    for (CEngineDX7& fm : dx7engine) fm.setSampleRate(SAMPLERATE);
    fModTimeIncr = 32000.0f / SAMPLERATE;
    fModDelta = 1.0f / 32.0f;
    for (CIEffect& chain : m_Effects) chain.updateSamplerate();
    // The clock's quarter notes per sample depend on the rate.
    if (m_pEngine != nullptr) m_pEngine->m_Clock.setTempo(m_pEngine->m_Clock.m_fTempo);
    // The per-voice filters and the sound models' voices are read inside every block; they
    // change between blocks.
    m_bRatePending.store(true, std::memory_order_release);
}

void CEngineZOMA::applyPendingRate() {
    // Taking the flag and clearing it is one step, so a request is neither lost nor applied twice.
    // Several rate changes before one block collapse into a single update with the latest rate.
    if (!m_bRatePending.exchange(false, std::memory_order_acq_rel)) return;
    for (int slot = 0; slot < kVoices; ++slot) configureVoiceFilters(slot);
    for (chunkware_simple::SimpleLimit& l : ampLimiter) {
        l.setThresh(-0.5);
        l.setAttack(1.0);
        l.setRelease(100.0);
    }
    glyphoBank.setRate(SAMPLERATE);
    tollaBank.setRate(SAMPLERATE);
    mistraBank.setRate(SAMPLERATE);
    fmBank.setRate(SAMPLERATE);
}

void CEngineZOMA::newInstrument() {
    initMatrixDestinations();
    initState(-1);
    const int saved = currentTimbre;
    for (int t = 0; t < 2; ++t) {
        // initPreset works on the edited part, so each timbre is made the edited one in turn and
        // the user's choice is put back after the loop.
        currentTimbre = t;
        initPreset();
        const int part = currentTimbre + rrprog;
        m_Arpeggiator[part].restoreDefault();
        m_Effects[part].restoreDefault();
    }
    currentTimbre = saved;
}

// Bit 0 of mode is the edited timbre and the bits above it are timbralMode: 5 gives timbre 1,
// timbralMode 2. The result tells the caller whether to release notes. A mode above 7 changes
// nothing and returns false.
bool CEngineZOMA::setUITimbralMode(unsigned mode) {
    if (mode > 7) return false;
    const int oldTimbre = currentTimbre;
    const int oldMode = timbralMode;
    const int newTimbre = static_cast<int>(mode & 1);
    const int newMode = static_cast<int>(mode >> 1);
    bool release;
    switch (mode) {
    case 0:
        // In timbralMode 0 a change of timbre also counts, because only the edited timbre's
        // arpeggiator runs there. In the other modes, going from 2 to 3 merely edits the other
        // timbre and returns false.
        release = oldTimbre != 0 ? true : oldMode != 0;
        break;
    case 1:
        release = oldTimbre != 1 || oldMode != 0;
        break;
    default:
        release = oldMode != newMode;
        break;
    }
    currentTimbre = newTimbre;
    timbralMode = newMode;
    return release;
}

// timbralMode 1 and 3 share the results 2 and 3, so after setUITimbralMode(7) this returns 3.
int CEngineZOMA::getUITimbralMode() const {
    switch (static_cast<int>(timbralMode)) {
    case 0:
        return currentTimbre;
    case 1:
    case 3:
        return currentTimbre + 2;
    case 2:
        return currentTimbre + 4;
    default:
        return 0;
    }
}

void CEngineZOMA::panic() {
    initState(-1);
    for (int slot = 0; slot < kVoices; ++slot) noteChannelOff(slot, 0, 0);
}

// engine must not be null and has to outlive the arpeggiators' use of it, as they keep pointers to
// it and to its clock.
void CEngineZOMA::setEngine(CEngine* engine) {
    m_pEngine = engine;
    for (int part = 0; part < kParts; ++part) {
        m_Arpeggiator[part].m_pClock = &engine->m_Clock;
        m_Arpeggiator[part].m_pEngine = engine;
        // The timbre within the bank, not the part number: parts 0 to 3 get 0, 1, 0, 1.
        m_Arpeggiator[part].timbre = part % 2;
    }
}

void CEngineZOMA::modtick() {
    // First thing of every block: tables published before this point are the ones it reads.
    m_TableEpoch.advance();
    if (m_pEngine == nullptr) return;
    const float tempo = m_pEngine->m_Clock.m_fTempo;
    // At tempo 0 the last multipliers stay in force, which also avoids a division by zero.
    if (tempo > 0.0f) {
        m_fTimeMultiplier = 120.0f / tempo;
        // 96 counts per beat, scaled by 2^24 and divided by the control rate of one tick per 32
        // samples. At 120 BPM and 48000 Hz that is 192 * 16777216 / 1500, about 2147484.
        m_fLFOMultiplier = (tempo * 96.0f / 60.0f) * 16777216.0f / (SAMPLERATE * 0.03125f);
    }
    // Read once, because the main thread can switch banks during the block and both chains must
    // come from the same one.
    const int bank = rrprog;
    for (int part = bank; part < bank + 2; ++part) {
        m_Effects[part].m_Delay.setTempo(tempo);
        m_Effects[part].modtick();
    }
}

void CEngineZOMA::seamlessSwitch() {
    // Toggles between 0 and 2. It comes before the reset, so initState clears the bank about to
    // sound.
    rrprog = (rrprog + 2) % 4;
    initState(rrprog);
}

void CEngineZOMA::GetNextEvent(unsigned int tick) {
    const int bank = rrprog;
    bool runs[kParts] = {};
    switch (static_cast<int>(timbralMode)) {
    case 3:
        // No arpeggiator runs in this mode, so all four go through releasePending below.
        break;
    case 1:
    case 2:
        runs[bank & 3] = runs[(bank + 1) & 3] = true;
        break;
    default:
        runs[(bank + currentTimbre) & 3] = true;
        break;
    }
    // An arpeggiator that is no longer run (another timbre edited, the other bank sounding)
    // ends its pending notes at once, so none of them sticks.
    for (int part = 0; part < kParts; ++part) {
        if (runs[part])
            m_Arpeggiator[part].GetNextEvent(tick);
        else
            m_Arpeggiator[part].releasePending();
    }
}

void CEngineZOMA::initMatrixDestinations() {
    mmx.MXInitDestinations(this);
}
void CEngineZOMA::initPreset() {
    applyDefaultPatch();
}
