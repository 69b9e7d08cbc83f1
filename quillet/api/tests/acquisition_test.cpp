// Frame buffers, data transfers, the abort and the close, the image acquisition start and online control,
// on the simulated bus with a small camera.
#include "platform/simbus/Fault.h"
#include "qlet_sim_fixture.h"
#include "quillet/api/CKamera.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace qtest;

namespace {

constexpr int kW = 64;
// Kept small so that frames are quick to send: 64 * 48 pixels of 16 bits are 6144 bytes.
constexpr int kH = 48;

// Collects what the image callback reports. The callback runs on a library thread while the test
// reads, so both lists need the lock; a status and its image share the same index.
struct Notices {
    std::mutex lock;
    std::vector<int> statuses;       // guarded by lock
    std::vector<QLET_IMAGE*> images; // guarded by lock
    std::atomic<int> calls{0};
    static void record(int status, QLET_IMAGE* image, void* user) {
        auto* n = static_cast<Notices*>(user);
        {
            std::lock_guard<std::mutex> guard(n->lock);
            n->statuses.push_back(status);
            n->images.push_back(image);
        }
        // Counted after both lists are filled, so a test that sees the new count also finds the
        // entry.
        ++n->calls;
    }
    bool has(int status) {
        std::lock_guard<std::mutex> guard(lock);
        return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
    }
};

// A caller target image with its own plane.
struct Target {
    std::vector<uint16_t> plane = std::vector<uint16_t>(size_t(kW) * kH);
    QLET_IMAGE rec{};
    // The start takes a list of image pointers; the address of this member serves as a list of
    // one.
    QLET_IMAGE* ptr = &rec;
    Target() {
        rec.Type = QLET_IMAGE_GRAY;
        rec.Width = kW;
        rec.Height = kH;
        rec.Bits = 16;
        // The record points into this object's own plane and ptr to its own record, so a Target is
        // used in place: a copy would still point to the first one's memory. It also has to
        // outlive the acquisition that fills it.
        rec.pData = plane.data();
    }
};

// Gives each test an opened camera that reads 64 by 48 pixels, with helpers to start, stop and
// observe it. Tests look at three places: the library's camera object, the requests logged by the
// bus, and the simulated camera itself.
class Acquisition : public SimBusTest {
protected:
    void SetUp() override {
        SimBusTest::SetUp();
        // Frame requests time out in simulated time; a slower clock keeps a loaded machine from hitting them.
        simbus_time_set_scale(2.0);
        cam_ = &addCamera("Orvanta T106", 1);
        cam_->withCore([](simbus::CameraCore& c) { c.setFpgaStatus(2); });
        initAndFind();
        ASSERT_EQ(QLET_OpenCamera(cam_->guid(), nullptr, 0, nullptr, nullptr), 0);
        k_ = lib().find(cam_->guid());
        ASSERT_NE(k_, nullptr);
        // Set after the open and before any buffer is prepared, because buffer sizes follow from
        // the read size.
        k_->readWidth = kW;
        k_->readHeight = kH;
    }

    // online 0 asks for one shot, 1 and 2 for running images; 2 is the kind that takes further
    // images through ContinueOnline.
    static QLET_ACQUIS_PARA request(int online, int mode = QLET_ACQUIS_MODE_SINGLE_SHOT) {
        QLET_ACQUIS_PARA a{};
        a.AcquisMode = QLET_ACQUIS_MODE(mode);
        a.OnlineMode = QLET_ONLINE_MODE(online);
        a.ExposureTicks = 1000;
        return a;
    }
    static PROCESS_PARA_INTERN processing() {
        PROCESS_PARA_INTERN p{};
        p.ProcessList[0] = 2;
        p.ImagePart = QLET_IMAGE_PART{0, 0, kW, kH, 1};
        // The record starts zeroed, and a factor of zero would wipe out the image, so raw factors
        // and colour gains are set to 1.
        for (double& f : p.RawFactor)
            f = 1.0;
        for (double& f : p.ColorGain)
            f = 1.0;
        return p;
    }
    int start(int online, Target& t, int mode = QLET_ACQUIS_MODE_SINGLE_SHOT) {
        return k_->StartImageAcquisition(request(online, mode), processing(), &t.ptr, 1, &Notices::record, &notices_);
    }
    // The log covers the whole test, so callers take the count before a step and compare it
    // afterwards.
    size_t frameRequests(int action) { return bus_->log().count("frame_request", action); }
    // Asks the bus side whether a frame transfer is open, with -1 for none. cameraSends() asks the
    // simulated camera instead, and the two can differ: after its one frame the camera is quiet
    // while the transfer may still be open.
    bool streaming() { return Vexil_GetFrameTransferMode(cam_->guid()) != -1; }
    bool cameraSends() {
        return cam_->withCore([](simbus::CameraCore& c) { return c.streaming(); });
    }
    // The abort's own result depends on whether the camera answered in time while it streams; what counts
    // here is that it stopped.
    void stop() {
        QLET_AbortAcquisition(cam_->guid());
        EXPECT_FALSE(streaming());
    }

    simbus::Camera1394Front* cam_ = nullptr;
    CKamera* k_ = nullptr;
    Notices notices_;
};

} // namespace

// ---- buffers

