// A scan mode of the colour scanner through the camera control library's multi-shot scan: its layout and one
// assembled image with progress; the scanner's position tables kept per camera.
#include "stelmar_sim_fixture.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace stest;

TEST_F(StelmarSim, AFourShotScanFillsTheCallersPlanes) {
    makeBus();
    auto& cam = addCamera("Orvanta T106", 3);
    cam.withCore([](simbus::CameraCore& c) {
        c.settings().sensor.noise = false;
        c.settings().headerVersion = 7;
    });
    initAndOpen(cam);
    ASSERT_EQ(tvrIsAcquisitionModeSupported(cam.guid(), TVR_MODE_SCAN4), 1);
    tvrAcquisParams p = params(TVR_MODE_SCAN4, 1000, false);
    tvrImageInfo info{};
    ASSERT_EQ(tvrGetAcquisitionInfo(cam.guid(), &p, &info), 0);
    const size_t n = size_t(info.width) * size_t(info.height);
    std::vector<uint16_t> planes[3];
    for (auto& v : planes)
        v.assign(n, 0);
    tvrImg img{};
    std::memcpy(img.tag, TVR_IMG_TAG, 4);
    img.width = info.width, img.height = info.height, img.planeCount = info.planes;
    img.bytesPerSample = info.bytesPerSample;
    if (info.planes == 3)
        img.red = planes[0].data(), img.green = planes[1].data(), img.blue = planes[2].data();
    else
        img.plane = planes[1].data();
    struct Done {
        std::mutex m;
        std::condition_variable cv;
        int status = -1;
        std::atomic<int> progress{0};
    } done;
    p.imageReady = [](int32_t s, tvrImg*, void* r) {
        auto* d = static_cast<Done*>(r);
        std::lock_guard l(d->m);
        d->status = s;
        d->cv.notify_all();
    };
    p.imageRefcon = &done;
    p.progress = [](int32_t, int32_t, void* r) -> int32_t {
        ++static_cast<Done*>(r)->progress;
        return 0;
    };
    p.progressRefcon = &done;
    tvrImg* images[1] = {&img};
    ASSERT_EQ(tvrAcquire(cam.guid(), &p, images, 1), 0);
    {
        std::unique_lock l(done.m);
        done.cv.wait_for(l, std::chrono::seconds(30), [&] { return done.status >= 0; });
    }
    EXPECT_EQ(done.status, 0);
    EXPECT_GE(done.progress.load(), 2);
    // Without a piezo to move the sensor between shots the assembly has only some light to show.
    size_t lit = 0;
    for (uint16_t v : planes[1])
        lit += v != 0;
    EXPECT_GT(lit, 0u);

    // Position tables: what is set is read back, a reset gives the factory table.
    tvrScannerPositions pos{};
    ASSERT_EQ(tvrGetScannerPositions(cam.guid(), &pos), 0);
    pos.bytes[TVR_SCANNER_TABLE4] = 3;
    pos.bytes[200] = 9;
    ASSERT_EQ(tvrSetScannerPositions(cam.guid(), &pos), 0);
    tvrScannerPositions back{};
    ASSERT_EQ(tvrGetScannerPositions(cam.guid(), &back), 0);
    EXPECT_EQ(std::memcmp(&pos, &back, sizeof pos), 0);
    ASSERT_EQ(tvrResetScannerPositions(cam.guid()), 0);
    ASSERT_EQ(tvrGetScannerPositions(cam.guid(), &back), 0);
    EXPECT_EQ(back.bytes[TVR_SCANNER_TABLE4], 0);
}
