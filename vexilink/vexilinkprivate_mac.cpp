// The macOS backend's records and threads: OS data, the event thread with its 10 ms tick and the pipe
// hand-over, the forced bus reset, node and card records and register access by bus address.
#include "vexilink/vexilinkprivate_mac.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

// Runs the macOS side of the library: one event thread whose CFRunLoop serves a 10 ms tick and a
// pipe, plus the helpers that find FireWire devices in the I/O Registry, open them and read or
// write their registers. The event thread holds runLoopLock while its loop runs and gives it up
// only when a byte arrives on the pipe, so that another thread can use the bus meanwhile.
// vlk_init_os_data must come before vlk_event_thread_main, and vlk_cleanup_os_data after that
// thread has ended, because both work on the record in d->os. osDataLock guards the published run
// loop, which vlk_prepare_camera needs to hook an opened device to the event thread. Node records
// come from vlk_search_service and own one reference to their device interface, given back by
// vlk_close_camera.
uint8_t sSnowLeopardPanicWorkaround = kVlkSnowLeopardPanicWorkaroundDefault;

namespace {

// Constants of the isochronous reception, traced at start-up.
constexpr unsigned kIsoReceivesPerCallback = 50;
constexpr unsigned kIsoCallbacksPerFrame = 80;
// The product of the two values above, 50 * 80 = 4000; a change to one of them has to be carried
// over here by hand.
constexpr unsigned kIsoDmaPacketCapacity = 4000;

// The tick counter wraps at 100, so with this period it passes zero once a second.
constexpr CFTimeInterval kTickSeconds = 0.01;

} // namespace

// ---- OS data ----

vlk_os_data_t* vlk_os() {
    vexilink_data_t* d = vlk_data();
    // Null as well while the library state exists but vlk_init_os_data has not run yet, or after
    // vlk_cleanup_os_data.
    return d ? static_cast<vlk_os_data_t*>(d->os) : nullptr;
}

// The lock covers only the read of the pointer, and no reference is taken. A caller that must rule
// out the event thread withdrawing its loop during use has to hold osDataLock itself, as
// vlk_prepare_camera does.
CFRunLoopRef vlk_event_run_loop() {
    vlk_os_data_t* os = vlk_os();
    if (!os)
        return nullptr;
    std::lock_guard<std::mutex> guard(os->osDataLock);
    return os->eventRunLoop;
}

// Expects d->os to be empty, since the pointer is overwritten without freeing what it held.
// Failures are positive Vexil_RES codes, unlike the negative codes of the register functions
// below.
int vlk_init_os_data() {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return Vexil_RES_NOT_INITIALIZED;
    auto* os = new (std::nothrow) vlk_os_data_t;
    if (!os)
        return Vexil_RES_NO_MEMORY;
    d->os = os;
    return 0;
}

void vlk_cleanup_os_data() {
    vexilink_data_t* d = vlk_data();
    if (!d || !d->os)
        return;
    // Must precede the deletion of the OS record, so that no reset thread is still running when
    // its data goes away.
    vlk_wait_for_bus_reset_threads();
    if (sSnowLeopardPanicWorkaround == 1)
        vlk_bus_reset();
    // From here on nothing else may use the record: vlk_os() keeps returning it until the last
    // line clears d->os.
    auto* os = static_cast<vlk_os_data_t*>(d->os);
    os->tickCounter = 0;
    if (os->deviceIterator != IO_OBJECT_NULL)
        IOObjectRelease(os->deviceIterator);
    if (os->localNodeIterator != IO_OBJECT_NULL)
        IOObjectRelease(os->localNodeIterator);
    os->deviceIterator = os->localNodeIterator = IO_OBJECT_NULL;
    // Ends every notification of the port; the node records release their own handles when deleted.
    if (os->notificationPort)
        IONotificationPortDestroy(os->notificationPort);
    os->notificationPort = nullptr;
    os->notificationSource = nullptr;
    os->eventRunLoop = nullptr;
    delete os;
    d->os = nullptr;
}

// ---- The event thread ----

