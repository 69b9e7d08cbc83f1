// Internals shared by the library's core and backends: the camera wire records and their byte-order codec
// (vexilink_wire.h), tracing and the log callback, and the library state pointer.
#pragma once

#include "vexilink/VexilinkProtocol.h"
#include "vexilink/list.h"
#include "vexilink/vexilink.h"
#include "vexilink/vexilink_wire.h"

#include <pthread.h>

#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

// ---- Library state ----

// The library state record, defined by the core; null while the library is not initialised.
struct vexilink_data_t;
extern std::atomic<vexilink_data_t*> vexilink_g_data;

inline bool vlk_is_initialised() {
    return vexilink_g_data.load(std::memory_order_acquire) != nullptr;
}

// ---- Tracing and the log callback ----

// Trace lines go to standard error in debug builds only.
#if defined(NDEBUG)
inline constexpr bool kVlkTraceToStderr = false;
#else
inline constexpr bool kVlkTraceToStderr = true;
#endif

// Writes "Vexilink(%16p): " with the calling thread's id into buf (NUL-terminated, truncated to size);
// returns the length the full prefix has.
int vlk_trace_prefix(char* buf, size_t size);

// One trace line (a newline is added when the text has none).
void vlk_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Passes "name()"-style text to the installed log callback when category is in the installed mask and the
// installed level is at least level. Runs the callback on the calling thread, with no library lock held by
// this module.
void vlk_log(uint32_t category, uint32_t level, const char* text);

// Installs (or with a null callback removes) the log callback.
void vlk_log_install(Vexil_ERROR_CALLBACK callback, int32_t categoryMask, int32_t level, void* user);
void vlk_log_reset();

// Trace and log the entry of a traced function: vlk_log(category, level, "name()").
#define VLK_TRACE_FN(category, level, name)                                                                            \
    do {                                                                                                               \
        if (kVlkTraceToStderr)                                                                                         \
            vlk_trace("%s", name);                                                                                     \
        vlk_log((category), (level), name);                                                                            \
    } while (0)

// =====================================================================================================
// ---- The core: library state, node and camera records, pending requests ----
// =====================================================================================================

struct vlk_range_t; // a host address range; the platform layer's record
struct vlk_iso_t;   // the isochronous reception of an open transfer; the platform layer's record
struct _VLKNode;

// One frame type of the open transfer (index 0..39).
struct vlk_frame_slot_t {
    uint32_t repetitions = 0;     // per sequence cycle, from the open answer
    uint32_t packetsPerFrame = 0; // from the open answer
    uint32_t repCounter = 0;      // frame assembly
    uint32_t packetCounter = 0;   // frame assembly
};

// One caller buffer of the running acquisition.
struct vlk_buffer_entry_t {
    uint8_t* address = nullptr;
    uint32_t length = 0;
    uint32_t frameStatus = 0;
    int completed = 0;
    int delivered = 0;
    // The caller holds the buffer (Vexil_HoldBuffer): a frame that begins in it is skipped, neither written nor
    // reported. Both under the hand-over.
    int held = 0;
    int skipped = 0;
};

// One frame in flight, pairing its packets with its frame status.
struct vlk_receive_status_t {
    int packetsSeen = 0;
    int buffer = -1; // index into the buffer list
    uint32_t remaining = 0;
    int statusSeen = 0;
    uint32_t index = 0;
    uint32_t repetition = 0;
    uint32_t status = 0;
    int notify = 0;
    int timedOut = 0;
    uint64_t serial = 0; // names the record for its removal
    uint64_t frame = 0;  // the frame's number in the acquisition (from 0)
};
struct vlk_receive_status_list_t; // the records of one camera, oldest first

// A 1394 interface of this host.
struct _VLKCard {
    uint64_t guid = 0;
    int state = 1;                 // 1 while usable
    _VLKNode* localNode = nullptr; // the node record of the local node itself
    void* os = nullptr;            // the platform layer's data
};

