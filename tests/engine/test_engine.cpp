// The engine object: construction, block render, meters, muting, load, redraw requests
// and sample-rate changes.

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "EngineFixture.h"
#include "core/ParamId.h"
#include "core/params/VoiceIds.h"
#include "engine/EngineViewController.h"
#include "engine/MIDILearn.h"

namespace {

// Id of a global parameter by index; the middle argument is 0 for the globals.
int globalId(int index) {
    return zoma::makeParamId(zoma::kOwnerGlobals, 0, index);
}

// Counts the two redraw callbacks, so tests can tell one delivery from several; the other
// overrides do nothing.
class CountingViewController : public EngineViewController {
public:
    void updateView() override { ++updates; }
    void newPresetView() override { ++newPresets; }
    bool activeMPE() override { return false; }
    void saveRecord() override {}
    int updates = 0;
    int newPresets = 0;
};

} // namespace

TEST_F(EngineTest, ConstructsWithItsDocumentedState) {
    CEngine& e = *engine;
    CEngineZOMA& z = e.m_ZOMA;
    // 101 marks an idle slot. The bank test further down uses 0 for a sounding voice and 40 for a
    // releasing one.
    for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot) ASSERT_EQ(z.iVSVoiceMuteCounter[slot], 101);
    EXPECT_EQ(z.m_iMaxNumVoices, 128);
    EXPECT_EQ(z.rrprog, 0);
    EXPECT_EQ(z.currentTimbre, 0);
    EXPECT_EQ(z.timbralSplitPoint, 60);
    EXPECT_EQ(z.m_pEngine, &e);
    for (int part = 0; part < CEngineZOMA::kParts; ++part) {
        EXPECT_EQ(z.m_Arpeggiator[part].m_pClock, &e.m_Clock);
        EXPECT_EQ(z.m_Arpeggiator[part].m_pEngine, &e);
        // Timbres alternate over the parts, so parts 0 and 2 share timbre 0 and parts 1 and 3
        // timbre 1.
        EXPECT_EQ(z.m_Arpeggiator[part].timbre, part % 2);
    }
    EXPECT_EQ(e.presetName, "default");
    EXPECT_EQ(e.presetNameB, "default B");
    EXPECT_EQ(e.presetPrintName, "default");
    EXPECT_EQ(e.recordFileName, "record");
    EXPECT_EQ(e.m_iKeyboardOffset[0], 36u);
    EXPECT_EQ(e.m_iKeyboardOffset[1], 36u);
    EXPECT_EQ(e.m_iNoteIndex, 2);
    EXPECT_EQ(e.lastMIDIProgramChange, -1);
    EXPECT_TRUE(e.m_ClockSync2Host);
    EXPECT_FALSE(e.m_MIDIClockSync);
    ASSERT_NE(e.midiLearn, nullptr);
    EXPECT_EQ(e.midiLearn->m_pEngine, &e);
    EXPECT_FLOAT_EQ(e.m_Clock.m_fTempo, 120.0f);

    // The globals defaulted at construction; global 5 is not defaulted.
    const std::pair<int, float> defaults[] = {{0, 0.0f}, {1, 0.0f}, {2, 1.0f}, {3, 0.5f},
                                              {4, 1.0f}, {5, 0.0f}, {6, 0.5f}, {7, 0.5f}};
    for (auto [index, value] : defaults)
        EXPECT_FLOAT_EQ(e.getValue(globalId(index)), value) << "global " << index;
}

TEST_F(EngineTest, RendersSilenceInBlocks) {
    auto [left, right] = render(4096, {512});
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(left[i], 0.0f);
        ASSERT_EQ(right[i], 0.0f);
    }
    EXPECT_EQ(engine->m_iSamplePos, 4096u);
    // One modulation tick per 32-frame block gives 128, while the master tick counts rendered
    // frames.
    EXPECT_EQ(engine->iModTicks, 4096u / 32);
    EXPECT_EQ(engine->m_iMastertick, 4096u);
}

