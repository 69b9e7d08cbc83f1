// Live, one-shot and the image layout end to end on the simulated bus; gain, white balance and
// saturation as the images show them.
#include "stelmar_sim_fixture.h"

#include "platform/simbus/Fault.h"
#include "vexilink/VexilinkProtocol.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

using namespace stest;

namespace {

// Collects what live acquisition hands to the callback. The vectors need the mutex, while the
// counters and flags are atomics that a test can poll without it. The plain guid must be set
// before tvrGrab, because the callback reads it for its abort.
struct LiveLog {
    std::mutex mutex;
    std::vector<int> statuses;       // guarded by mutex
    std::vector<tvrImageInfo> shapes; // guarded by mutex
    std::atomic<int> frames{0};
    std::atomic<int> afterAbort{0};
    std::atomic<bool> abortAt3{false};
    uint64_t guid = 0;
    std::atomic<bool> aborted{false};

    // Looks at aborted first, so an image that comes after the abort is counted in afterAbort.
    // frames is raised last, so once a test reads n frames, at least n statuses are already in the
    // log.
    static void onImage(int32_t status, tvrImg* img, void* refcon) {
        auto* log = static_cast<LiveLog*>(refcon);
        if (log->aborted.load())
            ++log->afterAbort;
        {
            // This scope ends before the abort below, so the library is not called with the mutex
            // held.
            std::lock_guard lock(log->mutex);
            log->statuses.push_back(status);
            // A call without an image still logs its status, so shapes can be shorter than
            // statuses. The bits field is stored as 0 because it is not taken from the image.
            if (img)
                log->shapes.push_back({img->width, img->height, 0, img->bytesPerSample, img->planeCount});
        }
        // Keeps the result of its own increment, so just one call sees n == 3 even if calls were
        // to overlap.
        const int n = ++log->frames;
        if (log->abortAt3.load() && n == 3) {
            // Set before the abort call, so an image delivered while the abort is still in
            // progress counts as too late as well.
            log->aborted = true;
            tvrAbortAcquisition(log->guid);
        }
    }
};

// One open colour camera for each test, with its GUID at hand.
class Acquisitions : public StelmarSim {
protected:
    void SetUp() override {
        StelmarSim::SetUp();
        makeBus();
        cam_ = &addCamera("Orvanta T106", 5);
        initAndOpen(*cam_);
        guid_ = cam_->guid();
    }
    // Aborts before the base class tears down, which also ends a live acquisition left running by
    // a failed assertion. The result is ignored, since a test may have nothing running by now.
    void TearDown() override {
        tvrAbortAcquisition(guid_);
        StelmarSim::TearDown();
    }
    simbus::Camera1394Front* cam_ = nullptr;
    uint64_t guid_ = 0;
};

} // namespace

TEST_F(Acquisitions, TheLayoutOfAColourImageAndBadBlocks) {
    tvrAcquisParams p = params(TVR_MODE_FULL, 1000, false);
    tvrImageInfo info{};
    ASSERT_EQ(tvrGetAcquisitionInfo(guid_, &p, &info), 0);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_EQ(info.planes, 3);
    // Samples deeper than 8 bits take two bytes each.
    EXPECT_EQ(info.bytesPerSample, info.bits > 8 ? 2 : 1);
    // The rectangle reads top, left, bottom, right: 220 - 20 gives the width of 200 and 110 - 10
    // the height of 100.
    p.region = tvrRect{10, 20, 110, 220};
    ASSERT_EQ(tvrGetAcquisitionInfo(guid_, &p, &info), 0);
    EXPECT_EQ(info.width, 200);
    EXPECT_EQ(info.height, 100);

    // Every bad block starts as a fresh copy of the accepted one, so a refusal can only come from
    // the one field changed.
    tvrAcquisParams bad = p;
    bad.tag[3] = '2';
    EXPECT_EQ(tvrGetAcquisitionInfo(guid_, &bad, &info), TVR_PARAMERR);
    bad = p;
    // 241 rows on a sensor of 240: one row too many, while the 320 columns still fit.
    bad.region = tvrRect{0, 0, 241, 320};
    EXPECT_EQ(tvrGetAcquisitionInfo(guid_, &bad, &info), TVR_PARAMERR);
    bad = p;
    bad.mode = 5; // no mode
    // An unknown mode gets a code of its own, apart from the one for a malformed block.
    EXPECT_EQ(tvrGetAcquisitionInfo(guid_, &bad, &info), TVR_NOTSUPPORTED);
    EXPECT_EQ(tvrIsAcquisitionModeSupported(guid_, 5), 0);
    EXPECT_EQ(tvrIsAcquisitionModeSupported(guid_, TVR_MODE_FULL), 1);
}

