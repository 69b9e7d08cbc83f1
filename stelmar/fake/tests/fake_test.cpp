// The double: scripted results, blocking calls, events and images on its own threads, the call log.
#include "stelmar/fake/StelmarFake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace stelmar_fake;

namespace {

// Exercises the double through the same tvr* calls a program would make. Each test starts from
// SetUp, which resets the double, adds one cooled camera and initialises with onEvent and the
// fixture as refcon. Events then arrive on a foreign thread and are collected under mutex_, so a
// test calls drain() and takes the lock before it reads them. Tests that take images poll atomics
// or drain() for the same reason. TearDown resets again, which stops the double's threads before
// the fixture's members are destroyed.
class Fake : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        FakeCamera c;
        c.guid = 0x0E4B560000010005ull;
        c.type = 2;
        c.cooling = true;
        // Added without an announcement, so events_ starts empty and a test can compare the whole
        // list.
        addCamera(c);
        ASSERT_EQ(tvrInit(&Fake::onEvent, this), 0);
    }
    void TearDown() override { reset(); }
    static void onEvent(int32_t event, void* refcon, uint64_t guid) {
        auto* f = static_cast<Fake*>(refcon);
        std::lock_guard lock(f->mutex_);
        f->events_.push_back({event, guid});
        f->eventThreads_.push_back(std::this_thread::get_id());
    }
    static constexpr uint64_t kGuid = 0x0E4B560000010005ull;
    std::mutex mutex_;
    std::vector<std::pair<int, uint64_t>> events_;   // guarded by mutex_
    std::vector<std::thread::id> eventThreads_;      // guarded by mutex_
};

// Value-initialised, so mode, region and callbacks are zero; tag and size are filled because a
// block is recognised by them.
tvrAcquisParams paramBlock(bool live) {
    tvrAcquisParams p{};
    std::memcpy(p.tag, TVR_ACQUIS_TAG, 4);
    p.size = sizeof p;
    p.live = live;
    p.exposureTicks = 1000;
    return p;
}

} // namespace

TEST_F(Fake, EveryCodeCanBeScriptedForACallAndTheLogKeepsTheOrder) {
    for (tvrErr code = 1; code <= 31; ++code) {
        // Scripted for one call only, so each code is used up before the next one is set.
        setResult("tvrOpenCamera", code, 1);
        EXPECT_EQ(tvrOpenCamera(kGuid), code);
    }
    // The 31 scripted answers are spent, so the call succeeds again and really opens the camera.
    EXPECT_EQ(tvrOpenCamera(kGuid), 0);
    double r, g, b;
    EXPECT_EQ(tvrGetCurrentWhiteBalance(kGuid, &r, &g, &b), 0);
    const auto names = callNames();
    // 1 tvrInit, 31 scripted opens, 1 successful open and 1 white balance call make 34; calls with
    // a scripted answer are logged too.
    ASSERT_EQ(names.size(), 34u);
    EXPECT_EQ(names.front(), "tvrInit");
    EXPECT_EQ(names.back(), "tvrGetCurrentWhiteBalance");
}

