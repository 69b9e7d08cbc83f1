// Suspension and resumption of connected cameras around a bus reset on the macOS backend.
#include "core_fixture.h"
#include "vexilink/vexilinkprivate_mac.h"

#include <mutex>
#include <vector>

namespace vlktest {
namespace {

class SuspensionTest : public ::testing::Test {
protected:
    // 64 x 49 pixels of 16 bits and a 128-byte header: 100 packets of 64 bytes, 12.5 ms a frame when paced.
    static simbus::CameraModel model() { return simbus::testModel(64, 49, 14, 2); }

    void SetUp() override {
        bus_ = std::make_shared<simbus::SimBus>();
        card_ = bus_->addLocalNode(kHostGuid);
        cam_ = &bus_->addCamera(model(), model().guid(7), simbus::Personality::Application, card_);
        other_ = &bus_->addCamera(model(), model().guid(8), simbus::Personality::Application, card_);
        cam_->settings().packetSize = 64;
        guid_ = cam_->guid();
        bus_->setPacing(simbus::Pacing::Paced);
        simbus::SimBus::install(bus_);
        clearWriteFaults();
        ASSERT_EQ(Vexil_Init(nullptr, nullptr), 0);
        ASSERT_EQ(Vexil_ConnectCamera(guid_, &SuspensionTest::onDevice, this), 0);
    }
    void TearDown() override {
        Vexil_Exit();
        for (auto& b : buffers_)
            delete[] static_cast<uint8_t*>(b.address);
        simbus::SimBus::uninstall();
    }

    Vexil_RES open() {
        Vexil_FRAME_SEQUENCE* seq = Vexil_Alloc_FRAME_SEQUENCE(1);
        seq->count = 1;
        seq->entry[0].index = 0;
        const Vexil_RES r = Vexil_OpenFrameTransfer(guid_, seq);
        if (r == 0)
            frameBytes_ = seq->entry[0].frameBytes;
        Vexil_Free(seq);
        return r;
    }
    Vexil_RES startEndless() {
        if (buffers_.empty())
            for (int i = 0; i < 2; ++i)
                buffers_.push_back(Vexil_BUFFER{new uint8_t[frameBytes_](), frameBytes_});
        std::vector<Vexil_BUFFER*> list;
        for (auto& b : buffers_)
            list.push_back(&b);
        Vexil_ACQPARA* p = Vexil_Alloc_ACQPARA(0);
        p->bufferCount = static_cast<uint32_t>(list.size());
        p->buffers = list.data();
        p->repeat = Vexil_REPEAT_ENDLESS;
        p->sequenceLength = 0;
        p->callback = &SuspensionTest::onFrame;
        p->user = this;
        const Vexil_RES r = Vexil_StartAcquisition(guid_, p);
        Vexil_Free(p);
        return r;
    }
    // Opens, starts and waits for a whole frame.
    void streaming() {
        ASSERT_EQ(open(), 0);
        const size_t before = frames(kAnyGood);
        ASSERT_EQ(startEndless(), 0);
        ASSERT_TRUE(eventually([&] { return frames(kAnyGood) > before; }));
    }
    bool acquiring() { return Vexil_GetFrameTransferMode(guid_) == 1; }
    // Whether `started` bus-reset threads were started so far and all of them have ended (read at once).
    bool threadsDone(uint64_t started) {
        std::lock_guard<std::mutex> guard(vlk_os()->resetLock);
        return vlk_os()->resetThreadsStarted == started && vlk_os()->resetThreads == 0;
    }

    static constexpr uint32_t kAnyGood = 0xFFFF'FFFFu;
    static void onFrame(uint32_t status, void* user, Vexil_BUFFER*) {
        auto* self = static_cast<SuspensionTest*>(user);
        std::lock_guard<std::mutex> guard(self->lock_);
        self->frameStatuses_.push_back(status);
    }
    static void onDevice(uint32_t status, void* user, uint8_t*) {
        auto* self = static_cast<SuspensionTest*>(user);
        std::lock_guard<std::mutex> guard(self->lock_);
        self->deviceStatuses_.push_back(status);
    }
    // Frames with this status (kAnyGood: every status but the abort).
    size_t frames(uint32_t status) {
        std::lock_guard<std::mutex> guard(lock_);
        size_t n = 0;
        for (uint32_t s : frameStatuses_)
            n += status == kAnyGood ? s != FRM_STATUS_ABORT_TRANSFER : s == status;
        return n;
    }
    size_t deviceNotices() {
        std::lock_guard<std::mutex> guard(lock_);
        return deviceStatuses_.size();
    }

