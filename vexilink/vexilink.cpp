// The exported functions that need neither the event thread nor a connected camera.
#include "vexilink/vexilink.h"

#include "vexilink/camera_table.h"
#include "vexilink/vexilinkprivate.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kVersionMajor = 1;
constexpr int32_t kVersionMinor = 8;

// Month 1..12 of a __DATE__ text ("Mmm dd yyyy"); 0 if unknown.
int32_t monthOf(const char* date) {
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    for (int32_t m = 0; m < 12; ++m) {
        if (std::strncmp(date, kMonths + 3 * m, 3) == 0)
            return m + 1;
    }
    return 0;
}

template <class Record, class Entry> Record* allocRecord(size_t headerBytes, uint32_t n) {
    // A record of n = 0 entries still has room for one.
    const size_t entries = n == 0 ? 1 : n;
    return static_cast<Record*>(std::malloc(headerBytes + entries * sizeof(Entry)));
}

} // namespace

// Fills the library version: 1.8, the build date, and "Built using gcc <version>, <date>, <time>".
// 0; 2 not initialised; 5 for a type other than 0 or a null record.
extern "C" VEXIL_API Vexil_RES Vexil_GetVersion(int32_t type, Vexil_VERSION* version) {
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_GetVersion()");
    if (!vlk_is_initialised())
        return Vexil_RES_NOT_INITIALIZED;
    if (type != 0 || !version)
        return Vexil_RES_INVALID_PARAMETER;
    static const char kDate[] = __DATE__; // "Mmm dd yyyy", day padded with a space
    version->major = kVersionMajor;
    version->minor = kVersionMinor;
    version->year = static_cast<int32_t>(std::strtol(kDate + 7, nullptr, 10));
    version->month = monthOf(kDate);
    version->day = static_cast<int32_t>(std::strtol(kDate + 4, nullptr, 10));
    std::snprintf(version->text, sizeof version->text, "Built using gcc %s, %s, %s", __VERSION__, __DATE__, __TIME__);
    return Vexil_RES_SUCCESS;
}

// 0 when the camera type table knows the GUID's vendor and model, else 1. Needs no initialisation.
extern "C" VEXIL_API Vexil_RES Vexil_CanHandle(uint64_t guid) {
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_CanHandle()");
    return vlk_is_supported_camera(guid) ? 0 : 1;
}

// Uninitialised memory for a record of n entries (n = 0 counts as 1), or null. Release with Vexil_Free.
extern "C" VEXIL_API Vexil_FRAME_FEATURES* Vexil_Alloc_FRAME_FEATURES(uint32_t n) {
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_Alloc_FRAME_FEATURES()");
    return allocRecord<Vexil_FRAME_FEATURES, Vexil_FEATURE>(offsetof(Vexil_FRAME_FEATURES, entry), n);
}

extern "C" VEXIL_API Vexil_FRAME_SEQUENCE* Vexil_Alloc_FRAME_SEQUENCE(uint32_t n) {
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_Alloc_FRAME_SEQUENCE()");
    return allocRecord<Vexil_FRAME_SEQUENCE, Vexil_SEQUENCE_ENTRY>(offsetof(Vexil_FRAME_SEQUENCE, entry), n);
}

extern "C" VEXIL_API Vexil_ACQPARA* Vexil_Alloc_ACQPARA(uint32_t n) {
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_Alloc_ACQPARA()");
    return allocRecord<Vexil_ACQPARA, uint32_t>(offsetof(Vexil_ACQPARA, sequence), n);
}

// Frees a record of the three allocators; null is accepted.
extern "C" VEXIL_API void Vexil_Free(void* record) {
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_Free()");
    std::free(record);
}

// Page-locks the buffer's memory. 0; 1 for a null buffer or address or when the lock fails.
extern "C" VEXIL_API Vexil_RES Vexil_LockBuffer(Vexil_BUFFER* buffer) {
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_LockBuffer()");
    if (!buffer || !buffer->address)
        return 1;
    return mlock(buffer->address, buffer->length) == 0 ? 0 : 1;
}

// Unlocks it. 0; 1 for a null buffer or address.
extern "C" VEXIL_API Vexil_RES Vexil_UnlockBuffer(Vexil_BUFFER* buffer) {
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_UnlockBuffer()");
    if (!buffer || !buffer->address)
        return 1;
    munlock(buffer->address, buffer->length);
    return 0;
}

// Installs the log callback (a null callback removes it): traced functions then pass their "name()" when
// the category is in categoryMask and level is at least the message's level. 0; 2 not initialised.
extern "C" VEXIL_API Vexil_RES Vexil_SetErrorCallback(Vexil_ERROR_CALLBACK callback, int32_t categoryMask,
                                                      int32_t level, void* user) {
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_SetErrorCallback()");
    if (!vlk_is_initialised())
        return Vexil_RES_NOT_INITIALIZED;
    vlk_log_install(callback, categoryMask, level, user);
    return Vexil_RES_SUCCESS;
}

// =====================================================================================================
// ---- Library state, connections ----
// =====================================================================================================

#include "vexilink/vexilink_callback_thread.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// Serialises Vexil_Init and Vexil_Exit against each other.
std::mutex& lifecycleLock() {
    static std::mutex m;
    return m;
}

void* eventThreadTrampoline(void*) {
    vlk_event_thread_main();
    return nullptr;
}

