#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/CIModule.h"
#include "core/CParam.h"
#include "core/Rates.h"
#include "core/dsp/Filters.h"
#include "core/dynamics/SimpleLimit.h"
#include "effects/CIEffect.h"
#include "engine/CModMatrix.h"
#include "engine/CVCM.h"
#include "engine/ZomaRecords.h"
#include "engine/control/IncrementCache.h"
#include "engine/dsp/CAnalogAmp.h"
#include "engine/dsp/CWavetable.h"
#include "engine/modulation/ModulationMemo.h"
#include "engine/modules/CIPolyArpeggiator.h"
#include "engine/voice/FilterPlanMemo.h"
#include "models/fm/Bank.h"
#include "models/fm/CEngineDX7.h"
#include "models/glypho/Bank.h"
#include "models/mistra/Bank.h"
#include "models/tolla/Bank.h"
#include "platform/Random.h"
#include "platform/Retirer.h"
#include "platform/SpscRing.h"

class CEngine;
namespace zoma::control {
class LazyPartViews;
}

// The voice engine: four parts (two banks of timbre A and B), 128 voice slots, one
// instance of every per-voice DSP object and sound-model voice per slot, and per part an
// FM engine, an arpeggiator and an effect chain. Everything is held by value.
class CEngineZOMA : public CIModule {
public:
    static constexpr int kParts = zoma::kNumParts;
    static constexpr int kVoices = zoma::kNumVoices;
    static constexpr int kMatrixSlots = 104;
    static constexpr int kWaveguideLength = 8192;
    static constexpr int kWaveguideInputLength = 256;
    static constexpr int kMistraImageSize = 200000;
    static constexpr int kIdleState = 101; // iVSVoiceMuteCounter of a reset slot

    // Main thread.
    CEngineZOMA();
    ~CEngineZOMA() override;

    // --- lifecycle (main thread)
    void init();
    void initState(int part);
    void initMEG(int part);
    void setAllImmediate();
    void setVoiceDecay(int part, float factor);
    // After SAMPLERATE and MODRATE changed. Rebuilds the tables here; the per-voice
    // filters are re-rated by the render thread at its next block boundary.
    void updateSamplerate();
    void newInstrument();
    bool setUITimbralMode(unsigned mode);
    int getUITimbralMode() const;
    // Main or MIDI thread.
    void panic();
    // MIDI thread: a raw message for the four FM engines' own MIDI handling (data 2 is used only
    // for key pressure and controllers).
    void midiDecodeStatus(unsigned char status, unsigned char data1, unsigned char data2);

    // --- what the engine object calls
    // Main thread, once from the CEngine constructor.
    void setEngine(CEngine* engine);
    // Render thread, once per block unless audio is muted.
    void modtick() override;
    // Main thread: makes the other bank the sounding one and resets it.
    void seamlessSwitch();
    // Render thread, every 4th sample after the clock.
    void GetNextEvent(unsigned int tick);
    // Render thread: renders the active voices, the parts' effect chains and the sum of the
    // four parts into out (in may be null).
    void process(float** in, float** out);

    // --- voice block render, module routing and the voice modules (src/engine/voice/)
    // Render thread: the control tick, every sounding voice slot through its modules into the part
    // busses, the part stages and the sum of the four parts into out (in may be null).
    void processZOMA(float** in, float** out);
    // Main thread: recomputes the module-off word (cMUTEMODUL) of the edited part from its routing.
    void _ProcessModules();
    // Main thread: the routing walk from one module; clears in m_iRoutingWord the bit of every
    // module that the module listens to, and walks on from there.
    void _ProcessModule(unsigned part, unsigned module, unsigned depth);
    // Any thread: whether the ADSR with modulation-source number adsr (5..8) of a part is used.
    bool _isActiveADSR(int part, int adsr);
    // Main thread (development aid): prints the routing of the edited part.
    void CheckModules();
    // Render thread: one sample of one module of one voice slot. The block render runs the same
    // code, interleaved over the voices of a part.
    void _OSC1(int slot);
    void _OSC2(int slot);
    void _OSC3(int slot);
    void _WTOSC1(int slot);
    void _WTOSC2(int slot);
    void _MULTIOSC(int slot);
    void _TR808(int slot);
    void _RM(int slot);
    void _NOISE(int slot);
    void _MIX(int slot);
    void _WGZoma3(int slot);
    void _TERRAIN(int slot);
    void _EXTINP(int slot);
    void _ENVELOPES(int slot);
    void _GLYPHO(int slot, int j);
    void _TOLLA(int slot, int j);
    void _DX7(int slot, int j);
    void _SHAPER(int slot);
    void _FILTER1(int slot);
    void _FILTER2(int slot);
    void _FORMANT(int slot);
    void _AMP(int slot, int n);
    // Render thread, control rate: the two table levels and the crossfade of one spectral partial.
    void _OSC808_OneOsc(int part, sVoiceII* voice, int partial, float b, float c);
    // Main thread: the spectra of the edited part for the spectrum editor, and their rebuild.
    float* getSpectrumData(int which);
    void updateSpectrum(int which);
    void updateAFSTableA();
    void updateAFSTableB();
    // Spectrum tap of the edited part. The render thread never writes the display's buffer: it
    // fills whole 1024-point frames into m_SpectrumFrames; the display (main thread) switches the
    // tap on and copies the newest frame into its own buffer with copySpectrum.
    void setSpectrumTap(bool on) { m_bSpectrumTap.store(on, std::memory_order_relaxed); }
    bool copySpectrum(float* target1024);

