// Frame transfer of the Windows form over the simulated camera: open and inquiries, the plan over the caller's
// buffers, frames and their status, start, abort and close.

#include "Rig.h"

#include "platform/simbus/Fault.h"
#include "platform/simbus/SimClock.h"
#include "vexilink/vexilink_wire.h"

#include <algorithm>
#include <condition_variable>

namespace wintest {
namespace {

struct Seen {
    uint32_t status;
    void* address;
};

struct Frames : Rig {
    void SetUp() override {
        Rig::SetUp();
        cam = &addCamera(model, 1);
        cam->settings().packetSize = 64; // 1152-byte frames: 18 packets
        dev = &device(*cam, model);
        ASSERT_TRUE(connect(*dev));
        ASSERT_TRUE(dev->m_xRecvFrames.PrepareReception());
        ASSERT_TRUE(dev->m_xRecvFrmStatus.PrepareReception());
    }
    void TearDown() override {
        vhpd::setFrameStatusEarly(false);
        vhpd::setCompletionDelayMs(0);
        if (dev)
            dev->OnDisconnect();
        EXPECT_EQ(vhpd::isochAllocatedCount(), 0);
        Rig::TearDown();
    }

    // Opens frame type 0 (or the given types) and returns the open result.
    int open(std::vector<uint32_t> types = {0}) {
        seqStore.assign(1 + 3 * types.size() + 3, 0);
        seq = reinterpret_cast<Vexil_FRAME_SEQUENCE*>(seqStore.data());
        seq->count = int32_t(types.size());
        for (size_t i = 0; i < types.size(); ++i)
            seq->entry[i].index = types[i];
        return dev->m_xRecvFrames.OpenFrameTransfer(seq);
    }
    // n buffers of `bytes` each (0: the opened frame size).
    Vexil_ACQPARA* acq(size_t n, uint32_t repeat, uint32_t bytes = 0) {
        if (!bytes)
            bytes = seq->entry[0].frameBytes;
        storage.assign(n, std::vector<uint8_t>(bytes, 0));
        bufs.resize(n);
        ptrs.resize(n);
        for (size_t i = 0; i < n; ++i) {
            bufs[i] = {storage[i].data(), bytes};
            ptrs[i] = &bufs[i];
        }
        acqStore.assign(sizeof(Vexil_ACQPARA) + 44 * 4, 0);
        auto* a = reinterpret_cast<Vexil_ACQPARA*>(acqStore.data());
        a->bufferCount = uint32_t(n);
        a->buffers = ptrs.data();
        a->repeat = repeat;
        a->sequenceLength = 0;
        a->callback = &Frames::onFrame;
        a->user = this;
        return a;
    }
    static void onFrame(uint32_t status, void* user, Vexil_BUFFER* b) {
        auto* self = static_cast<Frames*>(user);
        {
            std::lock_guard lock(self->m);
            self->seen.push_back({status, b ? b->address : nullptr});
        }
        self->cv.notify_all();
    }
    bool waitFrames(size_t n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return seen.size() >= n; });
    }
    template <class Pred> bool waitSeen(std::chrono::seconds limit, Pred done) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, limit, [&] { return done(seen); });
    }
    std::vector<Seen> frames() {
        std::lock_guard lock(m);
        return seen;
    }
    // Frame requests of one action the host wrote (the action is record byte 0, the last byte of quadlet 0).
    size_t requests(uint8_t action, size_t from = 0) {
        size_t n = 0;
        for (const auto& w : hostWrites(*bus, C1394_ADDR_START_FRM_REQUEST, from))
            n += w.bytes.size() >= 4 && w.bytes[3] == action;
        return n;
    }
    void* buffer(size_t i) { return storage[i].data(); }
    uint64_t framesSent() { return cam->withCore([](simbus::CameraCore& c) { return c.framesSent(); }); }
    // Whether buffer i holds the camera's frame `number` (of type 0) as the driver wrote it.
    bool holdsFrame(size_t i, uint64_t number) {
        auto want = cam->withCore([&](simbus::CameraCore& c) { return c.renderFrame(0, number, 0); });
        want.resize(storage[i].size(), 0);
        return want == storage[i];
    }

    simbus::Camera1394Front* cam = nullptr;
    Device* dev = nullptr;
    std::vector<uint32_t> seqStore;
    Vexil_FRAME_SEQUENCE* seq = nullptr;
    std::vector<std::vector<uint8_t>> storage;
    std::vector<Vexil_BUFFER> bufs;
    std::vector<Vexil_BUFFER*> ptrs;
    std::vector<uint8_t> acqStore;
    std::mutex m;
    std::condition_variable cv;
    std::vector<Seen> seen;
};

