// The on-screen front end in this process, on an Xvfb of the test's own: windows mirror the headless
// render, XTest input becomes the stand-in's events (tracking reads the live pointer), menus pop up as
// override-redirect windows, and other threads post while the loop waits on X.

#include "../../tests/RuntimeFixture.h"
#include "CursorRecord.h"
#include "platform/carbon/Appearance.h"
#include "platform/carbon/AppleEventTransport.h"
#include "platform/carbon/Controls.h"
#include "platform/carbon/Dialogs.h"
#include "platform/carbon/IBCarbonRuntime.h"
#include "platform/carbon/MacTextEditor.h"
#include "platform/carbon/MacWindows.h"
#include "platform/carbon/Menus.h"
#include "platform/carbon/Navigation.h"
#include "platform/carbon/Rendering.h"
#include "platform/carbon/Screen.h"
#include "platform/carbon/testing/NibBuilder.h"
// XFixes (the cursor's picture) before the harness, which takes Xlib's clashing macros away.
#include <X11/extensions/Xfixes.h>
#include "platform/carbon/testing/XvfbHarness.h"
#include "platform/quartz/HITheme.h"
#include "platform/quartz/QuartzStandIn.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace carbon::testing;

// The caller owns the string and has to release it.
CFStringRef cfs(const char* s) {
    return CFStringCreateWithCString(nullptr, s, kCFStringEncodingUTF8);
}

// Describes a nib control by kind, id and frame; title, value and range are set afterwards where
// needed. The frame is relative to the containing view, so the radio buttons further down start at
// (0, 0) in their group.
NibControl ctl(const char* kind, SInt32 id, int x, int y, int w, int h) {
    NibControl c;
    c.kind = kind;
    c.id = id;
    c.frame = CGRectMake(x, y, w, h);
    return c;
}

// One X server and one user connection serve the whole suite, while the screen under test is
// opened and closed around each test. What user_ reads or sends passes through the X server, so
// the tests see what another client would see.
class Screen : public Runtime {
protected:
    static void SetUpTestSuite() {
        // Leaves both pointers null; SetUp makes the same check and skips each test with a
        // message.
        if (Xvfb::program().empty())
            return;
        xvfb_ = new Xvfb;
        std::string why;
        if (!xvfb_->start(&why)) {
            // The reason is kept so that SetUp can fail each test with it.
            startError_ = why;
            return;
        }
        user_ = XOpenDisplay(xvfb_->display().c_str());
    }
    static void TearDownTestSuite() {
        // The connection goes before the server it is connected to.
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
        Runtime::SetUp();
        CarbonStandInSetSafetyCap(20.0);
        // Baselines for the leak checks in TearDown, taken before the screen opens, so whatever
        // opening it creates must be gone again after closing.
        windows_ = CarbonStandInLiveWindowCount();
        views_ = CarbonStandInLiveViewCount();
        menus_ = CarbonStandInLiveMenuCount();
        ASSERT_EQ(CarbonStandInOpenScreen(xvfb_->display().c_str()), noErr);
    }
    void TearDown() override {
        if (IsSkipped())
            return;
        // A test may have had its window closed, for example by the close box, so the reference is
        // checked before it is used.
        if (window_ && CarbonStandInIsWindow(window_))
            DisposeWindow(window_);
        if (nib_)
            DisposeNibReference(nib_);
        // Closed after the window and the nib, and before the counts are compared, so that objects
        // held by the screen do not show up as leaks.
        CarbonStandInCloseScreen();
        EXPECT_EQ(CarbonStandInLiveWindowCount(), windows_);
        EXPECT_EQ(CarbonStandInLiveViewCount(), views_);
        EXPECT_EQ(CarbonStandInLiveMenuCount(), menus_);
        Runtime::TearDown();
    }

    // A shown window of a nib made here; its X window in xid_.
    void show(const NibWindow& w, const std::vector<std::pair<std::string, NibMenu>>& menus = {}) {
        NibBuilder builder;
        builder.window("W", w);
        for (const auto& [name, m] : menus)
            builder.menu(name, m);
        CFDataRef data = builder.copyData();
        ASSERT_EQ(CarbonStandInCreateNibReferenceFromData(data, &nib_), noErr);
        CFRelease(data);
        CFStringRef name = cfs("W");
        ASSERT_EQ(CreateWindowFromNib(nib_, name, &window_), noErr);
        CFRelease(name);
        ShowWindow(window_);
        // Two waits are needed. The first is for the front end to have the window shown, the
        // second for the user's own connection to see it as viewable; after that, clicks can be
        // aimed at it.
        ASSERT_TRUE(CarbonStandInScreenWaitShown(window_, 20));
        xid_ = Window(CarbonStandInScreenWindowID(window_));
        ASSERT_NE(xid_, 0u);
        ASSERT_TRUE(waitViewable(user_, xid_, 20));
    }
    ControlRef control(SInt32 id) {
        // ctl sets just an id, so the signature here has to be the one the nib's controls carry.
        // The floating window test looks its controls up with the same one.
        const ControlID cid{0x5a51414d /* ZQAM */, id};
        ControlRef c = nullptr;
        GetControlByID(window_, &cid, &c);
        return c;
    }
    // Turns the main loop until the condition holds (false after that many real seconds).
    static bool turnUntil(const std::function<bool()>& done, double seconds = 10) {
        const double until = harnessNow() + seconds;
        // The condition is tested before each turn of the loop. A condition that is never true
        // makes this a pause during which the loop goes on running, which the tests use to give
        // unwanted events time to show up.
        while (!done()) {
            if (harnessNow() > until)
                return false;
            RunCurrentEventLoop(0.01);
        }
        return true;
    }
    // The X window's pixels equal the headless render once the loop has painted.
    bool screenShowsRender() {
        // The render is made once, and the X window is then captured again and again until it
        // agrees. A control that changes by itself meanwhile, like a blinking caret, has to come
        // round to the rendered state within the ten seconds.
        CGContextRef c = CarbonStandInRenderWindow(window_);
        const auto matches = [&] {
            const Capture cap = captureWindow(user_, xid_);
            // No picture yet counts as no match, so the next turn tries again.
            if (cap.rgb.empty())
                return false;
            // Walks the size of the capture. The mask drops the top byte of the render's pixel,
            // leaving the three colour bytes that the capture holds.
            for (int y = 0; y < cap.height; ++y)
                for (int x = 0; x < cap.width; ++x)
                    if ((QuartzStandInGetPixel(c, size_t(x), size_t(y)) & 0xFFFFFF) != cap.at(x, y))
                        return false;
            return true;
        };
        const bool ok = turnUntil(matches, 10);
        CGContextRelease(c);
        return ok;
    }
    std::string text(SInt32 id) {
        CFStringRef s = nullptr;
        // The string handed back belongs to this function, which releases it after copying the
        // text. The buffer limits this to texts of under 256 bytes, plenty for what the tests
        // type.
        GetControlData(control(id), 0, kControlEditTextCFStringTag, sizeof s, &s, nullptr);
        char buf[256] = {0};
        if (s) {
            CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8);
            CFRelease(s);
        }
        return buf;
    }

    static Xvfb* xvfb_;
    static Display* user_; // the test's own connection: the user's side
    static std::string startError_;
    IBNibRef nib_ = nullptr;
    WindowRef window_ = nullptr;
    Window xid_ = 0;
    long windows_ = 0, views_ = 0, menus_ = 0;
};

Xvfb* Screen::xvfb_ = nullptr;
Display* Screen::user_ = nullptr;
std::string Screen::startError_;

