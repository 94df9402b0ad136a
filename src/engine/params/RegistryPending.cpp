// Owners whose rows are not declared yet answer an empty table. Each owner removes its line here
// when it declares its own rows.

#include "engine/params/Registry.h"

namespace zoma::params {
ParamTable voiceEngineTable() noexcept { return {}; }
} // namespace zoma::params
