#pragma once

// The module scope: the outputs of the followed voice (m_iLastVoice) as points of a sweep,
// indexed by selector, in the buffer that is not being shown (1 - readBufferNo). A sweep has
// oscXSamples points, each the average of oscXDelta samples; it is shown (readBufferNo flips)
// when it is complete and OSC1 of the voice wraps, so the picture stands still on the wave. A
// voice whose OSC1 never wraps flips after one more sweep's time, so the picture never freezes
// and the point index never leaves the buffer.
//
// Render thread only (the display reads the buffer readBufferNo points at).

#include <algorithm>

#include "engine/CEngineZOMA.h"

namespace zoma::voice {

class ScopeWriter {
public:
    static constexpr int kPoints = 512; // points per slot of each buffer

    explicit ScopeWriter(CEngineZOMA& engine) : e(engine) {}

    // At the start of a sample of the followed voice: whether this sample completes a point,
    // and which share of it belongs to that point (the rest starts the next one).
    void timing() {
        const float delta = pointWidth();
        e.oscSampletickInt += 1;
        const float now = static_cast<float>(e.oscSampletickInt);
        if (now > e.oscSampletick) {
            e.nextBucket = true;
            e.fractionalBucket = std::clamp(1.0f - (now - e.oscSampletick), 0.0f, 1.0f);
            e.oscSampletick += delta;
            if (e.oscSampletick < now) e.oscSampletick = now; // points narrower than a sample
        } else {
            e.nextBucket = false;
        }
        e.oscSync = false;
    }

    // A module output y of the followed voice for selector slot sel.
    void write(int sel, float y) {
        if (!(std::fabs(y) < 1e30f)) y = 0.0f;
        float& bucket = e.moduleOutBucket[sel];
        if (e.nextBucket) {
            const int tick = std::clamp<int>(e.moduleOutBufferTick, 0, kPoints - 1);
            e.moduleOutBuffer[(e.readBufferNo & 1) ^ 1][sel][tick] =
                (e.fractionalBucket * y + bucket) / pointWidth();
            bucket = (1.0f - e.fractionalBucket) * y;
        } else {
            bucket += y;
        }
    }

    // At the end of a sample of the followed voice; wrapped: its OSC1 wrapped in this sample.
    void endOfSample(bool wrapped) {
        e.oscSync = wrapped;
        const int points = std::clamp<int>(e.oscXSamples, 1, kPoints);
        if (e.m_iScopeWaitPoints > 0) {
            // The sweep is complete: waiting for the wave to start again.
            if (wrapped || (e.nextBucket && ++e.m_iScopeWaitPoints > points)) flip();
            return;
        }
        if (!e.nextBucket) return;
        e.moduleOutBufferTick += 1;
        if (e.moduleOutBufferTick < points) return;
        if (wrapped) {
            flip();
        } else {
            e.moduleOutBufferTick = points - 1; // the last point is rewritten until the wrap
            e.m_iScopeWaitPoints = 1;
        }
    }

private:
    float pointWidth() const {
        const float delta = e.oscXDelta;
        return delta >= 1e-3f && delta < 1e9f ? delta : 1.0f;
    }

    void flip() {
        e.moduleOutBufferTick = 0;
        e.oscSampletick = 0.0f;
        e.oscSampletickInt = 0;
        e.readBufferNo = (e.readBufferNo & 1) ^ 1;
        e.oscSync = false;
        e.m_iScopeWaitPoints = 0;
        e.m_iLastVoice = e.m_iNewVoice;
    }

    CEngineZOMA& e;
};

} // namespace zoma::voice