struct BufferCase {
    int online;
    // Frames needed for one image beyond the first, so an image takes extraFrames + 1 frames.
    int extraFrames;
    uint32_t buffers;
};

class BufferTable : public Acquisition, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(BufferTable, BuffersPerAcquisition) {
    const BufferCase c = GetParam();
    k_->extraFrames = c.extraFrames;
    QLET_ACQUIS_PARA a = request(c.online);
    ASSERT_EQ(k_->Prepare(&a), 0);
    // The expected number is in the table below; the loop after it checks that each counted buffer
    // really has memory and the next slot has none. A case that fills all slots has no next one to
    // look at.
    EXPECT_EQ(k_->bufferCount, c.buffers);
    EXPECT_EQ(k_->acquisitionKind.load(), kAcqImage);
    for (uint32_t j = 0; j < c.buffers; ++j)
        ASSERT_NE(k_->frameBuffer(int(j)).Buffer(), nullptr) << j;
    if (c.buffers < uint32_t(kFrameBuffers)) {
        EXPECT_EQ(k_->frameBuffer(int(c.buffers)).Buffer(), nullptr);
    }
    EXPECT_GE(k_->frameBuffer(0).Size(), uint64_t(kW) * kH * 2);
}

// One shot needs a buffer per frame: 4 extra frames give 5. Online wants four images' worth, so 2
// frames give 8 and 20 give 80. Past 80 the number of images drops while images stay whole: 26
// frames would need 104, so three images make 78, and 40 frames leave room for two, again 80.
INSTANTIATE_TEST_SUITE_P(, BufferTable,
                         ::testing::Values(BufferCase{0, 0, 1}, BufferCase{0, 1, 2}, BufferCase{0, 4, 5},
                                           BufferCase{1, 0, 4}, BufferCase{1, 1, 8}, BufferCase{2, 19, 80},
                                           BufferCase{1, 25, 78}, BufferCase{1, 39, 80}));

TEST_F(Acquisition, KeptBuffersOnlyGrow) {
    // The width goes back to the full value at the start of each pass, since the previous pass
    // left it halved.
    for (int keep : {0, 1}) {
        k_->keepBuffers = keep;
        k_->readWidth = kW;
        QLET_ACQUIS_PARA a = request(0);
        ASSERT_EQ(k_->Prepare(&a), 0);
        const unsigned long large = k_->frameBuffer(0).Size();
        ASSERT_EQ(k_->CloseFrameTransfer(), 0);
        // Closing the transfer frees the buffer unless keepBuffers is set.
        EXPECT_EQ(k_->frameBuffer(0).Buffer() != nullptr, keep != 0);
        k_->readWidth = kW / 2;
        ASSERT_EQ(k_->Prepare(&a), 0);
        if (keep != 0) {
            // Half the width needs less memory. A kept buffer is large enough and stays as it is,
            // while a freed one is allocated anew at the smaller size.
            EXPECT_EQ(k_->frameBuffer(0).Size(), large);
        } else {
            EXPECT_LT(k_->frameBuffer(0).Size(), large);
        }
        ASSERT_EQ(k_->CloseFrameTransfer(), 0);
    }
    k_->close(); // kept buffers go with the camera
    EXPECT_EQ(k_->frameBuffer(0).Buffer(), nullptr);
}

TEST_F(Acquisition, AScanOfTwoFrameImagesHasABufferPerFrameAndOneStartForAllOfThem) {
    QLET_ACQUIS_PARA a = request(0, QLET_ACQUIS_MODE_NINE_SHOT);
    QLET_ACQUIS_PARA_SCAN scan{};
    ASSERT_EQ(k_->PrepareScan(&scan, &a, nullptr, nullptr, 0), 0);
    // Nine shots of one frame make nine buffers; with one extra frame the second call gives 9 * 2
    // = 18.
    EXPECT_EQ(k_->bufferCount, 9u);
    // As many shots of two frames each: the transfer is opened again for the frames.
    k_->extraFrames = 1;
    ASSERT_EQ(k_->PrepareScan(&scan, &a, nullptr, nullptr, 0), 0);
    EXPECT_EQ(k_->bufferCount, 18u);
    for (int j = 0; j < 18; ++j)
        EXPECT_EQ(k_->bufferDescriptor(j).address, k_->frameBuffer(j).Buffer()) << j;
    // 36 shots of two frames are 72 frames: more than one start request can name, refused before the camera.
    const size_t before = frameRequests(VLK_FRM_ACTION_SET);
    a = request(0, QLET_ACQUIS_MODE_THIRTYSIX_SHOT);
    EXPECT_EQ(k_->PrepareScan(&scan, &a, nullptr, nullptr, 0), 2);
    // An unchanged count of set requests shows that the refusal came before anything was sent to
    // the camera.
    EXPECT_EQ(frameRequests(VLK_FRM_ACTION_SET), before);
    // Five frames a shot: eight shots are the 40 a start request names, nine are too many.
    k_->extraFrames = 4;
    QLET_ACQCTRL shot{};
    QLET_ACQCTRL* shots[9] = {&shot, &shot, &shot, &shot, &shot, &shot, &shot, &shot, &shot};
    scan.pShotAcqCtrl = shots;
    // The list of shots decides the number and not the mode: the mode names nine shots, but eight
    // entries of five frames give 8 * 5 = 40 buffers. Nine entries would need 45 and are refused
    // with 2.
    scan.NumberOfShotAcqCtrl = 8;
    a = request(0, QLET_ACQUIS_MODE_NINE_SHOT);
    ASSERT_EQ(k_->PrepareScan(&scan, &a, nullptr, nullptr, 0), 0);
    EXPECT_EQ(k_->bufferCount, 40u);
    scan.NumberOfShotAcqCtrl = 9;
    EXPECT_EQ(k_->PrepareScan(&scan, &a, nullptr, nullptr, 0), 2);
    k_->extraFrames = 0;
}

