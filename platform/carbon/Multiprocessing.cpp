/*
 * Message queues, tasks and recursive critical regions are built here on std::thread, mutexes and
 * condition variables. A queue or region id is the address of an object held in a registry; a call
 * looks the id up, takes a shared reference, and only then locks the object's own mutex, so the
 * registry lock is never held while waiting. Deleting first removes the object from the registry,
 * then marks it deleted and wakes its waiters. Task ids are plain serial numbers with no object
 * behind them.
 */
#include "platform/carbon/Multiprocessing.h"

#include "platform/carbon/EventsInternal.h"

#include <array>
#include <deque>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>

// Queues and regions are found through a registry by their id, and a waiter holds its own
// reference, so a delete on another thread wakes it instead of freeing what it waits on.

struct OpaqueMPQueueID {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::array<void*, 3>> messages; // guarded by mutex
    bool deleted = false;                      // guarded by mutex
};

// depth 0 means the region is free; owner counts only while depth is above 0.
struct OpaqueMPCriticalRegionID {
    std::mutex mutex;
    std::condition_variable cv;
    std::thread::id owner; // guarded by mutex
    unsigned depth = 0;    // guarded by mutex
    bool deleted = false;  // guarded by mutex
};

namespace {

// Lookups compare the id as an address and never read through it, so a null or unregistered id
// simply gives nullptr.
template <class T> struct Registry {
    std::mutex mutex;
    std::unordered_map<const T*, std::shared_ptr<T>> items; // guarded by mutex

    T* add() {
        auto p = std::make_shared<T>();
        std::lock_guard l(mutex);
        items.emplace(p.get(), p);
        return p.get();
    }
    std::shared_ptr<T> find(const T* id) {
        std::lock_guard l(mutex);
        auto it = items.find(id);
        return it == items.end() ? nullptr : it->second;
    }
    // Hands the registry's own reference to the caller. When two threads delete the same id, only
    // one gets the object and the other sees nullptr.
    std::shared_ptr<T> take(const T* id) {
        std::lock_guard l(mutex);
        auto it = items.find(id);
        if (it == items.end())
            return nullptr;
        auto p = std::move(it->second);
        items.erase(it);
        return p;
    }
};

Registry<OpaqueMPQueueID>& queues() {
    static Registry<OpaqueMPQueueID> r;
    return r;
}
Registry<OpaqueMPCriticalRegionID>& regions() {
    static Registry<OpaqueMPCriticalRegionID> r;
    return r;
}

// Serials start at 1 because 0 in currentTaskId means that the thread has no id yet.
std::atomic<uintptr_t> nextTaskId{1};
thread_local uintptr_t currentTaskId = 0;

// The result is a number in pointer form and must not be dereferenced.
MPTaskID taskIdOf(uintptr_t serial) {
    return reinterpret_cast<MPTaskID>(serial);
}

} // namespace

