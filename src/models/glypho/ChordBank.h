#pragma once

// The chord table shared by the three chord engines: eleven chords of four intervals, the chord
// chosen by the harmonics knob with hysteresis, and the inversion of a chord over five voices.

#include <cstddef>

#include "models/dspkit/BufferAllocator.h"
#include "models/dspkit/Quantizer.h"

namespace glypho {

class ChordBank {
public:
    static constexpr int kChordNumChords = 11;
    static constexpr int kChordNumNotes = 4;
    static constexpr int kChordNumVoices = kChordNumNotes + 1;
    static constexpr std::size_t kWorkBytesNeeded =
        (kChordNumChords * kChordNumNotes + kChordNumNotes) * sizeof(float) + kChordNumChords * sizeof(int);

    // Intervals in semitones above the root; the near-duplicates (0.01, 7.01, 11.99) thicken a
    // chord without adding a note.
    static const float chords_[kChordNumChords][kChordNumNotes];

    // Main thread: takes the tables from the work memory (they stay null when it has no room,
    // and the bank then plays the root alone).
    void Init(dspkit::BufferAllocator* allocator) noexcept;
    // Render thread: recomputes the ratios, note counts and the sorted ratios of the current chord.
    void Reset() noexcept;
    // Render thread: the chord selected by a harmonics setting (0..1).
    int set_chord(float harmonics) noexcept;
    // Render thread: the current chord's ratios folded into one octave (at most 2), ascending.
    void Sort() noexcept;

    // Render thread: five ratios and amplitudes for an inversion (0..1); returns the mask of the
    // voices that carry the root.
    int ComputeChordInversion(float inversion, float* ratios, float* amplitudes) const noexcept;

    int chord_index() const noexcept { return chord_index_; }
    float ratio(int note) const noexcept;
    float sorted_ratio(int note) const noexcept;
    int num_notes() const noexcept;
    bool ready() const noexcept { return ratios_ != nullptr; }

    // The number of distinct notes of a chord: its intervals that are none of the doublings.
    static int DistinctNotes(int chord) noexcept;

private:
    dspkit::HysteresisQuantizer2 chord_index_quantizer_;
    int chord_index_ = 0;
    float* ratios_ = nullptr;
    float* sorted_ratios_ = nullptr;
    int* note_count_ = nullptr;
};

} // namespace glypho
