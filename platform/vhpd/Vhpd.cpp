/*
 * Implements the driver calls a camera host makes on top of a simulated bus, so that the host code
 * runs without a real device. The calls copy what they need from the handle's Impl under its mutex
 * and work on shared state outside it. In the other direction, bus sinks registered by mapRange
 * and IsoStart copy camera writes and packets into that state and notify its condition variable,
 * where the waiting calls and slave threads take them. A handle must be open before it allocates a
 * range or isochronous resources, and a slave is set up before its thread starts. One process-wide
 * Kit holds injected faults, test settings and counters.
 */
#include "platform/simbus/SimBus.h"
#include "platform/simbus/simbus_time.h"
#include "platform/vhpd/VhpdStandIn.h"
#include "platform/vhpd/vhpd.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The call op succeeds skip times and then returns status count times, after which the rule is
// erased. A count of zero or less never runs down and lasts until clearFaults.
struct FaultRule {
    vhpd::Op op;
    VHPD_STATUS status;
    int skip;
    int count;
};

// Requests of one camera's isochronous stream that completed and that the library has taken; a frame status
// from that camera waits until every request that completed before it was taken.
struct IsoProgress {
    std::mutex m;
    std::condition_variable cv;
    uint64_t completed = 0; // guarded by m
    uint64_t taken = 0;     // guarded by m
    // Cleared when the stream's resources are freed, so that a slave thread does not go on waiting
    // for requests nobody will take.
    bool active = false;    // guarded by m
};

// Kit-wide settings and counters; made once and never freed, so that late threads never meet a dead static.
struct Kit {
    std::map<std::pair<int, uint64_t>, std::shared_ptr<IsoProgress>> progress; // (card, guid), guarded by m
    // When set, a data slave reports a write at once instead of waiting for the requests that
    // completed before it.
    bool statusEarly = false;
    // The least simulated time between the completion of a request and its return by
    // IsoWaitCompleted; zero turns the delay off.
    DWORD completionDelayMs = 0;
    long isoch = 0;
    // The highest outstandingBytes seen on a single handle, not a sum over handles.
    uint64_t maxOutstanding = 0;
    // When set, a packet that finds no pending request is dropped at once; otherwise the packet
    // sink waits a while for one.
    bool overrunDrops = false;
    std::mutex m;
    std::vector<FaultRule> faults; // guarded by m
    VHPD_DRIVER_VERSION version{1, 2, 3, 4, 0, 0};
    BYTE speed = VHPD_SPEED_S400;
    long ranges = 0;
    long handles = 0;
};
Kit& kit() {
    static Kit* k = new Kit;
    return *k;
}

// The status an injected fault gives this call, or success.
VHPD_STATUS injected(vhpd::Op op) {
    // The lock is taken here and is not recursive, so no caller may hold kit().m.
    std::lock_guard lock(kit().m);
    // Only the first rule for op is looked at, even while it is still skipping. A later rule for
    // the same op starts to count after the first one is erased.
    for (auto it = kit().faults.begin(); it != kit().faults.end(); ++it) {
        if (it->op != op)
            continue;
        if (it->skip > 0) {
            --it->skip;
            return VHPD_STATUS_SUCCESS;
        }
        // Copied before the erase below, which destroys the rule.
        const VHPD_STATUS s = it->status;
        if (it->count > 0 && --it->count == 0)
            kit().faults.erase(it);
        return s;
    }
    return VHPD_STATUS_SUCCESS;
}

// Waits on cv until pred() holds or timeoutMs simulated ms passed (VHPD_NO_TIME_LIMIT: no end). True when
// pred() holds.
template <class Pred>
bool waitSim(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, DWORD timeoutMs, Pred pred) {
    // pred() is tested before the clock, so a condition that already holds gives true even with a
    // time limit of zero.
    const bool infinite = timeoutMs == VHPD_NO_TIME_LIMIT;
    // The widening comes before the multiplication, because a DWORD product would wrap above
    // 4,294,967 ms.
    const uint64_t deadline = simbus_time_now_us() + uint64_t(timeoutMs) * 1000;
    while (!pred()) {
        const uint64_t now = simbus_time_now_us();
        if (!infinite && now >= deadline)
            return false;
        // Each real wait lasts 20 ms at most, so a condition that changes without a notify, such
        // as a thread's stop flag, is still noticed.
        auto slice = std::chrono::nanoseconds(std::chrono::milliseconds(20));
        // The simulated time left is turned into real time, with 1000 ns on top so that the wait
        // does not end just short of the deadline and spin.
        if (!infinite)
            slice = std::min(slice, std::chrono::nanoseconds(simbus_time_real_ns(deadline - now) + 1000));
        cv.wait_for(lk, slice);
    }
    return true;
}

// Bits of high above the low 16 are dropped: low 0x10 and high 0x0001ABCD give 0xABCD00000010.
uint64_t addr48(DWORD low, DWORD high) {
    return (uint64_t(high & 0xFFFFu) << 32) | low;
}

// Builds the bytes of a with the first three fields least significant byte first, by shifts, so
// the result does not depend on host byte order. A Data1 of 0x12345678 gives 78 56 34 12; Data4 is
// a byte array already and is copied as it is.
bool sameGuid(const GUID& a, const std::array<uint8_t, 16>& b) {
    uint8_t raw[16];
    for (int i = 0; i < 4; ++i)
        raw[i] = uint8_t(a.Data1 >> (8 * i));
    raw[4] = uint8_t(a.Data2);
    raw[5] = uint8_t(a.Data2 >> 8);
    raw[6] = uint8_t(a.Data3);
    raw[7] = uint8_t(a.Data3 >> 8);
    std::memcpy(raw + 8, a.Data4, 8);
    return std::memcmp(raw, b.data(), 16) == 0;
}

VHPD_STATUS fromOutcome(simbus::Outcome o) {
    switch (o) {
    case simbus::Outcome::Ok:
        return VHPD_STATUS_SUCCESS;
    case simbus::Outcome::Timeout:
        return VHPD_STATUS_TIMEOUT;
    case simbus::Outcome::BusReset:
        return VHPD_STATUS_BUS_RESET;
    case simbus::Outcome::AddressError:
        return VHPD_STATUS_ADDRESS_ERROR;
    case simbus::Outcome::Gone:
        return VHPD_STATUS_NODE_GONE;
    }
    // An outcome the switch does not name counts as a node that is gone, so it can never pass as
    // success.
    return VHPD_STATUS_NODE_GONE;
}

// One host range and what waits on it.
struct RangeState {
    std::mutex m;
    std::condition_variable cv;
    // Buffer offsets are the bus address minus this.
    uint64_t start = 0;
    // A data slave is told of a write only if the write covers this address.
    uint64_t notify = 0;
    DWORD access = 0;
    std::vector<uint8_t> buffer; // guarded by m
    // While false, the bus sinks ignore camera writes and refuse camera reads, though the range
    // stays mapped.
    bool enabled = false;        // guarded by m
    // Once set it stays set; it ends waits and tells a slave thread that no more requests will
    // come.
    bool freed = false;          // guarded by m
    // Set by AddressRangeArmWait and cleared when AddressRangeWait returns; writes are recorded
    // for the waiter only in between.
    bool armed = false;          // guarded by m
    bool written = false;        // guarded by m
    // Where the latest write since arming landed; a second write before the waiter wakes replaces
    // the first.
    DWORD lastOffset = 0, lastLength = 0;
    // Data slave: writes that cover the notification address, waiting for the thread.
    bool slave = false;
    // The most entries queue may hold. A request that finds it full still reaches the buffer, but
    // the slave is not told of it.
    size_t slots = 0;
    struct Write {
        DWORD offset;
        std::vector<uint8_t> bytes;
        std::shared_ptr<IsoProgress> progress; // of the writing camera's stream, or null
        uint64_t mark;                         // requests completed before the write
        DWORD access = VHPD_ACCESS_CAMERA_WRITES; // a camera write, or a camera read (async slave)
    };
    // Async slave: every camera request into the range, writes and reads, waiting for the thread.
    bool async = false;
    std::deque<Write> queue; // guarded by m
    // Set by wakeSlave so that nextQueued leaves its wait with an empty queue and tests for a
    // stop.
    bool wake = false;                                        // guarded by m
    // The id of the mapping on the bus, or -1 while there is none to undo.
    int simRange = -1;
};

} // namespace

