// Reception of the camera's messages ("message") on the camera's Message-Thread, handed to the device
// callback.
#pragma once

#include "platform/vhpd/vhpd.h"
#include "vexilink/VexilinkProtocol.h"
#include "vexilink/vexilink.h"

#include <cstdint>

class Device;

class ReceiveMsg : public CVhpdDataSlave {
public:
    explicit ReceiveMsg(Device& device);
    ~ReceiveMsg() override;

    // Stores the callback, reserves and announces "message" and starts the Message-Thread: 1 or 0.
    int PrepareReception(Vexil_DEV_CALLBACK callback, void* user);
    void ExitReception();

private:
    bool OnDataReceived(const BYTE* data, DWORD length, DWORD offset, VHPD_STATUS state) override;
    void OnThreadExit() override;

    Device& device_;
    VHPD_ADDRESS_RANGE range_{};
    Vexil_DEV_CALLBACK callback_ = nullptr;
    void* user_ = nullptr;
    uint8_t message_[VLK_MESSAGE_SIZE] = {}; // Message-Thread only
};