TEST_F(Acquisition, EachScanDescriptorHasABufferOfItsOwnKeptForTheNextScan) {
    QLET_ACQUIS_PARA a = request(0, QLET_ACQUIS_MODE_FOUR_SHOT);
    QLET_ACQCTRL shot{};
    // All four entries point to the same record, yet each shot gets a buffer of its own: buffers
    // go by the position in the list.
    QLET_ACQCTRL* shots[4] = {&shot, &shot, &shot, &shot};
    QLET_ACQUIS_PARA_SCAN scan{};
    scan.pShotAcqCtrl = shots;
    scan.NumberOfShotAcqCtrl = 4;
    ASSERT_EQ(k_->PrepareScan(&scan, &a, nullptr, nullptr, 0), 0);
    EXPECT_EQ(a.AcqCtrl.pBlockPointerList, nullptr); // the caller's record does not keep the shot copies
    EXPECT_EQ(k_->bufferCount, 4u);
    EXPECT_EQ(k_->acquisitionKind.load(), kAcqScan);
    // Remembered to show that the second scan reuses these very buffers instead of allocating new
    // ones.
    std::vector<const void*> addresses;
    for (int j = 0; j < 4; ++j) {
        ASSERT_NE(k_->frameBuffer(j).Buffer(), nullptr) << j;
        EXPECT_EQ(k_->bufferDescriptor(j).address, k_->frameBuffer(j).Buffer()) << j;
        EXPECT_EQ(k_->bufferDescriptor(j).length, k_->bufferDescriptor(0).length) << j;
        EXPECT_GE(k_->frameBuffer(j).Size(), k_->bufferDescriptor(j).length) << j;
        addresses.push_back(k_->frameBuffer(j).Buffer());
    }
    EXPECT_EQ(k_->frameBuffer(4).Buffer(), nullptr);
    // The next scan of as many shots takes the same buffers.
    ASSERT_EQ(k_->PrepareScan(&scan, &a, nullptr, nullptr, 0), 0);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(k_->bufferDescriptor(j).address, addresses[size_t(j)]) << j;
    // An image acquisition afterwards closes the scan's transfer first.
    a = request(0);
    ASSERT_EQ(k_->Prepare(&a), 0);
    EXPECT_EQ(k_->acquisitionKind.load(), kAcqImage);
    EXPECT_EQ(k_->bufferCount, 1u);
}

TEST_F(Acquisition, AFailedCloseIsRetriedAfterAnAbort) {
    QLET_ACQUIS_PARA a = request(0);
    ASSERT_EQ(k_->Prepare(&a), 0);
    // An abort sets this flag to 1, so clearing it first makes it tell whether CloseFrameTransfer
    // had to abort on its way.
    k_->shadingAborted = 0;
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::FrameSuccess;
    // The fault answers a close request with the value 3, which counts as a failure; the call as a
    // whole must still end with 0.
    f.match = VLK_FRM_ACTION_CLOSE;
    f.value = 3;
    cam_->addFault(f);
    EXPECT_EQ(k_->CloseFrameTransfer(), 0);
    EXPECT_EQ(k_->shadingAborted.load(), 1); // the abort ran between the attempts
    EXPECT_EQ(k_->acquisitionKind.load(), kAcqNone);
    EXPECT_EQ(bus_->log().count("frame_request", VLK_FRM_ACTION_CLOSE), 1u);

    // Without a failure nothing is aborted.
    ASSERT_EQ(k_->Prepare(&a), 0);
    k_->shadingAborted = 0;
    EXPECT_EQ(k_->CloseFrameTransfer(), 0);
    EXPECT_EQ(k_->shadingAborted.load(), 0);
}

// ---- data transfer

namespace {

struct TransferSeen {
    std::atomic<int> calls{0};
    std::atomic<int> status{-1};
    std::atomic<bool> onBusThread{false};
    CKamera* kamera = nullptr;
    static void record(int status, QLET_TRANSFER_DATA*, void* user) {
        auto* t = static_cast<TransferSeen*>(user);
        // The status and the thread are stored before the count goes up, because the test waits
        // for the count and then reads them.
        t->status = status;
        t->onBusThread = CKamera::insideBusCall();
        ++t->calls;
    }
};

} // namespace

