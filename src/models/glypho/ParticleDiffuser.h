#pragma once

// The particle engine's diffuser: four all-passes, then a loop of two damped all-passes and a
// delay, over 8192 cells of 16 bits (values x 4096) of work memory. Defined here, inline, so that
// the engine's block and the lane renderer (several engines side by side) compile the same code.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "models/dspkit/BufferAllocator.h"
#include "models/dspkit/Math.h"
#include "models/dspkit/Oscillators.h"
#include "models/glypho/Engine.h"

namespace glypho {

class Diffuser {
public:
    static constexpr std::size_t kCells = 8192;
    static constexpr std::size_t kWorkBytesNeeded = kCells * sizeof(int16_t);

    void Init(dspkit::BufferAllocator* allocator) noexcept {
        line_ = allocator ? allocator->Allocate<int16_t>(kCells) : nullptr;
        // About 0.00018 cycle per step: a modulation of a few seconds.
        lfo_[0].Init(0.00018f);
        lfo_[1].Init(0.00018f);
        lp_decay_ = 0.0f;
        Reset();
    }
    void Reset() noexcept {
        if (line_)
            for (std::size_t i = 0; i < kCells; ++i) line_[i] = 0;
        write_ptr_ = 0;
        lp_decay_ = 0.0f;
    }

    void Process(float amount, float rt, float* in_out, std::size_t size) noexcept {
        if (line_ == nullptr) return;
        float y[kMaxBlockSize] = {}, tail[kMaxBlockSize] = {};
        const Block block = Begin(size);
        Front(block, in_out, y, tail);
        float lp = lp_decay_;
        for (std::size_t i = 0; i < block.size; ++i) Damp(rt, tail[i], lp, y[i]);
        lp_decay_ = lp;
        Back(block, amount, y, in_out);
    }

    // Process in three parts, for a caller that runs the damping of several diffusers side by
    // side: Begin, Front, Damp over the block's samples (from and back to lp_decay), Back.
    struct Block {
        std::size_t top, split, size;
        float m_before, m_after;
    };
    bool has_memory() const noexcept { return line_ != nullptr; }
    float lp_decay() const noexcept { return lp_decay_; }
    void set_lp_decay(float lp) noexcept { lp_decay_ = lp; }

    // Moves the LFOs and the write position on by the block.
    Block Begin(std::size_t size) noexcept {
        size = std::min(size, kMaxBlockSize);
        // Every line is longer than a block and the regions lie apart, so no sample reads a cell
        // that a later sample of the same block writes, except a region's own tail read before a
        // later stage writes next to it: the block can run stage by stage, each over all its
        // samples, with the same sums in the same order. Sample i writes at top - i (the pointer
        // steps down).
        const std::size_t top = write_ptr_ + kCells - 1;
        // The LFOs step when a sample's write position is a multiple of 32: once in a block, at
        // sample top mod 32, so the modulation holds one value before it and one from it on.
        const std::size_t step_at = top & 31;
        const float m_before = dspkit::Clamp(lfo_[0].value(), 0.0f, 1.0f);
        if (step_at < size) {
            lfo_[0].Next();
            lfo_[1].Next();
        }
        const float m_after = dspkit::Clamp(lfo_[0].value(), 0.0f, 1.0f);
        write_ptr_ = (top - (size - 1)) & (kCells - 1);
        return {top, std::min(step_at, size), size, m_before, m_after};
    }

    // The four all-passes over in (y), and the loop's tail read back (tail).
    void Front(const Block& b, const float* in, float* y, float* tail) noexcept {
        std::copy(in, in + b.size, y);
        ReadRun(b.top + kAllPass1.tail(), tail, b.size);
        AllPass(b, kAllPass1, y, tail);
        ReadRun(b.top + kAllPass2.tail(), tail, b.size);
        AllPass(b, kAllPass2, y, tail);
        ReadRun(b.top + kAllPass3.tail(), tail, b.size);
        AllPass(b, kAllPass3, y, tail);
        ReadInterpolated(b, kAllPass4.base, 400.0f, 43.0f, tail);
        AllPass(b, kAllPass4, y, tail);
        ReadInterpolated(b, kLoop.base, 3070.0f, 340.0f, tail);
    }

    // One sample of the loop's damping low-pass (the state lp), for one diffuser or for several
    // side by side in the lanes of V. (Vectors go by reference, so that eight-lane callers compiled
    // for AVX2 pass them the same way.)
    template <typename V> static void Damp(const V& rt, const V& tail, V& lp, V& y) noexcept {
        lp += 0.75f * (y + rt * tail - lp);
        y = lp;
    }

