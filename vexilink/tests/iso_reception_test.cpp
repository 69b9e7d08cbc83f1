// Isochronous reception of the macOS backend over the IOKit stand-in: the receive program and its page
// layout, the block callbacks and the flush timer, channel failures, and whole acquisitions through it.
#include "core_fixture.h"
#include "platform/simbus/CameraCore.h"
#include "vexilink/vexilink_iso_thread_main.h"

#include <cfloat>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace vlktest {
namespace {

// Receive tests that work at two levels: through the public API calls, as a host program would,
// and on the camera node itself, reached with vlk_get_connected_camera. Reception puts a simulated
// bus under the library and connects one camera; HandFed fills in the node's transfer fields and
// sends the packets itself, so that block boundaries fall where a test wants them. Frames come in
// by callback on another thread and are recorded under a lock, so the tests poll for a count
// before they compare bytes. A test thread takes the hand-over to touch the node and lets it go
// before its next API call.
constexpr uint32_t kPacket = 64;
// Channel of the transfers set up by hand; after an open through the API the library has set the
// node's channel itself.
constexpr int kChannel = 9;

// Record of the frame callbacks in order of arrival. Callback and test run on different threads,
// so seen is touched only under lock. Just the buffer address is kept, so the caller's memory must
// still be there when the bytes are compared.
struct Frames {
    std::mutex lock;
    std::vector<std::pair<uint32_t, uint8_t*>> seen; // status, buffer
    size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return seen.size();
    }
    // Static, to fit the plain function pointer in the parameter record; user brings the Frames
    // object back.
    static void onFrame(uint32_t status, void* user, Vexil_BUFFER* buffer) {
        auto* self = static_cast<Frames*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->seen.emplace_back(status, static_cast<uint8_t*>(buffer->address));
    }
};

// Caller buffers of one acquisition and its parameter record.
struct Acquisition {
    std::vector<std::vector<uint8_t>> memory;
    std::vector<Vexil_BUFFER> buffers;
    std::vector<Vexil_BUFFER*> list;
    Vexil_ACQPARA* p = nullptr;
    Frames frames;
    Acquisition(uint32_t count, uint32_t bytes, uint32_t repeat) : memory(count, std::vector<uint8_t>(bytes)) {
        // memory already has its final size, so the data pointers taken here stay valid.
        for (auto& m : memory)
            buffers.push_back({m.data(), bytes});
        // Addresses are taken in a second loop because push_back may move the elements of buffers
        // while it grows.
        for (auto& b : buffers)
            list.push_back(&b);
        p = Vexil_Alloc_ACQPARA(0);
        p->bufferCount = count;
        p->buffers = list.data();
        p->repeat = repeat;
        p->sequenceLength = 0;
        p->callback = &Frames::onFrame;
        p->user = &frames;
    }
    // Only the record comes from the library's allocator; the buffers and the list belong to the
    // vectors here. A copied Acquisition would free the same record twice, so tests keep it in
    // place.
    ~Acquisition() { Vexil_Free(p); }
};

// Fixture with two cameras on one simulated bus, only the first of them connected. A test that
// needs the second connects it itself.
class Reception : public ::testing::Test {
protected:
    // 64 x 49 pixels of 16 bits and a 128-byte header: 100 packets of 64 bytes.
    static simbus::CameraModel model() { return simbus::testModel(64, 49, 14, 2); }

    void SetUp() override {
        bus_ = std::make_shared<simbus::SimBus>();
        const int card = bus_->addLocalNode(kHostGuid);
        // Serials 7 and 8 become cams_[0] and cams_[1], the index that guid() and expected() take.
        for (uint16_t serial : {7, 8}) {
            auto& cam = bus_->addCamera(model(), model().guid(serial), simbus::Personality::Application, card);
            cam.settings().packetSize = kPacket;
            cams_.push_back(&cam);
        }
        simbus::SimBus::install(bus_);
        clearWriteFaults();
        // Counted before Vexil_Init and compared after Vexil_Exit, so an object left by either the
        // library or a reception shows up in TearDown.
        iokitObjects_ = IOKitStandInLiveObjectCount();
        ASSERT_EQ(Vexil_Init(nullptr, nullptr), 0);
        // On the way in, count is the room in guids, so the two values must agree.
        uint32_t count = 4;
        uint64_t guids[4] = {};
        ASSERT_EQ(Vexil_FindCameras(0, &count, guids), 0);
        ASSERT_EQ(Vexil_ConnectCamera(guid(0), nullptr, nullptr), 0);
    }