TEST_F(Acquisition, DataTransferSizeQueryDirectAndThroughBufferZero) {
    TransferSeen seen;
    QLET_TRANSFER_DATA query{};
    const size_t starts = frameRequests(VLK_FRM_ACTION_START);
    // A record without buffer and size is a question: the needed size comes back in BufferSize, no
    // start request goes out and the transfer state stays 0.
    ASSERT_EQ(QLET_StartDataTransfer(cam_->guid(), &query, &TransferSeen::record, &seen), 0);
    EXPECT_GT(query.BufferSize, 16u);
    EXPECT_EQ(frameRequests(VLK_FRM_ACTION_START), starts);
    EXPECT_EQ(k_->transferState.load(), 0);

    std::vector<uint8_t> large(query.BufferSize, 0xEE);
    QLET_TRANSFER_DATA direct{};
    direct.pBuffer = large.data();
    // A buffer of the full size can be filled by the bus directly, so directTransfer is 1 and the
    // callback runs inside a bus call. The 16 bytes further down are too few for that: the frame
    // goes through buffer zero, the callback runs elsewhere and 16 bytes are handed over.
    direct.BufferSize = query.BufferSize;
    ASSERT_EQ(QLET_StartDataTransfer(cam_->guid(), &direct, &TransferSeen::record, &seen), 0);
    ASSERT_TRUE(eventually([&] { return seen.calls.load() == 1; }));
    EXPECT_EQ(k_->directTransfer.load(), 1);
    EXPECT_TRUE(seen.onBusThread.load());
    EXPECT_EQ(seen.status.load(), 5);
    EXPECT_EQ(direct.Received, query.BufferSize);
    EXPECT_EQ(k_->transferState.load(), 0);

    ASSERT_TRUE(eventually([&] { return !cameraSends(); })); // the camera has sent its one frame
    std::vector<uint8_t> small(16, 0xEE);
    QLET_TRANSFER_DATA buffered{};
    buffered.pBuffer = small.data();
    buffered.BufferSize = uint32_t(small.size());
    ASSERT_EQ(QLET_StartDataTransfer(cam_->guid(), &buffered, &TransferSeen::record, &seen), 0);
    ASSERT_TRUE(eventually([&] { return seen.calls.load() == 2; }));
    EXPECT_EQ(k_->directTransfer.load(), 0);
    EXPECT_FALSE(seen.onBusThread.load());
    EXPECT_EQ(buffered.Received, 16u);
    // The buffer was filled with 0xEE, so any difference shows that frame data arrived in it.
    EXPECT_NE(small, std::vector<uint8_t>(16, 0xEE));
    EXPECT_EQ(QLET_CloseFrameTransfer(cam_->guid()), 0);
    EXPECT_EQ(QLET_StartDataTransfer(cam_->guid(), nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(QLET_StartDataTransfer(0x1234, &query, nullptr, nullptr), 9);
}

TEST_F(Acquisition, ADataTransferDuringAnAcquisitionGets2AndTheModeDuringOnline12) {
    Target t;
    // Declared after the target, so it is destroyed first, while the target's plane still exists.
    // Keep this order wherever the pair appears.
    const StopAtExit stopT;
    ASSERT_EQ(start(1, t), 0);
    ASSERT_TRUE(streaming());
    QLET_TRANSFER_DATA rec{};
    // The image acquisition owns the frame transfer, so the data transfer is turned away with 2
    // and the acquisition goes on.
    EXPECT_EQ(k_->StartDataTransfer(&rec, nullptr, nullptr), 2);
    EXPECT_EQ(QLET_SetTransferMode(cam_->guid(), 2), 12);
    stop();
    // Once online has ended the mode can be set again: 3 turns transferModeFlag on and 1 turns it
    // off.
    EXPECT_EQ(QLET_SetTransferMode(cam_->guid(), 3), 0);
    EXPECT_EQ(k_->transferModeFlag, 1);
    EXPECT_EQ(QLET_SetTransferMode(cam_->guid(), 1), 0);
    EXPECT_EQ(k_->transferModeFlag, 0);
}

// ---- start

TEST_F(Acquisition, OneShotAndOnlineStartTheCameraWithTheirRepeatCounts) {
    Target t;
    const StopAtExit stopT;
    // The image may come before the start call returns: held back until the running one-shot was looked at.
    cam_->holdFrames(true);
    // With the frames held back the one-shot cannot finish, so its state, the unset online flag
    // and the one queued image can be checked without a race.
    ASSERT_EQ(start(0, t), 0);
    EXPECT_EQ(k_->oneShotState.load(), 1);
    EXPECT_EQ(k_->onlineRunning.load(), 0);
    EXPECT_EQ(k_->callerImages.anzahl(), 1);
    cam_->holdFrames(false);
    ASSERT_TRUE(eventually([&] { return notices_.has(13); }));
    stop();
    EXPECT_EQ(k_->oneShotState.load(), 0);
    Target u;
    const StopAtExit stopU;
    // The states swap for online: the one-shot state stays 0, the online flag is 1, and there are
    // four buffers for images of one frame.
    ASSERT_EQ(start(1, u), 0);
    EXPECT_EQ(k_->oneShotState.load(), 0);
    EXPECT_EQ(k_->onlineRunning.load(), 1);
    EXPECT_EQ(k_->callerImages.gettyp(), 1);
    EXPECT_EQ(k_->bufferCount, 4u);
    EXPECT_TRUE(streaming());
    stop();
    EXPECT_FALSE(streaming());
}

namespace {

struct Reentry {
    CKamera* kamera = nullptr;
    Target* target = nullptr;
    // Starts at -1 so that a hook that did not run cannot be mistaken for a result.
    int result = -1;
    static void hook(void* user) {
        auto* r = static_cast<Reentry*>(user);
        QLET_ACQUIS_PARA a{};
        PROCESS_PARA_INTERN p{};
        // Called from inside the first start. The records are empty, but 45 is expected all the
        // same because a start is already in progress.
        r->result = r->kamera->StartImageAcquisition(a, p, &r->target->ptr, 1, nullptr, nullptr);
    }
};

} // namespace

TEST_F(Acquisition, ASecondStartWhileOneIsInsideGets45) {
    Target t;
    const StopAtExit stopT;
    Reentry r{k_, &t};
    k_->startHook = &Reentry::hook;
    k_->startHookUser = &r;
    ASSERT_EQ(start(0, t), 0);
    EXPECT_EQ(r.result, 45);
    k_->startHook = nullptr;
    // The busy mark has to be gone after the outer start, or each later one would get 45 as well.
    EXPECT_EQ(k_->startBusy.load(), 0);
}

TEST_F(Acquisition, OneShotRequestsDuringAOneShotAreStoredOnce) {
    Target t;
    const StopAtExit stopT;
    // The one-shot's image waits until the requests are made.
    cam_->holdFrames(true);
    ASSERT_EQ(start(0, t), 0);
    ASSERT_EQ(k_->oneShotState.load(), 1);
    Target u;
    const StopAtExit stopU;
    // Taken before the three requests: whether refused or stored, none of them may set up the
    // camera while the first shot is still running.
    const size_t configures = frameRequests(VLK_FRM_ACTION_SET);
    EXPECT_EQ(start(0, u, 0x101), 2);                         // another mode
    EXPECT_EQ(start(0, u, QLET_ACQUIS_MODE_ZWEK_RAW), 0);     // counted as the single shot: stored
    EXPECT_EQ(start(0, u), 45);                               // one is already waiting
    EXPECT_EQ(frameRequests(VLK_FRM_ACTION_SET), configures); // the camera is not touched
    {
        // The stored request is shared with the worker, so it is looked at under its lock. The
        // scope ends before the frames are released, because the worker needs the lock to take the
        // request.
        std::lock_guard<std::mutex> guard(k_->pseudoliveLock);
        EXPECT_TRUE(k_->pseudolive.pending());
        EXPECT_EQ(k_->pseudolive.images[0], &u.rec);
    }
    // After the image the worker runs the stored request as a start of its own.
    const size_t starts = frameRequests(VLK_FRM_ACTION_START);
    cam_->holdFrames(false);
    ASSERT_TRUE(eventually([&] { return frameRequests(VLK_FRM_ACTION_START) == starts + 1; }));
    ASSERT_TRUE(eventually([&] { return notices_.has(64); }));
    EXPECT_NE(k_->oneShotState.load(), 0);
    EXPECT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(k_->pseudoliveLock);
        return !k_->pseudolive.pending();
    }));
    // An abort drops a waiting request.
    EXPECT_EQ(start(0, t), 0);
    stop();
    std::lock_guard<std::mutex> guard(k_->pseudoliveLock);
    EXPECT_FALSE(k_->pseudolive.pending());
}

