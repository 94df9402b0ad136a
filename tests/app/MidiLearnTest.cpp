// MIDI learn: binding, the "midictrl" file, restart, and widgets that go away while MIDI flows.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "app/EngineMidiSink.h"
#include "app/MidiDispatcher.h"
#include "app/MidiParser.h"
#include "core/ParamId.h"
#include "engine/CEngine.h"
#include "engine/MIDILearn.h"
#include "platform/Paths.h"
#include "platform/Random.h"

using zoma::test::ScopedHome;

namespace {

// A widget that writes its parameter into the engine, as knobs do.
class Knob final : public MIDILearnTarget {
public:
    Knob(CEngine& engine, int id) : m_Engine(engine), m_Id(id) {}
    // Writing through to the engine lets a test see delivery twice: in `calls` and in the engine's
    // value for the parameter.
    void setValueFromMIDI(float value) override {
        EXPECT_EQ(m_Alive, kAlive) << "a widget was called after it went away";
        ++calls;
        last = value;
        m_Engine.setValue(m_Id, value, false);
    }
    // Clearing the mark lets `setValueFromMIDI` notice a call that arrives after destruction.
    ~Knob() override { m_Alive = 0; }
    // Atomic because the concurrency test increments it on the MIDI thread while the main thread
    // reads it.
    std::atomic<int> calls{0};
    float last = -1.0f;

private:
    static constexpr int kAlive = 0x600d;
    CEngine& m_Engine;
    int m_Id;
    // Volatile keeps the destructor's write from being dropped as a store to a dying object.
    volatile int m_Alive = kAlive;
};

// A file that can't be opened gives an empty vector, so a missing file shows up as a failed
// comparison.
std::vector<uint8_t> readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void send(MidiParser& parser, std::vector<uint8_t> bytes) {
    parser.parse(bytes.data(), bytes.size(), 0);
}

// An engine global with no side effect: its value shows that the controller moved it.
const int kParam = zoma::makeParamId(zoma::kOwnerGlobals, 0, 2);

} // namespace

