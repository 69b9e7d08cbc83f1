#pragma once

// Shared by the registry and the FireWire user client of the IOKit stand-in.

#include <atomic>
#include <memory>

#include "platform/iokit/IOFireWireLib.h"
#include "platform/simbus/SimBus.h"

namespace iokit {

enum class ServiceKind { Controller, LocalNode, Device };

// What a service stands for: a card's controller, its local node, or a node on its bus.
struct ServiceKey {
    std::shared_ptr<simbus::SimBus> bus;
    ServiceKind kind = ServiceKind::Device;
    int card = 0;
    simbus::NodeHandle node = simbus::kNoNode;
    bool operator==(const ServiceKey& o) const {
        return bus == o.bus && kind == o.kind && card == o.card && node == o.node;
    }
};

// The key behind a service handle; false when the handle is not a service.
bool serviceKey(io_object_t handle, ServiceKey* out);
// A new handle (one reference) for a service.
io_object_t makeServiceHandle(const ServiceKey& key);
// Plug-in objects, device interfaces and address spaces alive.
extern std::atomic<long> gLiveInterfaces;

// A device interface for a service (one reference), or null.
IOFireWireLibDeviceRef createDeviceInterface(const ServiceKey& key);

}  // namespace iokit