    struct SpectrumFrame {
        float value[1024];
    };
    zoma::SpscRing<SpectrumFrame, 4> m_SpectrumFrames;
    std::atomic<bool> m_bSpectrumTap{false};
    // Scope points written since the sweep was complete but OSC1 had not wrapped yet.
    int32_t m_iScopeWaitPoints = 0;
    // The module-off word being built by _ProcessModules (main thread), stored in one write.
    uint32_t m_iRoutingWord = 0;
    // Render the voices of a part side by side when their modules allow it (the default); off,
    // every voice takes the one-voice path (tests compare the two).
    zoma::Relaxed<bool> m_bVoiceLanes = true;

    // --- control tick and voice preparation (src/engine/control/). Render thread unless noted.
    // One control tick: smoothing, voice preparation and matrix, part LFOs, voice LFOs and
    // envelopes, increments and coefficients, ramps, step 8, sound-model inputs, the probe.
    void _modtick();
    // The smoothing pass of timbre slot `timbre` (0 or 1) into part timbre + rrprog.
    void _InterpolateControls(int timbre);
    // The slots the per-voice steps of one tick visit, in slot order: slot[first..count - 1],
    // those isTickActive finds when scanned. slot[0] is always slot 0, which voice preparation
    // takes even when idle (first is then 1). The tick scans once for all its passes instead of
    // once per pass (over every slot, most of them idle); a pass called on its own scans itself.
    struct TickSlots {
        int first = 0;
        int count = 0;
        uint8_t slot[kVoices];
    };
    void scanTickSlots(TickSlots& slots) const;
    // Voice preparation: part values, variation, glide, key follow, then the matrix. It runs on
    // slot[0..count - 1]; afterwards `slots` takes slot 0 in when it became active.
    void _Modulation1CPP();
    void _Modulation1CPP(TickSlots& slots, zoma::control::LazyPartViews& views);
    // Pitches to phase increments, filter and formant settings to coefficient targets, and
    // right after each voice's targets its per-sample ramps for the next block (step 7).
    void _Modulation3CPP();
    void _Modulation3CPP(const TickSlots& slots, zoma::control::LazyPartViews& views);
    // Step 7 runs inside _Modulation3CPP's voice loop (control/VoicePasses.h): nothing left here.
    void _Modulation4CPP();
    // Step 8 of the tick, per active voice: multi-segment envelope segments, then
    // _ModulationTerrainSample, then the random-LFO direction check.
    void _Modulation5CPP();
    void _Modulation5CPP(const TickSlots& slots);
    // The terrain filter update and the sample-oscillator modulation ramps of one voice.
    void _ModulationTerrainSample(int slot);
    // Whether _ModulationTerrainSample, or _RandomLFOCheck, has anything to do for the voices of
    // part `part` (0..kParts - 1): most patches play neither the terrain filter nor a sample
    // oscillator that follows a source nor a random walk, and step 8 then leaves their voices be.
    bool terrainSampleWork(int part) const;
    bool randomWalkWork(int part) const;
    // Modulation source `source` of voice slot `voice` (0 for unknown sources and slots).
    float getModSource(int voice, int source);
    // modSourceProbe[0..46] from the followed voice m_iLastVoice (main thread: loadRelaxed).
    void probeModSources();
    // Whether a slot takes part in the per-voice steps: not idle (101..199), or followed.
    bool isTickActive(int slot) const {
        const int32_t state = iVSVoiceMuteCounter[slot];
        return state < 101 || state > 199 || slot == m_iLastVoice;
    }
    // The slot whose modulated rates the part LFOs of `part` follow: the first sounding or
    // releasing slot of the part walking back from m_iLastVoice; -1 when the part has none.
    int partLFORateSlot(int part) const;

