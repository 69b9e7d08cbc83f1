// Device discovery on the macOS backend: cards, nodes and cameras found and lost through the IOKit
// notifications, their general notices, and the re-claim of a connected camera that comes back.
#include "core_fixture.h"
#include "vexilink/vexilink_callback_thread.h"
#include "vexilink/vexilinkprivate_mac.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vlktest {
namespace {

// Plugs, unplugs and renumbers nodes on the simulated bus and checks the notices sent, the
// library's records and the registers written. The callbacks append to Notices under its lock, and
// the tests wait for an expected notice, then call drainNotices so that everything queued before
// has arrived. Only then do they compare or clear the lists. The library's own lists and records
// are read under vlk_main_loop_guard. At the end of each test the count of live IOKit objects must
// be back where it started.
struct Notice {
    uint32_t status;
    uint32_t validNodes;
    uint32_t foundCount;
    uint64_t guid;
    bool operator==(const Notice&) const = default;
};

// What reached the general and device callbacks, in order (callback thread).
struct Notices {
    // Guards both lists, which the callback thread fills while the test reads them.
    std::mutex lock;
    std::vector<Notice> general;
    std::vector<uint32_t> device;

    static void onGeneral(uint32_t status, void* user, uint32_t validNodes, uint32_t found, uint64_t guid) {
        auto* self = static_cast<Notices*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->general.push_back({status, validNodes, found, guid});
    }
    static void onDevice(uint32_t status, void* user, uint8_t*) {
        auto* self = static_cast<Notices*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->device.push_back(status);
    }
    std::vector<Notice> generalFor(uint64_t guid) {
        std::lock_guard<std::mutex> guard(lock);
        // Gives back a copy, so the caller can compare it without holding the lock.
        std::vector<Notice> out;
        for (const Notice& n : general)
            if (n.guid == guid)
                out.push_back(n);
        return out;
    }
    std::vector<uint32_t> statusesFor(uint64_t guid) {
        std::vector<uint32_t> out;
        // generalFor takes the lock itself; holding it here as well would block for good, as
        // std::mutex is not recursive.
        for (const Notice& n : generalFor(guid))
            out.push_back(n.status);
        return out;
    }
    std::vector<uint32_t> deviceStatuses() {
        std::lock_guard<std::mutex> guard(lock);
        // Copied while the lock is held, so that later notices cannot change what the caller
        // compares.
        return device;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(lock);
        general.clear();
        device.clear();
    }
};

// Queued behind everything the event thread queued so far: once it arrives, earlier notices have too.
void drainNotices(Notices& notices) {
    // A GUID that no node in these tests has, so the marker cannot be mistaken for a real notice.
    static constexpr uint64_t kMarker = 0xFEEDFACECAFEBEEFull;
    vexilink_data_t* d = vlk_data();
    {
        // The guard orders this against the event thread, so that the marker lands behind the
        // notices already queued.
        vlk_main_loop_guard handOver(d);
        vlk_enqueue_general_callback(d->generalCallback, 99, d->generalUser, 0, 0, kMarker);
    }
    ASSERT_TRUE(eventually([&] { return !notices.generalFor(kMarker).empty(); }));
    // Taken only after the wait, because the predicate above locks the same mutex.
    std::lock_guard<std::mutex> guard(notices.lock);
    // Markers are removed so that whole-list comparisons do not see them, and so that the next
    // drain waits for its own marker and not for an old one.
    notices.general.erase(std::remove_if(notices.general.begin(), notices.general.end(),
                                         [](const Notice& n) { return n.guid == kMarker; }),
                          notices.general.end());
}

// Unlike CoreTest, this fixture does not start the library: each test first arranges the bus, then
// calls init.
class DiscoveryTest : public ::testing::Test {
protected:
    static simbus::CameraModel model() { return simbus::testModel(64, 48, 14, 2); }

    void SetUp() override {
        bus_ = std::make_shared<simbus::SimBus>();
        card_ = bus_->addLocalNode(kHostGuid);
        camA_ = &bus_->addCamera(model(), model().guid(1), simbus::Personality::Application, card_);
        camB_ = &bus_->addCamera(model(), model().guid(2), simbus::Personality::Application, card_);
        simbus::SimBus::install(bus_);
        clearWriteFaults();
        // Taken before Init, so that whatever the library creates later counts as a difference.
        liveAtStart_ = IOKitStandInLiveObjectCount();
    }
    void TearDown() override {
        // Exit must come before the count below, as it gives up the library's objects. It also
        // ends the callbacks that write into notices_.
        Vexil_Exit();
        // Every notification, device interface and range of the library is gone with it.
        EXPECT_EQ(IOKitStandInLiveObjectCount(), liveAtStart_);
        simbus::SimBus::uninstall();
    }
    void init() { ASSERT_EQ(Vexil_Init(&Notices::onGeneral, &notices_), 0); }

