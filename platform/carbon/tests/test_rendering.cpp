/*
 * Renders windows to pixels and checks that controls look as their state says. Windows are built
 * from nib descriptions, shown, changed through the driver or the control calls, and rendered
 * again, so a test compares snapshots taken before and after a change. Where text position
 * matters, fixed metrics replace the real font's, which lets the expected pixels be worked out by
 * hand. Those metrics and the manual clock are global, and the tests using them switch them back
 * at the end.
 */
#include "ToolboxFixture.h"
#include "platform/carbon/Rendering.h"
#include "platform/carbon/Timing.h"
#include "platform/carbon/testing/NibBuilder.h"
#include "platform/quartz/QuartzStandIn.h"
#include "platform/simbus/simbus_time.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using carbon::testing::NibBuilder;
using carbon::testing::NibControl;
using carbon::testing::NibWindow;
using carbon::testing::Pixels;
using Rendering = Toolbox;

// Rendered pixels carry alpha in the top byte while the render colour constants are plain RGB, so
// a constant has to pass through here before it is compared.
constexpr uint32_t opaque(uint32_t rgb) {
    return 0xFF000000u | rgb;
}
constexpr uint32_t kBackground = opaque(kCarbonStandInRenderBackground);

// The frame is relative to the parent: window content for a top-level control, and the group for a
// radio button listed in its subviews.
NibControl ctl(const char* kind, SInt32 id, double x, double y, double w, double h) {
    NibControl c;
    c.kind = kind;
    c.id = id;
    c.frame = CGRectMake(x, y, w, h);
    return c;
}

// Builds, loads and shows the window; the caller disposes of it. The checks are EXPECT because
// ASSERT cannot be used in a function that returns a value, so a failed load comes back as null
// and callers test for that.
WindowRef windowFrom(const NibBuilder& b, const char* name) {
    CFDataRef data = b.copyData();
    IBNibRef nib = nullptr;
    EXPECT_EQ(CarbonStandInCreateNibReferenceFromData(data, &nib), noErr);
    CFRelease(data);
    WindowRef w = nullptr;
    CFStringRef n = cfs(name);
    EXPECT_EQ(CreateWindowFromNib(nib, n, &w), noErr);
    CFRelease(n);
    DisposeNibReference(nib);
    if (w)
        ShowWindow(w);
    return w;
}

// One control of every standard kind that paints.
const std::vector<SInt32> kFixtureIDs = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The tests rely on this layout by coordinate. Points (395, 5) and (300, 130) have to stay free of
// controls, since they are read as plain background, and a new control also needs its id in
// kFixtureIDs to be checked.
WindowRef fixtureWindow() {
    NibWindow w;
    w.bounds = CGRectMake(40, 60, 400, 300);
    auto push = ctl("push", 1, 10, 10, 80, 20);
    push.title = "OK";
    auto check = ctl("check", 2, 10, 40, 100, 18);
    check.title = "Check";
    auto group = ctl("radio-group", 3, 10, 70, 100, 40);
    // The radio buttons are placed inside the group, so they end up at y 70 and 90 in the window.
    // The group's value of 1 turns on the first of them, id 4.
    group.subviews = {ctl("radio", 4, 0, 0, 100, 18), ctl("radio", 5, 0, 20, 100, 18)};
    group.value = 1;
    auto label = ctl("static-text", 6, 120, 10, 100, 16);
    label.text = "Label";
    auto edit = ctl("edit-text", 7, 120, 40, 100, 22);
    edit.text = "abc";
    auto slider = ctl("slider", 8, 120, 80, 150, 20);
    slider.maximum = 100;
    auto progress = ctl("progress", 9, 120, 110, 150, 12);
    progress.maximum = 100;
    progress.value = 40;
    auto arrows = ctl("little-arrows", 10, 280, 10, 13, 22);
    auto popup = ctl("popup", 11, 280, 40, 100, 20);
    popup.title = "Size";
    auto bevel = ctl("bevel", 12, 280, 70, 40, 40);
    auto pane = ctl("user-pane", 13, 10, 140, 180, 140);
    auto box = ctl("group", 14, 200, 140, 180, 140);
    auto tabs = ctl("tabs", 15, 10, 120, 100, 16);
    tabs.maximum = 3;
    w.controls = {push, check, group, label, edit, slider, progress, arrows, popup, bevel, pane, box, tabs};
    NibBuilder b;
    b.window("W", w);
    return windowFrom(b, "W");
}

