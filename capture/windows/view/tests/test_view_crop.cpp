// The crop rectangle: where it is drawn, what a press grabs and the cursor there, the drags' limits in any
// turn, a click that moves nothing, select all, and the drag's feedback on the overlay.

#include "ViewFixture.h"

#include "platform/carbon/QuickDraw.h"

#include <cmath>

namespace {

using namespace view_test;
using carbon::testing::ShownCursor;
using Crop = ImageViewTest;

std::string text(CGRect r) {
    return "(" + std::to_string(r.origin.x) + ", " + std::to_string(r.origin.y) + ", " + std::to_string(r.size.width) +
           ", " + std::to_string(r.size.height) + ")";
}

bool near(CGRect a, CGRect b) {
    return std::abs(a.origin.x - b.origin.x) < 1e-3 && std::abs(a.origin.y - b.origin.y) < 1e-3 &&
           std::abs(a.size.width - b.size.width) < 1e-3 && std::abs(a.size.height - b.size.height) < 1e-3;
}

class CropAtHalf : public ImageViewTest {
protected:
    // An 800 × 600 image at zoom 0.5: the pane 400 × 300 at (100, 100) of the window; the crop rectangle
    // (100, 100, 200, 300) of the image is (50, 50, 100, 150) on the pane.
    void SetUp() override {
        ImageViewTest::SetUp();
        image(800, 600);
        view_->SetZoom(0.5f);
        view_->cropRect = CGRectMake(100, 100, 200, 300);
        view_->SetShowCropRect(1);
    }
};

TEST_F(CropAtHalf, DrawnWhereTheZoomPutsItWithHandlesOnItsCorners) {
    const carbon::testing::Pixels shown = driver_.renderPixels(window_);
    const HIRect f = paneFrame();
    auto at = [&](double x, double y) { return shown.at(f.origin.x + x, f.origin.y + y) & 0xFFFFFF; };
    // The frame's dashes, light and dark, along the top edge of (50, 50, 100, 150): the 1-pixel line on
    // y = 50 fills the pixel row above it.
    int light = 0, dark = 0;
    for (int x = 56; x < 144; ++x) {
        const uint32_t p = at(x, 49);
        light += p != 0xFFFFFF && (p & 0xFF) > 0x80;
        dark += (p & 0xFF) < 0x80;
    }
    EXPECT_GT(light, 30);
    EXPECT_GT(dark, 30);
    EXPECT_EQ(at(100, 48), 0xFFFFFFu);  // outside the line
    EXPECT_EQ(at(100, 50), 0xFFFFFFu);
    // Handles: mid gray squares centred on the corners.
    for (CGPoint c : {CGPointMake(50, 50), CGPointMake(150, 50), CGPointMake(50, 200), CGPointMake(150, 200)}) {
        EXPECT_EQ(at(c.x - 2.5, c.y + 1.5), 0x808080u) << c.x << ", " << c.y;
        EXPECT_EQ(at(c.x - 4, c.y + 1.5), 0xFFFFFFu);
    }
}

TEST_F(CropAtHalf, WhatAPointGrabsAndTheCursorThere) {
    struct Case {
        CGPoint at;
        SInt16 cursor;  // 0: none set (the arrow away from it)
    } cases[] = {{{52, 48}, 131},  {{152, 47.5}, 132}, {{47.5, 202.5}, 132}, {{150, 200}, 131},
                 {{100, 100}, 130}, {{46.9, 50}, 0},    {{160, 100}, 0}};
    for (const Case& c : cases) {
        SetThemeCursor(kThemeWatchCursor);
        EXPECT_EQ(view_->HandleCropCursor(c.at), c.cursor != 0) << c.at.x << ", " << c.at.y;
        if (c.cursor)
            EXPECT_EQ(driver_.cursor(), ShownCursor::resource(c.cursor)) << c.at.x << ", " << c.at.y;
        else
            EXPECT_EQ(driver_.cursor(), ShownCursor::theme(kThemeWatchCursor));
    }
}

TEST_F(CropAtHalf, DragsKeepTheRectangleInTheImageAndAtItsSmallestSize) {
    struct Case {
        const char* what;
        Rotation rotation;
        CGPoint from;  // pane coordinates
        std::vector<CGPoint> through;
        CGRect expected;  // image coordinates
    } cases[] = {
        {"the bottom-right handle far left", kRotationNone, {150, 200}, {{120, 210}, {-300, 200}}, {{100, 100}, {10, 300}}},
        // Each corner dragged far across the rectangle stops 5 px (10 image pixels) from the opposite sides.
        {"the top-left handle far down-right", kRotationNone, {50, 50}, {{900, 900}}, {{290, 390}, {10, 10}}},
        {"the top-right handle far down-left", kRotationNone, {150, 50}, {{-300, 900}}, {{100, 390}, {10, 10}}},
        {"the bottom-left handle far up-right", kRotationNone, {50, 200}, {{900, -300}}, {{290, 100}, {10, 10}}},
        {"the bottom-right handle far up-left", kRotationNone, {150, 200}, {{-300, -300}}, {{100, 100}, {10, 10}}},
        {"the top-left handle a bit", kRotationNone, {52, 48}, {{40, 60}}, {{76, 124}, {224, 276}}},
        {"the inside past the right edge", kRotationNone, {100, 100}, {{900, 100}}, {{600, 100}, {200, 300}}},
        {"the inside past the top-left corner", kRotationNone, {100, 100}, {{-500, -500}}, {{0, 0}, {200, 300}}},
        {"the top-right handle past the top and right", kRotationNone, {150, 50}, {{1000, -100}}, {{100, 0}, {700, 400}}},
        // A quarter turn: the pane 300 × 400, the rectangle (100, 100)-(300, 400) of the image shown at
        // (100, 50)-(250, 150).
        {"turned: the inside far right and down", kRotationQuarter, {150, 100}, {{2000, 2000}}, {{600, 0}, {200, 300}}},
        {"turned: the bottom-left handle far right", kRotationQuarter, {100, 150}, {{2000, 150}}, {{100, 100}, {200, 10}}},
        {"turned: the top-left handle far up-left", kRotationQuarter, {100, 50}, {{-900, -900}}, {{0, 100}, {300, 500}}},
    };
    for (const Case& c : cases) {
        view_->cropRect = CGRectMake(100, 100, 200, 300);
        view_->SetRotation(c.rotation);
        callback_.crops.clear();
        press(c.from, c.through);
        ASSERT_EQ(callback_.crops.size(), 1u) << c.what;
        EXPECT_TRUE(near(view_->cropRect, c.expected)) << c.what << ": " << text(view_->cropRect);
        EXPECT_TRUE(CGRectEqualToRect(callback_.crops[0], view_->cropRect)) << c.what;
        EXPECT_TRUE(CGRectContainsRect(CGRectMake(0, 0, 800, 600), view_->cropRect))
            << c.what << ": " << text(view_->cropRect);
        EXPECT_GE(view_->cropRect.size.width, 10 - 1e-3) << c.what;
        EXPECT_GE(view_->cropRect.size.height, 10 - 1e-3) << c.what;
    }
}

TEST_F(CropAtHalf, APressThatNeverMovesOrComesBackCallsNothing) {
    // Straight to the drag, the pointer resting on the handle: grabbed, and nothing changes.
    const Point global = toGlobal(CGPointMake(52, 48));
    CarbonStandInSetGlobalMouse(CGPointMake(global.h, global.v));
    EXPECT_TRUE(view_->TrackCropRect(CGPointMake(52, 48)));
    EXPECT_FALSE(view_->TrackCropRect(CGPointMake(160, 100)));
    // A press that wanders off and comes back to where it began.
    press(CGPointMake(52, 48), {{60, 70}, {52, 48}});
    press(CGPointMake(100, 100), {{100, 100}});
    EXPECT_TRUE(callback_.crops.empty());
    EXPECT_TRUE(CGRectEqualToRect(view_->cropRect, CGRectMake(100, 100, 200, 300)));
}

TEST_F(Crop, OnARectangleBelowTheHandlesSizeTheTopLeftHandleWins) {
    image(400, 300);
    view_->cropRect = CGRectMake(100, 100, 4, 4);
    view_->minCropSize = 2;
    view_->SetShowCropRect(1);
    EXPECT_EQ(cursorAt(CGPointMake(102, 102)), ShownCursor::resource(131));
    press(CGPointMake(102, 102), {{80, 90}});
    ASSERT_EQ(callback_.crops.size(), 1u);
    // The bottom-right corner stays where it was.
    EXPECT_NEAR(CGRectGetMaxX(view_->cropRect), 104, 1e-3) << text(view_->cropRect);
    EXPECT_NEAR(CGRectGetMaxY(view_->cropRect), 104, 1e-3);
    EXPECT_LT(view_->cropRect.origin.x, 100);
}

TEST_F(Crop, SelectAllTakesTheWholeImageInAnyTurnAndNothingWithout) {
    view_->SetShowCropRect(1);
    view_->HandleSelectAll();
    EXPECT_TRUE(callback_.crops.empty());
    image(1600, 1200);
    view_->SetRotation(kRotationQuarter);
    view_->HandleSelectAll();
    ASSERT_EQ(callback_.crops.size(), 1u);
    EXPECT_TRUE(CGRectEqualToRect(view_->cropRect, CGRectMake(0, 0, 1600, 1200)));
    EXPECT_TRUE(CGRectEqualToRect(callback_.crops[0], view_->cropRect));
}

// Mid-drag: an overlay over the visible part of the pane shows the moving frame; the window is not drawn.
TEST_F(CropAtHalf, TheDragShowsOnAClickThroughOverlayThatGoesWithIt) {
    struct Seen {
        int asked = 0;
        WindowRef overlay = nullptr;
        WindowAttributes attributes = 0;
        Rect bounds{};
        uint32_t handle = 0, elsewhere = 0;
    } seen;
    const long before = CarbonStandInLiveWindowCount();
    CarbonStandInSetPointerSource(
        [](WindowRef window, HIPoint* p, Boolean* released, void* data) -> Boolean {
            auto* s = static_cast<Seen*>(data);
            ++s->asked;
            // Pressed at (200, 200) of the window, the inside moved 40 right and 20 down: the frame's
            // top-left handle at (90, 70) of the pane, (190, 170) of the window.
            *p = CGPointMake(200 + 40, 200 + 20);
            *released = s->asked > 1;
            if (s->asked == 2) {
                s->overlay = FrontWindow() != window ? FrontWindow() : nullptr;
                if (s->overlay) {
                    GetWindowAttributes(s->overlay, &s->attributes);
                    GetWindowBounds(s->overlay, kWindowContentRgn, &s->bounds);
                    CGContextRef port = CarbonStandInCopyWindowPortImage(s->overlay);
                    if (port) {
                        const size_t left = size_t(190 + 100 - s->bounds.left), top = size_t(170 + 100 - s->bounds.top);
                        s->handle = QuartzStandInGetPixel(port, left, top);
                        s->elsewhere = QuartzStandInGetPixel(port, left + 40, top + 40);
                        CGContextRelease(port);
                    }
                }
            }
            return true;
        },
        &seen);
    press(CGPointMake(100, 100));
    CarbonStandInSetPointerSource(nullptr, nullptr);
    ASSERT_NE(seen.overlay, nullptr);
    EXPECT_EQ(seen.attributes & (kWindowIgnoreClicksAttribute | kWindowHideOnSuspendAttribute),
              WindowAttributes(kWindowIgnoreClicksAttribute | kWindowHideOnSuspendAttribute));
    // Over the pane's visible part: (100, 100, 400, 300) of the window.
    EXPECT_EQ(seen.bounds.left, 200);
    EXPECT_EQ(seen.bounds.top, 200);
    EXPECT_EQ(seen.bounds.right, 600);
    EXPECT_EQ(seen.bounds.bottom, 500);
    EXPECT_EQ(seen.handle >> 24, 0xCCu) << std::hex << seen.handle;  // gray 0.5 at 1 − 0.2
    EXPECT_EQ(seen.elsewhere >> 24, 0u) << std::hex << seen.elsewhere;  // clear
    EXPECT_EQ(CarbonStandInLiveWindowCount(), before);
    ASSERT_EQ(callback_.crops.size(), 1u);
    EXPECT_TRUE(near(view_->cropRect, CGRectMake(180, 140, 200, 300))) << text(view_->cropRect);
}

}  // namespace
