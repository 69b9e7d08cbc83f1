// The firmware Stelmar carries, as the build made it: a simulated camera older than it is offered the update,
// runs it with progress, and streams again after it is opened again.
#include "stelmar_sim_fixture.h"

#include "platform/simbus/SimClock.h"

#include <atomic>
#include <memory>
#include <vector>

using namespace stest;

TEST_F(StelmarSim, AnOlderCameraIsUpdatedFromTheCarriedHexAndStreamsAfterReopening) {
    // Two reboots of 10 s and the loader's ping windows in about a real second; time stands while any thread
    // works, so each ping's answer beats its time-out on a loaded machine.
    auto idle = std::make_unique<simbus::IdleTime>(25.0);
    makeBus();
    // A model whose FPGA file Stelmar carries: the camera comes back from its reboot without one.
    auto& cam = addCamera("OrvantaT100", 9);
    // The image and its version as the build made them for the resource folder.
    const std::filesystem::path built = STELMAR_BUILT_RESOURCES;
    for (const char* name : {"firmware-2-1.hex", "firmware-2-1.version"})
        std::filesystem::copy_file(built / name, resources_ / name);
    int major = 0, minor = 0, year = 0;
    std::ifstream(resources_ / "firmware-2-1.version") >> major >> minor >> year;
    ASSERT_GT(major, 0);
    cam.withCore([&](simbus::CameraCore& c) {
        simbus::VersionInfo v;
        v.major = uint8_t(major);
        v.minor = uint8_t(minor);
        v.year = uint8_t(year % 100);
        c.settings().versionAfterFlash = v;
    });
    initAndOpen(cam);

    tvrVERSION inCamera{}, carried{};
    ASSERT_EQ(tvrGetFirmwareVersionFromCamera(cam.guid(), &inCamera), 0);
    ASSERT_EQ(tvrGetFirmwareVersionFromData(cam.guid(), &carried), 0);
    EXPECT_EQ(carried.major, major);
    EXPECT_EQ(carried.minor, minor);
    EXPECT_LT(inCamera.major * 100 + inCamera.minor, carried.major * 100 + carried.minor);

    std::atomic<int> calls{0}, last{0}, total{0};
    struct P {
        std::atomic<int>* calls;
        std::atomic<int>* last;
        std::atomic<int>* total;
    } p{&calls, &last, &total};
    auto progress = [](int32_t done, int32_t n, void* r) -> int32_t {
        auto* q = static_cast<P*>(r);
        ++*q->calls;
        *q->last = done;
        *q->total = n;
        return 0;
    };
    ASSERT_EQ(tvrUpdateFirmware(cam.guid(), progress, &p), 0);
    EXPECT_GT(calls.load(), 5);
    EXPECT_GT(total.load(), 0);
    // The update leaves the camera closed.
    EXPECT_EQ(tvrCloseCamera(cam.guid()), TVR_CAMERANOTSTARTED);

    idle.reset();
    simbus_time_set_scale(2.0);
    ASSERT_EQ(tvrOpenCamera(cam.guid()), 0);
    tvrVERSION now{};
    ASSERT_EQ(tvrGetFirmwareVersionFromCamera(cam.guid(), &now), 0);
    EXPECT_EQ(now.major, major);
    EXPECT_EQ(now.minor, minor);

    std::atomic<int> frames{0};
    tvrAcquisParams live = params(TVR_MODE_FULL, 1000, true);
    // A small window: each live frame runs the whole colour interpolation, which the sanitizers slow a lot.
    live.region = tvrRect{10, 20, 110, 220};
    live.imageReady = [](int32_t s, tvrImg*, void* r) {
        if (s == 0)
            ++*static_cast<std::atomic<int>*>(r);
    };
    live.imageRefcon = &frames;
    ASSERT_EQ(tvrGrab(cam.guid(), &live, nullptr), 0);
    EXPECT_TRUE(eventually([&] { return frames.load() >= 2; }));
    tvrAbortAcquisition(cam.guid());
}