void vlk_event_thread_main() {
    vexilink_data_t* d = vlk_data();
    auto* os = static_cast<vlk_os_data_t*>(d->os);
    vlk_trace("vlk_event_thread_main() iso-recv-per-cb       = %urcvs", kIsoReceivesPerCallback);
    vlk_trace("vlk_event_thread_main() iso-cb-per-frame      = %ucbs", kIsoCallbacksPerFrame);
    vlk_trace("vlk_event_thread_main() (dma-packet-capacity) = %upcks", kIsoDmaPacketCapacity);
    vlk_trace("iso-sec-per-packet    = %fs/pck", kIsoSecondsPerPacket);
    {
        // Held for the whole set-up, so a thread that sees eventRunLoop set also finds the timer
        // and pipe source already attached.
        std::lock_guard<std::mutex> guard(os->osDataLock);
        os->eventRunLoop = CFRunLoopGetCurrent();
        // The first fire date is now, so the first tick is due as soon as the loop runs. No
        // context is passed; the callbacks fetch the state through vlk_data() instead.
        os->runLoopTimer = CFRunLoopTimerCreate(kCFAllocatorDefault, CFAbsoluteTimeGetCurrent(), kTickSeconds, 0, 0,
                                                vlk_run_loop_timer_callback, nullptr);
        if (os->runLoopTimer)
            CFRunLoopAddTimer(os->eventRunLoop, os->runLoopTimer, kCFRunLoopCommonModes);
        else
            vlk_trace("CFRunLoopTimerCreate() failed!");
        // Wraps the existing read end of the pipe. CFSocket re-arms its read callback by default,
        // so bytes left in the pipe lead to further calls, each consuming one byte.
        os->pipeSocket = CFSocketCreateWithNative(kCFAllocatorDefault, d->pipeRead, kCFSocketReadCallBack,
                                                  vlk_run_loop_pipe_callback, nullptr);
        if (os->pipeSocket) {
            // Vexil_Exit closes the pipe itself.
            CFSocketSetSocketFlags(os->pipeSocket,
                                   CFSocketGetSocketFlags(os->pipeSocket) & ~CFOptionFlags{kCFSocketCloseOnInvalidate});
            os->pipeSource = CFSocketCreateRunLoopSource(kCFAllocatorDefault, os->pipeSocket, 0);
            if (os->pipeSource)
                CFRunLoopAddSource(os->eventRunLoop, os->pipeSource, kCFRunLoopCommonModes);
            else
                vlk_trace("CFSocketCreateRunLoopSource() failed!");
        } else {
            vlk_trace("CFSocketCreateWithNative() failed!");
        }
    }
    // Waits while Vexil_Init still holds the hand-over.
    d->runLoopLock.lock();
    // Timer and pipe callbacks therefore run with runLoopLock held, which is what lets them touch
    // the node and camera lists. Returns after the tick has called CFRunLoopStop.
    CFRunLoopRun();
    d->runLoopLock.unlock();
    vlk_trace("++++++++++++++++ CFRunLoopRun() finished");
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    // Each source leaves the loop before its reference is dropped. These fields are touched on
    // this thread only, so osDataLock is not needed until the loop pointer is withdrawn.
    if (os->runLoopTimer) {
        CFRunLoopRemoveTimer(loop, os->runLoopTimer, kCFRunLoopCommonModes);
        CFRelease(os->runLoopTimer);
        os->runLoopTimer = nullptr;
    }
    if (os->pipeSource) {
        CFRunLoopRemoveSource(loop, os->pipeSource, kCFRunLoopCommonModes);
        CFRelease(os->pipeSource);
        os->pipeSource = nullptr;
    }
    if (os->pipeSocket) {
        // Stops the callbacks but leaves the pipe descriptor open, because the close-on-invalidate
        // flag was cleared at set-up.
        CFSocketInvalidate(os->pipeSocket);
        CFRelease(os->pipeSocket);
        os->pipeSocket = nullptr;
    }
    // From this point vlk_prepare_camera finds no loop and fails with -10 instead of attaching a
    // device to a loop that no longer runs.
    std::lock_guard<std::mutex> guard(os->osDataLock);
    os->eventRunLoop = nullptr;
}