TEST_F(EngineTest, OutputDoesNotDependOnHowTheCallsAreSplit) {
    std::vector<float> input(4096);
    for (size_t i = 0; i < input.size(); ++i) input[i] = std::sin(0.01f * i);
    const auto reference = render(4096, {4096}, &input);
    // Kept from the first engine, because the loop replaces it.
    const uint64_t ticks = engine->m_iMastertick;

    for (const std::vector<int>& calls : std::vector<std::vector<int>>{
             {1}, {5}, {16}, {31}, {32}, {100}, {512}, {1, 5, 16, 31, 32, 100, 512}}) {
        // A new engine for each pattern: sample position, clock and carried frames would otherwise
        // run on from the previous render.
        engine = std::make_unique<CEngine>();
        const auto got = render(4096, calls, &input);
        // Exact equality is possible because the engine computes in 32-frame blocks however the
        // calls fall, so the arithmetic is the same.
        EXPECT_EQ(got.first, reference.first) << "calls of " << calls.front();
        EXPECT_EQ(got.second, reference.second) << "calls of " << calls.front();
        EXPECT_EQ(engine->m_iSamplePos, 4096u);
        // A partial last block is rendered ahead, so the clock may be up to one block further.
        EXPECT_GE(engine->m_iMastertick, ticks);
        EXPECT_LT(engine->m_iMastertick, ticks + 32);
    }
}

TEST_F(EngineTest, FortyFrameCallsCarryTheSecondBlock) {
    // 40 frames need two blocks; the second is rendered whole and its last 24 frames wait for the
    // next call.
    render(40, {40});
    EXPECT_EQ(engine->m_iSamplePos, 40u);
    EXPECT_EQ(engine->m_iMastertick, 64u); // one block into the output, one rendered ahead
    render(24, {24});
    EXPECT_EQ(engine->m_iSamplePos, 64u);
    EXPECT_EQ(engine->m_iMastertick, 64u); // the 24 frames came from the carried block
}

TEST_F(EngineTest, FinishedBlockReplacesNonFiniteSamplesAndMetersSignedPeaks) {
    float left[32], right[32];
    for (int i = 0; i < 32; ++i) {
        left[i] = 0.25f;
        right[i] = -0.9f; // all negative: must not raise the right peak
    }
    left[3] = std::numeric_limits<float>::quiet_NaN();
    left[4] = 0.75f;
    right[5] = std::numeric_limits<float>::infinity();
    float* out[2] = {left, right};
    // Works in place: it cleans the samples first and then takes the peaks, so a NaN or infinity
    // cannot reach a meter.
    engine->finishBlock(out, 32);

    EXPECT_EQ(left[3], 0.0f);
    EXPECT_EQ(right[5], 0.0f);
    // The decay applies in the same call that raises the peak, so 0.75 already reads 0.7425.
    EXPECT_FLOAT_EQ(engine->getPeak(14), 0.75f * 0.99f);
    // The peak is the largest signed sample, not the largest magnitude; by magnitude, -0.9 would
    // have given 0.9.
    EXPECT_FLOAT_EQ(engine->getPeak(15), 0.0f); // the infinity became 0, which is the largest sample
    // Indices 14 and 15 are the left and right master meters; the neighbours on both sides read 0.
    EXPECT_EQ(engine->getPeak(13), 0.0f);
    EXPECT_EQ(engine->getPeak(16), 0.0f);

    // The meters decay by 0.99 per block while the output stays below them.
    render(32 * 10, {32});
    // Eleven decays: one in the direct finishBlock call and ten in the rendered blocks, so about
    // 0.67.
    EXPECT_NEAR(engine->getPeak(14), 0.75f * std::pow(0.99f, 11), 1e-6);
}