bool createLists(vexilink_data_t* d) {
    list_t** lists[] = {&d->cards,
                        &d->nodes,
                        &d->cameras,
                        &d->commands.list,
                        &d->largeCommands.list,
                        &d->sendCommands.list,
                        &d->frameRequests.list,
                        &d->dataTransfers.list,
                        &d->callbacks};
    for (list_t** l : lists) {
        *l = list_create(LISTCOUNT_T_MAX);
        if (!*l)
            return false;
    }
    return true;
}

void destroyLists(vexilink_data_t* d) {
    list_t** lists[] = {&d->cards,
                        &d->nodes,
                        &d->cameras,
                        &d->commands.list,
                        &d->largeCommands.list,
                        &d->sendCommands.list,
                        &d->frameRequests.list,
                        &d->dataTransfers.list,
                        &d->callbacks};
    for (list_t** l : lists) {
        if (*l)
            list_destroy(*l);
        *l = nullptr;
    }
}

void closePipe(vexilink_data_t* d) {
    if (d->pipeRead >= 0)
        close(d->pipeRead);
    if (d->pipeWrite >= 0)
        close(d->pipeWrite);
    d->pipeRead = d->pipeWrite = -1;
}

// Frees a state record whose threads are not running.
void freeState(vexilink_data_t* d) {
    if (d->pendingListsMade) {
        for (vlk_pending_list_t* l :
             {&d->commands, &d->largeCommands, &d->sendCommands, &d->frameRequests, &d->dataTransfers}) {
            if (l->list)
                vlk_pending_free_all(*l);
        }
        if (d->callbacks)
            vlk_callbacks_free_all(d);
    }
    destroyLists(d);
    closePipe(d);
    delete d;
}

} // namespace

// Starts the library: state, lists, locks, the event thread and the callback thread. Already running: 0 and the
// callback registered first stays. 2 when the pipe or a thread cannot be created; 4 out of memory; the
// platform layer's code when its set-up fails.
extern "C" VEXIL_API Vexil_RES Vexil_Init(Vexil_GEN_CALLBACK callback, void* user) {
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_Init()");
    std::lock_guard<std::mutex> lifecycle(lifecycleLock());
    if (vlk_data())
        return Vexil_RES_SUCCESS;
    vlk_trace("Vexil_Init() pid=%d", static_cast<int>(getpid()));
    auto* d = new (std::nothrow) vexilink_data_t;
    if (!d)
        return Vexil_RES_NO_MEMORY;
    if (!createLists(d)) {
        freeState(d);
        return Vexil_RES_NO_MEMORY;
    }
    d->pendingListsMade = true;
    vexilink_g_data.store(d, std::memory_order_release);
    vlk_log_reset();

    const int os = vlk_init_os_data();
    if (os != 0) {
        vexilink_g_data.store(nullptr, std::memory_order_release);
        freeState(d);
        return os;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        vlk_cleanup_os_data();
        vexilink_g_data.store(nullptr, std::memory_order_release);
        freeState(d);
        return Vexil_RES_NOT_INITIALIZED;
    }
    d->pipeRead = fds[0];
    d->pipeWrite = fds[1];

    LOCK_MAIN_LOOP_MUTEX(d);
    bool started = pthread_create(&d->eventThread, nullptr, eventThreadTrampoline, nullptr) == 0;
    if (started) {
        d->eventThreadStarted = true;
        sched_param param{};
        param.sched_priority = 59;
        const int r = pthread_setschedparam(d->eventThread, SCHED_FIFO, &param);
        if (r != 0)
            vlk_trace("Vexil_Init() real-time scheduling of the event thread refused (%d)", r);
        started = pthread_create(&d->callbackThread, nullptr, vlk_callback_thread_main, d) == 0;
        if (!started) {
            d->quit.store(1, std::memory_order_release);
            UNLOCK_MAIN_LOOP_MUTEX(d);
            pthread_join(d->eventThread, nullptr);
            vlk_cleanup_os_data();
            vexilink_g_data.store(nullptr, std::memory_order_release);
            freeState(d);
            return Vexil_RES_NOT_INITIALIZED;
        }
        d->callbackThreadStarted = true;
    } else {
        UNLOCK_MAIN_LOOP_MUTEX(d);
        vlk_cleanup_os_data();
        vexilink_g_data.store(nullptr, std::memory_order_release);
        freeState(d);
        return Vexil_RES_NOT_INITIALIZED;
    }

    d->generalCallback = callback;
    d->generalUser = user;
    vlk_install_reset_handlers();
    UNLOCK_MAIN_LOOP_MUTEX(d);
    vlk_trace("Vexil_Init() done");
    return Vexil_RES_SUCCESS;
}

