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
#include "platform/carbon/testing/ScreenTest.h"
#undef Time

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace carbon::testing;

class PrefsOnScreen : public ScreenTest {
protected:
    void SetUp() override {
        CFStandInSetBundleRoot(kApplicationBundleIdentifier,
                               ORV_SOURCE_DIR "/capture/resources/OrvantaCapture.app/Contents");
        ScreenTest::SetUp();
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

    Driver driver_;
    std::function<void()> pending_;
    EventLoopTimerRef timer_ = nullptr;
};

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
        xtestClick(user_, id, int(tabs.origin.x + tabs.size.width * 11 / 12),
                   int(tabs.origin.y + tabs.size.height / 2));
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

} // namespace
