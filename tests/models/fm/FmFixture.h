/*
 * Builds voice records and plays them through one part, so a test goes from a patch to measured
 * samples in a few calls. A record starts silent and has operators switched on; the part loads it
 * into the engine, starts a bank slot and then renders blocks of 32 samples. The engine holds the
 * program and the control state that the slots share, so it must advance once per block before any
 * slot renders. The measuring functions work on the collected samples and keep no state.
 */
#pragma once

// A part's FM engine with its bank of voices, and the measurements the FM tests share.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "models/fm/Bank.h"

namespace fmtest {

using namespace fm;

// A voice record with every operator silent, a flat pitch envelope and no LFO.
struct Record {
    uint8_t b[kRecordBytes] = {};
    // Output levels stay at the array's zero, which is what silences the operators. Each envelope
    // runs at the fastest rate, holds 99 and falls to 0 on release; detune 7 is the centre and
    // pitch level 50 means no shift.
    Record() {
        for (int k = 1; k <= 6; ++k) {
            uint8_t* o = op(k);
            for (int i = 0; i < 4; ++i) o[kOpRates + i] = 99;
            o[kOpLevels + 0] = o[kOpLevels + 1] = o[kOpLevels + 2] = 99;
            o[kOpLevels + 3] = 0;
            o[kOpCoarse] = 1;
            o[kOpDetune] = 7;
        }
        for (int i = 0; i < 4; ++i) {
            b[kPitchRates + i] = 99;
            b[kPitchLevels + i] = 50;
        }
        b[kTranspose] = 24;
        // Algorithms count from 0, so 31 is the DX7's algorithm 32: six carriers side by side,
        // with no operator modulating another. An operator switched on is therefore heard
        // directly.
        b[kAlgorithm] = 31;
        std::memcpy(b + kName, "TEST VOICE", kNameLength);
    }
    uint8_t* op(int k) { return b + operatorBlock(k); }
    // Operator k sounds at full level.
    Record& on(int k, int level = 99) {
        // Returning the record lets calls be chained, as in Record().on(1).on(2, 80).
        op(k)[kOpOutputLevel] = static_cast<uint8_t>(level);
        return *this;
    }
};

class Part {
public:
    explicit Part(float rate = 44100.0f)
        : engine(std::make_unique<CEngineDX7>()), bank(std::make_unique<Bank>()) {
        engine->setSampleRate(rate);
        bank->init(rate);
        this->rate = rate;
    }
    void play(const Record& r, int key = 69, int velocity = 100, int slot = 0) {
        // The program has to be in the engine before the start, since the bank is handed the
        // engine when the note begins.
        engine->setDirectProgramFromData(r.b);
        start(key, velocity, slot);
    }
    void start(int key, int velocity = 100, int slot = 0, float pitchOffset = 0.0f) {
        zoma::models::NoteStart n;
        n.key = key;
        n.velocity = velocity;
        // Pitch counts semitones from key 69, so key 60 gives -9; pitchOffset adds a fraction to
        // that without changing the key.
        n.pitch = static_cast<float>(key - 69) + pitchOffset;
        bank->start(slot, *engine, n);
    }
    void release(int slot = 0) { bank->release(slot, *engine, zoma::models::NoteRelease{60, 0}); }
    // One block of the part: its control step, then the slot.
    const float* block(int slot = 0) {
        // Each call advances the shared engine, so rendering several slots through this method
        // would step it once per slot. Such a test should call processBlock once and render the
        // slots itself.
        engine->processBlock();
        bank->render(slot, *engine);
        return bank->rows(slot).out;
    }
    std::vector<float> render(double seconds, int slot = 0) {
        std::vector<float> out;
        // The length is rounded up to whole blocks: 0.1 s at 44100 Hz is 4410 samples, which
        // becomes 138 blocks or 4416 samples.
        const int blocks = static_cast<int>(std::ceil(seconds * rate / 32.0));
        out.reserve(static_cast<std::size_t>(blocks) * 32);
        for (int k = 0; k < blocks; ++k) {
            const float* b = block(slot);
            out.insert(out.end(), b, b + 32);
        }
        return out;
    }

    std::unique_ptr<CEngineDX7> engine;
    std::unique_ptr<Bank> bank;
    float rate;
};

inline double rms(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    double s = 0.0;
    for (std::size_t i = from; i < to; ++i) s += double(x[i]) * x[i];
    // An empty range, or one that starts past the end, gives 0 instead of a division by zero.
    return to > from ? std::sqrt(s / double(to - from)) : 0.0;
}

// Frequency from rising zero crossings, each placed by linear interpolation.
inline double frequency(const std::vector<float>& x, double rate, std::size_t from = 0) {
    double first = -1.0, last = -1.0;
    int count = 0;
    for (std::size_t i = from + 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            // The older sample is below zero and the newer is not, so the divisor is positive. A
            // step from -0.25 to 0.75 puts the crossing a quarter of a sample after i - 1.
            const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0.0) first = t;
            last = t;
            ++count;
        }
    }
    if (count < 2) return 0.0;
    // n crossings enclose n - 1 periods: five crossings over 400 samples at 44100 Hz give 4 *
    // 44100 / 400 = 441 Hz.
    return (count - 1) * rate / (last - first);
}

inline bool allFinite(const std::vector<float>& x) {
    for (float s : x)
        if (!std::isfinite(s)) return false;
    return true;
}

} // namespace fmtest