// The control's rectangle in window content coordinates.
HIRect windowRect(ControlRef c) {
    // Bounds are in the view's own coordinates, so they have to be converted before they can index
    // rendered pixels; a null destination means the window.
    HIRect r{};
    HIViewGetBounds(c, &r);
    HIViewConvertRect(&r, c, nullptr);
    return r;
}

// Counts pixels in the rectangle that are not the given colour. The right and bottom edges are
// left out, so a 100 by 18 control covers exactly 1800 samples.
long differingPixels(const Pixels& p, HIRect r, uint32_t from) {
    long n = 0;
    for (double y = r.origin.y; y < r.origin.y + r.size.height; ++y)
        for (double x = r.origin.x; x < r.origin.x + r.size.width; ++x)
            n += p.at(x, y) != from;
    return n;
}

TEST_F(Rendering, EveryControlsRectangleDiffersFromTheBackgroundAndThePNGIsWritten) {
    WindowRef w = fixtureWindow();
    ASSERT_NE(w, nullptr);
    const Pixels p = driver_.renderPixels(w);
    ASSERT_EQ(p.width, 400u);
    ASSERT_EQ(p.height, 300u);
    EXPECT_EQ(p.at(395, 5), kBackground);
    EXPECT_EQ(p.at(300, 130), kBackground);
    // One differing pixel is enough here; this only catches a kind that paints nothing, and the
    // exact look is left to the tests below.
    for (SInt32 id : kFixtureIDs) {
        const HIRect r = windowRect(driver_.control(w, id));
        EXPECT_GT(differingPixels(p, r, kBackground), 0) << "control " << id;
    }
    // Fields and faces fill their insides.
    EXPECT_EQ(p.at(170, 51), opaque(kCarbonStandInRenderField));   // edit text, right of its text
    // The bar runs from x 120 to 270 and 40 of 100 fills 60 of its 150 points, up to x 180. So x
    // 130 is in the filled part and x 260 in the empty part.
    EXPECT_EQ(p.at(130, 116), opaque(kCarbonStandInRenderAccent)); // progress: 40% filled
    EXPECT_EQ(p.at(260, 116), opaque(kCarbonStandInRenderField));  // and the rest empty
    char path[] = "/tmp/carbon-render-XXXXXX";
    // mkstemp creates the file and fills in its name. Only the name is needed, so the descriptor
    // is closed and renderWindow writes to the path itself.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(driver_.renderWindow(w, path));
    FILE* f = std::fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    unsigned char sig[8] = {};
    EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
    std::fclose(f);
    std::remove(path);
    // A PNG file starts with one non-text byte and then these three letters, hence the offset of
    // 1.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sig + 1), 3), "PNG");
    DisposeWindow(w);
    std::vector<std::string> failures;
    // Collects the driver's failure reports instead of letting them fail the test, since the next
    // two calls pass a null window on purpose and should report once each.
    driver_.onFailure([&](const std::string& t) { failures.push_back(t); });
    EXPECT_TRUE(driver_.renderPixels(nullptr).argb.empty());
    EXPECT_FALSE(driver_.renderWindow(nullptr, "/tmp/none.png"));
    EXPECT_EQ(failures.size(), 2u);
    EXPECT_EQ(CarbonStandInRenderWindow(nullptr), nullptr);
}

