#pragma once

// The editor's sizes in the host's window. Thread: main (pure functions).

#include <cstddef>
#include <vector>

namespace zoma::plugin {

struct ViewSize {
    double width = 0.0;
    double height = 0.0;
};

// The editor starts at this size and is never laid out larger than the cap; the interface-wide
// size keeps the host window's uncut size.
inline constexpr ViewSize kInitialViewSize{1024.0, 340.0};
inline constexpr ViewSize kMaximumViewSize{1536.0, 850.0};

// The main page's size in a host window: each dimension cut to whole numbers and held to the cap on
// its own (a wide, low window keeps its height).
ViewSize mainPageSize(double windowWidth, double windowHeight);

// The positions, in the host's offered list, of the view widths the editor accepts (every width
// above 0).
std::vector<std::size_t> supportedViewConfigurations(const std::vector<ViewSize>& offered);

} // namespace zoma::plugin
