// The frame and transfer callbacks of the engine driven directly (no bus): the status map, the notices, the
// worker messages, the five-slot ring with its drop counting, and that a frame allocates nothing.
#include "qlet_sim_fixture.h"
#include "quillet/api/CKamera.h"
#include "quillet/api/CPseudolive.h"
#include "thread_allocations.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

using namespace qtest;

namespace {

// An engine whose worker counts the image messages it gets.
class CountingKamera : public CKamera {
public:
    // Replaces the real image step, so a test can count the messages posted. The count goes up on
    // the worker's thread while the test reads it, hence the atomic.
    void DoWorkerThread_Image(unsigned long) override { ++images; }
    std::atomic<int> images{0};
};

struct Notices {
    std::mutex lock;
    std::vector<int> statuses; // guarded by lock
    std::atomic<int> calls{0};
    static void record(int status, QLET_IMAGE*, void* user) {
        auto* n = static_cast<Notices*>(user);
        {
            std::lock_guard<std::mutex> guard(n->lock);
            n->statuses.push_back(status);
        }
        // Counted after the status is stored, so whoever reads a count of n finds at least n
        // statuses in the list.
        ++n->calls;
    }
    // Hands out a copy made under the lock, so a test can compare it while notices may still be
    // coming in.
    std::vector<int> seen() {
        std::lock_guard<std::mutex> guard(lock);
        return statuses;
    }
};

class FrameCallback : public ::testing::Test {
protected:
    // The drop counters are reached through free functions, not through the engine, so they are
    // reset here or one test would see the drops of another. buffer_ wraps the single bytes_
    // array: every ring frame carries the same address.
    void SetUp() override {
        ASSERT_EQ(k_.open(0x0E4B560000060002ull), 0);
        k_.setImageCallback(&Notices::record, &notices_);
        reset_frame_drop_counters();
        buffer_ = Vexil_BUFFER{bytes_, sizeof bytes_};
    }
    // notices_ is declared after k_ and is therefore destroyed before it. Closing here comes ahead
    // of both destructors, while the callback's user pointer is still valid.
    void TearDown() override { k_.close(); }

    // Frames delivered, then the queues allowed to drain.
    void frames(int n, unsigned status = Vexil_FRAME_STATUS_END_TRANSFER) {
        for (int i = 0; i < n; ++i)
            k_.DoFrameCallback(status, &buffer_);
        // Both queues must drain before a test looks at its counts. Without these two calls an
        // expectation could run ahead of the callback or worker thread.
        k_.callbackThreadQueue().Send(77);
        k_.workerThreadQueue().Send(77);
    }
    // Four extra frames make a ring of five slots. Both notify values start out equal because the
    // engine raises them together. No frame counter is touched, so a second call within a test
    // goes on from the frames already counted.
    void ring(unsigned notify, bool online) {
        k_.runExtraFrames = 4;
        k_.onlineRunning = online ? 1 : 0;
        k_.notifyPerFrame = notify;
        k_.savedNotifyPerFrame = notify;
    }

    CountingKamera k_;
    Notices notices_;
    uint8_t bytes_[64] = {};
    Vexil_BUFFER buffer_{};
};

} // namespace

TEST(FrameStatusMap, TableAndUnknownStatuses) {
    // Left the bus status, right the library's. Most values pass unchanged, but 6 and 7 change
    // places, and 42, 51 and 52 get numbers of their own. Whatever the map does not know becomes
    // 256, and that includes 0.
    const std::pair<unsigned, int> table[] = {
        {1, 1},   {2, 2},   {5, 5},   {6, 7},   {7, 6},    {8, 8},    {32, 32},   {41, 41},          {42, 48},
        {51, 57}, {52, 64}, {0, 256}, {9, 256}, {31, 256}, {53, 256}, {254, 256}, {0xFFFFFFFFu, 256}};
    for (const auto& [bus, lib] : table)
        EXPECT_EQ(vexil_qlet(bus), lib) << bus;
}

