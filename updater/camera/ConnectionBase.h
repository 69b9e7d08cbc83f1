#pragma once
// The updater's camera connection: which cameras are accepted, whether one is connected, and the driver that is
// told when that changes.

#include <atomic>
#include <cstdint>

class UpdateBase;

struct AcceptedId {
    uint32_t id;
    uint32_t reserved;
};

class ConnectionBase {
public:
    static constexpr int kMaxEntries = 10;

    // Copies at most 10 vendors and at most 10 model entries (vendor count times models per vendor); the models
    // of vendor i start at index i times the vendor count.
    ConnectionBase(const AcceptedId* vendors, int vendorCount, const AcceptedId* models, int modelsPerVendor);
    virtual ~ConnectionBase() noexcept(false) = default;
    ConnectionBase(const ConnectionBase&) = delete;
    ConnectionBase& operator=(const ConnectionBase&) = delete;

    virtual void setConnection(bool connect);
    // True when an accepted camera was found and, with `connect`, connected.
    virtual bool FindAndConnectCamera(bool connect) = 0;
    virtual const char* getName() = 0;
    virtual bool waitBusResetEnd(unsigned long ms) = 0;
    virtual void init() = 0;

    // A change of the flag reaches the driver while notices are on; false also forgets the GUID.
    void setCameraConnected(bool value);
    bool isCameraConnected() const { return connected_.load(); }
    uint64_t getGuid() const { return guid_.load(); }
    void setUpdate(UpdateBase* update) { update_ = update; }

protected:
    AcceptedId vendors_[kMaxEntries] = {};
    int vendorCount_ = 0;
    AcceptedId models_[kMaxEntries] = {};
    int modelCount_ = 0;
    int modelsPerVendor_ = 0;
    std::atomic<uint64_t> guid_{0};
    std::atomic<bool> connected_{false};
    UpdateBase* update_ = nullptr;
    std::atomic<bool> notify_{true};
};