    // --- envelopes and LFOs of the control tick (src/engine/modulation/). Render thread.
    // Step 4: the part LFOs of all four parts, and the ADSRs they restart or release.
    void _GlobalLFO();
    void _GlobalLFO(const TickSlots& slots);
    // Step 5: per active voice the per-voice LFOs, the ADSRs, the multi-segment curve step and
    // the product sources.
    void _Modulation2CPP();
    void _Modulation2CPP(const TickSlots& slots);
    // Step 8, per active voice: first the multi-segment envelopes' segment logic (_ModulationMEG),
    // last the random-LFO direction check (_RandomLFOCheck).
    void _ModulationMEG(int slot);
    // The same for every active voice, in slot order.
    void _ModulationMEGPass();
    void _ModulationMEGPass(const TickSlots& slots);
    void _RandomLFOCheck(int slot);
    // Main thread (envelope editor): level, segment and progress of envelope 0..3 of a voice.
    int getMEGValue(int envelope, int voice, float* value, int* segment, float* progress);

    // --- the fixed matrix destinations (CModMatrix::MXInitDestinations) and initPreset
    void initMatrixDestinations();
    void initPreset();

    // --- default patch and arpeggio files (src/preset/). Main thread; they work on the edited part.
    // The whole default patch (initPreset's body), then the defaults module by module (the
    // instrument readers use some of them for what an older record lacks).
    void applyDefaultPatch();
    void initCommon();
    void initOSC1();
    void initOSC2();
    void initOSC3();
    void initWT1();
    void initWT2();
    void initMULTIOSC();
    void initMIX();
    void initSHAPER();
    void initWG();
    void initFILTER1();
    void initFILTER2();
    void initFORMANT();
    void initAMP();
    void initTERRAIN();
    void initGLYPHO();
    void initTOLLA();
    void initMISTRA();
    void initLFO1();
    void initLFO2();
    void initLFO3();
    void initLFO4();
    void initADSR1();
    void initADSR2();
    void initADSR3();
    void initADSR4();
    // The multi-segment envelopes' default shapes; MEG 1's is also what a damaged record gets.
    void initMEG1Shape();
    void initMEG2();
    void initMEG3();
    void initMEG4();
    // "ARP " and the edited part's "ARPG" chunk. loadArpeggio reads from the stream, or with none
    // from the arpeggio that came with the instrument; it keeps "Arp" and "Arp Trigger" and
    // changes nothing when the stream does not start with "ARP ".
    bool loadArpeggio(CUFile* stream, int version);
    int saveArpeggio(CUFile* stream);

    // --- instrument record and synthesis chunk (src/preset/). Main thread. Writing reads the parts
    // as they are; reading parses the whole record aside first and changes nothing when it is
    // damaged. Neither changes currentTimbre.
    using CIModule::load;
    // "ZOMA", layer A, the globals, layer B, from the sounding bank; returns 1.
    int save(CUFile* stream) override;
    // A whole instrument into the idle bank, which then becomes the sounding one; false (nothing
    // changed) for a wrong tag or a record that does not read cleanly.
    bool load(CUFile* stream, int outerVersion);
    // The edited part's synthesis chunk (the first argument has no effect); returns 1.
    int saveZOMA(int, CUFile* stream);
    // One synthesis chunk into the edited part; false when it is not "SYNT" or damaged.
    bool loadZOMA(int, CUFile* stream, int outerVersion);
    // The synthesis chunk of any part.
    int saveSynthChunk(int part, CUFile* stream);
    // The record's first layer into timbre A or B of the sounding bank (globals and layer B unread).
    bool loadTimbreA(CUFile* stream, int outerVersion);
    bool loadTimbreB(CUFile* stream, int outerVersion);
    // Layer `which` (0 A, 1 B) of a record into the edited part; 1 when pasted, 0 when the record is
    // damaged, non-zero with nothing changed when it is not "ZOMA".
    int pasteLayer(int which, CUFile* stream, int outerVersion);
    // The voice engine that records are read into before they are taken (main thread; made at the
    // first load and kept, so a load costs no construction).
    std::unique_ptr<CEngineZOMA> m_pRecordScratch;

