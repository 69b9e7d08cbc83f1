// The window base, the one-shot timer, the slider wrapper, the keep-awake timer and the zoom steps.

#include "capture/framework/util/CSleep.h"
#include "capture/framework/util/ZoomSteps.h"
#include "capture/framework/views/CSlider.h"
#include "capture/framework/windows/CTimer.h"
#include "capture/framework/windows/CWindow.h"

#include "platform/carbon/Appearance.h"
#include "platform/carbon/Controls.h"
#include "platform/carbon/Menus.h"
#include "platform/carbon/testing/Driver.h"
#include "platform/carbon/testing/NibBuilder.h"
#include "platform/simbus/simbus_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

using carbon::testing::NibBuilder;
using carbon::testing::NibControl;
using carbon::testing::NibWindow;

namespace {

// The caller owns the returned string and must release it, as Name does in its destructor.
CFStringRef cfs(const char* s) {
    return CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8);
}

// A null string gives an empty result, since the buffer starts zeroed; s still belongs to the
// caller.
std::string text(CFStringRef s) {
    char buf[256] = {};
    if (s)
        CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8);
    return buf;
}

NibControl control(const char* kind, SInt32 id, double x, double y, double w, double h) {
    NibControl c;
    c.kind = kind;
    c.id = id;
    // Origin and size, not two corners: 10, 10, 80, 20 spans 10 to 90 across and 10 to 30 down.
    c.frame = {{x, y}, {w, h}};
    return c;
}

// The application bundle, written afresh for each test, with windows "Plain" and "Front".
class WindowBase : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before the test builds a window, so that TearDown can compare against it.
        windows_ = CarbonStandInLiveWindowCount();
        // The test's name is part of the path, so the tests of this fixture do not share a folder
        // within a run.
        root_ = std::filesystem::temp_directory_path() /
                ("capture-window-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that broke off may have left a folder of the same name.
        std::filesystem::remove_all(root_);
        writeNib(true);
        driver_.onFailure([](const std::string& t) { ADD_FAILURE() << "driver: " << t; });
    }
    void TearDown() override {
        // The test body's locals are gone by now, so a higher count means that a CWindow did not
        // dispose of its window.
        EXPECT_EQ(CarbonStandInLiveWindowCount(), windows_);
        // Done here and not in the tests, because TearDown also runs after a failed ASSERT.
        simbus_time_set_manual(0);
        std::filesystem::remove_all(root_);
    }
    // Called again within a test, it replaces the bundle: with false the nib is there but lacks
    // "Plain", so building that window fails until a call with true brings it back.
    void writeNib(bool withPlain) {
        NibWindow plain;
        plain.title = "Plain";
        plain.bounds = {{100, 100}, {300, 200}};
        plain.controls = {control("push", 1, 10, 10, 80, 20), control("edit-text", 3, 10, 40, 120, 22),
                          control("static-text", 4, 10, 70, 120, 16)};
        NibWindow front;
        front.title = "Front";
        NibWindow sheet;
        sheet.cls = "sheet";
        sheet.bounds = {{0, 0}, {200, 100}};
        NibBuilder b;
        if (withPlain)
            b.window("Plain", plain);
        b.window("Front", front).window("Sheet", sheet);
        // A failed ASSERT leaves just this helper; the calling test goes on.
        ASSERT_TRUE(b.writeBundle(root_.string(), kApplicationBundleIdentifierText, "main"));
    }

    std::filesystem::path root_;
    carbon::testing::Driver driver_;
    long windows_ = 0;
};

struct Name {
    CFStringRef name;
    explicit Name(const char* s) : name(cfs(s)) {}
    ~Name() { CFRelease(name); }
};

// Name stands before CWindow in the base list, so the string exists when the CWindow constructor
// receives it and is released after the CWindow destructor has run.
struct Window : private Name, CWindow {
    explicit Window(const char* name) : Name(name), CWindow(CFSTR("main"), Name::name) {}
    size_t handlerCount() const { return handlers.size(); }
};

OSStatus countingHandler(EventHandlerCallRef, EventRef, void* data) {
    // data is the address of the test's own counter, which must outlive the installed handler.
    ++*static_cast<int*>(data);
    // noErr marks the event as handled, so it is passed to no further handler.
    return noErr;
}

