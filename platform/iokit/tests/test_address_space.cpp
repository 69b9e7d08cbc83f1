/*
 * Drives pseudo address spaces over a simulated bus: a camera writes into or reads from a range on
 * the local node, and handlers running on a run loop thread record what reached them. Tests add
 * their nodes and install the bus, then make a space and only then claim the camera, because the
 * claim has to carry the space's address. The test thread waits for the recorded counts and
 * inspects them under the same mutex the handlers take. Spaces are released before the interface
 * that made them and before the loop thread ends, so the fixture can compare live object counts at
 * teardown.
 */
#include <array>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Rig.h"

using namespace iotest;

namespace {

// What the handlers of one address space saw.
struct SpaceInbox {
    // Guards the fields below once a space can call its handlers, since those run on the loop
    // thread while the test thread reads.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::vector<uint8_t>> writes;
    std::vector<uint16_t> sources;
    std::vector<uint64_t> destinations;
    std::vector<std::thread::id> threads;
    std::vector<FWClientCommandID> held;  // commands left open on purpose
    uint32_t skipped = 0;
    // While true, onWrite parks each command in `held` instead of completing it, so the packet
    // goes on taking up room in the space's queue.
    bool holdCommands = false;

    // Returns false after five seconds without both counts. They are lower bounds, so a test that
    // needs an exact number has to check the sizes afterwards. The predicate is tested before the
    // first sleep, so a packet that arrived earlier is not missed.
    bool waitFor(size_t writesWanted, uint32_t skippedWanted = 0) {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::seconds(5),
                           [&] { return writes.size() >= writesWanted && skipped >= skippedWanted; });
    }
};

// The reference constant is the SpaceInbox given to makeSpace. The packet is copied while its
// command is still open, and the pointer is not used after completion.
void onWrite(IOFireWireLibPseudoAddressSpaceRef space, FWClientCommandID cmd, UInt32 len, void* packet, UInt16 src,
             UInt32 hi, UInt32 lo, void* refCon) {
    auto* in = static_cast<SpaceInbox*>(refCon);
    bool complete;
    {
        std::lock_guard l(in->m);
        const auto* p = static_cast<const uint8_t*>(packet);
        in->writes.emplace_back(p, p + len);
        in->sources.push_back(src);
        // Joins the two halves into the 48-bit offset, which equals addressOf(space) as long as
        // that value's node field is 0.
        in->destinations.push_back((uint64_t(hi) << 32) | lo);
        in->threads.push_back(std::this_thread::get_id());
        // Decided under the lock, so a command is either parked or completed even if the test
        // changes the flag at the same moment.
        complete = !in->holdCommands;
        if (!complete) in->held.push_back(cmd);
        in->cv.notify_all();
    }
    // Called with the inbox unlocked, so its mutex is not held across a call into the library.
    if (complete) (*space)->ClientCommandIsComplete(space, cmd, kIOReturnSuccess);
}

// This callback gets no reference constant, so the inbox is fetched from the space. One call can
// stand for several lost packets, hence the sum. Were the command completed after the notify, a
// woken test could still count it as outstanding and see 3 where it expects the 2 held ones.
void onSkipped(IOFireWireLibPseudoAddressSpaceRef space, FWClientCommandID cmd, UInt32 count) {
    auto* in = static_cast<SpaceInbox*>(const_cast<void*>((*space)->GetRefCon(space)));
    (*space)->ClientCommandIsComplete(space, cmd, kIOReturnSuccess);  // before the test is told
    std::lock_guard l(in->m);
    in->skipped += count;
    in->cv.notify_all();
}

// Gives null when the space cannot be made. Both handlers are in place before notification is
// turned on, so no packet finds the space half set up. `in` becomes the reference constant and
// must outlive the space; `queue` is the room in bytes for packets whose commands are still open.
IOFireWireLibPseudoAddressSpaceRef makeSpace(IOFireWireLibDeviceRef local, uint32_t size, SpaceInbox* in,
                                             uint32_t queue = 32768) {
    auto s = (*local)->CreatePseudoAddressSpace(local, size, in, queue, nullptr, kFWAddressSpaceNoFlags,
                                                CFUUIDGetUUIDBytes(kIOFireWirePseudoAddressSpaceInterfaceID));
    if (!s) return s;
    (*s)->SetWriteHandler(s, onWrite);
    (*s)->SetSkippedPacketHandler(s, onSkipped);
    (*s)->TurnOnNotification(s);
    return s;
}

