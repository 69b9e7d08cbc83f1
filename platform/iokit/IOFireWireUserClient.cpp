/*
 * Implements the FireWire device interface, its pseudo address spaces and the plug-in that hands
 * them out, on top of simbus. A plug-in makes a Device, and a Device makes Space objects that map
 * a host address range on the card's local node. Camera traffic enters through the range's sinks,
 * becomes an Event in the Device's queue, and leaves in Device::deliver, which registers a Command
 * and calls the client's handler. The client completes that command to give its queue room back.
 * Each object's state has its own mutex; a Space's mutex and its Device's mutex are never held
 * together, and handlers are called with neither held.
 */
#include "platform/iokit/IOKitInternal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

// Threads: camera writes and reads reach the address spaces on simbus's camera worker threads;
// they are queued on the device that made the space and handed to the handlers on the thread of
// the run loop that carries the device's callback dispatcher. Handlers run without a lock of the
// stand-in held. Internal objects are shared_ptr-owned, so a queued event or a running handler
// keeps what it needs alive even when the caller releases its last reference meanwhile.

namespace iokit {

// Takes the loop and source out of their fields under the lock and does the Core Foundation work
// after it is released. Since both fields are emptied in one step, a second or concurrent call
// finds no source and returns. Both references must be owned by the fields, because both are
// released here.
void detachRunLoopSource(std::mutex& lock, CFRunLoopRef& loop, CFRunLoopSourceRef& source) {
    CFRunLoopRef rl;
    CFRunLoopSourceRef src;
    {
        std::lock_guard l(lock);
        rl = std::exchange(loop, nullptr);
        src = std::exchange(source, nullptr);
    }
    if (!src)
        return;
    // The mode must be the one the source was added in. Invalidating also stops a source that some
    // other holder still retains for a moment, as Device::post does.
    CFRunLoopRemoveSource(rl, src, kCFRunLoopDefaultMode);
    CFRunLoopSourceInvalidate(src);
    CFRelease(src);
    CFRelease(rl);
}

namespace {

// Raised in Device::deliver when a command enters a space's table, lowered in Space::complete for
// one command or in Space::close for all that remain there.
std::atomic<long> gOutstanding{0};

// Has no default case, so a value outside the listed outcomes falls through to the general error
// at the end.
IOReturn toIOReturn(simbus::Outcome o) {
    switch (o) {
    case simbus::Outcome::Ok:
        return kIOReturnSuccess;
    case simbus::Outcome::Timeout:
        return kIOReturnTimeout;
    case simbus::Outcome::BusReset:
        return kIOFireWireBusReset;
    case simbus::Outcome::AddressError:
        return kIOReturnIOError;
    case simbus::Outcome::Gone:
        return kIOReturnNoDevice;
    }
    return kIOReturnError;
}

struct Device;
struct Space;

// One handler call waiting for ClientCommandIsComplete.
struct Command {
    std::vector<uint8_t> bytes;
    uint32_t queued = 0; // room it holds in the space's queue
};

// One queued item for the run loop. Reset and ResetDone leave the space null, and only a Write
// carries bytes and a nonzero order; order 0 means there is nothing to report to the bus ordering.
struct Event {
    enum Kind { Write, Read, Skipped, Reset, ResetDone } kind = Write;
    std::shared_ptr<Space> space;
    std::vector<uint8_t> bytes;
    uint16_t src = 0xFFFF;
    uint64_t addr48 = 0;
    uint32_t length = 0;
    uint32_t offset = 0;
    uint64_t order = 0; // bus order of a write
};

// State behind one address space reference. The fields from device to rangeId are set in
// devCreateSpace before the caller gets the handle and are only read afterwards, so they need no
// lock.
struct Space : std::enable_shared_from_this<Space> {
    // The handle points at this struct, whose first member is the function table pointer, as the
    // COM-style calling convention requires. The self pointer leads from the handle back to the
    // object.
    struct Ref {
        const IOFireWirePseudoAddressSpaceInterface* vtbl;
        Space* self;
    } ref;
    std::atomic<long> refs{1};
    std::shared_ptr<Space> keep; // the caller's references hold the object
    std::shared_ptr<Device> device;
    std::shared_ptr<simbus::SimBus> bus;
    uint32_t size = 0;
    void* refCon = nullptr;
    uint32_t queueSize = 0;
    uint8_t* backing = nullptr;
    uint32_t flags = 0;
    uint64_t addr48 = 0;
    // Stays -1 until the range is mapped; close() unmaps only an index of 0 or more.
    int rangeId = -1;

    std::mutex mutex;
    IOFireWirePseudoAddressSpaceWriteHandler onWrite = nullptr;        // guarded by mutex
    IOFireWirePseudoAddressSpaceReadHandler onRead = nullptr;          // guarded by mutex
    IOFireWirePseudoAddressSpaceSkippedPacketHandler onSkip = nullptr; // guarded by mutex
    bool notify = false;                                               // guarded by mutex
    bool closed = false;                                               // guarded by mutex
    // Bytes of writes that wait in the device queue or sit in commands not yet completed. It grows
    // only after a check against queueSize, so it does not exceed that limit.
    uint32_t queued = 0;                                               // guarded by mutex
    uint32_t skipped = 0;                               // lost packets not yet reported, guarded by mutex
    bool skipQueued = false;                            // a skipped notice is waiting in the device queue, guarded
    std::map<void*, std::unique_ptr<Command>> commands; // guarded by mutex