TEST_F(WindowBase, BuildsTheNamedWindowWithItsControlsAndPointsItsRefconAtTheObject) {
    Window w("Plain");
    ASSERT_NE(w.window, nullptr);
    // The refcon has to hold the address of the CWindow part, which may differ from that of w
    // because Window has a second base; hence the cast before the conversion to a number.
    EXPECT_EQ(GetWRefCon(w.window), intptr_t(static_cast<CWindow*>(&w)));
    for (SInt32 id : {1, 3, 4}) {
        ControlID cid{carbon::testing::kDefaultSignature, id};
        ControlRef c = nullptr;
        EXPECT_EQ(GetControlByID(w.window, &cid, &c), noErr) << id;
    }
    w.Show();
    EXPECT_TRUE(IsWindowVisible(w.window));
    w.Hide();
    EXPECT_FALSE(IsWindowVisible(w.window));
    EXPECT_EQ(w.Create(), noErr); // a second build keeps the one window
    EXPECT_EQ(CarbonStandInLiveWindowCount(), windows_ + 1);
}

TEST_F(WindowBase, AMissingWindowLeavesTheObjectInertAndShowTriesAgain) {
    // The bundle is replaced before w is constructed, since the constructor already tries to build
    // the window.
    writeNib(false);
    Window w("Plain");
    EXPECT_EQ(w.window, nullptr);
    w.Show();
    w.Hide();
    w.ShowAsSheet(nullptr);
    EXPECT_EQ(w.window, nullptr);
    // Filled with other numbers first, so the zeros below prove that GetBounds writes the
    // rectangle even without a window.
    Rect r{1, 2, 3, 4};
    w.GetBounds(&r);
    EXPECT_EQ(r.top | r.left | r.bottom | r.right, 0);
    w.SetBounds(&r);
    EXPECT_EQ(w.window, nullptr);
    writeNib(true);
    // Show builds a window that is still absent; the Show above tried the same and failed for lack
    // of the nib entry.
    w.Show();
    ASSERT_NE(w.window, nullptr);
    EXPECT_TRUE(IsWindowVisible(w.window));
}

TEST_F(WindowBase, BoundsKeepTheWindowPartlyOnScreenAndAnEmptyRectangleChangesNothing) {
    Window w("Plain");
    ASSERT_NE(w.window, nullptr);
    Rect before{}, after{};
    w.GetBounds(&before);
    Rect empty{0, 0, 0, 0};
    w.SetBounds(&empty);
    w.GetBounds(&after);
    // Compares all four edges at once: neither position nor size may have changed.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // The order is top, left, bottom, right, so this is 200 high and 400 wide. SetBounds has to
    // shift it left until part of it shows, without cutting the size.
    Rect off{300, 5000, 500, 5400}; // right of a 1920-wide screen
    w.SetBounds(&off);
    w.GetBounds(&after);
    EXPECT_LT(after.left, 1920);
    EXPECT_EQ(after.bottom - after.top, 200);
    EXPECT_EQ(after.right - after.left, 400);
}

TEST_F(WindowBase, ASheetWithoutParentHangsFromTheFrontmostNonFloatingWindow) {
    // Locals are destroyed in reverse order, so the sheet goes before the window it hangs from.
    Window front("Front"), sheet("Sheet");
    // Front must be visible before the sheet asks for the frontmost window; a null parent leaves
    // that choice to ShowAsSheet.
    front.Show();
    sheet.ShowAsSheet(nullptr);
    WindowRef parent = nullptr;
    ASSERT_EQ(GetSheetWindowParent(sheet.window, &parent), noErr);
    EXPECT_EQ(parent, front.window);
}

