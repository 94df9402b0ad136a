#pragma once

// Counts every allocation made on the counting thread while a CountAllocations is alive. Any test
// file may include this; the counting itself needs AllocationHooks.h in exactly one source file
// of the test program.

#include <cstdlib>
#include <new>

namespace zoma::testing {
inline thread_local bool tCounting = false;
inline thread_local long tAllocations = 0;

inline void* countedAlloc(std::size_t size) {
    if (tCounting) ++tAllocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

struct CountAllocations {
    CountAllocations() {
        tAllocations = 0;
        tCounting = true;
    }
    ~CountAllocations() { tCounting = false; }
    long count() const { return tAllocations; }
};
} // namespace zoma::testing
