#include "models/fm/Voice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "models/fm/CoreKernels.h"

namespace fm {

void Voice::start(Patch& engine, const zoma::models::NoteStart& in) noexcept {
    engine.acquire();
    const uint8_t* record = engine.played();
    owner_ = &engine;
    seen_.silence = engine.requests.silence;
    seen_.allNotesOff = engine.requests.allNotesOff;
    seen_.pedalUp = engine.requests.pedalUp;
    seen_.partial = engine.requests.partial;
    seen_.bright = engine.requests.bright;
    seen_.retune = engine.requests.retune;

    const int key = std::clamp(in.key, 0, 127);
    // Transposed, and kept on the extended tuning line rather than wrapped around 8 bits.
    const int note = key + std::min<int>(record[kTranspose], 48) - 24;
    int vel = std::clamp(in.velocity, 0, 127);
    if (engine.normalizeDxVelocity) vel = static_cast<int>(static_cast<float>(vel) * 0.7874015f);
    engine.lfo.keydown();
    channel = std::clamp(in.channel, 0, 15) + 1;
    midi_note = note;
    velocity = vel;
    sustained = engine.sustain;
    keydown = true;
    seen_.channelPressure = engine.channelPressureCount[channel];
    seen_.keyPressure = engine.keyPressureCount[note & 255];
    // The voice engine's offset of this voice from its key (unison spread, detune), in cents.
    const float offset = in.pitch - static_cast<float>(key - 69);
    const int cents = std::isfinite(offset)
                          ? static_cast<int>(std::lround(std::clamp(offset, -480.0f, 480.0f) * 100.0f))
                          : 0;
    note_.init(record, note, cents, velocity, channel, rate_);
    note_.oscSync();
    live = true;
}

void Voice::release(Patch& engine, const zoma::models::NoteRelease&) noexcept {
    if (!live) return;
    keydown = false;
    if (!engine.sustain) {
        note_.keyup(rate_);
    } else {
        sustained = true;
        seen_.pedalUp = engine.requests.pedalUp;
    }
}

bool Voice::followRequests(CEngineDX7& engine) noexcept {
    const CEngineDX7::Requests& r = engine.requests;
    if (r.silence != seen_.silence) {
        note_.oscSync();
        stop();
        return false;
    }
    if (r.allNotesOff != seen_.allNotesOff) {
        seen_.allNotesOff = r.allNotesOff;
        if (keydown) {
            keydown = false;
            if (engine.sustain) {
                sustained = true;
                seen_.pedalUp = r.pedalUp;
            } else {
                note_.keyup(rate_);
            }
        }
    }
    if (r.pedalUp != seen_.pedalUp) {
        seen_.pedalUp = r.pedalUp;
        if (sustained && !keydown) {
            note_.keyup(rate_);
            sustained = false;
        }
    }
    const uint8_t* record = engine.played();
    if (r.partial != seen_.partial) {
        seen_.partial = r.partial;
        note_.updatePartial(record);
    }
    if (r.bright != seen_.bright) {
        seen_.bright = r.bright;
        note_.updateBrightness(record);
    }
    if (r.retune != seen_.retune) {
        seen_.retune = r.retune;
        note_.updateBasePitches(record);
    }
    if (keydown) {
        if (engine.channelPressureCount[channel] != seen_.channelPressure) {
            seen_.channelPressure = engine.channelPressureCount[channel];
            mpePressure = engine.channelPressure[channel];
        }
        const int k = midi_note & 255;
        if (engine.keyPressureCount[k] != seen_.keyPressure) {
            seen_.keyPressure = engine.keyPressureCount[k];
            mpePressure = engine.keyPressure[k];
        }
    }
    return true;
}

bool Voice::prepare(Patch& engine, Modulations& m, Rows& rows, Controls& controls) noexcept {
    // A slot that plays nothing (or was started by another part's engine) is silent, never the
    // echo of its last block.
    if (!live || owner_ != &engine) {
        std::memset(rows.out, 0, sizeof rows.out);
        return false;
    }
    engine.acquire();
    if (!followRequests(engine)) {
        std::memset(rows.out, 0, sizeof rows.out);
        return false;
    }
    // The part's controllers with this voice's own controller values and expression.
    Controllers& c = controls.c;
    const int32_t wheel = std::clamp(m.modwheel_cc, 0, 127), breath = std::clamp(m.breath_cc, 0, 127),
                  foot = std::clamp(m.foot_cc, 0, 127);
    if (!controls.merged || wheel != c.modwheel_cc || breath != c.breath_cc || foot != c.foot_cc) {
        c.modwheel_cc = wheel;
        c.breath_cc = breath;
        c.foot_cc = foot;
        c.updateModulation();
        controls.merged = true;
    }
    c.mpeEnabled = m.mpeEnabled;
    c.mpePitchBendRange = m.mpePitchBendRange;
    mpePitchBend = note_.bend = std::clamp(m.bend, 0, 16383);
    note_.pressure = std::clamp(m.pressure, 0, 127);
    if (m.timbre_set) mpeTimbre = note_.timbre = std::clamp(m.timbre, 0, 127);
    note_.applyMPEMod(c);
    note_.prepare(engine.lfovalue, engine.lfodelay, c, rate_);
    return true;
}

void Voice::finish(const int32_t* buf, Rows& rows) noexcept {
    // Clipped to 16 bits, then -1..1.
    kernels::active().toFloat(buf, rows.out);
}

void Voice::render(Patch& engine, Modulations& m, Rows& rows) noexcept {
    engine.controllers.copyInto(controls_.c);
    controls_.merged = false;
    if (!prepare(engine, m, rows, controls_)) return;
    int32_t buf[kBlock] = {};
    note_.renderCore(buf, engine.cores, engine.coreType(), nullptr);
    finish(buf, rows);
}

void Voice::renderGroup(Voice* voices, Modulations* modulations, Rows* rows, int slotCount, const int* slots,
                        int count, Patch& engine) noexcept {
    if (count == 1) { // nothing to run side by side
        if (slots[0] >= 0 && slots[0] < slotCount)
            voices[slots[0]].render(engine, modulations[slots[0]], rows[slots[0]]);
        return;
    }
    // Voices wait here until a group of eight is full. Voices of one core, algorithm and feedback
    // shift render all their operators in lanes, a voice to a lane, when enough of them wait;
    // otherwise the waiting voices' feedback loops of one shape run side by side and each voice's
    // other operators follow, one voice at a time.
    enum class Kind { Lanes, Loops };
    Kind kind = Kind::Lanes;
    Voice* waiting[kLoopLanes];
    Rows* waitingRows[kLoopLanes];
    FeedbackLoop loops[kLoopLanes];
    CoreType waitingCore = CoreType::MarkI;
    int waitingAlgorithm = 0, waitingShift = 0;
    int n = 0;
    // One snapshot of the part's controllers for all its voices of this block.
    Controls shared;
    engine.controllers.copyInto(shared.c);
    const auto renderAlone = [&](Voice& v, Rows& row) noexcept {
        int32_t buf[kBlock] = {};
        v.note_.renderCore(buf, engine.cores, waitingCore, nullptr);
        finish(buf, row);
    };
    // The loops of loops[0..m) side by side, then the rest of their voices.
    const auto renderLoopGroup = [&](Voice** group, Rows** groupRows, const FeedbackLoop* groupLoops,
                                     int m) noexcept {
        if (m == 1) { // a loop alone runs in its core's own render: the lanes would work for nothing
            renderAlone(*group[0], *groupRows[0]);
            return;
        }
        alignas(32) int32_t loopRows[kLoopLanes][kBlock];
        renderLoops(waitingCore, groupLoops, m, loopRows);
        for (int l = 0; l < m; ++l) {
            int32_t buf[kBlock] = {};
            group[l]->note_.renderCore(buf, engine.cores, waitingCore, loopRows[l]);
            finish(buf, *groupRows[l]);
        }
    };
    const auto flush = [&]() noexcept {
        if (n == 0) return;
        if (kind == Kind::Loops) {
            renderLoopGroup(waiting, waitingRows, loops, n);
        } else if (n >= kLanesFrom) {
            LaneNote notes[kLoopLanes];
            float* out[kLoopLanes];
            for (int l = 0; l < n; ++l) {
                notes[l] = waiting[l]->note_.lane();
                out[l] = waitingRows[l]->out;
            }
            alignas(32) int32_t lanes[kBlock][kLoopLanes];
            renderLanes(waitingCore, notes, n, waitingAlgorithm, waitingShift, lanes);
            kernels::active().lanesToFloat(lanes, out, n);
        } else {
            // Too few for lanes: their loops (all of one shape) side by side.
            Voice* group[kLoopLanes];
            Rows* groupRows[kLoopLanes];
            int m = 0;
            for (int l = 0; l < n; ++l) {
                const FeedbackLoop loop = waiting[l]->note_.loop(waitingCore);
                if (loop.stages == 0) {
                    renderAlone(*waiting[l], *waitingRows[l]);
                    continue;
                }
                group[m] = waiting[l];
                groupRows[m] = waitingRows[l];
                loops[m++] = loop;
            }
            if (m > 0) renderLoopGroup(group, groupRows, loops, m);
        }
        n = 0;
    };
    for (int k = 0; k < count; ++k) {
        const int slot = slots[k];
        if (slot < 0 || slot >= slotCount) continue;
        Voice& v = voices[slot];
        // A slot listed twice renders twice, in order.
        for (int l = 0; l < n; ++l)
            if (waiting[l] == &v) flush();
        if (!v.prepare(engine, modulations[slot], rows[slot], shared)) continue;
        const CoreType core = engine.coreType();
        const int algorithm = v.note_.algorithm(), shift = v.note_.feedbackShift();
        if (rendersInLanes(core, algorithm, shift)) {
            if (n > 0 && (kind != Kind::Lanes || core != waitingCore || algorithm != waitingAlgorithm ||
                          shift != waitingShift))
                flush();
            kind = Kind::Lanes;
            waitingAlgorithm = algorithm;
            waitingShift = shift;
        } else {
            const FeedbackLoop loop = v.note_.loop(core);
            if (loop.stages == 0) {
                int32_t buf[kBlock] = {};
                v.note_.renderCore(buf, engine.cores, core, nullptr);
                finish(buf, rows[slot]);
                continue;
            }
            if (n > 0 && (kind != Kind::Loops || core != waitingCore || !loop.sameShape(loops[0]))) flush();
            kind = Kind::Loops;
            loops[n] = loop;
        }
        waiting[n] = &v;
        waitingRows[n] = &rows[slot];
        waitingCore = core;
        if (++n == kLoopLanes) flush();
    }
    flush();
}

} // namespace fm
