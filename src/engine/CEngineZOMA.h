#pragma once

#include <atomic>
#include <cstdint>

#include "effects/CIEffect.h"
#include "effects/SimpleLimit.h"
#include "engine/CIModule.h"
#include "engine/CModMatrix.h"
#include "engine/CParam.h"
#include "engine/CVCM.h"
#include "engine/Rates.h"
#include "engine/ZomaRecords.h"
#include "engine/dsp/CAnalogAmp.h"
#include "engine/dsp/CWavetable.h"
#include "engine/dsp/Filters.h"
#include "engine/modules/CIPolyArpeggiator.h"
#include "models/fm/CEngineDX7.h"
#include "models/glypho/Voice.h"
#include "models/mistra/Voice.h"
#include "models/tolla/Voice.h"
#include "platform/Random.h"

class CEngine;

// The voice engine: four parts (two banks of timbre A and B), 128 voice slots, one
// instance of every per-voice DSP object and sound-model voice per slot, and per part an
// FM engine, an arpeggiator and an effect chain. Everything is held by value.
class CEngineZOMA : public CIModule {
public:
    static constexpr int kParts = zoma::kNumParts;
    static constexpr int kVoices = zoma::kNumVoices;
    static constexpr int kMatrixSlots = 104;
    static constexpr int kGlyphoBufferSize = 16384;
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

    // --- default patch: stand-ins until the default patch and the matrix are built
    void initMatrixDestinations();
    void initPreset();

    // --- voice release: stand-ins until voice start and release are built
    void noteChannelOff(int slot, int velocity, int flags);
    void setChannelAftertouch(int slot, float value);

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

    // --- sound-model state
    glypho::Voice glypho_voice[kVoices];
    uint8_t glypho_buffer[kVoices][kGlyphoBufferSize];
    int16_t glypho_output[kVoices][32][2];
    glypho::Modulations glypho_modulations[kVoices];
    glypho::Patch glypho_patch[kParts];
    CEngineDX7 dx7engine[kParts];
    tolla::Voice tolla_voice[kVoices];
    float tolla_input[kVoices][32], tolla_output[kVoices][32], tolla_aux[kVoices][32];
    tolla::Modulations tolla_modulations[kVoices];
    tolla::Patch tolla_patch[kParts];
    mistra::Voice mistra_voice[kVoices];
    mistra::Parameters mistra_parameter[kParts];
    float mistra_in_l[kVoices][32], mistra_in_r[kVoices][32];
    float mistra_out_l[kVoices][32], mistra_out_r[kVoices][32];
    uint8_t mistra_flash_storage[kParts][kMistraImageSize];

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

    float modSourceProbe[47] = {};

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

private:
    void configureVoiceFilters(int slot);
};