// The event thread's half of the hand-over. The byte's value carries no meaning; its arrival alone
// asks this thread to step aside.
void vlk_run_loop_pipe_callback(CFSocketRef, CFSocketCallBackType, CFDataRef, const void*, void*) {
    vexilink_data_t* d = vlk_data();
    char byte = 0;
    ssize_t n;
    do {
        n = read(d->pipeRead, &byte, 1);
    } while (n < 0 && errno == EINTR);
    // Covers end of file (0) as well as a read error (-1). No hand-over takes place then, and
    // runLoopLock stays with this thread.
    if (n != 1) {
        vlk_trace("Reading from pipe failed with %d!!!!!!!!!!!!", static_cast<int>(n));
        return;
    }
    // Parks here until the API thread that wrote the byte is done with the bus.
    d->runLoopLock.unlock();
    // Locking and at once unlocking serves only as a wait for the current holder. runLoopLock has
    // to be free before this: a thread that holds mainLoopLock and waits for runLoopLock would
    // otherwise deadlock with this one. It is taken back only after mainLoopLock is released, so
    // the two are never held together here.
    d->mainLoopLock.lock();
    d->mainLoopLock.unlock();
    d->runLoopLock.lock();
}

void vlk_run_loop_timer_callback(CFRunLoopTimerRef, void*) {
    vexilink_data_t* d = vlk_data();
    auto* os = static_cast<vlk_os_data_t*>(d->os);
    os->tickCounter = (os->tickCounter + 1) % 100;
    if (os->tickCounter == 0 && kVlkTraceToStderr)
        std::fputc('.', stderr);
    if (d->quit.load(std::memory_order_acquire) != 0) {
        // CFRunLoopStop only marks the loop; the rest of this tick still runs, and CFRunLoopRun
        // returns once the callback is done.
        std::lock_guard<std::mutex> guard(os->osDataLock);
        CFRunLoopStop(os->eventRunLoop);
    }
    vlk_check_frame_timeouts();
    vlk_check_pending_actions_for_timeout();
    // A deletion put off because an API call is active stays due: otherwise a vanished node's record would stay
    // ahead of its returned self in the node list, and every later connect would find the dead one.
    if (d->nodeDeletion.load() != 0 && d->activationLock.try_lock()) {
        // try_lock keeps the event thread from blocking on a busy activation lock; the flag then
        // stays set and the next tick, 10 ms later, tries again. Holding the lock during the
        // deletion keeps a new API call from becoming active while records are being freed.
        if (d->activations == 0) {
            // Cleared before the deletion, so a request raised while records are being deleted
            // survives for the next tick.
            d->nodeDeletion.store(0);
            vlk_delete_invalid_nodes();
        }
        d->activationLock.unlock();
    }
}

// ---- Forced bus reset ----

