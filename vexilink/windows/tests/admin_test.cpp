// The 1394 backend's administration over the simulated bus: enumeration, connect with retries, the table of
// 16 cameras, the routed operations, InternConfig with GUID 0, bus reset and the driver version.

#include "Rig.h"

#include "vexilink/windows/SecndAdmin.h"

#include <algorithm>
#include <condition_variable>

namespace wintest {
namespace {

// Camera GUIDs are 64-bit values in these tests, while the admin's calls take them as two 32-bit
// halves, low half first. For 0x0000000100000002, lo gives 2 and hi gives 1.
uint32_t lo(uint64_t g) {
    return uint32_t(g);
}
uint32_t hi(uint64_t g) {
    return uint32_t(g >> 32);
}

// Gives each test its own SecndAdmin on top of the rig. TearDown doubles as a leak check, so a
// test may end with cameras still connected.
struct Admin : Rig {
    void SetUp() override {
        Rig::SetUp();
        admin = std::make_unique<SecndAdmin>();
    }
    void TearDown() override {
        if (admin) {
            // Finalize has to come before the range check, since a camera left connected still
            // holds address ranges. It also has to tolerate a second call, because one test
            // finalizes by itself.
            admin->Finalize();
            EXPECT_EQ(admin->Ranges().Count(), 0u);
            admin.reset();
        }
        EXPECT_EQ(vhpd::isochAllocatedCount(), 0);
        Rig::TearDown();
    }
    // Hides the arguments these tests leave null. The result is 0 on success, 11 when the table is
    // full, 12 when the camera is already connected and 13 when it cannot be had.
    int connect(uint64_t guid, bool loader = false) {
        return admin->ConnectCamera(lo(guid), hi(guid), nullptr, nullptr, loader ? 1 : 0, nullptr);
    }
    std::unique_ptr<SecndAdmin> admin;
};

TEST_F(Admin, ConnectingTwiceGives12AndLeavesTheCameraConnected) {
    auto& cam = addCamera(model, 1);
    ASSERT_EQ(connect(cam.guid()), 0);
    EXPECT_EQ(connect(cam.guid()), 12);
    EXPECT_EQ(admin->ConnectedCount(), 1);
    EXPECT_EQ(admin->Owns(lo(cam.guid()), hi(cam.guid())), admin.get());
    EXPECT_EQ(admin->DisconnectCamera(lo(cam.guid()), hi(cam.guid())), 0);
    EXPECT_EQ(admin->ConnectedCount(), 0);
}

TEST_F(Admin, AFailedFirstInitConnectionIsRetriedAfter800ms) {
    auto& cam = addCamera(model, 1);
    // Arms a failure for a single call, so the first attempt breaks and the next one goes through.
    vhpd::failNext(vhpd::Op::GetLocalHostInfo, VHPD_STATUS_NODE_GONE);
    // Time is read from the simulation's clock, the one the retry pause shows up on. The bound
    // below adds up to 1400 ms.
    const uint64_t t0 = simbus::SimClock::process().nowMs();
    EXPECT_EQ(connect(cam.guid()), 0);
    // Two claims of at least 300 ms each and the pause between them.
    EXPECT_GE(simbus::SimClock::process().nowMs() - t0, 300u + 800u + 300u);
    EXPECT_EQ(admin->ConnectedCount(), 1);
}

TEST_F(Admin, ACameraOwnedByAnotherHostGives13) {
    auto& cam = addCamera(model, 1);
    // The foreign owner is in place before the connect. The last check then shows that a refused
    // connect does not take the camera from its owner.
    presetOwner(*bus, card, cam, kForeignGuid);
    EXPECT_EQ(connect(cam.guid()), 13);
    EXPECT_EQ(admin->ConnectedCount(), 0);
    EXPECT_EQ(cam.owner(), kForeignGuid);
}

TEST_F(Admin, FindCamerasListsEachCameraOnceAndRefusesACountOf0) {
    std::vector<uint64_t> want;
    for (uint16_t s = 1; s <= 3; ++s)
        want.push_back(addCamera(model, s).guid());
    uint64_t guids[8] = {0};
    int count = 0;
    // The count goes in as the room in the list and comes out as the number found. Room for 0
    // entries gives 5, a missing count gives 1.
    EXPECT_EQ(admin->FindCameras(0, 0, &count, guids), 5);
    EXPECT_EQ(admin->FindCameras(0, 0, nullptr, guids), 1);
    count = 8;
    ASSERT_EQ(admin->FindCameras(0, 0, &count, guids), 0);
    ASSERT_EQ(count, 3);
    std::vector<uint64_t> got(guids, guids + 3);
    // The order of enumeration is not part of the contract, so both lists are sorted before they
    // are compared.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    // A full mask finds only the filter's camera; a list of 2 stops at 2.
    guids[0] = want[1];
    count = 8;
    // The first list entry is also an input: the GUID to match under the two mask halves. With a
    // mask of 0 it is ignored, which is why the later call finds two cameras although the entry
    // still holds want[1].
    ASSERT_EQ(admin->FindCameras(0xFFFFFFFFu, 0xFFFFFFFFu, &count, guids), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(guids[0], want[1]);
    count = 2;
    ASSERT_EQ(admin->FindCameras(0, 0, &count, guids), 0);
    EXPECT_EQ(count, 2);
    uint8_t cls[16];
    EXPECT_EQ(admin->Claims(lo(want[0]), hi(want[0]), cls), 1);
    const GUID c = classOf(model);
    EXPECT_EQ(std::memcmp(cls, &c, 16), 0);
    EXPECT_EQ(admin->Claims(1, 2, cls), 0);
}

TEST_F(Admin, TheSeventeenthCameraGives11) {
    std::vector<uint64_t> guids;
    for (uint16_t s = 1; s <= 17; ++s)
        guids.push_back(addCamera(model, s).guid());
    for (size_t i = 0; i < 16; ++i)
        ASSERT_EQ(connect(guids[i], true), 0) << i;
    EXPECT_EQ(connect(guids[16], true), 11);
    // A camera that comes back takes its old entry.
    ASSERT_EQ(admin->DisconnectCamera(lo(guids[3]), hi(guids[3])), 0);
    // Read while the camera is disconnected: the entry stays reserved for its GUID, and the
    // reconnect must return the same Device.
    Device* old = admin->Entry(guids[3]);
    EXPECT_EQ(connect(guids[3], true), 0);
    EXPECT_EQ(admin->Entry(guids[3]), old);
}

TEST_F(Admin, TheSixMakerModelsGetTheShortAbortTimeOut) {
    // The GUIDs are built by hand: maker OUI from bit 40 up, model id from bit 16, serial in the
    // low 16 bits. Id 0x14 with serial 1 ends in 0x140001. Id 0x16 is the counterexample that
    // keeps 3000 ms.
    std::vector<std::pair<uint64_t, uint32_t>> cases;
    uint16_t serial = 1;
    for (uint32_t id : {0x14u, 0x15u, 0x17u, 0x18u, 0x29u, 0x2Cu, 0x16u})
        cases.push_back({(uint64_t(VLK_OUI_MAKER) << 40) | (uint64_t(id) << 16) | serial++, id == 0x16 ? 3000 : 1000});
    for (auto [guid, want] : cases) {
        bus->addCamera(model, guid, simbus::Personality::Application, card);
        simbus::SimBus::install(bus);
        ASSERT_EQ(connect(guid), 0);
        EXPECT_EQ(admin->Entry(guid)->AbortTimeoutMs(), want) << std::hex << guid;
    }
}

TEST_F(Admin, ReportBitsOfGuid0ReachOnlyCamerasConnectedLater) {
    auto& a = addCamera(model, 1);
    auto& b = addCamera(model, 2);
    ASSERT_EQ(connect(a.guid()), 0);
    // Parameter 3 sets the report bits, and kTraceGeneral is a bit index, hence the shift. GUID 0
    // stores the mask in the admin, and a camera picks it up when it connects.
    EXPECT_EQ(admin->InternConfig(0, 0, intptr_t(1) << kTraceGeneral, 3), 0);
    ASSERT_EQ(connect(b.guid()), 0);
    EXPECT_FALSE(admin->Entry(a.guid())->Flag(kTraceGeneral));
    EXPECT_TRUE(admin->Entry(b.guid())->Flag(kTraceGeneral));
    // With a camera's GUID: the same, answered 1, and the camera keeps its bits.
    EXPECT_EQ(admin->InternConfig(lo(a.guid()), hi(a.guid()), 0, 3), 1);
    EXPECT_FALSE(admin->Entry(a.guid())->Flag(kTraceGeneral));
    // The call with the camera's GUID passed 0, and that replaced the admin's own mask.
    EXPECT_EQ(admin->ReportBits(), 0u);
    EXPECT_EQ(admin->InternConfig(1, 1, 0, 2), 13); // no such camera
}

TEST_F(Admin, BusResetReachesTheSimulatedBus) {
    auto& cam = addCamera(model, 1);
    ASSERT_EQ(connect(cam.guid()), 0);
    // Taken after the connect, so that only the resets requested below are counted.
    const uint32_t g0 = bus->generation(card);
    EXPECT_EQ(admin->InternConfig(lo(cam.guid()), hi(cam.guid()), 0, SecndAdmin::kBusResetId), 0);
    EXPECT_EQ(bus->generation(card), g0 + 1);
    // Without a camera of its own: through the bus devices.
    EXPECT_EQ(admin->InternConfig(0, 0, 0, SecndAdmin::kBusResetId), 0);
    EXPECT_EQ(bus->generation(card), g0 + 2);
}

TEST_F(Admin, TheDriverVersionRecordHoldsTheDateAndTheDevicePath) {
    auto& cam = addCamera(model, 1);
    ASSERT_EQ(connect(cam.guid()), 0);
    Vexil_VERSION v{};
    EXPECT_EQ(admin->Get1394DriverVersion(lo(cam.guid()), hi(cam.guid()), nullptr), 5);
    // An unknown camera gives 1 here, not the 13 of the routed operations.
    EXPECT_EQ(admin->Get1394DriverVersion(1, 1, &v), 1);
    ASSERT_EQ(admin->Get1394DriverVersion(lo(cam.guid()), hi(cam.guid()), &v), 0);
    EXPECT_EQ(v.major, 3);
    EXPECT_EQ(v.minor, 4);
    EXPECT_EQ(v.year, 2007);
    EXPECT_EQ(v.month, 2);
    EXPECT_EQ(v.day, 15);
    EXPECT_STREQ(v.text, admin->Entry(cam.guid())->DevicePath());
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(std::string(v.text).rfind("\\\\?\\1394#", 0), 0u);
}

TEST_F(Admin, OperationsOnAnUnknownCameraGive13) {
    EXPECT_EQ(admin->OperateCommand(1, 2, nullptr), 13);
    EXPECT_EQ(admin->OpenFrameTransfer(1, 2, nullptr), 13);
    EXPECT_EQ(admin->AbortAcquisition(1, 2), 13);
    // This call answers with a mode, so an unknown camera is reported as a negative value instead
    // of 13.
    EXPECT_EQ(admin->GetFrameTransferMode(1, 2), -2);
    EXPECT_EQ(admin->DisconnectCamera(1, 2), 13);
    EXPECT_EQ(admin->Owns(1, 2), nullptr);
}

TEST_F(Admin, RangesStartAgainAtTheFirstAddressOnceEveryCameraIsGone) {
    auto& cam = addCamera(model, 1);
    ASSERT_EQ(connect(cam.guid()), 0);
    ASSERT_GT(admin->Ranges().Count(), 0u);
    ASSERT_EQ(admin->DisconnectCamera(lo(cam.guid()), hi(cam.guid())), 0);
    EXPECT_EQ(admin->Ranges().Count(), 0u);
    ASSERT_EQ(connect(cam.guid()), 0);
    const auto r = admin->Ranges().Ranges();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ((uint64_t(r[0].startHigh) << 32) | r[0].startLow, RangeManager::kFirstAddress);
}

// The updater connects from its bus callback while its flashing thread disconnects and reconnects the same
// camera: connect and disconnect are serialised, and the camera ends connected once.
TEST_F(Admin, ConnectAndDisconnectFromTwoThreadsAreSerialised) {
    auto& cam = addCamera(model, 1);
    ASSERT_EQ(connect(cam.guid()), 0);
    std::thread flasher([&] {
        for (int i = 0; i < 3; ++i) {
            admin->DisconnectCamera(lo(cam.guid()), hi(cam.guid()));
            const int r = connect(cam.guid());
            // 0 means this thread reconnected the camera, 12 that the main thread got there first.
            EXPECT_TRUE(r == 0 || r == 12) << r;
        }
    });
    for (int i = 0; i < 3; ++i) {
        const int r = connect(cam.guid());
        EXPECT_TRUE(r == 0 || r == 12) << r;
    }
    // The main thread never disconnects and the flasher's last step is a connect, so the camera
    // ends connected whichever thread finishes last.
    flasher.join();
    if (admin->ConnectedCount() == 0) {
        ASSERT_EQ(connect(cam.guid()), 0);
    }
    EXPECT_EQ(admin->ConnectedCount(), 1);
    EXPECT_EQ(connect(cam.guid()), 12);
}

// Counts the good frames of one camera. The callback is a plain function pointer, so the counter
// travels in the user pointer and must outlive the acquisition.
struct Counter {
    std::mutex m;
    std::condition_variable cv;
    int good = 0;
    static void onFrame(uint32_t status, void* user, Vexil_BUFFER*) {
        auto* c = static_cast<Counter*>(user);
        {
            std::lock_guard lock(c->m);
            // Status 5 adds one; another status, such as the 7 of an overrun, adds nothing.
            c->good += status == 5;
        }
        c->cv.notify_all();
    }
    // Generous: on a loaded host most rounds can overrun, and the wait ends as soon as the count is reached.
    bool waitFor(int n) {
        // The predicate is tested before sleeping, so a count reached earlier returns at once.
        // After 30 seconds without enough frames the result is false.
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return good >= n; });
    }
};

TEST_F(Admin, TwoCamerasStreamAtOnce) {
    simbus::Camera1394Front* cams[2] = {&addCamera(model, 1), &addCamera(model, 2)};
    // Paced at the real clock with frames of 18 packets: a camera that runs rounds ahead of the host overruns
    // the ring, and an overrun frame is reported 7.
    for (auto* c : cams)
        c->settings().packetSize = 64;
    simbus::SimClock::process().setScale(1.0);
    bus->setPacing(simbus::Pacing::Paced);
    Counter counters[2];
    std::vector<std::vector<uint8_t>> storage[2];
    std::vector<Vexil_BUFFER> bufs[2];
    std::vector<Vexil_BUFFER*> ptrs[2];
    std::vector<uint8_t> acqStore[2];
    for (int k = 0; k < 2; ++k) {
        const uint64_t g = cams[k]->guid();
        ASSERT_EQ(connect(g), 0);
        // Room for a record of variable length, 32 zeroed bytes. Opening the transfer fills in the
        // frame size of its single entry, which then sizes the buffers.
        std::vector<uint32_t> seqStore(8, 0);
        auto* seq = reinterpret_cast<Vexil_FRAME_SEQUENCE*>(seqStore.data());
        seq->count = 1;
        ASSERT_EQ(admin->OpenFrameTransfer(lo(g), hi(g), seq), 0);
        const uint32_t bytes = seq->entry[0].frameBytes;
        storage[k].assign(6, std::vector<uint8_t>(bytes));
        for (auto& s : storage[k])
            bufs[k].push_back({s.data(), bytes});
        // A separate loop, because growing bufs can move its elements and leave earlier pointers
        // dangling.
        for (auto& b : bufs[k])
            ptrs[k].push_back(&b);
        acqStore[k].assign(sizeof(Vexil_ACQPARA) + 64, 0);
        auto* a = reinterpret_cast<Vexil_ACQPARA*>(acqStore[k].data());
        a->bufferCount = 6;
        a->buffers = ptrs[k].data();
        // The six buffers are used over and over. Waiting for 10 good frames therefore also proves
        // that buffers are refilled.
        a->repeat = Vexil_REPEAT_ENDLESS;
        a->callback = &Counter::onFrame;
        a->user = &counters[k];
        ASSERT_EQ(admin->StartAcquisition(lo(g), hi(g), a), 0);
    }
    EXPECT_TRUE(counters[0].waitFor(10));
    EXPECT_TRUE(counters[1].waitFor(10));
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(admin->AbortAcquisition(lo(cams[k]->guid()), hi(cams[k]->guid())), 0);
    // The result is the number of cameras still connected when it was called, here both.
    EXPECT_EQ(admin->Finalize(), 2);
    EXPECT_EQ(admin->ConnectedCount(), 0);
}

} // namespace
} // namespace wintest
