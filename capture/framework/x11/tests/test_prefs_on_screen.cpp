// The preferences sheet on an X server of the test's own, worked through XTest only: the page selector's
// segments, the file format pop-up, the little arrows, the time lapse page's radio groups, an edit
// field's caret, and the Fonts panel opened over the sheet.

#include "capture/framework/prefs/CFluorescencePrefs.h"
#include "capture/framework/prefs/CPrefsData.h"
#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/util/MenuItems.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/windows/CPrefsWindow.h"
#include "platform/carbon/Appearance.h"
#include "platform/carbon/Controls.h"
#include "platform/carbon/FontPanel.h"
#include "platform/carbon/Fonts.h"
#include "platform/carbon/Menus.h"
#include "platform/carbon/Rendering.h"
#include "platform/carbon/Screen.h"
#include "platform/carbon/testing/Driver.h"
#include "platform/quartz/HITheme.h"
// X11 has a Time of its own; the preferences' one keeps the name here.
#define Time XTime
#include "platform/carbon/testing/ScreenTest.h"
#undef Time

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace carbon::testing;

// The sheet is modal and its Show blocks, so each test queues its user actions with soon and then
// opens the sheet. The queued function runs inside the sheet's own loop, clicks and types through
// XTest, and finally presses a button that lets Show return.
class PrefsOnScreen : public ScreenTest {
protected:
    void SetUp() override {
        CFStandInSetBundleRoot(kApplicationBundleIdentifier,
                               ORV_SOURCE_DIR "/capture/resources/OrvantaCapture.app/Contents");
        ScreenTest::SetUp();
        // Menus and choosers wait for the user on the screen, not for a script.
        driver_.scriptModal(false);
    }
    // The timer has no delay and no interval, so it fires once, on the next turn of the main loop.
    // There is one slot: a second call before the timer fires would replace the first function.
    void soon(std::function<void()> f) {
        pending_ = std::move(f);
        InstallEventLoopTimer(GetMainEventLoop(), 0, 0, fire, this, &timer_);
    }
    static void fire(EventLoopTimerRef t, void* data) {
        auto* self = static_cast<PrefsOnScreen*>(data);
        // The timer is removed and the function moved to a local before it runs, because it turns
        // the event loop itself and may take long. The slot is then free again.
        RemoveEventLoopTimer(t);
        auto f = std::move(self->pending_);
        f();
    }

    // Runs f inside the sheet's loop (on the page asked for, with the sheet shown on X); f ends it with
    // a button. The sheet's answer.
    UInt8 run(CPrefsData& prefs, PrefsMode page, const std::function<void(WindowRef, Window)>& f) {
        // Carbon rectangles go top, left, bottom, right, so this parent is 700 wide and 560 high.
        Rect bounds{80, 80, 640, 780};
        EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &parent_), noErr);
        ShowWindow(parent_);
        CPrefsWindow& sheet = CPrefsWindow::GetInstance();
        // Queued before Show, which does not return until the loop ends. For that f has to finish
        // by clicking OK (10) or Cancel (20).
        soon([&] {
            WindowRef w = sheet.window;
            ASSERT_NE(w, nullptr);
            const Window id = shown(w);
            ASSERT_NE(id, 0u);
            Capture cap;
            // A window can be mapped before its contents are painted, so the capture is repeated
            // until it holds more than four colours. Only then does f start to click.
            ASSERT_TRUE(turnUntil([&] {
                cap = captureWindow(user_, id);
                return !cap.rgb.empty() && colours(cap, HIRect{{0, 0}, {double(cap.width), double(cap.height)}}) > 4;
            })) << "the capture is blank";
            f(w, id);
        });
        // Show takes the address and writes the last page back, so it gets a local copy.
        PrefsMode mode = page;
        const UInt8 answer = sheet.Show(&prefs, &mode);
        DisposeWindow(parent_);
        parent_ = nullptr;
        return answer;
    }
    // A click at the middle of a control (window coordinates), or at a point of it.
    void click(WindowRef w, Window id, SInt32 control, double dx = -1, double dy = -1) {
        const HIRect r = frameIn(driver_.control(w, control));
        xtestClick(user_, id, int(r.origin.x + (dx < 0 ? r.size.width / 2 : dx)),
                   int(r.origin.y + (dy < 0 ? r.size.height / 2 : dy)));
    }
    // The page selector's segment for a page: six equal segments.
    void clickPage(WindowRef w, Window id, int page) {
        const HIRect r = frameIn(driver_.control(w, 1000));
        // The half aims at the middle of the segment. For page 3 on a selector 600 wide this gives
        // 600 * 2.5 / 6 = 250, halfway between 200 and 300.
        click(w, id, 1000, r.size.width * (page - 0.5) / 6);
    }
    // The capture of a control's rectangle equals the headless render's.
    bool regionShowsRender(WindowRef w, Window id, SInt32 control) {
        const HIRect r = frameIn(driver_.control(w, control));
        // Both the render and the capture are made anew on each try, since the screen may lag
        // behind the window's state. An empty capture counts as a difference, and the first
        // unequal pixel ends both loops.
        return turnUntil([&] {
            CGContextRef c = CarbonStandInRenderWindow(w);
            const Capture cap = captureWindow(user_, id);
            bool same = !cap.rgb.empty();
            for (int y = int(r.origin.y); same && y < int(r.origin.y + r.size.height); ++y)
                for (int x = int(r.origin.x); same && x < int(r.origin.x + r.size.width); ++x)
                    same = (QuartzStandInGetPixel(c, size_t(x), size_t(y)) & 0xFFFFFF) == cap.at(x, y);
            CGContextRelease(c);
            return same;
        });
    }

    Driver driver_;
    WindowRef parent_ = nullptr;
    std::function<void()> pending_;
    EventLoopTimerRef timer_ = nullptr;
};

