// The refresh rate of a mode's timings, at the edges of its rounding and of its flags.
#include <gtest/gtest.h>

#include <cmath>

#include "winuser/Record.h"

namespace {

TEST(RefreshRate, RoundsHalvesUpAndFollowsTheScanFlags) {
    struct Case {
        std::uint32_t clock;
        std::uint16_t hTotal, vTotal;
        bool doubleScan, interlace;
        DWORD hz;
    };
    const Case cases[] = {
        {74250000, 1650, 750, false, false, 60},           // 60.00
        {74176000, 1650, 750, false, false, 60},           // 59.94
        {1000 * 1000 + 500, 100, 100, false, false, 100},  // 100.05
        {1500, 10, 100, false, false, 2},                  // 1.5 exactly: up
        {1499, 10, 100, false, false, 1},                  // just under a half: down
        {2500, 10, 100, false, false, 3},                  // 2.5: up, not to even
        {44900000, 1264, 817, false, true, 87},            // interlaced: half the lines a field, 86.96
        {12590000, 400, 262, true, false, 60},             // double scan: each line twice, 60.07
        {1000, 10, 100, true, true, 1},                    // both: they cancel
        {0, 1650, 750, false, false, 0},
        {74250000, 0, 750, false, false, 0},
        {74250000, 1650, 0, false, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(winuser::roundedRefresh(
                      winuser::timingsRefresh(c.clock, c.hTotal, c.vTotal, c.doubleScan, c.interlace)),
                  c.hz)
            << c.clock << " / (" << c.hTotal << " x " << c.vTotal << ")"
            << (c.doubleScan ? " doublescan" : "") << (c.interlace ? " interlace" : "");
}

TEST(RoundedRefresh, ExactRatesOfAServiceAtTheEdges) {
    const struct {
        double hertz;
        DWORD expected;
    } cases[] = {
        {59.939998626708984, 60},
        {60.0, 60},
        {59.5, 60},
        {59.49999, 59},
        {0.5, 1},
        {0.49999999999999994, 0},
        {0.0, 0},
        {-3.0, 0},
        {4294967294.5, 4294967295u},
        {1e300, 4294967295u},
    };
    for (const auto& c : cases) EXPECT_EQ(winuser::roundedRefresh(c.hertz), c.expected) << c.hertz;
    EXPECT_EQ(winuser::roundedRefresh(std::nan("")), 0u);
}

}  // namespace