TEST_F(FrameCallback, EndOfTransferGivesNotice13AndAWorkerMessage) {
    frames(1);
    EXPECT_EQ(notices_.seen(), std::vector<int>{13});
    EXPECT_EQ(k_.images.load(), 1);
    EXPECT_EQ(k_.frameStatusNow(), 5);
    ASSERT_NE(k_.framePointer(0), nullptr);
    EXPECT_EQ(k_.framePointer(0)->address, bytes_);
}

// The notices carry mapped values: the transfer error arrives as 6, the unknown 99 as 256 and bus
// status 6 as 7. None of these frames takes a slot, so framePointer(0) stays null until the frame
// with status 52.
TEST_F(FrameCallback, OtherStatusesOnlyNotifyTheCaller) {
    frames(1, Vexil_FRAME_STATUS_TRANSFER_ERROR);
    frames(1, 99);
    frames(1, 6);
    EXPECT_EQ(notices_.seen(), (std::vector<int>{6, 256, 7}));
    EXPECT_EQ(k_.images.load(), 0);
    EXPECT_EQ(k_.framePointer(0), nullptr);
    frames(1, 52); // the user end status delivers a frame too
    // The notice for a delivered frame is not the mapped status: 52 maps to 64 but is announced as
    // 65, just as the normal end maps to 5 and is announced as 13.
    EXPECT_EQ(notices_.seen().back(), 65);
    EXPECT_EQ(k_.images.load(), 1);
}

// One extra frame means two slots. The first frame only fills slot 0; from the second on each
// frame posts, so three frames give 0, 1 and 2 messages in total.
TEST_F(FrameCallback, TwoFrameImagesAlternateRowsAndPostFromTheSecondFrame) {
    k_.runExtraFrames = 1;
    frames(1);
    EXPECT_EQ(k_.images.load(), 0);
    EXPECT_NE(k_.framePointer(0), nullptr);
    EXPECT_EQ(k_.framePointer(1), nullptr);
    frames(1);
    EXPECT_EQ(k_.images.load(), 1);
    EXPECT_NE(k_.framePointer(1), nullptr);
    frames(1);
    EXPECT_EQ(k_.images.load(), 2);
}

// With step 5 the messages fall on frames 5 and 10. Frames 1 to 4 fill slots without waking the
// worker, and all five slots are set once the first message goes out.
TEST_F(FrameCallback, ARingOfFivePostsEveryNotifyStepFromTheFifthFrame) {
    ring(5, false);
    frames(4);
    EXPECT_EQ(k_.images.load(), 0);
    frames(1);
    EXPECT_EQ(k_.images.load(), 1);
    for (int r = 0; r < kFrameSlots; ++r)
        EXPECT_NE(k_.framePointer(r), nullptr) << r;
    frames(5);
    EXPECT_EQ(k_.images.load(), 2);
}

TEST_F(FrameCallback, ASlowWorkerRaisesTheNotifyStepAtTheNextHundredUpToFive) {
    ring(1, true);
    // CountingKamera's worker only counts and does not release a slot, so the marks set here hold
    // for the whole test and the engine sees a worker that is always behind.
    for (auto& b : k_.slotBusy)
        b = 1; // the worker is reading every slot
    frames(99);
    EXPECT_EQ(k_.notifyPerFrame.load(), 1u);
    EXPECT_GT(frame_drop_counters().droppedFrames, 19u);
    // The step is judged only at a full hundred: after 99 frames it is still 1 in spite of the
    // drops, frame 100 makes it 2, and the drop count starts again from 0.
    frames(1);
    EXPECT_EQ(k_.notifyPerFrame.load(), 2u);
    EXPECT_EQ(k_.savedNotifyPerFrame.load(), 2u);
    EXPECT_EQ(frame_drop_counters().droppedFrames, 0u);
    // Frames 101 to 700 pass six more hundreds. Three raises are enough to get from 2 to 5, so the
    // remaining ones show that the step stops at 5, the size of the ring.
    frames(600);
    EXPECT_EQ(k_.notifyPerFrame.load(), 5u);
    EXPECT_EQ(k_.savedNotifyPerFrame.load(), 5u);
}

