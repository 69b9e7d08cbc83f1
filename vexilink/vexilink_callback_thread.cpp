/*
 * Queues notices as heap entries and calls the user's functions for them one after another on a
 * single thread. The enqueue functions build an entry and append it under queueLock;
 * vlk_callback_thread_main takes entries from the head, drops the lock, makes the call and frees
 * the entry. Frame entries also carry a run number: vlk_frame_run_begin hands one out, and
 * vlk_frame_run_end_all raises the lowest number still delivered, removes older entries and waits
 * for a call in progress. The list, both run tables and the record of the frame call in progress
 * share queueLock.
 */
#include "vexilink/vexilink_callback_thread.h"

#include "vexilink/vexilinkprivate.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// An entry owns its message copy and nothing else: request, user and the frame memory behind
// buffer are not freed here. Null is accepted, which the thread relies on when it quits with no
// entry in hand.
void freeEntry(vlk_callback_entry_t* e) {
    if (!e)
        return;
    std::free(e->message);
    delete e;
}

void freeEntryData(void* data) {
    freeEntry(static_cast<vlk_callback_entry_t*>(data));
}

// Takes ownership of e on every path: without library state or a list node the entry is freed
// here, so callers must not touch it afterwards.
void enqueue(vlk_callback_entry_t* e) {
    vexilink_data_t* d = vlk_data();
    if (!d) {
        freeEntry(e);
        return;
    }
    lnode_t* node = lnode_create(e);
    if (!node) {
        vlk_trace("vlk_enqueue_callback() out of memory, callback dropped");
        freeEntry(e);
        return;
    }
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_QUEUEING, "vlk_enqueue_callback()");
    {
        std::lock_guard<std::mutex> guard(d->queueLock);
        list_ins_before(d->callbacks, node, list_nil(d->callbacks));
    }
    // Notified after the lock is released, so the woken thread can take queueLock at once.
    d->queueCond.notify_one();
}

vlk_callback_entry_t* newEntry(vlk_callback_type type, void* callback, uint32_t status, void* user, uint64_t guid) {
    auto* e = new (std::nothrow) vlk_callback_entry_t;
    if (!e) {
        vlk_trace("vlk_enqueue_callback() out of memory, callback dropped");
        return nullptr;
    }
    e->type = type;
    e->callback = callback;
    e->status = status;
    e->user = user;
    e->guid = guid;
    return e;
}

} // namespace

void vlk_enqueue_general_callback(Vexil_GEN_CALLBACK callback, uint32_t status, void* user, uint32_t validNodes,
                                  uint32_t foundCount, uint64_t guid) {
    if (!callback)
        return;
    vlk_callback_entry_t* e = newEntry(vlk_callback_type::General, reinterpret_cast<void*>(callback), status, user, 0);
    if (!e)
        return;
    e->validNodes = validNodes;
    e->foundCount = foundCount;
    e->concerned = guid;
    enqueue(e);
}

void vlk_enqueue_device_callback(Vexil_DEV_CALLBACK callback, uint32_t status, void* user, uint64_t guid,
                                 const uint8_t* message) {
    if (!callback)
        return;
    vlk_callback_entry_t* e =
        newEntry(vlk_callback_type::Device, reinterpret_cast<void*>(callback), status, user, guid);
    if (!e)
        return;
    if (message) {
        // The caller's bytes may be gone by the time the callback runs, so the entry keeps its own
        // copy. If that cannot be allocated the whole notice is dropped, since a null message
        // would look like a notice that came without one.
        e->message = static_cast<uint8_t*>(std::malloc(VLK_MESSAGE_SIZE));
        if (!e->message) {
            vlk_trace("vlk_enqueue_device_callback() out of memory, message dropped");
            freeEntry(e);
            return;
        }
        std::memcpy(e->message, message, VLK_MESSAGE_SIZE);
    }
    enqueue(e);
}

void vlk_enqueue_response_callback(Vexil_RESP_CALLBACK callback, uint32_t status, void* user, Vexil_REQUEST* request,
                                   uint64_t guid) {
    if (!callback)
        return;
    vlk_callback_entry_t* e =
        newEntry(vlk_callback_type::Response, reinterpret_cast<void*>(callback), status, user, guid);
    if (!e)
        return;
    // Passed on by pointer, so the request must still exist when the callback thread reaches this
    // entry.
    e->request = request;
    enqueue(e);
}

void vlk_enqueue_frame_callback(Vexil_FRAME_CALLBACK callback, uint32_t status, void* user, const Vexil_BUFFER* buffer,
                                uint64_t guid, uint64_t run) {
    if (!callback)
        return;
    vlk_callback_entry_t* e = newEntry(vlk_callback_type::Frame, reinterpret_cast<void*>(callback), status, user, guid);
    if (!e)
        return;
    if (buffer)
        e->buffer = *buffer;
    e->run = run;
    enqueue(e);
}

uint64_t vlk_frame_run_begin(uint64_t guid) {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return 0;
    std::lock_guard<std::mutex> guard(d->queueLock);
    // The table creates a missing GUID with 0, so a camera's first run is 1.
    return ++d->lastFrameRun[guid];
}