// The tests click at fixed window coordinates, so a changed frame means changed clicks: (18, 20)
// is in the check box, (60, 81) in the first text and (40, 130) in the pane.
NibWindow controlsWindow() {
    NibWindow w;
    w.title = "Screen test";
    w.bounds = CGRectMake(50, 60, 300, 160);
    NibControl check = ctl("check", 1, 10, 10, 100, 20);
    check.title = "Check";
    NibControl slider = ctl("slider", 2, 10, 40, 200, 20);
    slider.minimum = 0;
    slider.maximum = 100;
    slider.value = 0;
    NibControl first = ctl("edit-text", 3, 10, 70, 120, 22);
    NibControl second = ctl("edit-text", 4, 140, 70, 120, 22);
    NibControl pane = ctl("user-pane", 5, 10, 110, 100, 40);
    w.controls = {check, slider, first, second, pane};
    return w;
}

TEST_F(Screen, TheWindowMirrorsTheRenderAndItsChanges) {
    show(controlsWindow());
    int x = 0, y = 0;
    ASSERT_TRUE(windowOrigin(user_, xid_, &x, &y));
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60);
    // Waits for the first paint, so the changes below start from a screen known to match.
    EXPECT_TRUE(screenShowsRender());
    // A change made by the program (not by X input) is painted too.
    SetControl32BitValue(control(1), 1);
    SetControl32BitValue(control(2), 100);
    EXPECT_TRUE(screenShowsRender());
    // Moving and retitling reach the X window.
    MoveWindow(window_, 200, 220, false);
    // The move reaches the X server when the loop gets to it, so the position is polled instead of
    // read once.
    EXPECT_TRUE(turnUntil([&] {
        XSync(user_, False);
        return windowOrigin(user_, xid_, &x, &y) && x == 200 && y == 220;
    }));
    HideWindow(window_);
    EXPECT_TRUE(turnUntil([&] {
        XWindowAttributes a;
        return XGetWindowAttributes(user_, xid_, &a) && a.map_state == IsUnmapped;
    }));
}

TEST_F(Screen, ClicksTrackTheLivePointer) {
    show(controlsWindow());
    // A point in the check box. The click is already complete at the server when the loop starts
    // to handle it.
    xtestClick(user_, xid_, 18, 20);
    EXPECT_TRUE(turnUntil([&] { return GetControl32BitValue(control(1)) == 1; }));
    // The slider follows a drag from its thumb past the track's end.
    int ox = 0, oy = 0;
    windowOrigin(user_, xid_, &ox, &oy);
    HIRect thumb;
    ASSERT_EQ(HIViewGetPartBounds(control(2), kControlIndicatorPart, &thumb), noErr);
    // The thumb's bounds are in the slider's own coordinates, so the slider's left edge (10) and
    // the window's origin are added. 50 is the slider's middle line, 40 + 20 / 2.
    XTestFakeMotionEvent(user_, -1, ox + 10 + int(thumb.origin.x + thumb.size.width / 2), oy + 50, CurrentTime);
    XTestFakeButtonEvent(user_, 1, True, CurrentTime);
    XTestFakeMotionEvent(user_, -1, ox + 110, oy + 50, CurrentTime);
    // 290 is beyond the slider's right edge at 210, so the value has to stop at the maximum of
    // 100. The release is sent before the loop turns again.
    XTestFakeMotionEvent(user_, -1, ox + 290, oy + 55, CurrentTime);
    XTestFakeButtonEvent(user_, 1, False, CurrentTime);
    XSync(user_, False);
    EXPECT_TRUE(turnUntil([&] { return GetControl32BitValue(control(2)) == 100; })) << GetControl32BitValue(control(2));
}

struct KeyLog {
    std::vector<std::pair<int, UInt32>> keys; // character code, modifiers
};

// Notes the character code and the modifiers, then answers eventNotHandledErr so that the standard
// editing still gets the key.
OSStatus logKey(EventHandlerCallRef, EventRef e, void* data) {
    char c = 0;
    UInt32 mods = 0;
    GetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &c);
    GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof mods, nullptr, &mods);
    // Through unsigned char, so that codes above 127 would not turn negative.
    static_cast<KeyLog*>(data)->keys.emplace_back(static_cast<unsigned char>(c), mods);
    return eventNotHandledErr;
}

TEST_F(Screen, KeysArriveWithMacCharacterCodes) {
    show(controlsWindow());
    KeyLog log;
    const EventTypeSpec keySpec{kEventClassKeyboard, kEventRawKeyDown};
    // On the texts: their own handlers run before the standard editing.
    InstallControlEventHandler(control(3), logKey, 1, &keySpec, &log, nullptr);
    InstallControlEventHandler(control(4), logKey, 1, &keySpec, &log, nullptr);
    xtestClick(user_, xid_, 60, 81);
    // Typing has to wait for the focus, or the first keys could arrive before the text is ready to
    // take them.
    ASSERT_TRUE(turnUntil([&] {
        ControlRef f = nullptr;
        GetKeyboardFocus(window_, &f);
        return f == control(3);
    }));
    xtestType(user_, "abc");
    // Moves the caret from behind the c to between b and c, so the two deletions that follow work
    // in opposite directions and leave the a.
    xtestKey(user_, XK_Left);      // 28
    xtestKey(user_, XK_BackSpace); // 8: deletes the b
    xtestKey(user_, XK_Delete);    // 127: deletes the c
    EXPECT_TRUE(turnUntil([&] { return text(3) == "a"; })) << text(3);
    xtestKey(user_, XK_Tab); // 9: the next text
    // The focus must have moved before the Z is typed, or it would end up in the first text.
    EXPECT_TRUE(turnUntil([&] {
        ControlRef f = nullptr;
        GetKeyboardFocus(window_, &f);
        return f == control(4);
    }));
    xtestType(user_, "Z");
    EXPECT_TRUE(turnUntil([&] { return text(4) == "Z"; })) << text(4);
    xtestKey(user_, XK_Return);
    xtestKey(user_, XK_Up);
    // Seven keys come from the first text (three letters, Left, Backspace, Delete, Tab) and three
    // from the second (Z, Return, Up). Both handlers write to the same log, so the order across
    // the texts is checked too.
    ASSERT_TRUE(turnUntil([&] { return log.keys.size() == 10; })) << log.keys.size();
    const std::vector<std::pair<int, UInt32>> expected{{'a', 0}, {'b', 0}, {'c', 0},        {28, 0}, {8, 0},
                                                       {127, 0}, {9, 0},   {'Z', shiftKey}, {13, 0}, {30, 0}};
    EXPECT_EQ(log.keys, expected);
}

// Selects from the menu inside the click handler, so the handler does not return until the user
// has chosen. The menu is the one piece of user data it has, so the answer is stored there, as the
// command of item 1.
OSStatus contextMenu(EventHandlerCallRef, EventRef, void* data) {
    auto* menu = static_cast<MenuRef>(data);
    MenuItemIndex item = 0;
    ContextualMenuSelect(menu, Point{0, 0}, false, 0, nullptr, nullptr, nullptr, nullptr, &item);
    SetMenuItemCommandID(menu, 1, item); // where the test reads the answer
    return noErr;
}