// This test opens the sheet itself instead of through run, because it also checks the page that
// Show writes back, which run keeps to itself.
TEST_F(PrefsOnScreen, TheSheetIsDrawnAndItsPageSelectorSwitchesToTheFilters) {
    WindowRef parent = nullptr;
    Rect bounds{80, 80, 640, 780};
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &parent), noErr);
    ShowWindow(parent);
    CPrefsData prefs;
    prefs.Default();
    // Two filters give the list on page 6 some rows to draw, which the colour count below relies
    // on.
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
        // 11/12 of the width is the middle of the last of six segments: 5.5 / 6.
        xtestClick(user_, id, int(tabs.origin.x + tabs.size.width * 11 / 12),
                   int(tabs.origin.y + tabs.size.height / 2));
        EXPECT_TRUE(turnUntil([&] { return driver_.value(w, 1000) == 6; })) << driver_.value(w, 1000);
        // Control 601 belongs to the filters page and control 2 is the page the sheet opened on,
        // so one must appear as the other goes.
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
    // Goes in as the page to open and comes out as the page last shown, hence 6 after the click on
    // the last segment.
    PrefsMode mode = 2;
    // The answer for Cancel is 2.
    EXPECT_EQ(sheet.Show(&prefs, &mode), 2);
    EXPECT_EQ(mode, 6);
    DisposeWindow(parent);
}

TEST_F(PrefsOnScreen, EachPageSegmentShowsItsPageAndIsMarkedAsTheCurrentOne) {
    CPrefsData prefs;
    prefs.Default();
    run(prefs, 1, [&](WindowRef w, Window id) {
        // The sheet opens on page 1, so page 1 comes last. That way every click is a real change
        // of page.
        for (int page : {2, 3, 4, 5, 6, 1}) {
            SCOPED_TRACE(page);
            clickPage(w, id, page);
            EXPECT_TRUE(turnUntil([&] { return driver_.value(w, 1000) == page; })) << driver_.value(w, 1000);
            // The page views are numbered 1 to 6 like the pages, and exactly one may be visible at
            // a time.
            for (int other = 1; other <= 6; ++other)
                EXPECT_EQ(driver_.visible(w, other), other == page) << "page " << other;
            // The current segment is filled with the accent; its neighbour is not.
            const HIRect tabs = frameIn(driver_.control(w, 1000));
            const double segment = tabs.size.width / 6;
            // Each sample lies 6 right of a segment's left edge and 3 below the top. For page 3
            // the samples are in the third and fourth segments; for page 6 the remainder is 0, so
            // the neighbour wraps round to the first segment.
            EXPECT_TRUE(turnUntil([&] {
                const Capture cap = captureWindow(user_, id);
                return !cap.rgb.empty() &&
                       cap.at(int(tabs.origin.x + segment * (page - 1) + 6), int(tabs.origin.y + 3)) ==
                           uint32_t(kCarbonStandInRenderAccent) &&
                       cap.at(int(tabs.origin.x + segment * (page % 6) + 6), int(tabs.origin.y + 3)) !=
                           uint32_t(kCarbonStandInRenderAccent);
            }));
            EXPECT_TRUE(regionShowsRender(w, id, 1000));
        }
        click(w, id, 20);
    });
}