    // --- voice start, release and performance controls. Render thread: the engine's note entry
    // applies them at block boundaries (the plugin from its render call).
    void noteChannelOn(int timbre, int channel, int slot, int key, int velocity, bool legato);
    void noteChannelOff(int slot, int key, int velocity);
    bool isReusable(int slot) const { return slot >= 0 && slot < kVoices; }
    void _setOSC1Spread(int slot);
    bool _restartADSRFromLFO(int part, int adsr) const;
    void setPedal(bool down);
    void _MIDIPartSustainOff();
    void setController(int channel, int controller, float value, bool immediate);
    void setChannelAftertouch(int channel, float value);
    void setPolyAftertouch(int key, float value);
    void setPitchbendFromMIDI(int channel, float bend);
    void setPitchbend(int timbre, int channel, float semitones);
    void setPitchbendMod(int timbre, int channel, float bend);
    void setPitchbend(int channel, float semitones);
    // Main thread, after an instrument load: whether it sounds without an envelope closing it.
    bool checkForAutoStartInstrument();

    // --- parameter table: owner-0 ids of the edited part (CEngineZOMA_params.cpp). Main, MIDI or
    // host thread. Cooked part fields and patch fields are stored with zoma::storeRelaxed; the
    // render thread reads them with zoma::loadRelaxed (engine/params/RelaxedAccess.h).
    int setValue(int id, float value) override;
    float getValue(int id) override;
    void setDefault(int id) override;
    int incrValue(int id) override;
    int setMXValue(int id, float amount, unsigned source, unsigned destination);
    int updateParameter(int id);
    int setSelectionValue(int id, int n);
    int getSelectionValue(int id);
    int getSelectionDialog(int id);
    // --- value texts of the owner-0 ids (engine/params/VoiceTexts.cpp), read from the rows of the
    // parameter table. Main thread: the text in sValueText, valid until the next call.
    const char* getValueText(int id) override;
    // Any thread (host threads too): the same text into the caller's buffer (size bytes, always
    // terminated). Arpeggiator ids still pass through the arpeggiator's own buffer.
    void getValueText(int id, char* out, std::size_t size);
    // --- labels and menus of the owner-0 ids (engine/params/VoiceLabels.cpp). Main thread.
    const char* getLabelText(int id) override;
    const char* getLabelTextLong(int id);
    int getMenu(int id);
    const char* getMenuTitle(int id);
    const char* _getDestinationText(int id);
    // Resets of voice state that parameter writes ask for; the render thread does them at its
    // next block (applyPendingVoiceResets), because it alone writes the voices mid-block.
    enum VoiceReset : uint32_t {
        kResetFilter1 = 1u << 0, // these three are per bank: shifted by 3 for bank 2
        kResetFilter2 = 1u << 1,
        kResetFormant = 1u << 2,
        kResetAdsrPhases = 1u << 6,
        kResetLfo1Phase = 1u << 7, // LFO n: kResetLfo1Phase << (n - 1)
        kClearWaveguide = 1u << 11,
        kRespreadOsc1 = 1u << 12,
    };
    // Any thread.
    void requestVoiceReset(uint32_t resets) {
        m_uPendingVoiceResets.fetch_or(resets, std::memory_order_release);
    }
    // Render thread, at the start of every block.
    void applyPendingVoiceResets();
    // Render thread: clear the filter 1, filter 2 or formant memories of both timbres of a bank.
    void _ResetFilter() { resetFilterMemories(rrprog, kResetFilter1); }
    void _ResetFilter2() { resetFilterMemories(rrprog, kResetFilter2); }
    void _ResetFF() { resetFilterMemories(rrprog, kResetFormant); }
    void resetFilterMemories(int bank, uint32_t which);
    // Main thread, after a parameter write: the edited part's module routing changed (its
    // module-off word is recomputed); the spectral oscillator's partial raster changed (its
    // additive tables A and B are rebuilt).
    void paramRoutingChanged();
    void paramSpectrumRasterChanged();
    // The edited part, 0..3.
    int editedPart() const { return (currentTimbre + rrprog) & 3; }
    std::atomic<uint32_t> m_uPendingVoiceResets{0};