// Disconnects every connected camera, stops and joins both threads and frees all state; queued callbacks are
// dropped without being called. Always 0. Must not be called from a callback.
extern "C" VEXIL_API Vexil_RES Vexil_Exit(void) {
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_Exit()");
    std::lock_guard<std::mutex> lifecycle(lifecycleLock());
    vexilink_data_t* d = vlk_data();
    if (!d)
        return Vexil_RES_SUCCESS;
    vlk_increase_activations();
    for (;;) {
        uint64_t guid = 0;
        {
            vlk_main_loop_guard handOver(d);
            if (list_isempty(d->cameras))
                break;
            guid = static_cast<_VLKNode*>(lnode_get(list_first(d->cameras)))->guid;
        }
        Vexil_DisconnectCamera(guid);
    }
    vlk_decrease_activations();
    {
        std::lock_guard<std::mutex> guard(d->queueLock);
        d->quit.store(1, std::memory_order_release);
        d->queueCond.notify_all();
    }
    if (d->eventThreadStarted)
        pthread_join(d->eventThread, nullptr);
    if (d->callbackThreadStarted)
        pthread_join(d->callbackThread, nullptr);
    vlk_cleanup_os_data();
    while (!list_isempty(d->nodes)) {
        lnode_t* n = list_delete(d->nodes, list_first(d->nodes));
        vlk_delete_node(static_cast<_VLKNode*>(lnode_get(n)));
        lnode_destroy(n);
    }
    while (!list_isempty(d->cards)) {
        lnode_t* n = list_delete(d->cards, list_first(d->cards));
        vlk_delete_card(static_cast<_VLKCard*>(lnode_get(n)));
        lnode_destroy(n);
    }
    vexilink_g_data.store(nullptr, std::memory_order_release);
    freeState(d);
    return Vexil_RES_SUCCESS;
}

// Rebuilds the found list from the bus nodes and returns the found GUIDs g with (g & mask) == (guids[0] & mask),
// in node order, up to *count of them; *count becomes the number returned. 0; 2; 5 null or zero count or null
// array.
extern "C" VEXIL_API Vexil_RES Vexil_FindCameras(uint64_t mask, uint32_t* count, uint64_t* guids) {
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_FindCameras()");
    vexilink_data_t* d = vlk_data();
    if (!d)
        return Vexil_RES_NOT_INITIALIZED;
    if (!count || *count == 0 || !guids)
        return Vexil_RES_INVALID_PARAMETER;
    vlk_activation_scope active;
    vlk_main_loop_guard handOver(d);
    std::vector<vlk_search_node_t> nodes;
    nodes.reserve(static_cast<size_t>(list_count(d->nodes)));
    for (lnode_t* n = list_first(d->nodes); n; n = list_next(d->nodes, n)) {
        const auto* node = static_cast<const _VLKNode*>(lnode_get(n));
        nodes.push_back({node->guid, node->valid});
    }
    d->foundCount = static_cast<uint32_t>(vlk_search_cameras(nodes.data(), nodes.size(), d->found));
    std::fill(d->found + d->foundCount, d->found + Vexil_FOUND_MAX, 0);
    vlk_trace("vlk_search_cameras() found %lu supported cameras", static_cast<unsigned long>(d->foundCount));
    const uint64_t filter = guids[0] & mask;
    uint32_t out = 0;
    for (uint32_t i = 0; i < d->foundCount && out < *count; ++i) {
        if ((d->found[i] & mask) == filter)
            guids[out++] = d->found[i];
    }
    *count = out;
    return Vexil_RES_SUCCESS;
}

// Claims the camera for this host and maps "response a" only. 0; 2; 4; 5 no bus node with this GUID or not in
// the found list; 12 still connected; 13 owned by another host, or claiming or mapping failed.
extern "C" VEXIL_API Vexil_RES Vexil_ConnectLoader(uint64_t guid) {
    VLK_TRACE_FN(Vexil_LOG_CONNECTION, Vexil_LOG_LEVEL_EXPORTED, "Vexil_ConnectLoader()");
    vexilink_data_t* d = vlk_data();
    if (!d)
        return Vexil_RES_NOT_INITIALIZED;
    vlk_activation_scope active;
    vlk_main_loop_guard handOver(d);
    _VLKNode* node = vlk_get_node(guid);
    if (!node) {
        vlk_trace("ConnectLoader() no firewire node with guid=0x%llx was found!",
                  static_cast<unsigned long long>(guid));
        return Vexil_RES_INVALID_PARAMETER;
    }
    if (!vlk_is_a_camera(node)) {
        vlk_trace("ConnectLoader() no valid camera with guid=0x%llx was found!", static_cast<unsigned long long>(guid));
        return Vexil_RES_INVALID_PARAMETER;
    }
    if (_VLKNode* old = vlk_get_connected_camera(guid, false)) {
        if (old->valid == 1) {
            vlk_trace("ConnectLoader() camera still in connected-list!");
            return Vexil_RES_STILL_CONNECTED;
        }
        // A leftover of a vanished connection.
        handOver.release();
        Vexil_DisconnectCamera(guid);
        handOver.acquire();
        node = vlk_get_node(guid);
        if (!node)
            return Vexil_RES_INVALID_PARAMETER;
    }
    const int validSet = vlk_is_valid_flag_set(node);
    if (validSet < 0)
        return Vexil_RES_NOT_CONNECTED;
    if (validSet == 1) {
        uint64_t owner = 0;
        if (!vlk_read_connected_guid(node, &owner) || !vlk_is_local_guid(owner)) {
            vlk_trace("ConnectLoader() camera is always connected to other host with guid=0x%llx!",
                      static_cast<unsigned long long>(owner));
            return Vexil_RES_NOT_CONNECTED;
        }
    }
    _VLKNode* camera = vlk_dup_node(node);
    if (!camera)
        return Vexil_RES_NO_MEMORY;
    if (vlk_prepare_camera(camera) != 0) {
        vlk_delete_node(camera);
        return Vexil_RES_NOT_CONNECTED;
    }
    if (vlk_set_own_guid(camera) != 0 || vlk_set_valid_flag(camera, true) != 0) {
        vlk_delete_node(camera);
        return Vexil_RES_NOT_CONNECTED;
    }
    const int mapped = vlk_map_address_range(camera, VLK_RANGE_RESPONSE_A);
    lnode_t* link = mapped == 0 ? lnode_create(camera) : nullptr;
    if (!link) {
        vlk_set_valid_flag(camera, false);
        vlk_arm_unregister_all(camera);
        vlk_delete_node(camera);
        return mapped == 0 ? Vexil_RES_NO_MEMORY : Vexil_RES_NOT_CONNECTED;
    }
    list_ins_before(d->cameras, link, list_nil(d->cameras));
    return Vexil_RES_SUCCESS;
}

