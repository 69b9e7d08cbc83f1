/*
 * Follows a connection from claiming the camera to giving it up, and checks the order, spacing and
 * content of the register writes in the bus log. InitConnection looks at the camera's owner first:
 * a free camera is marked valid and then given this host's GUID, one already ours has its valid
 * flag toggled, and one owned by another host is left alone. OnDisconnect withdraws the announced
 * ranges, marks the GUID invalid and ends the threads. The last tests use such a connection for
 * the user block and the numbered settings.
 */
#include "Rig.h"

namespace wintest {
namespace {

using Claim = Rig;

struct PauseCase {
    uint32_t modelId;
    uint64_t pauseMs;
};

// Model 0x20 needs 500 ms before the first write and model 0x21 needs 300 ms. Log times are in
// microseconds, so the first limit is 500 x 1000 = 500000.
TEST_F(Claim, ValidFlagGoesBeforeTheOwnerAfterTheModelsPause) {
    for (const PauseCase c : {PauseCase{0x20, 500}, PauseCase{0x21, 300}}) {
        simbus::CameraModel m = model;
        m.vendorOui = VLK_OUI_MAKER;
        m.modelId = c.modelId;
        auto& cam = addCamera(m, 1);
        Device& d = device(cam, m);
        ASSERT_TRUE(d.Open1394());
        // Emptied after Open1394, so the writes counted below come from InitConnection alone.
        bus->log().clear();
        const uint64_t t0 = simbus::SimClock::process().nowUs();
        ASSERT_EQ(d.InitConnection(), 1) << c.modelId;
        const auto valid = hostWrites(*bus, C1394_ADDR_START_HGUID_VALID);
        const auto owner = hostWrites(*bus, C1394_ADDR_START_HOSTGUID);
        ASSERT_EQ(valid.size(), 1u);
        ASSERT_EQ(owner.size(), 1u);
        EXPECT_EQ(be32(valid[0].bytes), C1394_HOSTGUID_VALID);
        // The GUID goes out as two quadlets, high half first, unlike the range announcements,
        // which send the low quadlet first.
        EXPECT_EQ((uint64_t(be32(owner[0].bytes)) << 32) | be32(owner[0].bytes, 4), kHostGuid);
        EXPECT_LT(valid[0].timeUs, owner[0].timeUs);
        EXPECT_GE(valid[0].timeUs - t0, c.pauseMs * 1000) << c.modelId;
        EXPECT_EQ(cam.owner(), kHostGuid);
        EXPECT_TRUE(d.Flag(kFlagOwnGuidWritten));
        EXPECT_TRUE(d.Flag(kFlagUserBlockAvailable));
        // The devices are dropped while their bus is still installed. The next model then gets a
        // fresh bus and a local node with the same GUID, so no owner or log entry carries over.
        devices.clear();
        simbus::SimBus::uninstall();
        bus = std::make_shared<simbus::SimBus>();
        card = bus->addLocalNode(kHostGuid);
    }
}

TEST_F(Claim, ACameraAlreadyOursIsToggledInvalidThenValid) {
    auto& cam = addCamera(model, 2);
    presetOwner(*bus, card, cam, kHostGuid);
    Device& d = device(cam, model);
    ASSERT_TRUE(d.Open1394());
    bus->log().clear();
    ASSERT_EQ(d.InitConnection(), 1);
    const auto valid = hostWrites(*bus, C1394_ADDR_START_HGUID_VALID);
    ASSERT_EQ(valid.size(), 2u);
    EXPECT_EQ(be32(valid[0].bytes), C1394_HOSTGUID_INVALID);
    EXPECT_EQ(be32(valid[1].bytes), C1394_HOSTGUID_VALID);
    // The flag stays invalid for at least 100000 microseconds, that is 100 ms, before it is set
    // again.
    EXPECT_GE(valid[1].timeUs - valid[0].timeUs, 100000u);
    // The owner register already holds our GUID, so it is not written again.
    EXPECT_TRUE(hostWrites(*bus, C1394_ADDR_START_HOSTGUID).empty());
}

TEST_F(Claim, ACameraOfAnotherHostIsRefusedAndSeesNoWrite) {
    auto& cam = addCamera(model, 3);
    presetOwner(*bus, card, cam, kForeignGuid);
    Device& d = device(cam, model);
    ASSERT_TRUE(d.Open1394());
    bus->log().clear();
    EXPECT_EQ(d.InitConnection(), 0);
    EXPECT_EQ(bus->log().count("host_write"), 0u);
    EXPECT_EQ(cam.owner(), kForeignGuid);
}

TEST_F(Claim, AnOwnerWriteThatTimedOutIsCheckedByReadingBack) {
    // Both rounds lose the acknowledge, so the write alone cannot tell them apart. Undelivered,
    // the owner reads back as 0 and the claim fails; delivered, it reads back as our GUID and the
    // claim stands.
    for (bool delivered : {false, true}) {
        auto& cam = addCamera(model, delivered ? 5 : 4);
        Device& d = device(cam, model);
        ASSERT_TRUE(d.Open1394());
        simbus::AsyncFault f;
        f.direction = simbus::AsyncFault::Write;
        f.address = C1394_ADDR_START_HOSTGUID;
        f.delivered = delivered; // only the acknowledge is lost
        bus->addAsyncFault(f);
        EXPECT_EQ(d.InitConnection(), delivered ? 1 : 0) << delivered;
        EXPECT_EQ(cam.owner(), delivered ? kHostGuid : 0u);
        d.OnDisconnect();
    }
}

TEST_F(Claim, OnDisconnectWithdrawsEveryRangeWritesInvalidAndEndsBothThreads) {
    auto& cam = addCamera(model, 6);
    Device& d = device(cam, model);
    ASSERT_TRUE(connect(d, false, [](uint32_t, void*, uint8_t*) {}, nullptr));
    EXPECT_TRUE(d.m_xRecvCmdResp.IsThreadRunning());
    EXPECT_TRUE(d.m_xReceiveMsg.IsThreadRunning());
    // Read now, because the withdrawal expected below carries this address and the camera forgets
    // it on disconnect.
    const uint64_t a = *cam.announced(kHostGuid, VLK_RANGE_RESPONSE_A);
    EXPECT_EQ(a, RangeManager::kFirstAddress);
    EXPECT_EQ(ranges.Count(), 3u);
    bus->log().clear();
    d.OnDisconnect();
    const auto w = hostWrites(*bus, C1394_ADDR_START_HOST_ADDR);
    // One withdrawal for each of the three ranges, in the order of types 3, 2, 1. The first two
    // carry address 0, while type 1, response a, still carries its address: the high part beside
    // the type, the low part in the other quadlet.
    ASSERT_EQ(w.size(), 3u);
    // Low quadlet first, the type and bit 31 in the high quadlet.
    EXPECT_EQ(be32(w[0].bytes, 4), 0x80030000u);
    EXPECT_EQ(be32(w[0].bytes), 0u);
    EXPECT_EQ(be32(w[1].bytes, 4), 0x80020000u);
    EXPECT_EQ(be32(w[2].bytes, 4), 0x80010000u | uint32_t(a >> 32));
    EXPECT_EQ(be32(w[2].bytes), uint32_t(a));
    const auto valid = hostWrites(*bus, C1394_ADDR_START_HGUID_VALID);
    ASSERT_EQ(valid.size(), 1u);
    EXPECT_EQ(be32(valid[0].bytes), C1394_HOSTGUID_INVALID);
    EXPECT_GT(bus->log().indexOf("host_write", -1, 0), -1);
    EXPECT_FALSE(d.m_xRecvCmdResp.IsThreadRunning());
    EXPECT_FALSE(d.m_xReceiveMsg.IsThreadRunning());
    EXPECT_FALSE(cam.announced(kHostGuid, VLK_RANGE_MESSAGE));
    EXPECT_FALSE(cam.announced(kHostGuid, VLK_RANGE_RESPONSE_B));
    EXPECT_FALSE(cam.announced(kHostGuid, VLK_RANGE_RESPONSE_A));
    EXPECT_EQ(ranges.Count(), 0u);
    EXPECT_FALSE(d.Flag(kFlagOpen));
    // All freed: the next connection starts at the first address again.
    ASSERT_TRUE(connect(d));
    EXPECT_EQ(*cam.announced(kHostGuid, VLK_RANGE_RESPONSE_A), RangeManager::kFirstAddress);
    // Response b follows directly on response a, so its address shows that the space of both was
    // given back.
    EXPECT_EQ(*cam.announced(kHostGuid, VLK_RANGE_RESPONSE_B), RangeManager::kFirstAddress + VLK_RESPONSE_SIZE);
}

TEST_F(Claim, ThreadsRunAtHighestPriorityAndTraceWhenAsked) {
    auto& cam = addCamera(model, 7);
    Device& d = device(cam, model);
    win32::DebugCapture capture;
    // Set before Open1394 so that its own trace line is captured, and set once more before the
    // threads start.
    d.InternConfig(intptr_t(0xFF000000u), 3);
    ASSERT_TRUE(d.Open1394());
    d.InternConfig(intptr_t(0xFF000000u), 3);
    ASSERT_TRUE(connect(d, false, [](uint32_t, void*, uint8_t*) {}, nullptr));
    EXPECT_EQ(win32::recordedPriority(d.m_xRecvCmdResp.ThreadId()), THREAD_PRIORITY_HIGHEST);
    EXPECT_EQ(win32::recordedPriority(d.m_xReceiveMsg.ThreadId()), THREAD_PRIORITY_HIGHEST);
    d.OnDisconnect();
    // Looked up after OnDisconnect, since the exit lines are written only while the connection is
    // being taken down.
    for (const char* t : {"Open1394 OK", "PrepareOCReception() OK", "Command-Thread running, ThreadID=0x",
                          "Message-Thread running", "Command-Thread exits", "Message-Thread exits",
                          "ReceiveMsg::ExitReception() end", "ReceiveCmdResponse::ExitReception() end",
                          "Device:: OnDisconnect end"})
        EXPECT_TRUE(capture.contains(t)) << t;
}

TEST_F(Claim, UserBlockRoundTripAndBounds) {
    auto& cam = addCamera(model, 8);
    Device& d = device(cam, model);
    ASSERT_TRUE(connect(d));
    uint8_t buf[128] = {};
    EXPECT_EQ(d.UserBlockRead(0, 4, buf), 3); // not enabled
    // Access has to be enabled through setting 7 first; until then the read above gives 3.
    EXPECT_EQ(d.InternConfig(1, 7), 1);
    // Record kind 2 hands over the data, kind 3 follows with no data or length of its own, and
    // kind 1 reads the 12 bytes back.
    UserBlockRecord w{2, 0, 12, {}};
    for (int i = 0; i < 12; ++i)
        w.data[i] = uint8_t(0x30 + i);
    EXPECT_EQ(d.InternConfig(reinterpret_cast<intptr_t>(&w), 6), 1);
    UserBlockRecord write{3, 0, 0, {}};
    EXPECT_EQ(d.InternConfig(reinterpret_cast<intptr_t>(&write), 6), 1);
    UserBlockRecord r{1, 0, 12, {}};
    EXPECT_EQ(d.InternConfig(reinterpret_cast<intptr_t>(&r), 6), 0);
    EXPECT_EQ(std::memcmp(r.data, w.data, 12), 0);
    EXPECT_EQ(d.InternConfig(0, 6), 5);

    struct Bound {
        uint32_t offset, length;
        int result;
    };
    // 124 + 4 = 128 just fits, while 125 + 1 is refused although it ends inside the block. The
    // huge values guard against a wrapped sum: in 32 bits 4 + 0xFFFFFFFF is 3 and 0xFFFFFFFF + 2
    // is 1, and both would look in range.
    for (const Bound b : {Bound{124, 4, 0}, Bound{125, 1, 5}, Bound{4, 0xFFFFFFFFu, 5}, Bound{0, 0, 5},
                          Bound{0, 128, 0}, Bound{1, 128, 5}, Bound{0xFFFFFFFFu, 2, 5}}) {
        EXPECT_EQ(d.UserBlockRead(b.offset, b.length, buf), b.result) << b.offset << "+" << b.length;
        EXPECT_EQ(d.UserBlockWrite(b.offset, b.length, buf), b.result) << b.offset << "+" << b.length;
    }
}

// The second argument selects the setting, and the first is a value or a pointer depending on it.
// Success is not one fixed number: settings 0, 1, 5 and 9 give 0, while 2, 3, 4 and 8 give 1.
TEST_F(Claim, InternConfigIdsOfTheCamera) {
    auto& cam = addCamera(model, 9);
    Device& d = device(cam, model);
    ASSERT_TRUE(connect(d));
    uint32_t word = 0;
    EXPECT_EQ(d.InternConfig(reinterpret_cast<intptr_t>(&word), 2), 1);
    EXPECT_EQ(word, 800u);
    EXPECT_EQ(d.InternConfig(1234, 0), 0);
    EXPECT_EQ(d.InternConfig(reinterpret_cast<intptr_t>(&word), 2), 1);
    EXPECT_EQ(word, 1234u);
    EXPECT_EQ(d.InternConfig(1, 1), 0);
    EXPECT_TRUE(d.Flag(kFlagStartWithoutRequest));
    EXPECT_EQ(d.InternConfig(intptr_t(0x40000000), 3), 1);
    EXPECT_TRUE(d.Flag(kTraceGeneral));
    EXPECT_FALSE(d.Flag(kTraceCommands));
    d.InternConfig(0, 3);
    EXPECT_EQ(d.InternConfig(1, 4), 1);
    EXPECT_TRUE(d.Flag(kFlagSameSequence));
    // Mode 0 is refused with 3, while mode 3 is accepted and can be read back.
    EXPECT_EQ(d.InternConfig(0, 5), 3);
    EXPECT_EQ(d.InternConfig(3, 5), 0);
    EXPECT_EQ(d.TransferMode(), 3u);
    EXPECT_EQ(d.AbortTimeoutMs(), 3000u);
    EXPECT_EQ(d.InternConfig(1000, 8), 1);
    EXPECT_EQ(d.AbortTimeoutMs(), 1000u);
    vhpd::setSpeedCode(VHPD_SPEED_S200);
    int32_t speed = -1;
    EXPECT_EQ(d.InternConfig(reinterpret_cast<intptr_t>(&speed), 9), 0);
    EXPECT_EQ(speed, int32_t(VHPD_SPEED_S200));
    // The speed code is set outside the device, so it is put back before going on.
    vhpd::setSpeedCode(VHPD_SPEED_S400);
    vhpd::failNext(vhpd::Op::GetLocalHostInfo, VHPD_STATUS_NODE_GONE);
    // For setting 9 a 1 means failure: the host query was made to fail. A null pointer gives 5, as
    // does the unknown setting 10.
    EXPECT_EQ(d.InternConfig(reinterpret_cast<intptr_t>(&speed), 9), 1);
    EXPECT_EQ(d.InternConfig(0, 9), 5);
    EXPECT_EQ(d.InternConfig(0, 10), 5);
}

} // namespace
} // namespace wintest
