// The measurement graphics in the view: the redraw of a changed selection before its drag, moves and
// copies, creation, the band, keys, the context menu and the length entry.

#include "ViewFixture.h"

#include "capture/framework/windows/CResizeWindow.h"
#include "platform/carbon/QuickDraw.h"

#include <cmath>
#include <limits>

namespace {

using namespace view_test;

// Drives the measurement graphics through the view with presses, keys, context clicks and direct
// calls, then reads the result from the list: how many graphics there are, which are selected and
// where they start and end. A and B are bars and L is a line, placed so that a point or a band can
// pick them apart. New graphics and copies are appended, so with these three present the next one
// has index 3. The raw pointers a_, b_ and l_ may be read only while their graphics are in the
// list.
class Graphics : public ImageViewTest {
protected:
    // A 400 × 300 image at zoom 1 (the pane at (100, 100) of the window) showing bars A and B and line L.
    void SetUp() override {
        ImageViewTest::SetUp();
        image(400, 300);
        view_->SetShowGraphics(list_.get());
        list_->AddGraphic(a_ = new CGraphic_ScaleHor(CGPointMake(50, 50), CGPointMake(150, 70)));
        list_->AddGraphic(b_ = new CGraphic_ScaleHor(CGPointMake(50, 150), CGPointMake(100, 170)));
        list_->AddGraphic(l_ = new CGraphic_Line(CGPointMake(200, 50), CGPointMake(300, 50)));
    }
    // Builds a key-down event that carries just the character code; the caller owns it and
    // releases it.
    static EventRef keyEvent(char c) {
        EventRef e = nullptr;
        CreateEvent(nullptr, kEventClassKeyboard, kEventRawKeyDown, 0, 0, &e);
        SetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, 1, &c);
        return e;
    }
    // Hands the event straight to the view, so the result is the view's own answer, independent of
    // keyboard focus.
    OSStatus key(char c) {
        EventRef e = keyEvent(c);
        const OSStatus s = view_->HandleKey(e);
        ReleaseEvent(e);
        return s;
    }
    // A contextual click at a pane point answered with item (0: dismissed; -1: no menu expected).
    void contextClick(CGPoint at, SInt32 item) {
        // An answer is queued only when a menu is expected to take it.
        if (item >= 0)
            driver_.answerNext("context-menu", item);
        view_->HandleContextMenu(toGlobal(at), at);
    }
    CGraphic* a_ = nullptr;
    CGraphic* b_ = nullptr;
    CGraphic* l_ = nullptr;
};

