#pragma once

// Shared by the registry and the FireWire user client of the IOKit stand-in.

#include "platform/iokit/IOFireWireLib.h"
#include "platform/simbus/SimBus.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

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

// ---- Notifications and isochronous objects ----
// The services of class `cls` present on the bus now, as IOServiceGetMatchingServices lists them.
std::vector<ServiceKey> matchingServices(const std::shared_ptr<simbus::SimBus>& bus, const char* cls);
// An iterator over `items` (one reference); `tie` is dropped when the iterator goes.
io_iterator_t makeIterator(std::vector<ServiceKey> items, std::shared_ptr<void> tie);
// Adds a service to an iterator; false when it is gone. *drained: every earlier item was taken.
bool appendToIterator(io_iterator_t iterator, const ServiceKey& key, bool* drained);
// A handle (one reference) that only keeps `tie`, which is dropped when the handle goes.
io_object_t makeTiedHandle(std::shared_ptr<void> tie);
// The service of a device interface; false for a null interface.
bool deviceKey(IOFireWireLibDeviceRef device, ServiceKey* out);
// The isochronous dispatcher of a device interface (IOFireWireIsoch.cpp).
IOReturn isochAttach(IOFireWireLibDeviceRef device, CFRunLoopRef loop);
// `forget`: the device interface goes; its ports keep a dispatcher that delivers nothing more.
void isochDetach(IOFireWireLibDeviceRef device, bool forget);
// Order in which packets and camera writes reached the stand-in (one count for the process).
uint64_t nextBusOrder();
// A camera write with this order waits for its handler on a run loop; packets after it wait too, until it has
// been handled (or dropped).
void busWritePosted(uint64_t order);
void busWriteHandled(uint64_t order);
// Lands, on the calling thread, the packets that reached the local ports of a card before `order` and wait
// in ports whose dispatcher runs there: a write that went over the bus after them then finds them in their
// buffers, as on a real bus.
void isochLandQueued(const simbus::SimBus* bus, int card, uint64_t order);
// Objects of the isochronous side that count as live interfaces: ports, pools, channels,
// page regions.
IOFireWireLibRemoteIsochPortRef createRemotePort(IOFireWireLibDeviceRef device, Boolean talking, REFIID iid);
IOFireWireLibLocalIsochPortRef createLocalPort(IOFireWireLibDeviceRef device, Boolean talking, DCLCommand* program,
                                               UInt32 startEvent, UInt32 startState, UInt32 startMask,
                                               IOVirtualRange programRanges[], UInt32 programRangeCount,
                                               IOVirtualRange bufferRanges[], UInt32 bufferRangeCount, REFIID iid);
IOFireWireLibDCLCommandPoolRef createCommandPool(IOFireWireLibDeviceRef device, IOByteCount size, REFIID iid);
IOFireWireLibIsochChannelRef createChannel(IOFireWireLibDeviceRef device, Boolean doIrm, UInt32 packetSize,
                                           IOFWSpeed prefSpeed, REFIID iid);

// Takes a dispatcher's source off its run loop. The pair is taken out under the owner's lock, so a delivery
// that runs meanwhile finds no source; the run-loop calls happen outside it.
void detachRunLoopSource(std::mutex& lock, CFRunLoopRef& loop, CFRunLoopSourceRef& source);

// Whether an interface id names the UUID.
inline bool sameIid(REFIID a, CFUUIDRef b) {
    const CFUUIDBytes bb = CFUUIDGetUUIDBytes(b);
    return std::memcmp(&a, &bb, sizeof a) == 0;
}

} // namespace iokit
