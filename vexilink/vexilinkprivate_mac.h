// The macOS backend: node and card records over the IOKit FireWire user client, the event thread with its
// run loop, device discovery, bus-reset suspension and the host address ranges. Everything here runs on the
// event thread, or on an API thread that holds the hand-over, unless it says otherwise.
#pragma once

#include "platform/corefoundation/CoreFoundation.h"
#include "platform/iokit/IOFireWireLib.h"
#include "platform/iokit/IOKitLib.h"
#include "vexilink/PseudoAddressSpace.h"
#include "vexilink/vexilinkprivate.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

// When 1, host address ranges are switched off but never released, and library exit forces a bus reset
// instead. The stand-in has no kernel that could panic on a released range, and ranges kept for the whole
// process would keep every simulated bus alive, so this build releases them.
inline constexpr uint8_t kVlkSnowLeopardPanicWorkaroundDefault = 0;
extern uint8_t sSnowLeopardPanicWorkaround;

// The registry class of the host's own FireWire nodes.
constexpr const char* kLocalNodeClass = "IOFireWireLocalNode";
// One isochronous cycle: 125 microseconds.
constexpr double kIsoSecondsPerPacket = 0.000125;

// The OS data group of the library state (vexilink_data_t::os).
struct vlk_os_data_t {
    std::mutex osDataLock;
    CFRunLoopRef eventRunLoop = nullptr; // guarded by osDataLock
    CFRunLoopTimerRef runLoopTimer = nullptr;
    int tickCounter = 0;
    IONotificationPortRef notificationPort = nullptr;
    CFRunLoopSourceRef notificationSource = nullptr; // owned by the port
    io_iterator_t deviceIterator = IO_OBJECT_NULL;
    io_iterator_t localNodeIterator = IO_OBJECT_NULL;
    // The pipe's read end as a run-loop source; made and released by the event thread.
    CFSocketRef pipeSocket = nullptr;
    CFRunLoopSourceRef pipeSource = nullptr;
    // Bus-reset threads: per camera GUID the turns given out and the turns served, so that they run one
    // after another in the order of their messages; the threads alive, which library exit waits for.
    std::mutex resetLock;
    std::condition_variable resetCond;
    std::map<uint64_t, std::pair<uint64_t, uint64_t>> resetTurns; // guarded by resetLock
    int resetThreads = 0;                                         // guarded by resetLock
    uint64_t resetThreadsStarted = 0;                             // guarded by resetLock
};

// The OS data while the library is initialised, else null.
vlk_os_data_t* vlk_os();
// The event run loop (null before the event thread published it), read under the OS data lock.
CFRunLoopRef vlk_event_run_loop();

inline IOFireWireLibDeviceRef vlk_device_of(const _VLKNode* node) {
    return node ? static_cast<IOFireWireLibDeviceRef>(node->device) : nullptr;
}

// ---- Event thread ----
void vlk_run_loop_timer_callback(CFRunLoopTimerRef timer, void* info);
void vlk_run_loop_pipe_callback(CFSocketRef socket, CFSocketCallBackType type, CFDataRef address, const void* data,
                                void* info);
// Forces a reset of the bus through the first local node: 0 or the IOKit result of the first failure.
IOReturn vlk_bus_reset();

// ---- Node and card records ----
_VLKCard* vlk_card_init(uint64_t guid);
_VLKNode* vlk_node_init(_VLKCard* card, uint64_t guid, int validState, IOFireWireLibDeviceRef device, uint16_t nodeId);
// 0 and the device interface of a service (one reference for the caller); 1 no plug-in, 2 no interface.
// `who` names the caller in the trace lines.
int vlk_device_interface_of_service(io_service_t service, const char* who, IOFireWireLibDeviceRef* out);
void vlk_close_camera(_VLKNode* node);
int vlk_ioobject_get_info(io_service_t service, uint64_t* guid, uint16_t* nodeId, uint32_t* generation);
int vlk_node_find_card(_VLKNode* node, uint32_t generation, io_service_t service);
int vlk_search_service(list_t* nodes, const char* className);

// ---- Discovery and bus notifications ----
// Matching notifications publish cards (local nodes) and devices; general-interest notifications report their
// termination, suspension, resumption and topology changes. Handlers run on the event thread, except the first
// drain of the iterators, which runs on the thread of Vexil_Init while it holds the hand-over.

void vlk_notification_callback_publish_cards(void* refcon, io_iterator_t iterator);
void vlk_notification_callback_publish_nodes(void* refcon, io_iterator_t iterator);
// 0; 1 no plug-in; 2 no device interface; 3 no node record; 4 no card record; 5 no interest notification;
// 6 open failed; 7 callback dispatcher; 8 isochronous dispatcher; 9 bus-reset-done notification.
int vlk_publish_card(io_service_t service, uint64_t guid, uint16_t nodeId, uint32_t generation);
// 0; 1 no plug-in; 2 no device interface; 3 no node record; 5 no interest notification.
int vlk_publish_node(io_service_t service, uint64_t guid, uint16_t nodeId, uint32_t generation);
int vlk_publish_camera(io_service_t service, uint64_t guid, uint16_t nodeId, uint32_t generation);
void vlk_notification_callback_interest_card(void* card, io_service_t service, natural_t message, void* argument);
void vlk_notification_callback_interest_node(void* node, io_service_t service, natural_t message, void* argument);
void vlk_notification_callback_interest_camera(void* node, io_service_t service, natural_t message, void* argument);
void vlk_interest(natural_t message);
// 0; 1 card without local node; 2 registry information unreadable.
int vlk_update_card(io_service_t service, _VLKCard* card);
// 0; 1 registry information unreadable.
int vlk_update_node(io_service_t service, _VLKNode* node);
int vlk_update_camera(io_service_t service, _VLKNode* node);
// 0; 1 card without local node.
int vlk_terminate_card(_VLKCard* card);
int vlk_terminate_node(_VLKNode* node);
int vlk_terminate_camera(_VLKNode* node);
void vlk_bus_reset_done_handler(IOFireWireLibDeviceRef reference, FWClientCommandID command);

// ---- Bus-reset suspension ----
// A bus reset aborts the acquisition of a connected camera when it is suspended, and keeps frame transfers
// from being opened or started until it is resumed. The work needs the hand-over, which the event thread that
// receives the messages cannot take, so it runs on short detached threads; those of one camera run one after
// another, in the order of the messages.

// Starts `main` detached with `job`: 0; 1 thread attributes; 2 detached state; 3 thread not created.
int vexilink_iso_thread_create(void* (*main)(void*), void* job);
// The suspend and resume threads; `job` is made by vlk_start_bus_reset_thread. Each ends with a pointer to a
// static result: suspend 0, or 1 when it did nothing; resume 0, 1 no camera, 2 nothing was held, 3 held but no
// acquisition was interrupted.
void* vexilink_iso_sleep_thread_main(void* job);
void* vexilink_iso_wakeup_thread_main(void* job);
// Starts `main` for the camera with `guid` in the camera's next turn (event thread).
void vlk_start_bus_reset_thread(void* (*main)(void*), uint64_t guid);
// Waits until every bus-reset thread has ended (library exit, after the event thread was joined).
void vlk_wait_for_bus_reset_threads();
