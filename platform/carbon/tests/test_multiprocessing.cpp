/*
 * Runs the queues, tasks, critical regions and remote calls with real threads. A task reports its
 * end as a queue message whose third word is its return value, and the tests wait for that message
 * before they read what the task wrote. Plain std::threads play the waiter on a queue or the rival
 * for a region. The last test joins all the parts: a task holding a region calls back into a main
 * thread that is itself waiting.
 */
#include "RuntimeFixture.h"
#include "platform/carbon/Multiprocessing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using Multiprocessing = Runtime;

// Turns a small number into a pointer-sized message word; the result is only compared, never
// dereferenced.
void* word(intptr_t v) {
    return reinterpret_cast<void*>(v);
}

TEST_F(Multiprocessing, QueuesCarryThreeWordsInOrder) {
    MPQueueID q;
    ASSERT_EQ(MPCreateQueue(&q), noErr);
    void *a = nullptr, *b = nullptr, *c = nullptr;
    EXPECT_EQ(MPWaitOnQueue(q, &a, &b, &c, kDurationImmediate), kMPTimeoutErr);
    ASSERT_EQ(MPNotifyQueue(q, word(1), word(2), word(3)), noErr);
    ASSERT_EQ(MPNotifyQueue(q, word(4), word(5), word(6)), noErr);
    ASSERT_EQ(MPWaitOnQueue(q, &a, &b, &c, kDurationImmediate), noErr);
    EXPECT_EQ(a, word(1));
    EXPECT_EQ(b, word(2));
    EXPECT_EQ(c, word(3));
    // Null outputs skip words but still consume the whole message: 4 and 6 are dropped with it, so
    // the next wait finds the queue empty and times out.
    ASSERT_EQ(MPWaitOnQueue(q, nullptr, &b, nullptr, kDurationForever), noErr);
    EXPECT_EQ(b, word(5));
    EXPECT_EQ(MPWaitOnQueue(q, &a, &b, &c, 5 * kDurationMillisecond), kMPTimeoutErr);
    EXPECT_EQ(MPDeleteQueue(q), noErr);
    EXPECT_EQ(MPDeleteQueue(q), kMPInvalidIDErr);
    EXPECT_EQ(MPNotifyQueue(q, nullptr, nullptr, nullptr), kMPInvalidIDErr);
    EXPECT_EQ(MPWaitOnQueue(q, &a, &b, &c, kDurationImmediate), kMPInvalidIDErr);
}