TEST_F(Acquisition, AStoredRequestWhoseStartFailsGivesNotice11WithoutImage) {
    Target t;
    const StopAtExit stopT;
    // No image: the one-shot stays running, so the next request is stored and restarted here alone.
    cam_->holdFrames(true);
    ASSERT_EQ(start(0, t), 0);
    QLET_ACQUIS_PARA a = request(0);
    // Together with step 34 below this is a pair that a start refuses with 2. While a one-shot
    // runs the request is merely stored, so the call gives 0 and the refusal comes later, when the
    // stored request is started.
    a.Reduc8Bit = 4;
    PROCESS_PARA_INTERN p = processing();
    p.ProcessList[1] = 34;
    Target u;
    const StopAtExit stopU;
    ASSERT_EQ(k_->StartImageAcquisition(a, p, &u.ptr, 1, &Notices::record, &notices_), 0);
    // Called by hand because no image will come to trigger it. The caller has long returned by
    // then, so notice 11 is the way it hears of the failure.
    k_->restart_pseudolive();
    ASSERT_TRUE(eventually([&] { return notices_.has(11); }));
    std::lock_guard<std::mutex> guard(notices_.lock);
    // Both lists grow together, so the position of status 11 also finds the image that came with
    // it.
    const auto at = std::find(notices_.statuses.begin(), notices_.statuses.end(), 11) - notices_.statuses.begin();
    EXPECT_EQ(notices_.images[size_t(at)], nullptr);
}

TEST_F(Acquisition, EightBitBitmapOutputWithABitmapStepIsRefusedBeforeTheBus) {
    Target t;
    const StopAtExit stopT;
    QLET_ACQUIS_PARA a = request(0);
    a.Reduc8Bit = 4;
    // Each of these steps collides with the 8-bit output set above. The count without an action
    // covers all frame requests, so not one may go out before the 2 is returned.
    for (uint32_t step : {34u, 512u, 515u}) {
        PROCESS_PARA_INTERN p = processing();
        p.ProcessList[1] = step;
        const size_t before = bus_->log().count("frame_request");
        EXPECT_EQ(k_->StartImageAcquisition(a, p, &t.ptr, 1, nullptr, nullptr), 2) << step;
        EXPECT_EQ(bus_->log().count("frame_request"), before);
    }
    EXPECT_EQ(k_->StartImageAcquisition(request(0), processing(), nullptr, 0, nullptr, nullptr), 2);
}