IOReturn vlk_bus_reset() {
    vlk_trace("vlk_bus_reset");
    io_iterator_t it = IO_OBJECT_NULL;
    // IOServiceGetMatchingServices consumes the matching dictionary, so there is none to release
    // here.
    IOReturn r = IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching(kLocalNodeClass), &it);
    if (r != kIOReturnSuccess) {
        vlk_trace("vlk_bus_reset: Could not match on local node. Error %d!", r);
        return r;
    }
    IOIteratorReset(it);
    const io_service_t service = IOIteratorNext(it);
    IOCFPlugInInterface** plugIn = nullptr;
    SInt32 score = 0;
    r = service != IO_OBJECT_NULL
            ? IOCreatePlugInInterfaceForService(service, kIOFireWireLibTypeID, kIOCFPlugInInterfaceID, &plugIn, &score)
            : kIOReturnNoDevice;
    if (service != IO_OBJECT_NULL)
        IOObjectRelease(service);
    IOObjectRelease(it);
    if (r != kIOReturnSuccess || !plugIn) {
        vlk_trace("vlk_bus_reset: Cannot create plug-in interface for local node. Error %d!", r);
        // A success code without an interface becomes kIOReturnError, so the caller cannot take it
        // for a completed reset.
        return r != kIOReturnSuccess ? r : kIOReturnError;
    }
    IOFireWireLibDeviceRef device = nullptr;
    const HRESULT q = (*plugIn)->QueryInterface(plugIn, CFUUIDGetUUIDBytes(kIOFireWireDeviceInterfaceID_v9),
                                                reinterpret_cast<LPVOID*>(&device));
    if (q != S_OK || !device) {
        vlk_trace("vlk_bus_reset: Cannot query interface of local node. Error %d!", static_cast<int>(q));
        // The query reports an HRESULT, which is not an IOReturn, so a general error stands in for
        // it.
        r = kIOReturnError;
    } else {
        // The device must be open for BusReset. Close is paired with a successful Open only, while
        // Release is due in either case.
        r = (*device)->Open(device);
        if (r != kIOReturnSuccess) {
            vlk_trace("vlk_bus_reset: Cannot open local node interface. Error %d!", r);
        } else {
            r = (*device)->BusReset(device);
            if (r != kIOReturnSuccess)
                vlk_trace("vlk_bus_reset: Failed to issue a bus reset. Error %d!", r);
            (*device)->Close(device);
        }
        (*device)->Release(device);
    }
    // A failure above stays the result: the plug-in's release cannot turn it into success.
    const IOReturn destroyed = IODestroyPlugInInterface(plugIn);
    return r != kIOReturnSuccess ? r : destroyed;
}

// ---- Card and node records ----

_VLKCard* vlk_card_init(uint64_t guid) {
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_RECORDS, "vlk_card_init()");
    auto* card = new (std::nothrow) _VLKCard;
    if (!card)
        return nullptr;
    card->guid = guid;
    card->state = 1;
    card->localNode = nullptr;
    return card;
}

// Frees the card record alone; whatever localNode and os point to remains with the caller.
void vlk_delete_card(_VLKCard* card) {
    delete card;
}

// On success the node takes over the caller's reference to device, without an AddRef; on a null
// return the caller still owns it and must release it. card may be null, to be filled in later by
// vlk_node_find_card.
_VLKNode* vlk_node_init(_VLKCard* card, uint64_t guid, int validState, IOFireWireLibDeviceRef device, uint16_t nodeId) {
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_RECORDS, "vlk_node_init()");
    _VLKNode* node = vlk_node_alloc();
    if (!node) {
        vlk_trace("vlk_node_init: malloc failed!");
        return nullptr;
    }
    node->card = card;
    node->guid = guid;
    node->valid = validState;
    node->device = device;
    node->nodeId = nodeId;
    return node;
}

void vlk_delete_node(_VLKNode* node) {
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_RECORDS, "vlk_delete_node()");
    if (!node)
        return;
    // Ranges still held by the record would otherwise stay mapped with nobody to remove them.
    for (vlk_range_t*& range : node->ranges) {
        if (range)
            vlk_arm_unregister(node, range);
        range = nullptr;
    }
    if (node->interestNotification != 0)
        IOObjectRelease(node->interestNotification);
    node->interestNotification = 0;
    // Drops the node's own device reference, and ends reception and closes the device first if it
    // was opened.
    vlk_close_camera(node);
    vlk_node_free(node); // locks, buffer list and receive-status list
}

// Returns 0 with one reference in *out that the caller must release, 1 when the plug-in cannot be
// made, 2 when the query fails. *out is null after a failure. who only names the caller in the
// trace.
int vlk_device_interface_of_service(io_service_t service, const char* who, IOFireWireLibDeviceRef* out) {
    *out = nullptr;
    IOCFPlugInInterface** plugIn = nullptr;
    SInt32 score = 0;
    const IOReturn r =
        IOCreatePlugInInterfaceForService(service, kIOFireWireLibTypeID, kIOCFPlugInInterfaceID, &plugIn, &score);
    if (r != kIOReturnSuccess || !plugIn) {
        vlk_trace("%s IOCreatePlugInInterfaceForService failed with %d!", who, r);
        return 1;
    }
    IOFireWireLibDeviceRef device = nullptr;
    const HRESULT q = (*plugIn)->QueryInterface(plugIn, CFUUIDGetUUIDBytes(kIOFireWireDeviceInterfaceID),
                                                reinterpret_cast<LPVOID*>(&device));
    // The plug-in is needed only for the query. The device interface holds its own reference and
    // outlives it, so this runs before the result is checked and covers both outcomes.
    IODestroyPlugInInterface(plugIn);
    if (q != S_OK || !device) {
        vlk_trace("%s IOCFPlugInInterface::QueryInterface failed with %d!", who, static_cast<int>(q));
        return 2;
    }
    *out = device;
    return 0;
}