void vlk_frame_run_end_all(uint64_t guid) {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return;
    std::unique_lock<std::mutex> lock(d->queueLock);
    // After three runs live is 4: entries of runs 1 to 3 are dropped, while the next
    // vlk_frame_run_begin returns 4 and its frames are delivered.
    const uint64_t live = d->lastFrameRun[guid] + 1;
    d->firstLiveFrameRun[guid] = live;
    lnode_t* n = list_first(d->callbacks);
    while (n) {
        // Fetched first, because n is freed below when it matches.
        lnode_t* next = list_next(d->callbacks, n);
        auto* e = static_cast<vlk_callback_entry_t*>(lnode_get(n));
        if (e->guid == guid && e->type == vlk_callback_type::Frame && e->run < live) {
            list_delete(d->callbacks, n);
            lnode_delete(n, freeEntryData);
        }
        n = next;
    }
    // A caller that ends the run from inside its own frame callback is that call.
    if (d->callbackThreadStarted && pthread_equal(pthread_self(), d->callbackThread))
        return;
    // The wait gives queueLock up while sleeping, which the callback thread needs to clear
    // callingGuid. A call that belongs to a newer run does not hold the caller up.
    d->callingDone.wait(lock, [&] { return d->callingGuid != guid || d->callingRun >= live; });
}

void vlk_callbacks_destroy(uint64_t guid) {
    vexilink_data_t* d = vlk_data();
    if (!d)
        return;
    VLK_TRACE_FN(Vexil_LOG_GENERAL, Vexil_LOG_LEVEL_QUEUEING, "vlk_callbacks_destroy()");
    std::lock_guard<std::mutex> guard(d->queueLock);
    lnode_t* n = list_first(d->callbacks);
    while (n) {
        lnode_t* next = list_next(d->callbacks, n);
        auto* e = static_cast<vlk_callback_entry_t*>(lnode_get(n));
        if (e->guid == guid && e->type != vlk_callback_type::General) {
            list_delete(d->callbacks, n);
            lnode_delete(n, freeEntryData);
        }
        n = next;
    }
}

void vlk_callbacks_free_all(vexilink_data_t* d) {
    std::lock_guard<std::mutex> guard(d->queueLock);
    list_delete_nodes(d->callbacks, freeEntryData);
}

int vlk_callbacks_count(vexilink_data_t* d) {
    std::lock_guard<std::mutex> guard(d->queueLock);
    return static_cast<int>(list_count(d->callbacks));
}

void* vlk_callback_thread_main(void* state) {
    auto* d = static_cast<vexilink_data_t*>(state);
    static const char kRule[] =
        "----------------------------------------------------------------------------------------------------";
    while (d->quit.load(std::memory_order_acquire) == 0) {
        vlk_callback_entry_t* e = nullptr;
        {
            std::unique_lock<std::mutex> lock(d->queueLock);
            // A wake-up with the list still empty leaves e null, and the loop starts over.
            if (list_isempty(d->callbacks) && d->quit.load(std::memory_order_acquire) == 0)
                d->queueCond.wait(lock);
            if (!list_isempty(d->callbacks)) {
                lnode_t* head = list_delete(d->callbacks, list_first(d->callbacks));
                e = static_cast<vlk_callback_entry_t*>(lnode_get(head));
                // Only the node goes here; the entry lives on in e until its call has returned.
                lnode_destroy(head);
                if (e->type == vlk_callback_type::Frame) {
                    const auto live = d->firstLiveFrameRun.find(e->guid);
                    // Catches frames queued after vlk_frame_run_end_all swept the list: with 4 as
                    // the first live run, a late frame of run 3 is dropped. A camera without a
                    // table entry has had no run ended, so its frames pass.
                    if (live != d->firstLiveFrameRun.end() && e->run < live->second) {
                        freeEntry(e); // a notice of an ended run
                        continue;
                    }
                    // Set under the same lock as the check above, so vlk_frame_run_end_all either
                    // gets the frame rejected there or sees this call and waits for it.
                    d->callingGuid = e->guid;
                    d->callingRun = e->run;
                }
            }
        }
        // An entry taken just as quit was set is freed without being called.
        if (d->quit.load(std::memory_order_acquire) != 0) {
            freeEntry(e);
            break;
        }
        if (!e)
            continue;
        switch (e->type) {
        case vlk_callback_type::General:
            reinterpret_cast<Vexil_GEN_CALLBACK>(e->callback)(e->status, e->user, e->validNodes, e->foundCount,
                                                              e->concerned);
            break;
        case vlk_callback_type::Device:
            reinterpret_cast<Vexil_DEV_CALLBACK>(e->callback)(e->status, e->user, e->message);
            break;
        case vlk_callback_type::Response:
            reinterpret_cast<Vexil_RESP_CALLBACK>(e->callback)(e->status, e->user, e->request);
            break;
        case vlk_callback_type::Frame:
            vlk_trace("%s", kRule);
            vlk_trace("<FRAME-CB: state=%d>", static_cast<int>(e->status));
            vlk_trace("%s", kRule);
            // The callback gets the address of the entry's own buffer record, which is gone once
            // the call has returned.
            reinterpret_cast<Vexil_FRAME_CALLBACK>(e->callback)(e->status, e->user, &e->buffer);
            {
                // Cleared under queueLock, so that a waiter cannot test its condition, miss this
                // change and then sleep through the notification.
                std::lock_guard<std::mutex> guard(d->queueLock);
                d->callingGuid = 0;
            }
            d->callingDone.notify_all();
            break;
        }
        freeEntry(e);
    }
    vlk_trace("exiting ");
    return nullptr;
}
