#pragma once

// What the event, loop and Multiprocessing files of the stand-in share.

#include "platform/carbon/CarbonEvents.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct OpaqueEventRef {
    struct Param {
        EventParamName name;
        EventParamType type;
        std::vector<uint8_t> bytes;
    };
    OpaqueEventRef(UInt32 cls, UInt32 kind, EventTime t, EventAttributes a);
    ~OpaqueEventRef();
    std::atomic<long> refs{1};
    const UInt32 eventClass;
    const UInt32 eventKind;
    const EventAttributes attributes;
    std::mutex mutex;
    EventTime when;            // guarded by mutex
    std::vector<Param> params; // guarded by mutex
    // Guarded by the main queue's lock.
    bool queued = false;
    EventPriority priority = kEventPriorityStandard;
};

namespace carbon {

constexpr uint64_t kForeverUs = UINT64_MAX;

// The process's main thread (whose thread id is the process id).
bool isMainThread();

// Simulated microseconds from now for a Multiprocessing duration (kForeverUs for kDurationForever).
uint64_t deadlineFor(int32_t duration);

// Waits under lk for ready() until the simulated deadline (kForeverUs: none). On the main thread the
// remote calls that arrive meanwhile run, with lk released. The test safety cap ends any wait (counted).
// Returns whether ready() held.
bool waitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, uint64_t deadlineUs,
             const std::function<bool()>& ready);

// The test safety cap in real seconds (0: none), and a count of the waits it ended.
double safetyCapSeconds();
void countSafetyCapExpiry();

// Main thread: runs the remote calls that are waiting.
void runRemoteCalls();
bool remoteCallsPending();
// The main thread's current blocking wait, notified when a remote call arrives. Returns the one
// it replaces (a remote call may itself wait).
struct MainWaiter {
    std::mutex* mutex = nullptr;
    std::condition_variable* cv = nullptr;
};
MainWaiter setMainWaiter(MainWaiter w);

} // namespace carbon
