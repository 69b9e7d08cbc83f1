// Frame features, frame transfer, acquisition control and frame assembly, over the simulated bus.
#include "core_fixture.h"
#include "platform/simbus/CameraCore.h"
#include "platform/simbus/simbus_time.h"
#include "vexilink/vexilink_callback_thread.h"
#include "vexilink/vexilink_iso_thread_main.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace vlktest;
using K = simbus::Fault::Kind;

namespace {

simbus::Fault ruleAt(K kind, int64_t match, int64_t where = -1, int64_t value = 0) {
    simbus::Fault f;
    f.kind = kind;
    f.match = match;
    f.where = where;
    f.value = value;
    return f;
}

struct Delivered {
    uint32_t status;
    uint8_t* address;
};

class FrameTest : public ::testing::Test {
protected:
    // 64 x 49 pixels of 16 bits and a 128-byte header: 6400 bytes, 100 packets of 64 bytes.
    static simbus::CameraModel model() { return simbus::testModel(64, 49, 14, 2); }

    void SetUp() override {
        bus_ = std::make_shared<simbus::SimBus>();
        const int card = bus_->addLocalNode(kHostGuid);
        cam_ = &bus_->addCamera(model(), model().guid(7), simbus::Personality::Application, card);
        cam_->settings().packetSize = 64;
        guid_ = cam_->guid();
        simbus::SimBus::install(bus_);
        clearWriteFaults();
        ASSERT_EQ(Vexil_Init(nullptr, nullptr), 0);
        uint32_t count = 4;
        uint64_t guids[4] = {};
        ASSERT_EQ(Vexil_FindCameras(0, &count, guids), 0);
        ASSERT_EQ(Vexil_ConnectCamera(guid_, nullptr, nullptr), 0);
    }

    void TearDown() override {
        Vexil_Exit();
        for (Vexil_BUFFER* b : buffers_) {
            delete[] static_cast<uint8_t*>(b->address);
            delete b;
        }
        simbus::SimBus::uninstall();
    }

    // Opens type 0 (and others); returns the frame bytes of the first.
    uint32_t open(std::vector<uint32_t> indices = {0}, Vexil_RES* result = nullptr) {
        Vexil_FRAME_SEQUENCE* seq = Vexil_Alloc_FRAME_SEQUENCE(static_cast<uint32_t>(indices.size()));
        seq->count = static_cast<int32_t>(indices.size());
        for (size_t i = 0; i < indices.size(); ++i)
            seq->entry[i].index = indices[i];
        const Vexil_RES r = Vexil_OpenFrameTransfer(guid_, seq);
        if (result)
            *result = r;
        else
            EXPECT_EQ(r, 0);
        reps_ = seq->entry[0].repetitions;
        const uint32_t bytes = seq->entry[0].frameBytes;
        Vexil_Free(seq);
        return bytes;
    }

    Vexil_ACQPARA* params(uint32_t buffers, uint32_t bytes, uint32_t repeat) {
        Vexil_ACQPARA* p = Vexil_Alloc_ACQPARA(0);
        p->bufferCount = buffers;
        list_.clear();
        for (uint32_t i = 0; i < buffers; ++i) {
            auto* b = new Vexil_BUFFER{new uint8_t[bytes](), bytes};
            buffers_.push_back(b);
            list_.push_back(b);
        }
        p->buffers = list_.data();
        p->repeat = repeat;
        p->sequenceLength = 0;
        p->callback = &FrameTest::onFrame;
        p->user = this;
        return p;
    }

    static void onFrame(uint32_t status, void* user, Vexil_BUFFER* buffer) {
        auto* self = static_cast<FrameTest*>(user);
        std::lock_guard<std::mutex> guard(self->lock_);
        self->frames_.push_back({status, static_cast<uint8_t*>(buffer->address)});
    }

    size_t frameCount() {
        std::lock_guard<std::mutex> guard(lock_);
        return frames_.size();
    }