TEST_F(Acquisitions, LiveFramesReachTheCallbackAndAnExposureChangeReachesTheCamera) {
    LiveLog log;
    log.guid = guid_;
    tvrAcquisParams p = params(TVR_MODE_FULL, 1000, true);
    p.imageReady = &LiveLog::onImage;
    p.imageRefcon = &log;
    tvrImageInfo info{};
    ASSERT_EQ(tvrGetAcquisitionInfo(guid_, &p, &info), 0);
    ASSERT_EQ(tvrGrab(guid_, &p, nullptr), 0);
    ASSERT_TRUE(eventually([&] { return log.frames.load() >= 3; }));
    // A second grab is refused while live runs; it does not replace the running acquisition.
    EXPECT_EQ(tvrGrab(guid_, &p, nullptr), TVR_FAST_ACQUISITION_RUNNING);

    // The count before the change, so that the requests which started live do not pass for the new
    // one.
    const size_t sets = bus_->log().count("frame_request", VLK_FRM_ACTION_SET);
    p.exposureTicks = 2345;
    ASSERT_EQ(tvrModifyLiveAcquisParams(guid_, &p), 0);
    // Checked without waiting: the request must be on the bus log by the time the call returns.
    EXPECT_GT(bus_->log().count("frame_request", VLK_FRM_ACTION_SET), sets);
    EXPECT_TRUE(eventually([&] {
        return cam_->withCore([](simbus::CameraCore& c) {
            // Searches 40 indexes because the test does not fix which of them takes the new
            // exposure.
            for (int t = 0; t < 40; ++t)
                if (c.exposure(t) == 2345)
                    return true;
            return false;
        });
    }));
    // Counts on from here, so the two further frames show that live goes on after the change.
    const int seen = log.frames.load();
    ASSERT_TRUE(eventually([&] { return log.frames.load() >= seen + 2; }));
    // The abort comes before the lock below. The callback takes the same mutex, and an abort that
    // waited for a callback in progress would hang if the test held it.
    ASSERT_EQ(tvrAbortAcquisition(guid_), 0);
    std::lock_guard lock(log.mutex);
    for (int s : log.statuses)
        EXPECT_EQ(s, TVR_IMAGE_OK);
    // bits is left out of the comparison, as the log holds 0 for it.
    for (const tvrImageInfo& s : log.shapes) {
        EXPECT_EQ(s.width, info.width);
        EXPECT_EQ(s.height, info.height);
        EXPECT_EQ(s.bytesPerSample, info.bytesPerSample);
        EXPECT_EQ(s.planes, info.planes);
    }
}

TEST_F(Acquisitions, AnAbortFromInsideTheCallbackStopsEverything) {
    LiveLog log;
    log.guid = guid_;
    log.abortAt3 = true;
    tvrAcquisParams p = params(TVR_MODE_FULL, 1000, true);
    p.imageReady = &LiveLog::onImage;
    p.imageRefcon = &log;
    ASSERT_EQ(tvrGrab(guid_, &p, nullptr), 0);
    ASSERT_TRUE(eventually([&] { return log.aborted.load(); }));
    // Asks the camera itself, since a silent callback alone would not show that it stopped
    // sending.
    EXPECT_TRUE(eventually([&] { return !cam_->withCore([](simbus::CameraCore& c) { return c.streaming(); }); }));
    // The absence of an image cannot be polled for, so a late one gets 100 ms to show up before
    // the counts are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(log.afterAbort.load(), 0);
    EXPECT_EQ(log.frames.load(), 3);
    // The camera takes a new acquisition.
    log.abortAt3 = false;
    // Cleared so that images of the new acquisition do not count as late ones. frames keeps its 3,
    // so reaching 5 below takes two new images.
    log.aborted = false;
    ASSERT_EQ(tvrGrab(guid_, &p, nullptr), 0);
    EXPECT_TRUE(eventually([&] { return log.frames.load() >= 5; }));
}

namespace {

// The outcome of a single one-shot, passed from the callback to the waiting test. A status of -1
// means that no callback has come yet.
struct Shot {
    std::mutex mutex;
    std::condition_variable cv;
    int status = -1; // guarded by mutex
    tvrImg* image = nullptr;
    int progressCalls = 0;