    void TearDown() override {
        Vexil_Exit();
        IOKitStandInClearIsochFaults();
        IOKitStandInSetLocalIsochPortVersion(1, 0);
        EXPECT_EQ(IOKitStandInLiveObjectCount(), iokitObjects_);
        simbus::SimBus::uninstall();
    }

    uint64_t guid(int i) const { return cams_[i]->guid(); }

    // Opens frame type 0; its frame bytes.
    uint32_t open(uint64_t g, Vexil_RES expect = 0) {
        Vexil_FRAME_SEQUENCE* seq = Vexil_Alloc_FRAME_SEQUENCE(1);
        seq->count = 1;
        seq->entry[0].index = 0;
        EXPECT_EQ(Vexil_OpenFrameTransfer(g, seq), expect);
        // The frame size is read from the entry after the call has filled it in, and before the
        // sequence is freed.
        const uint32_t bytes = seq->entry[0].frameBytes;
        Vexil_Free(seq);
        return bytes;
    }

    // Renders the frame the simulated camera sends under this number and pads it with zeros, or
    // cuts it, to the transfer's frame size, so that the whole buffer can be compared.
    std::vector<uint8_t> expected(int cam, uint64_t number, size_t bytes) {
        std::vector<uint8_t> v =
            cams_[cam]->withCore([&](simbus::CameraCore& c) { return c.renderFrame(0, number, 0); });
        v.resize(bytes, 0);
        return v;
    }

    // Checks the first n callbacks against frames 0 to n-1, so order counts as well as content.
    // Frame numbers are expected from 0, which means the Acquisition must not have recorded frames
    // of an earlier run.
    void expectFrames(Acquisition& a, int cam, uint32_t n, uint32_t bytes) {
        // On a timeout the assertion leaves this helper, so the loop below does not index past the
        // end of seen.
        ASSERT_TRUE(eventually([&] { return a.frames.count() >= n; }, 5000));
        std::lock_guard<std::mutex> guard(a.frames.lock);
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(a.frames.seen[i].first, 5u) << "frame " << i;
            ASSERT_EQ(std::memcmp(a.frames.seen[i].second, expected(cam, i, bytes).data(), bytes), 0) << "frame " << i;
        }
    }

    std::shared_ptr<simbus::SimBus> bus_;
    std::vector<simbus::Camera1394Front*> cams_;
    long iokitObjects_ = 0;
};

// ---- The receive program ----

TEST(ReceiveLayout, SlotsGroupedByPagesAsTheBufferSizesSay) {
    // Expected layout for 4000 slots on 4096-byte pages. A slot is the packet rounded up to whole
    // quadlets plus 8 bytes: 1 byte gives 4 + 8 = 12.
    struct Case {
        uint32_t packet, slot, perGroup, groupPages;
        uint64_t pages;
    };
    // For 1024 bytes, 4000 slots at three to a page need 1334 pages. For 4096 bytes, 512 slots of
    // 4104 bytes fill 513 pages exactly; seven full groups take 3591 pages and the other 416 slots
    // take 417 more, 4008 in all. The last group is thus cut to the pages it needs.
    const Case cases[] = {
        {1024, 1032, 3, 1, 1334},                                     // three slots per page
        {4096, 4104, 512, 513, 4008},                                 // 512 slots over 513 pages
        {64, 72, 56, 1, 72},          {4088, 4096, 4096, 4096, 4000}, // a slot of exactly one page
        {1, 12, 341, 1, 12},
    };
    for (const Case& c : cases) {
        vlk_iso_layout_t l;
        ASSERT_TRUE(vlk_iso_compute_layout(c.packet, 4096, 4000, &l)) << c.packet;
        EXPECT_EQ(l.slotSize, c.slot) << c.packet;
        EXPECT_EQ(l.perGroup, c.perGroup) << c.packet;
        EXPECT_EQ(l.groupPages, c.groupPages) << c.packet;
        EXPECT_EQ(l.pages, c.pages) << c.packet;
        // The last slot ends inside the buffer, and no slot of a group crosses into the next group.
        EXPECT_LE(l.offsetOf(3999) + l.slotSize, l.pages * 4096) << c.packet;
        EXPECT_EQ(l.offsetOf(c.perGroup) % 4096, 0u) << c.packet;
    }
    vlk_iso_layout_t l;
    // A packet size of zero has no layout and is refused.
    EXPECT_FALSE(vlk_iso_compute_layout(0, 4096, 4000, &l));
}

