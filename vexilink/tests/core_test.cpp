// Library state, claiming and releasing cameras, commands and their pending requests, over the simulated bus.
#include "core_fixture.h"
#include "vexilink/vexilink_callback_thread.h"

#include <cstring>
#include <set>

using namespace vlktest;

namespace {

// Drives the library's calls against the simulated cameras and checks both the results and what
// reached the bus log or the camera. Apart from the tests without Init, each starts from the
// fixture's state: library running, both cameras found, neither claimed. A test then claims a
// camera, arms a fault where it needs one, and sends commands through Command. Failure paths end
// with a look at the pending list or the live host ranges, since a claim or command that fails
// must leave nothing behind.
TEST(CoreLifecycle, CallsBeforeInitGiveNotInitialised) {
    // The library data hangs on one global pointer, so this holds only when every earlier test in
    // the process has ended with Vexil_Exit, as the fixture's TearDown does.
    ASSERT_EQ(vexilink_g_data.load(), nullptr);
    uint32_t count = 4;
    uint64_t guids[4] = {};
    int32_t value = 0;
    Vexil_REQUEST request{};
    Vexil_REQUEST* requests[1] = {&request};
    Vexil_CAMERA_VERSION version;
    uint8_t data[8] = {};
    // The calls run while this list is built; the loop below only compares. Buffers, counts and
    // the callback are real, so that the missing Init is the reason for the refusal.
    const std::vector<std::pair<const char*, Vexil_RES>> calls = {
        {"FindCameras", Vexil_FindCameras(0, &count, guids)},
        {"ConnectLoader", Vexil_ConnectLoader(1)},
        {"ConnectCamera", Vexil_ConnectCamera(1, nullptr, nullptr)},
        {"DisconnectCamera", Vexil_DisconnectCamera(1)},
        {"OperateCommand", Vexil_OperateCommand(1, &request)},
        {"SendCommands", Vexil_SendCommands(
                             1, 1, requests, [](uint32_t, void*, Vexil_REQUEST*) {}, nullptr)},
        {"WriteDataToCamera", Vexil_WriteDataToCamera(1, 8, data, 4, 0, data, 100)},
        {"ReadDataFromCamera", Vexil_ReadDataFromCamera(1, 8, data, 4, 0, data, 100)},
        {"GetFPGAStatus", Vexil_GetFPGAStatus(1, &value)},
        {"GetFPGALoadCapabilities", Vexil_GetFPGALoadCapabilities(1, &value)},
        {"GetCameraVersion", Vexil_GetCameraVersion(1, &version)},
    };
    for (const auto& [name, result] : calls)
        EXPECT_EQ(result, Vexil_RES_NOT_INITIALIZED) << name;
    // Exit without Init succeeds, which lets TearDown call it again after a test that has already
    // exited.
    EXPECT_EQ(Vexil_Exit(), 0);
}

TEST_F(CoreTest, InitTwiceKeepsTheFirstCallback) {
    // The notices of the card and the two cameras found at the first Init.
    ASSERT_TRUE(eventually([&] { return generalCalls_.load() == 5; }));
    // The second Init reports success, but its callback fails the test if it is ever called.
    EXPECT_EQ(Vexil_Init([](uint32_t, void*, uint32_t, uint32_t, uint64_t) { FAIL(); }, nullptr), 0);
    vexilink_data_t* d = vlk_data();
    // Callback and user pointer are taken from the library data: had the second Init replaced
    // them, the count would stay at 5.
    vlk_enqueue_general_callback(d->generalCallback, Vexil_GEN_STATUS_NEW_CAMERA, d->generalUser, 2, 2, guid_);
    EXPECT_TRUE(eventually([&] { return generalCalls_.load() == 6; }));
}

TEST_F(CoreTest, ExitReleasesCamerasAndDropsQueuedCallbacks) {
    connect(guid_);
    // One camera is claimed in full and the other by the loader, so that Exit has to release both
    // kinds of claim.
    ASSERT_EQ(Vexil_ConnectLoader(guid2_), 0);
    EXPECT_EQ(cam_->validFlag(), C1394_HOSTGUID_VALID);
    // The first callback holds the callback thread until Exit has asked it to end; the rest stay queued.
    static std::atomic<int> calls{0};
    calls = 0;
    Vexil_GEN_CALLBACK blocking = [](uint32_t, void*, uint32_t, uint32_t, uint64_t) {
        ++calls;
        while (vlk_data()->quit.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    for (int i = 0; i < 3; ++i)
        vlk_enqueue_general_callback(blocking, 0, nullptr, 0, 0, 0);
    // Exit may only start once the first callback is running; otherwise none might have been
    // called, and the count of 1 below would not hold.
    ASSERT_TRUE(eventually([] { return calls.load() == 1; }));
    EXPECT_EQ(Vexil_Exit(), 0);
    // Three callbacks were queued and one ran, so the other two were dropped and not delivered
    // late.
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(cam_->validFlag(), C1394_HOSTGUID_INVALID);
    EXPECT_EQ(cam2_->validFlag(), C1394_HOSTGUID_INVALID);
    EXPECT_EQ(liveRanges(), 0);
    EXPECT_EQ(vexilink_g_data.load(), nullptr);
}

TEST_F(CoreTest, FindCamerasFiltersByMaskAndRoom) {
    uint32_t count = 0;
    // The first entry is also an input: it holds the GUID pattern that the mask is applied to. The
    // two refused calls must leave it as it is for the search that follows.
    uint64_t guids[4] = {guid2_, 0, 0, 0};
    EXPECT_EQ(Vexil_FindCameras(0, &count, guids), Vexil_RES_INVALID_PARAMETER);
    EXPECT_EQ(Vexil_FindCameras(0, nullptr, guids), Vexil_RES_INVALID_PARAMETER);
    count = 4;
    // With all mask bits set the whole GUID has to match, so only the second camera is left. A
    // mask of 0 compares nothing and lets both through.
    EXPECT_EQ(Vexil_FindCameras(~uint64_t{0}, &count, guids), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(guids[0], guid2_);
    // Two cameras match but there is room for one: the search fills that room and succeeds. The
    // guid2_ left in the array from before must be overwritten.
    count = 1;
    EXPECT_EQ(Vexil_FindCameras(0, &count, guids), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(guids[0], guid_); // node order
}

TEST_F(CoreTest, ConnectClaimsInOrder) {
    // Cleared so that the log holds nothing but the writes of this claim.
    bus_->log().clear();
    connect(guid_);
    // Owner GUID, valid flag, then "response a" and, for the full connect, 2, 3, 5, 4.
    std::vector<std::pair<uint64_t, int>> seen;
    for (const auto& e : bus_->log().entries()) {
        if (e.kind != "host_write")
            continue;
        int type = -1;
        // The range type is a 16-bit number in wire bytes 4 and 5, high byte first: 00 03 gives 3.
        // Writes to other registers keep -1.
        if (e.address == C1394_ADDR_START_HOST_ADDR)
            type = (e.bytes[4] << 8) | e.bytes[5];
        seen.push_back({e.address, type});
    }
    const std::vector<std::pair<uint64_t, int>> expected = {
        {C1394_ADDR_START_HOSTGUID, -1}, {C1394_ADDR_START_HGUID_VALID, -1}, {C1394_ADDR_START_HOST_ADDR, 1},
        {C1394_ADDR_START_HOST_ADDR, 2}, {C1394_ADDR_START_HOST_ADDR, 3},    {C1394_ADDR_START_HOST_ADDR, 5},
        {C1394_ADDR_START_HOST_ADDR, 4}};
    // The whole sequence is compared, so an extra, missing or swapped host write fails as well.
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(cam_->owner(), kHostGuid);
    EXPECT_EQ(cam_->validFlag(), C1394_HOSTGUID_VALID);
    for (int t = 1; t <= 5; ++t)
        EXPECT_TRUE(cam_->announced(kHostGuid, t).has_value()) << t;
    // Neither form of claim may replace an existing one, even when it comes from the same host.
    EXPECT_EQ(Vexil_ConnectCamera(guid_, nullptr, nullptr), Vexil_RES_STILL_CONNECTED);
    EXPECT_EQ(Vexil_ConnectLoader(guid_), Vexil_RES_STILL_CONNECTED);

    EXPECT_EQ(Vexil_DisconnectCamera(guid_), 0);
    EXPECT_EQ(cam_->validFlag(), C1394_HOSTGUID_INVALID);
    EXPECT_EQ(liveRanges(), 0);
    EXPECT_EQ(Vexil_DisconnectCamera(guid_), 0); // not connected: still 0
}

TEST_F(CoreTest, LoaderConnectMapsResponseAOnly) {
    ASSERT_EQ(Vexil_ConnectLoader(guid_), 0);
    EXPECT_TRUE(cam_->announced(kHostGuid, 1).has_value());
    for (int t = 2; t <= 5; ++t)
        EXPECT_FALSE(cam_->announced(kHostGuid, t).has_value()) << t;
    // Response a alone is enough for a command to get its answer back.
    Command c(VLK_CMD_VERSION);
    EXPECT_EQ(Vexil_OperateCommand(guid_, &c.request), 0);
}

TEST_F(CoreTest, ForeignOwnerIsRefusedWithoutAWrite) {
    const uint64_t foreign = 0x0E4B56FFFE00BB02ull;
    const simbus::NodeHandle other = bus_->addForeignHost(foreign, card_);
    // The owner GUID goes over the bus most significant byte first, so the shifts run from 56 down
    // to 0.
    const uint8_t owner[8] = {uint8_t(foreign >> 56), uint8_t(foreign >> 48), uint8_t(foreign >> 40),
                              uint8_t(foreign >> 32), uint8_t(foreign >> 24), uint8_t(foreign >> 16),
                              uint8_t(foreign >> 8),  uint8_t(foreign)};
    const uint8_t valid[4] = {0x11, 0x11, 0x11, 0x11};
    ASSERT_EQ(bus_->writeBlock(other, camNodeId(cam_), 0, C1394_ADDR_START_HOSTGUID, owner, 8), simbus::Outcome::Ok);
    ASSERT_EQ(bus_->writeBlock(other, camNodeId(cam_), 0, C1394_ADDR_START_HGUID_VALID, valid, 4), simbus::Outcome::Ok);
    // Drops the foreign host's own writes, so that the count of 0 below speaks only for the two
    // refused claims.
    bus_->log().clear();
    EXPECT_EQ(Vexil_ConnectCamera(guid_, nullptr, nullptr), Vexil_RES_NOT_CONNECTED);
    EXPECT_EQ(Vexil_ConnectLoader(guid_), Vexil_RES_NOT_CONNECTED);
    EXPECT_EQ(bus_->log().count("host_write"), 0u);
    EXPECT_EQ(cam_->owner(), foreign);
}

TEST_F(CoreTest, CameraAlreadyOursIsClaimedAgain) {
    connect(guid_);
    // A previous run of this host left the camera owned and valid.
    vexilink_data_t* d = vlk_data();
    {
        vlk_main_loop_guard handOver(d);
        _VLKNode* cam = vlk_get_connected_camera(guid_, false);
        for (lnode_t* n = list_first(d->cameras); n; n = list_next(d->cameras, n)) {
            if (lnode_get(n) == cam) {
                // The loop has to stop after this: n is destroyed, and the loop step would read
                // it.
                list_delete(d->cameras, n);
                lnode_destroy(n);
                break;
            }
        }
        // Removes only the library's record. No disconnect is made, so the camera keeps its owner
        // and valid flag, as the next check shows.
        vlk_delete_node(cam);
    }
    EXPECT_EQ(cam_->validFlag(), C1394_HOSTGUID_VALID);
    // An owner equal to the host's own GUID does not block a claim, unlike the foreign owner in
    // the test before.
    EXPECT_EQ(Vexil_ConnectCamera(guid_, nullptr, nullptr), 0);
    Command c(VLK_CMD_VERSION);
    EXPECT_EQ(Vexil_OperateCommand(guid_, &c.request), 0);
}

TEST_F(CoreTest, UnknownOrUnfoundGuidsGiveInvalidParameter) {
    EXPECT_EQ(Vexil_ConnectLoader(0x1234), Vexil_RES_INVALID_PARAMETER); // no bus node
    // On the bus, but no search has found it: a camera model the table does not know.
    Vexil_Exit();
    simbus::CameraModel unknown = model();
    unknown.modelId = 0x1FFFFF;
    unknown.vendorOui = 0xFFFFFF;
    auto& odd = bus_->addCamera(unknown, unknown.guid(3), simbus::Personality::Application, card_);
    // The odd camera was added while the library was down, so this Init meets it in its first
    // discovery.
    ASSERT_EQ(Vexil_Init(nullptr, nullptr), 0);
    // Discovery lists a camera published valid in the found array, before any search.
    EXPECT_EQ(Vexil_ConnectLoader(guid_), 0);
    EXPECT_EQ(Vexil_DisconnectCamera(guid_), 0);
    uint32_t count = 8;
    uint64_t guids[8] = {};
    ASSERT_EQ(Vexil_FindCameras(0, &count, guids), 0);
    // Three cameras are on the bus and there is room for eight, yet the odd one is not listed;
    // that is why the claim below is refused.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Vexil_ConnectLoader(odd.guid()), Vexil_RES_INVALID_PARAMETER);
    EXPECT_EQ(Vexil_ConnectLoader(guid_), 0);
}

TEST_F(CoreTest, CommandResults) {
    connect(guid_);
    using K = simbus::Fault::Kind;
    // One fault with the result and the first answer byte it must lead to.
    struct Case {
        const char* name;
        K kind;
        int64_t value;
        Vexil_RES result;
        uint8_t echoed;
    };
    // A camera error byte e comes back as 23 + e: 7 gives 30 and 1 gives 24. 23 itself stands for
    // an answer that echoes another command code.
    const Case cases[] = {
        {"answer", K::CommandDelay, 0, 0, VLK_CMD_FPGA_STATUS},
        {"error byte 7", K::CommandError, 7, 30, VLK_CMD_FPGA_STATUS},
        {"error byte 1", K::CommandError, 1, 24, VLK_CMD_FPGA_STATUS},
        {"wrong echo", K::CommandWrongEcho, 99, 23, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simbus::Fault f;
        f.kind = c.kind;
        // All four faults match the same code, so each has to be used up by its own command; one
        // left armed would reach the next case.
        f.match = VLK_CMD_FPGA_STATUS;
        f.value = c.value;
        cam_->addFault(f);
        Command cmd(VLK_CMD_FPGA_STATUS);
        // A filler other than the constructor's zeros, so that an answer that was not copied shows
        // up.
        std::memset(cmd.answer, 0xEE, sizeof cmd.answer);
        EXPECT_EQ(Vexil_OperateCommand(guid_, &cmd.request), c.result);
        EXPECT_EQ(cmd.answer[0], c.echoed); // the answer is copied in every case
    }
    Command none(VLK_CMD_VERSION);
    // An answer buffer is optional: without one the command still runs and gives its result.
    none.request.answer = nullptr;
    EXPECT_EQ(Vexil_OperateCommand(guid_, &none.request), 0);
    EXPECT_EQ(Vexil_OperateCommand(guid_, nullptr), Vexil_RES_INVALID_PARAMETER);
    EXPECT_EQ(Vexil_OperateCommand(guid2_, &none.request), Vexil_RES_NOT_CONNECTED);
    simbus::AsyncFault lost;
    lost.direction = simbus::AsyncFault::Write;
    lost.address = C1394_ADDR_START_COMMAND;
    bus_->addAsyncFault(lost);
    EXPECT_EQ(Vexil_OperateCommand(guid_, &none.request), Vexil_RES_WRITE_FAILED);
    // Answers, camera errors and the failed write must all have taken their entries off the
    // pending list.
    EXPECT_EQ(pendingIn(vlk_data()->commands), 0);
}

TEST_F(CoreTest, CommandBlockOnTheWire) {
    connect(guid_);
    Command c(0x12);
    c.request.command[1] = 0x34;
    // The value needs nine bits but its field in the block has eight, so 0x1A5 goes out as 0xA5.
    c.request.flags = 0x1A5;
    {
        std::lock_guard<std::mutex> guard(vlk_data()->idLock);
        // 8191 is the last id before the count starts again at 0, so two commands are enough to
        // cross the wrap. The lock is needed because the counter is shared by all commands.
        vlk_data()->idCounter = 8191;
    }
    // The result is ignored here, as only the block that was written matters.
    Vexil_OperateCommand(guid_, &c.request);
    Vexil_OperateCommand(guid_, &c.request);
    const auto blocks = hostWrites(C1394_ADDR_START_COMMAND);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0][0], 0xA5); // the flags' low byte
    EXPECT_EQ(blocks[0][1], VLK_CMD_TYPE_SINGLE);
    // The id lies low byte first in record bytes 2 and 3: 8191 is 0x1FFF, so they hold FF and 1F.
    EXPECT_EQ(blocks[0][2] | (blocks[0][3] << 8), 8191);
    EXPECT_EQ(blocks[1][2] | (blocks[1][3] << 8), 0); // the id after 8191
    EXPECT_EQ(blocks[0][4], 0x12);
    EXPECT_EQ(blocks[0][5], 0x34);
}

TEST_F(CoreTest, TwoThreadsGetTheirOwnAnswers) {
    connect(guid_);
    // The camera answers pairs of commands in reverse order, so matching answers by arrival would
    // hand a thread the other one's answer.
    cam_->withCore([](simbus::CameraCore& core) { core.settings().reverseAnswerPairs = true; });
    std::atomic<int> wrong{0};
    auto worker = [&](uint8_t code) {
        for (int i = 0; i < 40; ++i) {
            Command c(code, 2000);
            // Each thread uses its own command code, so the echoed first byte tells whose answer
            // this is.
            if (Vexil_OperateCommand(guid_, &c.request) != 0 || c.answer[0] != code)
                ++wrong;
        }
    };
    std::thread a(worker, VLK_CMD_VERSION), b(worker, VLK_CMD_FPGA_STATUS);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(CoreTest, UnansweredCommandTimesOut) {
    connect(guid_);
    // A timeout of 0 must also end in a timeout result and not in an endless wait.
    for (uint32_t timeout : {0u, 30u}) {
        simbus::Fault f;
        f.kind = simbus::Fault::Kind::CommandNoAnswer;
        f.match = VLK_CMD_VERSION;
        cam_->addFault(f);
        Command c(VLK_CMD_VERSION, timeout);
        EXPECT_EQ(Vexil_OperateCommand(guid_, &c.request), Vexil_RES_TIMEOUT) << timeout;
    }
    EXPECT_EQ(pendingIn(vlk_data()->commands), 0);
}

TEST_F(CoreTest, DisconnectDuringTheWaitGivesMinusTwo) {
    connect(guid_);
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::CommandNoAnswer;
    f.match = VLK_CMD_VERSION;
    cam_->addFault(f);
    std::atomic<Vexil_RES> result{99};
    std::thread waiter([&] {
        // With a limit of 60 seconds, a result that comes soon can only have been caused by the
        // disconnect.
        Command c(VLK_CMD_VERSION, 60000);
        result = Vexil_OperateCommand(guid_, &c.request);
    });
    // The command has to be pending first; a disconnect before that would give the waiter
    // Vexil_RES_NOT_CONNECTED instead.
    ASSERT_TRUE(eventually([&] { return pendingIn(vlk_data()->commands) == 1; }));
    EXPECT_EQ(Vexil_DisconnectCamera(guid_), 0);
    waiter.join();
    EXPECT_EQ(result.load(), Vexil_RES_DISCONNECTED);
}

TEST_F(CoreTest, CommandWrappers) {
    connect(guid_);
    // Both start at -1, so the 0 expected for the status proves that it was written.
    int32_t status = -1, caps = -1;
    EXPECT_EQ(Vexil_GetFPGAStatus(guid_, nullptr), Vexil_RES_INVALID_PARAMETER);
    EXPECT_EQ(Vexil_GetFPGAStatus(guid_, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Vexil_GetFPGALoadCapabilities(guid_, &caps), 0);
    EXPECT_EQ(caps, 1);
    Vexil_CAMERA_VERSION v;
    EXPECT_EQ(Vexil_GetCameraVersion(guid_, &v), 0);
    EXPECT_EQ(v.major, 1);
    EXPECT_EQ(v.minor, 4);
    EXPECT_EQ(v.day, 15);
    EXPECT_EQ(v.month, 6);
    EXPECT_EQ(v.year, 24);
    EXPECT_STREQ(v.text, "Orvanta camera firmware");
    EXPECT_EQ(Vexil_GetCameraVersion(guid2_, &v), Vexil_RES_NOT_CONNECTED);
}

} // namespace

namespace {

TEST(CoreLifecycle, InternalInfoBeforeInit) {
    // The pointer can be read even without Init; -1 marks a value that was not counted, as opposed
    // to an empty list's 0.
    const Vexil_INTERNAL_INFO* info = Vexil_GetInternalInfo();
    EXPECT_EQ(info->nodes, -1);
    EXPECT_EQ(info->activeCalls, -1);
}

TEST_F(CoreTest, InternalInfoCountsTheLists) {
    connect(guid_);
    const Vexil_INTERNAL_INFO* info = Vexil_GetInternalInfo();
    // The card's local node is a node of the list too.
    EXPECT_EQ(info->nodes, 3);
    EXPECT_EQ(info->validNodes, 3);
    EXPECT_EQ(info->invalidNodes, 0);
    EXPECT_EQ(info->cards, 1);
    // Only claimed cameras count here, so the second one, found but not connected, is left out.
    EXPECT_EQ(info->cameras, 1);
    EXPECT_EQ(info->validCameras, 1);
    EXPECT_EQ(info->pendingCommands, 0);
    EXPECT_EQ(info->activeCalls, 0);
}

// Several threads command two cameras, one of which is disconnected and connected again meanwhile: every call
// ends with a result of its own kind, and nothing is left pending.
TEST_F(CoreTest, CommandsAndReconnectsFromSeveralThreads) {
    connect(guid_);
    connect(guid2_);
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    auto commander = [&](uint64_t guid, uint8_t code) {
        while (!stop.load()) {
            Command c(code, 5000);
            const Vexil_RES r = Vexil_OperateCommand(guid, &c.request);
            // A command may fall before, into or after a disconnect, which explains the two extra
            // results. Anything else counts as wrong, a timeout included.
            if (r != 0 && r != Vexil_RES_NOT_CONNECTED && r != Vexil_RES_DISCONNECTED)
                ++unexpected;
            if (r == 0 && c.answer[0] != code)
                ++unexpected;
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(commander, guid_, VLK_CMD_VERSION);
    threads.emplace_back(commander, guid_, VLK_CMD_FPGA_STATUS);
    threads.emplace_back(commander, guid2_, VLK_CMD_VERSION);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Vexil_DisconnectCamera(guid2_), 0);
        EXPECT_EQ(Vexil_ConnectCamera(guid2_, nullptr, nullptr), 0);
    }
    // Has to come before the joins, since the threads loop until they see it.
    stop = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(unexpected.load(), 0);
    // Checked after the joins, when no command can still be under way.
    EXPECT_EQ(pendingIn(vlk_data()->commands), 0);
}

} // namespace

namespace {

// A claim that fails part-way leaves the camera unclaimed: not in the connected list, its valid flag invalid
// once it had been set, no host range left.
TEST_F(CoreTest, FailedClaimsLeaveTheCameraReleased) {
    // The cases follow the order of the claim, each one failing a later write. With skip = 3 the
    // writes for types 1, 2 and 3 pass and the fourth, type 5, fails. That needs the full connect,
    // as the loader writes this register only once.
    const struct {
        const char* name;
        uint64_t address;
        int skip;
        bool full;
    } cases[] = {
        {"owner GUID", C1394_ADDR_START_HOSTGUID, 0, false},
        {"valid flag", C1394_ADDR_START_HGUID_VALID, 0, false},
        {"response a", C1394_ADDR_START_HOST_ADDR, 0, false},
        {"frame parameter", C1394_ADDR_START_HOST_ADDR, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        simbus::AsyncFault f;
        f.direction = simbus::AsyncFault::Write;
        f.address = c.address;
        f.skip = c.skip;
        bus_->addAsyncFault(f);
        const Vexil_RES r = c.full ? Vexil_ConnectCamera(guid_, nullptr, nullptr) : Vexil_ConnectLoader(guid_);
        EXPECT_EQ(r, Vexil_RES_NOT_CONNECTED);
        // Compared with valid and not with invalid, because in the first case the claim ends
        // before the flag is written at all.
        EXPECT_NE(cam_->validFlag(), C1394_HOSTGUID_VALID);
        EXPECT_EQ(liveRanges(), 0);
        Command cmd(VLK_CMD_VERSION);
        EXPECT_EQ(Vexil_OperateCommand(guid_, &cmd.request), Vexil_RES_NOT_CONNECTED);
    }
    // Also shows that no fault is still armed and that four failed claims left nothing that blocks
    // a new one.
    EXPECT_EQ(Vexil_ConnectCamera(guid_, nullptr, nullptr), 0); // and can be claimed afterwards
}

} // namespace
