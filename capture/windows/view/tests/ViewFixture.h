#pragma once
// The image view's tests: a shown window whose 600 × 500 placeholder {'ZQAM', 2001} the view replaces (its
// bars hide while they are not needed), a recording callback, measurement preferences and a graphics list,
// the application bundle (its main nib given the menu "Measurement" in a copy when it has none), fixed text
// metrics, and nothing left behind: CF objects, events, handles, windows, menus, held keys.

#include "capture/framework/prefs/CPrefsGroups.h"
#include "capture/framework/util/ApplicationBundle.h"
#include "capture/framework/util/TextNumbers.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/windows/measure/GraphicLine.h"
#include "capture/windows/measure/GraphicList.h"
#include "capture/windows/measure/GraphicScale.h"
#include "capture/windows/view/ImageView.h"
#include "platform/carbon/Appearance.h"
#include "platform/carbon/Events.h"
#include "platform/carbon/Fonts.h"
#include "platform/carbon/MacWindows.h"
#include "platform/carbon/testing/Driver.h"
#include "platform/carbon/tests/RuntimeFixture.h"
#include "platform/quartz/QuartzStandIn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace view_test {

constexpr SInt32 kItem = 2001;
constexpr UInt16 kKeyShift = 56, kKeyOption = 58, kKeyCommand = 55, kKeySpace = 49;

struct RecordingCallback : CImageViewCallbackIF {
    void ClickCallback(CGPoint p) override { clicks.push_back(p); }
    bool GetShowScannerCalibrationRect() override { return showScanner; }
    void CropRectChanged(CGRect r) override { crops.push_back(r); }
    std::vector<CGPoint> clicks;
    std::vector<CGRect> crops;
    bool showScanner = false;
};

// The application bundle, whose main nib has the context menu "Measurement". Answers the bundle's Contents.
inline const std::string& measurementBundle(MenuID* menuID) {
    static MenuID id = 0;
    static const std::string contents = [] {
        namespace fs = std::filesystem;
        const fs::path real = ORV_SOURCE_DIR "/capture/resources/OrvantaCapture.app/Contents";
        std::FILE* f = std::fopen((real / "Resources/main.nib").c_str(), "rb");
        std::vector<UInt8> bytes;
        for (int c; f && (c = std::fgetc(f)) != EOF;)
            bytes.push_back(UInt8(c));
        if (f)
            std::fclose(f);
        CFDataRef data = CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
        auto nib = (CFDictionaryRef)CFPropertyListCreateFromXMLData(nullptr, data, 0, nullptr);
        CFRelease(data);
        auto menus = nib ? (CFDictionaryRef)CFDictionaryGetValue(nib, CFSTR("menus")) : nullptr;
        auto menu = menus ? (CFDictionaryRef)CFDictionaryGetValue(menus, CFSTR("Measurement")) : nullptr;
        auto number = menu ? (CFNumberRef)CFDictionaryGetValue(menu, CFSTR("id")) : nullptr;
        SInt32 value = 0;
        if (number)
            CFNumberGetValue(number, kCFNumberSInt32Type, &value);
        id = MenuID(value);
        if (nib)
            CFRelease(nib);
        return real.string();
    }();
    if (menuID)
        *menuID = id;
    return contents;
}