// ---- online control

namespace {

// An image callback that holds the worker inside its first processed image until released, and notes
// whether a later image ran with a raw factor of 2 (read on the worker, which owns the run's records).
struct WorkerHold {
    explicit WorkerHold(CKamera* k) : kamera(k) {}
    CKamera* kamera;
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false;   // guarded by lock
    bool released = false; // guarded by lock
    std::atomic<bool> applied{false};
    // The worker may be on its way into the callback: the abort waits until it has left.
    ~WorkerHold() {
        // The order matters: the callback is removed so that no further image enters it, the
        // worker is released, and only then comes the abort. Aborting first would wait for a
        // worker that waits for the release.
        kamera->setImageCallback(nullptr, nullptr);
        release();
        kamera->AbortAcquisition();
    }
    static void call(int status, QLET_IMAGE*, void* user) {
        auto* h = static_cast<WorkerHold*>(user);
        // Other notices pass straight through; the worker is held on status 14 alone.
        if (status != 14)
            return;
        if (h->kamera->runProcessPara.RawFactor[0] == 2.0)
            h->applied = true;
        std::unique_lock<std::mutex> guard(h->lock);
        h->inside = true;
        h->changed.notify_all();
        // released stays true once set, so later images run through without stopping and can still
        // report the new factor. The wait gives up the lock, which lets release() take it.
        h->changed.wait(guard, [&] { return h->released; });
    }
    bool waitInside() {
        std::unique_lock<std::mutex> guard(lock);
        // The time limit turns a missing image into a failed test instead of a hang.
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return inside; });
    }
    void release() {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
};

} // namespace

TEST_F(Acquisition, AnExposureOnlyChangeWritesOnlyTheExposureWhileStreaming) {
    Target t;
    const StopAtExit stopT;
    ASSERT_EQ(start(1, t), 0);
    // Copies all 256 registers of frame type 0, so that a write to any other register than the
    // expected ones is noticed too.
    auto snapshot = [&] {
        return cam_->withCore([](simbus::CameraCore& c) {
            std::vector<uint16_t> v;
            for (int id = 0; id < 256; ++id)
                v.push_back(c.value(0, uint8_t(id)));
            return v;
        });
    };
    const std::vector<uint16_t> before = snapshot();
    const size_t opens = frameRequests(VLK_FRM_ACTION_OPEN);
    const size_t aborts = frameRequests(VLK_FRM_ACTION_ABORT);
    QLET_ACQUIS_PARA a = request(1);
    // 1000 is 0x03E8 in the low word with a high word of 0; the new value puts 0x3456 into 0x30
    // and 0x0002 into 0x31, so both exposure registers change.
    a.ExposureTicks = 0x00023456;
    EXPECT_EQ(k_->QueueOnlineParameter(a, processing()), 0);
    const std::vector<uint16_t> after = snapshot();
    std::vector<int> changed;
    for (int id = 0; id < 256; ++id)
        if (before[size_t(id)] != after[size_t(id)])
            changed.push_back(id);
    EXPECT_FALSE(changed.empty());
    for (int id : changed)
        EXPECT_TRUE(id == 0x30 || id == 0x31) << std::hex << id;
    // Equal counts of opens and aborts show that the change went in without a restart of the
    // transfer.
    EXPECT_EQ(frameRequests(VLK_FRM_ACTION_OPEN), opens);
    EXPECT_EQ(frameRequests(VLK_FRM_ACTION_ABORT), aborts);
    EXPECT_TRUE(streaming());
    EXPECT_EQ(k_->parametersPending, 0);

    // Another list waits for the worker: queued while the worker is held inside an image, applied by it
    // before a later one.
    PROCESS_PARA_INTERN p = processing();
    // Differs from the running list, so it cannot go to the camera alone like the exposure: the
    // worker has to take it over between two images.
    p.RawFactor[0] = 2.0;
    WorkerHold hold{k_};
    k_->setImageCallback(&WorkerHold::call, &hold);
    ASSERT_TRUE(hold.waitInside());
    // The worker sits inside the callback here, so the parameters must still be pending when the
    // next line looks. Without the hold they might already have been applied.
    EXPECT_EQ(k_->QueueOnlineParameter(a, p), 0);
    EXPECT_EQ(k_->parametersPending, 1);
    hold.release();
    EXPECT_TRUE(eventually([&] { return hold.applied.load(); }));

    // Another mode cannot be changed to online.
    a.AcquisMode = QLET_ACQUIS_MODE_FOUR_SHOT;
    EXPECT_EQ(k_->QueueOnlineParameter(a, p), 2);
    stop();
    p.RawFactor[0] = 3.0;
    // Nothing runs any more, so there is no acquisition to change and the result is 16.
    EXPECT_EQ(k_->QueueOnlineParameter(request(1), p), 16);
}

