// The splash, metadata, rename and resize windows of the application bundle's main nib, through the
// headless driver.

#include "capture/framework/windows/CMetaDataWindow.h"
#include "capture/framework/windows/CRenameWindow.h"
#include "capture/framework/windows/CResizeWindow.h"
#include "capture/framework/windows/CSplash.h"

#include "platform/carbon/Controls.h"
#include "platform/carbon/testing/Driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// The zeroed buffer makes a null string read as "". The string is only read, so whoever owns it
// still has to release it.
std::string text(CFStringRef s) {
    char buf[512] = {};
    if (s)
        CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8);
    return buf;
}

// Each test runs between a window count taken in SetUp and the same count in TearDown, so a window
// left behind fails the test that left it. Calls that block in a modal loop are driven through
// soon(), windows whose Show returns at once directly through driver_.
class SmallDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        CFStandInSetBundleRoot(kApplicationBundleIdentifier,
                               ORV_SOURCE_DIR "/capture/resources/OrvantaCapture.app/Contents");
        // Taken before the test opens a window. Comparing with this baseline and not with zero
        // keeps windows that were already alive out of the result.
        windows_ = CarbonStandInLiveWindowCount();
        CarbonStandInSetSafetyCap(5.0);
        // ADD_FAILURE does not stop the test, so a driver problem is reported and the remaining
        // steps still run.
        driver_.onFailure([](const std::string& t) { ADD_FAILURE() << "driver: " << t; });
    }
    void TearDown() override {
        CarbonStandInSetSafetyCap(0);
        // Locals of the test body, popups included, are destroyed before TearDown runs, so their
        // windows must have gone by now.
        EXPECT_EQ(CarbonStandInLiveWindowCount(), windows_);
    }
    // Runs f from the loop, once it waits (inside a modal loop).
    void soon(std::function<void()> f) {
        // There is one slot: a second call before the timer fires would replace the first
        // function. Call this before the blocking Show, and let the loop run while whatever f
        // captured by reference is still alive.
        pending_ = std::move(f);
        // Delay 0 and interval 0 make a one-shot timer that is due as soon as the loop runs.
        InstallEventLoopTimer(GetMainEventLoop(), 0, 0, fire, this, &timer_);
    }
    static void fire(EventLoopTimerRef t, void* data) {
        auto* self = static_cast<SmallDialogs*>(data);
        // A one-shot timer still has to be removed to be released. Doing it first means it is gone
        // even while pending_ runs further window code.
        RemoveEventLoopTimer(t);
        self->pending_();
    }
    // Keys one character at a time to the focus (so a selection is replaced).
    void keys(WindowRef w, const std::string& s) {
        // The first character replaces the selected text and the following ones are added behind
        // it, as with real typing.
        for (char ch : s)
            driver_.key(w, ch);
    }
    // Renders the window into the test's output folder.
    void keepPng(WindowRef w, const char* name) {
        auto dir = std::filesystem::path(ORV_TEST_OUTPUT_DIR) / "capture-windows";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(driver_.renderWindow(w, (dir / (std::string(name) + ".png")).string()));
        auto pixels = driver_.renderPixels(w);
        // Guards the argb[0] below. Inside this helper ASSERT leaves keepPng alone, and the
        // calling test goes on.
        ASSERT_FALSE(pixels.argb.empty());
        size_t distinct = 0;
        // Counts the pixels that differ from the first one. More than one in a hundred must
        // differ: a picture of 40000 pixels needs at least 401, so a flat fill with a few stray
        // dots still counts as blank.
        for (uint32_t p : pixels.argb)
            distinct += p != pixels.argb[0];
        EXPECT_GT(distinct, pixels.argb.size() / 100) << name << " renders blank";
    }

    carbon::testing::Driver driver_;
    long windows_ = 0;
    std::function<void()> pending_;
    EventLoopTimerRef timer_ = nullptr;
};

