#include <gtest/gtest.h>

#include "platform/sim/sim.h"
#include "setup/shell/shell.h"
#include "setup/state.h"
#include "tests/unit/support/sim_machine.h"

namespace {

struct SplashCase {
    const char* name;
    int loadedBeforeTick;  // LoadStatus becomes non-zero just before this tick
    int closesAtTick;
};

// Ticks come every 500 ms: the splash closes at the first tick from the fourth on (about two
// seconds) at which the loader has finished; a load of 3.2 s closes it at the seventh (3.5 s).
const SplashCase kCases[] = {
    {"load done before the first tick", 1, 4},
    {"load done at the fourth tick", 4, 4},
    {"load done just after the fourth tick", 5, 5},
    {"load of 3.2 seconds", 7, 7},
};

class SplashTest : public SimMachineTest {};

TEST_F(SplashTest, ClosesAtTheFirstTickFromTheFourthOnWithTheLoadDone) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        sim::Reset(simRoot);
        ResetSetupRun();
        int closedAt = 0;
        for (int tick = 1; tick <= 10 && !closedAt; ++tick) {
            if (tick == c.loadedBeforeTick) PublishLoadStatus(LoadOk);
            EXPECT_EQ(SplashWindowProc(nullptr, WM_TIMER, 1, 0), 0);
            if (sim::QuitPosted() != -1) closedAt = tick;
        }
        EXPECT_EQ(closedAt, c.closesAtTick);
        EXPECT_EQ(sim::QuitPosted(), 0);
        ASSERT_EQ(sim::KilledTimers().size(), 1u);
        EXPECT_EQ(sim::KilledTimers()[0], 1u);
    }
}

TEST_F(SplashTest, NeverClosesWhileTheLoaderRuns) {
    ResetSetupRun();
    for (int tick = 1; tick <= 20; ++tick) SplashWindowProc(nullptr, WM_TIMER, 1, 0);
    EXPECT_EQ(sim::QuitPosted(), -1);
    EXPECT_TRUE(sim::KilledTimers().empty());
}

TEST_F(SplashTest, OtherMessagesGoToTheDefaultProcedure) {
    ResetSetupRun();
    PublishLoadStatus(LoadOk);
    for (int i = 0; i < 6; ++i) SplashWindowProc(nullptr, WM_CLOSE, 0, 0);
    EXPECT_EQ(sim::QuitPosted(), -1);  // only timer ticks count
}

}  // namespace
