// The double slider: setters' clamping and events, hit testing, dragging both orientations, drawing.

#include "capture/framework/views/HIDoubleSlider.h"

#include "platform/carbon/MacWindows.h"
#include "platform/carbon/testing/Driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr SInt32 kSliderId = 7;

struct Events {
    std::vector<UInt32> kinds;
};

OSStatus recordChange(EventHandlerCallRef, EventRef e, void* data) {
    static_cast<Events*>(data)->kinds.push_back(GetEventKind(e));
    return eventNotHandledErr;
}

class DoubleSlider : public ::testing::Test {
protected:
    void SetUp() override {
        CarbonStandInSetSafetyCap(5.0);
        driver_.onFailure([](const std::string& t) { ADD_FAILURE() << "driver: " << t; });
        Rect bounds{100, 100, 400, 500};
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &window_), noErr);
        ShowWindow(window_);
    }
    void TearDown() override {
        DisposeWindow(window_);
        CarbonStandInSetSafetyCap(0);
    }
    HIViewRef make(HIRect frame, SInt32 lo, SInt32 hi, SInt32 minimum = 0, SInt32 maximum = 255) {
        HIViewRef v = nullptr;
        EXPECT_EQ(HIDoubleSliderCreate(&frame, minimum, maximum, lo, hi, &v), noErr);
        ControlID id{carbon::testing::kDefaultSignature, kSliderId};
        SetControlID(v, &id);
        HIViewAddSubview(HIViewGetRoot(window_), v);
        const EventTypeSpec changes[] = {{kEventClassDoubleSlider, kEventDoubleSliderHiChanged},
                                         {kEventClassDoubleSlider, kEventDoubleSliderLoChanged}};
        InstallEventHandler(GetControlEventTarget(v), recordChange, 2, changes, &events_, nullptr);
        return v;
    }
    // The centre of a thumb of the stand-in's pointed slider (20 points along the track), in view
    // coordinates: low values left or at the bottom.
    static HIPoint thumbCentre(HIViewRef v, SInt32 value) {
        HIRect f;
        HIViewGetFrame(v, &f);
        const double frac = value / 255.0, along = kCarbonStandInPointedThumbLength;
        if (f.size.width > f.size.height)
            return {std::round(frac * (f.size.width - along)) + along / 2, 0.7 * f.size.height};
        return {0.7 * f.size.width, std::round((1 - frac) * (f.size.height - 1 - along)) + along / 2};
    }

    carbon::testing::Driver driver_;
    WindowRef window_ = nullptr;
    Events events_;
};

TEST_F(DoubleSlider, SettersClampAndOnlyARealChangeSendsItsEvent) {
    HIViewRef v = make(CGRectMake(10, 10, 300, 40), 10, 200);
    EXPECT_EQ(GetControlLoValue(v), 10);
    EXPECT_EQ(GetControlHiValue(v), 200);
    SetControlBothValues(v, 80, 20); // hi not below lo (10), then lo not above the new hi
    EXPECT_EQ(GetControlHiValue(v), 20);
    EXPECT_EQ(GetControlLoValue(v), 20);
    EXPECT_TRUE(events_.kinds.empty());
    SetControlValues(v, -5, 999);
    EXPECT_EQ(GetControlLoValue(v), 0);
    EXPECT_EQ(GetControlHiValue(v), 255);
    SetControlHiLoValue(v, 255, true); // stored already
    SetControlHiLoValue(v, -1, false); // clamps to the stored 0
    EXPECT_TRUE(events_.kinds.empty());
    SetControlHiLoValue(v, 100, true);
    SetControlHiLoValue(v, 150, false); // clamped to hi
    EXPECT_EQ(GetControlLoValue(v), 100);
    EXPECT_EQ(events_.kinds, (std::vector<UInt32>{kEventDoubleSliderHiChanged, kEventDoubleSliderLoChanged}));

    // A view of another class is ignored and reads 0.
    ControlRef push = nullptr;
    Rect pb{200, 10, 220, 80};
    ASSERT_EQ(CreatePushButtonControl(window_, &pb, nullptr, &push), noErr);
    SetControlBothValues(push, 1, 2);
    SetControlHiLoValue(push, 3, true);
    EXPECT_EQ(GetControlLoValue(push), 0);
    EXPECT_EQ(GetControlHiValue(push), 0);
    EXPECT_EQ(GetControlLoValue(nullptr), 0);
}