    // The loop's two damped all-passes and its delay from y, and the wet signal mixed into in_out.
    void Back(const Block& b, float amount, float* y, float* in_out) noexcept {
        constexpr float k = 0.625f;
        float tail[kMaxBlockSize] = {}, head[kMaxBlockSize] = {};
        ReadRun(b.top + kDampedA.tail(), tail, b.size);
        for (std::size_t i = 0; i < b.size; ++i) {
            head[i] = y[i] - k * tail[i];
            y[i] = tail[i] + k * head[i];
        }
        WriteRun(b.top + kDampedA.base, head, b.size);
        ReadRun(b.top + kDampedB.tail(), tail, b.size);
        AllPass(b, kDampedB, y, tail);
        WriteRun(b.top + kLoop.base, y, b.size);
        for (std::size_t i = 0; i < b.size; ++i) {
            const float x = in_out[i];
            const float wet = 2.0f * y[i];
            in_out[i] = x + amount * (wet - x);
        }
    }

private:
    // The lines as (offset from the write position, length) in cells.
    struct Line {
        std::size_t base, length;
        constexpr std::size_t tail() const noexcept { return base + length - 1; }
    };
    static constexpr Line kAllPass1{0, 126}, kAllPass2{127, 180}, kAllPass3{308, 269}, kAllPass4{578, 444};
    static constexpr Line kDampedA{1023, 1653}, kDampedB{2677, 2010}, kLoop{4688, 3411};
    static_assert(kLoop.base + kLoop.length <= kCells);
    static constexpr float kCellScale = 4096.0f;

    // An all-pass stage over the block: y through it, the line's tail read before into tail.
    void AllPass(const Block& b, const Line& line, float* y, const float* tail) noexcept {
        constexpr float k = 0.625f;
        float head[kMaxBlockSize];
        for (std::size_t i = 0; i < b.size; ++i) {
            head[i] = y[i] + k * tail[i];
            y[i] = tail[i] - k * head[i];
        }
        WriteRun(b.top + line.base, head, b.size);
    }

    // The line from base at a delay modulated by the LFO (depth cells at its top), interpolated.
    void ReadInterpolated(const Block& b, std::size_t base, float delay, float depth,
                          float* tail) const noexcept {
        float a[kMaxBlockSize], c[kMaxBlockSize];
        auto piece = [&](std::size_t i0, std::size_t i1, float m) {
            const float d = delay + depth * m;
            const auto n = static_cast<std::size_t>(d);
            const float t = d - static_cast<float>(n);
            ReadRun(b.top - i0 + base + n, a + i0, i1 - i0);
            ReadRun(b.top - i0 + base + n + 1, c + i0, i1 - i0);
            for (std::size_t i = i0; i < i1; ++i) tail[i] = a[i] + (c[i] - a[i]) * t;
        };
        piece(0, b.split, b.m_before);
        piece(b.split, b.size, b.m_after);
    }

    // Cells at position - i (modulo the line) for the block's samples i: a line read at one offset
    // from each sample's write position. The line is kept mirrored (position p in cell
    // kCells - 1 - p), so the block's run of one line lies upwards in memory: two contiguous pieces
    // at most (when it passes the top and goes on from cell 0), which the compiler converts in
    // vector registers.
    void ReadRun(std::size_t position, float* to, std::size_t size) const noexcept {
        const std::size_t low = ~position & (kCells - 1);
        const std::size_t first = std::min(size, kCells - low);
        const int16_t* from = line_ + low;
        const auto cell = [](int16_t c) { return static_cast<float>(c) * (1.0f / kCellScale); };
        // A whole block that does not wrap, nearly every run: a loop of known count, plain
        // vector steps with no remainder to check.
        if (first == kMaxBlockSize) {
            for (std::size_t i = 0; i < kMaxBlockSize; ++i) to[i] = cell(from[i]);
            return;
        }
        for (std::size_t i = 0; i < first; ++i) to[i] = cell(from[i]);
        for (std::size_t i = first; i < size; ++i) to[i] = cell(line_[i - first]);
    }
    void WriteRun(std::size_t position, const float* from, std::size_t size) noexcept {
        const std::size_t low = ~position & (kCells - 1);
        const std::size_t first = std::min(size, kCells - low);
        int16_t* to = line_ + low;
        // As in ReadRun.
        if (first == kMaxBlockSize) {
            for (std::size_t i = 0; i < kMaxBlockSize; ++i) to[i] = ToCell(from[i]);
            return;
        }
        for (std::size_t i = 0; i < first; ++i) to[i] = ToCell(from[i]);
        for (std::size_t i = first; i < size; ++i) line_[i - first] = ToCell(from[i]);
    }

    // Saturates like the 16-bit cell it is; a non-number stores silence. The limits are chosen with
    // bit masks, which keep the loop in vector registers.
    static int16_t ToCell(float value) noexcept {
        const float v = value * kCellScale;
        const uint32_t number = v == v ? 0xFFFFFFFFu : 0u;
        const uint32_t above = v > 32767.0f ? 0xFFFFFFFFu : 0u;
        const uint32_t below = v < -32768.0f ? 0xFFFFFFFFu : 0u;
        const uint32_t bits = (std::bit_cast<uint32_t>(v) & number & ~(above | below)) |
                              (std::bit_cast<uint32_t>(32767.0f) & above) |
                              (std::bit_cast<uint32_t>(-32768.0f) & below);
        return static_cast<int16_t>(static_cast<int32_t>(std::bit_cast<float>(bits)));
    }

    int16_t* line_ = nullptr;
    std::size_t write_ptr_ = 0;
    dspkit::CosineOscillator lfo_[2];
    float lp_decay_ = 0.0f;
};

} // namespace glypho