TEST_F(EngineTest, MutedEngineIsSilentButKeepsTime) {
    // A non-zero start value, so that a decay during the mute would show.
    engine->peakMasterL = 0.5f;
    // Recording is on, so a frame count of 0 below comes from the mute and not from an idle
    // recorder.
    engine->m_AudioRecorder.m_bRecording = true;
    engine->m_bMuteAudio = true;
    const auto [left, right] = render(1000, {100});
    for (float s : left) ASSERT_EQ(s, 0.0f);
    for (float s : right) ASSERT_EQ(s, 0.0f);
    EXPECT_FLOAT_EQ(engine->getPeak(14), 0.5f); // untouched, not even decayed
    EXPECT_EQ(engine->m_AudioRecorder.m_iFramesSeen, 0u);
    // 1000 frames are 31.25 blocks, and the last one is rendered whole, so the clock may be ahead
    // of the frames served.
    EXPECT_GE(engine->m_iMastertick, 1000u);

    engine->m_bMuteAudio = false;
    render(64, {64});
    EXPECT_GT(engine->m_AudioRecorder.m_iFramesSeen, 0u);
    // The decay resumes once the mute is lifted.
    EXPECT_LT(engine->getPeak(14), 0.5f);
}

TEST_F(EngineTest, MeasuresRenderLoad) {
    EXPECT_EQ(engine->cpu_load, 0.0f);
    render(512, {512});
    const float load = engine->cpu_load;
    EXPECT_GT(load, 0.0f);
    EXPECT_TRUE(std::isfinite(load));
    EXPECT_EQ(static_cast<float>(engine->m_ZOMA.cpu_load), load);
}

TEST_F(EngineTest, RedrawRequestsFromTheRenderThreadReachTheMainThreadOnce) {
    CountingViewController view;
    // Set before the thread starts, and its counters are read after the join. The callbacks run in
    // serviceMainThread, on the thread that calls it.
    engine->viewController = &view;
    std::thread renderThread([&] {
        for (int i = 0; i < 1000; ++i) engine->updateView();
        engine->newPresetView();
    });
    renderThread.join();

    // Requests are coalesced flags, not queued posts.
    EXPECT_EQ(engine->mainQueue.drain([](const zoma::MainMessage&) {}), 0u);
    engine->serviceMainThread();
    EXPECT_EQ(view.updates, 1);
    EXPECT_EQ(view.newPresets, 1);
    // The first service cleared the flags, so a second one without new requests calls nothing.
    engine->serviceMainThread();
    EXPECT_EQ(view.updates, 1);
}

TEST_F(EngineTest, IdleFinishesAnAutomaticRecordingOnce) {
    for (CIPolyArpeggiator& arp : engine->m_ZOMA.m_Arpeggiator) arp.inAutoRecord = true;
    // The arpeggiator flags alone do not end a recording; idle waits for the recorder to report
    // that it finished.
    EXPECT_EQ(engine->idle(), 0);
    engine->m_AudioRecorder.m_bRecording = true;
    engine->m_AudioRecorder.autoFinished = true;
    // Returns 1 in the call that handles the finish and clears the flags, then 0 again, so a
    // caller can act on it once.
    EXPECT_EQ(engine->idle(), 1);
    for (CIPolyArpeggiator& arp : engine->m_ZOMA.m_Arpeggiator) EXPECT_FALSE(arp.inAutoRecord);
    EXPECT_EQ(engine->idle(), 0);
}

TEST_F(EngineTest, ModtickHandsTheTempoToTheVoiceEngineAndArpeggiators) {
    engine->m_Clock.setTempo(60.0f);
    // The tempo set on the clock reaches the other objects when a block is rendered, so one block
    // has to run before the checks.
    render(32, {32});
    // The multiplier is relative to 120 BPM: 120 / 60 = 2.
    EXPECT_FLOAT_EQ(engine->m_ZOMA.m_fTimeMultiplier, 2.0f);
    EXPECT_FLOAT_EQ(engine->m_ZOMA.m_Effects[0].m_Delay.m_fTempo, 60.0f);
    EXPECT_FLOAT_EQ(engine->m_ZOMA.m_Effects[1].m_Delay.m_fTempo, 60.0f);
    EXPECT_FLOAT_EQ(engine->m_ZOMA.m_Effects[2].m_Delay.m_fTempo, 120.0f); // the idle bank keeps its tempo
    // Samples per tick at 96 ticks a beat: 44100 * 60 / (60 * 96) = 459.375. Part 3 is updated
    // too, although effect bank 2 above keeps its old tempo.
    EXPECT_FLOAT_EQ(engine->m_ZOMA.m_Arpeggiator[3].m_fTempoTicks, 44100.0f * 60.0f / (60.0f * 96.0f));
}