// ---------------------------------------------------------------- open and inquiries

TEST_F(Frames, OpenSendsTheCloseRequestFirstAndFillsTheSequence) {
    const size_t from = bus->log().entries().size();
    ASSERT_EQ(open(), 0);
    const auto w = hostWrites(*bus, C1394_ADDR_START_FRM_REQUEST, from);
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w[0].bytes[3], VLK_FRM_ACTION_CLOSE);
    EXPECT_EQ(w[1].bytes[3], VLK_FRM_ACTION_OPEN);
    EXPECT_EQ(seq->count, 1);
    EXPECT_EQ(seq->entry[0].repetitions, 1u);
    EXPECT_EQ(seq->entry[0].frameBytes, 18u * 64u);
    EXPECT_EQ(dev->m_xRecvFrames.GetFrameTransferMode(), 1);
}

TEST_F(Frames, OpenRefusesANullSequenceAndCountsOf0OrAbove40) {
    EXPECT_EQ(dev->m_xRecvFrames.OpenFrameTransfer(nullptr), 5);
    for (size_t n : {0, 41, 45}) {
        std::vector<uint32_t> types(n, 0);
        EXPECT_EQ(open(types), 5) << n;
    }
    EXPECT_EQ(dev->m_xRecvFrames.GetFrameTransferMode(), -1);
}

TEST_F(Frames, OpenResultsFollowTheTable) {
    struct Case {
        simbus::Fault::Kind kind;
        int64_t value;
        int want;
    };
    const Case cases[] = {
        {simbus::Fault::Kind::FrameNoAnswer, 0, 6},  {simbus::Fault::Kind::FrameWrongAction, 3, 38},
        {simbus::Fault::Kind::FrameSuccess, 1, 30},  {simbus::Fault::Kind::FrameSuccess, 10, 39},
        {simbus::Fault::Kind::FrameSuccess, 11, 32}, {simbus::Fault::Kind::FrameSuccess, 200, 32},
    };
    for (const Case& c : cases) {
        simbus::Fault f;
        f.kind = c.kind;
        f.match = VLK_FRM_ACTION_OPEN;
        f.value = c.value;
        cam->addFault(f);
        EXPECT_EQ(open(), c.want) << simbus::faultName(c.kind) << " " << c.value;
    }
}

