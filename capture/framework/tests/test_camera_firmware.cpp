// The firmware check: when the update is offered, what declining leaves, and the progress of an update.
#include "CameraFixture.h"
#include "capture/framework/camera/CFirmware.h"
#include "platform/carbon/Timing.h"
#include "platform/simbus/simbus_time.h"

#include <thread>

namespace {

// The date is the same for every version, so only major and minor can decide a comparison.
tvrVERSION version(int major, int minor) {
    tvrVERSION v{};
    v.major = major;
    v.minor = minor;
    v.year = 2026;
    v.month = 1;
    v.day = 1;
    return v;
}

// Records the calls made on the progress window instead of drawing. Flush and Hide note how many
// steps had arrived by then, which lets a test check their order against the steps afterwards.
class ProgressWindow : public CFirmwareProgressIF {
public:
    void Show(CFStringRef) override { ++shown; }
    void SetProgress(long done, long total) override {
        steps.push_back({done, total});
        // Once a step arrives on another thread this stays false, so one check at the end covers
        // every step.
        onMain = onMain && std::this_thread::get_id() == main;
    }
    void Flush() override {
        flushedAt.push_back(steps.size());
        flushTicks = TickCount();
    }
    void Hide() override {
        ++hidden;
        hiddenAt = steps.size();
        hideTicks = TickCount();
    }
    std::vector<std::pair<long, long>> steps;
    std::vector<size_t> flushedAt;  // the number of progress steps set at each flush
    size_t hiddenAt = 0;
    UInt32 flushTicks = 0, hideTicks = 0;
    int shown = 0, hidden = 0;
    bool onMain = true;
    // Taken when the object is built, so it has to be built on the main thread.
    std::thread::id main = std::this_thread::get_id();
};

}  // namespace

class Firmware : public CameraTest {
protected:
    // Registers a camera with the version it runs and the version the library would install, then
    // opens it. A failed ASSERT here leaves only this helper, not the calling test.
    void add(uint64_t guid, tvrVERSION camera, tvrVERSION data) {
        stelmar_fake::FakeCamera c = fakeCamera(guid);
        c.firmware = camera;
        c.firmwareData = data;
        stelmar_fake::addCamera(c);
        ASSERT_EQ(tvrOpenCamera(guid), TVR_NOERR);
    }
};

TEST_F(Firmware, TheUpdateIsOfferedOnlyForANewerLibraryVersion) {
    // Equal versions give no offer, and neither does 3.0 against 2.9: the higher minor number does
    // not outweigh the lower major one.
    const struct {
        int cameraMajor, cameraMinor, dataMajor, dataMinor;
        bool offered;
    } cases[] = {{2, 3, 2, 4, true}, {2, 4, 2, 4, false}, {3, 0, 2, 9, false}, {1, 10, 2, 0, false}};
    uint64_t guid = 0x200;
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.cameraMajor) + "." + std::to_string(k.cameraMinor));
        // Each row gets an id of its own, so no camera carries over from the row before. After the
        // loop guid still names the last one, which the failure case below uses.
        add(++guid, version(k.cameraMajor, k.cameraMinor), version(k.dataMajor, k.dataMinor));
        CFirmware f(guid);
        CFStringRef cam = nullptr, data = nullptr;
        EXPECT_EQ(f.NeedsFirmwareUpdate(&cam, &data), k.offered);
        // Both texts are filled in even when no update is offered, and the caller has to release
        // them.
        ASSERT_NE(cam, nullptr);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(take(cam).rfind(std::to_string(k.cameraMajor) + "." + std::to_string(k.cameraMinor) + " - ", 0), 0u);
        CFRelease(data);
    }
    // Versions that cannot be read: no update and no texts.
    stelmar_fake::setResult("tvrGetFirmwareVersionFromData", TVR_FAILED, 1);
    // The outputs start as non-null strings, so finding null afterwards proves that the failing
    // call cleared them.
    CFStringRef cam = CFSTR("x"), data = CFSTR("x");
    EXPECT_FALSE(CFirmware(guid).NeedsFirmwareUpdate(&cam, &data));
    EXPECT_EQ(cam, nullptr);
    EXPECT_EQ(data, nullptr);
}

TEST_F(Firmware, DecliningLeavesTheCameraUntouched) {
    add(0x300, version(2, 3), version(2, 4));
    CCamera c(0x300, CFSTR("OrvantaT100"), 0, 1, 0, 16, CFSTR("768"));
    // The answer is queued first because the alert is raised inside UpdateFirmware.
    driver_.answerAlert(kAlertStdAlertCancelButton);
    // Marks the place in the call log, so that only calls made from here on are counted.
    const size_t from = callCount();
    EXPECT_FALSE(c.UpdateFirmware());
    EXPECT_EQ(countOf(callsSince(from), "tvrUpdateFirmware"), 0);
    ASSERT_EQ(driver_.alerts().size(), 1u);
    EXPECT_NE(driver_.alerts()[0].message.find("2.4 - "), std::string::npos) << driver_.alerts()[0].message;
    tvrVERSION v{};
    ASSERT_EQ(tvrGetFirmwareVersionFromCamera(0x300, &v), TVR_NOERR);
    EXPECT_EQ(v.minor, 3);
}

