#include "engine/CEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ParamId.h"
#include "core/Rates.h"
#include "engine/BlockRender.h"
#include "engine/EngineViewController.h"
#include "engine/MIDILearn.h"
#include "engine/params/EngineIds.h"
#include "platform/Clock.h"

namespace {
constexpr int kBlock = zoma::kBlockSize;
constexpr float kPeakDecay = 0.99f; // per block
} // namespace

CEngine::CEngine() {
    // Members are constructed in declaration order: analogue stage, keyboards, recorder,
    // clock, voice engine, scale.
    m_ZOMA.setEngine(this);
    m_iKeyboardOffset[0] = m_iKeyboardOffset[1] = 36;
    m_Keyboard[0].Init();
    m_Keyboard[1].Init();
    // Every global but the category (a stored number with no default) and hold (a performance
    // state that starts off).
    using namespace zoma::params;
    for (int global : {kGlobalSpare0, kGlobalKeyVelocity, kGlobalSpare2, kGlobalMetronome, kGlobalKeyQuantize,
                       kGlobalPitch, kGlobalFine})
        setDefault(global);
    midiLearn = std::make_unique<MIDILearn>(this);
    lastMIDIProgramChange = -1;
}

CEngine::~CEngine() = default;

void CEngine::setDSPTimer() {
    startDSPTime = zoma::monotonicNanos();
}

void CEngine::sampleDSPTimer(int frames) {
    if (frames <= 0) return;
    const double elapsed = static_cast<double>(zoma::monotonicNanos() - startDSPTime) * 1e-9;
    const float load = static_cast<float>(elapsed / (frames / static_cast<double>(SAMPLERATE)));
    cpu_load = load;
    m_ZOMA.cpu_load = load;
}

void CEngine::processBuffer(float** in, float** out, int frames) {
    setDSPTimer();
    zoma::renderInBlocks(in, out, frames, m_iSamplePos, overheadSamples, overheadInput,
                         [this](float** blockIn, float** blockOut) {
                             modtick();
                             sampletick(blockIn, blockOut, kBlock);
                         });
    sampleDSPTimer(frames);
}

void CEngine::modtick() {
    // A new rate first: re-rating the sound models' voices cuts their notes, so a note that starts
    // in this block must start after it, not be cut by it.
    m_ZOMA.applyPendingRate();
    // Notes and performance controls queued by the other threads take effect at block starts.
    applyNoteEvents();
    if (!m_bMuteAudio) m_ZOMA.modtick();
    const float tempo = m_Clock.m_fTempo;
    for (CIPolyArpeggiator& arp : m_ZOMA.m_Arpeggiator) arp.SetTempo(tempo);
    ++iModTicks;
}

void CEngine::sampletick(float** in, float** out, unsigned frames) {
    std::memset(out[0], 0, frames * sizeof(float));
    std::memset(out[1], 0, frames * sizeof(float));

    // All clock and arpeggiator ticks of the block run before its audio: one on every 4th value
    // of the sample counter the block covers.
    const uint64_t end = m_iMastertick + frames;
    for (uint64_t tick = (m_iMastertick + 3) & ~uint64_t{3}; tick < end; tick += 4) {
        m_iMastertick = tick;
        m_Clock.run(static_cast<unsigned long>(tick));
        m_ZOMA.GetNextEvent(static_cast<unsigned>(tick));
    }
    m_iMastertick = end;

    if (m_bMuteAudio) return;

    m_ZOMA.process(in, out);
    finishBlock(out, frames);
}

void CEngine::finishBlock(float** out, unsigned frames) {
    float peakL = peakMasterL, peakR = peakMasterR;
    // Silence (most blocks at rest) is finite and raises no peak: the walk below is left out.
    const bool silent = CAnalogAmp::silent(out[0], out[1], frames);
    for (unsigned i = 0; i < (silent ? 0u : frames); ++i) {
        if (!std::isfinite(out[0][i])) out[0][i] = 0.0f;
        if (!std::isfinite(out[1][i])) out[1][i] = 0.0f;
        // Signed comparison: negative samples never raise a peak.
        peakL = std::max(peakL, out[0][i]);
        peakR = std::max(peakR, out[1][i]);
    }

    analogStagePost.oversample = false;
    analogStagePost.processBlock(out, frames);

    m_AudioRecorder.putSamples(out[0], out[1], frames, m_Clock.getPPQPos(), false);

    peakMasterL = peakL * kPeakDecay;
    peakMasterR = peakR * kPeakDecay;
}

float CEngine::getPeak(unsigned short type) const {
    switch (type) {
    case 14:
        return peakMasterL;
    case 15:
        return peakMasterR;
    default:
        return 0.0f;
    }
}

int CEngine::idle() {
    m_AudioRecorder.writeSamples();
    if (m_AudioRecorder.m_bRecording && m_AudioRecorder.autoFinished) {
        m_AudioRecorder.stop();
        for (CIPolyArpeggiator& arp : m_ZOMA.m_Arpeggiator) arp.inAutoRecord = false;
        return 1;
    }
    return 0;
}

void CEngine::notifyView(int) {
    updateView();
}

void CEngine::updateView() {
    mainQueue.requestFlag(kRequestUpdateView);
}

void CEngine::newPresetView() {
    mainQueue.requestFlag(kRequestNewPresetView);
}

void CEngine::serviceMainThread() {
    const unsigned requests = mainQueue.takeFlags();
    mainQueue.drain([this](const zoma::MainMessage& message) { handleMainMessage(message); });
    // Tables replaced since the last visit are freed once the render thread has moved on.
    m_ZOMA.m_TableRetirer.collect();
    if (viewController == nullptr) return;
    if (requests & kRequestNewPresetView) viewController->newPresetView();
    if (requests & kRequestUpdateView) viewController->updateView();
}
