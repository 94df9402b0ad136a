#pragma once

// The phase increments the conversion pass read last, per voice slot and tone source, with the
// pitch each was read for. A held note's pitch seldom moves from one tick to the next, and the
// increment is a pure function of the pitch and the conversion table, so an unchanged pitch
// takes the increment of the last tick instead of reading the 32 KB table again (whose lines
// are usually no longer in the first-level cache by the next tick). Render thread only.

#include <cmath>
#include <cstdint>

#include "core/Rates.h"

namespace zoma::control {

class IncrementCache {
public:
    // The tone sources of a voice: OSC1, OSC2, OSC3, WT1, WT2 and the key itself.
    enum Source { kOsc1, kOsc2, kOsc3, kWt1, kWt2, kKey, kSources };

    IncrementCache() { clear(); }

    // Render thread, once per pass: entries read from another table (another sample rate) go.
    void useTable(const float* table) {
        if (table == table_) return;
        clear();
        table_ = table;
    }

    // The entries of one voice slot.
    struct Entry {
        float pitch[kSources];
        int32_t increment[kSources];

        // Render thread: the increment of `pitch` for source `source`; convert(pitch) gives it
        // when the pitch differs from the last one (a NaN pitch never matches).
        template <typename Convert> int32_t get(Source source, float pitch, Convert convert) {
            if (pitch == this->pitch[source]) return increment[source];
            const int32_t value = convert(pitch);
            this->pitch[source] = pitch;
            increment[source] = value;
            return value;
        }
    };

    // Render thread: the entries of slot `slot`.
    Entry& operator[](int slot) { return entries_[slot]; }

private:
    void clear() {
        for (Entry& e : entries_)
            for (int k = 0; k < kSources; ++k) {
                e.pitch[k] = std::nanf("");
                e.increment[k] = 0;
            }
    }

    const float* table_ = nullptr;
    Entry entries_[zoma::kNumVoices];
};

} // namespace zoma::control
