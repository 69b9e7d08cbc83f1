/*
 * Checks that, once the updater installs its time base, the toolkit's ticks, sleeps and conversion
 * to real time follow the simulated clock and its scale.
 */
#include <gtest/gtest.h>

#include "Toolkit_Orvanta/Common/tk_time.h"
#include "platform/simbus/simbus_time.h"
#include "updater/platform/TimeBase.h"

namespace {

TEST(UpdaterTimeBase, ToolkitTimeFollowsTheSimulatedClockAndItsScale) {
    updaterInstallTimeBase();
    simbus_time_set_scale(100.0);
    EXPECT_NEAR(tk_real_ms(1000.0), 10.0, 0.01);
    const double sim = double(simbus_time_now_us()) / 1000.0;
    const double tk = tk_ticks_ms();
    EXPECT_GE(tk, sim);
    EXPECT_LT(tk - sim, 1000.0);  // a few real milliseconds apart at most
    const double before = tk_ticks_ms();
    tk_sleep_ms(500);  // 5 ms of real time
    EXPECT_GE(tk_ticks_ms() - before, 499.0);
    // Scale and time base outlive a test, so both are put back for later ones.
    simbus_time_set_scale(1.0);
    EXPECT_NEAR(tk_real_ms(1000.0), 1000.0, 0.01);
    tk_timebase_install(nullptr);
}

}  // namespace