// An answer whose length byte is below 4, or whose frame bytes do not fit in 32 bits, is a bad answer.
TEST_F(Frames, OpenRefusesAnAnswerWithAShortLengthOrAHugeFrame) {
    uint64_t paramAddr = 0;
    for (const auto& r : ranges.Ranges())
        if (r.length == VLK_FRAME_PARAM_SIZE)
            paramAddr = (uint64_t(r.startHigh) << 32) | r.startLow;
    ASSERT_NE(paramAddr, 0u);
    const std::vector<std::vector<uint8_t>> answers = {
        {0, 2, 0, 0, 0, 2, 0, 0},                         // length byte 2
        {0, 8, 0, 0, 0, 2, 0, 0x10, 0xFF, 0xFF, 0xFF, 1}, // 0xFFFFFF packets of 4096 bytes
    };
    for (const auto& a : answers) {
        simbus::Fault f;
        f.kind = simbus::Fault::Kind::FrameNoAnswer;
        f.match = VLK_FRM_ACTION_OPEN;
        cam->addFault(f);
        std::vector<uint8_t> record = a;
        record.resize((record.size() + 3) & ~size_t{3});
        const size_t from = bus->log().entries().size();
        std::thread later([&, record, from] {
            for (int i = 0; i < 5000 && requests(VLK_FRM_ACTION_OPEN, from) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const auto w = simbus::wire::swapQuadlets(record);
            bus->cameraWrite(cam->node(), kHostGuid, paramAddr, w.data(), w.size());
        });
        EXPECT_EQ(open(), 38);
        later.join();
        EXPECT_EQ(dev->m_xRecvFrames.GetFrameTransferMode(), -1);
    }
}

TEST_F(Frames, FeatureValuesAre24BitsWide) {
    std::vector<uint32_t> store(2 + 2 * 2, 0);
    auto* f = reinterpret_cast<Vexil_FRAME_FEATURES*>(store.data());
    f->count = 1;
    f->frame = 0;
    f->entry[0] = {0x30, 0x123456};
    const size_t from = bus->log().entries().size();
    EXPECT_EQ(dev->m_xRecvFrames.ConfigureFrameEx(f, 0), 0);
    const auto w = hostWrites(*bus, C1394_ADDR_START_FRM_REQUEST, from);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(be32(w[0].bytes, 4), 0x30123456u);
    EXPECT_EQ(dev->m_xRecvFrames.ConfigureFrameEx(f, 3), 5);
    EXPECT_EQ(dev->m_xRecvFrames.ConfigureFrameEx(nullptr, 0), 5);
}

TEST_F(Frames, FeatureAndInquiryResultsFollowTheTable) {
    std::vector<uint32_t> store(2 + 2 * 2, 0);
    auto* f = reinterpret_cast<Vexil_FRAME_FEATURES*>(store.data());
    f->count = 1;
    f->entry[0] = {0x30, 5};
    const std::pair<int64_t, int> cases[] = {{16, 39}, {21, 44}, {3, 1}, {22, 1}};
    for (auto [e, want] : cases) {
        simbus::Fault fault;
        fault.kind = simbus::Fault::Kind::FrameSuccess;
        fault.match = VLK_FRM_ACTION_SET;
        fault.value = e;
        cam->addFault(fault);
        EXPECT_EQ(dev->m_xRecvFrames.ConfigureFrameEx(f, 0), want) << e;
    }
    simbus::Fault none;
    none.kind = simbus::Fault::Kind::FrameNoAnswer;
    none.match = VLK_FRM_ACTION_INQUIRY;
    cam->addFault(none);
    f->frame = 0;
    EXPECT_EQ(dev->m_xRecvFrames.QueryFrame(f), 6);
    // A value inquiry answers value and id.
    EXPECT_EQ(dev->m_xRecvFrames.ConfigureFrameEx(f, 0), 0);
    f->entry[0] = {0x30, 0};
    EXPECT_EQ(dev->m_xRecvFrames.QueryFrame(f), 0);
    EXPECT_EQ(f->entry[0].id, 0x30u);
    EXPECT_EQ(f->entry[0].value, 5u);
}

TEST_F(Frames, FeatureIdInquiryListsTheCamerasIdsOverSeveralBlocksUpToTheRecordsCapacity) {
    // 60 features: two blocks of at most 47 ids.
    const size_t own = cam->withCore([](simbus::CameraCore& c) {
        const size_t n = c.features().size();
        for (uint8_t id = 0x80; c.features().size() < 60; ++id)
            c.features().push_back({id, 0, 0xFFFF, 0xFFFF, 0});
        return n;
    });
    ASSERT_LT(own, 47u);
    std::vector<uint32_t> store(2 + 2 * 100, 0);
    auto* f = reinterpret_cast<Vexil_FRAME_FEATURES*>(store.data());
    f->count = 100;
    f->frame = uint32_t(VLK_INQUIRY_FEATURE_IDS) << 24;
    const size_t from = bus->log().entries().size();
    ASSERT_EQ(dev->m_xRecvFrames.QueryFrame(f), 0);
    EXPECT_EQ(f->count, 60);
    EXPECT_EQ(f->entry[0].id, 0x00u);
    EXPECT_EQ(f->entry[1].id, 0x01u);
    EXPECT_EQ(f->entry[59].id, 0x80u + 59u - own);
    EXPECT_EQ(requests(VLK_FRM_ACTION_INQUIRY, from), 4u); // 0x11, 0x0A, blocks 0 and 1
    f->count = 3;
    ASSERT_EQ(dev->m_xRecvFrames.QueryFrame(f), 0);
    EXPECT_EQ(f->count, 3);
}

// ---------------------------------------------------------------- planning

TEST_F(Frames, EndlessNeedsBuffersForTwoCyclesAndThenRunsAsARing) {
    // Paced on a clock that stands while the host works, so that the camera never runs rounds ahead of it.
    simbus::IdleTime idle(25.0);
    bus->setPacing(simbus::Pacing::Paced);
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(dev->m_xRecvFrames.StartAcquisition(acq(1, Vexil_REPEAT_ENDLESS)), 5);
    // A status 254 in the ring leaves its buffer complete and untaken: the statuses after it must still go with
    // their own frames' buffers, not with that one.
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::FrameStatusValue;
    f.match = int64_t(framesSent() + 3);
    f.value = 254;
    f.value2 = 9;
    cam->addFault(f);
    ASSERT_EQ(dev->m_xRecvFrames.StartAcquisition(acq(2, Vexil_REPEAT_ENDLESS)), 0);
    // At least 12 reports, and on until each buffer has carried one of its own frames: a loaded host (a
    // sanitizer on a busy machine) can lose several rounds in a row to overruns.
    ASSERT_TRUE(waitSeen(std::chrono::seconds(30), [&](const std::vector<Seen>& s) {
        bool own[2] = {false, false};
        for (size_t i = 0; i < s.size(); ++i)
            own[i % 2] |= i != 3 && s[i].status == 5 && s[i].address == buffer(i % 2);
        return s.size() >= 12 && own[0] && own[1];
    }));
    EXPECT_EQ(dev->m_xRecvFrames.AbortAcquisition(), 0);
    // Frame i goes to buffer i mod 2. A camera faster than the host may overrun a buffer before its status is
    // handled: then 7 without a buffer, never another frame's buffer.
    const auto got = frames();
    size_t good[2] = {0, 0};
    for (size_t i = 0; i < got.size(); ++i) {
        const Seen& x = got[i];
        if (i == 3) {
            EXPECT_EQ(x.status, 9u);
            EXPECT_EQ(x.address, nullptr);
        } else if (x.status == 5) {
            EXPECT_EQ(x.address, buffer(i % 2)) << "report " << i;
            good[i % 2] += x.address == buffer(i % 2);
        } else {
            EXPECT_EQ(x.status, 7u) << "report " << i;
            EXPECT_EQ(x.address, nullptr) << "report " << i;
        }
    }
    EXPECT_GT(good[0], 0u);
    EXPECT_GT(good[1], 0u);
}

TEST_F(Frames, A2000PacketFrameIsRequestedAs400And800And800Packets) {
    dev->OnDisconnect();
    devices.clear();
    auto m = simbus::testModel(296, 216); // 128 header bytes + 296 x 216 x 2 = 2000 packets of 64
    auto& big = bus->addCamera(m, guidOf(m, 2), simbus::Personality::Application, card);
    simbus::SimBus::install(bus);
    big.settings().packetSize = 64;
    dev = &device(big, m);
    ASSERT_TRUE(connect(*dev));
    ASSERT_TRUE(dev->m_xRecvFrames.PrepareReception());
    ASSERT_TRUE(dev->m_xRecvFrmStatus.PrepareReception());
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(seq->entry[0].frameBytes, 2000u * 64u);
    ASSERT_EQ(dev->m_xRecvFrames.StartAcquisition(acq(2, 1)), 0);
    EXPECT_EQ(dev->m_xRecvFrames.PlannedRequestBytes(), (std::vector<uint32_t>{400 * 64, 800 * 64, 800 * 64}));
    ASSERT_TRUE(waitFrames(1));
    EXPECT_EQ(frames()[0].status, 5u);
    EXPECT_EQ(frames()[0].address, buffer(0));
    dev->m_xRecvFrames.AbortAcquisition();
}

TEST_F(Frames, AShortBufferIsRefusedBeforeAnyRequestReachesTheCamera) {
    ASSERT_EQ(open(), 0);
    Vexil_ACQPARA* a = acq(3, 3);
    bufs[1].length -= 1;
    const size_t from = bus->log().entries().size();
    EXPECT_EQ(dev->m_xRecvFrames.StartAcquisition(a), 5);
    EXPECT_EQ(requests(VLK_FRM_ACTION_START, from), 0u);
    EXPECT_EQ(vhpd::isochAllocatedCount(), 0);
    // A single buffer must hold every frame of the acquisition.
    a = acq(1, 2);
    bufs[0].length = seq->entry[0].frameBytes * 2 - 1;
    EXPECT_EQ(dev->m_xRecvFrames.StartAcquisition(a), 5);
    EXPECT_EQ(requests(VLK_FRM_ACTION_START, from), 0u);
}

TEST_F(Frames, AtMost32MiBOfRequestsAreOutstanding) {
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(dev->InternConfig(1, 1), 0); // the camera is not started: nothing completes
    vhpd::maxOutstandingBytes(true);
    const uint32_t frame = seq->entry[0].frameBytes;
    const size_t n = (RecvFrames::kMaxOutstandingBytes / frame) + 40;
    ASSERT_EQ(dev->m_xRecvFrames.StartAcquisition(acq(n, Vexil_REPEAT_ENDLESS)), 0);
    const uint64_t most = vhpd::maxOutstandingBytes();
    EXPECT_LE(most, RecvFrames::kMaxOutstandingBytes);
    EXPECT_GT(most, RecvFrames::kMaxOutstandingBytes - frame);
    EXPECT_EQ(dev->m_xRecvFrames.AbortAcquisition(), 0);
}

// ---------------------------------------------------------------- frames

TEST_F(Frames, HundredFramesArriveInOrderAndMatchTheCamerasCount) {
    // One packet per cycle: the frame statuses never outrun the ten receive buffers. The bus's time stands
    // while the host works, so that a loaded host still drains every buffer before the bus needs it again.
    simbus::IdleTime idle(25.0);
    bus->setPacing(simbus::Pacing::Paced);
    ASSERT_EQ(open(), 0);
    const uint64_t before = cam->withCore([](simbus::CameraCore& c) { return c.framesSent(); });
    ASSERT_EQ(dev->m_xRecvFrames.StartAcquisition(acq(100, 100)), 0);
    ASSERT_TRUE(waitFrames(100));
    const auto got = frames();
    for (size_t i = 0; i < 100; ++i) {
        ASSERT_EQ(got[i].status, 5u) << i;
        ASSERT_EQ(got[i].address, buffer(i)) << i;
    }
    EXPECT_EQ(cam->withCore([](simbus::CameraCore& c) { return c.framesSent(); }) - before, 100u);
    EXPECT_EQ(dev->m_xRecvFrames.AbortAcquisition(), 0);
}

TEST_F(Frames, UserStatusOf254IsPassedWithoutABufferAnd255IsNotReported) {
    ASSERT_EQ(open(), 0);
    const uint64_t n0 = cam->withCore([](simbus::CameraCore& c) { return c.framesSent(); });
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::FrameStatusValue;
    f.match = int64_t(n0);
    f.value = 254;
    f.value2 = 9;
    cam->addFault(f);
    f.match = int64_t(n0 + 1);
    f.value = 255;
    f.value2 = 5;
    cam->addFault(f);
    ASSERT_EQ(dev->m_xRecvFrames.StartAcquisition(acq(3, 3)), 0);
    ASSERT_TRUE(waitFrames(2));
    simbus::SimClock::process().sleepMs(50);
    const auto got = frames();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].status, 9u);
    EXPECT_EQ(got[0].address, nullptr);
    // The status of the third frame goes with the third buffer, not with the first frame's, still complete.
    EXPECT_EQ(got[1].status, 5u);
    EXPECT_EQ(got[1].address, buffer(2));
    EXPECT_TRUE(holdsFrame(2, n0 + 2));
    dev->m_xRecvFrames.AbortAcquisition();
}