    std::vector<uint8_t> expected(uint64_t number, size_t bytes) {
        std::vector<uint8_t> v = cam_->withCore([&](simbus::CameraCore& c) { return c.renderFrame(0, number, 0); });
        v.resize(bytes, 0);
        return v;
    }

    // Frame requests the host wrote, as record bytes, with this action.
    std::vector<std::vector<uint8_t>> requests(uint8_t action) const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& e : bus_->log().entries())
            if (e.kind == "host_write" && e.address == C1394_ADDR_START_FRM_REQUEST && e.note == "ok") {
                auto r = recordOf(e.bytes);
                if (!r.empty() && r[0] == action)
                    out.push_back(r);
            }
        return out;
    }

    std::shared_ptr<simbus::SimBus> bus_;
    simbus::Camera1394Front* cam_ = nullptr;
    uint64_t guid_ = 0;
    uint32_t reps_ = 0;
    std::vector<Vexil_BUFFER*> buffers_;
    std::vector<Vexil_BUFFER*> list_;
    std::mutex lock_;
    std::vector<Delivered> frames_;
};

TEST_F(FrameTest, OnlineAcquisitionDeliversEveryFrameWithItsContent) {
    const uint32_t bytes = open();
    ASSERT_EQ(bytes, 6400u);
    EXPECT_EQ(reps_, 1u);
    constexpr uint32_t kFrames = 200;
    Vexil_ACQPARA* p = params(kFrames, bytes, kFrames);
    ASSERT_EQ(Vexil_StartAcquisition(guid_, p), 0);
    EXPECT_EQ(Vexil_GetFrameTransferMode(guid_), 1);
    ASSERT_TRUE(eventually([&] { return frameCount() == kFrames; }, 5000));
    for (uint32_t i = 0; i < kFrames; ++i) {
        EXPECT_EQ(frames_[i].status, 5u);
        ASSERT_EQ(frames_[i].address, list_[i]->address);
        ASSERT_EQ(std::memcmp(frames_[i].address, expected(i, bytes).data(), bytes), 0) << "frame " << i;
    }
    EXPECT_EQ(Vexil_AbortAcquisition(guid_), 0);
    EXPECT_EQ(Vexil_AbortAcquisition(guid_), 0);
    EXPECT_EQ(requests(VLK_FRM_ACTION_ABORT).size(), 1u);
    EXPECT_EQ(Vexil_GetFrameTransferMode(guid_), -1);
    EXPECT_EQ(Vexil_CloseFrameTransfer(guid_), 0);
    EXPECT_EQ(requests(VLK_FRM_ACTION_CLOSE).size(), 1u);
    Vexil_Free(p);
}

// A held buffer keeps its frame while the acquisition goes on in the other buffers; released, it takes frames
// again.
TEST_F(FrameTest, AHeldBufferIsNeitherWrittenNorReportedUntilReleased) {
    const uint32_t bytes = open();
    Vexil_ACQPARA* p = params(2, bytes, Vexil_REPEAT_ENDLESS);
    ASSERT_EQ(Vexil_StartAcquisition(guid_, p), 0);
    ASSERT_TRUE(eventually([&] { return frameCount() >= 1; }));
    // The camera pauses and every frame it finished is handed to the callback thread, so that what is reported
    // after the hold can only be the one report the callback thread may be making.
    cam_->holdFrames(true);
    ASSERT_TRUE(cam_->waitQuiet());
    ASSERT_TRUE(eventually([&] { return vlk_callbacks_count(vlk_data()) == 0; }));
    // Refused while a frame is being written there.
    ASSERT_TRUE(eventually([&] { return Vexil_HoldBuffer(guid_, list_[0]->address) == 0; }));
    const std::vector<uint8_t> kept(static_cast<uint8_t*>(list_[0]->address),
                                    static_cast<uint8_t*>(list_[0]->address) + bytes);
    const size_t before = frameCount();
    cam_->holdFrames(false);
    ASSERT_TRUE(eventually([&] { return frameCount() >= before + 6; }, 5000));
    {
        std::lock_guard<std::mutex> guard(lock_);
        // At most the kept frame's own report, still queued at the hold.
        EXPECT_LE(std::count_if(frames_.begin() + long(before), frames_.end(),
                                [&](const Delivered& f) { return f.address == list_[0]->address; }),
                  1);
    }
    EXPECT_EQ(std::memcmp(list_[0]->address, kept.data(), bytes), 0);
    ASSERT_EQ(Vexil_ReleaseBuffer(guid_, list_[0]->address), 0);
    const size_t released = frameCount();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(lock_);
        for (size_t i = released; i < frames_.size(); ++i)
            if (frames_[i].address == list_[0]->address)
                return true;
        return false;
    }, 5000));
    uint8_t other = 0;
    EXPECT_EQ(Vexil_HoldBuffer(guid_, &other), 3);
    EXPECT_EQ(Vexil_HoldBuffer(guid_, nullptr), 5);
    EXPECT_EQ(Vexil_AbortAcquisition(guid_), 0);
    EXPECT_EQ(Vexil_ReleaseBuffer(guid_, list_[0]->address), 3);
    Vexil_Free(p);
}