TEST_F(FrameCallback, AWorkerThatKeepsUpLeavesTheNotifyStep) {
    ring(1, true);
    frames(300);
    EXPECT_EQ(k_.notifyPerFrame.load(), 1u);
    // -1 means that no frame was dropped since the reset in SetUp.
    EXPECT_EQ(frame_drop_counters().lastDroppedFrame, -1);
}

TEST_F(FrameCallback, NotifyCountsOutsideOneToFiveStayInsideTheRing) {
    ring(0, true);
    frames(10);
    EXPECT_EQ(k_.images.load(), 6); // frames 5..10, every frame (0 counts as 1)
    k_.workerThreadQueue().Send(77);
    ring(9, true);
    frames(20); // frames 11..30: read as 5, every fifth frame
    // Of frames 11 to 30 every fifth posts, which makes four messages on top of the six from the
    // first part.
    EXPECT_EQ(k_.images.load(), 6 + 4);
}

// Counting is switched on only around the callback itself. The queue is drained after each batch
// of ten, outside the counted stretch, so the backlog stays below what the 50 warm-up frames could
// build up and the notice ring has no reason to grow.
TEST_F(FrameCallback, AFrameAllocatesNothing) {
    ring(5, true);
    frames(50); // the notice ring has grown to what this rate needs
    long total = 0;
    for (int batch = 0; batch < 20; ++batch) {
        allocations() = 0;
        counting() = true;
        for (int i = 0; i < 10; ++i)
            k_.DoFrameCallback(Vexil_FRAME_STATUS_END_TRANSFER, &buffer_);
        counting() = false;
        total += allocations();
        k_.callbackThreadQueue().Send(77);
    }
    EXPECT_EQ(total, 0);
}

namespace {

// calls goes up last. record is a plain pointer, so a test must first wait for calls to reach 1
// and only then read it; the atomic increment makes the earlier write visible.
struct TransferSeen {
    std::atomic<int> calls{0};
    std::atomic<int> status{0};
    QLET_TRANSFER_DATA* record = nullptr;
    static void record_(int status, QLET_TRANSFER_DATA* data, void* user) {
        auto* t = static_cast<TransferSeen*>(user);
        t->status = status;
        t->record = data;
        ++t->calls;
    }
};

} // namespace

// The bus buffer holds 64 bytes and the caller's only 16, so 16 are copied and reported in
// Received. Byte i holds i + 1, so the last byte copied, target[15], must be 16.
TEST_F(FrameCallback, ATransferIntoBufferZeroCopiesAtMostTheCallersSize) {
    TransferSeen seen;
    uint8_t target[16] = {};
    QLET_TRANSFER_DATA rec{};
    rec.pBuffer = target;
    rec.BufferSize = sizeof target;
    for (size_t i = 0; i < sizeof bytes_; ++i)
        bytes_[i] = uint8_t(i + 1);
    k_.setTransferCallback(&TransferSeen::record_, &rec, &seen);
    // Marks a transfer as under way; the callback has to set it back to 0 once the data is
    // delivered.
    k_.transferState = 1;
    k_.DoTransferCallback(Vexil_FRAME_STATUS_END_TRANSFER, &buffer_);
    ASSERT_TRUE(eventually([&] { return seen.calls.load() == 1; }));
    EXPECT_EQ(rec.Received, sizeof target);
    EXPECT_EQ(target[15], 16);
    EXPECT_EQ(seen.record, &rec);
    EXPECT_EQ(k_.transferState.load(), 0);
}

TEST_F(FrameCallback, AFailedTransferReachesTheCallerWithoutRecord) {
    TransferSeen seen;
    QLET_TRANSFER_DATA rec{};
    k_.setTransferCallback(&TransferSeen::record_, &rec, &seen);
    k_.DoTransferCallback(Vexil_FRAME_STATUS_TRANSFER_ERROR, &buffer_);
    ASSERT_TRUE(eventually([&] { return seen.calls.load() == 1; }));
    EXPECT_EQ(seen.status.load(), 6);
    // On failure the caller gets a null record although one was registered, so a callback must
    // check the pointer before using it.
    EXPECT_EQ(seen.record, nullptr);
}