// The isochronous resources of one handle. Requests form two intrusive queues (no allocation per request):
// pending (being filled, head first) and done (completed, not yet taken).
struct IsoState {
    std::mutex m;
    std::condition_variable cv;
    VHPD_ISOCH_ALLOC_RES res{};
    // The packet sink drops packets while this is false, and its wait for a request ends when it
    // becomes false.
    bool started = false;                 // guarded by m
    VHPD_ISOCH_BUFFER* pendingHead = nullptr; // guarded by m
    VHPD_ISOCH_BUFFER* pendingTail = nullptr; // guarded by m
    VHPD_ISOCH_BUFFER* doneHead = nullptr;    // guarded by m
    VHPD_ISOCH_BUFFER* doneTail = nullptr;    // guarded by m
    DWORD fill = 0;        // bytes of the pending head written or skipped, guarded by m
    DWORD lostCarry = 0;   // lost with no request to take their place: the next request is marked, guarded by m
    // The bus's id for the packet sink, or -1 while none is registered.
    int listenId = -1;     // guarded by m
    uint64_t outstandingBytes = 0; // submitted and not yet taken, guarded by m
    // Shared with the kit's map and with writes queued at a data slave, so it can outlive this
    // object.
    std::shared_ptr<IsoProgress> progress;

    // The link is a field of the caller's buffer, so a buffer may be in one queue only and must
    // stay alive until IsoWaitCompleted hands it back.
    static void push(VHPD_ISOCH_BUFFER*& head, VHPD_ISOCH_BUFFER*& tail, VHPD_ISOCH_BUFFER* b) {
        b->driverNext = nullptr;
        if (tail)
            tail->driverNext = b;
        else
            head = b;
        tail = b;
    }
    static VHPD_ISOCH_BUFFER* pop(VHPD_ISOCH_BUFFER*& head, VHPD_ISOCH_BUFFER*& tail) {
        VHPD_ISOCH_BUFFER* b = head;
        if (b) {
            head = b->driverNext;
            // With the last element gone the tail must be cleared too, or the next push would link
            // to a buffer that has left the queue.
            if (!head)
                tail = nullptr;
            b->driverNext = nullptr;
        }
        return b;
    }
    // Moves the pending head to done with its status; caller holds m.
    void completeHead(VHPD_STATUS status) {
        // The pending queue must not be empty, as b is used without a test.
        VHPD_ISOCH_BUFFER* b = pop(pendingHead, pendingTail);
        // A cancelled request keeps the count of what had arrived: 600 of 1000 bytes gives 600.
        b->BytesReceived = std::min(fill, b->Length);
        // A status passed in outranks the gap mark, so a cancelled request with a gap reads as
        // cancelled.
        b->mStatus = status != VHPD_STATUS_SUCCESS ? status
                                                    : (b->driverGap ? VHPD_STATUS_DISCONTINUITY : VHPD_STATUS_SUCCESS);
        // IsoWaitCompleted measures the completion delay from this stamp.
        b->driverDoneUs = simbus_time_now_us();
        // fill belongs to the head alone, so the next request starts at its first byte.
        fill = 0;
        push(doneHead, doneTail, b);
        if (progress) {
            // progress->m is taken inside m here; taking them the other way round elsewhere could
            // deadlock. Cancelled requests are counted as well, since they are taken the same way.
            std::lock_guard lock(progress->m);
            ++progress->completed;
        }
    }
    // One packet (or a lost one's place); caller holds m.
    void packet(const uint8_t* payload, size_t length, bool lost) {
        // Spreads the packet over as many requests as it needs. With two requests of 600 bytes, a
        // packet of 1000 fills and completes the first and leaves fill at 400 in the second.
        size_t off = 0;
        // The second condition lets a lost packet of length zero in once, so that it still marks a
        // request.
        while (off < length || (lost && off == 0)) {
            VHPD_ISOCH_BUFFER* b = pendingHead;
            if (!b) {
                // The rest of the packet has nowhere to go and counts as one loss. A packet of
                // 1000 with a single request of 600 stores 600, drops 400, and the next request
                // filled ends with a discontinuity.
                if (lost || off < length)
                    ++lostCarry;
                return;
            }
            if (lostCarry) {
                b->driverGap = 1;
                lostCarry = 0;
            }
            // fill stays below Length, because a full request is completed at once and a Length of
            // zero is refused on submit. So n is above zero while bytes are left, and the loop
            // advances.
            const size_t n = std::min<size_t>(length - off, b->Length - fill);
            // A lost packet moves fill on without copying, so the packets after it land at their
            // proper place in the frame.
            if (lost)
                b->driverGap = 1;
            else
                std::memcpy(static_cast<uint8_t*>(b->Data) + fill, payload + off, n);
            fill += DWORD(n);
            off += n;
            if (fill >= b->Length)
                completeHead(VHPD_STATUS_SUCCESS);
            // With length zero, off stays at zero and the loop condition would hold for ever.
            if (lost && length == 0)
                return;
        }
    }
};

// A snapshot of the cameras present when it was made; the index given to Open is a position in
// devices.
struct VhpdDeviceList {
    struct Entry {
        uint64_t guid;
        int card;
    };
    std::vector<Entry> devices;
};

struct CVhpd::Impl {
    std::mutex m;
    // Set while the handle is open; Close empties it.
    std::shared_ptr<simbus::SimBus> bus; // guarded by m
    bool open = false;                   // guarded by m
    // True for a handle made by OpenBusDevice. It has a card but no camera, so calls that need a
    // camera refuse it.
    bool busDevice = false;
    uint64_t guid = 0;
    int card = 0;
    std::string path;
    std::shared_ptr<RangeState> range; // guarded by m
    // The range a data or async slave serves; kept past a free, so that its thread sees the free.
    std::shared_ptr<RangeState> slaveRange; // guarded by m

    std::shared_ptr<IsoState> iso; // guarded by m

    // Returns a copy of the pointer, so the caller can use the range without holding m even if
    // another thread frees it meanwhile.
    std::shared_ptr<RangeState> currentRange() {
        std::lock_guard lock(m);
        return range;
    }
    // The caller holds m and the handle is open, or bus would be null. The id is looked up on each
    // call because a bus reset can change it; 0xFFFF means the camera is not on the bus.
    uint16_t deviceNodeId() const { return bus->nodeIdOfGuid(card, guid); }
};

namespace {

// Ends every wait on the range and takes it off the bus.
void dropRange(simbus::SimBus* bus, const std::shared_ptr<RangeState>& r) {
    if (!r)
        return;
    int id;
    {
        std::lock_guard lock(r->m);
        r->freed = true;
        r->enabled = false;
        // The id is taken out under the lock, but the unmap comes after its release, because the
        // bus sinks lock r->m themselves.
        id = r->simRange;
        r->simRange = -1;
    }
    // Both an AddressRangeWait and a slave's nextQueued may be waiting here; they wake and see
    // freed.
    r->cv.notify_all();
    if (id >= 0 && bus)
        bus->unmapHostRange(id);
    std::lock_guard lock(kit().m);
    --kit().ranges;
}

} // namespace

// ---------------------------------------------------------------- CVhpd

CVhpd::CVhpd() : impl_(std::make_shared<Impl>()) {}

CVhpd::~CVhpd() {
    // The slave classes have stopped their threads in their own destructors by the time this one
    // runs.
    Close();
}

