#pragma once

// Named notifications on the main thread ("GUIText", "GUIWave", "GUIShape"): a poster names the
// event and an object; observers registered under the name run in registration order. An observer
// belongs to an owner (normally a view) and is removed with it.
//
// Threads: main thread only.

#include <functional>
#include <string>

namespace zoma::gui {

class Notifications {
public:
    using Observer = std::function<void(const void* object)>;
    static void addObserver(const std::string& name, const void* owner, Observer fn);
    static void removeObserver(const void* owner);
    // Returns how many observers ran.
    static int post(const std::string& name, const void* object = nullptr);
};

} // namespace zoma::gui
