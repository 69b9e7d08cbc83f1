// What a press, select all and a pointer movement over the image do, by tool, space bar, crop tool, graphics
// and fluorescence mode; the parts the pane answers.

#include "ViewFixture.h"

namespace {

using namespace view_test;
using carbon::testing::ShownCursor;

// Each case puts the view into one combination of tool, space bar, crop and fluorescence state,
// sends a press, a select all or a pointer position, and checks which handler answered by what
// changed: the scroll offset, the crop rectangle, the reported clicks or the bar's selection. The
// crop rectangle and the bar lie apart, so one point can reach only one of them. At zoom 1 with no
// scroll, pane and image coordinates are the same numbers. Table cases share one view and
// therefore set all the state they depend on before acting.
class Dispatch : public ImageViewTest {
protected:
    // An 800 × 600 image at zoom 1 (larger than the view: it scrolls), the crop rectangle (100, 100, 200, 200)
    // and a bar at (400, 100)-(500, 120), outside it.
    void SetUp() override {
        ImageViewTest::SetUp();
        image(800, 600);
        view_->cropRect = CGRectMake(100, 100, 200, 200);
        view_->SetShowGraphics(list_.get());
        // The list holds the bar while bar_ only watches its selection, so the pointer is good as
        // long as the bar stays in the list.
        list_->AddGraphic(bar_ = new CGraphic_ScaleHor(CGPointMake(400, 100), CGPointMake(500, 120)));
    }
    CGraphic* bar_ = nullptr;
};

// A pan shows as scroll, which is the press point minus the release point: (200, 200) to (150,
// 170) gives (50, 30). A crop drag shows as the opposite sign: (200, 200) to (210, 220) takes the
// origin from (100, 100) to (110, 120).
TEST_F(Dispatch, PressesGoToTheHandThePickTheCropOrTheGraphics) {
    struct Case {
        const char* what;
        int32_t tool;
        bool crop, space, fluorescence;
        CGPoint at, to;
        HIPoint scrolled;
        CGRect cropAfter;
        bool barSelected;
    } cases[] = {
        {"space over the crop pans", 0, true, true, false, {200, 200}, {150, 170}, {50, 30}, {{100, 100}, {200, 200}}, false},
        {"the hand over the crop pans", 1, true, false, false, {200, 200}, {150, 170}, {50, 30}, {{100, 100}, {200, 200}}, false},
        {"the hand in fluorescence mode pans", 1, false, false, true, {200, 200}, {190, 190}, {10, 10}, {{100, 100}, {200, 200}}, false},
        {"no tool: the crop moves", 0, true, false, false, {200, 200}, {210, 220}, {0, 0}, {{110, 120}, {200, 200}}, false},
        {"no tool: outside the crop to the graphics", 0, true, false, false, {450, 110}, {450, 110}, {0, 0}, {{100, 100}, {200, 200}}, true},
        {"no tool, crop off: the graphics", 0, false, false, false, {450, 110}, {450, 110}, {0, 0}, {{100, 100}, {200, 200}}, true},
        {"tool 7 is no tool", 7, true, false, false, {200, 200}, {210, 220}, {0, 0}, {{110, 120}, {200, 200}}, false},
        {"fluorescence blocks the crop", 0, true, false, true, {200, 200}, {210, 220}, {0, 0}, {{100, 100}, {200, 200}}, false},
        {"fluorescence blocks the graphics", 0, false, false, true, {450, 110}, {450, 110}, {0, 0}, {{100, 100}, {200, 200}}, false},
    };
    for (const Case& c : cases) {
        view_->cropRect = CGRectMake(100, 100, 200, 200);
        // The scroll left by a panning case would shift what lies under the next press, so it goes
        // back to the origin along with the crop and the selection.
        view_->ScrollTo(CGPointMake(0, 0));
        list_->DeslectAll();
        callback_.crops.clear();
        view_->toolMode = c.tool;
        view_->showCropRect = c.crop;
        view_->fluorescenceMode = c.fluorescence;
        // Space is held only around the press; left down, it would turn the following cases into
        // pans.
        hold(kKeySpace, c.space);
        press(c.at, {c.to});
        hold(kKeySpace, false);
        EXPECT_EQ(scroll().x, c.scrolled.x) << c.what;
        EXPECT_EQ(scroll().y, c.scrolled.y) << c.what;
        EXPECT_TRUE(CGRectEqualToRect(view_->cropRect, c.cropAfter)) << c.what;
        // The expected number of reports follows from cropAfter: a rectangle still at its starting
        // place means no callback, a moved one exactly one.
        EXPECT_EQ(callback_.crops.size(), CGRectEqualToRect(c.cropAfter, CGRectMake(100, 100, 200, 200)) ? 0u : 1u)
            << c.what;
        EXPECT_EQ(bool(bar_->selected), c.barSelected) << c.what;
        EXPECT_TRUE(callback_.clicks.empty()) << c.what;
    }
}

// With a quarter turn, pane x runs against image y and pane y runs along image x. The press at
// (100.5, 30.25) on the 300 × 400 pane is therefore image x = 30.25 and y = 300 − 100.5 = 199.5,
// fractions kept.
TEST_F(Dispatch, ThePickReportsTheUnturnedImagePointAndNothingWithoutImage) {
    view_->Free(nullptr);
    image(400, 300);
    view_->SetRotation(kRotationQuarter);  // the pane 300 × 400 at (150, 50)
    for (int32_t tool : {2, 3}) {
        view_->toolMode = tool;
        press(CGPointMake(100.5, 30.25));
    }
    ASSERT_EQ(callback_.clicks.size(), 2u);
    for (const CGPoint& p : callback_.clicks) {
        EXPECT_NEAR(p.x, 30.25, 1e-3);
        EXPECT_NEAR(p.y, 199.5, 1e-3);
    }
    // Without image the press does nothing, whatever the tool.
    view_->Free(nullptr);
    view_->ForceRecalc();
    for (int32_t tool : {0, 1, 2}) {
        view_->toolMode = tool;
        view_->showCropRect = 1;
        driver_.mouseDown(window_, CGPointMake(300, 250), {{320, 260}});
    }
    // Still the two picks made while there was an image.
    EXPECT_EQ(callback_.clicks.size(), 2u);
    EXPECT_TRUE(callback_.crops.empty());
    EXPECT_FALSE(bar_->selected);
}

TEST_F(Dispatch, ThePaneTakesEveryPressClearsTheFocusAndReportsNoPart) {
    ControlRef field = nullptr;
    const Rect r{510, 10, 530, 200};
    ASSERT_EQ(CreateEditUnicodeTextControl(window_, &r, CFSTR("x"), false, nullptr, &field), noErr);
    // The field gets the focus first, so that finding none after the press shows that the press
    // took it away.
    SetKeyboardFocus(window_, field, kControlFocusNextPart);
    struct Hits {
        int hits = 0;
    } hits;
    const EventTypeSpec hit{kEventClassControl, kEventControlHit};
    EventHandlerRef handler = nullptr;
    InstallEventHandler(
        GetControlEventTarget(view_->GetImagePane()),
        [](EventHandlerCallRef, EventRef, void* data) -> OSStatus {
            // Counts the hit and passes it on, so that watching does not change how the pane
            // handles the event.
            ++static_cast<Hits*>(data)->hits;
            return eventNotHandledErr;
        },
        1, &hit, &hits, &handler);
    EventRef test = nullptr;
    CreateEvent(nullptr, kEventClassControl, kEventControlHitTest, 0, 0, &test);
    HIViewRef pane = view_->GetImagePane();
    SetEventParameter(test, kEventParamDirectObject, typeControlRef, sizeof(pane), &pane);
    EXPECT_EQ(SendEventToEventTarget(test, GetControlEventTarget(pane)), noErr);
    // Starts at a value other than the expected one, so a missing parameter cannot pass for an
    // answer.
    ControlPartCode part = 0;
    GetEventParameter(test, kEventParamControlPart, typeControlPartCode, nullptr, sizeof(part), nullptr, &part);
    ReleaseEvent(test);
    EXPECT_EQ(part, -2);
    press(CGPointMake(500, 400));
    // Preset to the field, so the null expected below has to come from GetKeyboardFocus.
    ControlRef focus = field;
    GetKeyboardFocus(window_, &focus);
    EXPECT_EQ(focus, nullptr);
    EXPECT_EQ(hits.hits, 0);
    // The handler points at the local counter and must go before it does.
    RemoveEventHandler(handler);
}

// Fluorescence is tried with the crop on, to show that it is asked first. The crop then grows to
// the full 800 × 600 without touching the bar, and with the crop off the bar is selected while the
// crop count stays at 1.
TEST_F(Dispatch, SelectAllIsTheCropsWithItOnTheGraphicsOtherwiseAndNothingInFluorescence) {
    view_->showCropRect = 1;
    view_->fluorescenceMode = 1;
    view_->HandleSelectAll();
    EXPECT_TRUE(callback_.crops.empty());
    EXPECT_FALSE(bar_->selected);
    view_->fluorescenceMode = 0;
    view_->HandleSelectAll();
    EXPECT_TRUE(CGRectEqualToRect(view_->cropRect, CGRectMake(0, 0, 800, 600)));
    EXPECT_EQ(callback_.crops.size(), 1u);
    EXPECT_FALSE(bar_->selected);
    view_->showCropRect = 0;
    view_->HandleSelectAll();
    EXPECT_TRUE(bar_->selected);
    EXPECT_EQ(callback_.crops.size(), 1u);
}

// The rows run from the highest priority down, and the early ones leave the lower conditions on:
// "space" also has a pick tool, fluorescence, crop and list set and must still give the open hand.
// Moving a row's check in the view shows up as a wrong cursor here.
TEST_F(Dispatch, TheCursorByTheFirstRowThatApplies) {
    // The bar is selected beforehand because the rows at (500, 120) and (450, 110) expect the
    // handle and move cursors of a selected graphic.
    list_->SelectByPoint(0, CGPointMake(450, 110), 1, nullptr);
    const ShownCursor unchanged = ShownCursor::theme(kThemeWatchCursor);
    struct Case {
        const char* what;
        int32_t tool;
        bool space, fluorescence, crop, list;
        CGPoint at;
        ShownCursor cursor;
    } cases[] = {
        {"space", 2, true, true, true, true, {200, 200}, ShownCursor::theme(kThemeOpenHandCursor)},
        {"pick 2", 2, false, true, true, true, {200, 200}, ShownCursor::resource(128)},
        {"pick 3", 3, false, true, true, true, {200, 200}, ShownCursor::resource(129)},
        {"hand", 1, false, true, true, true, {200, 200}, ShownCursor::theme(kThemeOpenHandCursor)},
        {"fluorescence", 0, false, true, true, true, {200, 200}, unchanged},
        {"crop handle", 0, false, false, true, true, {99, 101}, ShownCursor::resource(131)},
        {"crop handle top right", 0, false, false, true, true, {300, 100}, ShownCursor::resource(132)},
        {"crop inside", 0, false, false, true, true, {200, 200}, ShownCursor::resource(130)},
        {"crop on, a selected graphic", 0, false, false, true, true, {500, 120}, ShownCursor::resource(131)},
        {"crop on, nothing", 0, false, false, true, true, {600, 400}, ShownCursor::theme(kThemeCrossCursor)},
        {"crop on, no list", 0, false, false, true, false, {450, 110}, ShownCursor::theme(kThemeCrossCursor)},
        {"a selected graphic", 0, false, false, false, true, {450, 110}, ShownCursor::resource(130)},
        {"the list, nothing", 7, false, false, false, true, {200, 200}, ShownCursor::theme(kThemeArrowCursor)},
        {"nothing at all", 0, false, false, false, false, {450, 110}, ShownCursor::theme(kThemeCrossCursor)},
    };
    for (const Case& c : cases) {
        view_->toolMode = c.tool;
        view_->fluorescenceMode = c.fluorescence;
        view_->showCropRect = c.crop;
        // Without the list the bar's own point (450, 110) gives the cross, so the bar counts only
        // while its list is shown.
        view_->SetShowGraphics(c.list ? list_.get() : nullptr);
        hold(kKeySpace, c.space);
        EXPECT_EQ(cursorAt(c.at), c.cursor) << c.what;
        hold(kKeySpace, false);
    }
}

}  // namespace