    Vexil_INTERNAL_INFO info() { return *Vexil_GetInternalInfo(); }
    // The guard ends with the return, so callers compare the pointer with null and do not read
    // through it.
    _VLKNode* nodeRecord(uint64_t guid) {
        vlk_main_loop_guard handOver(vlk_data());
        return vlk_get_node(guid);
    }
    int validOf(uint64_t guid) {
        vlk_main_loop_guard handOver(vlk_data());
        const _VLKNode* n = vlk_get_node(guid);
        // -1 means that there is no record; the tests see 1 for a placed node and 2 for one not
        // placed yet.
        return n ? n->valid : -1;
    }
    uint32_t foundCount() {
        vlk_main_loop_guard handOver(vlk_data());
        return vlk_data()->foundCount;
    }
    Vexil_RES version(uint64_t guid) {
        Command c(VLK_CMD_VERSION, 500);
        return Vexil_OperateCommand(guid, &c.request);
    }
    // The camera's host writes since the log was cleared, at one register.
    std::vector<std::vector<uint8_t>> writesTo(uint64_t address) const {
        // These are the wire bytes as logged, ready to compare with what vlk_encode_host_range
        // produces.
        std::vector<std::vector<uint8_t>> out;
        for (const auto& e : bus_->log().entries())
            if (e.kind == "host_write" && e.address == address && e.note == "ok")
                out.push_back(e.bytes);
        return out;
    }