// Lists cameras by card and then by the bus's node order. The list is non-null even when no camera
// matches, and the caller gives it back to DestroyDeviceList.
HDEVINFO CVhpd::CreateDeviceList(const GUID* classGuid) {
    if (!classGuid)
        return nullptr;
    auto bus = simbus::SimBus::instance();
    auto* list = new VhpdDeviceList;
    for (int card = 0; card < bus->cardCount(); ++card)
        for (const auto& n : bus->nodes(card))
            if (n.kind == simbus::NodeKind::Camera && n.present && sameGuid(*classGuid, n.interfaceClass))
                list->devices.push_back({n.guid, card});
    return list;
}

void CVhpd::DestroyDeviceList(HDEVINFO list) {
    delete list;
}

VHPD_STATUS CVhpd::Open(int index, HDEVINFO list, const GUID* classGuid) {
    if (!list || !classGuid)
        return VHPD_STATUS_INVALID_PARAMETER;
    if (IsOpen())
        return VHPD_STATUS_DEVICE_ALREADY_OPEN;
    if (index < 0 || size_t(index) >= list->devices.size())
        return VHPD_STATUS_NO_DEVICE;
    // Faults are asked for after the argument checks, so a call refused for its arguments uses up
    // no skip or count.
    if (VHPD_STATUS s = injected(vhpd::Op::Open))
        return s;
    {
        std::lock_guard lock(kit().m);
        if (kit().version.interfaceHigh != 1)
            return VHPD_STATUS_VERSION_MISMATCH;
    }
    auto bus = simbus::SimBus::instance();
    const auto& e = list->devices[size_t(index)];
    // The camera may have left the bus since the list was made.
    if (bus->nodeIdOfGuid(e.card, e.guid) == 0xFFFF)
        return VHPD_STATUS_NO_DEVICE;
    char path[160];
    // The path comes to 73 characters: 18 of prefix, 16 hex digits for the camera, and the class
    // GUID in its usual braces after a '#'. It fits the array with room to spare.
    std::snprintf(path, sizeof path,
                  "\\\\?\\1394#vhpd1394#%016llX#{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long long>(e.guid), classGuid->Data1, classGuid->Data2, classGuid->Data3,
                  classGuid->Data4[0], classGuid->Data4[1], classGuid->Data4[2], classGuid->Data4[3],
                  classGuid->Data4[4], classGuid->Data4[5], classGuid->Data4[6], classGuid->Data4[7]);
    std::lock_guard lock(impl_->m);
    impl_->bus = bus;
    impl_->open = true;
    impl_->busDevice = false;
    impl_->guid = e.guid;
    impl_->card = e.card;
    impl_->path = path;
    // kit().m is taken while impl_->m is held, here and in other calls, so nothing may lock a
    // handle while it holds kit().m.
    std::lock_guard klock(kit().m);
    ++kit().handles;
    return VHPD_STATUS_SUCCESS;
}

VHPD_STATUS CVhpd::OpenBusDevice(const char* name) {
    static const char kPrefix[] = "\\\\.\\VHPD1394BusDevice";
    // The minus one leaves out the terminating zero, so only the text of the prefix is compared.
    if (!name || std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0)
        return VHPD_STATUS_NO_DEVICE;
    const char* digits = name + sizeof kPrefix - 1;
    // One to four decimal digits and nothing after them, which keeps atoi within 0 to 9999. A name
    // ending in "BusDevice0" gives card 0; one ending in "BusDevice" or "BusDevice1x" is refused.
    if (!*digits || std::strlen(digits) > 4 || std::strspn(digits, "0123456789") != std::strlen(digits))
        return VHPD_STATUS_NO_DEVICE;
    const int n = std::atoi(digits);
    if (IsOpen())
        return VHPD_STATUS_DEVICE_ALREADY_OPEN;
    auto bus = simbus::SimBus::instance();
    if (n >= bus->cardCount())
        return VHPD_STATUS_NO_DEVICE;
    std::lock_guard lock(impl_->m);
    impl_->bus = bus;
    impl_->open = true;
    impl_->busDevice = true;
    impl_->guid = 0;
    impl_->card = n;
    impl_->path = name;
    std::lock_guard klock(kit().m);
    ++kit().handles;
    return VHPD_STATUS_SUCCESS;
}

void CVhpd::Close() {
    // This goes first, while impl_->bus is still set, because IsoStop needs the bus to remove the
    // packet sink.
    IsoFreeResources();
    std::shared_ptr<RangeState> r;
    std::shared_ptr<simbus::SimBus> bus;
    {
        std::lock_guard lock(impl_->m);
        // A second Close, such as the destructor's after an explicit one, ends here and does not
        // lower the handle count again.
        if (!impl_->open)
            return;
        impl_->open = false;
        r = std::move(impl_->range);
        impl_->range.reset();
        bus = std::move(impl_->bus);
        impl_->bus.reset();
        impl_->path.clear();
    }
    // Called after impl_->m is released, with the range already detached, so other calls on the
    // handle find no range.
    dropRange(bus.get(), r);
    std::lock_guard klock(kit().m);
    --kit().handles;
}

bool CVhpd::IsOpen() const {
    std::lock_guard lock(impl_->m);
    return impl_->open;
}

// The pointer leads into the handle's own string, so it must not be used after a Close or a new
// Open.
const char* CVhpd::DevicePath() const {
    std::lock_guard lock(impl_->m);
    return impl_->open ? impl_->path.c_str() : "";
}

VHPD_STATUS CVhpd::GetDriverVersion(VHPD_DRIVER_VERSION* out) {
    if (!out)
        return VHPD_STATUS_INVALID_PARAMETER;
    if (!IsOpen())
        return VHPD_STATUS_NOT_OPEN;
    if (VHPD_STATUS s = injected(vhpd::Op::GetDriverVersion))
        return s;
    std::lock_guard lock(kit().m);
    *out = kit().version;
    return VHPD_STATUS_SUCCESS;
}

VHPD_STATUS CVhpd::GetNodeId(VHPD_NODE_ID* io) {
    if (!io || (io->which != VHPD_NODE_DEVICE && io->which != VHPD_NODE_HOST))
        return VHPD_STATUS_INVALID_PARAMETER;
    std::lock_guard lock(impl_->m);
    if (!impl_->open)
        return VHPD_STATUS_NOT_OPEN;
    if (VHPD_STATUS s = injected(vhpd::Op::GetNodeId))
        return s;
    uint16_t id;
    if (io->which == VHPD_NODE_HOST) {
        id = impl_->bus->node(impl_->bus->localNode(impl_->card)).nodeId;
    } else {
        // There is no camera behind a bus device handle, so only the host's node id can be asked
        // for.
        if (impl_->busDevice)
            return VHPD_STATUS_INVALID_PARAMETER;
        id = impl_->deviceNodeId();
    }
    if (id == 0xFFFF)
        return VHPD_STATUS_NODE_GONE;
    io->nodeId = id;
    return VHPD_STATUS_SUCCESS;
}

VHPD_STATUS CVhpd::GetConfigInfo(VHPD_CONFIG_INFO* out) {
    if (!out)
        return VHPD_STATUS_INVALID_PARAMETER;
    std::lock_guard lock(impl_->m);
    if (!impl_->open || impl_->busDevice)
        return VHPD_STATUS_NOT_OPEN;
    if (VHPD_STATUS s = injected(vhpd::Op::GetConfigInfo))
        return s;
    const uint16_t id = impl_->deviceNodeId();
    if (id == 0xFFFF)
        return VHPD_STATUS_NODE_GONE;
    std::memset(out, 0, sizeof *out);
    // The node id goes into bytes 0 and 1 and the camera's id into bytes 12 to 19, both most
    // significant byte first; the other bytes stay zero. A node id of 0xFFC1 gives FF C1.
    out->bytes[0] = uint8_t(id >> 8);
    out->bytes[1] = uint8_t(id);
    for (int i = 0; i < 8; ++i)
        out->bytes[12 + i] = uint8_t(impl_->guid >> (56 - 8 * i));
    return VHPD_STATUS_SUCCESS;
}