// Opens a camera record's device and routes its callbacks to the event thread. Results: 0, -1 no
// node, -2 already opened, -3 no device, -4 open failed, -10 no run loop or dispatcher. After -4
// and -10 the record has lost its device pointer and cannot be prepared again as it is.
int vlk_prepare_camera(_VLKNode* node) {
    if (!node)
        return -1;
    // A camera record is a copy of a node record; the notification stays with the node record.
    node->interestNotification = 0;
    if (node->opened)
        return -2;
    IOFireWireLibDeviceRef device = vlk_device_of(node);
    if (!device)
        return -3;
    (*device)->AddRef(device);
    // The AddRef before this gives the copied record a reference of its own, since copying the
    // pointer gave it none. Each failure below releases it and clears device, so a later
    // vlk_close_camera cannot release the node record's reference by mistake.
    const IOReturn opened = (*device)->Open(device);
    if (opened != kIOReturnSuccess) {
        vlk_trace("vlk_prepare_camera() open failed with %d (guid=0x%llx)!", opened,
                  static_cast<unsigned long long>(node->guid));
        (*device)->Release(device);
        node->device = nullptr;
        return -4;
    }
    // Stays an error when there is no OS record, so that case takes the same undo path as a
    // refused dispatcher.
    IOReturn added = kIOReturnError;
    if (vlk_os_data_t* os = vlk_os()) {
        // Held across the call, not just the read, so the event thread cannot withdraw its loop
        // between the test and the attachment.
        std::lock_guard<std::mutex> guard(os->osDataLock);
        added =
            os->eventRunLoop ? (*device)->AddCallbackDispatcherToRunLoop(device, os->eventRunLoop) : kIOReturnNotOpen;
    }
    if (added != kIOReturnSuccess) {
        vlk_trace("vlk_prepare_camera() AddCallbackDispatcherToRunLoop() failed with %d", added);
        (*device)->Close(device);
        (*device)->Release(device);
        node->device = nullptr;
        return -10;
    }
    node->opened = 1;
    vlk_trace("vlk_prepare_camera() opened=%d", node->opened);
    return 0;
}

// Undoes vlk_prepare_camera and also serves records that were never opened, which only lose their
// reference. Clearing device at the end makes a second call do nothing.
void vlk_close_camera(_VLKNode* node) {
    IOFireWireLibDeviceRef device = vlk_device_of(node);
    if (!device)
        return;
    if (node->opened) {
        // Reception has to end while the device is still open. Either sign is enough: a channel
        // without a reception record, or a record without a channel.
        if (node->channel >= 0 || node->iso) {
            vlk_iso_stop(node);
            vlk_iso_shutdown(node);
        }
        // Equal GUIDs mean the node is the interface's own local node. Notification and the
        // isochronous dispatcher are taken down for that node only.
        if (node->card && node->card->guid == node->guid) {
            (*device)->TurnOffNotification(device);
            (*device)->RemoveIsochCallbackDispatcherFromRunLoop(device);
        }
        (*device)->RemoveCallbackDispatcherFromRunLoop(device);
        (*device)->Close(device);
        node->opened = 0;
    }
    (*device)->Release(device);
    node->device = nullptr;
}

// ---- Register access ----

namespace {

// Splits a 64-bit bus address into 16 bits of node ID, 16 high and 32 low offset bits. For example
// 0xFFC1FFFFF0000400 gives node 0xFFC1, high 0xFFFF and low 0xF0000400.
FWAddress busAddress(uint64_t address) {
    FWAddress a;
    a.nodeID = static_cast<UInt16>(address >> 48);
    a.addressHi = static_cast<UInt16>(address >> 32);
    a.addressLo = static_cast<UInt32>(address);
    return a;
}

} // namespace