    static void onImage(int32_t status, tvrImg* img, void* refcon) {
        auto* s = static_cast<Shot*>(refcon);
        std::lock_guard lock(s->mutex);
        s->status = status;
        s->image = img;
        // Notifies with the mutex still held. The waiter must get the mutex to return, so it
        // cannot destroy this Shot, which lives on its stack, before notify_all is done.
        s->cv.notify_all();
    }
    static int32_t onProgress(int32_t, int32_t, void* refcon) {
        ++static_cast<Shot*>(refcon)->progressCalls;
        return 0;
    }
    // Gives up after 30 seconds and then returns -1, which the caller sees as a wrong status. The
    // predicate also covers a callback that came before the wait began.
    int wait() {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return status >= 0; });
        return status;
    }
};

// The caller's planes of an image of the given layout.
struct Planes {
    std::vector<uint16_t> p[3];
    tvrImg img{};
    // img points into this object's own vectors, so the img of a copy would still point at the
    // planes of the source.
    explicit Planes(const tvrImageInfo& info) {
        std::memcpy(img.tag, TVR_IMG_TAG, 4);
        img.size = sizeof img;
        img.width = info.width;
        img.height = info.height;
        img.planeCount = info.planes;
        img.bytesPerSample = info.bytesPerSample;
        const size_t n = size_t(info.width) * size_t(info.height);
        // For example, 320 x 240 samples of two bytes make 153600 bytes. The buffers hold 16-bit
        // elements in any case, so one-byte samples fit too.
        img.bytesPerPlane = n * size_t(info.bytesPerSample);
        // The filler is 48879 in decimal, so a plane that was never written has a mean far from
        // the levels the tests expect.
        for (auto& v : p)
            v.assign(n, 0xBEEF);
        // A single-plane image uses plane instead of the three colours; the pointers not set here
        // stay null from the initialiser.
        if (info.planes == 3) {
            img.red = p[0].data();
            img.green = p[1].data();
            img.blue = p[2].data();
        } else {
            img.plane = p[0].data();
        }
    }
    double mean(int plane) const {
        double s = 0;
        for (uint16_t v : p[plane])
            s += v;
        return s / double(p[plane].size());
    }
};

} // namespace

// A flat grey field at a constant level.
static void constantField(simbus::Camera1394Front& cam, uint16_t level) {
    cam.withCore([&](simbus::CameraCore& c) {
        c.settings().sensor.source = simbus::PixelSource::Constant;
        c.settings().sensor.constant = level;
        // Without noise the means depend only on the level and the processing.
        c.settings().sensor.noise = false;
        c.settings().headerVersion = 7; // names no bits: the camera's own hold
    });
}

class OneShots : public Acquisitions {
protected:
    // One image of the block into new planes; the callback's status.
    int shoot(tvrAcquisParams p, std::unique_ptr<Planes>* out) {
        tvrImageInfo info{};
        // ASSERT macros need a function returning void, so this one uses EXPECT and carries on.
        EXPECT_EQ(tvrGetAcquisitionInfo(guid_, &p, &info), 0);
        *out = std::make_unique<Planes>(info);
        Shot shot;
        // p is a copy, so the pointers to the local Shot never get into the caller's block.
        p.imageReady = &Shot::onImage;
        p.imageRefcon = &shot;
        p.progress = &Shot::onProgress;
        p.progressRefcon = &shot;
        tvrImg* images[1] = {&(*out)->img};
        const tvrErr r = tvrAcquire(guid_, &p, images, 1);
        if (r != 0)
            return 1000 + r;
        const int status = shot.wait();
        // The callback must hand back the caller's own image, not another one.
        EXPECT_EQ(shot.image, &(*out)->img);
        EXPECT_EQ(shot.progressCalls, 2);
        return status;
    }
};

TEST_F(OneShots, AOneShotFillsTheCallersPlanes) {
    constantField(*cam_, 4000);
    std::unique_ptr<Planes> planes;
    ASSERT_EQ(shoot(params(TVR_MODE_FULL, 1000, false), &planes), TVR_IMAGE_OK);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(planes->mean(c), 4000, 40) << c;

    // A caller image of another layout is refused before anything starts.
    Planes wrong(tvrImageInfo{10, 10, 16, 2, 3});
    // 10 x 10 samples against the 320 x 240 of the acquisition.
    tvrImg* images[1] = {&wrong.img};
    tvrAcquisParams p = params(TVR_MODE_FULL, 1000, false);
    EXPECT_EQ(tvrAcquire(guid_, &p, images, 1), TVR_PARAMERR);
}