    IOFireWireLibPseudoAddressSpaceRef handle() { return reinterpret_cast<IOFireWireLibPseudoAddressSpaceRef>(&ref); }
    static Space* of(IOFireWireLibPseudoAddressSpaceRef r) { return r ? reinterpret_cast<Ref*>(r)->self : nullptr; }

    void cameraWrite(uint16_t src, uint64_t addr, const uint8_t* data, size_t len);
    bool cameraRead(uint16_t src, uint64_t addr, uint8_t* out, size_t len);
    void cameraSkipped();
    void close();
    void complete(void* id);
};

// State behind one device interface reference. Each Space holds a shared pointer to its Device, so
// the object can outlive the caller's last reference; by then it is closed and post() refuses new
// events.
struct Device : std::enable_shared_from_this<Device> {
    ~Device() {
        for (const Event& e : events)
            if (e.kind == Event::Write && e.order)
                busWriteHandled(e.order);
    }
    struct Ref {
        const IOFireWireDeviceInterface* vtbl;
        Device* self;
    } ref;
    std::atomic<long> refs{1};
    std::shared_ptr<Device> keep;
    ServiceKey key;
    io_object_t service = IO_OBJECT_NULL;
    int busListener = -1;

    std::mutex mutex;
    bool open = false;                                   // guarded by mutex
    bool closed = false;                                 // guarded by mutex
    bool notify = false;                                 // guarded by mutex
    IOFireWireBusResetHandler onReset = nullptr;         // guarded by mutex
    IOFireWireBusResetDoneHandler onResetDone = nullptr; // guarded by mutex
    CFRunLoopRef loop = nullptr;                         // guarded by mutex
    CFRunLoopSourceRef source = nullptr;                 // guarded by mutex
    CFRunLoopRef isochLoop = nullptr;                    // guarded by mutex
    // Also fills while no dispatcher is attached. Those events wait, and devAddDispatcher signals
    // the new source when it finds any.
    std::deque<Event> events;                            // guarded by mutex

    IOFireWireLibDeviceRef handle() { return reinterpret_cast<IOFireWireLibDeviceRef>(&ref); }
    static Device* of(IOFireWireLibDeviceRef r) { return r ? reinterpret_cast<Ref*>(r)->self : nullptr; }
    static Device* ofVoid(void* r) { return r ? static_cast<Ref*>(r)->self : nullptr; }