    // --- text fields the preset readers fill
    char m_Name[34] = {};
    char m_SourceName[4 * 32] = {};

    // --- records
    sPart p[kParts];
    sPartII pii;
    sVoiceI vi[kVoices];
    sVoiceII vii[kVoices];
    sVoiceI global_vi[kParts];

    // --- per-voice DSP objects
    CTerrainFilter pTerrain[kVoices]; // held by value: re-rated in place, never re-allocated
    CBiQuad highpass[kVoices], lowpass[kVoices];
    FO_HPF hpfilter[kVoices], hpfilter2[kVoices];
    CWavetable wavetable[8]; // oscillator o of part p is o * 4 + p
    CAnalogAmp analogStage[kParts];
    chunkware_simple::SimpleLimit limiter[kVoices];
    chunkware_simple::SimpleLimit ampLimiter[2];
    chunkware_simple::SimpleLimit filter1Limiter[kVoices], filter2Limiter[kVoices];
    LadderVariationFilter ladder1[kVoices], ladder2[kVoices]; // held by value, see pTerrain

    // --- sound models (src/models/, behind the contract of models/SoundModel.h)
    // Each model's per-voice state (voices, work memory, modulation records, block rows) lives in
    // its bank, one voice per slot.
    glypho::Bank glyphoBank;
    tolla::Bank tollaBank;
    mistra::Bank mistraBank;
    fm::Bank fmBank;
    // The per-part settings, written by the parameter code (they move when that code does).
    glypho::Patch glypho_patch[kParts];
    CEngineDX7 dx7engine[kParts];
    tolla::Patch tolla_patch[kParts];
    mistra::Parameters mistra_parameter[kParts];
    uint8_t mistra_flash_storage[kParts][kMistraImageSize];
    // The parameter code captures the granular buffers through this name; it goes when that code
    // asks mistraBank.
    mistra::Voice (&mistra_voice)[kVoices] = mistraBank.voices();
    // Render thread, right after noteChannelOn started the slot: the models whose module is on in
    // the slot's part start their note.
    void startSoundModels(int slot);
    // Render thread, right after noteChannelOff: every model releases the slot's note (a model
    // that did not start one ignores it).
    void releaseSoundModels(int slot, int key, int velocity);

    CIPolyArpeggiator m_Arpeggiator[kParts];
    CIEffect m_Effects[kParts];

    // --- engine state
    zoma::Relaxed<int32_t> currentTimbre = 0;
    zoma::Relaxed<int32_t> timbralMode = 0;
    zoma::Relaxed<int32_t> timbralSplitPoint = 60;
    int32_t universeIdx = 0;
    zoma::Relaxed<int32_t> rrprog = 0;
    int32_t m_iNearestPoint = 0;
    int32_t m_iNewVoice = 0;
    int32_t m_iLastVoice = 0;
    zoma::Relaxed<int32_t> m_iMaxNumVoices = kVoices;
    int32_t polyNoteNumber = 0;
    float polyVariationValue[16] = {};
    zoma::Relaxed<float> cpu_load = 0.0f;
    float testvalue = 0.0f;
    bool testflag = false;