TEST_F(Rendering, ACheckedBoxAndTheOnRadioShowTheirMarks) {
    WindowRef w = fixtureWindow();
    ASSERT_NE(w, nullptr);
    // The mark's centre: the 12-pixel box sits 1 in from the left, centred vertically.
    const HIRect check = windowRect(driver_.control(w, 2));
    const HIPoint mark{check.origin.x + 7, check.origin.y + 9};
    // Rendered before the click, so the same pixel can be compared in both states.
    const Pixels off = driver_.renderPixels(w);
    ASSERT_TRUE(driver_.click(w, 2));
    ASSERT_EQ(driver_.value(w, 2), 1);
    const Pixels on = driver_.renderPixels(w);
    EXPECT_EQ(off.at(mark.x, mark.y), opaque(kCarbonStandInRenderField));
    EXPECT_EQ(on.at(mark.x, mark.y), opaque(kCarbonStandInRenderMark));
    // Both buttons are read from one render: the group's value picks the first, and the second
    // must show an empty field at the same offset.
    const HIRect r1 = windowRect(driver_.control(w, 4)), r2 = windowRect(driver_.control(w, 5));
    EXPECT_EQ(on.at(r1.origin.x + 7, r1.origin.y + 9), opaque(kCarbonStandInRenderMark));
    EXPECT_EQ(on.at(r2.origin.x + 7, r2.origin.y + 9), opaque(kCarbonStandInRenderField));
    DisposeWindow(w);
}

TEST_F(Rendering, ASlidersThumbMovesWithItsValueInBothOrientations) {
    struct Case {
        const char* name;
        HIRect frame;
    };
    const Case cases[] = {{"horizontal", CGRectMake(20, 20, 200, 20)}, {"vertical", CGRectMake(20, 20, 20, 200)}};
    for (const Case& k : cases) {
        NibWindow nw;
        nw.bounds = CGRectMake(0, 40, 260, 260);
        auto s = ctl("slider", 1, k.frame.origin.x, k.frame.origin.y, k.frame.size.width, k.frame.size.height);
        s.maximum = 100;
        nw.controls = {s};
        NibBuilder b;
        b.window("S", nw);
        WindowRef w = windowFrom(b, "S");
        ASSERT_NE(w, nullptr);
        ControlRef slider = driver_.control(w, 1);
        std::vector<HIPoint> centres;
        std::vector<Pixels> renders;
        for (SInt32 value : {0, 100}) {
            // The extremes put the thumb at opposite ends of its track, which keeps the two
            // centres far enough apart not to overlap.
            SetControl32BitValue(slider, value);
            HIRect thumb{};
            // The thumb's place is asked from the control rather than worked out here, so the test
            // does not depend on which end of a vertical slider is the minimum.
            ASSERT_EQ(HIViewGetPartBounds(slider, kControlIndicatorPart, &thumb), noErr);
            HIViewConvertRect(&thumb, slider, nullptr);
            centres.push_back({CGRectGetMidX(thumb), CGRectGetMidY(thumb)});
            renders.push_back(driver_.renderPixels(w));
        }
        const uint32_t accent = opaque(kCarbonStandInRenderAccent);
        // Both centres are read in both renders. The accent must be at the thumb's own place and
        // gone from the other one, which catches a thumb that is drawn twice or never moves.
        EXPECT_EQ(renders[0].at(centres[0].x, centres[0].y), accent) << k.name;
        EXPECT_EQ(renders[1].at(centres[1].x, centres[1].y), accent) << k.name;
        EXPECT_NE(renders[1].at(centres[0].x, centres[0].y), accent) << k.name;
        EXPECT_NE(renders[0].at(centres[1].x, centres[1].y), accent) << k.name;
        // Adding the movement in x and y serves both orientations, as the thumb travels along one
        // axis only. The track is 200 long, so more than 150 leaves room for the thumb's own size.
        EXPECT_GT(std::abs(centres[1].x - centres[0].x) + std::abs(centres[1].y - centres[0].y), 150) << k.name;
        DisposeWindow(w);
    }
}

