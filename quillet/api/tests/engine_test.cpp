/*
 * Runs the two message threads of a CKamera with no camera behind it and follows the notices:
 * addFrameStatus puts a status and an image pointer into a list, postCallback gives the callback
 * thread a message, and that thread hands the entries to the function set with setImageCallback.
 * Results therefore come back through atomics or under a lock, and posted messages are awaited
 * with eventually, while a message given to Send has been handled on return. Further tests cover
 * the life cycle, the image properties and the two list classes on their own.
 */
#include "Toolkit_Orvanta/Common/tk_thread.h"
#include "qlet_sim_fixture.h"
#include "quillet/api/CKamera.h"
#include "quillet/api/CLongListe.h"
#include "quillet/api/CMsgListe.h"

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace qtest;

namespace {

// An engine with its threads running, no camera behind it.
class Engine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(k_.open(0x0E4B560000060001ull), 0); }
    void TearDown() override { k_.close(); }

    // Shared between the test and the callback thread. kamera and appendOnce have no lock, so they
    // must be set before the first post; lockFree stays -1 until the probe in record has run.
    struct Seen {
        std::mutex lock;
        std::vector<int> statuses;       // guarded by lock
        std::vector<QLET_IMAGE*> images; // guarded by lock
        std::atomic<int> calls{0};
        CKamera* kamera = nullptr;
        bool appendOnce = false;
        std::atomic<int> lockFree{-1};
    };

    // Stores the arguments under the lock, releases it before the probe and counts the call last.
    // A test that has seen calls reach its number therefore finds those statuses already stored.
    static void record(int status, QLET_IMAGE* image, void* user) {
        auto* s = static_cast<Seen*>(user);
        {
            std::lock_guard<std::mutex> guard(s->lock);
            s->statuses.push_back(status);
            s->images.push_back(image);
        }
        if (s->appendOnce) {
            // Cleared first, so the notices appended below, which come back through this same
            // function, do not start the probe again.
            s->appendOnce = false;
            // Another thread must get the notice list's lock while the callback runs.
            auto other = std::async(std::launch::async, [s] { s->kamera->addFrameStatus(99, nullptr); });
            // The bounded wait turns a blocked append into 0. On success it also fixes the order:
            // 99 is in the list before 100 goes in.
            s->lockFree = other.wait_for(std::chrono::seconds(2)) == std::future_status::ready ? 1 : 0;
            s->kamera->addFrameStatus(100, nullptr); // and the callback itself appends again
        }
        ++s->calls;
    }

    CKamera k_;
};

} // namespace

TEST_F(Engine, NoticesReachTheImageCallbackInOrderWithoutTheListLockHeld) {
    Seen seen;
    seen.kamera = &k_;
    seen.appendOnce = true;
    QLET_IMAGE a{};
    QLET_IMAGE b{};
    k_.setImageCallback(&record, &seen);
    k_.addFrameStatus(13, nullptr);
    k_.addFrameStatus(14, &a);
    k_.addFrameStatus(64, &b);
    // One message has to drain the whole list, entries added meanwhile included: 3 queued notices
    // plus 99 and 100 from the first callback make the 5 calls awaited.
    k_.postCallback(kCbFrameStatus);
    ASSERT_TRUE(eventually([&] { return seen.calls.load() == 5; }));
    std::lock_guard<std::mutex> guard(seen.lock);
    EXPECT_EQ(seen.statuses, (std::vector<int>{13, 14, 64, 99, 100}));
    EXPECT_EQ(seen.images[1], &a);
    EXPECT_EQ(seen.images[2], &b);
    EXPECT_EQ(seen.lockFree.load(), 1);
    EXPECT_EQ(k_.pendingFrameStatus(), 0);
}

TEST_F(Engine, MessagesZeroAndTwoDrainTooAndWithoutCallbackTheListEmpties) {
    k_.addFrameStatus(13, nullptr);
    k_.addFrameStatus(9, nullptr);
    k_.postCallback(kCbFrameStatus);
    // The list must be empty before the callback is set, or 13 and 9 would turn up among the
    // statuses below.
    ASSERT_TRUE(eventually([&] { return k_.pendingFrameStatus() == 0; }));
    Seen seen;
    k_.setImageCallback(&record, &seen);
    for (unsigned long msg : {kCbImageDone, kCbErrorNotice}) {
        // The expected 20 and 22 follow from the message values 0 and 2, each with 20 added.
        k_.addFrameStatus(int(msg) + 20, nullptr);
        k_.postCallback(msg);
    }
    ASSERT_TRUE(eventually([&] { return seen.calls.load() == 2; }));
    std::lock_guard<std::mutex> guard(seen.lock);
    EXPECT_EQ(seen.statuses, (std::vector<int>{20, 22}));
}