TEST_F(Reception, OpeningATransferBuildsTheMarkedProgramOverItsPages) {
    for (auto [packet, pages] : {std::pair<uint16_t, uint64_t>{1024, 1334}, {4096, 4008}}) {
        // Set before the open, as the program is built for the packet size in force at that
        // moment.
        cams_[0]->withCore([packet](simbus::CameraCore& c) { c.settings().packetSize = packet; });
        open(guid(0));
        vlk_main_loop_guard handOver(vlk_data());
        _VLKNode* camera = vlk_get_connected_camera(guid(0), true);
        ASSERT_NE(camera, nullptr);
        const vlk_iso_t* iso = camera->iso;
        ASSERT_NE(iso, nullptr);
        EXPECT_EQ(iso->layout.pages, pages);
        EXPECT_EQ(iso->bufferBytes, pages * 4096);
        EXPECT_EQ(iso->buffer % 4096, 0u);
        EXPECT_EQ(iso->receiveCount, 4000u);
        EXPECT_EQ((*iso->pool)->GetBytesRemaining(iso->pool), 0u); // sized for exactly this program
        // label, then 80 blocks of 50 receive commands, an update-list and a call-procedure command, then the jump.
        DCLCommand* c = iso->label->pNextDCLCommand;
        // 80 blocks of 50 make the 4000 receive commands, and c walks the chain in step with them:
        // block 1, k 0 must be receives[50] and point at slot 50.
        for (uint32_t block = 0; block < 80; ++block) {
            for (uint32_t k = 0; k < 50; ++k, c = c->pNextDCLCommand) {
                ASSERT_EQ(c, iso->receives[block * 50 + k]);
                ASSERT_EQ(c->opcode, uint32_t{kDCLReceivePacketStartOp});
                auto* rx = reinterpret_cast<DCLTransferPacket*>(c);
                ASSERT_EQ(reinterpret_cast<uintptr_t>(rx->buffer), iso->buffer + iso->layout.offsetOf(block * 50 + k));
                // The 8 bytes beyond the payload belong to the slot, so a 1024-byte packet is
                // received into 1032 bytes.
                ASSERT_EQ(rx->size, packet + 8u);
                // A fresh slot carries the marker in quadlets 1 and packet/4, with zeros in the
                // first and last quadlet. For 1024 bytes these are quadlets 1 and 256 of 258. An
                // arriving packet overwrites the marks, which is how a filled slot is told from an
                // empty one.
                const auto* q = static_cast<const uint32_t*>(rx->buffer);
                ASSERT_EQ(q[0], 0u);
                ASSERT_EQ(q[1], kVlkIsoSlotMarker);
                ASSERT_EQ(q[packet / 4], kVlkIsoSlotMarker);
                ASSERT_EQ(q[packet / 4 + 1], 0u);
            }
            ASSERT_EQ(c->opcode, uint32_t{kDCLUpdateDCLListOp});
            EXPECT_EQ(reinterpret_cast<DCLUpdateDCLList*>(c)->numDCLCommands, 50u);
            c = c->pNextDCLCommand;
            ASSERT_EQ(c->opcode, uint32_t{kDCLCallProcOp});
            // The callback gets the camera node as its data, so the node has to outlive the
            // program.
            EXPECT_EQ(reinterpret_cast<DCLCallProc*>(c)->procData, reinterpret_cast<DCLCallProcDataType>(camera));
            c = c->pNextDCLCommand;
        }
        ASSERT_EQ(c->opcode, uint32_t{kDCLJumpOp});
        // The jump back to the label turns the program into a ring: after slot 3999 reception goes
        // on in slot 0.
        EXPECT_EQ(reinterpret_cast<DCLCommand*>(reinterpret_cast<DCLJump*>(c)->pJumpDCLLabel), iso->label);
        // The hand-over is released for the API call and taken again to read the node, which
        // outlives the close because the camera stays connected.
        handOver.release();
        EXPECT_EQ(Vexil_CloseFrameTransfer(guid(0)), 0);
        handOver.acquire();
        EXPECT_EQ(camera->iso, nullptr);
    }
}

