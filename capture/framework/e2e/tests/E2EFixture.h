#pragma once
// The camera side over the real Stelmar library on the simulated bus: the default bus of two cameras, one
// scaled clock for the bus, the libraries and the event loop, the application's preferences in a fresh
// folder, and a camera manager with recording callbacks. The test's main thread is the application's.

#include "capture/framework/camera/CCameraManager.h"
#include "capture/framework/camera/CModels.h"
#include "capture/framework/interfaces/AppGlobals.h"
#include "capture/framework/testing/RecordingFakes.h"
#include "capture/framework/tests/PrefsFixture.h"
#include "platform/simbus/SimBus.h"
#include "stelmar/tests/stelmar_sim_fixture.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// The manager's recording callbacks, also counting calls that came on any thread but the main one.
class MainThreadCallbacks : public FakeCameraMgrCallback {
public:
    void CameraAttached(CCamera* c) override { check(), FakeCameraMgrCallback::CameraAttached(c); }
    void CameraRemoved(CCamera* c) override { check(), FakeCameraMgrCallback::CameraRemoved(c); }
    void ContinueCamera(CCamera* c) override { check(), FakeCameraMgrCallback::ContinueCamera(c); }
    std::atomic<int> offMain{0};

private:
    void check() {
        if (std::this_thread::get_id() != main_)
            ++offMain;
    }
    std::thread::id main_ = std::this_thread::get_id();
};

class EndToEnd : public PrefsTest {
protected:
    void SetUp() override {
        simbus_time_set_scale(4.0);
        tk_timebase_install(&stest::kSimTime);
        PrefsTest::SetUp();
        // The loops run on the scaled clock; the cap only ends a hang.
        CarbonStandInSetSafetyCap(60.0);
        bus_ = simbus::SimBus::makeDefault();
        simbus::SimBus::install(bus_);
        gIsInitialized = 1;
        models_ = std::make_unique<CModels>();
        manager_ = std::make_unique<CCameraManager>();
        manager_->Init(&callbacks_, *models_);
        // The bus library announces each camera it found at its start; the manager lists them already.
        ASSERT_TRUE(pumpUntil([&] { return callbacks_.Calls().size() >= manager_->GetNumCameras(); }));
        startup_ = callbacks_.Calls();
        callbacks_.Clear();
    }
    void TearDown() override {
        manager_.reset();  // closes the cameras and ends the library
        // Notices the library posted after the last look at the loop have no handler now.
        FlushEventQueue(GetMainEventQueue());
        models_.reset();
        gIsInitialized = 0;
        simbus::SimBus::uninstall();
        bus_.reset();
        PrefsTest::TearDown();
        tk_timebase_install(nullptr);
        simbus_time_set_scale(1.0);
    }
    // Runs the main event loop until pred holds; the real-time bound only ends a failing wait.
    static bool pumpUntil(const std::function<bool()>& pred, int ms = 30000) {
        return stest::eventually(
            [&] {
                RunCurrentEventLoop(kEventDurationNoWait);
                return pred();
            },
            ms);
    }
    // The simulated camera of a listed one.
    simbus::Camera1394Front& sim(uint64_t guid) {
        simbus::Camera1394Front* c = bus_->camera(guid);
        EXPECT_NE(c, nullptr);
        return *c;
    }
    // A flat field of the given level in place of the scene.
    void field(uint64_t guid, uint16_t level) {
        sim(guid).withCore([&](simbus::CameraCore& c) {
            c.settings().sensor.source = simbus::PixelSource::Constant;
            c.settings().sensor.constant = level;
            c.settings().sensor.noise = false;
        });
    }
    CCamera* camera(unsigned long index) const { return manager_->GetCameraByIndex(index); }
    CCamera* cameraOfKind(bool bw) const {
        for (unsigned long i = 0; i < manager_->GetNumCameras(); ++i)
            if (camera(i)->IsBWCamera() == bw)
                return camera(i);
        return nullptr;
    }

    std::shared_ptr<simbus::SimBus> bus_;
    std::unique_ptr<CModels> models_;
    std::unique_ptr<CCameraManager> manager_;
    MainThreadCallbacks callbacks_;
    std::vector<RecordedCall> startup_;  // the calls the start-up notices made
};
