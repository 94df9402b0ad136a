// The recorder: what the WAV file holds when it is read back with libsndfile, the windows of bars,
// the time text, overruns and renaming.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "core/Rates.h"
#include "engine/io/CIWaveRecorder.h"

using zoma::test::ScopedHome;

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 32;
constexpr double kPi = 3.14159265358979323846;

struct WavFile {
    SF_INFO info{};
    std::vector<float> samples; // interleaved
};

WavFile readBack(const std::filesystem::path& path) {
    WavFile wav;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &wav.info);
    EXPECT_NE(f, nullptr) << path;
    if (f == nullptr) return wav;
    wav.samples.resize(static_cast<std::size_t>(wav.info.frames * wav.info.channels));
    sf_readf_float(f, wav.samples.data(), wav.info.frames);
    sf_close(f);
    return wav;
}

// Feeds `frames` of a 441 Hz tone at `amplitude` in engine blocks, draining every 50 ms of audio
// as the main thread's timer would (unless another thread drains). Returns the position in
// quarter notes after the last block.
double feedTone(CIWaveRecorder& recorder, int frames, float amplitude, double position = 0.0,
                bool drain = true) {
    const double ppqPerSample = 120.0 / (kRate * 60.0);
    float left[kBlock], right[kBlock];
    static long long phase = 0;
    for (int done = 0; done < frames; done += kBlock) {
        for (int i = 0; i < kBlock; ++i, ++phase) {
            left[i] = amplitude * static_cast<float>(std::sin(2.0 * kPi * 441.0 * phase / kRate));
            right[i] = -left[i];
        }
        recorder.putSamples(left, right, kBlock, position, false);
        position += ppqPerSample * kBlock;
        if (drain && (done / kBlock) % 64 == 0) recorder.writeSamples();
    }
    return position;
}

} // namespace

