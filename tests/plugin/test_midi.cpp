// Host MIDI: the channel setting, MPE channels, controllers, panic and program changes, measured
// in the rendered sound and in the engine's key state.

#include <gtest/gtest.h>

#include "PluginTestSupport.h"

namespace zoma::plugin::test {
namespace {

// Sends raw MIDI bytes to a plug-in instance and checks what the engine does with them. Nearly all
// tests pass events to host.call, which applies them while rendering and appends the samples to
// the two vectors; the stray-message test calls handleMIDIEvent directly and renders afterwards.
// Each test builds its own Instance, so held keys, bends and pedals do not carry over. Levels and
// pitches are read some way into a buffer, past the onset of the note.
class HostMidi : public ::testing::Test {
protected:
    // A fixture member, so it exists before a test body creates its first Instance and is
    // destroyed after the last one.
    ScopedHome home;
};

struct ChannelCase {
    int64_t setting; // "midi_channel"
    int midiChannel; // 1..16 as sent
    bool plays;      // the note sounds
};

TEST_F(HostMidi, TheChannelSettingChoosesWhatPlaysAndOnWhichChannel) {
    const ChannelCase cases[] = {
        {0, 1, true},  {0, 9, true},   // omni: every channel
        {3, 3, true},  {3, 1, false},  // channel 3: only channel 3
        {20, 5, true}, {21, 16, true}, // MPE: every channel
    };
    for (const ChannelCase& c : cases) {
        Instance host;
        host.unit->setMIDIChannel(c.setting);
        std::vector<float> l, r;
        // The low four bits of a status byte carry the channel counted from zero: channel 9 gives
        // 0x90 | 8 = 0x98.
        const uint8_t status = static_cast<uint8_t>(0x90 | (c.midiChannel - 1));
        host.call(8192, l, r, {midiEvent(0, status, 69, 100)});
        SCOPED_TRACE(testing::Message() << "setting " << c.setting << " channel " << c.midiChannel);
        // The channel argument is -1 because the engine channel of the note depends on the
        // setting, while this table only asks whether the key is down.
        EXPECT_EQ(host.engine().isNoteOn(-1, 69), c.plays);
        if (c.plays) {
            EXPECT_GT(rms(l, 2048), 0.01);
            EXPECT_NEAR(pitchHz(l, 44100.0, 2048, 8192), 440.0, 440.0 * 0.01);
        } else {
            EXPECT_EQ(rms(l), 0.0);
        }
    }
}

TEST_F(HostMidi, OutsideMPEEveryChannelPlaysAsChannelZeroAndInMPEAsItself) {
    // A bend on another MIDI channel moves the note only when both reach the engine as one channel.
    struct Case {
        int64_t setting;
        bool bendMoves;
    };
    for (const Case& c : {Case{0, true}, Case{20, false}}) {
        Instance host;
        host.unit->setMIDIChannel(c.setting);
        std::vector<float> l, r;
        host.call(8192, l, r, {midiEvent(0, 0x94, 69, 100)}); // channel 5
        const double straight = pitchHz(l, 44100.0, 2048, 8192);
        std::vector<float> bentL, bentR;
        // The two data bytes are the low and high seven bits of the bend, so 0x7F 0x7F is 16383,
        // the top of the range. The fresh vectors make the frame range below count from the start
        // of the bend.
        host.call(16384, bentL, bentR, {midiEvent(0, 0xE5, 0x7F, 0x7F)}); // full bend on channel 6
        const double after = pitchHz(bentL, 44100.0, 8192, 16384);
        SCOPED_TRACE(testing::Message() << "setting " << c.setting);
        EXPECT_NEAR(straight, 440.0, 440.0 * 0.01);
        // A factor of 1.05 is a little under one semitone (about 1.0595), so a bend range of a
        // semitone or more passes. The unmoved case allows 0.5 percent, about 2 Hz at 440.
        if (c.bendMoves)
            EXPECT_GT(after, straight * 1.05);
        else
            EXPECT_NEAR(after, straight, straight * 0.005);
    }
}

TEST_F(HostMidi, ANoteOffAndANoteOnWithVelocityZeroReleaseTheKey) {
    for (uint8_t off : {uint8_t(0x80), uint8_t(0x90)}) {
        Instance host;
        std::vector<float> l, r;
        host.call(4096, l, r, {midiEvent(0, 0x90, 60, 100)});
        EXPECT_TRUE(host.engine().isNoteOn(0, 60));
        host.call(64, l, r, {midiEvent(0, off, 60, 0)});
        EXPECT_FALSE(host.engine().isNoteOn(0, 60));
        EXPECT_TRUE(host.engine().m_bMIDINoteReceived);
        host.call(44100, l, r);
        // The vector holds all three calls, so the last 4096 frames lie about a second after the
        // release.
        EXPECT_LT(rms(l, l.size() - 4096), 1e-4) << "the released note did not fade";
    }
}

TEST_F(HostMidi, ControllerOneHundredTwentyThreeOnAnyChannelSilencesEveryVoice) {
    Instance host;
    std::vector<float> l, r;
    host.call(4096, l, r, {midiEvent(0, 0x90, 60, 100), midiEvent(1, 0x90, 64, 100)});
    ASSERT_GT(rms(l, 2048), 0.01);
    // 0xBB is a controller message on channel 12, while both notes were started on channel 1.
    host.call(64, l, r, {midiEvent(0, 0xBB, 123, 0)});
    host.call(44100, l, r);
    EXPECT_FALSE(host.engine().isNoteOn(-1, 60));
    EXPECT_LT(rms(l, l.size() - 4096), 1e-4);
}

TEST_F(HostMidi, TheSustainPedalHoldsReleasedKeys) {
    Instance host;
    std::vector<float> l, r;
    // The pedal goes down one frame before the key, so it is already held when the note-off
    // arrives in the next call.
    host.call(4096, l, r, {midiEvent(0, 0xB0, 64, 127), midiEvent(1, 0x90, 60, 100)});
    host.call(4096, l, r, {midiEvent(0, 0x80, 60, 0)});
    host.call(22050, l, r);
    EXPECT_GT(rms(l, l.size() - 4096), 0.01) << "the pedal did not hold the note";
}

TEST_F(HostMidi, AProgramChangeIsHandedToTheMainThread) {
    Instance host;
    std::vector<std::string> loaded;
    // Program numbers count from zero, so program 1 selects the second entry. The callback only
    // records the path, so neither file has to exist.
    host.engine().presetsAllURLs = {"/library/#001 a.zoma", "/library/#002 b.zoma"};
    host.engine().loadMIDIProgramInstrument = [&](const std::string& url) { loaded.push_back(url); };
    std::vector<float> l, r;
    host.call(64, l, r, {midiEvent(0, 0xC0, 1, 0)});
    EXPECT_TRUE(loaded.empty()) << "the render thread did file work";
    // Runs the request that the render call left pending; only now may the callback fire.
    host.engine().serviceMainThread();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], "/library/#002 b.zoma");
}