// A custom view that paints far beyond its bounds: the renderer's clip keeps it inside its frame.
OSStatus fillingView(EventHandlerCallRef, EventRef e, void* data) {
    // Handles the whole life of the test view. Construction allocates an int that becomes the
    // instance data, drawing reads it to choose what to paint, and destruction deletes it.
    const UInt32 cls = GetEventClass(e), kind = GetEventKind(e);
    if (cls == kEventClassHIObject && kind == kEventHIObjectConstruct) {
        void* inst = new int(0);
        // The pointer stored here comes back as the data argument of this instance's later events,
        // which is why the other branches cast data to int*.
        SetEventParameter(e, kEventParamHIObjectInstance, typeVoidPtr, sizeof(inst), &inst);
        return noErr;
    }
    if (cls == kEventClassHIObject && kind == kEventHIObjectDestruct) {
        delete static_cast<int*>(data);
        return noErr;
    }
    if (cls == kEventClassControl && kind == kEventControlDraw) {
        CGContextRef c = nullptr;
        GetEventParameter(e, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof(c), nullptr, &c);
        // Zero, the value set at construction, paints far outside the view to test clipping.
        // Another value paints exactly the bounds, to test the shift by the bounds origin.
        if (*static_cast<int*>(data) == 0) {
            CGContextSetRGBFillColor(c, 1, 0, 1, 1);
            CGContextFillRect(c, CGRectMake(-100, -100, 400, 400));
        } else { // exactly its bounds, which have an origin
            ControlRef self = nullptr;
            GetEventParameter(e, kEventParamDirectObject, typeControlRef, nullptr, sizeof(self), nullptr, &self);
            HIRect b{};
            HIViewGetBounds(self, &b);
            CGContextSetRGBFillColor(c, 0, 1, 0, 1);
            CGContextFillRect(c, b);
        }
        return noErr;
    }
    // Leaves other events to the HIView class this one is derived from.
    return eventNotHandledErr;
}

TEST_F(Rendering, ACustomViewDrawsItselfInsideItsFrameOnly) {
    CFStringRef id = cfs("com.example.test.FillingView");
    const EventTypeSpec events[] = {{kEventClassControl, kEventControlDraw}};
    HIObjectClassRef cls = nullptr;
    ASSERT_EQ(HIObjectRegisterSubclass(id, kHIViewClassID, 0, fillingView, 1, events, nullptr, &cls), noErr);
    WindowRef w = fixtureWindow();
    ASSERT_NE(w, nullptr);
    HIObjectRef obj = nullptr;
    ASSERT_EQ(HIObjectCreate(id, nullptr, &obj), noErr);
    ControlRef view = (ControlRef)obj;
    // With the pane at (10, 140) this lands at (25, 165) in the window and reaches to (65, 195),
    // the corner values used for the magenta checks below.
    const HIRect f = CGRectMake(15, 25, 40, 30); // in the pane at (10, 140)
    HIViewSetFrame(view, &f);
    ASSERT_EQ(HIViewAddSubview(driver_.control(w, 13), view), noErr);
    HIObjectRef exact = nullptr;
    ASSERT_EQ(HIObjectCreate(id, nullptr, &exact), noErr);
    *static_cast<int*>(HIObjectDynamicCast(exact, id)) = 1;
    // The second instance had its int set to 1, so it fills only its bounds. It is added to the
    // root view, so this frame is already in window coordinates.
    const HIRect g = CGRectMake(210, 150, 20, 10);
    HIViewSetFrame((ControlRef)exact, &g);
    // The bounds now start at (7, -3) while the frame stays put. The fill covers the frame only if
    // the renderer shifts the context by that origin; without the shift it would be off by 7
    // across and 3 up.
    HIViewSetBoundsOrigin((ControlRef)exact, 7, -3);
    ASSERT_EQ(HIViewAddSubview(HIViewGetRoot(w), (ControlRef)exact), noErr);
    const Pixels p = driver_.renderPixels(w);
    long green = 0;
    for (double y = 150; y < 160; ++y)
        for (double x = 210; x < 230; ++x)
            green += p.at(x, y) == 0xFF00FF00;
    // The count shows the frame is completely filled, and the two pixels beside it show that
    // nothing spilled over on the left or right.
    EXPECT_EQ(green, 20 * 10);
    EXPECT_NE(p.at(209, 150), 0xFF00FF00u);
    EXPECT_NE(p.at(230, 159), 0xFF00FF00u);
    const uint32_t magenta = 0xFFFF00FF;
    // x1 and y1 are the first column and row outside, so the last ones inside are x1 - 1 and y1 -
    // 1.
    const double x0 = 25, y0 = 165, x1 = 65, y1 = 195;
    for (double x : {x0, x0 + 20, x1 - 1})
        for (double y : {y0, y0 + 15, y1 - 1})
            EXPECT_EQ(p.at(x, y), magenta) << x << "," << y;
    for (HIPoint out : {HIPoint{x0 - 1, y0}, HIPoint{x1, y0}, HIPoint{x0, y0 - 1}, HIPoint{x0, y1}})
        EXPECT_NE(p.at(out.x, out.y), magenta) << out.x << "," << out.y;
    long inside = 0;
    for (uint32_t px : p.argb)
        inside += px == magenta;
    // Counting magenta over the whole render finds paint that leaked to places the edge probes do
    // not look at.
    EXPECT_EQ(inside, 40 * 30);
    DisposeWindow(w);
    // A class cannot be unregistered while it has instances, so the window holding both views has
    // to be disposed of first.
    EXPECT_EQ(HIObjectUnregisterClass(cls), noErr);
    CFRelease(id);
}