TEST_F(Reception, EveryFailedSetUpStepGivesItsCodeAndLeavesNothingBehind) {
    // Each fault stops the set-up at a different step, and the number is the code
    // vlk_iso_recv_init returns for it.
    const std::pair<IOKitStandInIsochFault, int> cases[] = {
        {kIOKitStandInFailVMAllocate, 3},   {kIOKitStandInFailRemotePort, 6},        {kIOKitStandInFailCommandPool, 7},
        {kIOKitStandInFailLocalPort, 14},   {kIOKitStandInFailFinalizeCallback, 15}, {kIOKitStandInFailChannel, 16},
        {kIOKitStandInFailAddListener, 17}, {kIOKitStandInFailSetTalker, 20},
    };
    vexilink_data_t* d = vlk_data();
    // Baselines with the camera connected but no reception yet; every failed set-up must come back
    // to exactly these counts.
    const long cf = CFStandInLiveObjectCount();
    const long io = IOKitStandInLiveObjectCount();
    for (auto [fault, code] : cases) {
        LOCK_MAIN_LOOP_MUTEX(d);
        _VLKNode* camera = vlk_get_connected_camera(guid(0), true);
        // No transfer is open, so the test supplies the channel and packet size that the set-up
        // reads from the node.
        camera->channel = kChannel;
        camera->packetSize = kPacket;
        IOKitStandInFailIsoch(fault, 1);
        EXPECT_EQ(vlk_iso_recv_init(camera, 50, 80), code) << fault; // gives the hand-over back
        LOCK_MAIN_LOOP_MUTEX(d);
        EXPECT_EQ(camera->iso, nullptr);
        // Takes the hand-set channel off the node again before the API is used on the same camera
        // further down.
        camera->channel = -1;
        UNLOCK_MAIN_LOOP_MUTEX(d);
        EXPECT_EQ(IOKitStandInLiveObjectCount(), io) << fault;
        EXPECT_EQ(CFStandInLiveObjectCount(), cf) << fault;
    }
    // No packet size: an invalid parameter.
    LOCK_MAIN_LOOP_MUTEX(d);
    _VLKNode* camera = vlk_get_connected_camera(guid(0), true);
    camera->channel = kChannel;
    camera->packetSize = 0;
    EXPECT_EQ(vlk_iso_recv_init(camera, 50, 80), 1);
    LOCK_MAIN_LOOP_MUTEX(d);
    camera->channel = -1;
    UNLOCK_MAIN_LOOP_MUTEX(d);
    // Through the API: the transfer is refused and its channel closed again.
    IOKitStandInFailIsoch(kIOKitStandInFailChannel, 1);
    // The caller sees the busy result, not the internal code 16 of the channel step.
    open(guid(0), Vexil_RES_FRAME_TRANSFER_BUSY);
    EXPECT_EQ(Vexil_GetFrameTransferMode(guid(0)), -1);
    // The fault is used up by the refused open, so this one must succeed and stream; that shows
    // the failure left the camera usable.
    const uint32_t bytes = open(guid(0));
    Acquisition a(2, bytes, 2);
    ASSERT_EQ(Vexil_StartAcquisition(guid(0), a.p), 0);
    expectFrames(a, 0, 2, bytes);
}

// ---- Channels ----

