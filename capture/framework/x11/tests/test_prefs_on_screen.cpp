// The preferences sheet on an X server of the test's own: it is drawn, a click through XTest on the page
// selector switches the page, and the filter list is drawn.

#include "capture/framework/prefs/CFluorescencePrefs.h"
#include "capture/framework/prefs/CPrefsData.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/windows/CPrefsWindow.h"

#include "platform/carbon/Controls.h"
#include "platform/carbon/Rendering.h"
#include "platform/carbon/Screen.h"
#include "platform/carbon/testing/Driver.h"
// X11 has a Time of its own; the preferences' one keeps the name here.
#define Time XTime
#include "platform/carbon/testing/XvfbHarness.h"
#undef Time

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace carbon::testing;

class PrefsOnScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (Xvfb::program().empty())
            return;
        xvfb_ = new Xvfb;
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
        CFStandInSetBundleRoot(kApplicationBundleIdentifier,
                               ORV_SOURCE_DIR "/capture/resources/OrvantaCapture.app/Contents");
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
    static bool turnUntil(const std::function<bool()>& done, double seconds = 10) {
        const double until = harnessNow() + seconds;
        while (!done()) {
            if (harnessNow() > until)
                return false;
            RunCurrentEventLoop(0.01);
        }
        return true;
    }
    static Window shown(WindowRef w) {
        if (!CarbonStandInScreenWaitShown(w, 20))
            return 0;
        const Window id = Window(CarbonStandInScreenWindowID(w));
        return id && waitViewable(user_, id, 20) ? id : 0;
    }
    static HIRect frameIn(ControlRef c) {
        HIRect r{};
        HIViewGetBounds(c, &r);
        HIViewConvertRect(&r, c, nullptr);
        return r;
    }
    static size_t colours(const Capture& cap, const HIRect& r) {
        std::vector<uint32_t> seen;
        for (int y = std::max(0, int(r.origin.y)); y < std::min(cap.height, int(r.origin.y + r.size.height)); ++y)
            for (int x = std::max(0, int(r.origin.x)); x < std::min(cap.width, int(r.origin.x + r.size.width)); ++x)
                if (std::find(seen.begin(), seen.end(), cap.at(x, y)) == seen.end())
                    seen.push_back(cap.at(x, y));
        return seen.size();
    }
    void soon(std::function<void()> f) {
        pending_ = std::move(f);
        InstallEventLoopTimer(GetMainEventLoop(), 0, 0, fire, this, &timer_);
    }
    static void fire(EventLoopTimerRef t, void* data) {
        auto* self = static_cast<PrefsOnScreen*>(data);
        RemoveEventLoopTimer(t);
        auto f = std::move(self->pending_);
        f();
    }

    static Xvfb* xvfb_;
    static Display* user_;
    static std::string startError_;
    Driver driver_;
    long windows_ = 0;
    std::function<void()> pending_;
    EventLoopTimerRef timer_ = nullptr;
};

Xvfb* PrefsOnScreen::xvfb_ = nullptr;
Display* PrefsOnScreen::user_ = nullptr;
std::string PrefsOnScreen::startError_;

TEST_F(PrefsOnScreen, TheSheetIsDrawnAndItsPageSelectorSwitchesToTheFilters) {
    WindowRef parent = nullptr;
    Rect bounds{80, 80, 640, 780};
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &parent), noErr);
    ShowWindow(parent);
    CPrefsData prefs;
    prefs.Default();
    prefs.GetFluorescencePrefs()->AddObject(new CFilter(CFSTR("DAPI"), 460, true));
    prefs.GetFluorescencePrefs()->AddObject(new CFilter(CFSTR("FITC"), 520, true));
    CPrefsWindow& sheet = CPrefsWindow::GetInstance();
    soon([&] {
        WindowRef w = sheet.window;
        ASSERT_NE(w, nullptr);
        const Window id = shown(w);
        ASSERT_NE(id, 0u);
        EXPECT_TRUE(driver_.visible(w, 2));
        Capture cap;
        EXPECT_TRUE(turnUntil([&] {
            cap = captureWindow(user_, id);
            return !cap.rgb.empty() && colours(cap, HIRect{{0, 0}, {double(cap.width), double(cap.height)}}) > 4;
        })) << "the capture is blank";
        const HIRect tabs = frameIn(driver_.control(w, 1000));
        xtestClick(user_, id, int(tabs.origin.x + tabs.size.width * 11 / 12), int(tabs.origin.y + tabs.size.height / 2));
        EXPECT_TRUE(turnUntil([&] { return driver_.value(w, 1000) == 6; })) << driver_.value(w, 1000);
        EXPECT_TRUE(driver_.visible(w, 601));
        EXPECT_FALSE(driver_.visible(w, 2));
        const HIRect list = frameIn(driver_.control(w, 601));
        EXPECT_TRUE(turnUntil([&] {
            cap = captureWindow(user_, id);
            return colours(cap, list) > 3;
        })) << "the filter list is not drawn";
        const HIRect cancel = frameIn(driver_.control(w, 20));
        xtestClick(user_, id, int(cancel.origin.x + cancel.size.width / 2),
                   int(cancel.origin.y + cancel.size.height / 2));
    });
    PrefsMode mode = 2;
    EXPECT_EQ(sheet.Show(&prefs, &mode), 2);
    EXPECT_EQ(mode, 6);
    DisposeWindow(parent);
}

}  // namespace
