#pragma once

#include <atomic>

#include "core/Relaxed.h"

// A smoothed parameter: any thread writes a new target with set(); the render thread
// moves the current value toward it once per control tick by a one-pole step, so that
// knob moves and controllers never jump.
//
// The current value has one writer, the render thread. A jump asked for by another thread (an
// immediate set, jumpTo) is handed over and taken at the start of the next control tick, so that
// no update is lost between the two threads.
class CParam {
public:
    CParam();
    virtual ~CParam() = default;

    // Main, MIDI or host thread.
    void set(float setting, float value, bool immediate);
    // Render thread: a new target that the current value takes at once (it writes the current
    // value itself, so nothing is handed over).
    void land(float setting, float value) {
        m_fSetting = setting;
        m_fValue = value;
        m_fCurrentValue = value;
        nextImmediate = false;
    }
    // Main, MIDI or host thread: the current value jumps to `value` at the next control tick.
    void jumpTo(float value) {
        m_fJumpTo = value;
        m_bJump.store(true, std::memory_order_release);
        if (m_pAnyJump != nullptr) m_pAnyJump->store(true, std::memory_order_release);
    }
    // Main thread, before any render: an owner that ticks many parameters gives them one flag
    // that every jump also raises, so that it looks for jumps only when one is pending.
    void shareJumpFlag(std::atomic<bool>* flag) { m_pAnyJump = flag; }
    // Render thread: takes a pending jump.
    void takeJump() {
        if (m_bJump.load(std::memory_order_relaxed) && m_bJump.exchange(false, std::memory_order_acquire))
            m_fCurrentValue = m_fJumpTo;
    }
    // Render thread, once per control tick: takes a pending jump, then one smoothing step; returns
    // the new current value.
    float modtick() {
        takeJump();
        return step();
    }
    // Render thread: one smoothing step alone, for owners that took the jumps before (per block,
    // or through the shared flag).
    float step() {
        const float target = m_fValue;
        const float c = nextImmediate ? target + m_fSetFactor * 1e-12f
                                      : m_fCurrentValue + m_fSetFactor * (target - m_fCurrentValue + 1e-12f);
        m_fCurrentValue = c;
        return c;
    }

    // The one-pole factor per control tick that covers 80 % of a step in `seconds` (ln 5).
    static float time2Factor(float seconds);
    // Logarithmic interpolation between a and b at x in 0..1.
    static float timeLog2Lin(float a, float b, float x);

    zoma::Relaxed<float> m_fSetting = 0.0f;
    zoma::Relaxed<float> m_fValue = 0.0f;
    zoma::Relaxed<float> m_fDelta = 0.0f;
    zoma::Relaxed<float> m_fCurrentValue = 0.0f;
    float m_fSetFactor = 0.0f;
    bool m_bAltInterpolation = false;
    float m_fTime = 0.05f;
    zoma::Relaxed<bool> nextImmediate = false;

private:
    // The pending jump: written before the flag is raised, read after it is taken.
    zoma::Relaxed<float> m_fJumpTo = 0.0f;
    std::atomic<bool> m_bJump{false};
    std::atomic<bool>* m_pAnyJump = nullptr;
};