namespace {

// Frame callbacks of two runs. The first call of the first run keeps the callback thread until released, so
// that more of that run's frames wait in the queue behind it.
struct TwoRuns {
    std::mutex lock;
    std::condition_variable released;
    bool release = false;             // guarded by lock
    int firstRunCalls = 0;            // guarded by lock
    int firstRunAfterAbort = 0;       // guarded by lock
    int secondRunCalls = 0;           // guarded by lock
    std::atomic<bool> aborted{false}; // the abort has returned
    static void first(uint32_t, void* user, Vexil_BUFFER*) {
        auto* t = static_cast<TwoRuns*>(user);
        std::unique_lock<std::mutex> guard(t->lock);
        if (t->aborted.load())
            ++t->firstRunAfterAbort;
        if (t->firstRunCalls++ == 0)
            t->released.wait_for(guard, std::chrono::seconds(10), [t] { return t->release; });
    }
    static void second(uint32_t, void* user, Vexil_BUFFER*) {
        auto* t = static_cast<TwoRuns*>(user);
        std::lock_guard<std::mutex> guard(t->lock);
        ++t->secondRunCalls;
    }
};

} // namespace

// Frames of an aborted run that still wait for the callback thread, and the one it is calling, never reach the
// caller after the abort, also not when a new run starts right after it.
TEST_F(FrameTest, AnAbortedRunsQueuedFramesDoNotReachTheNextRun) {
    const uint32_t bytes = open();
    TwoRuns runs;
    Vexil_ACQPARA* p = params(2, bytes, Vexil_REPEAT_ENDLESS);
    p->callback = &TwoRuns::first;
    p->user = &runs;
    ASSERT_EQ(Vexil_StartAcquisition(guid_, p), 0);
    // The callback thread is inside the first call (queued entries alone may still be dropped before any call
    // begins), and frames of the run wait behind it.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(runs.lock);
        return runs.firstRunCalls >= 1;
    }, 5000));
    ASSERT_TRUE(eventually([&] { return vlk_callbacks_count(vlk_data()) >= 2; }, 5000));
    Vexil_ACQPARA* q = params(2, bytes, Vexil_REPEAT_ENDLESS);
    q->callback = &TwoRuns::second;
    q->user = &runs;
    std::atomic<int> restarted{-1};
    std::thread next([&] {
        Vexil_AbortAcquisition(guid_);
        runs.aborted = true;
        restarted = Vexil_StartAcquisition(guid_, q);
    });
    // The abort waits for the call in progress; give it the time to get there.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard<std::mutex> guard(runs.lock);
        runs.release = true;
    }
    runs.released.notify_all();
    next.join();
    ASSERT_EQ(restarted.load(), 0);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(runs.lock);
        return runs.secondRunCalls >= 3;
    }));
    EXPECT_EQ(Vexil_AbortAcquisition(guid_), 0);
    std::lock_guard<std::mutex> guard(runs.lock);
    EXPECT_EQ(runs.firstRunAfterAbort, 0);
    EXPECT_GE(runs.firstRunCalls, 1);
    Vexil_Free(p);
    Vexil_Free(q);
}