    std::shared_ptr<simbus::SimBus> bus_;
    int card_ = 0;
    simbus::Camera1394Front* cam_ = nullptr;
    simbus::Camera1394Front* other_ = nullptr;
    uint64_t guid_ = 0;
    uint32_t frameBytes_ = 0;
    std::vector<Vexil_BUFFER> buffers_;
    std::mutex lock_;
    std::vector<uint32_t> frameStatuses_;  // guarded by lock_
    std::vector<uint32_t> deviceStatuses_; // guarded by lock_
};

TEST_F(SuspensionTest, ASuspendedAcquisitionIsAbortedOnceAndTransfersWaitForTheResumption) {
    ASSERT_NO_FATAL_FAILURE(streaming());
    const long streamingObjects = IOKitStandInLiveObjectCount();
    ASSERT_EQ(IOKitStandInSendInterestMessage(guid_, kIOMessageServiceIsSuspended), 1);
    ASSERT_TRUE(eventually([&] { return frames(FRM_STATUS_ABORT_TRANSFER) == 1 && !acquiring(); }));
    ASSERT_TRUE(eventually([&] { return threadsDone(1); }));
    // Reception is torn down: its objects are gone and no frame follows, although the camera still sends.
    EXPECT_LT(IOKitStandInLiveObjectCount(), streamingObjects);
    const size_t good = frames(kAnyGood);
    EXPECT_EQ(open(), Vexil_RES_FRAME_TRANSFER_BUSY);
    EXPECT_EQ(startEndless(), Vexil_RES_FRAME_TRANSFER_BUSY);
    EXPECT_EQ(frames(kAnyGood), good);
    EXPECT_EQ(frames(FRM_STATUS_ABORT_TRANSFER), 1u);

    ASSERT_EQ(IOKitStandInSendInterestMessage(guid_, kIOMessageServiceIsResumed), 1);
    ASSERT_TRUE(eventually([&] { return threadsDone(2); }));
    ASSERT_NO_FATAL_FAILURE(streaming());
    EXPECT_EQ(Vexil_AbortAcquisition(guid_), 0);
    EXPECT_EQ(Vexil_CloseFrameTransfer(guid_), 0);
    EXPECT_EQ(frames(FRM_STATUS_ABORT_TRANSFER), 1u);
    EXPECT_EQ(deviceNotices(), 0u);
}

TEST_F(SuspensionTest, ABusResetDuringAnAcquisitionEndsItWithOneAbortedFrame) {
    ASSERT_NO_FATAL_FAILURE(streaming());
    bus_->busReset(card_);
    ASSERT_TRUE(eventually([&] { return frames(FRM_STATUS_ABORT_TRANSFER) == 1 && !acquiring(); }));
    ASSERT_TRUE(eventually([&] { return threadsDone(2); }));
    // Resumed: transfers open and frames come again.
    ASSERT_NO_FATAL_FAILURE(streaming());
    EXPECT_EQ(frames(FRM_STATUS_ABORT_TRANSFER), 1u);
    EXPECT_EQ(deviceNotices(), 0u);
}

TEST_F(SuspensionTest, AnIdleCameraReportsNothingAndAnUnconnectedOneStartsNoThread) {
    ASSERT_EQ(open(), 0);
    bus_->busReset(card_);
    // Only the connected camera's suspension and resumption; the other camera starts none.
    ASSERT_TRUE(eventually([&] { return threadsDone(2); }));
    EXPECT_EQ(open(), 0);
    IOKitStandInSendInterestMessage(guid_, kIOMessageServiceIsSuspended);
    IOKitStandInSendInterestMessage(other_->guid(), kIOMessageServiceIsSuspended);
    ASSERT_TRUE(eventually([&] { return threadsDone(3); }));
    // A suspension without an acquisition keeps nothing.
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(frames(FRM_STATUS_ABORT_TRANSFER), 0u);
    EXPECT_EQ(frames(kAnyGood), 0u);
    EXPECT_EQ(deviceNotices(), 0u);
}

// Both messages are taken from the event thread's queue at once, so the two threads start together: the
// resumption must still find what its suspension kept.
TEST_F(SuspensionTest, AResumptionRunsAfterTheSuspensionOfTheSameReset) {
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(streaming());
        {
            vlk_main_loop_guard handOver(vlk_data());
            ASSERT_EQ(IOKitStandInSendInterestMessage(guid_, kIOMessageServiceIsSuspended), 1);
            ASSERT_EQ(IOKitStandInSendInterestMessage(guid_, kIOMessageServiceIsResumed), 1);
        }
        ASSERT_TRUE(eventually([&] { return threadsDone(uint64_t(2 * round)); }));
        // The aborted frame is delivered by the callback thread.
        EXPECT_TRUE(eventually([&] { return frames(FRM_STATUS_ABORT_TRANSFER) == size_t(round); }));
        EXPECT_FALSE(acquiring());
    }
    ASSERT_EQ(open(), 0);
    {
        std::lock_guard<std::mutex> guard(vlk_os()->resetLock);
        EXPECT_TRUE(vlk_os()->resetTurns.empty());
    }
}

TEST_F(SuspensionTest, ExitDuringASuspensionWaitsForItsThreads) {
    ASSERT_NO_FATAL_FAILURE(streaming());
    IOKitStandInSendInterestMessage(guid_, kIOMessageServiceIsSuspended);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(vlk_os()->resetLock);
        return vlk_os()->resetThreadsStarted == 1;
    }));
    EXPECT_EQ(Vexil_Exit(), 0);
    EXPECT_EQ(vlk_data(), nullptr);
}

} // namespace
} // namespace vlktest