TEST_F(Frames, AStatusBeforeItsBytesIsReportedAs7WithoutABufferWhenTheBytesStayAway) {
    ASSERT_EQ(open(), 0);
    vhpd::setFrameStatusEarly(true);
    // Far beyond the few milliseconds the status waits for its bytes, so a loaded host cannot close the gap.
    vhpd::setCompletionDelayMs(5000);
    ASSERT_EQ(dev->m_xRecvFrames.StartAcquisition(acq(2, 1)), 0);
    ASSERT_TRUE(waitFrames(1));
    EXPECT_EQ(frames()[0].status, 7u);
    EXPECT_EQ(frames()[0].address, nullptr);
    dev->m_xRecvFrames.AbortAcquisition();
}

TEST_F(Frames, AnEarlyStatusIsNeverReportedCompleteWithoutItsBuffer) {
    ASSERT_EQ(open(), 0);
    vhpd::setFrameStatusEarly(true);
    const uint64_t n0 = framesSent();
    ASSERT_EQ(dev->m_xRecvFrames.StartAcquisition(acq(8, 8)), 0);
    ASSERT_TRUE(waitFrames(8));
    simbus::SimClock::process().sleepMs(50);
    const auto got = frames();
    ASSERT_EQ(got.size(), 8u);
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i].status == 5) {
            EXPECT_EQ(got[i].address, buffer(i)) << i;
            EXPECT_TRUE(holdsFrame(i, n0 + i)) << i;
        } else {
            EXPECT_EQ(got[i].status, 7u) << i;
            EXPECT_EQ(got[i].address, nullptr) << i;
        }
    }
    dev->m_xRecvFrames.AbortAcquisition();
}

