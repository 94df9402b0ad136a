#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/CEngineZOMA.h"
#include "core/CIModule.h"
#include "engine/NoteEvents.h"
#include "core/Relaxed.h"
#include "engine/dsp/CAnalogAmp.h"
#include "engine/io/CIWaveRecorder.h"
#include "engine/modules/CIMasterClock.h"
#include "engine/modules/CIScale.h"
#include "engine/modules/CKeyboard.h"
#include "platform/MainQueue.h"
#include "platform/MpscQueue.h"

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

    // --- state file "last.state" in the Documents folder (main thread; CEngine_state.cpp)
    // saveState writes it (temporary file and rename), then has MIDI learn save its table;
    // false when the state file could not be written. loadState restores it at start-up.
    bool saveState();
    void loadState();
    static std::string stateFilePath();
    // The state file's body (virtual slots): save writes it and closes the stream, returning
    // whether the file was written; load reads it (false without "STAT"; a damaged record changes
    // neither names nor sound).
    using CIModule::load;
    int save(CUFile* stream) override;
    int load(CUFile* stream) override;

    // --- instruments, preset blob, layers and arpeggios (main thread; CEngine_files.cpp). Paths are
    // file paths; names and folders are checked so that none leads out of "instruments".
    static std::filesystem::path instrumentsFolder();
    // A whole instrument (or, while layer B is edited and it is not an import, only layer B). False,
    // with the sound and the names as they were, when the file does not open or does not read.
    bool loadInstrumentFromURL(const std::string& path, bool imported);
    bool _loadInstrument(const std::string& name);
    bool loadInstrument(const std::string& name);
    bool loadInstrumentFromURL4TimbreA(const std::string& path);
    bool loadInstrumentFromURL4TimbreB(const std::string& path);
    // Saves into the current folder or into `folder`; false (names kept) when nothing was written.
    bool saveInstrument(const std::string& name, bool);
    bool saveInstrument(const std::string& folder, const std::string& name, bool);
    // Saves as folder + name, then removes the old file when this is a rename or a move; refuses an
    // existing target. True when the instrument was moved.
    bool moveInstrument(const std::string& folder, const std::string& name, bool);
    bool removeFileFromURL(const std::string& path);
    std::string copyLayer();
    bool pasteLayer();
    // The blob hosts store: int32 308 and the record. Empty when the record does not fit byteData.
    std::vector<uint8_t> savePresetToNSData();
    bool loadPresetFromNSData(const std::vector<uint8_t>& blob, const std::string& name);
    int importLegacyBank(const std::string& path);
    // --- importers of older and foreign files (main thread; defined in src/preset/). Each reads a
    // whole file image into the edited part in place and changes nothing when it does not read.
    // A desktop plug-in preset ("CcnK"); false when older than version 30 or cut short.
    bool importDesktopPreset(const std::vector<uint8_t>& file);
    // The sibling product's instrument file: small, and laid out as one of them.
    static bool isSiblingPreset(const std::vector<uint8_t>& file);
    bool importSiblingPreset(const std::vector<uint8_t>& file);
    // One legacy program record of a bank; false when the record is cut short.
    bool importLegacyProgram(CUFile& stream, int index);
    // A name from a legacy file as one safe file or folder name (fallback when nothing is left).
    static std::string legacyFileName(const char* bytes, std::size_t n, const std::string& fallback);
    void loadArpeggio(int index, const std::string& name);
    void saveArpeggio(const std::string& name);
    void removeArpeggio(const std::string& name);
    void duplicateArpeggio(const std::string& name);
    const std::vector<std::string>& getArpList();

    // --- parameter dispatch: routes every id by its owner bits (main, MIDI and host threads)
    int setValue(int id, float value) override { return setValue(id, value, false); }
    int setValue(int id, float value, bool notify);
    float getValue(int id) override;
    // The text into the caller's buffer (size bytes, always terminated); returns out. Any thread
    // for the scale, the clock, the swing and the globals; the voice engine and the effect chain
    // still format into their own buffer first (main thread).
    const char* getValueText(int id, char* out, std::size_t size);
    // Main thread: the text in the owner's buffer (the engine's own for the swing and the globals).
    const char* getValueText(int id) override;
    const char* getLabelText(int id) override;
    // Long label, menu number (-1 for owners without menus) and menu title (main thread).
    const char* getLabelTextLong(int id);
    int getMenu(int id);
    const char* getMenuTitle(int id);
    void setDefault(int id) override;
    int incrValue(int id) override;
    int setSelectionValue(int id, int item);
    int getSelectionValue(int id);
    int getSelectionDialog(int id);

    // --- note entry and voice allocation
    // Any thread (MIDI, main, host): queued for the render thread, applied at its next block.
    // noteOn returns the quantized key, computed here on the caller's side (0 for a bad key).
    int noteOn(int channel, int key, int velocity);
    void noteOff(int channel, int key, int velocity);
    void setPedal(bool down);
    void setPitchbendFromMIDI(int channel, float bend);
    void setPitchbend(int channel, float bend);
    void setController(int channel, int controller, float value, bool flag);
    void setChannelAftertouch(int channel, float value);
    void setPolyAftertouch(int key, float value);
    void allNotesOff(int timbre);
    void allRRNotesOff(int part);
    void panic();
    void setMaxVoices(int n);
    // Any thread: queues one prepared event; false when the queue is full (the event is dropped
    // and counted).
    bool postNoteEvent(const zoma::NoteEvent& event);
    // Any thread: posted to the main thread, which does the file and browser work.
    void selectMIDIProgram(int n);
    void selectMIDIBank(int n);
    // Any thread: a checked note event with the key quantized here, for postNoteEvent or
    // applyNoteEvent. A bad key or channel gives an event of type None.
    zoma::NoteEvent noteOnEvent(int channel, int key, int velocity) const;
    zoma::NoteEvent noteOffEvent(int channel, int key, int velocity) const;
    // Render thread (the plugin's host events): applies one event now. Returns the quantized key
    // of a note-on.
    int applyNoteEvent(const zoma::NoteEvent& event);
    // Render thread, at the start of every block: applies what the other threads queued. Also
    // for any single thread while no render runs.
    void applyNoteEvents();
    // Render thread: the arpeggiators' notes (quantized here).
    int arpNoteOn(int timbre, int channel, int key, int velocity);
    void arpNoteOff(int timbre, int, int key, int velocity);
    // Render thread: allocates and starts slots for a quantized key; the key, or 0 when a thinned
    // note found no slot.
    int _noteOn(int timbre, int channel, int key, int velocity);
    // Render thread: releases every slot holding key; -1 releases every slot.
    void _noteOff(int, int, int key, int velocity);
    void _noteOff(int key, int velocity) { _noteOff(0, 0, key, velocity); }
    // Any thread: whether key is pressed on channel (-1: any channel) of either keyboard.
    bool isNoteOn(int channel, int key) const;
    // Any thread.
    unsigned short getNoteFromScaled(unsigned short key) const;
    std::pair<float, float> getLiveKeyboardRange() const;
    // Main thread: what a MIDI program change does once it reached the main thread; the index
    // into presetsAllURLs of the file for program n (-1 when there is none).
    void applyMIDIProgram(int n);
    int findMIDIProgram(int n) const;
    // Main thread: loads the instrument a MIDI program change chose. The file operations install
    // their loader here (loadInstrumentFromURL(url, false)); while it is empty a program change
    // only selects.
    std::function<void(const std::string& url)> loadMIDIProgramInstrument;
    // Main thread: messages posted to mainQueue (program and bank change).
    void handleMainMessage(const zoma::MainMessage& message);
    enum MainMessageType : int { kMessageMIDIProgram = 1, kMessageMIDIBank = 2 };
    // Any thread: note events refused because the queue was full, since construction.
    uint32_t droppedNoteEvents() const { return m_iDroppedNoteEvents.load(std::memory_order_relaxed); }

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
    zoma::Relaxed<bool> m_bKeyHold = false;         // set by the globals, read at note entry
    zoma::Relaxed<bool> m_bKeyboardChanged = false; // set at note entry, cleared by the display
    zoma::Relaxed<bool> m_bSetSplitpoint = false;   // set by the interface, cleared at note entry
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

    // Note entry: events from the playing threads to the render thread.
    zoma::MpscQueue<zoma::NoteEvent, zoma::kNoteEventCapacity> m_NoteEvents;
    std::atomic<uint32_t> m_iDroppedNoteEvents{0};

    // ===================================================================== content library
    // (CEngine_library.cpp) The container's folders, the factory content, the lists the browsers
    // and menus show, stepping, wavetable and cartridge loads, recordings and the arpeggio
    // objects. Main thread only. Paths are file paths; names from files or the interface are
    // joined below their folder and never lead out of it.

    // Every start: makes the folders, installs the factory content that is missing (the user's
    // changes stay) and rebuilds the instrument lists. On the first start (no "instruments"
    // folder before) the first instrument of the library is loaded.
    void initAfterFirstStart();
    void copyFactoryContent();
    // Whether the last initAfterFirstStart found no library yet.
    bool m_bFirstStart = false;
    // The factory content shipped beside the program ("<resources>/content": instruments,
    // arpeggios, cartridges, templates); empty when there is none. Tests set it.
    std::filesystem::path factoryContentFolder = defaultFactoryContentFolder();
    static std::filesystem::path defaultFactoryContentFolder();
    // The container's folder of that name ("instruments", "wavetables", ...).
    static std::filesystem::path libraryFolder(const char* name);

    bool createFolder(const std::string& name, const std::string& parent);
    bool createWavetableFolder(const std::string& name, const std::string& parent);
    bool createCartridgeFolder(const std::string& name, const std::string& parent);
    void newInstrument(const std::string& name, const std::string& folder);

    // Instrument lists. presetsAllURLs in scan order (each folder in library order),
    // presetsContentAll the names relative to "instruments" without extension, sorted without case.
    void loadAllPresets();
    void _loadAllPresets(const std::filesystem::path& folder, int depth);
    void _loadFolderPresets(const std::filesystem::path& folder);
    void _loadFactoryPresets();
    const std::vector<std::string>& loadInstruments(const std::string& folder);
    // The next (previous) instrument of the list that loads, wrapping; false when none loads.
    bool loadNextInstrument();
    bool loadPrevInstrument();

    // Wavetables. Slot 0 or 1 is the wavetable oscillator of the edited part.
    void loadAllWavetables();
    const std::vector<std::string>& loadWavetables(const std::string& folder);
    bool loadWavetable(unsigned short slot, const std::string& path);
    bool loadWavetableFromURL(unsigned short slot, const std::string& url);
    bool loadNextWavetable(unsigned short slot);
    bool loadPrevWavetable(unsigned short slot);

    // FM cartridges and programs of the edited part.
    void loadAllCartridges();
    const std::vector<std::string>& loadDX7Cartridges(const std::string& folder);
    void loadDX7();
    int loadDX7Cartridge(const char* name);
    int loadDX7FromURL(const std::string& url);
    void loadDX7Voice(int n);
    int loadNextDX7Slot();
    int loadPrevDX7Slot();
    const std::vector<std::string>& loadDX7Voices();
    const char* getCartridgeName();

    // Recordings ("recordings/<name>.wav").
    void loadRecordings();
    std::vector<std::string>& getRecordingList();
    bool recordingExists(const std::string& name);
    void removeRecording(const std::string& name);
    void saveRecord(const std::string& name);
    // The recorder commands of the menu bar: arm, disarm or finish a recording; whether one is
    // armed or running; stop a running one; the text the menu bar shows.
    void autoRecord();
    bool inAutoRecord();
    void recordStop();
    std::string getRecordingStatusText();

    // The object interface over the arpeggio files (object kind 0).
    const std::vector<std::string>* getObjectList();
    const char* getObjectIDName();
    void selectObject(unsigned int n);
    void nextObject();
    void prevObject();
    void saveObject(unsigned int n);
    void renameObject(const std::string& name);
    void copyObject(unsigned int n);
    void pasteObject(unsigned int);
    void clearObject(unsigned int);
    void newArpeggio();
    int getObjectNo();
    std::string getObjectName();

    // A random wavetable of the library into slot 0 or 1 of the edited part.
    bool setRandomWavetable(int slot);
    // The state of the library's random choices (main thread): set it to repeat a choice.
    uint64_t libraryRandomSeed = 0x853c49e6748fea9bULL;
    // The next random number of the library's choices.
    uint32_t libraryRandom();

    // --- random sound programs and the random instrument (CEngine_random.cpp; main thread). They
    // draw from libraryRandom, so a seed repeats them; parameters go through the voice engine's
    // setter. Each works on the edited part; the int arguments are not used.
    void setRandomGlypho(int);
    void setRandomTolla(int);
    void setRandomMistra(int);
    // A random program of a random library cartridge; false when none was read.
    bool setRandomFM7Program();
    // Silences every voice, then gives the edited part's FM engine a program bred from two random
    // programs of valid library cartridges; false (nothing else changed) after 19 failed tries.
    bool generateRandomFM7Program();
    // A new instrument from five random instruments of the library (more than 16 needed); in a
    // layered mode two random layers instead. False when nothing changed.
    bool randomizePreset();
    // The edited part assembled from five instrument streams in the other bank, which then sounds.
    // 0 when built; non-zero, with nothing changed, when a stream is not an instrument file or its
    // first layer does not read.
    int randomize(CUFile* s1, CUFile* s2, CUFile* s3, CUFile* s4, CUFile* s5);
    // ================================================================= end of content library

private:
    // Render thread: the note-entry steps behind the events.
    int applyNoteOn(int channel, int key, int q, int velocity, bool mpe);
    void applyNoteOff(int channel, int q, int velocity);
    void applyAllNotesOff(int timbre);
    void applyAllRRNotesOff(int part);
    void applyPanic();
    void applySetMaxVoices(int n);
    void routeNoteOn(int timbre, int channel, int q, int velocity);
    void releaseRule(int timbre, int channel, int q, int velocity);
    void releaseSlot(int slot, int key, int velocity);
    int unisonCount(int part) const;
    bool isMonoPart(int part) const;
    int monoSlotWidth() const;
    int voiceLimit() const;
    // Any thread: the effect of a global (its full id) with its value held to its row.
    void applyGlobal(int id, float value);
};
