#pragma once

// Multiprocessing Services stand-in over POSIX threads: queues of three-word messages, tasks,
// recursive critical regions and remote calls into the main thread. Every call may be made from
// any thread. Timed waits follow simbus's clock (its scale and manual mode).
//
// The main thread never blocks remote calls: while it waits in MPWaitOnQueue or
// MPEnterCriticalRegion, and in every loop and WaitNextEvent, the remote calls of other threads run.

#include "platform/carbon/MacTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueMPQueueID* MPQueueID;
typedef struct OpaqueMPTaskID* MPTaskID;
typedef struct OpaqueMPCriticalRegionID* MPCriticalRegionID;
typedef UInt32 MPTaskOptions;
typedef UInt8 MPRemoteContext;
// Positive: milliseconds; negative: microseconds; 0: do not wait.
typedef SInt32 Duration;

enum { kDurationImmediate = 0, kDurationForever = 0x7FFFFFFF, kDurationMillisecond = 1, kDurationMicrosecond = -1 };
enum { kMPAnyRemoteContext = 0, kMPOwningProcessRemoteContext = 1, kMPInterruptRemoteContext = 2 };

typedef OSStatus (*TaskProc)(void* parameter);
typedef void* (*MPRemoteProcedure)(void* parameter);

#define MPLibraryIsLoaded() (1)

// ---- Queues ----
CARBON_EXPORT OSStatus MPCreateQueue(MPQueueID* queue);
// Waiters wake with kMPDeletedErr. An unknown queue: kMPInvalidIDErr (also for the calls below).
CARBON_EXPORT OSStatus MPDeleteQueue(MPQueueID queue);
CARBON_EXPORT OSStatus MPNotifyQueue(MPQueueID queue, void* param1, void* param2, void* param3);
// Takes the oldest message (NULL outputs skip a word). Nothing within the timeout (kDurationImmediate:
// at once): kMPTimeoutErr.
CARBON_EXPORT OSStatus MPWaitOnQueue(MPQueueID queue, void** param1, void** param2, void** param3, Duration timeout);

// ---- Tasks ----
// Runs entryPoint(parameter) on a new thread; when it returns, notifyQueue (if any) gets
// terminationParameter1, terminationParameter2 and the task's result. stackSize 0: the default.
CARBON_EXPORT OSStatus MPCreateTask(TaskProc entryPoint, void* parameter, ByteCount stackSize, MPQueueID notifyQueue,
                                    void* terminationParameter1, void* terminationParameter2, MPTaskOptions options,
                                    MPTaskID* task);
// The calling thread's id (every thread has one).
CARBON_EXPORT MPTaskID MPCurrentTaskID(void);
CARBON_EXPORT void MPYield(void);
CARBON_EXPORT ItemCount MPProcessors(void);

// ---- Critical regions (recursive: the owner may enter again and leaves as often) ----
CARBON_EXPORT OSStatus MPCreateCriticalRegion(MPCriticalRegionID* criticalRegion);
// Waiters wake with kMPDeletedErr.
CARBON_EXPORT OSStatus MPDeleteCriticalRegion(MPCriticalRegionID criticalRegion);
// Not entered within the timeout: kMPTimeoutErr.
CARBON_EXPORT OSStatus MPEnterCriticalRegion(MPCriticalRegionID criticalRegion, Duration timeout);
// A thread that does not own it: kMPInsufficientResourcesErr (nothing changes).
CARBON_EXPORT OSStatus MPExitCriticalRegion(MPCriticalRegionID criticalRegion);

// ---- Remote calls ----
// Runs remoteProc(parameter) on the main thread, inside whatever loop or wait it is in, and returns
// its result; the caller blocks until then. On the main thread it runs at once. Every context is
// served by the main thread.
CARBON_EXPORT void* MPRemoteCall(MPRemoteProcedure remoteProc, void* parameter, MPRemoteContext context);

#ifdef __cplusplus
}
#endif