TEST(Recorder, TwoSecondsOfAToneReadBackAs24BitStereo) {
    ScopedHome home;
    zoma::setSampleRate(44100.0f);
    auto recorder = std::make_unique<CIWaveRecorder>();
    recorder->autoRecord("", -1);
    EXPECT_TRUE(recorder->m_bRecording);
    feedTone(*recorder, 2 * kRate, 1.5f); // above full scale: clipped
    EXPECT_TRUE(recorder->stop());

    const WavFile wav = readBack(recorder->temporaryFile(CIWaveRecorder::kDefaultName));
    EXPECT_EQ(wav.info.channels, 2);
    EXPECT_EQ(wav.info.samplerate, 44100);
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    EXPECT_NEAR(static_cast<double>(wav.info.frames), 88200.0, 32.0);
    float peak = 0.0f, trough = 0.0f;
    for (float s : wav.samples) {
        peak = std::max(peak, s);
        trough = std::min(trough, s);
    }
    EXPECT_NEAR(peak, 1.0f, 1e-6f);
    EXPECT_NEAR(trough, -1.0f, 1e-6f);
    // The channels stay paired: right is the negated left in every frame.
    for (std::size_t i = 0; i + 1 < wav.samples.size(); i += 2)
        ASSERT_NEAR(wav.samples[i], -wav.samples[i + 1], 2e-7f);
    // The temporary file lives in a folder of its own that nobody else may enter.
    const auto folder = recorder->temporaryFolder();
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

TEST(Recorder, SixteenBitWhenTheDepthSaysSo) {
    ScopedHome home;
    BITDEPTH = 16;
    auto recorder = std::make_unique<CIWaveRecorder>();
    recorder->autoRecord("", -1);
    feedTone(*recorder, 4410, 0.5f);
    recorder->stop();
    BITDEPTH = 24;
    EXPECT_EQ(readBack(recorder->temporaryFile(CIWaveRecorder::kDefaultName)).info.format,
              SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

TEST(Recorder, TimeTexts) {
    ScopedHome home;
    zoma::setSampleRate(44100.0f);
    auto recorder = std::make_unique<CIWaveRecorder>();
    EXPECT_EQ(recorder->getTimeText(), "00:00");
    recorder->autoRecord("", 1);
    EXPECT_EQ(recorder->getTimeText(), "waits for key\ntouch or sequence start");
    recorder->m_bRecording = true;
    recorder->m_TotalSamples = static_cast<uint64_t>(75.3 * 44100.0);
    EXPECT_EQ(recorder->getTimeText(), "01:15:3");
    recorder->m_TotalSamples = 3600ull * 44100ull;
    EXPECT_EQ(recorder->getTimeText(), "00:00:0");
    // Far past what 32-bit arithmetic holds (27 hours at 44.1 kHz overflows frames x 1000).
    recorder->m_TotalSamples = (27ull * 3600ull + 61ull) * 44100ull;
    EXPECT_EQ(recorder->getTimeText(), "01:01:0");
    recorder->m_bRecording = false;
    recorder->stop();
}

TEST(Recorder, AWindowOfBarsWaitsForTheFirstKeyAndEndsAfterItsBars) {
    ScopedHome home;
    zoma::setSampleRate(44100.0f);
    auto recorder = std::make_unique<CIWaveRecorder>();
    recorder->autoRecord("", 1);                              // one bar of four quarter notes: 2 s at 120 bpm
    double position = feedTone(*recorder, kRate, 0.5f, 10.0); // nothing before the key
    EXPECT_FALSE(recorder->m_bRecording);
    EXPECT_EQ(recorder->m_TotalSamples, 0u);

    recorder->triggerStart(); // the first key, from the MIDI thread
    position = feedTone(*recorder, 3 * kRate, 0.5f, position);
    EXPECT_TRUE(recorder->m_bRecording);
    EXPECT_TRUE(recorder->autoFinished);
    EXPECT_NEAR(static_cast<double>(recorder->m_TotalSamples), 2.0 * kRate, kBlock + 1);
    EXPECT_TRUE(recorder->stop());
    EXPECT_NEAR(
        static_cast<double>(readBack(recorder->temporaryFile(CIWaveRecorder::kDefaultName)).info.frames),
        2.0 * kRate, kBlock + 1);
}

TEST(Recorder, AKeyBeforeArmingDoesNotStartTheWindow) {
    ScopedHome home;
    auto recorder = std::make_unique<CIWaveRecorder>();
    recorder->triggerStart();
    feedTone(*recorder, 64, 0.5f); // the stale trigger is forgotten here
    recorder->autoRecord("", 2);
    feedTone(*recorder, 4410, 0.5f);
    EXPECT_FALSE(recorder->m_bRecording);
    EXPECT_EQ(recorder->getTimeText(), "waits for key\ntouch or sequence start");
    // Stopping a window that never started keeps its file for the next arming.
    EXPECT_FALSE(recorder->stop());
    EXPECT_TRUE(recorder->m_bOpenForWrite);
}

TEST(Recorder, AStalledMainThreadCostsWholeBlocksAndIsCounted) {
    ScopedHome home;
    auto recorder = std::make_unique<CIWaveRecorder>();
    recorder->autoRecord("", -1);
    // Three seconds without a drain: the ring holds 1.49 s.
    float left[kBlock], right[kBlock];
    for (int block = 0; block < 3 * kRate / kBlock; ++block) {
        for (int i = 0; i < kBlock; ++i) {
            left[i] = static_cast<float>(block % 1000) / 1000.0f;
            right[i] = -left[i];
        }
        recorder->putSamples(left, right, kBlock, 0.0, false);
    }
    EXPECT_GT(recorder->overrunFrames(), 0u);
    recorder->stop();
    const WavFile wav = readBack(recorder->temporaryFile(CIWaveRecorder::kDefaultName));
    EXPECT_EQ(static_cast<uint64_t>(wav.info.frames) + recorder->overrunFrames(),
              3ull * kRate / kBlock * kBlock);
    // Whole blocks only: every block of 32 frames is one constant value, left and right paired.
    for (std::size_t frame = 0; frame < static_cast<std::size_t>(wav.info.frames); ++frame) {
        const float l = wav.samples[2 * frame], r = wav.samples[2 * frame + 1];
        ASSERT_NEAR(l, -r, 2e-7f);
        if (frame % kBlock != 0) {
            ASSERT_EQ(l, wav.samples[2 * (frame - 1)]) << "frame " << frame;
        }
    }
}

TEST(Recorder, RenamingKeepsInsideRecordingsAndNeverReplaces) {
    ScopedHome home;
    auto recorder = std::make_unique<CIWaveRecorder>();
    recorder->autoRecord("", -1);
    feedTone(*recorder, 4410, 0.5f);
    recorder->stop();
    const auto temp = recorder->temporaryFile(CIWaveRecorder::kDefaultName);

    for (const char* bad : {"", "..", "../escape", "a/b", "."}) {
        EXPECT_FALSE(recorder->autoRename(bad)) << bad;
        EXPECT_TRUE(std::filesystem::exists(temp));
    }
    EXPECT_FALSE(recorder->recordingExists("take"));
    EXPECT_TRUE(recorder->autoRename("take"));
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_TRUE(recorder->recordingExists("take"));
    EXPECT_TRUE(std::filesystem::exists(home.path() / "Zoma" / "recordings" / "take.wav"));

    // A second recording under the same name fails and stays where it is.
    recorder->autoRecord("", -1);
    feedTone(*recorder, 4410, 0.5f);
    recorder->stop();
    EXPECT_FALSE(recorder->autoRename("take"));
    EXPECT_TRUE(std::filesystem::exists(temp));
}

TEST(RecorderConcurrency, RecordsFromTheRenderThreadWhileTheMainThreadDrains) {
    ScopedHome home;
    auto recorder = std::make_unique<CIWaveRecorder>();
    recorder->autoRecord("", -1);
    std::atomic<bool> done{false};
    std::thread render([&] {
        feedTone(*recorder, kRate, 0.25f, 0.0, false);
        done = true;
    });
    while (!done) {
        recorder->writeSamples();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    render.join();
    recorder->stop();
    EXPECT_EQ(readBack(recorder->temporaryFile(CIWaveRecorder::kDefaultName)).info.frames,
              static_cast<sf_count_t>(recorder->m_TotalSamples));
}