class SampleRateTest : public EngineTest, public ::testing::WithParamInterface<float> {};

TEST_P(SampleRateTest, RateChangeRebuildsInPlace) {
    const float rate = GetParam();
    CEngineZOMA& z = engine->m_ZOMA;
    // Taken before the change, so the address can be compared afterwards.
    const LadderVariationFilter* ladder = &z.ladder1[7];

    zoma::setSampleRate(rate);
    // Asks for the change. The filters are checked after a block has run, because the render path
    // does the work.
    z.updateSamplerate();
    render(32, {32}); // the render thread picks the new rate up at its next block

    EXPECT_EQ(&z.ladder1[7], ladder); // re-initialised where it lives, never re-allocated
    for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot) {
        ASSERT_EQ(z.ladder1[slot].m_sampleRate, rate);
        ASSERT_EQ(z.ladder2[slot].m_sampleRate, rate);
        ASSERT_EQ(z.highpass[slot].m_srate, rate);
        ASSERT_EQ(z.lowpass[slot].m_srate, rate);
    }
    // The increment shrinks as the rate rises: 0.726 at 44100 and 0.667 at 48000.
    EXPECT_FLOAT_EQ(z.fModTimeIncr, 32000.0f / rate);
    // Modulation runs once per 32-frame block, so 48000 gives 1500 updates a second.
    EXPECT_FLOAT_EQ(MODRATE, rate / 32.0f);
}

INSTANTIATE_TEST_SUITE_P(Rates, SampleRateTest, ::testing::Values(44100.0f, 48000.0f, 88200.0f, 96000.0f));