TEST_F(DoubleSlider, DraggingAHorizontalThumbRightAndAVerticalOneUpRaisesItsValueWithinTheRange) {
    HIViewRef h = make(CGRectMake(10, 10, 300, 40), 50, 200);
    HIPoint start = thumbCentre(h, 50);
    driver_.drag(window_, kSliderId, {start, {start.x + 30, start.y}, {start.x + 60, start.y}});
    EXPECT_GT(GetControlLoValue(h), 50);
    EXPECT_LE(GetControlLoValue(h), GetControlHiValue(h));
    EXPECT_FALSE(events_.kinds.empty());
    EXPECT_EQ(GetControlHilite(h), 0);
    const SInt32 raised = GetControlLoValue(h);
    start = thumbCentre(h, raised);
    driver_.drag(window_, kSliderId, {start, {start.x + 2000, start.y}}); // far past the hi thumb
    EXPECT_EQ(GetControlLoValue(h), GetControlHiValue(h));
    EXPECT_GT(GetControlLoValue(h), raised);
    DisposeControl(h);

    HIViewRef v = make(CGRectMake(10, 10, 40, 250), 50, 200);
    start = thumbCentre(v, 200);
    driver_.drag(window_, kSliderId, {start, {start.x, start.y - 40}});
    EXPECT_GT(GetControlHiValue(v), 200);
    driver_.drag(window_, kSliderId, {thumbCentre(v, GetControlHiValue(v)), {start.x, -3000}});
    EXPECT_EQ(GetControlHiValue(v), 255);
}

TEST_F(DoubleSlider, WithBothValuesAtTheMaximumAClickAnywhereDragsTheLowThumb) {
    HIViewRef v = make(CGRectMake(10, 10, 300, 40), 255, 255);
    driver_.drag(window_, kSliderId, {{5, 30}, {-200, 30}});
    EXPECT_LT(GetControlLoValue(v), 255);
    EXPECT_EQ(GetControlHiValue(v), 255);
    EXPECT_EQ(events_.kinds, std::vector<UInt32>(1, kEventDoubleSliderLoChanged));
}

TEST_F(DoubleSlider, ATrackNoLongerThanItsThumbIgnoresTheDrag) {
    HIViewRef v = make(CGRectMake(10, 10, 14, 40), 0, 0, 0, 0); // vertical, range 0
    driver_.drag(window_, kSliderId, {{5, 5}, {5, -100}});
    EXPECT_EQ(GetControlHiValue(v), 0);
    EXPECT_TRUE(events_.kinds.empty());
}

uint32_t grey(uint32_t argb) {
    return (argb >> 8) & 0xff; // green, as red = green = blue here
}

TEST_F(DoubleSlider, DrawsTheShadedTrackAndThumbsByState) {
    HIViewRef v = make(CGRectMake(20, 20, 300, 40), 60, 200);
    auto pixels = driver_.renderPixels(window_);
    // Horizontal track: inset 7 left and right, height 0.4 * 40 - 1 = 15 from the top; black to white.
    const double y = 20 + 7;
    EXPECT_LT(grey(pixels.at(20 + 8, y)), 12);
    EXPECT_GT(grey(pixels.at(20 + 300 - 8.5, y)), 243);
    EXPECT_GT(grey(pixels.at(20 + 150, y)), 100);
    EXPECT_LT(grey(pixels.at(20 + 150, y)), 155);
    // Thumbs below the track: low dark (0.1), high light (0.9).
    // The pointed shapes (the 21-point thumb less 14) run from 17 (their tip at the track) to 24 points
    // down the view, 10 wide.
    const double ty = 20 + 22, loX = 20 + thumbCentre(v, 60).x, hiX = 20 + thumbCentre(v, 200).x;
    const uint32_t loPixel = pixels.at(loX, ty), hiPixel = pixels.at(hiX, ty);
    EXPECT_NEAR(int(grey(loPixel)), 26, 6);
    EXPECT_NEAR(int(grey(hiPixel)), 230, 6);
    // A thumb a user can see and grab, not a speck: some 35 dark pixels of the low one.
    int dark = 0;
    for (double yy = 20 + 16; yy < 20 + 26; ++yy)
        for (double xx = loX - 8; xx < loX + 8; ++xx)
            dark += grey(pixels.at(xx, yy)) < 60;
    EXPECT_GE(dark, 25);
    // Inactive: the track's dark end is mid grey, the thumbs half transparent.
    DeactivateControl(v);
    pixels = driver_.renderPixels(window_);
    EXPECT_NEAR(int(grey(pixels.at(20 + 8, y))), 128, 8);
    EXPECT_NE(pixels.at(loX, ty), loPixel);
    // Hilited with the low part: grey 0.6.
    ActivateControl(v);
    HiliteControl(v, kDoubleSliderLoPart);
    pixels = driver_.renderPixels(window_);
    EXPECT_NEAR(int(grey(pixels.at(loX, ty))), 153, 6);
}

} // namespace
