#pragma once

// One-pole envelope coefficient from a time constant and a sample rate: the base of the
// limiter's attack and release envelopes.
//
// Setters run on the main thread, or on the render thread at a block boundary after a rate
// change; they allocate nothing.

namespace chunkware_simple {

class EnvelopeDetector {
public:
    // Computes the coefficient with this class's own formula (a derived formula applies only
    // once a setter is called).
    EnvelopeDetector(double ms = 1.0, double sampleRate = 44100.0);
    virtual ~EnvelopeDetector() = default;

    // Time constant in milliseconds; refused (false, nothing changes) unless above 0.
    virtual bool setTc(double ms);
    virtual double getTc() const { return ms_; }
    // Sample rate in Hz; refused (false, nothing changes) unless above 0.
    virtual bool setSampleRate(double sampleRate);
    virtual double getSampleRate() const { return sampleRate_; }

    double coef() const { return coef_; }
    // The text of the last refused check, or nullptr.
    const char* failedCheck() const { return failedCheck_; }

protected:
    // coef = exp(-1000 / (ms * sampleRate)): the envelope covers 1 - 1/e of a step in ms.
    virtual void setCoef();

    double sampleRate_;
    double ms_;
    double coef_ = 0.0;
    const char* failedCheck_ = nullptr;
};

} // namespace chunkware_simple