// Mid-drag, on the first pointer reading: the window's port already shows the new selection's handles, the
// drag draws on an overlay, and the port keeps what it showed.
TEST_F(Graphics, AClickThatChangesTheSelectionRedrawsBeforeItsDragAndTheDragDrawsOnTheOverlay) {
    // The pointer source is a plain function pointer, so its lambda cannot capture; everything it
    // needs or finds travels through this struct.
    struct Seen {
        WindowRef window;
        int asked = 0;
        bool portDrawn = false, overlay = false;
        uint32_t oldHandle = 0, newHandleInPort = 0, newHandleOnOverlay = 0;
        Rect overlayBounds{};
    } seen{window_};
    // A's top-left handle before (50, 50) and after (70, 50) the move, window pixels just inside the square.
    const HIPoint oldHandle = toWindow(CGPointMake(48, 48)), newHandle = toWindow(CGPointMake(68, 48));
    // No port image exists before the press, so whatever the first reading finds was drawn by the
    // press itself.
    EXPECT_EQ(CarbonStandInCopyWindowPortImage(window_), nullptr);
    CarbonStandInSetPointerSource(
        [](WindowRef, HIPoint* p, Boolean* released, void* data) -> Boolean {
            auto* s = static_cast<Seen*>(data);
            *p = CGPointMake(200 + 20, 160);  // 20 right of the press
            *released = ++s->asked > 1;
            // The first reading comes before the drag has followed any movement, so A's handle
            // must still be at its old place, (148, 148) of the window.
            if (s->asked == 1) {
                if (CGContextRef port = CarbonStandInCopyWindowPortImage(s->window)) {
                    s->portDrawn = true;
                    s->oldHandle = QuartzStandInGetPixel(port, 148, 148);
                    CGContextRelease(port);
                }
            } else if (WindowRef front = FrontWindow(); front && front != s->window) {
                WindowClass cls = 0;
                GetWindowClass(front, &cls);
                s->overlay = cls == kOverlayWindowClass;
                GetWindowBounds(front, kWindowContentRgn, &s->overlayBounds);
                CGContextRef port = CarbonStandInCopyWindowPortImage(s->window);
                CGContextRef over = CarbonStandInCopyWindowPortImage(front);
                if (port && over) {
                    s->newHandleInPort = QuartzStandInGetPixel(port, 168, 148);
                    // The overlay is addressed from its own corner: window pixel (168, 148) is
                    // (268, 248) on the screen, less the overlay's left and top. With a left edge
                    // at 200, that is column 68.
                    s->newHandleOnOverlay = QuartzStandInGetPixel(over, size_t(268 - s->overlayBounds.left),
                                                                  size_t(248 - s->overlayBounds.top));
                }
                if (port)
                    CGContextRelease(port);
                if (over)
                    CGContextRelease(over);
            }
            return true;
        },
        &seen);
    // Ties the pixel numbers written out in the callback to the fixture's geometry; if the pane
    // moved, these would stop the test before it compared the wrong pixels.
    ASSERT_EQ(oldHandle.x, 148);
    ASSERT_EQ(newHandle.x, 168);
    press(CGPointMake(100, 60));
    // The source points at the local struct, so it is taken out once the press is over.
    CarbonStandInSetPointerSource(nullptr, nullptr);
    ASSERT_TRUE(seen.portDrawn);
    EXPECT_NE(seen.oldHandle & 0xFFFFFF, 0xFFFFFFu) << std::hex << seen.oldHandle;
    EXPECT_TRUE(seen.overlay);
    // White at the new place in the port, yet drawn on the overlay: the moving graphic does not
    // touch the window until the drag ends.
    EXPECT_EQ(seen.newHandleInPort & 0xFFFFFF, 0xFFFFFFu) << std::hex << seen.newHandleInPort;
    EXPECT_NE(seen.newHandleOnOverlay >> 24, 0u) << std::hex << seen.newHandleOnOverlay;
    EXPECT_TRUE(a_->selected);
    EXPECT_EQ(a_->start.x, 70);
    EXPECT_EQ(a_->start.y, 50);
    EXPECT_EQ(list_->GetNumGraphics(), 3u);
}

// The drag from (100, 60) to (120, 70) offsets the copies by (20, 10), so A's copy starts at (70,
// 60) and L's at x = 220. It passes through two points but makes one set of copies, 3 + 2 = 5.
TEST_F(Graphics, OptionDragMovesCopiesAndAnOptionClickCopiesNothing) {
    list_->SelectByPoint(0, CGPointMake(100, 60), 1, nullptr);
    // The first argument 1 adds L to the selection, where 0 above began a new one.
    list_->SelectByPoint(1, CGPointMake(250, 50), 1, nullptr);
    ASSERT_EQ(list_->GetSelectedCount(), 2u);
    hold(kKeyOption);
    press(CGPointMake(100, 60));  // an option-click
    EXPECT_EQ(list_->GetNumGraphics(), 3u);
    press(CGPointMake(100, 60), {{110, 65}, {120, 70}});
    ASSERT_EQ(list_->GetNumGraphics(), 5u);
    EXPECT_EQ(a_->start.x, 50);  // the originals stay behind, no longer selected
    EXPECT_EQ(l_->start.x, 200);
    EXPECT_FALSE(a_->selected || l_->selected);
    CGraphic* copyA = list_->GetGraphic(3);
    CGraphic* copyL = list_->GetGraphic(4);
    EXPECT_TRUE(copyA->selected && copyL->selected);
    EXPECT_EQ(copyA->start.x, 70);
    EXPECT_EQ(copyA->start.y, 60);
    EXPECT_EQ(copyL->start.x, 220);
    // Without Option the selection itself moves.
    hold(kKeyOption, false);
    // The point is the middle of A's copy, which spans (70, 60)-(170, 80).
    press(CGPointMake(120, 70), {{125, 70}});
    EXPECT_EQ(list_->GetNumGraphics(), 5u);
    EXPECT_EQ(copyA->start.x, 75);
}