// The frame-transfer lock. Every party only tries it; a bus reset's suspension takes it on one thread and
// the resumption gives it back on another, which a mutex does not allow.
class vlk_transfer_gate {
public:
    bool try_lock() {
        bool expected = false;
        return held_.compare_exchange_strong(expected, true, std::memory_order_acquire);
    }
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

// One bus device (a node record, made by the platform layer) or one connected camera (a copy of its node
// record, in the connected camera list). Fields are changed only under the hand-over or on the event thread.
struct _VLKNode {
    _VLKCard* card = nullptr;
    void* device = nullptr; // the platform's handle for asynchronous transfers
    uint16_t nodeId = 0xFFFF;
    uint32_t generation = 0;
    uint64_t guid = 0;
    int valid = 2; // 2 published, 1 on the bus and usable, 0 gone
    int opened = 0;
    uint32_t interestNotification = 0; // the platform's notification handle of the node's service
    Vexil_DEV_CALLBACK deviceCallback = nullptr;
    void* deviceUser = nullptr;
    vlk_range_t* ranges[6] = {}; // host address ranges by type 1..5
    bool fullyConnected = false; // all five ranges mapped (Vexil_ConnectCamera)
    int channel = -1;
    uint32_t speed = 0x80000000u;
    uint32_t packetSize = 0;
    int acquisition_active = 0;
    uint32_t frameTimeoutMs = 2000;
    pthread_mutex_t acquisitionLock;
    vlk_transfer_gate frameTransferLock; // held by a bus reset's suspension; only tried here
    int interrupted = 0;                 // 1 while a suspension holds the gate over an aborted acquisition

    // The open transfer and the running acquisition: changed under the hand-over or on the event thread.
    vlk_frame_slot_t slots[VLK_SEQUENCE_MAX];
    int sequence[VLK_SEQUENCE_MAX]; // slot indices in delivery order, -1 after the last
    int endless = 0;
    Vexil_FRAME_CALLBACK frameCallback = nullptr;
    void* frameUser = nullptr;
    uint64_t frameRun = 0; // the running acquisition's run number; its frame callbacks carry it
    vlk_buffer_entry_t* frameBuffers = nullptr; // bufferCount entries while an acquisition runs
    uint32_t bufferCount = 0;
    int currentBuffer = -1;
    int firstBuffer = -1;
    uint32_t assemblyPos = 0;
    int transferError = 0;
    uint64_t packetTotal = 0;
    uint32_t ticksWithoutPackets = 0;
    int packetsPending = 0;
    // The status side of the frame assembly.
    int statusBuffer = -1;
    uint32_t statusPos = 0;
    uint32_t statusIndex = 0;
    uint32_t statusRep = 0;
    vlk_receive_status_list_t* receiveStatus = nullptr;
    // Frames are numbered from 0 at the start; frame f goes to buffer f mod bufferCount. A frame status is a
    // frame boundary: only the packets between two boundaries make a frame.
    uint32_t cycleFrames = 0;      // frames of one sequence cycle
    uint64_t plannedFrames = 0;    // frames of a finite acquisition, 0 when endless
    uint64_t asmFrame = 0;         // the frame the packets go to
    int asmOpen = 0;               // 1 once a packet of asmFrame arrived
    uint64_t statusFrame = 0;      // the frame the next frame status ends
    uint64_t boundaryFrame = 0;    // the first frame after the last boundary
    uint64_t boundaryPackets = 0;  // packets since the last boundary
    // A status that came before its frame's last packets: the next packets begin the next frame and are also
    // kept as the early frame's missing ones, until the next boundary tells which they were.
    int earlyStatus = 0;
    uint64_t earlyFrame = 0;
    uint32_t earlyAt = 0;         // packets of the early frame in its buffer
    uint32_t earlyNeed = 0;       // packets it missed at its status
    uint32_t earlyQuietTicks = 0; // ticks since the last packet while earlyStatus is set
    void* os = nullptr; // the platform layer's data

