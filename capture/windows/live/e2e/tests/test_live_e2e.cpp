// The live window over the camera library on the simulated bus's default cameras, on the scaled clock:
// unplugging the streaming camera leaves the window without one.
#include "capture/framework/e2e/tests/E2EFixture.h"

#include "capture/framework/prefs/CPrefs.h"
#include "capture/framework/util/WindowItems.h"
#include "capture/framework/windows/CCameraDrawer.h"
#include "capture/windows/fluorescence/FluorescenceDrawer.h"
#include "capture/windows/live/LiveWindow.h"
#include "capture/windows/main/MainWindow.h"
#include "capture/windows/measure/GraphicList.h"
#include "capture/windows/measure/MeasurementDrawer.h"
#include "capture/windows/timelapse/TimeLapseDrawer.h"
#include "capture/windows/view/ImageView.h"

#include <gtest/gtest.h>


namespace {

class LiveEndToEnd : public EndToEnd {
protected:
    void SetUp() override {
        EndToEnd::SetUp();
        warmUpOnce();
        prefs_ = std::make_unique<CPrefs>();
        main_ = std::make_unique<CMainWindow>();
        ASSERT_NE(main_->window, nullptr);
        app_.graphicList = &graphics_;
        live_ = std::make_unique<CLiveWindow>(app_, prefs_->GetAppPrefs(), prefs_->GetPrefsData(), *models_, *manager_,
                                              cameraDrawer_, measurementDrawer_, fluorescenceDrawer_, timeLapseDrawer_,
                                              main_->window);
    }
    // The process-wide tables a live window makes on first use live on: one window made and gone first,
    // and what it left counted in.
    void warmUpOnce() {
        static bool warmed = false;
        if (warmed)
            return;
        warmed = true;
        const long before = CFStandInLiveObjectCount();
        {
            CPrefs prefs;
            CMainWindow main;
            CLiveWindow live(app_, prefs.GetAppPrefs(), prefs.GetPrefsData(), *models_, *manager_, cameraDrawer_,
                             measurementDrawer_, fluorescenceDrawer_, timeLapseDrawer_, main.window);
        }
        cf_ += CFStandInLiveObjectCount() - before;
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
