/*
 * Simulates the isochronous side of the FireWire user library, and the Mach page calls that go
 * with it, on top of a simulated bus. A client takes commands from a pool, links them into a
 * receive program and makes a local port from it; a channel then picks a free channel number,
 * tells its ports and starts them. From there packets flow through arrived(), the port's ring, the
 * device's Dispatcher and deliverBefore() to land(), which fills the buffers. Isochronous work
 * reaches client code only once isochAttach() has given the device's dispatcher a run loop.
 * Registries shared by all objects hold ports, pools, page regions and used channels, each under
 * its own mutex.
 */
#include "platform/iokit/IOKitInternal.h"
#include "platform/iokit/MachVM.h"
#include "platform/simbus/Wire.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <utility>
#include <vector>

// Threads: packets of a running channel reach its local ports on the sending camera's thread and
// wait in a small queue per port (the camera waits while it is full, as a bus that is only as
// fast as its receiver). The thread of the run loop carrying the isochronous dispatcher of the
// device that made the port takes them out, writes each into the buffer of the next receive
// command and walks the program on to the next receive command, calling the procedures it
// passes. Slots are written on that thread only, the same thread on which the client reads them.
// Stop queues the finalize callback behind everything already handed out. Channel operations
// call the ports' handlers on the calling thread. No lock of the stand-in is held while client
// code runs.

namespace iokit {
namespace {

// Packets dropped because a queue stayed full for a second, because the program has no receive
// buffer to fill, or because the program had already ended.
std::atomic<long> gLost{0};
// One counter numbers the arriving packets, and camera writes are recorded by numbers on the same
// scale, so comparing two numbers tells which came first.
std::atomic<uint64_t> gBusOrder{1};

// Camera writes posted to a run loop and not yet handed to their handler, by bus order. Packets that reached
// the stand-in after such a write wait until it is handled: on a real bus the write's handler runs long before
// the next block of packets is complete, and a compressed simulated time must not turn that round.
// A write whose handler has not run within kPendingWriteHoldMs (a loop kept busy or parked) holds nothing back
// any longer.
constexpr auto kPendingWriteHold = std::chrono::milliseconds(500);
std::mutex gPendingWritesMutex;
std::map<uint64_t, std::chrono::steady_clock::time_point> gPendingWrites; // guarded by gPendingWritesMutex

// Gives the number of the oldest write still within its hold time, or the largest 64-bit value
// when there is none, which lets every packet pass. With write 10 posted 600 ms ago and write 14
// posted 20 ms ago the answer is 14: an expired entry is skipped but stays in the map until it is
// handled.
uint64_t oldestPendingWrite() {
    std::lock_guard l(gPendingWritesMutex);
    const auto now = std::chrono::steady_clock::now();
    for (auto it = gPendingWrites.begin(); it != gPendingWrites.end(); ++it)
        if (now - it->second < kPendingWriteHold)
            return it->first;
    return ~uint64_t{0};
}

// ---------------------------------------------------------------- faults and settings

struct Faults {
    std::mutex mutex;
    // Per kind of fault, 0 lets calls succeed, a positive number is how many more calls fail, and
    // a negative one makes calls fail until it is changed. With 2, the next two calls fail and the
    // third works.
    int left[kIOKitStandInFailCount] = {}; // guarded by mutex
    UInt32 version = 1, revision = 0;      // guarded by mutex
};
// Allocated once and never freed, like the other registries here, so it stays valid for threads
// and destructors that still run while the process ends.
Faults& faults() {
    static Faults* f = new Faults;
    return *f;
}
// Asking uses up one failure, so a caller must ask once per operation and only where the failure
// is meant to happen; arguments refused earlier cost nothing.
bool fault(IOKitStandInIsochFault what) {
    auto& f = faults();
    std::lock_guard l(f.mutex);
    int& n = f.left[what];
    if (n == 0)
        return false;
    if (n > 0)
        --n;
    return true;
}

// ---------------------------------------------------------------- page regions

struct Region {
    // Owns one mapping. It is unmapped when the last holder lets go, which may be a port rather
    // than the registry.
    void* addr = nullptr;
    size_t size = 0;
    ~Region() {
        if (addr)
            munmap(addr, size);
    }
};
struct Regions {
    std::mutex mutex;
    std::map<uintptr_t, std::shared_ptr<Region>> byStart; // guarded by mutex
};
Regions& regions() {
    static Regions* r = new Regions;
    return *r;
}
size_t pageSize() {
    static const size_t p = size_t(sysconf(_SC_PAGESIZE));
    return p;
}
// The region holding [addr, addr + len), or null.
std::shared_ptr<Region> regionOf(uintptr_t addr, size_t len) {
    auto& rs = regions();
    std::lock_guard l(rs.mutex);
    // Finds the first region that starts after addr, so only the one before it can contain addr.
    auto it = rs.byStart.upper_bound(addr);
    if (it == rs.byStart.begin())
        return nullptr;
    --it;
    const uintptr_t start = it->first;
    const size_t size = it->second->size;
    // Compares by subtraction because addr + len could wrap round. In a region of 8192 bytes, an
    // address 4096 bytes in allows a length of at most 4096.
    if (addr - start > size || len > size - (addr - start))
        return nullptr;
    return it->second;
}

// ---------------------------------------------------------------- command pools

struct PoolMemory {
    // Kept apart from Pool so that the commands outlive the pool's interface: ports that run them
    // share this object.
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};
struct PoolMemories {
    std::mutex mutex;
    // Weak entries, so the list does not keep memory alive; createCommandPool() clears out the
    // expired ones.
    std::vector<std::weak_ptr<PoolMemory>> all; // guarded by mutex
};
PoolMemories& poolMemories() {
    static PoolMemories* p = new PoolMemories;
    return *p;
}
// Finds the pool memory that contains an address and returns it as a strong reference. Null means
// that the command was not taken from a living pool.
std::shared_ptr<PoolMemory> poolMemoryOf(const void* p) {
    auto& pm = poolMemories();
    std::lock_guard l(pm.mutex);
    const auto a = reinterpret_cast<uintptr_t>(p);
    for (auto& w : pm.all)
        if (auto m = w.lock()) {
            const auto start = reinterpret_cast<uintptr_t>(m->bytes.get());
            if (a >= start && a - start < m->size)
                return m;
        }
    return nullptr;
}

// The client's handle points at ref, whose first field is the function table, as COM-style calls
// expect. The self pointer behind it leads back to the object.
struct Pool {
    struct Ref {
        const IOFireWireDCLCommandPoolInterface* vtbl;
        Pool* self;
    } ref;
    std::atomic<long> refs{1};
    std::shared_ptr<PoolMemory> memory;
    std::mutex mutex;
    size_t used = 0; // guarded by mutex

    IOFireWireLibDCLCommandPoolRef handle() { return reinterpret_cast<IOFireWireLibDCLCommandPoolRef>(&ref); }
    static Pool* of(IOFireWireLibDCLCommandPoolRef r) { return r ? reinterpret_cast<Ref*>(r)->self : nullptr; }
    static Pool* ofVoid(void* r) { return static_cast<Ref*>(r)->self; }

