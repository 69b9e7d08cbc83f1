// Automatic exposure during live and the optimal exposure's series of one-shots on the simulated scene,
// whose level grows with the exposure.
#include "stelmar_sim_fixture.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace stest;

namespace {

// One open camera whose images show the effect of an exposure. levelAt measures a level with a
// one-shot of its own, independent of what the exposure control reports.
class Exposure : public StelmarSim {
protected:
    void SetUp() override {
        StelmarSim::SetUp();
        makeBus();
        cam_ = &addCamera("Orvanta T106", 4);
        // Must come before any image is taken: levelAt divides by the full scale of info.bits, so
        // the samples have to use that same depth.
        cam_->withCore([](simbus::CameraCore& c) { c.settings().headerVersion = 7; });
        initAndOpen(*cam_);
        guid_ = cam_->guid();
    }
    void TearDown() override {
        tvrAbortAcquisition(guid_);
        StelmarSim::TearDown();
    }
    // The mean green level (0..1) of a one-shot at `ticks`.
    double levelAt(uint32_t ticks) {
        tvrAcquisParams p = params(TVR_MODE_FULL, ticks, false);
        tvrImageInfo info{};
        EXPECT_EQ(tvrGetAcquisitionInfo(guid_, &p, &info), 0);
        const size_t n = size_t(info.width) * size_t(info.height);
        std::vector<uint16_t> planes[3];
        for (auto& v : planes)
            v.assign(n, 0);
        tvrImg img{};
        std::memcpy(img.tag, TVR_IMG_TAG, 4);
        // Planes and sample size are fixed at 3 and 2, so this helper suits only colour cameras
        // with more than 8 bits.
        img.width = info.width, img.height = info.height, img.planeCount = 3, img.bytesPerSample = 2;
        img.red = planes[0].data(), img.green = planes[1].data(), img.blue = planes[2].data();
        struct Done {
            std::mutex m;
            std::condition_variable cv;
            int status = -1;
        } done;
        // A lambda without captures converts to the plain function pointer the block takes, so its
        // state has to travel through the refcon.
        p.imageReady = [](int32_t s, tvrImg*, void* r) {
            auto* d = static_cast<Done*>(r);
            std::lock_guard l(d->m);
            d->status = s;
            d->cv.notify_all();
        };
        p.imageRefcon = &done;
        tvrImg* images[1] = {&img};
        EXPECT_EQ(tvrAcquire(guid_, &p, images, 1), 0);
        {
            std::unique_lock l(done.m);
            done.cv.wait_for(l, std::chrono::seconds(30), [&] { return done.status >= 0; });
        }
        // After a timeout the status is still -1 and fails here.
        EXPECT_EQ(done.status, 0);
        double s = 0;
        for (uint16_t v : planes[1])
            s += v;
        // With 16 bits the full scale is 65535, so a mean of about 19660 gives 0.3.
        return s / double(n) / double((1u << info.bits) - 1u);
    }
    simbus::Camera1394Front* cam_ = nullptr;
    uint64_t guid_ = 0;
};

} // namespace

TEST_F(Exposure, TheOptimalExposureBringsTheMeanToTheTarget) {
    std::atomic<uint32_t> found{0};
    tvrExposureControl ctl{0, 0.3, {0, 0, 0, 0}, [](uint32_t ticks, void* r) {
                               *static_cast<std::atomic<uint32_t>*>(r) = ticks;
                           }};
    tvrAcquisParams p = params(TVR_MODE_FULL, 200, false);
    ASSERT_EQ(tvrGetOptimalExposureTime(guid_, &ctl, &p, &found), 0);
    // Read without waiting, so the callback must have run before tvrGetOptimalExposureTime
    // returned.
    ASSERT_GT(found.load(), 0u);
    // A fresh one-shot at the reported time has to land between 0.27 and 0.33.
    EXPECT_NEAR(levelAt(found.load()), 0.3, 0.03);
}

TEST_F(Exposure, AutomaticExposureDuringLiveReachesTheCameraAndTheCallback) {
    struct Seen {
        std::atomic<uint32_t> ticks{0};
        std::atomic<int> calls{0};
    } seen;
    tvrExposureControl ctl{1, 0.3, {0, 0, 0, 0}, [](uint32_t ticks, void* r) {
                               auto* s = static_cast<Seen*>(r);
                               // Stored before calls is raised, so a test that sees one call also
                               // finds a reported value in ticks.
                               s->ticks = ticks;
                               ++s->calls;
                           }};
    ASSERT_EQ(tvrActivateExposureControl(guid_, &ctl, &seen), 0);
    std::atomic<int> frames{0};
    // Starts at only 20 ticks, so the control has to lengthen the exposure to get to the target.
    tvrAcquisParams live = params(TVR_MODE_FULL, 20, true);
    live.imageReady = [](int32_t, tvrImg*, void* r) { ++*static_cast<std::atomic<int>*>(r); };
    live.imageRefcon = &frames;
    ASSERT_EQ(tvrGrab(guid_, &live, nullptr), 0);
    ASSERT_TRUE(eventually([&] { return seen.calls.load() >= 1; }));
    const uint32_t ticks = seen.ticks.load();
    EXPECT_GT(ticks, 20u);
    EXPECT_TRUE(eventually([&] {
        return cam_->withCore([&](simbus::CameraCore& c) {
            // Accepts longer exposures too, because the control may have moved on since ticks was
            // read.
            for (int t = 0; t < 40; ++t)
                if (c.exposure(t) >= ticks)
                    return true;
            return false;
        });
    }));
    tvrAbortAcquisition(guid_);
    // A zeroed block switches the control off, where the first field was 1 to switch it on. Live
    // has been aborted by then, so no running acquisition still needs it.
    tvrExposureControl off{};
    EXPECT_EQ(tvrActivateExposureControl(guid_, &off, nullptr), 0);
}
