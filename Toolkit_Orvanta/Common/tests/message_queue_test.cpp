#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include "Toolkit_Orvanta/Common/TKMessageQueue.h"
#include "Toolkit_Orvanta/Common/TKSemaphore.h"
#include "Toolkit_Orvanta/Common/TKThreadedMessageQueue.h"
#include "Toolkit_Orvanta/Common/tk_time.h"

namespace {

constexpr unsigned long kStart = TKThreadedMessageQueue::kStartMark;
constexpr unsigned long kStop = TKThreadedMessageQueue::kStopMark;

TEST(TKMessageQueue, PostNumber257BlocksUntilOneGet) {
    TKMessageQueue q;
    for (unsigned long m = 1; m <= 256; ++m) {
        ASSERT_EQ(q.Post(m), 0);
    }
    EXPECT_EQ(q.Count(), 256u);
    std::atomic<bool> posted{false};
    std::thread poster([&] {
        EXPECT_EQ(q.Post(257), 0);
        posted = true;
    });
    tk_sleep_ms(30);
    EXPECT_FALSE(posted) << "the 257th post did not wait for a free slot";
    unsigned long m = 0;
    ASSERT_EQ(q.Get(m), 0);
    EXPECT_EQ(m, 1u);
    poster.join();
    EXPECT_TRUE(posted);
    // The write index wrapped to slot 0; the order is kept across the wrap.
    for (unsigned long want = 2; want <= 257; ++want) {
        ASSERT_EQ(q.Get(m, 100), 0);
        ASSERT_EQ(m, want);
    }
    EXPECT_EQ(q.Count(), 0u);
}

TEST(TKMessageQueue, TimedGetTimesOutAndLeavesTheQueueUnchanged) {
    TKMessageQueue q;
    unsigned long m = 99;
    EXPECT_EQ(q.Get(m, 20), ETIMEDOUT);
    EXPECT_EQ(m, 99u);
    EXPECT_EQ(q.Count(), 0u);
    ASSERT_EQ(q.Post(5), 0);
    ASSERT_EQ(q.Post(6), 0);
    EXPECT_EQ(q.Get(m, 20), 0);
    EXPECT_EQ(m, 5u);
    EXPECT_EQ(q.Count(), 1u);
    EXPECT_EQ(tk_messagequeue_get(nullptr, nullptr), EINVAL);
}

// A null output takes the message and drops it, in the plain and in the timed get.
TEST(TKMessageQueue, NullOutputTakesAndDropsTheMessage) {
    tk_messagequeue_rec rec;
    ASSERT_EQ(tk_messagequeue_create(&rec), 0);
    for (unsigned long m : {5UL, 6UL, 7UL})
        ASSERT_EQ(tk_messagequeue_post(&rec, m), 0);
    EXPECT_EQ(tk_messagequeue_get(&rec, nullptr), 0);
    EXPECT_EQ(tk_messagequeue_get_timeout(&rec, nullptr, 20), 0);
    unsigned count = 99;
    ASSERT_EQ(tk_messagequeue_count(&rec, &count), 0);
    EXPECT_EQ(count, 1u);
    unsigned long m = 0;
    EXPECT_EQ(tk_messagequeue_get(&rec, &m), 0);
    EXPECT_EQ(m, 7u) << "5 and 6 were taken";
    // An empty queue: the timed get with a null output times out and takes nothing.
    EXPECT_EQ(tk_messagequeue_get_timeout(&rec, nullptr, 20), ETIMEDOUT);
    EXPECT_EQ(tk_messagequeue_destroy(&rec), 0);
}

// Records every message the handler receives; the handler may be held on a gate for one message.
struct Recorder {
    std::mutex lock;
    std::vector<unsigned long> seen;
    unsigned long holdOn = ~0UL;
    TKSemaphore entered{0};
    TKSemaphore gate{0};

    static void handler(unsigned long message, void* user) {
        auto* r = static_cast<Recorder*>(user);
        {
            std::lock_guard<std::mutex> g(r->lock);
            r->seen.push_back(message);
        }
        if (message == r->holdOn) {
            r->entered.Signal();
            r->gate.Wait();
        }
    }
    std::vector<unsigned long> messages() {
        std::lock_guard<std::mutex> g(lock);
        return seen;
    }
};

TEST(TKThreadedMessageQueue, HandlerGetsStartMarkMessagesInOrderAndStopMark) {
    Recorder r;
    TKThreadedMessageQueue q;
    ASSERT_EQ(q.start(Recorder::handler, &r), 0);
    for (unsigned long m = 1; m <= 3; ++m) {
        ASSERT_EQ(q.Post(m), 0);
    }
    EXPECT_EQ(q.Send(4), 1);
    EXPECT_EQ(r.messages(), (std::vector<unsigned long>{kStart, 1, 2, 3, 4}));
    EXPECT_EQ(q.ende(), 0);
    // The stop mark woke the thread if it waited for a message; a thread that was still finishing
    // message 4 ends without taking it, and it stays queued for the next start.
    if (r.messages().back() != kStop) {
        unsigned long m = 0;
        ASSERT_EQ(q.Get(m, 20), 0);
        EXPECT_EQ(m, kStop);
    }
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_EQ(q.ende(), 0);
}

TEST(TKThreadedMessageQueue, SendReturnsOnlyAfterTheHandlerReturned) {
    Recorder r;
    r.holdOn = 9;
    TKThreadedMessageQueue q;
    ASSERT_EQ(q.start(Recorder::handler, &r), 0);
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        EXPECT_EQ(q.Send(9), 1);
        returned = true;
    });
    ASSERT_EQ(r.entered.Wait(5000), 0);
    EXPECT_FALSE(returned) << "Send returned while the handler still ran";
    r.gate.Signal();
    sender.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(r.messages().back(), 9u) << "the handler must see the message without bit 31";
    EXPECT_EQ(q.ende(), 0);
}

