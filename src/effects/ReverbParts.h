#pragma once

#include <complex>
#include <cstdint>

// The building blocks of the reverb's feedback delay network. The run-time state of each block
// belongs to the render thread; designs are computed on the parameter threads and handed over
// by the reverb at a block boundary.

// Smallest prime above n from the table of the primes up to 50741; 2 for n up to 2 and 50741
// for any n above 50000. Any thread (the table is built on first use, from the main thread).
uint32_t reverbPrime(double n);

// A two-pole filter design from its poles (no zeros are used here).
class CPoleZero {
public:
    // Gain at a normalised frequency x (1 = half the sample rate).
    double getFilterValue(double x) const;
    // The two-pole filter whose gain is 1 at f Hz and `ratio` times that at half the sample rate
    // (at 0 Hz when f lies above a quarter of the rate), as y = cx x + cy1 y1 + cy2 y2.
    void optimalFilter(double f, double ratio, double sampleRate, float& cx, float& cy1, float& cy2);

    std::complex<double> m_Zeros[8];
    std::complex<double> m_Poles[8];
    int m_iNumZeros = 0;
    int m_iNumPoles = 0;
};

// Settings of one network line, designed off the render thread.
struct FDNLineDesign {
    static constexpr int kFloats = 9;
    float length = 373.0f;
    float c1 = 1.0f;                         // decay gain per pass
    float relVolume = 1.0f;                  // input weight
    float cx = 1.0f, cy1 = 0.0f, cy2 = 0.0f; // damping filter
    float modulated = 0.0f;
    float modAmount = 0.0f; // samples
    float modFrequ = 0.0f;  // phase step per block

    // Main thread: a line of `length` samples whose low frequencies fall by 60 dB in 1.5 x T
    // seconds and high frequencies in 1.5 x Th seconds, modulated by `mod` (0..1).
    static FDNLineDesign make(uint32_t length, float T, float Th, float mod, float volume, float sampleRate);
    void toFloats(float* out) const;
    void fromFloats(const float* in);
};

// One line of the network (render thread). Works on blocks of up to 32 frames.
class CFDNDelayBP {
public:
    static constexpr uint32_t kSize = 65536;
    static constexpr uint32_t kMask = kSize - 1;
    static constexpr int kMaxBlock = 32;
    // Shortest and longest read delays that stay inside the ring for a whole block.
    static constexpr float kMinDelay = kMaxBlock + 1;
    static constexpr float kMaxDelay = kSize - kMaxBlock - 2;

    // Takes over a design; a line whose length changes loses its contents.
    void apply(const FDNLineDesign& d);
    // Control tick (once per block): the modulation's next step.
    void modtick();
    // Reads n frames: y (damped output) into fdnSum and side, y x c1 into ov.
    void read(float* ov, float* fdnSum, float* side, unsigned n);
    // Writes n frames of the line's new input.
    void write(const float* v, unsigned n);
    // The line reads as silence until written again.
    void clear() {
        m_iFilled = 0;
        m_oy1 = m_oy2 = 0.0f;
    }

    float* m_aDelay = nullptr;
    uint32_t m_iLength = 0;
    uint32_t m_iReadPtr = 0, m_iWritePtr = 0;
    uint32_t m_iFilled = 0; // samples written since the last clear (at most kSize)
    float m_c1 = 1.0f, m_c1_reciprocal = 1.0f, m_fRelVolume = 1.0f;
    float m_cx = 1.0f, m_cy1 = 0.0f, m_cy2 = 0.0f;
    float m_oy1 = 0.0f, m_oy2 = 0.0f;
    bool m_modulated = false;
    float m_fModAmount = 0.0f, m_fModPhase = 0.0f, m_fModFrequ = 0.0f, m_fModValue = 0.0f, m_fModDelta = 0.0f;
    float debug_last = 0.0f;
};

// The mono pre-delay (render thread).
class CPreDelayBP {
public:
    // 0.18 s at the highest sample rate offered (96000 Hz) fits.
    static constexpr uint32_t kSize = 32768;
    static constexpr uint32_t kMask = kSize - 1;
    static constexpr uint32_t kMinLength = 128;
    static constexpr uint32_t kMaxLength = kSize - 64;

    // Reads n frames delayed by m_iLength into out, then writes n frames of in.
    void process(const float* in, float* out, unsigned n);
    void clear() { m_iFilled = 0; }

    uint32_t m_iLength = 300;
    uint32_t m_iReadPtr = 0, m_iWritePtr = 300;
    uint32_t m_iFilled = 0;
    float m_aDelay[kSize];
};

// One allpass diffuser stage (render thread).
class CAllpassDelayBP {
public:
    static constexpr uint32_t kSize = 4096;
    static constexpr uint32_t kMask = kSize - 1;

    // Takes over a length; a stage whose length changes loses its contents.
    void setLength(uint32_t length);
    // n samples in place through the stage with gain g.
    void process(float* x, unsigned n, float g);
    void clear() { m_iFilled = 0; }

    uint32_t m_iLength = 113;
    uint32_t m_iReadPtr = 0, m_iWritePtr = 113;
    uint32_t m_iFilled = 0;
    float m_g = 0.7f;
    float m_aDelay[kSize];
};