// Vexil_ConnectLoader, then maps "response b", "message", "frame parameter" and "frame status" and registers
// the device callback. Its results; 5 when the camera left meanwhile; 13 when a mapping fails (the camera is
// disconnected again).
extern "C" VEXIL_API Vexil_RES Vexil_ConnectCamera(uint64_t guid, Vexil_DEV_CALLBACK callback, void* user) {
    VLK_TRACE_FN(Vexil_LOG_CONNECTION, Vexil_LOG_LEVEL_EXPORTED, "Vexil_ConnectCamera()");
    vexilink_data_t* d = vlk_data();
    if (!d)
        return Vexil_RES_NOT_INITIALIZED;
    const Vexil_RES claimed = Vexil_ConnectLoader(guid);
    if (claimed != Vexil_RES_SUCCESS)
        return claimed;
    vlk_activation_scope active;
    vlk_main_loop_guard handOver(d);
    _VLKNode* camera = vlk_get_connected_camera(guid, true);
    if (!camera)
        return Vexil_RES_INVALID_PARAMETER;
    static const struct {
        uint32_t type;
        const char* name;
    } kRanges[] = {{VLK_RANGE_RESPONSE_B, "response b"},
                   {VLK_RANGE_MESSAGE, "message"},
                   {VLK_RANGE_FRAME_PARAM, "frame parameter"},
                   {VLK_RANGE_FRAME_STATUS, "frame status"}};
    for (const auto& r : kRanges) {
        const int result = vlk_map_address_range(camera, r.type);
        if (result != 0) {
            vlk_trace("ConnectCamera() map %s address failed with %d", r.name, result);
            camera->fullyConnected = true; // so that every range mapped so far is removed
            handOver.release();
            Vexil_DisconnectCamera(guid);
            return Vexil_RES_NOT_CONNECTED;
        }
    }
    camera->fullyConnected = true;
    camera->deviceCallback = callback;
    camera->deviceUser = user;
    return Vexil_RES_SUCCESS;
}

// Releases the camera: invalid owner flag, its pending requests ended with -2 (batch commands dropped), its
// queued device, response and frame callbacks dropped, its host ranges removed. 0 (also when not connected); 2.
extern "C" VEXIL_API Vexil_RES Vexil_DisconnectCamera(uint64_t guid) {
    VLK_TRACE_FN(Vexil_LOG_CONNECTION, Vexil_LOG_LEVEL_EXPORTED, "Vexil_DisconnectCamera()");
    vexilink_data_t* d = vlk_data();
    if (!d)
        return Vexil_RES_NOT_INITIALIZED;
    vlk_activation_scope active;
    // Open, start, abort, close and a bus reset's suspension let go of the hand-over while they wait: none of
    // them may be half way when the record goes.
    std::lock_guard<std::mutex> serial(vlk_frame_request_lock(guid));
    vlk_main_loop_guard handOver(d);
    _VLKNode* camera = vlk_get_connected_camera(guid, false);
    if (!camera)
        return Vexil_RES_SUCCESS;
    vlk_camera_cleanup_acquisition(camera);
    vlk_iso_shutdown(camera); // also a reception that a failed close left behind
    if (camera->valid == 1 && vlk_set_valid_flag(camera, false) != 0)
        vlk_trace("DisconnectCamera() failed to set hosts guid invalid");
    vlk_operate_commands_destroy(guid);
    vlk_operate_large_commands_destroy(guid);
    vlk_transfer_datas_destroy(guid);
    vlk_frame_param_requests_destroy(guid);
    vlk_send_commands_destroy(guid);
    vlk_callbacks_destroy(guid);
    vlk_arm_unregister_all(camera);
    for (lnode_t* n = list_first(d->cameras); n; n = list_next(d->cameras, n)) {
        if (lnode_get(n) == camera) {
            list_delete(d->cameras, n);
            lnode_destroy(n);
            break;
        }
    }
    vlk_delete_node(camera);
    return Vexil_RES_SUCCESS;
}

// =====================================================================================================
// ---- Commands and data transfers ----
// =====================================================================================================

namespace {

void traceBytes(const char* title, const uint8_t* bytes, size_t n) {
    if (!kVlkTraceToStderr)
        return;
    std::string line(title);
    char item[8];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(item, sizeof item, "0x%.2x ", bytes[i]);
        line += item;
    }
    vlk_trace("%s", line.c_str());
}

// Writes one request block and waits for its answer: the life of a command or large command.
template <class Record>
Vexil_RES sendAndWait(vexilink_data_t* d, vlk_pending_list_t& list, std::unique_ptr<Record> record, uint64_t address,
                      const uint8_t* wire, uint32_t size, _VLKNode* camera, vlk_main_loop_guard& handOver) {
    Record* rec = record.get();
    vlk_pending_append(list, rec);
    if (vlk_write_node(camera, address, size, wire) != 0) {
        vlk_pending_unlink(list, rec);
        return Vexil_RES_WRITE_FAILED;
    }
    handOver.release();
    const Vexil_RES status = vlk_wait_with_helper(rec);
    vlk_pending_unlink(list, rec);
    (void)d;
    return status;
}