TEST_F(FrameTest, RepeatedFramesCycleThroughTheBuffers) {
    cam_->withCore([](simbus::CameraCore& c) { c.repetitions()[0] = 2; });
    const uint32_t bytes = open();
    ASSERT_EQ(reps_, 2u);
    Vexil_ACQPARA* p = params(3, bytes, 2); // two cycles of two repetitions
    ASSERT_EQ(Vexil_StartAcquisition(guid_, p), 0);
    ASSERT_TRUE(eventually([&] { return frameCount() == 4; }));
    const std::vector<int> order = {0, 1, 2, 0};
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(frames_[i].status, 5u);
        EXPECT_EQ(frames_[i].address, list_[order[i]]->address) << i;
    }
    EXPECT_EQ(std::memcmp(list_[0]->address, expected(3, bytes).data(), bytes), 0);
    EXPECT_EQ(std::memcmp(list_[2]->address, expected(2, bytes).data(), bytes), 0);
    EXPECT_EQ(Vexil_AbortAcquisition(guid_), 0);
    Vexil_Free(p);
}

TEST_F(FrameTest, DroppedPacketFailsOneFrameAndTheNextAreWhole) {
    const uint32_t bytes = open();
    cam_->addFault(ruleAt(K::IsoDrop, 1, 37));
    Vexil_ACQPARA* p = params(5, bytes, 5);
    ASSERT_EQ(Vexil_StartAcquisition(guid_, p), 0);
    ASSERT_TRUE(eventually([&] { return frameCount() == 5; }));
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(frames_[i].status, i == 1 ? 7u : 5u) << i;
        EXPECT_EQ(frames_[i].address, list_[i]->address) << i;
        if (i != 1) {
            EXPECT_EQ(std::memcmp(list_[i]->address, expected(i, bytes).data(), bytes), 0) << i;
        }
    }
    EXPECT_EQ(Vexil_AbortAcquisition(guid_), 0);
    Vexil_Free(p);
}

