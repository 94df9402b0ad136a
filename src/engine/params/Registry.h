#pragma once

// The parameter registry: every owner's rows, gathered. The engine's parameter calls
// (setValue, getValue, setDefault, getValueText, getLabelText, getLabelTextLong, getMenu,
// getMenuTitle), the editor's widgets, the instrument record's items and the plugin's host table
// read it; nobody keeps a second table of ranges, laws, labels or menus.
//
// Each owner declares its rows next to its code and hands them out through one function below.
// Thread: any (the tables are constant).

#include "core/params/ParamRow.h"
#include "core/params/VoiceIds.h"

namespace zoma::params {

// The rows of each owner, sorted by id.
ParamTable voiceEngineTable() noexcept; // owner 0: the voice engine of the edited part
ParamTable arpeggiatorTable() noexcept; // owner 0, the arpeggiator's ids of the edited part
ParamTable effectChainTable() noexcept; // owner 6: the edited part's effect chain and its units
ParamTable scaleTable() noexcept;       // owner 7
ParamTable clockTable() noexcept;       // owner 8
ParamTable swingTable() noexcept;       // owner 10
ParamTable globalsTable() noexcept;     // owner 12

// The row of any id of any owner, or null when no owner answers it.
const ParamRow* registryRow(int id) noexcept;

// The host index of an id: its address in the plugin host's parameter list (HostParameters.h), or
// -1 when hosts do not see it.
int hostIndex(int id) noexcept;

// The FM engine's rows (owner 0, ids 3520..4299); the voice engine's table holds one row for that
// run, through which it hands the values to the part's FM engine.
ParamTable fmEngineTable() noexcept;

// Calls fn(row) for every row of every owner, owner by owner. The FM engine's rows stand for the
// voice engine's hand-over row of their run.
template <typename Fn> void forEachRow(Fn&& fn) {
    for (const ParamRow& row : voiceEngineTable())
        if (row.id != kFmParams) fn(row);
    for (ParamTable table : {fmEngineTable(), arpeggiatorTable(), effectChainTable(), scaleTable(),
                             clockTable(), swingTable(), globalsTable()})
        for (const ParamRow& row : table) fn(row);
}

} // namespace zoma::params
