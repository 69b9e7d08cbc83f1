#pragma once
// The firmware check of one camera: the version running in the camera against the one the camera library
// carries, the question to the user, and the update while a window forbids interruption. Main thread; the
// update's progress comes from the library's thread through a remote call.

#include <cstdint>

#include "capture/framework/CaptureFrameworkExport.h"
#include "platform/corefoundation/CoreFoundation.h"

// What shows the update's progress (the progress window); called on the main thread.
class CFirmwareProgressIF {
public:
    virtual void Show(CFStringRef text) = 0;
    virtual void SetProgress(long done, long total) = 0;
    // Draws what was set now, before the closing wait.
    virtual void Flush() = 0;
    virtual void Hide() = 0;
    virtual ~CFirmwareProgressIF() = default;
};

class CAPTURE_EXPORT CFirmware {
public:
    explicit CFirmware(uint64_t guid);
    CFirmware(const CFirmware&) = delete;
    CFirmware& operator=(const CFirmware&) = delete;
    virtual ~CFirmware() = default;

    // True when the library's firmware is newer (major * 10 + minor). Both texts are new strings whenever
    // both versions could be read (the caller releases them); false and no texts otherwise.
    bool NeedsFirmwareUpdate(CFStringRef* cameraVersion, CFStringRef* dataVersion);
    // True when the user agrees (OK of an OK/Cancel alert).
    bool AskUserToUpdate(CFStringRef cameraVersion, CFStringRef dataVersion);
    // The update in a task, then the camera opened again; the camera result code.
    long DoUpdate();

    // What shows the update's progress in place of the nib's "Progress_Firmware" window (null: that window).
    static void SetProgressWindow(CFirmwareProgressIF* window);

    // Reduced version number, signed 32-bit arithmetic.
    static int32_t VersionNumber(int32_t major, int32_t minor);

private:
    static int32_t ProgressCallback(int32_t done, int32_t total, void* refcon);
    static void* MyMPRemoteProcedure(void* parameter);
    static long UpdateTask(void* parameter);

    uint64_t guid_;
    CFirmwareProgressIF* progress_ = nullptr;  // only during an update
};
