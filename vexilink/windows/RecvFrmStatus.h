// The camera's frame status ("frame status", 8 bytes) on the Framestatus-Thread: finds the frame buffer whose
// bytes are complete and calls the caller's frame callback with it.
#pragma once

#include "platform/vhpd/vhpd.h"
#include "vexilink/vexilink.h"

#include <atomic>
#include <cstdint>

class Device;

class RecvFrmStatus : public CVhpdDataSlave {
public:
    explicit RecvFrmStatus(Device& device);
    ~RecvFrmStatus() override;

    // Reserves and announces "frame status" and starts the Framestatus-Thread: 1 or 0.
    int PrepareReception();
    void ExitReception();
    // Counters of a new start: frames per pass and passes per ring.
    void ResetCounters(uint32_t framesPerPass, uint32_t passesPerRing);

private:
    bool OnDataReceived(const BYTE* data, DWORD length, DWORD offset, VHPD_STATUS state) override;
    void OnThreadExit() override;

    Device& device_;
    VHPD_ADDRESS_RANGE range_{};
    // Framestatus-Thread only, reset by a start while no status is handled.
    std::atomic<uint32_t> frame_{0}, pass_{0}, framesPerPass_{1}, passesPerRing_{1};
    std::atomic<uint64_t> ended_{0}; // frames the camera's statuses ended since the start
};