// Steps of 7 modulo 256 do not repeat within 128 bytes, so a moved or swapped byte shows up in a
// comparison. Seed 10 gives 10, 17, 24, 31 and so on; another seed changes each byte.
std::array<uint8_t, 128> message(uint8_t seed) {
    std::array<uint8_t, 128> m{};
    for (size_t i = 0; i < m.size(); ++i) m[i] = uint8_t(seed + i * 7);
    return m;
}

// One card's host side: its local node's interface on the loop, the camera's interface opened.
struct Host {
    IOFireWireLibDeviceRef local = nullptr;
    IOFireWireLibDeviceRef cam = nullptr;
    // The same index picks the local node and the camera, so tests add one camera per card, in the
    // order of the cards. The bus must be installed by then, as the services are looked up here.
    Host(int index, CFRunLoopRef loop) {
        local = deviceOf("IOFireWireLocalNode", index);
        cam = deviceOf("IOFireWireDevice", index);
        EXPECT_EQ((*local)->Open(local), kIOReturnSuccess);
        EXPECT_EQ((*local)->AddCallbackDispatcherToRunLoop(local, loop), kIOReturnSuccess);
        EXPECT_EQ((*cam)->Open(cam), kIOReturnSuccess);
    }
    // Undoes the constructor, taking the dispatcher off the loop before the local interface is
    // closed. Spaces made from `local` have to be gone by now, which is why tests release them
    // inside the block that holds the Host.
    ~Host() {
        (*cam)->Close(cam);
        (*cam)->Release(cam);
        (*local)->RemoveCallbackDispatcherFromRunLoop(local);
        (*local)->Close(local);
        (*local)->Release(local);
    }
};

struct AddressSpace : IOKitTest {
    // Fresh for each test but not yet installed: a test first adds its nodes, and teardown
    // uninstalls the bus.
    std::shared_ptr<simbus::SimBus> bus = std::make_shared<simbus::SimBus>();
    simbus::CameraModel model = simbus::testModel(32, 16);
};

// Follows one message from camera to handler and checks its bytes, source, destination and thread.
TEST_F(AddressSpace, CameraMessageArrivesOnTheLoopThreadAsWritten) {
    const int card = bus->addLocalNode(kHostGuid);
    auto& cam = bus->addCamera(model, guidOf(model, 1), simbus::Personality::Application, card);
    simbus::SimBus::install(bus);
    LoopThread loop;
    // Declared outside the inner block, so the inbox outlives the space that points to it.
    SpaceInbox in;
    {
        Host host(0, loop.loop());
        auto space = makeSpace(host.local, 128, &in);
        ASSERT_NE(space, nullptr);
        const uint64_t addr = addressOf(space);
        EXPECT_EQ(addr >> 48, 0u);  // node field 0: the value is the range's 48-bit offset
        EXPECT_EQ((*space)->GetBufferSize(space), 128u);
        EXPECT_EQ((*space)->GetRefCon(space), &in);
        claim(host.cam, kHostGuid, 3, addr);
        const auto msg = message(3);
        cam.sendMessage(msg);
        ASSERT_TRUE(in.waitFor(1));
        {
            std::lock_guard l(in.m);
            // The handler sees the bytes in wire order, so the sent message is swapped before the
            // two are compared.
            EXPECT_EQ(in.writes[0], simbus::wire::swapQuadlets(msg.data(), msg.size()));
            EXPECT_EQ(in.sources[0], bus->node(cam.node()).nodeId);
            EXPECT_EQ(in.destinations[0], addr);
            EXPECT_EQ(in.threads[0], loop.id());
        }
        // A second range on the same node gets its own address.
        SpaceInbox other;
        auto second = makeSpace(host.local, 132, &other);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(addressOf(second), addr);
        // The first range covers addr to addr + 127, so a second one starting at addr + 128 or
        // above does not overlap it.
        EXPECT_GE(addressOf(second), addr + 128);
        (*second)->Release(second);
        (*space)->TurnOffNotification(space);
        (*space)->Release(space);
    }
}

