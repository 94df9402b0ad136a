#pragma once

// A bump allocator over a block of bytes that its caller owns. Nothing is ever freed one by one:
// Rewind hands the whole block out again. It never touches the heap, so engines take their
// scratch buffers from it at initialisation and the render path allocates nothing.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace dspkit {

class BufferAllocator {
public:
    BufferAllocator() = default;
    BufferAllocator(void* start, std::size_t size) noexcept { Init(start, size); }

    void Init(void* start, std::size_t size) noexcept {
        start_ = static_cast<std::byte*>(start);
        size_ = start_ ? size : 0;
        Rewind();
    }
    // The whole block is free again; what was handed out before may be overwritten.
    void Rewind() noexcept {
        next_ = start_;
        free_ = size_;
    }

    // n objects of type T from the current position (aligned for T), or null when the block has
    // no room for them. The objects are value-initialised.
    template <typename T> T* Allocate(std::size_t n) noexcept {
        static_assert(std::is_trivially_destructible_v<T>, "the block is reused without destruction");
        if (next_ == nullptr) return nullptr;
        const auto address = reinterpret_cast<std::uintptr_t>(next_);
        const std::size_t pad = (alignof(T) - address % alignof(T)) % alignof(T);
        if (pad > free_ || n > (free_ - pad) / sizeof(T)) return nullptr;
        std::byte* at = next_ + pad;
        next_ = at + n * sizeof(T);
        free_ -= pad + n * sizeof(T);
        T* objects = reinterpret_cast<T*>(at);
        for (std::size_t i = 0; i < n; ++i) new (objects + i) T();
        return objects;
    }

    std::size_t free() const noexcept { return free_; }
    std::size_t size() const noexcept { return size_; }

private:
    std::byte* start_ = nullptr;
    std::byte* next_ = nullptr;
    std::size_t free_ = 0;
    std::size_t size_ = 0;
};

} // namespace dspkit
