/*
 * Keeps one list of callbacks for the whole program and runs those registered under a posted name
 * before post returns. New entries go to the end, which gives the registration order. Each gets a
 * serial that is not reused on removal, so post can find it again after the list has changed.
 */
#include "gui/toolkit/layer/Notifications.h"

#include <algorithm>
#include <vector>

namespace zoma::gui {
namespace {
struct Entry {
    std::string name;
    const void* owner;
    Notifications::Observer fn;
    unsigned long serial;
};
std::vector<Entry>& entries() {
    static std::vector<Entry> list;
    return list;
}
unsigned long g_serial = 0;
} // namespace

void Notifications::addObserver(const std::string& name, const void* owner, Observer fn) {
    entries().push_back({name, owner, std::move(fn), ++g_serial});
}

void Notifications::removeObserver(const void* owner) {
    auto& list = entries();
    list.erase(std::remove_if(list.begin(), list.end(), [owner](const Entry& e) { return e.owner == owner; }),
               list.end());
}

int Notifications::post(const std::string& name, const void* object) {
    // Observers may add or remove observers while they run: walk by serial, look each one up again.
    std::vector<unsigned long> serials;
    for (const Entry& e : entries())
        if (e.name == name) serials.push_back(e.serial);
    int ran = 0;
    for (unsigned long serial : serials) {
        auto& list = entries();
        auto it =
            std::find_if(list.begin(), list.end(), [serial](const Entry& e) { return e.serial == serial; });
        // Removed by an observer that ran earlier in this post. One added meanwhile is not in
        // serials and waits for the next post.
        if (it == list.end()) continue;
        // Copied because the observer may change the list, which can move or destroy the stored
        // function while it runs.
        Observer fn = it->fn;
        fn(object);
        ++ran;
    }
    return ran;
}

} // namespace zoma::gui
