/*
 * Runs isochronous receive programs on a simulated bus and checks that packets land in the right
 * slots, that procedures run at block ends and that channels start, stop and fail as expected. The
 * fixture builds a looping program over page-backed memory, wraps it in a local port as listener,
 * adds a remote port as talker and joins the two in a channel. A channel is allocated, started,
 * stopped and released in that order, and program memory goes last, after the port that uses it.
 * Procedures and finalize callbacks run on the loop thread, so results are shared through
 * mutex-guarded records.
 */
#include "Rig.h"
#include "platform/iokit/MachVM.h"
#include "platform/simbus/tests/ScriptedHost.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

using namespace iotest;

namespace {

constexpr UInt32 kPacket = 64;
// A slot holds a 4-byte header, the payload and a 4-byte trailer: 72 bytes for a 64-byte packet.
constexpr size_t kSlot = kPacket + 8;

// Packs the length into the top 16 bits, tag 1 at bit 14, the channel from bit 8 and transaction
// code 0xA from bit 4. For 64 bytes on channel 5 this gives 0x004045A0.
uint32_t isoHeader(size_t len, int channel) {
    return (uint32_t(len) << 16) | (1u << 14) | (uint32_t(channel) << 8) | (0xAu << 4);
}
// Skips the 4-byte header and reads the number that send() puts at the start of the payload, low
// byte first.
uint32_t seqOf(const uint8_t* slot) {
    return simbus::wire::getLe32(slot + 4);
}

// A receive program as the bus library builds it: a label, then per block `per` receive
// commands, an update-list command and a call-procedure command, then a jump to the label.
struct Program {
    IOFireWireLibDCLCommandPoolRef pool = nullptr;
    vm_address_t buffer = 0;
    // Kept because the region must be given back with the size it was allocated with.
    size_t bytes = 0;
    int blocks = 0, per = 0;
    size_t slotBytes = kSlot;
    DCLCommand* label = nullptr;
    std::vector<DCLCommand*> receives;
    // One entry per block in program order, so a command's index here is its block number.
    std::vector<DCLCommand*> procs;
    DCLCommand* jump = nullptr;
    // Slots lie one after another across the blocks: slot k of block b has the index b * per + k.
    uint8_t* slot(int k) const { return reinterpret_cast<uint8_t*>(buffer) + size_t(k) * slotBytes; }
};

// What the procedures, handlers and finalize callback saw.
struct IsochCallbacks {
    // Guards the record while a channel runs. calls() and finals() take it themselves, so they
    // must not be called with it held.
    std::mutex m;
    std::vector<int> blocks;                 // block of each procedure call
    std::vector<std::vector<uint32_t>> seqs; // sequence numbers in that block's slots then
    std::vector<std::thread::id> threads;
    int finalized = 0;
    std::thread::id finalizeThread;
    void* finalizeRefcon = nullptr;
    // Starts at 99, outside the channel range 0 to 63, so a test can tell that the talker was
    // never asked.
    UInt32 allocated = 99;
    IOFWSpeed speed = 99;
    int starts = 0, stops = 0, releases = 0;
    // Channel n is bit 63 - n, so channel 5 is bit 58.
    UInt64 mask = 0;
    IOReturn supported = kIOReturnSuccess;
    IOReturn startResult = kIOReturnSuccess;
    // Set by build(); onBlock needs it to find its block and slots.
    const Program* program = nullptr;
    IOFireWireLibIsochChannelRef stopAt = nullptr; // stopped from the procedure of call `stopCall`
    size_t stopCall = 0;
    size_t calls() {
        std::lock_guard l(m);
        return blocks.size();
    }
    int finals() {
        std::lock_guard l(m);
        return finalized;
    }
};
// The port handlers and the finalize callback do not receive the record, so they find it here. The
// fixture sets it before a channel can run and clears it once the loop thread has ended.
IsochCallbacks* gSeen = nullptr;

// Runs when a block's last packet has landed. It works out the block from the command's place in
// the program and takes a snapshot of the sequence numbers, because a later lap of the ring
// overwrites the slots.
void onBlock(DCLCommand* dcl) {
    auto* cp = reinterpret_cast<DCLCallProc*>(dcl);
    auto* s = reinterpret_cast<IsochCallbacks*>(cp->procData);
    const Program& p = *s->program;
    const int block = int(std::find(p.procs.begin(), p.procs.end(), dcl) - p.procs.begin());
    std::vector<uint32_t> seqs;
    for (int k = 0; k < p.per; ++k)
        seqs.push_back(seqOf(p.slot(block * p.per + k)));
    IOFireWireLibIsochChannelRef stop = nullptr;
    {
        std::lock_guard l(s->m);
        s->blocks.push_back(block);
        s->seqs.push_back(seqs);
        s->threads.push_back(std::this_thread::get_id());
        // The size is compared after this call was added, so the stop happens in exactly one call,
        // number stopCall.
        if (s->stopAt && s->blocks.size() == s->stopCall)
            stop = s->stopAt;
    }
    // Must run unlocked: stopping calls the talker's onStop, which locks the same non-recursive
    // mutex when this is the fixture's record.
    if (stop)
        (*stop)->Stop(stop);
}
IOReturn onFinalize(void* refcon) {
    std::lock_guard l(gSeen->m);
    ++gSeen->finalized;
    gSeen->finalizeThread = std::this_thread::get_id();
    gSeen->finalizeRefcon = refcon;
    return kIOReturnSuccess;
}
// Answers with what the test has set. Speed and mask are filled in even when the result is an
// error, so a test can check that the error wins.
IOReturn onGetSupported(IOFireWireLibIsochPortRef, IOFWSpeed* speed, UInt64* mask) {
    std::lock_guard l(gSeen->m);
    *speed = kFWSpeed400MBit;
    *mask = gSeen->mask;
    return gSeen->supported;
}
IOReturn onAllocate(IOFireWireLibIsochPortRef, IOFWSpeed speed, UInt32 channel) {
    std::lock_guard l(gSeen->m);
    gSeen->allocated = channel;
    gSeen->speed = speed;
    return kIOReturnSuccess;
}
// Counts the call even when it returns a failure, so `starts` tells whether the talker was reached
// at all.
IOReturn onStart(IOFireWireLibIsochPortRef) {
    std::lock_guard l(gSeen->m);
    ++gSeen->starts;
    return gSeen->startResult;
}
IOReturn onStop(IOFireWireLibIsochPortRef) {
    std::lock_guard l(gSeen->m);
    ++gSeen->stops;
    return kIOReturnSuccess;
}
IOReturn onRelease(IOFireWireLibIsochPortRef) {
    std::lock_guard l(gSeen->m);
    ++gSeen->releases;
    return kIOReturnSuccess;
}

// Polls about once a millisecond, up to 5000 times, and returns the final state of the predicate.
// The predicate has to do its own locking.
template <class P> bool waitUntil(P pred) {
    for (int i = 0; i < 5000 && !pred(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pred();
}

struct Isoch : IOKitTest {
    std::shared_ptr<simbus::SimBus> bus = std::make_shared<simbus::SimBus>();
    int card = bus->addLocalNode(kHostGuid);
    simbus::CameraModel model = simbus::testModel(32, 16);
    simbus::Camera1394Front& cam = bus->addCamera(model, guidOf(model, 5), simbus::Personality::Application, card);
    // Held by pointer so that teardown can end the thread before the leak checks run.
    std::unique_ptr<LoopThread> lt;
    IOFireWireLibDeviceRef local = nullptr;
    IsochCallbacks seen;

    void SetUp() override {
        IOKitTest::SetUp();
        simbus::SimBus::install(bus);
        gSeen = &seen;
        // The talker offers channel 5 only, unless a test changes the mask.
        seen.mask = uint64_t{1} << (63 - 5);
        lt = std::make_unique<LoopThread>();
        local = deviceOf("IOFireWireLocalNode", 0);
        ASSERT_NE(local, nullptr);
        ASSERT_EQ((*local)->Open(local), kIOReturnSuccess);
        ASSERT_EQ((*local)->AddIsochCallbackDispatcherToRunLoop(local, lt->loop()), kIOReturnSuccess);
    }
    // `local` is null if setup failed early. The dispatcher comes off and the loop thread is
    // joined before gSeen is cleared, so no callback can meet a null record. Faults and the port
    // version are settings of the library, not of a test, and are put back so that they do not
    // leak into the next one.
    void TearDown() override {
        if (local) {
            (*local)->RemoveIsochCallbackDispatcherFromRunLoop(local);
            (*local)->Close(local);
            (*local)->Release(local);
        }
        lt.reset();
        IOKitStandInClearIsochFaults();
        IOKitStandInSetLocalIsochPortVersion(1, 0);
        gSeen = nullptr;
        IOKitTest::TearDown();
    }

    // Allocates the buffer and the command pool, then chains the commands one after another. It
    // returns false at the first failure and leaves what it made in `p`. `to` receives the
    // procedure calls and defaults to the fixture's record. That record keeps a pointer to `p`, so
    // `p` must stay in place while the channel runs.
    bool build(Program& p, int blocks, int per, size_t slotBytes = kSlot, IsochCallbacks* to = nullptr) {
        if (!to)
            to = &seen;
        p.blocks = blocks;
        p.per = per;
        p.slotBytes = slotBytes;
        p.bytes = size_t(blocks) * size_t(per) * slotBytes;
        if (vm_allocate(mach_task_self(), &p.buffer, p.bytes, VM_FLAGS_ANYWHERE) != KERN_SUCCESS)
            return false;
        // Allows 32 bytes per receive, 64 per block for the update and the procedure call, and 40
        // for the label and the jump. Four blocks of five need (160 + 64) * 4 + 40 = 936 bytes.
        const auto poolBytes = IOByteCount((per * 32 + 64) * blocks + 40);
        p.pool =
            (*local)->CreateDCLCommandPool(local, poolBytes, CFUUIDGetUUIDBytes(kIOFireWireDCLCommandPoolInterfaceID));
        if (!p.pool)
            return false;
        auto& pool = *p.pool;
        p.label = pool->AllocateLabelDCL(p.pool, nullptr);
        DCLCommand* prev = p.label;
        for (int b = 0; b < blocks; ++b) {
            const size_t first = p.receives.size();
            for (int k = 0; k < per; ++k) {
                prev = pool->AllocateReceivePacketStartDCL(p.pool, prev, p.slot(b * per + k), slotBytes);
                if (!prev)
                    return false;
                p.receives.push_back(prev);
            }
            // Lists this block's receives ahead of the procedure call, so the update covers
            // exactly the slots onBlock is about to read.
            prev = pool->AllocateUpdateDCLListDCL(p.pool, prev, &p.receives[first], UInt32(per));
            if (!prev)
                return false;
            prev = pool->AllocateCallProcDCL(p.pool, prev, onBlock, DCLCallProcDataType(to));
            if (!prev)
                return false;
            p.procs.push_back(prev);
        }
        // Closes the ring: after the last block the program goes on at the label and reuses slot
        // 0.
        p.jump = pool->AllocateJumpDCL(p.pool, prev, reinterpret_cast<DCLLabel*>(p.label));
        to->program = &p;
        return p.jump != nullptr;
    }
    // Copes with a program that was only partly built. Call it after the local port is released,
    // since the port works on this pool and buffer.
    void release(Program& p) {
        if (p.pool)
            (*p.pool)->Release(p.pool);
        if (p.buffer) {
            EXPECT_EQ(vm_deallocate(mach_task_self(), p.buffer, p.bytes), KERN_SUCCESS);
        }
    }
    // Makes a listening port whose single range spans the whole buffer, so each receive of a
    // program from build() lies inside it.
    IOFireWireLibLocalIsochPortRef localPort(Program& p) {
        IOVirtualRange r{p.buffer, p.bytes};
        return (*local)->CreateLocalIsochPort(local, false, p.label, 0, 0, 0, nullptr, 0, &r, 1,
                                              CFUUIDGetUUIDBytes(kIOFireWireLocalIsochPortInterfaceID));
    }
    // Makes the talking end. Its handlers record into gSeen, whichever program the channel feeds.
    IOFireWireLibRemoteIsochPortRef remotePort() {
        auto r =
            (*local)->CreateRemoteIsochPort(local, true, CFUUIDGetUUIDBytes(kIOFireWireRemoteIsochPortInterfaceID));
        if (!r)
            return nullptr;
        (*r)->SetGetSupportedHandler(r, onGetSupported);
        (*r)->SetAllocatePortHandler(r, onAllocate);
        (*r)->SetReleasePortHandler(r, onRelease);
        (*r)->SetStartHandler(r, onStart);
        (*r)->SetStopHandler(r, onStop);
        return r;
    }
    // Either port may be null and is then left out, which lets a test make a channel without a
    // listener.
    IOFireWireLibIsochChannelRef channel(IOFireWireLibRemoteIsochPortRef talker,
                                         IOFireWireLibLocalIsochPortRef listener) {
        auto c = (*local)->CreateIsochChannel(local, false, kPacket, kFWSpeed400MBit,
                                              CFUUIDGetUUIDBytes(kIOFireWireIsochChannelInterfaceID));
        if (!c)
            return nullptr;
        if (listener) {
            EXPECT_EQ((*c)->AddListener(c, reinterpret_cast<IOFireWireLibIsochPortRef>(listener)), kIOReturnSuccess);
        }
        if (talker) {
            EXPECT_EQ((*c)->SetTalker(c, reinterpret_cast<IOFireWireLibIsochPortRef>(talker)), kIOReturnSuccess);
        }
        return c;
    }
    // Fills the payload with the low byte of the sequence number and then writes the full number
    // over the first four bytes. The last byte of packet 7 is therefore 7, which shows that the
    // whole payload arrived.
    void send(uint32_t seq, int ch = 5) {
        uint8_t payload[kPacket];
        std::memset(payload, int(seq & 0xFF), sizeof payload);
        simbus::wire::putLe32(payload, seq);
        bus->sendIso(cam.node(), ch, isoHeader(kPacket, ch), payload, kPacket, 0x12345678u);
    }
};

// Follows packets through one and a bit laps of a 20-slot ring, then stops and restarts the
// channel.
TEST_F(Isoch, PacketsLandInTheirSlotsAndEveryBlockCallsItsProcedureOnTheLoop) {
    Program p;
    ASSERT_TRUE(build(p, 4, 5));
    // Slots start marked; only packets of a started channel land.
    for (int k = 0; k < 20; ++k)
        simbus::wire::putLe32(p.slot(k) + 4, 0xFF00FF00u);
    auto lp = localPort(p);
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ((*lp)->version, 1u);
    int node = 7;
    (*lp)->SetRefCon(reinterpret_cast<IOFireWireLibIsochPortRef>(lp), &node);
    ASSERT_EQ((*lp)->SetFinalizeCallback(lp, onFinalize), kIOReturnSuccess);
    auto rp = remotePort();
    ASSERT_NE(rp, nullptr);
    auto ch = channel(rp, lp);
    ASSERT_NE(ch, nullptr);
    // A channel must be allocated before it can start.
    EXPECT_EQ((*ch)->Start(ch), kIOReturnNotReady);
    ASSERT_EQ((*ch)->AllocateChannel(ch), kIOReturnSuccess);
    EXPECT_EQ(seen.allocated, 5u);
    EXPECT_EQ(seen.speed, kFWSpeed400MBit);
    send(999); // not started yet
    EXPECT_TRUE((*ch)->TurnOnNotification(ch));
    ASSERT_EQ((*ch)->Start(ch), kIOReturnSuccess);
    EXPECT_EQ(seen.starts, 1);

    // Packets 0 to 9 complete blocks 0 and 1; 10 and 11 begin block 2, so exactly two procedures
    // are due.
    for (uint32_t s = 0; s < 12; ++s)
        send(s);
    // If this packet landed, it would take slot 12 and shift all that follow.
    send(777, 6); // another channel
    ASSERT_TRUE(waitUntil([&] { return seen.calls() == 2; }));
    // Brings the total to 23: blocks 2 and 3 are completed, and packets 20 to 22 start a second
    // lap that does not reach the end of block 0.
    for (uint32_t s = 12; s < 23; ++s)
        send(s); // wraps round to the label
    ASSERT_TRUE(waitUntil([&] { return seen.calls() == 4; }));
    {
        std::lock_guard l(seen.m);
        EXPECT_EQ(seen.blocks, (std::vector<int>{0, 1, 2, 3}));
        for (int b = 0; b < 4; ++b) {
            EXPECT_EQ(seen.threads[size_t(b)], lt->id());
            std::vector<uint32_t> want;
            for (int k = 0; k < 5; ++k)
                want.push_back(uint32_t(b * 5 + k));
            EXPECT_EQ(seen.seqs[size_t(b)], want) << "block " << b;
        }
    }
    // Header as the bus sends it, payload, trailer.
    const uint8_t* s7 = p.slot(7);
    // The header is stored big-endian as 00 40 45 A0, so byte 1 is the length 64, the low six bits
    // of 0x45 are channel 5 and the top half of 0xA0 is the transaction code.
    EXPECT_EQ(simbus::wire::getBe32(s7), isoHeader(kPacket, 5));
    EXPECT_EQ(s7[0], 0);
    EXPECT_EQ(s7[1], kPacket);
    EXPECT_EQ(s7[2] & 0x3F, 5);
    EXPECT_EQ(s7[3] >> 4, 0xA);
    EXPECT_EQ(s7[4 + kPacket - 1], 7);
    EXPECT_EQ(simbus::wire::getBe32(s7 + 4 + kPacket), 0x12345678u);

    // Stop: talker handler, then the finalize callback with the port's reference constant on the loop.
    ASSERT_EQ((*ch)->Stop(ch), kIOReturnSuccess);
    EXPECT_EQ(seen.stops, 1);
    ASSERT_TRUE(waitUntil([&] { return seen.finals() == 1; }));
    // finals() took the mutex after the callback had written, so these fields can be read here
    // without it.
    EXPECT_EQ(seen.finalizeThread, lt->id());
    EXPECT_EQ(seen.finalizeRefcon, &node);
    EXPECT_EQ(seqOf(p.slot(0)), 20u);
    EXPECT_EQ(seqOf(p.slot(2)), 22u); // packets 20..22 went into slots 0..2
    EXPECT_EQ(seqOf(p.slot(3)), 3u);
    // Sent while stopped, so it must not take a slot; the restarted block begins with 100.
    send(555);
    // Started again, the program starts over at its label.
    ASSERT_EQ((*ch)->Start(ch), kIOReturnSuccess);
    for (uint32_t s = 100; s < 105; ++s)
        send(s);
    ASSERT_TRUE(waitUntil([&] { return seen.calls() == 5; }));
    {
        std::lock_guard l(seen.m);
        EXPECT_EQ(seen.blocks.back(), 0);
        EXPECT_EQ(seen.seqs.back(), (std::vector<uint32_t>{100, 101, 102, 103, 104}));
    }
    ASSERT_EQ((*ch)->Stop(ch), kIOReturnSuccess);
    ASSERT_TRUE(waitUntil([&] { return seen.finals() == 2; }));
    (*ch)->TurnOffNotification(ch);
    ASSERT_EQ((*ch)->ReleaseChannel(ch), kIOReturnSuccess);
    EXPECT_EQ(seen.releases, 1);
    // Packets sent outside a running channel or on another channel number do not count as lost.
    EXPECT_EQ(IOKitStandInLostIsochPackets(), 0);
    (*ch)->Release(ch);
    (*lp)->Release(lp);
    (*rp)->Release(rp);
    release(p);
}

// Goes through the ways allocating, starting, stopping and releasing can fail, and checks which
// handlers were reached each time.
TEST_F(Isoch, ChannelsFollowTheTalkersMaskAndCanBeMadeToFail) {
    Program p;
    ASSERT_TRUE(build(p, 1, 4));
    auto lp = localPort(p);
    auto rp = remotePort();
    ASSERT_TRUE(lp && rp);
    auto a = channel(rp, lp);
    ASSERT_NE(a, nullptr);

    // The count of 1 makes just the next allocation fail. An empty mask gives the same error code,
    // so the untouched 99 is what shows that this failure came before the talker was asked.
    IOKitStandInFailIsoch(kIOKitStandInFailAllocateChannel, 1);
    EXPECT_EQ((*a)->AllocateChannel(a), kIOReturnNoResources);
    EXPECT_EQ(seen.allocated, 99u); // the ports were not asked
    seen.mask = 0;
    EXPECT_EQ((*a)->AllocateChannel(a), kIOReturnNoResources);
    seen.supported = kIOReturnNotResponding;
    // With all channels on offer only the talker's own error can be the cause, and it is passed on
    // as it is.
    seen.mask = ~UInt64{0};
    EXPECT_EQ((*a)->AllocateChannel(a), kIOReturnNotResponding);
    seen.supported = kIOReturnSuccess;
    // Channel 5 taken by one channel object is not handed to another of the same card.
    seen.mask = uint64_t{1} << (63 - 5);
    ASSERT_EQ((*a)->AllocateChannel(a), kIOReturnSuccess);
    // A channel object holds one channel at a time, so asking again while it has one is refused.
    EXPECT_EQ((*a)->AllocateChannel(a), kIOReturnBusy);
    auto b = channel(rp, nullptr);
    ASSERT_NE(b, nullptr);
    // The talker still offers only channel 5, which `a` holds.
    EXPECT_EQ((*b)->AllocateChannel(b), kIOReturnNoResources);
    // Adds channel 9 to the offer; 5 is still taken, so `b` gets 9.
    seen.mask |= uint64_t{1} << (63 - 9);
    ASSERT_EQ((*b)->AllocateChannel(b), kIOReturnSuccess);
    EXPECT_EQ(seen.allocated, 9u);
    (*b)->Release(b); // releases its channel

    IOKitStandInFailIsoch(kIOKitStandInFailStartChannel, 1);
    EXPECT_EQ((*a)->Start(a), kIOReturnError);
    // The injected failure strikes before the talker's start handler is called.
    EXPECT_EQ(seen.starts, 0);
    // A talker that cannot start: the started listener is taken back without a finalize.
    ASSERT_EQ((*lp)->SetFinalizeCallback(lp, onFinalize), kIOReturnSuccess);
    seen.startResult = kIOReturnNotResponding;
    EXPECT_EQ((*a)->Start(a), kIOReturnNotResponding);
    seen.startResult = kIOReturnSuccess;
    // A stop without a start still finalizes the local port; a failing stop says so but stops.
    IOKitStandInFailIsoch(kIOKitStandInFailStopChannel, 1);
    EXPECT_EQ((*a)->Stop(a), kIOReturnError);
    ASSERT_TRUE(waitUntil([&] { return seen.finals() == 1; }));
    IOKitStandInFailIsoch(kIOKitStandInFailReleaseChannel, 1);
    EXPECT_EQ((*a)->ReleaseChannel(a), kIOReturnError);
    EXPECT_EQ((*a)->ReleaseChannel(a), kIOReturnSuccess); // released all the same
    // The one finalize belongs to the stop; neither the failed start nor the two releases added
    // another.
    EXPECT_EQ(seen.finals(), 1);

    // Objects that cannot be made; listeners and talkers that cannot be added; stray ports.
    const IOKitStandInIsochFault makes[] = {kIOKitStandInFailRemotePort, kIOKitStandInFailLocalPort,
                                            kIOKitStandInFailCommandPool, kIOKitStandInFailChannel};
    // Each kind of fault is armed once and used up by the matching call below.
    for (auto f : makes)
        IOKitStandInFailIsoch(f, 1);
    EXPECT_EQ(remotePort(), nullptr);
    EXPECT_EQ(localPort(p), nullptr);
    EXPECT_EQ((*local)->CreateDCLCommandPool(local, 64, CFUUIDGetUUIDBytes(kIOFireWireDCLCommandPoolInterfaceID)),
              nullptr);
    EXPECT_EQ(channel(nullptr, nullptr), nullptr);
    IOKitStandInFailIsoch(kIOKitStandInFailAddListener, 1);
    IOKitStandInFailIsoch(kIOKitStandInFailSetTalker, 1);
    IOKitStandInFailIsoch(kIOKitStandInFailFinalizeCallback, 1);
    EXPECT_EQ((*a)->AddListener(a, reinterpret_cast<IOFireWireLibIsochPortRef>(lp)), kIOReturnError);
    EXPECT_EQ((*a)->SetTalker(a, reinterpret_cast<IOFireWireLibIsochPortRef>(rp)), kIOReturnError);
    EXPECT_EQ((*lp)->SetFinalizeCallback(lp, onFinalize), kIOReturnError);
    // An address that is no port object must be recognised and refused, not used as one.
    int notAPort = 0;
    EXPECT_EQ((*a)->AddListener(a, reinterpret_cast<IOFireWireLibIsochPortRef>(&notAPort)), kIOReturnBadArgument);
    // Wrong interface identifiers.
    EXPECT_EQ((*local)->CreateIsochChannel(local, false, kPacket, kFWSpeed400MBit,
                                           CFUUIDGetUUIDBytes(kIOFireWireLocalIsochPortInterfaceID)),
              nullptr);

    (*a)->Release(a);
    (*lp)->Release(lp);
    (*rp)->Release(rp);
    release(p);
}

// Checks the pool's size arithmetic, the refusal of faulty programs and a port version without
// finalize.
TEST_F(Isoch, LocalPortsCheckTheirProgramAndOldVersionsHaveNoFinalize) {
    // The pool of the bus library's size holds its 80 x 50 program exactly.
    Program full;
    ASSERT_TRUE(build(full, 80, 50));
    // Comes to (1600 + 64) * 80 + 40 = 133160 bytes, all of it used, so not even one more label
    // fits.
    EXPECT_EQ((*full.pool)->GetSize(full.pool), IOByteCount((50 * 32 + 64) * 80 + 40));
    EXPECT_EQ((*full.pool)->GetBytesRemaining(full.pool), 0u);
    EXPECT_EQ((*full.pool)->AllocateLabelDCL(full.pool, nullptr), nullptr);
    auto lp = localPort(full);
    ASSERT_NE(lp, nullptr);
    (*lp)->Release(lp);

    // A receive buffer outside the buffer ranges, an unknown command, a jump to no label.
    IOVirtualRange small{full.buffer, full.slotBytes * 10};
    EXPECT_EQ((*local)->CreateLocalIsochPort(local, false, full.label, 0, 0, 0, nullptr, 0, &small, 1,
                                             CFUUIDGetUUIDBytes(kIOFireWireLocalIsochPortInterfaceID)),
              nullptr);
    // The program is altered in place, so each change is undone before the next check; otherwise a
    // refusal could come from the earlier fault.
    const UInt32 op = full.receives[3]->opcode;
    full.receives[3]->opcode = kDCLSendPacketStartOp;
    EXPECT_EQ(localPort(full), nullptr);
    full.receives[3]->opcode = op;
    auto* jump = reinterpret_cast<DCLJump*>(full.jump);
    // Points the jump at a receive command, which is in the program but is not a label.
    jump->pJumpDCLLabel = reinterpret_cast<DCLLabel*>(full.receives[0]);
    EXPECT_EQ(localPort(full), nullptr);
    jump->pJumpDCLLabel = reinterpret_cast<DCLLabel*>(full.label);
    IOVirtualRange r{full.buffer, full.bytes};
    // The same sound program is refused when the port is asked to talk, since it only holds
    // receive commands.
    EXPECT_EQ((*local)->CreateLocalIsochPort(local, true, full.label, 0, 0, 0, nullptr, 0, &r, 1,
                                             CFUUIDGetUUIDBytes(kIOFireWireLocalIsochPortInterfaceID)),
              nullptr);

    // Version 0.3: no finalize callback, and a stop queues none.
    IOKitStandInSetLocalIsochPortVersion(0, 3);
    lp = localPort(full);
    ASSERT_NE(lp, nullptr);
    EXPECT_EQ((*lp)->version, 0u);
    EXPECT_EQ((*lp)->revision, 3u);
    EXPECT_EQ((*lp)->SetFinalizeCallback(lp, onFinalize), kIOReturnUnsupported);
    auto rp = remotePort();
    auto ch = channel(rp, lp);
    ASSERT_EQ((*ch)->AllocateChannel(ch), kIOReturnSuccess);
    ASSERT_EQ((*ch)->Start(ch), kIOReturnSuccess);
    ASSERT_EQ((*ch)->Stop(ch), kIOReturnSuccess);
    (*ch)->Release(ch);
    (*rp)->Release(rp);
    (*lp)->Release(lp);
    // Gives the loop time to run a finalize that should not exist; without the pause the zero
    // could simply be too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(seen.finals(), 0);
    release(full);
}

// Checks rounding, zero filling, alignment and the strict matching of address and size when a
// region is given back.
TEST_F(Isoch, PageRegionsAreWholeZeroedPagesGivenBackWhole) {
    vm_size_t page = 0;
    ASSERT_EQ(host_page_size(mach_host_self(), &page), KERN_SUCCESS);
    EXPECT_EQ(page, vm_size_t(sysconf(_SC_PAGESIZE)));
    // The fixture already holds objects, so the region is counted relative to this value.
    const long live = IOKitStandInLiveObjectCount();
    vm_address_t a = 0;
    // One byte over a page is rounded up to two pages, which is why two pages are checked and
    // given back below.
    ASSERT_EQ(vm_allocate(mach_task_self(), &a, page + 1, VM_FLAGS_ANYWHERE), KERN_SUCCESS);
    EXPECT_EQ(a % page, 0u);
    EXPECT_EQ(IOKitStandInLiveObjectCount(), live + 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(a);
    EXPECT_EQ(std::count(bytes, bytes + 2 * page, 0), long(2 * page));
    EXPECT_EQ(vm_deallocate(mach_task_self(), a, page), KERN_INVALID_ADDRESS); // not the region's size
    // An address inside the region is refused too; only its start is accepted.
    EXPECT_EQ(vm_deallocate(mach_task_self(), a + page, page), KERN_INVALID_ADDRESS);
    EXPECT_EQ(vm_deallocate(mach_task_self(), a, 2 * page), KERN_SUCCESS);
    // The region is already gone, so giving it back a second time is an error and leaves the live
    // count alone.
    EXPECT_EQ(vm_deallocate(mach_task_self(), a, 2 * page), KERN_INVALID_ADDRESS);
    EXPECT_EQ(IOKitStandInLiveObjectCount(), live);
    EXPECT_EQ(vm_allocate(mach_task_self(), &a, 0, VM_FLAGS_ANYWHERE), KERN_INVALID_ARGUMENT);
    EXPECT_EQ(vm_allocate(mach_task_self(), &a, page, VM_FLAGS_FIXED), KERN_INVALID_ARGUMENT);
    IOKitStandInFailIsoch(kIOKitStandInFailVMAllocate, 1);
    EXPECT_EQ(vm_allocate(mach_task_self(), &a, page, VM_FLAGS_ANYWHERE), KERN_NO_SPACE);
    EXPECT_EQ(vm_deallocate(mach_task_self(), 0, 0), KERN_SUCCESS);
}

// Sends 5200 packets without pause through a 4000-slot ring and lets a procedure stop the channel
// while they are still coming.
TEST_F(Isoch, ABurstFasterThanTheLoopLosesNothingAndAProcedureMayStopTheChannel) {
    Program p;
    ASSERT_TRUE(build(p, 80, 50));
    auto lp = localPort(p);
    auto rp = remotePort();
    ASSERT_TRUE(lp && rp);
    ASSERT_EQ((*lp)->SetFinalizeCallback(lp, onFinalize), kIOReturnSuccess);
    auto ch = channel(rp, lp);
    ASSERT_EQ((*ch)->AllocateChannel(ch), kIOReturnSuccess);
    ASSERT_EQ((*ch)->Start(ch), kIOReturnSuccess);
    // Compared again at the end, so losses counted before this test do not matter.
    const long lost = IOKitStandInLostIsochPackets();
    // 100 blocks: more than the ring and far more than the port's queue, sent by a camera-like thread.
    constexpr uint32_t kPackets = 5000;
    {
        // The channel is already running, so the record may only be changed under its mutex.
        std::lock_guard l(seen.m);
        seen.stopAt = ch;
        seen.stopCall = kPackets / 50;
    }
    std::thread sender([&] {
        // The 200 packets beyond block 100 keep the bus busy around the moment the procedure stops
        // the channel.
        for (uint32_t s = 0; s < kPackets + 200; ++s)
            send(s);
    });
    sender.join();
    // The test never stops the channel itself, so this finalize can only come from the stop made
    // inside the procedure.
    ASSERT_TRUE(waitUntil([&] { return seen.finals() == 1; }));
    {
        std::lock_guard l(seen.m);
        // What was queued when the procedure stopped the channel still lands, block by block.
        ASSERT_GE(seen.blocks.size(), size_t(kPackets / 50));
        // With 512 packets queued the limit is 100 + 10 + 1 = 111 blocks.
        EXPECT_LE(seen.blocks.size(), size_t(kPackets / 50 + 512 / 50 + 1)); // at most a full queue more
        for (size_t c = 0; c < seen.blocks.size(); ++c) {
            // The ring has 80 blocks, so call 80 is block 0 again, now holding packets 4000 to
            // 4049.
            EXPECT_EQ(seen.blocks[c], int(c % 80));
            EXPECT_EQ(seen.seqs[c].front(), uint32_t(c * 50));
            EXPECT_EQ(seen.seqs[c].back(), uint32_t(c * 50 + 49));
        }
    }
    EXPECT_EQ(IOKitStandInLostIsochPackets(), lost);
    ASSERT_EQ((*ch)->ReleaseChannel(ch), kIOReturnSuccess);
    (*ch)->Release(ch);
    (*lp)->Release(lp);
    (*rp)->Release(rp);
    release(p);
}

// Two programs on one card receive at the same time, and neither may see the other's packets.
TEST_F(Isoch, TwoPortsOnTwoChannelsOfOneCardEachGetTheirOwnPackets) {
    // Collects the procedure calls of `q` only; the port handlers of both channels still write to
    // `seen`.
    IsochCallbacks other;
    Program p, q;
    ASSERT_TRUE(build(p, 2, 5));
    ASSERT_TRUE(build(q, 2, 5, kSlot, &other));
    // Both talkers offer channels 5 and 9, so the order of allocation decides: the first channel
    // gets 5 and the second is left with 9.
    seen.mask = (uint64_t{1} << (63 - 5)) | (uint64_t{1} << (63 - 9));
    auto lp = localPort(p), lq = localPort(q);
    auto rp = remotePort(), rq = remotePort();
    ASSERT_TRUE(lp && lq && rp && rq);
    auto a = channel(rp, lp), b = channel(rq, lq);
    ASSERT_EQ((*a)->AllocateChannel(a), kIOReturnSuccess);
    ASSERT_EQ((*b)->AllocateChannel(b), kIOReturnSuccess);
    EXPECT_EQ(seen.allocated, 9u); // 5 is held by the first
    ASSERT_EQ((*a)->Start(a), kIOReturnSuccess);
    ASSERT_EQ((*b)->Start(b), kIOReturnSuccess);
    // Sends from a second thread so that the packets of both channels can mix on the bus.
    std::thread second([&] {
        for (uint32_t s = 1000; s < 1010; ++s)
            send(s, 9);
    });
    for (uint32_t s = 0; s < 10; ++s)
        send(s, 5);
    second.join();
    ASSERT_TRUE(waitUntil([&] { return seen.calls() == 2 && other.calls() == 2; }));
    {
        std::lock_guard l(seen.m), m(other.m);
        EXPECT_EQ(seen.seqs[1], (std::vector<uint32_t>{5, 6, 7, 8, 9}));
        EXPECT_EQ(other.seqs[1], (std::vector<uint32_t>{1005, 1006, 1007, 1008, 1009}));
    }
    for (auto c : {a, b}) {
        ASSERT_EQ((*c)->Stop(c), kIOReturnSuccess);
        ASSERT_EQ((*c)->ReleaseChannel(c), kIOReturnSuccess);
        (*c)->Release(c);
    }
    for (auto l : {lp, lq})
        (*l)->Release(l);
    for (auto r : {rp, rq})
        (*r)->Release(r);
    release(p);
    release(q);
}

// What the slots held when a camera write that followed the packets was handed to its handler.
struct WriteSeen {
    // Filled on the loop thread and polled by the test, so each access takes the mutex.
    std::mutex m;
    const Program* program = nullptr;
    std::vector<uint32_t> seqs;
    bool called = false;
};
// Copies the sequence numbers of all slots at the moment the write is delivered, which is the
// state the test is about. `called` is set under the same lock, so whoever sees it also sees the
// full list.
void onWriteAfterPackets(IOFireWireLibPseudoAddressSpaceRef space, FWClientCommandID cmd, UInt32, void*, UInt16,
                         UInt32, UInt32, void* refcon) {
    auto* w = static_cast<WriteSeen*>(refcon);
    {
        std::lock_guard l(w->m);
        for (int k = 0; k < w->program->blocks * w->program->per; ++k)
            w->seqs.push_back(seqOf(w->program->slot(k)));
        w->called = true;
    }
    (*space)->ClientCommandIsComplete(space, cmd, kIOReturnSuccess);
}

// Checks order between two kinds of traffic: packets sent before a camera write must be in their
// slots when the write's handler runs.
TEST_F(Isoch, ACameraWriteSentAfterPacketsFindsThemInTheirSlots) {
    Program p;
    ASSERT_TRUE(build(p, 2, 50));
    for (int k = 0; k < 100; ++k)
        simbus::wire::putLe32(p.slot(k) + 4, 0xFF00FF00u);
    // The fixture only set up the isochronous dispatcher. Writes need this one too, and it goes on
    // the same loop.
    ASSERT_EQ((*local)->AddCallbackDispatcherToRunLoop(local, lt->loop()), kIOReturnSuccess);
    WriteSeen w;
    w.program = &p;
    auto space = (*local)->CreatePseudoAddressSpace(local, 64, &w, 4096, nullptr, kFWAddressSpaceNoFlags,
                                                    CFUUIDGetUUIDBytes(kIOFireWirePseudoAddressSpaceInterfaceID));
    ASSERT_NE(space, nullptr);
    (*space)->SetWriteHandler(space, onWriteAfterPackets);
    (*space)->TurnOnNotification(space);
    FWAddress a{};
    (*space)->GetFWAddress(space, &a);
    auto lp = localPort(p);
    auto rp = remotePort();
    auto ch = channel(rp, lp);
    ASSERT_TRUE(lp && rp && ch);
    ASSERT_EQ((*ch)->AllocateChannel(ch), kIOReturnSuccess);
    ASSERT_EQ((*ch)->Start(ch), kIOReturnSuccess);
    // More packets than the loop lands at one go, the last ones inside a block that no procedure ends, then a
    // write behind them.
    for (uint32_t s = 0; s < 97; ++s)
        send(s);
    // The content does not matter; only the moment of arrival is checked.
    const uint8_t status[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    bus->cameraWrite(cam.node(), kHostGuid, uint64_t{a.addressHi} << 32 | a.addressLo, status, sizeof status);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard l(w.m);
        return w.called;
    }));
    {
        std::lock_guard l(w.m);
        ASSERT_EQ(w.seqs.size(), 100u);
        // Packets 50 to 96 sit in block 1, which no procedure completes, so only the write can
        // have brought them in. Slots 97 to 99 must still hold the marker.
        for (uint32_t k = 0; k < 100; ++k)
            EXPECT_EQ(w.seqs[k], k < 97 ? k : 0xFF00FF00u) << k;
    }
    ASSERT_EQ((*ch)->Stop(ch), kIOReturnSuccess);
    (*space)->TurnOffNotification(space);
    (*space)->Release(space);
    (*local)->RemoveCallbackDispatcherFromRunLoop(local);
    (*ch)->Release(ch);
    (*lp)->Release(lp);
    (*rp)->Release(rp);
    release(p);
}

// A frame of the simulated camera, received by the program the way the bus library runs it.
struct IsochCamera : Isoch {
    // Serves as the reference: headers and payloads as heard on the bus, compared with the slots
    // at the end.
    simtest::IsoCapture cap; // what went over the bus, seen by a second listener
    std::unique_ptr<simtest::Rig> rig;
    // Swaps in the rig's bus before the base setup installs one, so the local interface is found
    // on the rig's bus. `card` and `cam` belong to the bus that was replaced; tests of this
    // fixture use the rig's camera instead.
    void SetUp() override {
        rig = std::make_unique<simtest::Rig>(simbus::testModel(320, 240));
        rig->bus->log().setLogIso(false);
        rig->cam->settings().packetSize = 1024; // 151 packets: three full blocks and a tail
        bus = rig->bus;
        Isoch::SetUp();
    }
    // The base teardown comes first, so interfaces and loop are gone before the rig and its bus.
    void TearDown() override {
        Isoch::TearDown();
        rig.reset();
    }
};

TEST_F(IsochCamera, EveryPacketOfAFrameLandsInItsSlotAsItWentOverTheBus) {
    auto& host = *rig->host;
    host.claim(rig->camId);
    simtest::Bytes open = {0, 1, 0, 0, 0};
    open.resize(48);
    const simtest::Bytes a = host.frameAsk(rig->camId, open);
    ASSERT_GE(a.size(), 12u);
    // The camera picks the channel and tells it in byte 4 of its answer; the low 24 bits at offset
    // 8 are the number of packets in a frame.
    const int chn = a[4];
    const uint32_t packets = simtest::le32(a, 8) & 0xFFFFFF;
    const size_t size = rig->cam->withCore([](simbus::CameraCore& k) { return size_t(k.packetSize()); });
    // More than 50 packets means at least one procedure runs. Fewer than 4000 means the ring does
    // not wrap, so slot k still holds packet k when compared.
    ASSERT_GT(packets, 50u);
    ASSERT_LT(packets, 4000u);
    // Offers only the camera's channel, so the allocation below cannot choose a different one.
    seen.mask = uint64_t{1} << (63 - chn);

    Program p;
    ASSERT_TRUE(build(p, 80, 50, size + 8));
    auto lp = localPort(p);
    auto rp = remotePort();
    ASSERT_TRUE(lp && rp);
    ASSERT_EQ((*lp)->SetFinalizeCallback(lp, onFinalize), kIOReturnSuccess);
    auto ch = channel(rp, lp);
    ASSERT_EQ((*ch)->AllocateChannel(ch), kIOReturnSuccess);
    EXPECT_EQ(seen.allocated, UInt32(chn));
    // Started before the frame is asked for, so that its first packet is not missed.
    ASSERT_EQ((*ch)->Start(ch), kIOReturnSuccess);
    host.listen(chn, cap);
    simtest::Bytes start = {1, 0, 1, 0}; // one cycle
    start.resize(48);
    host.frameAsk(rig->camId, start);
    ASSERT_EQ(host.frameStatus(10000).size(), 8u);
    // Only full blocks call a procedure: 151 packets give three calls and leave one packet over.
    ASSERT_TRUE(waitUntil([&] { return seen.calls() >= packets / 50; }));
    ASSERT_EQ((*ch)->Stop(ch), kIOReturnSuccess);
    // The tail has no procedure to announce it. Packets still queued at the stop land before the
    // finalize, so after this the whole frame is in place.
    ASSERT_TRUE(waitUntil([&] { return seen.finals() == 1; }));

    std::lock_guard l(cap.m);
    ASSERT_GE(cap.packets, size_t(packets));
    for (uint32_t k = 0; k < packets; ++k) {
        const uint8_t* slot = p.slot(int(k));
        ASSERT_EQ(simbus::wire::getBe32(slot), cap.headers[k]) << "packet " << k;
        // The capture stores payloads back to back without headers, so packet k starts at k *
        // size, while each slot has its payload after a 4-byte header.
        ASSERT_EQ(std::memcmp(slot + 4, cap.payload.data() + size_t(k) * size, size), 0) << "packet " << k;
    }
    // The top half of the header is the payload length, which must match the packet size the
    // camera reported.
    EXPECT_EQ(simbus::wire::getBe32(p.slot(0)) >> 16, size);
    EXPECT_EQ(IOKitStandInLostIsochPackets(), 0);
    ASSERT_EQ((*ch)->ReleaseChannel(ch), kIOReturnSuccess);
    (*ch)->Release(ch);
    (*lp)->Release(lp);
    (*rp)->Release(rp);
    release(p);
}

} // namespace
