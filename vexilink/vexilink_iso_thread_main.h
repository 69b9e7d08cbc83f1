// The macOS backend's isochronous reception: the receive program of an open transfer, its packet walk, the
// flush timer and the IOKit callbacks. Runs on the event thread, or on an API thread that holds the hand-over.
#pragma once

#include "platform/iokit/MachVM.h"
#include "vexilink/vexilinkprivate_mac.h"

#include <atomic>
#include <cstdint>

// ---- Isochronous reception (vexilink_iso_thread_main.cpp) ----

// Where the packet slots lie in the receive buffer: groups of slots back to back, each group starting on a
// page boundary.
struct vlk_iso_layout_t {
    uint32_t slotSize = 0;   // packet size rounded up to quadlets, plus header and trailer quadlets
    uint32_t perGroup = 0;   // slots per group
    uint32_t groupPages = 0; // pages a group occupies
    uint64_t pages = 0;      // pages of the whole buffer
    uint64_t pageSize = 0;
    uint64_t offsetOf(uint64_t slot) const {
        return groupPages * pageSize * (slot / perGroup) + (slot % perGroup) * uint64_t{slotSize};
    }
};
// False for a packet size or page size of 0.
bool vlk_iso_compute_layout(uint32_t packetSize, uint64_t pageSize, uint32_t slots, vlk_iso_layout_t* out);

inline constexpr uint32_t kVlkIsoSlotMarker = 0xFF00FF00u;

// The isochronous objects of one open transfer. Changed under the hand-over or on the event thread.
struct vlk_iso_t {
    _VLKNode* camera = nullptr;
    IOFireWireLibDeviceRef device = nullptr; // the card's local node interface (borrowed)
    IOFireWireLibIsochChannelRef channel = nullptr;
    IOFireWireLibRemoteIsochPortRef remotePort = nullptr;
    IOFireWireLibLocalIsochPortRef localPort = nullptr;
    IOFireWireLibDCLCommandPoolRef pool = nullptr;
    DCLCommand** receives = nullptr; // every receive command in program order, perCallback per block
    uint32_t receiveCount = 0;
    uint32_t perCallback = 0;
    uint32_t callbacks = 0;
    DCLCommand* label = nullptr;
    DCLCommand* lastHandled = nullptr;
    bool hasFinalize = false;
    std::atomic<int> finalised{0};
    vm_address_t buffer = 0;
    vm_size_t bufferBytes = 0;
    vlk_iso_layout_t layout;
    uint32_t packetSize = 0;
    int channelNumber = -1;
    uint32_t speed = 0;
    CFRunLoopTimerRef flushTimer = nullptr;
    CFRunLoopRef timerLoop = nullptr;
    IOFireWireLibIsochPortGetSupportedCallback savedGetSupported = nullptr;
    IOFireWireLibIsochPortAllocateCallback savedAllocate = nullptr;
    IOFireWireLibIsochPortCallback savedRelease = nullptr;
    IOFireWireLibIsochPortCallback savedStart = nullptr;
    IOFireWireLibIsochPortCallback savedStop = nullptr;
    void* savedRefCon = nullptr;
    // Under the hand-over: stops waiting for the finalisation, and a tear-down that came meanwhile.
    int waitingStops = 0;
    bool detached = false;
};

void vlk_iso_read_handler(DCLCommand* callProc);
int vlk_iso_read_handler_ex(_VLKNode* camera, DCLCommand* first, bool checkMarkers, uint32_t count);
// Finds the slot of a receive command: 0 and its parts, else non-zero.
int vlk_iso_get_pck_elems(_VLKNode* camera, DCLCommand* receive, uint32_t** header, uint8_t** payload,
                          uint32_t** lastQuadlet, uint32_t** trailer);
void vlk_isoch_flush_timer_callback(CFRunLoopTimerRef timer, void* info);
void vlk_stop_isoch_flush_timer(_VLKNode* camera);
int vlk_create_isoch_flush_timer(_VLKNode* camera);
void vlk_destroy_isoch_flush_timer(_VLKNode* camera);
IOReturn vlk_iso_callback_get_supported(IOFireWireLibIsochPortRef port, IOFWSpeed* speed, UInt64* channels);
IOReturn vlk_iso_callback_allocate(IOFireWireLibIsochPortRef port, IOFWSpeed speed, UInt32 channel);
IOReturn vlk_iso_callback_release(IOFireWireLibIsochPortRef port);
IOReturn vlk_iso_callback_start(IOFireWireLibIsochPortRef port);
IOReturn vlk_iso_callback_stop(IOFireWireLibIsochPortRef port);
IOReturn vlk_iso_callback_finalize(void* refcon);