// ---- the waiting one-shot request and the smear choice

TEST(AcquisPara, BlocksAreCopiedIntoTheObjectAndCutAt21) {
    // Four blocks more than the object holds. The surplus is cut off without an error: setzen
    // still returns 0 and the count becomes 21.
    std::vector<QLET_BLOCK> blocks(25);
    std::vector<QLET_BLOCK*> pointers;
    for (int i = 0; i < 25; ++i) {
        blocks[i].Number = i;
        pointers.push_back(&blocks[i]);
    }
    QLET_ACQUIS_PARA acq{};
    acq.AcqCtrl.NumberOfBlocks = 25;
    acq.AcqCtrl.pBlockPointerList = pointers.data();
    CAcquisPara copy;
    EXPECT_EQ(copy.setzen(&acq), 0);
    EXPECT_EQ(copy.para.AcqCtrl.NumberOfBlocks, 21u);
    EXPECT_EQ(copy.para.AcqCtrl.pBlockPointerList, copy.pointers);
    // A change to the caller's block after setzen must not show in the copy, which still has 20
    // here.
    blocks[20].Number = 99;
    EXPECT_EQ(copy.para.AcqCtrl.pBlockPointerList[20]->Number, 20);
    // The copy constructor has to point the list at the new object's own array. A plain
    // member-wise copy would leave it aimed at the first object's pointers, and it would dangle
    // once that object is gone.
    CAcquisPara second(copy);
    EXPECT_EQ(second.para.AcqCtrl.pBlockPointerList, second.pointers);
    EXPECT_EQ(second.pointers[3]->Number, 3);

    pointers[2] = nullptr;
    EXPECT_EQ(copy.setzen(&acq), 1);
    // The first setzen had put 2 here, so a refused block does not leave the old value standing.
    EXPECT_EQ(copy.blocks[2].Number, 0); // not copied
    acq.AcqCtrl.pBlockPointerList = nullptr;
    EXPECT_EQ(copy.setzen(&acq), 1);
    // With no blocks asked for, a null list is accepted.
    acq.AcqCtrl.NumberOfBlocks = 0;
    EXPECT_EQ(copy.setzen(&acq), 0);
}

TEST(Pseudolive, ARefusedRequestIsNotPendingAndASecondOneGets20) {
    CPseudolive p;
    QLET_ACQUIS_PARA acq{};
    PROCESS_PARA_INTERN proc{};
    QLET_IMAGE image{};
    QLET_IMAGE* images[1] = {&image};
    QLET_BLOCK* none[1] = {nullptr};
    acq.AcqCtrl.NumberOfBlocks = 1;
    acq.AcqCtrl.pBlockPointerList = none;
    EXPECT_EQ(p.setzen(acq, proc, images, 1, nullptr, nullptr), 1);
    EXPECT_FALSE(p.pending());
    // With a count of 0 the null entry in the list no longer matters. The request is accepted, and
    // it stays pending, so the next one gets 20 although it is equally valid.
    acq.AcqCtrl.NumberOfBlocks = 0;
    EXPECT_EQ(p.setzen(acq, proc, images, 1, nullptr, nullptr), 0);
    EXPECT_TRUE(p.pending());
    EXPECT_EQ(p.images[0], &image);
    EXPECT_EQ(p.setzen(acq, proc, images, 1, nullptr, nullptr), 20);
}

