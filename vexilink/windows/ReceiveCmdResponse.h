// Reception of the answers to command batches ("response b") on the camera's Command-Thread, and the
// pending-answer map between the caller's thread and that thread.
#pragma once

#include "platform/vhpd/vhpd.h"
#include "vexilink/vexilink.h"

#include <cstdint>
#include <map>
#include <memory>

class Device;

class ReceiveCmdResponse : public CVhpdDataSlave {
public:
    explicit ReceiveCmdResponse(Device& device);
    ~ReceiveCmdResponse() override;

    // Opens this part's handle, reserves and announces "response b" and starts the Command-Thread: 1 or 0.
    int PrepareReception();
    // Drops every pending entry and the callback, withdraws the range, stops the thread, frees the range.
    void ExitReception();

    // Sends a command batch as one data transfer: 4 for a bad count or no buffer, else the transfer's result.
    int SendCommands(int count, Vexil_REQUEST** requests, Vexil_RESP_CALLBACK callback, void* user);

    size_t PendingCount() const;

private:
    struct Pending {
        uint8_t flags;
        uint16_t id;
        Vexil_REQUEST* request;
    };

    bool OnDataReceived(const BYTE* data, DWORD length, DWORD offset, VHPD_STATUS state) override;
    void OnThreadExit() override;

    Device& device_;
    VHPD_ADDRESS_RANGE range_{};
    Vexil_RESP_CALLBACK callback_ = nullptr; // guarded by cs_
    void* user_ = nullptr;                   // guarded by cs_
    std::map<uint16_t, Pending> pending_;    // guarded by cs_
    uint16_t nextId_ = 0;                    // guarded by cs_
    mutable CRITICAL_SECTION cs_;
};
