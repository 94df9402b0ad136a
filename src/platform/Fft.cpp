#include "platform/Fft.h"

#include <cstring>
#include <mutex>

#include <fftw3.h>

namespace zoma {
namespace {
// FFTW's planner (plan creation and destruction) must not run on two threads at once.
std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}
} // namespace

Fft::Fft(unsigned log2n) {
    if (log2n < 1 || log2n > 20) return;
    const std::size_t n = std::size_t{1} << log2n;
    std::lock_guard<std::mutex> guard(plannerLock());
    real_ = static_cast<float*>(fftwf_malloc(sizeof(float) * n));
    spectrum_ = static_cast<std::complex<float>*>(fftwf_malloc(sizeof(fftwf_complex) * (n / 2 + 1)));
    if (real_ == nullptr || spectrum_ == nullptr) return;
    auto* bins = reinterpret_cast<fftwf_complex*>(spectrum_);
    // Estimate: planning stays in the microseconds, and the buffers keep their contents. No SIMD
    // codelets: the tables built with these transforms come out bit for bit the same on every
    // processor, so renders are reproducible across machines (tables are built off the render path).
    constexpr unsigned kFlags = FFTW_ESTIMATE | FFTW_NO_SIMD;
    forward_ = fftwf_plan_dft_r2c_1d(static_cast<int>(n), real_, bins, kFlags);
    inverse_ = fftwf_plan_dft_c2r_1d(static_cast<int>(n), bins, real_, kFlags);
    n_ = n;
}

Fft::~Fft() {
    std::lock_guard<std::mutex> guard(plannerLock());
    if (forward_ != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(forward_));
    if (inverse_ != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(inverse_));
    fftwf_free(real_);
    fftwf_free(spectrum_);
}

void Fft::forward(const float* in, std::complex<float>* out) {
    if (!valid()) return;
    std::memcpy(real_, in, sizeof(float) * n_);
    fftwf_execute(static_cast<fftwf_plan>(forward_));
    std::memcpy(static_cast<void*>(out), spectrum_, sizeof(std::complex<float>) * bins());
}

void Fft::inverse(const std::complex<float>* in, float* out) {
    if (!valid()) return;
    // The complex-to-real transform overwrites its input, so it works on the copy.
    std::memcpy(static_cast<void*>(spectrum_), in, sizeof(std::complex<float>) * bins());
    fftwf_execute(static_cast<fftwf_plan>(inverse_));
    std::memcpy(out, real_, sizeof(float) * n_);
}

} // namespace zoma
