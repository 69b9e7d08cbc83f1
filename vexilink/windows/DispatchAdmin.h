// The single library state of the Windows form: the two backends (1394 first, then USB), the general-callback
// list, the registry settings, the version record built at load, the device notifications and the processor
// power policy changed while cameras are connected. Every exported call runs on the caller's thread.
#pragma once

#include "platform/win32/powrprof.h"
#include "platform/win32/windows.h"
#include "vexilink/windows/DevAdmin.h"
#include "vexilink/windows/DeviceNotification.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// Disables the processor's deep sleep states while cameras are connected. Each disable gets exactly one restore,
// of exactly what was saved; decided under its own lock, never while a backend's lock is held.
class PowerPolicy {
public:
    void Configure(DWORD major, DWORD minor, std::atomic<uint32_t>* reportBits);
    // After a connect with its result, and the cameras now connected.
    void AfterConnect(int result, int connected);
    void AfterDisconnect(int connected);
    void AtExit();
    std::mutex& Lock() { return m_; }

private:
    bool Disable();
    void Restore();
    void Trace(const char* text);
    bool LoadPowrprof();

    std::mutex m_;
    DWORD major_ = 0, minor_ = 0;
    std::atomic<uint32_t>* reportBits_ = nullptr;
    bool disabled_ = false; // guarded by m_: a saved state waits for its restore
    GUID savedScheme_{};
    PROCESSOR_POWER_POLICY savedPolicy_[2]{};
    HMODULE powrprof_ = nullptr;
    PowerGetActiveScheme_t getScheme_ = nullptr;
    PowerSetActiveScheme_t setScheme_ = nullptr;
};

class DispatchAdmin {
public:
    static constexpr uint32_t kBusReset = 0x42525354u; // 'BRST'
    static constexpr uint32_t kSerial = 0x48524553u;   // 'SERH'
    static constexpr uint32_t kHardwareError = 0x48455252u; // 'HERR'

    // The process's state, built by the library's load.
    static DispatchAdmin& Instance();
    // The load: keeps the module instance for the window class; false without one.
    bool Attach(HINSTANCE instance);

    int Init(WinGenCallback callback, void* user);
    int Exit();
    int UnRegisterGenCB(WinGenCallback callback, void* user);
    int GetVersion(int type, Vexil_VERSION* version);
    int FindCameras(uint32_t maskLow, uint32_t maskHigh, int* count, uint64_t* guids);
    int CanHandle(uint32_t guidLow, uint32_t guidHigh);
    int Connect(uint32_t guidLow, uint32_t guidHigh, Vexil_DEV_CALLBACK callback, void* user, bool loader);
    int Disconnect(uint32_t guidLow, uint32_t guidHigh);
    int InternConfig(uint32_t guidLow, uint32_t guidHigh, int32_t* value, uint32_t id);
    // The backend that holds the camera, or null.
    DevAdmin* Owner(uint32_t guidLow, uint32_t guidHigh);

    // Calls every registered pair, in list order, under the library's lock. Pairs added or removed by a callback
    // do not disturb the walk: a removed pair is not called after its removal, an added one from the next
    // broadcast on.
    void Broadcast(uint32_t status, uint32_t a, uint32_t b, uint32_t guidLow, uint32_t guidHigh);
    // With report bit 30: into OutputDebugStringA, 128 characters at most.
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    DWORD OsMajor() const { return osMajor_; }
    DWORD OsMinor() const { return osMinor_; }

private:
    DispatchAdmin();
    void BuildVersion();
    void EnsureBackends();
    DevAdmin* Claimer(uint32_t guidLow, uint32_t guidHigh, uint8_t* interfaceGuid);
    int Connected();

    DeviceNotification notification_;
    std::atomic<uint32_t> reportBits_{0};
    std::atomic<bool> threadRunning_{false};
    bool reportsRead_ = false; // guarded by registryMutex_
    struct Pair {
        WinGenCallback callback;
        void* user;
    };
    std::vector<Pair> callbacks_; // guarded by cs_
    uint32_t transferMode_ = 0;
    DWORD osMajor_ = 0, osMinor_ = 0;
    Vexil_VERSION version_{};
    int versionResult_ = 7;
    std::atomic<DevAdmin*> backends_[2] = {nullptr, nullptr};
    CRITICAL_SECTION cs_;
    std::mutex initMutex_;     // the backend slots
    std::mutex threadMutex_;   // the notification thread's start and stop
    std::mutex registryMutex_; // the registry reads and what they set
    PowerPolicy power_;
};