TEST_F(Screen, AContextualClickPopsUpAMenuWindow) {
    show(controlsWindow());
    MenuRef menu = nullptr;
    ASSERT_EQ(CreateNewMenu(77, 0, &menu), noErr);
    for (const char* t : {"One", "Two", "Three"}) {
        CFStringRef s = cfs(t);
        AppendMenuItemTextWithCFString(menu, s, 0, 0, nullptr);
        CFRelease(s);
    }
    // Zero stands for no answer yet; the wait below ends when the handler has put the chosen item
    // here.
    SetMenuItemCommandID(menu, 1, 0);
    const EventTypeSpec spec{kEventClassControl, kEventControlContextualMenuClick};
    EventHandlerRef h = nullptr;
    InstallEventHandler(GetControlEventTarget(control(5)), contextMenu, 1, &spec, menu, &h);
    // The user, on another connection: waits for the override-redirect menu and releases over item 2.
    std::atomic<bool> clicked{false};
    // Needs a thread of its own: while the menu is up, the main thread is inside the selection and
    // could not send the click that ends it.
    std::thread user([&] {
        Display* d = XOpenDisplay(xvfb_->display().c_str());
        const double until = harnessNow() + 15;
        // Ends after one click or after 15 seconds, so that the join cannot hang if no menu
        // appears.
        while (d && !clicked && harnessNow() < until) {
            Window root, parent, *children = nullptr;
            unsigned n = 0;
            // The menu is found among the children of the root window as one that is viewable and
            // override-redirect.
            if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
                for (unsigned i = 0; i < n && !clicked; ++i) {
                    XWindowAttributes a;
                    if (XGetWindowAttributes(d, children[i], &a) && a.override_redirect && a.map_state == IsViewable) {
                        // 2 + 18 + 9 = 29 pixels below the menu's top: past one row of 18 and half
                        // way down the second.
                        XTestFakeMotionEvent(d, -1, a.x + 20, a.y + 2 + 18 + 9, CurrentTime);
                        XTestFakeButtonEvent(d, 1, True, CurrentTime);
                        XTestFakeButtonEvent(d, 1, False, CurrentTime);
                        XSync(d, False);
                        clicked = true;
                    }
                }
                if (children)
                    XFree(children);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (d)
            XCloseDisplay(d);
    });
    // Button 3 on the user pane, which is the control with the contextual click handler.
    xtestClick(user_, xid_, 40, 130, 3);
    MenuCommand answer = 0;
    EXPECT_TRUE(turnUntil([&] {
        GetMenuItemCommandID(menu, 1, &answer);
        return answer != 0;
    }));
    // Joined before the menu is released and before clicked is checked, since the thread uses
    // locals of this test.
    user.join();
    EXPECT_TRUE(clicked.load());
    EXPECT_EQ(answer, 2u);
    RemoveEventHandler(h);
    ReleaseMenu(menu);
}

TEST_F(Screen, FocusActivatesAndTheCloseBoxCloses) {
    show(controlsWindow());
    ASSERT_TRUE(turnUntil([&] { return IsWindowActive(window_) != 0; }));
    // The active window took the X focus itself (there is no window manager).
    ASSERT_TRUE(turnUntil([&] {
        Window f = 0;
        int revert = 0;
        XGetInputFocus(user_, &f, &revert);
        return f == xid_;
    }));
    // Another client takes the focus, then the window gets it back.
    const Window others = XCreateSimpleWindow(user_, DefaultRootWindow(user_), 600, 600, 50, 50, 0, 0, 0);
    XMapWindow(user_, others);
    // X refuses the input focus to a window that is not viewable, so this wait has to come first.
    ASSERT_TRUE(waitViewable(user_, others, 10));
    XSetInputFocus(user_, others, RevertToParent, CurrentTime);
    XSync(user_, False);
    EXPECT_TRUE(turnUntil([&] { return !IsWindowActive(window_); }));
    XSetInputFocus(user_, xid_, RevertToParent, CurrentTime);
    XSync(user_, False);
    EXPECT_TRUE(turnUntil([&] { return IsWindowActive(window_) != 0; }));
    XDestroyWindow(user_, others);
    XSync(user_, False);
    // Asks for closing as a window manager's close box would; the window is then disposed of by
    // the program side as the loop turns.
    sendDeleteWindow(user_, xid_);
    EXPECT_TRUE(turnUntil([&] { return !CarbonStandInIsWindow(window_); }));
    // The window is gone, so the reference is dropped before TearDown looks at it.
    window_ = nullptr;
}

TEST_F(Screen, SheetsAreTransientForTheirParentAndSelectingRaises) {
    show(controlsWindow());
    WindowRef sheet = nullptr, other = nullptr;
    // A Rect holds top, left, bottom, right, so this sheet is 120 wide and 60 high.
    const Rect sb{0, 0, 60, 120};
    ASSERT_EQ(CreateNewWindow(kSheetWindowClass, 0, &sb, &sheet), noErr);
    ASSERT_EQ(ShowSheetWindow(sheet, window_), noErr);
    ASSERT_TRUE(CarbonStandInScreenWaitShown(sheet, 20));
    const Window sheetId = Window(CarbonStandInScreenWindowID(sheet));
    Window parent = 0;
    XSync(user_, False);
    // The hint tells a window manager which window the sheet belongs to. It is read on the user's
    // connection, so it has really reached the server.
    ASSERT_TRUE(XGetTransientForHint(user_, sheetId, &parent));
    EXPECT_EQ(parent, xid_);
    // Hung from the parent's content top, centred.
    int x = 0, y = 0;
    ASSERT_TRUE(windowOrigin(user_, sheetId, &x, &y));
    // (300 - 120) / 2 = 90 in from the parent's left edge at 50, which makes 140.
    EXPECT_EQ(x, 50 + (300 - 120) / 2);
    EXPECT_EQ(y, 60);
    HideSheetWindow(sheet);
    DisposeWindow(sheet);

    // 200 wide and 100 high at (80, 70), which overlaps the first window, so the stacking order
    // matters.
    const Rect ob{70, 80, 170, 280};
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &ob, &other), noErr);
    ShowWindow(other);
    ASSERT_TRUE(CarbonStandInScreenWaitShown(other, 20));
    const Window otherId = Window(CarbonStandInScreenWindowID(other));
    // Finds which of the two windows is higher by walking the server's list to its end and keeping
    // the last match; other windows are ignored.
    auto topmost = [&] {
        Window root, par, *kids = nullptr;
        unsigned n = 0;
        Window top = 0;
        XSync(user_, False);
        if (XQueryTree(user_, DefaultRootWindow(user_), &root, &par, &kids, &n)) {
            for (unsigned i = 0; i < n; ++i)
                if (kids[i] == xid_ || kids[i] == otherId)
                    top = kids[i]; // bottom to top
            XFree(kids);
        }
        return top;
    };
    // Waiting for other to be on top first makes sure that the raise below is a real change.
    EXPECT_TRUE(turnUntil([&] { return topmost() == otherId; }));
    SelectWindow(window_);
    EXPECT_TRUE(turnUntil([&] { return topmost() == xid_; }))
        << topmost() << " " << xid_ << " " << otherId << " front " << (FrontWindow() == window_);
    // TearDown knows about window_ alone, so this one has to go here for the window count to
    // match.
    DisposeWindow(other);
}

// A receiver that never answers.
class Silent : public carbon::ae::Transport {
public:
    // Reports success without a reply. AESend therefore goes on waiting and keeps calling its idle
    // procedure, which is what the test needs.
    OSErr deliver(const AppleEvent&, const carbon::ae::SendOptions&, AppleEvent*, bool* replied) override {
        if (replied)
            *replied = false;
        return noErr;
    }
};

// Global because the idle procedure has no user data argument. The test clears it before sending.
std::vector<std::pair<int, UInt32>> gIdleKeys;

// Called while a send waits for its reply; returning true gives up the wait. Events other than key
// downs return false, and so do keys without Command or other than the period, after being noted.
Boolean idleUntilCommandPeriod(EventRecord* e, SInt32* sleep, RgnHandle* rgn) {
    *sleep = 1;
    *rgn = nullptr;
    if (e->what != keyDown)
        return false;
    // The low byte of the message is the character code.
    gIdleKeys.emplace_back(int(e->message & 0xFF), UInt32(e->modifiers));
    return (e->modifiers & cmdKey) && (e->message & 0xFF) == '.';
}

