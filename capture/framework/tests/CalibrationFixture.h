#pragma once
// Calibration job tests: the camera side's fixture on the manual clock, moved on by a thread of its own one
// tick at a time, a front window for the sheets, and a main-thread timer that looks at the progress sheet
// while a job waits.

#include "CameraFixture.h"
#include "capture/framework/camera/CalibrationJob.h"
#include "capture/framework/prefs/CPrefsFile.h"
#include "capture/framework/util/WindowItems.h"
#include "platform/carbon/CarbonEvents.h"
#include "platform/carbon/Controls.h"
#include "platform/carbon/MacWindows.h"
#include "platform/simbus/simbus_time.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

// The progress sheet as the user would see it.
struct SheetState {
    bool exists = false;
    bool visible = false;
    bool cancelVisible = false;
    SInt32 value = -1, maximum = -1;
};

inline SheetState sheetState() {
    SheetState s;
    WindowRef w = CarbonStandInFindWindowByName("Progress");
    if (!w)
        return s;
    s.exists = true;
    s.visible = IsWindowVisible(w);
    ControlRef bar = nullptr, cancel = nullptr;
    const ControlID barId{kWindowItemSignature, 30}, cancelId{kWindowItemSignature, 20};
    GetControlByID(w, &barId, &bar);
    GetControlByID(w, &cancelId, &cancel);
    if (bar) {
        s.value = GetControl32BitValue(bar);
        s.maximum = GetControl32BitMaximum(bar);
    }
    s.cancelVisible = cancel && IsControlVisible(cancel);
    return s;
}

// Moves the manual clock on a tick at a time. Ticks that pass while a thread sleeps on the clock (only the
// jobs' closing pause does) are counted, and the sheet is looked at when such a pause begins: the sleeping
// main thread does not touch it then. A pause that began just before a step is not seen until the next one,
// so the count may fall one short of the pause.
class Ticker {
public:
    Ticker() {
        simbus_time_set_manual(1);
        thread_ = std::thread([this] { run(); });
    }
    ~Ticker() {
        stop_ = true;
        thread_.join();
        simbus_time_set_manual(0);
    }
    long pausedTicks() const { return paused_.load(); }
    // At least the ticks of the pause, at most one more.
    bool pausedFor(long ticks) const { return paused_.load() + 1 >= ticks; }
    SheetState atPause() const {
        std::lock_guard l(mutex_);
        return atPause_;
    }
    void resetCounts() {
        paused_ = 0;
        seen_ = false;
    }

private:
    void run() {
        while (!stop_) {
            if (simbus_time_manual_sleepers() > 0) {
                if (!seen_.exchange(true)) {
                    std::lock_guard l(mutex_);
                    atPause_ = sheetState();
                }
                ++paused_;
            }
            simbus_time_advance_us(16667);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long> paused_{0};
    std::atomic<bool> seen_{false};
    mutable std::mutex mutex_;
    SheetState atPause_;
};

class CalibrationTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        Rect bounds = qdRect(100, 100, 600, 400);
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &front_), noErr);
        ShowWindow(front_);
        ticker_ = std::make_unique<Ticker>();
    }
    void TearDown() override {
        stopWatching();
        ticker_.reset();
        calibration::InjectAllocationFailure(false);
        CPrefsFile::InjectWriteFailure(0);
        if (front_)
            DisposeWindow(front_);
        CameraTest::TearDown();
    }
    // An open camera of the double and its wrapper.
    std::unique_ptr<CCamera> openCamera(const stelmar_fake::FakeCamera& fake) {
        stelmar_fake::addCamera(fake);
        CFStringRef model = cfs(fake.model.c_str());
        CFStringRef serial = GetCameraSerNumString(fake.guid);
        auto c = std::make_unique<CCamera>(fake.guid, model, fake.colour ? 0 : 1, 1, 0, 16, serial);
        CFRelease(model);
        if (serial)
            CFRelease(serial);
        EXPECT_EQ(c->Open(), 0);
        return c;
    }
    // Runs step on the main thread every tick while a job waits (until stopWatching).
    void watch(std::function<void()> step) {
        step_ = std::move(step);
        InstallEventLoopTimer(GetMainEventLoop(), 0, 1.0 / 60.0, fire, this, &timer_);
    }
    void stopWatching() {
        if (timer_)
            RemoveEventLoopTimer(timer_);
        timer_ = nullptr;
    }
    static void fire(EventLoopTimerRef, void* data) {
        auto* self = static_cast<CalibrationTest*>(data);
        if (self->step_)
            self->step_();
    }
    // Every file of the application folder with its bytes.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> out;
        for (const std::string& name : prefsFiles())
            out[name] = slurp(appFolder() + "/" + name);
        return out;
    }
    static std::vector<uint8_t> block(CCamera& c, CFStringRef name) {
        void* data = nullptr;
        unsigned long size = 0;
        std::vector<uint8_t> out;
        if (c.ReadData(name, &data, &size) == noErr && data)
            out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        std::free(data);
        return out;
    }

    WindowRef front_ = nullptr;
    std::unique_ptr<Ticker> ticker_;
    EventLoopTimerRef timer_ = nullptr;
    std::function<void()> step_;
};