// Returns 0, or -2 no node, -3 no buffer, -4 no device, -5 open failed, -6 no service, -7 read
// failed. Works on a node that is not opened, by opening it for this one transfer.
int vlk_read_node(_VLKNode* node, uint64_t address, uint32_t size, void* buffer) {
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_INTERNAL, "vlk_read_node()");
    if (!node)
        return -2;
    if (!buffer)
        return -3;
    IOFireWireLibDeviceRef device = vlk_device_of(node);
    if (!device)
        return -4;
    // Remembered up front so that only an open made here is closed again; a camera already in use
    // keeps its session.
    const bool openHere = !node->opened;
    if (openHere && (*device)->Open(device) != kIOReturnSuccess)
        return -5;
    int result = 0;
    const io_object_t service = (*device)->GetDevice(device);
    if (service == IO_OBJECT_NULL) {
        result = -6;
    } else {
        const FWAddress a = busAddress(address);
        UInt32 n = size;
        // With the service from GetDevice the transfer is device-relative, using the 48-bit
        // offset. The false argument means not to fail on a bus reset, so the generation 0 after
        // it is not checked.
        const IOReturn r = (*device)->Read(device, service, &a, buffer, &n, false, 0);
        if (r != kIOReturnSuccess) {
            vlk_trace("IOFireWireDeviceInterface_t::Read failed with %d!", r);
            result = -7;
        }
    }
    if (openHere)
        (*device)->Close(device);
    return result;
}

// Unlike vlk_read_node, this does not open the device itself: a node that is not opened gives -5.
// The other codes match those of the read.
int vlk_write_node(_VLKNode* node, uint64_t address, uint32_t size, const void* data) {
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_INTERNAL, "vlk_write_node()");
    if (!node)
        return -2;
    if (!data)
        return -3;
    IOFireWireLibDeviceRef device = vlk_device_of(node);
    if (!device)
        return -4;
    if (!node->opened)
        return -5;
    const io_object_t service = (*device)->GetDevice(device);
    if (service == IO_OBJECT_NULL)
        return -6;
    const FWAddress a = busAddress(address);
    UInt32 n = size;
    const IOReturn r = (*device)->Write(device, service, &a, data, &n, false, 0);
    // Unsigned, so the shifts bring in zeros rather than sign bits. 0xE00002C0, for instance,
    // splits into system 56, sub 0 and code 0x2C0.
    const auto code = static_cast<uint32_t>(r);
    if (r != kIOReturnSuccess) {
        vlk_trace("vlk_write_node() Write() failed: system: 0x%d sub: 0x%x code: 0x%x", code >> 26,
                  (code >> 14) & 0xFFFu, code & 0x3FFFu);
        return -7;
    }
    vlk_trace("vlk_write_node() guid: 0x%16llX addr: 0x%16llX size: %u result: 0x%x",
              static_cast<unsigned long long>(node->guid), static_cast<unsigned long long>(address), size, code);
    return 0;
}

// ---- Registry ----

namespace {

// A number property as a 64-bit value: 0 ok, 1 missing, 2 not a number.
int numberProperty(io_service_t service, const char* key, int64_t* out) {
    CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
    // Options of 0 mean no recursion: only this entry's own properties are looked at, not those of
    // its parents or children.
    CFTypeRef value = IORegistryEntrySearchCFProperty(service, kIOFireWirePlane, name, kCFAllocatorDefault, 0);
    CFRelease(name);
    if (!value)
        return 1;
    int result = 2;
    // A value of another type leaves result at 2 and *out untouched, which lets callers tell a
    // missing property from an unusable one.
    if (CFGetTypeID(value) == CFNumberGetTypeID()) {
        SInt64 v = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &v);
        *out = v;
        result = 0;
    }
    CFRelease(value);
    return result;
}

} // namespace

