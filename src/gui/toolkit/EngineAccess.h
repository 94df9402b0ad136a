#pragma once

// Engine calls the panel widgets make before every access, until the engine offers them itself:
// the per-operator FM ids follow the selected operator, and hide while none is selected. The FM
// engine keeps no operator selection yet, so every id stands for itself and is visible.

class CEngine;

namespace zoma::gui {
inline int translateParameter(const CEngine*, int id) {
    return id;
}
inline bool visibleParameter(const CEngine*, int) {
    return true;
}
} // namespace zoma::gui