TEST_F(Graphics, DraggingAHandleResizesTheOneSelectedGraphic) {
    list_->SelectByPoint(0, CGPointMake(100, 60), 1, nullptr);
    // The press is on A's bottom-right corner, so the end follows the pointer while the start
    // stays.
    press(CGPointMake(150, 70), {{180, 90}});
    EXPECT_EQ(a_->start.x, 50);
    EXPECT_EQ(a_->end.x, 180);
    EXPECT_EQ(list_->GetNumGraphics(), 3u);
}

TEST_F(Graphics, ADragOnNothingMakesTheToolsGraphicOrABand) {
    // Starts from an empty list, so that the counts and indexes below cover only what the drags
    // make.
    list_->RemoveAll();
    view_->SetZoom(2);  // the pane 800 × 600 at (0, 0)
    view_->graphTool = 3;
    // Zoom 2 halves pane coordinates on the way to the image: (100, 40) becomes (50, 20) and (300,
    // 40) becomes (150, 20).
    press(CGPointMake(100, 40), {{200, 40}, {300, 40}});
    ASSERT_EQ(list_->GetNumGraphics(), 1u);
    CGraphic* bar = list_->GetGraphic(0);
    EXPECT_EQ(bar->kind, kGraphicKind_ScaleHor);
    EXPECT_EQ(bar->start.x, 50);
    EXPECT_EQ(bar->start.y, 20);
    EXPECT_EQ(bar->end.x, 150);
    EXPECT_EQ(bar->end.y, 20);
    EXPECT_TRUE(bar->selected);
    // A click makes nothing; tool 1 (the band) and unknown tools make nothing either.
    press(CGPointMake(400, 400));
    for (int32_t tool : {1, 5}) {
        view_->graphTool = tool;
        press(CGPointMake(400, 400), {{450, 450}});
    }
    EXPECT_EQ(list_->GetNumGraphics(), 1u);
    view_->graphTool = 4;
    press(CGPointMake(400, 400), {{400, 500}});
    ASSERT_EQ(list_->GetNumGraphics(), 2u);
    EXPECT_EQ(list_->GetGraphic(1)->kind, kGraphicKind_ScaleVer);
    view_->graphTool = 2;
    press(CGPointMake(500, 100), {{600, 200}});
    ASSERT_EQ(list_->GetNumGraphics(), 3u);
    EXPECT_EQ(list_->GetGraphic(2)->kind, kGraphicKind_Line);
    EXPECT_EQ(list_->GetGraphic(2)->end.x, 300);
    // The line pinned into the pane.
    press(CGPointMake(500, 300), {{2000, -50}});
    ASSERT_EQ(list_->GetNumGraphics(), 4u);
    EXPECT_EQ(list_->GetGraphic(3)->end.x, 400);
    EXPECT_EQ(list_->GetGraphic(3)->end.y, 0);
}