// A command or large command from its request: the pending record, its block and its wire form of kWireSize
// bytes, sent and waited for (see Vexil_OperateCommand).
template <class Record, size_t kWireSize, class Request>
Vexil_RES operateCommand(uint64_t guid, Request* request, vlk_pending_list_t vexilink_data_t::*list, uint64_t address) {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return Vexil_RES_NOT_INITIALIZED;
    if (!request)
        return Vexil_RES_INVALID_PARAMETER;
    vlk_activation_scope active;
    vlk_main_loop_guard handOver(d);
    _VLKNode* camera = vlk_get_connected_camera(guid, true);
    if (!camera)
        return Vexil_RES_NOT_CONNECTED;
    std::unique_ptr<Record> rec(new (std::nothrow) Record);
    if (!rec)
        return Vexil_RES_NO_MEMORY;
    vlk_init_event_helper(rec.get(), request->timeout, guid);
    rec->unique_13 = vlk_get_next_unique_13();
    rec->request = request;
    rec->block.flags = static_cast<uint8_t>(request->flags & 0xFFu);
    rec->block.type = VLK_CMD_TYPE_SINGLE;
    rec->block.unique_13 = rec->unique_13;
    std::memcpy(rec->block.command, request->command, sizeof rec->block.command);
    // (on the heap: a large command's is 2048 bytes)
    auto wire = std::make_unique<uint8_t[]>(kWireSize);
    vlk_record_to_wire(rec->block, wire.get());
    if constexpr (kWireSize == VLK_COMMAND_BLOCK_SIZE)
        traceBytes("OperateCommand() data: ", reinterpret_cast<const uint8_t*>(&rec->block), sizeof rec->block);
    return sendAndWait(d, d->*list, std::move(rec), address, wire.get(), kWireSize, camera, handOver);
}

} // namespace

// Sends one command and waits for its answer, which is copied into request->answer when that is not null.
// 0; 2; 4; 5 null request; 6 no answer before the request's timeout; 13 not connected or not valid; 15 the
// command cannot be written; 23 the answer does not echo the code; 23 + e camera error e; -2 disconnected while
// waiting. May be called from several threads at once.
extern "C" VEXIL_API Vexil_RES Vexil_OperateCommand(uint64_t guid, Vexil_REQUEST* request) {
    VLK_TRACE_FN(Vexil_LOG_COMMANDS, Vexil_LOG_LEVEL_EXPORTED, "Vexil_OperateCommand()");
    return operateCommand<vlk_command_pending_t, VLK_COMMAND_BLOCK_SIZE>(guid, request, &vexilink_data_t::commands,
                                                                         C1394_ADDR_START_COMMAND);
}

// The large command: as Vexil_OperateCommand with a 2048-byte block and the large request's timeout, flags and
// answer pointer.
Vexil_RES Vexil_OperateLargeCommand(uint64_t guid, Vexil_LARGE_REQUEST* request) {
    VLK_TRACE_FN(Vexil_LOG_COMMANDS, Vexil_LOG_LEVEL_INTERNAL, "Vexil_OperateLargeCommand()");
    return operateCommand<vlk_large_command_pending_t, VLK_LARGE_COMMAND_SIZE>(
        guid, request, &vexilink_data_t::largeCommands, C1394_ADDR_START_LARGE_CMD);
}

// Loads an FPGA bitstream by commands 112: prepare, data chunks of at most 2040 bytes as large commands,
// finish (always sent). 0 only when every one of them succeeded; otherwise the first failure's result.
Vexil_RES ThirdWayFPGAload(uint64_t guid, uint32_t length, const uint8_t* data) {
    VLK_TRACE_FN(Vexil_LOG_DATA, Vexil_LOG_LEVEL_INTERNAL, "ThirdWayFPGAload()");
    uint8_t answer[VLK_ANSWER_BYTES];
    Vexil_REQUEST request{};
    request.command[0] = VLK_CMD_FPGA_LOAD;
    request.command[1] = VLK_FPGA_LOAD_PREPARE;
    for (int i = 0; i < 4; ++i)
        request.command[2 + i] = static_cast<uint8_t>(length >> (8 * i));
    request.answer = answer;
    request.timeout = Vexil_DEFAULT_TIMEOUT;
    uint32_t remain = length;
    vlk_trace("PREPARE: remain=%u, ", remain);
    Vexil_RES result = Vexil_OperateCommand(guid, &request);
    Vexil_RES firstFailure = result;

    auto large = std::make_unique<Vexil_LARGE_REQUEST>();
    size_t position = 0;
    while (remain > 0 && result == Vexil_RES_SUCCESS) {
        const uint32_t chunk = std::min<uint32_t>(remain, VLK_LARGE_COMMAND_DATA);
        std::memset(large.get(), 0, sizeof *large);
        large->command[0] = VLK_CMD_FPGA_LOAD;
        large->command[1] = VLK_FPGA_LOAD_DATA;
        large->command[2] = static_cast<uint8_t>(chunk);
        large->command[3] = static_cast<uint8_t>(chunk >> 8);
        std::memcpy(large->command + 4, data + position, chunk);
        large->answer = answer;
        large->timeout = Vexil_DEFAULT_TIMEOUT;
        result = Vexil_OperateLargeCommand(guid, large.get());
        if (firstFailure == Vexil_RES_SUCCESS)
            firstFailure = result;
        remain -= chunk;
        position += chunk;
        vlk_trace("DATA: sent=%u, remain=%u,", chunk, remain);
    }

    std::memset(&request, 0, sizeof request);
    request.command[0] = VLK_CMD_FPGA_LOAD;
    request.command[1] = VLK_FPGA_LOAD_FINISH;
    request.answer = answer;
    request.timeout = Vexil_DEFAULT_TIMEOUT;
    vlk_trace("FINISH: remain=%u, ", remain);
    const Vexil_RES finish = Vexil_OperateCommand(guid, &request);
    // An accepted finish does not make a load whose prepare or data failed a success.
    return firstFailure != Vexil_RES_SUCCESS ? firstFailure : finish;
}

