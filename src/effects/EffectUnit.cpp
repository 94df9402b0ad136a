#include "effects/EffectUnit.h"

#include "core/CUFile.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define ZOMA_FX_HAVE_MXCSR 1
#endif

namespace zoma::fx {

#ifdef ZOMA_FX_HAVE_MXCSR
// Flush-to-zero (bit 15) and denormals-are-zero (bit 6) of the SSE control register.
constexpr unsigned kFlushDenormals = 0x8040u;

DenormalGuard::DenormalGuard() : m_Saved(_mm_getcsr()) {
    _mm_setcsr(m_Saved | kFlushDenormals);
}
DenormalGuard::~DenormalGuard() {
    _mm_setcsr(m_Saved);
}
#else
DenormalGuard::DenormalGuard() = default;
DenormalGuard::~DenormalGuard() = default;
#endif

} // namespace zoma::fx

int CIEffectUnit::saveParams(CUFile* stream, const char* tag, int count) const {
    stream->writeItem(tag);
    for (int i = 0; i < count; ++i) stream->writeFloat(iparam[i]);
    return 1;
}

bool CIEffectUnit::openItem(CUFile* stream, const char* tag) {
    stream->readItem();
    if (!stream->isItem(tag)) return false;
    stream->takeItem();
    return true;
}