TEST_F(Graphics, CommandMakesALineDragABandAndABandSelectsWhicheverWayItIsDrawn) {
    view_->graphTool = 2;
    hold(kKeyCommand);
    // The same kind of box drawn from three corners. It encloses A and B completely, while L
    // begins at x = 200, beyond its right edge at 160. The count staying at 3 shows that the line
    // tool made no line.
    struct Case {
        CGPoint from, to;
    } cases[] = {{{40, 40}, {160, 180}}, {{160, 180}, {40, 40}}, {{160, 40}, {40, 180}}};
    for (const Case& c : cases) {
        list_->DeslectAll();
        press(c.from, {c.to});
        EXPECT_EQ(list_->GetNumGraphics(), 3u);
        EXPECT_TRUE(a_->selected && b_->selected) << c.from.x << ", " << c.from.y;
        EXPECT_FALSE(l_->selected);
    }
}

TEST_F(Graphics, KeysMoveAndRemoveTheSelectionOthersAreNotTheirs) {
    // An arrow key with nothing selected still counts as handled, unlike Tab or a letter, which
    // are left to others.
    EXPECT_EQ(key(kKey_Left), noErr);  // nothing selected: nothing moves
    EXPECT_EQ(a_->start.x, 50);
    EXPECT_EQ(key('\t'), eventNotHandledErr);
    EXPECT_EQ(key('a'), eventNotHandledErr);
    list_->SelectByPoint(0, CGPointMake(100, 60), 1, nullptr);
    EXPECT_EQ(key(kKey_Right), noErr);
    EXPECT_EQ(key(kKey_Down), noErr);
    EXPECT_EQ(a_->start.x, 51);
    EXPECT_EQ(a_->start.y, 51);
    // Both the delete code 0x7F and the backspace code 0x08 further down remove the selection.
    EXPECT_EQ(key(0x7F), noErr);
    EXPECT_EQ(list_->GetNumGraphics(), 2u);
    list_->SelectByPoint(0, CGPointMake(75, 160), 1, nullptr);
    EXPECT_EQ(key(0x08), noErr);
    EXPECT_EQ(list_->GetNumGraphics(), 1u);
    // L is still in the list, but with no list shown even an arrow key is not the view's.
    view_->SetShowGraphics(nullptr);
    EXPECT_EQ(key(kKey_Left), eventNotHandledErr);
}

TEST_F(Graphics, TheContextMenusItems) {
    // Dismissed, or on nothing: nothing changes.
    contextClick(CGPointMake(100, 60), 0);
    EXPECT_EQ(list_->GetNumGraphics(), 3u);
    // The click selects the graphic under it before the menu is answered, so the selection stays
    // even when the menu is dismissed.
    EXPECT_TRUE(a_->selected);
    ASSERT_NE(measurementMenu(), nullptr);
    contextClick(CGPointMake(390, 290), -1);  // on nothing: no menu
    EXPECT_FALSE(a_->selected);
    // 1 duplicates by (10, 10).
    contextClick(CGPointMake(100, 60), 1);
    ASSERT_EQ(list_->GetNumGraphics(), 4u);
    EXPECT_EQ(list_->GetGraphic(3)->start.x, 60);
    EXPECT_EQ(list_->GetGraphic(3)->start.y, 60);
    EXPECT_FALSE(a_->selected);
    // 2 deletes the selection (the copy), 4 (the separator) does nothing.
    contextClick(CGPointMake(110, 70), 2);
    EXPECT_EQ(list_->GetNumGraphics(), 3u);
    contextClick(CGPointMake(100, 60), 4);
    EXPECT_EQ(list_->GetNumGraphics(), 3u);
    // Item 5 only for one scale bar alone.
    struct Case {
        const char* what;
        CGPoint at;
        bool shift, enabled;
    } cases[] = {{"a line", {250, 50}, false, false},
                 {"two bars", {75, 160}, true, false},
                 {"one bar", {75, 160}, false, true}};
    // The enabled case has to stay last: no case closes the popup, so once opened it would be
    // found by any case after it.
    for (const Case& c : cases) {
        list_->DeslectAll();
        // A is selected first, and the shift-click on B then adds to it. The std::string makes
        // this a comparison of text instead of pointers.
        if (c.what == std::string("two bars"))
            list_->SelectByPoint(0, CGPointMake(100, 60), 1, nullptr);
        hold(kKeyShift, c.shift);
        contextClick(c.at, 5);
        hold(kKeyShift, false);
        // Read after the click, when the item's state reflects the selection that the click left.
        EXPECT_EQ(bool(IsMenuItemEnabled(measurementMenu(), 5)), c.enabled) << c.what;
        EXPECT_EQ(view_->GetResizeWindow() != nullptr, c.enabled) << c.what;
    }
    // 3 deletes every graphic, selected or not.
    contextClick(CGPointMake(250, 50), 3);
    EXPECT_EQ(list_->GetNumGraphics(), 0u);
    // The menu goes with the view.
    const long withMenu = CarbonStandInLiveMenuCount();
    view_.reset();
    EXPECT_EQ(GetMenuRef(menuID_), nullptr);
    EXPECT_LT(CarbonStandInLiveMenuCount(), withMenu);
}