TEST_F(Acquisition, ContinueOnlineQueuesOnlyWithoutARing) {
    Target t, u, v;
    const StopAtExit stopTUV;
    QLET_IMAGE* more[2] = {&u.rec, &v.rec};
    // Nothing runs yet, so there is nothing to continue and the result is 16.
    EXPECT_EQ(k_->ContinueOnline(more, 2), 16);
    ASSERT_EQ(start(1, t), 0);
    // In online mode 1 the worker goes round the images given at the start. The call reports 0 but
    // adds nothing, so the count stays at 1.
    EXPECT_EQ(k_->ContinueOnline(more, 2), 0);
    EXPECT_EQ(k_->callerImages.anzahl(), 1);
    // Started while mode 1 is still running, without a stop in between; the new start has to
    // replace the old run itself.
    ASSERT_EQ(start(2, t), 0);
    EXPECT_EQ(k_->ContinueOnline(more, 2), 0);
    // The worker fills the queued images in order, the added ones after the first.
    EXPECT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(notices_.lock);
        return std::find(notices_.images.begin(), notices_.images.end(), &v.rec) != notices_.images.end();
    }));
    std::lock_guard<std::mutex> guard(notices_.lock);
    const auto at = [&](QLET_IMAGE* image) {
        return std::find(notices_.images.begin(), notices_.images.end(), image) - notices_.images.begin();
    };
    EXPECT_LT(at(&u.rec), at(&v.rec));
}

// ---- abort

TEST_F(Acquisition, AbortStopsAndEmptiesEverything) {
    Target t;
    const StopAtExit stopT;
    ASSERT_EQ(start(1, t), 0);
    ASSERT_TRUE(eventually([&] { return notices_.has(13); }));
    // Stored without telling the callback thread, so it is still waiting when the abort comes and
    // has to be thrown away by it.
    k_->addFrameStatus(99, nullptr);
    // Marks both waits as active. The abort turns each 1 into 2 and puts one message into each
    // mailbox, so that a waiting thread wakes up and sees that it was aborted.
    k_->shadingWait = 1;
    k_->piezoWait = 1;
    stop();
    EXPECT_FALSE(streaming());
    EXPECT_EQ(k_->onlineRunning.load(), 0);
    EXPECT_EQ(k_->callerImages.anzahl(), 0);
    EXPECT_EQ(k_->pendingFrameStatus(), 0);
    EXPECT_EQ(k_->framePointer(0), nullptr);
    EXPECT_EQ(k_->lastFrameIndex, -1);
    EXPECT_EQ(k_->shadingWait.load(), 2);
    EXPECT_EQ(k_->piezoWait.load(), 2);
    EXPECT_EQ(k_->shadingMailbox.Count(), 1u);
    EXPECT_EQ(k_->piezoMailbox.Count(), 1u);
    EXPECT_EQ(k_->shadingAborted.load(), 1);
    // A worker message still queued from before ends without a notice.
    const int seen = notices_.calls.load();
    k_->postWorker(kWkImageFrame);
    k_->workerThreadQueue().Send(77);
    k_->callbackThreadQueue().Send(77);
    EXPECT_EQ(notices_.calls.load(), seen);
}

TEST_F(Acquisition, AbortWithNothingRunningStillAsksTheBusAndReturnsItsResult) {
    EXPECT_EQ(QLET_AbortAcquisition(cam_->guid()), 0);
    EXPECT_EQ(QLET_AbortAcquisition(0x1234), 9);
    // A data transfer whose frame never ends keeps the bus acquisition going; no image acquisition runs.
    simbus::Fault missing;
    missing.kind = simbus::Fault::Kind::FrameStatusMissing;
    // A count of -1 keeps the fault in force for all frames instead of using it up.
    missing.count = -1;
    cam_->addFault(missing);
    std::vector<uint8_t> buffer(1u << 20);
    QLET_TRANSFER_DATA rec{};
    rec.pBuffer = buffer.data();
    rec.BufferSize = uint32_t(buffer.size());
    ASSERT_EQ(k_->StartDataTransfer(&rec, nullptr, nullptr), 0);
    ASSERT_TRUE(streaming());
    simbus::Fault refused;
    refused.kind = simbus::Fault::Kind::FrameSuccess;
    refused.match = VLK_FRM_ACTION_ABORT;
    // The bus refuses the abort with the value 3, and the caller gets 1 for it. The count below
    // shows that one request was made and not repeated.
    refused.value = 3;
    cam_->addFault(refused);
    const size_t aborts = frameRequests(VLK_FRM_ACTION_ABORT);
    EXPECT_EQ(QLET_AbortAcquisition(cam_->guid()), 1);
    EXPECT_EQ(frameRequests(VLK_FRM_ACTION_ABORT), aborts + 1);
}