    // Queues an event and wakes the run loop if a dispatcher is attached. After close() the event
    // is dropped. The caller must not hold this device's mutex, because it is taken here and is
    // not recursive.
    void post(Event e) {
        CFRunLoopRef rl = nullptr;
        CFRunLoopSourceRef src = nullptr;
        {
            std::lock_guard l(mutex);
            if (closed)
                return;
            // Done under the lock and before the event is in the queue, so that deliver(), which
            // needs the same lock to take the event out, cannot report the write handled before it
            // was announced.
            if (e.kind == Event::Write && e.order && source)
                busWritePosted(e.order);
            events.push_back(std::move(e));
            if (source) {
                src = source;
                rl = loop;
                // Another thread may detach the dispatcher as soon as the lock is gone. These
                // references keep the source and loop valid for the two calls below.
                CFRetain(src);
                CFRetain(rl);
            }
        }
        if (src) {
            // A source of this kind does not fire by itself: the signal marks it ready and the
            // wake-up makes a sleeping loop look at it.
            CFRunLoopSourceSignal(src);
            CFRunLoopWakeUp(rl);
            CFRelease(src);
            CFRelease(rl);
        }
    }
    void deliver();
    void removeDispatcher();
    void close();
};

// The local node (as a simbus handle) and node ID of a device interface's own node.
bool target(const ServiceKey& k, simbus::NodeHandle* local, uint16_t* nodeId) {
    if (!k.bus || k.kind == ServiceKind::Controller)
        return false;
    const simbus::NodeInfo n = k.bus->node(k.node);
    if (!n.present || n.card != k.card)
        return false;
    *local = k.bus->localNode(k.card);
    *nodeId = n.nodeId;
    return true;
}

// ---------------------------------------------------------------- address spaces

void Space::cameraWrite(uint16_t src, uint64_t addr, const uint8_t* data, size_t len) {
    Event e;
    {
        std::lock_guard l(mutex);
        if (closed || !notify)
            return; // acknowledged and dropped
        // A packet that fills the queue exactly still fits. With queueSize 1024 and 1000 bytes
        // queued, 24 more bytes are accepted and 32 are lost. The sum is made in 64 bits so that
        // it cannot wrap.
        if (uint64_t(queued) + len > queueSize) {
            // No room left in the queue: the packet is lost and reported as skipped.
            ++skipped;
            // One notice in the device queue is enough, as it reads the count when it is
            // delivered. Three packets lost before then lead to a single handler call with a count
            // of 3.
            if (skipQueued)
                return;
            skipQueued = true;
            e.kind = Event::Skipped;
        } else {
            queued += uint32_t(len);
            e.kind = Event::Write;
            e.order = nextBusOrder();
            e.bytes.assign(data, data + len);
            e.length = uint32_t(len);
        }
    }
    e.space = shared_from_this();
    e.src = src;
    e.addr48 = addr;
    device->post(std::move(e));
}

// Answers a camera read at once from the backing store, and returns false when the space is
// closed, has no store, lacks the auto-reply flag or the range does not fit. The read handler is
// told afterwards through the queue and has no influence on the data sent.
bool Space::cameraRead(uint16_t src, uint64_t addr, uint8_t* out, size_t len) {
    bool report;
    {
        std::lock_guard l(mutex);
        if (closed || !backing || !(flags & kFWAddressSpaceAutoReadReply))
            return false;
        // The offset is checked before it is subtracted from size, so no unsigned difference
        // wraps. With size 0x100, a read at offset 0xF0 may be 0x10 bytes long but not 0x11.
        if (addr < addr48 || addr - addr48 > size || len > size - (addr - addr48))
            return false;
        std::memcpy(out, backing + (addr - addr48), len);
        report = notify && onRead;
    }
    if (report) {
        Event e;
        e.kind = Event::Read;
        e.space = shared_from_this();
        e.src = src;
        e.addr48 = addr;
        e.length = uint32_t(len);
        e.offset = uint32_t(addr - addr48);
        device->post(std::move(e));
    }
    return true;
}

// Counts a packet the bus itself reports as lost. It shares the counter and the single pending
// notice with the full-queue case in cameraWrite.
void Space::cameraSkipped() {
    {
        std::lock_guard l(mutex);
        if (closed || !notify)
            return;
        ++skipped;
        if (skipQueued)
            return;
        skipQueued = true;
    }
    Event e;
    e.kind = Event::Skipped;
    e.space = shared_from_this();
    device->post(std::move(e));
}

// Takes the command out of the table and returns its room. An unknown ID, one completed twice, or
// one that close() has already cleared is ignored, which keeps the global count exact.
void Space::complete(void* id) {
    std::unique_ptr<Command> c;
    {
        std::lock_guard l(mutex);
        auto it = commands.find(id);
        if (it == commands.end())
            return;
        c = std::move(it->second);
        commands.erase(it);
        // Only writes hold room; for reads and skipped notices the amount is 0. The minimum keeps
        // the unsigned counter from wrapping below zero.
        queued -= std::min(queued, c->queued);
    }
    --gOutstanding;
}

// Runs once, when the caller's last reference goes. The closed flag comes first so that packets
// still arriving are refused. Unmapping must happen without the mutex, because the sinks it waits
// for take that mutex themselves.
void Space::close() {
    {
        std::lock_guard l(mutex);
        closed = true;
        notify = false;
    }
    // Waits until no camera is inside the sinks.
    if (rangeId >= 0)
        bus->unmapHostRange(rangeId);
    {
        std::lock_guard l(device->mutex);
        auto& q = device->events;
        q.erase(std::remove_if(q.begin(), q.end(), [this](const Event& e) { return e.space.get() == this; }), q.end());
    }
    std::lock_guard l(mutex);
    // Commands the client never completed are settled here in one step. Their packet bytes go with
    // them, so no packet pointer may be used after the last release.
    gOutstanding -= long(commands.size());
    commands.clear();
}

// Answers for a single interface identifier by returning the same pointer with one more reference.
// For another identifier the output is set to null.
HRESULT spaceQuery(void* self, REFIID iid, LPVOID* ppv) {
    if (!ppv)
        return E_INVALIDARG;
    if (sameIid(iid, kIOFireWirePseudoAddressSpaceInterfaceID)) {
        Space::of(static_cast<IOFireWireLibPseudoAddressSpaceRef>(self))->refs++;
        *ppv = self;
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}
ULONG spaceAddRef(void* self) {
    return ULONG(++Space::of(static_cast<IOFireWireLibPseudoAddressSpaceRef>(self))->refs);
}
// When the count reaches 0 the space is closed, then its reference to itself is dropped. Moving
// that reference to a local first means the object is not destroyed while its own member is being
// reset.
ULONG spaceRelease(void* self) {
    Space* s = Space::of(static_cast<IOFireWireLibPseudoAddressSpaceRef>(self));
    const long left = --s->refs;
    if (left == 0) {
        s->close();
        --gLiveInterfaces;
        auto keep = std::move(s->keep); // may free the object once the handlers are done with it
    }
    return ULONG(left);
}

// Does not check for a null object, so functions that use it need a valid reference; spaceComplete
// does its own check.
#define SPACE(r) Space* s = Space::of(r)

// Returns the previous handler, as the other two setters do. deliver() copies the pointer under
// the same mutex, so a call already on its way may still use the old one.
IOFireWirePseudoAddressSpaceWriteHandler setWriteHandler(IOFireWireLibPseudoAddressSpaceRef r,
                                                         IOFireWirePseudoAddressSpaceWriteHandler h) {
    SPACE(r);
    std::lock_guard l(s->mutex);
    return std::exchange(s->onWrite, h);
}
IOFireWirePseudoAddressSpaceReadHandler setReadHandler(IOFireWireLibPseudoAddressSpaceRef r,
                                                       IOFireWirePseudoAddressSpaceReadHandler h) {
    SPACE(r);
    std::lock_guard l(s->mutex);
    return std::exchange(s->onRead, h);
}
IOFireWirePseudoAddressSpaceSkippedPacketHandler setSkippedHandler(IOFireWireLibPseudoAddressSpaceRef r,
                                                                   IOFireWirePseudoAddressSpaceSkippedPacketHandler h) {
    SPACE(r);
    std::lock_guard l(s->mutex);
    return std::exchange(s->onSkip, h);
}
Boolean spaceNotificationIsOn(IOFireWireLibPseudoAddressSpaceRef r) {
    SPACE(r);
    std::lock_guard l(s->mutex);
    return s->notify;
}
Boolean spaceTurnOn(IOFireWireLibPseudoAddressSpaceRef r) {
    SPACE(r);
    std::lock_guard l(s->mutex);
    if (s->closed)
        return false;
    s->notify = true;
    return true;
}
void spaceTurnOff(IOFireWireLibPseudoAddressSpaceRef r) {
    SPACE(r);
    std::lock_guard l(s->mutex);
    // Writes already queued are not handed over while this is off: deliver() drops them and gives
    // their room back.
    s->notify = false;
}
void spaceComplete(IOFireWireLibPseudoAddressSpaceRef r, FWClientCommandID id, IOReturn) {
    if (Space* s = Space::of(r))
        s->complete(id);
}
// Splits the 48-bit address into its 16 high and 32 low bits. The first range, at 0x100000000,
// gives addressHi 1 and addressLo 0.
void spaceAddress(IOFireWireLibPseudoAddressSpaceRef r, FWAddress* a) {
    SPACE(r);
    if (!a)
        return;
    a->nodeID = 0;
    a->addressHi = UInt16(s->addr48 >> 32);
    a->addressLo = UInt32(s->addr48);
}
void* spaceBuffer(IOFireWireLibPseudoAddressSpaceRef r) {
    return Space::of(r)->backing;
}
UInt32 spaceBufferSize(IOFireWireLibPseudoAddressSpaceRef r) {
    return Space::of(r)->size;
}
const void* spaceRefCon(IOFireWireLibPseudoAddressSpaceRef r) {
    return Space::of(r)->refCon;
}

// Filled by position, so the order must follow the interface struct. The leading null is the
// reserved slot of the COM layout, and 1 and 0 are version and revision.
const IOFireWirePseudoAddressSpaceInterface kSpaceVtbl = {
    nullptr,         spaceQuery,     spaceAddRef,       spaceRelease,          1,           0,
    setWriteHandler, setReadHandler, setSkippedHandler, spaceNotificationIsOn, spaceTurnOn, spaceTurnOff,
    spaceComplete,   spaceAddress,   spaceBuffer,       spaceBufferSize,       spaceRefCon,
};

// Addresses of the ranges made on each local node: handed out upwards, never reused.
struct Addresses {
    std::mutex mutex;
    std::map<std::pair<const simbus::SimBus*, simbus::NodeHandle>, uint64_t> next;
};
// Allocated once and never freed, so it stays usable even while static objects are being destroyed
// at exit.
Addresses& addresses() {
    static Addresses* a = new Addresses;
    return *a;
}
constexpr uint64_t kFirstRange = 0x0001'0000'0000ull;
constexpr uint64_t kRangeAlign = 0x1000;

// ---------------------------------------------------------------- device interfaces

void Device::deliver() {
    for (;;) {
        Event e;
        IOFireWireBusResetHandler reset = nullptr;
        IOFireWireBusResetDoneHandler done = nullptr;
        {
            std::lock_guard l(mutex);
            // A dispatcher removed meanwhile delivers nothing more, also not what arrived during this turn.
            if (events.empty() || closed || !source)
                return;
            e = std::move(events.front());
            events.pop_front();
            // Both handlers are copied together with the event. The notification switch was
            // consulted when the reset was posted and is not asked again here, so a reset already
            // queued is still reported after it is turned off.
            reset = onReset;
            done = onResetDone;
        }
        // However the write ends (handled or dropped), the packets behind it may land afterwards.
        struct Handled {
            uint64_t order;
            ~Handled() {
                if (order)
                    busWriteHandled(order);
            }
        } handled{e.kind == Event::Write ? e.order : 0};
        if (e.kind == Event::Reset) {
            if (reset)
                reset(handle(), nullptr);
            continue;
        }
        if (e.kind == Event::ResetDone) {
            if (done)
                done(handle(), nullptr);
            continue;
        }
        Space* s = e.space.get();
        auto cmd = std::make_unique<Command>();
        // Taken before the pointer is moved into the table. The object stays at the same heap
        // address, so the ID and the packet pointer remain valid after the move.
        void* id = cmd.get();
        IOFireWirePseudoAddressSpaceWriteHandler w = nullptr;
        IOFireWirePseudoAddressSpaceReadHandler r = nullptr;
        IOFireWirePseudoAddressSpaceSkippedPacketHandler k = nullptr;
        uint32_t skippedCount = 0;
        uint8_t* packet = nullptr;
        {
            std::lock_guard l(s->mutex);
            // The space may have been closed between taking the event out and getting this lock.
            if (s->closed)
                continue;
            if (e.kind == Event::Write) {
                cmd->queued = e.length;
                w = s->notify ? s->onWrite : nullptr;
                if (!w) {
                    // No command will exist for this write, so ClientCommandIsComplete could never
                    // return its room; it has to be done here.
                    s->queued -= std::min(s->queued, e.length); // no one to hand it to
                    continue;
                }
                cmd->bytes = std::move(e.bytes);
                packet = cmd->bytes.data();
            } else if (e.kind == Event::Read) {
                r = s->notify ? s->onRead : nullptr;
                if (!r)
                    continue;
            } else {
                // Count and flag are reset under one lock. A packet lost after this point
                // therefore posts a new notice instead of relying on this one. Without a handler
                // the count is discarded.
                skippedCount = std::exchange(s->skipped, 0);
                s->skipQueued = false;
                k = s->notify ? s->onSkip : nullptr;
                if (!k || skippedCount == 0)
                    continue;
            }
            // Must precede the handler call, since the handler may complete its command before it
            // returns.
            s->commands.emplace(id, std::move(cmd));
            ++gOutstanding; // under the space's lock, so that close() counts it exactly once
        }
        const auto hi = UInt32((e.addr48 >> 32) & 0xFFFF), lo = UInt32(e.addr48);
        if (w)
            isochLandQueued(key.bus.get(), key.card, e.order);
        // Exactly one of the three handlers is set here, as each branch above either picked its
        // own or went on to the next event. They are local copies, so no lock is needed for the
        // call.
        if (w)
            w(s->handle(), id, e.length, packet, e.src, hi, lo, s->refCon);
        else if (r)
            r(s->handle(), id, e.length, e.offset, e.src, hi, lo, s->refCon);
        else
            k(s->handle(), id, skippedCount);
    }
}

// The source holds only a weak pointer. Locking it keeps the device alive for the whole delivery,
// even if a handler releases the last reference, and does nothing if the device is already gone.
void deviceDispatcherPerform(void* info) {
    if (auto d = static_cast<std::weak_ptr<Device>*>(info)->lock())
        d->deliver();
}
// Called by Core Foundation when the source is destroyed; frees the weak pointer that
// devAddDispatcher allocated.
void deviceDispatcherForget(const void* info) {
    delete static_cast<const std::weak_ptr<Device>*>(info);
}

// Detaches first, so the source no longer fires for what is still queued. The events themselves
// stay, and a dispatcher added later delivers them. The order numbers are gathered under the lock
// and reported after it.
void Device::removeDispatcher() {
    detachRunLoopSource(mutex, loop, source);
    // Writes left in the queue no longer hold packets back: nothing may hand them on now.
    std::vector<uint64_t> waiting;
    {
        std::lock_guard l(mutex);
        for (const Event& e : events)
            if (e.kind == Event::Write && e.order)
                waiting.push_back(e.order);
    }
    for (uint64_t order : waiting)
        busWriteHandled(order);
}

// Shuts the inflow first by removing the bus listener, then the dispatcher and the isochronous
// side, and finally marks the device closed and empties the queue in one locked step. Events from
// spaces that still exist are refused from then on.
void Device::close() {
    if (busListener >= 0)
        key.bus->removeBusListener(busListener);
    removeDispatcher();
    isochDetach(handle(), true);
    std::vector<uint64_t> dropped;
    {
        std::lock_guard l(mutex);
        closed = true;
        open = false;
        for (const Event& e : events)
            if (e.kind == Event::Write && e.order)
                dropped.push_back(e.order);
        events.clear();
        isochLoop = nullptr;
    }
    for (uint64_t order : dropped)
        busWriteHandled(order);
    // Balances the handle made in createDeviceInterface. GetDevice adds no reference, so a handle
    // obtained there ends with the interface unless the client retained it.
    IOObjectRelease(service);
}

// Both device interface identifiers lead to the same object and function table.
HRESULT devQuery(void* self, REFIID iid, LPVOID* ppv) {
    if (!ppv)
        return E_INVALIDARG;
    if (sameIid(iid, kIOFireWireDeviceInterfaceID) || sameIid(iid, kIOFireWireDeviceInterfaceID_v9)) {
        Device::ofVoid(self)->refs++;
        *ppv = self;
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}
ULONG devAddRef(void* self) {
    return ULONG(++Device::ofVoid(self)->refs);
}
// Closes the device with the last reference. The object itself goes when the spaces made from it
// and any delivery in progress have let go of it too.
ULONG devRelease(void* self) {
    Device* d = Device::ofVoid(self);
    const long left = --d->refs;
    if (left == 0) {
        d->close();
        --gLiveInterfaces;
        auto keep = std::move(d->keep);
    }
    return ULONG(left);
}

#define DEV(r) Device* d = Device::of(r)

Boolean devInited(IOFireWireLibDeviceRef r) {
    return Device::of(r) != nullptr;
}
io_object_t devGetDevice(IOFireWireLibDeviceRef r) {
    return Device::of(r)->service;
}
// Fails when the node is no longer on the card. The flag is not a count: after two opens a single
// Close shuts the interface.
IOReturn devOpen(IOFireWireLibDeviceRef r) {
    DEV(r);
    simbus::NodeHandle local;
    uint16_t id;
    if (!target(d->key, &local, &id))
        return kIOReturnNoDevice;
    std::lock_guard l(d->mutex);
    d->open = true;
    return kIOReturnSuccess;
}
void devClose(IOFireWireLibDeviceRef r) {
    DEV(r);
    std::lock_guard l(d->mutex);
    d->open = false;
}
Boolean devIsOpen(IOFireWireLibDeviceRef r) {
    DEV(r);
    std::lock_guard l(d->mutex);
    return d->open;
}

// Shared body of Read and Write. On entry size holds the number of bytes wanted; it is left as it
// was on success and set to 0 when the bus reports a failure, while the early argument and state
// errors do not change it. The lock covers only the open check, not the bus transfer.
IOReturn transfer(IOFireWireLibDeviceRef r, const FWAddress* addr, void* buf, UInt32* size, UInt32 generation,
                  bool write) {
    DEV(r);
    if (!addr || !buf || !size)
        return kIOReturnBadArgument;
    {
        std::lock_guard l(d->mutex);
        if (!d->open)
            return kIOReturnNotOpen;
    }
    simbus::NodeHandle local;
    uint16_t id;
    if (!target(d->key, &local, &id))
        return kIOReturnNoDevice;
    // Joins the two address fields; for example addressHi 0xFFFF and addressLo 0xF0000400 give
    // 0xFFFFF0000400.
    const uint64_t a = (uint64_t(addr->addressHi) << 32) | addr->addressLo;
    const simbus::Outcome o =
        write ? d->key.bus->writeBlock(local, id, generation, a, static_cast<const uint8_t*>(buf), *size)
              : d->key.bus->readBlock(local, id, generation, a, static_cast<uint8_t*>(buf), *size);
    if (o != simbus::Outcome::Ok)
        *size = 0;
    return toIOReturn(o);
}
IOReturn devRead(IOFireWireLibDeviceRef r, io_object_t, const FWAddress* addr, void* buf, UInt32* size, Boolean,
                 UInt32 generation) {
    return transfer(r, addr, buf, size, generation, false);
}
IOReturn devWrite(IOFireWireLibDeviceRef r, io_object_t, const FWAddress* addr, const void* buf, UInt32* size, Boolean,
                  UInt32 generation) {
    // The cast only serves the shared signature: with write set to true, the buffer is passed on
    // as const again.
    return transfer(r, addr, const_cast<void*>(buf), size, generation, true);
}
IOReturn devBusReset(IOFireWireLibDeviceRef r) {
    DEV(r);
    {
        std::lock_guard l(d->mutex);
        if (!d->open)
            return kIOReturnNotOpen;
    }
    // Called after unlocking, because the listener registered in createDeviceInterface takes the
    // same mutex and would block if the bus ran it on this thread.
    d->key.bus->busReset(d->key.card);
    return kIOReturnSuccess;
}
IOReturn devGeneration(IOFireWireLibDeviceRef r, UInt32* generation) {
    DEV(r);
    if (!generation)
        return kIOReturnBadArgument;
    *generation = d->key.bus->generation(d->key.card);
    return kIOReturnSuccess;
}
IOReturn devGenerationAndNodeID(IOFireWireLibDeviceRef r, UInt32* generation, UInt16* nodeId) {
    DEV(r);
    if (!generation || !nodeId)
        return kIOReturnBadArgument;
    simbus::NodeHandle local;
    if (!target(d->key, &local, nodeId))
        return kIOReturnNoDevice;
    *generation = d->key.bus->generation(d->key.card);
    return kIOReturnSuccess;
}
// The generation must match exactly; unlike in a transfer, 0 gets no special treatment here.
IOReturn devLocalNodeID(IOFireWireLibDeviceRef r, UInt32 generation, UInt16* localId) {
    DEV(r);
    if (!localId)
        return kIOReturnBadArgument;
    if (generation != d->key.bus->generation(d->key.card))
        return kIOFireWireBusReset;
    const simbus::NodeInfo n = d->key.bus->node(d->key.bus->localNode(d->key.card));
    if (!n.present)
        return kIOReturnNoDevice;
    *localId = n.nodeId;
    return kIOReturnSuccess;
}

// Creates a run loop source for this device and stores it together with its loop. The source holds
// the device weakly, so an attached dispatcher does not keep a released interface alive.
IOReturn devAddDispatcher(IOFireWireLibDeviceRef r, CFRunLoopRef rl) {
    DEV(r);
    if (!rl)
        return kIOReturnBadArgument;
    CFRunLoopSourceContext ctx{};
    ctx.info = new std::weak_ptr<Device>(d->weak_from_this());
    ctx.release = deviceDispatcherForget;
    ctx.perform = deviceDispatcherPerform;
    CFRunLoopSourceRef src = CFRunLoopSourceCreate(nullptr, 0, &ctx);
    if (!src)
        return kIOReturnNoMemory;
    bool pending;
    {
        std::lock_guard l(d->mutex);
        if (d->source) {
            // Dropping the only reference destroys the source, which also frees the weak pointer
            // through its release callback.
            CFRelease(src);
            return kIOReturnError; // one dispatcher per interface
        }
        d->source = src;
        d->loop = rl;
        CFRetain(rl); // the dispatcher keeps its loop
        // Read in the same locked step that stores the source. Events queued before it caused no
        // signal and are covered here; events posted after it see the source and signal it
        // themselves.
        pending = !d->events.empty();
    }
    CFRunLoopAddSource(rl, src, kCFRunLoopDefaultMode);
    if (pending) {
        CFRunLoopSourceSignal(src);
        CFRunLoopWakeUp(rl);
    }
    return kIOReturnSuccess;
}
void devRemoveDispatcher(IOFireWireLibDeviceRef r) {
    Device::of(r)->removeDispatcher();
}
IOReturn devAddIsochDispatcher(IOFireWireLibDeviceRef r, CFRunLoopRef rl) {
    DEV(r);
    if (!rl)
        return kIOReturnBadArgument;
    {
        std::lock_guard l(d->mutex);
        d->isochLoop = rl;
    }
    return isochAttach(r, rl);
}
void devRemoveIsochDispatcher(IOFireWireLibDeviceRef r) {
    DEV(r);
    {
        std::lock_guard l(d->mutex);
        d->isochLoop = nullptr;
    }
    isochDetach(r, false);
}
Boolean devNotificationIsOn(IOFireWireLibDeviceRef r) {
    DEV(r);
    std::lock_guard l(d->mutex);
    return d->notify;
}
Boolean devTurnOn(IOFireWireLibDeviceRef r) {
    DEV(r);
    std::lock_guard l(d->mutex);
    // Affects only later resets: the bus listener checks this flag at the moment a reset happens
    // and posts nothing while it is off.
    d->notify = true;
    return true;
}
void devTurnOff(IOFireWireLibDeviceRef r) {
    DEV(r);
    std::lock_guard l(d->mutex);
    d->notify = false;
}
IOFireWireBusResetHandler devSetResetHandler(IOFireWireLibDeviceRef r, IOFireWireBusResetHandler h) {
    DEV(r);
    std::lock_guard l(d->mutex);
    return std::exchange(d->onReset, h);
}
IOFireWireBusResetDoneHandler devSetResetDoneHandler(IOFireWireLibDeviceRef r, IOFireWireBusResetDoneHandler h) {
    DEV(r);
    std::lock_guard l(d->mutex);
    return std::exchange(d->onResetDone, h);
}
// Nothing to do, since the device's own handlers are called with a null command ID.
void devComplete(IOFireWireLibDeviceRef, FWClientCommandID, IOReturn) {}

// Checks the request, reserves an address range, maps it on the local node and returns the handle,
// or null on failure. The interface need not be open. The new space starts with notification off,
// so writes that arrive before TurnOnNotification are dropped.
IOFireWireLibPseudoAddressSpaceRef devCreateSpace(IOFireWireLibDeviceRef r, UInt32 size, void* refCon,
                                                  UInt32 queueBufferSize, void* backingStore, UInt32 flags,
                                                  REFIID iid) {
    DEV(r);
    if (size == 0 || !sameIid(iid, kIOFireWirePseudoAddressSpaceInterfaceID))
        return nullptr;
    if (!d->key.bus || d->key.kind == ServiceKind::Controller)
        return nullptr;
    const simbus::NodeHandle local = d->key.bus->localNode(d->key.card);
    if (local == simbus::kNoNode)
        return nullptr;
    auto s = std::make_shared<Space>();
    s->ref = {&kSpaceVtbl, s.get()};
    s->device = d->shared_from_this();
    s->bus = d->key.bus;
    s->size = size;
    s->refCon = refCon;
    s->queueSize = queueBufferSize;
    s->backing = static_cast<uint8_t*>(backingStore);
    s->flags = flags;
    {
        auto& a = addresses();
        std::lock_guard l(a.mutex);
        uint64_t& next = a.next[{d->key.bus.get(), local}];
        if (next == 0)
            next = kFirstRange;
        // The range must end within the 48-bit address space. The check comes before the counter
        // moves, so a refused request uses up no addresses.
        if (next + size > (uint64_t{1} << 48))
            return nullptr;
        s->addr48 = next;
        // Rounds the size up to whole 0x1000 steps: 0x200 bytes advance the counter by 0x1000 and
        // 0x1001 bytes by 0x2000. The range itself keeps its exact size, and the step is not taken
        // back if mapping fails later.
        next += (uint64_t(size) + kRangeAlign - 1) / kRangeAlign * kRangeAlign;
    }
    simbus::HostRangeSink sink;
    // The sinks belong to the bus mapping and must not own the space, or the mapping would keep it
    // alive. Each call locks the pointer for its duration.
    std::weak_ptr<Space> w = s;
    sink.onWrite = [w](uint16_t src, uint64_t addr, const uint8_t* data, size_t len) {
        if (auto sp = w.lock())
            sp->cameraWrite(src, addr, data, len);
    };
    sink.onRead = [w](uint16_t src, uint64_t addr, uint8_t* out, size_t len) {
        auto sp = w.lock();
        return sp && sp->cameraRead(src, addr, out, len);
    };
    sink.onSkipped = [w](uint16_t, uint64_t, size_t) {
        if (auto sp = w.lock())
            sp->cameraSkipped();
    };
    s->rangeId = d->key.bus->mapHostRange(local, s->addr48, size, simbus::Access::ReadWrite, std::move(sink));
    if (s->rangeId < 0)
        return nullptr;
    // Set only after the mapping succeeded. On the failure paths above the local pointer is the
    // sole owner, so the space is freed on return with no cycle to break.
    s->keep = s;
    ++gLiveInterfaces;
    return s->handle();
}

// Filled by position in the order of the interface struct, after the reserved null slot; 9 and 0
// are version and revision. The last four entries make the isochronous objects.
const IOFireWireDeviceInterface kDeviceVtbl = {
    nullptr,
    devQuery,
    devAddRef,
    devRelease,
    9,
    0,
    devInited,
    devGetDevice,
    devOpen,
    devClose,
    devIsOpen,
    devRead,
    devWrite,
    devBusReset,
    devGeneration,
    devGenerationAndNodeID,
    devLocalNodeID,
    devAddDispatcher,
    devRemoveDispatcher,
    devAddIsochDispatcher,
    devRemoveIsochDispatcher,
    devNotificationIsOn,
    devTurnOn,
    devTurnOff,
    devSetResetHandler,
    devSetResetDoneHandler,
    devComplete,
    devCreateSpace,
    createRemotePort,
    createLocalPort,
    createCommandPool,
    createChannel,
};

// ---------------------------------------------------------------- plug-in

struct PlugIn {
    IOCFPlugInInterface* vtbl; // first, so that a pointer to the object is the interface
    std::atomic<long> refs{1};
    ServiceKey key;
};
HRESULT plugQuery(void* self, REFIID iid, LPVOID* ppv);
ULONG plugAddRef(void* self) {
    return ULONG(++static_cast<PlugIn*>(self)->refs);
}
ULONG plugRelease(void* self) {
    auto* p = static_cast<PlugIn*>(self);
    const long left = --p->refs;
    if (left == 0) {
        delete p;
        --gLiveInterfaces;
    }
    return ULONG(left);
}
IOCFPlugInInterface kPlugInVtbl = {nullptr, plugQuery, plugAddRef, plugRelease, 1, 0};

// Asked for its own interface, it returns itself with one more reference. Asked for a device
// interface, it makes a new Device each time, with its own open flag, handlers and queue. That
// object does not refer to the plug-in, so the plug-in may be released right afterwards.
HRESULT plugQuery(void* self, REFIID iid, LPVOID* ppv) {
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    auto* p = static_cast<PlugIn*>(self);
    if (sameIid(iid, kIOCFPlugInInterfaceID)) {
        ++p->refs;
        *ppv = self;
        return S_OK;
    }
    if (sameIid(iid, kIOFireWireDeviceInterfaceID) || sameIid(iid, kIOFireWireDeviceInterfaceID_v9)) {
        IOFireWireLibDeviceRef d = createDeviceInterface(p->key);
        if (!d)
            return E_NOINTERFACE;
        *ppv = d;
        return S_OK;
    }
    return E_NOINTERFACE;
}

} // namespace

// Returns false for a null reference. The output is optional, so a caller can test the reference
// alone.
bool deviceKey(IOFireWireLibDeviceRef device, ServiceKey* out) {
    Device* d = Device::of(device);
    if (!d)
        return false;
    if (out)
        *out = d->key;
    return true;
}

// Makes a Device with one reference for the caller and subscribes it to bus events. Returns null
// for a service without a bus or for a controller.
IOFireWireLibDeviceRef createDeviceInterface(const ServiceKey& key) {
    if (!key.bus || key.kind == ServiceKind::Controller)
        return nullptr;
    auto d = std::make_shared<Device>();
    d->ref = {&kDeviceVtbl, d.get()};
    d->key = key;
    d->service = makeServiceHandle(key);
    std::weak_ptr<Device> w = d;
    const int card = key.card;
    // The listener captures a weak pointer, so the subscription does not keep the device alive,
    // and it ignores events of other kinds and other cards.
    d->busListener = key.bus->onBusEvent([w, card](const simbus::BusEvent& ev) {
        if (ev.kind != simbus::BusEventKind::BusReset || ev.card != card)
            return;
        auto dev = w.lock();
        if (!dev)
            return;
        bool reset, done;
        {
            std::lock_guard l(dev->mutex);
            // Only the decision is made under the lock; post() takes the same mutex, so it must be
            // called after unlocking.
            reset = dev->notify && dev->onReset;
            done = dev->notify && dev->onResetDone;
        }
        // One bus reset can give two events. Reset is posted before ResetDone, and the queue keeps
        // that order for the handlers.
        if (reset)
            dev->post(Event{Event::Reset, nullptr, {}, 0xFFFF, 0, 0, 0});
        if (done)
            dev->post(Event{Event::ResetDone, nullptr, {}, 0xFFFF, 0, 0, 0});
    });
    d->keep = d;
    ++gLiveInterfaces;
    return d->handle();
}

} // namespace iokit

using namespace iokit;

extern "C" {

// Creates the plug-in for a device service, with one reference that the caller owns. The output is
// cleared before the service and type checks, so it is null after those failures. A controller or
// unknown service is a bad argument, while a different plug-in or interface type is unsupported.
kern_return_t IOCreatePlugInInterfaceForService(io_service_t service, CFUUIDRef pluginType, CFUUIDRef interfaceType,
                                                IOCFPlugInInterface*** theInterface, SInt32* theScore) {
    if (!theInterface || !pluginType || !interfaceType)
        return kIOReturnBadArgument;
    *theInterface = nullptr;
    ServiceKey k;
    if (!serviceKey(service, &k) || k.kind == ServiceKind::Controller)
        return kIOReturnBadArgument;
    if (!CFEqual(pluginType, kIOFireWireLibTypeID) || !CFEqual(interfaceType, kIOCFPlugInInterfaceID))
        return kIOReturnUnsupported;
    auto* p = new PlugIn;
    p->vtbl = &kPlugInVtbl;
    p->key = k;
    ++gLiveInterfaces;
    if (theScore)
        *theScore = 0;
    *theInterface = reinterpret_cast<IOCFPlugInInterface**>(p);
    return KERN_SUCCESS;
}

// Gives up one reference only. The plug-in stays if others are held, and device interfaces
// obtained from it go on working.
kern_return_t IODestroyPlugInInterface(IOCFPlugInInterface** interface) {
    if (!interface)
        return kIOReturnBadArgument;
    (*interface)->Release(interface);
    return KERN_SUCCESS;
}

long IOKitStandInOutstandingCommands(void) {
    return gOutstanding.load();
}

} // extern "C"
