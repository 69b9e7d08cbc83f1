// The splash and the rename popup on an X server of the test's own: what the user sees is the headless
// render (texts included), and typing and clicking through XTest rename the element.

#include "capture/framework/windows/CRenameWindow.h"
#include "capture/framework/windows/CSplash.h"
#include "platform/carbon/Controls.h"
#include "platform/carbon/Rendering.h"
#include "platform/carbon/Screen.h"
#include "platform/carbon/testing/Driver.h"
#include "platform/carbon/testing/ScreenTest.h"
#include "platform/quartz/QuartzStandIn.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace carbon::testing;

class OnScreen : public ScreenTest {
protected:
    void SetUp() override {
        // CWindow::Create finds the bundle by this identifier and returns fnfErr when there is
        // none, so the root must be set before any window is built.
        CFStandInSetBundleRoot(kApplicationBundleIdentifier,
                               ORV_SOURCE_DIR "/capture/resources/OrvantaCapture.app/Contents");
        ScreenTest::SetUp();
    }

    Driver driver_;
};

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
        // A blank item would show only its background, so more than two colours inside its frame
        // are taken as proof that the text was drawn.
        EXPECT_GT(colours(cap, frameIn(c)), 2u)
            << "text " << text << " (" << driver_.text(splash.window, text) << ") is not drawn";
    }
    splash.HideSplash();
    // The splash is a shared instance that outlives the test, so its window is disposed of here by
    // hand.
    splash.Dispose();
}

struct Outcome {
    int calls = 0;
    bool ok = false;
    std::string name;
};

// The callback owns the name it is given and releases it after copying the text out. A null name
// leaves the zeroed buffer, and so the recorded name, empty.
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
        // The inner block destroys the popup before the owner window, which holds the element
        // being renamed, is disposed of.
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
        // The callback is reached only through the event loop, so the loop is turned until it has
        // come.
        EXPECT_TRUE(turnUntil([&] { return o.calls > 0; }));
    }
    // Counted after the popup is destroyed, so a second call made during its destruction would
    // show up too.
    EXPECT_EQ(o.calls, 1);
    EXPECT_TRUE(o.ok);
    // Only "sample" was typed and the field held just that, so the ".tif" is put back by the
    // popup.
    EXPECT_EQ(o.name, "sample.tif");
    DisposeWindow(owner);
}

} // namespace