TEST(MidiLearn, ArmSendBindSaveRestart) {
    // Declared before the engine so that it is destroyed after it.
    ScopedHome home;
    {
        auto engine = std::make_unique<CEngine>();
        EngineMidiSink sink(*engine);
        MidiDispatcher dispatcher(sink);
        // The dispatcher needs the sink at construction, so the link back can only be made
        // afterwards.
        sink.setDispatcher(&dispatcher);
        MidiParser parser(dispatcher);
        Knob knob(*engine, kParam);
        // The learning message carries 0x40, about half the range, so finding 0.25 unchanged
        // afterwards shows that its value was dropped.
        engine->setValue(kParam, 0.25f, false);

        engine->midiLearn->learnControllerForObject(&knob, kParam);
        EXPECT_EQ(engine->midiLearn->getLearningObject(), &knob);
        send(parser, {0xB1, 0x07, 0x40}); // controller 7 on MIDI channel 2
        EXPECT_EQ(engine->midiLearn->getLearningObject(), nullptr);
        // Channels count from zero here: the low half of status 0xB1 is 1, which users know as
        // channel 2.
        EXPECT_EQ(engine->midiLearn->boundParameter(1, 7), kParam);
        // Channel and controller are packed into one number, 128 controllers to a channel: 1 * 128
        // + 7 = 135.
        EXPECT_EQ(engine->midiLearn->getMIDIControllerForObject(&knob), 1 * 128 + 7);
        EXPECT_EQ(knob.calls, 0); // the learning message's value is not applied
        EXPECT_FLOAT_EQ(engine->getValue(kParam), 0.25f);
        EXPECT_TRUE(engine->m_bMIDIControllerReceived);

        // The save is done on the main thread.
        engine->midiLearn->serviceMainThread();
        const std::vector<uint8_t> bytes = readAll(MIDILearn::filePath());
        // The header is an 8-byte tag and the version, 100, in four bytes. Each item is 12 bytes:
        // "ITEM", channel at offset 16, controller at 18, both two bytes wide, then the four-byte
        // parameter id at 20, left zero here and filled in below.
        const uint8_t expected[24] = {'M', 'I', 'D', 'I', 'C', 'T', 'R', 'L', 100, 0, 0, 0,
                                      'I', 'T', 'E', 'M', 1,   0,   7,   0,   0,   0, 0, 0};
        std::vector<uint8_t> want(std::begin(expected), std::end(expected));
        std::memcpy(want.data() + 20, &kParam, 4); // little-endian id
        EXPECT_EQ(bytes, want);

        send(parser, {0xB1, 0x07, 0x7F});
        EXPECT_EQ(knob.calls, 1);
        EXPECT_FLOAT_EQ(engine->getValue(kParam), 1.0f);
        // The knob dies at the end of this block, before the engine does, so the engine must drop
        // its pointer first.
        engine->midiLearn->forgetObject(&knob);
    }
    // Restart: the binding comes back; the controller moves the parameter once a widget for it
    // registers.
    auto engine = std::make_unique<CEngine>();
    EngineMidiSink sink(*engine);
    MidiDispatcher dispatcher(sink);
    MidiParser parser(dispatcher);
    // Nothing but the constructor has run on this engine, so the binding can only have come from
    // the file.
    EXPECT_EQ(engine->midiLearn->boundParameter(1, 7), kParam);
    engine->setValue(kParam, 0.25f, false);
    // 0x10 is about an eighth of the range, well away from 0.25, so a stray delivery would be
    // visible.
    send(parser, {0xB1, 0x07, 0x10});
    EXPECT_FLOAT_EQ(engine->getValue(kParam), 0.25f); // no widget yet: nothing happens
    Knob knob(*engine, kParam);
    // This attaches a widget to a binding that already exists for the parameter; no learning is
    // armed.
    engine->midiLearn->setControllerObject(&knob, kParam);
    send(parser, {0xB1, 0x07, 0x7F});
    EXPECT_FLOAT_EQ(engine->getValue(kParam), 1.0f);
    engine->midiLearn->forgetObject(&knob);
}

TEST(MidiLearn, BankSelectIsNeverLearnedAndRearmingDropsTheOldBinding) {
    ScopedHome home;
    auto engine = std::make_unique<CEngine>();
    EngineMidiSink sink(*engine);
    MidiDispatcher dispatcher(sink);
    MidiParser parser(dispatcher);
    Knob knob(*engine, kParam);
    MIDILearn& learn = *engine->midiLearn;

    learn.learnControllerForObject(&knob, kParam);
    // Controller 0 is bank select. It must neither bind nor use up the armed state, so the next
    // controller can still be learned.
    send(parser, {0xB0, 0x00, 0x05});
    EXPECT_TRUE(learn.isLearning());
    send(parser, {0xB0, 0x40, 0x7F}); // the pedal is learnable
    EXPECT_EQ(learn.boundParameter(0, 64), kParam);

    learn.learnControllerForObject(&knob, kParam);
    // Arming alone removes the old binding, before any new controller arrives; -1 means unbound.
    EXPECT_EQ(learn.boundParameter(0, 64), -1);
    send(parser, {0xB3, 0x0A, 0x7F});
    EXPECT_EQ(learn.boundParameter(3, 10), kParam);
    learn.forgetObject(&knob);
}

TEST(MidiLearn, BindingsWithoutTheirWidgetSurviveASave) {
    ScopedHome home;
    auto engine = std::make_unique<CEngine>();
    MIDILearn& learn = *engine->midiLearn;
    {
        Knob knob(*engine, kParam);
        learn.learnControllerForObject(&knob, kParam);
        // Called directly, without a parser: the arguments are value, controller and channel.
        // While learning is armed, this call makes the binding.
        learn.setValue(0.5f, 20, 4);
        learn.removeControllerObject(&knob, kParam); // the widget goes away
        learn.forgetObject(&knob);
    }
    // Saves at once instead of through `serviceMainThread`. The widget is gone by now, so the
    // binding has to be kept by parameter id and not by its object.
    ASSERT_TRUE(learn.saveState());
    auto restarted = std::make_unique<CEngine>();
    EXPECT_EQ(restarted->midiLearn->boundParameter(4, 20), kParam);
}