TEST(SmearCorr, TypeByCameraRegionAndOverScan) {
    CSmearCorr s;
    // Sizes with over-scan first (1340 x 1040), then those without (1300 x 1030), then the two
    // column values that type 1 hands back.
    s.setzgroessen(1340, 1040, 1300, 1030, 32, 22);
    int mode = QLET_ACQUIS_MODE_SMEAR_CORR;
    int overScan = 0;
    QLET_IMAGE_PART full{0, 0, 1300, 1030, 1};
    s.setzacq(5, &mode, &overScan, &full);
    EXPECT_EQ(s.test(), 1);
    // For the full region without over-scan the caller's own variables are rewritten: the mode
    // becomes a single shot and over-scan is switched on. Half the width, below, gives type 0 and
    // leaves over-scan off.
    EXPECT_EQ(mode, QLET_ACQUIS_MODE_SINGLE_SHOT);
    EXPECT_EQ(overScan, 1);
    EXPECT_EQ(s.columnValue1, 32);
    EXPECT_EQ(s.columnValue2, 22);

    QLET_IMAGE_PART half{0, 0, 650, 1030, 1};
    mode = QLET_ACQUIS_MODE_SMEAR_CORR;
    overScan = 0;
    s.setzacq(5, &mode, &overScan, &half);
    EXPECT_EQ(s.test(), 0);
    EXPECT_EQ(overScan, 0);

    QLET_IMAGE_PART withOverScan{0, 0, 1340, 1040, 1};
    mode = QLET_ACQUIS_MODE_SMEAR_CORR;
    overScan = 1;
    s.setzacq(19, &mode, &overScan, &withOverScan);
    EXPECT_EQ(s.test(), 2);
    EXPECT_EQ(s.columnValue1, 0);
    int out = -1;
    EXPECT_EQ(s.testacq(16, QLET_ACQUIS_MODE_SMEAR_CORR, 0, &half, &out), 3);
    EXPECT_EQ(out, 0);
    // A mode other than smear correction gives type 0 and comes back unchanged in out.
    EXPECT_EQ(s.testacq(5, 0x101, 0, &full, &out), 0);
    EXPECT_EQ(out, 0x101);
    EXPECT_EQ(s.test(), 2); // testacq stores nothing
}