// Two senders at once: each is released by its own message, not by the other's.
TEST(TKThreadedMessageQueue, ConcurrentSendersWaitForTheirOwnMessage) {
    struct TwoGates {
        TKSemaphore entered1{0}, gate1{0}, entered2{0}, gate2{0};
        static void handler(unsigned long m, void* user) {
            auto* g = static_cast<TwoGates*>(user);
            if (m == 1) {
                g->entered1.Signal();
                g->gate1.Wait();
            } else if (m == 2) {
                g->entered2.Signal();
                g->gate2.Wait();
            }
        }
    } gates;
    TKThreadedMessageQueue q;
    ASSERT_EQ(q.start(TwoGates::handler, &gates), 0);
    std::atomic<bool> done1{false}, done2{false};
    std::thread s1([&] {
        q.Send(1);
        done1 = true;
    });
    ASSERT_EQ(gates.entered1.Wait(5000), 0);
    std::thread s2([&] {
        q.Send(2);
        done2 = true;
    });
    while (q.Count() == 0) {
        tk_sleep_ms(1);
    }
    gates.gate1.Signal();
    ASSERT_EQ(gates.entered2.Wait(5000), 0);
    s1.join();
    EXPECT_TRUE(done1);
    EXPECT_FALSE(done2) << "the second sender returned before its message was handled";
    gates.gate2.Signal();
    s2.join();
    EXPECT_TRUE(done2);
    EXPECT_EQ(q.ende(), 0);
}

TEST(TKThreadedMessageQueue, SecondStartReplacesHandlerAndStartsNoThread) {
    Recorder first, second;
    TKThreadedMessageQueue q;
    EXPECT_EQ(q.start(nullptr, &first), 1);
    ASSERT_EQ(q.start(Recorder::handler, &first), 0);
    q.Send(1);
    const tk_thread_id id = q.GetThreadID();
    EXPECT_EQ(q.start(Recorder::handler, &second), 0);
    EXPECT_EQ(q.GetThreadID(), id);
    q.Send(2);
    EXPECT_EQ(first.messages(), (std::vector<unsigned long>{kStart, 1}));
    EXPECT_EQ(second.messages(), (std::vector<unsigned long>{2}));
    EXPECT_EQ(q.ende(), 0);
}

TEST(TKThreadedMessageQueue, EndeOnANeverStartedQueueReturnsZero) {
    TKThreadedMessageQueue q;
    EXPECT_EQ(q.ende(), 0);
    EXPECT_EQ(q.Status(), 0);
}

TEST(TKThreadedMessageQueue, MessagesLeftAtEndeAreHandledAfterTheNextStart) {
    Recorder r;
    TKThreadedMessageQueue q;
    ASSERT_EQ(q.Post(5), 0);  // before the first start: ahead of the start mark
    ASSERT_EQ(q.start(Recorder::handler, &r), 0);
    q.Send(6);
    EXPECT_EQ(r.messages(), (std::vector<unsigned long>{5, kStart, 6}));
    ASSERT_EQ(q.ende(), 0);
    ASSERT_EQ(q.Post(7), 0);
    ASSERT_EQ(q.start(Recorder::handler, &r), 0);
    q.Send(8);
    // The stop mark comes before 7 whether the first run took it or left it queued.
    EXPECT_EQ(r.messages(), (std::vector<unsigned long>{5, kStart, 6, kStop, 7, kStart, 8}));
    EXPECT_EQ(q.ende(), 0);
}

TEST(TKThreadedMessageQueue, AnotherTakerReleasesASender) {
    TKThreadedMessageQueue q;  // never started: only Get takes
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        q.Send(3);
        returned = true;
    });
    unsigned long m = 0;
    ASSERT_EQ(q.Get(m, 5000), 0);
    EXPECT_EQ(m, 3u);
    sender.join();
    EXPECT_TRUE(returned);
}

}  // namespace

namespace {

// A handler cannot stop its own queue: ende refuses at once and the queue goes on.
TEST(TKThreadedMessageQueue, EndeFromItsOwnHandlerIsRefused) {
    struct Self {
        TKThreadedMessageQueue* queue;
        int result = -1;
        static void handler(unsigned long m, void* user) {
            auto* s = static_cast<Self*>(user);
            if (m == 5) {
                s->result = s->queue->ende();
            }
        }
    };
    TKThreadedMessageQueue q;
    Self self{&q};
    ASSERT_EQ(q.start(Self::handler, &self), 0);
    q.Send(5);
    EXPECT_EQ(self.result, 1);
    EXPECT_EQ(q.Send(6), 1);  // still served
    EXPECT_EQ(q.ende(), 0);
}

}  // namespace
