#pragma once

// The parameter items of the synthesis chunk "SYNT": 258 items in the order the chunk stores
// them, each a parameter id of the voice engine and the way its value is stored (a float, or a
// selection's index as an int32). The chunk's writer and reader and the randomizer's raw reader
// all walk this one list; the ids are the registry's named constants, so every item has a row.
//
// Thread: any (the table is constant).

#include <array>
#include <cstdint>
#include <span>

namespace zoma::preset {

enum class ItemType : uint8_t {
    Float, // the value as getValue returns it
    Index, // a selection's index, truncated toward zero
};

struct SynthItem {
    int id = 0;
    ItemType type = ItemType::Float;
};

inline constexpr int kSynthItemCount = 258;

// All items; item n (1-based, as the chunk's description numbers them) is element n - 1.
std::span<const SynthItem, kSynthItemCount> synthItems() noexcept;

// Item n (1-based).
const SynthItem& synthItem(int n) noexcept;

// The stretches of the list that versions gate, as 1-based inclusive item ranges.
struct ItemRange {
    int first, last;
};
inline constexpr ItemRange kItemsRingMode{1, 1};        // version 202 and later
inline constexpr ItemRange kItemsMasterAndUnison{2, 5}; // version 201 and later
inline constexpr ItemRange kItemsCore{6, 150};          // every version
inline constexpr int kItemSpectrumDetune = 142;         // parameter 343 is set right after it
inline constexpr int kItemWt1FmInput = 151;             // version 300 and later
inline constexpr int kItemWt2FmInput = 152;             // version 301 and later
inline constexpr ItemRange kItemsInputs{153, 171};
inline constexpr ItemRange kItemsGlyphoValues{172, 181};
inline constexpr ItemRange kItemsGlyphoInputs{182, 189};
inline constexpr ItemRange kItemsWavetable1{190, 200};
inline constexpr ItemRange kItemsWavetable2{201, 211};
inline constexpr ItemRange kItemsTolla{212, 233};
inline constexpr ItemRange kItemsMistra{234, 257};
inline constexpr int kItemMistraBlend = 242; // written, dropped on reading
inline constexpr int kItemInputGain = 258;

} // namespace zoma::preset
