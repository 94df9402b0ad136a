#pragma once

// A sound model made for the tests: a sine voice that sounds at its note's pitch while its key is
// held, scaled by its patch gain and its modulation record's level. It keeps its phase in the work
// memory the bank binds it to, and counts what reaches it.

#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <span>

#include "models/SoundModel.h"

namespace modeltest {

using zoma::models::kBlockFrames;
using zoma::models::NoteRelease;
using zoma::models::NoteStart;

class SineVoice {
public:
    struct Patch {
        float gain = 1.0f;
    };
    struct Modulations {
        float level = 1.0f;
    };
    struct Rows {
        float out[kBlockFrames];
    };
    static constexpr std::size_t kWorkBytes = 64;

    void bind(std::span<std::byte> memory) noexcept {
        work_ = memory;
        ++binds;
    }
    void setRate(float rate) noexcept { rate_ = rate; }
    void reset() noexcept {
        gate_ = false;
        storePhase(0.0);
    }
    void start(Patch&, const NoteStart& note) noexcept {
        frequency_ = 440.0 * std::exp2(static_cast<double>(note.pitch) / 12.0);
        gate_ = true;
        lastStart = note;
    }
    void release(Patch&, const NoteRelease& note) noexcept {
        gate_ = false;
        lastRelease = note;
    }
    void render(Patch& patch, Modulations& modulations, Rows& rows) noexcept {
        double ph = loadPhase();
        for (float& s : rows.out) {
            s = gate_ ? patch.gain * modulations.level *
                            static_cast<float>(std::sin(2.0 * std::numbers::pi * ph))
                      : 0.0f;
            ph += frequency_ / rate_;
            ph -= std::floor(ph);
        }
        storePhase(ph);
        ++renders;
    }

    std::span<std::byte> work() const { return work_; }
    float rate() const { return static_cast<float>(rate_); }
    int binds = 0, renders = 0;
    NoteStart lastStart{};
    NoteRelease lastRelease{};

private:
    // The phase lives in the voice's work memory, so voices sharing memory would disturb each other.
    double loadPhase() const noexcept {
        double ph;
        std::memcpy(&ph, work_.data(), sizeof ph);
        return ph;
    }
    void storePhase(double ph) noexcept { std::memcpy(work_.data(), &ph, sizeof ph); }

    std::span<std::byte> work_;
    double rate_ = 44100.0, frequency_ = 440.0;
    bool gate_ = false;
};

} // namespace modeltest