    // --- smoothed parameters, two per name (timbre slot A/B of the sounding bank)
    CParam m_pOSC1_FRQ_C[2], m_pOSC1_PM[2], m_pOSC1_FMA[2];
    CParam m_pOSC2_FRQ_C[2], m_pOSC2_PM[2], m_pOSC2_FMA[2];
    CParam m_pOSC3_FRQ_C[2], m_pOSC3_PM[2], m_pOSC3_FMA[2];
    CParam m_pWT1_FRQ_C[2], m_pWT1_PM[2], m_pWT1_FMA[2], m_pWT1_POS[2];
    CParam m_pWT2_FRQ_C[2], m_pWT2_PM[2], m_pWT2_FMA[2], m_pWT2_POS[2];
    CParam m_pMIX1_LEVEL[2], m_pMIX2_LEVEL[2], m_pMIX3_LEVEL[2], m_pMIX4_LEVEL[2], m_pMIX5_LEVEL[2];
    CParam m_pWG_LEVEL[2], m_pWG_CUTOFF[2], m_pWG_FEEDBACK[2], m_pWG_DRUM[2];
    CParam m_pWS_LEVEL[2];
    CParam m_pFLT_CUTOFF[2], m_pFLT_RESON[2], m_pFLT_DRIVE[2], m_pFLT_SHIFT[2];
    CParam m_pAMP_VOL[2], m_pAMP_PAN[2];
    CParam m_pFF1_FRQ[2], m_pFF1_RESON[2], m_pFF1_LEVEL[2];
    CParam m_pFF2_FRQ[2], m_pFF2_RESON[2], m_pFF2_LEVEL[2];
    CParam m_pFF3_FRQ[2], m_pFF3_RESON[2], m_pFF3_LEVEL[2];
    CParam m_pFF_DEPTH[2];
    CParam m_pFLT2_CUTOFF[2], m_pFLT2_RESON[2], m_pFLT2_DRIVE[2], m_pFLT2_SHIFT[2];
    CParam m_pTERRAIN_CUT[2], m_pTERRAIN_RESON[2], m_pTERRAIN_MORPH[2];
    // (the 50 names above, in this order, form one contiguous run: smoothedRun())
    CParam m_pMX_AMOUNT[2][kMatrixSlots];
    CParam m_pMODWHEEL[2], m_pOSC808_PM2[2], m_pWG_DETUNE[2], m_pCROSSFADE[2], m_pOSC808_MORPH[2],
        m_pAMP_OVERDRIVE[2], m_pOSC808_PM[2], m_pOSC808_DETUNE[2];
    CParam m_pBREATH, m_pEXPRESSION;
    CParam m_pAFTERTOUCH[kVoices];
    CParam m_pPITCHBEND[32], m_pPITCHBENDMOD[32];
    CParam m_pCC74[kVoices];
    // Render thread: per slot, whether its pressure and CC 74 rest (their last smoothing step
    // changed nothing, so the next one would not either); the control tick leaves such slots out.
    // Whatever moves a target or a current value, or rewrites the slot's record, clears it.
    bool m_bPressureAtRest[kVoices] = {};
    void wakePressure(int slot) { m_bPressureAtRest[slot] = false; }
    void wakeAllPressures() {
        for (bool& rest : m_bPressureAtRest) rest = false;
    }

    // Every smoothed parameter above, in declaration order. They share one jump flag
    // (m_bAnyJump), so the control tick looks at their own flags only when a jump is pending.
    template <typename F> void forEachParam(F&& f) {
        for (int t = 0; t < 2; ++t) {
            for (int k = 0; k < kSmoothedRunLength; ++k) f(smoothedRun(t, k));
            for (CParam& param : m_pMX_AMOUNT[t]) f(param);
            for (CParam* param :
                 {&m_pMODWHEEL[t], &m_pOSC808_PM2[t], &m_pWG_DETUNE[t], &m_pCROSSFADE[t], &m_pOSC808_MORPH[t],
                  &m_pAMP_OVERDRIVE[t], &m_pOSC808_PM[t], &m_pOSC808_DETUNE[t]})
                f(*param);
        }
        f(m_pBREATH);
        f(m_pEXPRESSION);
        for (CParam& param : m_pAFTERTOUCH) f(param);
        for (int c = 0; c < 32; ++c) {
            f(m_pPITCHBEND[c]);
            f(m_pPITCHBENDMOD[c]);
        }
        for (CParam& param : m_pCC74) f(param);
    }
    // Raised by every jump of the parameters above; taken by the control tick.
    std::atomic<bool> m_bAnyJump{false};

    static constexpr int kSmoothedRunLength = 50;
    // The contiguous run of 50 smoothed names for timbre slot t (0 or 1), in declaration order.
    CParam& smoothedRun(int t, int k) { return (&m_pOSC1_FRQ_C[0])[k * 2 + t]; }

    CVCM vcm[kParts];