TEST_F(Screen, KeysGoToTheIdleProcedureOfAWaitingSend) {
    show(controlsWindow());
    // Puts the focus in the first text, so the keys would have a place to go if the send did not
    // take them.
    xtestClick(user_, xid_, 60, 81);
    ASSERT_TRUE(turnUntil([&] {
        ControlRef f = nullptr;
        GetKeyboardFocus(window_, &f);
        return f == control(3);
    }));
    carbon::ae::setTransport(std::make_shared<Silent>());
    gIdleKeys.clear();
    // Typed before the send; handled while it waits.
    xtestType(user_, "q");
    // The Super key is the Command key of this keyboard; it is held around the period.
    const KeyCode super = XKeysymToKeycode(user_, XK_Super_L);
    XTestFakeKeyEvent(user_, super, True, CurrentTime);
    xtestKey(user_, XK_period);
    XTestFakeKeyEvent(user_, super, False, CurrentTime);
    // Makes sure the server has the keys before the main thread goes into the send.
    XSync(user_, False);
    AEAddressDesc target;
    const OSType finder = 0x4d414353; // 'MACS'
    AECreateDesc(typeApplSignature, &finder, 4, &target);
    AppleEvent ev, reply;
    AECreateAppleEvent(kAECoreSuite, kAEGetData, &target, kAutoGenerateReturnID, kAnyTransactionID, &ev);
    // The event was created with its own copy of the target, so the descriptor can go.
    AEDisposeDesc(&target);
    AEIdleUPP idle = NewAEIdleUPP(idleUntilCommandPeriod);
    // Without a time limit and with a receiver that does not answer, the wait ends when the idle
    // procedure returns true, hence errAEWaitCanceled.
    EXPECT_EQ(AESend(&ev, &reply, kAEWaitReply, kAENormalPriority, kNoTimeOut, idle, nullptr), errAEWaitCanceled);
    DisposeAEIdleUPP(idle);
    AEDisposeDesc(&ev);
    AEDisposeDesc(&reply);
    // Takes the silent receiver out again, so later tests do not send to it.
    carbon::ae::setTransport(nullptr);
    const std::vector<std::pair<int, UInt32>> expected{{'q', 0}, {'.', cmdKey}};
    EXPECT_EQ(gIdleKeys, expected);
    EXPECT_EQ(text(3), "") << "the keys went to the send, not to the focused text";
}

// An event class of the test's own, so nothing but countPing is meant to answer.
constexpr UInt32 kPingClass = 0x50494e47; // 'PING'

// Runs on the thread of the main loop. The count reaches 4 × 200 = 800 with the last posted event,
// and that one ends the loop.
OSStatus countPing(EventHandlerCallRef, EventRef, void* data) {
    auto* count = static_cast<std::atomic<int>*>(data);
    if (++*count == 4 * 200)
        QuitApplicationEventLoop();
    return noErr;
}