TEST_F(OneShots, WhiteBalanceFromAMeasuredColourScalesRedAndBlue) {
    constantField(*cam_, 4000);
    double r = 0, g = 0, b = 0;
    ASSERT_EQ(tvrGetCurrentWhiteBalance(guid_, &r, &g, &b), 0);
    EXPECT_EQ(r, 1.0);
    // The arguments are a measured colour, not factors. The factors are the reciprocals: 1 / 0.5 =
    // 2 for red and 1 / 2 = 0.5 for blue.
    ASSERT_EQ(tvrSetImageWhiteBalance(guid_, 0.5, 1.0, 2.0), 0);
    ASSERT_EQ(tvrGetCurrentWhiteBalance(guid_, &r, &g, &b), 0);
    EXPECT_EQ(r, 2.0);
    EXPECT_EQ(g, 1.0);
    EXPECT_EQ(b, 0.5);
    std::unique_ptr<Planes> planes;
    ASSERT_EQ(shoot(params(TVR_MODE_FULL, 1000, false), &planes), TVR_IMAGE_OK);
    // Normalised to the smallest factor: blue keeps its level.
    EXPECT_NEAR(planes->mean(0), 16000, 160);
    // Dividing the factors 2, 1 and 0.5 by 0.5 gives 4, 2 and 1, so 4000 becomes 16000, 8000 and
    // 4000. Each tolerance is one percent.
    EXPECT_NEAR(planes->mean(1), 8000, 80);
    EXPECT_NEAR(planes->mean(2), 4000, 40);
    // A colour component of zero has no reciprocal and is refused.
    EXPECT_EQ(tvrSetImageWhiteBalance(guid_, 0.0, 1.0, 1.0), TVR_PARAMERR);
}

TEST_F(OneShots, FullDesaturationMakesTheThreePlanesEqual) {
    cam_->withCore([](simbus::CameraCore& c) { c.settings().sensor.noise = false; });
    tvrSaturationControl grey{1, -1.0};
    ASSERT_EQ(tvrActivateSaturationControl(guid_, &grey), 0);
    std::unique_ptr<Planes> planes;
    ASSERT_EQ(shoot(params(TVR_MODE_FULL, 1000, false), &planes), TVR_IMAGE_OK);
    size_t differ = 0;
    // Adds up the differing pixels, so a failure reports one number instead of a line for each
    // pixel.
    for (size_t i = 0; i < planes->p[0].size(); ++i)
        differ += planes->p[0][i] != planes->p[1][i] || planes->p[1][i] != planes->p[2][i];
    EXPECT_EQ(differ, 0u);
}

TEST_F(Acquisitions, GainIsQuantisedToSteps256WithinTheRangeAndTheResidualIsExact) {
    // The residual a caller applies in software: asked / set.
    struct Case {
        double asked;
    };
    for (double asked : {1.0, 1.7, 2.0, 3.14159}) {
        ASSERT_EQ(tvrSetGain(guid_, asked), 0) << asked;
        double set = 0;
        ASSERT_EQ(tvrGetGain(guid_, &set), 0);
        // 1.7 * 256 = 435.2 rounds to 435, and 435 / 256 = 1.69921875. Dividing by 256 is exact in
        // a double, so the test can compare for equality.
        const double expected = std::floor(asked * 256 + 0.5) / 256;
        EXPECT_EQ(set, expected) << asked;
        EXPECT_EQ(asked / set, asked / expected);
    }
    EXPECT_EQ(tvrSetGain(guid_, 0.0), TVR_PARAMERR);
    // Zero is an error, but a gain far too high is accepted and limited, so the value read back
    // lies below the one asked for.
    ASSERT_EQ(tvrSetGain(guid_, 1e5), 0);
    double top = 0;
    ASSERT_EQ(tvrGetGain(guid_, &top), 0);
    EXPECT_LT(top, 1e5);
    EXPECT_GT(top, 1.0);
}