TEST_F(Reception, AChannelThatCannotBeAllocatedOrStartedIsGivenBackAndTheTransferStays) {
    const uint32_t bytes = open(guid(0));
    Acquisition a(3, bytes, 3);
    IOKitStandInFailIsoch(kIOKitStandInFailAllocateChannel, 1);
    // Both failures look alike through the API; the direct calls below tell them apart as 2 for
    // the allocation and 4 for the start.
    EXPECT_EQ(Vexil_StartAcquisition(guid(0), a.p), Vexil_RES_ISO_START_FAILED);
    IOKitStandInFailIsoch(kIOKitStandInFailStartChannel, 1);
    EXPECT_EQ(Vexil_StartAcquisition(guid(0), a.p), Vexil_RES_ISO_START_FAILED);
    {
        vlk_main_loop_guard handOver(vlk_data());
        _VLKNode* camera = vlk_get_connected_camera(guid(0), true);
        ASSERT_NE(camera->iso, nullptr);
        IOKitStandInFailIsoch(kIOKitStandInFailAllocateChannel, 1);
        EXPECT_EQ(vlk_iso_recv_start(camera), 2);
        IOKitStandInFailIsoch(kIOKitStandInFailStartChannel, 1);
        EXPECT_EQ(vlk_iso_recv_start(camera), 4);
        // A failed start must also switch the channel's notification off again, or the node would
        // still be listening on a channel it gave back.
        EXPECT_FALSE((*camera->iso->channel)->NotificationIsOn(camera->iso->channel));
        EXPECT_EQ(vlk_iso_stop(camera), 0); // nothing runs
    }
    // The channel was released each time, so the same transfer streams now.
    ASSERT_EQ(Vexil_StartAcquisition(guid(0), a.p), 0);
    // The same Acquisition served the two refused starts, so this also shows that they delivered
    // no frame: its first entry must be frame 0.
    expectFrames(a, 0, 3, bytes);
    EXPECT_EQ(Vexil_AbortAcquisition(guid(0)), 0);
    EXPECT_EQ(Vexil_CloseFrameTransfer(guid(0)), 0);
}

TEST_F(Reception, AFailedCloseStillTearsTheReceptionDown) {
    open(guid(0));
    simbus::Fault f;
    // The fault is tied to the close action only, so the open before it and the one after it are
    // not affected.
    f.kind = simbus::Fault::Kind::FrameSuccess;
    f.match = VLK_FRM_ACTION_CLOSE;
    f.value = 2;
    cams_[0]->addFault(f);
    EXPECT_EQ(Vexil_CloseFrameTransfer(guid(0)), Vexil_RES_FRAME_TRANSFER_BUSY);
    {
        vlk_main_loop_guard handOver(vlk_data());
        EXPECT_EQ(vlk_get_connected_camera(guid(0), true)->iso, nullptr);
    }
    // A new transfer gets a reception of its own, not a second one over the old.
    const uint32_t bytes = open(guid(0));
    Acquisition a(2, bytes, 2);
    ASSERT_EQ(Vexil_StartAcquisition(guid(0), a.p), 0);
    expectFrames(a, 0, 2, bytes);
}

TEST_F(Reception, TwoCamerasStreamAtOnceOnTwoChannels) {
    ASSERT_EQ(Vexil_ConnectCamera(guid(1), nullptr, nullptr), 0);
    const uint32_t bytes = open(guid(0));
    // Both cameras use the same model and packet size, so one frame size serves for both
    // acquisitions.
    ASSERT_EQ(open(guid(1)), bytes);
    int channels[2] = {};
    for (int i = 0; i < 2; ++i) {
        vlk_main_loop_guard handOver(vlk_data());
        channels[i] = vlk_get_connected_camera(guid(i), true)->channel;
    }
    EXPECT_NE(channels[0], channels[1]);
    constexpr uint32_t kFrames = 30;
    // One buffer for each frame, so no buffer is reused before its bytes are compared.
    Acquisition a(kFrames, bytes, kFrames), b(kFrames, bytes, kFrames);
    ASSERT_EQ(Vexil_StartAcquisition(guid(0), a.p), 0);
    ASSERT_EQ(Vexil_StartAcquisition(guid(1), b.p), 0);
    expectFrames(a, 0, kFrames, bytes);
    expectFrames(b, 1, kFrames, bytes);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Vexil_AbortAcquisition(guid(i)), 0);
        EXPECT_EQ(Vexil_CloseFrameTransfer(guid(i)), 0);
    }
    EXPECT_EQ(IOKitStandInLostIsochPackets(), 0);
}

