// What a scrolling image pane and its drag feedback rely on: the scroll view's navigation and bars, layout
// bindings, subviews clipped to their superviews, the classic pointer loop (StillDown over the pointer
// script), port coordinates, a context on a window's port and the overlay window class.

#include "ToolboxFixture.h"
#include "platform/carbon/Appearance.h"
#include "platform/carbon/Events.h"
#include "platform/carbon/QuickDraw.h"
#include "platform/carbon/Rendering.h"
#include "platform/quartz/QuartzStandIn.h"

#include <vector>

namespace {

using Feedback = Toolbox;

// State shared by a test and its handler through the handler's data pointer, so it must live as
// long as the handler can be called. The test sets the image size directly and reads back the
// origin the scroll view last sent.
struct ScrolledContent {
    HISize image{1000, 400};
    HIPoint origin{0, 0};
};

// The content's side of the scrollable protocol: a fixed image size, its view size its own frame's.
OSStatus feedbackContentScrollable(EventHandlerCallRef, EventRef e, void* data) {
    auto* c = static_cast<ScrolledContent*>(data);
    ControlRef self = nullptr;
    GetEventParameter(e, kEventParamDirectObject, typeControlRef, nullptr, sizeof(self), nullptr, &self);
    // A request for information is answered by writing four parameters into the event. The view
    // size is read from the current bounds, so a resize shows up in the next answer without the
    // test doing anything.
    if (GetEventKind(e) == kEventScrollableGetInfo) {
        HIRect b{};
        HIViewGetBounds(self, &b);
        const HISize line{10, 10};
        SetEventParameter(e, kEventParamImageSize, typeHISize, sizeof(c->image), &c->image);
        SetEventParameter(e, kEventParamViewSize, typeHISize, sizeof(b.size), &b.size);
        SetEventParameter(e, kEventParamLineSize, typeHISize, sizeof(line), &line);
        SetEventParameter(e, kEventParamOrigin, typeHIPoint, sizeof(c->origin), &c->origin);
        return noErr;
    }
    // The only other kind installed is the scroll request. The origin is stored as it comes,
    // without limiting it, so a value outside the image would show up in the test instead of being
    // hidden here.
    GetEventParameter(e, kEventParamOrigin, typeHIPoint, nullptr, sizeof(HIPoint), nullptr, &c->origin);
    return noErr;
}

// Uses EXPECT because a fatal assertion cannot stand in a function that returns a value; on
// failure the caller gets whatever the creation left in the variable, null at the start.
WindowRef feedbackWindow(WindowClass cls, int left, int top, int width, int height, WindowAttributes attributes = 0) {
    WindowRef w = nullptr;
    const Rect b = qdRect(left, top, width, height);
    EXPECT_EQ(CreateNewWindow(cls, attributes, &b, &w), noErr);
    return w;
}

TEST_F(Feedback, AScrollViewNavigatesToItsEndsAndHidesTheBarsItDoesNotNeed) {
    WindowRef w = feedbackWindow(kDocumentWindowClass, 100, 100, 300, 200);
    ShowWindow(w);
    HIViewRef scroll = nullptr, content = nullptr;
    ASSERT_EQ(HIScrollViewCreate(kHIScrollViewOptionsVertScroll | kHIScrollViewOptionsHorizScroll, &scroll), noErr);
    const HIRect frame = CGRectMake(0, 0, 200, 100);
    HIViewSetFrame(scroll, &frame);
    const Rect r = qdRect(0, 0, 200, 100);
    CreateUserPaneControl(nullptr, &r, 0, &content);
    ScrolledContent c;
    const EventTypeSpec scrollable[] = {{kEventClassScrollable, kEventScrollableGetInfo},
                                        {kEventClassScrollable, kEventScrollableScrollTo}};
    InstallControlEventHandler(content, feedbackContentScrollable, 2, scrollable, &c, nullptr);
    HIViewAddSubview(HIViewGetRoot(w), scroll);
    HIViewAddSubview(scroll, content);

    // The steps build on one another. A 200 by 100 view on a 1000 by 400 image can go as far as
    // 1000 - 200 = 800 and 400 - 100 = 300; a page left is then one view width, 800 - 200 = 600.
    struct Step {
        HIScrollViewAction action;
        HIPoint origin;
    } steps[] = {{kHIScrollViewScrollToRight | kHIScrollViewScrollToBottom, {800, 300}},
                 {kHIScrollViewPageLeft, {600, 300}},
                 {kHIScrollViewScrollToTop | kHIScrollViewScrollToLeft, {0, 0}},
                 {kHIScrollViewPageUp, {0, 0}}, // kept within the image
                 {kHIScrollViewPageDown, {0, 100}}};
    for (const Step& s : steps) {
        ASSERT_EQ(HIScrollViewNavigate(scroll, s.action), noErr);
        EXPECT_EQ(c.origin.x, s.origin.x) << s.action;
        EXPECT_EQ(c.origin.y, s.origin.y) << s.action;
    }
    // The content is an ordinary pane, so navigating it is refused although it answers the
    // scrollable events.
    EXPECT_EQ(HIScrollViewNavigate(content, kHIScrollViewScrollToTop), paramErr);

    // The bars show while the image is larger than the view along them, or always without auto-hide.
    c.image = CGSizeMake(150, 400);
    CarbonStandInScrollViewState st{};
    ASSERT_EQ(HIScrollViewSetScrollBarAutoHide(scroll, true), noErr);
    EXPECT_TRUE(HIScrollViewGetScrollBarAutoHide(scroll));
    // The image size was changed without telling the scroll view. An action with no direction
    // makes no scroll request of its own, and the state read next must hold the new size.
    HIScrollViewNavigate(scroll, 0);
    ASSERT_EQ(CarbonStandInGetScrollViewState(scroll, &st), noErr);
    EXPECT_EQ(st.imageSize.width, 150);
    EXPECT_EQ(st.viewSize.width, 200);
    // Across, 150 fits in 200 and the bar goes; down, 400 does not fit in 100 and the bar stays.
    EXPECT_FALSE(st.horizontalBarShown);
    EXPECT_TRUE(st.verticalBarShown);
    HIScrollViewSetScrollBarAutoHide(scroll, false);
    CarbonStandInGetScrollViewState(scroll, &st);
    EXPECT_TRUE(st.horizontalBarShown);

    // Resized, the scroll view resizes its content, which answers the new view size.
    const HIRect bigger = CGRectMake(0, 0, 260, 150);
    // The content is expected to get the full 260 by 150 although both bars are shown, so the bars
    // take nothing off the view size.
    HIViewSetFrame(scroll, &bigger);
    HIRect f{};
    HIViewGetFrame(content, &f);
    EXPECT_EQ(f.size.width, 260);
    EXPECT_EQ(f.size.height, 150);
    CarbonStandInGetScrollViewState(scroll, &st);
    EXPECT_EQ(st.viewSize.height, 150);
    DisposeWindow(w);
}

TEST_F(Feedback, BoundSidesFollowTheirSuperviewAndFreeOnesKeepTheViewsSize) {
    WindowRef w = feedbackWindow(kDocumentWindowClass, 100, 100, 300, 200);
    struct Case {
        UInt16 left, right;
        // The view's right side starts at 120. With only the right bound it moves to 160 and the
        // width of 100 puts the left at 60; with both sides bound to their own edges the width
        // takes up the 40. Binding both to the same edge moves or holds the view as a whole.
        HIRect after;  // of a view at (20, 30, 100, 50) when the window grows by 40 × 10
    } cases[] = {{kHILayoutBindNone, kHILayoutBindNone, {{20, 30}, {100, 50}}},
                 {kHILayoutBindLeft, kHILayoutBindRight, {{20, 30}, {140, 50}}},
                 {kHILayoutBindNone, kHILayoutBindRight, {{60, 30}, {100, 50}}},
                 {kHILayoutBindRight, kHILayoutBindRight, {{60, 30}, {100, 50}}},
                 {kHILayoutBindLeft, kHILayoutBindLeft, {{20, 30}, {100, 50}}}};
    for (const Case& c : cases) {
        // Undoes the growth of the previous case before the new view exists, so that the shrinking
        // cannot move it.
        SizeWindow(w, 300, 200, false);
        ControlRef v = nullptr;
        const Rect r = qdRect(20, 30, 100, 50);
        CreateUserPaneControl(w, &r, 0, &v);
        HILayoutInfo info{kHILayoutInfoVersionZero, {}};
        // The current layout is read first and only the bindings are changed, so the other fields
        // go back as they were. The version must be filled in before the call, since a wrong one
        // is refused.
        ASSERT_EQ(HIViewGetLayoutInfo(v, &info), noErr);
        info.binding.left.kind = c.left;
        info.binding.right.kind = c.right;
        info.binding.bottom.kind = kHILayoutBindBottom; // the height follows: top free, bottom bound
        info.binding.top.kind = kHILayoutBindTop;
        ASSERT_EQ(HIViewSetLayoutInfo(v, &info), noErr);
        HILayoutInfo back{kHILayoutInfoVersionZero, {}};
        HIViewGetLayoutInfo(v, &back);
        EXPECT_EQ(back.binding.right.kind, c.right);
        SizeWindow(w, 340, 210, false);
        HIRect f{};
        HIViewGetFrame(v, &f);
        EXPECT_EQ(f.origin.x, c.after.origin.x) << c.left << "/" << c.right;
        EXPECT_EQ(f.size.width, c.after.size.width) << c.left << "/" << c.right;
        // The bottom side goes from 80 to 90 while the top stays at 30, whatever the horizontal
        // bindings are.
        EXPECT_EQ(f.size.height, 60) << c.left << "/" << c.right;
        DisposeControl(v);
    }
    HILayoutInfo wrong{1, {}};
    ControlRef root = HIViewGetRoot(w);
    EXPECT_EQ(HIViewGetLayoutInfo(root, &wrong), paramErr);
    EXPECT_EQ(HIViewSetLayoutInfo(root, &wrong), paramErr);
    DisposeWindow(w);
}

TEST_F(Feedback, ASubviewIsDrawnOnlyWithinItsSuperviews) {
    WindowRef w = feedbackWindow(kDocumentWindowClass, 100, 100, 300, 200);
    ControlRef outer = nullptr, inner = nullptr;
    const Rect r = qdRect(50, 40, 100, 80);
    CreateUserPaneControl(w, &r, kControlSupportsEmbedding, &outer);
    const Rect big = qdRect(0, 0, 0, 0);
    CreateUserPaneControl(nullptr, &big, 0, &inner);
    // Replaces the empty rectangle the pane was created with. The negative origin makes it stick
    // out at the left and top too, so the clip is tested on four sides.
    const HIRect f = CGRectMake(-20, -20, 400, 300); // far beyond its superview
    HIViewSetFrame(inner, &f);
    HIViewAddSubview(outer, inner);
    const EventTypeSpec draw[] = {{kEventClassControl, kEventControlDraw}};
    auto paintRed = [](EventHandlerCallRef, EventRef e, void*) -> OSStatus {
        CGContextRef c = nullptr;
        GetEventParameter(e, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof(c), nullptr, &c);
        CGContextSetRGBFillColor(c, 1, 0, 0, 1);
        // The fill ignores the view's bounds on purpose: where the red ends is then decided by the
        // clip alone.
        CGContextFillRect(c, CGRectMake(-1000, -1000, 3000, 3000));
        return noErr;
    };
    InstallControlEventHandler(inner, paintRed, 1, draw, nullptr, nullptr);
    const carbon::testing::Pixels p = driver_.renderPixels(w);
    // The superview covers columns 50 to 149 and rows 40 to 119, so these are its first and last
    // pixels; the four points below lie one pixel outside each side.
    EXPECT_EQ(p.at(50, 40), 0xFFFF0000u);
    EXPECT_EQ(p.at(149, 119), 0xFFFF0000u);
    for (HIPoint out : {HIPoint{49, 60}, HIPoint{150, 60}, HIPoint{80, 39}, HIPoint{80, 120}})
        EXPECT_EQ(p.at(out.x, out.y), 0xFF000000u | kCarbonStandInRenderBackground) << out.x << "," << out.y;
    DisposeWindow(w);
}

// What the tracking loop saw: the entries at one index of the two vectors belong to the same
// round.
struct PointerLoop {
    std::vector<HIPoint> global;
    std::vector<bool> down;
};

// A pane's track in the classic form: read the button, then where the mouse is, until the button is up.
OSStatus trackWithStillDown(EventHandlerCallRef, EventRef e, void* data) {
    auto* loop = static_cast<PointerLoop*>(data);
    // Claims part 1 wherever the press lands. Part 0 would mean that nothing was hit, and no
    // tracking would follow.
    if (GetEventKind(e) == kEventControlHitTest) {
        const ControlPartCode part = 1;
        SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof(part), &part);
        return noErr;
    }
    // StillDown moves the pointer script on, so it has to come before the mouse is read; the other
    // way round the positions would lag one step behind. The round that finds the button up is
    // recorded too, which gives the place of the release.
    for (bool down = true; down;) {
        down = StillDown();
        Point g{};
        GetGlobalMouse(&g);
        loop->global.push_back(CGPointMake(g.h, g.v));
        loop->down.push_back(down);
    }
    // Part 0 as the result says that the tracking ended on no part.
    const ControlPartCode none = 0;
    SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof(none), &none);
    return noErr;
}