VHPD_STATUS CVhpd::GetLocalHostInfo(VHPD_LOCAL_HOST_INFO* out) {
    if (!out)
        return VHPD_STATUS_INVALID_PARAMETER;
    std::lock_guard lock(impl_->m);
    if (!impl_->open)
        return VHPD_STATUS_NOT_OPEN;
    if (VHPD_STATUS s = injected(vhpd::Op::GetLocalHostInfo))
        return s;
    const simbus::NodeInfo host = impl_->bus->node(impl_->bus->localNode(impl_->card));
    std::memset(out, 0, sizeof *out);
    out->guidHigh = DWORD(host.guid >> 32);
    out->guidLow = DWORD(host.guid);
    out->nodeId = host.nodeId;
    BYTE speed;
    {
        std::lock_guard klock(kit().m);
        speed = kit().speed;
    }
    // The whole map gets the one code from setSpeedCode, whatever nodes are on the bus.
    std::memset(out->speedMap, speed, sizeof out->speedMap);
    return VHPD_STATUS_SUCCESS;
}

VHPD_STATUS CVhpd::BusReset() {
    std::shared_ptr<simbus::SimBus> bus;
    int card;
    {
        std::lock_guard lock(impl_->m);
        if (!impl_->open)
            return VHPD_STATUS_NOT_OPEN;
        // The pointer is copied so that impl_->m is not held during the reset, and the bus stays
        // alive if the handle is closed meanwhile.
        bus = impl_->bus;
        card = impl_->card;
    }
    if (VHPD_STATUS s = injected(vhpd::Op::BusReset))
        return s;
    bus->busReset(card);
    return VHPD_STATUS_SUCCESS;
}

namespace {

// A transaction that got no acknowledge is given up at the bus's time-out, or earlier at the request's own.
VHPD_STATUS timedOut(DWORD timeoutMs) {
    // Sleeping makes the failed call take its simulated time. A limit below the bus's gives the
    // request's own time-out status; one equal to it or above, or no limit, gives the bus's.
    if (timeoutMs != VHPD_NO_TIME_LIMIT && timeoutMs < VHPD_BUS_TIMEOUT_MS) {
        simbus_time_sleep_ms(timeoutMs);
        return VHPD_STATUS_REQUEST_TIMEOUT;
    }
    simbus_time_sleep_ms(VHPD_BUS_TIMEOUT_MS);
    return VHPD_STATUS_TIMEOUT;
}

} // namespace

// Both directions of an asynchronous transfer: the buffer goes block by block, each block to the camera's
// node id of the moment (it changes with a bus reset).
namespace {

// Shared by the read and the write, which differ only in move and in the constness of Byte. With
// length 10 and a block size of 4 it moves 4, 4 and 2 bytes at offsets 0, 4 and 8.
template <typename Byte, typename Move>
VHPD_STATUS asyncTransfer(CVhpd::Impl& impl, vhpd::Op op, const VHPD_ASYNC_PARAMS* where, Byte* buffer,
                          DWORD length, DWORD* done, DWORD timeoutMs, Move move) {
    // Zeroed before any check, so the count is valid on every return. If the second of those
    // blocks fails, it stands at 4.
    if (done)
        *done = 0;
    if (!where || (!buffer && length))
        return VHPD_STATUS_INVALID_PARAMETER;
    std::shared_ptr<simbus::SimBus> bus;
    uint64_t guid;
    int card;
    {
        // Copies what the loop needs, so that a slow transfer does not block other calls on the
        // handle.
        std::lock_guard lock(impl.m);
        if (!impl.open || impl.busDevice)
            return VHPD_STATUS_NOT_OPEN;
        bus = impl.bus;
        guid = impl.guid;
        card = impl.card;
    }
    if (VHPD_STATUS s = injected(op))
        return s;
    const uint64_t base = addr48(where->addressLow, where->addressHigh);
    // A block size of zero sends everything as one block.
    const DWORD block = where->blockSize ? where->blockSize : std::max<DWORD>(length, 1);
    for (DWORD off = 0; off < length; off += block) {
        const DWORD n = std::min(block, length - off);
        const uint16_t node = bus->nodeIdOfGuid(card, guid);
        if (node == 0xFFFF)
            return VHPD_STATUS_NODE_GONE;
        const simbus::Outcome o = move(*bus, bus->localNode(card), node, base + off, buffer + off, n);
        // Handled apart from fromOutcome because the status and the time spent depend on the
        // caller's limit.
        if (o == simbus::Outcome::Timeout)
            return timedOut(timeoutMs);
        if (o != simbus::Outcome::Ok)
            return fromOutcome(o);
        if (done)
            *done += n;
    }
    return VHPD_STATUS_SUCCESS;
}

} // namespace

VHPD_STATUS CVhpd::AsyncWriteSync(const VHPD_ASYNC_PARAMS* where, const void* buffer, DWORD length, DWORD* done,
                                  DWORD timeoutMs) {
    return asyncTransfer(*impl_, vhpd::Op::AsyncWrite, where, static_cast<const uint8_t*>(buffer), length, done,
                         timeoutMs,
                         [](simbus::SimBus& bus, auto local, uint16_t node, uint64_t addr, const uint8_t* p, DWORD n) {
                             return bus.writeBlock(local, node, 0, addr, p, n);
                         });
}

VHPD_STATUS CVhpd::AsyncReadSync(const VHPD_ASYNC_PARAMS* where, void* buffer, DWORD length, DWORD* done,
                                 DWORD timeoutMs) {
    return asyncTransfer(*impl_, vhpd::Op::AsyncRead, where, static_cast<uint8_t*>(buffer), length, done, timeoutMs,
                         [](simbus::SimBus& bus, auto local, uint16_t node, uint64_t addr, uint8_t* p, DWORD n) {
                             return bus.readBlock(local, node, 0, addr, p, n);
                         });
}