// Each card is a bus of its own, so both cameras can carry the same node ID and a packet's source
// does not say which camera sent it.
TEST_F(AddressSpace, TwoCardsWithTheSameNodeIdAreKeptApart) {
    const int c0 = bus->addLocalNode(kHostGuid), c1 = bus->addLocalNode(kHostGuid + 1);
    auto& cam0 = bus->addCamera(model, guidOf(model, 1), simbus::Personality::Application, c0);
    auto& cam1 = bus->addCamera(model, guidOf(model, 2), simbus::Personality::Application, c1);
    // The test proves something only if the IDs really collide, so that is checked first.
    ASSERT_EQ(bus->node(cam0.node()).nodeId, bus->node(cam1.node()).nodeId);
    simbus::SimBus::install(bus);
    LoopThread loop;
    SpaceInbox in0, in1;
    {
        Host h0(0, loop.loop()), h1(1, loop.loop());
        auto s0 = makeSpace(h0.local, 128, &in0), s1 = makeSpace(h1.local, 128, &in1);
        ASSERT_TRUE(s0 && s1);
        claim(h0.cam, kHostGuid, 3, addressOf(s0));
        claim(h1.cam, kHostGuid + 1, 3, addressOf(s1));
        EXPECT_EQ(cam0.owner(), kHostGuid);
        EXPECT_EQ(cam1.owner(), kHostGuid + 1);
        // One message goes to the first card and two to the second, all with different seeds, so a
        // mix-up would show in the counts as well as in the bytes.
        cam0.sendMessage(message(10));
        cam1.sendMessage(message(20));
        cam1.sendMessage(message(21));
        ASSERT_TRUE(in0.waitFor(1));
        ASSERT_TRUE(in1.waitFor(2));
        // waitFor only proves that at least one message came. Waiting for the camera to finish
        // comes before the exact count of 1.
        cam0.waitIdle();
        {
            std::lock_guard l0(in0.m), l1(in1.m);
            ASSERT_EQ(in0.writes.size(), 1u);
            EXPECT_EQ(in0.writes[0], simbus::wire::swapQuadlets(message(10).data(), 128));
            EXPECT_EQ(in1.writes[0], simbus::wire::swapQuadlets(message(20).data(), 128));
            EXPECT_EQ(in1.writes[1], simbus::wire::swapQuadlets(message(21).data(), 128));
            // Same node ID on both: only the space (its card) tells the cameras apart.
            EXPECT_EQ(in0.sources[0], in1.sources[0]);
        }
        (*s0)->Release(s0);
        (*s1)->Release(s1);
    }
}

// Holds commands open until the queue is full, then completes them and checks that the space takes
// packets again.
TEST_F(AddressSpace, FullQueueLosesPacketsAsSkippedUntilCommandsComplete) {
    const int card = bus->addLocalNode(kHostGuid);
    auto& cam = bus->addCamera(model, guidOf(model, 1), simbus::Personality::Application, card);
    simbus::SimBus::install(bus);
    LoopThread loop;
    SpaceInbox in;
    in.holdCommands = true;
    {
        Host host(0, loop.loop());
        // Two messages take 256 of the 300 bytes; a third would need 384, so it and the fourth are
        // lost.
        auto space = makeSpace(host.local, 128, &in, /*queue=*/300);  // room for two messages
        ASSERT_NE(space, nullptr);
        claim(host.cam, kHostGuid, 3, addressOf(space));
        for (uint8_t i = 0; i < 4; ++i) cam.sendMessage(message(i));
        ASSERT_TRUE(in.waitFor(2, 2));
        cam.waitIdle();
        std::vector<FWClientCommandID> held;
        {
            std::lock_guard l(in.m);
            EXPECT_EQ(in.writes.size(), 2u);
            EXPECT_EQ(in.skipped, 2u);
            // Copied out so that the commands can be completed without the lock. Clearing the flag
            // lets the later message complete at once.
            held = in.held;
            in.holdCommands = false;
        }
        // Only the two parked writes are open; the skipped reports were completed in their
        // handler.
        EXPECT_EQ(IOKitStandInOutstandingCommands(), 2);
        for (auto c : held) (*space)->ClientCommandIsComplete(space, c, kIOReturnSuccess);
        EXPECT_EQ(IOKitStandInOutstandingCommands(), 0);
        // Room again: the next message arrives.
        cam.sendMessage(message(9));
        ASSERT_TRUE(in.waitFor(3, 2));
        // Without notification a write is acknowledged and dropped.
        (*space)->TurnOffNotification(space);
        cam.sendMessage(message(11));
        cam.waitIdle();
        (*space)->Release(space);
    }
    std::lock_guard l(in.m);
    // Two held messages and the one sent after room was made; the message sent with notification
    // off added nothing.
    EXPECT_EQ(in.writes.size(), 3u);
}

