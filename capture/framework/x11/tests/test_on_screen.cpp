// The splash and the rename popup on an X server of the test's own: what the user sees is the headless
// render (texts included), and typing and clicking through XTest rename the element.

#include "capture/framework/windows/CRenameWindow.h"
#include "capture/framework/windows/CSplash.h"

#include "platform/carbon/Controls.h"
#include "platform/carbon/Rendering.h"
#include "platform/carbon/Screen.h"
#include "platform/carbon/testing/Driver.h"
#include "platform/carbon/testing/XvfbHarness.h"
#include "platform/quartz/QuartzStandIn.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace carbon::testing;

class OnScreen : public ::testing::Test {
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
        CarbonStandInSetSafetyCap(20.0);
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
    // A control's frame in the window.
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

    static Xvfb* xvfb_;
    static Display* user_;
    static std::string startError_;
    Driver driver_;
    long windows_ = 0;
};

Xvfb* OnScreen::xvfb_ = nullptr;
Display* OnScreen::user_ = nullptr;
std::string OnScreen::startError_;

TEST_F(OnScreen, TheSplashShowsItsFourTexts) {
    CSplash& splash = CSplash::GetInstance();
    splash.ShowSplash(false, CFSTR("1.0 - Dec 17 2026"), CFSTR("api 3"), CFSTR("quillet 2"), CFSTR("vexilink 1"));
    ASSERT_NE(splash.window, nullptr);
    const Window id = shown(splash.window);
    ASSERT_NE(id, 0u);
    Capture cap;
    EXPECT_TRUE(showsRender(splash.window, id, &cap));
    for (SInt32 text : {2, 6, 7, 8}) {
        ControlRef c = driver_.control(splash.window, text);
        ASSERT_NE(c, nullptr) << text;
        EXPECT_GT(colours(cap, frameIn(c)), 2u) << "text " << text << " (" << driver_.text(splash.window, text)
                                                << ") is not drawn";
    }
    splash.HideSplash();
    splash.Dispose();
}

struct Outcome {
    int calls = 0;
    bool ok = false;
    std::string name;
};

void renamed(unsigned char ok, ControlRef, CFStringRef name, void* refcon) {
    auto* o = static_cast<Outcome*>(refcon);
    char buf[256] = {};
    if (name) {
        CFStringGetCString(name, buf, sizeof buf, kCFStringEncodingUTF8);
        CFRelease(name);
    }
    ++o->calls;
    o->ok = ok;
    o->name = buf;
}

TEST_F(OnScreen, TheRenamePopupShowsItsFieldAndTakesTheTypedName) {
    WindowRef owner = nullptr;
    Rect bounds{100, 100, 300, 500};
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &owner), noErr);
    ControlRef element = nullptr;
    Rect eb{10, 10, 30, 150};
    ASSERT_EQ(CreatePushButtonControl(owner, &eb, CFSTR("image00012.tif"), &element), noErr);
    ShowWindow(owner);
    Outcome o;
    {
        CRenameWindow popup(Point{400, 300}, element, renamed, &o);
        popup.Show();
        const Window id = shown(popup.window);
        ASSERT_NE(id, 0u);
        Capture cap;
        EXPECT_TRUE(showsRender(popup.window, id, &cap));
        EXPECT_GT(colours(cap, frameIn(driver_.control(popup.window, 3))), 2u) << "the name field is not drawn";
        // The field has the focus with its text selected: typing replaces it.
        xtestType(user_, "sample");
        EXPECT_TRUE(turnUntil([&] { return driver_.text(popup.window, 3) == "sample"; }))
            << driver_.text(popup.window, 3);
        const HIRect ok = frameIn(driver_.control(popup.window, 1));
        xtestClick(user_, id, int(ok.origin.x + ok.size.width / 2), int(ok.origin.y + ok.size.height / 2));
        EXPECT_TRUE(turnUntil([&] { return o.calls > 0; }));
    }
    EXPECT_EQ(o.calls, 1);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.name, "sample.tif");
    DisposeWindow(owner);
}

} // namespace
