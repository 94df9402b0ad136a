#pragma once

// The controller state of a part's FM engine: pitch-bend settings, the operator switches, the four
// controller routes and the modulation depths merged from them.
//
// The engine's own copy is written by the parameter path and the MIDI handling (main, MIDI or
// host thread) field by field with relaxed stores; the render thread takes a snapshot() per voice
// and block, adds the voice's own controller values and merges the depths into the snapshot, so
// the shared copy is never written by the render thread.

#include <cstdint>

namespace fm {

// One controller route: how far the controller reaches (percent 0..99) and what it modulates.
struct FmMod {
    int32_t range = 0;
    bool pitch = false, amp = false, eg = false;
};

struct Controllers {
    static constexpr int kPitchBend = 128, kBendUp = 129, kBendStep = 130, kBendDown = 131;

    int32_t values_[132] = {};
    char opSwitch[7] = {'1', '1', '1', '1', '1', '1', '\0'}; // operator 6 first; '0' is off
    int32_t amp_mod = 0, pitch_mod = 0, eg_mod = 0;
    int32_t aftertouch_cc = 0, breath_cc = 0, foot_cc = 0, modwheel_cc = 0;
    int32_t masterTune = 0;
    bool mpeEnabled = true;
    int32_t mpePitchBendRange = 48;
    FmMod wheel, foot, breath, at;

    Controllers() noexcept {
        values_[kPitchBend] = 8192;
        values_[kBendUp] = 3;
        values_[kBendDown] = 3;
    }

    // The depths from the four routes; eg_mod is 127 (no bias) when no route has its EG flag.
    void updateModulation() noexcept {
        amp_mod = pitch_mod = eg_mod = 0;
        mergeRoute(modwheel_cc, wheel);
        mergeRoute(breath_cc, breath);
        mergeRoute(foot_cc, foot);
        mergeRoute(aftertouch_cc, at);
        if (!wheel.eg && !foot.eg && !breath.eg && !at.eg) eg_mod = 127;
    }
    void mergeRoute(int32_t value, const FmMod& route) noexcept {
        mergeInto(value, route, amp_mod, pitch_mod, eg_mod);
    }
    static void mergeInto(int32_t value, const FmMod& route, int32_t& amp, int32_t& pitch,
                          int32_t& eg) noexcept {
        const int32_t m =
            static_cast<int32_t>(static_cast<float>(value) * (static_cast<float>(route.range) * 0.01f));
        if (route.amp && m > amp) amp = m;
        if (route.pitch && m > pitch) pitch = m;
        if (route.eg && m > eg) eg = m;
    }

    // A consistent-enough copy of a shared instance: every field read once, relaxed.
    Controllers snapshot() const noexcept;
    // The same into an existing copy, leaving `values_` below the pitch-bend entries (which no
    // note reads) as they were; the modulation depths are not merged.
    void copyInto(Controllers& c) const noexcept;
};

} // namespace fm
