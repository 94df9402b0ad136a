#pragma once

// The engines of slots 2, 3 and 4 (one six-operator engine, a bank each), 6, 7 and 14 (chords), 15
// (speech), 16, 17 and 18 (swarm, noise, particles), 19 and 20 (string and modal resonators) and 21, 22
// and 23 (drums), held together so the voice keeps them as one member, and the compile-time check
// that each fits the voice's work memory.

#include <algorithm>
#include <cstddef>

#include "models/glypho/BassDrumEngine.h"
#include "models/glypho/ChiptuneEngine.h"
#include "models/glypho/ChordEngine.h"
#include "models/glypho/HiHatEngine.h"
#include "models/glypho/ModalEngine.h"
#include "models/glypho/NoiseEngine.h"
#include "models/glypho/ParticleEngine.h"
#include "models/glypho/SixOpEngine.h"
#include "models/glypho/SnareDrumEngine.h"
#include "models/glypho/SpeechEngine.h"
#include "models/glypho/StringEngine.h"
#include "models/glypho/StringMachineEngine.h"
#include "models/glypho/SwarmEngine.h"

namespace glypho {

// The bytes of work memory every voice gives its engines.
inline constexpr std::size_t kEngineWorkBytes = 16384;

struct SlotEngines {
    static constexpr int kFirstSixOpSlot = 2; // slots 2, 3, 4: banks 0, 1, 2
    static constexpr int kStringMachineSlot = 6;
    static constexpr int kChiptuneSlot = 7;
    static constexpr int kChordSlot = 14;
    static constexpr int kSpeechSlot = 15;
    static constexpr int kSwarmSlot = 16;
    static constexpr int kNoiseSlot = 17;
    static constexpr int kParticleSlot = 18;
    static constexpr int kStringSlot = 19;
    static constexpr int kModalSlot = 20;
    static constexpr int kBassDrumSlot = 21;
    static constexpr int kSnareDrumSlot = 22;
    static constexpr int kHiHatSlot = 23;

    static_assert(SixOpEngine::kWorkBytesNeeded <= kEngineWorkBytes);
    static_assert(StringMachineEngine::kWorkBytesNeeded <= kEngineWorkBytes);
    static_assert(ChiptuneEngine::kWorkBytesNeeded <= kEngineWorkBytes);
    static_assert(ChordEngine::kWorkBytesNeeded <= kEngineWorkBytes);
    static_assert(SpeechEngine::kWorkBytesNeeded <= kEngineWorkBytes);
    static_assert(SwarmEngine::kWorkBytesNeeded <= kEngineWorkBytes);
    static_assert(NoiseEngine::kWorkBytesNeeded <= kEngineWorkBytes);
    static_assert(ParticleEngine::kWorkBytesNeeded == kEngineWorkBytes,
                  "the particle engine's diffuser takes the whole work memory");
    static_assert(StringEngine::kWorkBytesNeeded <= kEngineWorkBytes);
    static_assert(ModalEngine::kWorkBytesNeeded <= kEngineWorkBytes);
    static_assert(BassDrumEngine::kWorkBytesNeeded <= kEngineWorkBytes);
    static_assert(SnareDrumEngine::kWorkBytesNeeded <= kEngineWorkBytes);
    static_assert(HiHatEngine::kWorkBytesNeeded <= kEngineWorkBytes);

    static constexpr std::size_t kLargestWorkBytes = std::max(
        {SixOpEngine::kWorkBytesNeeded, StringMachineEngine::kWorkBytesNeeded,
         ChiptuneEngine::kWorkBytesNeeded, ChordEngine::kWorkBytesNeeded, SwarmEngine::kWorkBytesNeeded,
         NoiseEngine::kWorkBytesNeeded, ParticleEngine::kWorkBytesNeeded, StringEngine::kWorkBytesNeeded,
         ModalEngine::kWorkBytesNeeded, BassDrumEngine::kWorkBytesNeeded, SnareDrumEngine::kWorkBytesNeeded,
         HiHatEngine::kWorkBytesNeeded, SpeechEngine::kWorkBytesNeeded});

    // Main thread: puts each engine in its slot of a table of 24 slots.
    void Place(Engine** slots) noexcept {
        for (int bank = 0; bank < kNumSixOpBanks; ++bank) slots[kFirstSixOpSlot + bank] = &six_op_engine_;
        slots[kStringMachineSlot] = &string_machine_engine_;
        slots[kChiptuneSlot] = &chiptune_engine_;
        slots[kChordSlot] = &chord_engine_;
        slots[kSpeechSlot] = &speech_engine_;
        slots[kSwarmSlot] = &swarm_engine_;
        slots[kNoiseSlot] = &noise_engine_;
        slots[kParticleSlot] = &particle_engine_;
        slots[kStringSlot] = &string_engine_;
        slots[kModalSlot] = &modal_engine_;
        slots[kBassDrumSlot] = &bass_drum_engine_;
        slots[kSnareDrumSlot] = &snare_drum_engine_;
        slots[kHiHatSlot] = &hi_hat_engine_;
    }

    // The user data a slot hands its engine when the voice switches to it (null for most).
    static const uint8_t* UserData(int slot) noexcept {
        const int bank = slot - kFirstSixOpSlot;
        return bank >= 0 && bank < kNumSixOpBanks ? fm_patches_table[bank] : nullptr;
    }

    SixOpEngine six_op_engine_;
    StringMachineEngine string_machine_engine_;
    ChiptuneEngine chiptune_engine_;
    ChordEngine chord_engine_;
    SpeechEngine speech_engine_;
    SwarmEngine swarm_engine_;
    NoiseEngine noise_engine_;
    ParticleEngine particle_engine_;
    StringEngine string_engine_;
    ModalEngine modal_engine_;
    BassDrumEngine bass_drum_engine_;
    SnareDrumEngine snare_drum_engine_;
    HiHatEngine hi_hat_engine_;
};

} // namespace glypho
