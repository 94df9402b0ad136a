#pragma once

// Voice render tests play real notes through the engine: parameters through the engine's
// parameter entry, notes through the note queue, audio through processBuffer, and measure what
// comes out.

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <utility>
#include <vector>

#include "engine/EngineFixture.h"
#include "engine/voice/VoiceKernels.h"
#include "engine/voice/VoiceLanes.h"

namespace voicetest {

// Parameter ids of the voice engine used by these tests.
enum Id : int {
    kOsc1Wave = 155,
    kOsc2Wave = 163,
    kOsc2FmInput = 238,
    kMix1Input = 242,
    kMix2Input = 243,
    kMix1Level = 7,
    kMix2Level = 8,
    kMix3Level = 9,
    kShaperShape = 182,
    kShaperInput = 248,
    kShaperLevel = 15,
    kFilter1Type = 229,
    kFilter1Cutoff = 16,
    kFilter1Reson = 17,
    kFilter1Drive = 18,
    kFilter1Input = 250,
    kFilter2Input = 257,
    kFormantInput = 256,
    kAmpInput = 255,
    kAmpVolume = 20,
    kProgVoices = 344,
    kUnison = 340,
};

// Selectors (module input numbers).
enum Selector : int {
    kSelNone = 0,
    kSelOsc1 = 1,
    kSelOsc2 = 2,
    kSelOsc3 = 3,
    kSelNoise = 4,
    kSelMixer = 7,
    kSelShaper = 8,
    kSelFilter1 = 9,
    kSelFilter2 = 13,
    kSelFormant = 12,
    kSelSub = 11,
    kSelBothFilters = 50,
};

// Goertzel magnitude of frequency f (Hz) in x, Blackman-Harris windowed, normalised so that a
// full-scale sine reads 1.
inline double toneLevel(const std::vector<float>& x, size_t from, size_t n, double f, double rate) {
    const double w = 2.0 * std::numbers::pi * f / rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0, wsum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1);
        const double win =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        wsum += win;
        const double s0 = win * x[from + i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double re = s1 - s2 * std::cos(w);
    const double im = s2 * std::sin(w);
    return 2.0 * std::sqrt(re * re + im * im) / wsum;
}

inline double dB(double ratio) {
    return 20.0 * std::log10(std::max(ratio, 1e-30));
}

// Frequency from the rising zero crossings in x[from, from + n), interpolated between samples.
inline double zeroCrossingFrequency(const std::vector<float>& x, size_t from, size_t n, double rate) {
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = from + 1; i < from + n; ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) first = t;
            last = t;
            ++count;
        }
    }
    if (count < 2) return 0.0;
    return (count - 1) * rate / (last - first);
}

inline double rms(const std::vector<float>& x, size_t from, size_t n) {
    double sum = 0.0;
    for (size_t i = from; i < from + n; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(n));
}

// Restores the lane render's width when a test ends.
struct WidthGuard {
    ~WidthGuard() { zoma::voice::setLaneBlockWidth(zoma::voice::kBlockLanes); }
};

// Whether two voices' render records agree bit for bit, the wave pointers (which point into each
// engine's own tables) aside.
inline bool sameRenderRecord(const sVoiceII& a, const sVoiceII& b) {
    constexpr size_t kFrom = offsetof(sVoiceII, cOSC1_FRQ_II);
    return std::memcmp(reinterpret_cast<const unsigned char*>(&a) + kFrom,
                       reinterpret_cast<const unsigned char*>(&b) + kFrom, sizeof(sVoiceII) - kFrom) == 0;
}

} // namespace voicetest

class VoiceTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        defaultVoice();
    }

    CEngineZOMA& z() { return engine->m_ZOMA; }

    void set(int id, float value) { engine->setValue(id, value); }
    void set(std::initializer_list<std::pair<int, float>> values) {
        for (const auto& [id, value] : values) set(id, value);
    }

    // A new instrument: both timbres of the bank hold the default patch, whose voice is three
    // sawtooth oscillators into the mixer, filter 1 (a four-stage cascade) on the mixer, and the
    // amplifier on filter 1, opened and closed by ADSR 1.
    void defaultVoice() {
        z().newInstrument();
        z().currentTimbre = 0;
    }

    // One oscillator straight into the amplifier.
    void oneOscillator(int wave) {
        set({{voicetest::kOsc1Wave, static_cast<float>(wave)}, {voicetest::kAmpInput, voicetest::kSelOsc1}});
    }

    // Plays a key on channel 0; it starts at the next block.
    void play(int key, int velocity = 100) { engine->noteOn(0, key, velocity); }
    void release(int key) { engine->noteOff(0, key, 0); }

    // Renders n frames (left channel) in 256-frame calls.
    std::vector<float> renderLeft(int n) { return render(n, {256}).first; }

    // Renders n frames block by block and returns the left bus of the edited part as the voice
    // render left it (before the engine's master stage).
    std::vector<float> renderPartLeft(int n) {
        std::vector<float> bus;
        bus.reserve(n);
        float left[zoma::kBlockSize], right[zoma::kBlockSize];
        float* out[2] = {left, right};
        while (static_cast<int>(bus.size()) < n) {
            engine->processBuffer(nullptr, out, zoma::kBlockSize);
            bus.insert(bus.end(), z().outputBuffer[0], z().outputBuffer[0] + zoma::kBlockSize);
        }
        bus.resize(n);
        return bus;
    }

    // The slots of the voice engine that sound (state 0).
    std::vector<int> soundingSlots() {
        std::vector<int> slots;
        for (int slot = 0; slot < CEngineZOMA::kVoices; ++slot)
            if (z().iVSVoiceMuteCounter[slot] == 0) slots.push_back(slot);
        return slots;
    }
};