TEST_F(SmallDialogs, SplashNullTextsStayAndTheModalAboutEndsOnAClick) {
    CSplash& splash = CSplash::GetInstance();
    // With false as its first argument ShowSplash returns while the window stays up, so the checks
    // can follow directly.
    splash.ShowSplash(false, CFSTR("1.0 - Dec 17 2026"), CFSTR("api 3"), CFSTR("quillet 2"), CFSTR("vexilink 1"));
    ASSERT_NE(splash.window, nullptr);
    EXPECT_TRUE(IsWindowVisible(splash.window));
    // Null means "leave this text alone", not "clear it": the four texts set above must still be
    // there.
    splash.ToGui(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(driver_.text(splash.window, 2), "1.0 - Dec 17 2026");
    EXPECT_EQ(driver_.text(splash.window, 6), "api 3");
    EXPECT_EQ(driver_.text(splash.window, 7), "quillet 2");
    EXPECT_EQ(driver_.text(splash.window, 8), "vexilink 1");
    keepPng(splash.window, "Splash");
    // Has to be queued before the modal call below, which does not return until the click arrives.
    soon([&] { driver_.mouseDown(splash.window, HIPoint{400, 200}); });
    splash.ShowSplash(true, nullptr, CFSTR("api 4"), nullptr, nullptr); // returns after the click
    EXPECT_EQ(driver_.text(splash.window, 6), "api 4");
    EXPECT_TRUE(IsWindowVisible(splash.window)); // until HideSplash
    splash.HideSplash();
    EXPECT_FALSE(IsWindowVisible(splash.window));
    // The splash comes from GetInstance and does not end with this scope, so it is disposed of
    // here, before TearDown counts the windows.
    splash.Dispose();
}

// Show blocks until a button ends it, so the fields are read from inside the loop by the queued
// function. The id of the clicked button then comes back in result.
TEST_F(SmallDialogs, MetadataShowsNotApplicableForNullTextsAndEndsWithItsButton) {
    for (SInt32 button : {1, 2}) {
        CMetaDataWindow meta;
        soon([&] {
            std::vector<std::string> shown;
            for (SInt32 n = 101; n <= 105; ++n)
                shown.push_back(driver_.text(meta.window, n));
            // The expected text is looked up in the bundle and not spelled out, so a reworded
            // resource does not break the test. The Copy call hands over ownership, hence the
            // CFRelease below.
            CFStringRef na = CFBundleCopyLocalizedString(CFBundleGetBundleWithIdentifier(kApplicationBundleIdentifier),
                                                         CFSTR("k_NotApplicable_Key"), nullptr, nullptr);
            EXPECT_EQ(shown, std::vector<std::string>(5, text(na)));
            CFRelease(na);
            if (button == 1)
                keepPng(meta.window, "ImageMetaData");
            driver_.click(meta.window, button);
        });
        meta.Show(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(meta.result, button);
    }
    CMetaDataWindow meta;
    // Fields 101 and 105 show the second and the sixth argument of Show, the first and last of its
    // five texts.
    soon([&] {
        EXPECT_EQ(driver_.text(meta.window, 101), "Ann");
        EXPECT_EQ(driver_.text(meta.window, 105), "A chart");
        driver_.click(meta.window, 1);
    });
    meta.Show(nullptr, CFSTR("Ann"), CFSTR("CC"), CFSTR("Ulm"), CFSTR("DE"), CFSTR("A chart"));
}

// What a popup's callback reported. The start values tell "never called" from a cancel: length
// stays -1 without a call, whereas a cancelled resize reports 0.
struct Outcome {
    int calls = 0;
    bool ok = false;
    std::string name;
    float length = -1;
};

void renamed(unsigned char ok, ControlRef, CFStringRef name, void* data) {
    auto* o = static_cast<Outcome*>(data);
    ++o->calls;
    o->ok = ok;
    // Keeps a null name, which a cancel gives, apart from an empty one, which OK on an empty field
    // gives.
    o->name = name ? text(name) : "(null)";
    // The callback owns the name it receives and must release it.
    if (name)
        CFRelease(name);
}

void resized(unsigned char ok, CGraphic*, float length, void* data) {
    auto* o = static_cast<Outcome*>(data);
    ++o->calls;
    o->ok = ok;
    o->length = length;
}

TEST_F(SmallDialogs, RenameEditsTheNameWithoutItsExtensionAndReportsItBack) {
    WindowRef owner = nullptr;
    // A Rect is top, left, bottom, right, so this window is 400 wide and 200 high.
    Rect bounds{100, 100, 300, 500};
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &owner), noErr);
    ControlRef element = nullptr;
    Rect eb{10, 10, 30, 150};
    ASSERT_EQ(CreatePushButtonControl(owner, &eb, nullptr, &element), noErr);
    // Just the last extension is split off and put back: "archive.tar.gz" is edited as
    // "archive.tar", and typing "backup.tar" reports "backup.tar.gz". A title without a point,
    // such as "README", gets nothing added.
    struct Case {
        const char* title; // null: no title
        const char* field;
        const char* typed; // null: OK on the field as it is
        const char* reported;
    } cases[] = {
        {"image00012.tif", "image00012", "sample", "sample.tif"},
        {"archive.tar.gz", "archive.tar", "backup.tar", "backup.tar.gz"},
        {"README", "README", "NOTES", "NOTES"},
        {nullptr, "", nullptr, ""},
    };
    for (const Case& c : cases) {
        CFStringRef title = c.title ? CFStringCreateWithCString(nullptr, c.title, kCFStringEncodingUTF8) : CFSTR("");
        SetControlTitleWithCFString(element, title);
        CFRelease(title);
        Outcome o;
        // A Point is vertical first: {400, 300} puts the popup's top at 400 and its left at 300,
        // as checked below.
        CRenameWindow popup(Point{400, 300}, element, renamed, &o);
        popup.Show();
        ASSERT_NE(popup.window, nullptr);
        EXPECT_EQ(driver_.text(popup.window, 3), c.field) << (c.title ? c.title : "(none)");
        // The name field has the focus from the start and its text is selected, so the typed
        // characters replace the old name without a click.
        EXPECT_EQ(driver_.focus(popup.window).id, 3);
        Rect at{};
        popup.GetBounds(&at);
        EXPECT_EQ(at.left, 300);
        EXPECT_EQ(at.top, 400);
        if (c.typed)
            keys(popup.window, c.typed);
        driver_.click(popup.window, 1);
        EXPECT_EQ(o.calls, 1);
        EXPECT_TRUE(o.ok);
        EXPECT_EQ(o.name, c.reported);
        // A finished popup must ignore its buttons. A second report would reach a caller that has
        // already dealt with the first.
        driver_.click(popup.window, 2); // already done
        EXPECT_EQ(o.calls, 1);
        if (c.title && std::string(c.title) == "image00012.tif")
            keepPng(popup.window, "Rename");
    }
    // The popups were destroyed at the end of each pass, so none outlives the element it was
    // given. Disposing of the window takes the element with it.
    DisposeWindow(owner);
}

