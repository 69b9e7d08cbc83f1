// Scale bars and the length line: lengths, set lengths, handles and their drags, hit tests at two
// zooms, the band, and the cursors they set.

#include "MeasureFixture.h"
#include "capture/windows/measure/GraphicLine.h"
#include "capture/windows/measure/GraphicDrawing.h"
#include "capture/windows/measure/GraphicScale.h"
#include "platform/carbon/testing/Driver.h"

#include <cmath>

namespace {

using carbon::testing::ShownCursor;
using Shapes = MeasureTest;

::testing::AssertionResult at(CGPoint p, CGFloat x, CGFloat y) {
    // The comparison is exact, which works because the coordinates expected here are whole numbers
    // that a CGFloat holds without rounding.
    if (p.x == x && p.y == y)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << p.x << ", " << p.y << ") is not (" << x << ", " << y << ")";
}

// SetPixels keeps the middle of the bar and spreads the new length about it: 10 to 110 has its
// centre at 60, so a length of 50 runs from 35 to 85. The other axis keeps its extent. A bar drawn
// from its bottom-right corner comes out with start at the top left.
TEST_F(Shapes, ScaleBarsSetTheirLengthAboutTheCentre) {
    struct Case {
        const char* name;
        bool horizontal;
        CGPoint start, end;
        float pixels;  // before SetPixels
        float set;
        // The two "moved to 10" kinds of case follow a second rule. For -100 to -90 the centre is
        // -95, so a length of 20 would end at -85, left of 0. The bar is shifted until that end
        // lies at 10, which puts the other at -10 and keeps the length.
        CGPoint newStart, newEnd;
    } cases[] = {
        {"shorter", true, {10, 20}, {110, 30}, 100, 50, {35, 20}, {85, 30}},
        {"longer", true, {10, 20}, {110, 30}, 100, 200, {-40, 20}, {160, 30}},
        {"right end left of 0: moved to 10", true, {-100, 0}, {-90, 10}, 10, 20, {-10, 0}, {10, 10}},
        {"drawn from the bottom-right", true, {110, 30}, {10, 20}, 100, 50, {35, 20}, {85, 30}},
        {"vertical", false, {10, 10}, {20, 110}, 100, 50, {10, 35}, {20, 85}},
        {"vertical, bottom above 0", false, {0, -100}, {10, -90}, 10, 20, {0, -10}, {10, 10}},
        {"vertical from the bottom-left", false, {0, 110}, {10, 10}, 100, 200, {0, 10 - 50}, {10, 160}},
        {"a box of no width", true, {5, 5}, {5, 15}, 0, 4, {3, 5}, {7, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGraphic_ScaleHor hor(c.start, c.end);
        CGraphic_ScaleVer ver(c.start, c.end);
        // The cast on one branch gives the conditional the base class as its type, so both bars
        // can be used through the same calls.
        CGraphic_Scale& bar = c.horizontal ? static_cast<CGraphic_Scale&>(hor) : ver;
        EXPECT_EQ(bar.GetPixels(), c.pixels);
        bar.SetPixels(c.set);
        EXPECT_TRUE(at(bar.start, c.newStart.x, c.newStart.y));
        EXPECT_TRUE(at(bar.end, c.newEnd.x, c.newEnd.y));
        EXPECT_EQ(bar.GetPixels(), c.set);
    }
    CGraphic_ScaleHor h;
    CGraphic_ScaleVer v;
    EXPECT_EQ(h.kind, kGraphicKind_ScaleHor);
    EXPECT_EQ(v.kind, kGraphicKind_ScaleVer);
    EXPECT_FALSE(h.selected);
}

// Handle 1 moves start and handle 2 moves end. Handle 3 sets start.x and end.y, handle 4 sets
// end.x and start.y, and the numbers outside 1 to 4 change nothing. Track does not sort the
// corners again: with handle 1 the start lands at y 60, below the end at 40.
TEST_F(Shapes, ScaleBarHandlesAreTheCornersAndTrackMovesThem) {
    struct Case {
        int handle;
        CGPoint start, end;
    } cases[] = {
        {1, {0, 60}, {110, 40}}, {2, {10, 10}, {0, 60}}, {3, {0, 10}, {110, 60}},
        {4, {10, 60}, {0, 40}},  {0, {10, 10}, {110, 40}}, {5, {10, 10}, {110, 40}},
    };
    for (const Case& c : cases) {
        CGraphic_ScaleHor bar(CGPointMake(10, 10), CGPointMake(110, 40));
        bar.handle = c.handle;
        bar.Track(CGPointMake(0, 60));
        EXPECT_TRUE(at(bar.start, c.start.x, c.start.y)) << c.handle;
        EXPECT_TRUE(at(bar.end, c.end.x, c.end.y)) << c.handle;
    }
    // Each corner names its handle; the same box drawn the other way has the same corners.
    const CGPoint corners[4] = {{10, 10}, {110, 40}, {10, 40}, {110, 10}};
    for (int n = 0; n < 4; ++n) {
        CGraphic_ScaleHor bar(CGPointMake(10, 10), CGPointMake(110, 40));
        ASSERT_TRUE(bar.SelectCorner(corners[n], 1));
        EXPECT_EQ(bar.handle, n + 1);
        CGraphic_ScaleHor back(CGPointMake(110, 40), CGPointMake(10, 10));
        // Only the hit is checked for the bar drawn backwards, not its handle number, because the
        // numbers follow start and end: the corner (10, 10) is start on one bar and end on the
        // other.
        EXPECT_TRUE(back.SelectCorner(corners[n], 1)) << n;
        EXPECT_TRUE(CGRectEqualToRect(back.GetRect(), bar.GetRect()));
    }
    // A click inside the box selects it without touching the handle.
    CGraphic_ScaleHor bar(CGPointMake(10, 10), CGPointMake(110, 40));
    // A handle is set beforehand so that the checks can tell "left alone" from "reset to 0".
    bar.handle = 4;
    EXPECT_TRUE(bar.SelectByPoint(CGPointMake(50, 20), 1));
    EXPECT_EQ(bar.handle, 4);
    EXPECT_FALSE(bar.SelectCorner(CGPointMake(50, 20), 1));
    EXPECT_EQ(bar.handle, 4);
    // SelectByPoint tries more than the body: this point is 2 pixels right of and below the box,
    // but still inside the square around corner 2, so the bar is hit and the handle changes.
    EXPECT_TRUE(bar.SelectByPoint(CGPointMake(112, 42), 1));  // outside the box, on corner 2
    EXPECT_EQ(bar.handle, 2);
}

// A handle's square reaches from 3 view pixels before its corner up to, but not including, 3 after
// it. Its size does not grow with the zoom, so the same offsets give the same answers at 1 and 2.
TEST_F(Shapes, AHandleIsGrabbedTwoViewPixelsRightOfItsCornerNotThree) {
    for (float zoom : {1.0f, 2.0f}) {
        for (int dx : {-3, -2, 0, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << ", dx " << dx);
            CGraphicList list(prefs_.get(), nullptr);
            auto* bar = new CGraphic_ScaleHor(CGPointMake(10, 10), CGPointMake(110, 40));
            // The bar has to be selected before the click, since StartTracking returns null for
            // graphics outside the selection, as the second half of this test shows.
            bar->selected = 1;
            list.AddGraphic(bar);
            // The corner is scaled first and the offset added afterwards, which keeps dx in view
            // pixels: at zoom 2 with dx 2 the click is at 222, not 224.
            const CGPoint corner = CGPointMake(110 * zoom + dx, 40 * zoom);
            CGraphic* grabbed = list.StartTracking(corner, zoom);
            // The square holds its left and top edges, not its right and bottom ones.
            EXPECT_EQ(grabbed != nullptr, dx != 3);
            if (grabbed) {
                EXPECT_EQ(grabbed->handle, 2);
                // Track takes image coordinates, unlike StartTracking. The end goes to x 150 while
                // start stays at 10, hence the length of 140 below at either zoom.
                grabbed->Track(CGPointMake(150, 50));
                list.StopTracking();
                EXPECT_EQ(bar->GetPixels(), 140);
            }
            EXPECT_EQ(list.StartTracking(CGPointMake(110 * zoom, 40 * zoom + 3), zoom), nullptr);
        }
    }
    // Only a graphic alone in the selection is grabbed.
    CGraphicList list(prefs_.get(), nullptr);
    auto* a = new CGraphic_ScaleHor(CGPointMake(10, 10), CGPointMake(110, 40));
    auto* b = new CGraphic_ScaleHor(CGPointMake(10, 100), CGPointMake(110, 140));
    list.AddGraphic(a);
    list.AddGraphic(b);
    // The click is on a's corner in the first two attempts. It fails with nothing selected and
    // again with both bars selected. After the click at (50, 120), which lies in b's box alone,
    // b's own corner can be grabbed.
    EXPECT_EQ(list.StartTracking(CGPointMake(110, 40), 1), nullptr);
    list.HandleSelectAll();
    EXPECT_EQ(list.StartTracking(CGPointMake(110, 40), 1), nullptr);
    list.DeslectAll();
    list.SelectByPoint(0, CGPointMake(50, 120), 1, nullptr);
    EXPECT_EQ(list.StartTracking(CGPointMake(110, 140), 1), b);
}

// Cursor 131 belongs to the top-left and bottom-right corners, 132 to the other two and 130 to the
// body. A point that hits nothing must leave the cursor as it was, so each case starts from the
// cross.
TEST_F(Shapes, ScaleBarsSetTheMoveAndResizeCursors) {
    carbon::testing::Driver driver;
    struct Case {
        CGPoint point;  // view pixels at zoom 2 over the box (20, 20)-(220, 80)
        bool hit;
        SInt16 cursor;
    } cases[] = {
        {{19, 21}, true, 131},  {{222, 18}, true, 132}, {{17, 82}, true, 132}, {{222, 82}, true, 131},
        {{100, 50}, true, 130}, {{223, 50}, false, 0},  {{100, 83}, false, 0},
    };
    for (const Case& c : cases) {
        SetThemeCursor(kThemeCrossCursor);
        // The bar is drawn from its bottom-right corner on purpose: the cursor has to follow where
        // the corner lies on the box and not the number of its handle.
        CGraphic_ScaleHor bar(CGPointMake(110, 40), CGPointMake(10, 10));
        EXPECT_EQ(bar.HandleCursor(c.point, 2), c.hit) << c.point.x << ", " << c.point.y;
        if (c.hit)
            EXPECT_EQ(driver.cursor(), ShownCursor::resource(c.cursor)) << c.point.x << ", " << c.point.y;
        else
            EXPECT_EQ(driver.cursor(), kThemeCrossCursor);
    }
    // The list asks its selected graphics only.
    CGraphicList list(prefs_.get(), nullptr);
    list.AddGraphic(new CGraphic_Line(CGPointMake(0, 0), CGPointMake(100, 0)));
    SetThemeCursor(kThemeCrossCursor);
    // The point is 2 pixels from the line and so within its band, yet it is refused until the line
    // is selected. The last point, 20 pixels away, is refused even then.
    EXPECT_FALSE(list.HandleCursor(CGPointMake(50, 2), 1));
    list.HandleSelectAll();
    EXPECT_TRUE(list.HandleCursor(CGPointMake(50, 2), 1));
    EXPECT_EQ(driver.cursor(), ShownCursor::resource(130));
    EXPECT_FALSE(list.HandleCursor(CGPointMake(50, 20), 1));
}

// The whole box must lie in the band, and shared edges count as inside. The band is in view
// pixels: at zoom 2 the box spans 20 to 40 by 20 to 100, so a band 110 high holds it and one 99
// high does not.
TEST_F(Shapes, ScaleBarsInsideABandAreSelected) {
    CGraphic_ScaleVer bar(CGPointMake(10, 10), CGPointMake(20, 50));
    EXPECT_TRUE(bar.SelectByRect(CGRectMake(10, 10, 10, 40), 1));  // the band itself
    EXPECT_FALSE(bar.SelectByRect(CGRectMake(11, 10, 10, 40), 1));
    EXPECT_TRUE(bar.SelectByRect(CGRectMake(0, 0, 50, 110), 2));
    EXPECT_FALSE(bar.SelectByRect(CGRectMake(0, 0, 50, 99), 2));
}

TEST_F(Shapes, TheLineIsAsLongAsItsEndsAreApartAndItsEndsAreItsHandles) {
    CGraphicList list(prefs_.get(), nullptr);
    auto* line = new CGraphic_Line(CGPointMake(0, 0), CGPointMake(30, 40));
    EXPECT_EQ(line->kind, kGraphicKind_Line);
    line->selected = 1;
    list.AddGraphic(line);
    // The ends are chosen as 3-4-5 triangles so that the lengths are whole: (30, 40) gives 50,
    // (60, 80) gives 100, and with start at (-60, -80) the sides of 120 and 160 give 200.
    EXPECT_EQ(line->GetPixels(), 50);
    ASSERT_EQ(list.StartTracking(CGPointMake(62, 82), 2), line);  // end × 2, 2 view pixels off
    EXPECT_EQ(line->handle, 2);
    line->Track(CGPointMake(60, 80));
    EXPECT_EQ(line->GetPixels(), 100);
    ASSERT_EQ(list.StartTracking(CGPointMake(0, 0), 1), line);
    EXPECT_EQ(line->handle, 1);
    line->Track(CGPointMake(-60, -80));
    EXPECT_EQ(line->GetPixels(), 200);
    // A line has two handles, so a drag with number 3 must move neither end.
    line->handle = 3;
    line->Track(CGPointMake(0, 0));
    EXPECT_TRUE(at(line->start, -60, -80));
    EXPECT_TRUE(at(line->end, 60, 80));
    // A rectangle of negative width is put in order first: x 40 with width -20 covers 20 to 40,
    // and start takes the left end.
    CGraphic_Line fromRect(CGRectMake(40, 30, -20, 0));
    EXPECT_TRUE(at(fromRect.start, 20, 30));
    EXPECT_TRUE(at(fromRect.end, 40, 30));
}

// The band is 5 image pixels wide on each side of the line: along the normal through the middle of a
// slanted line (direction (0.6, 0.8), normal (-0.8, 0.6)).
TEST_F(Shapes, TheBandReachesFiveImagePixelsFromTheLine) {
    CGraphic_Line line(CGPointMake(0, 0), CGPointMake(300, 400));
    const CGPoint middle{150, 200}, normal{-0.8, 0.6};
    for (float zoom : {1.0f, 2.0f}) {
        for (double side : {1.0, -1.0}) {
            for (auto [distance, hit] : {std::pair{4.9, true}, {5.1, false}, {0.0, true}}) {
                // The point is worked out in image pixels and then scaled, so 4.9 image pixels at
                // zoom 2 are 9.8 view pixels and must still hit. Unlike the handles, the band
                // grows with the zoom.
                const CGPoint p = CGPointMake((middle.x + side * distance * normal.x) * zoom,
                                              (middle.y + side * distance * normal.y) * zoom);
                EXPECT_EQ(line.SelectBody(p, zoom), hit) << "zoom " << zoom << ", " << side * distance;
                EXPECT_EQ(line.SelectByPoint(p, zoom), hit) << "zoom " << zoom << ", " << side * distance;
            }
        }
    }
    // Beyond the ends the band stops (only the end handles reach a little further).
    EXPECT_FALSE(line.SelectBody(CGPointMake(-3, -4), 1));
    EXPECT_TRUE(line.SelectByPoint(CGPointMake(-2, -2), 1));
    EXPECT_EQ(line.handle, 1);
    // The caller owns the path and releases it. At zoom 2 the half width is 10, and 0.8 of it lies
    // along x: the band reaches 8 left of 0 and 8 right of 600.
    CGPathRef band = line.MakePath(2);
    const CGRect box = CGPathGetBoundingBox(band);
    CGPathRelease(band);
    EXPECT_NEAR(CGRectGetMinX(box), -8, 1e-4);  // start − n × 2
    EXPECT_NEAR(CGRectGetMaxX(box), 608, 1e-4);  // end + (−n) × 2
}

TEST_F(Shapes, ALineIsSelectedByABandHoldingBothEnds) {
    CGraphic_Line line(CGPointMake(10, 10), CGPointMake(20, 10));
    EXPECT_TRUE(line.SelectByRect(CGRectMake(0, 0, 30, 30), 1));
    EXPECT_FALSE(line.SelectByRect(CGRectMake(15, 0, 15, 30), 1));
    // The end at x 20 lies exactly on the band's right edge and is refused, whereas a scale bar
    // may share that edge with the band.
    EXPECT_FALSE(line.SelectByRect(CGRectMake(0, 0, 20, 30), 1));  // the right edge is outside
    EXPECT_TRUE(line.SelectByRect(CGRectMake(0, 0, 60, 60), 2));
    // At zoom 2 the line runs from x 20 to 40, past the band's edge at 30.
    EXPECT_FALSE(line.SelectByRect(CGRectMake(0, 0, 30, 30), 2));
}

TEST_F(Shapes, ALineWhoseEndsCoincideIsHitOnlyAtItsEnds) {
    carbon::testing::Driver driver;
    CGraphic_Line line(CGPointMake(50, 50), CGPointMake(50, 50));
    EXPECT_EQ(line.GetPixels(), 0);
    // Coinciding ends give no direction and so no normal to build a band along. The path is empty
    // and the body cannot be hit, while the handle squares still work, with start answering first.
    // HandleCursor reports no hit even on the point itself.
    CGPathRef band = line.MakePath(1);
    EXPECT_TRUE(CGPathIsEmpty(band));
    CGPathRelease(band);
    EXPECT_FALSE(line.SelectBody(CGPointMake(50, 50), 1));
    EXPECT_TRUE(line.SelectByPoint(CGPointMake(52, 50), 1));
    EXPECT_EQ(line.handle, 1);
    EXPECT_FALSE(line.SelectByPoint(CGPointMake(53, 50), 1));
    SetThemeCursor(kThemeCrossCursor);
    EXPECT_FALSE(line.HandleCursor(CGPointMake(50, 50), 1));
    EXPECT_EQ(driver.cursor(), kThemeCrossCursor);
    // A line shorter than a pixel still has its band.
    CGraphic_Line tiny(CGPointMake(0, 0), CGPointMake(0.5, 0));
    EXPECT_TRUE(tiny.SelectBody(CGPointMake(0.25, 4.5), 1));
    EXPECT_FALSE(tiny.SelectBody(CGPointMake(0.25, 5.5), 1));
}

TEST_F(Shapes, AMissingCursorResourceShowsTheArrow) {
    carbon::testing::Driver driver;
    // Starting from the cross shows that the failed lookup really sets the arrow and does not
    // merely leave the old cursor. The second call then shows that a failure does not spoil later
    // ones.
    SetThemeCursor(kThemeCrossCursor);
    measure::SetApplicationCursor(999);
    EXPECT_EQ(driver.cursor(), kThemeArrowCursor);
    measure::SetApplicationCursor(131);
    EXPECT_EQ(driver.cursor(), ShownCursor::resource(131));
}

TEST_F(Shapes, SetLengthLeavesALineAloneButStillReports) {
    useMillimetreCalibration();
    RecordingListener listener;
    CGraphicList list(prefs_.get(), &listener);
    list.longSide = 1000;
    auto* line = new CGraphic_Line(CGPointMake(0, 0), CGPointMake(30, 40));
    line->selected = 1;
    list.AddGraphic(line);
    // Reports made while the line was being added are dropped, so the count below belongs to
    // SetLength alone.
    listener.reports.clear();
    list.SetLength(line, 2.0f);
    EXPECT_TRUE(at(line->end, 30, 40));
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].graphic, nullptr);  // a line never has its length edited
    // With no graphic at all SetLength sends no report, so the count stays at 1.
    list.SetLength(nullptr, 2.0f);
    EXPECT_EQ(listener.reports.size(), 1u);
}

} // namespace