TEST_F(Rendering, StaticTextLandsWhereTheThemeTextBoxPutsIt) {
    QuartzStandInUseFixedTextMetrics(true);
    NibWindow nw;
    nw.bounds = CGRectMake(0, 40, 200, 100);
    auto label = ctl("static-text", 1, 30, 20, 120, 20);
    label.text = "Hi you";
    nw.controls = {label};
    NibBuilder b;
    b.window("T", nw);
    WindowRef w = windowFrom(b, "T");
    ASSERT_NE(w, nullptr);
    // Rendered to a context rather than to Pixels because the last drawn text can only be asked of
    // the context. The caller has to release it.
    CGContextRef c = CarbonStandInRenderWindow(w);
    ASSERT_NE(c, nullptr);
    char text[32] = {};
    CGPoint baseline{};
    ASSERT_TRUE(QuartzStandInGetLastText(c, text, sizeof text, &baseline));
    EXPECT_STREQ(text, "Hi you");
    // Small system face, 11 pt: advance 6.6, ascent 9.9, flush left and top in the view's bounds.
    EXPECT_DOUBLE_EQ(baseline.x, 0);
    EXPECT_NEAR(baseline.y, 9.9, 1e-9);
    const uint32_t ink = opaque(kCarbonStandInRenderText);
    const double advance = 6.6, top = 20, left = 30;
    // The 3 added to 6.6 times i lands near the middle of a character: the u, at index 5, is read
    // at x 30 + 33 + 3 = 66. The row is 5 below the top, inside the ascent of 9.9.
    for (int i : {0, 1, 3, 4, 5}) // the space (2) paints nothing
        EXPECT_EQ(QuartzStandInGetPixel(c, size_t(left + advance * i + 3), size_t(top + 5)), ink) << i;
    EXPECT_EQ(QuartzStandInGetPixel(c, size_t(left + advance * 2 + 3), size_t(top + 5)), kBackground);
    // Index 6 would be a seventh character, so this reads just past the end of the text.
    EXPECT_EQ(QuartzStandInGetPixel(c, size_t(left + advance * 6 + 3), size_t(top + 5)), kBackground);
    EXPECT_EQ(QuartzStandInGetPixel(c, size_t(left + 3), size_t(top + 12)), kBackground); // below the ascent box
    CGContextRelease(c);
    DisposeWindow(w);
    QuartzStandInUseFixedTextMetrics(false);
}