TEST_F(Frames, AStatusThatGaveUpOnItsFrameLeavesThatBufferToNoOtherStatus) {
    ASSERT_EQ(open(), 0);
    const uint64_t n0 = framesSent();
    // Frame 2's status comes before its packet 10, and packet 11 comes 5 s later: the status gives up (7), then
    // the frame completes. The next status must take frame 3's buffer, not frame 2's.
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::FrameStatusBefore;
    f.match = int64_t(n0 + 2);
    f.where = 10;
    cam->addFault(f);
    f.kind = simbus::Fault::Kind::IsoStall;
    f.where = 11;
    f.value = 5000; // far beyond the status's 5 ms, also on a loaded machine
    cam->addFault(f);
    ASSERT_EQ(dev->m_xRecvFrames.StartAcquisition(acq(6, 6)), 0);
    ASSERT_TRUE(waitFrames(6));
    simbus::SimClock::process().sleepMs(50);
    const auto got = frames();
    ASSERT_EQ(got.size(), 6u);
    for (size_t i = 0; i < got.size(); ++i) {
        if (i == 2) {
            EXPECT_EQ(got[i].status, 7u);
            EXPECT_EQ(got[i].address, nullptr);
            continue;
        }
        EXPECT_EQ(got[i].status, 5u) << i;
        EXPECT_EQ(got[i].address, buffer(i)) << i;
        EXPECT_TRUE(holdsFrame(i, n0 + i)) << i;
    }
    dev->m_xRecvFrames.AbortAcquisition();
}