// Losing activation counts as a cancel: one call with ok false and a null name or length 0. The OK
// click that follows must not turn it into a second, successful report.
TEST_F(SmallDialogs, AClickElsewhereCancelsAPopupOnceAndALaterOkDoesNothing) {
    Outcome rename, resize;
    {
        CRenameWindow popup(Point{400, 300}, nullptr, renamed, &rename);
        popup.Show();
        driver_.deactivate(popup.window);
        driver_.click(popup.window, 1);
        EXPECT_EQ(rename.calls, 1);
        EXPECT_FALSE(rename.ok);
        EXPECT_EQ(rename.name, "(null)");
    }
    {
        CResizeWindow popup(Point{400, 300}, nullptr, CFSTR("12"), CFSTR("mm"), resized, &resize);
        popup.Show();
        driver_.deactivate(popup.window);
        driver_.click(popup.window, 1);
        EXPECT_EQ(resize.calls, 1);
        EXPECT_FALSE(resize.ok);
        EXPECT_EQ(resize.length, 0.0f);
    }
}

TEST_F(SmallDialogs, ResizeTakesDigitsAndPointsAndReadsTheLengthAsANumber) {
    // The key filter drops letters but does not check the number as a whole: "1.2.3" can be typed
    // and reads as 1.2, up to the second point. Key 8, backspace, removes the whole selected "12",
    // and the empty field reads as 0. A start text is not filtered, so "abc" stays and reads as 0.
    struct Case {
        const char* start;
        std::function<void(carbon::testing::Driver&, WindowRef)> edit;
        const char* field;
        float length;
    } cases[] = {
        {"12", [](auto& d, WindowRef w) { d.key(w, 'a'); }, "12", 12},
        {"12", [](auto& d, WindowRef w) { d.paste(w, 3, "12.5"); }, "12.5", 12.5f},
        {"12", [](auto& d, WindowRef w) { d.key(w, 8); }, "", 0},
        {"", [](auto& d, WindowRef w) { for (char ch : std::string("1.2.3")) d.key(w, ch); }, "1.2.3", 1.2f},
        {"abc", [](auto&, WindowRef) {}, "abc", 0},
    };
    for (const Case& c : cases) {
        Outcome o;
        CFStringRef start = CFStringCreateWithCString(nullptr, c.start, kCFStringEncodingUTF8);
        CResizeWindow popup(Point{500, 200}, nullptr, start, CFSTR("mm"), resized, &o);
        // Released before Show, so the popup must hold its own reference or copy of the start
        // text.
        CFRelease(start);
        popup.Show();
        ASSERT_NE(popup.window, nullptr);
        EXPECT_EQ(driver_.text(popup.window, 4), "mm");
        c.edit(driver_, popup.window);
        EXPECT_EQ(driver_.text(popup.window, 3), c.field) << c.start;
        driver_.click(popup.window, 1);
        EXPECT_EQ(o.calls, 1);
        EXPECT_TRUE(o.ok);
        EXPECT_FLOAT_EQ(o.length, c.length) << c.field;
        if (std::string(c.start) == "12" && std::string(c.field) == "12")
            keepPng(popup.window, "Resize");
    }
}

} // namespace