TEST_F(WindowBase, DisposeEmptiesTheHandlerListAndCreateStartsAFreshOne) {
    Window w("Plain");
    int calls = 0;
    EventTypeSpec spec{kEventClassWindow, kEventWindowClose};
    w.InstallHandler(countingHandler, 1, &spec, &calls);
    w.InstallHandler(countingHandler, 1, &spec, &calls);
    EXPECT_EQ(w.handlerCount(), 2u);
    w.Dispose();
    EXPECT_EQ(w.window, nullptr);
    EXPECT_EQ(w.handlerCount(), 0u);
    ASSERT_EQ(w.Create(), noErr);
    w.InstallHandler(countingHandler, 1, &spec, &calls);
    EXPECT_EQ(w.handlerCount(), 1u);
    EventRef e = nullptr;
    ASSERT_EQ(CreateEvent(nullptr, kEventClassWindow, kEventWindowClose, 0, 0, &e), noErr);
    // Sent directly and not queued, so the handler has run when this returns. One call shows that
    // the handler installed after Create sits on the new window.
    SendEventToEventTarget(e, GetWindowEventTarget(w.window));
    ReleaseEvent(e);
    EXPECT_EQ(calls, 1);
}

TEST_F(WindowBase, KeyAndMouseMovedHooksLeaveTheEventToTheStandardHandling) {
    Window w("Plain");
    CWindow& base = w;
    // eventNotHandledErr lets the event travel on. The null argument also shows that the base
    // hooks do not look at the event.
    EXPECT_EQ(base.HandleKey(nullptr), eventNotHandledErr);
    EXPECT_EQ(base.HandleMouseMoved(nullptr), eventNotHandledErr);
}

// ---- CTimer, on the manual clock ----

void countFire(EventLoopTimerRef, void* data) {
    ++*static_cast<int*>(data);
}

// A second StartTimer replaces the pending one, a timer fires once for each start, and the
// destructor cancels what is still pending.
TEST_F(WindowBase, OnlyTheLastTimerStartFires) {
    simbus_time_set_manual(1);
    int fired = 0;
    {
        CTimer timer;
        timer.StartTimer(0.2); // no routine yet: nothing
        driver_.advance(1.0);
        timer.SetUserRoutine(countFire, &fired);
        timer.StartTimer(0.2);
        driver_.advance(0.1);
        // Restarted at 0.1 s, so the due time moves from 0.2 s to 0.3 s. After the next advance
        // the clock stands at 0.25 s: the first due time has passed without a call.
        timer.StartTimer(0.2);
        driver_.advance(0.15);
        EXPECT_EQ(fired, 0);
        driver_.advance(0.06); // 0.31 s after the first start
        EXPECT_EQ(fired, 1);
        driver_.advance(1.0);
        EXPECT_EQ(fired, 1);
        timer.StartTimer(0.2);
    } // the destructor removes the pending timer
    driver_.advance(1.0);
    EXPECT_EQ(fired, 1);
}

// ---- CSlider ----

