#pragma once

// The regression renders: the default patch and a set of patches drawn by a fixed-seed
// generator, each played by a scripted performance (chords, pedal, bend, overlapping notes and
// release tails) through the engine's public entry points, in host calls of varied sizes.
//
// Everything a case does goes through the calls a host or the editor makes (setValue with raw
// values, the note entry, processBuffer), and the generator draws every value from its own
// generator without asking the engine anything. So the same case makes the same calls before and
// after a change inside the engine, and its render can be compared with one recorded earlier.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CEngine;

namespace regression {

constexpr int kRate = 44100;
constexpr int kFrames = kRate; // one second per case

// SplitMix64: small, and ours, so the drawn patches never change with a library or a platform.
class CaseRandom {
public:
    explicit CaseRandom(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi], from the top 24 bits (exact in a float).
    float uniform(float lo, float hi) {
        const float u = static_cast<float>(next() >> 40) * (1.0f / 16777216.0f);
        return lo + (hi - lo) * u;
    }
    // A whole number in [lo, hi].
    int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
    bool chance(float p) { return uniform(0.0f, 1.0f) < p; }
    template <typename T, size_t N> T pick(const T (&items)[N]) { return items[next() % N]; }
    template <typename T> T pick(const std::vector<T>& items) { return items[next() % items.size()]; }

private:
    uint64_t state_;
};

// A performance event at a frame of the render.
struct Event {
    enum Kind { NoteOn, NoteOff, PedalDown, PedalUp, Bend, ModWheel, Aftertouch };
    int frame;
    Kind kind;
    int key = 0;
    int velocity = 0;
    float value = 0.0f;
};

struct RenderCase {
    std::string name;
    // What the case is built to reach, in words (for the reader and for failure messages).
    std::string reaches;
    // The voice modules (zoma::voice::kBit*, as in the module-off word) its routing must reach in
    // timbre A and B.
    uint32_t expected[2] = {};
    uint64_t seed = 0;
    // Host call sizes, cycled; calls are also cut at every event's frame.
    std::vector<int> hostBlocks;
    std::vector<Event> events;
    // The generator's modules of timbre A and B, and the patch built from them on a new
    // instrument (main-thread calls only).
    uint32_t recipe[2] = {};
    void (*build)(CEngine& engine, CaseRandom& random, const uint32_t* recipe) = nullptr;
};

struct Render {
    std::vector<float> left, right;
    // Each timbre's module-off word once the patch was built: which modules its routing reaches.
    uint32_t moduleOff[2] = {};
};

// Every case, in a fixed order; their names are unique.
const std::vector<RenderCase>& renderCases();

// Builds the case on a new heap engine and renders it. Main thread: building an engine uses
// shared scratch tables, so two engines are never built at once.
Render renderCase(const RenderCase& c);

} // namespace regression
