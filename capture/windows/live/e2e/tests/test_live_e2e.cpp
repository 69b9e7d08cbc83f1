// The live window over the camera library on the simulated bus's default cameras, on the scaled clock: the
// colour camera streams its chart into the display image, and unplugging the streaming camera leaves the
// window without one.
#include "capture/framework/e2e/tests/E2EFixture.h"

#include "capture/framework/prefs/CPrefs.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/windows/CCameraDrawer.h"
#include "capture/windows/fluorescence/FluorescenceDrawer.h"
#include "capture/windows/live/LiveWindow.h"
#include "capture/windows/live/tests/LiveWindowTables.h"
#include "capture/windows/main/MainWindow.h"
#include "capture/windows/measure/GraphicList.h"
#include "capture/windows/measure/MeasurementDrawer.h"
#include "capture/windows/timelapse/TimeLapseDrawer.h"
#include "capture/windows/view/ImageView.h"
#include "platform/simbus/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>


namespace {

class LiveEndToEnd : public EndToEnd {
protected:
    void SetUp() override {
        EndToEnd::SetUp();
        cf_ += MakeLiveWindowTables(models_.get(), manager_.get());
        prefs_ = std::make_unique<CPrefs>();
        main_ = std::make_unique<CMainWindow>();
        ASSERT_NE(main_->window, nullptr);
        app_.graphicList = &graphics_;
        live_ = std::make_unique<CLiveWindow>(app_, prefs_->GetAppPrefs(), prefs_->GetPrefsData(), *models_, *manager_,
                                              cameraDrawer_, measurementDrawer_, fluorescenceDrawer_, timeLapseDrawer_,
                                              main_->window);
    }
    void TearDown() override {
        live_.reset();
        main_.reset();
        prefs_.reset();
        EndToEnd::TearDown();
    }
    // Opens the camera, makes it current and starts its live image in the entry its model names by default.
    void start(CCamera* camera) {
        ASSERT_NE(camera, nullptr);
        ASSERT_EQ(camera->Open(), 0);
        manager_->SetCurrentCamera(camera);
        live_->SetCamera(camera);
        live_->StartCamera(camera);
    }
    bool hasDisplayImage() const { return live_->GetImageView()->GetPixels() != nullptr; }
    // The display image's pixel (pad, red, green, blue).
    const uint8_t* pixel(uint32_t x, uint32_t y) const {
        CImageView* view = live_->GetImageView();
        return view->GetPixels() + size_t(y) * view->GetRowBytes() + 4 * size_t(x);
    }
    // Clears the display image (it starts white), so that a drawn frame shows.
    void blank() {
        CImageView* view = live_->GetImageView();
        MPCriticalRegionID region = view->GetCriticalRegion();
        if (region)
            MPEnterCriticalRegion(region, kDurationForever);
        if (view->GetPixels())
            std::memset(view->GetPixels(), 0, size_t(view->GetHeight()) * view->GetRowBytes());
        if (region)
            MPExitCriticalRegion(region);
    }
    // Some pixel of the display image is no longer black.
    bool drawn() {
        CImageView* view = live_->GetImageView();
        MPCriticalRegionID region = view->GetCriticalRegion();
        if (region)
            MPEnterCriticalRegion(region, kDurationForever);
        bool any = false;
        for (uint32_t y = 0; y < view->GetHeight() && !any; y += 7)
            for (uint32_t x = 0; x < view->GetWidth() && !any; x += 7)
                any = pixel(x, y)[1] || pixel(x, y)[2] || pixel(x, y)[3];
        if (region)
            MPExitCriticalRegion(region);
        return any;
    }

    CGraphicList graphics_;
    FakeApplicationCallback app_;
    std::unique_ptr<CPrefs> prefs_;
    CCameraDrawer cameraDrawer_;
    CMeasurementDrawer measurementDrawer_;
    CFluorescenceDrawer fluorescenceDrawer_;
    CTimeLapseDrawer timeLapseDrawer_;
    std::unique_ptr<CMainWindow> main_;
    std::unique_ptr<CLiveWindow> live_;
};

}  // namespace

TEST_F(LiveEndToEnd, TheColourCameraStreamsItsChartWithRedGreenAndBlueWhereTheyBelong) {
    CCamera* colour = cameraOfKind(false);
    ASSERT_NE(colour, nullptr);
    colour->Exposure.value = 1;
    // The model's live entry of the whole sensor (the default entry bins 2 x 2, whose colour frames come black).
    int full = -1;
    for (int i = 0; i < 8 && full < 0; ++i) {
        int mode = -1, factor = 1;
        unsigned char ci = 0;
        models_->GetResolutionValues_Live(colour->GetCameraType(), colour->GetCameraSubType(), i, &mode, &factor, &ci);
        if (mode == TVR_MODE_FULL)
            full = i;
    }
    ASSERT_GE(full, 0);
    colour->IndexCameraMode_Live.value = full;
    sim(colour->GetGUID()).withCore([](simbus::CameraCore& c) {
        c.settings().sensor.responsivity = 0.5 / 64000.0;
        c.settings().sensor.noise = false;
    });
    start(colour);
    ASSERT_NE(live_->GetLiveImage(), nullptr);
    CImageView* view = live_->GetImageView();
    EXPECT_EQ(view->GetWidth(), 1300u);
    EXPECT_EQ(view->GetHeight(), 1030u);
    blank();
    ASSERT_TRUE(pumpUntil([&] { return drawn(); }));
    // The patches whose reference colour is most nearly one channel.
    const auto& patches = simbus::chartPatches();
    for (int channel = 0; channel < 3; ++channel) {
        SCOPED_TRACE(channel);
        int best = 0;
        float bestMargin = -1;
        for (int i = 0; i < 24; ++i) {
            const float margin =
                patches[i][channel] - std::max(patches[i][(channel + 1) % 3], patches[i][(channel + 2) % 3]);
            if (margin > bestMargin)
                bestMargin = margin, best = i;
        }
        const int col = best % 6, row = best / 6;
        const uint32_t x = uint32_t((col + 0.5) / 12.0 * view->GetWidth());
        const uint32_t y = uint32_t((row + 0.5) / 8.0 * view->GetHeight());
        const uint8_t* p = pixel(x, y);
        const int value = p[1 + channel];
        EXPECT_GT(value, p[1 + (channel + 1) % 3]) << x << "," << y;
        EXPECT_GT(value, p[1 + (channel + 2) % 3]) << x << "," << y;
    }
    live_->StopCamera();
}

TEST_F(LiveEndToEnd, UnpluggingTheCameraLeavesTheWindowWithoutACamera) {
    CCamera* colour = cameraOfKind(false);
    start(colour);
    ASSERT_TRUE(pumpUntil([&] { return hasDisplayImage(); }));
    simbus::Camera1394Front& sim = this->sim(colour->GetGUID());
    const unsigned long before = manager_->GetNumCameras();
    // What the application does when the current camera goes (the main window in live mode).
    live_->SetCamera(nullptr);
    live_->StopCamera();
    live_->CameraRemoved();
    manager_->SetCurrentCamera(nullptr);
    bus_->unplug(sim);
    ASSERT_TRUE(pumpUntil([&] { return manager_->GetNumCameras() == before - 1; }));
    EXPECT_EQ(live_->GetLiveImage(), nullptr);
    EXPECT_FALSE(IsWindowItemEnabled(main_->window, 2010));
    EXPECT_EQ(live_->GetLiveImageIF()->StartLiveImage(0), 0);  // no camera: nothing to start
}