TEST_F(Frames, AWrongHeaderWordIsReportedAtOnceAndItsFrameIsNotCounted) {
    // Bit 9 of feature 0 marks frame type 0 as one that begins with a header.
    std::vector<uint32_t> store(2 + 2 * 2, 0);
    auto* f = reinterpret_cast<Vexil_FRAME_FEATURES*>(store.data());
    f->count = 1;
    f->frame = 0;
    f->entry[0] = {0x00, 0x0300};
    ASSERT_EQ(dev->m_xRecvFrames.ConfigureFrameEx(f, 0), 0);
    ASSERT_EQ(open(), 0);
    const uint64_t n0 = framesSent();
    simbus::Fault h;
    h.kind = simbus::Fault::Kind::HeaderWord;
    h.match = int64_t(n0 + 1);
    h.value = 0x1234;
    cam->addFault(h);
    ASSERT_EQ(dev->m_xRecvFrames.StartAcquisition(acq(3, 3)), 0);
    ASSERT_TRUE(waitFrames(4));
    simbus::SimClock::process().sleepMs(50);
    const auto got = frames();
    ASSERT_EQ(got.size(), 4u);
    // The Image-Thread reports the bad frame as soon as its request completes, with its buffer (the request was
    // full); the statuses come in frame order, the bad frame's without a buffer, since its bytes were not
    // counted. The two threads' reports interleave.
    std::vector<Seen> statuses;
    size_t atOnce = 0;
    for (const Seen& x : got) {
        if (x.status == 7 && x.address == buffer(1))
            ++atOnce;
        else
            statuses.push_back(x);
    }
    EXPECT_EQ(atOnce, 1u);
    ASSERT_EQ(statuses.size(), 3u);
    const Seen want[] = {{5, buffer(0)}, {7, nullptr}, {5, buffer(2)}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(statuses[i].status, want[i].status) << i;
        EXPECT_EQ(statuses[i].address, want[i].address) << i;
    }
    EXPECT_TRUE(holdsFrame(0, n0));
    EXPECT_TRUE(holdsFrame(2, n0 + 2));
    dev->m_xRecvFrames.AbortAcquisition();
}