TEST_F(EngineTest, RateChangesWhileRenderingAreSafe) {
    std::atomic<bool> stop{false};
    std::thread renderThread([&] {
        std::vector<float> l(256), r(256);
        float* out[2] = {l.data(), r.data()};
        while (!stop.load()) engine->processBuffer(nullptr, out, 256);
    });
    for (float rate : {48000.0f, 88200.0f, 96000.0f, 44100.0f, 48000.0f}) {
        zoma::setSampleRate(rate);
        engine->m_ZOMA.updateSamplerate();
        // Gives the render thread time to run blocks between changes, so they land on a playing
        // engine.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    renderThread.join();
    // Rendered here after the join, so the last requested rate is picked up even if the thread
    // stopped before seeing it.
    render(32, {32});
    EXPECT_EQ(engine->m_ZOMA.ladder1[0].m_sampleRate, 48000.0f);
}

TEST_F(EngineTest, TimbralModeSelectionReportsWhetherNotesMustBeReleased) {
    CEngineZOMA& z = engine->m_ZOMA;
    EXPECT_FALSE(z.setUITimbralMode(0));
    EXPECT_TRUE(z.setUITimbralMode(1));
    EXPECT_EQ(z.getUITimbralMode(), 1);
    // The argument is not the stored mode: 6 reads back as 2 and 7 as 3. The result is separate
    // from whether the mode changed, since 7 changes it and returns false.
    EXPECT_TRUE(z.setUITimbralMode(6));
    EXPECT_EQ(z.getUITimbralMode(), 2);
    EXPECT_FALSE(z.setUITimbralMode(7));
    EXPECT_EQ(z.getUITimbralMode(), 3);
    EXPECT_TRUE(z.setUITimbralMode(4));
    EXPECT_EQ(z.getUITimbralMode(), 4);
    // 8 is not taken as a mode: the call returns false and 4 stays.
    EXPECT_FALSE(z.setUITimbralMode(8));
    EXPECT_EQ(z.getUITimbralMode(), 4);
}

TEST_F(EngineTest, InitStateOfABankLeavesOtherSoundingVoicesAlone) {
    CEngineZOMA& z = engine->m_ZOMA;
    z.vi[0].cTIMBRE = 2;
    z.iVSVoiceMuteCounter[0] = 0; // sounding, other bank
    z.vi[1].cTIMBRE = 3;
    z.iVSVoiceMuteCounter[1] = 40; // releasing, other bank
    z.vi[2].cTIMBRE = 1;
    z.iVSVoiceMuteCounter[2] = 0; // sounding, this bank
    // Bank 0 holds timbres 0 and 1, so of the three voices only number 2 belongs to it.
    z.initState(0);
    EXPECT_EQ(z.iVSVoiceMuteCounter[0], 0);
    // A releasing voice is ended even in the other bank; only voices still sounding there are
    // spared.
    EXPECT_EQ(z.iVSVoiceMuteCounter[1], 101);
    EXPECT_EQ(z.iVSVoiceMuteCounter[2], 101);
    EXPECT_EQ(z.vii[2].cVOICE_ENVELOPE, 1.0f);
    // The phase must lie within one 25-bit cycle. The unsigned cast makes a negative phase huge,
    // so it fails as well.
    EXPECT_LT(static_cast<uint32_t>(z.vii[2].cOSC1_PHASE), 1u << 25);
}

TEST_F(EngineTest, SeamlessSwitchMovesToTheOtherBank) {
    CEngineZOMA& z = engine->m_ZOMA;
    z.seamlessSwitch();
    // rrprog is the first part of the active bank, so it moves between 0 and 2.
    EXPECT_EQ(z.rrprog, 2);
    z.seamlessSwitch();
    EXPECT_EQ(z.rrprog, 0);
}

TEST_F(EngineTest, VoiceDecayTouchesOnlyThePartsVoices) {
    CEngineZOMA& z = engine->m_ZOMA;
    z.vi[5].cTIMBRE = 1;
    z.setVoiceDecay(1, 0.99999f);
    EXPECT_FLOAT_EQ(z.vii[5].cVOICE_DECAY, 0.99999f);
    // Voice 6 was not given timbre 1, so it keeps a decay of 1.
    EXPECT_FLOAT_EQ(z.vii[6].cVOICE_DECAY, 1.0f);
    // A negative part matches no voice and must not be read as "all parts".
    z.setVoiceDecay(-1, 0.5f);
    for (const sVoiceII& v : z.vii) ASSERT_NE(v.cVOICE_DECAY, 0.5f);
}

TEST_F(EngineTest, PolyVariationWalkStaysInRange) {
    for (float v : engine->m_ZOMA.polyVariationValue) {
        EXPECT_GE(v, -1.0f);
        EXPECT_LE(v, 1.0f);
    }
}

// A rate change and a note that arrive before the same block: the note sounds. (Re-rating a sound
// model's voices cuts their notes, which silenced a note started just before it: the first note
// after a plugin's or the application's start played nothing.)
TEST_F(EngineTest, ANoteQueuedWithARateChangeSoundsInEverySoundModel) {
    const struct {
        const char* model;
        float input; // the amplifier's input: the model alone
    } cases[] = {{"FM 7", 28}, {"GLYPHO", 26}, {"TOLLA", 51}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // A new engine for each model, so the rate change and the note arrive before its first
        // block.
        auto e = std::make_unique<CEngine>();
        e->m_ZOMA.newInstrument();
        e->setValue(zoma::params::kAmpInput, c.input);
        e->m_ZOMA.updateSamplerate();
        // No block runs between the rate change above and this note, so both are waiting when
        // processBuffer is first called.
        e->noteOn(0, 69, 100);
        std::vector<float> left(256), right(256);
        double energy = 0.0;
        // 86 * 256 = 22016 frames, 0.499 seconds at 44100.
        for (int call = 0; call < 86; ++call) { // half a second
            float* out[2] = {left.data(), right.data()};
            e->processBuffer(nullptr, out, 256);
            for (float v : left) energy += static_cast<double>(v) * v;
        }
        // The root mean square over the whole stretch, so a brief click at the start is not enough
        // to pass as a sounding note.
        EXPECT_GT(std::sqrt(energy / (86.0 * 256.0)), 0.003);
    }
}