TEST_F(Fake, EventsComeInOrderOnTheDoublesThread) {
    FakeCamera other;
    other.guid = 0x77;
    addCamera(other, true);
    busReset();
    removeCamera(0x77);
    drain();
    std::lock_guard lock(mutex_);
    // Attach gives 2, bus reset 0 with guid 0, removal 3. The fixture's own camera does not
    // appear.
    EXPECT_EQ(events_, (std::vector<std::pair<int, uint64_t>>{{2, 0x77}, {0, 0}, {3, 0x77}}));
    for (auto id : eventThreads_)
        EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(Fake, ABlockedCallWaitsUntilReleased) {
    ASSERT_EQ(tvrOpenCamera(kGuid), 0);
    block("tvrGetBlackRef");
    std::atomic<int> result{-1};
    std::thread t([&] { result = tvrGetBlackRef(kGuid, nullptr, nullptr); });
    // Waits until the thread is known to be inside the call; without this the next check could
    // pass merely because the thread had not started.
    while (blocked("tvrGetBlackRef") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(result.load(), -1);
    release("tvrGetBlackRef");
    t.join();
    EXPECT_EQ(result.load(), 0);
    uint32_t n = 0;
    ASSERT_EQ(tvrGetBlackRefLength(kGuid, &n), 0);
    std::vector<uint8_t> b(n);
    ASSERT_EQ(tvrSaveBlackRef(kGuid, b.data(), n), 0);
    EXPECT_EQ(tvrRestoreBlackRef(kGuid, b.data(), n), 0);
    // One flipped bit in the saved reference must be enough for the restore to refuse it.
    b[4] ^= 1;
    EXPECT_EQ(tvrRestoreBlackRef(kGuid, b.data(), n), TVR_PARAMERR);
}

TEST_F(Fake, LiveImagesArriveOnAnotherThreadUntilAbortedAndAOneShotFillsThePlanes) {
    ASSERT_EQ(tvrOpenCamera(kGuid), 0);
    struct Log {
        std::atomic<int> frames{0};
        std::atomic<bool> otherThread{true};
        std::thread::id caller;
    } log;
    log.caller = std::this_thread::get_id();
    tvrAcquisParams p = paramBlock(true);
    p.imageReady = [](int32_t status, tvrImg* img, void* r) {
        auto* l = static_cast<Log*>(r);
        if (status == 0 && img && img->planeCount == 3)
            ++l->frames;
        if (std::this_thread::get_id() == l->caller)
            l->otherThread = false;
    };
    p.imageRefcon = &log;
    ASSERT_EQ(tvrGrab(kGuid, &p, nullptr), 0);
    while (log.frames.load() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(tvrAbortAcquisition(kGuid), 0);
    // Read after the abort has returned: a frame that still came in the next 20 ms would raise the
    // count and fail the comparison.
    const int seen = log.frames.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(log.frames.load(), seen);
    EXPECT_TRUE(log.otherThread.load());

    tvrImageInfo info{};
    tvrAcquisParams shot = paramBlock(false);
    ASSERT_EQ(tvrGetAcquisitionInfo(kGuid, &shot, &info), 0);
    std::vector<uint16_t> planes[3];
    // 0xFFFF marks samples nobody wrote; the camera's 12-bit samples end at 4095 and cannot equal
    // it.
    for (auto& v : planes)
        v.assign(size_t(info.width) * size_t(info.height), 0xFFFF);
    tvrImg img{};
    std::memcpy(img.tag, TVR_IMG_TAG, 4);
    img.width = info.width, img.height = info.height, img.planeCount = 3, img.bytesPerSample = 2;
    img.red = planes[0].data(), img.green = planes[1].data(), img.blue = planes[2].data();
    std::atomic<int> status{-1};
    shot.imageReady = [](int32_t s, tvrImg*, void* r) { *static_cast<std::atomic<int>*>(r) = s; };
    shot.imageRefcon = &status;
    tvrImg* images[1] = {&img};
    ASSERT_EQ(tvrAcquire(kGuid, &shot, images, 1), 0);
    // tvrAcquire returns before the image is there; the callback must have run before status and
    // the planes are read.
    drain();
    EXPECT_EQ(status.load(), 0);
    EXPECT_NE(planes[1][5], 0xFFFF);
}

TEST_F(Fake, GainStepsCoolingAndFirmware) {
    ASSERT_EQ(tvrOpenCamera(kGuid), 0);
    ASSERT_EQ(tvrSetGain(kGuid, 1.7), 0);
    double g = 0;
    ASSERT_EQ(tvrGetGain(kGuid, &g), 0);
    // 1.7 * 256 = 435.2, which becomes step 435, so the value read back is 435/256 = 1.69921875.
    EXPECT_EQ(g, 435.0 / 256.0);
    EXPECT_EQ(tvrActivatePeltier(kGuid, 63), 0);
    EXPECT_EQ(tvrActivatePeltier(kGuid, 1), 0);
    EXPECT_EQ(peltierOf(kGuid), 1);
    std::atomic<int> steps{0};
    auto progress = [](int32_t, int32_t, void* r) -> int32_t {
        ++*static_cast<std::atomic<int>*>(r);
        return 0;
    };
    ASSERT_EQ(tvrUpdateFirmware(kGuid, progress, &steps), 0);
    EXPECT_EQ(steps.load(), 2);
    EXPECT_EQ(tvrCloseCamera(kGuid), TVR_CAMERANOTSTARTED); // the update leaves it closed
}
