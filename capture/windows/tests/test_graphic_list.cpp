// The graphics list: selection and what it reports, lengths in the user's unit, copies, duplicates,
// removal and the lock.

#include "MeasureFixture.h"
#include "capture/framework/prefs/CUnits.h"
#include "capture/windows/measure/GraphicLine.h"
#include "capture/windows/measure/GraphicScale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using Lists = MeasureTest;

// Bar A 100 px, bar B 50 px, line L 100 px long; a point inside each and one on nothing.
constexpr unsigned kA = 1, kB = 2, kL = 4;
// (50, 20) is in A's box (10, 10)-(110, 30) and (30, 110) in B's (10, 100)-(60, 120); (250, 12) is
// 2 px below L, near enough to count as a hit.
const CGPoint kInA{50, 20}, kInB{30, 110}, kOnL{250, 12}, kEmpty{500, 500};

// The tests delete none of these: addTo hands them to a list, so call it once per instance and
// stop using a member once the list has removed it.
struct Three {
    CGraphic* a = new CGraphic_ScaleHor(CGPointMake(10, 10), CGPointMake(110, 30));
    CGraphic* b = new CGraphic_ScaleHor(CGPointMake(10, 100), CGPointMake(60, 120));
    CGraphic* l = new CGraphic_Line(CGPointMake(200, 10), CGPointMake(300, 10));
    CGraphic* byIndex(int i) const { return i == 0 ? a : i == 1 ? b : i == 2 ? l : nullptr; }
    unsigned selection() const { return (a->selected ? kA : 0) | (b->selected ? kB : 0) | (l->selected ? kL : 0); }
    // Selects those of the mask and adds A, B, L in that order.
    void addTo(CGraphicList& list, unsigned selected = 0) const {
        // The flags are set before AddGraphic because the list takes a selected graphic into its
        // selection on adding, and reports it. Tests that start with a selection and count reports
        // clear the listener afterwards.
        a->selected = (selected & kA) != 0;
        b->selected = (selected & kB) != 0;
        l->selected = (selected & kL) != 0;
        list.AddGraphic(a);
        list.AddGraphic(b);
        list.AddGraphic(l);
    }
};

