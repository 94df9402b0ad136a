// The granular voice prepares its memory when a note starts (a slice per block), captures it into
// a part's image ("stat", then one "buff" block per channel, then zeros) and loads an image back
// only when every part of it checks out.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "models/mistra/Bank.h"

namespace {

using Image = std::vector<uint8_t>;
// Larger than either layout, so there is a tail to check: a stereo image ends at 20 + 2 * (8 +
// 65408) = 130852 and a mono one at 20 + 8 + 118784 = 118812.
constexpr std::size_t kImage = 200000;
// Bytes per channel. The single mono buffer is larger than one stereo buffer but smaller than the
// two together.
constexpr std::size_t kStereoBuffer = 65408, kMonoBuffer = 118784;

uint32_t wordAt(const Image& image, std::size_t offset) {
    return static_cast<uint32_t>(image[offset]) | static_cast<uint32_t>(image[offset + 1]) << 8 |
           static_cast<uint32_t>(image[offset + 2]) << 16 | static_cast<uint32_t>(image[offset + 3]) << 24;
}
void putWord(Image& image, std::size_t offset, uint32_t v) {
    // The low byte goes first and the cast drops the higher bits, mirroring wordAt; 12 is stored
    // as 0C 00 00 00.
    for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}
bool tagAt(const Image& image, std::size_t offset, const char* tag) {
    return std::memcmp(image.data() + offset, tag, 4) == 0;
}

// A hand-made image: the state, then `channels` buffers of `bytes` filled with a pattern.
Image makeImage(int quality, int spectral, int32_t head0, int32_t head1) {
    // Bit 0 of the quality selects mono, so quality 2 is still stereo.
    const int channels = (quality & 1) ? 1 : 2;
    const std::size_t bytes = channels == 1 ? kMonoBuffer : kStereoBuffer;
    Image image(kImage, 0);
    std::memcpy(image.data(), "stat", 4);
    // The state's size without its tag and size word: two 4-byte write heads, the quality, the
    // spectral flag and two padding bytes. The first buffer block therefore starts at 8 + 12 = 20.
    putWord(image, 4, 12);
    putWord(image, 8, static_cast<uint32_t>(head0));
    putWord(image, 12, static_cast<uint32_t>(head1));
    image[16] = static_cast<uint8_t>(quality);
    image[17] = static_cast<uint8_t>(spectral);
    std::size_t offset = 20;
    for (int c = 0; c < channels; ++c) {
        std::memcpy(image.data() + offset, "buff", 4);
        putWord(image, offset + 4, static_cast<uint32_t>(bytes));
        // The bytes run through all 256 values before repeating, and the second channel is offset
        // by 3, so shifted data or swapped channels would show in a comparison.
        for (std::size_t i = 0; i < bytes; ++i)
            image[offset + 8 + i] = static_cast<uint8_t>((i * 7 + c * 3) & 0xFF);
        // Skips the tag, the size word and the data, to where the next channel's block begins.
        offset += 8 + bytes;
    }
    return image;
}

class MistraImage : public ::testing::Test {
protected:
    void SetUp() override { bank->init(44100.0f); }

    mistra::Voice& voice(int slot = 0) { return bank->voice(slot); }
    mistra::Patch patch(const Image* image = nullptr, bool freeze = false) {
        mistra::Patch p;
        p.settings.freeze = freeze;
        // The patch holds only a pointer into the image, so the image must outlive it; the tests
        // keep their images in named locals for this reason.
        p.image = image != nullptr ? image->data() : nullptr;
        return p;
    }
    void start(int slot, mistra::Patch p) { bank->start(slot, p, zoma::models::NoteStart{}); }
    // Renders blocks until the slot's voice has finished laying out or loading; returns how many.
    int settle(int slot) {
        // This patch has no image and no freeze, so a load under way here was begun by the earlier
        // start.
        mistra::Patch p = patch();
        int blocks = 0;
        // At least one block is always rendered, and the limit of 1000 ends the loop if the voice
        // never finishes.
        do {
            bank->render(slot, p);
            ++blocks;
        } while (voice(slot).processor().Busy() && blocks < 1000);
        return blocks;
    }
    Image capture(int slot, uint8_t fill = 0xAB) {
        // The buffer begins with a nonzero fill, so a byte that the capture fails to write differs
        // from the expected image.
        Image image(kImage, fill);
        EXPECT_TRUE(voice(slot).saveAudioBuffer(image.data()));
        return image;
    }

    std::unique_ptr<mistra::Bank> bank = std::make_unique<mistra::Bank>();
};

} // namespace