TEST_F(Firmware, AnAgreedUpdateShowsItsProgressOnTheMainThreadAndReopensTheCamera) {
    add(0x301, version(2, 3), version(2, 4));
    ProgressWindow window;
    // The window is set on the class, not on one object, and it is a local of this test. It is
    // taken out again before the first ASSERT, since an early return would leave CFirmware
    // pointing at a destroyed window.
    CFirmware::SetProgressWindow(&window);
    const double scale = simbus_time_scale();
    simbus_time_set_scale(100.0);  // the closing second
    CCamera c(0x301, CFSTR("OrvantaT100"), 0, 1, 0, 16, CFSTR("769"));
    driver_.answerAlert(kAlertStdAlertOKButton);
    const size_t from = callCount();
    EXPECT_TRUE(c.UpdateFirmware());
    simbus_time_set_scale(scale);
    CFirmware::SetProgressWindow(nullptr);
    const std::vector<std::string> names = callsSince(from);
    const auto update = std::find(names.begin(), names.end(), "tvrUpdateFirmware");
    ASSERT_NE(update, names.end());
    // The search starts at the update, so an earlier open cannot satisfy it.
    EXPECT_NE(std::find(update, names.end(), "tvrOpenCamera"), names.end()) << "opened again after the update";
    EXPECT_EQ(window.shown, 1);
    EXPECT_EQ(window.hidden, 1);
    EXPECT_TRUE(window.onMain);
    // At least two steps are needed, because the check on the step before the last indexes size
    // minus two.
    ASSERT_GE(window.steps.size(), 2u);
    EXPECT_EQ(window.steps.back(), std::make_pair(1L, 1L));
    // The complete bar is drawn once, then shown for the closing second before the window is hidden.
    EXPECT_EQ(window.flushedAt, std::vector<size_t>{window.steps.size()});
    EXPECT_EQ(window.hiddenAt, window.steps.size());
    // TickCount advances about 60 times a second, so 60 ticks are the closing second.
    EXPECT_GE(window.hideTicks - window.flushTicks, 60u);
    EXPECT_EQ(window.steps[window.steps.size() - 2].first, window.steps[window.steps.size() - 2].second)
        << "the library's last step before the closing one";
    tvrVERSION v{};
    ASSERT_EQ(tvrGetFirmwareVersionFromCamera(0x301, &v), TVR_NOERR);
    EXPECT_EQ(v.minor, 4);
}

namespace {

// What the user sees while the update runs: looked at on the main thread (through a remote call, which
// the task wait loop serves) while the library's update is held.
struct Watch {
    carbon::testing::Driver* driver = nullptr;
    std::string text;
    bool cancelShown = false;
    static void* look(void* data) {
        auto* w = static_cast<Watch*>(data);
        WindowRef front = nullptr;
        // Stops at the first window that has control 40, the one holding the message.
        for (ItemCount i = 0; i < CarbonStandInWindowCount() && !front; ++i)
            if (w->driver->control(CarbonStandInWindowAt(i), 40))
                front = CarbonStandInWindowAt(i);
        if (front) {
            // A window that exists but isn't visible is recorded as "(hidden)", which cannot match
            // the expected message.
            w->text = IsWindowVisible(front) ? w->driver->text(front, 40) : "(hidden)";
            w->cancelShown = w->driver->visible(front, 20);
        }
        return nullptr;
    }
};

}  // namespace

TEST_F(Firmware, WithoutAWindowOfItsOwnTheUpdateShowsTheNibsProgressWindow) {
    add(0x302, version(2, 3), version(2, 4));
    const double scale = simbus_time_scale();
    simbus_time_set_scale(100.0);
    const long windows = CarbonStandInLiveWindowCount();
    Watch watch;
    watch.driver = &driver_;
    // Set before DoUpdate starts, so the update is sure to be held when the other thread looks.
    stelmar_fake::block("tvrUpdateFirmware");
    // DoUpdate keeps the main thread busy, so a second thread waits for the held call, has look
    // run on the main thread and then releases the update. MPRemoteCall returns only after look
    // has finished, so the watch is complete before the window can go away. Without the release
    // DoUpdate would not return.
    std::thread user([&] {
        while (stelmar_fake::blocked("tvrUpdateFirmware") == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        MPRemoteCall(Watch::look, &watch, kMPOwningProcessRemoteContext);
        stelmar_fake::release("tvrUpdateFirmware");
    });
    // Calling DoUpdate directly skips the question to the user, so no alert answer is queued.
    EXPECT_EQ(CFirmware(0x302).DoUpdate(), 0);
    user.join();
    simbus_time_set_scale(scale);
    // The expected text comes from the same localized key, so the check doesn't depend on the
    // language.
    CFStringRef want = MyCFCopyLocalizedString(CFSTR("k_NotInterupt_Key"));
    char buf[256] = {};
    CFStringGetCString(want, buf, sizeof buf, kCFStringEncodingUTF8);
    CFRelease(want);
    EXPECT_EQ(watch.text, buf);
    EXPECT_FALSE(watch.cancelShown);
    EXPECT_EQ(CarbonStandInLiveWindowCount(), windows) << "the window is gone after the update";
}