    // --- control-tick bookkeeping
    uint32_t iModTicks = 0;
    float fModDelta = 1.0f / 32.0f;
    float fModTimeIncr = 0.0f;
    float m_fTimeMultiplier = 1.0f;
    float m_fLFOMultiplier = 0.0f;
    zoma::mod::ModulationMemo m_ModulationMemo;     // envelope and LFO laws while their inputs rest
    zoma::control::IncrementCache m_IncrementCache; // phase increments while their pitches rest
    // Working memory of the block-wise lane render (VoiceLaneBlockBody.h). Render thread.
    alignas(64) unsigned char m_LaneBlockScratch[80 * 1024];
    // The straight stretch of each part's filter saturation curve: pairs first..last of table
    // hold the same line, which the lane render's filters compute without reading the table.
    // Render thread.
    struct CurveLine {
        const float* table = nullptr;
        int32_t first = 0, last = -1;
    };
    static_assert((kParts & (kParts - 1)) == 0);
    CurveLine m_FilterCurveLine[kParts];
    // Each voice slot's plan of filter 1 and 2 in the lane render, with its inputs. Render thread.
    zoma::voice::FilterPlanMemo m_FilterPlanMemo[2][kVoices];

    // --- per voice slot
    int32_t iVSVoiceMuteCounter[kVoices] = {};
    uint32_t iRandomValue[kVoices] = {}, iRandomValue1[kVoices] = {}, iRandomValue2[kVoices] = {},
             iRandomValue3[kVoices] = {};
    float fPinkBuf1[kVoices] = {}, fPinkBuf2[kVoices] = {}, fPinkBuf3[kVoices] = {}, fPinkBuf4[kVoices] = {},
          fPinkBuf5[kVoices] = {}, fPinkBuf6[kVoices] = {};

    // --- part busses
    float faLROut[kParts][2][32] = {};
    float fLeftOut = 0.0f, fRightOut = 0.0f, fLeftOutFX = 0.0f, fRightOutFX = 0.0f;

    // --- waveguide memory
    float WG1DelayLine[kVoices][kWaveguideLength];
    float WG2DelayLine[kVoices][kWaveguideLength];
    float WG3DelayLine[kVoices][kWaveguideLength];
    float WGInputDelay[kVoices][kWaveguideInputLength];

    // --- oversampling filters
    CIIRFilter iir4xShaperIn[kVoices], iir4xShaperOut[kVoices], iir4xRMIn1[kVoices], iir4xRMIn2[kVoices],
        iir4xRMOut[kVoices];

    bool sustainPedal = false;
    bool m_bKeyAlt[kParts] = {};
    CModMatrix mmx;
    float rawprogram[4096] = {};
    float fK_EPSILON = 1e-12f;
    float masterVolume = 1.0f, masterMute = 1.0f;
    int64_t randomValue = 0;
    float masterConcertPitchDeviation = 0.0f;
    float mpePitchbendrange = 48.0f;
    CEngine* m_pEngine = nullptr;
    char sLabelText[64] = {};
    float buffer_left[128] = {}, buffer_right[128] = {};

    // --- module scope
    bool oscSync = false;
    int32_t oscXSamples = 100;
    float oscXTime = 0.0f, oscSampletick = 0.0f;
    int32_t oscSampletickInt = 0;
    float oscXDelta = 0.0f;
    bool nextBucket = false;
    float fractionalBucket = 0.0f;
    int32_t totalRetraceTicks = 0, moduleOutBufferTick = 0, moduleOutTick = 0, readBufferNo = 1;
    float moduleOutBuffer[2][zoma::kNumOutputSlots][512] = {};
    float moduleOutBucket[zoma::kNumOutputSlots] = {};

    static constexpr int kProbeSources = 47;
    float modSourceProbe[kProbeSources] = {};

    // --- spectrum tap
    float* fftBuffer = nullptr;
    float inpBuffer[1024] = {};
    int32_t fftBufferIndex = 0;

    // Raw parameter values of every part, indexed by part and by id & 0x3fff (hides the base table).
    float iparam[kParts][kParamCount] = {};
    float outputBuffer[2][32] = {};

    // --- hand-overs
    // Per-engine generator: the render path never calls rand().
    zoma::Random m_Random;
    // Set by updateSamplerate, applied by the render thread at a block boundary.
    std::atomic<bool> m_bRatePending{false};
    // Render thread: re-rates the per-voice filters when a new rate is pending.
    void applyPendingRate();
    // Table hand-over (custom waves, additive tables, wavetables): the render thread advances the
    // epoch at each block (modtick); replaced tables are freed against it on the main thread.
    zoma::BlockEpoch m_TableEpoch;
    zoma::Retirer m_TableRetirer{m_TableEpoch};

private:
    void configureVoiceFilters(int slot);
};
