#pragma once

// One sounding six-operator note (Dx7Note), its operator envelopes (Env), its pitch envelope
// (PitchEnv), and the part's LFO (Lfo). Integer fixed point throughout; see FmTables.h for units.
// Everything here runs on the render thread except Lfo::reset's inputs, which the engine hands
// over at a block boundary.

#include <cstdint>

#include "models/fm/Controllers.h"
#include "models/fm/Cores.h"
#include "models/fm/FmTables.h"

namespace fm {

class Env {
public:
    void init(const uint8_t rates[4], const uint8_t levels[4], int32_t outlevel, int rateScaling,
              const RateConstants& rate) noexcept;
    int32_t getsample(const RateConstants& rate) noexcept;
    void keydown(bool down, const RateConstants& rate) noexcept;
    // The output level for the next stage change (brightness edits of a sounding note).
    void setOutLevel(int32_t outlevel) noexcept { outlevel_ = outlevel; }
    int stage() const noexcept { return ix_; }
    int32_t level() const noexcept { return level_; }

private:
    void advance(int stage, const RateConstants& rate) noexcept;

    int32_t rates_[4] = {}, levels_[4] = {};
    int32_t outlevel_ = 0, rateScaling_ = 0;
    int32_t level_ = 0, targetLevel_ = 0;
    bool rising_ = false;
    int32_t ix_ = 4;
    int32_t inc_ = 0;
    int64_t holdCount_ = 0; // samples at the current rate
    bool down_ = false;
};

class PitchEnv {
public:
    void set(const uint8_t rates[4], const uint8_t levels[4], const RateConstants& rate) noexcept;
    int32_t getsample(const RateConstants& rate) noexcept;
    void keydown(bool down, const RateConstants& rate) noexcept;
    int stage() const noexcept { return ix_; }

private:
    void advance(int stage, const RateConstants& rate) noexcept;

    int32_t rates_[4] = {}, levels_[4] = {};
    int32_t level_ = 0, target_ = 0;
    bool rising_ = false;
    int32_t ix_ = 4;
    int32_t inc_ = 0;
    bool down_ = false;
};

// The part's LFO, stepped once per block and shared by every voice of the part.
class Lfo {
public:
    // Record bytes 137..142: speed, delay, pitch depth, amplitude depth, key sync, wave.
    void reset(const uint8_t params[6], int32_t unit) noexcept;
    void keydown() noexcept;
    int32_t getsample() noexcept;
    int32_t getdelay() noexcept;

private:
    uint32_t phase_ = 0, delta_ = 0;
    uint8_t waveform_ = 0, randstate_ = 0;
    bool sync_ = false;
    uint32_t delaystate_ = 0, delayinc_ = 0, delayinc2_ = 0;
};

// The three cores of a part and the one in use.
struct CoreSet {
    FmCore hiRes;
    EngineMkI markI;
    EngineOpl opl;
    void render(CoreType type, int32_t* out, FmOpParams* params, int algorithm, int32_t* fb, int shift,
                const int32_t* loopRow = nullptr) noexcept {
        switch (type) {
        case CoreType::HiRes:
            hiRes.render(out, params, algorithm, fb, shift, loopRow);
            break;
        case CoreType::Opl:
            opl.render(out, params, algorithm, fb, shift, loopRow);
            break;
        default:
            markI.render(out, params, algorithm, fb, shift, loopRow);
            break;
        }
    }
};

class Dx7Note {
public:
    // Starts the note from a played record (bounded copy taken here).
    void init(const uint8_t record[kRecordBytes], int key, int cents, int velocity, int channel,
              const RateConstants& rate) noexcept;
    // One block into out (zeroed by the caller).
    void compute(int32_t* out, int32_t lfoValue, int32_t lfoDelay, const Controllers& ctrls, CoreSet& cores,
                 CoreType core, const RateConstants& rate) noexcept {
        prepare(lfoValue, lfoDelay, ctrls, rate);
        renderCore(out, cores, core, nullptr);
    }
    // The same in two steps, so that several notes' feedback loops can run together between them:
    // the block's envelopes, pitches and levels; then the operators (with the loop's samples
    // when they were rendered ahead, see renderLoops).
    void prepare(int32_t lfoValue, int32_t lfoDelay, const Controllers& ctrls,
                 const RateConstants& rate) noexcept;
    void renderCore(int32_t* out, CoreSet& cores, CoreType core, const int32_t* loopRow) noexcept {
        cores.render(core, out, params_, algorithm_, fb_buf_, fb_shift_, loopRow);
    }
    // This block's feedback loop (after prepare).
    FeedbackLoop loop(CoreType core) noexcept {
        return findLoop(core, params_, algorithm_, fb_buf_, fb_shift_);
    }
    // The note for renderLanes, and what notes rendering together must share.
    LaneNote lane() noexcept { return {params_, fb_buf_}; }
    int algorithm() const noexcept { return algorithm_; }
    int feedbackShift() const noexcept { return fb_shift_; }
    void keyup(const RateConstants& rate) noexcept;
    void oscSync() noexcept;
    // Refreshes of a sounding note from the engine's current played record.
    void updateBasePitches(const uint8_t record[kRecordBytes]) noexcept;
    void updatePartial(const uint8_t record[kRecordBytes]) noexcept;
    void updateBrightness(const uint8_t record[kRecordBytes]) noexcept;
    // The part's depths plus the note's own expression, merged through the wheel and touch routes.
    void applyMPEMod(const Controllers& ctrls) noexcept;

    // Logfreq of one operator (the note's key logfreq, not `key`, sets the pitch).
    int32_t osc_freq(int mode, int coarse, int fine, int detune) const noexcept;

    // Per-note expression: bend (14 bits, 8192 = centre, 8192 steps per 48 semitones), pressure
    // and timbre (0..127).
    int32_t bend = 8192, pressure = 0, timbre = 0;

    const Env& env(int op) const noexcept { return env_[op]; }
    const PitchEnv& pitchEnv() const noexcept { return pitchenv_; }
    int32_t basePitch(int op) const noexcept { return basepitch_[op]; }
    int key() const noexcept { return key_; }

private:
    int32_t outLevel(const uint8_t* block) const noexcept; // from the key, velocity and scaling

    Env env_[6];
    FmOpParams params_[6];
    // The logfreq each operator's increment was looked up for (none yet: a value no logfreq has).
    static constexpr int64_t kNoFreq = INT64_MIN;
    int64_t logfreq_[6] = {kNoFreq, kNoFreq, kNoFreq, kNoFreq, kNoFreq, kNoFreq};
    // The pitch of the last block (base and modulation), and whether every operator's increment
    // was looked up for it.
    int64_t lastPitchBase_ = 0, lastPitchMod_ = 0;
    bool pitchKept_ = false;
    PitchEnv pitchenv_;
    int32_t basepitch_[6] = {};
    int32_t ampmodsens_[6] = {};
    int32_t fixedfreq_[6] = {};
    int32_t fb_buf_[2] = {};
    int32_t fb_shift_ = 16;
    int32_t algorithm_ = 0;
    int32_t pitchmoddepth_ = 0, pitchmodsens_ = 0, ampmoddepth_ = 0;
    int32_t ampDepth_ = 0, pitchDepth_ = 0, egDepth_ = 127; // from applyMPEMod
    int key_ = 60, channel_ = 1, velocity_ = 0, cents_ = 0;
    int32_t keyLogFreq_ = TuningState::keyLogFreq(60);
};

} // namespace fm