TEST_F(MistraImage, AStereoCaptureIsStatThenTwoBuffBlocksThenZeros) {
    start(0, patch());
    settle(0);
    const Image image = capture(0);
    ASSERT_TRUE(tagAt(image, 0, "stat"));
    EXPECT_EQ(wordAt(image, 4), 12u);
    EXPECT_EQ(image[16], 0) << "stereo, 16-bit";
    EXPECT_EQ(image[17], 0) << "granular mode";
    EXPECT_EQ(image[18] | image[19], 0) << "padding";
    ASSERT_TRUE(tagAt(image, 20, "buff"));
    EXPECT_EQ(wordAt(image, 24), kStereoBuffer);
    const std::size_t second = 20 + 8 + kStereoBuffer;
    ASSERT_TRUE(tagAt(image, second, "buff"));
    EXPECT_EQ(wordAt(image, second + 4), kStereoBuffer);
    const std::size_t end = second + 8 + kStereoBuffer;
    EXPECT_EQ(end, 20 + 2 * (8 + kStereoBuffer));
    // Byte 28 is the first after the first block's tag and size, so this loop covers the first
    // channel's data up to the second tag.
    for (std::size_t i = 28; i < second; ++i) ASSERT_EQ(image[i], 0) << "a cleared 16-bit buffer, byte " << i;
    for (std::size_t i = end; i < kImage; ++i) ASSERT_EQ(image[i], 0) << "after the last block, byte " << i;
}

TEST_F(MistraImage, TwoCapturesEqualOne) {
    start(0, patch());
    settle(0);
    // Different fills underneath must give equal images, which proves that the capture writes
    // every byte, including the zeros at the end.
    EXPECT_EQ(capture(0, 0x00), capture(0, 0xFF));
}

TEST_F(MistraImage, ANeverPreparedVoiceCapturesNothing) {
    Image image(kImage, 0x5A);
    // Slot 3 was never started. The refusal must also leave the caller's buffer as it was.
    EXPECT_FALSE(voice(3).saveAudioBuffer(image.data()));
    EXPECT_EQ(image, Image(kImage, 0x5A));
}

TEST_F(MistraImage, ACaptureWaitsUntilTheLayoutIsDone) {
    start(0, patch());
    Image image(kImage, 0x5A);
    // No block has been rendered since the start, so none of the slices done by render has run
    // yet.
    EXPECT_FALSE(voice(0).saveAudioBuffer(image.data())) << "the memory is still being cleared";
    EXPECT_EQ(image, Image(kImage, 0x5A));
}

TEST_F(MistraImage, AVoiceStartLaysOutItsMemoryASliceAtATime) {
    start(0, patch());
    EXPECT_TRUE(voice(0).processor().Busy());
    // 184192 is kMonoBuffer + kStereoBuffer. The division below truncates to 22, although 23
    // slices of 8 KiB are needed, so the check is a lower bound and not an exact count.
    const int blocks = settle(0);
    // Both memories (184192 bytes) are cleared, at most 8 KiB per block.
    EXPECT_GE(blocks, 184192 / 8192);
    EXPECT_FALSE(voice(0).processor().Busy());
    EXPECT_EQ(voice(0).processor().num_channels(), 2);
    EXPECT_EQ(voice(0).processor().num_grains(), 32);
}

TEST_F(MistraImage, ALoadedImageIsCapturedBackAsItWas) {
    // The two write heads differ, so swapping them would be noticed.
    const Image image = makeImage(0, 0, 1234, 4321);
    start(0, patch(&image, true));
    // The flag is set by the start itself, before settle has rendered a block.
    EXPECT_TRUE(voice(0).sample_loaded);
    settle(0);
    // settle renders with an unfrozen patch, so the freeze seen here has to come from the start
    // and last through those blocks.
    EXPECT_TRUE(voice(0).processor().freeze());
    EXPECT_EQ(voice(0).processor().write_head(0), 1234);
    EXPECT_EQ(voice(0).processor().write_head(1), 4321);
    EXPECT_EQ(capture(0), image);
}

TEST_F(MistraImage, AMonoImageLaysAStereoProcessorOutAsMono) {
    start(0, patch());
    settle(0);
    // While this flag is set a start keeps the image already held, so it is cleared by hand before
    // another one is offered.
    voice(0).sample_loaded = false; // a new instrument
    const Image mono = makeImage(1, 0, 100, 0);
    start(0, patch(&mono, true));
    settle(0);
    EXPECT_EQ(voice(0).processor().num_channels(), 1);
    const Image back = capture(0);
    ASSERT_TRUE(tagAt(back, 20, "buff"));
    EXPECT_EQ(wordAt(back, 24), kMonoBuffer);
    for (std::size_t i = 20 + 8 + kMonoBuffer; i < kImage; ++i) ASSERT_EQ(back[i], 0) << "byte " << i;
    EXPECT_EQ(back, mono);
}

TEST_F(MistraImage, ASpectralLowFidelityImageKeepsItsFlagsAndData) {
    // Quality 2 sets the low-fidelity bit and leaves the mono bit clear, so the image has two
    // buffers of 65408 bytes.
    const Image image = makeImage(2, 1, 0, 0);
    start(0, patch(&image, true));
    settle(0);
    EXPECT_EQ(voice(0).processor().playback_mode(), mistra::kPlaybackModeSpectral);
    EXPECT_TRUE(voice(0).processor().low_fidelity());
    EXPECT_EQ(capture(0), image);
}

