#pragma once

// The chiptune engine's arpeggiator: steps through the notes of a chord and its octaves up,
// down, up and down, or at random, one step per clock.

#include <algorithm>

#include "models/dspkit/Random.h"

namespace glypho {

class Arpeggiator {
public:
    enum Mode {
        ARPEGGIATOR_MODE_UP,
        ARPEGGIATOR_MODE_DOWN,
        ARPEGGIATOR_MODE_UP_DOWN,
        ARPEGGIATOR_MODE_RANDOM
    };
    static constexpr int kMaxNotes = 4;

    void Init() noexcept {
        mode_ = ARPEGGIATOR_MODE_UP;
        range_ = 1;
        note_ = octave_ = 0;
        direction_ = 1;
    }
    void Reset() noexcept {
        note_ = octave_ = 0;
        direction_ = 1;
    }
    void set_mode(int mode) noexcept { mode_ = std::clamp(mode, 0, 3); }
    // Octaves: 1, 2 or 4.
    void set_range(int range) noexcept { range_ = std::clamp(range, 1, 4); }

    // One step over a chord of num_notes distinct notes (1..4). Every path ends in a bounded
    // number of steps with note and octave inside their ranges.
    void Clock(int num_notes, dspkit::Random& random) noexcept {
        const int n = std::clamp(num_notes, 1, kMaxNotes);
        if (n == 1 && range_ == 1) {
            note_ = octave_ = 0;
            return;
        }
        if (mode_ == ARPEGGIATOR_MODE_RANDOM) {
            // A fresh pair differs from the current one with probability at least 1/2, so a few
            // draws nearly always find one; the cap keeps a run of bad luck from stalling a block.
            constexpr int kMaxDraws = 16;
            for (int draw = 0; draw < kMaxDraws; ++draw) {
                const uint32_t word = random.GetWord();
                const int octave = static_cast<int>((word >> 4) % static_cast<uint32_t>(range_));
                const int note = static_cast<int>((word >> 20) % static_cast<uint32_t>(n));
                if (octave != octave_ || note != note_) {
                    octave_ = octave;
                    note_ = note;
                    return;
                }
            }
            note_ = (note_ + 1) % n; // the draws kept repeating: move on anyway
            Limit(n);
            return;
        }
        if (mode_ == ARPEGGIATOR_MODE_UP) direction_ = 1;
        if (mode_ == ARPEGGIATOR_MODE_DOWN) direction_ = -1;
        note_ += direction_;
        // A reversal can land outside the range again (one note, or one octave); two more rounds
        // settle every case, and the last limit holds whatever remains.
        for (int round = 0; round < 3; ++round) {
            bool settled = true;
            if (note_ >= n || note_ < 0) {
                note_ = direction_ > 0 ? 0 : n - 1;
                octave_ += direction_;
            }
            if (octave_ >= range_ || octave_ < 0) {
                octave_ = direction_ > 0 ? 0 : range_ - 1;
                if (mode_ == ARPEGGIATOR_MODE_UP_DOWN) {
                    direction_ = -direction_;
                    note_ = direction_ > 0 ? 1 : n - 2;
                    octave_ = direction_ > 0 ? 0 : range_ - 1;
                    settled = false;
                }
            }
            if (settled) break;
        }
        Limit(n);
    }

    int note() const noexcept { return note_; }
    int octave() const noexcept { return octave_; }
    int mode() const noexcept { return mode_; }
    int range() const noexcept { return range_; }

private:
    void Limit(int n) noexcept {
        note_ = std::clamp(note_, 0, n - 1);
        octave_ = std::clamp(octave_, 0, range_ - 1);
    }

    int mode_ = ARPEGGIATOR_MODE_UP;
    int range_ = 1;
    int note_ = 0;
    int octave_ = 0;
    int direction_ = 1;
};

} // namespace glypho
