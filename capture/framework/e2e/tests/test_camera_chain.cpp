// The camera manager and the camera wrapper over Stelmar and the camera control library on the simulated bus:
// the default cameras listed, bus notices reaching the application on the main thread, live frames.
#include "E2EFixture.h"

#include <cstring>
#include <string>
#include <vector>

TEST_F(EndToEnd, TheManagerListsBothDefaultCamerasWithTheirModels) {
    ASSERT_EQ(manager_->GetNumCameras(), 2u);
    const std::vector<simbus::Camera1394Front*> onBus = bus_->cameras();
    ASSERT_EQ(onBus.size(), 2u);
    for (simbus::Camera1394Front* c : onBus) {
        CCamera* listed = manager_->GetCameraByGUID(c->guid());
        ASSERT_NE(listed, nullptr) << std::hex << c->guid();
        EXPECT_NE(take(listed->GetModelString()), "");
        EXPECT_EQ(take(listed->GetSernumString()), std::to_string(c->guid() & 0xFFFF));
    }
    EXPECT_NE(take(camera(0)->GetModelString()), take(camera(1)->GetModelString()));
    EXPECT_NE(camera(0)->IsBWCamera(), camera(1)->IsBWCamera()) << "a colour and a monochrome camera";
    // The start-up notices name the listed cameras, once each, and add none.
    ASSERT_EQ(startup_.size(), 2u);
    for (const RecordedCall& call : startup_) {
        EXPECT_EQ(call.name, "CameraAttached");
        EXPECT_TRUE(call.pointers[0] == camera(0) || call.pointers[0] == camera(1));
    }
    EXPECT_NE(startup_[0].pointers[0], startup_[1].pointers[0]);
    EXPECT_EQ(manager_->GetNumCameras(), 2u);
    EXPECT_EQ(callbacks_.offMain.load(), 0);
}

TEST_F(EndToEnd, PlugUnplugAndBusResetReachTheApplicationOnTheMainThread) {
    simbus::Camera1394Front& mono = *bus_->cameras()[1];
    const uint64_t guid = mono.guid();
    CCamera* before = manager_->GetCameraByGUID(guid);
    ASSERT_NE(before, nullptr);

    bus_->unplug(mono);
    ASSERT_TRUE(pumpUntil([&] { return manager_->GetNumCameras() == 1; }));
    ASSERT_FALSE(callbacks_.Calls().empty());
    EXPECT_EQ(callbacks_.Calls()[0].name, "CameraRemoved");
    EXPECT_EQ(callbacks_.Calls()[0].pointers[0], before);

    bus_->plug(mono, 0);
    ASSERT_TRUE(pumpUntil([&] { return manager_->GetNumCameras() == 2; }));
    CCamera* again = manager_->GetCameraByGUID(guid);
    ASSERT_NE(again, nullptr);
    ASSERT_GE(callbacks_.Calls().size(), 2u);
    EXPECT_EQ(callbacks_.Calls()[1].name, "CameraAttached");
    EXPECT_EQ(callbacks_.Calls()[1].pointers[0], again);

    // A reset tells the application only while it has a current camera.
    manager_->SetCurrentCamera(again);
    bus_->busReset(0);
    ASSERT_TRUE(pumpUntil([&] { return callbacks_.Names().back() == "ContinueCamera"; }));
    const std::vector<RecordedCall>& calls = callbacks_.Calls();
    for (size_t i = 2; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].name, "ContinueCamera") << i;
        EXPECT_EQ(calls[i].pointers[0], again);
    }
    EXPECT_EQ(callbacks_.offMain.load(), 0);
}

TEST_F(EndToEnd, AnOpenedCameraStreamsLiveFramesOfItsImageSize) {
    for (unsigned long i = 0; i < manager_->GetNumCameras(); ++i) {
        CCamera& c = *camera(i);
        SCOPED_TRACE(take(c.GetModelString()));
        ASSERT_EQ(c.Open(), 0);
        EXPECT_NE(take(c.GetFPGAString()), "");
        // A window of the sensor keeps the frames small under the sanitizers.
        tvrAcquisParams p = stest::params(TVR_MODE_FULL, 1000, true);
        p.region = tvrRect{16, 32, 16 + 240, 32 + 320};
        tvrImageInfo info{};
        ASSERT_EQ(c.GetImageInfo(&p, &info), 0);
        struct Frames {
            std::atomic<int> good{0}, bad{0};
            std::atomic<uint32_t> width{0}, height{0};
        } frames;
        p.imageReady = [](int32_t status, tvrImg* img, void* refcon) {
            auto* f = static_cast<Frames*>(refcon);
            if (status != 0 || !img) {
                ++f->bad;
                return;
            }
            f->width = img->width;
            f->height = img->height;
            ++f->good;
        };
        p.imageRefcon = &frames;
        ASSERT_EQ(c.StartFastAcquisition(&p, nullptr), 0);
        EXPECT_TRUE(stest::eventually([&] { return frames.good.load() >= 3; }));
        c.AbortAcquisition();
        EXPECT_EQ(frames.bad.load(), 0);
        EXPECT_EQ(frames.width.load(), info.width);
        EXPECT_EQ(frames.height.load(), info.height);
        EXPECT_EQ(info.width, 320);
        EXPECT_EQ(info.height, 240);
        c.CloseCamera();
    }
}

// Through the camera wrapper, a live frame and a still of each default camera (the monochrome one raw, the
// colour one of two fields through the interpolation and the colour gains of a measured white) are the
// camera-less processing of the simulator's own rendering of that frame, pixel for pixel.
TEST_F(EndToEnd, LiveFramesAndStillsAreTheProcessingOfTheCamerasFrames) {
    for (unsigned long i = 0; i < manager_->GetNumCameras(); ++i) {
        CCamera& c = *camera(i);
        SCOPED_TRACE(take(c.GetModelString()));
        ASSERT_EQ(c.Open(), 0);
        const uint64_t guid = c.GetGUID();
        if (!c.IsBWCamera()) {
            ASSERT_EQ(c.SetWhiteBalance(0.5, 1.0, 0.8), 0);
        }
        double wb[3] = {};
        ASSERT_EQ(tvrGetCurrentWhiteBalance(guid, &wb[0], &wb[1], &wb[2]), 0);
        stest::AcquisitionCalls calls;
        calls.info = [&c](tvrAcquisParams* p, tvrImageInfo* info) { return tvrErr(c.GetImageInfo(p, info)); };
        calls.grab = [&c](tvrAcquisParams* p) { return tvrErr(c.StartFastAcquisition(p, nullptr)); };
        calls.acquire = [&c](tvrAcquisParams* p, tvrImg** images) { return tvrErr(c.StartAcquisition(p, images)); };
        calls.abort = [&c] { c.AbortAcquisition(); };
        stest::expectLiveAndStillPixels(sim(guid), calls, stest::kZonePlateRegion, wb);
        c.CloseCamera();
    }
}
