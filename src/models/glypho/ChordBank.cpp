/*
 * Turns the interval table into frequency ratios once, in Reset, and then serves them for
 * whichever chord set_chord selected last. Init only reserves the tables, so Reset must run before
 * the ratios are read. The direct ratios and the inversion follow a chord change at once, while
 * the sorted ratios keep the previous chord until Sort is called again. With no tables, the
 * readers fall back to a ratio of 1 and a single note.
 */
#include "models/glypho/ChordBank.h"

#include <algorithm>

#include "models/dspkit/Tables.h"

namespace glypho {

using dspkit::Clamp;

// Doublings must be written with exactly these literals, because DistinctNotes finds them by float
// equality.
const float ChordBank::chords_[kChordNumChords][kChordNumNotes] = {
    {0.0f, 0.01f, 11.99f, 12.0f}, // OCT
    {0.0f, 7.0f, 7.01f, 12.0f},   // 5th
    {0.0f, 5.0f, 7.0f, 12.0f},    // sus4
    {0.0f, 3.0f, 7.0f, 12.0f},    // m
    {0.0f, 3.0f, 7.0f, 10.0f},    // m7
    {0.0f, 3.0f, 10.0f, 14.0f},   // m9
    {0.0f, 3.0f, 10.0f, 17.0f},   // m11
    {0.0f, 2.0f, 9.0f, 16.0f},    // 69
    {0.0f, 4.0f, 11.0f, 14.0f},   // M9
    {0.0f, 4.0f, 7.0f, 11.0f},    // M7
    {0.0f, 4.0f, 7.0f, 12.0f},    // M
};

// Gives 1 for OCT, 2 for 5th and 3 for sus4. In the sorted ratios the distinct notes come first,
// so indices below this count step over the doublings.
int ChordBank::DistinctNotes(int chord) noexcept {
    chord = std::clamp(chord, 0, kChordNumChords - 1);
    int count = 0;
    for (float interval : chords_[chord])
        if (interval != 0.01f && interval != 7.01f && interval != 11.99f && interval != 12.0f) ++count;
    return count;
}

void ChordBank::Init(dspkit::BufferAllocator* allocator) noexcept {
    ratios_ = sorted_ratios_ = nullptr;
    note_count_ = nullptr;
    if (allocator) {
        float* ratios = allocator->Allocate<float>(kChordNumChords * kChordNumNotes);
        float* sorted = allocator->Allocate<float>(kChordNumNotes);
        int* counts = allocator->Allocate<int>(kChordNumChords);
        // All three or none: a bank never reads a table that did not fit.
        if (ratios && sorted && counts) {
            // ready() looks at ratios_ alone, so it vouches for the other two tables only because
            // all are set together.
            ratios_ = ratios;
            sorted_ratios_ = sorted;
            note_count_ = counts;
        }
    }
    chord_index_quantizer_.Init(kChordNumChords, 0.075f, false);
    chord_index_ = 0;
}

void ChordBank::Reset() noexcept {
    if (!ready()) return;
    for (int c = 0; c < kChordNumChords; ++c) {
        for (int j = 0; j < kChordNumNotes; ++j)
            ratios_[c * kChordNumNotes + j] = dspkit::PitchRatio(chords_[c][j]);
        note_count_[c] = DistinctNotes(c);
    }
    Sort();
}

int ChordBank::set_chord(float harmonics) noexcept {
    chord_index_ = chord_index_quantizer_.Process(Clamp(harmonics, 0.0f, 1.0f) * 1.02f);
    return chord_index_;
}

// Folds by octaves before sorting: 14 semitones, a ratio of about 2.245, becomes 1.122. A ratio of
// exactly 2 stays, which keeps the octave on top.
void ChordBank::Sort() noexcept {
    if (!ready()) return;
    for (int j = 0; j < kChordNumNotes; ++j) {
        float r = ratios_[chord_index_ * kChordNumNotes + j];
        while (r > 2.0f) r *= 0.5f;
        sorted_ratios_[j] = r;
    }
    std::sort(sorted_ratios_, sorted_ratios_ + kChordNumNotes);
}

float ChordBank::ratio(int note) const noexcept {
    if (!ready()) return 1.0f;
    return ratios_[chord_index_ * kChordNumNotes + std::clamp(note, 0, kChordNumNotes - 1)];
}

float ChordBank::sorted_ratio(int note) const noexcept {
    if (!ready()) return 1.0f;
    return sorted_ratios_[std::clamp(note, 0, kChordNumNotes - 1)];
}

int ChordBank::num_notes() const noexcept {
    return ready() ? note_count_[chord_index_] : 1;
}

// Splits the range into 20 steps, each raising one note by an octave through a crossfade between
// two voices. At 0.275, x is 5.5: n = 5, t = 0.5, one full rotation, and note 1 is the one moving.
int ChordBank::ComputeChordInversion(float inversion, float* ratios, float* amplitudes) const noexcept {
    const float x = Clamp(inversion, 0.0f, 1.0f) * 20.0f;
    const int n = static_cast<int>(x);
    const float t = x - static_cast<float>(n);
    const int rotations = n / kChordNumNotes;
    const int rotated = n % kChordNumNotes;
    int mask = 0;
    for (int i = 0; i < kChordNumNotes; ++i) {
        // Starts two octaves down and doubles each time the steps pass note i. With n = 5, note 0
        // gets 0.25 * 4 = 1 and notes 1 to 3 get 0.5.
        const float transposition =
            0.25f * static_cast<float>(1 << ((kChordNumNotes - 1 + n - i) / kChordNumNotes));
        // Adding kChordNumVoices keeps the remainder from going negative; rotations reaches 5 at
        // full inversion.
        const int target = (i - rotations + kChordNumVoices) % kChordNumVoices;
        const int previous = (target + kChordNumVoices - 1) % kChordNumVoices;
        const float r = ratio(i) * transposition;
        // The moving note fades from its voice to the one before it, an octave higher. At t = 1
        // that voice already has the pitch and level the next step gives it, and the emptied voice
        // is silent when it takes a new pitch, so steps join without a jump.
        if (i == rotated) {
            ratios[target] = r;
            ratios[previous] = 2.0f * r;
            amplitudes[previous] = 0.25f * t;
            amplitudes[target] = 0.25f * (1.0f - t);
        } else if (i < rotated) {
            ratios[previous] = r;
            amplitudes[previous] = 0.25f;
        } else {
            ratios[target] = r;
            amplitudes[target] = 0.25f;
        }
        if (i == 0) {
            // The root sits on two voices only while it is the moving note; otherwise it is on the
            // previous one alone.
            if (rotated <= 0) mask |= 1 << target;
            if (rotated >= 0) mask |= 1 << previous;
        }
    }
    return mask;
}

} // namespace glypho