TEST_F(Feedback, StillDownWalksThePointerScriptAndTheGlobalMouseFollows) {
    WindowRef w = feedbackWindow(kDocumentWindowClass, 100, 50, 300, 200);
    ShowWindow(w);
    ControlRef pane = nullptr;
    const Rect r = qdRect(10, 10, 200, 150);
    CreateUserPaneControl(w, &r, 0, &pane);
    PointerLoop loop;
    const EventTypeSpec track[] = {{kEventClassControl, kEventControlHitTest}, {kEventClassControl, kEventControlTrack}};
    InstallControlEventHandler(pane, trackWithStillDown, 2, track, &loop, nullptr);
    // The window's content starts at (100, 50), so the script's points become (130, 75) and (160,
    // 90). The press at (20, 20) is not among the recorded rounds, and the last point is where the
    // button goes up.
    ASSERT_TRUE(driver_.mouseDown(w, CGPointMake(20, 20), {CGPointMake(30, 25), CGPointMake(60, 40)}));
    ASSERT_EQ(loop.global.size(), 2u);
    EXPECT_EQ(loop.global[0].x, 130);
    EXPECT_EQ(loop.global[0].y, 75);
    EXPECT_TRUE(loop.down[0]);
    EXPECT_EQ(loop.global[1].x, 160);
    EXPECT_EQ(loop.global[1].y, 90);
    EXPECT_FALSE(loop.down[1]);
    // A press without a script is released where it was pressed; outside tracking the button is up.
    loop = {};
    driver_.mouseDown(w, CGPointMake(40, 30));
    ASSERT_EQ(loop.global.size(), 1u);
    EXPECT_EQ(loop.global[0].x, 140);
    EXPECT_FALSE(loop.down[0]);
    EXPECT_FALSE(StillDown());

    SetPortWindowPort(w);
    // A Point holds the vertical coordinate first: this is h 130, v 75, which is (30, 25) in the
    // window.
    Point p{75, 130};
    GlobalToLocal(&p);
    EXPECT_EQ(p.h, 30);
    EXPECT_EQ(p.v, 25);
    LocalToGlobal(&p);
    EXPECT_EQ(p.h, 130);
    EXPECT_EQ(p.v, 75);
    // The current port is shared state, and clearing it also keeps it from pointing to the window
    // disposed below.
    SetPort(nullptr);
    GlobalToLocal(&p); // no port: unchanged
    EXPECT_EQ(p.h, 130);
    DisposeWindow(w);
}