// Sends the commands as one data transfer (data id 3); each command with an answer buffer is answered later
// through the response callback. The transfer's result; 2; 4; 5 count below 1, a null array, request or
// callback. The requests and their answer buffers stay in use until their response callback has run.
extern "C" VEXIL_API Vexil_RES Vexil_SendCommands(uint64_t guid, int32_t count, Vexil_REQUEST** requests,
                                                  Vexil_RESP_CALLBACK callback, void* user) {
    VLK_TRACE_FN(Vexil_LOG_COMMANDS, Vexil_LOG_LEVEL_EXPORTED, "Vexil_SendCommands()");
    vexilink_data_t* d = vlk_data();
    if (!d)
        return Vexil_RES_NOT_INITIALIZED;
    if (count <= 0 || !requests || !callback)
        return Vexil_RES_INVALID_PARAMETER;
    const uint64_t bytes = uint64_t{VLK_COMMAND_BLOCK_SIZE} * static_cast<uint64_t>(count);
    if (bytes > UINT32_MAX)
        return Vexil_RES_INVALID_PARAMETER;
    for (int32_t i = 0; i < count; ++i) {
        if (!requests[i])
            return Vexil_RES_INVALID_PARAMETER;
    }
    vlk_activation_scope active;
    std::unique_ptr<uint8_t[]> batch(new (std::nothrow) uint8_t[bytes]);
    if (!batch)
        return Vexil_RES_NO_MEMORY;
    for (int32_t i = 0; i < count; ++i) {
        Vexil_REQUEST* r = requests[i];
        vlk_command_t block{};
        block.flags = static_cast<uint8_t>(r->flags & 0xFFu);
        if (r->answer) {
            auto* rec = new (std::nothrow) vlk_send_command_pending_t;
            if (!rec)
                return Vexil_RES_NO_MEMORY;
            vlk_init_event_helper(rec, r->timeout, guid);
            rec->unique_13 = vlk_get_next_unique_13();
            rec->request = r;
            rec->callback = callback;
            rec->user = user;
            vlk_pending_append(d->sendCommands, rec);
            block.type = VLK_CMD_TYPE_BATCH_ANSWER;
            block.unique_13 = rec->unique_13;
        } else {
            block.type = VLK_CMD_TYPE_BATCH_SILENT;
            block.unique_13 = 0;
        }
        std::memcpy(block.command, r->command, sizeof block.command);
        std::memcpy(batch.get() + size_t{VLK_COMMAND_BLOCK_SIZE} * static_cast<size_t>(i), &block, sizeof block);
    }
    traceBytes("SendCommands() data: ", batch.get(), static_cast<size_t>(bytes));
    const uint8_t zeros[8] = {};
    return vlk_transfer_data(guid, static_cast<uint32_t>(bytes), batch.get(), VLK_DATA_ID_BATCH, 0, zeros,
                             Vexil_DEFAULT_TIMEOUT, true);
}

