#pragma once
// The live image driver over Stelmar's double: one open colour camera whose live frames come when the test
// steps them, a recording owner, and the main event loop run by the test.

#include "capture/framework/tests/CameraFixture.h"
#include "capture/windows/live/LiveImage.h"

#include <memory>
#include <mutex>
#include <vector>

// The owner's calls; the frame copy comes on the camera thread.
class RecordingLiveOwner : public CLiveImageCallbackIF {
public:
    struct Result {
        unsigned char ok;
        double exposureMs;
        double gain;
    };
    void CopyImageData(unsigned short** planes, unsigned int bits) override {
        std::lock_guard lock(mutex_);
        ++copies_;
        bits_ = bits;
        firstSamples_ = {planes[0][0], planes[1][0], planes[2][0]};
        samePlanes_ = planes[0] == planes[1] && planes[1] == planes[2];
    }
    void DrawImageData(unsigned char startFlag) override {
        std::lock_guard lock(mutex_);
        draws_.push_back(startFlag);
    }
    void AutoExposureCallback(unsigned char ok, double exposureMs, double gain) override {
        std::lock_guard lock(mutex_);
        results_.push_back({ok, exposureMs, gain});
    }
    void clear() {
        std::lock_guard lock(mutex_);
        copies_ = 0;
        draws_.clear();
        results_.clear();
    }
    int copies() {
        std::lock_guard lock(mutex_);
        return copies_;
    }
    std::vector<unsigned char> draws() {
        std::lock_guard lock(mutex_);
        return draws_;
    }
    std::vector<Result> results() {
        std::lock_guard lock(mutex_);
        return results_;
    }
    unsigned int bits() {
        std::lock_guard lock(mutex_);
        return bits_;
    }
    bool samePlanes() {
        std::lock_guard lock(mutex_);
        return samePlanes_;
    }

private:
    std::mutex mutex_;
    int copies_ = 0;                    // guarded by mutex_
    unsigned int bits_ = 0;             // guarded by mutex_
    std::vector<unsigned short> firstSamples_;  // guarded by mutex_
    bool samePlanes_ = false;           // guarded by mutex_
    std::vector<unsigned char> draws_;  // guarded by mutex_
    std::vector<Result> results_;       // guarded by mutex_
};

class LiveImageTest : public CameraTest {
protected:
    static constexpr uint64_t kGuid = 0x10000000101ull;

    void SetUp() override {
        CameraTest::SetUp();
        stelmar_fake::setSteppedFrames(true);
    }
    void TearDown() override {
        live_.reset();
        camera_.reset();
        FlushEventQueue(GetMainEventQueue());
        CameraTest::TearDown();
    }
    // The camera (colour unless told), open, and a driver owned by the recording owner.
    void open(bool colour = true, int maxGain = 16, int width = 32, int height = 24) {
        stelmar_fake::FakeCamera f = fakeCamera(kGuid, 2, 1, colour ? "OrvantaT100" : "OrvantaT121", colour);
        f.width = width;
        f.height = height;
        stelmar_fake::addCamera(f);
        CFStringRef model = cfs(f.model.c_str());
        camera_ = std::make_unique<CCamera>(kGuid, model, colour ? 0 : 1, 1, 0, maxGain, nullptr);
        CFRelease(model);
        ASSERT_EQ(camera_->Open(), 0);
        live_ = std::make_unique<CLiveImage>(&owner_, nullptr);
    }
    // A fresh double, camera, owner and driver, for a table's next row.
    void reopen(bool colour, int maxGain) {
        live_.reset();
        camera_.reset();
        FlushEventQueue(GetMainEventQueue());
        stelmar_fake::reset();
        stelmar_fake::setSteppedFrames(true);
        owner_.clear();
        open(colour, maxGain);
    }
    void prepare(float exposureMs = 100.0f, int factor = 1, tvrAcqMode mode = TVR_MODE_FULL,
                 unsigned char ciCode = 3) {
        live_->PrepareLiveImage(camera_.get(), mode, ciCode, factor, exposureMs, nullptr, 0, &height_, &width_);
    }
    static bool step(int n = 1) { return stelmar_fake::stepFrames(kGuid, n); }
    static void pump() { RunCurrentEventLoop(kEventDurationNoWait); }
    static int liveEventsQueued() {
        return int(GetNumEventsInQueue(GetMainEventQueue()));
    }

    RecordingLiveOwner owner_;
    std::unique_ptr<CCamera> camera_;
    std::unique_ptr<CLiveImage> live_;
    unsigned long height_ = 0, width_ = 0;
};
