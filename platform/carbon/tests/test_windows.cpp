/*
 * Checks the window calls by their results and by the events that installed handlers hear:
 * activation order, bounds, sheets, drawers, modal loops, scrolling and focus. Windows come from
 * makeWindow unshown, so a test decides when each appears. The small structs are locals of a test
 * whose address goes to handlers and timers as user data, so the windows and timers have to go
 * before the struct does. Screen bounds and the manual clock outlive a single window, and the
 * tests that change them set them back.
 */
#include "ToolboxFixture.h"

#include <vector>

namespace {

using Windows = Toolbox;

// Shared by several windows of one test, so a single log holds the order of events across them.
struct Recorder {
    std::vector<std::string> log;
};

// Logs "+" and the title for an activation and "-" and the title for the other kind makeWindow
// installs it for. It answers eventNotHandledErr so that the event still goes on to further
// handlers.
OSStatus recordWindow(EventHandlerCallRef, EventRef e, void* data) {
    auto* r = static_cast<Recorder*>(data);
    WindowRef w = nullptr;
    GetEventParameter(e, kEventParamDirectObject, typeWindowRef, nullptr, sizeof(w), nullptr, &w);
    CFStringRef t = nullptr;
    CopyWindowTitleAsCFString(w, &t);
    char name[64] = "";
    CFStringGetCString(t, name, sizeof name, kCFStringEncodingUTF8);
    // The title was copied for the caller, so it is released here once its text is in the buffer.
    CFRelease(t);
    r->log.push_back(std::string(GetEventKind(e) == kEventWindowActivated ? "+" : "-") + name);
    return eventNotHandledErr;
}

// Makes a window that is not shown yet. With a recorder, its activations and deactivations are
// logged from the start; the recorder must outlive the window.
WindowRef makeWindow(WindowClass cls, const char* title, Recorder* r = nullptr, WindowAttributes attrs = 0) {
    WindowRef w = nullptr;
    const Rect b = qdRect(100, 100, 300, 200);
    EXPECT_EQ(CreateNewWindow(cls, attrs, &b, &w), noErr);
    CFStringRef t = cfs(title);
    SetWindowTitleWithCFString(w, t);
    CFRelease(t);
    if (r) {
        const EventTypeSpec types[] = {{kEventClassWindow, kEventWindowActivated},
                                       {kEventClassWindow, kEventWindowDeactivated}};
        InstallWindowEventHandler(w, recordWindow, 2, types, r, nullptr);
    }
    return w;
}

TEST_F(Windows, RefconAndControlReferenceKeepAWholePointer) {
    WindowRef w = makeWindow(kDocumentWindowClass, "w");
    // Needs 63 bits, so a reference kept in a 32-bit field would come back cut.
    const intptr_t big = intptr_t(UINT64_C(0x7ffe123456789abc));
    SetWRefCon(w, big);
    EXPECT_EQ(GetWRefCon(w), big);
    ControlRef c = nullptr;
    const Rect r = qdRect(0, 0, 10, 10);
    ASSERT_EQ(CreateUserPaneControl(w, &r, 0, &c), noErr);
    SetControlReference(c, big);
    EXPECT_EQ(GetControlReference(c), big);
    DisposeWindow(w);
}

TEST_F(Windows, TheFrontDocumentWindowIsActiveAndFloatingWindowsStayInFront) {
    Recorder r;
    WindowRef a = makeWindow(kDocumentWindowClass, "a", &r);
    WindowRef b = makeWindow(kDocumentWindowClass, "b", &r);
    WindowRef f = makeWindow(kFloatingWindowClass, "f", &r);
    ShowWindow(a);
    ShowWindow(f);
    ShowWindow(b); // b was made after a, so it is in front of it
    EXPECT_EQ(FrontNonFloatingWindow(), b);
    EXPECT_EQ(ActiveNonFloatingWindow(), b);
    EXPECT_EQ(FrontWindow(), f);
    // Brings a in front of b but not in front of the floating window, which stays frontmost.
    SelectWindow(a);
    EXPECT_EQ(ActiveNonFloatingWindow(), a);
    EXPECT_EQ(FrontWindow(), f);
    HideWindow(a);
    EXPECT_EQ(ActiveNonFloatingWindow(), b);
    // Showing a gives +a; showing b gives -a, +b; selecting a gives -b, +a; hiding a gives -a, +b.
    // The window losing its state is heard first. The floating window has the same recorder and
    // adds nothing.
    EXPECT_EQ(r.log, (std::vector<std::string>{"+a", "-a", "+b", "-b", "+a", "-a", "+b"}));
    DisposeWindow(b);
    // a is still hidden and f is floating, so no window is left to be active.
    EXPECT_EQ(ActiveNonFloatingWindow(), nullptr);
    DisposeWindow(a);
    DisposeWindow(f);
}

TEST_F(Windows, BoundsTitleBarAndConstrainingToTheScreen) {
    WindowRef w = makeWindow(kDocumentWindowClass, "w");
    Rect s, c;
    GetWindowBounds(w, kWindowStructureRgn, &s);
    GetWindowBounds(w, kWindowContentRgn, &c);
    EXPECT_EQ(c.top - s.top, kCarbonStandInTitleBarHeight);
    // One row is a window position, the options, a screen, and the structure bounds expected
    // afterwards. In the first row 1800 + 300 passes 1920 by 180 and 1100 + 200 passes 1200 by
    // 100, so the window ends at (1620, 1000).
    struct Case {
        Rect start;
        WindowConstrainOptions options;
        Rect screen;
        Rect want; // structure
    } cases[] = {
        // Off the right and bottom: moved in.
        {qdRect(1800, 1100, 300, 200), kWindowConstrainStandardOptions, qdRect(0, 0, 1920, 1200),
         qdRect(1620, 1000, 300, 200)},
        // Off the top left.
        {qdRect(-50, -30, 300, 200), kWindowConstrainStandardOptions, qdRect(0, 0, 1920, 1200),
         qdRect(0, 0, 300, 200)},
        // Partly visible and allowed to be.
        {qdRect(1800, 100, 300, 200), kWindowConstrainAllowPartial, qdRect(0, 0, 1920, 1200),
         qdRect(1800, 100, 300, 200)},
        // Too big: shrunk to the screen.
        {qdRect(10, 10, 900, 700), kWindowConstrainMayResize | kWindowConstrainMoveRegardlessOfFit,
         qdRect(0, 0, 800, 600), qdRect(0, 0, 800, 600)},
        // Too big and not to be moved regardless: stays.
        {qdRect(10, 10, 900, 700), 0, qdRect(0, 0, 800, 600), qdRect(10, 10, 900, 700)},
    };
    for (const auto& k : cases) {
        // The start bounds are set while the screen of the row before still applies; the row's own
        // screen comes after, so the constrain call is what brings the window into it.
        SetWindowBounds(w, kWindowStructureRgn, &k.start);
        CarbonStandInSetScreenBounds(&k.screen);
        Rect out;
        ASSERT_EQ(ConstrainWindowToScreen(w, kWindowStructureRgn, k.options, nullptr, &out), noErr);
        GetWindowBounds(w, kWindowStructureRgn, &s);
        // Compared as vectors of int so that a failure prints the four edges. The window's own
        // bounds are checked, not the rectangle returned in out.
        EXPECT_EQ(std::vector<int>({s.left, s.top, s.right, s.bottom}),
                  std::vector<int>({k.want.left, k.want.top, k.want.right, k.want.bottom}))
            << "start " << k.start.left << "," << k.start.top;
    }
    // Null puts the default screen back, 1920 × 1200 as the next checks show.
    CarbonStandInSetScreenBounds(nullptr);
    Rect avail;
    GetAvailableWindowPositioningBounds(nullptr, &avail);
    EXPECT_EQ(avail.right, 1920);
    EXPECT_EQ(avail.bottom, 1200);
    HISize mn{200, 100}, bad{100, 50};
    EXPECT_EQ(SetWindowResizeLimits(w, &mn, nullptr), noErr);
    // Refused because this maximum of 100 × 50 is smaller than the minimum of 200 × 100 set just
    // before, so the order of the two calls matters.
    EXPECT_EQ(SetWindowResizeLimits(w, nullptr, &bad), paramErr);
    DisposeWindow(w);
}

TEST_F(Windows, ASheetMakesItsParentRefuseClicksUntilHidden) {
    WindowRef parent = makeWindow(kDocumentWindowClass, "p");
    WindowRef sheet = makeWindow(kSheetWindowClass, "s");
    ShowWindow(parent);
    ASSERT_EQ(ShowSheetWindow(sheet, parent), noErr);
    EXPECT_TRUE(IsWindowVisible(sheet));
    // The sheet is up, yet the parent still counts as the active window.
    EXPECT_EQ(ActiveNonFloatingWindow(), parent);
    // The beep count keeps running, so it is compared with its value before the click.
    const long beeps = CarbonStandInBeepCount();
    EXPECT_EQ(CarbonStandInMouseDown(parent, CGPointMake(5, 5), 0, 1), userCanceledErr);
    EXPECT_EQ(CarbonStandInBeepCount(), beeps + 1);
    // The sheet itself takes clicks while its parent refuses them.
    EXPECT_EQ(CarbonStandInMouseDown(sheet, CGPointMake(5, 5), 0, 1), noErr);
    HideSheetWindow(sheet);
    EXPECT_FALSE(IsWindowVisible(sheet));
    EXPECT_EQ(CarbonStandInMouseDown(parent, CGPointMake(5, 5), 0, 1), noErr);
    DisposeWindow(sheet);
    DisposeWindow(parent);
}

// Reads the flag at the time of the event, so a test can change the answer after installing the
// handler. Refusing returns userCanceledErr, which CloseDrawer passes on.
OSStatus refuseClosing(EventHandlerCallRef, EventRef, void* data) {
    return *static_cast<bool*>(data) ? OSStatus(userCanceledErr) : OSStatus(eventNotHandledErr);
}

TEST_F(Windows, ADrawerOpensOnItsEdgeAndAHandlerMayKeepItOpen) {
    WindowRef parent = makeWindow(kDocumentWindowClass, "p");
    WindowRef d = makeWindow(kDrawerWindowClass, "d");
    ASSERT_EQ(SetDrawerParent(d, parent), noErr);
    SetDrawerPreferredEdge(d, kWindowEdgeBottom);
    // With the default edge asked for, the preferred edge set above decides, hence the bottom.
    ASSERT_EQ(OpenDrawer(d, kWindowEdgeDefault, false), noErr);
    EXPECT_EQ(GetDrawerState(d), UInt32(kWindowDrawerOpen));
    EXPECT_EQ(GetDrawerCurrentEdge(d), UInt32(kWindowEdgeBottom));
    Rect p, r;
    GetWindowBounds(parent, kWindowContentRgn, &p);
    GetWindowBounds(d, kWindowContentRgn, &r);
    // The drawer's content starts where the parent's content ends.
    EXPECT_EQ(r.top, p.bottom);
    bool refuse = true;
    const EventTypeSpec closing{kEventClassWindow, kEventWindowDrawerClosing};
    InstallWindowEventHandler(d, refuseClosing, 1, &closing, &refuse, nullptr);
    EXPECT_EQ(CloseDrawer(d, false), userCanceledErr);
    EXPECT_EQ(GetDrawerState(d), UInt32(kWindowDrawerOpen));
    refuse = false;
    // Toggling an open drawer closes it. The handler is still installed but now lets the event
    // pass.
    EXPECT_EQ(ToggleDrawer(d), noErr);
    EXPECT_EQ(GetDrawerState(d), UInt32(kWindowDrawerClosed));
    EXPECT_FALSE(IsWindowVisible(d));
    // The drawer outlives its parent with its parent reference cleared, so it has to be disposed
    // of on its own.
    DisposeWindow(parent);
    EXPECT_EQ(GetDrawerParent(d), nullptr);
    DisposeWindow(d);
}

// What the timer steps leave for the test to check after the loop. The results start as noErr, so
// a step that never ran fails the checks that expect an error; the button click expects noErr, and
// there the count of fires tells that it happened.
struct ModalRun {
    WindowRef modal = nullptr, other = nullptr;
    ControlRef button = nullptr;
    int fires = 0;
    OSStatus wrongQuit = noErr, otherClick = noErr, buttonClick = noErr;
    EventLoopTimerRef timer = nullptr;
};

// Runs when the push button is hit and quits the loop of the modal window, which is how
// RunAppModalLoopForWindow comes to return.
OSStatus quitOnHit(EventHandlerCallRef, EventRef, void* data) {
    auto* m = static_cast<ModalRun*>(data);
    QuitAppModalLoopForWindow(m->modal);
    return noErr;
}

// Does one thing per firing while the modal loop runs, so the test shows that timers keep firing
// in it. The steps depend on the order: the refused quits and the refused click come before the
// click that ends the loop.
void modalStep(EventLoopTimerRef, void* data) {
    auto* m = static_cast<ModalRun*>(data);
    switch (++m->fires) {
    case 1: // neither of these ends the modal loop
        QuitApplicationEventLoop();
        m->wrongQuit = QuitAppModalLoopForWindow(m->other);
        break;
    case 2:
        m->otherClick = CarbonStandInMouseDown(m->other, CGPointMake(10, 10), 0, 1);
        break;
    case 3:
        // (20, 20) lies in the button, which covers 10 to 50 across and 10 to 30 down, so its hit
        // handler runs.
        m->buttonClick = CarbonStandInMouseDown(m->modal, CGPointMake(20, 20), 0, 1);
        break;
    // Further firings would do nothing but still count, so the expected count of 3 means the loop
    // ended with the third.
    default:
        break;
    }
}

TEST_F(Windows, AModalLoopEndsOnlyThroughItsQuitWhileTimersFireAndOtherWindowsRefuseClicks) {
    ModalRun m;
    m.other = makeWindow(kDocumentWindowClass, "other");
    m.modal = makeWindow(kMovableModalWindowClass, "modal");
    ShowWindow(m.other);
    ShowWindow(m.modal);
    const Rect b = qdRect(10, 10, 40, 20);
    ASSERT_EQ(CreatePushButtonControl(m.modal, &b, nullptr, &m.button), noErr);
    const EventTypeSpec hit{kEventClassControl, kEventControlHit};
    InstallControlEventHandler(m.button, quitOnHit, 1, &hit, &m, nullptr);
    // First fires after a millisecond and then every millisecond, which drives modalStep through
    // its cases.
    ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), kEventDurationMillisecond, kEventDurationMillisecond,
                                    modalStep, &m, &m.timer),
              noErr);
    const long beeps = CarbonStandInBeepCount();
    EXPECT_EQ(RunAppModalLoopForWindow(m.modal), noErr);
    RemoveEventLoopTimer(m.timer);
    EXPECT_EQ(m.fires, 3);
    EXPECT_EQ(m.wrongQuit, paramErr);
    EXPECT_EQ(m.otherClick, userCanceledErr);
    EXPECT_EQ(m.buttonClick, noErr);
    // The one beep is for the click on the other window; the click on the button adds none.
    EXPECT_EQ(CarbonStandInBeepCount(), beeps + 1);
    DisposeWindow(m.modal);
    DisposeWindow(m.other);
}

} // namespace