namespace {

// Maps the range on the bus; camera writes land in the buffer, wake an armed wait and feed a data slave.
std::shared_ptr<IsoProgress> progressOf(int card, uint64_t guid) {
    std::lock_guard lock(kit().m);
    auto it = kit().progress.find({card, guid});
    // Null means that no isochronous resources are allocated for this camera, and a write from it
    // then waits for nothing.
    return it == kit().progress.end() ? nullptr : it->second;
}

VHPD_STATUS mapRange(simbus::SimBus& busRef, int card, const std::shared_ptr<RangeState>& r, size_t length) {
    // The sinks live in the bus and hold only a weak pointer, so the mapping does not keep a
    // dropped range alive.
    std::weak_ptr<RangeState> weak = r;
    simbus::HostRangeSink sink;
    simbus::SimBus* bus = &busRef;
    sink.onWrite = [weak, bus, card](uint16_t src, uint64_t addr, const uint8_t* data, size_t len) {
        auto s = weak.lock();
        if (!s)
            return;
        std::shared_ptr<IsoProgress> progress;
        uint64_t mark = 0;
        // Notes how many requests of the writing camera had completed when the write came in. This
        // is done before s->m is taken, so that no other lock nests inside it. With three
        // completed and one taken, the slave's thread holds the write back until two more are
        // taken.
        if (s->slave)
            if (const simbus::NodeHandle h = bus->nodeById(card, src); h != simbus::kNoNode)
                if ((progress = progressOf(card, bus->node(h).guid))) {
                    std::lock_guard plock(progress->m);
                    mark = progress->completed;
                }
        {
            std::lock_guard lock(s->m);
            // A write to a disabled or freed range, or to one meant for reads, leaves no trace.
            if (!s->enabled || s->freed || !(s->access & VHPD_ACCESS_CAMERA_WRITES))
                return;
            const size_t off = size_t(addr - s->start);
            std::memcpy(s->buffer.data() + off, data, len);
            if (s->armed) {
                s->written = true;
                s->lastOffset = DWORD(off);
                s->lastLength = DWORD(len);
            }
            // The write must cover the notification address. With notify 0x100, a write of 0x20
            // bytes at 0xF0 is queued, while one of 0x10 bytes ends at 0xFF and only changes the
            // buffer.
            if (s->slave && addr <= s->notify && s->notify < addr + len && s->queue.size() < s->slots) {
                s->queue.push_back({DWORD(off), std::vector<uint8_t>(data, data + len), std::move(progress), mark});
            }
            // An async slave gets every write, whatever address it covers, and none waits for
            // isochronous requests.
            if (s->async && s->queue.size() < s->slots)
                s->queue.push_back({DWORD(off), std::vector<uint8_t>(data, data + len), nullptr, 0});
        }
        s->cv.notify_all();
    };
    sink.onRead = [weak](uint16_t, uint64_t addr, uint8_t* out, size_t len) {
        auto s = weak.lock();
        if (!s)
            return false;
        {
            std::lock_guard lock(s->m);
            if (!s->enabled || s->freed || !(s->access & VHPD_ACCESS_CAMERA_READS))
                return false;
            const size_t off = size_t(addr - s->start);
            std::memcpy(out, s->buffer.data() + off, len);
            // The camera has its data by now; a full queue only means that the slave does not hear
            // of the read.
            if (!s->async || s->queue.size() >= s->slots)
                return true;
            // Keeps a copy of the bytes handed out, so the slave sees what the camera got even if
            // the buffer changes later.
            s->queue.push_back({DWORD(off), std::vector<uint8_t>(out, out + len), nullptr, 0, VHPD_ACCESS_CAMERA_READS});
        }
        s->cv.notify_all();
        return true;
    };
    // Both directions are mapped for every range; the sinks apply the range's own access.
    const int id =
        busRef.mapHostRange(busRef.localNode(card), r->start, length, simbus::Access::ReadWrite, std::move(sink));
    if (id < 0)
        return VHPD_STATUS_NO_RESOURCES;
    std::lock_guard lock(r->m);
    // Kept so that dropRange can undo the mapping. Requests that arrive before this are ignored,
    // since the range is not enabled yet.
    r->simRange = id;
    return VHPD_STATUS_SUCCESS;
}

} // namespace

VHPD_STATUS CVhpd::AllocateAddressRange(const VHPD_ADDRESS_RANGE* range) {
    // Access must be exactly one direction; a value with both bits set is refused.
    if (!range || range->length == 0 || range->constant != VHPD_RANGE_CONSTANT ||
        (range->access != VHPD_ACCESS_CAMERA_READS && range->access != VHPD_ACCESS_CAMERA_WRITES))
        return VHPD_STATUS_INVALID_PARAMETER;
    const uint64_t start = addr48(range->startLow, range->startHigh);
    // The range may end exactly at the top of the 48-bit space: from 0xFFFFFFFFFFF0, a length of
    // 0x10 is accepted and 0x11 is refused.
    if (start + range->length > (uint64_t{1} << 48))
        return VHPD_STATUS_INVALID_PARAMETER;
    std::shared_ptr<simbus::SimBus> bus;
    int card;
    {
        std::lock_guard lock(impl_->m);
        if (!impl_->open || impl_->busDevice)
            return VHPD_STATUS_NOT_OPEN;
        if (impl_->range)
            return VHPD_STATUS_NO_RESOURCES; // one range per handle
        bus = impl_->bus;
        card = impl_->card;
    }
    if (VHPD_STATUS s = injected(vhpd::Op::AllocateAddressRange))
        return s;
    auto r = std::make_shared<RangeState>();
    r->start = start;
    // The end fields serve as the notification address; the size of the range comes from length.
    r->notify = addr48(range->endLow, range->endHigh);
    r->access = range->access;
    try {
        // The buffer starts as zeros, and the range starts disabled until EnableAddressRange or a
        // slave's setup turns it on.
        r->buffer.assign(range->length, 0);
    } catch (const std::bad_alloc&) {
        return VHPD_STATUS_NO_RESOURCES;
    }
    if (VHPD_STATUS s = mapRange(*bus, card, r, range->length))
        return s;
    {
        std::lock_guard klock(kit().m);
        ++kit().ranges;
    }
    std::lock_guard lock(impl_->m);
    // Published only once it is mapped, so a failed allocation leaves the handle without a range.
    impl_->range = r;
    return VHPD_STATUS_SUCCESS;
}

// A thread in AddressRangeWait returns cancelled, and a slave's thread reports the same to its
// handler.
VHPD_STATUS CVhpd::FreeAddressRange() {
    std::shared_ptr<RangeState> r;
    std::shared_ptr<simbus::SimBus> bus;
    {
        std::lock_guard lock(impl_->m);
        if (!impl_->open)
            return VHPD_STATUS_NOT_OPEN;
        if (!impl_->range)
            return VHPD_STATUS_NO_RANGE;
        r = std::move(impl_->range);
        impl_->range.reset();
        bus = impl_->bus;
    }
    dropRange(bus.get(), r);
    return VHPD_STATUS_SUCCESS;
}

bool CVhpd::HasAddressRange() const {
    std::lock_guard lock(impl_->m);
    return impl_->range != nullptr;
}

VHPD_STATUS CVhpd::EnableAddressRange() {
    auto r = impl_->currentRange();
    if (!r)
        return VHPD_STATUS_NO_RANGE;
    if (VHPD_STATUS s = injected(vhpd::Op::EnableAddressRange))
        return s;
    std::lock_guard lock(r->m);
    r->enabled = true;
    return VHPD_STATUS_SUCCESS;
}

VHPD_STATUS CVhpd::DisableAddressRange() {
    auto r = impl_->currentRange();
    if (!r)
        return VHPD_STATUS_NO_RANGE;
    std::lock_guard lock(r->m);
    // The buffer keeps its contents and the mapping stays, so the range can be enabled again.
    r->enabled = false;
    return VHPD_STATUS_SUCCESS;
}

// Call this before making the camera write: a write that lands between arming and waiting is
// remembered, and AddressRangeWait then returns at once.
VHPD_STATUS CVhpd::AddressRangeArmWait() {
    auto r = impl_->currentRange();
    if (!r)
        return VHPD_STATUS_NO_RANGE;
    if (VHPD_STATUS s = injected(vhpd::Op::AddressRangeArmWait))
        return s;
    std::lock_guard lock(r->m);
    r->armed = true;
    r->written = false;
    return VHPD_STATUS_SUCCESS;
}

VHPD_STATUS CVhpd::AddressRangeWait(DWORD timeoutMs, DWORD* offset, DWORD* length) {
    auto r = impl_->currentRange();
    if (!r)
        return VHPD_STATUS_NO_RANGE;
    if (VHPD_STATUS s = injected(vhpd::Op::AddressRangeWait))
        return s;
    std::unique_lock lk(r->m);
    // Each wait needs its own arming, because the last one was used up whether it ended in a
    // write, a time-out or a free.
    if (!r->armed)
        return VHPD_STATUS_INVALID_PARAMETER;
    const bool got = waitSim(r->cv, lk, timeoutMs, [&] { return r->written || r->freed; });
    r->armed = false;
    // Tested first, so a free is reported even if a write came in before it.
    if (r->freed)
        return VHPD_STATUS_CANCELLED;
    if (!got)
        return VHPD_STATUS_REQUEST_TIMEOUT;
    if (offset)
        *offset = r->lastOffset;
    if (length)
        *length = r->lastLength;
    return VHPD_STATUS_SUCCESS;
}

VHPD_STATUS CVhpd::AddressRangeReadBuffer(DWORD offset, void* buffer, DWORD length) {
    auto r = impl_->currentRange();
    if (!r)
        return VHPD_STATUS_NO_RANGE;
    if (VHPD_STATUS s = injected(vhpd::Op::AddressRangeReadBuffer))
        return s;
    std::lock_guard lock(r->m);
    // The length is compared with what is left after offset, since offset plus length could wrap.
    // In a buffer of 16, offset 8 takes up to 8 bytes, and offset 16 takes only a length of zero.
    if (!buffer || offset > r->buffer.size() || length > r->buffer.size() - offset)
        return VHPD_STATUS_INVALID_PARAMETER;
    std::memcpy(buffer, r->buffer.data() + offset, length);
    return VHPD_STATUS_SUCCESS;
}

