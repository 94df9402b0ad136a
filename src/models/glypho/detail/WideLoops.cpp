/*
 * Joins a processor check made once at start-up with a runtime switch, so asking per block costs a
 * flag read, not a processor query.
 */
#include "models/glypho/detail/WideLoops.h"

#include <atomic>

namespace glypho::detail {

namespace {

bool HasAvx2() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

const bool kWideAvailable = HasAvx2();
// Relaxed access is enough: the flag guards no other data.
std::atomic<bool> use_wide{true};

} // namespace

bool WideLoopsAvailable() noexcept {
    return kWideAvailable;
}

void UseWideLoops(bool on) noexcept {
    use_wide.store(on, std::memory_order_relaxed);
}

bool WideLoopsInUse() noexcept {
    return kWideAvailable && use_wide.load(std::memory_order_relaxed);
}

} // namespace glypho::detail
