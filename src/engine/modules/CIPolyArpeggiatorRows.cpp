// The arpeggiator's pattern rows: reset, rotate, randomize and step recording.

#include <algorithm>
#include <cstdint>

#include "engine/CEngine.h"
#include "engine/modules/CIPolyArpeggiator.h"

namespace {

// Draws are uniform over 0 .. 2^31 - 1; a probability p is a draw below p x 2^31.
constexpr uint32_t kP05 = 107374182;
constexpr uint32_t kP10 = 214748364;
constexpr uint32_t kP20 = 429496730;
constexpr uint32_t kP30 = 644245094;

constexpr int kOrderCycle = 8; // the default orders run 1..8 and repeat

template <typename T, std::size_t N> void rotateRow(zoma::Relaxed<T> (&row)[N], int len, bool left) {
    if (len < 2) return;
    if (left) {
        const T first = row[0];
        for (int i = 0; i + 1 < len; ++i) row[i] = static_cast<T>(row[i + 1]);
        row[len - 1] = first;
    } else {
        const T last = row[len - 1];
        for (int i = len - 1; i > 0; --i) row[i] = static_cast<T>(row[i - 1]);
        row[0] = last;
    }
}

} // namespace

// ---------------------------------------------------------------- reset

void CIPolyArpeggiator::reset() {
    resetTie();
    resetAccent();
    resetTranspose();
    resetOrder();
    resetOctave();
}

void CIPolyArpeggiator::resetTie() {
    for (auto& v : baTie) v = false;
}

void CIPolyArpeggiator::resetAccent() {
    for (auto& v : baAccent) v = false;
}

void CIPolyArpeggiator::resetTranspose() {
    for (auto& v : iaTranspose) v = 0;
}

void CIPolyArpeggiator::resetOrder() {
    for (int i = 0; i < kSteps; ++i) iaOrder[i] = static_cast<int16_t>(i % kOrderCycle + 1);
}

void CIPolyArpeggiator::resetOctave() {
    for (auto& v : iaOctave) v = 0;
}

// ---------------------------------------------------------------- rotate

void CIPolyArpeggiator::rotate(bool left) {
    rotateTie(left);
    rotateAccent(left);
    rotateTranspose(left);
    rotateOrder(left);
    rotateOctave(left);
}

void CIPolyArpeggiator::rotateTie(bool left) {
    rotateRow(baTie, patternLength(), left);
}

void CIPolyArpeggiator::rotateAccent(bool left) {
    rotateRow(baAccent, patternLength(), left);
}

void CIPolyArpeggiator::rotateTranspose(bool left) {
    rotateRow(iaTranspose, patternLength(), left);
}

void CIPolyArpeggiator::rotateOrder(bool left) {
    rotateRow(iaOrder, patternLength(), left);
}

void CIPolyArpeggiator::rotateOctave(bool left) {
    rotateRow(iaOctave, patternLength(), left);
}

// ---------------------------------------------------------------- randomize

namespace {
uint32_t draw(zoma::Random& r) {
    return r.next() >> 1;
}
} // namespace

void CIPolyArpeggiator::randomizeTie() {
    const int len = patternLength();
    for (int i = 0; i < len; ++i) baTie[i] = draw(m_RowRandom) < kP20;
}

void CIPolyArpeggiator::randomizeAccent() {
    const int len = patternLength();
    for (int i = 0; i < len; ++i) baAccent[i] = draw(m_RowRandom) < kP20;
}

void CIPolyArpeggiator::randomizeTranspose() {
    const int len = patternLength();
    for (int i = 0; i < len; ++i) {
        if (draw(m_RowRandom) < kP20)
            iaTranspose[i] = kRest;
        else if (draw(m_RowRandom) < kP20)
            iaTranspose[i] = static_cast<int16_t>(static_cast<int>(draw(m_RowRandom) % 12) + kMinTranspose);
        else
            iaTranspose[i] = 0;
    }
}

void CIPolyArpeggiator::randomizeOrder() {
    const int len = patternLength();
    // All chords, or few distinct positions (some of them chords), or up to seven positions.
    for (int i = 0; i < len; ++i) iaOrder[i] = 0;
    if (draw(m_RowRandom) < kP20) return;
    if (draw(m_RowRandom) < kP20) {
        const uint32_t c = draw(m_RowRandom) % 5;
        if (c != 0)
            for (int i = 0; i < len; ++i) iaOrder[i] = static_cast<int16_t>(draw(m_RowRandom) % c);
    } else {
        const uint32_t c = draw(m_RowRandom) % 8;
        if (c != 0)
            for (int i = 0; i < len; ++i) iaOrder[i] = static_cast<int16_t>(draw(m_RowRandom) % c + 1);
    }
}

void CIPolyArpeggiator::randomizeOctave() {
    const int len = patternLength();
    for (int i = 0; i < len; ++i) {
        int16_t o = 0;
        if (draw(m_RowRandom) < kP05)
            o = -2;
        else if (draw(m_RowRandom) < kP05)
            o = 2;
        else if (draw(m_RowRandom) < kP10)
            o = -1;
        else if (draw(m_RowRandom) < kP10)
            o = 1;
        iaOctave[i] = o;
    }
}

void CIPolyArpeggiator::randomize() {
    // Each row: randomized with p = 0.7, else reset with p = 0.7, else kept.
    auto row = [this](void (CIPolyArpeggiator::*randomizeRow)(), void (CIPolyArpeggiator::*resetRow)()) {
        if (draw(m_RowRandom) > kP30)
            (this->*randomizeRow)();
        else if (draw(m_RowRandom) > kP30)
            (this->*resetRow)();
    };
    row(&CIPolyArpeggiator::randomizeTie, &CIPolyArpeggiator::resetTie);
    row(&CIPolyArpeggiator::randomizeAccent, &CIPolyArpeggiator::resetAccent);
    row(&CIPolyArpeggiator::randomizeTranspose, &CIPolyArpeggiator::resetTranspose);
    row(&CIPolyArpeggiator::randomizeOrder, &CIPolyArpeggiator::resetOrder);
    row(&CIPolyArpeggiator::randomizeOctave, &CIPolyArpeggiator::resetOctave);
}

// ---------------------------------------------------------------- step recording

void CIPolyArpeggiator::recordNote(int key, int) {
    if (key < 0 || key > 127) return;
    const int len = patternLength();
    int r = recordStep;
    if (r < 0 || r >= len) r = 0;
    // The step reproduces the key when the pattern plays with C4 held, and follows the key held.
    int t = key % 12;
    int o = (key - 60 >= 0) ? (key - 60) / 12 : -((60 - key + 11) / 12);
    if (t > 6) {
        t -= 12;
        o += 1;
    }
    iaTranspose[r] = static_cast<int16_t>(t);
    // The octave row holds -2..2 (as the editor and a stored arpeggio do).
    iaOctave[r] =
        static_cast<int16_t>(std::clamp(o, static_cast<int>(kMinOctave), static_cast<int>(kMaxOctave)));
    recordStep = (r + 1) % len;
    if (m_pEngine != nullptr) m_pEngine->updateView();
}
