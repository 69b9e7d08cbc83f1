// The image view on an X server of the test's own: a window with an image, a crop rectangle and a scale bar
// shows what the headless render shows, and an XTest drag of the crop rectangle's corner resizes it.

#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/util/ApplicationBundle.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/windows/measure/GraphicList.h"
#include "capture/windows/measure/GraphicScale.h"
#include "capture/windows/view/ImageView.h"
#include "platform/carbon/MacWindows.h"
// X11 has a Time of its own; the preferences' one keeps the name here.
#define Time XTime
#include "platform/carbon/testing/ScreenTest.h"
#undef Time

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace carbon::testing;

struct Crops : CImageViewCallbackIF {
    void ClickCallback(CGPoint) override {}
    bool GetShowScannerCalibrationRect() override { return false; }
    void CropRectChanged(CGRect r) override { crops.push_back(r); }
    std::vector<CGRect> crops;
};

using ViewOnScreen = ScreenTest;

TEST_F(ViewOnScreen, TheViewShowsAsRenderedAndACornerDragResizesTheCrop) {
    CFStandInSetBundleRoot(kApplicationBundleIdentifier,
                           ORV_SOURCE_DIR "/capture/resources/OrvantaCapture.app/Contents");
    Rect bounds{80, 60, 80 + 500, 60 + 600};
    WindowRef window = nullptr;
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &window), noErr);
    HIViewRef placeholder = nullptr;
    const Rect frame{0, 0, 500, 600};
    ASSERT_EQ(CreateUserPaneControl(window, &frame, 0, &placeholder), noErr);
    SetWindowItem(placeholder, 2001);
    CMeasurementPrefs prefs;
    prefs.Default();
    CGraphicList list(&prefs, nullptr);
    list.AddGraphic(new CGraphic_ScaleHor(CGPointMake(220, 230), CGPointMake(320, 250)));
    Crops callback;
    {
        CImageView view(nullptr, &callback, window, 2001, 0);
        // 400 × 300 at (100, 100) of the window: a gradient, a crop rectangle (50, 50, 200, 150), a bar.
        ASSERT_EQ(view.Allocate(300, 400, nullptr), noErr);
        uint8_t* row = view.GetPixels();
        for (uint32_t y = 0; y < 300; ++y, row += view.GetRowBytes())
            for (uint32_t x = 0; x < 400; ++x) {
                row[4 * x + 1] = uint8_t(x * 255 / 399);
                row[4 * x + 2] = uint8_t(y * 255 / 299);
                row[4 * x + 3] = 0x80;
            }
        view.cropRect = CGRectMake(50, 50, 200, 150);
        view.SetShowCropRect(1);
        view.SetShowGraphics(&list);
        ShowWindow(window);
        const Window id = shown(window);
        ASSERT_NE(id, 0u);
        Capture cap;
        ASSERT_TRUE(showsRender(window, id, &cap));
        EXPECT_GT(colours(cap, CGRectMake(100, 100, 400, 300)), 100u);

        // The bottom-right handle at (250, 200) of the image, (350, 300) of the window, 40 right and 30 down.
        xtestDrag(user_, id, 350, 300, 390, 330);
        ASSERT_TRUE(turnUntil([&] { return !callback.crops.empty(); }));
        ASSERT_EQ(callback.crops.size(), 1u);
        const CGRect r = callback.crops[0];
        EXPECT_EQ(r.origin.x, 50);
        EXPECT_EQ(r.origin.y, 50);
        EXPECT_EQ(r.size.width, 240);
        EXPECT_EQ(r.size.height, 180);
        // The overlay went with the drag; the window shows the new rectangle as rendered.
        HIViewSetNeedsDisplay(view.GetImagePane(), true);
        EXPECT_TRUE(showsRender(window, id, &cap));
    }
    DisposeWindow(window);
}

}  // namespace
