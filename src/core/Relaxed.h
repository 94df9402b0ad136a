#pragma once

#include <atomic>

namespace zoma {

// A value that one thread writes whole and another reads whole, with no ordering
// between them: the parameter hand-over. It reads and assigns like the plain value,
// compiles to plain loads and stores, and keeps the exchange free of data races.
template <typename T> class Relaxed {
public:
    constexpr Relaxed(T v = T{}) noexcept : m_v(v) {}
    Relaxed(const Relaxed& o) noexcept : m_v(o.load()) {}
    Relaxed& operator=(const Relaxed& o) noexcept {
        store(o.load());
        return *this;
    }
    Relaxed& operator=(T v) noexcept {
        store(v);
        return *this;
    }
    operator T() const noexcept { return load(); }

    T load() const noexcept { return m_v.load(std::memory_order_relaxed); }
    void store(T v) noexcept { m_v.store(v, std::memory_order_relaxed); }

private:
    std::atomic<T> m_v;
};

} // namespace zoma