TEST_F(Feedback, AContextOnAWindowsPortDrawsOverWhatItShowsAndItsFlushPutsItOnTheScreen) {
    WindowRef w = feedbackWindow(kDocumentWindowClass, 100, 100, 60, 40);
    ShowWindow(w);
    CGrafPtr port = GetWindowPort(w);
    EXPECT_EQ(CarbonStandInCopyWindowPortImage(w), nullptr);
    CGContextRef c = nullptr;
    ASSERT_EQ(QDBeginCGContext(port, &c), noErr);
    CGContextRef second = nullptr;
    // A port has one open context at a time; the refused call must not disturb the first, which
    // goes on drawing below.
    EXPECT_EQ(QDBeginCGContext(port, &second), paramErr);
    // y up from the bottom-left corner, as on the platform.
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    // In a window 40 high, the bottom five rows are 35 to 39 when counted from the top, as the
    // pixel reads below count them.
    CGContextFillRect(c, CGRectMake(0, 0, 10, 5));
    // Only the difference is checked, because showing the window may already have flushed it.
    const long flushes = CarbonStandInWindowFlushCount(w);
    CGContextFlush(c);
    EXPECT_EQ(CarbonStandInWindowFlushCount(w), flushes + 1);
    CGContextRef wrong = nullptr;
    // Ending needs the context that was begun. The refusal leaves that one open, so the proper
    // call after it still succeeds and sets the variable to null.
    EXPECT_EQ(QDEndCGContext(port, &wrong), paramErr);
    ASSERT_EQ(QDEndCGContext(port, &c), noErr);
    EXPECT_EQ(c, nullptr);
    // The copy belongs to the caller and is released below.
    CGContextRef shown = CarbonStandInCopyWindowPortImage(w);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(QuartzStandInGetPixel(shown, 0, 39), 0xFF0000FFu);
    EXPECT_EQ(QuartzStandInGetPixel(shown, 9, 35), 0xFF0000FFu);
    EXPECT_EQ(QuartzStandInGetPixel(shown, 9, 34), 0xFF000000u | kCarbonStandInRenderBackground);
    EXPECT_EQ(QuartzStandInGetPixel(shown, 10, 39), 0xFF000000u | kCarbonStandInRenderBackground);
    CGContextRelease(shown);
    DisposeWindow(w);
}