TEST_F(Reception, PortsWithoutFinalizeCallbackAreFinalisedByTheStopItself) {
    // Must come before the open, because the local port is created and its version looked at while
    // the reception is set up.
    IOKitStandInSetLocalIsochPortVersion(0, 3);
    const uint32_t bytes = open(guid(0));
    {
        vlk_main_loop_guard handOver(vlk_data());
        EXPECT_FALSE(vlk_get_connected_camera(guid(0), true)->iso->hasFinalize);
    }
    Acquisition a(2, bytes, 2);
    ASSERT_EQ(Vexil_StartAcquisition(guid(0), a.p), 0);
    expectFrames(a, 0, 2, bytes);
    vlk_main_loop_guard handOver(vlk_data());
    _VLKNode* camera = vlk_get_connected_camera(guid(0), true);
    EXPECT_EQ(vlk_iso_stop(camera), 0);
    // Without a callback to report it, the stop has to set the flag itself; otherwise a later wait
    // on it would find nothing.
    EXPECT_EQ(camera->iso->finalised.load(), 1);
}

// ---- Blocks and the flush timer, packets sent by hand ----

// A transfer set up by hand on the first camera: one type of `packets` packets, one repetition, the camera
// itself silent; the test sends the packets on the channel.
class HandFed : public Reception {
protected:
    // Does by hand what an open and a start do through the API, but never tells the camera to
    // send. Order matters: the reception needs channel and packet size, the acquisition needs the
    // slot's frame layout, and the channel starts last, when there is a buffer for the packets.
    void start(uint32_t packets) {
        packets_ = packets;
        memory_.assign(size_t{packets} * kPacket, 0);
        buffer_ = {memory_.data(), static_cast<uint32_t>(memory_.size())};
        LOCK_MAIN_LOOP_MUTEX(vlk_data());
        camera_ = vlk_get_connected_camera(guid(0), true);
        camera_->channel = kChannel;
        camera_->speed = kFWSpeed400MBit;
        camera_->packetSize = kPacket;
        camera_->slots[0].repetitions = 1;
        camera_->slots[0].packetsPerFrame = packets;
        ASSERT_EQ(vlk_iso_recv_init(camera_, 50, 80), 0);
        // Taken afresh, since vlk_iso_recv_init has given back the hand-over locked above.
        vlk_main_loop_guard handOver(vlk_data());
        Vexil_ACQPARA* p = Vexil_Alloc_ACQPARA(0);
        Vexil_BUFFER* list[1] = {&buffer_};
        p->bufferCount = 1;
        p->buffers = list;
        p->repeat = 1;
        p->sequenceLength = 0;
        p->callback = &Frames::onFrame;
        p->user = &frames_;
        camera_->acquisition_active = 1;
        camera_->packetTotal = 0;
        ASSERT_EQ(vlk_acquisition_setup(camera_, p), 0);
        // The record is freed and list ends with this function, so only buffer_ and frames_, which
        // are members, are there for the packets to come.
        Vexil_Free(p);
        ASSERT_EQ(vlk_iso_recv_start(camera_), 0);
    }
    void TearDown() override {
        // camera_ is null when start() was not reached. The hand-made acquisition is cleaned up
        // under the hand-over, which the inner scope drops before the base class shuts the library
        // down.
        if (camera_) {
            vlk_main_loop_guard handOver(vlk_data());
            vlk_camera_cleanup_acquisition(camera_);
        }
        Reception::TearDown();
    }
    // Sends packets from up to but not including to. Each payload is filled with its own number,
    // so a misplaced packet shows in the buffer; up to 256 packets the numbers stay distinct.
    void send(uint32_t from, uint32_t to) {
        for (uint32_t k = from; k < to; ++k) {
            std::vector<uint8_t> payload(kPacket, static_cast<uint8_t>(k));
            // Isochronous header: data length, tag 1, channel, transaction code 0xA. For 64 bytes
            // on channel 9 it is 0x004049A0.
            const uint32_t header = kPacket << 16 | 1u << 14 | uint32_t{kChannel} << 8 | 0xAu << 4;
            bus_->sendIso(cams_[0]->node(), kChannel, header, payload.data(), kPacket, 0);
        }
    }
    // Read under the hand-over.
    template <class F> auto locked(F&& f) {
        vlk_main_loop_guard handOver(vlk_data());
        return f();
    }

