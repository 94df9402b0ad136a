// The ramp groups of the ramp pass: four ramps at a time must give, bit for bit, what the
// one-ramp rules give (float ramp, ramp-or-jump, jump) for every current value and target,
// hostile ones included, and must leave alone the lanes that are off and the fields after the
// group.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/control/ControlMath.h"
#include "engine/control/RampMath.h"

using namespace zoma::control;

namespace {

// Four pairs (current, increment) one after another, and two fields after them.
struct Pairs {
    float c0, d0, c1, d1, c2, d2, c3, d3;
    float after0, after1;
};

uint32_t bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

const std::vector<float> kValues = {0.0f,     -0.0f,     1.0f,  -1.0f,    0.3f,    0.2999f,
                                    0.25f,    1e-40f,    1e30f, -1e30f,   FLT_MAX, -FLT_MAX,
                                    INFINITY, -INFINITY, NAN,   -0.7071f, 12345.6f};

enum class Kind { Ramp, RampOrJump, Jump, Off };

// What the one-ramp rules leave in (current, delta).
void expected(Kind kind, float& current, float& delta, float target, float m, float limit) {
    switch (kind) {
    case Kind::Ramp:
        floatRamp(current, delta, target, m);
        break;
    case Kind::RampOrJump:
        rampOrJumpTo(current, delta, target, m, limit);
        break;
    case Kind::Jump:
        jump(current, delta, target);
        break;
    case Kind::Off:
        break;
    }
}

} // namespace

TEST(RampMath, GroupLanesMatchTheOneRampRules) {
    struct Case {
        Kind kinds[4];
        float m;
    };
    const Case cases[] = {
        {{Kind::Ramp, Kind::RampOrJump, Kind::Jump, Kind::Off}, 1.0f / 32.0f},
        {{Kind::Off, Kind::Jump, Kind::RampOrJump, Kind::Ramp}, 0.7f},
        {{Kind::RampOrJump, Kind::RampOrJump, Kind::Ramp, Kind::Jump}, 1.0f / 4.0f},
    };
    const float limits[4] = {0.3f, 0.5f, 1e30f, 0.0f};
    for (const Case& k : cases) {
        Int4 on{}, always{}, jumps{};
        for (int lane = 0; lane < 4; ++lane) {
            on[lane] = k.kinds[lane] == Kind::Off ? 0 : -1;
            always[lane] = k.kinds[lane] == Kind::Ramp ? -1 : 0;
            jumps[lane] = k.kinds[lane] == Kind::Jump ? -1 : 0;
        }
        const RampLanes lanes{on, always, jumps, Float4{limits[0], limits[1], limits[2], limits[3]}};
        // Every current value against every target, the four lanes on shifted pairs of them.
        for (size_t i = 0; i < kValues.size(); ++i) {
            for (size_t j = 0; j < kValues.size(); ++j) {
                float current[4], delta[4], target[4];
                for (int lane = 0; lane < 4; ++lane) {
                    current[lane] = kValues[(i + lane) % kValues.size()];
                    delta[lane] = kValues[(j + 3 * lane + 1) % kValues.size()];
                    target[lane] = kValues[(j + lane) % kValues.size()];
                }
                Pairs p{current[0], delta[0],   current[1], delta[1], current[2],
                        delta[2],   current[3], delta[3],   7.0f,     NAN};
                rampPairs<4>(p, &Pairs::c0, Float4{target[0], target[1], target[2], target[3]}, k.m, lanes);
                const float got[4][2] = {{p.c0, p.d0}, {p.c1, p.d1}, {p.c2, p.d2}, {p.c3, p.d3}};
                for (int lane = 0; lane < 4; ++lane) {
                    float c = current[lane], d = delta[lane];
                    expected(k.kinds[lane], c, d, target[lane], k.m, limits[lane]);
                    EXPECT_EQ(bits(got[lane][0]), bits(c))
                        << "lane " << lane << " current " << current[lane] << " target " << target[lane];
                    EXPECT_EQ(bits(got[lane][1]), bits(d))
                        << "lane " << lane << " current " << current[lane] << " target " << target[lane];
                }
                EXPECT_EQ(p.after0, 7.0f);
                EXPECT_TRUE(std::isnan(p.after1));
            }
        }
    }
}

TEST(RampMath, ShortGroupsStopAtTheirLastPair) {
    const RampLanes all{Int4{-1, -1, -1, -1}, Int4{-1, -1, -1, -1}, Int4{}, Float4{}};
    for (int n = 1; n <= 3; ++n) {
        Pairs p{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        const Float4 target{1.0f, 2.0f, 3.0f, 4.0f};
        if (n == 1) rampPairs<1>(p, &Pairs::c0, target, 0.5f, all);
        if (n == 2) rampPairs<2>(p, &Pairs::c0, target, 0.5f, all);
        if (n == 3) rampPairs<3>(p, &Pairs::c0, target, 0.5f, all);
        const float deltas[4] = {p.d0, p.d1, p.d2, p.d3};
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(deltas[lane], lane < n ? 0.5f * target[lane] : 0.0f) << n << " pairs, lane " << lane;
        EXPECT_EQ(p.c0 + p.c1 + p.c2 + p.c3, 0.0f); // every ramp starts where it was
    }
}