// What a user reads off each kind: the segments and the current page, the pop-up's choice, the default
// button, the focus ring and caret, the requested font and colour, wrapped lines, dimmed controls.
TEST_F(Rendering, EachKindShowsItsStateAsTheUserReadsIt) {
    QuartzStandInUseFixedTextMetrics(true);
    NibWindow nw;
    nw.bounds = CGRectMake(0, 40, 400, 300);
    auto tabs = ctl("tabs", 1, 10, 10, 300, 20);
    tabs.title = "One|Two|Three";
    tabs.maximum = 3;
    tabs.value = 2;
    auto popup = ctl("popup", 2, 10, 40, 120, 20);
    popup.title = "Format";
    popup.menu = "Formats";
    // The value counts menu items from 1, so 2 chooses JPEG from the list below. The menu is found
    // by name, so this string and the one given to the builder have to match.
    popup.value = 2;
    auto edit = ctl("edit-text", 3, 10, 70, 120, 22);
    edit.text = "abc";
    auto label = ctl("static-text", 4, 10, 100, 200, 16);
    label.text = "Readout";
    auto wrapped = ctl("static-text", 5, 10, 130, 120, 40);
    wrapped.text = "several short words that wrap over two lines";
    auto push = ctl("push", 6, 150, 40, 80, 20);
    push.title = "OK";
    nw.controls = {tabs, popup, edit, label, wrapped, push};
    carbon::testing::NibMenu formats;
    formats.id = 300;
    for (const char* t : {"TIFF", "JPEG", "PNG"}) {
        carbon::testing::NibMenuItem item;
        item.title = t;
        formats.items.push_back(item);
    }
    NibBuilder b;
    b.window("K", nw);
    b.menu("Formats", formats);
    WindowRef w = windowFrom(b, "K");
    ASSERT_NE(w, nullptr);
    const uint32_t accent = opaque(kCarbonStandInRenderAccent), face = opaque(kCarbonStandInRenderButtonFace);
    const uint32_t ink = opaque(kCarbonStandInRenderText), field = opaque(kCarbonStandInRenderField);

    // Tabs: three segments of 100, the second (current) filled with the accent, dividers between.
    Pixels p = driver_.renderPixels(w);
    EXPECT_EQ(p.at(10 + 105, 10 + 3), accent);
    EXPECT_EQ(p.at(10 + 20, 10 + 3), face);
    EXPECT_EQ(p.at(10 + 280, 10 + 3), face);
    EXPECT_EQ(p.at(10 + 100, 10 + 10), opaque(kCarbonStandInRenderFrame));
    EXPECT_EQ(p.at(10 + 200, 10 + 10), opaque(kCarbonStandInRenderFrame));
    // Moving the current page must also clear the old one, so both segments are read again.
    SetControl32BitValue(driver_.control(w, 1), 3);
    p = driver_.renderPixels(w);
    EXPECT_EQ(p.at(10 + 105, 10 + 3), face);
    EXPECT_EQ(p.at(10 + 280, 10 + 3), accent);

    // The pop-up shows the chosen item's text (not its title), the arrows' box at its right.
    {
        CGContextRef c = CarbonStandInRenderWindow(w);
        // Nine points in from the right edge of the 120-point-wide pop-up, which falls in the
        // arrows' box.
        EXPECT_EQ(QuartzStandInGetPixel(c, 10 + 120 - 9, 40 + 2), accent);
        CGContextRelease(c);
        // The context remembers only the last text drawn, so the other controls with text are
        // hidden to make the pop-up's the last one. They are shown again for the checks that
        // follow.
        HideControl(driver_.control(w, 1));
        for (ControlRef other :
             {driver_.control(w, 3), driver_.control(w, 4), driver_.control(w, 5), driver_.control(w, 6)})
            HideControl(other);
        c = CarbonStandInRenderWindow(w);
        char text[32] = {};
        CGPoint baseline{};
        ASSERT_TRUE(QuartzStandInGetLastText(c, text, sizeof text, &baseline));
        EXPECT_STREQ(text, "JPEG");
        CGContextRelease(c);
        for (SInt32 id : {1, 3, 4, 5, 6})
            ShowControl(driver_.control(w, id));
    }

    // The default button is filled with the accent, its title white.
    SetControlData(driver_.control(w, 6), 0, kControlPushButtonDefaultTag, sizeof(Boolean), "\1");
    p = driver_.renderPixels(w);
    EXPECT_EQ(p.at(150 + 5, 40 + 3), accent);

    // The focused edit text: a focus ring of the accent inside the frame, the caret after the text (the
    // clock held in the caret's on phase).
    simbus_time_set_manual(1);
    while ((TickCount() / kCarbonStandInCaretBlinkTicks) % 2 != 0)
        simbus_time_advance_us(1000000 / 60);
    ControlRef e = driver_.control(w, 3);
    SetKeyboardFocus(w, e, kControlFocusNextPart);
    // Start and end are equal, so this is an insertion point after the three characters and not a
    // selection.
    const ControlEditTextSelectionRec end{3, 3};
    SetControlData(e, 0, kControlEditTextSelectionTag, sizeof end, &end);
    p = driver_.renderPixels(w);
    // One pixel in from the left edge at half height, then one pixel down from the top edge, so
    // two sides of the ring are covered.
    EXPECT_EQ(p.at(10 + 1, 70 + 11), accent);
    EXPECT_EQ(p.at(10 + 60, 70 + 1), accent);
    // Three characters of 6.6 take 19.8 points past the field's inset. The caret is one whole
    // pixel column, hence the rounding down.
    const double caret = std::floor(10 + kCarbonStandInEditTextInset + 3 * 6.6);
    for (double y = 70 + 3; y < 70 + 22 - 3; ++y)
        EXPECT_EQ(p.at(caret, y), ink) << "the caret's column at " << y;
    // A selection is drawn behind the selected text.
    const ControlEditTextSelectionRec all{0, 3};
    SetControlData(e, 0, kControlEditTextSelectionTag, sizeof all, &all);
    p = driver_.renderPixels(w);
    // One and a half characters in, at a row near the top of the field, so the point lies inside
    // the selected range.
    EXPECT_EQ(p.at(10 + kCarbonStandInEditTextInset + 6.6 * 1.5 + 0.5, 70 + 3), opaque(kCarbonStandInRenderHilite));
    EXPECT_EQ(p.at(caret + 1, 70 + 3), field) << "no caret with a selection";
    // Without the focus: no ring and no caret.
    SetKeyboardFocus(w, e, kControlFocusNoPart);
    p = driver_.renderPixels(w);
    EXPECT_NE(p.at(10 + 1, 70 + 11), accent);
    // Lets the clock run again, as it is shared with the rest of the program.
    simbus_time_set_manual(0);

    // The requested font and size (the mini system font: 9 points, a 5.4 advance) and text colour.
    ControlFontStyleRec style{};
    // Only the parts named in the flags are applied, so the style's other fields can stay zero.
    style.flags = kControlUseFontMask | kControlUseForeColorMask;
    style.font = kControlFontMiniSystemFont;
    style.foreColor = RGBColor{0xFFFF, 0, 0};
    SetControlFontStyle(driver_.control(w, 4), &style);
    // The label comes before these two in drawing order, so they are hidden to make its text the
    // last one drawn.
    HideControl(driver_.control(w, 5));
    HideControl(driver_.control(w, 6));
    {
        CGContextRef c = CarbonStandInRenderWindow(w);
        char text[32] = {};
        CGPoint baseline{};
        ASSERT_TRUE(QuartzStandInGetLastText(c, text, sizeof text, &baseline));
        EXPECT_STREQ(text, "Readout");
        EXPECT_NEAR(baseline.y, 9 * 0.9, 1e-9) << "the mini font's ascent";
        // The seventh character starts at 10 + 32.4 and is read 2 further in. The text ends at 10
        // + 37.8 = 47.8, so the next probe, at x 49, has to be background; with the usual 6.6
        // advance it would still hit a letter.
        EXPECT_EQ(QuartzStandInGetPixel(c, size_t(10 + 5.4 * 6 + 2), 100 + 4), opaque(0xFF0000));
        EXPECT_EQ(QuartzStandInGetPixel(c, size_t(10 + 5.4 * 7 + 2), 100 + 4), kBackground) << "7 characters of 5.4";
        CGContextRelease(c);
    }
    ShowControl(driver_.control(w, 5));
    ShowControl(driver_.control(w, 6));

    // A static text with room for two lines wraps at its width instead of cutting the line.
    p = driver_.renderPixels(w);
    long secondLine = 0;
    // The text is 44 characters of 6.6, about 290 points against a width of 120. Row 149 is 19
    // below the top, past the first line, so ink there means the text was broken. More than 20
    // pixels is asked so that a stray mark does not pass.
    for (double x = 10; x < 130; ++x)
        secondLine += p.at(x, 130 + 14 + 5) == ink;
    EXPECT_GT(secondLine, 20);

    // A disabled control and every control of an inactive one draw their text grey.
    DisableControl(driver_.control(w, 4));
    p = driver_.renderPixels(w);
    // This label was given a red text colour above, so the grey also shows that the disabled state
    // wins over a requested colour.
    EXPECT_EQ(p.at(10 + 2, 100 + 4), opaque(kCarbonStandInRenderDisabledText));
    EnableControl(driver_.control(w, 4));
    // Deactivating the root view reaches the controls inside it, so the label and the tabs are
    // both checked without being touched themselves.
    DeactivateControl(HIViewGetRoot(w));
    p = driver_.renderPixels(w);
    EXPECT_EQ(p.at(10 + 2, 100 + 4), opaque(kCarbonStandInRenderDisabledText));
    EXPECT_NE(p.at(10 + 280, 10 + 3), accent) << "an inactive page control shows its page in grey";
    ActivateControl(HIViewGetRoot(w));
    DisposeWindow(w);
    QuartzStandInUseFixedTextMetrics(false);
}

