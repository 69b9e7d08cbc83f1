/*
 * Compares the firmware in one camera with the firmware the camera library carries, asks the user,
 * and runs the update with a progress window. DoUpdate repeats neither the check nor the question,
 * so the caller makes those calls first. The update runs in a task, and its progress travels from
 * ProgressCallback through the shared record sFirmwareProgress and a remote call to
 * MyMPRemoteProcedure, which draws on the main thread. Because there is one such record, two
 * updates must not overlap.
 */
#include "capture/framework/camera/CFirmware.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "capture/framework/camera/CameraAPI.h"
#include "capture/framework/util/TextNumbers.h"
#include "capture/framework/windows/CMessageWindow.h"
#include "capture/framework/windows/CProgressWindow.h"
#include "platform/carbon/Timing.h"
#include "stelmar/tvr.h"

namespace {

// Not owned: whoever sets a window keeps it alive until the update using it has ended. DoUpdate
// loads the pointer once, so a change during an update takes effect with the next one.
std::atomic<CFirmwareProgressIF*> sProgressWindow{nullptr};

// Carries progress from the library's thread to the main thread; one update runs at a time.
struct FirmwareProgressRecord {
    int32_t done;
    int32_t total;
    CFirmware* firmware;
    CFirmwareProgressIF* window;
};
FirmwareProgressRecord sFirmwareProgress{};

// The application's own: the nib's "Progress_Firmware" window, no cancel button, a window of its own.
class FirmwareProgressWindow : public CFirmwareProgressIF {
public:
    void Show(CFStringRef text) override {
        window_ = std::make_unique<CProgressWindow>(CFSTR("main"), CFSTR("Progress_Firmware"), text, false, nullptr,
                                                    nullptr);
        window_->Show();
    }
    void SetProgress(long done, long total) override {
        if (window_)
            window_->SetProgress(SInt32(done), SInt32(total));
    }
    void Flush() override {
        if (window_ && window_->window)
            HIWindowFlush(window_->window);
    }
    void Hide() override { window_.reset(); }

private:
    std::unique_ptr<CProgressWindow> window_;
};

CFStringRef localized(const char* key) {
    CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingASCII);
    CFStringRef text = MyCFCopyLocalizedString(k);
    CFRelease(k);
    return text;
}

}  // namespace

CFirmware::CFirmware(uint64_t guid) : guid_(guid) {}

void CFirmware::SetProgressWindow(CFirmwareProgressIF* window) {
    sProgressWindow.store(window);
}

int32_t CFirmware::VersionNumber(int32_t major, int32_t minor) {
    // Wider arithmetic, then the 32-bit wrap the comparison is defined by.
    const int64_t n = static_cast<int64_t>(major) * 10 + static_cast<int64_t>(minor);
    // Example: 2 and 3 give 23, which is above the 19 of 1 and 9. A major of 214748365 with minor
    // 0 gives 2147483650, which wraps to -2147483646.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n)));
}

bool CFirmware::NeedsFirmwareUpdate(CFStringRef* cameraVersion, CFStringRef* dataVersion) {
    // Cleared before the camera is asked, so both early returns leave null texts.
    if (cameraVersion) {
        *cameraVersion = nullptr;
    }
    if (dataVersion) {
        *dataVersion = nullptr;
    }
    tvrVERSION camera;
    std::memset(&camera, 0, sizeof camera);
    if (tvrGetFirmwareVersionFromCamera(guid_, &camera) != TVR_NOERR) {
        return false;
    }
    tvrVERSION data;
    std::memset(&data, 0, sizeof data);
    if (tvrGetFirmwareVersionFromData(guid_, &data) != TVR_NOERR) {
        return false;
    }
    if (cameraVersion) {
        *cameraVersion = VersionString(&camera);
    }
    if (dataVersion) {
        *dataVersion = VersionString(&data);
    }
    // Strictly greater: equal versions, or older data, ask for no update, yet the texts have been
    // made and the caller must release them.
    return VersionNumber(data.major, data.minor) > VersionNumber(camera.major, camera.minor);
}

bool CFirmware::AskUserToUpdate(CFStringRef cameraVersion, CFStringRef dataVersion) {
    CFMutableStringRef message = CFStringCreateMutable(kCFAllocatorDefault, 0);
    const CFStringRef parts[5] = {localized("firmware_part_1"), dataVersion, localized("firmware_part_2"),
                                  cameraVersion, localized("firmware_part_3")};
    for (int i = 0; i < 5; ++i) {
        if (parts[i]) {
            CFStringAppend(message, parts[i]);
        }
    }
    // Parts 1 and 3 are the caller's version texts, so just the localized ones are released.
    CFRelease(parts[0]);
    CFRelease(parts[2]);
    CFRelease(parts[4]);
    CFStringRef explanation = localized("firmware_part_4");
    CMessageWindow alert{};
    const bool ok = alert.Ok_Cancel_Alert(message, explanation, false);
    CFRelease(explanation);
    CFRelease(message);
    return ok;
}

void* CFirmware::MyMPRemoteProcedure(void* parameter) {
    auto* record = static_cast<FirmwareProgressRecord*>(parameter);
    if (record->window) {
        record->window->SetProgress(record->done, record->total);
    }
    return nullptr;
}

int32_t CFirmware::ProgressCallback(int32_t done, int32_t total, void* refcon) {
    sFirmwareProgress.done = done;
    sFirmwareProgress.total = total;
    sFirmwareProgress.firmware = static_cast<CFirmware*>(refcon);
    // Synchronous: the record is not written again before the main thread has shown it.
    MPRemoteCall(MyMPRemoteProcedure, &sFirmwareProgress, kMPOwningProcessRemoteContext);
    return 0;
}

long CFirmware::UpdateTask(void* parameter) {
    auto* self = static_cast<CFirmware*>(parameter);
    return tvrUpdateFirmware(self->guid_, ProgressCallback, self);
}

long CFirmware::DoUpdate() {
    FirmwareProgressWindow own;
    progress_ = sProgressWindow.load();
    if (!progress_)
        progress_ = &own;
    // Filled before the task starts, because ProgressCallback sets the counts and the firmware but
    // not the window.
    sFirmwareProgress = FirmwareProgressRecord{0, 0, this, progress_};
    if (progress_) {
        CFStringRef text = localized("k_NotInterupt_Key");
        progress_->Show(text);
        CFRelease(text);
    }
    // The main thread must keep serving remote calls while it waits here, since ProgressCallback
    // blocks the update until MyMPRemoteProcedure has run.
    long err = cameratask::RunAndWait(UpdateTask, this);
    // A failed update keeps its own code and skips the opening; after a good one the result is
    // that of the opening.
    if (err == 0) {
        err = tvrOpenCamera(guid_);
    }
    if (progress_) {
        progress_->SetProgress(1, 1);
        progress_->Flush();
        // One second so the user sees it complete.
        Delay(60, nullptr);
        progress_->Hide();
    }
    // The window object own ends with this function, so the shared record must not keep pointing
    // at it.
    sFirmwareProgress.window = nullptr;
    progress_ = nullptr;
    return err;
}