TEST_F(Screen, OtherThreadsPostWhileTheLoopWaitsOnX) {
    show(controlsWindow());
    std::atomic<int> count{0};
    // A plain int will do, because the handler and the test both run on the main thread.
    int moves = 0;
    const EventTypeSpec moveSpec{kEventClassMouse, kEventMouseMoved};
    InstallWindowEventHandler(
        window_,
        [](EventHandlerCallRef, EventRef, void* data) -> OSStatus {
            ++*static_cast<int*>(data);
            return eventNotHandledErr;
        },
        1, &moveSpec, &moves, nullptr);
    const EventTypeSpec spec{kPingClass, 1};
    EventHandlerRef h = nullptr;
    InstallApplicationEventHandler(countPing, 1, &spec, &count, &h);
    std::atomic<bool> stop{false};
    // The user moves over the window meanwhile, so X events and posted ones interleave.
    std::thread mover([&] {
        Display* d = XOpenDisplay(xvfb_->display().c_str());
        for (int i = 0; d && !stop; ++i) {
            // The pointer sweeps from 60 to 259 at a height of 100, inside the window, which
            // covers 50 to 350 across and 60 to 220 down.
            XTestFakeMotionEvent(d, -1, 60 + i % 200, 100, CurrentTime);
            XSync(d, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (d)
            XCloseDisplay(d);
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([] {
            for (int i = 0; i < 200; ++i) {
                EventRef e = nullptr;
                CreateEvent(nullptr, kPingClass, 1, 0, 0, &e);
                PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard);
                // Posting leaves the queue with its own reference, so the thread gives up the one
                // from CreateEvent.
                ReleaseEvent(e);
                // Short breaks spread the posts out, so some find the loop busy and others find it
                // waiting on X.
                if (i % 16 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    // Comes back once the 800th event has been handled; an event lost between threads would show
    // as a loop that does not end by its handler.
    RunApplicationEventLoop();
    for (auto& p : posters)
        p.join();
    // The mover runs until it is told to stop, and it must be joined while the flag it reads still
    // exists.
    stop = true;
    mover.join();
    EXPECT_EQ(count.load(), 800);
    EXPECT_TRUE(turnUntil([&] { return moves > 0; })) << "no pointer motion came through";
    RemoveEventHandler(h);
    // What the mover left is handled before the window goes.
    turnUntil([] { return true; });
}

// The user at the screen while a modal loop runs: each timer tick waits for the window to be painted on
// X, then clicks the next control of the list at its centre; or, with a key, once the window has the
// input focus, moves the pointer away from it and presses the key.
struct ModalUser {
    Display* display = nullptr;
    std::function<WindowRef()> window; // the modal window, once it is there
    std::vector<ControlID> clicks;
    KeySym key = 0;
    // Index of the next entry of clicks; equal to the size once the list is used up.
    size_t done = 0;
    bool painted = false, pressed = false;
    // Time on the harness clock after which tick ends the modal loop; start() sets it.
    double giveUp = 0;

    // True when some pixel differs from the first one, so a window filled with one colour counts
    // as not painted. An empty capture gives false.
    static bool notBlank(const Capture& c) {
        for (uint32_t p : c.rgb)
            if (p != c.rgb.front())
                return true;
        return false;
    }
    // Called from the modal loop, so it never waits itself: when something is not ready it
    // returns, and the next tick tries again.
    static void tick(EventLoopTimerRef timer, void* data) {
        auto* u = static_cast<ModalUser*>(data);
        // Asked for on each tick, since the window may come into being after the loop has started.
        WindowRef w = u->window();
        if (!w)
            return;
        const Window id = Window(CarbonStandInScreenWindowID(w));
        if (harnessNow() > u->giveUp) {
            // Ends the loop the test is stuck in (the test then fails on what the user saw).
            QuitAppModalLoopForWindow(w);
            RemoveEventLoopTimer(timer);
            return;
        }
        if (!id)
            return;
        const Capture c = captureWindow(u->display, id);
        if (c.rgb.empty() || !notBlank(c))
            return;
        // Lets the test tell an alert that never showed from one that answered wrongly.
        u->painted = true;
        if (u->key) {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(u->display, &focus, &revert);
            // X sends keys to the window with the input focus, so a press before the window has it
            // would be lost. pressed keeps it to one press.
            if (u->pressed || focus != id)
                return;
            XTestFakeMotionEvent(u->display, -1, 2, 2, CurrentTime); // far from every button
            XSync(u->display, False);
            xtestKey(u->display, u->key);
            u->pressed = true;
            return;
        }
        if (u->done == u->clicks.size())
            return;
        ControlRef target = nullptr;
        // A control that is not there yet is looked for again on the next tick.
        GetControlByID(w, &u->clicks[u->done], &target);
        if (!target)
            return;
        HIRect r;
        HIViewGetBounds(target, &r);
        // A null destination converts to window coordinates, the ones xtestClick expects.
        HIViewConvertRect(&r, target, nullptr);
        xtestClick(u->display, id, int(r.origin.x + r.size.width / 2), int(r.origin.y + r.size.height / 2));
        // One click per tick, so the program can handle a click before the next one comes.
        ++u->done;
    }
    // Starts a tick each 0.05 seconds and allows 15 seconds in all. The timer is given this
    // object's address, so the caller must keep the object alive and remove the timer after the
    // loop.
    EventLoopTimerRef start() {
        giveUp = harnessNow() + 15;
        EventLoopTimerRef t = nullptr;
        InstallEventLoopTimer(GetMainEventLoop(), 0.05, 0.05, tick, this, &t);
        return t;
    }
};

TEST_F(Screen, AnAlertWaitsForTheUsersClickOnItsButton) {
    AlertStdCFStringAlertParamRec p;
    GetStandardAlertDefaultParams(&p, kStdCFStringAlertVersionOne);
    // Gives the alert a Cancel button, which the first round clicks.
    p.cancelText = kAlertDefaultCancelText;
    CFStringRef message = cfs("Replace the file?"), explanation = cfs("It is there already.");
    DialogRef alert = nullptr;
    ASSERT_EQ(CreateStandardAlert(kAlertCautionAlert, message, explanation, &p, &alert), noErr);
    CFRelease(message);
    CFRelease(explanation);
    for (SInt16 want : {kAlertStdAlertCancelButton, kAlertStdAlertOKButton}) {
        // The first round uses the alert made above with an explanation; the second makes its own
        // without one, so both forms are shown.
        if (!alert) {
            message = cfs("Again?");
            ASSERT_EQ(CreateStandardAlert(kAlertCautionAlert, message, nullptr, &p, &alert), noErr);
            CFRelease(message);
        }
        ModalUser user;
        user.display = user_;
        user.window = [alert] { return GetDialogWindow(alert); };
        // The alert's buttons carry their item number as control id, so the same value picks the
        // button and is the answer expected.
        user.clicks = {ControlID{kCarbonStandInAlertSignature, want}};
        EventLoopTimerRef t = user.start();
        DialogItemIndex item = 0;
        EXPECT_EQ(RunStandardAlert(alert, nullptr, &item), noErr);
        RemoveEventLoopTimer(t);
        // RunStandardAlert disposes of the alert it has run, so the reference is dropped and the
        // next round creates another.
        alert = nullptr;
        EXPECT_TRUE(user.painted) << "the alert never showed on the screen";
        EXPECT_EQ(item, want);
    }
}

TEST_F(Screen, AChooserOffersTheFolderAndTakesTheUsersPick) {
    // An array, because mkdtemp writes the final name over the X characters in place.
    char tmpl[] = "/tmp/orv-screen-nav-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string folder = tmpl, file = folder + "/picked.txt";
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    CarbonStandInNavSetStartFolder(folder.c_str());
    // The same folder is used for a cancelled round and a picked one.
    for (bool pick : {false, true}) {
        NavDialogCreationOptions o;
        NavGetDefaultDialogCreationOptions(&o);
        NavDialogRef d = nullptr;
        ASSERT_EQ(NavCreateGetFileDialog(&o, nullptr, nullptr, nullptr, nullptr, nullptr, &d), noErr);
        ModalUser user;
        user.display = user_;
        user.window = [d] { return NavDialogGetWindow(d); };
        // picked.txt is the single file in the new folder, so the first entry is that file.
        const ControlID entryId{kCarbonStandInNavSignature, kCarbonStandInNavFirstEntryID};
        if (pick)
            user.clicks = {entryId, ControlID{kCarbonStandInNavSignature, kCarbonStandInNavActionID}};
        else
            user.clicks = {ControlID{kCarbonStandInNavSignature, kCarbonStandInNavCancelID}};
        EventLoopTimerRef t = user.start();
        EXPECT_EQ(NavDialogRun(d), noErr);
        RemoveEventLoopTimer(t);
        EXPECT_TRUE(user.painted) << "the chooser never showed on the screen";
        NavReplyRecord reply;
        const OSStatus st = NavDialogGetReply(d, &reply);
        // A cancelled chooser reports userCanceledErr and leaves the reply marked as not valid, so
        // there is no selection to read.
        if (!pick) {
            EXPECT_EQ(st, userCanceledErr);
            EXPECT_FALSE(reply.validRecord);
        } else {
            ASSERT_EQ(st, noErr);
            FSRef ref;
            UInt8 got[1024] = {0};
            // The selection is a list of file references, and the items of a descriptor list count
            // from 1.
            ASSERT_EQ(AEGetNthPtr(&reply.selection, 1, typeFSRef, nullptr, nullptr, &ref, sizeof ref, nullptr), noErr);
            FSRefMakePath(&ref, got, sizeof got);
            EXPECT_EQ(reinterpret_cast<char*>(got), file);
        }
        NavDisposeReply(&reply);
        NavDialogDispose(d);
    }
    CarbonStandInNavSetStartFolder(nullptr);
    // The file goes first, because rmdir removes a folder only when it is empty.
    std::remove(file.c_str());
    rmdir(folder.c_str());
}

// ---- The standard kinds as a user works them ----

NibWindow widgetsWindow() {
    NibWindow w;
    w.title = "Widgets";
    w.bounds = CGRectMake(50, 60, 380, 170);
    // 270 wide for three tabs makes segments of 90, the number the clicks and samples below use.
    NibControl tabs = ctl("tabs", 10, 10, 10, 270, 22);
    tabs.title = "One|Two|Three";
    tabs.maximum = 3;
    tabs.value = 1;
    NibControl popup = ctl("popup", 11, 10, 40, 150, 20);
    popup.title = "Format";
    popup.menu = "Formats";
    // The second item of the Formats menu, JPEG.
    popup.value = 2;
    NibControl arrows = ctl("little-arrows", 12, 170, 40, 13, 22);
    arrows.minimum = 0;
    arrows.maximum = 100;
    arrows.value = 50;
    // The radio buttons are subviews with frames inside the group; the group's value is the number
    // of the chosen one, counted from 1.
    NibControl group = ctl("radio-group", 13, 10, 70, 150, 40);
    NibControl a = ctl("radio", 131, 0, 0, 150, 18), b = ctl("radio", 132, 0, 20, 150, 18);
    a.title = "Interval";
    b.title = "Movie";
    group.subviews = {a, b};
    group.value = 1;
    NibControl edit = ctl("edit-text", 14, 10, 120, 150, 22);
    // High enough for three lines of text, which the scrolling test relies on.
    NibControl text = ctl("text-view", 15, 200, 70, 170, 4 + 3 * kCarbonStandInTextViewLineHeight);
    w.controls = {tabs, popup, arrows, group, edit, text};
    return w;
}

// The name has to equal the one in the pop-up's menu field, since that is how the nib joins the
// two.
std::vector<std::pair<std::string, NibMenu>> formatsMenu() {
    NibMenu m;
    m.id = 300;
    for (const char* t : {"TIFF", "JPEG", "PNG"})
        m.items.push_back(NibMenuItem{t, ""});
    return {{"Formats", m}};
}

// The capture's pixels of a rectangle (window coordinates) as rows.
std::vector<uint32_t> region(const Capture& c, HIRect r) {
    // Cut off at the capture's right and bottom edges; the rectangle's origin must not be
    // negative. Two regions of the same rectangle and window size can be compared directly.
    std::vector<uint32_t> out;
    for (int y = int(r.origin.y); y < int(r.origin.y + r.size.height) && y < c.height; ++y)
        for (int x = int(r.origin.x); x < int(r.origin.x + r.size.width) && x < c.width; ++x)
            out.push_back(c.at(x, y));
    return out;
}

// The control's bounds taken to window coordinates; the null destination stands for the window.
HIRect frameOf(ControlRef c) {
    HIRect r{};
    HIViewGetBounds(c, &r);
    HIViewConvertRect(&r, c, nullptr);
    return r;
}

TEST_F(Screen, TabsShowOneSegmentAPageAndAClickOnOneChoosesIt) {
    show(widgetsWindow(), formatsMenu());
    EXPECT_TRUE(screenShowsRender());
    // Three segments of 90: the current one in the accent.
    auto segmentColour = [&](int page) {
        // Samples 6 pixels in and 3 down from the segment's corner: for page 3 that is (196, 13).
        // A failed capture gives 0, so the wait goes on.
        const Capture c = captureWindow(user_, xid_);
        return c.rgb.empty() ? 0u : c.at(10 + 90 * (page - 1) + 6, 10 + 3);
    };
    EXPECT_EQ(segmentColour(1), uint32_t(kCarbonStandInRenderAccent));
    EXPECT_EQ(segmentColour(3), uint32_t(kCarbonStandInRenderButtonFace));
    // The middle of the third segment, 10 + 180 + 45 = 235.
    xtestClick(user_, xid_, 10 + 90 * 2 + 45, 10 + 11);
    EXPECT_TRUE(turnUntil([&] { return GetControl32BitValue(control(10)) == 3; }));
    // The value changes before the window is painted, so the colour needs its own wait.
    EXPECT_TRUE(turnUntil([&] { return segmentColour(3) == uint32_t(kCarbonStandInRenderAccent); }));
    EXPECT_EQ(segmentColour(1), uint32_t(kCarbonStandInRenderButtonFace));
    EXPECT_TRUE(screenShowsRender());
    xtestClick(user_, xid_, 10 + 90 + 45, 10 + 11);
    EXPECT_TRUE(turnUntil([&] { return GetControl32BitValue(control(10)) == 2; }));
}

TEST_F(Screen, APopUpsMenuOpensOverItWithTheChoiceUnderThePointerAndTheFaceShowsTheChoice) {
    show(widgetsWindow(), formatsMenu());
    EXPECT_TRUE(screenShowsRender());
    const HIRect face = CGRectMake(10 + 6, 40 + 3, 150 - 30, 14); // the text part of the face
    // Kept from before the choice, to show below that the picture of the text really changed.
    const std::vector<uint32_t> jpeg = region(captureWindow(user_, xid_), face);
    int ox = 0, oy = 0;
    windowOrigin(user_, xid_, &ox, &oy);
    // Made before the click, because the main thread is busy with the menu from the click until an
    // item is picked. 3 is the item to pick, PNG.
    MenuPicker user(xvfb_->display(), 3);
    xtestClick(user_, xid_, 40, 50);
    EXPECT_TRUE(turnUntil([&] { return GetControl32BitValue(control(11)) == 3; })) << GetControl32BitValue(control(11));
    user.join();
    ASSERT_TRUE(user.clicked());
    // The menu lay over the pop-up, at least as wide, with the chosen item (JPEG, the second) on its face.
    EXPECT_EQ(user.x(), ox + 10);
    EXPECT_GE(user.width(), 150);
    // The second row's middle, 29 pixels below the menu's top, should lie on the pop-up's middle
    // line, 40 + 20 / 2 = 50 in the window, give or take 2 pixels.
    EXPECT_NEAR(user.top() + 2 + 18 + 9, oy + 50, 2);
    // The face now reads PNG: the screen shows the render and the text part changed.
    EXPECT_TRUE(screenShowsRender());
    const std::vector<uint32_t> png = region(captureWindow(user_, xid_), face);
    EXPECT_NE(png, jpeg);
    long inked = 0;
    // A pixel whose low colour byte is under 0x80 counts as ink, so a face left empty fails even
    // though it differs from the old one.
    for (uint32_t p : png)
        inked += (p & 0xFF) < 0x80;
    EXPECT_GT(inked, 10) << "the choice's text is on the face";
}

// Global because the action procedure gets just the control and the part; the test sets it to 0
// before each count.
std::atomic<int> gArrowSteps{0};

TEST_F(Screen, LittleArrowsStepOnceAClickAndRepeatWhileHeld) {
    show(widgetsWindow(), formatsMenu());
    gArrowSteps = 0;
    SetControlAction(control(12), [](ControlRef, ControlPartCode) { ++gArrowSteps; });
    // The arrows cover 40 to 62 down, so their middle is at 51: 45 is in the upper half and 56 in
    // the lower.
    xtestClick(user_, xid_, 176, 45); // the upper half
    EXPECT_TRUE(turnUntil([&] { return GetControl32BitValue(control(12)) == 51; }));
    // Lets the loop run on for 0.3 seconds, so a wrong second step would have time to happen.
    turnUntil([] { return false; }, 0.3);
    EXPECT_EQ(GetControl32BitValue(control(12)), 51) << "one step for one click";
    EXPECT_EQ(gArrowSteps.load(), 1);
    xtestClick(user_, xid_, 176, 56); // the lower half
    EXPECT_TRUE(turnUntil([&] { return GetControl32BitValue(control(12)) == 50; }));
    turnUntil([] { return false; }, 0.3);
    EXPECT_EQ(GetControl32BitValue(control(12)), 50);
    // Held for a second and a half: the press's step, then after half a second one every tenth.
    gArrowSteps = 0;
    std::atomic<bool> released{false};
    std::atomic<double> held{0};
    int ox = 0, oy = 0;
    windowOrigin(user_, xid_, &ox, &oy);
    // The button is held from another thread because the main one has to keep turning the loop to
    // make the repeats.
    std::thread holder([&] {
        Display* d = XOpenDisplay(xvfb_->display().c_str());
        XTestFakeMotionEvent(d, -1, ox + 176, oy + 45, CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XSync(d, False);
        const double from = harnessNow();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        // Measured instead of taken as 1.5 seconds, since the sleep may last longer and the upper
        // limit is worked out from it.
        held = harnessNow() - from;
        XCloseDisplay(d);
        released = true;
    });
    EXPECT_TRUE(turnUntil([&] { return released.load(); }, 20));
    holder.join();
    turnUntil([] { return false; }, 0.3);
    const int steps = gArrowSteps.load();
    // The value started from 50 again, and each call of the action stands for one step, so the two
    // counts must agree.
    EXPECT_EQ(GetControl32BitValue(control(12)), 50 + steps);
    // At most the press and one a tenth after the delay; at least a few repeats however slow the loop.
    const int most = 1 + 1 + int((held.load() * 60 - double(kCarbonStandInArrowsDelayTicks)) / double(kCarbonStandInArrowsRepeatTicks));
    EXPECT_GE(steps, 4);
    // Ticks are sixtieths of a second. Held for 1.5 seconds, that is 90 ticks; with a delay of
    // half a second (30) and a repeat each tenth (6), most is 1 + 1 + 60 / 6 = 12, and one more is
    // let through.
    EXPECT_LE(steps, most + 1) << "held " << held.load() << " s";
}

struct HitLog {
    std::vector<SInt32> ids;
};

// Logs the id of the control that the hit is about, not of the view the handler sits on, and lets
// the event go on.
OSStatus logHitID(EventHandlerCallRef, EventRef e, void* data) {
    ControlRef c = nullptr;
    GetEventParameter(e, kEventParamDirectObject, typeControlRef, nullptr, sizeof c, nullptr, &c);
    ControlID id{0, 0};
    GetControlID(c, &id);
    static_cast<HitLog*>(data)->ids.push_back(id.id);
    return eventNotHandledErr;
}

TEST_F(Screen, ARadioInAGroupReportsTheGroupsHitAndValue) {
    show(widgetsWindow(), formatsMenu());
    HitLog log;
    const EventTypeSpec hit{kEventClassControl, kEventControlHit};
    // Installed on the window, so hits that come up from any of its controls are logged.
    InstallWindowEventHandler(window_, logHitID, 1, &hit, &log, nullptr);
    // The second radio button: the group starts at 70, the button 20 below that, and 9 is half its
    // height.
    xtestClick(user_, xid_, 10 + 6, 70 + 20 + 9);
    EXPECT_TRUE(turnUntil([&] { return GetControl32BitValue(control(13)) == 2; }));
    EXPECT_TRUE(turnUntil([&] { return !log.ids.empty(); }));
    // One entry with the group's id means the radio button's own hit did not reach the window.
    EXPECT_EQ(log.ids, std::vector<SInt32>{13});
    EXPECT_EQ(GetControl32BitValue(control(131)), 0);
    EXPECT_EQ(GetControl32BitValue(control(132)), 1);
    EXPECT_TRUE(screenShowsRender());
}

TEST_F(Screen, TypingShowsTheCaretWhereTheNextCharacterGoes) {
    show(widgetsWindow(), formatsMenu());
    xtestClick(user_, xid_, 10 + 75, 120 + 11);
    ASSERT_TRUE(turnUntil([&] {
        ControlRef f = nullptr;
        GetKeyboardFocus(window_, &f);
        return f == control(14);
    }));
    xtestType(user_, "abc");
    ASSERT_TRUE(turnUntil([&] { return text(14) == "abc"; })) << text(14);
    // Measures with the small system font, which must be the field's font for the caret positions
    // to agree.
    auto width = [](const char* s) {
        HIThemeTextInfo info{};
        info.fontID = kThemeSmallSystemFont;
        CFStringRef cf = cfs(s);
        CGFloat w = 0;
        HIThemeGetTextDimensions(cf, 0, &info, &w, nullptr, nullptr);
        CFRelease(cf);
        return double(w);
    };
    // The caret: a column of the text's ink over the field's inside, where the next character goes (it
    // blinks, so it is looked for over a few blinks).
    auto caretAt = [&](double x) {
        return turnUntil(
            [&] {
                const Capture c = captureWindow(user_, xid_);
                if (c.rgb.empty())
                    return false;
                // The field's left edge, plus the inset of its text, plus the width of what stands
                // before the caret, taken down to a whole pixel.
                const int col = int(std::floor(10 + kCarbonStandInEditTextInset + x));
                // The whole column has to be in the text colour from 3 pixels below the field's
                // top to 3 above its bottom. One other pixel means the caret is blinked off or
                // elsewhere, and the capture is repeated.
                for (int y = 120 + 3; y < 120 + 22 - 3; ++y)
                    if (c.at(col, y) != uint32_t(kCarbonStandInRenderText))
                        return false;
                return true;
            },
            5);
    };
    EXPECT_TRUE(caretAt(width("abc"))) << "after the typed text";
    // The focus ring around the field.
    const Capture ring = captureWindow(user_, xid_);
    ASSERT_FALSE(ring.rgb.empty());
    // One pixel in from the field's left edge at half its height.
    EXPECT_EQ(ring.at(10 + 1, 120 + 11), uint32_t(kCarbonStandInRenderAccent));
    // A click between a and b puts the caret there; the next key goes in there.
    xtestClick(user_, xid_, int(10 + kCarbonStandInEditTextInset + width("a") + 1), 120 + 11);
    xtestType(user_, "X");
    ASSERT_TRUE(turnUntil([&] { return text(14) == "aXbc"; })) << text(14);
    EXPECT_TRUE(caretAt(width("aX"))) << "after the inserted character";
    EXPECT_TRUE(screenShowsRender());
}

TEST_F(Screen, TheTextViewWrapsAndScrollsByTheWheel) {
    show(widgetsWindow(), formatsMenu());
    TXNObject t = HITextViewGetTXNObject(control(15));
    std::string words;
    for (int i = 0; i < 60; ++i)
        words += "word" + std::to_string(i) + " ";
    // The text is passed as bytes with its length, not as a terminated string.
    ASSERT_EQ(TXNSetData(t, kTXNTextData, words.data(), words.size(), 0, 0), noErr);
    // The view shows three lines, so more than six leave room for the wheel and the page below.
    EXPECT_GT(CarbonStandInTextViewLineCount(control(15)), 6u) << "the words wrap at the view's width";
    EXPECT_TRUE(screenShowsRender());
    // Button 5 is the wheel turned down in X and button 4 turned up; one notch moves three lines.
    xtestClick(user_, xid_, 260, 90, 5); // the wheel towards the user: down the text
    EXPECT_TRUE(turnUntil([&] { return CarbonStandInTextViewTopLine(control(15)) == 3; }));
    xtestClick(user_, xid_, 260, 90, 4);
    EXPECT_TRUE(turnUntil([&] { return CarbonStandInTextViewTopLine(control(15)) == 0; }));
    // A click on the scroll bar below its thumb: a page less a line.
    xtestClick(user_, xid_, 200 + 170 - 7, 70 + 3 * 14 - 2);
    EXPECT_TRUE(turnUntil([&] { return CarbonStandInTextViewTopLine(control(15)) == 2; }));
    EXPECT_TRUE(screenShowsRender());
}

TEST_F(Screen, AFlushedWindowIsOnTheScreenWithoutTheLoopTurning) {
    NibWindow w;
    w.title = "Progress";
    w.bounds = CGRectMake(50, 60, 240, 60);
    NibControl bar = ctl("progress", 1, 20, 20, 200, 12);
    bar.minimum = 0;
    bar.maximum = 100;
    bar.value = 0;
    w.controls = {bar};
    show(w);
    EXPECT_TRUE(screenShowsRender());
    // A job's last step: the bar full, a flush, then a wait that does not turn the loop.
    std::atomic<bool> flushed{false}, seen{false}, looked{false};
    // Looks through its own connection while the main thread stands still, as a person at the
    // screen would.
    std::thread user([&] {
        Display* d = XOpenDisplay(xvfb_->display().c_str());
        while (!flushed)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const Capture c = captureWindow(d, xid_);
        // 190 of the bar's 200 pixels along, so this spot has the accent colour only when the bar
        // is nearly full.
        seen = !c.rgb.empty() && c.at(20 + 190, 20 + 6) == uint32_t(kCarbonStandInRenderAccent);
        // Set after seen, so once the main thread goes on, the answer is in place.
        looked = true;
        XCloseDisplay(d);
    });
    SetControl32BitValue(control(1), 100);
    HIWindowFlush(window_);
    flushed = true;
    // Sleeps and does not call turnUntil: a turn of the loop could paint the window and hide a
    // flush that did nothing.
    while (!looked)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    user.join();
    EXPECT_TRUE(seen.load()) << "the full bar was not on the screen while the program waited";
}

TEST_F(Screen, AnAlertAnswersReturnAndEscapeWithThePointerElsewhere) {
    AlertStdCFStringAlertParamRec p;
    GetStandardAlertDefaultParams(&p, kStdCFStringAlertVersionOne);
    p.cancelText = kAlertDefaultCancelText;
    // Names the button that Escape stands for.
    p.cancelButton = kAlertStdAlertCancelButton;
    for (auto [key, want] : {std::pair<KeySym, SInt16>{XK_Return, kAlertStdAlertOKButton},
                             std::pair<KeySym, SInt16>{XK_Escape, kAlertStdAlertCancelButton}}) {
        CFStringRef message = cfs("Stop the time lapse?"), explanation = cfs("The images taken so far are kept.");
        DialogRef alert = nullptr;
        ASSERT_EQ(CreateStandardAlert(kAlertCautionAlert, message, explanation, &p, &alert), noErr);
        CFRelease(message);
        CFRelease(explanation);
        ModalUser user;
        user.display = user_;
        user.window = [alert] { return GetDialogWindow(alert); };
        // A key that is not 0 makes tick take its keyboard branch, so the clicks list stays empty.
        user.key = key;
        EventLoopTimerRef t = user.start();
        DialogItemIndex item = 0;
        EXPECT_EQ(RunStandardAlert(alert, nullptr, &item), noErr);
        RemoveEventLoopTimer(t);
        EXPECT_TRUE(user.pressed) << "the alert never had the focus on the screen";
        EXPECT_EQ(item, want) << XKeysymToString(key);
    }
}

// Works two windows during one modal loop. step is 0 before the check box is clicked, 1 while its
// value is awaited, and 2 once the modal window's button has been clicked.
struct FloatingUser {
    Display* display = nullptr;
    WindowRef modal = nullptr, floating = nullptr;
    ControlRef check = nullptr, done = nullptr;
    int step = 0;
    double giveUp = 0;

    static void tick(EventLoopTimerRef timer, void* data) {
        auto* u = static_cast<FloatingUser*>(data);
        if (harnessNow() > u->giveUp) {
            QuitAppModalLoopForWindow(u->modal);
            RemoveEventLoopTimer(timer);
            return;
        }
        const Window m = Window(CarbonStandInScreenWindowID(u->modal)),
                     f = Window(CarbonStandInScreenWindowID(u->floating));
        // Both windows must be painted before the first click, so that neither is missed by
        // arriving too early.
        if (!m || !f || !ModalUser::notBlank(captureWindow(u->display, m)) ||
            !ModalUser::notBlank(captureWindow(u->display, f)))
            return;
        auto clickOn = [&](Window x, ControlRef c) {
            const HIRect r = frameOf(c);
            // 8 pixels from the control's left edge at half its height.
            xtestClick(u->display, x, int(r.origin.x + 8), int(r.origin.y + r.size.height / 2));
        };
        if (u->step == 0) {
            clickOn(f, u->check);
            u->step = 1;
        } else if (u->step == 1 && GetControl32BitValue(u->check) == 1) {
            // Comes after the check box has taken its click, so that click was handled while the
            // modal loop was still running. This one ends the loop.
            clickOn(m, u->done);
            u->step = 2;
        }
    }
};

// Here the user data is the modal window itself.
OSStatus quitOnHit(EventHandlerCallRef, EventRef, void* data) {
    QuitAppModalLoopForWindow(static_cast<WindowRef>(data));
    return noErr;
}

TEST_F(Screen, AFloatingWindowTakesClicksWhileAModalLoopRuns) {
    NibWindow panel;
    panel.cls = "floating";
    panel.title = "Fonts";
    panel.bounds = CGRectMake(420, 60, 160, 60);
    NibControl check = ctl("check", 1, 10, 10, 120, 20);
    check.title = "Bold";
    panel.controls = {check};
    NibWindow modal;
    modal.cls = "movable-modal";
    modal.title = "Preferences";
    modal.bounds = CGRectMake(50, 60, 300, 100);
    NibControl ok = ctl("push", 2, 200, 60, 80, 20);
    ok.title = "OK";
    modal.controls = {ok};
    CFDataRef data = NibBuilder().window("P", panel).window("M", modal).copyData();
    ASSERT_EQ(CarbonStandInCreateNibReferenceFromData(data, &nib_), noErr);
    CFRelease(data);
    WindowRef floating = nullptr, m = nullptr;
    CFStringRef p = cfs("P"), mn = cfs("M");
    ASSERT_EQ(CreateWindowFromNib(nib_, p, &floating), noErr);
    ASSERT_EQ(CreateWindowFromNib(nib_, mn, &m), noErr);
    CFRelease(p);
    CFRelease(mn);
    // TearDown then disposes of the modal window; the floating one is disposed of at the end of
    // the test.
    window_ = m;
    ShowWindow(floating);
    ShowWindow(m);
    const ControlID checkID{0x5a51414d, 1}, okID{0x5a51414d, 2};
    FloatingUser user;
    user.display = user_;
    user.modal = m;
    user.floating = floating;
    GetControlByID(floating, &checkID, &user.check);
    GetControlByID(m, &okID, &user.done);
    const EventTypeSpec hit{kEventClassControl, kEventControlHit};
    InstallControlEventHandler(user.done, quitOnHit, 1, &hit, m, nullptr);
    const long beeps = CarbonStandInBeepCount();
    // FloatingUser has no start method, so the deadline must be set before the timer is installed.
    user.giveUp = harnessNow() + 15;
    EventLoopTimerRef t = nullptr;
    InstallEventLoopTimer(GetMainEventLoop(), 0.05, 0.05, FloatingUser::tick, &user, &t);
    RunAppModalLoopForWindow(m);
    RemoveEventLoopTimer(t);
    EXPECT_EQ(user.step, 2) << "the floating window's click did not reach its check box";
    EXPECT_EQ(GetControl32BitValue(user.check), 1);
    // A modal loop beeps when it refuses a click, so an unchanged count means both clicks were let
    // through.
    EXPECT_EQ(CarbonStandInBeepCount(), beeps) << "no click was refused";
    DisposeWindow(floating);
}

// The X windows show the stand-in's cursor: theme cursors from the cursor font, a cursor record as its
// 16 × 16 picture with its hot spot.
TEST_F(Screen, TheCursorIsTheXCursorOfTheWindows) {
    int fixesEvent = 0, fixesError = 0;
    if (!XFixesQueryExtension(user_, &fixesEvent, &fixesError))
        GTEST_SKIP() << "the X server has no XFixes";
    show(controlsWindow());
    int ox = 0, oy = 0;
    ASSERT_TRUE(windowOrigin(user_, xid_, &ox, &oy));
    // XFixes reports the cursor now on display, so the pointer has to be over the window for that
    // to be the window's cursor.
    XTestFakeMotionEvent(user_, -1, ox + 150, oy + 100, CurrentTime);
    XSync(user_, False);
    // The image is allocated by the library, so the pointer returned frees it with XFree when it
    // goes out of scope.
    auto image = [&] {
        XFixesCursorImage* i = XFixesGetCursorImage(user_);
        std::unique_ptr<XFixesCursorImage, int (*)(void*)> owned(i, XFree);
        return owned;
    };
    // The serial number identifies a cursor's picture: another number means another cursor, and
    // the same number later means the same one is back.
    unsigned long arrow = 0, ibeam = 0;
    SetThemeCursor(kThemeArrowCursor);
    ASSERT_TRUE(turnUntil([&] { return image()->cursor_serial != 0 && (arrow = image()->cursor_serial); }));
    SetThemeCursor(kThemeIBeamCursor);
    ASSERT_TRUE(turnUntil([&] { return (ibeam = image()->cursor_serial) != arrow; }));

    // A record: image bits black, mask-only bits white, the rest clear; the hot spot (v 3, h 9).
    showCursorRecord(0x8000, 0xC000, 3, 9);  // (0, 0) black, (1, 0) white
    ASSERT_TRUE(turnUntil([&] {
        auto i = image();
        return i->width == 16 && i->height == 16 && i->xhot == 9 && i->yhot == 3;
    }));
    {
        auto i = image();
        // A pixel comes in an unsigned long, which may be 64 bits wide, so it is masked to its 32
        // bits of alpha, red, green and blue.
        EXPECT_EQ(i->pixels[0] & 0xFFFFFFFFu, 0xFF000000u);
        // The highest bit is the leftmost column. 0xC000 masks columns 0 and 1 while 0x8000 sets
        // the image in column 0 alone, so column 1 is white and column 2 has alpha 0.
        EXPECT_EQ(i->pixels[1] & 0xFFFFFFFFu, 0xFFFFFFFFu);
        EXPECT_EQ(i->pixels[2] >> 24 & 0xFFu, 0u);
        // The picture is 16 wide, so index 16 starts the second row, whose mask is clear.
        EXPECT_EQ(i->pixels[16] >> 24 & 0xFFu, 0u);
    }
    // A theme cursor again is the one made before.
    SetThemeCursor(kThemeIBeamCursor);
    EXPECT_TRUE(turnUntil([&] { return image()->cursor_serial == ibeam; }));
    SetThemeCursor(kThemeArrowCursor);
}

} // namespace
