// The image view's panes: centring and scrolling, zoom, the fitting zoom, the ground and message without an
// image, the scroll position kept over Free and Allocate, the image point, the scanner calibration rectangle.

#include "ViewFixture.h"

#include <cmath>
#include <limits>

namespace {

using namespace view_test;
using Panes = ImageViewTest;

// Drives one image view through zooms, scrolls, turns and image changes and compares the outcome
// with numbers worked out for a visible area of 600 × 500. Layout is checked in three places that
// must agree: the pane's frame, the view's scroll position and the state the scroll view holds.
// What is painted is checked by rendering the window and splitting single pixels into their colour
// channels. Steps within a test build on each other, so their order matters.
CarbonStandInScrollViewState scrollState(const CImageView& view) {
    CarbonStandInScrollViewState s{};
    EXPECT_EQ(CarbonStandInGetScrollViewState(view.GetScrollView(), &s), noErr);
    return s;
}

// The cast keeps the low eight bits, which drops the alpha byte above red.
uint8_t red(uint32_t argb) {
    return uint8_t(argb >> 16);
}
uint8_t green(uint32_t argb) {
    return uint8_t(argb >> 8);
}
uint8_t blue(uint32_t argb) {
    return uint8_t(argb);
}

// The steps run in order on one view, each from the state the last one left. At zoom 1 the 400 ×
// 300 image leaves 200 spare each way, so it sits at (100, 100). At zoom 2 it is 800 × 600 and can
// scroll by at most 800 - 600 = 200 across and 600 - 500 = 100 down, which turns (-50, 10000) into
// (0, 100). NaN, zero, negative and infinite zooms leave zoom 3 and its scroll position as they
// were.
TEST_F(Panes, CentredWhileSmallerScrolledWithinAndZoomKeepsTheCorner) {
    image(400, 300);
    struct Step {
        const char* what;
        std::function<void(CImageView&)> act;
        HIRect frame;
        HIPoint origin;
        bool bars;
    } steps[] = {
        {"zoom 1: centred", [](CImageView&) {}, {{100, 100}, {400, 300}}, {0, 0}, false},
        {"zoom 2: at the corner", [](CImageView& v) { v.SetZoom(2); }, {{0, 0}, {800, 600}}, {0, 0}, true},
        {"scroll beyond both ends", [](CImageView& v) { v.ScrollTo(CGPointMake(-50, 10000)); }, {{0, 0}, {800, 600}},
         {0, 100}, true},
        {"one pixel in", [](CImageView& v) { v.ScrollTo(CGPointMake(1, 1)); }, {{0, 0}, {800, 600}}, {1, 1}, true},
        {"across only", [](CImageView& v) { v.ScrollTo(CGPointMake(200, 1)); }, {{0, 0}, {800, 600}}, {200, 1}, true},
        {"scrolled to (200, 100)", [](CImageView& v) { v.ScrollTo(CGPointMake(200, 100)); }, {{0, 0}, {800, 600}},
         {200, 100}, true},
        {"zoom 3 keeps the corner", [](CImageView& v) { v.SetZoom(3); }, {{0, 0}, {1200, 900}}, {200, 100}, true},
        {"zoom that is no number", [](CImageView& v) { v.SetZoom(std::numeric_limits<float>::quiet_NaN()); },
         {{0, 0}, {1200, 900}}, {200, 100}, true},
        {"zoom 0 and below", [](CImageView& v) { v.SetZoom(0), v.SetZoom(-2); }, {{0, 0}, {1200, 900}}, {200, 100},
         true},
        {"infinite zoom", [](CImageView& v) { v.SetZoom(std::numeric_limits<float>::infinity()); },
         {{0, 0}, {1200, 900}}, {200, 100}, true},
        {"zoom 1 back to the ends", [](CImageView& v) { v.SetZoom(1); }, {{100, 100}, {400, 300}}, {0, 0}, false},
    };
    for (const Step& s : steps) {
        s.act(*view_);
        const HIRect f = paneFrame();
        EXPECT_TRUE(CGRectEqualToRect(f, s.frame))
            << s.what << ": (" << f.origin.x << ", " << f.origin.y << ", " << f.size.width << ", " << f.size.height << ")";
        EXPECT_EQ(scroll().x, s.origin.x) << s.what;
        EXPECT_EQ(scroll().y, s.origin.y) << s.what;
        // The scroll view holds its own copy of the position and size; bars and pane would drift
        // apart if only one were updated.
        const CarbonStandInScrollViewState st = scrollState(*view_);
        EXPECT_EQ(st.origin.x, s.origin.x) << s.what;
        EXPECT_EQ(st.origin.y, s.origin.y) << s.what;
        EXPECT_EQ(st.imageSize.width, s.frame.size.width) << s.what;
        EXPECT_EQ(bool(st.horizontalBarShown), s.bars) << s.what;
        EXPECT_EQ(bool(st.verticalBarShown), s.bars) << s.what;
    }
    EXPECT_EQ(view_->GetZoom(), 1.0f);
}

TEST_F(Panes, ScrollBarsThatAlwaysShowAreNotHidden) {
    // The last argument, 1, keeps the bars visible. No image is allocated here, so they show even
    // with nothing to scroll.
    CImageView always(nullptr, &callback_, window_, kItem, 1);
    EXPECT_FALSE(HIScrollViewGetScrollBarAutoHide(always.GetScrollView()));
    EXPECT_TRUE(HIScrollViewGetScrollBarAutoHide(view_->GetScrollView()));
    const CarbonStandInScrollViewState st = scrollState(always);
    EXPECT_TRUE(st.horizontalBarShown && st.verticalBarShown);
}

// The zoom is the smaller of view width / image width and view height / image height. For 1000 ×
// 500 in 500 × 500 that is min(0.5, 1) = 0.5.
TEST_F(Panes, TheFittingZoomIsThatOfTheTighterSideInAnyTurnAndOneWithoutImage) {
    const HIRect square = CGRectMake(0, 0, 500, 500);
    // With a square view a quarter turn swaps the image's sides but leaves the answer at 0.5.
    HIViewSetFrame(view_->GetScrollView(), &square);
    EXPECT_EQ(view_->CalcOptimalZoom(), 1.0f);
    image(1000, 500);
    EXPECT_FLOAT_EQ(view_->CalcOptimalZoom(), 0.5f);
    // The zoom in use must not enter the result, so it is tried both above and below the fitting
    // one.
    view_->SetZoom(2);
    EXPECT_FLOAT_EQ(view_->CalcOptimalZoom(), 0.5f);
    view_->SetRotation(kRotationQuarter);
    EXPECT_FLOAT_EQ(view_->CalcOptimalZoom(), 0.5f);
    view_->SetZoom(0.25f);
    EXPECT_FLOAT_EQ(view_->CalcOptimalZoom(), 0.5f);
    view_->Free(nullptr);
    EXPECT_EQ(view_->CalcOptimalZoom(), 1.0f);
    view_->SetRotation(kRotationNone);
    image(1000, 1);  // one row: still the tighter side's
    // The width gives 500 / 1000; the single row alone would allow 500.
    EXPECT_FLOAT_EQ(view_->CalcOptimalZoom(), 0.5f);
}

TEST_F(Panes, WithoutImageTheGroundAndTheMessageShowAndNothingScrolls) {
    CFStringRef text = CFStringCreateWithCString(nullptr, "Not connected", kCFStringEncodingUTF8);
    view_->SetString(text);
    CFRelease(text);  // the view keeps a copy
    view_->ForceRecalc();
    const CarbonStandInScrollViewState st = scrollState(*view_);
    EXPECT_EQ(st.imageSize.width, 0);
    EXPECT_EQ(st.imageSize.height, 0);
    EXPECT_FALSE(st.horizontalBarShown || st.verticalBarShown);
    carbon::testing::Pixels shown = driver_.renderPixels(window_);
    // A corner point clear of the centred message; equal channels make the ground a grey.
    const uint32_t ground = shown.at(20, 20);
    EXPECT_EQ(red(ground), green(ground));
    EXPECT_EQ(green(ground), blue(ground));
    EXPECT_LT(red(ground), 0xF0) << std::hex << ground;
    // The message is painted centred in dark red (fixed metrics paint text as boxes).
    const uint32_t ink = shown.at(300, 250);
    EXPECT_GT(red(ink), green(ink) + 40) << std::hex << ink;
    EXPECT_EQ(green(ink), blue(ink));
    // Inactive, it fades: less red over the same ground.
    DeactivateControl(view_->GetUserPane());
    const uint32_t faded = driver_.renderPixels(window_).at(300, 250);
    // Fading mixes the dark red with the lighter ground, which raises its green channel.
    EXPECT_GT(green(faded), green(ink)) << std::hex << faded;
    // No message: the ground alone.
    view_->SetString(nullptr);
    // Active again, so that the state matches the one in which the ground was sampled.
    ActivateControl(view_->GetUserPane());
    EXPECT_EQ(driver_.renderPixels(window_).at(300, 250), ground);
}

// The position is in zoomed pixels, the same units as ScrollTo takes. The zoom of 2 outlasts Free,
// so the new images are laid out at twice their size.
TEST_F(Panes, FreeAndAllocateWithAPositionGiveItBackWithinTheNewImage) {
    image(400, 300);
    view_->SetZoom(2);
    view_->ScrollTo(CGPointMake(150, 80));
    CGPoint kept{};
    view_->Free(&kept);
    EXPECT_EQ(kept.x, 150);
    EXPECT_EQ(kept.y, 80);
    EXPECT_EQ(scrollState(*view_).imageSize.width, 0);
    // Height comes first: this is an image 400 wide and 300 high.
    ASSERT_EQ(view_->Allocate(300, 400, &kept), noErr);
    EXPECT_EQ(scroll().x, 150);
    EXPECT_EQ(scroll().y, 80);
    // A smaller image: as far as it goes (700 × 560 in 600 × 500).
    view_->Free(&kept);
    ASSERT_EQ(view_->Allocate(280, 350, &kept), noErr);
    // The limits are 700 - 600 = 100 and 560 - 500 = 60, so the kept (150, 80) is cut to both.
    EXPECT_EQ(scroll().x, 100);
    EXPECT_EQ(scroll().y, 60);
    // A refused size leaves the view without an image.
    EXPECT_EQ(view_->Allocate(0, 350, &kept), paramErr);
    EXPECT_EQ(view_->GetShownImage(), nullptr);
}

// A window point becomes an image pixel by taking off the pane's origin, dividing by the zoom and
// rounding down. 99.5 gives -0.5 and so -1, outside; cutting towards zero would give 0 and count
// it as inside.
TEST_F(Panes, TheImagePointIsZeroBasedInsideTheImageAndFollowsAScrollUnderAStillPointer) {
    image(400, 300);
    struct Case {
        HIPoint window;
        bool inside;
        SInt16 h, v;
    } cases[] = {{{100, 100}, true, 0, 0},     {{99.5, 150}, false, -1, 50}, {{499.9, 399.9}, true, 399, 299},
                 {{500, 399}, false, 400, 299}, {{300, 99}, false, 200, -1}, {{250.5, 200.7}, true, 150, 100}};
    for (const Case& c : cases) {
        view_->SetImagePoint(c.window);
        Point p{-7, -7};
        EXPECT_EQ(view_->GetImagePoint(&p), c.inside) << c.window.x << ", " << c.window.y;
        // For points outside, only the result is compared, not h and v.
        if (c.inside) {
            EXPECT_EQ(p.h, c.h);
            EXPECT_EQ(p.v, c.v);
        }
    }
    view_->ResetImagePoint();
    // A null pointer is allowed when only the answer inside or outside is wanted.
    EXPECT_FALSE(view_->GetImagePoint(nullptr));

    view_->SetZoom(2);
    view_->SetImagePoint(CGPointMake(100, 100));
    Point p{};
    ASSERT_TRUE(view_->GetImagePoint(&p));
    EXPECT_EQ(p.h, 50);
    EXPECT_EQ(p.v, 50);
    // No new SetImagePoint: the view keeps the window point and works the pixel out again, (100 +
    // 40) / 2 = 70 and (100 + 20) / 2 = 60.
    view_->ScrollTo(CGPointMake(40, 20));
    ASSERT_TRUE(view_->GetImagePoint(&p));
    EXPECT_EQ(p.h, 70);
    EXPECT_EQ(p.v, 60);
    // The same at a quarter turn: the pixel under the pointer, in image coordinates.
    view_->SetRotation(kRotationQuarter);
    view_->SetImagePoint(CGPointMake(101, 101));
    // Turned, the pane is 600 × 800, just as wide as the view, so it can scroll only downwards.
    view_->ScrollTo(CGPointMake(0, 60));
    ASSERT_TRUE(view_->GetImagePoint(&p));
    EXPECT_EQ(p.h, 80);   // pane y 161 ÷ 2
    EXPECT_EQ(p.v, 249);  // (600 − pane x 101) ÷ 2
    view_->Free(nullptr);
    EXPECT_FALSE(view_->GetImagePoint(&p));
}

// Only the rectangle's size counts: its origin (7, 9) gives way to ((400 - 100) / 2, (300 - 60) /
// 2) = (150, 120).
TEST_F(Panes, TheScannerRectangleIsAGreenFrameCentredOnTheImageInAnyTurn) {
    image(400, 300);
    view_->scannerCalibrationRect = CGRectMake(7, 9, 100, 60);
    // Points are the pane's origin plus a place in the pane. An offset of 151 is one pixel inside
    // the edge at 150 and on the line; 160 is past the line's three pixels.
    struct Case {
        Rotation rotation;
        bool shown;
        HIPoint onFrame, inside;
    } cases[] = {
        // Centred: (150, 120)-(250, 180) of the image, the 3-pixel line just inside it.
        {kRotationNone, true, {100 + 151, 100 + 150}, {100 + 160, 100 + 150}},
        {kRotationNone, false, {100 + 151, 100 + 150}, {100 + 160, 100 + 150}},
        // A quarter turn: the pane 300 × 400 at (150, 50), the frame (120, 150)-(180, 250) of it.
        {kRotationQuarter, true, {150 + 150, 50 + 151}, {150 + 150, 50 + 160}},
    };
    for (const Case& c : cases) {
        callback_.showScanner = c.shown;
        view_->SetRotation(c.rotation);
        const carbon::testing::Pixels shown = driver_.renderPixels(window_);
        const uint32_t line = shown.at(c.onFrame.x, c.onFrame.y), inside = shown.at(c.inside.x, c.inside.y);
        // The image's white must show through, as the rectangle is an outline and not a filled
        // area.
        EXPECT_EQ(inside & 0xFFFFFF, 0xFFFFFFu) << c.rotation;
        if (c.shown) {
            EXPECT_EQ(green(line), 0xFF) << std::hex << line;
            EXPECT_EQ(red(line), blue(line));
            EXPECT_LT(red(line), 0x80) << std::hex << line;
        } else {
            EXPECT_EQ(line & 0xFFFFFF, 0xFFFFFFu);
        }
    }
}

}  // namespace