// Each output pointer may be null, and its lookup is then skipped. Failures are 1 no service, 2 or
// 3 GUID missing or not a number, 4 or 5 the same for the node ID, 6 no parent, 7 or 8 generation
// missing or unreadable. Outputs are filled in order, so a result of 4 can come with *guid already
// written.
int vlk_ioobject_get_info(io_service_t service, uint64_t* guid, uint16_t* nodeId, uint32_t* generation) {
    vlk_trace("vlk_ioobject_get_info() found ioobject=0x%x", service);
    if (service == IO_OBJECT_NULL)
        return 1;
    if (guid) {
        int64_t v = 0;
        const int r = numberProperty(service, "GUID", &v);
        if (r != 0)
            return r == 1 ? 2 : 3;
        *guid = static_cast<uint64_t>(v);
    }
    if (nodeId) {
        int64_t v = 0;
        const int r = numberProperty(service, "FireWire Node ID", &v);
        if (r != 0)
            return r == 1 ? 4 : 5;
        *nodeId = static_cast<uint16_t>(v);
    }
    if (generation) {
        // The generation is read from the parent entry in the service plane, not from the device
        // entry itself.
        io_registry_entry_t parent = IO_OBJECT_NULL;
        if (IORegistryEntryGetParentEntry(service, kIOServicePlane, &parent) != KERN_SUCCESS ||
            parent == IO_OBJECT_NULL)
            return 6;
        CFStringRef name =
            CFStringCreateWithCString(kCFAllocatorDefault, "FireWire Generation ID", kCFStringEncodingUTF8);
        CFTypeRef value = IORegistryEntryCreateCFProperty(parent, name, kCFAllocatorDefault, 0);
        CFRelease(name);
        IOObjectRelease(parent);
        if (!value)
            return 7;
        // Kept for a value that is not a string, one that does not fit the 32-byte buffer, and one
        // that does not start with a hexadecimal number.
        int result = 8;
        char text[32];
        if (CFGetTypeID(value) == CFStringGetTypeID() &&
            CFStringGetCString(static_cast<CFStringRef>(value), text, sizeof text, kCFStringEncodingUTF8)) {
            unsigned g = 0;
            // The property is hexadecimal text without needing a prefix: "1A" gives generation 26.
            if (std::sscanf(text, "%x", &g) == 1) {
                *generation = g;
                result = 0;
            }
        }
        CFRelease(value);
        if (result != 0)
            return result;
    }
    return 0;
}

// Links a node to the card it hangs on: gets this host's node ID on the node's bus, finds the
// sibling local node entry with that ID and generation, then looks up its GUID among the cards.
// Returns 0, or 1 no local ID, 2 no parent, 3 no children, 4 no match; node->card is unchanged
// after a failure. The card list is walked without locking, so call it on the event thread or
// under the hand-over.
int vlk_node_find_card(_VLKNode* node, uint32_t generation, io_service_t service) {
    vexilink_data_t* d = vlk_data();
    IOFireWireLibDeviceRef device = vlk_device_of(node);
    UInt16 localId = 0;
    const IOReturn r =
        device ? (*device)->GetLocalNodeIDWithGeneration(device, generation, &localId) : kIOReturnNotOpen;
    if (r != kIOReturnSuccess) {
        vlk_trace("vlk_node_find_card() GetLocalNodeIDWithGeneration() failed with %d ", r);
        return 1;
    }
    io_registry_entry_t parent = IO_OBJECT_NULL;
    if (IORegistryEntryGetParentEntry(service, kIOServicePlane, &parent) != KERN_SUCCESS || parent == IO_OBJECT_NULL)
        return 2;
    io_iterator_t children = IO_OBJECT_NULL;
    const kern_return_t made = IORegistryEntryGetChildIterator(parent, kIOServicePlane, &children);
    IOObjectRelease(parent);
    if (made != KERN_SUCCESS || children == IO_OBJECT_NULL)
        return 3;
    int result = 4;
    while (io_object_t child = IOIteratorNext(children)) {
        uint64_t guid = 0;
        uint16_t id = 0;
        uint32_t gen = 0;
        // Once a card is found the loop goes on merely to release the remaining children. Both ID
        // and generation must agree, since an ID alone can mean different nodes before and after a
        // reset.
        if (result != 0 && IOObjectConformsTo(child, kLocalNodeClass) &&
            vlk_ioobject_get_info(child, &guid, &id, &gen) == 0 && id == localId && gen == generation && d) {
            for (lnode_t* n = list_first(d->cards); n; n = list_next(d->cards, n)) {
                auto* card = static_cast<_VLKCard*>(lnode_get(n));
                // The local node must already be marked usable (1); a card whose local node is
                // merely published (2) or gone (0) does not match.
                if (card->state == 1 && card->localNode && card->localNode->valid == 1 &&
                    card->localNode->guid == guid) {
                    node->card = card;
                    vlk_trace("vlk_node_find_card() found guid=0x%llx", static_cast<unsigned long long>(guid));
                    result = 0;
                    break;
                }
            }
        }
        IOObjectRelease(child);
    }
    IOObjectRelease(children);
    if (result != 0)
        vlk_trace("vlk_node_find_card() couldn't find card which is connected to");
    return result;
}