    // Hands out memory from front to back and never takes it back. Sizes are rounded up to a
    // multiple of 8, so 20 bytes use 24. Zero bytes, or a size so large that rounding wraps to
    // zero, gives null.
    void* take(size_t n) {
        n = (n + 7) & ~size_t{7};
        std::lock_guard l(mutex);
        // The subtraction cannot go below zero, because used never grows past the size of the
        // memory.
        if (n == 0 || n > memory->size - used)
            return nullptr;
        void* p = memory->bytes.get() + used;
        used += n;
        return p;
    }
    // Creates a zeroed command and links it behind prev. The link is written only after the memory
    // was obtained, so a full pool leaves the chain as it was. A null prev starts a new chain.
    template <class T> T* make(DCLCommand* prev, UInt32 opcode) {
        void* p = take(sizeof(T));
        if (!p)
            return nullptr;
        T* t = new (p) T{};
        t->opcode = opcode;
        if (prev)
            prev->pNextDCLCommand = reinterpret_cast<DCLCommand*>(t);
        return t;
    }
};

HRESULT poolQuery(void* self, REFIID iid, LPVOID* ppv) {
    if (!ppv)
        return E_INVALIDARG;
    if (sameIid(iid, kIOFireWireDCLCommandPoolInterfaceID)) {
        // A successful query counts as a new reference, which the caller has to release.
        ++Pool::ofVoid(self)->refs;
        *ppv = self;
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}
ULONG poolAddRef(void* self) {
    return ULONG(++Pool::ofVoid(self)->refs);
}
ULONG poolRelease(void* self) {
    Pool* p = Pool::ofVoid(self);
    const long left = --p->refs;
    if (left == 0) {
        delete p; // a local port that runs commands of the pool keeps its memory
        --gLiveInterfaces;
    }
    return ULONG(left);
}
// Returns raw bytes without an opcode or a link to other commands. They are zero at first, because
// the pool is cleared when it is made and no piece is handed out twice.
DCLCommand* poolAllocate(IOFireWireLibDCLCommandPoolRef r, IOByteCount size) {
    return static_cast<DCLCommand*>(Pool::of(r)->take(size));
}
DCLCommand* poolReceive(IOFireWireLibDCLCommandPoolRef r, DCLCommand* prev, void* buffer, IOByteCount size) {
    // The command stores its size in 32 bits, so a larger one is refused instead of being cut.
    if (size > 0xFFFFFFFFu)
        return nullptr;
    auto* t = Pool::of(r)->make<DCLTransferPacket>(prev, kDCLReceivePacketStartOp);
    if (!t)
        return nullptr;
    t->buffer = buffer;
    t->size = UInt32(size);
    return reinterpret_cast<DCLCommand*>(t);
}
DCLCommand* poolCallProc(IOFireWireLibDCLCommandPoolRef r, DCLCommand* prev, DCLCallCommandProc* proc,
                         DCLCallProcDataType data) {
    auto* t = Pool::of(r)->make<DCLCallProc>(prev, kDCLCallProcOp);
    if (!t)
        return nullptr;
    t->proc = proc;
    t->procData = data;
    return reinterpret_cast<DCLCommand*>(t);
}
// A label does nothing when the program passes it; it exists as a target for jumps.
DCLCommand* poolLabel(IOFireWireLibDCLCommandPoolRef r, DCLCommand* prev) {
    return reinterpret_cast<DCLCommand*>(Pool::of(r)->make<DCLLabel>(prev, kDCLLabelOp));
}
// The label is stored unchecked here. checkProgram() tests it when a port is made from the
// program.
DCLCommand* poolJump(IOFireWireLibDCLCommandPoolRef r, DCLCommand* prev, DCLLabel* label) {
    auto* t = Pool::of(r)->make<DCLJump>(prev, kDCLJumpOp);
    if (!t)
        return nullptr;
    t->pJumpDCLLabel = label;
    return reinterpret_cast<DCLCommand*>(t);
}
DCLCommand* poolUpdateList(IOFireWireLibDCLCommandPoolRef r, DCLCommand* prev, DCLCommand** list, UInt32 count) {
    auto* t = Pool::of(r)->make<DCLUpdateDCLList>(prev, kDCLUpdateDCLListOp);
    if (!t)
        return nullptr;
    // Only the pointer to the list is kept, so the client's array must last as long as the command
    // is in use.
    t->dclCommandList = list;
    t->numDCLCommands = count;
    return reinterpret_cast<DCLCommand*>(t);
}
void poolFree(IOFireWireLibDCLCommandPoolRef, DCLCommand*) {} // memory goes with the pool
IOByteCount poolSize(IOFireWireLibDCLCommandPoolRef r) {
    return Pool::of(r)->memory->size;
}
IOByteCount poolRemaining(IOFireWireLibDCLCommandPoolRef r) {
    Pool* p = Pool::of(r);
    std::lock_guard l(p->mutex);
    // Counts after rounding: taking 20 bytes from a fresh pool of 100 leaves 76.
    return p->memory->size - p->used;
}

// Entries go by position and must follow the order of the interface struct. The 1 and 0 after the
// release function are the version and the revision.
const IOFireWireDCLCommandPoolInterface kPoolVtbl = {
    nullptr,      poolQuery, poolAddRef, poolRelease,    1,        0,        poolAllocate,  poolReceive,
    poolCallProc, poolLabel, poolJump,   poolUpdateList, poolFree, poolSize, poolRemaining,
};

// ---------------------------------------------------------------- dispatchers

// Something that has work for the loop thread.
struct IsochClient {
    // A dispatcher keeps only weak references to its clients, so a port that is destroyed while
    // waiting simply drops out.
    virtual ~IsochClient() = default;
    // Does a bounded share of the work; true when more is left.
    virtual bool deliver() = 0;
    bool queued = false; // guarded by the dispatcher's mutex
};

// One exists per device, shared by all its ports. While no run loop is attached, source is null
// and clients collect in ready until isochAttach() signals for them.
struct Dispatcher {
    std::mutex mutex;
    CFRunLoopRef loop = nullptr;                  // retained; guarded by mutex
    CFRunLoopSourceRef source = nullptr;          // guarded by mutex
    std::deque<std::weak_ptr<IsochClient>> ready; // guarded by mutex

    // Callable from any thread. It puts the client in line once and then signals the run loop
    // source, even if the client was already waiting.
    void post(const std::shared_ptr<IsochClient>& c) {
        CFRunLoopSourceRef src = nullptr;
        CFRunLoopRef rl = nullptr;
        {
            std::lock_guard l(mutex);
            if (!c->queued) {
                c->queued = true;
                ready.push_back(c);
            }
            if (source) {
                src = source;
                rl = loop;
                // Both objects are retained under the lock, because detach() on another thread
                // could drop the last reference before the signal below is sent.
                CFRetain(src);
                CFRetain(rl);
            }
        }
        if (src) {
            CFRunLoopSourceSignal(src);
            CFRunLoopWakeUp(rl);
            CFRelease(src);
            CFRelease(rl);
        }
    }
    void perform() {
        // The waiting clients are moved out under the lock and run without it, since deliver()
        // calls client procedures and may lead back into post(). The strong references also keep
        // each port alive through its delivery.
        std::vector<std::shared_ptr<IsochClient>> batch;
        {
            std::lock_guard l(mutex);
            for (auto& w : ready)
                if (auto c = w.lock()) {
                    // Cleared before the client runs, so work that turns up during its delivery
                    // puts it in line again instead of being missed.
                    c->queued = false;
                    batch.push_back(std::move(c));
                }
            ready.clear();
        }
        // What is left goes behind the loop's other sources and timers.
        for (auto& c : batch)
            if (c->deliver())
                post(c);
    }
    void detach() { detachRunLoopSource(mutex, loop, source); }
};

struct Dispatchers {
    std::mutex mutex;
    std::map<const void*, std::shared_ptr<Dispatcher>> byDevice; // guarded by mutex
};
Dispatchers& dispatchers() {
    static Dispatchers* d = new Dispatchers;
    return *d;
}
// Creates the dispatcher on first request, so ports can be made before the device is attached to a
// run loop; both sides then share the same object.
std::shared_ptr<Dispatcher> dispatcherOf(IOFireWireLibDeviceRef device) {
    auto& ds = dispatchers();
    std::lock_guard l(ds.mutex);
    auto& d = ds.byDevice[device];
    if (!d)
        d = std::make_shared<Dispatcher>();
    return d;
}
void dispatcherPerform(void* info) {
    // The source holds only a weak reference on the heap, so a signal that arrives after the
    // dispatcher is gone does nothing.
    if (auto d = static_cast<std::weak_ptr<Dispatcher>*>(info)->lock())
        d->perform();
}
void dispatcherForget(const void* info) {
    // The release callback of the run loop source; it frees the weak reference that isochAttach()
    // allocated.
    delete static_cast<const std::weak_ptr<Dispatcher>*>(info);
}

// ---------------------------------------------------------------- ports

struct PortBase;
// What every isochronous port reference points at.
struct PortRef {
    // Must stay the first field: the client treats the reference as a pointer to a function table
    // pointer. Local and remote ports share this layout, which lets the common functions serve
    // both.
    const void* vtbl;
    PortBase* self;
};

// Two counts are at work: refs counts the client's references, while shared pointers decide when
// the object is destroyed. Channels hold shared pointers, so a port released by the client can
// still be listed and called without its handlers running.
struct PortBase : std::enable_shared_from_this<PortBase> {
    PortRef ref{};
    std::atomic<long> refs{1};
    // A deliberate cycle: the object owns itself until portRelease() brings refs to zero and takes
    // this pointer away.
    std::shared_ptr<PortBase> keep; // the caller's references hold the object
    ServiceKey key;
    std::shared_ptr<Dispatcher> dispatcher;
    std::mutex mutex;
    void* refcon = nullptr; // guarded by mutex
    bool closed = false;    // guarded by mutex

    virtual ~PortBase() = default;
    IOFireWireLibIsochPortRef isochRef() { return reinterpret_cast<IOFireWireLibIsochPortRef>(&ref); }
    bool isClosed() {
        std::lock_guard l(mutex);
        return closed;
    }
    virtual IOReturn getSupported(IOFWSpeed* speed, UInt64* channels) = 0;
    virtual IOReturn allocatePort(IOFWSpeed speed, UInt32 channel) = 0;
    virtual IOReturn releasePort() = 0;
    virtual IOReturn start() = 0;
    virtual IOReturn stop() = 0;
    // Undoes a start that its channel could not complete: no finalize callback follows.
    virtual void abort() { stop(); }
    // The caller's last reference went: nothing is called back from now on.
    virtual void close() {
        std::lock_guard l(mutex);
        closed = true;
    }
};

// Ports alive, by the address of their reference, so that a channel can tell a port from a
// stray pointer.
struct Ports {
    std::mutex mutex;
    std::map<const void*, std::weak_ptr<PortBase>> byRef; // guarded by mutex
};
Ports& ports() {
    static Ports* p = new Ports;
    return *p;
}
// Only looks the address up and never reads through it, so a null or unknown pointer yields null.
// A port whose last client reference is gone is no longer found either.
std::shared_ptr<PortBase> portOf(IOFireWireLibIsochPortRef r) {
    auto& ps = ports();
    std::lock_guard l(ps.mutex);
    auto it = ps.byRef.find(r);
    return it == ps.byRef.end() ? nullptr : it->second.lock();
}
PortBase* portOfVoid(void* r) {
    return static_cast<PortRef*>(r)->self;
}

// Comes last when a port is made. Until then the creator's shared pointer is the only owner, so an
// early return destroys the port; afterwards the initial reference belongs to the client.
void publish(const std::shared_ptr<PortBase>& p) {
    p->keep = p;
    {
        auto& ps = ports();
        std::lock_guard l(ps.mutex);
        ps.byRef[&p->ref] = p;
    }
    ++gLiveInterfaces;
}

ULONG portAddRef(void* self) {
    return ULONG(++portOfVoid(self)->refs);
}
// The order matters at zero: the port first leaves the registry so that no channel can still pick
// it up, then it is closed, and only then does it give up its hold on itself.
ULONG portRelease(void* self) {
    PortBase* p = portOfVoid(self);
    const long left = --p->refs;
    if (left == 0) {
        {
            auto& ps = ports();
            std::lock_guard l(ps.mutex);
            ps.byRef.erase(&p->ref);
        }
        // Runs after the registry's lock was let go, since closing takes the port's own lock and
        // may call into the bus.
        p->close();
        --gLiveInterfaces;
        auto keep = std::move(p->keep); // a channel that still lists the port keeps the object
    }
    return ULONG(left);
}
// The pointers are checked here, so the implementations below write through them without a test of
// their own.
IOReturn portGetSupported(IOFireWireLibIsochPortRef r, IOFWSpeed* speed, UInt64* channels) {
    if (!speed || !channels)
        return kIOReturnBadArgument;
    return portOfVoid(r)->getSupported(speed, channels);
}
IOReturn portAllocate(IOFireWireLibIsochPortRef r, IOFWSpeed speed, UInt32 channel) {
    return portOfVoid(r)->allocatePort(speed, channel);
}
IOReturn portReleasePort(IOFireWireLibIsochPortRef r) {
    return portOfVoid(r)->releasePort();
}
IOReturn portStart(IOFireWireLibIsochPortRef r) {
    return portOfVoid(r)->start();
}
IOReturn portStop(IOFireWireLibIsochPortRef r) {
    return portOfVoid(r)->stop();
}
void portSetRefCon(IOFireWireLibIsochPortRef r, void* refCon) {
    PortBase* p = portOfVoid(r);
    std::lock_guard l(p->mutex);
    p->refcon = refCon;
}
void* portGetRefCon(IOFireWireLibIsochPortRef r) {
    PortBase* p = portOfVoid(r);
    std::lock_guard l(p->mutex);
    return p->refcon;
}

// ---- remote ports

struct RemotePort : PortBase {
    // A null handler means default behaviour: asking for support then offers 400 Mbit on all
    // channels, and the other four operations succeed without doing anything.
    IOFireWireLibIsochPortGetSupportedCallback onGetSupported = nullptr; // guarded by mutex
    IOFireWireLibIsochPortAllocateCallback onAllocate = nullptr;         // guarded by mutex
    IOFireWireLibIsochPortCallback onRelease = nullptr;                  // guarded by mutex
    IOFireWireLibIsochPortCallback onStart = nullptr;                    // guarded by mutex
    IOFireWireLibIsochPortCallback onStop = nullptr;                     // guarded by mutex

    // Copies the handler under the lock and lets the caller invoke it unlocked, so a handler may
    // itself use the port. A closed port yields null, which silences its callbacks.
    template <class H> H handler(H RemotePort::*h) {
        std::lock_guard l(mutex);
        return closed ? nullptr : this->*h;
    }
    IOReturn getSupported(IOFWSpeed* speed, UInt64* channels) override {
        if (auto h = handler(&RemotePort::onGetSupported))
            return h(isochRef(), speed, channels);
        *speed = kFWSpeed400MBit;
        *channels = ~UInt64{0};
        return kIOReturnSuccess;
    }
    IOReturn allocatePort(IOFWSpeed speed, UInt32 channel) override {
        auto h = handler(&RemotePort::onAllocate);
        return h ? h(isochRef(), speed, channel) : kIOReturnSuccess;
    }
    IOReturn releasePort() override {
        auto h = handler(&RemotePort::onRelease);
        return h ? h(isochRef()) : kIOReturnSuccess;
    }
    IOReturn start() override {
        auto h = handler(&RemotePort::onStart);
        return h ? h(isochRef()) : kIOReturnSuccess;
    }
    IOReturn stop() override {
        auto h = handler(&RemotePort::onStop);
        return h ? h(isochRef()) : kIOReturnSuccess;
    }
};

RemotePort* remoteOf(IOFireWireLibRemoteIsochPortRef r) {
    return static_cast<RemotePort*>(reinterpret_cast<PortRef*>(r)->self);
}
// Swaps in the new handler and returns the one it replaces, so a client can put the former one
// back. Passing null restores the default.
template <class H> H exchangeHandler(IOFireWireLibRemoteIsochPortRef r, H RemotePort::*h, H value) {
    RemotePort* p = remoteOf(r);
    std::lock_guard l(p->mutex);
    return std::exchange(p->*h, value);
}
IOFireWireLibIsochPortGetSupportedCallback remoteSetGetSupported(IOFireWireLibRemoteIsochPortRef r,
                                                                 IOFireWireLibIsochPortGetSupportedCallback h) {
    return exchangeHandler(r, &RemotePort::onGetSupported, h);
}
IOFireWireLibIsochPortAllocateCallback remoteSetAllocate(IOFireWireLibRemoteIsochPortRef r,
                                                         IOFireWireLibIsochPortAllocateCallback h) {
    return exchangeHandler(r, &RemotePort::onAllocate, h);
}
IOFireWireLibIsochPortCallback remoteSetRelease(IOFireWireLibRemoteIsochPortRef r, IOFireWireLibIsochPortCallback h) {
    return exchangeHandler(r, &RemotePort::onRelease, h);
}
IOFireWireLibIsochPortCallback remoteSetStart(IOFireWireLibRemoteIsochPortRef r, IOFireWireLibIsochPortCallback h) {
    return exchangeHandler(r, &RemotePort::onStart, h);
}
IOFireWireLibIsochPortCallback remoteSetStop(IOFireWireLibRemoteIsochPortRef r, IOFireWireLibIsochPortCallback h) {
    return exchangeHandler(r, &RemotePort::onStop, h);
}
HRESULT remoteQuery(void* self, REFIID iid, LPVOID* ppv) {
    if (!ppv)
        return E_INVALIDARG;
    if (sameIid(iid, kIOFireWireRemoteIsochPortInterfaceID)) {
        ++portOfVoid(self)->refs;
        *ppv = self;
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

const IOFireWireRemoteIsochPortInterface kRemoteVtbl = {
    nullptr,
    remoteQuery,
    portAddRef,
    portRelease,
    1,
    0,
    portGetSupported,
    portAllocate,
    portReleasePort,
    portStart,
    portStop,
    portSetRefCon,
    portGetRefCon,
    remoteSetGetSupported,
    remoteSetAllocate,
    remoteSetRelease,
    remoteSetStart,
    remoteSetStop,
};

// ---- local ports

constexpr size_t kQueuePackets = 512;
// Room for 65536 bytes of payload plus the 4-byte header and the 4-byte trailer that arrived()
// stores around it.
constexpr size_t kMaxPacketBytes = 65536 + 8;
// At most 1048576 commands; checkProgram() refuses longer chains.
constexpr size_t kMaxProgram = size_t{1} << 20;
// How many packets one turn on the run loop may land before other sources and timers get their
// chance.
constexpr size_t kBatchPackets = 64;

// Receives packets into the client's buffers. Senders append to a ring under the mutex and the
// loop thread empties it; the run number, raised whenever receiving ends, tells packets and
// finalize callbacks of different starts apart.
struct LocalPort : PortBase, IsochClient {
    IOFireWireLocalIsochPortInterface vtbl{}; // its own, for the version it reports
    // Belongs to the client. poolsHeld keeps its commands in memory as far as they came from
    // pools.
    DCLCommand* program = nullptr;
    std::vector<IOVirtualRange> buffers;
    std::vector<std::shared_ptr<Region>> regionsHeld;   // page regions the buffers lie in
    std::vector<std::shared_ptr<PoolMemory>> poolsHeld; // pools the commands lie in
    size_t commands = 0;
    size_t entryBytes = 0; // largest receive buffer: what a queued packet keeps
    // False for the interface versions that have no finalize callback; stop() then queues none.
    bool hasFinalize = true;

    std::condition_variable room;
    IOFireWireLibIsochPortFinalizeCallback onFinalize = nullptr; // guarded by mutex
    int channel = -1;                                            // guarded by mutex
    bool running = false;                                        // guarded by mutex
    uint64_t run = 0;                                            // raised by every stop; guarded by mutex
    int listenId = -1;                                           // guarded by mutex
    std::deque<uint64_t> finalizeAfter;                          // per stop, the run it ended; guarded by mutex
    std::unique_ptr<uint8_t[]> queue;                            // kQueuePackets entries of entryBytes
    // head is the oldest entry and count the number in use. With head 510 and count 5, the next
    // packet goes into slot 515 % 512 = 3.
    size_t head = 0, count = 0;                                  // guarded by mutex
    size_t lengths[kQueuePackets] = {};                          // guarded by mutex
    uint64_t runs[kQueuePackets] = {};                           // guarded by mutex
    uint64_t orders[kQueuePackets] = {};                         // bus order; guarded by mutex

    // Loop thread only.
    DCLCommand* cursor = nullptr;
    // Starts at a number that run does not reach in practice, so the first packet sends the cursor
    // to the start of the program.
    uint64_t cursorRun = ~uint64_t{0};

    IOFireWireLibLocalIsochPortRef handle() { return reinterpret_cast<IOFireWireLibLocalIsochPortRef>(&ref); }

    // The bytes must lie within one single range; two adjoining ranges do not count as one.
    // Offsets are subtracted, not added, so large lengths cannot wrap.
    bool inBuffers(const void* p, size_t len) const {
        const auto a = reinterpret_cast<uintptr_t>(p);
        for (const auto& r : buffers)
            if (a >= r.address && a - r.address <= r.length && len <= r.length - (a - r.address))
                return true;
        return false;
    }

    IOReturn getSupported(IOFWSpeed* speed, UInt64* channels) override {
        *speed = kFWSpeed400MBit;
        *channels = ~UInt64{0};
        return kIOReturnSuccess;
    }
    IOReturn allocatePort(IOFWSpeed, UInt32 ch) override {
        // Isochronous channels run from 0 to 63. The number is only stored here and start() uses
        // it.
        if (ch > 63)
            return kIOReturnBadArgument;
        std::lock_guard l(mutex);
        channel = int(ch);
        return kIOReturnSuccess;
    }
    IOReturn releasePort() override {
        std::lock_guard l(mutex);
        // The channel number must stay put while the port listens, so it cannot be given up before
        // stop() or abort().
        if (running)
            return kIOReturnBusy;
        channel = -1;
        return kIOReturnSuccess;
    }
    // Marks the port as running, registers with the bus without holding the lock, then takes the
    // lock again to see whether the port was stopped in between. Starting a running port succeeds
    // and changes nothing.
    IOReturn start() override {
        int ch;
        uint64_t myRun;
        {
            std::lock_guard l(mutex);
            if (closed)
                return kIOReturnNotOpen;
            if (running)
                return kIOReturnSuccess;
            if (channel < 0)
                return kIOReturnNotReady;
            // Made at the first start and kept for later ones. A largest buffer of 488 bytes needs
            // 512 * 488 = 249856 bytes.
            if (!queue && entryBytes)
                queue.reset(new (std::nothrow) uint8_t[kQueuePackets * entryBytes]);
            if (entryBytes && !queue)
                return kIOReturnNoMemory;
            running = true;
            ch = channel;
            myRun = run;
        }
        // The bus gets a weak reference, so a listener that is still registered neither keeps the
        // port alive nor touches one that is gone.
        std::weak_ptr<PortBase> w = shared_from_this();
        // Called unlocked because packets may come in on another thread at once, and arrived()
        // needs the mutex. They are accepted already, since running was set above.
        const int id = key.bus->listen(key.bus->localNode(key.card), ch, [w](const simbus::IsoPacket& p) {
            if (auto sp = w.lock())
                static_cast<LocalPort*>(sp.get())->arrived(p);
        });
        {
            std::lock_guard l(mutex);
            // A changed run means that stop() or close() came in between. They could not know this
            // id yet, so the listener is removed further down.
            if (id >= 0 && running && run == myRun) {
                listenId = id;
                return kIOReturnSuccess;
            }
            // After a failed registration the port goes back to idle, but only if no one else has
            // ended this run already.
            if (run == myRun)
                running = false;
        }
        if (id >= 0)
            key.bus->unlisten(id); // stopped meanwhile
        return id < 0 ? kIOReturnNoDevice : kIOReturnSuccess;
    }
    IOReturn stop() override {
        int id;
        {
            std::lock_guard l(mutex);
            if (closed)
                return kIOReturnSuccess;
            running = false;
            // The number is noted before it is raised: stopping run 3 queues a 3 and moves on to
            // 4, so the callback comes after the last packet of run 3 and before the first of run
            // 4.
            if (hasFinalize)
                finalizeAfter.push_back(run); // behind what this run received
            ++run;
            id = std::exchange(listenId, -1);
        }
        // A sender waiting for room wakes, sees that its run is over and drops its packet, instead
        // of sitting out the rest of its second.
        room.notify_all();
        if (id >= 0)
            key.bus->unlisten(id); // no packet of this run comes after this
        // Posted even when no packet is waiting, because the finalize callback itself has to be
        // delivered on the loop thread.
        dispatcher->post(std::static_pointer_cast<LocalPort>(shared_from_this()));
        return kIOReturnSuccess;
    }
    void abort() override {
        int id;
        {
            std::lock_guard l(mutex);
            if (closed)
                return;
            running = false;
            ++run; // what it received meanwhile lands; nothing is finalized
            id = std::exchange(listenId, -1);
        }
        room.notify_all();
        if (id >= 0)
            key.bus->unlisten(id);
    }
    // Like abort(), but final: closed is never cleared, and deliverBefore() then returns before it
    // touches the queue. Callbacks already queued are thrown away.
    void close() override {
        int id;
        {
            std::lock_guard l(mutex);
            closed = true;
            running = false;
            ++run;
            finalizeAfter.clear();
            id = std::exchange(listenId, -1);
        }
        room.notify_all();
        if (id >= 0)
            key.bus->unlisten(id);
    }

    // On the sender's thread.
    void arrived(const simbus::IsoPacket& p) {
        std::unique_lock lk(mutex);
        // Remembered because the wait below lets go of the lock. A stop followed by a new start
        // leaves running true, and only the number shows that this packet belongs to the earlier
        // run.
        const uint64_t mine = run;
        if (count >= kQueuePackets) {
            // Woken in batches once the loop has taken half the queue out.
            ++waiting;
            // The wait ends when a slot is free or the run is over. After a second without either,
            // the packet is given up and counted as lost, so a stalled loop cannot block the
            // sender for good.
            const bool hasRoom = room.wait_for(lk, std::chrono::seconds(1),
                                               [&] { return !running || run != mine || count < kQueuePackets; });
            --waiting;
            if (!hasRoom) {
                ++gLost;
                return;
            }
        }
        if (!running || run != mine)
            return;
        if (entryBytes == 0) {
            ++gLost;
            return;
        }
        const size_t slot = (head + count) % kQueuePackets;
        uint8_t* e = queue.get() + slot * entryBytes;
        // The packet as it lands in memory: header quadlet, payload, trailer quadlet.
        uint8_t quad[4];
        size_t n = 0;
        auto put = [&](const uint8_t* src, size_t len) {
            // Cuts what exceeds the largest receive buffer. With entries of 12 bytes and 8 bytes
            // of payload, the header and payload fill the entry and the trailer is dropped.
            const size_t k = std::min(len, entryBytes - n);
            if (k)
                std::memcpy(e + n, src, k);
            n += k;
        };
        simbus::wire::putBe32(quad, p.header);
        put(quad, 4);
        if (p.payload)
            put(p.payload, p.length);
        simbus::wire::putBe32(quad, p.trailer);
        put(quad, 4);
        lengths[slot] = n;
        runs[slot] = mine;
        // Taken while the lock is held, so the numbers rise along the queue. deliverBefore()
        // relies on this when it stops at the first packet that is too new.
        orders[slot] = nextBusOrder();
        ++count;
        // Only the first packet after a pause asks for a delivery; later ones find the flag set
        // and are picked up by the turn already requested.
        const bool wake = !queued_;
        queued_ = true;
        lk.unlock();
        if (wake)
            dispatcher->post(std::static_pointer_cast<LocalPort>(shared_from_this()));
    }
    // Stays set while packets are being delivered, until the queue is drained, held back or
    // closed. The inherited queued flag covers only the place in the dispatcher's list.
    bool queued_ = false; // a delivery is asked for; guarded by mutex
    int waiting = 0;      // senders waiting for room; guarded by mutex

    // On the loop thread: from the cursor on, runs what is not a receive command. False when
    // the port was closed meanwhile (by a procedure).
    bool seek() {
        for (size_t steps = 0; cursor; ++steps) {
            // A pass cannot take more steps than the program has commands without going in
            // circles, so this ends a jump loop that has nothing to receive. The packet at hand is
            // then counted as lost by land().
            if (steps > commands + 2) {
                cursor = nullptr; // a loop without a receive command
                break;
            }
            switch (cursor->opcode & ~kFWDCLOpFlagMask) {
            case kDCLReceivePacketStartOp:
                return true;
            case kDCLCallProcOp: {
                DCLCommand* here = cursor;
                // The cursor moves on before the procedure runs, so a change that the procedure
                // makes to this command's own link takes effect on the next pass. No lock is held
                // during the call, so the procedure may stop or release the port.
                cursor = cursor->pNextDCLCommand;
                auto* cp = reinterpret_cast<DCLCallProc*>(here);
                if (cp->proc)
                    cp->proc(here);
                // The object itself is still alive here, since whoever started the delivery holds
                // a shared pointer to it.
                if (isClosed())
                    return false;
                break;
            }
            case kDCLJumpOp: {
                std::lock_guard l(mutex); // ModifyJumpDCL writes under it
                cursor = reinterpret_cast<DCLCommand*>(reinterpret_cast<DCLJump*>(cursor)->pJumpDCLLabel);
                break;
            }
            default:
                // Labels and update lists need no action and are stepped over.
                cursor = cursor->pNextDCLCommand;
                break;
            }
        }
        return true;
    }

    bool deliver() override { return deliverBefore(~uint64_t{0}, true); }

    // Posts the dispatcher again when packets wait that an earlier write held back.
    void wake() {
        {
            std::lock_guard l(mutex);
            // Nothing to do when the queue is empty or a delivery is already on its way.
            if (closed || count == 0 || queued_)
                return;
            queued_ = true;
        }
        dispatcher->post(std::static_pointer_cast<LocalPort>(shared_from_this()));
    }

    // Lands packets that arrived before `before`; true when more is left. The dispatcher (`all`) also runs
    // the finalize callbacks and stops at a write not yet handled.
    bool deliverBefore(uint64_t before, bool all = false) {
        // Lengths and run numbers are copied under the lock so that the packets can be landed
        // after it is released.
        size_t lens[kBatchPackets];
        uint64_t rs[kBatchPackets];
        for (size_t done = 0;;) {
            bool finalize = false;
            IOFireWireLibIsochPortFinalizeCallback fin = nullptr;
            void* rc = nullptr;
            size_t first = 0, n = 0;
            {
                std::lock_guard l(mutex);
                if (closed) {
                    queued_ = false;
                    return false;
                }
                // Read under the lock: a packet queued by now came after every write already posted.
                if (all)
                    before = std::min(before, oldestPendingWrite());
                // A caller that lands packets early must not run a finalize callback or overtake
                // one, so it gives up as soon as one is waiting. queued_ stays as it is, because a
                // delivery already asked for still comes.
                if (!all && (count == 0 || orders[head] >= before || !finalizeAfter.empty())) {
                    return false; // what is left is for the dispatcher
                } else if (!finalizeAfter.empty() && (count == 0 || runs[head] > finalizeAfter.front())) {
                    // Reached when the ended run has no packet left: the queue is empty or its
                    // head belongs to a later run. With a 3 waiting and the head from run 4, the
                    // callback goes out first.
                    finalizeAfter.pop_front();
                    finalize = true;
                    fin = onFinalize;
                    rc = refcon;
                } else if (count == 0 || orders[head] >= before) {
                    queued_ = false; // a held-back packet is woken by its write's handling
                    return false;
                } else if (done >= kBatchPackets) {
                    // queued_ stays set, so arriving packets do not post by themselves; the caller
                    // sees true and arranges the next turn.
                    return true;
                } else {
                    // The packets up to the next finalize, as many as the batch has room for.
                    first = head;
                    const size_t limit = std::min(count, kBatchPackets - done);
                    for (; n < limit; ++n) {
                        const size_t idx = (first + n) % kQueuePackets;
                        // The rest of the queue belongs to a later run, and the finalize callback
                        // has to come between the two.
                        if (!finalizeAfter.empty() && runs[idx] > finalizeAfter.front())
                            break;
                        if (orders[idx] >= before)
                            break;
                        lens[n] = lengths[idx];
                        rs[n] = runs[idx];
                    }
                }
            }
            if (finalize) {
                // Called unlocked with the values copied above, so the callback may start the port
                // again or set another callback.
                if (fin)
                    fin(rc);
                continue;
            }
            // Only this thread takes entries out, so these stay put while they are read. What
            // arrived before a stop still lands, as it would have by then on a real bus.
            size_t landed = 0;
            while (landed < n) {
                const size_t idx = (first + landed) % kQueuePackets;
                const bool open = land(queue.get() + idx * entryBytes, lens[landed], rs[landed]);
                ++landed;
                // A procedure closed the port. The packet just handled still counts as taken; the
                // next pass of the outer loop sees the closed flag and leaves.
                if (!open)
                    break;
            }
            done += landed;
            bool wake;
            {
                std::lock_guard l(mutex);
                // Slots are given back only after their packets were copied out; until then count
                // keeps senders from writing over them.
                head = (head + landed) % kQueuePackets;
                count -= landed;
                // Senders wake when half the ring is free. From a full ring of 512, batches of 64
                // reach 256 after the fourth, which avoids a thread switch for each packet.
                wake = waiting > 0 && count <= kQueuePackets / 2;
            }
            if (wake)
                room.notify_all();
        }
    }

    // On the loop thread: lands what arrived before `order`.
    void landBefore(uint64_t order) {
        // Each round lands at most one batch, so this repeats until nothing older than order is
        // left or a finalize callback stands in the way.
        while (deliverBefore(order)) {
        }
    }

    // Writes one packet into the next receive command's buffer. False when a procedure closed
    // the port.
    bool land(const uint8_t* bytes, size_t len, uint64_t r) {
        // The first packet of a new run sends the cursor back to the first command, so a restarted
        // port fills its buffers from the beginning.
        if (cursorRun != r) {
            cursorRun = r;
            cursor = program;
        }
        if (!seek())
            return false;
        if (!cursor) {
            ++gLost; // the program has ended
            return true;
        }
        auto* rx = reinterpret_cast<DCLTransferPacket*>(cursor);
        // Tested again although checkProgram() did so, because the client can change the command
        // after the port was made. A buffer that fails the test gets no data, but its command is
        // still used up.
        if (rx->buffer && inBuffers(rx->buffer, rx->size))
            std::memcpy(rx->buffer, bytes, std::min<size_t>(len, rx->size));
        cursor = cursor->pNextDCLCommand;
        return seek(); // the block's update and procedure run right behind its last packet
    }
};

LocalPort* localOf(IOFireWireLibLocalIsochPortRef r) {
    // The stored pointer is a PortBase, so the cast goes through that type; LocalPort has two
    // bases, and a direct cast from the raw pointer would skip any needed adjustment.
    return static_cast<LocalPort*>(reinterpret_cast<PortRef*>(r)->self);
}
HRESULT localQuery(void* self, REFIID iid, LPVOID* ppv) {
    if (!ppv)
        return E_INVALIDARG;
    if (sameIid(iid, kIOFireWireLocalIsochPortInterfaceID)) {
        ++portOfVoid(self)->refs;
        *ppv = self;
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}
// Lets a client redirect the program while it runs. The new target takes effect when the cursor
// next reaches the jump; packets already landed are not affected.
IOReturn localModifyJump(IOFireWireLibLocalIsochPortRef r, DCLJump* jump, DCLLabel* label) {
    if (!jump || !label || (label->opcode & ~kFWDCLOpFlagMask) != kDCLLabelOp)
        return kIOReturnBadArgument;
    LocalPort* p = localOf(r);
    std::lock_guard l(p->mutex);
    jump->pJumpDCLLabel = label;
    return kIOReturnSuccess;
}
IOReturn localSetFinalize(IOFireWireLibLocalIsochPortRef r, IOFireWireLibIsochPortFinalizeCallback cb) {
    LocalPort* p = localOf(r);
    // Ports that report an old interface version refuse the callback, which leaves the client to
    // manage without it.
    if (!p->hasFinalize)
        return kIOReturnUnsupported;
    if (fault(kIOKitStandInFailFinalizeCallback))
        return kIOReturnError;
    std::lock_guard l(p->mutex);
    p->onFinalize = cb;
    return kIOReturnSuccess;
}

// A template: createLocalPort() copies it into each port and then overwrites the version and
// revision.
const IOFireWireLocalIsochPortInterface kLocalVtbl = {
    nullptr,  localQuery,       portAddRef,    portRelease,     1,
    0,        portGetSupported, portAllocate,  portReleasePort, portStart,
    portStop, portSetRefCon,    portGetRefCon, localModifyJump, localSetFinalize,
};

// Walks the program once: known commands only, receive buffers inside the buffer ranges, jumps
// to labels of the program. Fills the port's command count and largest buffer.
bool checkProgram(LocalPort& p) {
    std::set<const DCLCommand*> seen;
    std::vector<const DCLJump*> jumps;
    for (const DCLCommand* c = p.program; c; c = c->pNextDCLCommand) {
        // The chain of next links must come to an end. A command seen twice means that it runs in
        // a circle; repetition has to be made with a jump instead.
        if (seen.size() >= kMaxProgram || !seen.insert(c).second)
            return false; // endless chain
        // Each pool is recorded once, however many of its commands the program uses. Commands from
        // other memory are allowed, and the client must keep those alive.
        if (auto m = poolMemoryOf(c); m && std::find(p.poolsHeld.begin(), p.poolsHeld.end(), m) == p.poolsHeld.end())
            p.poolsHeld.push_back(std::move(m));
        switch (c->opcode & ~kFWDCLOpFlagMask) {
        case kDCLReceivePacketStartOp: {
            auto* rx = reinterpret_cast<const DCLTransferPacket*>(c);
            if (!rx->buffer || rx->size > kMaxPacketBytes || !p.inBuffers(rx->buffer, rx->size))
                return false;
            p.entryBytes = std::max<size_t>(p.entryBytes, rx->size);
            break;
        }
        case kDCLJumpOp:
            // Set aside until the walk is over, because a jump may lead forward to a label not
            // seen yet.
            jumps.push_back(reinterpret_cast<const DCLJump*>(c));
            break;
        case kDCLLabelOp:
        case kDCLCallProcOp:
        case kDCLUpdateDCLListOp:
            break;
        default:
            return false;
        }
    }
    for (auto* j : jumps) {
        const auto* target = reinterpret_cast<const DCLCommand*>(j->pJumpDCLLabel);
        // Membership is tested first, so the opcode is read only from a command known to belong to
        // the program. A null target is not in the set and fails here.
        if (!seen.count(target) || (target->opcode & ~kFWDCLOpFlagMask) != kDCLLabelOp)
            return false;
    }
    p.commands = seen.size();
    return true;
}

// ---------------------------------------------------------------- channels

// Channels held by the stand-in's channel objects, per card.
struct ChannelsInUse {
    std::mutex mutex;
    // Bit n of the value is set while channel n is taken on that bus and card.
    std::map<std::pair<const simbus::SimBus*, int>, uint64_t> used; // guarded by mutex
};
ChannelsInUse& channelsInUse() {
    static ChannelsInUse* c = new ChannelsInUse;
    return *c;
}

// Ties one talker and several listeners to a channel number. State is copied out under the mutex
// and the ports are called without it, since their handlers are client code that may call back
// into the channel.
struct Channel {
    struct Ref {
        const IOFireWireIsochChannelInterface* vtbl;
        Channel* self;
    } ref;
    std::atomic<long> refs{1};
    ServiceKey key;
    UInt32 packetSize = 0;
    IOFWSpeed prefSpeed = kFWSpeed400MBit;

    std::mutex mutex;
    void* refcon = nullptr;                           // guarded by mutex
    bool notify = false;                              // guarded by mutex
    std::shared_ptr<PortBase> talker;                 // guarded by mutex
    std::vector<std::shared_ptr<PortBase>> listeners; // guarded by mutex
    int channel = -1;                                 // guarded by mutex
    bool running = false;                             // guarded by mutex

    IOFireWireLibIsochChannelRef handle() { return reinterpret_cast<IOFireWireLibIsochChannelRef>(&ref); }
    static Channel* of(IOFireWireLibIsochChannelRef r) { return r ? reinterpret_cast<Ref*>(r)->self : nullptr; }
    static Channel* ofVoid(void* r) { return static_cast<Ref*>(r)->self; }

    // The talker comes first, then the listeners in the order they were added. The shared pointers
    // keep the ports valid after the lock is gone.
    std::vector<std::shared_ptr<PortBase>> all() {
        std::lock_guard l(mutex);
        std::vector<std::shared_ptr<PortBase>> v;
        if (talker)
            v.push_back(talker);
        v.insert(v.end(), listeners.begin(), listeners.end());
        return v;
    }
    void unreserve(int ch) {
        auto& c = channelsInUse();
        std::lock_guard l(c.mutex);
        c.used[{key.bus.get(), key.card}] &= ~(uint64_t{1} << ch);
    }

    // Asks each port what it supports, reserves the lowest channel number that suits them all and
    // then tells the ports. If one of them refuses, everything done so far is undone.
    IOReturn allocate() {
        if (fault(kIOKitStandInFailAllocateChannel))
            return kIOReturnNoResources;
        {
            std::lock_guard l(mutex);
            if (channel >= 0)
                return kIOReturnBusy;
        }
        const auto ports = all();
        // Starts with all channels and the preferred speed; each port can only narrow the choice,
        // so the slowest one sets the speed.
        UInt64 mask = ~UInt64{0};
        IOFWSpeed speed = prefSpeed;
        for (auto& p : ports) {
            IOFWSpeed s = kFWSpeed400MBit;
            UInt64 m = 0;
            if (const IOReturn r = p->getSupported(&s, &m); r != kIOReturnSuccess)
                return r;
            mask &= m;
            speed = std::min(speed, s);
        }
        int ch = -1;
        {
            auto& c = channelsInUse();
            std::lock_guard l(c.mutex);
            uint64_t& used = c.used[{key.bus.get(), key.card}];
            // In the ports' mask channel 0 is the highest bit, while in used it is the lowest. A
            // mask with only bit 62 set therefore allows channel 1 and no other.
            for (int n = 0; n < 64 && ch < 0; ++n)
                if (((mask >> (63 - n)) & 1) && !((used >> n) & 1))
                    ch = n;
            if (ch < 0)
                return kIOReturnNoResources;
            // Reserved before the ports hear of it, under the same lock as the search, so two
            // channels cannot settle on the same number.
            used |= uint64_t{1} << ch;
        }
        for (size_t i = 0; i < ports.size(); ++i) {
            if (const IOReturn r = ports[i]->allocatePort(speed, UInt32(ch)); r != kIOReturnSuccess) {
                // Starts with the port before the one that refused and goes back to the first; the
                // one that refused is not released.
                while (i-- > 0)
                    ports[i]->releasePort();
                unreserve(ch);
                return r;
            }
        }
        std::lock_guard l(mutex);
        channel = ch;
        return kIOReturnSuccess;
    }
    IOReturn release() {
        int ch;
        {
            std::lock_guard l(mutex);
            if (running)
                return kIOReturnBusy;
            // The number is taken away first, so a second release finds -1 and succeeds without
            // calling the ports again.
            ch = std::exchange(channel, -1);
        }
        if (ch < 0)
            return kIOReturnSuccess;
        IOReturn result = kIOReturnSuccess;
        // One failing port does not stop the others from being released; the first error is the
        // one reported.
        for (auto& p : all())
            if (const IOReturn r = p->releasePort(); r != kIOReturnSuccess && result == kIOReturnSuccess)
                result = r;
        unreserve(ch);
        // Asked after the work is done, so an injected failure reports an error although the
        // number is free again.
        if (fault(kIOKitStandInFailReleaseChannel) && result == kIOReturnSuccess)
            result = kIOReturnError;
        return result;
    }
    IOReturn start() {
        std::shared_ptr<PortBase> t;
        std::vector<std::shared_ptr<PortBase>> ls;
        {
            std::lock_guard l(mutex);
            if (channel < 0)
                return kIOReturnNotReady;
            if (running)
                return kIOReturnSuccess;
            t = talker;
            ls = listeners;
        }
        if (fault(kIOKitStandInFailStartChannel))
            return kIOReturnError;
        // Listeners start before the talker, so the first packet sent already finds them
        // registered. A listener that fails has those before it aborted, which brings no finalize
        // callbacks.
        for (size_t i = 0; i < ls.size(); ++i)
            if (const IOReturn r = ls[i]->start(); r != kIOReturnSuccess) {
                while (i-- > 0)
                    ls[i]->abort();
                return r;
            }
        if (t)
            if (const IOReturn r = t->start(); r != kIOReturnSuccess) {
                for (auto& p : ls)
                    p->abort();
                return r;
            }
        std::lock_guard l(mutex);
        running = true;
        return kIOReturnSuccess;
    }
    // The talker stops first so that the source dries up before the listeners close their run. All
    // ports are asked to stop even after an error, and the first error is returned.
    IOReturn stop() {
        std::shared_ptr<PortBase> t;
        std::vector<std::shared_ptr<PortBase>> ls;
        {
            std::lock_guard l(mutex);
            running = false;
            t = talker;
            ls = listeners;
        }
        IOReturn result = kIOReturnSuccess;
        if (t)
            result = t->stop();
        for (auto& p : ls)
            if (const IOReturn r = p->stop(); r != kIOReturnSuccess && result == kIOReturnSuccess)
                result = r;
        if (fault(kIOKitStandInFailStopChannel) && result == kIOReturnSuccess)
            result = kIOReturnError;
        return result;
    }
};

HRESULT channelQuery(void* self, REFIID iid, LPVOID* ppv) {
    if (!ppv)
        return E_INVALIDARG;
    if (sameIid(iid, kIOFireWireIsochChannelInterfaceID)) {
        ++Channel::ofVoid(self)->refs;
        *ppv = self;
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}
ULONG channelAddRef(void* self) {
    return ULONG(++Channel::ofVoid(self)->refs);
}
ULONG channelRelease(void* self) {
    Channel* c = Channel::ofVoid(self);
    const long left = --c->refs;
    if (left == 0) {
        bool running, allocated;
        {
            std::lock_guard l(c->mutex);
            running = c->running;
            allocated = c->channel >= 0;
        }
        // The last release stops the ports and frees the channel number if the client did not, so
        // the number does not stay reserved. Stopping must come first, because release() refuses
        // while the channel runs.
        if (running)
            c->stop();
        if (allocated)
            c->release();
        delete c;
        --gLiveInterfaces;
    }
    return ULONG(left);
}
// The port is looked up rather than trusted, and the channel then shares ownership of it. Setting
// another talker replaces the former one.
IOReturn channelSetTalker(IOFireWireLibIsochChannelRef r, IOFireWireLibIsochPortRef port) {
    auto p = portOf(port);
    if (!p)
        return kIOReturnBadArgument;
    if (fault(kIOKitStandInFailSetTalker))
        return kIOReturnError;
    Channel* c = Channel::of(r);
    std::lock_guard l(c->mutex);
    c->talker = std::move(p);
    return kIOReturnSuccess;
}
IOReturn channelAddListener(IOFireWireLibIsochChannelRef r, IOFireWireLibIsochPortRef port) {
    auto p = portOf(port);
    if (!p)
        return kIOReturnBadArgument;
    if (fault(kIOKitStandInFailAddListener))
        return kIOReturnError;
    Channel* c = Channel::of(r);
    std::lock_guard l(c->mutex);
    // Appends without looking for duplicates; listeners are started and stopped in this order.
    c->listeners.push_back(std::move(p));
    return kIOReturnSuccess;
}
IOReturn channelAllocate(IOFireWireLibIsochChannelRef r) {
    return Channel::of(r)->allocate();
}
IOReturn channelReleaseChannel(IOFireWireLibIsochChannelRef r) {
    return Channel::of(r)->release();
}
IOReturn channelStart(IOFireWireLibIsochChannelRef r) {
    return Channel::of(r)->start();
}
IOReturn channelStop(IOFireWireLibIsochChannelRef r) {
    return Channel::of(r)->stop();
}
void channelSetRefCon(IOFireWireLibIsochChannelRef r, void* refCon) {
    Channel* c = Channel::of(r);
    std::lock_guard l(c->mutex);
    c->refcon = refCon;
}
void* channelGetRefCon(IOFireWireLibIsochChannelRef r) {
    Channel* c = Channel::of(r);
    std::lock_guard l(c->mutex);
    return c->refcon;
}
Boolean channelNotificationIsOn(IOFireWireLibIsochChannelRef r) {
    Channel* c = Channel::of(r);
    std::lock_guard l(c->mutex);
    return c->notify;
}
Boolean channelTurnOn(IOFireWireLibIsochChannelRef r) {
    Channel* c = Channel::of(r);
    std::lock_guard l(c->mutex);
    c->notify = true;
    return true;
}
void channelTurnOff(IOFireWireLibIsochChannelRef r) {
    Channel* c = Channel::of(r);
    std::lock_guard l(c->mutex);
    c->notify = false;
}

const IOFireWireIsochChannelInterface kChannelVtbl = {
    nullptr,
    channelQuery,
    channelAddRef,
    channelRelease,
    1,
    0,
    channelSetTalker,
    channelAddListener,
    channelAllocate,
    channelReleaseChannel,
    channelStart,
    channelStop,
    channelSetRefCon,
    channelGetRefCon,
    channelNotificationIsOn,
    channelTurnOn,
    channelTurnOff,
};

// The service behind a device interface if isochronous objects can be made on it.
bool isochService(IOFireWireLibDeviceRef device, ServiceKey* key) {
    // The device must have a bus, must not be a controller and must sit behind a card that has a
    // node on that bus, since listening needs that node.
    return deviceKey(device, key) && key->bus && key->kind != ServiceKind::Controller &&
           key->bus->localNode(key->card) != simbus::kNoNode;
}

} // namespace

// ---------------------------------------------------------------- entry points

uint64_t nextBusOrder() {
    // Returns the value before the increase, so numbers start at 1 and no two callers get the same
    // one.
    return gBusOrder.fetch_add(1);
}

void busWritePosted(uint64_t order) {
    std::lock_guard l(gPendingWritesMutex);
    // The time noted here starts the hold period. Posting the same number again keeps the first
    // time.
    gPendingWrites.emplace(order, std::chrono::steady_clock::now());
}

void busWriteHandled(uint64_t order) {
    {
        std::lock_guard l(gPendingWritesMutex);
        auto it = gPendingWrites.find(order);
        // A number that was not posted, or was handled already, held nothing back, so no port
        // needs waking.
        if (it == gPendingWrites.end())
            return;
        gPendingWrites.erase(it);
    }
    // Ports are collected under the registry's lock and woken after it, because wake() takes the
    // port's and the dispatcher's locks. All local ports are woken, since a waiting write holds
    // back packets on each of them.
    std::vector<std::shared_ptr<LocalPort>> locals;
    {
        auto& ps = ports();
        std::lock_guard l(ps.mutex);
        for (auto& [ref, w] : ps.byRef)
            if (auto p = std::dynamic_pointer_cast<LocalPort>(w.lock()))
                locals.push_back(std::move(p));
    }
    for (auto& p : locals)
        p->wake();
}

// Lands the packets that came before a given point on the bus, for a caller already on the loop
// thread that cannot wait for the dispatcher's next turn.
void isochLandQueued(const simbus::SimBus* bus, int card, uint64_t order) {
    std::vector<std::shared_ptr<LocalPort>> locals;
    {
        auto& ps = ports();
        std::lock_guard l(ps.mutex);
        for (auto& [ref, w] : ps.byRef)
            if (auto p = std::dynamic_pointer_cast<LocalPort>(w.lock()))
                if (p->key.bus.get() == bus && p->key.card == card)
                    locals.push_back(std::move(p));
    }
    CFRunLoopRef here = CFRunLoopGetCurrent();
    for (auto& p : locals) {
        bool mine;
        {
            std::lock_guard l(p->dispatcher->mutex);
            // A port's cursor and buffers belong to the thread of its run loop, so ports whose
            // dispatcher is attached to another loop, or to none, are left alone.
            mine = p->dispatcher->loop == here;
        }
        if (mine)
            p->landBefore(order);
    }
}

IOReturn isochAttach(IOFireWireLibDeviceRef device, CFRunLoopRef loop) {
    auto d = dispatcherOf(device);
    // An earlier attachment is removed first, so a device is served by one run loop at a time.
    d->detach();
    CFRunLoopSourceContext ctx{};
    ctx.info = new std::weak_ptr<Dispatcher>(d);
    ctx.release = dispatcherForget;
    ctx.perform = dispatcherPerform;
    CFRunLoopSourceRef src = CFRunLoopSourceCreate(nullptr, 0, &ctx);
    if (!src)
        return kIOReturnNoMemory;
    bool pending;
    {
        std::lock_guard l(d->mutex);
        d->source = src;
        d->loop = loop;
        CFRetain(loop);
        // Clients posted while no source existed had nothing to signal. The source is signalled
        // for them below, or they would wait until the next packet or stop.
        pending = !d->ready.empty();
    }
    CFRunLoopAddSource(loop, src, kCFRunLoopDefaultMode);
    if (pending) {
        CFRunLoopSourceSignal(src);
        CFRunLoopWakeUp(loop);
    }
    return kIOReturnSuccess;
}

// With forget the device loses its entry, and a later request makes a new dispatcher. Existing
// ports keep the former one through their shared pointer, and their work stays in its list.
void isochDetach(IOFireWireLibDeviceRef device, bool forget) {
    std::shared_ptr<Dispatcher> d;
    {
        auto& ds = dispatchers();
        std::lock_guard l(ds.mutex);
        auto it = ds.byDevice.find(device);
        if (it == ds.byDevice.end())
            return;
        d = it->second;
        if (forget)
            ds.byDevice.erase(it);
    }
    d->detach();
}

IOFireWireLibRemoteIsochPortRef createRemotePort(IOFireWireLibDeviceRef device, Boolean, REFIID iid) {
    ServiceKey key;
    if (!sameIid(iid, kIOFireWireRemoteIsochPortInterfaceID) || !isochService(device, &key))
        return nullptr;
    if (fault(kIOKitStandInFailRemotePort))
        return nullptr;
    auto p = std::make_shared<RemotePort>();
    p->ref = {&kRemoteVtbl, p.get()};
    p->key = key;
    p->dispatcher = dispatcherOf(device);
    publish(p);
    return reinterpret_cast<IOFireWireLibRemoteIsochPortRef>(&p->ref);
}

IOFireWireLibLocalIsochPortRef createLocalPort(IOFireWireLibDeviceRef device, Boolean talking, DCLCommand* program,
                                               UInt32, UInt32, UInt32, IOVirtualRange[], UInt32,
                                               IOVirtualRange bufferRanges[], UInt32 bufferRangeCount, REFIID iid) {
    ServiceKey key;
    // Only receiving ports are made. A count of ranges without an array, or more than 1024 ranges,
    // is refused before anything is created.
    if (talking || !program || (bufferRangeCount && !bufferRanges) || bufferRangeCount > 1024)
        return nullptr;
    if (!sameIid(iid, kIOFireWireLocalIsochPortInterfaceID) || !isochService(device, &key))
        return nullptr;
    if (fault(kIOKitStandInFailLocalPort))
        return nullptr;
    auto p = std::make_shared<LocalPort>();
    {
        auto& f = faults();
        std::lock_guard l(f.mutex);
        p->vtbl = kLocalVtbl;
        p->vtbl.version = f.version;
        p->vtbl.revision = f.revision;
    }
    // Version 0 up to revision 3 has no finalize callback: 0.3 goes without, while 0.4 and 1.0
    // have it.
    p->hasFinalize = !(p->vtbl.version == 0 && p->vtbl.revision <= 3);
    p->ref = {&p->vtbl, p.get()};
    p->key = key;
    p->dispatcher = dispatcherOf(device);
    p->program = program;
    for (UInt32 i = 0; i < bufferRangeCount; ++i) {
        const IOVirtualRange r = bufferRanges[i];
        // Refuses null and empty ranges and those whose end wraps past the top of the address
        // space, so that inBuffers() can rely on its subtractions.
        if (!r.address || r.length == 0 || r.address + r.length < r.address)
            return nullptr;
        p->buffers.push_back(r);
        // Page regions stay mapped while the port may still write into them.
        if (auto reg = regionOf(r.address, r.length))
            p->regionsHeld.push_back(std::move(reg));
    }
    // The port is not published yet, so returning here destroys it together with the regions and
    // pools it had taken hold of.
    if (!checkProgram(*p))
        return nullptr;
    publish(p);
    return p->handle();
}

IOFireWireLibDCLCommandPoolRef createCommandPool(IOFireWireLibDeviceRef device, IOByteCount size, REFIID iid) {
    ServiceKey key;
    // A pool holds between 1 byte and 64 MiB, that is 67108864 bytes.
    if (size == 0 || size > (IOByteCount{64} << 20))
        return nullptr;
    if (!sameIid(iid, kIOFireWireDCLCommandPoolInterfaceID) || !isochService(device, &key))
        return nullptr;
    if (fault(kIOKitStandInFailCommandPool))
        return nullptr;
    auto m = std::make_shared<PoolMemory>();
    // Cleared on creation, and a failed allocation gives null instead of an exception that would
    // cross into the client's code.
    m->bytes.reset(new (std::nothrow) uint8_t[size]());
    if (!m->bytes)
        return nullptr;
    m->size = size;
    {
        auto& pm = poolMemories();
        std::lock_guard l(pm.mutex);
        pm.all.erase(std::remove_if(pm.all.begin(), pm.all.end(),
                                    [](const std::weak_ptr<PoolMemory>& w) { return w.expired(); }),
                     pm.all.end());
        pm.all.push_back(m);
    }
    // Starts with one reference, which belongs to the caller; poolRelease() deletes the object
    // when the count reaches zero.
    auto* p = new Pool;
    p->ref = {&kPoolVtbl, p};
    p->memory = std::move(m);
    ++gLiveInterfaces;
    return p->handle();
}

IOFireWireLibIsochChannelRef createChannel(IOFireWireLibDeviceRef device, Boolean, UInt32 packetSize,
                                           IOFWSpeed prefSpeed, REFIID iid) {
    ServiceKey key;
    if (!sameIid(iid, kIOFireWireIsochChannelInterfaceID) || !isochService(device, &key))
        return nullptr;
    if (fault(kIOKitStandInFailChannel))
        return nullptr;
    // No channel number is reserved yet; that happens in allocate(), after the client has added
    // its ports.
    auto* c = new Channel;
    c->ref = {&kChannelVtbl, c};
    c->key = key;
    c->packetSize = packetSize;
    c->prefSpeed = prefSpeed;
    ++gLiveInterfaces;
    return c->handle();
}

} // namespace iokit

using namespace iokit;

extern "C" {

void IOKitStandInFailIsoch(IOKitStandInIsochFault what, int count) {
    if (what < 0 || what >= kIOKitStandInFailCount)
        return;
    auto& f = faults();
    std::lock_guard l(f.mutex);
    // Replaces what was left of an earlier setting instead of adding to it.
    f.left[what] = count;
}

void IOKitStandInClearIsochFaults(void) {
    auto& f = faults();
    std::lock_guard l(f.mutex);
    for (int& n : f.left)
        n = 0;
}

// Affects ports made afterwards; existing ones keep the version copied into their own table.
void IOKitStandInSetLocalIsochPortVersion(UInt32 version, UInt32 revision) {
    auto& f = faults();
    std::lock_guard l(f.mutex);
    f.version = version;
    f.revision = revision;
}

long IOKitStandInLostIsochPackets(void) {
    return gLost.load();
}

vm_map_t mach_task_self(void) {
    return 1;
}
host_t mach_host_self(void) {
    return 2;
}

kern_return_t host_page_size(host_t, vm_size_t* outPageSize) {
    if (!outPageSize)
        return KERN_INVALID_ARGUMENT;
    *outPageSize = pageSize();
    return KERN_SUCCESS;
}

kern_return_t vm_allocate(vm_map_t, vm_address_t* address, vm_size_t size, int flags) {
    // The caller's address is not used as a wish, so the flag that lets the system choose the
    // place is required.
    if (!address || size == 0 || !(flags & VM_FLAGS_ANYWHERE))
        return KERN_INVALID_ARGUMENT;
    const size_t page = pageSize();
    // Adding up to a page in the rounding below could otherwise wrap round and give a tiny size.
    if (size > SIZE_MAX - page)
        return KERN_NO_SPACE;
    if (fault(kIOKitStandInFailVMAllocate))
        return KERN_NO_SPACE;
    // Rounds up to whole pages: with pages of 4096 bytes, a request for 5000 maps 8192.
    const size_t rounded = (size + page - 1) / page * page;
    void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return KERN_NO_SPACE;
    auto r = std::make_shared<Region>();
    r->addr = p;
    r->size = rounded;
    {
        auto& rs = regions();
        std::lock_guard l(rs.mutex);
        // Registered so that createLocalPort() can find the region behind a buffer and keep it
        // mapped while the port lives.
        rs.byStart[reinterpret_cast<uintptr_t>(p)] = std::move(r);
    }
    ++gLiveInterfaces;
    *address = reinterpret_cast<vm_address_t>(p);
    return KERN_SUCCESS;
}

kern_return_t vm_deallocate(vm_map_t, vm_address_t address, vm_size_t size) {
    if (size == 0)
        return KERN_SUCCESS;
    const size_t page = pageSize();
    if (size > SIZE_MAX - page)
        return KERN_INVALID_ARGUMENT;
    const size_t rounded = (size + page - 1) / page * page;
    std::shared_ptr<Region> gone; // unmapped outside the lock, or later by a port that holds it
    {
        auto& rs = regions();
        std::lock_guard l(rs.mutex);
        auto it = rs.byStart.find(address);
        // Only a whole region can be freed: the address must be its start, and the size must round
        // to the same number of pages. With pages of 4096 bytes, a region asked for with 5000
        // bytes can be freed with 5000 or 8192, but not with 4096.
        if (it == rs.byStart.end() || it->second->size != rounded)
            return KERN_INVALID_ADDRESS;
        gone = std::move(it->second);
        rs.byStart.erase(it);
    }
    --gLiveInterfaces;
    return KERN_SUCCESS;
}

} // extern "C"
