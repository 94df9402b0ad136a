/*
 * Limits a window's size to the largest view and picks the offered sizes a host may use, returned
 * as indices in the offered order.
 */
#include "plugin/ViewSizes.h"

#include <algorithm>
#include <cmath>

namespace zoma::plugin {

ViewSize mainPageSize(double windowWidth, double windowHeight) {
    // NaN, infinity and negative sizes become 0; 799.6 becomes 799.
    auto whole = [](double v) { return std::isfinite(v) && v > 0.0 ? std::trunc(v) : 0.0; };
    return {std::min(whole(windowWidth), kMaximumViewSize.width),
            std::min(whole(windowHeight), kMaximumViewSize.height)};
}

std::vector<std::size_t> supportedViewConfigurations(const std::vector<ViewSize>& offered) {
    std::vector<std::size_t> accepted;
    for (std::size_t i = 0; i < offered.size(); ++i)
        if (offered[i].width > 0.0) accepted.push_back(i);
    return accepted;
}

} // namespace zoma::plugin