// Appends a record for each service of the class whose GUID is not yet in the list. A service that
// cannot be read or opened is skipped and the result is still 0; -1 means null arguments or a
// failed match.
int vlk_search_service(list_t* nodes, const char* className) {
    if (!nodes || !className)
        return -1;
    io_iterator_t it = IO_OBJECT_NULL;
    if (IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching(className), &it) != KERN_SUCCESS)
        return -1;
    while (io_object_t service = IOIteratorNext(it)) {
        vlk_trace("vlk_search_service() service=\"%s\" , guid=0x%llx", className, 0ull);
        uint64_t guid = 0;
        uint16_t nodeId = 0xFFFF;
        // Two separate calls, so the trace can tell a missing GUID from a missing node ID.
        if (vlk_ioobject_get_info(service, &guid, nullptr, nullptr) != 0) {
            vlk_trace("RegistryEntrySearch() failed");
        } else if (vlk_ioobject_get_info(service, nullptr, &nodeId, nullptr) != 0) {
            vlk_trace("GetNumberValue() failed");
        } else {
            vlk_trace("vlk_search_service() found guid=0x%llx nodeid=0x%x", static_cast<unsigned long long>(guid),
                      nodeId);
            bool known = false;
            // Compares the GUID alone, whatever the record's valid state: a record marked gone
            // still blocks a new one until it is deleted.
            for (lnode_t* n = list_first(nodes); n && !known; n = list_next(nodes, n))
                known = static_cast<_VLKNode*>(lnode_get(n))->guid == guid;
            IOFireWireLibDeviceRef device = nullptr;
            if (!known && vlk_device_interface_of_service(service, "vlk_search_service()", &device) == 0) {
                // Enters with valid state 2 and no card; the card is linked in a separate step.
                _VLKNode* node = vlk_node_init(nullptr, guid, 2, device, nodeId);
                // Ownership of the device follows how far this gets: with a link, the list holds
                // the node and the node holds the device; with a node but no link, vlk_delete_node
                // releases both; without a node, the device is released directly.
                lnode_t* link = node ? lnode_create(node) : nullptr;
                if (link) {
                    // Inserting before the list's nil node appends at the end, so records keep the
                    // order in which they were found.
                    list_ins_before(nodes, link, list_nil(nodes));
                    vlk_trace("vlk_find_service() found node  0x%016llx nodeid: 0x%04x 0x%04x, gen=%u",
                              static_cast<unsigned long long>(guid), nodeId, nodeId, 0u);
                } else if (node) {
                    vlk_delete_node(node);
                } else {
                    (*device)->Release(device);
                }
            }
        }
        IOObjectRelease(service);
    }
    IOObjectRelease(it);
    return 0;
}

// The platform's monotonic clock drives the core's deadlines, so that a scaled clock scales them too.
uint64_t vlk_now_ms() {
    // Seconds as a floating-point number become whole milliseconds with the fraction cut off:
    // 12.3456 s gives 12345.
    return static_cast<uint64_t>(CFAbsoluteTimeGetCurrent() * 1000.0);
}