// One data transfer through a data request, host to camera (write) or camera to host.
Vexil_RES vlk_transfer_data(uint64_t guid, uint32_t length, uint8_t* buffer, uint32_t dataId, uint32_t setNumber,
                            const uint8_t* userBytes, int32_t timeout, bool write) {
    vexilink_data_t* d = vlk_data();
    if (!d) {
        vlk_trace("vlk_transfer_data() vexilink_g_data == NULL!");
        return Vexil_RES_NOT_INITIALIZED;
    }
    if (!buffer) {
        vlk_trace("vlk_transfer_data() pData == NULL!");
        return Vexil_RES_INVALID_PARAMETER;
    }
    const uint64_t padded = vlk_padded_length(length);
    // An empty transfer has no range to offer; the read range must fit its 32-bit size.
    if (length == 0 || padded + VLK_DATA_READY_SIZE > UINT32_MAX)
        return Vexil_RES_INVALID_PARAMETER;
    VLK_TRACE_FN(Vexil_LOG_DATA, Vexil_LOG_LEVEL_INTERNAL, "vlk_transfer_data()");
    vlk_activation_scope active;
    vlk_main_loop_guard handOver(d);
    vlk_trace("vlk_transfer_data() sending data request size: %ld rounded size: %d", static_cast<long>(length),
              static_cast<int>(padded));
    _VLKNode* camera = vlk_get_connected_camera(guid, true);
    if (!camera)
        return Vexil_RES_NOT_CONNECTED;

    std::unique_ptr<vlk_transfer_pending_t> rec(new (std::nothrow) vlk_transfer_pending_t);
    if (!rec)
        return Vexil_RES_NO_MEMORY;
    vlk_init_event_helper(rec.get(), static_cast<uint32_t>(std::max<int32_t>(timeout, 0)), guid);
    rec->write = write;
    rec->length = length;
    rec->paddedLength = static_cast<uint32_t>(padded);
    rec->dataId = dataId;
    rec->setNumber = setNumber;
    rec->buffer = buffer;
    if (write) {
        rec->converted.reset(new (std::nothrow) uint8_t[padded]);
        if (!rec->converted)
            return Vexil_RES_NO_MEMORY;
        htonblock_copy(rec->converted.get(), buffer, length);
        rec->dataRange =
            vlk_arm_register(camera, rec->paddedLength, ARM_TAG_WRITE_DATA, kVlkArmRead, rec->converted.get());
        rec->readyRange =
            vlk_arm_register(camera, VLK_DATA_READY_SIZE, ARM_TAG_WRITE_DATA_READY, kVlkArmWrite, nullptr);
    } else {
        rec->dataRange = vlk_arm_register(camera, rec->paddedLength + VLK_DATA_READY_SIZE, ARM_TAG_READ_DATA_READY,
                                          kVlkArmWrite, nullptr);
    }
    if (!rec->dataRange || (write && !rec->readyRange)) {
        if (rec->dataRange)
            vlk_arm_unregister(camera, rec->dataRange);
        if (rec->readyRange)
            vlk_arm_unregister(camera, rec->readyRange);
        return Vexil_RES_NOT_CONNECTED;
    }
    rec->dataRangeAddress = vlk_extract_address(rec->dataRange);
    rec->readyRangeAddress = write ? vlk_extract_address(rec->readyRange) : rec->dataRangeAddress;
    vlk_pending_append(d->dataTransfers, rec.get());

    vlk_data_request_t request;
    vlk_build_data_request(&request, setNumber, dataId, write, length,
                           write ? rec->dataRangeAddress : rec->dataRangeAddress + VLK_DATA_READY_SIZE,
                           rec->readyRangeAddress, userBytes);
    uint8_t wire[VLK_DATA_REQUEST_SIZE];
    vlk_record_to_wire(request, wire);
    Vexil_RES result = Vexil_RES_FAILED;
    const int written = vlk_write_node(camera, C1394_ADDR_START_DATA_REQUEST, sizeof wire, wire);
    if (written != 0)
        vlk_trace("vlk_transfer_data() vlk_write_node() failed with %d!", written);
    handOver.release();
    if (written == 0)
        result = vlk_wait_with_helper(rec.get());

    // The ranges go under the hand-over, which a disconnect also holds when it removes them itself.
    handOver.acquire();
    vlk_pending_unlink(d->dataTransfers, rec.get());
    _VLKNode* current = vlk_get_connected_camera(guid, false);
    if (rec->dataRange)
        vlk_arm_unregister(current, rec->dataRange);
    if (rec->readyRange)
        vlk_arm_unregister(current, rec->readyRange);
    handOver.release();
    return result;
}

namespace {

bool validTransferArgs(uint32_t length, const void* data) {
    return data != nullptr && length > 0;
}

} // namespace

// Sends a host buffer to the camera through a data request; data id 2 (FPGA bitstream) first tries the load by
// commands and falls back to the data request when that fails. 0; 2; 4; 5 null data or zero length; 13 not
// connected; 1, 14, 15, 20, 21, 22, 3712..3839 from the camera's success code; 6; -2.
extern "C" VEXIL_API Vexil_RES Vexil_WriteDataToCamera(uint64_t guid, uint32_t length, const uint8_t* data,
                                                       uint32_t dataId, uint32_t setNumber, const uint8_t* userBytes,
                                                       int32_t timeout) {
    VLK_TRACE_FN(Vexil_LOG_DATA, Vexil_LOG_LEVEL_EXPORTED, "Vexil_WriteDataToCamera()");
    if (!vlk_data())
        return Vexil_RES_NOT_INITIALIZED;
    if (!validTransferArgs(length, data))
        return Vexil_RES_INVALID_PARAMETER;
    vlk_activation_scope active;
    if (dataId == VLK_DATA_ID_FPGA && ThirdWayFPGAload(guid, length, data) == Vexil_RES_SUCCESS)
        return Vexil_RES_SUCCESS;
    // The transfer only reads the caller's data.
    return vlk_transfer_data(guid, length, const_cast<uint8_t*>(data), dataId, setNumber, userBytes, timeout, true);
}

// Reads a camera data block into the host buffer (at most length bytes are written). Results as
// Vexil_WriteDataToCamera.
extern "C" VEXIL_API Vexil_RES Vexil_ReadDataFromCamera(uint64_t guid, uint32_t length, uint8_t* data, uint32_t dataId,
                                                        uint32_t setNumber, const uint8_t* userBytes, int32_t timeout) {
    VLK_TRACE_FN(Vexil_LOG_DATA, Vexil_LOG_LEVEL_EXPORTED, "Vexil_ReadDataFromCamera()");
    if (!vlk_data())
        return Vexil_RES_NOT_INITIALIZED;
    if (!validTransferArgs(length, data))
        return Vexil_RES_INVALID_PARAMETER;
    return vlk_transfer_data(guid, length, data, dataId, setNumber, userBytes, timeout, false);
}

namespace {

// A library command: 32 zero bytes but the code, a 128-byte answer, 1000 ms.
Vexil_RES libraryCommand(uint64_t guid, uint8_t code, uint8_t answer[VLK_ANSWER_BYTES]) {
    Vexil_REQUEST request{};
    request.command[0] = code;
    request.answer = answer;
    request.timeout = Vexil_DEFAULT_TIMEOUT;
    std::memset(answer, 0, VLK_ANSWER_BYTES);
    return Vexil_OperateCommand(guid, &request);
}

} // namespace