extern "C" {

// ---- Queues ----

OSStatus MPCreateQueue(MPQueueID* queue) {
    if (!queue)
        return paramErr;
    *queue = queues().add();
    return noErr;
}

OSStatus MPDeleteQueue(MPQueueID queue) {
    auto q = queues().take(queue);
    if (!q)
        return kMPInvalidIDErr;
    {
        std::lock_guard l(q->mutex);
        // Threads that found the queue before it left the registry still hold it, and this flag is
        // how they learn of the delete.
        q->deleted = true;
        q->messages.clear();
    }
    q->cv.notify_all();
    return noErr;
}

OSStatus MPNotifyQueue(MPQueueID queue, void* param1, void* param2, void* param3) {
    auto q = queues().find(queue);
    if (!q)
        return kMPInvalidIDErr;
    {
        std::lock_guard l(q->mutex);
        // A delete can slip in between find and this lock.
        if (q->deleted)
            return kMPInvalidIDErr;
        q->messages.push_back({param1, param2, param3});
    }
    // One message can satisfy one waiter, so waking one is enough.
    q->cv.notify_one();
    return noErr;
}

OSStatus MPWaitOnQueue(MPQueueID queue, void** param1, void** param2, void** param3, Duration timeout) {
    auto q = queues().find(queue);
    if (!q)
        return kMPInvalidIDErr;
    std::unique_lock l(q->mutex);
    if (q->messages.empty()) {
        if (timeout == kDurationImmediate)
            return kMPTimeoutErr;
        const bool ready =
            carbon::waitFor(l, q->cv, carbon::deadlineFor(timeout), [&] { return q->deleted || !q->messages.empty(); });
        // Tested before the timeout result, because a delete also ends the wait and leaves no
        // message for front() to read.
        if (q->deleted)
            return kMPDeletedErr;
        if (!ready)
            return kMPTimeoutErr;
    }
    const auto m = q->messages.front();
    q->messages.pop_front();
    if (param1)
        *param1 = m[0];
    if (param2)
        *param2 = m[1];
    if (param3)
        *param3 = m[2];
    return noErr;
}

// ---- Tasks ----

OSStatus MPCreateTask(TaskProc entryPoint, void* parameter, ByteCount, MPQueueID notifyQueue,
                      void* terminationParameter1, void* terminationParameter2, MPTaskOptions, MPTaskID* task) {
    if (!entryPoint || !task)
        return paramErr;
    // Checked before the thread starts. If the queue is deleted while the task runs, the final
    // MPNotifyQueue fails and its message is dropped.
    if (notifyQueue && !queues().find(notifyQueue))
        return kMPInvalidIDErr;
    const uintptr_t id = nextTaskId.fetch_add(1);
    try {
        // Everything is captured by value because the detached thread outlives this call. The task
        // may run before the caller's task variable is written, so it should ask MPCurrentTaskID
        // for its id.
        std::thread([=] {
            currentTaskId = id;
            const OSStatus result = entryPoint(parameter);
            if (notifyQueue)
                MPNotifyQueue(notifyQueue, terminationParameter1, terminationParameter2,
                              reinterpret_cast<void*>(intptr_t(result)));
        }).detach();
    } catch (const std::system_error&) {
        // A thread that cannot start throws; the exception must not leave a C function.
        return kMPInsufficientResourcesErr;
    }
    *task = taskIdOf(id);
    return noErr;
}

// A thread not started by MPCreateTask gets its serial on the first call and keeps it.
MPTaskID MPCurrentTaskID(void) {
    if (!currentTaskId)
        currentTaskId = nextTaskId.fetch_add(1);
    return taskIdOf(currentTaskId);
}

void MPYield(void) {
    std::this_thread::yield();
}

ItemCount MPProcessors(void) {
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency may answer 0 when the count is unknown.
    return n ? n : 1;
}

// ---- Critical regions ----

OSStatus MPCreateCriticalRegion(MPCriticalRegionID* criticalRegion) {
    if (!criticalRegion)
        return paramErr;
    *criticalRegion = regions().add();
    return noErr;
}

OSStatus MPDeleteCriticalRegion(MPCriticalRegionID criticalRegion) {
    auto r = regions().take(criticalRegion);
    if (!r)
        return kMPInvalidIDErr;
    {
        std::lock_guard l(r->mutex);
        r->deleted = true;
    }
    r->cv.notify_all();
    return noErr;
}

OSStatus MPEnterCriticalRegion(MPCriticalRegionID criticalRegion, Duration timeout) {
    auto r = regions().find(criticalRegion);
    if (!r)
        return kMPInvalidIDErr;
    const auto me = std::this_thread::get_id();
    std::unique_lock l(r->mutex);
    // The owner never waits for itself: entering again takes depth from 1 to 2, and two exits are
    // then needed.
    if (r->depth && r->owner == me) {
        ++r->depth;
        return noErr;
    }
    if (r->depth) {
        if (timeout == kDurationImmediate)
            return kMPTimeoutErr;
        const bool free =
            carbon::waitFor(l, r->cv, carbon::deadlineFor(timeout), [&] { return r->deleted || r->depth == 0; });
        if (r->deleted)
            return kMPDeletedErr;
        if (!free)
            return kMPTimeoutErr;
    }
    r->owner = me;
    r->depth = 1;
    return noErr;
}

OSStatus MPExitCriticalRegion(MPCriticalRegionID criticalRegion) {
    auto r = regions().find(criticalRegion);
    if (!r)
        return kMPInvalidIDErr;
    {
        std::lock_guard l(r->mutex);
        if (!r->depth || r->owner != std::this_thread::get_id())
            return kMPInsufficientResourcesErr;
        // An inner exit, say depth 2 to 1, keeps the region owned and wakes nobody.
        if (--r->depth)
            return noErr;
        r->owner = std::thread::id();
    }
    r->cv.notify_one();
    return noErr;
}

} // extern "C"
