/*
 * Looks after the library's shared records: nodes and cameras, a camera's ownership registers and
 * host address ranges, and the requests that wait for an answer. The shared state is reached
 * through vlk_data(), and the pending lists in it each have their own lock. A request record is
 * prepared with a deadline, appended to its list and waited on; it ends when its status changes,
 * which happens here when its camera goes away or the deadline scan finds it overdue. Where both
 * are needed, the list lock is taken before the record's own lock, and new code must keep that
 * order.
 */
#include "vexilink/vexilinkprivate.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

// Starts out null. Being atomic, the pointer can be loaded and replaced from different threads
// without a reader seeing half of it.
std::atomic<vexilink_data_t*> vexilink_g_data{nullptr};

// =====================================================================================================
// ---- The core ----
// =====================================================================================================

#include "vexilink/camera_table.h"
#include "vexilink/vexilink_callback_thread.h"

#include <time.h>
#include <unistd.h>

#include <new>

// ---- Node records ----

_VLKNode* vlk_node_alloc() {
    // An allocation failure is reported as null, not as an exception. The mutex is a plain pthread
    // object that needs explicit setup, so records should come from here and go back through
    // vlk_node_free, not through a bare new and delete.
    auto* node = new (std::nothrow) _VLKNode;
    if (!node)
        return nullptr;
    pthread_mutex_init(&node->acquisitionLock, nullptr);
    for (int& s : node->sequence)
        s = -1;
    return node;
}

void vlk_node_free(_VLKNode* node) {
    if (!node)
        return;
    // The acquisition lock must not be held by anyone at this point, since destroying a locked
    // pthread mutex is undefined.
    pthread_mutex_destroy(&node->acquisitionLock);
    vlk_receivestatuslist_destroy(node);
    delete[] node->frameBuffers;
    delete node;
}

// The caller owns the copy. Both records refer to the same card, and later changes to one node,
// such as its valid state or generation, do not reach the other.
_VLKNode* vlk_dup_node(const _VLKNode* node) {
    if (!node)
        return nullptr;
    _VLKNode* copy = vlk_node_alloc();
    if (!copy)
        return nullptr;
    // The record's fields, but locks, callbacks, ranges and transfer state of its own.
    copy->card = node->card;
    copy->device = node->device;
    copy->nodeId = node->nodeId;
    copy->generation = node->generation;
    copy->guid = node->guid;
    copy->valid = node->valid;
    copy->os = node->os;
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_RECORDS, "vlk_dup_node()");
    return copy;
}

// Hands out the list's own record, not a copy, and takes no lock itself. Null means either an
// unknown GUID or no library data.
_VLKNode* vlk_get_node(uint64_t guid) {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return nullptr;
    for (lnode_t* n = list_first(d->nodes); n; n = list_next(d->nodes, n)) {
        auto* node = static_cast<_VLKNode*>(lnode_get(n));
        if (node->guid == guid)
            return node;
    }
    return nullptr;
}

_VLKNode* vlk_get_connected_camera(uint64_t guid, bool requireValid) {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return nullptr;
    for (lnode_t* n = list_first(d->cameras); n; n = list_next(d->cameras, n)) {
        auto* cam = static_cast<_VLKNode*>(lnode_get(n));
        if (cam->guid != guid)
            continue;
        // The search ends at the first record with this GUID, even if it is not valid. Callers
        // that clean up pass false so that they can still find a camera whose valid state has
        // changed.
        if (requireValid && cam->valid != 1)
            return nullptr;
        return cam;
    }
    return nullptr;
}

bool vlk_is_a_camera(const _VLKNode* node) {
    vexilink_data_t* d = vlk_data();
    if (!d || !node)
        return false;
    // The answer comes from the list of found GUIDs, not from anything stored in the node, so it
    // can change while the node stays the same.
    for (uint32_t i = 0; i < d->foundCount; ++i) {
        if (d->found[i] == node->guid)
            return true;
    }
    return false;
}

// ---- Ownership registers ----

int vlk_is_valid_flag_set(_VLKNode* camera) {
    uint8_t wire[VLK_HGUID_VALID_SIZE];
    const int r = vlk_read_node(camera, C1394_ADDR_START_HGUID_VALID, sizeof wire, wire);
    if (r != 0) {
        vlk_trace("vlk_is_valid_flag_set() read failed with %d", r);
        // The result has three meanings: 1 set, 0 not set, negative for a failed read. A positive
        // error code is turned into -1 because a 1 would otherwise look like a set flag.
        return r < 0 ? r : -1;
    }
    return ntoh32_quadlet(wire) == C1394_HOSTGUID_VALID ? 1 : 0;
}

