// One camera's data transfers: each moves a block between a host buffer and the camera through a data
// request, with a ready range and a data range of its own that it removes again on every path.
#pragma once

#include "platform/vhpd/vhpd.h"

#include <cstdint>

class Device;

// The result of a ready message (the camera's wire bytes) for a transfer of this direction (0 host to
// camera, 1 camera to host), data id, set number and padded length: 0 success (a read then takes the data),
// 15 a message of the wrong length, else the code's result.
int ReadyMessageResult(const uint8_t* wire, size_t length, int direction, uint32_t dataId, uint32_t setNumber,
                       uint64_t padded);

class TransferData : public CVhpd {
public:
    explicit TransferData(Device& device);
    ~TransferData() override;

    // Host to camera / camera to host, serialised per camera. Results: 0; 1 the handles could not be
    // opened; 4 no memory; 6 no ready message in time; 15 a range or the request could not be set up, or a
    // ready message of the wrong length; 19 another data id or set number, or an unknown code; 20, 21, 22
    // for 0xE10, 0xE12, 0xE11; 0xE80..0xEFF as they are. Any thread.
    int Write(uint32_t length, const uint8_t* data, uint32_t dataId, uint32_t setNumber, const uint8_t* userBytes,
              uint32_t timeoutMs);
    int Read(uint32_t length, uint8_t* data, uint32_t dataId, uint32_t setNumber, const uint8_t* userBytes,
             uint32_t timeoutMs);

    // Closes both handles (at disconnect).
    void CloseHandles();

    int Do(int direction, uint32_t length, uint8_t* data, uint32_t dataId, uint32_t setNumber,
           const uint8_t* userBytes, uint32_t timeoutMs);

private:
    Device& device_;
    CVhpd m_xCompletion; // carries the ready range
    CRITICAL_SECTION cs_;
};
