/*
 * Until the ring has filled, both readers return the newest value, because slots not yet written
 * still hold zero and would drag a median or mean down.
 */
#include "app/CCircularBuffer.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

void CCircularBuffer::put(float value) {
    m_queue[writePtr] = value;
    writePtr = (writePtr + 1) % kSize;
    // Only "fewer than 32" matters; stopping at the int limit keeps the count from wrapping.
    if (numentries < std::numeric_limits<int>::max()) ++numentries;
}

float CCircularBuffer::getMedian() const {
    // Adding kSize - 1 avoids a negative index: with writePtr 0 it gives 31.
    if (numentries < kSize) return m_queue[(writePtr + kSize - 1) % kSize];
    float sorted[kSize];
    std::copy(std::begin(m_queue), std::end(m_queue), sorted);
    std::sort(std::begin(sorted), std::end(sorted));
    return sorted[kSize / 2 - 1];
}

float CCircularBuffer::getMean() const {
    if (numentries < kSize) return m_queue[(writePtr + kSize - 1) % kSize];
    const float median = getMedian();
    int count = 0;
    float sum = 0.0f;
    for (float e : m_queue) {
        // With a median of 20000, entries strictly between 18000 and 22000 count.
        if (median > 0.0f && std::fabs(static_cast<double>(e) - median) / median < 0.1) {
            ++count;
            sum += e;
        }
    }
    return count < 2 ? 1.0f : sum / static_cast<float>(count);
}