TEST_F(FrameTest, FrameTimeoutReportsTransferErrorOnce) {
    const uint32_t bytes = open();
    int32_t timeoutMs = 30;
    ASSERT_EQ(Vexil_InternConfig(guid_, &timeoutMs, Vexil_INTERN_CONFIG_FRAME_TIMEOUT), 0);
    EXPECT_EQ(Vexil_InternConfig(guid_, &timeoutMs, 10), 5);
    cam_->addFault(ruleAt(K::IsoStall, 0, 50, 400));
    Vexil_ACQPARA* p = params(2, bytes, 1);
    ASSERT_EQ(Vexil_StartAcquisition(guid_, p), 0);
    ASSERT_TRUE(eventually([&] { return frameCount() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(frameCount(), 1u);
    EXPECT_EQ(frames_[0].status, 7u);
    EXPECT_EQ(Vexil_CloseFrameTransfer(guid_), 0); // cleans the running acquisition up first
    EXPECT_EQ(Vexil_GetFrameTransferMode(guid_), -1);
    Vexil_Free(p);
}

// The last frame's packets all came but its status never does: the frame timeout ends it, once, so a finite
// acquisition ends.
TEST_F(FrameTest, AWholeFrameWithoutStatusTimesOutOnce) {
    const uint32_t bytes = open();
    int32_t timeoutMs = 30;
    ASSERT_EQ(Vexil_InternConfig(guid_, &timeoutMs, Vexil_INTERN_CONFIG_FRAME_TIMEOUT), 0);
    cam_->addFault(ruleAt(K::FrameStatusMissing, 1));
    Vexil_ACQPARA* p = params(2, bytes, 2);
    ASSERT_EQ(Vexil_StartAcquisition(guid_, p), 0);
    ASSERT_TRUE(eventually([&] { return frameCount() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(frameCount(), 2u);
    EXPECT_EQ(frames_[0].status, 5u);
    EXPECT_EQ(frames_[1].status, 7u);
    EXPECT_EQ(frames_[1].address, list_[1]->address);
    EXPECT_EQ(Vexil_AbortAcquisition(guid_), 0);
    Vexil_Free(p);
}

TEST_F(FrameTest, StartChecksTransferRepeatAndBuffers) {
    Vexil_ACQPARA* p = params(1, 6400, 1);
    EXPECT_EQ(Vexil_StartAcquisition(guid_, p), 31); // no transfer open
    const uint32_t bytes = open();
    p->repeat = 256;
    EXPECT_EQ(Vexil_StartAcquisition(guid_, p), 5);
    p->repeat = 1;
    list_[0]->length = bytes - 1;
    EXPECT_EQ(Vexil_StartAcquisition(guid_, p), 5);
    EXPECT_TRUE(requests(VLK_FRM_ACTION_START).empty());
    list_[0]->length = bytes;
    p->repeat = 255;
    EXPECT_EQ(Vexil_StartAcquisition(guid_, p), 0);
    const auto starts = requests(VLK_FRM_ACTION_START);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0][2], 255u);
    EXPECT_EQ(Vexil_AbortAcquisition(guid_), 0);
    Vexil_Free(p);
}

TEST_F(FrameTest, OpenAnswerStatusesMapToChannelResults) {
    for (auto [success, result] : {std::pair<int, Vexil_RES>{2, 31}, {6, 35}}) {
        cam_->addFault(ruleAt(K::FrameSuccess, VLK_FRM_ACTION_OPEN, -1, success));
        Vexil_RES r = 0;
        open({0}, &r);
        EXPECT_EQ(r, result);
    }
}

TEST_F(FrameTest, StartWithoutSequenceDeliversInIndexOrder) {
    Vexil_FRAME_SEQUENCE* seq = Vexil_Alloc_FRAME_SEQUENCE(2);
    seq->count = 2;
    seq->entry[0].index = 3;
    seq->entry[1].index = 1;
    ASSERT_EQ(Vexil_OpenFrameTransfer(guid_, seq), 0);
    const uint32_t bytes = std::max(seq->entry[0].frameBytes, seq->entry[1].frameBytes);
    Vexil_Free(seq);
    Vexil_ACQPARA* p = params(2, bytes, 1);
    ASSERT_EQ(Vexil_StartAcquisition(guid_, p), 0);
    ASSERT_TRUE(eventually([&] { return frameCount() == 2; }));
    const auto starts = requests(VLK_FRM_ACTION_START);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0][1], 0u); // no sequence: the camera's own order
    EXPECT_EQ(frames_[0].status, 5u);
    EXPECT_EQ(frames_[1].status, 5u);
    EXPECT_EQ(Vexil_AbortAcquisition(guid_), 0);
    Vexil_Free(p);
}

// Frame types of different sizes: the host must expect them in the order the camera sends them.
TEST_F(FrameTest, StartWithoutSequenceAssemblesTypesOfDifferentSizesInIndexOrder) {
    cam_->withCore([](simbus::CameraCore& c) {
        c.setValue(3, 0x43, 24); // type 3: half the rows, half the packets
        c.repetitions()[1] = 1;
        c.repetitions()[3] = 1;
    });
    Vexil_FRAME_SEQUENCE* seq = Vexil_Alloc_FRAME_SEQUENCE(2);
    seq->count = 2;
    seq->entry[0].index = 3;
    seq->entry[1].index = 1;
    ASSERT_EQ(Vexil_OpenFrameTransfer(guid_, seq), 0);
    const uint32_t small = seq->entry[0].frameBytes;
    const uint32_t large = seq->entry[1].frameBytes;
    Vexil_Free(seq);
    ASSERT_LT(small, large);
    Vexil_ACQPARA* p = params(4, large, 2);
    ASSERT_EQ(Vexil_StartAcquisition(guid_, p), 0);
    ASSERT_TRUE(eventually([&] { return frameCount() == 4; }));
    for (uint64_t i = 0; i < 4; ++i) {
        const int type = i % 2 == 0 ? 1 : 3;
        const uint32_t bytes = type == 1 ? large : small;
        std::vector<uint8_t> want = cam_->withCore([&](simbus::CameraCore& c) { return c.renderFrame(type, i, 0); });
        want.resize(bytes, 0);
        EXPECT_EQ(frames_[i].status, 5u) << i;
        EXPECT_EQ(std::memcmp(frames_[i].address, want.data(), bytes), 0) << i;
    }
    EXPECT_EQ(Vexil_AbortAcquisition(guid_), 0);
    Vexil_Free(p);
}

// A start request the camera never answers ends when its deadline passes (the tick's scan of waiting requests).
TEST_F(FrameTest, StartWithoutAnswerGivesTheTimeoutAndLeavesNoAcquisition) {
    const uint32_t bytes = open();
    cam_->addFault(ruleAt(K::FrameNoAnswer, VLK_FRM_ACTION_START));
    simbus_time_set_scale(20.0); // the 2000 ms wait takes 100 ms
    Vexil_ACQPARA* p = params(1, bytes, 1);
    auto started = std::async(std::launch::async, [&] { return Vexil_StartAcquisition(guid_, p); });
    if (started.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
        ADD_FAILURE() << "the start still waits after its deadline";
        vlk_frame_param_requests_destroy(guid_); // ends the wait
    }
    EXPECT_EQ(started.get(), Vexil_RES_TIMEOUT);
    simbus_time_set_scale(1.0);
    EXPECT_EQ(Vexil_GetFrameTransferMode(guid_), -1);
    Vexil_Free(p);
}

// A start request that cannot be written gives the write's own negative code, not the camera's status 1.
TEST_F(FrameTest, StartThatCannotBeWrittenGivesTheWritesCode) {
    const uint32_t bytes = open();
    failWriteAfterDelivery(C1394_ADDR_START_FRM_REQUEST);
    Vexil_ACQPARA* p = params(1, bytes, 1);
    const Vexil_RES r = Vexil_StartAcquisition(guid_, p);
    EXPECT_LT(r, 0);
    EXPECT_EQ(r, -7); // no acknowledge
    EXPECT_EQ(Vexil_GetFrameTransferMode(guid_), -1);
    Vexil_Free(p);
}

TEST_F(FrameTest, FeatureRequestsHaveTheirLengths) {
    Vexil_FRAME_FEATURES* f = Vexil_Alloc_FRAME_FEATURES(12);
    f->count = 12;
    f->frame = 0;
    EXPECT_EQ(Vexil_ConfigureFrameEx(guid_, f, 0), 5);
    f->count = 11;
    EXPECT_EQ(Vexil_ConfigureFrame(guid_, f), 0);
    auto sets = requests(VLK_FRM_ACTION_SET);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].size(), 48u);
    EXPECT_EQ(sets[0][1], 44u);

    f->count = 5;
    f->frame = 0x01000000u; // a value inquiry
    for (int i = 0; i < 5; ++i)
        f->entry[i].id = static_cast<uint32_t>(i + 1);
    EXPECT_EQ(Vexil_QueryFrame(guid_, f), 0);
    auto inq = requests(VLK_FRM_ACTION_INQUIRY);
    ASSERT_EQ(inq.size(), 1u);
    EXPECT_EQ(inq[0].size(), 12u);
    EXPECT_EQ(inq[0][1], 8u);
    Vexil_Free(f);
}