TEST_F(Feedback, AnOverlayShowsOnlyItsDrawingTakesNoClicksAndHidesWhileTheApplicationIsBehind) {
    WindowRef doc = feedbackWindow(kDocumentWindowClass, 100, 100, 300, 200);
    ShowWindow(doc);
    ControlRef button = nullptr;
    const Rect br = qdRect(20, 20, 80, 30);
    CFStringRef title = cfs("Go");
    CreatePushButtonControl(doc, &br, title, &button);
    CFRelease(title);
    const ControlID id{carbon::testing::kDefaultSignature, 7};
    SetControlID(button, &id);
    // The handler gets the address of this counter, so it has to outlive the button; the window is
    // disposed before the test returns.
    int hits = 0;
    const EventTypeSpec hit[] = {{kEventClassControl, kEventControlHit}};
    auto countHit = [](EventHandlerCallRef, EventRef, void* data) -> OSStatus {
        ++*static_cast<int*>(data);
        return noErr;
    };
    InstallControlEventHandler(button, countHit, 1, hit, &hits, nullptr);

    WindowRef overlay =
        feedbackWindow(kOverlayWindowClass, 110, 110, 100, 60, kWindowIgnoreClicksAttribute | kWindowHideOnSuspendAttribute);
    ShowWindow(overlay);
    // The overlay is in front but does not take activation from the document window.
    EXPECT_TRUE(IsWindowActive(doc));
    EXPECT_EQ(FrontWindow(), overlay);
    // Nothing drawn yet: clear all over.
    CGContextRef r = CarbonStandInRenderWindow(overlay);
    // Zero includes the alpha, so the empty overlay is transparent and not filled with the
    // background the other windows show.
    EXPECT_EQ(QuartzStandInGetPixel(r, 50, 30), 0u);
    CGContextRelease(r);
    CGContextRef c = nullptr;
    ASSERT_EQ(QDBeginCGContext(GetWindowPort(overlay), &c), noErr);
    CGContextSetRGBFillColor(c, 1, 0, 0, 0.5);
    CGContextFillRect(c, CGRectMake(0, 50, 20, 10)); // the top-left corner, y up
    QDEndCGContext(GetWindowPort(overlay), &c);
    r = CarbonStandInRenderWindow(overlay);
    // An alpha of 0.5 is 127.5 of 255 and is stored as 0x80. Red reads as the full 0xFF, so the
    // colour is not multiplied by the alpha here.
    EXPECT_EQ(QuartzStandInGetPixel(r, 5, 5) >> 24, 0x80u);
    EXPECT_EQ((QuartzStandInGetPixel(r, 5, 5) >> 16) & 0xFF, 0xFFu);
    EXPECT_EQ(QuartzStandInGetPixel(r, 50, 30), 0u);
    CGContextRelease(r);

    // The click at the button's place lands on the button beneath.
    EXPECT_EQ(CarbonStandInMouseDown(overlay, CGPointMake(20, 15), 0, 1), noErr);
    driver_.runUntilIdle();
    EXPECT_EQ(hits, 1);
    // This point is (105, 65) in the document window, beyond the button's right and bottom sides,
    // so the count stays at one.
    EXPECT_EQ(CarbonStandInMouseDown(overlay, CGPointMake(95, 55), 0, 1), noErr); // over the window's empty part
    EXPECT_EQ(hits, 1);

    // Only the overlay was created with the hide-on-suspend attribute, so the document window
    // stays visible.
    CarbonStandInSetApplicationActive(false);
    EXPECT_FALSE(IsWindowVisible(overlay));
    EXPECT_TRUE(IsWindowVisible(doc));
    CarbonStandInSetApplicationActive(true);
    EXPECT_TRUE(IsWindowVisible(overlay));
    // Hidden by its owner while behind, it stays hidden.
    CarbonStandInSetApplicationActive(false);
    // The overlay is already out of sight here, yet the call must still count: it cancels the
    // showing that activation would otherwise bring.
    HideWindow(overlay);
    CarbonStandInSetApplicationActive(true);
    EXPECT_FALSE(IsWindowVisible(overlay));
    DisposeWindow(overlay);
    DisposeWindow(doc);
}

} // namespace