TEST_F(Acquisition, AnUnplugWhileStreamingIsCleanedUpAndTheCameraStartsAgain) {
    Target t;
    const StopAtExit stopT;
    ASSERT_EQ(start(1, t), 0);
    ASSERT_TRUE(eventually([&] { return notices_.has(13); }));
    bus_->unplug(*cam_);
    // The result is ignored because the camera is gone; what matters is that the online flag and
    // the image queue are cleared without it.
    QLET_AbortAcquisition(cam_->guid());
    EXPECT_EQ(k_->onlineRunning.load(), 0);
    EXPECT_EQ(k_->callerImages.anzahl(), 0);
    bus_->plug(*cam_, card_);
    // Tried again until it works, since the camera may need a while after being plugged in before
    // a start succeeds.
    ASSERT_TRUE(eventually([&] { return start(1, t) == 0; }, 5000));
    EXPECT_EQ(k_->onlineRunning.load(), 1);
    stop();
}

namespace {

struct AbortInside {
    uint64_t guid = 0;
    std::atomic<int> result{-1};
    std::atomic<int> calls{0};
    static void onImage(int status, QLET_IMAGE*, void* user) {
        auto* a = static_cast<AbortInside*>(user);
        // Only the first notice 13 aborts. The check of the status comes first, so other notices
        // do not use up that one chance.
        if (status == 13 && a->calls++ == 0)
            a->result = QLET_AbortAcquisition(a->guid);
    }
};

} // namespace

TEST_F(Acquisition, AnAbortFromTheImageCallbackDoesNotWaitForItself) {
    AbortInside inside;
    inside.guid = cam_->guid();
    Target t;
    const StopAtExit stopT;
    ASSERT_EQ(k_->StartImageAcquisition(request(1), processing(), &t.ptr, 1, &AbortInside::onImage, &inside), 0);
    // It returns (with the bus abort's result) and the camera stops.
    ASSERT_TRUE(eventually([&] { return inside.result.load() >= 0; }));
    ASSERT_TRUE(eventually([&] { return !streaming(); }));
    EXPECT_EQ(k_->onlineRunning.load(), 0);
}

namespace {

// Inside the start (which holds the start lock) a notice reaches the image callback, which aborts.
struct HookNotice {
    CKamera* kamera = nullptr;
    AbortInside* inside = nullptr;
    static void hook(void* user) {
        auto* h = static_cast<HookNotice*>(user);
        // The status is stored before the callback thread is woken, so that it finds something to
        // deliver.
        h->kamera->addFrameStatus(13, nullptr);
        h->kamera->postCallback(kCbFrameStatus);
        // Keeps the start inside the hook until the abort has returned. This way the abort is
        // certain to meet a start that holds its lock; if it waited for that lock, both sides
        // would be stuck until this wait runs out.
        eventually([&] { return h->inside->result.load() >= 0; });
    }
};

} // namespace

TEST_F(Acquisition, AnAbortWhileAStartHoldsTheLockIsFinishedByTheCallbackThread) {
    AbortInside inside;
    inside.guid = cam_->guid();
    HookNotice h{k_, &inside};
    k_->startHook = &HookNotice::hook;
    k_->startHookUser = &h;
    Target t;
    const StopAtExit stopT;
    // The start itself still reports 0; the abort marked meanwhile takes effect afterwards, which
    // is why the test then waits for both the online flag and the transfer to go.
    ASSERT_EQ(k_->StartImageAcquisition(request(1), processing(), &t.ptr, 1, &AbortInside::onImage, &inside), 0);
    EXPECT_EQ(inside.result.load(), 0); // marked, not waited for
    ASSERT_TRUE(eventually([&] { return k_->onlineRunning.load() == 0 && !streaming(); }));
    k_->startHook = nullptr;
}

// Built on the plain bus fixture because it needs another camera model than the one Acquisition
// opens.
TEST_F(SimBusTest, TarviSingleShotRunsFiveFramesPerImageWithNotifyFive) {
    auto& cam = addCamera("Orvanta Tarvi", 1);
    cam.withCore([](simbus::CameraCore& c) { c.setFpgaStatus(2); });
    simbus_time_set_scale(2.0);
    initAndFind();
    ASSERT_EQ(QLET_OpenCamera(cam.guid(), nullptr, 0, nullptr, nullptr), 0);
    CKamera* k = lib().find(cam.guid());
    ASSERT_NE(k, nullptr);
    Target t;
    const StopAtExit stopT;
    QLET_ACQUIS_PARA a{};
    a.ExposureTicks = 1000;
    PROCESS_PARA_INTERN p{};
    p.ProcessList[0] = 2;
    p.ImagePart = QLET_IMAGE_PART{0, 0, kW, kH, 1};
    for (double& f : p.RawFactor)
        f = 1.0;
    for (double& f : p.ColorGain)
        f = 1.0;
    ASSERT_EQ(k->StartImageAcquisition(a, p, &t.ptr, 1, nullptr, nullptr), 0);
    // The request left the mode at zero; for this model the start replaces it by a five-frame
    // mode.
    EXPECT_EQ(k->runningMode, QLET_ACQUIS_MODE_TARVI_5FRAME_NOSHUTTER);
    EXPECT_EQ(k->notifyPerFrame.load(), 5u);
    // Four extra frames and the first make five, which is also the number of buffers and the
    // number of frames per notice.
    EXPECT_EQ(k->runExtraFrames, 4);
    EXPECT_EQ(k->bufferCount, 5u);
    EXPECT_EQ(k->oneShotState.load(), 1);
    QLET_AbortAcquisition(cam.guid());
    EXPECT_EQ(k->oneShotState.load(), 0);
}