    // The isochronous reception of the open transfer (a connected camera's own; never copied).
    vlk_iso_t* iso = nullptr;
};

// A zero-filled node record with the core's defaults and its own locks, or null; freed by vlk_node_free.
_VLKNode* vlk_node_alloc();
void vlk_node_free(_VLKNode* node);

// ---- Pending requests ----

enum class vlk_request_kind { Command, LargeCommand, SendCommand, DataTransfer, FrameRequest };

inline constexpr int32_t kVlkPending = -3;

// The common header of every pending request.
struct vlk_pending_t {
    explicit vlk_pending_t(vlk_request_kind k) : kind(k) { lnode_init(&link, this); }
    virtual ~vlk_pending_t() = default;
    const vlk_request_kind kind;
    std::mutex lock;
    std::condition_variable cond;
    int32_t status = kVlkPending; // guarded by lock
    uint64_t deadlineMs = 0;      // on the monotonic clock
    uint64_t guid = 0;
    lnode_t link; // the node in its pending list, carrying this record
};

// The internal large command record: 2044 command bytes, then the answer pointer, timeout and flags,
// packed to 4-byte alignment.
#pragma pack(push, 4)
struct Vexil_LARGE_REQUEST {
    uint8_t command[VLK_LARGE_COMMAND_BYTES]; // code, sub-code, data length (16 bits), data
    uint8_t* answer;                          // 128 bytes or null
    uint32_t timeout;
    uint32_t flags;
};
#pragma pack(pop)
static_assert(offsetof(Vexil_LARGE_REQUEST, answer) == VLK_LARGE_COMMAND_BYTES);

struct vlk_command_pending_t : vlk_pending_t {
    vlk_command_pending_t() : vlk_pending_t(vlk_request_kind::Command) {}
    uint16_t unique_13 = 0;
    Vexil_REQUEST* request = nullptr;
    vlk_command_t block{}; // as sent (record order)
};

struct vlk_large_command_pending_t : vlk_pending_t {
    vlk_large_command_pending_t() : vlk_pending_t(vlk_request_kind::LargeCommand) {}
    uint16_t unique_13 = 0;
    Vexil_LARGE_REQUEST* request = nullptr;
    vlk_large_command_t block{};
};

struct vlk_send_command_pending_t : vlk_pending_t {
    vlk_send_command_pending_t() : vlk_pending_t(vlk_request_kind::SendCommand) {}
    Vexil_REQUEST* request = nullptr;
    Vexil_RESP_CALLBACK callback = nullptr;
    uint16_t unique_13 = 0;
    void* user = nullptr;
};

struct vlk_transfer_pending_t : vlk_pending_t {
    vlk_transfer_pending_t() : vlk_pending_t(vlk_request_kind::DataTransfer) {}
    bool write = false;  // host to camera
    uint32_t length = 0; // the caller's
    uint32_t paddedLength = 0;
    uint32_t dataId = 0;
    uint32_t setNumber = 0;
    vlk_range_t* dataRange = nullptr;  // tag 256 (write) or 258 (read)
    vlk_range_t* readyRange = nullptr; // tag 257 (write only)
    uint64_t dataRangeAddress = 0;
    uint64_t readyRangeAddress = 0;
    uint8_t* buffer = nullptr;            // the caller's
    std::unique_ptr<uint8_t[]> converted; // host to camera: the data in wire order
};

struct vlk_frame_request_pending_t : vlk_pending_t {
    vlk_frame_request_pending_t() : vlk_pending_t(vlk_request_kind::FrameRequest) {}
    uint8_t answer[VLK_FRAME_PARAM_SIZE] = {};
    size_t received = 0;
};

// A pending list and its lock.
struct vlk_pending_list_t {
    std::mutex lock;
    list_t* list = nullptr;
};

// ---- Callback queue entries (vexilink_callback_thread) ----
struct vlk_callback_entry_t;

// ---- The library state record ----

struct vexilink_data_t {
    std::atomic<int> quit{0};
    int pipeRead = -1;
    int pipeWrite = -1;
    pthread_t eventThread{};
    bool eventThreadStarted = false;