TEST_F(Engine, ASetStopFlagDropsMessagesOfBothThreads) {
    Seen seen;
    k_.setImageCallback(&record, &seen);
    // Besides waiting, this sets the stop flag, which stays set until reset_acq_end.
    k_.wait_for_acq_end();
    EXPECT_EQ(k_.stopFlag.load(), 1);
    k_.addFrameStatus(13, nullptr);
    k_.postCallback(kCbFrameStatus);
    k_.postWorker(kWkImageFrame);
    k_.callbackThreadQueue().Send(77); // handled (and dropped) after the notice message
    k_.workerThreadQueue().Send(77);
    EXPECT_EQ(seen.calls.load(), 0);
    EXPECT_EQ(k_.pendingFrameStatus(), 1);
    // Dropping the message has left its notice in the list, so after the reset a fresh message
    // delivers the 13 without adding it again.
    k_.reset_acq_end();
    k_.postCallback(kCbFrameStatus);
    ASSERT_TRUE(eventually([&] { return seen.calls.load() == 1; }));
}

namespace {

struct TransferSeen {
    std::atomic<int> transfer{0};
    std::atomic<int> scan{0};
    QLET_TRANSFER_DATA* record = nullptr;
};

void onTransfer(int, QLET_TRANSFER_DATA* data, void* user) {
    auto* t = static_cast<TransferSeen*>(user);
    // Stored before the counter goes up, so a reader that sees the new count sees this pointer as
    // well.
    t->record = data;
    ++t->transfer;
}

void onScan(int, int, void* user) {
    ++static_cast<TransferSeen*>(user)->scan;
}

} // namespace

TEST_F(Engine, TransferAndScanProgressMessagesCallTheirCallbacks) {
    TransferSeen t;
    QLET_TRANSFER_DATA record{};
    k_.setTransferCallback(&onTransfer, &record, &t);
    k_.setScanProgressCallback(&onScan, &t);
    k_.postCallback(kCbTransferDone);
    k_.postCallback(kCbTransferFailed);
    k_.postCallback(kCbScanProgress);
    // Send also returns only after the posted messages ahead of it are done, so the counts can be
    // read at once.
    k_.callbackThreadQueue().Send(6); // an id of no meaning: nothing
    EXPECT_EQ(t.transfer.load(), 2);
    EXPECT_EQ(t.scan.load(), 1);
    EXPECT_EQ(t.record, &record);
}

TEST_F(Engine, TheWaitsDoNotWaitForTheCallingThreadItself) {
    struct Self {
        CKamera* k;
        std::atomic<int> done{0};
    } self{&k_};
    auto cb = [](int, QLET_IMAGE*, void* user) {
        auto* s = static_cast<Self*>(user);
        // If this waited for its own thread, done would stay 0 and the eventually below would
        // fail.
        s->k->wait_for_acq_end(); // callbackBusy is this thread's own
        s->done = 1;
    };
    k_.setImageCallback(cb, &self);
    k_.addFrameStatus(13, nullptr);
    k_.postCallback(kCbFrameStatus);
    ASSERT_TRUE(eventually([&] { return self.done.load() == 1; }));
    k_.wait_for_acq_end();
    k_.wait_for_worker_thread_free();
    EXPECT_EQ(k_.callbackBusy.load(), 0);
}

TEST_F(Engine, TheCallbackThreadPriorityIsRaisedHalfWayAndStaysAtTheMaximum) {
    int max = 0;
    ASSERT_EQ(tk_thread_get_priority_max(2, &max), 0);
    int p = -1;
    ASSERT_EQ(k_.callbackThreadQueue().GetPriority(p), 0);
    EXPECT_EQ(p, max); // time-sharing threads here start at the maximum, so it stays
    int w = -1;
    ASSERT_EQ(k_.workerThreadQueue().GetPriority(w), 0);
    EXPECT_EQ(w, p);
}