// Shows that a space takes writes with no dispatcher on a loop, delivers them once there is one,
// and forgets them when released.
TEST_F(AddressSpace, WritesQueueUntilTheDispatcherRunsAndReleaseDropsThem) {
    const int card = bus->addLocalNode(kHostGuid);
    auto& cam = bus->addCamera(model, guidOf(model, 1), simbus::Personality::Application, card);
    simbus::SimBus::install(bus);
    LoopThread loop;
    SpaceInbox in;
    IOFireWireLibDeviceRef local = deviceOf("IOFireWireLocalNode", 0);
    IOFireWireLibDeviceRef dev = deviceOf("IOFireWireDevice", 0);
    ASSERT_EQ((*dev)->Open(dev), kIOReturnSuccess);
    auto space = makeSpace(local, 128, &in);
    claim(dev, kHostGuid, 3, addressOf(space));
    cam.sendMessage(message(1));
    // Without this wait an empty inbox could just mean that the camera had not sent yet.
    cam.waitIdle();
    {
        std::lock_guard l(in.m);
        EXPECT_TRUE(in.writes.empty());  // no dispatcher on a run loop yet
    }
    ASSERT_EQ((*local)->AddCallbackDispatcherToRunLoop(local, loop.loop()), kIOReturnSuccess);
    ASSERT_TRUE(in.waitFor(1));
    (*local)->RemoveCallbackDispatcherFromRunLoop(local);
    // With the dispatcher gone again this message stays queued, so the count at the end is still
    // 1.
    cam.sendMessage(message(2));
    cam.waitIdle();
    (*space)->Release(space);  // the queued write goes with it
    (*dev)->Close(dev);
    (*dev)->Release(dev);
    (*local)->Release(local);
    std::lock_guard l(in.m);
    EXPECT_EQ(in.writes.size(), 1u);
}

}  // namespace

