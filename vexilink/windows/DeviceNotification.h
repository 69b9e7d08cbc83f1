// The device-notification part of the library state: a hidden window on a thread of its own, registered for the
// 36 device-interface classes of the camera types, turns each arrival or removal into a general status with the
// device's GUID taken from its device path and hands it to every registered general callback.
#pragma once

#include "platform/win32/dbt.h"
#include "platform/win32/windows.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class DispatchAdmin;

class DeviceNotification {
public:
    static constexpr int kClasses = 36;
    static constexpr size_t kPartLength = 256;

    explicit DeviceNotification(DispatchAdmin& owner);
    ~DeviceNotification();
    DeviceNotification(const DeviceNotification&) = delete;
    DeviceNotification& operator=(const DeviceNotification&) = delete;

    void SetInstance(HINSTANCE instance) { instance_ = instance; }
    // Starts the thread unless the window exists: whether a thread handle exists. An earlier thread that has not
    // ended makes it fail.
    bool Start();
    // Waits until the thread has its window and registrations (or gave up on them).
    void WaitReady();
    // Unregisters, closes the window and waits up to 10000 ms for the thread. Harmless when not running.
    void Stop();
    DWORD ThreadId() const { return threadId_; }

    // Every WM_DEVICECHANGE, on the notification thread. Always TRUE.
    BOOL OnDeviceChange(WPARAM event, LPARAM header);

    // The GUID in a 1394 device path of at most `limit` bytes (parsed no further, and only up to 255
    // characters); wholeNumber: the third '#' part holds the GUID's 16 hex digits, else the older split form.
    // False (and *guid 0) when the path does not hold one.
    static bool GuidFromPath(const char* path, size_t limit, bool wholeNumber, uint64_t* guid);

private:
    static unsigned __stdcall ThreadMain(void* self);
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    unsigned Run();

    DispatchAdmin& owner_;
    HINSTANCE instance_ = nullptr;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    std::atomic<HWND> window_{nullptr};
    HANDLE ready_ = nullptr;
    HDEVNOTIFY handles_[kClasses] = {};
    std::atomic<int> handleCount_{0};
    char className_[64] = "VexilinkDBTWin";
};