    std::shared_ptr<simbus::SimBus> bus_;
    int card_ = 0;
    simbus::Camera1394Front* camA_ = nullptr;
    simbus::Camera1394Front* camB_ = nullptr;
    long liveAtStart_ = 0;
    Notices notices_;
};

TEST_F(DiscoveryTest, InitGivesTheNoticesOfTheCardAndOfEachCameraInBusOrder) {
    init();
    drainNotices(notices_);
    const uint64_t a = camA_->guid(), b = camB_->guid();
    // The counts are the valid nodes and found cameras when each notice was made. A camera's
    // device notice already includes it in both, so its two notices carry the same numbers: 2 and
    // 1 for the first, 3 and 2 for the second.
    const std::vector<Notice> expected = {{Vexil_GEN_STATUS_NEW_DEVICE, 1, 0, kHostGuid},
                                          {Vexil_GEN_STATUS_NEW_DEVICE, 2, 1, a},
                                          {Vexil_GEN_STATUS_NEW_CAMERA, 2, 1, a},
                                          {Vexil_GEN_STATUS_NEW_DEVICE, 3, 2, b},
                                          {Vexil_GEN_STATUS_NEW_CAMERA, 3, 2, b}};
    {
        // The list is read directly here, without the copying helpers, so the test takes the lock
        // itself.
        std::lock_guard<std::mutex> guard(notices_.lock);
        EXPECT_EQ(notices_.general, expected);
    }
    EXPECT_EQ(foundCount(), 2u);
    const Vexil_INTERNAL_INFO i = info();
    EXPECT_EQ(i.cards, 1);
    EXPECT_EQ(i.nodes, 3);
    EXPECT_EQ(i.validNodes, 3);
    // A camera found by discovery can be claimed before any search.
    EXPECT_EQ(Vexil_ConnectCamera(a, nullptr, nullptr), 0);
    EXPECT_EQ(version(a), 0);
}

TEST_F(DiscoveryTest, UnpluggingAndReplugingAConnectedCameraLosesAndResumesItsConnection) {
    init();
    const uint64_t a = camA_->guid();
    ASSERT_EQ(Vexil_ConnectCamera(a, &Notices::onDevice, &notices_), 0);
    drainNotices(notices_);
    // Drops the notices of Init, so that the exact lists below hold only what the unplug caused.
    notices_.clear();

    bus_->unplug(*camA_);
    // The device callback shows that the loss was handled; the drain after it collects the general
    // notices that belong to it.
    ASSERT_TRUE(eventually([&] { return notices_.deviceStatuses().size() == 1; }));
    drainNotices(notices_);
    EXPECT_EQ(notices_.statusesFor(a),
              (std::vector<uint32_t>{Vexil_GEN_STATUS_DEVICE_REMOVED, Vexil_GEN_STATUS_CAMERA_REMOVED}));
    EXPECT_EQ(notices_.deviceStatuses(), std::vector<uint32_t>{Vexil_DEV_STATUS_CONNECTION_LOST});
    EXPECT_EQ(notices_.generalFor(a).back().foundCount, 1u);
    // The reset of the unplug is told once, by the card; the other camera only saw a reset.
    EXPECT_EQ(notices_.statusesFor(0), std::vector<uint32_t>{Vexil_GEN_STATUS_1394_BUS_RESET});
    EXPECT_TRUE(notices_.generalFor(camB_->guid()).empty());
    EXPECT_EQ(version(a), Vexil_RES_NOT_CONNECTED);
    // The lost camera keeps its record, now counted as invalid; the connection can resume from it
    // without a new call to connect.
    EXPECT_EQ(info().invalidCameras, 1);
    EXPECT_EQ(foundCount(), 1u);
    notices_.clear();

    // From here on the log holds only the writes of the plug, so exactly one owner write and one
    // flag write can be asked for below.
    bus_->log().clear();
    bus_->plug(*camA_, card_);
    ASSERT_TRUE(eventually([&] { return notices_.deviceStatuses().size() == 1; }));
    drainNotices(notices_);
    EXPECT_EQ(notices_.statusesFor(a),
              (std::vector<uint32_t>{Vexil_GEN_STATUS_NEW_DEVICE, Vexil_GEN_STATUS_NEW_CAMERA}));
    EXPECT_EQ(notices_.deviceStatuses(), std::vector<uint32_t>{Vexil_DEV_STATUS_CONNECTION_RESUMED});
    EXPECT_EQ(foundCount(), 2u);

    // Claimed again: valid flag, owner, and the five ranges announced anew in the order 1, 2, 3, 5, 4.
    EXPECT_EQ(camA_->validFlag(), C1394_HOSTGUID_VALID);
    EXPECT_EQ(camA_->owner(), kHostGuid);
    EXPECT_EQ(writesTo(C1394_ADDR_START_HGUID_VALID).size(), 1u);
    EXPECT_EQ(writesTo(C1394_ADDR_START_HOSTGUID).size(), 1u);
    std::vector<std::vector<uint8_t>> expected;
    {
        vlk_main_loop_guard handOver(vlk_data());
        // The addresses come from the library's current ranges, not from the first claim, so the
        // test proves that the camera was told the new ones.
        _VLKNode* camera = vlk_get_connected_camera(a, true);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera->opened, 1);
        // Listed in the order of announcement, with 5 before 4, since the comparison with the log
        // depends on order.
        for (uint32_t type : {1u, 2u, 3u, 5u, 4u}) {
            std::vector<uint8_t> wire(VLK_HOST_ADDR_REG_SIZE);
            vlk_encode_host_range(wire.data(), type, vlk_extract_address(camera->ranges[type]));
            expected.push_back(wire);
        }
    }
    EXPECT_EQ(writesTo(C1394_ADDR_START_HOST_ADDR), expected);
    EXPECT_EQ(liveRanges(), 5);
    EXPECT_EQ(info().validCameras, 1);
    EXPECT_EQ(version(a), 0);
}

TEST_F(DiscoveryTest, ACameraThatKeptItsClaimThroughAResetIsNotClaimedAgain) {
    init();
    for (auto* cam : {camA_, camB_})
        ASSERT_EQ(Vexil_ConnectCamera(cam->guid(), &Notices::onDevice, &notices_), 0);
    drainNotices(notices_);
    notices_.clear();
    // The log must be empty before the reset: the checks at the end take any successful write to
    // those registers as a new claim.
    bus_->log().clear();
    // Renumbered: a camera record follows its node to the new node ID, so that its answers still match.
    const uint16_t before[] = {bus_->node(camA_->node()).nodeId, bus_->node(camB_->node()).nodeId};
    // The second argument asks for new node IDs, not just for a reset.
    bus_->busReset(card_, true);
    ASSERT_TRUE(eventually([&] { return !notices_.generalFor(0).empty(); }));
    int renumbered = 0;
    for (int i = 0; i < 2; ++i) {
        const simbus::Camera1394Front* cam = i == 0 ? camA_ : camB_;
        const uint16_t now = bus_->node(cam->node()).nodeId;
        // Adds 1 for a camera whose node ID changed.
        renumbered += now != before[i];
        // Polled, since the reset notice can arrive before the camera record has its new node ID.
        EXPECT_TRUE(eventually([&] {
            vlk_main_loop_guard handOver(vlk_data());
            const _VLKNode* camera = vlk_get_connected_camera(cam->guid(), true);
            return camera && camera->nodeId == now;
        }));
        EXPECT_EQ(version(cam->guid()), 0);
    }
    // At least one ID has to change, or the test would say nothing about following a node.
    EXPECT_GE(renumbered, 1);
    drainNotices(notices_);
    // A topology change of valid nodes reports nothing but the reset itself.
    EXPECT_TRUE(notices_.generalFor(camA_->guid()).empty());
    EXPECT_TRUE(notices_.generalFor(camB_->guid()).empty());
    EXPECT_TRUE(notices_.deviceStatuses().empty());
    EXPECT_TRUE(writesTo(C1394_ADDR_START_HOST_ADDR).empty());
    EXPECT_TRUE(writesTo(C1394_ADDR_START_HGUID_VALID).empty());
}