int vlk_set_valid_flag(_VLKNode* camera, bool valid) {
    VLK_TRACE_FN(Vexil_LOG_CONNECTION, Vexil_LOG_LEVEL_INTERNAL, "vlk_set_valid_flag()");
    uint8_t wire[VLK_HGUID_VALID_SIZE];
    // Clearing the flag writes its own constant; vlk_is_valid_flag_set then reports 0, as it does
    // for anything other than C1394_HOSTGUID_VALID.
    hton32_quadlet(wire, valid ? C1394_HOSTGUID_VALID : C1394_HOSTGUID_INVALID);
    return vlk_write_node(camera, C1394_ADDR_START_HGUID_VALID, sizeof wire, wire);
}

// On a failed read *guid keeps its old value, so callers must look at the result before using it.
bool vlk_read_connected_guid(_VLKNode* camera, uint64_t* guid) {
    uint8_t wire[VLK_HOSTGUID_REG_SIZE];
    if (vlk_read_node(camera, C1394_ADDR_START_HOSTGUID, sizeof wire, wire) != 0)
        return false;
    *guid = ntoh64_guid(wire);
    return true;
}

int vlk_set_own_guid(_VLKNode* camera) {
    VLK_TRACE_FN(Vexil_LOG_CONNECTION, Vexil_LOG_LEVEL_INTERNAL, "vlk_set_own_guid()");
    // The GUID written is that of the card the camera record points to, which is why a camera
    // without a card is refused before any bus access.
    if (!camera || !camera->card)
        return -1;
    uint8_t wire[VLK_HOSTGUID_REG_SIZE];
    hton64_guid(wire, camera->card->guid);
    return vlk_write_node(camera, C1394_ADDR_START_HOSTGUID, sizeof wire, wire);
}

bool vlk_is_local_guid(uint64_t guid) {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return false;
    // With more than one card in the host, a match on any of them counts as local.
    for (lnode_t* n = list_first(d->cards); n; n = list_next(d->cards, n)) {
        if (static_cast<_VLKCard*>(lnode_get(n))->guid == guid)
            return true;
    }
    return false;
}

// ---- Host address ranges ----

int vlk_map_address_range(_VLKNode* camera, uint32_t type) {
    // Indexed by range type. Types start at 1, so slot 0 is a filler, and types 1 and 2 both
    // receive response blocks. The check of type below must keep step with this table.
    static const uint32_t kSizes[6] = {
        0, VLK_RESPONSE_SIZE, VLK_RESPONSE_SIZE, VLK_MESSAGE_SIZE, VLK_FRAME_STATUS_SIZE, VLK_FRAME_PARAM_SIZE};
    if (!camera)
        return -1;
    if (type < 1 || type > 5)
        return -2;
    VLK_TRACE_FN(Vexil_LOG_CONNECTION, Vexil_LOG_LEVEL_INTERNAL, "vlk_map_address_range()");
    // The range is armed before its address is announced, so the camera cannot be told of an
    // address that does not accept writes yet.
    vlk_range_t* range = vlk_arm_register(camera, kSizes[type], type, kVlkArmWrite, nullptr);
    if (!range)
        return Vexil_RES_NOT_CONNECTED;
    // Stored before the register write: if that write fails, the function returns an error but the
    // range can still be found in the camera record.
    camera->ranges[type] = range;
    uint8_t wire[VLK_HOST_ADDR_REG_SIZE];
    vlk_encode_host_range(wire, type, vlk_extract_address(range));
    if (vlk_write_node(camera, C1394_ADDR_START_HOST_ADDR, sizeof wire, wire) != 0)
        return Vexil_RES_NOT_CONNECTED;
    return 0;
}

// ---- The hand-over ----

void LOCK_MAIN_LOOP_MUTEX(vexilink_data_t* d) {
    // Taken first so that callers queue up here and just one of them at a time competes with the
    // event thread for the run-loop lock.
    d->mainLoopLock.lock();
    if (!d->runLoopLock.try_lock()) {
        // The event thread holds the run-loop lock inside its loop: ask it to give it up.
        const char byte = '~';
        // A write interrupted by a signal is repeated, as a lost byte could leave the event thread
        // asleep in its loop while it holds the lock. Any other outcome moves on to the blocking
        // lock.
        while (write(d->pipeWrite, &byte, 1) < 0 && errno == EINTR) {
        }
        d->runLoopLock.lock();
    }
}

