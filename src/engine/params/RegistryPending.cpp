// Owners whose rows are not declared yet answer an empty table. Each owner removes its line here
// when it declares its own rows.

#include "engine/params/Registry.h"

namespace zoma::params {
ParamTable voiceEngineTable() noexcept { return {}; }
ParamTable arpeggiatorTable() noexcept { return {}; }
ParamTable scaleTable() noexcept { return {}; }
ParamTable clockTable() noexcept { return {}; }
ParamTable swingTable() noexcept { return {}; }
ParamTable globalsTable() noexcept { return {}; }
} // namespace zoma::params