class ImageViewTest : public Runtime {
protected:
    void SetUp() override {
        CFStandInSetBundleRoot(kApplicationBundleIdentifier, measurementBundle(&menuID_).c_str());
        // The strings table is read on first use and lives on.
        CFRelease(MyCFCopyLocalizedString(CFSTR("k_UnitString_Pix")));
        Runtime::SetUp();
        menus_ = CarbonStandInLiveMenuCount();
        windows_ = CarbonStandInLiveWindowCount();
        CarbonStandInSetSafetyCap(5.0);
        QuartzStandInUseFixedTextMetrics(true);
        driver_.onFailure([](const std::string& t) { ADD_FAILURE() << "driver: " << t; });
        prefs_ = std::make_unique<CMeasurementPrefs>();
        prefs_->Default();
        list_ = std::make_unique<CGraphicList>(prefs_.get(), nullptr);
        Rect bounds{100, 100, 600, 700};
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &window_), noErr);
        HIViewRef placeholder = nullptr;
        const Rect frame{0, 0, 500, 600};
        ASSERT_EQ(CreateUserPaneControl(window_, &frame, 0, &placeholder), noErr);
        SetWindowItem(placeholder, kItem);
        ShowWindow(window_);
        view_ = std::make_unique<CImageView>(nullptr, &callback_, window_, kItem, 0);
    }
    void TearDown() override {
        view_.reset();
        if (window_)
            DisposeWindow(window_);
        list_.reset();
        prefs_.reset();
        for (UInt16 key : {kKeyShift, kKeyOption, kKeyCommand, kKeySpace})
            CarbonStandInSetKeyDown(key, false);
        CarbonStandInSetPointerSource(nullptr, nullptr);
        QuartzStandInUseFixedTextMetrics(false);
        TextFont(applFont);
        TextSize(0);
        TextFace(normal);
        SetThemeCursor(kThemeArrowCursor);
        EXPECT_EQ(CarbonStandInLiveMenuCount(), menus_);
        EXPECT_EQ(CarbonStandInLiveWindowCount(), windows_);
        Runtime::TearDown();
    }

    // A w × h image of the view's own whose pixel (x, y) is colour(x, y) (0xRRGGBB); white without one.
    void image(unsigned long w, unsigned long h, const std::function<uint32_t(size_t, size_t)>& colour = {}) {
        ASSERT_EQ(view_->Allocate(h, w, nullptr), noErr);
        if (!colour)
            return;
        uint8_t* row = view_->GetPixels();
        for (size_t y = 0; y < h; ++y, row += view_->GetRowBytes())
            for (size_t x = 0; x < w; ++x) {
                const uint32_t c = colour(x, y);
                row[4 * x] = 0xFF;
                row[4 * x + 1] = uint8_t(c >> 16);
                row[4 * x + 2] = uint8_t(c >> 8);
                row[4 * x + 3] = uint8_t(c);
            }
    }
    HIRect paneFrame() const {
        HIRect r{};
        HIViewGetFrame(view_->GetImagePane(), &r);
        return r;
    }
    HIPoint scroll() const {
        HIRect r{};
        HIViewGetBounds(view_->GetUserPane(), &r);
        return r.origin;
    }
    HIPoint toWindow(CGPoint panePoint) const {
        HIPoint p = panePoint;
        HIViewConvertPoint(&p, view_->GetImagePane(), nullptr);
        return p;
    }
    Point toGlobal(CGPoint panePoint) const {
        const HIPoint w = toWindow(panePoint);
        return Point{SInt16(w.y + 100), SInt16(w.x + 100)};
    }
    // A press on the image pane (pane coordinates), dragged through the points and released at the last.
    void press(CGPoint at, const std::vector<CGPoint>& dragTo = {}) {
        std::vector<HIPoint> through;
        for (const CGPoint& p : dragTo)
            through.push_back(toWindow(p));
        driver_.mouseDown(window_, toWindow(at), through);
    }
    // The cursor for a pointer at a pane point.
    carbon::testing::ShownCursor cursorAt(CGPoint panePoint) {
        SetThemeCursor(kThemeWatchCursor);
        view_->HandleCursor(toWindow(panePoint));
        return driver_.cursor();
    }
    static void hold(UInt16 key, bool down = true) { CarbonStandInSetKeyDown(key, down); }
    MenuRef measurementMenu() const { return GetMenuRef(menuID_); }

    carbon::testing::Driver driver_;
    RecordingCallback callback_;
    std::unique_ptr<CMeasurementPrefs> prefs_;
    std::unique_ptr<CGraphicList> list_;
    std::unique_ptr<CImageView> view_;
    WindowRef window_ = nullptr;
    MenuID menuID_ = 0;
    long menus_ = 0, windows_ = 0;
};

}  // namespace view_test
