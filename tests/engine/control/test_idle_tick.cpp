// Which slots a control tick visits, at rest and while notes sound: slot 0 always (prepared even
// when idle), then every slot that sounds or is followed by the editor, in slot order.

#include <gtest/gtest.h>

#include <vector>

#include "ControlFixture.h"

namespace {

class IdleTickTest : public ControlTest {
protected:
    // The slots the tick's passes visit, slot[first..count - 1].
    std::vector<int> visited() {
        CEngineZOMA::TickSlots slots;
        z().scanTickSlots(slots);
        EXPECT_EQ(slots.slot[0], 0);
        return std::vector<int>(slots.slot + slots.first, slots.slot + slots.count);
    }
    // The same from the definition of an active slot.
    std::vector<int> expected() {
        std::vector<int> out;
        const int limit = std::clamp<int>(z().m_iMaxNumVoices, 1, CEngineZOMA::kVoices);
        for (int slot = 0; slot < limit; ++slot)
            if (z().isTickActive(slot)) out.push_back(slot);
        return out;
    }
};

struct Scene {
    const char* what;
    int followed;
    int limit;
    std::vector<int> sounding; // slots given a sounding state
};

TEST_F(IdleTickTest, TheTickVisitsTheSoundingAndTheFollowedSlotsAtRestAndInPlay) {
    const Scene scenes[] = {
        {"at rest, following slot 0", 0, CEngineZOMA::kVoices, {}},
        {"at rest, following slot 5", 5, CEngineZOMA::kVoices, {}},
        {"at rest, following the last slot", CEngineZOMA::kVoices - 1, CEngineZOMA::kVoices, {}},
        {"at rest, following a slot beyond the voice limit", 40, 16, {}},
        {"at rest, with a limit that is not a whole run", 9, 13, {}},
        {"one note in a late slot", 3, CEngineZOMA::kVoices, {77}},
        {"notes around slot 0 and the followed one", 8, CEngineZOMA::kVoices, {0, 7, 8, 9, 127}},
        {"a note beyond the limit is not visited", 0, 16, {2, 20}},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.what);
        for (int32_t& state : z().iVSVoiceMuteCounter) state = CEngineZOMA::kIdleState;
        for (int slot : s.sounding) z().iVSVoiceMuteCounter[slot] = 0;
        z().m_iLastVoice = s.followed;
        z().m_iMaxNumVoices = s.limit;
        EXPECT_EQ(visited(), expected());
    }
}

TEST_F(IdleTickTest, AnEngineAtRestVisitsOnlyTheFollowedSlot) {
    tick(4);
    z().m_iLastVoice = 6;
    EXPECT_EQ(visited(), std::vector<int>{6});
    z().m_iLastVoice = 0;
    EXPECT_EQ(visited(), std::vector<int>{0});
}

} // namespace