TEST_F(Rendering, AWordWiderThanAStaticTextsBoxBreaksAfterTheLastCharacterThatFits) {
    QuartzStandInUseFixedTextMetrics(true);
    NibWindow nw;
    nw.bounds = CGRectMake(0, 40, 200, 100);
    auto label = ctl("static-text", 1, 20, 20, 60, 30);
    label.text = std::string(15, 'a');
    auto exact = ctl("static-text", 2, 100, 20, 60, 30);
    // Four letters, a space and five letters make 10 characters, exactly 60 points at this size.
    // It guards the limit: a line that just fits must not be broken.
    exact.text = "aaaa bbbbb";
    nw.controls = {label, exact};
    NibBuilder b;
    b.window("T", nw);
    WindowRef w = windowFrom(b, "T");
    ASSERT_NE(w, nullptr);
    // 10 points: characters of exactly 6, lines of 12; ten fill the 60 of the box to the point.
    ControlFontStyleRec style{};
    // Only the size is requested, so the font stays the one the control already has.
    style.flags = kControlUseSizeMask;
    style.size = 10;
    SetControlFontStyle(driver_.control(w, 1), &style);
    SetControlFontStyle(driver_.control(w, 2), &style);
    const Pixels p = driver_.renderPixels(w);
    // Index 5 is the first b. Finding ink there on the first line means the second word was not
    // pushed down to the next.
    EXPECT_EQ(p.at(100 + 5 * 6 + 3, 20 + 5), opaque(kCarbonStandInRenderText)) << "two words filling the line exactly";
    const uint32_t ink = opaque(kCarbonStandInRenderText);
    // Fifteen characters split into 10 and 5. The last on the first line has index 9 and is read
    // at x 20 + 54 + 3 = 77; the last on the second has index 4, one line of 12 lower.
    EXPECT_EQ(p.at(20 + 9 * 6 + 3, 20 + 5), ink) << "the tenth character on the first line";
    EXPECT_EQ(p.at(20 + 4 * 6 + 3, 20 + 12 + 5), ink) << "the fifteenth on the second";
    EXPECT_EQ(p.at(20 + 5 * 6 + 3, 20 + 12 + 5), kBackground) << "no sixteenth";
    DisposeWindow(w);
    QuartzStandInUseFixedTextMetrics(false);
}

} // namespace