TEST_F(HostMidi, ShortAndStrayMessagesAreDropped) {
    Instance host;
    const uint8_t noteWithoutVelocity[2] = {0x90, 60};
    // The first byte has its high bit clear, so it is a data byte with no status before it.
    const uint8_t dataOnly[3] = {0x3C, 0x40, 0x40};
    const uint8_t clock[1] = {0xF8};
    host.unit->handleMIDIEvent(noteWithoutVelocity, 2);
    host.unit->handleMIDIEvent(dataOnly, 3);
    host.unit->handleMIDIEvent(clock, 1);
    host.unit->handleMIDIEvent(nullptr, 3);
    std::vector<float> l, r;
    host.call(4096, l, r);
    EXPECT_FALSE(host.engine().isNoteOn(-1, 60));
    EXPECT_EQ(rms(l), 0.0);
}

TEST_F(HostMidi, PitchBendMovesThePitch) {
    Instance host;
    std::vector<float> l, r;
    host.call(8192, l, r, {midiEvent(0, 0x90, 69, 100)});
    const double straight = pitchHz(l, 44100.0, 2048, 8192);
    std::vector<float> bentL, bentR;
    host.call(16384, bentL, bentR, {midiEvent(0, 0xE0, 0x7F, 0x7F)});
    const double bent = pitchHz(bentL, 44100.0, 8192, 16384);
    EXPECT_GT(bent, straight * 1.05);
}

} // namespace
} // namespace zoma::plugin::test