// Command 17: stores answer byte 24 (1 FPGA error, 2 loaded). 0; 5 null pointer; command results.
extern "C" VEXIL_API Vexil_RES Vexil_GetFPGAStatus(uint64_t guid, int32_t* status) {
    VLK_TRACE_FN(Vexil_LOG_COMMANDS, Vexil_LOG_LEVEL_EXPORTED, "Vexil_GetFPGAStatus()");
    if (!vlk_data())
        return Vexil_RES_NOT_INITIALIZED;
    if (!status)
        return Vexil_RES_INVALID_PARAMETER;
    uint8_t answer[VLK_ANSWER_BYTES];
    const Vexil_RES r = libraryCommand(guid, VLK_CMD_FPGA_STATUS, answer);
    if (r == Vexil_RES_SUCCESS)
        *status = answer[VLK_FPGA_ANSWER_STATUS];
    return r;
}

// Command 17: when answer byte 27 is 0xFF stores byte 25 and gives 0, else 3; 5 null pointer; command results.
extern "C" VEXIL_API Vexil_RES Vexil_GetFPGALoadCapabilities(uint64_t guid, int32_t* capabilities) {
    VLK_TRACE_FN(Vexil_LOG_COMMANDS, Vexil_LOG_LEVEL_EXPORTED, "Vexil_GetFPGALoadCapabilities()");
    if (!vlk_data())
        return Vexil_RES_NOT_INITIALIZED;
    if (!capabilities)
        return Vexil_RES_INVALID_PARAMETER;
    uint8_t answer[VLK_ANSWER_BYTES];
    const Vexil_RES r = libraryCommand(guid, VLK_CMD_FPGA_STATUS, answer);
    if (r != Vexil_RES_SUCCESS)
        return r;
    if (answer[VLK_FPGA_ANSWER_CAPS_VALID] != 0xFF)
        return Vexil_RES_NOT_AVAILABLE;
    *capabilities = answer[VLK_FPGA_ANSWER_CAPABILITIES];
    return Vexil_RES_SUCCESS;
}

// Command 1: the camera's version numbers and text. 0; 5 null record; command results.
extern "C" VEXIL_API Vexil_RES Vexil_GetCameraVersion(uint64_t guid, Vexil_CAMERA_VERSION* version) {
    VLK_TRACE_FN(Vexil_LOG_COMMANDS, Vexil_LOG_LEVEL_EXPORTED, "Vexil_GetCameraVersion()");
    if (!vlk_data())
        return Vexil_RES_NOT_INITIALIZED;
    if (!version)
        return Vexil_RES_INVALID_PARAMETER;
    uint8_t answer[VLK_ANSWER_BYTES];
    const Vexil_RES r = libraryCommand(guid, VLK_CMD_VERSION, answer);
    if (r != Vexil_RES_SUCCESS)
        return r;
    version->major = answer[4];
    version->minor = answer[5];
    version->year = answer[10];
    version->month = answer[9];
    version->day = answer[8];
    const char* text = reinterpret_cast<const char*>(answer + VLK_VERSION_ANSWER_TEXT);
    const size_t n = strnlen(text, 115);
    std::memcpy(version->text, text, n);
    version->text[n] = '\0';
    return Vexil_RES_SUCCESS;
}

// Counters of the library's lists, all -1 while it is not initialised. One static record, refilled by every
// call (so not for use from several threads at once).
extern "C" VEXIL_API Vexil_INTERNAL_INFO* Vexil_GetInternalInfo(void) {
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_EXPORTED, "Vexil_GetInternalInfo()");
    static Vexil_INTERNAL_INFO info;
    vexilink_data_t* d = vlk_data();
    if (!d) {
        std::fill_n(reinterpret_cast<int32_t*>(&info), sizeof info / sizeof(int32_t), -1);
        return &info;
    }
    vlk_activation_scope active;
    {
        vlk_main_loop_guard handOver(d);
        info.nodes = info.validNodes = info.invalidNodes = 0;
        for (lnode_t* n = list_first(d->nodes); n; n = list_next(d->nodes, n)) {
            ++info.nodes;
            ++(static_cast<_VLKNode*>(lnode_get(n))->valid == 1 ? info.validNodes : info.invalidNodes);
        }
        info.cards = static_cast<int32_t>(list_count(d->cards));
        info.cameras = info.validCameras = info.invalidCameras = 0;
        for (lnode_t* n = list_first(d->cameras); n; n = list_next(d->cameras, n)) {
            ++info.cameras;
            ++(static_cast<_VLKNode*>(lnode_get(n))->valid == 1 ? info.validCameras : info.invalidCameras);
        }
    }
    auto count = [](vlk_pending_list_t& l) {
        std::lock_guard<std::mutex> guard(l.lock);
        return static_cast<int32_t>(list_count(l.list));
    };
    info.queuedCallbacks = vlk_callbacks_count(d);
    info.pendingSendCommands = count(d->sendCommands);
    info.pendingCommands = count(d->commands);
    info.pendingLargeCommands = count(d->largeCommands);
    info.pendingDataTransfers = count(d->dataTransfers);
    {
        std::lock_guard<std::mutex> guard(d->activationLock);
        info.activeCalls = d->activations - 1; // not counting this call
    }
    return &info;
}