TEST_F(DiscoveryTest, ANodeNotYetPlacedStaysSilentUntilAnUpdatePlacesIt) {
    const uint64_t b = camB_->guid();
    // Set before Init, so that the first discovery already meets the node without a node ID.
    IOKitStandInSetNodeIdUnknown(b, true);
    init();
    drainNotices(notices_);
    EXPECT_TRUE(notices_.generalFor(b).empty());
    // The record exists but is not placed. It is left out of both counts: valid are the card and
    // the first camera, found is the first camera alone.
    EXPECT_EQ(validOf(b), 2);
    EXPECT_EQ(foundCount(), 1u);
    EXPECT_EQ(info().validNodes, 2);
    uint32_t count = 4;
    uint64_t guids[4] = {};
    ASSERT_EQ(Vexil_FindCameras(0, &count, guids), 0);
    EXPECT_EQ(count, 1u);

    IOKitStandInSetNodeIdUnknown(b, false);
    // The reset brings the update in which the node can now be placed.
    bus_->busReset(card_);
    ASSERT_TRUE(eventually([&] { return notices_.generalFor(b).size() == 2; }));
    EXPECT_EQ(notices_.statusesFor(b),
              (std::vector<uint32_t>{Vexil_GEN_STATUS_NEW_DEVICE, Vexil_GEN_STATUS_NEW_CAMERA}));
    EXPECT_EQ(notices_.generalFor(b)[1].foundCount, 2u);
    EXPECT_EQ(notices_.generalFor(b)[1].validNodes, 3u);
    EXPECT_EQ(validOf(b), 1);
    // The search before overwrote count with 1, so the room has to be set again.
    count = 4;
    ASSERT_EQ(Vexil_FindCameras(0, &count, guids), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Vexil_ConnectCamera(b, nullptr, nullptr), 0);
}

TEST_F(DiscoveryTest, AGoneNodeThatWasNeverPlacedLeavesTheValidCountAlone) {
    const uint64_t b = camB_->guid();
    IOKitStandInSetNodeIdUnknown(b, true);
    init();
    drainNotices(notices_);
    ASSERT_EQ(info().validNodes, 2);
    bus_->unplug(*camB_);
    ASSERT_TRUE(eventually([&] { return notices_.generalFor(b).size() == 2; }));
    // The valid count was 2 without this node and must stay 2 when it goes; taking it off would
    // give 1.
    EXPECT_EQ(notices_.generalFor(b)[0].validNodes, 2u);
    EXPECT_EQ(notices_.generalFor(b)[1].foundCount, 1u);
    // Undone only after the removal has been handled. Other tests use a camera with this GUID.
    IOKitStandInSetNodeIdUnknown(b, false);
    // The tick deletes the gone record once no call is active.
    EXPECT_TRUE(eventually([&] { return nodeRecord(b) == nullptr; }));
    EXPECT_EQ(info().validNodes, 2);
}

TEST_F(DiscoveryTest, OtherNodesAreDevicesButNoCameras) {
    const uint64_t host = 0x0011223344556677ull;
    bus_->addForeignHost(host, card_);
    init();
    drainNotices(notices_);
    const std::vector<Notice> forHost = notices_.generalFor(host);
    // A foreign host gets its device notice but no camera notice after it.
    ASSERT_EQ(forHost.size(), 1u);
    EXPECT_EQ(forHost[0].status, Vexil_GEN_STATUS_NEW_DEVICE);
    EXPECT_EQ(validOf(host), 1);
    EXPECT_EQ(foundCount(), 2u);
    // It is on the bus and valid but was never put among the found cameras, so a claim counts as a
    // bad parameter.
    EXPECT_EQ(Vexil_ConnectLoader(host), Vexil_RES_INVALID_PARAMETER);
}