TEST(MidiLearn, DamagedFilesLoadNothingOrOnlyTheGoodItems) {
    ScopedHome home;
    // An output stream doesn't create folders, so without this the damaged files would never be
    // written.
    zoma::ensureDirectory(MIDILearn::filePath().parent_path());
    auto write = [](std::vector<uint8_t> bytes) {
        std::ofstream out(MIDILearn::filePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    // Another version: nothing.
    write({'M', 'I', 'D', 'I', 'C', 'T', 'R', 'L', 101, 0, 0, 0, 'I', 'T', 'E', 'M', 0, 0, 7, 0, 5, 0, 0, 0});
    EXPECT_EQ(std::make_unique<CEngine>()->midiLearn->boundParameter(0, 7), -1);
    // Channel 16 and controller 128 are skipped; a cut item is not a binding; the good one loads.
    write({'M', 'I', 'D', 'I', 'C', 'T', 'R', 'L', 100, 0, 0,   0,   'I', 'T', 'E', 'M', 16, 0,   7,
           0,   5,   0,   0,   0,   'I', 'T', 'E', 'M', 0, 0,   128, 0,   5,   0,   0,   0,  'I', 'T',
           'E', 'M', 2,   0,   9,   0,   6,   0,   0,   0, 'I', 'T', 'E', 'M', 3,   0,   9});
    // This file holds four items: channel 16 controller 7, channel 0 controller 128, channel 2
    // controller 9 with id 6, and one that ends inside its controller field. A bad item must not
    // stop the reading of those after it.
    auto engine = std::make_unique<CEngine>();
    EXPECT_EQ(engine->midiLearn->boundParameter(2, 9), 6);
    EXPECT_EQ(engine->midiLearn->boundParameter(3, 9), -1);
    // Channel 16 reduced to four bits would become channel 0, so the loop also catches a bad
    // channel that was wrapped instead of skipped.
    for (int c = 0; c < 16; ++c) EXPECT_EQ(engine->midiLearn->boundParameter(c, 7), -1);
}

TEST(MidiLearnConcurrency, WidgetsGoAwayWhileTheMidiThreadCallsThem) {
    ScopedHome home;
    auto engine = std::make_unique<CEngine>();
    MIDILearn& learn = *engine->midiLearn;
    // Bindings for controller 1 on every channel.
    for (int c = 0; c < 16; ++c) {
        Knob knob(*engine, kParam);
        learn.learnControllerForObject(&knob, kParam);
        learn.setValue(0.0f, 1, c);
        learn.forgetObject(&knob);
    }
    std::atomic<bool> stop{false};
    // Cycles through all 16 channels without a pause, so that calls keep arriving while widgets
    // come and go.
    std::thread midi([&] {
        unsigned i = 0;
        while (!stop.load()) learn.setValue(0.5f, 1, static_cast<int>(i++ % 16));
    });
    int delivered = 0;
    for (int round = 0; round < 300; ++round) {
        auto knob = std::make_unique<Knob>(*engine, kParam);
        learn.setControllerObject(knob.get(), kParam);
        // Even rounds leave time for calls to reach the widget; odd rounds remove it almost at
        // once, so removal meets the MIDI thread at different moments.
        std::this_thread::sleep_for(std::chrono::microseconds(round % 2 == 0 ? 200 : 0));
        learn.removeControllerObject(knob.get(), kParam);
        learn.forgetObject(knob.get());
        // Read after the widget is detached, when the count no longer grows, and before it is
        // destroyed.
        delivered += knob->calls;
        knob.reset(); // destroyed at once: the MIDI thread must have let go
    }
    // Must come before the join, or the thread would loop forever.
    stop = true;
    midi.join();
    // Without a single delivery the removals would have raced against nothing and the test would
    // prove nothing.
    EXPECT_GT(delivered, 0);
}

TEST(MidiInput, RandomStreamsThroughTheEngineLeaveNoNoteOnAfterAllNotesOff) {
    ScopedHome home;
    auto engine = std::make_unique<CEngine>();
    EngineMidiSink sink(*engine);
    MidiDispatcher dispatcher(sink);
    sink.setDispatcher(&dispatcher);
    MidiParser parser(dispatcher);
    // The fixed seed makes a failing round repeatable.
    zoma::Random random(77);
    std::vector<float> left(256), right(256);
    float* out[2] = {left.data(), right.data()};
    for (int round = 0; round < 50; ++round) {
        for (int packet = 0; packet < 40; ++packet) {
            // Lengths run from 0 to 23 bytes, so empty packets and messages cut at a packet's end
            // both occur.
            std::vector<uint8_t> bytes(random.next() % 24);
            for (uint8_t& b : bytes) {
                // The low two bits pick the kind of byte and the higher bits its value. One in
                // four is a status from 0x80 to 0xBF, the rest are data bytes, so stray data and
                // unfinished messages are common.
                const uint32_t r = random.next();
                // No program or bank changes here: they would try to load instruments.
                b = static_cast<uint8_t>(r % 4 == 0 ? (0x80 | ((r >> 8) % 0x40)) : (r >> 8) & 0x7F);
            }
            parser.parse(bytes.data(), bytes.size(), static_cast<uint64_t>(packet));
        }
        engine->processBuffer(nullptr, out, 256);
        // Controller 0x7B (123) is All Notes Off. The buffer before it lets the engine take in the
        // random notes first, and the one after it lets the release take effect before the checks.
        send(parser, {0xB0, 0x7B, 0x00});
        engine->processBuffer(nullptr, out, 256);
        for (int key = 0; key < 128; ++key) ASSERT_FALSE(engine->isNoteOn(-1, key)) << "round " << round;
        for (bool on : engine->m_bNoteIsOn) ASSERT_FALSE(on) << "round " << round;
    }
}

TEST(MidiInput, AProgramChangeWaitsForTheMainThread) {
    ScopedHome home;
    auto engine = std::make_unique<CEngine>();
    EngineMidiSink sink(*engine);
    MidiDispatcher dispatcher(sink);
    MidiParser parser(dispatcher);
    // A program change has one data byte, here program 4.
    send(parser, {0xC0, 0x04});
    // Nothing was looked up or loaded on the MIDI thread.
    EXPECT_EQ(engine->lastMIDIProgramChange, -1);
    engine->serviceMainThread();
    EXPECT_EQ(engine->lastMIDIProgramChange, 4);
}

TEST(MidiInput, AKeyOrMidiStartStartsARecordingArmedForBars) {
    // The first message is a note-on for key 60 at velocity 100, the second the single-byte MIDI
    // Start. Each gets its own home and engine, so neither run can start the other's recording.
    for (const std::vector<uint8_t>& start :
         {std::vector<uint8_t>{0x90, 0x3C, 0x64}, std::vector<uint8_t>{0xFA}}) {
        ScopedHome home;
        auto engine = std::make_unique<CEngine>();
        EngineMidiSink sink(*engine);
        MidiDispatcher dispatcher(sink);
        sink.setDispatcher(&dispatcher);
        MidiParser parser(dispatcher);
        std::vector<float> left(256), right(256);
        float* out[2] = {left.data(), right.data()};

        engine->m_AudioRecorder.autoRecord("", 2);
        // An armed recorder must stay idle while buffers pass without a start event.
        engine->processBuffer(nullptr, out, 256);
        EXPECT_FALSE(engine->m_AudioRecorder.m_bRecording);
        send(parser, start);
        // The recording is checked only after a buffer, because samples are counted during
        // processing.
        engine->processBuffer(nullptr, out, 256);
        EXPECT_TRUE(engine->m_AudioRecorder.m_bRecording) << "first byte " << int(start[0]);
        EXPECT_GT(engine->m_AudioRecorder.m_TotalSamples, 0u);
        engine->m_AudioRecorder.stop();
    }
}