// The popup offers A's length, 150 − 50 = 100, and takes 2.5. Every later answer is one that must
// leave 2.5 in place, and each of them must still hide the window. The popup object outlives its
// closing, which is why its window can be checked and shown again.
TEST_F(Graphics, TheLengthEntrySetsAPositiveLengthAndClosesWhateverTheAnswer) {
    contextClick(CGPointMake(100, 60), 5);
    CResizeWindow* popup = view_->GetResizeWindow();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(IsWindowVisible(popup->window));
    EXPECT_EQ(driver_.text(popup->window, 3), "100");
    EXPECT_TRUE(driver_.paste(popup->window, 3, "2.5"));
    EXPECT_TRUE(driver_.click(popup->window, 1));
    EXPECT_FLOAT_EQ(a_->GetPixels(), 2.5f);
    EXPECT_FALSE(IsWindowVisible(popup->window));
    // 0 from the popup, then what no popup sends: a negative length, no number, a bar gone meanwhile.
    const CGRect bar = a_->GetRect();
    // At 2.5 long the bar no longer reaches (100, 60), so the click goes to the middle of its
    // present rectangle.
    contextClick(CGPointMake(CGRectGetMidX(bar), CGRectGetMidY(bar)), 5);
    popup = view_->GetResizeWindow();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(IsWindowVisible(popup->window));
    driver_.paste(popup->window, 3, "0");
    driver_.click(popup->window, 1);
    EXPECT_FLOAT_EQ(a_->GetPixels(), 2.5f);
    EXPECT_FALSE(IsWindowVisible(popup->window));
    // NaN fails every ordered comparison and infinity is greater than 0, so neither is caught by a
    // plain check for zero or less.
    for (float bad : {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // Each answer hides the window, so it is shown again first; otherwise the check that it
        // closes would pass by itself.
        ShowWindow(popup->window);
        CImageView::Resize_Ready(1, a_, bad, view_.get());
        EXPECT_FLOAT_EQ(a_->GetPixels(), 2.5f) << bad;
        EXPECT_FALSE(IsWindowVisible(popup->window));
    }
    ShowWindow(popup->window);
    CImageView::Resize_Ready(0, a_, 40, view_.get());  // cancelled
    EXPECT_FLOAT_EQ(a_->GetPixels(), 2.5f);
    EXPECT_FALSE(IsWindowVisible(popup->window));
    // Takes A out of the list while the popup still refers to it; the answer that follows has no
    // bar to change and must only close the window.
    list_->HandleSelectAll();
    list_->RemoveSelection();
    ShowWindow(popup->window);
    CImageView::Resize_Ready(1, a_, 40, view_.get());  // a_ is gone
    EXPECT_FALSE(IsWindowVisible(popup->window));
}

}  // namespace