VHPD_STATUS CVhpd::AddressRangeWriteBuffer(DWORD offset, const void* buffer, DWORD length) {
    auto r = impl_->currentRange();
    if (!r)
        return VHPD_STATUS_NO_RANGE;
    if (VHPD_STATUS s = injected(vhpd::Op::AddressRangeWriteBuffer))
        return s;
    // Camera reads are answered from this buffer under the same lock, so a read sees all of this
    // change or none of it.
    std::lock_guard lock(r->m);
    if (!buffer || offset > r->buffer.size() || length > r->buffer.size() - offset)
        return VHPD_STATUS_INVALID_PARAMETER;
    std::memcpy(r->buffer.data() + offset, buffer, length);
    return VHPD_STATUS_SUCCESS;
}

// ---------------------------------------------------------------- isochronous

namespace {

std::shared_ptr<IsoState> isoOf(CVhpd::Impl& impl) {
    // Hands out a shared copy, so the state survives for the caller even if IsoFreeResources runs
    // meanwhile.
    std::lock_guard lock(impl.m);
    return impl.iso;
}

} // namespace

VHPD_STATUS CVhpd::IsoAllocResources(const VHPD_ISOCH_ALLOC_RES* res) {
    if (!res || res->UsedChannel > 63 || res->ExpMaxBytesPerFrame == 0 || res->MaxNmbOfBuffersUsed == 0 ||
        res->QuadsToStrip != 1)
        return VHPD_STATUS_INVALID_PARAMETER;
    int card;
    uint64_t guid;
    {
        std::lock_guard lock(impl_->m);
        if (!impl_->open || impl_->busDevice)
            return VHPD_STATUS_NOT_OPEN;
        // One set of isochronous resources per handle; they must be freed before a new allocation.
        if (impl_->iso)
            return VHPD_STATUS_NO_RESOURCES;
        card = impl_->card;
        guid = impl_->guid;
    }
    if (VHPD_STATUS s = injected(vhpd::Op::IsoAllocResources))
        return s;
    auto st = std::make_shared<IsoState>();
    st->res = *res;
    st->progress = std::make_shared<IsoProgress>();
    st->progress->active = true;
    {
        std::lock_guard klock(kit().m);
        // Lets mapRange's write sink find the stream by camera. A newer allocation for the same
        // camera takes the place of an older entry.
        kit().progress[{card, guid}] = st->progress;
        ++kit().isoch;
    }
    std::lock_guard lock(impl_->m);
    impl_->iso = st;
    return VHPD_STATUS_SUCCESS;
}

// Afterwards IsoWaitCompleted finds no resources, so a caller that wants its requests back calls
// IsoStop and IsoCancelRequests and takes them all before this.
VHPD_STATUS CVhpd::IsoFreeResources() {
    auto st = isoOf(*impl_);
    if (!st)
        return VHPD_STATUS_NO_ISOCH;
    // Stopping comes first, so that no packet is still being written into the requests cancelled
    // next.
    IsoStop();
    IsoCancelRequests();
    int card;
    uint64_t guid;
    {
        std::lock_guard lock(impl_->m);
        // Another thread may have freed the same resources meanwhile; only the one that still
        // finds them goes on, so the count drops once.
        if (impl_->iso != st)
            return VHPD_STATUS_NO_ISOCH;
        impl_->iso.reset();
        card = impl_->card;
        guid = impl_->guid;
    }
    {
        std::lock_guard plock(st->progress->m);
        // Releases a data slave's thread that waits for requests of this stream to be taken.
        st->progress->active = false;
    }
    st->progress->cv.notify_all();
    std::lock_guard klock(kit().m);
    auto it = kit().progress.find({card, guid});
    // The entry is erased only if it is still this stream's own and not that of a newer
    // allocation.
    if (it != kit().progress.end() && it->second == st->progress)
        kit().progress.erase(it);
    --kit().isoch;
    return VHPD_STATUS_SUCCESS;
}

VHPD_STATUS CVhpd::IsoSubmitReadBuffer(VHPD_ISOCH_BUFFER* buffer, const VHPD_ISOCH_READ_PARAMS* params) {
    if (!buffer || !buffer->Data || buffer->Length == 0 || !params || params->PacketSize == 0)
        return VHPD_STATUS_INVALID_PARAMETER;
    auto st = isoOf(*impl_);
    if (!st)
        return VHPD_STATUS_NO_ISOCH;
    if (buffer->Length > st->res.MaxBufferSizeUsed)
        return VHPD_STATUS_INVALID_PARAMETER;
    if (VHPD_STATUS s = injected(vhpd::Op::IsoSubmitReadBuffer)) {
        // The buffer was not queued, so it will not come back from IsoWaitCompleted and still
        // belongs to the caller.
        buffer->mStatus = s;
        return s;
    }
    // All results of an earlier use are cleared, so a buffer that was taken can be submitted again
    // as it is.
    buffer->BytesReceived = 0;
    buffer->mStatus = VHPD_STATUS_SUCCESS;
    buffer->driverPacketSize = params->PacketSize;
    buffer->driverGap = 0;
    buffer->driverDoneUs = 0;
    uint64_t outstanding;
    {
        std::lock_guard lock(st->m);
        IsoState::push(st->pendingHead, st->pendingTail, buffer);
        // Read back under the lock for the high-water mark below. Two buffers of 4096 bytes
        // waiting at once give 8192.
        outstanding = st->outstandingBytes += buffer->Length;
    }
    // The packet sink may be waiting for a request to fill.
    st->cv.notify_all();
    std::lock_guard klock(kit().m);
    kit().maxOutstanding = std::max(kit().maxOutstanding, outstanding);
    return VHPD_STATUS_SUCCESS;
}

VHPD_STATUS CVhpd::IsoStart() {
    auto st = isoOf(*impl_);
    if (!st)
        return VHPD_STATUS_NO_ISOCH;
    if (VHPD_STATUS s = injected(vhpd::Op::IsoStart))
        return s;
    std::shared_ptr<simbus::SimBus> bus;
    int card;
    {
        std::lock_guard lock(impl_->m);
        bus = impl_->bus;
        card = impl_->card;
    }
    {
        std::lock_guard lock(st->m);
        if (st->started)
            return VHPD_STATUS_SUCCESS;
        // Set before listening, because a packet may arrive as soon as the sink is registered and
        // would be dropped otherwise.
        st->started = true;
    }
    // The sink does not own the state, so a packet that comes after the state is gone is ignored.
    std::weak_ptr<IsoState> weak = st;
    const int id = bus->listen(
        bus->localNode(card), int(st->res.UsedChannel),
        [weak](const simbus::IsoPacket& p) {
            auto s = weak.lock();
            if (!s)
                return;
            bool drops;
            {
                std::lock_guard klock(kit().m);
                drops = kit().overrunDrops;
            }
            {
                std::unique_lock lk(s->m);
                // The stand-in's DMA waits a little for a request, so that tests do not depend on how fast the
                // host resubmits; a real overrun can be asked for.
                if (!drops && !s->pendingHead && s->started)
                    waitSim(s->cv, lk, 1000, [&] { return s->pendingHead != nullptr || !s->started; });
                // IsoStop may have run during the wait, which gives up the lock, so the flag is
                // read again.
                if (!s->started)
                    return;
                // If the wait ended with no request, the packet is counted as lost and marks the
                // next request.
                s->packet(p.payload, p.length, p.lost);
            }
            s->cv.notify_all();
        },
        true);
    if (id < 0) {
        std::lock_guard lock(st->m);
        // Undone so that a later IsoStart tries again instead of reporting success.
        st->started = false;
        return VHPD_STATUS_INVALID_PARAMETER;
    }
    std::lock_guard lock(st->m);
    st->listenId = id;
    return VHPD_STATUS_SUCCESS;
}

