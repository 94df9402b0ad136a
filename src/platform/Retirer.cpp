#include "platform/Retirer.h"

namespace zoma {

void Retirer::retire(void* pointer, Deleter deleter, std::uint64_t epochNow) {
    if (pointer == nullptr || deleter == nullptr) return;
    try {
        entries_.push_back({pointer, deleter, epochNow});
    } catch (...) {
        // Out of memory for the list: leaking one buffer is safer than freeing it under the render thread.
    }
}

std::size_t Retirer::collect() {
    return freeWhere(false, epoch_.current());
}

std::size_t Retirer::collectAll() {
    return freeWhere(true, 0);
}

std::size_t Retirer::freeWhere(bool all, std::uint64_t renderEpoch) {
    // Indices, not iterators: a deleter that retires something else may grow the list meanwhile.
    const std::size_t count = entries_.size();
    std::size_t kept = 0;
    std::size_t freed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Entry entry = entries_[i];
        // A block running when the writer read epoch E may still hold the old pointer; blocks that
        // start later load the new one. E + 2 leaves one block of margin on top of that.
        if (all || renderEpoch > entry.epoch + 1) {
            entry.deleter(entry.pointer);
            ++freed;
        } else {
            entries_[kept++] = entry;
        }
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept),
                   entries_.begin() + static_cast<std::ptrdiff_t>(count));
    return freed;
}

} // namespace zoma
