/*
 * Exercises the device interface against one simulated camera on one card: reads and writes by
 * address, their error codes, and the reporting of bus resets. The fixture installs the bus before
 * each test body, so the tests only look up services and open them. Reset callbacks arrive on a
 * separate loop thread and are collected in a mutex-guarded record reached through a global. A bus
 * generation is valid only until the next reset, so the tests take one, cause a reset and use it
 * again.
 */
#include <mutex>
#include <vector>

#include "Rig.h"

using namespace iotest;

namespace {

// Members are initialised in the order they are declared, and `cam` needs the bus, the card and
// the model before it, so the order must stay.
struct Device : IOKitTest {
    std::shared_ptr<simbus::SimBus> bus = std::make_shared<simbus::SimBus>();
    int card = bus->addLocalNode(kHostGuid);
    simbus::CameraModel model = simbus::testModel(32, 16);
    simbus::Camera1394Front& cam = bus->addCamera(model, guidOf(model, 5), simbus::Personality::Application, card);
    void SetUp() override {
        // Takes the live object counts first, so that what the test creates afterwards is measured
        // against them.
        IOKitTest::SetUp();
        simbus::SimBus::install(bus);
    }
};

TEST_F(Device, ReadAndWriteByAddressNeedAnOpenInterface) {
    IOFireWireLibDeviceRef d = deviceOf("IOFireWireDevice", 0);
    ASSERT_NE(d, nullptr);
    uint8_t buf[8] = {};
    UInt32 size = 8;
    FWAddress owner{0, UInt16(C1394_ADDR_START_HOSTGUID >> 32), UInt32(C1394_ADDR_START_HOSTGUID)};
    EXPECT_EQ((*d)->Read(d, (*d)->GetDevice(d), &owner, buf, &size, false, 0), kIOReturnNotOpen);
    EXPECT_EQ(writeBe32(d, C1394_ADDR_START_HOSTGUID, {1u}), kIOReturnNotOpen);
    ASSERT_EQ((*d)->Open(d), kIOReturnSuccess);
    ASSERT_EQ(writeBe32(d, C1394_ADDR_START_HOSTGUID, {uint32_t(kHostGuid >> 32)}), kIOReturnSuccess);
    ASSERT_EQ(writeBe32(d, C1394_ADDR_START_HOSTGUID + 4, {uint32_t(kHostGuid)}), kIOReturnSuccess);
    // Read takes the size by pointer, so it is set again before each call.
    size = 8;
    ASSERT_EQ((*d)->Read(d, (*d)->GetDevice(d), &owner, buf, &size, false, 0), kIOReturnSuccess);
    EXPECT_EQ(size, 8u);
    // The register holds two big-endian quadlets, 0x0E4B56FF and then 0xFE00AA01, which together
    // form the host GUID.
    EXPECT_EQ((uint64_t(simbus::wire::getBe32(buf)) << 32) | simbus::wire::getBe32(buf + 4), kHostGuid);
    EXPECT_EQ(cam.owner(), kHostGuid);
    // The transaction went from the card's local node to the camera's node.
    EXPECT_GE(bus->log().count("host_read"), 1u);

    // A register the camera does not have; a stale generation; an unplugged camera.
    FWAddress bad{0, 0xA000, 0x20};
    size = 4;
    EXPECT_EQ((*d)->Read(d, (*d)->GetDevice(d), &bad, buf, &size, false, 0), kIOReturnIOError);
    UInt32 gen = 0;
    ASSERT_EQ((*d)->GetBusGeneration(d, &gen), kIOReturnSuccess);
    // Makes the generation read just before out of date, so the next read, which names it, is
    // refused.
    bus->busReset(card);
    size = 8;
    EXPECT_EQ((*d)->Read(d, (*d)->GetDevice(d), &owner, buf, &size, false, gen), kIOFireWireBusReset);
    bus->unplug(cam);
    size = 8;
    EXPECT_EQ((*d)->Read(d, (*d)->GetDevice(d), &owner, buf, &size, false, 0), kIOReturnNoDevice);
    (*d)->Close(d);
    (*d)->Release(d);
}

struct ResetSeen {
    std::mutex m;
    std::vector<std::thread::id> on;
};
// The handler's arguments carry no reference constant, so it finds its record through this
// pointer.
ResetSeen* gReset = nullptr;
void onResetDone(IOFireWireLibDeviceRef, FWClientCommandID) {
    std::lock_guard l(gReset->m);
    gReset->on.push_back(std::this_thread::get_id());
}

TEST_F(Device, BusResetReachesTheResetDoneHandlerOnTheLoopAndStalesTheGeneration) {
    ResetSeen seen;
    gReset = &seen;
    LoopThread loop;
    IOFireWireLibDeviceRef local = deviceOf("IOFireWireLocalNode", 0);
    ASSERT_NE(local, nullptr);
    ASSERT_EQ((*local)->Open(local), kIOReturnSuccess);
    ASSERT_EQ((*local)->AddCallbackDispatcherToRunLoop(local, loop.loop()), kIOReturnSuccess);
    (*local)->SetBusResetDoneHandler(local, onResetDone);
    ASSERT_TRUE((*local)->TurnOnNotification(local));

    UInt32 gen = 0;
    UInt16 id = 0;
    ASSERT_EQ((*local)->GetBusGeneration(local, &gen), kIOReturnSuccess);
    ASSERT_EQ((*local)->GetLocalNodeIDWithGeneration(local, gen, &id), kIOReturnSuccess);
    // The upper ten bits, all set, mean the local bus; the lower six are node number 0.
    EXPECT_EQ(id, 0xFFC0);
    ASSERT_EQ((*local)->BusReset(local), kIOReturnSuccess);
    EXPECT_EQ((*local)->GetLocalNodeIDWithGeneration(local, gen, &id), kIOFireWireBusReset);
    // One reset raises the generation by exactly one.
    EXPECT_EQ((*local)->GetLocalNodeIDWithGeneration(local, gen + 1, &id), kIOReturnSuccess);
    EXPECT_EQ(bus->log().count("bus_reset"), 1u);
    // A reset of the bus caused elsewhere is told too.
    bus->busReset(card);
    // Waits up to about two seconds for both callbacks, unlocking before each sleep so the handler
    // can record.
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard l(seen.m);
            if (seen.on.size() == 2) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
        std::lock_guard l(seen.m);
        ASSERT_EQ(seen.on.size(), 2u);
        for (auto t : seen.on) EXPECT_EQ(t, loop.id());
    }
    // With notification off nothing more comes.
    (*local)->TurnOffNotification(local);
    bus->busReset(card);
    (*local)->RemoveCallbackDispatcherFromRunLoop(local);
    (*local)->Close(local);
    (*local)->Release(local);
    std::lock_guard l(seen.m);
    // The third reset came after notification was turned off and must not be counted.
    EXPECT_EQ(seen.on.size(), 2u);
}

}  // namespace
