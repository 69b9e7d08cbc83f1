#pragma once
// The 1394 connection over the Windows form of the bus library: library start and stop, search and connection,
// the general bus callback, a bus-reset wait, and the two camera queries the updater needs.

#include "Toolkit_Orvanta/Common/TKCriticalSection.h"
#include "Toolkit_Orvanta/Common/TKEvent.h"
#include "Toolkit_Orvanta/Common/tk_timer.h"
#include "updater/camera/ConnectionBase.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace updater {

struct FirmwareVersion {
    uint32_t major;
    uint32_t minor;
};

// The command-37 answer as the updater keeps it.
struct DataIDInfo {
    uint8_t dataId;
    uint8_t byte5;
    uint16_t word6;
    uint32_t value8;
    uint32_t value12;
};

// The firmware version in a 128-byte command-11 answer: bytes 4 and 5, or, when byte 2 is 1, the two
// little-endian 32-bit values at bytes 108 and 112.
FirmwareVersion versionFromAnswer(const uint8_t* answer);
// The command-37 answer for `dataId` (128 bytes): 0 with `info` filled, 1 (logged) for another code or id, or
// for a camera error; `info` is then untouched.
int dataIdInfoFromAnswer(const uint8_t* answer, uint8_t dataId, DataIDInfo* info);

// Command 11 with `selector`; `answer` gets 128 bytes. 0, the bus library's result, or 1 when the answer does
// not echo 11 or carries a camera error. `lock` (may be null) is held around the command. Any thread.
int GetVersion(uint64_t guid, uint8_t selector, uint8_t* answer, TKCriticalSectionIF* lock);

} // namespace updater

class FirewireBase : public ConnectionBase {
public:
    FirewireBase(const AcceptedId* vendors, int vendorCount, const AcceptedId* models, int modelsPerVendor);
    ~FirewireBase() noexcept(false) override;

    // Cameras one search lists at most.
    static constexpr int kMaxCameras = 64;

    void setConnection(bool connect) override;
    // Takes the supported camera among all the vendor's cameras on the bus; of several, the first by GUID (the
    // choice is logged).
    bool FindAndConnectCamera(bool connect) override;
    const char* getName() override { return "Firewire"; }
    bool waitBusResetEnd(unsigned long ms) override;
    void init() override;

    // (0, 0) when the camera does not answer.
    updater::FirmwareVersion getFirmwareVersion();
    // 0, or 1 for a wrong or failed answer.
    int getDataIDInfo(uint64_t guid, uint8_t dataId, updater::DataIDInfo* info);
    uint32_t dataIdValue() const { return dataIdValue_.load(); }

    static void FirewireCB(uint32_t status, void* user, uint32_t a, uint32_t b, uint32_t guidLow, uint32_t guidHigh);
    static int BusResetTimerCallback(void* connection);

private:
    void busResetStep();

    TKCriticalSection lock_{0};
    TKEvent busResetEnd_;
    std::mutex timerMutex_; // guards timer_, lastBusReset_ and timerRunning_ against the callback threads
    tk_timer_rec timer_{};
    double lastBusReset_ = 0;
    bool timerRunning_ = false;
    std::atomic<bool> watch_{false};
    std::atomic<uint32_t> dataIdValue_{0};
};
