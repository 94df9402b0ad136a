#pragma once

// The contract every sound model implements, and the bank that keeps one model's per-voice state
// for all voice slots.
//
// A model is a voice type V with three records and one constant of its own:
//   V::Patch        what a part hands its voices: a copy of the part's settings taken by the voice
//                   render once per block, or the part's own engine (FM). A voice may scribble on
//                   it as scratch; the next block brings a new copy.
//   V::Modulations  the voice's modulation inputs, filled by the voice render from the matrix
//                   before every block.
//   V::Rows         the voice's rows of one 32-frame block: inputs the voice render collected
//                   during the previous block, outputs it reads sample by sample in this one.
//   V::kWorkBytes   fixed work memory per voice, held by the bank (0 for none).
// and six operations, none of which may allocate, lock or throw:
//   bind(span)                            the voice's own slice of the bank's work memory
//   setRate(rate)                         the sample rate, at start-up and after every change
//   reset()                               back to the state right after binding
//   start(patch, NoteStart)               a note starts on the voice's slot
//   release(patch, NoteRelease)           that note's key is let go (a voice that never started
//                                         a note ignores it)
//   render(patch, modulations, rows)      one block; every output row is overwritten
//
// The bank is a template over the voice type, so every call goes straight to the model: nothing
// is virtual, per block or per sample.

#include <concepts>
#include <cstddef>
#include <span>
#include <type_traits>

#include "core/Rates.h"

namespace zoma::models {

// Frames of one render block.
inline constexpr int kBlockFrames = zoma::kBlockSize;

// What a voice start tells the models of the slot's part.
struct NoteStart {
    int channel = 0;         // MIDI channel 0..15 as the note entry numbers it; above 0 a member channel
    int key = 60;            // 0..127
    int velocity = 100;      // 0..127
    float pitch = 0.0f;      // semitones above key 69 the note starts at (its key with the unison spread)
    float bendRange = 48.0f; // semitones a member channel's pitch bend spans
    bool legato = false;     // the note took over a held key without a new attack
    bool monophonic = false; // the part plays one voice at a time
};

// What a release tells them.
struct NoteRelease {
    int key = 60;     // 0..127
    int velocity = 0; // release velocity 0..127
};

// Laid out by hand: clang-format 14 splits the compound requirements apart.
// clang-format off
template <typename V>
concept SoundModel =
    std::is_nothrow_default_constructible_v<V> &&
    requires {
        typename V::Patch;
        typename V::Modulations;
        typename V::Rows;
        { V::kWorkBytes } -> std::convertible_to<std::size_t>;
    } &&
    std::is_default_constructible_v<typename V::Modulations> && std::is_trivially_copyable_v<typename V::Rows> &&
    requires(V& voice, typename V::Patch& patch, typename V::Modulations& modulations, typename V::Rows& rows,
             const NoteStart& start, const NoteRelease& release, std::span<std::byte> memory, float rate) {
        { voice.bind(memory) } noexcept -> std::same_as<void>;
        { voice.setRate(rate) } noexcept -> std::same_as<void>;
        { voice.reset() } noexcept -> std::same_as<void>;
        { voice.start(patch, start) } noexcept -> std::same_as<void>;
        { voice.release(patch, release) } noexcept -> std::same_as<void>;
        { voice.render(patch, modulations, rows) } noexcept -> std::same_as<void>;
    };
// clang-format on

// One model's per-voice state for every voice slot: the voices, their work memory, their
// modulation records and their block rows, all held by value. Slot numbers are the voice
// engine's; the operations ignore a slot outside 0..kVoices-1, the accessors require one.
template <SoundModel V, int kSlots = zoma::kNumVoices> class Bank {
public:
    using Voice = V;
    using Patch = typename V::Patch;
    using Modulations = typename V::Modulations;
    using Rows = typename V::Rows;
    static constexpr int kVoices = kSlots;
    static constexpr std::size_t kWorkBytes = V::kWorkBytes;
    static_assert(kWorkBytes % 16 == 0, "each voice's work memory starts 16-byte aligned");

    Bank() = default;
    Bank(const Bank&) = delete;
    Bank& operator=(const Bank&) = delete;

    // Main thread, before any render: binds every voice to its slice of the work memory, gives it
    // the rate and resets it; the records and rows start cleared.
    void init(float rate) noexcept {
        rate_ = rate;
        for (int slot = 0; slot < kSlots; ++slot) {
            voices_[slot].bind(work(slot));
            voices_[slot].setRate(rate);
            voices_[slot].reset();
            modulations_[slot] = Modulations{};
            rows_[slot] = Rows{};
        }
    }
    // Render thread, at a block boundary: the sample rate changed.
    void setRate(float rate) noexcept {
        rate_ = rate;
        for (V& voice : voices_) voice.setRate(rate);
    }
    // Main thread, while no block renders.
    void reset() noexcept {
        for (V& voice : voices_) voice.reset();
    }

    // Render thread: the note entry started or released the slot.
    void start(int slot, Patch& patch, const NoteStart& note) noexcept {
        if (valid(slot)) voices_[slot].start(patch, note);
    }
    void release(int slot, Patch& patch, const NoteRelease& note) noexcept {
        if (valid(slot)) voices_[slot].release(patch, note);
    }
    // Render thread: one block of the slot from its modulation record into its rows.
    void render(int slot, Patch& patch) noexcept {
        if (valid(slot)) voices_[slot].render(patch, modulations_[slot], rows_[slot]);
    }

    // Render thread: one block of several slots of one part, in the order given. A model that can
    // render several voices at once provides V::renderMany(voices, modulations, rows, slots, count,
    // patch); otherwise the slots render one after the other.
    void renderMany(const int* slots, int count, Patch& patch) noexcept {
        if constexpr (requires { V::renderMany(voices_, modulations_, rows_, slots, count, patch); }) {
            V::renderMany(voices_, modulations_, rows_, slots, count, patch);
        } else {
            for (int k = 0; k < count; ++k) render(slots[k], patch);
        }
    }

    V& voice(int slot) noexcept { return voices_[slot]; }
    const V& voice(int slot) const noexcept { return voices_[slot]; }
    V (&voices() noexcept)[kSlots] { return voices_; }
    Modulations& modulations(int slot) noexcept { return modulations_[slot]; }
    const Modulations& modulations(int slot) const noexcept { return modulations_[slot]; }
    Rows& rows(int slot) noexcept { return rows_[slot]; }
    const Rows& rows(int slot) const noexcept { return rows_[slot]; }
    // The slot's work memory (empty when the model needs none).
    std::span<std::byte> work(int slot) noexcept {
        if constexpr (kWorkBytes == 0)
            return {};
        else
            return std::span<std::byte>(work_[slot], kWorkBytes);
    }
    // The rate last given.
    float rate() const noexcept { return rate_; }

    static bool valid(int slot) noexcept {
        return static_cast<unsigned>(slot) < static_cast<unsigned>(kSlots);
    }

private:
    V voices_[kSlots];
    Modulations modulations_[kSlots] = {};
    Rows rows_[kSlots] = {};
    // Left uninitialised: a model lays out its own memory when it is bound.
    alignas(64) std::byte work_[kSlots][kWorkBytes == 0 ? 1 : kWorkBytes];
    float rate_ = 44100.0f;
};

} // namespace zoma::models
