#pragma once

// The hooks of the allocation counter: include this header in exactly ONE source file of a test
// program. It replaces the global operator new/delete (and, outside sanitizer builds, malloc) for
// that whole program, so that every allocation on a counting thread is counted.

#include <cstdlib>
#include <new>

#include "support/AllocationCounter.h"

void* operator new(std::size_t size) {
    return zoma::testing::countedAlloc(size);
}
void* operator new[](std::size_t size) {
    return zoma::testing::countedAlloc(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (zoma::testing::tCounting) ++zoma::testing::tAllocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (zoma::testing::tCounting) ++zoma::testing::tAllocations;
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

// GCC names its sanitizers by macro, clang by feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZOMA_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZOMA_SANITIZED_BUILD 1
#endif
#endif

#if !defined(ZOMA_SANITIZED_BUILD)
// Plain C allocations are counted too (glibc lets a program interpose malloc).
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* malloc(std::size_t size) {
    if (zoma::testing::tCounting) ++zoma::testing::tAllocations;
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    if (zoma::testing::tCounting) ++zoma::testing::tAllocations;
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    if (zoma::testing::tCounting) ++zoma::testing::tAllocations;
    return __libc_realloc(p, size);
}
}
#endif