void UNLOCK_MAIN_LOOP_MUTEX(vexilink_data_t* d) {
    // Released in the reverse of the order in which LOCK_MAIN_LOOP_MUTEX took them.
    d->runLoopLock.unlock();
    d->mainLoopLock.unlock();
}

// ---- Activation counting ----

void vlk_increase_activations() {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return;
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_QUEUEING, "vlk_increase_activations()");
    std::lock_guard<std::mutex> guard(d->activationLock);
    // The count is changed under its own lock, so calls from several threads are not lost. Each
    // call should be matched by one vlk_decrease_activations.
    ++d->activations;
}

void vlk_decrease_activations() {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return;
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_QUEUEING, "vlk_decrease_activations()");
    std::lock_guard<std::mutex> guard(d->activationLock);
    --d->activations;
}

void vlk_delete_invalid_nodes() {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return;
    lnode_t* n = list_first(d->nodes);
    while (n) {
        // The successor is fetched first because the list node may be destroyed below. Nodes go
        // only when valid is exactly 0; other values keep them in the list.
        lnode_t* next = list_next(d->nodes, n);
        auto* node = static_cast<_VLKNode*>(lnode_get(n));
        if (node->valid == 0) {
            list_delete(d->nodes, n);
            lnode_destroy(n);
            vlk_delete_node(node);
        }
        n = next;
    }
}

// ---- Request ids and waiting ----

uint16_t vlk_get_next_unique_13() {
    // Needs the library data to exist, as there is no id to return without it.
    vexilink_data_t* d = vlk_data();
    std::lock_guard<std::mutex> guard(d->idLock);
    const uint16_t id = static_cast<uint16_t>(d->idCounter);
    // After VLK_UNIQUE_13_MASK the counter goes back to 0, so ids repeat after a full round and
    // are unique only among requests that are close together.
    d->idCounter = (d->idCounter + 1u) % (VLK_UNIQUE_13_MASK + 1u);
    return id;
}

void vlk_init_event_helper(vlk_pending_t* record, uint32_t timeoutMs, uint64_t guid) {
    // The record's lock is not taken here, so this belongs before the record is appended and other
    // threads can see it. The deadline is a point in time: at 10000 ms a timeout of 500 gives
    // 10500.
    record->status = kVlkPending;
    record->deadlineMs = vlk_now_ms() + timeoutMs;
    record->guid = guid;
}

int32_t vlk_wait_with_helper(vlk_pending_t* record) {
    std::unique_lock<std::mutex> lock(record->lock);
    // There is no time limit on the wait itself; it relies on another thread to change the status,
    // for a time-out the deadline scan. The condition also covers a status set before the wait
    // began and wake-ups without cause.
    record->cond.wait(lock, [record] { return record->status != kVlkPending; });
    return record->status;
}

void vlk_cancel_helper(vlk_pending_t* record, int32_t status) {
    // Notifying under the lock matters: the waiter cannot return, and go on to delete the record,
    // while notify_all is still using its condition variable.
    std::lock_guard<std::mutex> guard(record->lock);
    record->status = status;
    record->cond.notify_all();
}

// ---- Pending lists ----

void vlk_pending_append(vlk_pending_list_t& list, vlk_pending_t* record) {
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_RECORDS, "vlk_pending_append()");
    std::lock_guard<std::mutex> guard(list.lock);
    // Inserting before the end marker appends, so the list stays in order of arrival. The link is
    // part of the record, which must therefore be off the list before it is freed.
    list_ins_before(list.list, &record->link, list_nil(list.list));
}

void vlk_pending_unlink(vlk_pending_list_t& list, vlk_pending_t* record) {
    std::lock_guard<std::mutex> guard(list.lock);
    // A record that is already off its list is left alone, so unlinking twice does no harm. Taking
    // the list lock also waits for a scan that may be using the record.
    if (lnode_is_in_a_list(&record->link))
        list_delete(list.list, &record->link);
}

// Deletes the records without waking anyone, so no thread may still be waiting on one of them.
void vlk_pending_free_all(vlk_pending_list_t& list) {
    std::lock_guard<std::mutex> guard(list.lock);
    while (!list_isempty(list.list)) {
        lnode_t* n = list_delete(list.list, list_first(list.list));
        delete static_cast<vlk_pending_t*>(lnode_get(n));
    }
}