struct Corruption {
    const char* what;
    // A plain function pointer, so the lambdas in the list below cannot capture anything.
    void (*apply)(Image&);
};
// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class MistraCorruptImage : public MistraImage, public ::testing::WithParamInterface<Corruption> {};

TEST_P(MistraCorruptImage, ChangesNothingAndIsTriedAgainNextTime) {
    // A voice holding a loaded image.
    const Image good = makeImage(0, 0, 10, 20);
    start(0, patch(&good, true));
    settle(0);
    const Image before = capture(0);
    voice(0).sample_loaded = false; // a new instrument arrives, broken
    // The broken image is mono while the voice holds a stereo one, so taking even part of it would
    // change the next capture.
    Image bad = makeImage(1, 0, 5, 0);
    GetParam().apply(bad);
    start(0, patch(&bad, true));
    // The start rejects the image at once and leaves the flag clear, which is what lets a later
    // start try again.
    EXPECT_FALSE(voice(0).sample_loaded) << GetParam().what;
    settle(0);
    EXPECT_EQ(capture(0), before) << GetParam().what;
    // Once the image is sound, the next start takes it.
    const Image fixed = makeImage(1, 0, 5, 0);
    start(0, patch(&fixed, true));
    EXPECT_TRUE(voice(0).sample_loaded);
    settle(0);
    EXPECT_EQ(capture(0), fixed);
}

// Offsets follow the image layout: byte 21 lies inside the first buffer tag and word 24 is its
// size. 65408 is a valid size for stereo but not for this mono image. 0xFFFFFFF0 would wrap if
// added to an offset in 32 bits, and 0xFFFFFFFF reads as -1. The head 118784 / 2 - 8 = 59384 is
// the first one out of range. Tests are named by index because the descriptions contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Images, MistraCorruptImage,
    ::testing::Values(Corruption{"first tag", [](Image& i) { i[0] = 'x'; }},
                      Corruption{"state size", [](Image& i) { putWord(i, 4, 16); }},
                      Corruption{"quality", [](Image& i) { i[16] = 7; }},
                      Corruption{"spectral flag", [](Image& i) { i[17] = 2; }},
                      Corruption{"buffer tag", [](Image& i) { i[21] = 'X'; }},
                      Corruption{"buffer size", [](Image& i) { putWord(i, 24, 65408); }},
                      Corruption{"huge buffer size", [](Image& i) { putWord(i, 24, 0xFFFFFFF0u); }},
                      Corruption{"negative write head", [](Image& i) { putWord(i, 8, 0xFFFFFFFFu); }},
                      Corruption{"write head past the buffer",
                                 [](Image& i) { putWord(i, 8, 118784 / 2 - 8); }},
                      Corruption{"all zeros", [](Image& i) { std::fill(i.begin(), i.end(), 0); }}),
    [](const ::testing::TestParamInfo<Corruption>& info) { return std::to_string(info.index); });

TEST_F(MistraImage, AWriteHeadJustInsideTheBufferIsTaken) {
    // With 16-bit samples a stereo buffer holds 32704; heads must stay below 32704 - 8 = 32696, so
    // 32695 is the last one accepted.
    const int32_t last = static_cast<int32_t>(kStereoBuffer / 2 - 8 - 1);
    const Image image = makeImage(0, 0, last, 0);
    start(0, patch(&image, true));
    settle(0);
    EXPECT_EQ(voice(0).processor().write_head(0), last);
}

TEST_F(MistraImage, AVoiceTakesThePartsImageOncePerInstrument) {
    const Image first = makeImage(0, 0, 1, 1);
    start(0, patch(&first, true));
    settle(0);
    const Image second = makeImage(1, 0, 2, 0);
    start(0, patch(&second, true)); // already loaded: kept
    settle(0);
    EXPECT_EQ(capture(0), first);
    // Without freeze a start neither loads nor changes the layout.
    voice(0).sample_loaded = false;
    start(0, patch(&second, false));
    EXPECT_FALSE(voice(0).sample_loaded);
    // The layout finished earlier is still in place, so no clearing or loading has begun.
    EXPECT_FALSE(voice(0).processor().Busy());
}

TEST_F(MistraImage, RendersSilence) {
    const Image image = makeImage(0, 0, 0, 0);
    // There is no settle here, so the silence must hold from the first block after the start.
    start(0, patch(&image, true));
    mistra::Patch p = patch(&image, true);
    for (int b = 0; b < 40; ++b) {
        auto& rows = bank->rows(0);
        // Full-scale input is written before each block, so any leak from input to output would
        // give a nonzero sample.
        for (float& s : rows.in_l) s = 1.0f;
        bank->render(0, p);
        for (int j = 0; j < zoma::models::kBlockFrames; ++j) {
            ASSERT_EQ(rows.out_l[j], 0.0f);
            ASSERT_EQ(rows.out_r[j], 0.0f);
        }
    }
}