// Pending requests and the fill of the first one are left as they are, so a later IsoStart goes on
// from there; IsoCancelRequests ends them.
VHPD_STATUS CVhpd::IsoStop() {
    auto st = isoOf(*impl_);
    if (!st)
        return VHPD_STATUS_NO_ISOCH;
    int id;
    {
        std::lock_guard lock(st->m);
        st->started = false;
        id = st->listenId;
        st->listenId = -1;
    }
    // Gets the packet sink out of its wait for a request, so that removing it need not sit through
    // that wait.
    st->cv.notify_all();
    std::shared_ptr<simbus::SimBus> bus;
    {
        std::lock_guard lock(impl_->m);
        bus = impl_->bus;
    }
    if (id >= 0 && bus)
        bus->unlisten(id); // no packet sink runs after this
    return VHPD_STATUS_SUCCESS;
}

VHPD_STATUS CVhpd::IsoCancelRequests() {
    auto st = isoOf(*impl_);
    if (!st)
        return VHPD_STATUS_NO_ISOCH;
    {
        std::lock_guard lock(st->m);
        // Requests are completed in the order they were submitted. The first keeps the bytes it
        // already has, and the others report zero.
        while (st->pendingHead)
            st->completeHead(VHPD_STATUS_CANCELLED);
        // Losses before the cancel must not mark a request submitted after it.
        st->lostCarry = 0;
    }
    st->cv.notify_all();
    return VHPD_STATUS_SUCCESS;
}

VHPD_STATUS CVhpd::IsoWaitCompleted(VHPD_ISOCH_BUFFER** buffer, DWORD timeoutMs) {
    if (!buffer)
        return VHPD_STATUS_INVALID_PARAMETER;
    *buffer = nullptr;
    auto st = isoOf(*impl_);
    if (!st)
        return VHPD_STATUS_NO_ISOCH;
    DWORD delay;
    {
        std::lock_guard klock(kit().m);
        delay = kit().completionDelayMs;
    }
    std::unique_lock lk(st->m);
    // With both queues empty nothing could complete, so the call returns at once instead of using
    // up its time limit.
    if (!st->doneHead && !st->pendingHead)
        return VHPD_STATUS_NOTHING_PENDING;
    // The wait also ends when the pending queue runs empty, because another thread may take the
    // last completed request.
    if (!waitSim(st->cv, lk, timeoutMs, [&] { return st->doneHead != nullptr || !st->pendingHead; }))
        return VHPD_STATUS_REQUEST_TIMEOUT;
    if (!st->doneHead)
        return VHPD_STATUS_NOTHING_PENDING;
    if (delay) {
        // For a request done at 10,000 us and a delay of 3 ms, due is 13,000. At 11,500 there are
        // 1,500 us left, which round up to a sleep of 2 ms. This comes on top of timeoutMs.
        const uint64_t due = st->doneHead->driverDoneUs + uint64_t(delay) * 1000;
        // The lock is given up for the sleep so that packets go on filling requests; another
        // caller may take the request meanwhile, hence the new test below.
        lk.unlock();
        const uint64_t now = simbus_time_now_us();
        if (due > now)
            simbus_time_sleep_ms(uint32_t((due - now + 999) / 1000));
        lk.lock();
        if (!st->doneHead)
            return VHPD_STATUS_NOTHING_PENDING;
    }
    *buffer = IsoState::pop(st->doneHead, st->doneTail);
    st->outstandingBytes -= (*buffer)->Length;
    lk.unlock();
    {
        std::lock_guard plock(st->progress->m);
        // Counted in the same order as completions, which lets a data slave compare the total with
        // the mark of a write.
        ++st->progress->taken;
    }
    st->progress->cv.notify_all();
    return VHPD_STATUS_SUCCESS;
}

// ---------------------------------------------------------------- CVhpdThread

CVhpdThread::CVhpdThread() = default;

CVhpdThread::~CVhpdThread() {
    // A derived class must stop the thread in its own destructor, as the slaves do, because its
    // overrides can no longer be called from here.
    StopThread();
}

bool CVhpdThread::StartThread(int priority) {
    // Also refuses when the thread has ended by itself, until StopThread has closed its handle.
    if (thread_)
        return false;
    // Both flags are set before the thread exists, so that they cannot overwrite what it sets
    // itself.
    stop_ = false;
    running_ = true;
    unsigned id = 0;
    thread_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, threadMain, this, 0, &id));
    if (!thread_) {
        running_ = false;
        return false;
    }
    threadId_ = id;
    SetThreadPriority(thread_, priority);
    return true;
}

unsigned WINAPI CVhpdThread::threadMain(void* p) {
    auto* self = static_cast<CVhpdThread*>(p);
    if (self->OnThreadStart())
        self->OnThreadRun();
    // Runs even if OnThreadStart refused, so the clean-up there must cope with a start that was
    // only half done.
    self->OnThreadExit();
    self->running_ = false;
    return 0;
}

void CVhpdThread::StopThread() {
    if (!thread_)
        return;
    stop_ = true;
    // Waiting for itself would never end. The handle stays open until another thread calls
    // StopThread.
    if (GetCurrentThreadId() == threadId_)
        return; // the thread itself asks: it ends when its run step returns
    // The wake is repeated every 40 ms until the thread has ended, so one that came while the
    // thread was busy elsewhere does no harm.
    do
        OnThreadWake();
    while (WaitForSingleObject(thread_, 40) != WAIT_OBJECT_0);
    CloseHandle(thread_);
    thread_ = nullptr;
    threadId_ = 0;
}

bool CVhpdThread::IsThreadRunning() const {
    return running_;
}

DWORD CVhpdThread::ThreadId() const {
    return threadId_;
}

bool CVhpdThread::StopRequested() const {
    return stop_;
}

// ---------------------------------------------------------------- slaves

namespace {

std::shared_ptr<RangeState> slaveRangeOf(CVhpd::Impl& impl) {
    std::lock_guard lock(impl.m);
    return impl.slaveRange;
}

void wakeSlave(CVhpd::Impl& impl) {
    if (auto r = slaveRangeOf(impl)) {
        {
            std::lock_guard lock(r->m);
            // Set under the range's lock, so a thread between its test and its wait cannot miss
            // it.
            r->wake = true;
        }
        r->cv.notify_all();
    }
}

// Makes the range just allocated the slave's, holding up to slots entries; mark sets what kind of slave it serves.
template <class Mark>
void startSlaveRange(CVhpd::Impl& impl, size_t slots, Mark mark) {
    // Called right after a successful AllocateAddressRange, so there is a range.
    auto r = impl.currentRange();
    {
        std::lock_guard lock(impl.m);
        impl.slaveRange = r;
    }
    std::lock_guard lock(r->m);
    // The kind and the slots are set under the same lock that enables the range, so the first
    // request accepted finds the setup complete.
    mark(*r);
    r->slots = slots;
    r->enabled = true;
}

// The next request a slave's range queued; false when service ends: at a stop (end: success) or when the range
// was freed (end: VHPD_STATUS_CANCELLED).
template <class Stop>
bool nextQueued(RangeState& r, Stop stop, RangeState::Write* item, VHPD_STATUS* end) {
    while (!stop()) {
        std::unique_lock lk(r.m);
        waitSim(r.cv, lk, VHPD_NO_TIME_LIMIT, [&] { return !r.queue.empty() || r.freed || r.wake; });
        // Used up here; without this, one wake would keep the loop from ever waiting again.
        r.wake = false;
        // Requests already queued are handed out before a free is reported. With an empty queue
        // and no free it was only a wake, and the loop tests for a stop.
        if (r.queue.empty()) {
            if (!r.freed)
                continue;
            *end = VHPD_STATUS_CANCELLED;
            return false;
        }
        *item = std::move(r.queue.front());
        r.queue.pop_front();
        return true;
    }
    *end = VHPD_STATUS_SUCCESS;
    return false;
}

} // namespace

