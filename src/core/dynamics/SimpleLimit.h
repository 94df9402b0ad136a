#pragma once

// Look-ahead peak limiter: a held peak detector with separate attack and release envelopes;
// the signal is delayed by the look-ahead so that the gain is already down when a peak passes.
//
// The voice engine runs one behind each filter of every voice, one channel at a time.
// Settings run on the main thread (or on the render thread at a block boundary after a rate
// change); process, restart and initRuntime run on the render thread and allocate nothing.

#include <cmath>
#include <cstdint>

#include "core/dynamics/SimpleEnvelope.h"

namespace chunkware_simple {

class SimpleLimit {
public:
    // The longest look-ahead in samples (the delay rings' capacity).
    static constexpr uint32_t BUFFER_SIZE = 1024;
    // The smallest ring a look-ahead uses: a whole block of 32 and more fits between wraps.
    static constexpr uint32_t kMinRing = 64;

    // An envelope whose coefficient covers 99 % of a step within its time constant.
    class FastEnvelope : public EnvelopeDetector {
    public:
        using EnvelopeDetector::EnvelopeDetector;

    protected:
        void setCoef() override;
    };

    SimpleLimit();
    virtual ~SimpleLimit() = default;

    // Threshold in dB; a non-number is refused, and it is held within +-kMaxThreshDb.
    virtual bool setThresh(double dB);
    // Attack (= look-ahead) in ms; refused unless above 0 and shorter than BUFFER_SIZE samples
    // at the attack envelope's rate. The delay rings then use the smallest power of two above the
    // look-ahead (at least kMinRing), and keep their latest samples where the new size reads them.
    virtual bool setAttack(double ms);
    // Release in ms; refused unless above 0.
    virtual bool setRelease(double ms);
    virtual double getThresh() const { return threshdB_; }
    virtual double getAttack() const { return att_.getTc(); }
    virtual double getRelease() const { return rel_.getTc(); }
    // The look-ahead (the delay of the output) in samples.
    virtual uint32_t getLatency() const { return peakHold_; }
    // Rate of both envelopes; the look-ahead in samples stays as it is until setAttack.
    virtual bool setSampleRate(double sampleRate);
    virtual double getSampleRate() const { return att_.getSampleRate(); }
    // Clears the whole state: envelope and held peak at the threshold, empty delay buffers.
    virtual void initRuntime();

    // Render thread: restarts the detector for a new note (timer 0, held peak and envelope at
    // the threshold, write index 0) and clears the part of the delay that would be read next,
    // so that a new note never replays the end of the previous one.
    void restart() noexcept;

    // Render thread: limits one sample of one channel (the first delay buffer).
    // The delay holds floats: a float input comes out exactly as it went in.
    double process(double x) noexcept {
        x = sanitize(x);
        const double key = std::fabs(x);
        const double gain = track(key);
        outBuffer_[0][cur_] = static_cast<float>(x);
        const double d = outBuffer_[0][(cur_ - peakHold_) & mask_];
        cur_ = (cur_ + 1) & mask_;
        return gain * d;
    }
    // Render thread: limits a stereo pair with one gain from the louder channel.
    void process(double& in1, double& in2) noexcept {
        in1 = sanitize(in1);
        in2 = sanitize(in2);
        const double gain = track(std::fmax(std::fabs(in1), std::fabs(in2)));
        outBuffer_[0][cur_] = static_cast<float>(in1);
        outBuffer_[1][cur_] = static_cast<float>(in2);
        const uint32_t read = (cur_ - peakHold_) & mask_;
        in1 = gain * outBuffer_[0][read];
        in2 = gain * outBuffer_[1][read];
        cur_ = (cur_ + 1) & mask_;
    }

    // The text of the last refused setting's check, or nullptr.
    const char* failedCheck() const { return failedCheck_; }

    // The detector's running state, for a render that runs many limiters side by side with this
    // class's arithmetic (the voice engine's lanes): read it, run, write it back. Render thread.
    struct Detector {
        double thresh, maxPeak, env, attack, release;
        uint32_t hold, timer, cur;
    };
    Detector detector() const noexcept {
        return {thresh_, maxPeak_, env_, att_.coef(), rel_.coef(), peakHold_, peakTimer_, cur_};
    }
    void setDetector(const Detector& d) noexcept {
        maxPeak_ = d.maxPeak;
        env_ = d.env;
        peakTimer_ = d.timer;
        cur_ = d.cur & mask_;
    }
    // The first channel's delay ring, indexed modulo ringMask() + 1 (a power of two above the
    // look-ahead).
    float* ring() noexcept { return outBuffer_[0]; }
    const float* ring() const noexcept { return outBuffer_[0]; }
    uint32_t ringMask() const noexcept { return mask_; }

    static constexpr double kMaxThreshDb = 200.0;

private:
    // Held peak and envelope for one key; returns the gain.
    double track(double key) noexcept {
        if (thresh_ > key) key = thresh_;
        if (++peakTimer_ >= peakHold_) {
            peakTimer_ = 0;
            maxPeak_ = key;
        } else if (key > maxPeak_) {
            peakTimer_ = 0;
            maxPeak_ = key;
        }
        const double c = maxPeak_ > env_ ? att_.coef() : rel_.coef();
        env_ = maxPeak_ + c * (env_ - maxPeak_) + 1e-9;
        return thresh_ / env_;
    }
    // A non-number or infinity would poison the envelope for good: it enters as silence.
    static double sanitize(double x) noexcept { return std::isfinite(x) ? x : 0.0; }
    // Gives the rings the size for the current look-ahead, keeping their latest samples.
    void sizeRings();

    double threshdB_ = 0.0;
    double thresh_ = 1.0;
    uint32_t peakHold_ = 0;
    uint32_t peakTimer_ = 0;
    double maxPeak_ = 1.0;
    FastEnvelope att_{1.0, 44100.0};
    FastEnvelope rel_{10.0, 44100.0};
    double env_ = 1.0;
    uint32_t mask_ = BUFFER_SIZE - 1;
    uint32_t cur_ = 0;
    // Only the first mask_ + 1 samples of each ring are used: a short look-ahead keeps its
    // delay in a few cache lines.
    float outBuffer_[2][BUFFER_SIZE] = {};
    const char* failedCheck_ = nullptr;
};

} // namespace chunkware_simple