    std::mutex activationLock;
    int activations = 0; // guarded by activationLock

    // The hand-over of the bus (LOCK_MAIN_LOOP_MUTEX / UNLOCK_MAIN_LOOP_MUTEX).
    std::mutex runLoopLock;
    std::mutex mainLoopLock;

    // Guarded by the hand-over (or changed on the event thread).
    list_t* cards = nullptr;
    list_t* nodes = nullptr;
    int validNodes = 0;
    list_t* cameras = nullptr; // connected camera records
    uint64_t found[Vexil_FOUND_MAX] = {};
    uint32_t foundCount = 0;
    std::atomic<int> nodeDeletion{0};

    Vexil_GEN_CALLBACK generalCallback = nullptr;
    void* generalUser = nullptr;

    std::mutex idLock;
    uint32_t idCounter = 0; // guarded by idLock

    vlk_pending_list_t commands;
    vlk_pending_list_t largeCommands;
    vlk_pending_list_t sendCommands;
    vlk_pending_list_t dataTransfers;
    vlk_pending_list_t frameRequests;

    pthread_t callbackThread{};
    bool callbackThreadStarted = false;
    list_t* callbacks = nullptr; // guarded by queueLock
    std::mutex queueLock;
    std::condition_variable queueCond;
    // Acquisition runs per camera GUID, guarded by queueLock: the last run started, and the first run whose
    // frame callbacks are still called (an abort moves it past every run started before it).
    std::map<uint64_t, uint64_t> lastFrameRun;
    std::map<uint64_t, uint64_t> firstLiveFrameRun;
    // The frame callback being called on the callback thread (guid 0: none), guarded by queueLock.
    uint64_t callingGuid = 0;
    uint64_t callingRun = 0;
    std::condition_variable callingDone;

