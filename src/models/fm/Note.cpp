/*
 * Turns one note's record, key and velocity into the per-block phase increment and level of its
 * six operators, which the cores then read from params_. init sets up the envelopes and base
 * pitches. After that, applyMPEMod has to run before prepare in each block, because prepare reads
 * the depths it merges, and prepare must run once per block, because it steps the envelopes. The
 * LFO is stepped outside the note and its value and fade-in arrive as arguments. Both envelope
 * types run through stages 0 to 2, stay in stage 3 until the key is released, and rest at stage 4.
 * The update methods change a sounding note without restarting its envelopes.
 */
#include "models/fm/Note.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace fm {

namespace {

// Reads a field that another thread may be writing. Each value arrives whole, but relaxed order
// ties no two fields together, so a copy can hold a new range beside an old depth. The const_cast
// is there because atomic_ref is formed on a non-const object here; the field is only loaded.
template <typename T> T relaxedLoad(const T& field) noexcept {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

// Amplitude modulation sensitivity 0..3 as a Q24 factor.
constexpr int32_t kAmpModSens[4] = {0, 4342338, 7171437, 16777216};
// Pitch modulation sensitivity 0..7.
constexpr int32_t kPitchModSensTable[8] = {0, 10, 20, 33, 55, 92, 153, 255};

} // namespace

// copyInto brings over the inputs alone, so updateModulation has to follow it, on the copy, before
// the modulation depths are used.
Controllers Controllers::snapshot() const noexcept {
    Controllers c;
    copyInto(c);
    c.updateModulation();
    return c;
}

// Leaves updateModulation to the caller. Voice rendering first puts the voice's own wheel, breath
// and foot values into the copy, and the depths have to be worked out from those.
void Controllers::copyInto(Controllers& c) const noexcept {
    c.values_[kPitchBend] = relaxedLoad(values_[kPitchBend]);
    c.values_[kBendUp] = relaxedLoad(values_[kBendUp]);
    c.values_[kBendStep] = relaxedLoad(values_[kBendStep]);
    c.values_[kBendDown] = relaxedLoad(values_[kBendDown]);
    for (int i = 0; i < 6; ++i) c.opSwitch[i] = relaxedLoad(opSwitch[i]);
    c.aftertouch_cc = relaxedLoad(aftertouch_cc);
    c.breath_cc = relaxedLoad(breath_cc);
    c.foot_cc = relaxedLoad(foot_cc);
    c.modwheel_cc = relaxedLoad(modwheel_cc);
    c.masterTune = relaxedLoad(masterTune);
    c.mpeEnabled = relaxedLoad(mpeEnabled);
    c.mpePitchBendRange = relaxedLoad(mpePitchBendRange);
    const FmMod* from[4] = {&wheel, &foot, &breath, &at};
    FmMod* to[4] = {&c.wheel, &c.foot, &c.breath, &c.at};
    for (int r = 0; r < 4; ++r) {
        to[r]->range = relaxedLoad(from[r]->range);
        to[r]->pitch = relaxedLoad(from[r]->pitch);
        to[r]->amp = relaxedLoad(from[r]->amp);
        to[r]->eg = relaxedLoad(from[r]->eg);
    }
}

// ---- Env

void Env::init(const uint8_t rates[4], const uint8_t levels[4], int32_t outlevel, int rateScaling,
               const RateConstants& rate) noexcept {
    // The cap at 99 keeps later table lookups and the rate formula in range.
    for (int i = 0; i < 4; ++i) {
        rates_[i] = std::min<int>(rates[i], 99);
        levels_[i] = std::min<int>(levels[i], 99);
    }
    outlevel_ = outlevel;
    rateScaling_ = rateScaling;
    level_ = 0;
    down_ = true;
    advance(0, rate);
}

// Prepares a stage: its target, direction, step and possible hold. Stage 4 returns before the
// four-entry arrays are indexed, and the level stays where it was.
void Env::advance(int stage, const RateConstants& rate) noexcept {
    ix_ = stage;
    if (ix_ > 3) return;
    const int L = levels_[ix_];
    // Example: level 99 scales to 127, halves to 63 and gives 4032. With an outlevel of 4064 the
    // sum is 8096, so the target is 3840 << 16, which is 15 doublings. The floor of 4272 keeps the
    // lowest target at 16 << 16, above zero.
    int32_t t = outlevel_ + (scaleOutLevel(L) >> 1) * 64;
    t = std::max(t, 4272);
    targetLevel_ = (t - 4256) << 16;
    rising_ = targetLevel_ > level_;
    // Rate 99 gives (99 * 41) >> 6 = 63, already the top; key scaling can push a slower rate up to
    // that limit but not beyond.
    const int qrate = std::min(rateScaling_ + ((rates_[ix_] * 41) >> 6), 63);
    // Equal levels leave no ramp to take up time, so the hold supplies the stage's length.
    if ((L == 0 && ix_ == 0) || targetLevel_ == level_) {
        // A hold: the stage waits a time from the table before it moves on.
        const int r = rateScaling_ + rates_[ix_];
        // Rate scaling can carry r past 99; g stops there so the count cannot go negative. At
        // 44100 Hz, r = 90 holds 180 samples. At 99 the count is 0 and the next getsample goes
        // straight through the stage.
        const int g = std::min(r, 99);
        int64_t count = r >= 77 ? 20 * (99 - g) : kHoldTable[g];
        if (L == 0 && ix_ == 0 && r < 77) count /= 20;
        // The table counts samples at 44100 Hz: the same time at every rate.
        holdCount_ = count * rate.holdRate / 44100;
    } else {
        // Clears a hold cut short by a key release, which would otherwise delay the release ramp.
        holdCount_ = 0;
    }
    // Four qrate steps double the speed, with the low two bits filling in between. At 44100 Hz,
    // qrate 40 gives 4 << 17 = 524288 per block, or 1/32 of a doubling. The cap keeps inc_ within
    // 32 bits when a low sample rate enlarges the multiplier.
    const uint64_t step = static_cast<uint64_t>(4 + (qrate & 3)) << ((qrate >> 2) + 7);
    inc_ = static_cast<int32_t>(std::min<uint64_t>((rate.srMultiplier * step) >> 24, INT32_MAX / 32));
}

int32_t Env::getsample(const RateConstants& rate) noexcept {
    // Holds end on block boundaries: 180 samples take six blocks. When one runs out, the following
    // stage can take its first step in this same call.
    if (holdCount_ != 0) {
        holdCount_ -= kBlock;
        if (holdCount_ <= 0) {
            holdCount_ = 0;
            advance(ix_ + 1, rate);
        }
    }
    // Stage 3 moves only once the key is up; until then the note sustains at the level stage 2
    // reached.
    if (holdCount_ == 0 && (ix_ < 3 || (ix_ == 3 && !down_))) {
        if (rising_) {
            constexpr int32_t kJumpTarget = 1716 << 16; // the attack starts audible at once
            int64_t level = std::max(level_, kJumpTarget);
            // The attack slows as it climbs, since the step is multiplied by the whole doublings
            // left below 17. From the jump point, about 6.7 doublings, that is 10 increments per
            // block; just under 15 it is 2.
            level += (((int64_t{17} << 24) - level) >> 24) * inc_;
            if (level >= targetLevel_) {
                // Landing exactly on the target matters: advance compares levels for equality to
                // decide whether the next stage is a hold.
                level_ = targetLevel_;
                advance(ix_ + 1, rate);
            } else {
                level_ = static_cast<int32_t>(level);
            }
        } else {
            const int64_t level = static_cast<int64_t>(level_) - inc_;
            if (level <= targetLevel_) {
                level_ = targetLevel_;
                advance(ix_ + 1, rate);
            } else {
                level_ = static_cast<int32_t>(level);
            }
        }
    }
    return level_;
}

// Only a change of key state acts, so a repeated key-up does not restart a running release. The
// level is kept, and the release starts from wherever the envelope stands.
void Env::keydown(bool down, const RateConstants& rate) noexcept {
    if (down_ != down) {
        down_ = down;
        advance(down ? 0 : 3, rate);
    }
}

// ---- PitchEnv

void PitchEnv::set(const uint8_t rates[4], const uint8_t levels[4], const RateConstants& rate) noexcept {
    for (int i = 0; i < 4; ++i) {
        rates_[i] = std::min<int>(rates[i], 99);
        levels_[i] = std::min<int>(levels[i], 99);
    }
    // The contour starts from the fourth level, which is also where the release ends. Table
    // entries are signed and count 32 to the octave, as 32 * 2^19 = 2^24.
    level_ = kPitchEnvTab[levels_[3]] * (1 << 19);
    down_ = true;
    ix_ = 0;
    target_ = kPitchEnvTab[levels_[0]] * (1 << 19);
    rising_ = level_ < target_;
    inc_ = rate.pitchUnit * kPitchEnvRate[rates_[0]];
}

void PitchEnv::advance(int stage, const RateConstants& rate) noexcept {
    ix_ = stage;
    if (ix_ > 3) return;
    target_ = kPitchEnvTab[levels_[ix_]] * (1 << 19);
    rising_ = level_ < target_;
    inc_ = kPitchEnvRate[rates_[ix_]] * rate.pitchUnit;
}

// There are no holds here, unlike Env: a stage whose target equals the current level finishes in a
// single block.
int32_t PitchEnv::getsample(const RateConstants& rate) noexcept {
    if (ix_ < 3 || (ix_ == 3 && !down_)) {
        if (rising_) {
            level_ += inc_;
            if (level_ >= target_) {
                level_ = target_;
                advance(ix_ + 1, rate);
            }
        } else {
            level_ -= inc_;
            if (level_ <= target_) {
                level_ = target_;
                advance(ix_ + 1, rate);
            }
        }
    }
    return level_;
}

void PitchEnv::keydown(bool down, const RateConstants& rate) noexcept {
    if (down_ != down) {
        down_ = down;
        advance(down ? 0 : 3, rate);
    }
}

// ---- Lfo

void Lfo::reset(const uint8_t p[6], int32_t unit) noexcept {
    // Speed 0 still moves, with sr = 1. Speed 50 gives 128 * 11 = 1408, while from sr 160 the
    // factor grows too: speed 99 gives 255 * 16 = 4080. phase_ and delaystate_ are left alone, so
    // an edit does not restart the wave or its fade-in.
    const int rate = std::min<int>(p[0], 99);
    int sr = rate == 0 ? 1 : (165 * rate) >> 6;
    sr *= sr < 160 ? 11 : 11 + ((sr - 160) >> 4);
    delta_ = static_cast<uint32_t>(unit) * static_cast<uint32_t>(sr);
    const int delay = std::min<int>(p[1], 99);
    if (delay == 0) {
        // With no delay, the first getdelay returns 0xFFFFFF, one short of full, and the next one
        // overflows to full depth.
        delayinc_ = delayinc2_ = 0xFFFFFFFFu;
    } else {
        // delayinc_ times the silent wait and delayinc2_ the fade-in. Delay 50 gives a = 17 << 4 =
        // 272 and a second factor of 256. Delay 99 gives 32, but the floor of 0x80 makes its fade
        // four times as fast as its wait.
        int a = 99 - delay;
        a = (16 + (a & 15)) << (1 + (a >> 4));
        delayinc_ = static_cast<uint32_t>(unit) * static_cast<uint32_t>(a);
        delayinc2_ = static_cast<uint32_t>(unit) * static_cast<uint32_t>(std::max(a & 0xFF80, 0x80));
    }
    waveform_ = p[5];
    sync_ = p[4] != 0;
}

// With sync on, the triangle restarts at its peak. The delay restarts with or without sync, and
// since the part's voices share this LFO, a new key also restarts it for notes already sounding.
void Lfo::keydown() noexcept {
    if (sync_) phase_ = (1u << 31) - 1;
    delaystate_ = 0;
}

// Output runs from 0 to 2^24 with 2^23 as the centre, which prepare takes as no pitch change; an
// unknown waveform therefore returns the centre.
int32_t Lfo::getsample() noexcept {
    const uint32_t before = phase_;
    phase_ += delta_;
    switch (waveform_) {
    case 0: { // triangle
        // The shift leaves 25 bits, whose top bit marks the falling half. Phase 0x40000000 gives
        // 0x800000 on the way up, and 0xC0000000 gives 0x7FFFFF on the way down.
        uint32_t x = phase_ >> 7;
        if (phase_ & 0x80000000u) x = ~x;
        return static_cast<int32_t>(x & 0xFFFFFF);
    }
    case 1: // saw down
        return static_cast<int32_t>((phase_ >> 8) ^ 0x7FFFFF);
    case 2: // saw up
        return static_cast<int32_t>((phase_ >> 8) ^ 0x800000);
    case 3: // square
        return static_cast<int32_t>(((~phase_) >> 7) & 0x1000000);
    case 4: // sine
        return (1 << 23) + (sinLookup(static_cast<int32_t>(phase_ >> 8)) >> 1);
    case 5: // sample and hold: a new value each time the phase wraps
        // Unsigned overflow marks the wrap: the new phase is then smaller than the old one.
        if (phase_ < before) randstate_ = static_cast<uint8_t>((randstate_ * 179 + 17) & 0xFF);
        return ((randstate_ ^ 0x80) + 1) << 16;
    default:
        return 1 << 23;
    }
}

// Returns 0 while the counter is in its lower half, then rises towards 2^24 across the upper half:
// 0xC0000000 gives 0x800000, half depth. On overflow the counter is not stored, so later calls
// keep returning full depth.
int32_t Lfo::getdelay() noexcept {
    const uint32_t step = delaystate_ < (1u << 31) ? delayinc_ : delayinc2_;
    const uint64_t d = static_cast<uint64_t>(delaystate_) + step;
    if (d > 0xFFFFFFFFull) return 1 << 24;
    delaystate_ = static_cast<uint32_t>(d);
    if (d < (1u << 31)) return 0;
    return static_cast<int32_t>((d >> 7) & 0xFFFFFF);
}

// ---- Dx7Note

int32_t Dx7Note::osc_freq(int mode, int coarse, int fine, int detune) const noexcept {
    const int32_t z = keyLogFreq_;
    detune = std::clamp(detune, 0, 14);
    fine = std::clamp(fine, 0, 99);
    if ((mode & 1) == 0) {
        // Ratio: detune spreads less at high keys, as on the instrument.
        const double r =
            std::exp(static_cast<double>(static_cast<float>(z * (1.0 / (1 << 24)))) * -0.396) * 0.0209 / 7;
        // Detune 7 is the centre and adds nothing. One step is worth about 3.3 cents at key 0 but
        // only about 1 cent at key 69.
        int32_t logfreq = static_cast<int32_t>(r * z * (detune - 7) + z) + kCoarseTable[coarse & 31];
        if (fine != 0)
            logfreq += static_cast<int32_t>(std::floor(std::log(fine * 0.01 + 1) * 24204406.323123 + 0.5));
        return logfreq;
    }
    // Fixed: 1, 10, 100 or 1000 Hz times 1 + fine / 100 on a log scale.
    int32_t logfreq = (((coarse & 3) * 100 + fine) * 4458616) >> 3;
    // The key plays no part in fixed mode. A hundred fine steps make a decade, so coarse 2 with
    // fine 50 is 10^2.5, about 316 Hz. Detune only raises the pitch here, by roughly a cent per
    // step; values below 7 do nothing.
    if (detune > 7) logfreq += 13457 * (detune - 7);
    return logfreq;
}

// Key scaling is capped together with the output level, at 127 << 5 = 4064. Velocity is added
// after that cap, so it still shifts an operator that is already at the top.
int32_t Dx7Note::outLevel(const uint8_t* b) const noexcept {
    const int32_t scaled =
        scaleOutLevel(b[kOpOutputLevel]) + scaleLevel(key_, b[kOpBreakPoint], b[kOpLeftDepth],
                                                      b[kOpRightDepth], b[kOpLeftCurve], b[kOpRightCurve]);
    const int32_t o = (std::min(scaled, 127) << 5) + scaleVelocity(velocity_, b[kOpVelocitySens]);
    return std::max(o, 0);
}

void Dx7Note::init(const uint8_t record[kRecordBytes], int key, int cents, int velocity, int channel,
                   const RateConstants& rate) noexcept {
    uint8_t r[kRecordBytes];
    for (int i = 0; i < kRecordBytes; ++i) r[i] = record[i];
    boundRecord(r);
    // Key, velocity, cents and key logfreq must be set before the operator loop, because outLevel,
    // scaleRate and osc_freq depend on them.
    key_ = std::clamp(key, -128, 255);
    channel_ = channel;
    velocity_ = std::clamp(velocity, 0, 127);
    cents_ = std::clamp(cents, -120000, 120000);
    keyLogFreq_ = TuningState::keyLogFreq(key_);
    for (int op = 0; op < 6; ++op) {
        const uint8_t* b = r + storageBlock(op);
        env_[op].init(b + kOpRates, b + kOpLevels, outLevel(b), scaleRate(key_, b[kOpRateScaling]), rate);
        ampmodsens_[op] = kAmpModSens[b[kOpAmpModSens] & 3];
        fixedfreq_[op] = b[kOpMode] & 1;
        // 13981 is one cent in logfreq units, 2^24 / 1200.
        basepitch_[op] = osc_freq(b[kOpMode], b[kOpCoarse], b[kOpFine], b[kOpDetune]) + cents_ * 13981;
    }
    // Forces a fresh lookup. Otherwise a note at the same logfreq as the slot's last one would
    // keep an increment found for the earlier sample rate, if that has changed since.
    for (int64_t& f : logfreq_) f = kNoFreq;
    pitchKept_ = false;
    pitchenv_.set(r + kPitchRates, r + kPitchLevels, rate);
    updatePartial(r);
    pressure = 0;
    timbre = 0;
}

void Dx7Note::updatePartial(const uint8_t record[kRecordBytes]) noexcept {
    algorithm_ = record[kAlgorithm] & 31;
    const int fb = std::min<int>(record[kFeedback], 7);
    // Feedback 7 gives a shift of 1 and feedback 1 a shift of 7; 0 gets 16, well outside that run.
    fb_shift_ = fb == 0 ? 16 : 8 - fb;
    pitchmoddepth_ = (std::min<int>(record[kLfoPitchDepth], 99) * 165) >> 6;
    pitchmodsens_ = kPitchModSensTable[record[kPitchModSens] & 7];
    ampmoddepth_ = (std::min<int>(record[kLfoAmpDepth], 99) * 165) >> 6;
}

// The new output level waits for the envelope's next stage change, so a sustained note keeps its
// level until release. The amplitude sensitivity counts from the next prepare.
void Dx7Note::updateBrightness(const uint8_t record[kRecordBytes]) noexcept {
    uint8_t r[kRecordBytes];
    for (int i = 0; i < kRecordBytes; ++i) r[i] = record[i];
    boundRecord(r);
    for (int op = 0; op < 6; ++op) {
        const uint8_t* b = r + storageBlock(op);
        env_[op].setOutLevel(outLevel(b));
        ampmodsens_[op] = kAmpModSens[b[kOpAmpModSens] & 3];
    }
}

void Dx7Note::updateBasePitches(const uint8_t record[kRecordBytes]) noexcept {
    keyLogFreq_ = TuningState::keyLogFreq(key_);
    for (int op = 0; op < 6; ++op) {
        const uint8_t* b = record + storageBlock(op);
        fixedfreq_[op] = b[kOpMode] & 1;
        // The key-down offset stays: a retuned note keeps the pitch the voice engine gave it.
        basepitch_[op] = osc_freq(b[kOpMode], b[kOpCoarse], b[kOpFine], b[kOpDetune]) + cents_ * 13981;
    }
    // prepare compares only the bend and modulation with the last block, so without this a changed
    // base pitch would go unnoticed.
    pitchKept_ = false;
}

// Starts again from the part's depths on each call, so expression does not pile up from block to
// block. Pressure is merged whether or not MPE is on; timbre only when it is.
void Dx7Note::applyMPEMod(const Controllers& c) noexcept {
    ampDepth_ = c.amp_mod;
    pitchDepth_ = c.pitch_mod;
    egDepth_ = c.eg_mod;
    if (c.mpeEnabled) Controllers::mergeInto(timbre, c.wheel, ampDepth_, pitchDepth_, egDepth_);
    Controllers::mergeInto(pressure, c.at, ampDepth_, pitchDepth_, egDepth_);
}

void Dx7Note::keyup(const RateConstants& rate) noexcept {
    for (Env& e : env_) e.keydown(false, rate);
    pitchenv_.keydown(false, rate);
}

// Resets phases and gains but not the envelopes. Voice calls it after init, which leaves both
// untouched.
void Dx7Note::oscSync() noexcept {
    for (FmOpParams& p : params_) {
        p.gain_out = 0;
        p.phase = 0;
    }
}

void Dx7Note::prepare(int32_t lfoValue, int32_t lfoDelay, const Controllers& ctrls,
                      const RateConstants& rate) noexcept {
    // Pitch modulation: the LFO's own depth or the controllers', whichever is deeper.
    const uint32_t pmd = static_cast<uint32_t>(pitchmoddepth_) * static_cast<uint32_t>(lfoDelay);
    // The product below just fits in 64 bits: sens reaches 255 * 2^23 and pmd 255 * 2^24. After
    // the shift by 39 that peak is a little under 2^24, almost an octave.
    const int64_t sens = static_cast<int64_t>(pitchmodsens_) * (lfoValue - (1 << 23));
    const int64_t m1 = std::llabs((sens * static_cast<int64_t>(pmd)) >> 39);
    const int64_t m2 = std::llabs((static_cast<int64_t>(std::clamp(pitchDepth_, 0, 127)) * sens) >> 14);
    int64_t pitchMod = std::max(m1, m2);
    // Both depths were compared as magnitudes, so the LFO's direction is put back here, before the
    // signed pitch envelope is added.
    if (sens < 0) pitchMod = -pitchMod;
    pitchMod += pitchenv_.getsample(rate);

    // The part's pitch bend (centred unless someone set it).
    int64_t b = ctrls.values_[Controllers::kPitchBend] - 8192;
    if (b != 0) {
        const int step = ctrls.values_[Controllers::kBendStep];
        if (step > 0) {
            const int st = std::max(12 / std::min(step, 12), 1);
            // Quantises the bend into st steps per octave. With a step of 2, st is 6: a bend of
            // 4096 becomes 3, then 3 * 1365 * 2048, about six semitones.
            b = b * st / 8191;
            b = (b * (8191 / st)) * 2048;
        } else {
            const int range = std::clamp(
                b < 0 ? ctrls.values_[Controllers::kBendDown] : ctrls.values_[Controllers::kBendUp], 0, 48);
            b = static_cast<int64_t>(
                static_cast<double>(static_cast<float>(b * 2048) * static_cast<float>(range)) / 12);
        }
    }
    // The note's own bend: 8192 steps span 48 semitones (most notes sit at the centre).
    if (bend != 8192)
        b += static_cast<int64_t>(
            static_cast<double>((static_cast<int64_t>(std::clamp(bend, 0, 16383)) << 11) - (1 << 24)) * 48 /
            12);
    const int64_t pitchBase = ctrls.masterTune + b;

    // Amplitude modulation, for the operators that take it.
    uint64_t amod = 0;
    if ((ampmodsens_[0] | ampmodsens_[1] | ampmodsens_[2] | ampmodsens_[3] | ampmodsens_[4] |
         ampmodsens_[5]) != 0) {
        // Modulation only lowers the level, and most when the LFO is at its lowest.
        const uint32_t lfoInv = static_cast<uint32_t>((1 << 24) - lfoValue);
        const uint64_t a1 =
            (((static_cast<uint64_t>(ampmoddepth_) * static_cast<uint32_t>(lfoDelay)) >> 8) & 0xFFFFFFFFull) *
                lfoInv >>
            24;
        const uint64_t a2 = (static_cast<uint64_t>(std::clamp(ampDepth_, 0, 127)) * lfoInv) >> 7;
        // An EG depth of 127 gives 0, no reduction, and depth 0 gives 0xFE0000, nearly full
        // reduction. The strongest of the three sources wins; they are not added.
        const uint64_t a3 = 0xFE0000u - (static_cast<uint64_t>(std::clamp(egDepth_, 0, 127)) << 17);
        amod = std::max({a1, a2, a3});
    }

    // Most blocks play the pitch of the block before: every operator keeps its increment.
    const bool samePitch = pitchKept_ && pitchBase == lastPitchBase_ && pitchMod == lastPitchMod_;
    // A switched-off operator skips its pitch lookup. pitchKept_ must then be false, or the
    // operator would return with an outdated increment.
    bool allOn = true;
    for (int op = 0; op < 6; ++op) {
        FmOpParams& p = params_[op];
        int32_t level = env_[op].getsample(rate);
        if (ctrls.opSwitch[op] == '0') {
            p.level_in = 0; // the envelope keeps running
            allOn = false;
            continue;
        }
        if (!samePitch) {
            // Fixed-frequency operators still follow bend and master tune, but not the LFO or the
            // pitch envelope.
            const int64_t f = pitchBase + basepitch_[op] + (fixedfreq_[op] ? 0 : pitchMod);
            const int32_t logfreq = static_cast<int32_t>(std::clamp<int64_t>(f, INT32_MIN, INT32_MAX));
            if (logfreq != logfreq_[op]) {
                logfreq_[op] = logfreq;
                p.freq = freqLookup(logfreq, rate);
            }
        }
        if (ampmodsens_[op] != 0) {
            // The cut is a share of the logarithmic level and grows exponentially. With sa = 0 it
            // is already e^12.2 / 2^24, about 1.2 percent; near full modulation it passes 100
            // percent, which is why the result is held at 0.
            const uint64_t sa = (amod * static_cast<uint64_t>(ampmodsens_[op])) >> 24;
            const uint32_t pt = static_cast<uint32_t>(
                std::exp(static_cast<double>(static_cast<float>(sa) / 262144.0f) * 0.07 + 12.2));
            level = static_cast<int32_t>(
                std::max<int64_t>(level - ((static_cast<int64_t>(level) * pt) >> 24), 0));
        }
        p.level_in = level;
    }
    // Every operator's increment is this pitch's when none was switched off.
    pitchKept_ = allOn;
    lastPitchBase_ = pitchBase;
    lastPitchMod_ = pitchMod;
}

} // namespace fm
