#pragma once

// The sample-rate dependent conversion tables of the voice engine: every conversion from a
// normalised control value (pitch, cutoff, resonance, level, time) to a DSP quantity is a
// (slope, intercept) table read with CTLBase::Lookup, so nothing transcendental runs per
// sample or per control tick.
//
// Reading (any thread, render included):
//     const CTLParameterTables& t = TLParameter.tables();
//     float incr = CTLBase::Lookup(t.FrqLogtoIncr, pitch);   // table size deduced
// Take the reference once per block or per cook and read every table from it, so one
// computation never mixes two sample rates. The reference stays valid for the whole process.

#include <atomic>
#include <memory>
#include <vector>

#include "core/dsp/CTLBase.h"

// All 38 tables of one sample rate, in memory order; each holds N (slope, intercept) pairs.
struct CTLParameterTables {
    static constexpr int kPitchSize = 4096;  // 16 octaves of pitch in 1/256 octave
    static constexpr int kCutoffSize = 4096; // 10 octaves of cutoff in 1/409.6 octave
    static constexpr int kSmallSize = 1024;
    static constexpr int kTimeSize = 128;

    float FrqLogtoIncr[2 * kPitchSize];    // pitch -> 25-bit phase increment (pair 0 is 0)
    float FrqLogtoIncrAFX[2 * kPitchSize]; // pitch -> 24-bit phase increment
    float SpectrumConv[2 * kSmallSize];    // sqrt(u)
    float FrqLogtoDelay[2 * kPitchSize];   // pitch -> delay length in samples (<= 2047)
    float FrqLogtoCutoff[2 * kCutoffSize]; // atan(u * pi/2)^2
    float AmpLogtoLin[2 * kSmallSize];     // -60 dB .. +60 dB as a gain
    float BLP24dBCutoffToA0[2 * kCutoffSize];
    float BLP24dBCutoffToC0[2 * kCutoffSize];
    float BLP24dBCutoffToD0[2 * kCutoffSize];
    float BLP24dBCutoffToA1[2 * kCutoffSize];
    float BLP24dBCutoffToC1[2 * kCutoffSize];
    float BLP24dBCutoffToD1[2 * kCutoffSize];
    float BHP24dBCutoffToA0[2 * kCutoffSize];
    float BHP24dBCutoffToC0[2 * kCutoffSize];
    float BHP24dBCutoffToD0[2 * kCutoffSize];
    float BHP24dBCutoffToA1[2 * kCutoffSize];
    float BHP24dBCutoffToC1[2 * kCutoffSize];
    float BHP24dBCutoffToD1[2 * kCutoffSize];
    float BLP12dBCutoffToA0[2 * kCutoffSize];
    float BLP12dBCutoffToC0[2 * kCutoffSize];
    float BLP12dBCutoffToD0[2 * kCutoffSize];
    float BHP12dBCutoffToA0[2 * kCutoffSize];
    float BHP12dBCutoffToC0[2 * kCutoffSize];
    float BHP12dBCutoffToD0[2 * kCutoffSize];
    float LP6dBCutoffToA[2 * kCutoffSize];
    float LP6dBCutoffToB[2 * kCutoffSize];
    float CutoffToReson12[2 * kSmallSize];
    float CutoffToReson24[2 * kSmallSize];
    float CutoffToReson18cc[2 * kSmallSize];
    float CutoffToReson24cc[2 * kSmallSize];
    float FFCutoffToFX[2 * kCutoffSize];
    float FFBandwidthToBX[2 * kCutoffSize];
    float FFCutoffToAX[2 * kCutoffSize];
    float FFBSBandwidthToA0[2 * kCutoffSize];
    float FFBSBandwidthToB2[2 * kCutoffSize];
    float FFBSCutoffToD[2 * kCutoffSize];
    float EGTimeToFactor[2 * kTimeSize];
    float WDResonToFactor[2 * kTimeSize];

    // Main thread. Fills every table for the sample rate `rate`.
    void build(double rate);
};

class CTLParameter : public CTLBase {
public:
    constexpr CTLParameter();
    ~CTLParameter() override;
    CTLParameter(const CTLParameter&) = delete;
    CTLParameter& operator=(const CTLParameter&) = delete;

    // Main thread (engine init and every rate change). Makes the tables of the current
    // SAMPLERATE the ones every engine reads. The set is built aside and published with one
    // pointer swap; sets of earlier rates are kept (and reused when that rate comes back), so
    // a render thread still holding an older set never reads freed or half-written memory.
    void InitTransTables();

    // Any thread. The tables in use: all zero until the first InitTransTables.
    const CTLParameterTables& tables() const noexcept { return *m_pTables.load(std::memory_order_acquire); }

    // Any thread. 2^(16p) * SAMPLERATE * 2^-17: the frequency in Hz of pitch p, for texts.
    static float FrqLogToLin(float p);

    // Any thread. Piecewise-linear curve through n breakpoints (xs ascending): extrapolates
    // below xs[0], holds ys[n - 1] beyond xs[n - 1]; 0 when n <= 0.
    static float LinInterpolation(double x, const double* xs, const double* ys, int n);

    // Main thread. The sample rate the published tables were built for (0 before the first build).
    double tablesRate() const noexcept { return m_dPublishedRate; }

private:
    struct Built {
        double rate;
        std::unique_ptr<CTLParameterTables> tables;
    };

    std::atomic<const CTLParameterTables*> m_pTables;
    std::vector<Built> m_Built; // main thread only
    double m_dPublishedRate = 0.0;
};

// The one set of conversion tables, shared by every engine of the process.
extern CTLParameter TLParameter;