TEST_F(FrameTest, FeatureIdsReadAsOneBlockWithoutCounts) {
    cam_->withCore([](simbus::CameraCore& c) { c.settings().offerCounts0A = false; });
    Vexil_FRAME_FEATURES* f = Vexil_Alloc_FRAME_FEATURES(100);
    f->count = 100;
    f->frame = uint32_t{VLK_INQUIRY_FEATURE_IDS} << 24;
    EXPECT_EQ(Vexil_QueryFrame(guid_, f), 0);
    int blocks = 0;
    for (const auto& r : requests(VLK_FRM_ACTION_INQUIRY))
        blocks += r[3] == VLK_INQUIRY_FEATURE_IDS;
    EXPECT_EQ(blocks, 1);
    const size_t n = cam_->withCore([](simbus::CameraCore& c) { return c.features().size(); });
    EXPECT_EQ(f->entry[0].value, std::min<size_t>(n, VLK_FEATURE_IDS_PER_BLOCK));
    Vexil_Free(f);
}

} // namespace

namespace {

// The frame assembly driven directly, as the event thread would (hand-over held), on a connected camera whose
// transfer is set up by hand: one type of 10 packets of 16 bytes, 2 repetitions, 3 buffers.
class AssemblyTest : public FrameTest {
protected:
    static constexpr uint32_t kPackets = 10;
    static constexpr uint32_t kPacket = 16;

