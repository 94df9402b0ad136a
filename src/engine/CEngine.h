#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/CEngineZOMA.h"
#include "engine/CIModule.h"
#include "engine/Relaxed.h"
#include "engine/dsp/CAnalogAmp.h"
#include "engine/io/CIWaveRecorder.h"
#include "engine/modules/CIMasterClock.h"
#include "engine/modules/CIScale.h"
#include "engine/modules/CKeyboard.h"
#include "platform/MainQueue.h"

class EngineViewController;
class MIDILearn;

// The one engine object of a running deliverable: the only entry through which the rest
// of the system renders audio, plays notes, sets and reads parameters and stores files.
// Every member is held by value, so rendering never allocates; the object is tens of
// megabytes and always lives on the heap (std::make_unique<CEngine>()).
class CEngine : public CIModule {
public:
    // Requests to the interface, raised from any thread and delivered by serviceMainThread.
    enum ViewRequest : unsigned {
        kRequestUpdateView = 1u << 0,
        kRequestNewPresetView = 1u << 1,
    };

    // Main thread.
    CEngine();
    ~CEngine() override;

    // --- render (the application's audio callback; the plugin calls the block steps itself)
    // Render thread: renders `frames` into out[0..1] from in[0..1] (in may be null).
    void processBuffer(float** in, float** out, int frames);
    // Render thread: first step of every render call.
    void setDSPTimer();
    // Render thread: one control tick, before every 32-frame block.
    void modtick() override;
    // Render thread: one block of 32 frames from the one-block-delayed input (may be null).
    void sampletick(float** in, float** out, unsigned frames);
    // Render thread: the end of every audible block: non-finite samples to 0, peak meters,
    // master analogue stage, recorder, peak decay.
    void finishBlock(float** out, unsigned frames);
    // Render thread: render load of the call that just ended.
    void sampleDSPTimer(int frames);

    // Any thread: 14 the left master peak, 15 the right one, anything else 0.
    float getPeak(unsigned short type) const;

    // --- main thread
    // Writes the recorder's buffered frames; 1 when an automatic recording just finished.
    int idle();
    // Any thread: asks the interface to redraw (the argument is not used).
    void notifyView(int);
    void updateView();
    void newPresetView();
    // Main thread, from the interface's timer: delivers the requests raised since the last call.
    void serviceMainThread();

    // --- parameters of the engine globals (owner 12)
    int setValue(int id, float value) override { return setValue(id, value, false); }
    int setValue(int id, float value, bool notify);
    float getValue(int id) override;
    void setDefault(int id) override;

    // --- content and names (main thread only)
    std::string recordFileName = "record";
    std::vector<std::string> instrumentsList;
    std::vector<std::string> presetsContent, presetsContentAll, presetsAllURLs, presetsFolderURLs,
        presetsFactoryURLs;
    std::string presetPrintName = "default", presetPrintNameB = "default B";
    int32_t presetCategory = 0;
    std::string presetName = "default", presetNameB = "default B";
    std::string presetFolder, presetFolderB;
    std::string browserFolder;
    std::string copyInstrumentString;
    int32_t copyLayerID = 0;
    std::string wavetablePath[2][2];
    std::vector<std::string> wavetablesList, wavetablesContentAll, cartridgesContentAll, cartridgesList,
        voicesList;

    // --- audio members
    CAnalogAmp analogStagePost;
    CKeyboard m_Keyboard[2];
    CIWaveRecorder m_AudioRecorder;
    CIMasterClock m_Clock;
    CEngineZOMA m_ZOMA;
    CIScale m_Scale;

    // --- render state
    uint64_t hostTime = 0;
    uint64_t startDSPTime = 0;
    zoma::Relaxed<float> cpu_load = 0.0f;
    zoma::Relaxed<bool> m_bMuteAudio = false;
    uint64_t m_iMastertick = 0;
    uint64_t m_iSamplePos = 0;
    uint64_t iModTicks = 0;
    zoma::Relaxed<float> peakMasterL = 0.0f, peakMasterR = 0.0f;
    float overheadSamples[2][32] = {};
    float overheadInput[2][32] = {};
    uint8_t byteData[524288] = {};

    // --- performance and note state
    bool m_bNoteIsOn[128] = {};
    int32_t m_LastNoteOn[128] = {};
    int32_t m_iNoteIndex = 2;
    bool m_bKeyHold = false;
    bool m_bKeyboardChanged = false;
    bool m_bSetSplitpoint = false;
    int32_t lastMIDIProgramChange = -1;

    // --- flags and values for the on-screen keyboard and the application shell
    bool m_bKeyQuantize = false, m_bKeyVelocity = false;
    uint32_t m_iKeyboardOffset[16] = {};
    uint32_t m_iKeyboardSize = 0;
    bool m_bInputRecording = false;
    float m_fSwing = 0.0f;
    bool m_BackgroundAudio = false, m_MIDIClockSync = false, m_ClockSync2Host = true;
    uint32_t m_RecordOptions = 0;

    // --- arpeggio objects
    std::vector<std::string> m_ArpList, recordingsContent;
    std::string m_sArpeggioName, m_sArpeggioNameB;
    int32_t m_iArpeggioNo = 0;
    uint32_t m_PopupObjectID = 0, m_PopupObjectSource = 0;

    // --- interface links
    EngineViewController* viewController = nullptr; // not owned
    char sValueText[kTextSize] = {};                // the globals' texts; hides the base buffer
    zoma::Relaxed<bool> m_bMIDINoteReceived = false, m_bMIDIControllerReceived = false;
    std::unique_ptr<MIDILearn> midiLearn;

    // Requests to the main thread: flags from any thread, drained by serviceMainThread.
    zoma::MainQueue mainQueue;
};
