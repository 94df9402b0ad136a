#include "engine/modules/TuningState.h"

#include <algorithm>

StandardTuning::StandardTuning() {
    for (int n = 0; n < kKeys; ++n) m_table[n] = kKey0LogFreq + n * kSemitone;
}

int32_t StandardTuning::keyLogFreq(int key) const {
    if (key >= 0 && key < kKeys) return m_table[key];
    // The table covers 0..127; beyond it the same equal steps continue.
    const int k = std::clamp(key, kLowestKey, kHighestKey);
    return kKey0LogFreq + k * kSemitone;
}

std::shared_ptr<TuningState> createStandardTuning() {
    return std::make_shared<StandardTuning>();
}