TEST_F(Multiprocessing, TimedWaitFollowsTheManualClockAndDeleteWakesAWaiter) {
    MPQueueID q;
    MPCreateQueue(&q);
    simbus_time_set_manual(1);
    // Starts at 1 so that a wait which has not returned can be told from one that timed out.
    std::atomic<OSStatus> timed{1};
    std::thread t([&] { timed = MPWaitOnQueue(q, nullptr, nullptr, nullptr, 10 * kDurationMillisecond); });
    // Gives the thread real time to enter its wait while the simulated clock stands still.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(timed.load(), 1); // no simulated time has passed
    // 10,000 microseconds are exactly the 10 ms of the wait, so reaching the deadline is enough to
    // end it.
    simbus_time_advance_us(10'000);
    t.join();
    EXPECT_EQ(timed.load(), kMPTimeoutErr);
    simbus_time_set_manual(0);

    std::atomic<OSStatus> forever{1};
    std::thread w([&] { forever = MPWaitOnQueue(q, nullptr, nullptr, nullptr, kDurationForever); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    MPDeleteQueue(q);
    w.join();
    // Deleted while it waited, or before it looked.
    EXPECT_TRUE(forever.load() == kMPDeletedErr || forever.load() == kMPInvalidIDErr) << forever.load();
}

struct TaskIds {
    MPTaskID inTask = nullptr;
};

// The 17 comes back as the third word of the task's end message.
OSStatus reportId(void* data) {
    static_cast<TaskIds*>(data)->inTask = MPCurrentTaskID();
    return 17;
}

TEST_F(Multiprocessing, TaskEndIsNotifiedWithItsResult) {
    MPQueueID q;
    MPCreateQueue(&q);
    TaskIds ids;
    MPTaskID task = nullptr;
    ASSERT_EQ(MPCreateTask(reportId, &ids, 0, q, word(1), word(2), 0, &task), noErr);
    void *a, *b, *c;
    // The task writes to ids on this stack, so the test must wait for its end before reading ids
    // or returning.
    ASSERT_EQ(MPWaitOnQueue(q, &a, &b, &c, kDurationForever), noErr);
    EXPECT_EQ(a, word(1));
    EXPECT_EQ(b, word(2));
    EXPECT_EQ(c, word(17));
    EXPECT_EQ(ids.inTask, task);
    EXPECT_NE(MPCurrentTaskID(), task);
    EXPECT_EQ(MPCurrentTaskID(), MPCurrentTaskID());
    EXPECT_EQ(MPCreateTask(nullptr, nullptr, 0, q, nullptr, nullptr, 0, &task), paramErr);
    MPDeleteQueue(q);
}

TEST_F(Multiprocessing, CriticalRegionsAreRecursiveAndOwned) {
    MPCriticalRegionID r;
    ASSERT_EQ(MPCreateCriticalRegion(&r), noErr);
    ASSERT_EQ(MPEnterCriticalRegion(r, kDurationForever), noErr);
    ASSERT_EQ(MPEnterCriticalRegion(r, kDurationImmediate), noErr); // again, by its owner
    OSStatus other = 1, notOwner = 1;
    // Joining at once lets the thread write to plain locals: they are read only after it has
    // finished.
    std::thread([&] {
        other = MPEnterCriticalRegion(r, kDurationImmediate);
        notOwner = MPExitCriticalRegion(r);
    }).join();
    EXPECT_EQ(other, kMPTimeoutErr);
    EXPECT_EQ(notOwner, kMPInsufficientResourcesErr);
    EXPECT_EQ(MPExitCriticalRegion(r), noErr);
    std::thread([&] { other = MPEnterCriticalRegion(r, 2 * kDurationMillisecond); }).join();
    EXPECT_EQ(other, kMPTimeoutErr); // still held once
    // The owner entered twice, so this second exit frees the region. The third has nothing to
    // leave and gets the same error as the thread that was not the owner.
    EXPECT_EQ(MPExitCriticalRegion(r), noErr);
    EXPECT_EQ(MPExitCriticalRegion(r), kMPInsufficientResourcesErr);
    std::thread([&] {
        other = MPEnterCriticalRegion(r, kDurationForever);
        MPExitCriticalRegion(r);
    }).join();
    EXPECT_EQ(other, noErr);
    EXPECT_EQ(MPDeleteCriticalRegion(r), noErr);
    EXPECT_EQ(MPEnterCriticalRegion(r, kDurationImmediate), kMPInvalidIDErr);
}

// A task that needs the main thread (a remote call) while the main thread waits for it, on a
// queue or on a critical region the task holds: the main thread's waits serve the call.
struct Handshake {
    MPQueueID done;
    MPCriticalRegionID region;
    std::atomic<bool> holding{false};
    std::thread::id ranOn;
};

// The 9 passes through MPRemoteCall, becomes the task's result and ends up as the third word on
// the done queue.
void* onMain(void* data) {
    static_cast<Handshake*>(data)->ranOn = std::this_thread::get_id();
    return word(9);
}

// Sets holding only once the region is entered, and makes the remote call before leaving it. The
// main thread must therefore run onMain while it waits, or both threads would wait for each other.
OSStatus callWhileHolding(void* data) {
    auto* h = static_cast<Handshake*>(data);
    MPEnterCriticalRegion(h->region, kDurationForever);
    h->holding = true;
    const void* r = MPRemoteCall(onMain, h, kMPOwningProcessRemoteContext);
    MPExitCriticalRegion(h->region);
    return OSStatus(intptr_t(r));
}

TEST_F(Multiprocessing, MainThreadWaitsServeRemoteCalls) {
    Handshake h;
    MPCreateQueue(&h.done);
    MPCreateCriticalRegion(&h.region);
    MPTaskID task;
    // On the queue.
    ASSERT_EQ(MPCreateTask(callWhileHolding, &h, 0, h.done, nullptr, nullptr, 0, &task), noErr);
    void* result = nullptr;
    ASSERT_EQ(MPWaitOnQueue(h.done, nullptr, nullptr, &result, kDurationForever), noErr);
    EXPECT_EQ(result, word(9));
    EXPECT_EQ(h.ranOn, std::this_thread::get_id());
    // On the region.
    h.holding = false;
    h.ranOn = {};
    ASSERT_EQ(MPCreateTask(callWhileHolding, &h, 0, h.done, nullptr, nullptr, 0, &task), noErr);
    // Without this wait the main thread could enter the region first, and the ranOn check would
    // run before any remote call was made.
    while (!h.holding.load())
        std::this_thread::yield();
    ASSERT_EQ(MPEnterCriticalRegion(h.region, kDurationForever), noErr);
    EXPECT_EQ(h.ranOn, std::this_thread::get_id());
    MPExitCriticalRegion(h.region);
    // The task uses h until it ends, so its end message is collected before the region and the
    // queue are deleted.
    ASSERT_EQ(MPWaitOnQueue(h.done, nullptr, nullptr, &result, kDurationForever), noErr);
    MPDeleteCriticalRegion(h.region);
    MPDeleteQueue(h.done);
}

} // namespace