TEST(Slider, ReadsSnapToTheStepsOfTheirDecade) {
    ControlRef slider = nullptr;
    WindowRef window = nullptr;
    {
        Rect bounds{100, 100, 200, 400};
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &window), noErr);
        Rect sb{10, 10, 30, 210};
        ASSERT_EQ(CreateSliderControl(window, &sb, 0, 0, 100, kControlSliderPointsDownOrRight, 0, false, nullptr,
                                      &slider),
                  noErr);
    }
    // Positions run from 0 to 10000. On a linear range of 0 to 100, position 298 means 2.98 and
    // reads as 3, and 49 means 0.49 and reads as 0.5, while 251 stays 2.51. On a logarithmic range
    // of 1 to 10000, position 5000 lies halfway between the exponents 0 and 4, which gives 10 to
    // the power of 2, or 100.
    struct Case {
        bool log;
        float minimum, maximum;
        SInt32 position;
        float reads;
    } cases[] = {
        {true, 1, 10000, 5000, 100},  {false, 0, 100, 251, 2.51f}, {false, 0, 100, 252, 2.52f},
        {false, 0, 100, 298, 3},      {false, 0, 100, 2, 0},       {false, 0, 100, 49, 0.5f},
        {false, 0, 10000, 4010, 4000}, {false, 0, 10000, 4500, 4500}, {true, 0.1f, 1000, 10000, 1000},
    };
    for (const Case& c : cases) {
        // A new object for each case, though all share one control, so no range is carried over
        // from the case before.
        CSlider s;
        s.ConstructSlider(slider, nullptr, 0, c.log);
        EXPECT_EQ(GetControl32BitMaximum(slider), 10000);
        s.SetupSlider(c.minimum, c.maximum, c.minimum);
        // Moves the control past the object, as dragging would, so GetValue must work from the
        // control's position.
        SetControl32BitValue(slider, c.position);
        EXPECT_FLOAT_EQ(s.GetValue(), c.reads) << c.minimum << ".." << c.maximum << " at " << c.position;
    }
    CSlider s;
    s.ConstructSlider(slider, nullptr, 0, false);
    // 42 of 100 is 0.42 of the range, hence position 4200.
    s.SetupSlider(0, 100, 42);
    EXPECT_EQ(GetControl32BitValue(slider), 4200);
    // With equal ends the share of the range would be 0 divided by 0; the position becomes 0
    // instead.
    s.SetupSlider(5, 5, 5); // no width
    EXPECT_EQ(GetControl32BitValue(slider), 0);
    CSlider logarithmic;
    logarithmic.ConstructSlider(slider, nullptr, 0, true);
    // 100 has the exponent 2 in a range of exponents 0 to 4, so it lands in the middle, at 5000.
    logarithmic.SetupSlider(1, 10000, 100);
    EXPECT_EQ(GetControl32BitValue(slider), 5000);
    logarithmic.SetValue(0); // no logarithm
    EXPECT_EQ(GetControl32BitValue(slider), 0);
    logarithmic.SetValue(-3);
    EXPECT_EQ(GetControl32BitValue(slider), 0);
    // Without a control the value is not remembered either: 7 goes in and 0 comes out.
    CSlider unattached;
    unattached.SetValue(7);
    EXPECT_EQ(unattached.GetValue(), 0);
    // Disposing of the window takes its slider along, so the control needs no release of its own.
    DisposeWindow(window);
}

void sliderAction(ControlRef, ControlPartCode) {}

TEST(Slider, AnActionComesWithTheReferenceAndAReattachWithoutOneClearsBoth) {
    WindowRef window = nullptr;
    Rect bounds{100, 100, 200, 400};
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &window), noErr);
    ControlRef slider = nullptr;
    Rect sb{10, 10, 30, 210};
    ASSERT_EQ(CreateSliderControl(window, &sb, 0, 0, 100, kControlSliderPointsDownOrRight, 0, false, nullptr, &slider),
              noErr);
    {
        CSlider s;
        s.ConstructSlider(slider, sliderAction, 77, false);
        EXPECT_NE(GetControlAction(slider), nullptr);
        EXPECT_EQ(GetControlReference(slider), 77);
        // A reference of 5 is passed but not kept: without an action the control's reference is
        // set to 0.
        s.ConstructSlider(slider, nullptr, 5, false);
        EXPECT_EQ(GetControlAction(slider), nullptr);
        EXPECT_EQ(GetControlReference(slider), 0);
    }
    DisposeWindow(window);
}

// ---- Zoom steps ----