namespace {

// Leaves bus and camera to each test, since the models differ. A guid_ of 0 means that no camera
// is in use, and TearDown then skips the abort.
class FramePixels : public StelmarSim {
protected:
    void TearDown() override {
        if (guid_)
            tvrAbortAcquisition(guid_);
        StelmarSim::TearDown();
    }
    // Binds the library's calls to this camera and passes them to the shared pixel check. A failed
    // ASSERT in here leaves only this helper, not the test that called it.
    void liveAndStill(simbus::Camera1394Front& cam, const tvrRect& region) {
        guid_ = cam.guid();
        // Three different factors, so swapped colour channels would show in the pixels.
        const double wb[3] = {1.5, 1.0, 1.25};
        ASSERT_EQ(tvrSetWhiteBalance(guid_, wb[0], wb[1], wb[2]), 0);
        const uint64_t guid = guid_;
        AcquisitionCalls calls;
        calls.info = [guid](tvrAcquisParams* p, tvrImageInfo* info) { return tvrGetAcquisitionInfo(guid, p, info); };
        calls.grab = [guid](tvrAcquisParams* p) { return tvrGrab(guid, p, nullptr); };
        calls.acquire = [guid](tvrAcquisParams* p, tvrImg** images) { return tvrAcquire(guid, p, images, 1); };
        calls.abort = [guid] { tvrAbortAcquisition(guid); };
        expectLiveAndStillPixels(cam, calls, region, wb);
    }
    uint64_t guid_ = 0;
};

} // namespace

TEST_F(FramePixels, AColourCameraDeliversTheProcessingOfItsFrame) {
    makeBus();
    simbus::Camera1394Front& cam = addCamera("Orvanta T106", 7);
    // A header that names no bits, so the camera's 16 hold (version 12 would say 14).
    cam.withCore([](simbus::CameraCore& c) { c.settings().headerVersion = 7; });
    initAndOpen(cam);
    liveAndStill(cam, tvrRect{0, 0, 240, 320});
}

// A two-field camera whose second frame repeats the first field: the library hands the image over unfinished,
// and the one-shot fails instead of delivering planes that hold nothing of it. The next images are right.
TEST_F(FramePixels, AnImageTheLibraryLeavesUnfinishedIsNoImage) {
    makeBus();
    simbus::Camera1394Front& cam = addCamera("OrvantaT100", 9);
    initAndOpen(cam);
    // Set here already, so that TearDown aborts even if the test fails before liveAndStill sets
    // it.
    guid_ = cam.guid();
    simbus::Fault repeat;
    repeat.kind = simbus::Fault::Kind::FrameBlob;
    repeat.match = 1;
    // Renders the frame beforehand, so the fault can put these same bytes in place of a later
    // frame.
    repeat.blob = cam.withCore([](simbus::CameraCore& c) { return c.renderFrame(0, 0, 0); });
    cam.addFault(repeat);
    tvrAcquisParams p = params(TVR_MODE_FULL, 1000, false);
    tvrImageInfo info{};
    ASSERT_EQ(tvrGetAcquisitionInfo(guid_, &p, &info), 0);
    std::vector<uint16_t> planes[3];
    tvrImg img{};
    std::memcpy(img.tag, TVR_IMG_TAG, 4);
    img.size = sizeof img;
    img.width = info.width;
    img.height = info.height;
    img.planeCount = info.planes;
    img.bytesPerSample = info.bytesPerSample;
    img.bytesPerPlane = size_t(info.width) * size_t(info.height) * size_t(info.bytesPerSample);
    for (auto& v : planes)
        v.assign(size_t(info.width) * size_t(info.height), 0xBEEF);
    img.red = planes[0].data();
    img.green = planes[1].data();
    img.blue = planes[2].data();
    struct Outcome {
        std::atomic<int> status{-1};
        static void onImage(int32_t status, tvrImg*, void* refcon) { static_cast<Outcome*>(refcon)->status = status; }
    } outcome;
    p.imageReady = &Outcome::onImage;
    p.imageRefcon = &outcome;
    tvrImg* images[1] = {&img};
    ASSERT_EQ(tvrAcquire(guid_, &p, images, 1), 0);
    ASSERT_TRUE(eventually([&] { return outcome.status.load() >= 0; }));
    EXPECT_EQ(outcome.status.load(), TVR_IMAGE_FAILED);
    // The filler is still there, so the failed image was not written to the start of the green
    // plane.
    EXPECT_EQ(planes[1][0], 0xBEEF);
    // The same camera goes through the full pixel check, so the failure must leave nothing behind
    // that spoils later images.
    liveAndStill(cam, kZonePlateRegion);
}

TEST_F(FramePixels, AMonochromeCameraDeliversItsRawFrameInARegion) {
    makeBus();
    simbus::Camera1394Front& cam = addCamera("OrvantaT121", 8);
    initAndOpen(cam);
    // The helper also sets a white balance, which this camera must accept even though it has no
    // colours.
    liveAndStill(cam, kZonePlateRegion);
}