TEST_F(Frames, ADroppedPacketGivesExactlyOne7AndTheFramesAfterItAreWhole) {
    ASSERT_EQ(open(), 0);
    const uint64_t n0 = cam->withCore([](simbus::CameraCore& c) { return c.framesSent(); });
    simbus::Fault d;
    d.kind = simbus::Fault::Kind::IsoDrop;
    d.match = int64_t(n0 + 1);
    d.where = 5;
    cam->addFault(d);
    ASSERT_EQ(dev->m_xRecvFrames.StartAcquisition(acq(4, 4)), 0);
    ASSERT_TRUE(waitFrames(4));
    simbus::SimClock::process().sleepMs(50);
    const auto got = frames();
    ASSERT_EQ(got.size(), 4u);
    const uint32_t want[] = {5, 7, 5, 5};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].status, want[i]) << i;
        EXPECT_EQ(got[i].address, buffer(i)) << i;
    }
    dev->m_xRecvFrames.AbortAcquisition();
}

// ---------------------------------------------------------------- start, abort and close

TEST_F(Frames, StartWhileReceivingGives16) {
    ASSERT_EQ(open(), 0);
    Vexil_ACQPARA* a = acq(4, Vexil_REPEAT_ENDLESS);
    ASSERT_EQ(dev->m_xRecvFrames.StartAcquisition(a), 0);
    EXPECT_EQ(dev->m_xRecvFrames.StartAcquisition(a), 16);
    EXPECT_EQ(dev->m_xRecvFrames.AbortAcquisition(), 0);
}

// The camera is started some other way; its frames still reach the callback.
TEST_F(Frames, WithId1TheStartSendsNoStartRequestAndFramesAreStillReported) {
    ASSERT_EQ(open(), 0);
    const int channel = dev->m_xRecvFrames.Answer().data[0];
    ASSERT_EQ(dev->InternConfig(1, 1), 0);
    const size_t from = bus->log().entries().size();
    EXPECT_EQ(dev->m_xRecvFrames.StartAcquisition(acq(2, Vexil_REPEAT_ENDLESS)), 0);
    EXPECT_EQ(requests(VLK_FRM_ACTION_START, from), 0u);
    uint64_t statusAddr = 0;
    for (const auto& r : ranges.Ranges())
        if (r.length == VLK_FRAME_STATUS_SIZE)
            statusAddr = (uint64_t(r.startHigh) << 32) | r.startLow;
    std::vector<uint8_t> payload(64, 0x5A);
    for (int i = 0; i < 18; ++i)
        bus->sendIso(cam->node(), channel, (64u << 16) | (uint32_t(channel) << 8) | 0xA0u, payload.data(), 64, 0);
    const auto status = simbus::wire::swapQuadlets({1, 4, 5, 0, 0, 1, 0, 0});
    bus->cameraWrite(cam->node(), kHostGuid, statusAddr, status.data(), status.size());
    ASSERT_TRUE(waitFrames(1));
    EXPECT_EQ(frames()[0].status, 5u);
    EXPECT_EQ(frames()[0].address, buffer(0));
    EXPECT_EQ(dev->m_xRecvFrames.AbortAcquisition(), 0);
}

TEST_F(Frames, AStartTheCameraRefusesGives48) {
    ASSERT_EQ(open(), 0);
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::FrameSuccess;
    f.match = VLK_FRM_ACTION_START;
    f.value = 2;
    cam->addFault(f);
    EXPECT_EQ(dev->m_xRecvFrames.StartAcquisition(acq(2, Vexil_REPEAT_ENDLESS)), 48);
    EXPECT_EQ(vhpd::isochAllocatedCount(), 0);
    // The camera may have started anyway: the abort stops it before the next start.
    EXPECT_EQ(dev->m_xRecvFrames.AbortAcquisition(), 0);
    EXPECT_EQ(dev->m_xRecvFrames.StartAcquisition(acq(2, Vexil_REPEAT_ENDLESS)), 0);
    EXPECT_EQ(dev->m_xRecvFrames.AbortAcquisition(), 0);
}

TEST_F(Frames, AbortSendsItsRequestOnceAndNoCallbackRunsAfterIt) {
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(dev->m_xRecvFrames.StartAcquisition(acq(3, Vexil_REPEAT_ENDLESS)), 0);
    ASSERT_TRUE(waitFrames(3));
    const size_t from = bus->log().entries().size();
    EXPECT_EQ(dev->m_xRecvFrames.AbortAcquisition(), 0);
    const size_t after = frames().size();
    EXPECT_EQ(dev->m_xRecvFrames.AbortAcquisition(), 0);
    simbus::SimClock::process().sleepMs(100);
    EXPECT_EQ(frames().size(), after);
    EXPECT_EQ(requests(VLK_FRM_ACTION_ABORT, from), 1u);
    // Close after the abort, and the transfer mode says closed.
    EXPECT_EQ(dev->m_xRecvFrames.CloseFrameTransfer(), 0);
    EXPECT_EQ(dev->m_xRecvFrames.GetFrameTransferMode(), -1);
}

