#pragma once

// A real-input FFT of a power-of-two size, over FFTW (single precision).
//
// Not for the render thread: making and destroying one allocates and takes the planner lock
// (FFTW's planner is not thread-safe). Transforms themselves may run on any one thread at a time
// per object.

#include <complex>
#include <cstddef>

namespace zoma {

class Fft {
public:
    // Loader thread. An FFT of 2^log2n points (log2n 1..20); valid() says whether it was made.
    explicit Fft(unsigned log2n);
    ~Fft();
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;

    bool valid() const noexcept { return forward_ != nullptr && inverse_ != nullptr; }
    std::size_t size() const noexcept { return n_; }
    // Number of complex bins of a transform: size() / 2 + 1 (DC .. Nyquist).
    std::size_t bins() const noexcept { return n_ / 2 + 1; }

    // Owner's thread. size() real samples to bins() complex bins, unnormalised.
    void forward(const float* in, std::complex<float>* out);
    // Owner's thread. bins() complex bins to size() real samples, unnormalised: forward then
    // inverse multiplies a signal by size().
    void inverse(const std::complex<float>* in, float* out);

private:
    std::size_t n_ = 0;
    float* real_ = nullptr;
    std::complex<float>* spectrum_ = nullptr;
    void* forward_ = nullptr; // fftwf_plan
    void* inverse_ = nullptr; // fftwf_plan
};

} // namespace zoma
