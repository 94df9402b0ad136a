#include "effects/CIEffect.h"

CIEffect::CIEffect() {
    restoreDefault();
}

void CIEffect::restoreDefault() {
    for (uint32_t i = 0; i < 8; ++i) m_FX[i] = i;
}