// A bar is reported with its length only while it is the sole selected graphic; with none, several
// or a lone line selected the report carries null. A plain click on an unselected graphic first
// clears the selection, with a report of its own even when nothing was selected, hence two reports
// where a shift click gives one.
TEST_F(Lists, ClicksSelectAndTheListenerHearsOfOneScaleBarAlone) {
    struct Expected {
        int graphic;  // 0 A, 1 B, 2 L, -1 none
        const char* value;
        const char* unit;
    };
    struct Case {
        const char* name;
        unsigned before;
        unsigned char extend;
        CGPoint point;
        // True when the click hit a graphic that is selected afterwards, so a shift click that
        // deselects gives false, just as empty space does.
        bool result;
        unsigned char changed;
        unsigned after;
        std::vector<Expected> reports;
    } cases[] = {
        {"two bars selected: no selection", kA, 1, kInB, true, 1, kA | kB, {{-1, "<null>", "<null>"}}},
        {"one bar: the bar and its length", 0, 0, kInA, true, 1, kA, {{-1, "<null>", "<null>"}, {0, "100", "px"}}},
        {"a line alone: no selection", 0, 0, kOnL, true, 1, kL, {{-1, "<null>", "<null>"}, {-1, "<null>", "<null>"}}},
        {"a click leaving one bar of two", kA | kB, 1, kInB, false, 1, kA, {{0, "100", "px"}}},
        {"shift on a selected one deselects", kA, 1, kInA, false, 1, 0, {{-1, "<null>", "<null>"}}},
        {"shift on an unselected one adds", kL, 1, kInA, true, 1, kL | kA, {{-1, "<null>", "<null>"}}},
        {"plain click on empty space clears", kA, 0, kEmpty, false, 1, 0, {{-1, "<null>", "<null>"}}},
        {"shift on empty space: nothing", kA, 1, kEmpty, false, 0, kA, {}},
        {"a member of a multiple selection keeps it", kA | kB, 0, kInA, true, 0, kA | kB, {}},
        {"another graphic replaces the selection", kA | kL, 0, kInB, true, 1, kB,
         {{-1, "<null>", "<null>"}, {1, "50", "px"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingListener listener;
        CGraphicList list(prefs_.get(), &listener);
        Three g;
        g.addTo(list, c.before);
        listener.reports.clear();
        // Starts at neither 0 nor 1, so the check below also shows that the flag is written when
        // the click changes nothing.
        unsigned char changed = 7;
        EXPECT_EQ(list.SelectByPoint(c.extend, c.point, 1, &changed), c.result);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(g.selection(), c.after);
        EXPECT_EQ(list.GetSelectedCount(), unsigned(__builtin_popcount(c.after)));
        ASSERT_EQ(listener.reports.size(), c.reports.size());
        for (size_t i = 0; i < c.reports.size(); ++i) {
            EXPECT_EQ(listener.reports[i].list, &list);
            EXPECT_EQ(listener.reports[i].graphic, g.byIndex(c.reports[i].graphic)) << i;
            EXPECT_EQ(listener.reports[i].value, c.reports[i].value) << i;
            EXPECT_EQ(listener.reports[i].unit, c.reports[i].unit) << i;
        }
    }
}

TEST_F(Lists, BandsSelectAllSelectAndDeselectAll) {
    RecordingListener listener;
    CGraphicList list(prefs_.get(), &listener);
    Three g;
    g.addTo(list);
    // A band round A and B selects both (one report each); with extend it toggles them.
    list.SelectByRect(0, CGRectMake(0, 0, 150, 150), 1);
    EXPECT_EQ(g.selection(), kA | kB);
    ASSERT_EQ(listener.reports.size(), 2u);
    // A is taken first and is alone for a moment, so the first report names it; B makes two, and
    // the second report names none.
    EXPECT_EQ(listener.reports[0].graphic, g.a);
    EXPECT_EQ(listener.reports[1].graphic, nullptr);
    listener.reports.clear();
    list.SelectByRect(0, CGRectMake(0, 0, 150, 150), 1);  // already selected: no change, no report
    EXPECT_TRUE(listener.reports.empty());
    list.SelectByRect(1, CGRectMake(0, 90, 150, 60), 1);  // B alone toggles off
    EXPECT_EQ(g.selection(), kA);
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    // At zoom 2 the band is in view pixels: A's view box is (20, 20)-(220, 60).
    list.DeslectAll();
    // The band leaves one pixel round A's view box, reaching from (19, 19) to (221, 61); B's view
    // box starts at y 200 and L at x 400, both outside.
    list.SelectByRect(0, CGRectMake(19, 19, 202, 42), 2);
    EXPECT_EQ(g.selection(), kA);
    list.HandleSelectAll();
    EXPECT_EQ(g.selection(), kA | kB | kL);
    EXPECT_EQ(list.GetSelectedCount(), 3u);
    EXPECT_EQ(list.GetSelection(), g.a);
    list.DeslectAll();
    EXPECT_EQ(list.GetSelectedCount(), 0u);
    EXPECT_EQ(list.GetSelection(), nullptr);
    EXPECT_EQ(listener.reports.back().graphic, nullptr);
}

TEST_F(Lists, AddingTakesASelectedGraphicIntoTheSelectionOnce) {
    RecordingListener listener;
    CGraphicList list(prefs_.get(), &listener);
    auto* bar = new CGraphic_ScaleVer(CGPointMake(0, 0), CGPointMake(10, 40));
    bar->selected = 1;
    list.AddGraphic(bar);
    list.AddGraphic(bar);  // already held
    list.AddGraphic(nullptr);
    EXPECT_EQ(list.GetNumGraphics(), 1u);
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].graphic, bar);
    EXPECT_EQ(listener.reports[0].value, "40");
    // Without a listener changes are silent.
    list.SetCallback(nullptr);
    list.DeslectAll();
    EXPECT_EQ(listener.reports.size(), 1u);
}

TEST_F(Lists, ACopyTakesTheSelectionAndTheListenerAndReportsNothing) {
    RecordingListener listener;
    CGraphicList list(prefs_.get(), &listener);
    Three g;
    g.addTo(list, kA);
    list.origin = CGPointMake(4, 5);
    list.locked = 1;
    list.longSide = 1000;
    CGraphicList copy;
    copy.longSide = 640;
    // Something for the assignment to replace: had it added to what is there, the count below
    // would be 4, not 3.
    copy.AddGraphic(new CGraphic_Line(CGPointMake(1, 1), CGPointMake(2, 2)));
    listener.reports.clear();
    copy = list;
    EXPECT_TRUE(listener.reports.empty());
    EXPECT_EQ(copy.GetSelectedCount(), 1u);
    EXPECT_EQ(copy.GetCallback(), &listener);
    EXPECT_EQ(copy.GetMeasurementPrefs(), prefs_.get());
    EXPECT_EQ(copy.origin.x, 4);
    EXPECT_EQ(copy.locked, 1);
    EXPECT_EQ(copy.longSide, 640);  // the owner sets it
    ASSERT_EQ(copy.GetNumGraphics(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        const CGraphic* from = list.GetGraphic(i);
        const CGraphic* to = copy.GetGraphic(i);
        // Different objects with equal contents: if the lists shared their graphics, moving one in
        // the copy would move it in the source.
        EXPECT_NE(from, to);
        EXPECT_EQ(to->kind, from->kind);
        EXPECT_EQ(to->selected, from->selected);
        EXPECT_TRUE(CGPointEqualToPoint(to->start, from->start));
        EXPECT_TRUE(CGPointEqualToPoint(to->end, from->end));
    }
    // Emptying the target before reading the source would lose all three graphics here, since both
    // are the same list.
    copy = copy;  // itself: nothing lost
    EXPECT_EQ(copy.GetNumGraphics(), 3u);
}

TEST_F(Lists, RemovingAndTheLock) {
    RecordingListener listener;
    CGraphicList list(prefs_.get(), &listener);
    Three g;
    g.addTo(list, kA | kL);
    // While locked removing and duplicating do nothing; moving still works.
    list.locked = 1;
    listener.reports.clear();
    // A and L are selected, so all three calls would have work to do; the unchanged count and the
    // silence come from the lock.
    list.RemoveSelection();
    list.RemoveAll();
    CGPoint offset{10, 10};
    list.DuplicateSelection(&offset);
    EXPECT_EQ(list.GetNumGraphics(), 3u);
    EXPECT_TRUE(listener.reports.empty());
    list.MoveSelection(kKey_Right);
    EXPECT_EQ(g.a->start.x, 11);
    EXPECT_EQ(g.b->start.x, 10);
    list.locked = 0;

    // A and L go together under one report, and B is left at index 0. From here on B is the only
    // one of the three the test reads.
    list.RemoveSelection();
    ASSERT_EQ(list.GetNumGraphics(), 1u);
    EXPECT_EQ(list.GetGraphic(0), g.b);
    EXPECT_EQ(list.GetSelectedCount(), 0u);
    ASSERT_EQ(listener.reports.size(), 1u);
    list.RemoveSelection();  // nothing selected: no report
    EXPECT_EQ(listener.reports.size(), 1u);
    list.RemoveAll();  // nothing selected: none either
    EXPECT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(list.GetNumGraphics(), 0u);

    // RemoveAll with a selected bar reports that nothing is selected.
    auto* bar = new CGraphic_ScaleHor(CGPointMake(0, 0), CGPointMake(10, 10));
    bar->selected = 1;
    list.AddGraphic(bar);
    listener.reports.clear();
    list.RemoveAll();
    EXPECT_EQ(list.GetSelectedCount(), 0u);
    ASSERT_EQ(listener.reports.size(), 1u);
    EXPECT_EQ(listener.reports[0].graphic, nullptr);
    EXPECT_EQ(listener.reports[0].value, "<null>");
}

TEST_F(Lists, DuplicatesAreTheNewSelectionMovedByTheOffset) {
    RecordingListener listener;
    CGraphicList list(prefs_.get(), &listener);
    Three g;
    g.addTo(list, kA | kL);
    CGPoint offset{10, 10};
    // The copies go to the end of the list in the order of their sources, at indices 3 and 4, and
    // take over the selection; A and L stay where they are, deselected.
    list.DuplicateSelection(&offset);
    ASSERT_EQ(list.GetNumGraphics(), 5u);
    EXPECT_EQ(list.GetSelectedCount(), 2u);
    EXPECT_FALSE(g.a->selected);
    EXPECT_FALSE(g.l->selected);
    EXPECT_EQ(g.a->start.x, 10);  // the sources stay
    const CGraphic* copyA = list.GetGraphic(3);
    const CGraphic* copyL = list.GetGraphic(4);
    EXPECT_EQ(copyA->kind, kGraphicKind_ScaleHor);
    EXPECT_EQ(copyL->kind, kGraphicKind_Line);
    EXPECT_TRUE(copyA->selected && copyL->selected);
    EXPECT_TRUE(CGPointEqualToPoint(copyA->start, CGPointMake(20, 20)));
    EXPECT_TRUE(CGPointEqualToPoint(copyA->end, CGPointMake(120, 40)));
    EXPECT_TRUE(CGPointEqualToPoint(copyL->start, CGPointMake(210, 20)));
    EXPECT_EQ(listener.reports.back().graphic, nullptr);  // two selected
    // Without an offset the copies lie on their sources.
    list.DeslectAll();
    // The changed flag may be left out by passing null. B is now the only source, so its copy is a
    // lone selected bar and is reported with its length.
    list.SelectByPoint(0, kInB, 1, nullptr);
    list.DuplicateSelection(nullptr);
    ASSERT_EQ(list.GetNumGraphics(), 6u);
    EXPECT_TRUE(CGPointEqualToPoint(list.GetGraphic(5)->start, g.b->start));
    EXPECT_EQ(list.GetSelection(), list.GetGraphic(5));
    EXPECT_EQ(listener.reports.back().graphic, list.GetGraphic(5));
    EXPECT_EQ(listener.reports.back().value, "50");
}

// Both ends shift by the same single pixel, so the length stays; y grows downwards, which makes Up
// −1. The Mac OS arrow characters are 0x1C to 0x1F, so 0x1B and 0x20 lie just outside the range
// and must leave the line alone.
TEST_F(Lists, MoveTakesTheArrowsOnly) {
    struct Case {
        unsigned char key;
        CGFloat dx, dy;
    } cases[] = {{kKey_Left, -1, 0}, {kKey_Right, 1, 0}, {kKey_Up, 0, -1}, {kKey_Down, 0, 1},
                 {'a', 0, 0},        {0x1B, 0, 0},      {0x20, 0, 0},     {0x1C + 4, 0, 0}};
    for (const Case& c : cases) {
        CGraphic_Line line(CGPointMake(5, 6), CGPointMake(7, 8));
        line.Move(c.key);
        EXPECT_TRUE(CGPointEqualToPoint(line.start, CGPointMake(5 + c.dx, 6 + c.dy))) << int(c.key);
        EXPECT_TRUE(CGPointEqualToPoint(line.end, CGPointMake(7 + c.dx, 8 + c.dy))) << int(c.key);
    }
}

// A scale bar 512.4 px long, reported and labelled in the current unit.
struct UnitCase {
    const char* name;
    int32_t calibration, unit;
    float pixels, distance, millimeters;  // of calibration 1 and of a user unit at index 6
    float longSide;
    const char* value;
    const char* unitText;
    float pixelsForTwo;  // SetLength(bar, 2.0)
};

TEST_F(Lists, LengthsInTheUsersUnitOrInPixels) {
    // One unit is pixels × longSide ÷ distance × millimeters image pixels, the distance being in
    // millimetres here: 0.1 × 1000 ÷ 1 gives 100 px a mm, so 512.4 px show as 5.12 and a length of
    // 2 is 200 px. For the half millimetre it is 50 px, hence 10.25 and 100. The rows with "px"
    // and 2 have no usable scale, so the length shows as whole pixels and 2 is taken as pixels.
    const UnitCase cases[] = {
        {"the pixel calibration", 0, 1, 0.1f, 1.0f, 1.0f, 1000, "512", "px", 2},
        {"0.1 of the long side for 1 mm", 1, 1, 0.1f, 1.0f, 1.0f, 1000, "5.12", "mm", 200},
        {"in centimetres", 1, 2, 0.1f, 1.0f, 1.0f, 1000, "0.51", "cm", 2000},
        {"in a user unit of 0.5 mm", 1, 6, 0.1f, 1.0f, 0.5f, 1000, "10.25", "half", 100},
        {"a calibration that is not there", 7, 1, 0.1f, 1.0f, 1.0f, 1000, "512", "px", 2},
        {"a negative calibration index", -1, 1, 0.1f, 1.0f, 1.0f, 1000, "512", "px", 2},
        {"a unit that is not there", 1, 9, 0.1f, 1.0f, 1.0f, 1000, "512", "px", 2},
        {"a distance of 0", 1, 1, 0.1f, 0.0f, 1.0f, 1000, "512", "px", 2},
        {"a negative distance", 1, 1, 0.1f, -1.0f, 1.0f, 1000, "512", "px", 2},
        {"a unit of 0 mm", 1, 6, 0.1f, 1.0f, 0.0f, 1000, "512", "px", 2},
        {"no long side yet", 1, 1, 0.1f, 1.0f, 1.0f, 0, "512", "px", 2},
        {"a calibration of no pixels", 1, 1, 0.0f, 1.0f, 1.0f, 1000, "512", "px", 2},
        {"a factor that comes out 0", 1, 1, 1e-30f, 1e10f, 1.0f, 1e-10f, "512", "px", 2},
        {"in micrometres: less than a pixel a unit", 1, 0, 0.1f, 1.0f, 1.0f, 1000, "5124.00", "µm", 0.2f},
        {"half a pixel a millimetre", 1, 1, 0.0005f, 1.0f, 1.0f, 1000, "1024.80", "mm", 1},
        // Shown in pixels: pixels ÷ k is beyond a float; a length typed in is still taken in millimetres
        // (2e-38 px, which the bar's float ends cannot hold apart).
        {"a length too large to show", 1, 1, 1e-30f, 1e8f, 1.0f, 1, "512", "px", 0},
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to one calibration and six units, so that this case's own land at indices 1 and 6;
        // objects left from the case before would be found there instead.
        prefs_->Default();
        prefs_->calibrations.AddObject(new CCalibration(CFSTR("Test"), c.pixels, c.distance, 1, false));
        prefs_->units.AddObject(new CUnit(CFSTR("half"), c.millimeters, false));
        prefs_->currentCalibration.value = c.calibration;
        prefs_->currentUnit.value = c.unit;
        RecordingListener listener;
        CGraphicList list(prefs_.get(), &listener);
        // Set before the bar is added: adding a selected bar reports its length at once, and that
        // text depends on the long side.
        list.longSide = c.longSide;
        auto* bar = new CGraphic_ScaleHor(CGPointMake(0, 0), CGPointMake(512.4, 10));
        bar->selected = 1;
        list.AddGraphic(bar);
        ASSERT_EQ(listener.reports.size(), 1u);
        EXPECT_EQ(listener.reports[0].value, c.value);
        EXPECT_EQ(listener.reports[0].unit, c.unitText);
        EXPECT_EQ(take(CGraphic::MakeString(prefs_.get(), 0, bar->GetPixels(), c.longSide)),
                  std::string(c.value) + " " + c.unitText);
        list.SetLength(bar, 2.0f);
        // Near 256 neighbouring floats are about 0.00003 apart, so the difference of two ends
        // cannot be exact for a bar 0.2 px long. The allowance is 0.0001 up to a length of 1 and
        // grows with it, to 0.2 for 2000 px.
        EXPECT_NEAR(bar->GetPixels(), c.pixelsForTwo, 1e-4 * std::max(1.0f, c.pixelsForTwo));  // ends near 256
        EXPECT_EQ(listener.reports.size(), 2u);
    }
}

// The scale is a share of the long side, so the points and longSide must change by the same
// factor: 100 px a mm become 200, and 1024.8 px still read 5.12 mm. Scaling the points alone would
// show 10.25 mm.
TEST_F(Lists, ScalingTheListWithItsLongSideKeepsEveryShownValue) {
    useMillimetreCalibration();
    CGraphicList list(prefs_.get(), nullptr);
    list.longSide = 1000;
    list.AddGraphic(new CGraphic_ScaleHor(CGPointMake(0, 0), CGPointMake(512.4, 10)));
    list.AddGraphic(new CGraphic_ScaleVer(CGPointMake(3, 7), CGPointMake(13, 257)));
    list.AddGraphic(new CGraphic_Line(CGPointMake(10, 10), CGPointMake(40, 50)));
    auto texts = [&] {
        std::vector<std::string> out;
        for (unsigned i = 0; i < list.GetNumGraphics(); ++i) {
            CFMutableStringRef value = CFStringCreateMutable(nullptr, 0), unit = CFStringCreateMutable(nullptr, 0);
            list.GetLengthAsString(list.GetGraphic(i), &value, &unit);
            out.push_back(utf8(value) + " " + utf8(unit));
            CFRelease(value);
            CFRelease(unit);
        }
        return out;
    };
    const std::vector<std::string> before = texts();
    EXPECT_EQ(before, (std::vector<std::string>{"5.12 mm", "2.50 mm", "0.50 mm"}));
    list.ScaleGraphic(CGAffineTransformMakeScale(2, 2));
    list.longSide = 2000;
    EXPECT_EQ(texts(), before);
    EXPECT_FLOAT_EQ(list.GetGraphic(0)->GetPixels(), 1024.8f);
    EXPECT_FLOAT_EQ(list.CalcPixels(2.0f), 400.0f);
    // Either string may be left out.
    CFMutableStringRef value = CFStringCreateMutable(nullptr, 0);
    // The same pixel count is worth half as much after the scaling: 512.4 ÷ 200 = 2.562.
    list.MakeString(512.4f, &value, nullptr);
    list.MakeString(512.4f, nullptr, nullptr);
    EXPECT_EQ(utf8(value), "2.56");
    CFRelease(value);
}

// Written into a property list and read back, the calibration, the unit and the current choice give the
// same length, bit for bit (reals are written with 17 digits).
TEST_F(Lists, TheCalibrationAndTheUnitSurviveAPreferencesWriteAndRead) {
    // The calibration's own unit is index 6, the user unit added next, so a length is right only
    // if both lists come back in order. Neither 0.123456789f nor a sixth is a short decimal that
    // rounded digits would preserve.
    prefs_->calibrations.AddObject(new CCalibration(CFSTR("Microscope"), 0.123456789f, 0.7f, 6, false));
    prefs_->units.AddObject(new CUnit(CFSTR("half"), 0.5f / 3.0f, false));
    prefs_->currentCalibration.value = 1;
    prefs_->currentUnit.value = 6;
    CFMutableDictionaryRef dict =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    prefs_->PutToDict(dict);
    CFDataRef xml = CFPropertyListCreateXMLData(nullptr, dict);
    ASSERT_NE(xml, nullptr);
    CFRelease(dict);
    CFIndex error = 0;
    auto read = static_cast<CFDictionaryRef>(
        CFStandInPropertyListCreateFromBytes(CFDataGetBytePtr(xml), CFDataGetLength(xml), CFDictionaryGetTypeID(), &error));
    CFRelease(xml);
    ASSERT_NE(read, nullptr) << error;
    CMeasurementPrefs back;
    // The defaults already put one calibration and six units into back, so the counts of 2 and 7
    // below show that reading replaces them; adding to them would give 3 and 13.
    back.Default();
    EXPECT_TRUE(back.GetFromDict(read));
    CFRelease(read);
    ASSERT_EQ(back.calibrations.GetNumObjects(), 2u);
    ASSERT_EQ(back.units.GetNumObjects(), 7u);
    // EXPECT_FLOAT_EQ would let a difference in the last few bits pass; EXPECT_EQ does not.
    EXPECT_EQ(back.calibrations.GetCalibration(1)->pixels.value, 0.123456789f);
    EXPECT_EQ(back.units.GetUnit(6)->millimeters.value, 0.5f / 3.0f);

    CGraphicList before(prefs_.get(), nullptr), after(&back, nullptr);
    before.longSide = after.longSide = 1360;
    for (float pixels : {512.4f, 1.0f, 1359.0f}) {
        CFMutableStringRef a = CFStringCreateMutable(nullptr, 0), b = CFStringCreateMutable(nullptr, 0);
        before.MakeString(pixels, &a, &a);
        after.MakeString(pixels, &b, &b);
        EXPECT_EQ(utf8(a), utf8(b));
        // If both sides had fallen back to pixels the texts would agree as well; finding the
        // unit's name shows that the calibration was really applied.
        EXPECT_NE(utf8(a).find("half"), std::string::npos);
        CFRelease(a);
        CFRelease(b);
        EXPECT_EQ(before.CalcPixels(pixels), after.CalcPixels(pixels));
    }
}

// Only the text drawn last is read back, so the graphic under test is added last. Its number is
// its place in the list counted from 1, and scale bars take up a place although they show none:
// the line after two bars is 3.
TEST_F(Lists, WithShowIDTheThirdGraphicIsNumberedAndAScaleBarNever) {
    prefs_->showID.value = 1;
    CGContextRef c = QuartzStandInCreateImageContext(400, 200, true);
    char text[64] = {};
    {
        CGraphicList list(prefs_.get(), nullptr);
        list.AddGraphic(new CGraphic_ScaleHor(CGPointMake(10, 40), CGPointMake(110, 50)));
        list.AddGraphic(new CGraphic_ScaleVer(CGPointMake(150, 40), CGPointMake(160, 90)));
        list.AddGraphic(new CGraphic_Line(CGPointMake(200, 100), CGPointMake(300, 100)));
        list.Draw(c, 0, 1, false);
        ASSERT_TRUE(QuartzStandInGetLastText(c, text, sizeof text, nullptr));
        EXPECT_STREQ(text, "3: 100 px");
    }
    {
        CGraphicList list(prefs_.get(), nullptr);
        list.AddGraphic(new CGraphic_Line(CGPointMake(200, 100), CGPointMake(300, 100)));
        list.AddGraphic(new CGraphic_Line(CGPointMake(200, 150), CGPointMake(250, 150)));
        // Third in its list, like the line above, yet its label is drawn without a number.
        list.AddGraphic(new CGraphic_ScaleHor(CGPointMake(10, 40), CGPointMake(110, 50)));
        list.Draw(c, 0, 1, false);
        ASSERT_TRUE(QuartzStandInGetLastText(c, text, sizeof text, nullptr));
        EXPECT_STREQ(text, "100 px");
    }
    // 49.6 rounds to 50. The number appears only if it is not 0 and showID is set; the next two
    // checks take away one condition each.
    EXPECT_EQ(take(CGraphic::MakeString(prefs_.get(), 12, 49.6f, 0)), "12: 50 px");
    EXPECT_EQ(take(CGraphic::MakeString(prefs_.get(), 0, 49.6f, 0)), "50 px");
    prefs_->showID.value = 0;
    EXPECT_EQ(take(CGraphic::MakeString(prefs_.get(), 12, 49.6f, 0)), "50 px");
    CGContextRelease(c);
}

} // namespace