TEST_F(PrefsOnScreen, TheFileFormatChoiceShowsOnItsFaceAndReachesThePrefsAndTheFieldShowsItsCaret) {
    CPrefsData prefs;
    prefs.Default();
    // Kept to prove afterwards that the choice really changed the stored format.
    const OSType before = OSType(prefs.GetAcquirePrefs()->exporterType.value);
    OSType chosen = 0;
    run(prefs, 2, [&](WindowRef w, Window id) {
        ControlRef popup = driver_.control(w, 202);
        MenuRef menu = GetControlPopupMenuRef(popup);
        ASSERT_NE(menu, nullptr);
        ASSERT_GE(CountMenuItems(menu), 2);
        const SInt32 current = GetControl32BitValue(popup);
        // Picks an item other than the current one, so that the choice is a change: item 2 when
        // the first is current, otherwise item 1. The menu was checked above to have at least two.
        const MenuItemIndex item = current == 1 ? 2 : 1;
        const HIRect face = frameIn(popup);
        // Inset by 6 on the left, 24 on the right and 3 above and below, so that the frame and the
        // right end of the face are not taken for text.
        const HIRect text =
            CGRectMake(face.origin.x + 6, face.origin.y + 3, face.size.width - 30, face.size.height - 6);
        // Reads the pixels of the text area row by row, so two results can be compared directly. A
        // failed capture gives an empty list.
        auto faceInk = [&] {
            std::vector<uint32_t> px;
            const Capture cap = captureWindow(user_, id);
            for (int y = int(text.origin.y); !cap.rgb.empty() && y < int(text.origin.y + text.size.height); ++y)
                for (int x = int(text.origin.x); x < int(text.origin.x + text.size.width); ++x)
                    px.push_back(cap.at(x, y));
            return px;
        };
        const std::vector<uint32_t> was = faceInk();
        // A pixel counts as dark when its lowest colour byte is below 0x80. More than ten of them
        // are taken as a drawn name.
        EXPECT_GT(std::count_if(was.begin(), was.end(), [](uint32_t p) { return (p & 0xFF) < 0x80; }), 10)
            << "the current format's name is on the face";
        // The picker reports where the menu opened in screen coordinates, while the control frames
        // are relative to the window, so the window's origin is added in the checks below.
        int ox = 0, oy = 0;
        windowOrigin(user_, id, &ox, &oy);
        // Made before the click so that it is already waiting when the menu opens. It is joined
        // before its findings are read.
        MenuPicker user(xvfb_->display(), item);
        click(w, id, 202, 30);
        EXPECT_TRUE(turnUntil([&] { return GetControl32BitValue(popup) == item; })) << GetControl32BitValue(popup);
        user.join();
        ASSERT_TRUE(user.clicked());
        // The menu opened over the pop-up with the current item on its face.
        EXPECT_EQ(user.x(), ox + int(face.origin.x));
        // Computes the middle of the current item's row, with rows 18 high under an edge of 2. For
        // item 1 that is 11 below the menu's top, for item 2 it is 29, and it must lie within 2 of
        // the middle of the face.
        EXPECT_NEAR(user.top() + 2 + 18 * (current - 1) + 9, oy + face.origin.y + face.size.height / 2, 2);
        EXPECT_TRUE(regionShowsRender(w, id, 202));
        EXPECT_NE(faceInk(), was) << "the face shows the new choice";
        OSType type = 0;
        Boolean is16Bit = false;
        // Reads the format type behind the chosen item while the sheet is still open, for
        // comparison with the stored preference after it closes.
        GetWindowItemMenu(w, 202, &type, &is16Bit);
        chosen = type;

        // The file prefix field: a click gives it the focus ring, typing puts the caret after the text.
        click(w, id, 201);
        EXPECT_TRUE(turnUntil([&] { return driver_.focus(w).id == 201; }));
        // Clears the default prefix. The count only has to be at least the length of that text.
        for (int i = 0; i < 20; ++i)
            xtestKey(user_, XK_BackSpace);
        xtestType(user_, "ab");
        EXPECT_TRUE(turnUntil([&] { return driver_.text(w, 201) == "ab"; })) << driver_.text(w, 201);
        // The typed text is measured in the small system font, because its width decides where the
        // caret has to stand.
        HIThemeTextInfo info{};
        info.fontID = kThemeSmallSystemFont;
        CGFloat ab = 0;
        HIThemeGetTextDimensions(CFSTR("ab"), 0, &info, &ab, nullptr, nullptr);
        const HIRect field = frameIn(driver_.control(w, 201));
        // Retried because a caret may be missing from a single capture. One capture has to show
        // both the ring and the caret.
        EXPECT_TRUE(turnUntil(
            [&] {
                const Capture cap = captureWindow(user_, id);
                // The pixel one in from the left edge at half height lies on the focus ring, so it
                // must have the accent colour.
                if (cap.rgb.empty() || cap.at(int(field.origin.x + 1), int(field.origin.y + field.size.height / 2)) !=
                                           uint32_t(kCarbonStandInRenderAccent))
                    return false;
                // The caret follows the text: with a field starting at 100, an inset of 3 and a
                // text width of 13.4, the column is 116. Every pixel of that column, except 3 at
                // the top and 3 at the bottom, must have the text colour.
                const int col = int(std::floor(field.origin.x + double(kCarbonStandInEditTextInset) + ab));
                for (int y = int(field.origin.y + 3); y < int(field.origin.y + field.size.height - 3); ++y)
                    if (cap.at(col, y) != uint32_t(kCarbonStandInRenderText))
                        return false;
                return true;
            },
            5))
            << "a focus ring and the caret after \"ab\"";
        click(w, id, 10);
    });
    // Still zero if the function inside the sheet gave up before reading the type, so the
    // comparisons below cannot pass by accident.
    EXPECT_NE(chosen, 0u);
    EXPECT_NE(chosen, before);
    EXPECT_EQ(OSType(prefs.GetAcquirePrefs()->exporterType.value), chosen);
    char prefix[64] = {};
    CFStringGetCString(prefs.GetAcquirePrefs()->prefix.GetValue(), prefix, sizeof prefix, kCFStringEncodingUTF8);
    EXPECT_STREQ(prefix, "ab");
}