TEST(ExposureOnlyChanged, OnlyTheExposureAndTheFieldsBehindBinningYMayDiffer) {
    CKamera k;
    QLET_BLOCK b1{}, b2{};
    QLET_BLOCK* l1[1] = {&b1};
    QLET_BLOCK* l2[1] = {&b2};
    QLET_ACQUIS_PARA a{}, b{};
    // The two requests use separate blocks with equal contents, so a true result shows that blocks
    // are compared by content and not by address.
    a.AcqCtrl = QLET_ACQCTRL{1, 0, l1};
    b.AcqCtrl = QLET_ACQCTRL{1, 0, l2};
    b.ExposureTicks = 777;
    b.SecondExposure = 5;
    PROCESS_PARA_INTERN p{}, q{};
    p.ImagePart = q.ImagePart = QLET_IMAGE_PART{4, 6, 32, 16, 1};
    EXPECT_TRUE(k.ExposureOnlyChanged(&a, &p, &b, &q, 4, 6));
    EXPECT_FALSE(k.ExposureOnlyChanged(&a, &p, &b, &q, 0, 6)); // the region no longer starts at the read position
    EXPECT_FALSE(k.ExposureOnlyChanged(nullptr, &p, &b, &q, 4, 6));
    b2.Status = 1; // the first byte of a block
    EXPECT_FALSE(k.ExposureOnlyChanged(&a, &p, &b, &q, 4, 6));
    b2.Status = 0;
    b.SubSampY = 2;
    EXPECT_FALSE(k.ExposureOnlyChanged(&a, &p, &b, &q, 4, 6));
    b.SubSampY = 0;
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    q.pColorMatrix = m;
    EXPECT_FALSE(k.ExposureOnlyChanged(&a, &p, &b, &q, 4, 6)); // a new matrix where there was none
    // Same numbers as m in another array: matrices too are compared by value, so this counts as no
    // change.
    double n[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    p.pColorMatrix = n;
    EXPECT_TRUE(k.ExposureOnlyChanged(&a, &p, &b, &q, 4, 6));
    q.ColorGain[1] = 2.0;
    EXPECT_FALSE(k.ExposureOnlyChanged(&a, &p, &b, &q, 4, 6));
}

// ---- the scan queue: every frame at its sequence position, one worker message per shot, in order

namespace {

class ScanQueue : public FrameCallback {
protected:
    // A scan of `frames` frames in shots of `perShot`, each frame with a buffer of its own.
    void startScan(int frames, int perShot) {
        // Each position has its own buffer because the engine tells a frame's place in the
        // sequence by the buffer it comes in. That is how frame(3) straight after frame(1) reveals
        // that position 2 was lost. The arrays limit a scan to 8 frames.
        for (int j = 0; j < frames; ++j) {
            scanBuffers_[j] = Vexil_BUFFER{scanBytes_[j], sizeof scanBytes_[j]};
            scanList_[j] = &scanBuffers_[j];
        }
        k_.startScanQueue(scanList_, frames, perShot);
    }
    void frame(int position, unsigned status = Vexil_FRAME_STATUS_END_TRANSFER) {
        k_.DoFrameCallback(status, position < 0 ? nullptr : &scanBuffers_[position]);
        k_.callbackThreadQueue().Send(77);
        k_.workerThreadQueue().Send(77);
    }
    // The next shot the worker would take: its frames' buffers (null for one that did not come complete).
    std::vector<const void*> take() {
        CKamera::ScanShot shot{};
        int frames = 0;
        // An empty result covers both a queue with nothing in it and a scan queue that has ended.
        // A test that must tell them apart calls takeScanShot itself.
        if (k_.takeScanShot(&shot, &frames) != 1)
            return {};
        std::vector<const void*> out;
        for (int f = 0; f < frames; ++f)
            out.push_back(shot.status[f] == Vexil_FRAME_STATUS_END_TRANSFER ? shot.frame[f].address : nullptr);
        return out;
    }
    const void* at(int position) const { return scanBytes_[position]; }

    uint8_t scanBytes_[8][16] = {};
    Vexil_BUFFER scanBuffers_[8] = {};
    Vexil_BUFFER* scanList_[8] = {};
};

} // namespace

TEST_F(ScanQueue, ShotsOfOneFrameGoOnePerMessageInOrderAndALostOneKeepsItsPlace) {
    startScan(4, 1);
    frame(0);
    EXPECT_EQ(k_.images.load(), 1);
    frame(1, Vexil_FRAME_STATUS_TRANSFER_ERROR); // came, but broken
    EXPECT_EQ(k_.images.load(), 2);
    frame(3); // position 2 never came: it is due with this one
    EXPECT_EQ(k_.images.load(), 4);
    EXPECT_EQ(take(), std::vector<const void*>{at(0)});
    EXPECT_EQ(take(), std::vector<const void*>{nullptr});
    EXPECT_EQ(take(), std::vector<const void*>{nullptr});
    EXPECT_EQ(take(), std::vector<const void*>{at(3)});
    EXPECT_EQ(take(), std::vector<const void*>{}); // four shots, four messages, nothing more
    frame(3); // beyond the scan's frames: not queued again
    frame(-1, Vexil_FRAME_STATUS_TRANSFER_ERROR);
    EXPECT_EQ(k_.images.load(), 4);
    EXPECT_EQ(take(), std::vector<const void*>{});
    // Every frame's notice still reaches the caller.
    EXPECT_EQ(notices_.seen(), (std::vector<int>{13, 6, 13, 13, 6}));
}

// Positions 0 and 1 form shot 0, 2 and 3 shot 1, 4 and 5 shot 2. A shot is posted when its last
// position is settled, so frame(3) posts shot 1 with a null first field, and the failure at
// position 4 posts nothing until frame(5).
TEST_F(ScanQueue, ShotsOfTwoFieldsWaitForTheirSecondField) {
    startScan(6, 2);
    frame(0);
    EXPECT_EQ(k_.images.load(), 0);
    frame(1);
    EXPECT_EQ(k_.images.load(), 1);
    frame(3); // shot 1 without its first field
    EXPECT_EQ(k_.images.load(), 2);
    frame(-1, Vexil_FRAME_STATUS_TRANSFER_ERROR); // a failure without a buffer takes the position that is due
    EXPECT_EQ(k_.images.load(), 2);
    frame(5);
    EXPECT_EQ(k_.images.load(), 3);
    EXPECT_EQ(take(), (std::vector<const void*>{at(0), at(1)}));
    EXPECT_EQ(take(), (std::vector<const void*>{nullptr, at(3)}));
    EXPECT_EQ(take(), (std::vector<const void*>{nullptr, at(5)}));
}

TEST_F(ScanQueue, AFailureWithoutABufferTakesThePositionAfterTheFramesThatCame) {
    startScan(4, 2);
    frame(0);
    frame(1);
    // Were the failure booked on a position already filled, shot 0 would lose a good field and
    // position 2 would stay open.
    frame(-1, Vexil_FRAME_STATUS_TRANSFER_ERROR); // position 2: shot 0 keeps both its fields
    frame(3);
    EXPECT_EQ(k_.images.load(), 2);
    EXPECT_EQ(take(), (std::vector<const void*>{at(0), at(1)}));
    EXPECT_EQ(take(), (std::vector<const void*>{nullptr, at(3)}));
}

TEST_F(ScanQueue, AFrameOfStatus52CameWhole) {
    startScan(1, 1);
    frame(0, 52);
    EXPECT_EQ(k_.images.load(), 1);
    // take() returns an address only for the normal end status, so the queue must record status 52
    // as a normal end, while the caller still gets notice 65.
    EXPECT_EQ(take(), std::vector<const void*>{at(0)});
    EXPECT_EQ(notices_.seen(), std::vector<int>{65});
}

TEST_F(ScanQueue, AStoppedScanQueuesNothingMore) {
    startScan(3, 1);
    frame(0);
    k_.stopDelivery();
    frame(1);
    frame(2);
    EXPECT_EQ(k_.images.load(), 1);
    // Shot 0 was posted before the stop but not yet taken; it can no longer be taken either.
    EXPECT_EQ(take(), std::vector<const void*>{});
}

TEST_F(ScanQueue, AnImageStartEndsTheScanQueue) {
    startScan(2, 1);
    frame(0);
    k_.resetFrameCounters(0);
    CKamera::ScanShot shot{};
    int perShot = 0;
    // -1 says that no scan queue is active, so a worker can tell this from a queue that is merely
    // empty.
    EXPECT_EQ(k_.takeScanShot(&shot, &perShot), -1);
    frames(1); // the ring again
    EXPECT_EQ(k_.images.load(), 2);
    EXPECT_NE(k_.framePointer(0), nullptr);
}

// ---- an online image whose frame the bus will not hold for the worker

TEST(OnlineImage, AFrameTheBusWillNotHoldIsLostWithNotice9CountedAndItsTargetKept) {
    // Without a bus behind it the engine's hold of a frame fails, as when the bus writes the next one into it.
    CKamera k;
    ASSERT_EQ(k.open(0x0E4B560000060002ull), 0);
    Notices notices;
    k.setImageCallback(&Notices::record, &notices);
    reset_frame_drop_counters();
    // Four 16-bit samples, just enough for the 2 x 2 target described below.
    uint16_t plane[4] = {};
    QLET_IMAGE target{};
    target.Type = QLET_IMAGE_GRAY;
    target.Width = 2;
    target.Height = 2;
    target.Bits = 16;
    target.pData = plane;
    ASSERT_GE(k.callerImages.add(reinterpret_cast<intptr_t>(&target)), 0);
    k.onlineRunning = 1;
    k.notifyPerFrame = 1;
    k.savedNotifyPerFrame = 1;
    uint8_t bytes[64] = {};
    Vexil_BUFFER buffer{bytes, sizeof bytes};
    k.DoFrameCallback(Vexil_FRAME_STATUS_END_TRANSFER, &buffer);
    // The worker goes first here: it is the worker that finds the frame cannot be held and sends
    // notice 9. Draining the callback queue before it could miss that notice.
    k.workerThreadQueue().Send(77);
    k.callbackThreadQueue().Send(77);
    EXPECT_EQ(notices.seen(), (std::vector<int>{13, 9}));
    EXPECT_EQ(frame_drop_counters().droppedFrames, 1u);
    // The target stays in the list, so the caller's image is still there for a later frame instead
    // of being used up by the lost one.
    EXPECT_EQ(k.callerImages.anzahl(), 1);
    k.onlineRunning = 0;
    k.close();
}