    void SetUp() override {
        FrameTest::SetUp();
        handOver_ = std::make_unique<vlk_main_loop_guard>(vlk_data());
        camera_ = vlk_get_connected_camera(guid_, true);
        ASSERT_NE(camera_, nullptr);
        camera_->packetSize = kPacket;
        camera_->slots[0].repetitions = 2;
        camera_->slots[0].packetsPerFrame = kPackets;
        Vexil_ACQPARA* p = params(3, kPackets * kPacket, 1);
        camera_->acquisition_active = 1;
        ASSERT_EQ(vlk_acquisition_setup(camera_, p), 0);
        Vexil_Free(p);
    }
    void TearDown() override {
        vlk_camera_cleanup_acquisition(camera_);
        handOver_.reset();
        FrameTest::TearDown();
    }

    void packets(uint32_t n, uint8_t tag) {
        for (uint32_t i = 0; i < n; ++i) {
            std::vector<uint8_t> payload(kPacket, static_cast<uint8_t>(tag + sent_++ % kPackets));
            vlk_handle_iso_buffer(camera_, payload.data(), payload.size());
        }
    }
    void status(uint8_t s, uint8_t rep, uint8_t user = 0, size_t length = VLK_FRAME_STATUS_SIZE) {
        vlk_frame_status_t fs{};
        fs.status = s;
        fs.repetition = rep;
        fs.userStatus = user;
        uint8_t wire[12] = {};
        vlk_record_to_wire(fs, wire);
        vlk_handle_arm_frame_status(camera_, length, wire);
    }
    // Frame callbacks are queued; the callback thread runs them once the hand-over is given back.
    std::vector<Delivered> reported(size_t n) {
        handOver_.reset();
        EXPECT_TRUE(eventually([&] { return frameCount() >= n; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        handOver_ = std::make_unique<vlk_main_loop_guard>(vlk_data());
        std::lock_guard<std::mutex> guard(lock_);
        return frames_;
    }

    // Gives the camera a running reception whose first `n` slots hold the packets that follow those sent so far,
    // as its receive program wrote them, not yet handed on.
    void holdPackets(uint32_t n) {
        camera_->channel = 9;
        handOver_->givenBack();
        ASSERT_EQ(vlk_iso_recv_init(camera_, 50, 80), 0);
        handOver_->acquire();
        ASSERT_EQ(vlk_iso_recv_start(camera_), 0);
        for (uint32_t k = 0; k < n; ++k) {
            auto* slot = static_cast<uint8_t*>(reinterpret_cast<DCLTransferPacket*>(camera_->iso->receives[k])->buffer);
            const uint8_t header[4] = {0, kPacket, 9, 0xA0};
            std::memcpy(slot, header, sizeof header);
            std::memset(slot + 4, static_cast<uint8_t>((sent_ + 6 + k) % kPackets), kPacket);
            std::memset(slot + 4 + kPacket, 0, 4);
        }
    }

    std::unique_ptr<vlk_main_loop_guard> handOver_;
    _VLKNode* camera_ = nullptr;
    uint32_t sent_ = 0;
};

TEST_F(AssemblyTest, PacketsLandAtTheirOffsetsAndAShortFrameFailsAlone) {
    packets(kPackets, 0);
    status(FRAME_STATUS_END_TRANSFER, 1); // after the last packet: reports itself
    packets(7, 0);
    status(FRAME_STATUS_END_TRANSFER, 2); // three packets never came: failed
    sent_ = 0;
    packets(kPackets, 0x40); // the next frame starts fresh in the next buffer
    status(FRAME_STATUS_END_TRANSFER, 1);
    auto f = reported(3);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].status, 5u);
    EXPECT_EQ(f[1].status, 7u);
    EXPECT_EQ(f[2].status, 5u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f[i].address, list_[i]->address) << i;
    const auto* b = static_cast<uint8_t*>(list_[0]->address);
    for (uint32_t i = 0; i < kPackets; ++i)
        EXPECT_EQ(b[i * kPacket], i) << i;
    const auto* c = static_cast<uint8_t*>(list_[2]->address);
    for (uint32_t i = 0; i < kPackets; ++i)
        EXPECT_EQ(c[i * kPacket], 0x40 + i) << i;
}

TEST_F(AssemblyTest, HeldPacketsCompleteAFrameWhoseStatusCameEarly) {
    // A status before the frame's last packets, which the reception still holds: the flush brings them.
    holdPackets(4);
    packets(6, 0);
    status(FRAME_STATUS_END_TRANSFER, 1);
    auto f = reported(1);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].status, 5u);
}