TEST(EngineLifecycle, CloseTwiceAndTheDestructorAreSafe) {
    CKamera k;
    // A guid of 0 means that no camera is open; the values below are the defaults before the first
    // open.
    EXPECT_EQ(k.getguid(), 0u);
    EXPECT_EQ(k.frameFlagD[39], 1);
    EXPECT_EQ(k.frameGain[0], 256);
    EXPECT_EQ(k.notifyPerFrame, 1u);
    EXPECT_EQ(k.lastFrameIndex, -1);
    ASSERT_EQ(k.open(42), 0);
    EXPECT_EQ(k.testguid(42), 0);
    EXPECT_EQ(k.testguid(43), 1);
    EXPECT_EQ(k.close(), 0);
    EXPECT_EQ(k.getguid(), 0u);
    EXPECT_EQ(k.callbackThreadQueue().Status(), 0);
    EXPECT_EQ(k.close(), 0);
    ASSERT_EQ(k.open(44), 0); // the destructor stops these
}

TEST(EngineProperties, KeepFrameFormatMonochromeAndMaximum) {
    struct Case {
        int type, format, keep, mono;
    };
    for (const Case& c :
         {Case{15, 2, 1, 0}, Case{17, 0, 1, 1}, Case{22, 5, 1, 1}, Case{3, 4, 0, 0}, Case{0, 1, 0, 0}}) {
        CKamera k;
        k.setz_eigenschaften(64, 48, 64, 48, 12, 12, c.format, c.format, 1, c.type);
        EXPECT_EQ(k.keepFrameFormat, c.keep) << c.type;
        EXPECT_EQ(k.monochrome, c.mono) << c.type;
        EXPECT_EQ(k.runFormat, c.format);
        EXPECT_EQ(k.frameFormat, 1);
        EXPECT_EQ(k.imageProcessing.dibLuts().length(), int(lut_size(12)));
    }
}

TEST(CLongListe, QueueAndRingModesAndGrowth) {
    CLongListe l;
    EXPECT_EQ(l.capacity(), 20);
    EXPECT_EQ(l.gettyp(), 0);
    EXPECT_EQ(l.getnext(), 0);
    for (intptr_t v = 1; v <= 20; ++v)
        EXPECT_EQ(l.add(v * 10), int(v));
    EXPECT_EQ(l.capacity(), 20);
    // add returns the new count. The 21st entry no longer fits into 20, so the capacity goes to 40
    // and the old entries keep their order.
    EXPECT_EQ(l.add(210), 21);
    EXPECT_EQ(l.capacity(), 40);
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(l.get(i), intptr_t(i + 1) * 10) << i;
    EXPECT_EQ(l.get(21), 0);
    EXPECT_EQ(l.get(-1), 0);
    // Queue: reading takes the first entry away.
    EXPECT_EQ(l.getnext(), 10);
    l.endnext();
    EXPECT_EQ(l.anzahl(), 20);
    EXPECT_EQ(l.getnext(), 20);
    // Ring: the read position walks round and every entry stays.
    l.speicher(5);
    l.setztyp(1);
    for (intptr_t v : {1, 2, 3})
        l.add(v);
    std::vector<intptr_t> seen;
    for (int i = 0; i < 7; ++i) {
        seen.push_back(l.getnext());
        l.endnext();
    }
    EXPECT_EQ(seen, (std::vector<intptr_t>{1, 2, 3, 1, 2, 3, 1}));
    EXPECT_EQ(l.anzahl(), 3);
    // Seven reads over 3 entries are two full rounds and one more, which leaves the position at 1.
    EXPECT_EQ(l.readPosition(), 1);
    l.loesch(0);
    EXPECT_EQ(l.get(0), 2);
    l.loesch(5);
    EXPECT_EQ(l.anzahl(), 2);
    l.loeschalles();
    EXPECT_EQ(l.anzahl(), 0);
    EXPECT_EQ(l.getnext(), 0);
}

TEST(CMsgListe, TriplesGrowAndCopyOut) {
    CMsgListe l;
    for (intptr_t v = 0; v < 25; ++v)
        EXPECT_EQ(l.add(v, v + 1, v + 2), int(v + 1));
    intptr_t a = 0, b = 0, c = 0;
    // get returns the number of entries and not a status, so 25 comes back for a valid index and
    // for index 25 alike.
    EXPECT_EQ(l.get(24, &a, &b, &c), 25);
    EXPECT_EQ(a, 24);
    EXPECT_EQ(c, 26);
    // The marker shows that an index past the end leaves the outputs untouched.
    a = -1;
    EXPECT_EQ(l.get(25, &a, &b, &c), 25);
    EXPECT_EQ(a, -1);
    l.loesch(0);
    l.get(0, &a, nullptr, nullptr);
    EXPECT_EQ(a, 1);
    l.loeschalles();
    EXPECT_EQ(l.anzahl(), 0);
}