    void* os = nullptr; // the platform layer's data (OS data group)
    bool pendingListsMade = false;
};

// The state while initialised (callers check first).
inline vexilink_data_t* vlk_data() {
    return vexilink_g_data.load(std::memory_order_acquire);
}

// ---- The hand-over ----
void LOCK_MAIN_LOOP_MUTEX(vexilink_data_t* d);
void UNLOCK_MAIN_LOOP_MUTEX(vexilink_data_t* d);

// ---- The core's operations ----

uint64_t vlk_now_ms(); // monotonic milliseconds of the platform's clock

_VLKNode* vlk_get_node(uint64_t guid);
_VLKNode* vlk_get_connected_camera(uint64_t guid, bool requireValid);
bool vlk_is_a_camera(const _VLKNode* node);
_VLKNode* vlk_dup_node(const _VLKNode* node);

// Ownership registers. vlk_is_valid_flag_set: 1 set, 0 not set, negative when the read failed.
int vlk_is_valid_flag_set(_VLKNode* camera);
int vlk_set_valid_flag(_VLKNode* camera, bool valid);
// The owner GUID register; false when it cannot be read.
bool vlk_read_connected_guid(_VLKNode* camera, uint64_t* guid);
int vlk_set_own_guid(_VLKNode* camera);
bool vlk_is_local_guid(uint64_t guid);

// Sets up host address range type 1..5 and announces it: 0; -1 no camera; -2 bad type; 13 failure.
int vlk_map_address_range(_VLKNode* camera, uint32_t type);

uint16_t vlk_get_next_unique_13();
void vlk_init_event_helper(vlk_pending_t* record, uint32_t timeoutMs, uint64_t guid);
int32_t vlk_wait_with_helper(vlk_pending_t* record);
void vlk_cancel_helper(vlk_pending_t* record, int32_t status);

// End the requests of one camera: status -2 (send commands: deleted without a callback).
void vlk_operate_commands_destroy(uint64_t guid);
void vlk_operate_large_commands_destroy(uint64_t guid);
void vlk_send_commands_destroy(uint64_t guid);
void vlk_transfer_datas_destroy(uint64_t guid);
void vlk_frame_param_requests_destroy(uint64_t guid);

// Appends/unlinks a record to/from its pending list under the list's lock.
void vlk_pending_append(vlk_pending_list_t& list, vlk_pending_t* record);
void vlk_pending_unlink(vlk_pending_list_t& list, vlk_pending_t* record);
// Frees every record still in a list (library exit).
void vlk_pending_free_all(vlk_pending_list_t& list);

// The deadline scan (every 10 ms on the event thread).
void vlk_check_pending_actions_for_timeout();

void vlk_increase_activations();
void vlk_decrease_activations();
// Marks an API call active for its scope.
struct vlk_activation_scope {
    vlk_activation_scope() { vlk_increase_activations(); }
    ~vlk_activation_scope() { vlk_decrease_activations(); }
    vlk_activation_scope(const vlk_activation_scope&) = delete;
    vlk_activation_scope& operator=(const vlk_activation_scope&) = delete;
};
// Deletes every node record whose valid state is 0 (the tick, with no API call active).
void vlk_delete_invalid_nodes();

// Holds the hand-over for a scope.
class vlk_main_loop_guard {
public:
    explicit vlk_main_loop_guard(vexilink_data_t* d) : d_(d) { LOCK_MAIN_LOOP_MUTEX(d_); }
    ~vlk_main_loop_guard() { release(); }
    void release() {
        if (held_)
            UNLOCK_MAIN_LOOP_MUTEX(d_);
        held_ = false;
    }
    void acquire() {
        if (!held_)
            LOCK_MAIN_LOOP_MUTEX(d_);
        held_ = true;
    }
    // A callee gave the hand-over back itself.
    void givenBack() { held_ = false; }
    vlk_main_loop_guard(const vlk_main_loop_guard&) = delete;
    vlk_main_loop_guard& operator=(const vlk_main_loop_guard&) = delete;

private:
    vexilink_data_t* d_;
    bool held_ = true;
};

// ---- Commands and data transfers ----
Vexil_RES Vexil_OperateLargeCommand(uint64_t guid, Vexil_LARGE_REQUEST* request);
Vexil_RES ThirdWayFPGAload(uint64_t guid, uint32_t length, const uint8_t* data);
Vexil_RES vlk_transfer_data(uint64_t guid, uint32_t length, uint8_t* buffer, uint32_t dataId, uint32_t setNumber,
                            const uint8_t* userBytes, int32_t timeout, bool write);
// Result of a ready message's success code.
Vexil_RES vlk_map_success_code(uint32_t successCode);

// ---- Handlers of camera writes into host ranges (event thread, run-loop lock held) ----
void vlk_handle_arm_response_type_a(_VLKNode* camera, size_t length, const uint8_t* bytes);
void vlk_handle_arm_response_type_b(_VLKNode* camera, size_t length, const uint8_t* bytes);
void vlk_handle_arm_transfer_data_ready(_VLKNode* camera, uint64_t address, size_t length, const uint8_t* bytes);
void vlk_handle_arm_read_data(_VLKNode* camera, uint64_t address, size_t length, const uint8_t* bytes);
// A camera message in the "message" range: queued for the device callback.
void vlk_handle_arm_message(_VLKNode* camera, uint64_t offset, size_t length, const uint8_t* bytes);
void vlk_handle_arm_frame_param(_VLKNode* camera, size_t length, const uint8_t* bytes);
void vlk_handle_arm_frame_status(_VLKNode* camera, size_t length, const uint8_t* bytes);
// One isochronous packet's payload (the packet size of the open transfer).
void vlk_handle_iso_buffer(_VLKNode* camera, const uint8_t* payload, size_t length);

// ---- Frame transfer and frame assembly ----
// Stops and forgets a running acquisition (hand-over held).
void vlk_camera_cleanup_acquisition(_VLKNode* camera);
// The camera's acquisition lock (taken before the hand-over, never under it); lives for the process.
std::mutex& vlk_frame_request_lock(uint64_t guid);
// Sets up the buffers, sequence and receive-status list of an acquisition (hand-over held): 0, 4 or 2.
int vlk_acquisition_setup(_VLKNode* camera, const Vexil_ACQPARA* parameters);
// The frame timeout step of the 10 ms tick for every connected camera (event thread).
void vlk_check_frame_timeouts();

int vlk_receivestatuslist_create(_VLKNode* camera);
int vlk_receivestatuslist_destroy(_VLKNode* camera);
int vlk_receivestatuslist_framestatus_add(_VLKNode* camera, uint32_t index, uint32_t repetition, uint32_t status,
                                          int notify, vlk_receive_status_t* out);
int vlk_receivestatuslist_packetstatus_add(_VLKNode* camera, int buffer, uint32_t remaining, uint32_t index,
                                           uint32_t repetition, vlk_receive_status_t* out);
int vlk_receivestatuslist_packetstatus_set(_VLKNode* camera, uint32_t remaining, vlk_receive_status_t* out);
// 1 when the newest record still waits for packets.
int vlk_receivestatuslist_ispacketspending(_VLKNode* camera);
int vlk_receivestatuslist_currentframestatus(_VLKNode* camera, uint32_t* index, uint32_t* repetition);
int vlk_receivestatuslist_receivestatus_timeout(_VLKNode* camera);
int vlk_receivestatuslist_receivestatus_destroy(_VLKNode* camera);
// Unlinks the record with this serial (the one a stream completed).
int vlk_receivestatuslist_remove(_VLKNode* camera, uint64_t serial);
// The buffer of the oldest frame not yet ended, else of the next frame; -1 without an acquisition.
int vlk_frame_in_flight_buffer(const _VLKNode* camera);

// =====================================================================================================
// ---- What the core requires of the platform layer ----
// =====================================================================================================

// Mode bits of vlk_arm_register.
inline constexpr uint32_t kVlkArmRead = 1;  // the camera reads (backed by the buffer)
inline constexpr uint32_t kVlkArmWrite = 2; // the camera writes

int vlk_init_os_data();
void vlk_cleanup_os_data();
void vlk_install_reset_handlers();
void vlk_event_thread_main();
int vlk_write_node(_VLKNode* node, uint64_t address, uint32_t size, const void* data);
int vlk_read_node(_VLKNode* node, uint64_t address, uint32_t size, void* buffer);
int vlk_prepare_camera(_VLKNode* node);
void vlk_delete_node(_VLKNode* node);
void vlk_delete_card(_VLKCard* card);
vlk_range_t* vlk_arm_register(_VLKNode* node, uint32_t size, uint32_t tag, uint32_t mode, void* buffer);
uint64_t vlk_extract_address(vlk_range_t* range);
void vlk_arm_unregister(_VLKNode* node, vlk_range_t* range);
void vlk_arm_unregister_all(_VLKNode* node);
// Isochronous reception of the camera's open channel; each 0 or a code.
// The set-up is called with the hand-over held and gives it back itself.
int vlk_iso_recv_init(_VLKNode* camera, uint32_t receivesPerCallback, uint32_t callbacksPerFrame);
int vlk_iso_recv_start(_VLKNode* camera);
int vlk_iso_stop(_VLKNode* camera);
// Delivers the packets the reception already holds.
int vlk_iso_recv_flush(_VLKNode* camera);
// Delivers every packet the reception holds, also beyond the current frame (a frame boundary came): 0, or 1 no
// reception, 3 no receive command, 4 nothing held.
int vlk_iso_recv_flush_held(_VLKNode* camera);
int vlk_iso_shutdown(_VLKNode* camera);
// Packets of the current frame the current receive block will not bring (0 none); arming the flush timer.
uint32_t vlk_get_isoch_flush_timer(_VLKNode* camera);
int vlk_start_isoch_flush_timer(_VLKNode* camera, uint32_t packets);