// Carries the value read inside the sheet out to the check made after it closes.
std::atomic<int> gHeld{0};

TEST_F(PrefsOnScreen, TheLittleArrowsStepOnceAClickAndRepeatWhileHeld) {
    CPrefsData prefs;
    prefs.Default();
    prefs.GetUIPrefs()->overExposureThreshold.value = 249;
    run(prefs, 3, [&](WindowRef w, Window id) {
        EXPECT_EQ(driver_.text(w, 304), "249");
        const HIRect arrows = frameIn(driver_.control(w, 303));
        // The lower half of the control steps down and the upper half up, so the clicks aim at
        // three quarters and one quarter of its height.
        click(w, id, 303, arrows.size.width / 2, arrows.size.height * 3 / 4); // down
        EXPECT_TRUE(turnUntil([&] { return driver_.text(w, 304) == "248"; })) << driver_.text(w, 304);
        // The condition is never true, so this just turns the loop for a while and gives an
        // unwanted second step time to appear.
        turnUntil([] { return false; }, 0.3);
        EXPECT_EQ(driver_.text(w, 304), "248") << "one step for one click";
        click(w, id, 303, arrows.size.width / 2, arrows.size.height / 4); // up
        EXPECT_TRUE(turnUntil([&] { return driver_.text(w, 304) == "249"; })) << driver_.text(w, 304);
        // Held down for a second and a half: the value keeps going down.
        int ox = 0, oy = 0;
        windowOrigin(user_, id, &ox, &oy);
        std::atomic<bool> released{false};
        // The button is held from a second thread because this one has to keep turning the event
        // loop for the arrows to repeat. The thread opens its own connection, so no Xlib display
        // is shared between threads.
        std::thread holder([&] {
            Display* d = XOpenDisplay(xvfb_->display().c_str());
            // XTest wants screen coordinates, hence the window's origin, and -1 means the screen
            // the pointer is on.
            XTestFakeMotionEvent(d, -1, ox + int(arrows.origin.x + arrows.size.width / 2),
                                 oy + int(arrows.origin.y + arrows.size.height * 3 / 4), CurrentTime);
            XTestFakeButtonEvent(d, 1, True, CurrentTime);
            // Sends the press out before the sleep. Left in the output buffer, it could reach the
            // server only together with the release.
            XSync(d, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            XTestFakeButtonEvent(d, 1, False, CurrentTime);
            XSync(d, False);
            XCloseDisplay(d);
            released = true;
        });
        // Waits on the flag with the loop turning. Joining straight away would block this thread,
        // and the arrows could not repeat while the button is down.
        EXPECT_TRUE(turnUntil([&] { return released.load(); }, 20));
        holder.join();
        // Lets events still queued at the release take effect before the value is read.
        turnUntil([] { return false; }, 0.3);
        const int now = std::atoi(driver_.text(w, 304).c_str());
        // From 249, the hold must take 4 to 20 steps, so the value ends between 229 and 245. The
        // range is wide because the number of repeats depends on timing.
        EXPECT_LE(now, 249 - 4) << "held: repeats after the first step";
        EXPECT_GE(now, 249 - 20);
        gHeld = now;
        click(w, id, 10);
    });
    EXPECT_EQ(prefs.GetUIPrefs()->overExposureThreshold.value, gHeld.load());
}

TEST_F(PrefsOnScreen, EachTimeLapseRadioGroupEnablesWhatItControls) {
    CPrefsData prefs;
    prefs.Default();
    CTimeLapsePrefs& tl = *prefs.GetTimeLapsePrefs();
    // Each group starts on a known button other than the one clicked first, so the first click in
    // every group is a real change.
    tl.saveAsMovie.value = false;
    tl.useMinimalInterval.value = true;
    tl.dealProtocol.value = 0;
    run(prefs, 4, [&](WindowRef w, Window id) {
        // Single images or a movie: the compression settings only for a movie.
        EXPECT_FALSE(driver_.enabled(w, 421));
        // The click lands 8 from the left edge, near the button's mark. Button 4202 is the second
        // of group 420, and the group's value counts from 1, so it becomes 2.
        click(w, id, 4202, 8);
        EXPECT_TRUE(turnUntil([&] { return driver_.value(w, 420) == 2; }));
        EXPECT_TRUE(turnUntil([&] { return driver_.enabled(w, 421); }));
        // The preference changes as soon as the button is clicked, while the sheet is still open
        // and before OK.
        EXPECT_TRUE(tl.saveAsMovie.value);
        click(w, id, 4201, 8);
        EXPECT_TRUE(turnUntil([&] { return !driver_.enabled(w, 421); }));
        EXPECT_FALSE(tl.saveAsMovie.value);
        // Goes back to the movie so that the group is left on a value other than the one it
        // started with, which the last checks look for.
        click(w, id, 4202, 8);
        EXPECT_TRUE(turnUntil([&] { return driver_.enabled(w, 421); }));
        // The shortest interval or an interval: the time fields and their locks only for an interval.
        for (SInt32 f : {4501, 4601})
            EXPECT_FALSE(driver_.enabled(w, f)) << f;
        click(w, id, 4402, 8);
        EXPECT_TRUE(turnUntil([&] { return driver_.value(w, 440) == 2; }));
        EXPECT_FALSE(tl.useMinimalInterval.value);
        // The first lock serves as the signal that the page has caught up. The other two are then
        // checked without waiting.
        EXPECT_TRUE(turnUntil([&] { return driver_.visible(w, 4506); }));
        for (SInt32 lock : {4506, 4606, 4703})
            EXPECT_TRUE(driver_.visible(w, lock)) << lock;
        EXPECT_NE(driver_.text(w, 4501), "");
        click(w, id, 4401, 8);
        EXPECT_TRUE(turnUntil([&] { return !driver_.visible(w, 4506); }));
        EXPECT_TRUE(tl.useMinimalInterval.value);
        // With the shortest interval the time field is emptied as well as disabled; choosing an
        // interval fills it again.
        EXPECT_EQ(driver_.text(w, 4501), "");
        click(w, id, 4402, 8);
        EXPECT_TRUE(turnUntil([&] { return driver_.visible(w, 4506); }));
        // The protocol: saved, not saved, or ask.
        click(w, id, 4303, 8);
        // The stored value is one less than the button's position: the third button, 4303, gives
        // 2, and the second, 4302, gives 1 while the group itself reads 2.
        EXPECT_TRUE(turnUntil([&] { return tl.dealProtocol.value == 2; }));
        click(w, id, 4302, 8);
        EXPECT_TRUE(turnUntil([&] { return tl.dealProtocol.value == 1; }));
        EXPECT_EQ(driver_.value(w, 430), 2);
        click(w, id, 10);
    });
    // The values left by the last click in each group must survive OK.
    EXPECT_TRUE(tl.saveAsMovie.value);
    EXPECT_FALSE(tl.useMinimalInterval.value);
    EXPECT_EQ(tl.dealProtocol.value, 1);
}

TEST_F(PrefsOnScreen, TheFontsPanelOverTheSheetChangesTheMeasurementFont) {
    CPrefsData prefs;
    prefs.Default();
    CMeasurementPrefs& m = *prefs.GetMeasurementPrefs();
    m.fontID.value = 20;
    m.fontSize.value = 12;
    // The panel numbers its family buttons by position in the font list, not by font ID, so the
    // position of font 4 is looked up. At position 3 its button would be 103.
    size_t monaco = 0;
    for (size_t i = 0; i < CarbonStandInFontCount(); ++i)
        if (CarbonStandInFontAt(i)->id == 4)
            monaco = i;
    // A click refused because of the modal sheet would beep, so an unchanged count shows that the
    // panel stays usable above it.
    const long beeps = CarbonStandInBeepCount();
    run(prefs, 5, [&](WindowRef w, Window id) {
        EXPECT_EQ(driver_.text(w, 506), "Times Roman - 12");
        click(w, id, 501);
        // The panel opens through the event loop, so both its visibility and its window are waited
        // for.
        ASSERT_TRUE(turnUntil([] { return FPIsFontPanelVisible() && CarbonStandInFontPanelWindow(); }));
        WindowRef panel = CarbonStandInFontPanelWindow();
        const Window pid = shown(panel);
        ASSERT_NE(pid, 0u);
        Capture cap;
        EXPECT_TRUE(showsRender(panel, pid, &cap));
        // The family, then the size typed over the field's text, then Apply.
        const ControlID family{kCarbonStandInFontPanelSignature, SInt32(100 + monaco)},
            size{kCarbonStandInFontPanelSignature, kCarbonStandInFontPanelSizeID},
            apply{kCarbonStandInFontPanelSignature, kCarbonStandInFontPanelApplyID};
        // Clicks a panel control at dx from its left edge and half its height, using the panel's X
        // window instead of the sheet's. It returns the control so the caller can watch its state.
        auto at = [&](const ControlID& cid, double dx) {
            ControlRef c = nullptr;
            GetControlByID(panel, &cid, &c);
            EXPECT_NE(c, nullptr);
            const HIRect r = c ? frameIn(c) : HIRect{};
            xtestClick(user_, pid, int(r.origin.x + dx), int(r.origin.y + r.size.height / 2));
            return c;
        };
        ControlRef familyRadio = at(family, 8);
        EXPECT_TRUE(turnUntil([&] { return GetControl32BitValue(familyRadio) == 1; }));
        ControlRef sizeField = at(size, 40);
        // Typing goes to whichever control has the focus, so the keys wait until the size field
        // has it.
        ASSERT_TRUE(turnUntil([&] {
            ControlRef f = nullptr;
            GetKeyboardFocus(panel, &f);
            return f == sizeField;
        }));
        // Four deletions are more than the two digits of the old size need.
        for (int i = 0; i < 4; ++i)
            xtestKey(user_, XK_BackSpace);
        xtestType(user_, "18");
        at(apply, 20);
        // The sheet's label must follow Apply at once, while both windows are still open.
        EXPECT_TRUE(turnUntil([&] { return driver_.text(w, 506) == "Monaco - 18"; })) << driver_.text(w, 506);
        EXPECT_EQ(CarbonStandInBeepCount(), beeps) << "no click on the panel was refused";
        click(w, id, 10);
    });
    EXPECT_EQ(m.fontID.value, 4);
    EXPECT_EQ(m.fontSize.value, 18);
    // The panel is shared by the whole process, so its state is reset for the tests that follow.
    CarbonStandInResetFontPanel();
}

} // namespace