namespace {

// scrolledTo starts at (-1, -1), which no scroll within the image can give, so an untouched value
// is easy to tell.
struct Content {
    HIPoint scrolledTo{-1, -1};
    int moves = 0;
    int deactivations = 0;
    int fires = 0;
};

// Describes a fixed image of 1000 × 400 in a view of 200 × 100, which puts the furthest origin at
// (800, 300). The reported origin stays (0, 0) even after a scroll. The handler is installed for
// two kinds, so what is not a request for info is a scroll and its origin is kept.
OSStatus contentScrollable(EventHandlerCallRef, EventRef e, void* data) {
    auto* c = static_cast<Content*>(data);
    if (GetEventKind(e) == kEventScrollableGetInfo) {
        const HISize image{1000, 400}, view{200, 100}, line{10, 10};
        const HIPoint origin{0, 0};
        SetEventParameter(e, kEventParamImageSize, typeHISize, sizeof(image), &image);
        SetEventParameter(e, kEventParamViewSize, typeHISize, sizeof(view), &view);
        SetEventParameter(e, kEventParamLineSize, typeHISize, sizeof(line), &line);
        SetEventParameter(e, kEventParamOrigin, typeHIPoint, sizeof(origin), &origin);
        return noErr;
    }
    GetEventParameter(e, kEventParamOrigin, typeHIPoint, nullptr, sizeof(HIPoint), nullptr, &c->scrolledTo);
    return noErr;
}

// Tells its two events apart by class alone, which is enough for the kinds it is installed for,
// and lets both go on.
OSStatus countWindowEvents(EventHandlerCallRef, EventRef e, void* data) {
    auto* c = static_cast<Content*>(data);
    if (GetEventClass(e) == kEventClassMouse)
        ++c->moves;
    else
        ++c->deactivations;
    return eventNotHandledErr;
}

void fireOnce(EventLoopTimerRef, void* data) {
    ++static_cast<Content*>(data)->fires;
}

TEST_F(Windows, ScrollViewMouseMovesDeactivationAndTheManualClock) {
    WindowRef w = makeWindow(kDocumentWindowClass, "w");
    ShowWindow(w);
    Content c;
    HIViewRef scroll = nullptr, content = nullptr;
    ASSERT_EQ(HIScrollViewCreate(0, &scroll), noErr);
    const Rect r = qdRect(0, 0, 200, 100);
    // Made without a window, because the pane is to become the scroll view's content further down.
    CreateUserPaneControl(nullptr, &r, 0, &content);
    const EventTypeSpec scrollable[] = {{kEventClassScrollable, kEventScrollableGetInfo},
                                        {kEventClassScrollable, kEventScrollableScrollTo}};
    // Installed before the pane is embedded, so it can answer as soon as the scroll view asks for
    // its sizes.
    InstallControlEventHandler(content, contentScrollable, 2, scrollable, &c, nullptr);
    ASSERT_EQ(HIViewAddSubview(HIViewGetRoot(w), scroll), noErr);
    ASSERT_EQ(HIViewAddSubview(scroll, content), noErr);
    HIPoint got;
    // 5000 is held to 1000 - 200 = 800 and -3 to 0. The call reports the held origin, and the
    // content is told the same one.
    ASSERT_EQ(HIScrollViewScrollTo(scroll, CGPointMake(5000, -3), &got), noErr);
    EXPECT_EQ(got.x, 800);
    EXPECT_EQ(got.y, 0);
    EXPECT_EQ(c.scrolledTo.x, 800);
    const EventTypeSpec types[] = {{kEventClassMouse, kEventMouseMoved},
                                   {kEventClassWindow, kEventWindowDeactivated}};
    InstallWindowEventHandler(w, countWindowEvents, 2, types, &c, nullptr);
    driver_.moveMouse(w, CGPointMake(30, 40));
    HIPoint mouse;
    HIGetMousePosition(kHICoordSpaceWindow, w, &mouse);
    EXPECT_EQ(mouse.x, 30);
    EXPECT_EQ(mouse.y, 40);
    EXPECT_TRUE(IsWindowActive(w));
    driver_.deactivate(w);
    EXPECT_FALSE(IsWindowActive(w));
    EXPECT_FALSE(IsControlActive(HIViewGetRoot(w)));
    EXPECT_EQ(c.moves, 1);
    EXPECT_EQ(c.deactivations, 1);
    // From here time moves when the test advances it, so ten seconds need no real wait.
    simbus_time_set_manual(1);
    EventLoopTimerRef t = nullptr;
    // An interval of 0 makes the timer fire once. After 9.5 seconds it has not fired; the next 0.5
    // reaches the 10.
    InstallEventLoopTimer(GetMainEventLoop(), 10 * kEventDurationSecond, 0, fireOnce, &c, &t);
    driver_.advance(9.5);
    EXPECT_EQ(c.fires, 0);
    driver_.advance(0.5);
    EXPECT_EQ(c.fires, 1);
    RemoveEventLoopTimer(t);
    simbus_time_set_manual(0);
    DisposeWindow(w);
}

TEST_F(Windows, KindFocusWindowGreatestDeviceAndTransitions) {
    WindowRef doc = makeWindow(kDocumentWindowClass, "doc");
    WindowRef other = makeWindow(kDocumentWindowClass, "other");
    WindowRef drawer = makeWindow(kDrawerWindowClass, "drawer");
    EXPECT_EQ(GetWindowKind(doc), kApplicationWindowKind);
    SetWindowKind(other, kDialogWindowKind);
    EXPECT_EQ(GetWindowKind(other), kDialogWindowKind);

    // Without keys the focus is the active window; the window a key went to takes it while it shows.
    EXPECT_EQ(GetUserFocusWindow(), nullptr);
    ShowWindow(other);
    ShowWindow(doc);
    // other was made later and lies in front, so showing doc alone would not put it first.
    SelectWindow(doc);
    EXPECT_EQ(GetUserFocusWindow(), doc);
    SetDrawerParent(drawer, doc);
    OpenDrawer(drawer, kWindowEdgeRight, false);
    // The key gives the drawer the focus. Closing the drawer hides it, and the focus falls back to
    // the active window.
    driver_.key(drawer, 'a');
    EXPECT_EQ(GetUserFocusWindow(), drawer);
    CloseDrawer(drawer, false);
    EXPECT_EQ(GetUserFocusWindow(), doc);
    // A focus set by hand holds although other is not active; kUserFocusAuto gives the choice back
    // to the rule above.
    EXPECT_EQ(SetUserFocusWindow(other), noErr);
    EXPECT_EQ(GetUserFocusWindow(), other);
    EXPECT_EQ(SetUserFocusWindow(kUserFocusAuto), noErr);
    EXPECT_EQ(GetUserFocusWindow(), doc);
    // Gives other the focus by a key, so that disposing of it shows the focus does not stay with a
    // window that is gone.
    driver_.key(other, 'b');
    DisposeWindow(other);
    EXPECT_EQ(GetUserFocusWindow(), doc);

    const Rect screen = qdRect(0, 0, 1280, 800);
    CarbonStandInSetScreenBounds(&screen);
    GDHandle device = nullptr;
    Rect deviceRect{};
    ASSERT_EQ(GetWindowGreatestAreaDevice(doc, kWindowStructureRgn, &device, &deviceRect), noErr);
    EXPECT_NE(device, nullptr);
    EXPECT_EQ(deviceRect.right, 1280);
    Rect available{};
    // Asks by the device just returned, so this also shows the handle is usable in other calls.
    GetAvailableWindowPositioningBounds(device, &available);
    EXPECT_EQ(available.bottom, 800);
    CarbonStandInSetScreenBounds(nullptr);

    // A slide move lands at once on the structure bounds given.
    const Rect to = qdRect(40, 60, 300, 222);
    EXPECT_EQ(TransitionWindow(doc, kWindowSlideTransitionEffect, kWindowMoveTransitionAction, &to), noErr);
    Rect now{};
    GetWindowBounds(doc, kWindowStructureRgn, &now);
    EXPECT_EQ(now.left, 40);
    EXPECT_EQ(now.top, 60);
    // Left 40 plus width 300.
    EXPECT_EQ(now.right, 340);
    // A move needs its target bounds, so null is refused; hiding needs none and takes null.
    EXPECT_EQ(TransitionWindow(doc, kWindowSlideTransitionEffect, kWindowMoveTransitionAction, nullptr), paramErr);
    EXPECT_EQ(TransitionWindow(doc, kWindowFadeTransitionEffect, kWindowHideTransitionAction, nullptr), noErr);
    EXPECT_FALSE(IsWindowVisible(doc));
    DisposeWindow(drawer);
    DisposeWindow(doc);
}

} // namespace