// ---------------------------------------------------------------- CVhpdDataSlave

CVhpdDataSlave::CVhpdDataSlave() = default;

CVhpdDataSlave::~CVhpdDataSlave() {
    StopReception();
}

VHPD_STATUS CVhpdDataSlave::SetupReception(const VHPD_ADDRESS_RANGE* range, int bufferCount, DWORD bufferSize) {
    if (!range || bufferCount <= 0 || bufferSize == 0)
        return VHPD_STATUS_INVALID_PARAMETER;
    const uint64_t start = addr48(range->startLow, range->startHigh);
    const uint64_t notify = addr48(range->endLow, range->endHigh);
    // The notification address must lie inside the range: with start 0x1000 and length 0x100, from
    // 0x1000 to 0x10FF. The first test keeps the unsigned subtraction from wrapping.
    if (notify < start || notify - start >= range->length)
        return VHPD_STATUS_INVALID_PARAMETER;
    if (VHPD_STATUS s = AllocateAddressRange(range))
        return s;
    // The thread is not started here. It looks up the slave's range once as it begins, so
    // StartThread must come after this.
    startSlaveRange(*impl_, size_t(bufferCount), [](RangeState& r) { r.slave = true; });
    return VHPD_STATUS_SUCCESS;
}

void CVhpdDataSlave::StopReception() {
    // The thread ends before the range is freed, so it leaves quietly and does not report a
    // cancelled range.
    StopThread();
    if (HasAddressRange())
        FreeAddressRange();
    std::lock_guard lock(impl_->m);
    impl_->slaveRange.reset();
}

void CVhpdDataSlave::OnThreadWake() {
    wakeSlave(*impl_);
}

void CVhpdDataSlave::OnThreadRun() {
    auto r = slaveRangeOf(*impl_);
    if (!r) {
        OnDataReceived(nullptr, 0, 0, VHPD_STATUS_NO_RANGE);
        return;
    }
    for (;;) {
        RangeState::Write item;
        VHPD_STATUS end = VHPD_STATUS_SUCCESS;
        if (!nextQueued(*r, [this] { return StopRequested(); }, &item, &end)) {
            // Only a freed range is reported to the handler; a requested stop ends without a call.
            if (end != VHPD_STATUS_SUCCESS)
                OnDataReceived(nullptr, 0, 0, end);
            return;
        }
        if (item.progress) {
            // As a driver completes in order: the requests that completed before this write are taken first.
            bool early;
            {
                std::lock_guard klock(kit().m);
                early = kit().statusEarly;
            }
            std::unique_lock plk(item.progress->m);
            // Waits 5000 simulated ms at most and then reports the write anyway. Freed resources
            // or a stop end the wait sooner; the stop flag is not guarded by this mutex and is
            // noticed through the short waits in waitSim.
            if (!early)
                waitSim(item.progress->cv, plk, 5000, [&] {
                    return item.progress->taken >= item.mark || !item.progress->active || StopRequested();
                });
        }
        // The bytes belong to item and are gone after this round, so the handler must copy what it
        // wants to keep. Returning false ends the thread's service.
        if (!OnDataReceived(item.bytes.data(), DWORD(item.bytes.size()), item.offset, VHPD_STATUS_SUCCESS))
            return;
    }
}

// ---------------------------------------------------------------- CVhpdAsyncSlave

CVhpdAsyncSlave::CVhpdAsyncSlave() = default;

CVhpdAsyncSlave::~CVhpdAsyncSlave() {
    StopSlave();
}

VHPD_STATUS CVhpdAsyncSlave::SetupSlave(const VHPD_ADDRESS_RANGE* range, int requestCount) {
    if (!range || requestCount <= 0)
        return VHPD_STATUS_INVALID_PARAMETER;
    if (VHPD_STATUS s = AllocateAddressRange(range))
        return s;
    // Every request into the range counts for an async slave, so there is no check of a
    // notification address before this.
    startSlaveRange(*impl_, size_t(requestCount), [](RangeState& r) { r.async = true; });
    return VHPD_STATUS_SUCCESS;
}

void CVhpdAsyncSlave::StopSlave() {
    // Same order as in the data slave: first the thread, then the range, then the slave's own
    // reference to it.
    StopThread();
    if (HasAddressRange())
        FreeAddressRange();
    std::lock_guard lock(impl_->m);
    impl_->slaveRange.reset();
}

void CVhpdAsyncSlave::OnThreadWake() {
    wakeSlave(*impl_);
}

void CVhpdAsyncSlave::OnThreadRun() {
    auto r = slaveRangeOf(*impl_);
    if (!r) {
        // An access of zero with no bytes means that the call carries only a status and no
        // request.
        OnRequest(0, 0, nullptr, 0, VHPD_STATUS_NO_RANGE);
        return;
    }
    for (;;) {
        RangeState::Write item;
        VHPD_STATUS end = VHPD_STATUS_SUCCESS;
        if (!nextQueued(*r, [this] { return StopRequested(); }, &item, &end)) {
            if (end != VHPD_STATUS_SUCCESS)
                OnRequest(0, 0, nullptr, 0, end);
            return;
        }
        // The access value tells a camera write from a camera read. The bytes are the copy made
        // when the request came, valid only during the call.
        if (!OnRequest(item.access, item.offset, item.bytes.data(), DWORD(item.bytes.size()), VHPD_STATUS_SUCCESS))
            return;
    }
}

// ---------------------------------------------------------------- test hooks

namespace vhpd {

// With skip 1 and count 2, the first call of op succeeds, the second and third return status, and
// the fourth succeeds again. Rules for the same op are used up in the order they were added.
void failNext(Op op, VHPD_STATUS status, int skip, int count) {
    std::lock_guard lock(kit().m);
    kit().faults.push_back({op, status, skip, count});
}

void clearFaults() {
    std::lock_guard lock(kit().m);
    kit().faults.clear();
}

// A version whose interfaceHigh is not 1 makes Open fail with a mismatch; OpenBusDevice does not
// look at it.
void setDriverVersion(const VHPD_DRIVER_VERSION& version) {
    std::lock_guard lock(kit().m);
    kit().version = version;
}

void resetDriverVersion() {
    // Must stay equal to the initial value of version in Kit.
    setDriverVersion(VHPD_DRIVER_VERSION{1, 2, 3, 4, 0, 0});
}

void setSpeedCode(BYTE code) {
    std::lock_guard lock(kit().m);
    kit().speed = code;
}

void setFrameStatusEarly(bool on) {
    std::lock_guard lock(kit().m);
    kit().statusEarly = on;
}

void setCompletionDelayMs(DWORD ms) {
    std::lock_guard lock(kit().m);
    kit().completionDelayMs = ms;
}

void setOverrunDrops(bool on) {
    std::lock_guard lock(kit().m);
    // Read anew for each packet, so it takes effect in the middle of a stream.
    kit().overrunDrops = on;
}

// Gives the mark as it was before any reset. After a reset it stays at zero until the next submit,
// even if requests are still outstanding.
uint64_t maxOutstandingBytes(bool reset) {
    std::lock_guard lock(kit().m);
    const uint64_t v = kit().maxOutstanding;
    if (reset)
        kit().maxOutstanding = 0;
    return v;
}

// Counts handles that hold isochronous resources now; a test can expect zero once all are freed or
// closed.
long isochAllocatedCount() {
    std::lock_guard lock(kit().m);
    return kit().isoch;
}

long allocatedRangeCount() {
    std::lock_guard lock(kit().m);
    return kit().ranges;
}

// Camera handles and bus device handles both count.
long openHandleCount() {
    std::lock_guard lock(kit().m);
    return kit().handles;
}

} // namespace vhpd