TEST_F(Frames, AfterABusResetOrAnUnplugAbortCleansUpAndTheNextStartWorks) {
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(dev->m_xRecvFrames.StartAcquisition(acq(2, Vexil_REPEAT_ENDLESS)), 0);
    ASSERT_TRUE(waitFrames(2));
    bus->busReset(card);
    dev->m_xRecvFrames.AbortAcquisition();
    EXPECT_EQ(vhpd::isochAllocatedCount(), 0);
    ASSERT_EQ(open(), 0);
    const size_t had = frames().size();
    ASSERT_EQ(dev->m_xRecvFrames.StartAcquisition(acq(2, Vexil_REPEAT_ENDLESS)), 0);
    ASSERT_TRUE(waitFrames(had + 4));
    EXPECT_EQ(dev->m_xRecvFrames.AbortAcquisition(), 0);

    ASSERT_EQ(dev->m_xRecvFrames.StartAcquisition(acq(2, Vexil_REPEAT_ENDLESS)), 0);
    bus->unplug(*cam);
    dev->m_xRecvFrames.AbortAcquisition(); // finds no camera: only cleans up
    EXPECT_EQ(vhpd::isochAllocatedCount(), 0);
    EXPECT_EQ(dev->m_xRecvFrames.StartAcquisition(acq(2, Vexil_REPEAT_ENDLESS)) != 16, true);
    dev->m_xRecvFrames.AbortAcquisition();
}

TEST_F(Frames, TransferModeClosesAnOpenTransferFirst) {
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(dev->m_xRecvFrames.StartAcquisition(acq(2, Vexil_REPEAT_ENDLESS)), 0);
    EXPECT_EQ(dev->InternConfig(1, 5), 0);
    EXPECT_EQ(dev->m_xRecvFrames.GetFrameTransferMode(), -1);
    EXPECT_EQ(vhpd::isochAllocatedCount(), 0);
}

} // namespace
} // namespace wintest

namespace wintest {
namespace {

std::vector<uint8_t> openWire(std::vector<uint8_t> record) {
    record.resize((record.size() + 3) & ~size_t{3});
    return simbus::wire::swapQuadlets(record);
}

TEST(OpenAnswer, CountsAreClippedToTheBytesReceivedAndToTheRequest) {
    // Two entries claimed: {1 repetition, 18 packets}, {2 repetitions, 3 packets} of 64 bytes.
    const std::vector<uint8_t> rec = {0, 12, 0, 0, 7, 1, 64, 0, 18, 0, 0, 1, 3, 0, 0, 2};
    OpenAnswer a;
    auto w = openWire(rec);
    ASSERT_TRUE(ReadOpenAnswer(w.data(), w.size(), 5, &a));
    EXPECT_EQ(a.entries, 2u);
    EXPECT_EQ(a.channel, 7u);
    EXPECT_EQ(a.speedFactor, 2u);
    EXPECT_EQ(a.frameBytes[0], 18u * 64u);
    EXPECT_EQ(a.repetitions[1], 2u);
    EXPECT_EQ(a.packetsPerCycle, 18u + 2u * 3u);
    ASSERT_TRUE(ReadOpenAnswer(w.data(), w.size(), 1, &a));
    EXPECT_EQ(a.entries, 1u);
    ASSERT_TRUE(ReadOpenAnswer(w.data(), 12, 5, &a)); // the second entry did not arrive
    EXPECT_EQ(a.entries, 1u);
    // Refused: too short, another action, length byte below 4.
    EXPECT_FALSE(ReadOpenAnswer(w.data(), 3, 5, &a));
    auto other = openWire({12, 12, 0, 0, 7, 1, 64, 0});
    EXPECT_FALSE(ReadOpenAnswer(other.data(), other.size(), 5, &a));
    for (uint8_t len : {0, 3}) {
        auto bad = openWire({0, len, 0, 0, 7, 1, 64, 0});
        EXPECT_FALSE(ReadOpenAnswer(bad.data(), bad.size(), 5, &a)) << int(len);
    }
}

} // namespace
} // namespace wintest
