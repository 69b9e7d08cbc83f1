#pragma once

// A GoogleTest fixture for tests on an X server of their own: one Xvfb per suite, the stand-in's screen
// opened for each test and closed after it (every window it made gone), and the helpers the tests share.

#include "platform/carbon/Controls.h"
#include "platform/carbon/Rendering.h"
#include "platform/carbon/Screen.h"
#include "platform/carbon/testing/XvfbHarness.h"
#include "platform/quartz/QuartzStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace carbon::testing {

class ScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (Xvfb::program().empty())
            return;
        xvfb_ = new Xvfb;
        startError_.clear();
        if (!xvfb_->start(&startError_))
            return;
        user_ = XOpenDisplay(xvfb_->display().c_str());
    }
    static void TearDownTestSuite() {
        if (user_)
            XCloseDisplay(user_);
        user_ = nullptr;
        delete xvfb_;
        xvfb_ = nullptr;
    }
    void SetUp() override {
        if (Xvfb::program().empty())
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it)";
        ASSERT_TRUE(startError_.empty()) << startError_;
        ASSERT_NE(user_, nullptr);
        CarbonStandInSetSafetyCap(30.0);
        windows_ = CarbonStandInLiveWindowCount();
        ASSERT_EQ(CarbonStandInOpenScreen(xvfb_->display().c_str()), noErr);
    }
    void TearDown() override {
        if (IsSkipped())
            return;
        CarbonStandInCloseScreen();
        CarbonStandInSetSafetyCap(0);
        EXPECT_EQ(CarbonStandInLiveWindowCount(), windows_);
    }

    // Turns the main loop until the condition holds (false after that many real seconds).
    static bool turnUntil(const std::function<bool()>& done, double seconds = 10) {
        const double until = harnessNow() + seconds;
        while (!done()) {
            if (harnessNow() > until)
                return false;
            RunCurrentEventLoop(0.01);
        }
        return true;
    }
    // The window's X id once it is viewable (0 when it never is).
    static Window shown(WindowRef w) {
        if (!CarbonStandInScreenWaitShown(w, 20))
            return 0;
        const Window id = Window(CarbonStandInScreenWindowID(w));
        return id && waitViewable(user_, id, 20) ? id : 0;
    }
    // Waits until the X window holds the headless render pixel for pixel; the last capture is kept.
    static bool showsRender(WindowRef w, Window id, Capture* last) {
        CGContextRef c = CarbonStandInRenderWindow(w);
        const bool ok = turnUntil([&] {
            *last = captureWindow(user_, id);
            if (last->rgb.empty())
                return false;
            for (int y = 0; y < last->height; ++y)
                for (int x = 0; x < last->width; ++x)
                    if ((QuartzStandInGetPixel(c, size_t(x), size_t(y)) & 0xFFFFFF) != last->at(x, y))
                        return false;
            return true;
        });
        CGContextRelease(c);
        return ok;
    }
    // A control's frame in its window.
    static HIRect frameIn(ControlRef c) {
        HIRect r{};
        HIViewGetBounds(c, &r);
        HIViewConvertRect(&r, c, nullptr);
        return r;
    }
    // Distinct colours of the capture within a rectangle: a drawn text has at least its ink and its
    // background, blank has one.
    static size_t colours(const Capture& cap, const HIRect& r) {
        std::vector<uint32_t> seen;
        for (int y = std::max(0, int(r.origin.y)); y < std::min(cap.height, int(r.origin.y + r.size.height)); ++y)
            for (int x = std::max(0, int(r.origin.x)); x < std::min(cap.width, int(r.origin.x + r.size.width)); ++x)
                if (std::find(seen.begin(), seen.end(), cap.at(x, y)) == seen.end())
                    seen.push_back(cap.at(x, y));
        return seen.size();
    }

    inline static Xvfb* xvfb_ = nullptr;
    inline static Display* user_ = nullptr; // the test's own connection: the user's side
    inline static std::string startError_;
    long windows_ = 0;
};

} // namespace carbon::testing
