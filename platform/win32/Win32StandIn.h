// Test hooks of the Win32 stand-in: what a test reads back or drives beside the Win32 names.
#pragma once

#include "platform/win32/powrprof.h"
#include "platform/win32/windows.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace win32 {

// Kernel objects that are still referenced (by a handle or by their own running thread).
WIN32_API long liveObjectCount();

// The priority last set for the thread with this id, THREAD_PRIORITY_ERROR_RETURN when none was set.
WIN32_API int recordedPriority(DWORD threadId);

// While one exists, OutputDebugStringA text is recorded here instead of going to standard error. One at a
// time; the newest capture wins until it is destroyed.
class WIN32_API DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::string text() const;
    bool contains(const std::string& part) const;
    // How many separate OutputDebugStringA calls passed exactly this text.
    size_t count(const std::string& exact) const;
    void clear();

    struct Store;

private:
    std::shared_ptr<Store> store_;
};

// ---- loader, machine, registry, boxes, power (System.cpp)

// The shared object that holds `address` becomes the module `name` (what a DLL entry's instance handle is).
WIN32_API HMODULE registerModule(const char* name, const void* address);
// From now on GetVersionExA answers this version (the machine description's is the first).
WIN32_API void setOsVersion(DWORD major, DWORD minor);
// Every path handed to dlopen, in order, and every name refused because it was not absolute.
WIN32_API std::vector<std::string> dlopenCalls();
WIN32_API std::vector<std::string> refusedLoads();

// The in-memory HKEY_CURRENT_USER: keys and value names without regard to case.
WIN32_API void registrySetDword(const std::string& key, const std::string& name, DWORD value);
WIN32_API void registryClear();
// RegQueryValueExA calls for this value name since the last clear.
WIN32_API int registryReads(const std::string& name);

struct MessageBoxRecord {
    std::string text, caption;
    UINT type;
    bool hasOwner;
};
WIN32_API std::vector<MessageBoxRecord> messageBoxes();

// The Windows balanced scheme, the stand-in's active scheme until one is set.
inline constexpr GUID kBalancedScheme = {0x381b4222, 0xf694, 0x41f0, {0x96, 0x85, 0xff, 0x5b, 0xb2, 0x60, 0xdf, 0x2e}};
WIN32_API std::string guidText(const GUID& g);
// Calls in order: "PowerGetActiveScheme", "PowerSetActiveScheme <GUID>", "ReadAc", "ReadDc", "WriteAc",
// "WriteDc".
WIN32_API std::vector<std::string> powerCalls();
// Forgets the calls and the injected failures.
WIN32_API void clearPowerCalls();
// The next `count` calls of exactly this text fail (count < 0: all).
WIN32_API void failPowerCall(const std::string& call, int count = 1);
WIN32_API GUID activeScheme();
WIN32_API void setActiveScheme(const GUID& scheme);
WIN32_API PROCESSOR_POWER_POLICY processorPolicy(bool ac);
WIN32_API void setProcessorPolicy(bool ac, const PROCESSOR_POWER_POLICY& policy);

// ---- windows and device notifications (User32.cpp)

// WM_DEVICECHANGE with `event` to every window with a device registration: with a device-interface record
// naming `path` (in the class of the window's first registration), or with a null header when path is null.
WIN32_API void postDeviceChange(WPARAM event, const char* path);
// The same with exactly these bytes behind lParam.
WIN32_API void postDeviceChangeBytes(WPARAM event, const std::vector<uint8_t>& bytes);
WIN32_API int deviceRegistrationCount();
// The next `count` RegisterDeviceNotificationA calls fail.
WIN32_API void failDeviceRegistrations(int count);
WIN32_API void failNextCreateWindow();
WIN32_API int windowCount();
// The path the bridge posts for a 1394 camera under the current OS version.
WIN32_API std::string devicePath1394(uint64_t guid, const GUID& cls);

} // namespace win32
