#pragma once

// The lane renderers' own functions are compiled for AVX2 between ZOMA_LANES_AVX2_BEGIN and
// ZOMA_LANES_AVX2_END, which a file places after all its #includes: an inline function of a shared
// header compiled inside the region could otherwise be kept as the AVX2 copy and run on
// processors without it. GCC and clang spell the region differently. Neither enables fused
// multiply-add, so the lanes keep the scalar code's roundings.

#if defined(__clang__)
#define ZOMA_LANES_AVX2_BEGIN                                                                                \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define ZOMA_LANES_AVX2_END _Pragma("clang attribute pop")
#else
#define ZOMA_LANES_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define ZOMA_LANES_AVX2_END _Pragma("GCC pop_options")
#endif