namespace {

// Ends (status -2) every waiting record of one camera in a list; the waiters unlink and delete them.
void cancelCameraRequests(vlk_pending_list_t& list, uint64_t guid) {
    std::lock_guard<std::mutex> guard(list.lock);
    for (lnode_t* n = list_first(list.list); n; n = list_next(list.list, n)) {
        auto* rec = static_cast<vlk_pending_t*>(lnode_get(n));
        if (rec->guid == guid)
            vlk_cancel_helper(rec, Vexil_RES_DISCONNECTED);
    }
}

} // namespace

void vlk_operate_commands_destroy(uint64_t guid) {
    cancelCameraRequests(vlk_data()->commands, guid);
}
void vlk_operate_large_commands_destroy(uint64_t guid) {
    cancelCameraRequests(vlk_data()->largeCommands, guid);
}
void vlk_frame_param_requests_destroy(uint64_t guid) {
    cancelCameraRequests(vlk_data()->frameRequests, guid);
}

void vlk_transfer_datas_destroy(uint64_t guid) {
    vexilink_data_t* d = vlk_data();
    // Looked up without asking for validity, because the camera may already be marked otherwise
    // while it is being taken down.
    _VLKNode* camera = vlk_get_connected_camera(guid, false);
    std::lock_guard<std::mutex> guard(d->dataTransfers.lock);
    for (lnode_t* n = list_first(d->dataTransfers.list); n; n = list_next(d->dataTransfers.list, n)) {
        auto* rec = static_cast<vlk_transfer_pending_t*>(lnode_get(n));
        if (rec->guid != guid)
            continue;
        // The ranges go now, while the camera record that holds them still exists; the waiter finds them gone.
        if (rec->dataRange)
            vlk_arm_unregister(camera, rec->dataRange);
        if (rec->readyRange)
            vlk_arm_unregister(camera, rec->readyRange);
        // Cleared before vlk_cancel_helper wakes the waiter; otherwise it could see the old
        // pointers and release the same ranges again.
        rec->dataRange = nullptr;
        rec->readyRange = nullptr;
        vlk_cancel_helper(rec, Vexil_RES_DISCONNECTED);
    }
}

void vlk_send_commands_destroy(uint64_t guid) {
    vexilink_data_t* d = vlk_data();
    std::lock_guard<std::mutex> guard(d->sendCommands.lock);
    lnode_t* n = list_first(d->sendCommands.list);
    while (n) {
        lnode_t* next = list_next(d->sendCommands.list, n);
        auto* rec = static_cast<vlk_pending_t*>(lnode_get(n));
        if (rec->guid == guid) {
            // No thread waits on a send command, so unlike the lists above the record is removed
            // and deleted right here. Its response callback is not queued.
            list_delete(d->sendCommands.list, n);
            delete rec;
        }
        n = next;
    }
}

// ---- The deadline scan ----

void vlk_check_pending_actions_for_timeout() {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return;
    // One reading of the clock serves all lists. A deadline equal to it already counts as passed,
    // so 10500 expires at 10500.
    const uint64_t now = vlk_now_ms();
    // Only sets the status and wakes the waiter; the record stays listed, so plain iteration is
    // enough.
    auto endWaiting = [now](vlk_pending_list_t& list) {
        std::lock_guard<std::mutex> guard(list.lock);
        for (lnode_t* n = list_first(list.list); n; n = list_next(list.list, n)) {
            auto* rec = static_cast<vlk_pending_t*>(lnode_get(n));
            if (rec->deadlineMs <= now)
                vlk_cancel_helper(rec, Vexil_RES_TIMEOUT);
        }
    };
    endWaiting(d->commands);
    endWaiting(d->largeCommands);
    endWaiting(d->frameRequests);
    {
        // Nobody waits for a send command: its time-out is its response callback with status 1.
        std::lock_guard<std::mutex> guard(d->sendCommands.lock);
        lnode_t* n = list_first(d->sendCommands.list);
        while (n) {
            lnode_t* next = list_next(d->sendCommands.list, n);
            auto* rec = static_cast<vlk_send_command_pending_t*>(lnode_get(n));
            if (rec->deadlineMs <= now) {
                // Queued before the delete because its arguments are read from the record.
                vlk_enqueue_response_callback(rec->callback, Vexil_RESP_STATUS_TIMEOUT, rec->user, rec->request,
                                              rec->guid);
                list_delete(d->sendCommands.list, n);
                delete rec;
            }
            n = next;
        }
    }
    // For an overdue transfer the scan changes just the status; its address ranges are not
    // unregistered here, unlike in vlk_transfer_datas_destroy.
    endWaiting(d->dataTransfers);
}