    uint32_t packets_ = 0;
    std::vector<uint8_t> memory_;
    Vexil_BUFFER buffer_{};
    Frames frames_;
    _VLKNode* camera_ = nullptr;
};

TEST_F(HandFed, AFrameOf120PacketsIsHandedOnAs50And50ThenTwentyByTheFlushTimer) {
    start(120);
    // Nothing held yet: a flush finds the first slot still marked.
    EXPECT_EQ(locked([&] { return vlk_iso_recv_flush(camera_); }), 4);
    send(0, 49);
    // Nothing can be waited for when nothing should happen, so the test allows 20 ms in which a
    // wrong hand-over would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(locked([&] { return camera_->packetTotal; }), 0u); // a block is handed on whole
    // Packet 49 completes the first block and packet 99 the second, so the total reaches 100 with
    // no help from the timer.
    send(49, 100);
    ASSERT_TRUE(eventually([&] { return locked([&] { return camera_->packetTotal; }) == 100; }));
    // The last 20 end inside the next block, whose callback would never come: the timer is armed for them.
    EXPECT_LT(locked([&] { return CFRunLoopTimerGetNextFireDate(camera_->iso->flushTimer); }), 1e300);
    EXPECT_EQ(locked([&] { return vlk_get_isoch_flush_timer(camera_); }), 20u);
    send(100, 120);
    ASSERT_TRUE(eventually([&] { return locked([&] { return camera_->packetTotal; }) == 120; }));
    EXPECT_EQ(locked([&] { return camera_->slots[0].packetCounter; }), 120u);
    // The buffer holds payloads only, packed end to end: packet 119 starts at byte 119 * 64 =
    // 7616, without the 8 extra bytes of its slot.
    for (uint32_t k = 0; k < 120; ++k)
        ASSERT_EQ(memory_[size_t{k} * kPacket], static_cast<uint8_t>(k)) << k;
    // Their slots are marked again once handed on.
    locked([&] {
        // The last slot used, 119, is the eighth on the third page at 56 slots a page. Without
        // fresh marks the next lap of the ring would take its old data for a new packet.
        const auto* q = reinterpret_cast<const uint32_t*>(camera_->iso->buffer + camera_->iso->layout.offsetOf(119));
        EXPECT_EQ(q[1], kVlkIsoSlotMarker);
        EXPECT_EQ(q[kPacket / 4], kVlkIsoSlotMarker);
        return 0;
    });
    EXPECT_EQ(IOKitStandInLostIsochPackets(), 0);
}

TEST_F(HandFed, AStartMarksSlotsAStopLeftUnhandled) {
    start(120);
    send(0, 20); // inside the first block: held, the flush timer is not armed before a block is handed on
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    vlk_main_loop_guard handOver(vlk_data());
    // Slot 10 got a packet, so its mark is gone. q stays valid over the stop and the start because
    // both keep the reception's buffer.
    const auto* q = reinterpret_cast<const uint32_t*>(camera_->iso->buffer + camera_->iso->layout.offsetOf(10));
    EXPECT_NE(q[kPacket / 4], kVlkIsoSlotMarker);
    EXPECT_EQ(vlk_iso_stop(camera_), 0);
    EXPECT_EQ(vlk_iso_recv_start(camera_), 0);
    EXPECT_EQ(q[kPacket / 4], kVlkIsoSlotMarker);
    EXPECT_EQ(vlk_iso_recv_flush(camera_), 4); // the old packets are not taken for new ones
}

// ---- Stop on the event thread ----

struct OnLoop {
    std::function<void()> work;
    std::atomic<bool> done{false};
    static void perform(void* info) {
        auto* self = static_cast<OnLoop*>(info);
        self->work();
        self->done = true;
    }
};