TEST(Zoom, StepsIndicesAndTexts) {
    // The factors rise from 0.125 at index 0 through 1 at index 7 to 8 at index 14, and a step
    // goes to the neighbour: from 1 up to 2 or down to 0.75. At or beyond an end the factor comes
    // back unchanged, as with 20 and 0.1.
    EXPECT_FLOAT_EQ(GetZoomInFactor(1), 2);
    EXPECT_FLOAT_EQ(GetZoomOutFactor(1), 0.75f);
    EXPECT_FLOAT_EQ(GetZoomInFactor(8), 8);
    EXPECT_FLOAT_EQ(GetZoomInFactor(20), 20);
    EXPECT_FLOAT_EQ(GetZoomOutFactor(0.1f), 0.1f);
    EXPECT_FLOAT_EQ(GetZoomOutFactor(0.125f), 0.125f);
    EXPECT_FLOAT_EQ(GetZoomInFactor(0.125f), 1.0f / 6);
    EXPECT_EQ(GetZoomIndex(0.75f), 6);
    // A factor between two entries is not rounded to the nearer one; it has no index.
    EXPECT_EQ(GetZoomIndex(0.7f), -1);
    EXPECT_EQ(GetZoomIndex(1.0f / 3), 4);
    EXPECT_EQ(GetZoomIndex(1), 7);
    // An index outside 0 to 14 gives the first entry on either side, so 15 is not held at 8. The
    // -1 for an unknown factor therefore leads to 0.125.
    EXPECT_FLOAT_EQ(GetIndexedZoomFactor(15), 0.125f);
    EXPECT_FLOAT_EQ(GetIndexedZoomFactor(-1), 0.125f);
    EXPECT_FLOAT_EQ(GetIndexedZoomFactor(14), 8);
    EXPECT_EQ(kZoomArray[1], 0.16666667f);
    struct {
        // The factor times 100, with one decimal, is set to the right in seven characters: 0.125
        // becomes 12.5 with three spaces before it.
        float factor;
        const char* text;
    } texts[] = {{8, "  800.0 %"}, {0.125f, "   12.5 %"}, {1, "  100.0 %"}, {1.0f / 3, "   33.3 %"}};
    for (auto& t : texts) {
        CFStringRef s = BuildZoomString(t.factor);
        EXPECT_EQ(text(s), t.text);
        CFRelease(s);
    }
    MenuRef menu = nullptr;
    ASSERT_EQ(CreateNewMenu(1, 0, &menu), noErr);
    BuildZoomMenu(menu);
    ASSERT_EQ(CountMenuItems(menu), 15);
    for (MenuItemIndex k = 1; k <= 15; ++k) {
        // Menu items count from 1 and the array from 0. Both strings are owned here and released
        // at the end of the round.
        CFStringRef item = nullptr, want = BuildZoomString(kZoomArray[k - 1]);
        ASSERT_EQ(CopyMenuItemTextAsCFString(menu, k, &item), noErr);
        EXPECT_EQ(text(item), text(want)) << k;
        // Starts at 1, so the 0 expected below must have been read from the item.
        MenuCommand command = 1;
        GetMenuItemCommandID(menu, k, &command);
        EXPECT_EQ(command, 0u);
        CFRelease(item);
        CFRelease(want);
    }
    ReleaseMenu(menu);
}

// ---- CSleep, on the manual clock ----

HIPoint mouse() {
    HIPoint p{};
    HIGetMousePosition(kHICoordSpace72DPIGlobal, nullptr, &p);
    return p;
}

TEST_F(WindowBase, KeepAwakeNudgesAPointerThatDidNotMoveOnBothAxes) {
    // The clock must be manual before CSleep is constructed, because its timer starts there.
    simbus_time_set_manual(1);
    CarbonStandInSetGlobalMouse(HIPoint{500, 400});
    {
        CSleep sleep;
        driver_.advance(14.9);
        EXPECT_DOUBLE_EQ(mouse().x, 500); // not yet 15 s
        driver_.advance(0.2);
        EXPECT_NEAR(mouse().x, 500 - 0.001, 1e-9); // first nudge: counter 0, even
        EXPECT_NEAR(mouse().y, 400 - 0.001, 1e-9);
        // With y still at 400 this does not count as movement, so the call at 15 s after the first
        // nudges again, this time by +0.001.
        CarbonStandInSetGlobalMouse(HIPoint{640, 400}); // moved horizontally only
        driver_.advance(15);
        EXPECT_NEAR(mouse().x, 640 + 0.001, 1e-9); // the sign alternates
        // Both axes differ from the last known point, so the third call leaves the pointer where
        // it is.
        CarbonStandInSetGlobalMouse(HIPoint{700, 450}); // moved on both axes
        driver_.advance(15);
        EXPECT_DOUBLE_EQ(mouse().x, 700);
        EXPECT_DOUBLE_EQ(mouse().y, 450);
    }
    CarbonStandInSetGlobalMouse(HIPoint{10, 10});
    // 60 s cover several periods. One would not do: a surviving timer would see movement on both
    // axes at its first call and nudge only at a later one.
    driver_.advance(60); // the destructor removed the timer
    EXPECT_DOUBLE_EQ(mouse().x, 10);
}

} // namespace