namespace {

struct Reads {
    std::mutex m;
    std::vector<std::pair<uint32_t, uint32_t>> seen;  // offset, length
    std::vector<std::thread::id> threads;
};
// The data space's reference constant is a plain number, not a pointer to a record, so onRead
// finds its record here. It has to be set before notification is turned on.
Reads* gReads = nullptr;
// Only records the request and completes the command; the bytes themselves come from the backing
// store.
void onRead(IOFireWireLibPseudoAddressSpaceRef space, FWClientCommandID cmd, UInt32 len, UInt32 offset, UInt16,
            UInt32, UInt32, void*) {
    {
        std::lock_guard l(gReads->m);
        gReads->seen.emplace_back(offset, len);
        gReads->threads.push_back(std::this_thread::get_id());
    }
    (*space)->ClientCommandIsComplete(space, cmd, kIOReturnSuccess);
}

// The camera is told where five bytes lie, fetches them by itself and reports to a second space.
TEST_F(AddressSpace, CameraReadsAreAnsweredFromTheBackingStoreAndReported) {
    const int card = bus->addLocalNode(kHostGuid);
    auto& cam = bus->addCamera(model, guidOf(model, 1), simbus::Personality::Application, card);
    // Makes the camera fetch at most four bytes at a time, so the padded 8-byte record takes two
    // reads, at offsets 0 and 4.
    cam.settings().readChunk = 4;
    simbus::SimBus::install(bus);
    LoopThread loop;
    Reads reads;
    gReads = &reads;
    SpaceInbox ready;
    {
        Host host(0, loop.loop());
        // Record bytes 1..5, as the library lays them out (padded to 8).
        uint8_t data[8] = {};
        const std::vector<uint8_t> wire = simbus::wire::swapQuadlets(std::vector<uint8_t>{1, 2, 3, 4, 5});
        std::memcpy(data, wire.data(), wire.size());
        // The backing store is the local array `data`, which must stay alive until this space is
        // released. The reference constant is the number 256 cast to a pointer.
        auto dataSpace = (*host.local)->CreatePseudoAddressSpace(
            host.local, 8, reinterpret_cast<void*>(intptr_t(256)), 32768, data, kFWAddressSpaceAutoReadReply,
            CFUUIDGetUUIDBytes(kIOFireWirePseudoAddressSpaceInterfaceID));
        ASSERT_NE(dataSpace, nullptr);
        EXPECT_EQ((*dataSpace)->GetBuffer(dataSpace), data);
        (*dataSpace)->SetReadHandler(dataSpace, onRead);
        (*dataSpace)->TurnOnNotification(dataSpace);
        auto readySpace = makeSpace(host.local, 8, &ready);
        ASSERT_NE(readySpace, nullptr);
        claim(host.cam, kHostGuid, 1, addressOf(readySpace) + 0x100000);

        std::vector<uint8_t> rec(32, 0);
        rec[0] = 3;
        rec[1] = 40;
        rec[2] = uint8_t(VLK_DATA_MAGIC_TO_CAMERA);
        rec[3] = uint8_t(VLK_DATA_MAGIC_TO_CAMERA >> 8);
        rec[4] = 5;
        const uint64_t da = addressOf(dataSpace), ra = addressOf(readySpace);
        // Both addresses are stored low byte first: an address ending in 0x1234 puts 0x34 in
        // rec[8] and 0x12 in rec[9].
        for (int i = 0; i < 8; ++i) rec[size_t(8 + i)] = uint8_t(da >> (8 * i));
        for (int i = 0; i < 8; ++i) rec[size_t(16 + i)] = uint8_t(ra >> (8 * i));
        const auto w = simbus::wire::swapQuadlets(rec);
        FWAddress a{0, UInt16(C1394_ADDR_START_DATA_REQUEST >> 32), UInt32(C1394_ADDR_START_DATA_REQUEST)};
        UInt32 size = UInt32(w.size());
        ASSERT_EQ((*host.cam)->Write(host.cam, (*host.cam)->GetDevice(host.cam), &a, w.data(), &size, false, 0),
                  kIOReturnSuccess);
        ASSERT_TRUE(ready.waitFor(1));
        {
            std::lock_guard l(ready.m);
            const auto r = simbus::wire::swapQuadlets(ready.writes[0]);
            EXPECT_EQ(r[4], 5);  // the camera took five bytes
        }
        EXPECT_EQ(bus->log().count("camera_read"), 2u);
        // Read reports reach the loop separately from the ready write and may come later, so this
        // polls for about two seconds. The lock is dropped before each sleep to let onRead in.
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard l(reads.m);
                if (reads.seen.size() == 2) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        {
            std::lock_guard l(reads.m);
            ASSERT_EQ(reads.seen.size(), 2u);
            EXPECT_EQ(reads.seen[0], std::make_pair(0u, 4u));
            // The second read asks for four bytes although only one of them is data; the other
            // three are padding.
            EXPECT_EQ(reads.seen[1], std::make_pair(4u, 4u));
            EXPECT_EQ(reads.threads[0], loop.id());
        }
        (*readySpace)->Release(readySpace);
        (*dataSpace)->Release(dataSpace);
    }
}

}  // namespace
