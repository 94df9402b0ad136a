#pragma once

// The effect chain's parameter rows (owner 6): the slot order, every unit's values and the
// chain's master values, one row per id, declared once. The chain and its units answer setValue
// bounds, setDefault, getValueText, getLabelText and getMenu from these rows; the engine's
// registry gathers this table with the other owners' tables.

#include <cstdint>

#include "core/params/ParamRow.h"

namespace zoma::params {
// The rows sorted by id. Thread: any (a constant table).
ParamTable effectChainTable() noexcept;
} // namespace zoma::params

namespace zoma::fx {
// The rows of one unit number, the row of index i at position i (empty for a number without
// rows). Thread: any.
zoma::params::ParamTable unitRows(uint32_t unit) noexcept;
// The row of an effect-chain id (the owner bits are taken to be the chain's), or null.
const zoma::params::ParamRow* chainRow(int id) noexcept;
} // namespace zoma::fx