TEST_F(Reception, AStopOnTheEventThreadDoesNotWaitForTheFinalisation) {
    const uint32_t bytes = open(guid(0));
    Acquisition a(1, bytes, 1);
    ASSERT_EQ(Vexil_StartAcquisition(guid(0), a.p), 0);
    expectFrames(a, 0, 1, bytes);
    int stopped = -1;
    OnLoop job;
    // vlk_iso_stop must see that it runs on the loop's own thread: waiting there would block the
    // very thread the finalisation is to arrive on.
    job.work = [&] { stopped = vlk_iso_stop(vlk_get_connected_camera(guid(0), true)); };
    CFRunLoopRef loop = vlk_event_run_loop();
    CFRunLoopSourceContext ctx{};
    ctx.info = &job;
    ctx.perform = &OnLoop::perform;
    CFRunLoopSourceRef source = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &ctx);
    CFRunLoopAddSource(loop, source, kCFRunLoopDefaultMode);
    // Signalling only marks the source as ready; the wake-up is needed for a sleeping loop to look
    // at it at once.
    CFRunLoopSourceSignal(source);
    CFRunLoopWakeUp(loop);
    ASSERT_TRUE(eventually([&] { return job.done.load(); }, 5000)); // not the 30 s bound
    EXPECT_EQ(stopped, 0);
    // job lives on this stack, so the source pointing to it is taken off the loop and invalidated
    // before the test returns.
    CFRunLoopRemoveSource(loop, source, kCFRunLoopDefaultMode);
    CFRunLoopSourceInvalidate(source);
    CFRelease(source);
    EXPECT_EQ(Vexil_AbortAcquisition(guid(0)), 0);
    EXPECT_EQ(Vexil_CloseFrameTransfer(guid(0)), 0);
}

// ---- A whole session through the backend ----

TEST_F(Reception, ConnectLoadFeaturesOpenHundredFramesAbortCloseDisconnect) {
    std::vector<uint8_t> bits(5000);
    for (size_t i = 0; i < bits.size(); ++i)
        bits[i] = static_cast<uint8_t>(i * 7);
    uint8_t user[8] = {};
    ASSERT_EQ(Vexil_WriteDataToCamera(guid(0), static_cast<uint32_t>(bits.size()), bits.data(), VLK_DATA_ID_FPGA, 0,
                                      user, 1000),
              0);
    int large = 0, dataRequests = 0;
    for (const auto& e : bus_->log().entries()) {
        // Only writes that were accepted count, so a refused attempt does not raise the totals.
        if (e.kind != "host_write" || e.note != "ok")
            continue;
        large += e.address == C1394_ADDR_START_LARGE_CMD;
        dataRequests += e.address == C1394_ADDR_START_DATA_REQUEST;
    }
    EXPECT_EQ(large, 3); // by commands, not by a data transfer
    EXPECT_EQ(dataRequests, 0);
    int32_t status = 0;
    ASSERT_EQ(Vexil_GetFPGAStatus(guid(0), &status), 0);
    EXPECT_EQ(status, 2);
    Vexil_FRAME_FEATURES* f = Vexil_Alloc_FRAME_FEATURES(100);
    f->count = 100;
    // The inquiry's feature number goes into the top byte of the frame field.
    f->frame = uint32_t{VLK_INQUIRY_FEATURE_IDS} << 24;
    ASSERT_EQ(Vexil_QueryFrame(guid(0), f), 0);
    EXPECT_GT(f->entry[0].value, 0u);
    Vexil_Free(f);
    const uint32_t bytes = open(guid(0));
    // 64 * 49 pixels of 2 bytes are 6272, plus the 128-byte header: 6400 bytes, or 100 packets.
    ASSERT_EQ(bytes, 6400u);
    // 100 frames are 10000 packets, two and a half laps of the 4000-slot ring, so slots must be
    // marked and used again for the run to finish.
    Acquisition a(100, bytes, 100);
    ASSERT_EQ(Vexil_StartAcquisition(guid(0), a.p), 0);
    expectFrames(a, 0, 100, bytes); // each with the camera's frame header in front
    EXPECT_EQ(Vexil_AbortAcquisition(guid(0)), 0);
    EXPECT_EQ(Vexil_CloseFrameTransfer(guid(0)), 0);
    EXPECT_EQ(Vexil_DisconnectCamera(guid(0)), 0);
    EXPECT_EQ(IOKitStandInLostIsochPackets(), 0);
}

} // namespace
} // namespace vlktest