TEST_F(AssemblyTest, NotifyOffUserStatusAbortAndErrorFlag) {
    packets(kPackets, 0);
    status(FRM_STATUS_END_TO_VEXILINK_NOTIFY_OFF, 1); // completes silently
    packets(kPackets, 0);
    status(FRM_STATUS_END_TO_VEXILINK_NOTIFY_ON, 2, 3); // user status 3
    packets(kPackets, 0);
    status(FRM_STATUS_ABORT_TRANSFER, 1);
    packets(kPackets, 0);
    status(FRAME_STATUS_END_TRANSFER, 2); // after an abort status: 7
    status(9, 1, 0, 9);                   // a 9-byte status is ignored
    auto f = reported(3);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].status, 3u);
    EXPECT_EQ(f[0].address, list_[1]->address);
    EXPECT_EQ(f[1].status, 6u);
    EXPECT_EQ(f[2].status, 7u);
    EXPECT_EQ(f[2].address, list_[0]->address); // the fourth frame is back in the first buffer
}

TEST_F(AssemblyTest, PacketBeyondTheBufferIsNotCopied) {
    list_[0]->length = kPackets * kPacket;
    camera_->frameBuffers[0].length = kPackets * kPacket - 1;
    packets(kPackets, 0x10);
    const auto* b = static_cast<uint8_t*>(list_[0]->address);
    EXPECT_EQ(b[(kPackets - 2) * kPacket], 0x10 + kPackets - 2);
    EXPECT_EQ(b[(kPackets - 1) * kPacket], 0); // the last one would end past the buffer
}

} // namespace

namespace {

TEST_F(FrameTest, FeatureIdsOfTwoBlocksFillTheirOutputRanges) {
    std::vector<uint8_t> ids = cam_->withCore([](simbus::CameraCore& c) {
        auto& f = c.features();
        f.resize(67);
        std::vector<uint8_t> out;
        for (size_t i = 0; i < f.size(); ++i) {
            f[i] = simbus::FeatureDef{};
            f[i].id = static_cast<uint8_t>(100 + i);
            out.push_back(f[i].id);
        }
        return out;
    });
    Vexil_FRAME_FEATURES* f = Vexil_Alloc_FRAME_FEATURES(100);
    f->count = 100;
    f->frame = uint32_t{VLK_INQUIRY_FEATURE_IDS} << 24;
    EXPECT_EQ(Vexil_QueryFrame(guid_, f), 0);
    std::vector<int> blocks;
    for (const auto& r : requests(VLK_FRM_ACTION_INQUIRY))
        if (r[3] == VLK_INQUIRY_FEATURE_IDS)
            blocks.push_back(r[2]);
    EXPECT_EQ(blocks, (std::vector<int>{0, 1}));
    EXPECT_EQ(f->entry[0].value, 67u);
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(f->entry[i].id, ids[i]) << i;
    Vexil_Free(f);
}

} // namespace
