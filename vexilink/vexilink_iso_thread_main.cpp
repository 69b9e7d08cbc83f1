// Isochronous reception of the macOS backend. A DCL program writes every packet of the camera's channel into
// its own slot of one page-backed receive buffer and calls back after each block of slots; the callback hands
// the packets, where they lie, to the frame assembly. A per-camera flush timer hands on the last packets of a
// frame that ends inside a block, when they should have arrived, without waiting for the block's callback.
#include "vexilink/vexilink_iso_thread_main.h"

#include <time.h>

#include <cerrno>
#include <cfloat>
#include <new>

namespace {

// Used as the preferred speed of the channel, and again as the upper limit in
// vlk_iso_callback_get_supported, which offers it in place of a camera speed above 400 Mbit/s.
constexpr IOFWSpeed kIsoPreferredSpeed = kFWSpeed400MBit;
// The finalisation wait: passes of 1 ms, traced from 5 s on.
constexpr unsigned kFinalizeWaitPasses = 30000;
constexpr unsigned kFinalizeWarnPasses = 5000;
// Bytes of the pool per block: the receive commands, the update-list and call-procedure commands; then the
// label and the jump.
constexpr size_t kPoolBytesPerReceive = 32;
constexpr size_t kPoolBytesPerBlock = 64;
// Together the three sizes give, for 4 blocks of 50 receives, (50 * 32 + 64) * 4 + 40 = 6696
// bytes. An extra command in the program built by buildReception needs room here too, or a later
// allocation from the pool can fail.
constexpr size_t kPoolBytesFixed = 40;
// Upper limit for receives per callback times callbacks per frame. The product is formed in 64
// bits and tested against this before it is narrowed to the 32-bit receiveCount, so the narrowing
// loses nothing.
constexpr uint64_t kMaxSlots = 65536;
constexpr uint32_t kDefaultPerCallback = 50;

uint32_t opcodeOf(const DCLCommand* c) {
    return c->opcode & ~kFWDCLOpFlagMask;
}
bool isReceive(const DCLCommand* c) {
    return c && opcodeOf(c) == kDCLReceivePacketStartOp;
}

// The started flag is tested before the thread id, because the id means nothing until the thread
// has been created. With no library data or no event thread the answer is false, and vlk_iso_stop
// then takes its waiting branch.
bool onEventThread() {
    vexilink_data_t* d = vlk_data();
    return d && d->eventThreadStarted && pthread_equal(pthread_self(), d->eventThread);
}

// nanosleep writes the time still to go back into t when a signal interrupts it, so the loop
// sleeps only the remainder and the pass keeps its length of at least 1 ms.
void sleepOneMillisecond() {
    timespec t{0, 1000000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

uint32_t paddedPacket(uint32_t packetSize) {
    return static_cast<uint32_t>(vlk_padded_length(packetSize));
}

// Header and trailer 0, the marker in the first and the last payload quadlet.
void markSlot(uint8_t* slot, uint32_t packetSize) {
    // The payload starts one quadlet into the slot, so its last quadlet lies at byte offset
    // padded, not padded - 4. With a padded length of 1024 the markers go to q[1] and q[256] and
    // the trailer is q[257]; the slot must therefore hold padded + 8 bytes.
    const uint32_t padded = paddedPacket(packetSize);
    auto* q = reinterpret_cast<uint32_t*>(slot);
    q[0] = 0;
    q[1] = kVlkIsoSlotMarker;
    q[padded / 4] = kVlkIsoSlotMarker;
    q[padded / 4 + 1] = 0;
}

// Writes over whatever the slots hold, so it runs only while the channel is not receiving: before
// the program exists, and in vlk_iso_recv_start before the channel is started.
void markAllSlots(vlk_iso_t* iso) {
    auto* base = reinterpret_cast<uint8_t*>(iso->buffer);
    for (uint64_t k = 0; k < iso->receiveCount; ++k)
        markSlot(base + iso->layout.offsetOf(k), iso->packetSize);
}

// Releases every object of a reception and the record itself.
void releaseAll(vlk_iso_t* iso) {
    // Each member is tested on its own, so a record that buildReception left half built can be
    // passed as it is. The camera is not touched, which matters because vlk_iso_recv_init may call
    // this after the camera has gone.
    if (!iso)
        return;
    // The timer goes first, so that it cannot fire again for a reception whose channel and buffer
    // are being released.
    if (iso->flushTimer) {
        if (iso->timerLoop)
            CFRunLoopRemoveTimer(iso->timerLoop, iso->flushTimer, kCFRunLoopCommonModes);
        CFRunLoopTimerInvalidate(iso->flushTimer);
        CFRelease(iso->flushTimer);
    }
    if (iso->timerLoop)
        CFRelease(iso->timerLoop);
    // The channel first: it holds the ports and stops them when released.
    if (iso->channel)
        (*iso->channel)->Release(iso->channel);
    // The port runs a program whose commands live in the pool, so it is released before the pool.
    // The receive table follows the pool, because the update-list commands were given pointers
    // into it.
    if (iso->localPort)
        (*iso->localPort)->Release(iso->localPort);
    if (iso->pool)
        (*iso->pool)->Release(iso->pool);
    delete[] iso->receives;
    if (iso->remotePort)
        (*iso->remotePort)->Release(iso->remotePort);
    // The buffer goes after the channel, the ports and the pool, since the receive commands hold
    // addresses inside it. The size must be the one passed to vm_allocate, which is why
    // bufferBytes is kept in the record.
    if (iso->buffer) {
        const kern_return_t r = vm_deallocate(mach_task_self(), iso->buffer, iso->bufferBytes);
        if (r != KERN_SUCCESS)
            vlk_trace("vm_deallocate failed with %d!", r);
    }
    delete iso;
}

// The next receive command behind `from`, following jumps to their label. Coming back to `stop` or
// reaching no command ends the search without one.
DCLCommand* seekReceive(const vlk_iso_t* iso, DCLCommand* from, const DCLCommand* stop, const char* who) {
    DCLCommand* c = from;
    // One lap of the ring is the receives, two more commands per block, the label and the jump.
    // With 4 blocks of 50 that is 200 + 8 + 2 = 210 commands, and the bound of 216 lies above it,
    // so a search that finds nothing still ends.
    const uint64_t bound = uint64_t{iso->receiveCount} + 3u * uint64_t{iso->callbacks} + 4u;
    for (uint64_t steps = 0; steps <= bound; ++steps) {
        DCLCommand* next = nullptr;
        if (c)
            next = opcodeOf(c) == kDCLJumpOp
                       ? reinterpret_cast<DCLCommand*>(reinterpret_cast<DCLJump*>(c)->pJumpDCLLabel)
                       : c->pNextDCLCommand;
        if (!next) {
            vlk_trace("%s found invalid DCL-command!", who);
            return nullptr;
        }
        // Tested before the receive check, so the search never passes `stop`. A null `stop` never
        // matches here, because a null `next` has already returned; the search then runs on across
        // block ends and through the jump.
        if (next == stop)
            break;
        if (isReceive(next))
            return next;
        c = next;
    }
    vlk_trace("%s seek of next DCL-receive-command failed!", who);
    return nullptr;
}

bool headerMatches(const uint8_t* h, uint32_t packetSize, int channel) {
    // The length is big-endian in the first two bytes, the channel is the low six bits of the
    // third and the block code the high half of the fourth. The bytes 10 00 05 A0 (hex) thus match
    // a packet size of 4096 on channel 5.
    const uint32_t length = uint32_t{h[0]} << 8 | h[1];
    return length == packetSize && (h[2] & 0x3F) == channel && (h[3] >> 4) == 0xA;
}

int createFlushTimer(vlk_iso_t* iso, _VLKNode* camera) {
    vlk_trace("vlk_create_isoch_flush_timer()");
    if (!vlk_data())
        return 1;
    CFRunLoopRef loop = vlk_event_run_loop();
    if (!loop)
        return 2;
    if (!camera)
        return 3;
    // The context has no retain or release functions, so the timer holds a bare camera pointer and
    // must be invalidated before the camera is freed.
    CFRunLoopTimerContext context{0, camera, nullptr, nullptr, nullptr};
    // Both the first date and the interval are DBL_MAX, so the timer sleeps until
    // vlk_start_isoch_flush_timer gives it a date. The interval must not be 0: Core Foundation
    // invalidates a one-shot timer once it has fired, and it could then not be set again.
    iso->flushTimer =
        CFRunLoopTimerCreate(kCFAllocatorDefault, DBL_MAX, DBL_MAX, 0, 0, vlk_isoch_flush_timer_callback, &context);
    if (!iso->flushTimer)
        return 4;
    // The record keeps its own reference to the loop, so releaseAll can still take the timer off
    // it whatever happens to the event thread's own reference.
    CFRetain(loop);
    iso->timerLoop = loop;
    CFRunLoopAddTimer(loop, iso->flushTimer, kCFRunLoopCommonModes);
    return 0;
}

// Steps 2 to 7 of the set-up, into a record not yet attached to the camera.
int buildReception(vlk_iso_t* iso, _VLKNode* camera) {
    IOFireWireLibDeviceRef device = iso->device;
    vlk_trace("vlk_iso_recv_init: s=%d(get pagesize)", 2);
    vm_size_t page = 0;
    if (host_page_size(mach_host_self(), &page) != KERN_SUCCESS || page == 0)
        return 2;
    if (!vlk_iso_compute_layout(iso->packetSize, page, iso->receiveCount, &iso->layout))
        return 2;
    vlk_trace("vlk_iso_recv_init: s=%d(vm_allocate %llu pages)", 3, static_cast<unsigned long long>(iso->layout.pages));
    iso->bufferBytes = static_cast<vm_size_t>(iso->layout.pages * page);
    vm_address_t address = 0;
    const kern_return_t allocated = vm_allocate(mach_task_self(), &address, iso->bufferBytes, VM_FLAGS_ANYWHERE);
    if (allocated != KERN_SUCCESS) {
        vlk_trace("vm_allocate failed with %d!", allocated);
        return 3;
    }
    iso->buffer = address;
    markAllSlots(iso);

    vlk_trace("vlk_iso_recv_init: s=%d(create remote port)", 6);
    iso->remotePort =
        (*device)->CreateRemoteIsochPort(device, true, CFUUIDGetUUIDBytes(kIOFireWireRemoteIsochPortInterfaceID));
    if (!iso->remotePort)
        return 6;
    // The reference value is how the port handlers get back to the camera. They read camera->iso
    // through it, which is still null during the set-up, so vlk_iso_callback_get_supported can
    // answer only once vlk_iso_recv_init has attached the record.
    auto* remoteBase = reinterpret_cast<IOFireWireLibIsochPortRef>(iso->remotePort);
    iso->savedRefCon = (*iso->remotePort)->GetRefCon(remoteBase);
    (*iso->remotePort)->SetRefCon(remoteBase, camera);
    iso->savedGetSupported =
        (*iso->remotePort)->SetGetSupportedHandler(iso->remotePort, vlk_iso_callback_get_supported);
    iso->savedAllocate = (*iso->remotePort)->SetAllocatePortHandler(iso->remotePort, vlk_iso_callback_allocate);
    iso->savedRelease = (*iso->remotePort)->SetReleasePortHandler(iso->remotePort, vlk_iso_callback_release);
    iso->savedStart = (*iso->remotePort)->SetStartHandler(iso->remotePort, vlk_iso_callback_start);
    iso->savedStop = (*iso->remotePort)->SetStopHandler(iso->remotePort, vlk_iso_callback_stop);

    vlk_trace("vlk_iso_recv_init: s=%d(create command pool)", 7);
    const size_t poolBytes =
        (size_t{iso->perCallback} * kPoolBytesPerReceive + kPoolBytesPerBlock) * iso->callbacks + kPoolBytesFixed;
    iso->pool =
        (*device)->CreateDCLCommandPool(device, poolBytes, CFUUIDGetUUIDBytes(kIOFireWireDCLCommandPoolInterfaceID));
    if (!iso->pool)
        return 7;
    auto& pool = *iso->pool;
    vlk_trace("vlk_iso_recv_init: s=%d(allocate label)", 8);
    iso->label = pool->AllocateLabelDCL(iso->pool, nullptr);
    if (!iso->label)
        return 8;
    vlk_trace("vlk_iso_recv_init: s=%d(allocate receive-command table)", 9);
    iso->receives = new (std::nothrow) DCLCommand*[iso->receiveCount];
    if (!iso->receives) {
        vlk_trace("new failed!");
        return 9;
    }
    vlk_trace("vlk_iso_recv_init: s=%d(build program)", 10);
    auto* base = reinterpret_cast<uint8_t*>(iso->buffer);
    DCLCommand* prev = iso->label;
    uint32_t k = 0;
    // Each pass appends one block: perCallback receives, an update of just those receives, then
    // the call procedure. The update has to stand before the call so that the receives are brought
    // up to date when vlk_iso_read_handler looks at them.
    for (uint32_t block = 0; block < iso->callbacks; ++block) {
        const uint32_t first = k;
        for (uint32_t i = 0; i < iso->perCallback; ++i, ++k) {
            prev = pool->AllocateReceivePacketStartDCL(iso->pool, prev, base + iso->layout.offsetOf(k),
                                                       iso->layout.slotSize);
            if (!prev)
                return 10;
            iso->receives[k] = prev;
        }
        // The list passed is a stretch of iso->receives itself, not a temporary, so it stays
        // allocated until releaseAll has released the pool.
        prev = pool->AllocateUpdateDCLListDCL(iso->pool, prev, &iso->receives[first], iso->perCallback);
        if (!prev)
            return 11;
        prev = pool->AllocateCallProcDCL(iso->pool, prev, vlk_iso_read_handler,
                                         reinterpret_cast<DCLCallProcDataType>(camera));
        if (!prev)
            return 12;
    }
    // The jump back to the label closes the program into a ring, so reception goes on without
    // being restarted and the slots are reused lap after lap. seekReceive relies on this jump to
    // get from the last block to the first.
    if (!pool->AllocateJumpDCL(iso->pool, prev, reinterpret_cast<DCLLabel*>(iso->label)))
        return 13;

    vlk_trace("vlk_iso_recv_init: s=%d(create local port)", 14);
    // One range covers the whole buffer; every slot address given to a receive command must lie
    // inside it.
    IOVirtualRange range{iso->buffer, iso->bufferBytes};
    iso->localPort = (*device)->CreateLocalIsochPort(device, false, iso->label, 0, 0, 0, nullptr, 0, &range, 1,
                                                     CFUUIDGetUUIDBytes(kIOFireWireLocalIsochPortInterfaceID));
    if (!iso->localPort)
        return 14;
    const UInt32 version = (*iso->localPort)->version;
    const UInt32 revision = (*iso->localPort)->revision;
    vlk_trace("vlk_iso_recv_init() local isoch-port version=%u.%u", version, revision);
    // Interface revisions up to 0.3 are treated as having no finalize callback. For those
    // vlk_iso_stop calls vlk_iso_callback_finalize itself, as nothing else would set the flag it
    // waits for.
    iso->hasFinalize = !(version == 0 && revision <= 3);
    if (iso->hasFinalize &&
        (*iso->localPort)->SetFinalizeCallback(iso->localPort, vlk_iso_callback_finalize) != kIOReturnSuccess)
        return 15;
    auto* localBase = reinterpret_cast<IOFireWireLibIsochPortRef>(iso->localPort);
    (*iso->localPort)->SetRefCon(localBase, camera);

    vlk_trace("vlk_iso_recv_init: s=%d(create channel)", 16);
    iso->channel = (*device)->CreateIsochChannel(device, false, iso->packetSize, kIsoPreferredSpeed,
                                                 CFUUIDGetUUIDBytes(kIOFireWireIsochChannelInterfaceID));
    if (!iso->channel)
        return 16;
    if ((*iso->channel)->AddListener(iso->channel, localBase) != kIOReturnSuccess)
        return 17;
    if ((*iso->channel)->SetTalker(iso->channel, remoteBase) != kIOReturnSuccess)
        return 20;

    vlk_trace("vlk_iso_recv_init: s=%d(create flush timer)", 21);
    if (createFlushTimer(iso, camera) != 0)
        return 21;
    return 0;
}

// Packets of the current frame not yet handed on (of the next frame when the current one is complete and was
// its slot's last repetition); 0 when there is none.
uint32_t missingPackets(const _VLKNode* camera) {
    if (!camera)
        return 0;
    const uint32_t pos = camera->assemblyPos;
    // The sequence lists slot indices, and a negative entry marks its end. Position and index are
    // both checked, so a position past the sequence gives 0 packets instead of a read outside the
    // arrays.
    const int index = pos < VLK_SEQUENCE_MAX ? camera->sequence[pos] : -1;
    if (index < 0 || index >= static_cast<int>(VLK_SEQUENCE_MAX)) {
        vlk_trace("vlk_get_isoch_flush_timer: frame info!");
        return 0;
    }
    const vlk_frame_slot_t* slot = &camera->slots[index];
    const bool complete = slot->packetCounter >= slot->packetsPerFrame;
    // repCounter counts from 0, so with 3 repetitions the last one has repCounter 2. Only then
    // does the next sequence entry supply the frame; an endless sequence wraps to entry 0, any
    // other has nothing more to come.
    if (complete && slot->repetitions > 0 && slot->repCounter + 1 == slot->repetitions) {
        const uint32_t next = pos + 1;
        int nextIndex = next < VLK_SEQUENCE_MAX ? camera->sequence[next] : -1;
        if (nextIndex < 0) {
            if (!camera->endless)
                return 0;
            nextIndex = camera->sequence[0];
        }
        if (nextIndex < 0 || nextIndex >= static_cast<int>(VLK_SEQUENCE_MAX))
            return 0;
        slot = &camera->slots[nextIndex];
    }
    // With 200 packets per frame and 180 counted the result is 20; for a complete frame it is a
    // whole new frame, 200. The subtraction cannot wrap, because an incomplete slot has counted
    // fewer packets than the frame holds.
    return complete ? slot->packetsPerFrame : slot->packetsPerFrame - slot->packetCounter;
}

bool isConnected(vexilink_data_t* d, const _VLKNode* camera) {
    for (lnode_t* n = list_first(d->cameras); n; n = list_next(d->cameras, n))
        if (lnode_get(n) == camera)
            return true;
    return false;
}

} // namespace

// Forms groups of slots that fill whole pages, so that a slot touches at most one page more than
// its size in full pages. Slots of 1000 bytes on 4096-byte pages go 4 to a page and none crosses a
// page border. Zero sizes, zero slots or a null result pointer are refused, and *out is then left
// alone.
bool vlk_iso_compute_layout(uint32_t packetSize, uint64_t pageSize, uint32_t slots, vlk_iso_layout_t* out) {
    if (packetSize == 0 || pageSize == 0 || slots == 0 || !out)
        return false;
    vlk_iso_layout_t l;
    l.pageSize = pageSize;
    l.slotSize = paddedPacket(packetSize) + static_cast<uint32_t>(kVlkIsoPacketOverhead);
    // The rest is how far each slot shifts its successor within a page. A slot of 4104 bytes
    // shifts it by 8, so 4096 / 8 = 512 slots follow each other before the group ends, filling 513
    // pages. A slot of exact page size has rest 0, which is raised to 1 to avoid a division by
    // zero.
    uint64_t rest = l.slotSize % pageSize;
    if (rest == 0)
        rest = 1;
    const uint64_t perGroup = pageSize / rest;
    const uint64_t groupPages = (perGroup * l.slotSize + pageSize - 1) / pageSize;
    l.perGroup = static_cast<uint32_t>(perGroup);
    l.groupPages = static_cast<uint32_t>(groupPages);
    // Full groups plus the pages of the last, partial one, rounded up. For 600 slots of 4104
    // bytes: 513 * 1 for the first 512 slots and 89 for the other 88, together 602 pages.
    l.pages = groupPages * (slots / perGroup) + ((slots % perGroup) * l.slotSize + pageSize - 1) / pageSize;
    *out = l;
    return true;
}

// ---- Set-up, start, stop, tear-down ----

int vlk_iso_recv_init(_VLKNode* camera, uint32_t receivesPerCallback, uint32_t callbacksPerFrame) {
    VLK_TRACE_FN(Vexil_LOG_FRAMES, Vexil_LOG_LEVEL_INTERNAL, "vlk_iso_recv_init()");
    vexilink_data_t* d = vlk_data();
    if (!d)
        return 1;
    vlk_trace("vlk_iso_recv_init: s=%d(check parameters)", 1);
    _VLKNode* local = camera && camera->card ? camera->card->localNode : nullptr;
    IOFireWireLibDeviceRef device = vlk_device_of(local);
    const uint64_t slots = uint64_t{receivesPerCallback} * callbacksPerFrame;
    vlk_iso_t* iso = nullptr;
    if (camera && device && camera->packetSize != 0 && camera->channel >= 0 && camera->channel <= 63 && slots != 0 &&
        slots <= kMaxSlots) {
        // A reception left behind by a close that failed goes first.
        if (camera->iso)
            vlk_iso_shutdown(camera);
        iso = new (std::nothrow) vlk_iso_t;
    }
    if (iso) {
        iso->camera = camera;
        iso->device = device;
        iso->packetSize = camera->packetSize;
        iso->channelNumber = camera->channel;
        iso->speed = camera->speed;
        iso->perCallback = receivesPerCallback;
        iso->callbacks = callbacksPerFrame;
        iso->receiveCount = static_cast<uint32_t>(slots);
    }
    // The event thread runs on while the objects are made.
    UNLOCK_MAIN_LOOP_MUTEX(d);
    if (!iso) {
        vlk_trace("vlk_iso_recv_init() Invalid parameter!");
        return 1;
    }
    const int built = buildReception(iso, camera);
    if (built != 0) {
        vlk_trace("vlk_iso_recv_init() failed at step %d", built);
        releaseAll(iso);
        return built;
    }
    // The camera may have been disconnected meanwhile.
    LOCK_MAIN_LOOP_MUTEX(d);
    // The order of the two tests matters: isConnected only compares pointers, so a camera that was
    // freed meanwhile is never dereferenced, and camera->iso is read only once the camera is known
    // to be in the list. The second test keeps a reception attached in the meantime from being
    // overwritten.
    const bool attached = isConnected(d, camera) && !camera->iso;
    if (attached)
        camera->iso = iso;
    UNLOCK_MAIN_LOOP_MUTEX(d);
    if (!attached) {
        releaseAll(iso);
        return 1;
    }
    return 0;
}

int vlk_iso_recv_start(_VLKNode* camera) {
    VLK_TRACE_FN(Vexil_LOG_FRAMES, Vexil_LOG_LEVEL_INTERNAL, "vlk_iso_recv_start()");
    vlk_iso_t* iso = camera ? camera->iso : nullptr;
    if (!iso || !iso->channel)
        return 1;
    // Slots a stop left unhandled inside a block belong to the last acquisition.
    markAllSlots(iso);
    // The label stands just before the first receive command, so the next search yields slot 0.
    // The finalised flag is cleared here so that the next stop waits for this run and not for an
    // earlier one.
    iso->lastHandled = iso->label;
    iso->finalised = 0;
    IOFireWireLibIsochChannelRef ch = iso->channel;
    IOReturn r = (*ch)->AllocateChannel(ch);
    if (r != kIOReturnSuccess) {
        vlk_trace("IOFireWireIsochChannelInterface_t::AllocateChannel failed with %d!", r);
        return 2;
    }
    (*ch)->TurnOnNotification(ch);
    r = (*ch)->Start(ch);
    if (r != kIOReturnSuccess) {
        vlk_trace("IOFireWireIsochChannelInterface_t::Start failed with %d!", r);
        (*ch)->TurnOffNotification(ch);
        (*ch)->ReleaseChannel(ch);
        return 4;
    }
    return 0;
}

// Must be called with the main-loop mutex held: the wait below gives it up for each pass and takes
// it back, and it is held again on return. The first failure decides the result, but the later
// steps still run, so that the channel is released even when Stop failed.
int vlk_iso_stop(_VLKNode* camera) {
    VLK_TRACE_FN(Vexil_LOG_FRAMES, Vexil_LOG_LEVEL_INTERNAL, "vlk_iso_stop()");
    vlk_iso_t* iso = camera ? camera->iso : nullptr;
    if (!iso || !iso->channel)
        return 1;
    IOFireWireLibIsochChannelRef ch = iso->channel;
    // Notification is on from a start to its stop: nothing runs otherwise.
    if (!(*ch)->NotificationIsOn(ch))
        return 0;
    int result = 0;
    const IOReturn stopped = (*ch)->Stop(ch);
    if (stopped != kIOReturnSuccess) {
        vlk_trace("IOFireWireIsochChannelInterface_t::Stop failed with %d!", stopped);
        result = 2;
    }
    if (!iso->hasFinalize)
        vlk_iso_callback_finalize(camera);
    if (onEventThread()) {
        // The finalisation is delivered on this very thread, after this call: waiting would only freeze
        // every callback, timer and deadline for the whole bound.
        if (!iso->finalised.load())
            vlk_trace("vlk_iso_stop() on the event thread: not waiting for finalization");
    } else {
        vexilink_data_t* d = vlk_data();
        // The event thread runs while this waits and may tear the reception down (a camera that goes away):
        // the record then stays for the last waiter to free.
        ++iso->waitingStops;
        // The finalised flag is set through camera->iso, which a shutdown sets to null. A
        // torn-down reception would thus never be reported as finalised, and the detached test is
        // what ends the wait in that case.
        for (unsigned pass = 0; d && !iso->finalised.load() && !iso->detached && pass < kFinalizeWaitPasses; ++pass) {
            UNLOCK_MAIN_LOOP_MUTEX(d);
            sleepOneMillisecond();
            LOCK_MAIN_LOOP_MUTEX(d);
            if (pass >= kFinalizeWarnPasses && pass % 1000 == 0)
                vlk_trace("vlk_iso_stop() waiting since %lus for finalization - there is a possible deadlock!",
                          static_cast<unsigned long>(pass / 1000));
        }
        // Several stops may wait on one record. Each leaves without touching the record or the
        // channel again once it is detached, and the one that brings the counter to 0 frees them;
        // the decrement is done under the mutex, so exactly one does.
        if (--iso->waitingStops == 0 && iso->detached) {
            vlk_trace("vlk_iso_stop() reception torn down while waiting for finalization");
            releaseAll(iso);
            return result;
        }
        if (iso->detached)
            return result;
        if (!iso->finalised.load()) {
            vlk_trace("vlk_iso_stop() timeout waiting for pendig callbacks");
            if (result == 0)
                result = 3;
        }
    }
    (*ch)->TurnOffNotification(ch);
    const IOReturn released = (*ch)->ReleaseChannel(ch);
    if (released != kIOReturnSuccess) {
        vlk_trace("IOFireWireIsochChannelInterface_t::ReleaseChannel failed with %d!", released);
        if (result == 0)
            result = 4;
    }
    iso->lastHandled = iso->label;
    return result;
}

int vlk_iso_shutdown(_VLKNode* camera) {
    VLK_TRACE_FN(Vexil_LOG_FRAMES, Vexil_LOG_LEVEL_INTERNAL, "vlk_iso_shutdown()");
    if (!camera)
        return 1;
    vlk_iso_t* iso = camera->iso;
    // The pointer is cleared first, so callbacks that arrive from now on find no reception and
    // return. The record itself lives on only if a stop is still waiting on it.
    camera->iso = nullptr;
    if (iso && iso->waitingStops > 0) {
        iso->detached = true; // freed by the last waiting stop
        return 0;
    }
    releaseAll(iso);
    return 0;
}

// ---- Packets ----

int vlk_iso_get_pck_elems(_VLKNode* camera, DCLCommand* receive, uint32_t** header, uint8_t** payload,
                          uint32_t** lastQuadlet, uint32_t** trailer) {
    const vlk_iso_t* iso = camera ? camera->iso : nullptr;
    if (!iso || !isReceive(receive))
        return 1;
    auto* rx = reinterpret_cast<DCLTransferPacket*>(receive);
    auto* slot = static_cast<uint8_t*>(rx->buffer);
    const uintptr_t at = reinterpret_cast<uintptr_t>(slot);
    // The offset is tested against the buffer size before it is subtracted from it, so the
    // unsigned difference cannot wrap. The slot must fit completely, because the pointers set
    // below reach as far as its trailer.
    if (!slot || rx->size < iso->layout.slotSize || at < iso->buffer || at - iso->buffer > iso->bufferBytes ||
        iso->bufferBytes - (at - iso->buffer) < iso->layout.slotSize)
        return 2;
    const uint32_t padded = paddedPacket(iso->packetSize);
    *header = reinterpret_cast<uint32_t*>(slot);
    *payload = slot + 4;
    *lastQuadlet = reinterpret_cast<uint32_t*>(slot + padded);
    *trailer = reinterpret_cast<uint32_t*>(slot + 4 + padded);
    // The header as the bus sends it: data length, channel, isochronous block code.
    const auto* h = slot;
    // The header is tried in both byte orders, but a mismatch in both is only traced: the packet
    // still counts as valid and is handed on. The slot is not changed by the swap, which works on
    // a copy.
    if (!headerMatches(h, iso->packetSize, iso->channelNumber)) {
        vlk_trace("vlk_iso_get_pck_elems() try to toggle endianes of FW iso prefix and suffix header");
        const uint8_t swapped[4] = {h[3], h[2], h[1], h[0]};
        if (!headerMatches(swapped, iso->packetSize, iso->channelNumber))
            vlk_trace("vlk_iso_get_pck_elems() invalid iso prefix and suffix data!");
    }
    return 0;
}

// Hands on up to `count` packets from `first` and stops early at the end of the block, at a slot
// that is not valid or, with checkMarkers, at one not yet filled. If 200 packets are wanted and
// the block has 20 left, at most 20 are handed on. The result is the number handed on.
int vlk_iso_read_handler_ex(_VLKNode* camera, DCLCommand* first, bool checkMarkers, uint32_t count) {
    vlk_iso_t* iso = camera ? camera->iso : nullptr;
    if (!iso)
        return 0;
    if (count == 0) {
        vlk_trace("vlk_iso_read_handler_ex() invalid packet count!");
        return 0;
    }
    int handed = 0;
    for (DCLCommand* c = first; c;) {
        uint32_t* header = nullptr;
        uint8_t* payload = nullptr;
        uint32_t* last = nullptr;
        uint32_t* trailer = nullptr;
        if (vlk_iso_get_pck_elems(camera, c, &header, &payload, &last, &trailer) != 0) {
            vlk_trace("vlk_iso_read_handler_ex: found invalid packet! :((");
            break;
        }
        // The last payload quadlet is the one tested because a packet still being written may
        // already have replaced the first. Image data that happens to equal the marker is merely
        // held back: the block's callback reads without this test and hands the packet on.
        if (checkMarkers && *last == kVlkIsoSlotMarker) {
            vlk_trace("vlk_iso_read_handler_ex: found invalid magic in packet!");
            if (*reinterpret_cast<const uint32_t*>(payload) == kVlkIsoSlotMarker)
                vlk_trace("vlk_iso_read_handler_ex: first quadlet contains also invalid magic!");
            break;
        }
        vlk_handle_iso_buffer(camera, payload, iso->packetSize);
        // Marked again only after the assembly has had the payload, so that a flush on the next
        // lap does not take this old packet for a new one.
        markSlot(reinterpret_cast<uint8_t*>(header), iso->packetSize);
        iso->lastHandled = c;
        ++handed;
        if (--count == 0)
            break;
        c = c->pNextDCLCommand;
        if (!isReceive(c))
            break; // the end of the block
    }
    // The frame position has moved, so the timer is set afresh. With 0 a date set earlier stays in
    // force; should it fire with nothing new received, the flush stops at the first marker.
    const uint32_t wait = vlk_get_isoch_flush_timer(camera);
    if (wait != 0)
        vlk_start_isoch_flush_timer(camera, wait);
    return handed;
}

void vlk_iso_read_handler(DCLCommand* callProc) {
    auto* cp = reinterpret_cast<DCLCallProc*>(callProc);
    // The camera comes from the command's own data, which is read only if the command really is a
    // call procedure.
    auto* camera = cp && opcodeOf(callProc) == kDCLCallProcOp ? reinterpret_cast<_VLKNode*>(cp->procData) : nullptr;
    vlk_iso_t* iso = camera ? camera->iso : nullptr;
    if (!iso || !iso->lastHandled) {
        vlk_trace("vlk_iso_read_handler() Invalid parameter!");
        return;
    }
    // The search must not go beyond the call command of this block. If a flush has already handed
    // on the whole block, it meets that command first and returns null; this is a normal case,
    // although the search traces it as failed.
    DCLCommand* next = seekReceive(iso, iso->lastHandled, callProc, "vlk_iso_read_handler()");
    if (!next)
        return;
    // Packets a flush took from this block are left out: with 50 per block and packetTotal 130,
    // 130 % 50 = 30 are done and 20 remain. This holds only while packetTotal stays in step with
    // the slots handed on since the start.
    const uint32_t count = iso->perCallback - static_cast<uint32_t>(camera->packetTotal % iso->perCallback);
    vlk_iso_read_handler_ex(camera, next, false, count);
}

int vlk_iso_recv_flush(_VLKNode* camera) {
    vlk_iso_t* iso = camera ? camera->iso : nullptr;
    if (!iso || !iso->lastHandled)
        return 1;
    // Every held packet of the frame, also those the current block would bring: a frame status means that
    // no more of its packets come, and a frame that lost one must not leave the rest to the next frame.
    const uint32_t n = missingPackets(camera);
    if (n == 0) {
        vlk_trace("there are no packets to flush");
        return 2;
    }
    // No command stops this search, so when the current block is used up it goes on to the first
    // receive of the next one. The marker test in the read handler then decides whether anything
    // has arrived there.
    DCLCommand* next = seekReceive(iso, iso->lastHandled, nullptr, "vlk_iso_recv_flush()");
    if (!next)
        return 3;
    const DCLCommand* before = iso->lastHandled;
    vlk_iso_read_handler_ex(camera, next, true, n);
    // lastHandled advances with each packet handed on, so an unchanged value means that not even
    // the first one was there. Some but not all of the missing packets count as success.
    if (iso->lastHandled == before) {
        vlk_trace("handle unflushed packets failed!");
        return 4;
    }
    return 0;
}

int vlk_iso_recv_flush_held(_VLKNode* camera) {
    vlk_iso_t* iso = camera ? camera->iso : nullptr;
    if (!iso || !iso->lastHandled)
        return 1;
    // Earlier blocks were handed on by their callbacks: what is held lies in the current one.
    DCLCommand* next = seekReceive(iso, iso->lastHandled, nullptr, "vlk_iso_recv_flush()");
    if (!next)
        return 3;
    // Unlike vlk_iso_recv_flush this does not ask how much of the frame is missing. The count of a
    // full block is only an upper limit; the end of the block or the first marker ends it sooner.
    const DCLCommand* before = iso->lastHandled;
    vlk_iso_read_handler_ex(camera, next, true, iso->perCallback);
    return iso->lastHandled == before ? 4 : 0;
}

// ---- Flush timer ----

uint32_t vlk_get_isoch_flush_timer(_VLKNode* camera) {
    const uint32_t missing = missingPackets(camera);
    if (missing == 0)
        return 0;
    // With 50 per block and 10 already taken, 30 missing packets end at 40 and the timer is
    // wanted. With 20 taken they end at 50, exactly where the block's own callback comes, so the
    // result is 0.
    const uint64_t perBlock = camera->iso ? camera->iso->perCallback : kDefaultPerCallback;
    // Only packets that end before the current block does: the block's callback brings the others.
    return uint64_t{missing} + camera->packetTotal % perBlock < perBlock ? missing : 0;
}

int vlk_start_isoch_flush_timer(_VLKNode* camera, uint32_t packets) {
    if (!camera)
        return 1;
    vlk_iso_t* iso = camera->iso;
    if (!iso || !iso->flushTimer)
        return 2;
    // One packet is expected per kIsoSecondsPerPacket, so the date is when the last missing one
    // should be in. Each camera has a single timer, and a new date replaces the one before.
    CFRunLoopTimerSetNextFireDate(iso->flushTimer, CFAbsoluteTimeGetCurrent() + packets * kIsoSecondsPerPacket);
    return 0;
}

// Moves the date out of reach but keeps the timer on its run loop, so it can be started again
// without being created anew.
void vlk_stop_isoch_flush_timer(_VLKNode* camera) {
    vlk_iso_t* iso = camera ? camera->iso : nullptr;
    if (iso && iso->flushTimer)
        CFRunLoopTimerSetNextFireDate(iso->flushTimer, DBL_MAX);
}

int vlk_create_isoch_flush_timer(_VLKNode* camera) {
    vlk_iso_t* iso = camera ? camera->iso : nullptr;
    if (!vlk_data())
        return 1;
    if (!camera || !iso)
        return 3;
    // An existing timer is kept and reported as success, so a repeated call does not add a second
    // one to the loop.
    if (iso->flushTimer)
        return 0;
    return createFlushTimer(iso, camera);
}

void vlk_destroy_isoch_flush_timer(_VLKNode* camera) {
    vlk_iso_t* iso = camera ? camera->iso : nullptr;
    if (!iso || !iso->flushTimer)
        return;
    vlk_stop_isoch_flush_timer(camera);
    if (iso->timerLoop)
        CFRunLoopRemoveTimer(iso->timerLoop, iso->flushTimer, kCFRunLoopCommonModes);
    CFRunLoopTimerInvalidate(iso->flushTimer);
    CFRelease(iso->flushTimer);
    // Cleared so that releaseAll does not release the timer a second time and
    // vlk_start_isoch_flush_timer reports that there is none.
    iso->flushTimer = nullptr;
}

void vlk_isoch_flush_timer_callback(CFRunLoopTimerRef, void* info) {
    auto* camera = static_cast<_VLKNode*>(info);
    vlk_trace("vlk_isoch_flush_timer_callback: calling vlk_iso_recv_flush() cam=%p", info);
    // A date set before the acquisition ended can still come due; the flag keeps such a late call
    // from handing packets to an assembly that is no longer running.
    if (camera && camera->acquisition_active)
        vlk_iso_recv_flush(camera);
    else
        vlk_trace("vlk_isoch_flush_timer_callback: there is no running acq");
}

// ---- IOKit callbacks (event thread, or the thread of a channel operation) ----

IOReturn vlk_iso_callback_get_supported(IOFireWireLibIsochPortRef port, IOFWSpeed* speed, UInt64* channels) {
    vlk_trace("vlk_iso_callback_get_supported()");
    auto* camera = port ? static_cast<_VLKNode*>((*port)->GetRefCon(port)) : nullptr;
    const vlk_iso_t* iso = camera ? camera->iso : nullptr;
    if (!iso || !speed || !channels)
        return kIOReturnBadArgument;
    *speed = iso->speed <= kFWSpeed400MBit ? iso->speed : kIsoPreferredSpeed;
    *channels = UInt64{1} << (63 - iso->channelNumber);
    return kIOReturnSuccess;
}

// This handler and the release, start and stop handlers below only trace and report success. The
// channel's operations therefore never fail because of the remote port, and none of them sends
// anything to the camera.
IOReturn vlk_iso_callback_allocate(IOFireWireLibIsochPortRef, IOFWSpeed speed, UInt32 channel) {
    vlk_trace("vlk_iso_callback_allocate() speed=%u channel=%u", speed, channel);
    return kIOReturnSuccess;
}

IOReturn vlk_iso_callback_release(IOFireWireLibIsochPortRef) {
    vlk_trace("vlk_iso_callback_release()");
    return kIOReturnSuccess;
}

IOReturn vlk_iso_callback_start(IOFireWireLibIsochPortRef) {
    vlk_trace("vlk_iso_callback_start()");
    return kIOReturnSuccess;
}

IOReturn vlk_iso_callback_stop(IOFireWireLibIsochPortRef) {
    vlk_trace("vlk_iso_callback_stop()");
    return kIOReturnSuccess;
}

// Reached in two ways: from the local port, whose reference value is the camera, or directly from
// vlk_iso_stop when the port has no finalize callback. Setting the flag ends the wait there; after
// a shutdown there is no record left to mark, and the call still succeeds.
IOReturn vlk_iso_callback_finalize(void* refcon) {
    vlk_trace("vlk_iso_callback_finalize()");
    auto* camera = static_cast<_VLKNode*>(refcon);
    if (!camera)
        return kIOReturnBadArgument;
    if (camera->iso)
        camera->iso->finalised = 1;
    return kIOReturnSuccess;
}
