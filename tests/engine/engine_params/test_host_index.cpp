// The registry's host index: the address a plugin host sees an id under, answered per id, so that
// single slots of a run of ids are published while their neighbours are not.

#include <gtest/gtest.h>

#include <set>

#include "engine/params/HostParameters.h"
#include "engine/params/Registry.h"

namespace {

using namespace zoma::params;

TEST(HostIndex, EveryHostParameterHasARowAndFindsItsAddress) {
    std::set<uint32_t> ids;
    for (std::size_t a = 0; a < hostParameters.size(); ++a) {
        const HostParameter& p = hostParameters[a];
        SCOPED_TRACE(p.name);
        EXPECT_TRUE(ids.insert(p.id).second) << "an id is published once";
        ASSERT_NE(registryRow(static_cast<int>(p.id)), nullptr);
        EXPECT_EQ(hostIndex(static_cast<int>(p.id)), static_cast<int>(a));
    }
}

TEST(HostIndex, AnswersSingleIdsInsideARunAndNothingElse) {
    // Matrix amounts 2500 and 2501 ("Pitch amount 1" and "2") are published; their run goes on
    // with slots no host sees.
    const ParamRow* row = registryRow(2500);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->contains(2501) && row->contains(2551)) << "2500 lies in a run of ids";
    EXPECT_EQ(hostIndex(2500), 5);
    EXPECT_EQ(hostIndex(2501), 7);
    EXPECT_EQ(hostIndex(2551), -1);
    struct Case {
        int id;
        int index;
    };
    for (const Case c : {Case{145, 0}, Case{267, 2}, Case{3523, 111}, Case{2764, 409}, Case{-1, -1},
                         Case{0, -1}, Case{1 << 30, -1}}) {
        EXPECT_EQ(hostIndex(c.id), c.index) << c.id;
    }
}

} // namespace