TEST_F(DiscoveryTest, ATerminatedCardIsRemovedAndItsLocalNodeDeletedLater) {
    init();
    const uint64_t a = camA_->guid();
    ASSERT_EQ(Vexil_ConnectCamera(a, nullptr, nullptr), 0);
    drainNotices(notices_);
    notices_.clear();
    ASSERT_EQ(IOKitStandInSendInterestMessage(kHostGuid, kIOMessageServiceIsTerminated), 1);
    ASSERT_TRUE(eventually([&] { return !notices_.generalFor(kHostGuid).empty(); }));
    const std::vector<Notice> gone = notices_.generalFor(kHostGuid);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].status, Vexil_GEN_STATUS_DEVICE_REMOVED);
    // Three nodes were valid, the card's own and two cameras; without the first there are 2.
    EXPECT_EQ(gone[0].validNodes, 2u);
    EXPECT_EQ(info().cards, 0);
    EXPECT_TRUE(eventually([&] { return nodeRecord(kHostGuid) == nullptr; }));
    {
        vlk_main_loop_guard handOver(vlk_data());
        // Both lists are walked, as a connected camera has a record of its own beside its node's.
        // None may still point to the card that is gone.
        for (list_t* l : {vlk_data()->nodes, vlk_data()->cameras})
            for (lnode_t* n = list_first(l); n; n = list_next(l, n))
                EXPECT_EQ(static_cast<_VLKNode*>(lnode_get(n))->card, nullptr);
    }
    // Without its card the camera cannot be claimed again by this host's own GUID.
    ASSERT_EQ(Vexil_DisconnectCamera(a), 0);
    uint32_t count = 4;
    uint64_t guids[4] = {};
    ASSERT_EQ(Vexil_FindCameras(0, &count, guids), 0);
    EXPECT_EQ(Vexil_ConnectCamera(a, nullptr, nullptr), Vexil_RES_NOT_CONNECTED);
}

TEST_F(DiscoveryTest, RequestingCloseClosesTheConnectedCameraAndOtherMessagesAreOnlyTraced) {
    init();
    const uint64_t a = camA_->guid();
    ASSERT_EQ(Vexil_ConnectCamera(a, nullptr, nullptr), 0);
    drainNotices(notices_);
    // None of these messages may touch the connection, which the command after them shows by still
    // succeeding.
    for (UInt32 traced : {0xE0000101u, 0xE0000300u, 0xE00087D0u, 0x12345678u})
        IOKitStandInSendInterestMessage(a, traced);
    drainNotices(notices_);
    EXPECT_EQ(version(a), 0);
    ASSERT_EQ(IOKitStandInSendInterestMessage(a, kIOMessageServiceIsRequestingClose), 1);
    // The camera's record stays while its device is closed and cleared, so the test looks for a
    // record with no device and not for a missing one.
    EXPECT_TRUE(eventually([&] {
        vlk_main_loop_guard handOver(vlk_data());
        const _VLKNode* camera = vlk_get_connected_camera(a, false);
        return camera && camera->opened == 0 && camera->device == nullptr;
    }));
    // Only success is ruled out; which error a command gives on a closed camera is left open.
    EXPECT_NE(version(a), 0);
    EXPECT_EQ(Vexil_DisconnectCamera(a), 0);
}

TEST_F(DiscoveryTest, TheFoundArrayStopsAtItsSize) {
    init();
    drainNotices(notices_);
    notices_.clear();
    vexilink_data_t* d = vlk_data();
    const uint64_t a = camA_->guid();
    {
        vlk_main_loop_guard handOver(d);
        // Every place is filled with 1, which is no GUID of this test, so the array is full and
        // neither camera is in it.
        std::fill(d->found, d->found + Vexil_FOUND_MAX, 1);
        d->foundCount = Vexil_FOUND_MAX;
    }
    bus_->unplug(*camA_);
    bus_->plug(*camA_, card_);
    // Two notices for the removal and two for the return make 4. Both happen although the camera
    // cannot be listed.
    ASSERT_TRUE(eventually([&] { return notices_.statusesFor(a).size() == 4; }));
    EXPECT_EQ(notices_.generalFor(a).back().foundCount, Vexil_FOUND_MAX);
    // Held to the end of the test for the two reads below, and released before TearDown calls
    // Exit.
    vlk_main_loop_guard handOver(d);
    EXPECT_EQ(d->foundCount, Vexil_FOUND_MAX);
    // A result equal to the end of the array means that the GUID is not in it, so no other entry
    // was pushed out for the returning camera.
    EXPECT_EQ(std::find(d->found, d->found + Vexil_FOUND_MAX, a), d->found + Vexil_FOUND_MAX);
}

} // namespace
} // namespace vlktest
