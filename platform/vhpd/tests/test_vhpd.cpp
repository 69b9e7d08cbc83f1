#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/simbus/Camera1394Front.h"
#include "platform/simbus/CameraModel.h"
#include "platform/simbus/SimBus.h"
#include "platform/simbus/SimClock.h"
#include "platform/vhpd/VhpdStandIn.h"
#include "platform/vhpd/vhpd.h"
#include "platform/win32/Win32StandIn.h"
#include "vexilink/VexilinkProtocol.h"

namespace {

// The host's identity on the bus: the local node is created with it, and the camera's reads and
// writes name it as their destination.
constexpr uint64_t kHostGuid = 0x0E4B56FFFE00BB01ull;

// The 16 raw bytes are copied as they stand, with no swapping of the GUID's fields, so the model
// has to supply them in the GUID's memory layout.
GUID classOf(const simbus::CameraModel& m) {
    const auto raw = m.interfaceClass();
    GUID g;
    std::memcpy(&g, raw.data(), 16);
    return g;
}

// Vendor in the top 24 bits, model in the next 24, serial in the low 16. Model 0x123456 with
// serial 7 gives 0x1234560007 below the vendor; the mask keeps a wider model id from running into
// the vendor bits.
uint64_t guidOf(const simbus::CameraModel& m, uint16_t serial) {
    return (uint64_t(m.vendorOui) << 40) | (uint64_t(m.modelId & 0xFFFFFF) << 16) | serial;
}

// Base fixture: one host card, one camera and an installed bus, with leak checks at the end. A
// handle local to a test body is destroyed before TearDown runs, so the counts there also check
// what the destructors release.
struct Vhpd : ::testing::Test {
    void SetUp() override {
        // The clock outlives the test, so its scale is saved here and restored in TearDown.
        oldScale = simbus::SimClock::process().scale();
        simbus::SimClock::process().setScale(100.0);
        card = bus->addLocalNode(kHostGuid);
        cam = &bus->addCamera(model, guidOf(model, 7), simbus::Personality::Application, card);
        simbus::SimBus::install(bus);
        cls = classOf(model);
        // Taken after the bus is installed, as a baseline rather than zero, so that objects which
        // already existed do not count as leaks of the test.
        live = win32::liveObjectCount();
    }
    void TearDown() override {
        // Faults a test injected but did not use up must not hit calls of the next test.
        vhpd::clearFaults();
        EXPECT_EQ(vhpd::allocatedRangeCount(), 0);
        EXPECT_EQ(vhpd::openHandleCount(), 0);
        EXPECT_EQ(win32::liveObjectCount(), live);
        simbus::SimBus::uninstall();
        simbus::SimClock::process().setScale(oldScale);
    }
    // Opens the first device of the camera's class on h.
    void open(CVhpd& h) {
        // The list serves only to find the device. It is destroyed while h stays open, so the
        // tests also depend on a handle outliving its list.
        HDEVINFO list = CVhpd::CreateDeviceList(&cls);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(h.Open(0, list, &cls), VHPD_STATUS_SUCCESS);
        CVhpd::DestroyDeviceList(list);
    }
    // The end address is inclusive: start 0xA00000000000 with length 132 ends at 0xA00000000083,
    // stored as low 0x83 and high 0xA000. A length of 0 would put the end before the start. For a
    // data slave the end is also the notification address.
    static VHPD_ADDRESS_RANGE rangeAt(uint64_t start, DWORD length, DWORD access) {
        const uint64_t end = start + length - 1;
        return {0, DWORD(start), DWORD(start >> 32), length, access, VHPD_RANGE_CONSTANT, DWORD(end), DWORD(end >> 32)};
    }
    // The camera writes bytes into the host's address space.
    simbus::Outcome cameraWrites(uint64_t addr, std::vector<uint8_t> bytes) {
        // The destination is given by the host's GUID, and the bus finds the range from the
        // address; the outcome tells whether anything there accepted the write.
        return bus->cameraWrite(cam->node(), kHostGuid, addr, bytes.data(), bytes.size());
    }

    std::shared_ptr<simbus::SimBus> bus = std::make_shared<simbus::SimBus>();
    simbus::CameraModel model = simbus::testModel(32, 16);
    // Refers to the camera that addCamera returned; the fixture does not delete it.
    simbus::Camera1394Front* cam = nullptr;
    int card = 0;
    GUID cls{};
    double oldScale = 1.0;
    long live = 0;
};

// One handle goes through failed and successful opens in turn, which shows that a refused Open
// leaves it usable and that a second Open does not disturb the first.
TEST_F(Vhpd, DeviceListsArePerClassAndConfigInfoCarriesTheGuidBigEndian) {
    GUID other = cls;
    // Flipping one bit gives a class that no device on this bus belongs to.
    other.Data1 ^= 1;
    HDEVINFO none = CVhpd::CreateDeviceList(&other);
    CVhpd h;
    EXPECT_EQ(h.Open(0, none, &other), VHPD_STATUS_NO_DEVICE);
    CVhpd::DestroyDeviceList(none);

    HDEVINFO list = CVhpd::CreateDeviceList(&cls);
    EXPECT_EQ(h.Open(1, list, &cls), VHPD_STATUS_NO_DEVICE); // only index 0 exists
    ASSERT_EQ(h.Open(0, list, &cls), VHPD_STATUS_SUCCESS);
    EXPECT_EQ(h.Open(0, list, &cls), VHPD_STATUS_DEVICE_ALREADY_OPEN);
    CVhpd::DestroyDeviceList(list);
    VHPD_CONFIG_INFO info;
    ASSERT_EQ(h.GetConfigInfo(&info), VHPD_STATUS_SUCCESS);
    uint64_t guid = 0;
    // The GUID fills bytes 12 to 19, highest byte first, so each step shifts the earlier bytes up
    // by eight: 0x01 followed by 0x02 becomes 0x0102.
    for (int i = 12; i < 20; ++i)
        guid = (guid << 8) | info.bytes[i];
    EXPECT_EQ(guid, cam->guid());
    VHPD_NODE_ID dev{VHPD_NODE_DEVICE, 0}, host{VHPD_NODE_HOST, 0};
    ASSERT_EQ(h.GetNodeId(&dev), VHPD_STATUS_SUCCESS);
    ASSERT_EQ(h.GetNodeId(&host), VHPD_STATUS_SUCCESS);
    EXPECT_EQ(dev.nodeId, bus->node(cam->node()).nodeId);
    EXPECT_EQ(host.nodeId, bus->node(bus->localNode(card)).nodeId);
    VHPD_LOCAL_HOST_INFO hi;
    ASSERT_EQ(h.GetLocalHostInfo(&hi), VHPD_STATUS_SUCCESS);
    EXPECT_EQ((uint64_t(hi.guidHigh) << 32) | hi.guidLow, kHostGuid);
    // The map is indexed by node number, the low six bits of a node id; the upper ten are the bus
    // number. For example, 0xFFC1 & 63 is 1.
    EXPECT_EQ(hi.speedMap[dev.nodeId & 63][host.nodeId & 63], VHPD_SPEED_S400);
    VHPD_DRIVER_VERSION v;
    ASSERT_EQ(h.GetDriverVersion(&v), VHPD_STATUS_SUCCESS);
    EXPECT_EQ(v.interfaceHigh, 1);
    EXPECT_NE(std::string(h.DevicePath()).find("0E4B56"), std::string::npos);
}

TEST_F(Vhpd, OpenRefusesADriverOfAnotherInterfaceVersion) {
    // The 2 stands where the default has interface major 1, while 3 and 4 repeat the default
    // driver version, so only the interface can cause the refusal.
    vhpd::setDriverVersion({2, 0, 3, 4, 0, 0});
    HDEVINFO list = CVhpd::CreateDeviceList(&cls);
    CVhpd h;
    EXPECT_EQ(h.Open(0, list, &cls), VHPD_STATUS_VERSION_MISMATCH);
    CVhpd::DestroyDeviceList(list);
    // The version applies to every device and outlasts this test; left at 2, it would make Open
    // fail in later ones.
    vhpd::resetDriverVersion();
}

TEST_F(Vhpd, BusDevicesAreNamedByNumber) {
    CVhpd h;
    // The three refused names each break one rule: a number without a card, a character after the
    // number, and a missing device prefix.
    EXPECT_EQ(h.OpenBusDevice("\\\\.\\VHPD1394BusDevice1"), VHPD_STATUS_NO_DEVICE);
    EXPECT_EQ(h.OpenBusDevice("\\\\.\\VHPD1394BusDevice0x"), VHPD_STATUS_NO_DEVICE);
    EXPECT_EQ(h.OpenBusDevice("VHPD1394BusDevice0"), VHPD_STATUS_NO_DEVICE);
    ASSERT_EQ(h.OpenBusDevice("\\\\.\\VHPD1394BusDevice0"), VHPD_STATUS_SUCCESS);
    // Read before the reset, since only a comparison shows that the request reached the bus and
    // did more than return success.
    const uint32_t gen = bus->generation(card);
    EXPECT_EQ(h.BusReset(), VHPD_STATUS_SUCCESS);
    EXPECT_GT(bus->generation(card), gen);
}

TEST_F(Vhpd, AsyncWriteAndReadReachTheCameraBlockByBlock) {
    CVhpd h;
    open(h);
    std::vector<uint8_t> out(16), in(16, 0);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint8_t(0xA0 + i);
    const uint64_t user = C1394_ADDR_START_USER_VEXILINK;
    // The 48-bit address is split into its low and high 32 bits; the 4 is the block size that cuts
    // the 16 bytes into separate requests.
    VHPD_ASYNC_PARAMS where{DWORD(user), DWORD(user >> 32), 4, VHPD_ASYNC_CONSTANT};
    // Drops what opening the device may have logged, so that the count below covers this one write
    // call.
    bus->log().clear();
    DWORD done = 0;
    ASSERT_EQ(h.AsyncWriteSync(&where, out.data(), 16, &done, VHPD_NO_TIME_LIMIT), VHPD_STATUS_SUCCESS);
    EXPECT_EQ(done, 16u);
    EXPECT_EQ(bus->log().count("host_write"), 4u); // block size 4: four quadlet writes
    ASSERT_EQ(h.AsyncReadSync(&where, in.data(), 16, &done, 1000), VHPD_STATUS_SUCCESS);
    EXPECT_EQ(in, out);
}

TEST_F(Vhpd, UnacknowledgedRequestsEndAtTheirTimeOutOrTheBusTimeOut) {
    CVhpd h;
    open(h);
    const uint64_t valid = C1394_ADDR_START_HGUID_VALID;
    VHPD_ASYNC_PARAMS where{DWORD(valid), DWORD(valid >> 32), 0, VHPD_ASYNC_CONSTANT};
    uint8_t q[4] = {0x11, 0x11, 0x11, 0x11};
    // Starts at 1 so that the 0 expected later proves the failed call wrote it.
    DWORD done = 1;
    simbus::AsyncFault f;
    // One fault for the write and one for the read below, so neither of them is acknowledged.
    f.count = 2;
    bus->addAsyncFault(f);
    const uint64_t t0 = simbus::SimClock::process().nowMs();
    EXPECT_EQ(h.AsyncWriteSync(&where, q, 4, &done, VHPD_NO_TIME_LIMIT), VHPD_STATUS_TIMEOUT); // never hangs
    EXPECT_GE(simbus::SimClock::process().nowMs() - t0, VHPD_BUS_TIMEOUT_MS);
    EXPECT_EQ(done, 0u);
    // Here the caller's own 30 ms run out first, which is reported with a different status from
    // the bus time-out above.
    EXPECT_EQ(h.AsyncReadSync(&where, q, 4, &done, 30), VHPD_STATUS_REQUEST_TIMEOUT);
}

TEST_F(Vhpd, ArmedWaitSeesTheNextCameraWriteIntoAnEnabledRange) {
    CVhpd h;
    open(h);
    const uint64_t start = 0xA00000000000ull;
    const auto r = rangeAt(start, 132, VHPD_ACCESS_CAMERA_WRITES);
    ASSERT_EQ(h.AllocateAddressRange(&r), VHPD_STATUS_SUCCESS);
    EXPECT_EQ(h.AllocateAddressRange(&r), VHPD_STATUS_NO_RESOURCES); // one range per handle
    ASSERT_EQ(h.AddressRangeArmWait(), VHPD_STATUS_SUCCESS);
    cameraWrites(start, {1, 2, 3, 4}); // disabled: dropped
    // Values that neither the range nor the writes below produce, so a result left unset would
    // show.
    DWORD off = 9, len = 9;
    EXPECT_EQ(h.AddressRangeWait(50, &off, &len), VHPD_STATUS_REQUEST_TIMEOUT);
    ASSERT_EQ(h.EnableAddressRange(), VHPD_STATUS_SUCCESS);
    // Arming comes before the writer starts: a write that lands before AddressRangeWait is entered
    // is then still reported, and the test does not depend on which thread is faster.
    ASSERT_EQ(h.AddressRangeArmWait(), VHPD_STATUS_SUCCESS);
    std::thread writer([&] { cameraWrites(start + 4, {5, 6, 7, 8}); });
    ASSERT_EQ(h.AddressRangeWait(5000, &off, &len), VHPD_STATUS_SUCCESS);
    writer.join();
    // The offset counts from the start of the range, not from the start of the address space.
    EXPECT_EQ(off, 4u);
    EXPECT_EQ(len, 4u);
    uint8_t got[8];
    ASSERT_EQ(h.AddressRangeReadBuffer(0, got, 8), VHPD_STATUS_SUCCESS);
    // The leading zeros show that the write to the disabled range was not stored and that a new
    // range starts out zeroed.
    EXPECT_EQ(std::vector<uint8_t>(got, got + 8), (std::vector<uint8_t>{0, 0, 0, 0, 5, 6, 7, 8}));
    // Bytes 130 to 137 would pass the end of the 132-byte range; the read is refused as a whole,
    // not shortened.
    EXPECT_EQ(h.AddressRangeReadBuffer(130, got, 8), VHPD_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(h.FreeAddressRange(), VHPD_STATUS_SUCCESS);
    // Once freed, the address belongs to no range, so the camera gets an error instead of the
    // silent drop of a disabled range.
    EXPECT_EQ(cameraWrites(start, {1, 2, 3, 4}), simbus::Outcome::AddressError);
}

TEST_F(Vhpd, CameraReadsAreAnsweredFromARangeTheCameraReads) {
    CVhpd h;
    open(h);
    const uint64_t start = 0xA00000001000ull;
    const auto r = rangeAt(start, 8, VHPD_ACCESS_CAMERA_READS);
    ASSERT_EQ(h.AllocateAddressRange(&r), VHPD_STATUS_SUCCESS);
    const uint8_t data[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    // The buffer can be filled while the range is still disabled, so the camera's first successful
    // read already finds the data.
    ASSERT_EQ(h.AddressRangeWriteBuffer(0, data, 8), VHPD_STATUS_SUCCESS);
    uint8_t out[8] = {};
    EXPECT_EQ(bus->cameraRead(cam->node(), kHostGuid, start, out, 8), simbus::Outcome::AddressError); // disabled
    ASSERT_EQ(h.EnableAddressRange(), VHPD_STATUS_SUCCESS);
    ASSERT_EQ(bus->cameraRead(cam->node(), kHostGuid, start, out, 8), simbus::Outcome::Ok);
    EXPECT_EQ(std::memcmp(out, data, 8), 0);
    EXPECT_EQ(cameraWrites(start, {1, 1, 1, 1}), simbus::Outcome::Ok); // acknowledged, not stored
    ASSERT_EQ(h.AddressRangeReadBuffer(0, out, 8), VHPD_STATUS_SUCCESS);
    EXPECT_EQ(out[0], 9);
}

TEST_F(Vhpd, FreeingTheRangeOrClosingTheHandleEndsTheWaitWithAnError) {
    // The first pass frees the range and the second closes the handle; both must release a waiter
    // that has no time limit.
    for (bool close : {false, true}) {
        CVhpd h;
        open(h);
        const auto r = rangeAt(0xA00000000000ull, 132, VHPD_ACCESS_CAMERA_WRITES);
        ASSERT_EQ(h.AllocateAddressRange(&r), VHPD_STATUS_SUCCESS);
        ASSERT_EQ(h.AddressRangeArmWait(), VHPD_STATUS_SUCCESS);
        std::atomic<VHPD_STATUS> result{0};
        std::thread waiter([&] { result = h.AddressRangeWait(VHPD_NO_TIME_LIMIT, nullptr, nullptr); });
        // Gives the waiter time to get into its wait, but cannot guarantee it, which is why two
        // statuses are accepted below.
        simbus::SimClock::process().sleepMs(2000);
        if (close)
            h.Close();
        else
            h.FreeAddressRange();
        waiter.join();
        // A waiter that came too late finds no range: an error state as well, never a hang.
        EXPECT_TRUE(result.load() == VHPD_STATUS_CANCELLED || result.load() == VHPD_STATUS_NO_RANGE)
            << (close ? "close" : "free");
    }
}

TEST_F(Vhpd, InjectedFailuresHitTheNamedCallOnly) {
    CVhpd h;
    open(h);
    // With skip 1 and the default count of 1, the first call passes, the second fails and the
    // third passes again. The AllocateAddressRange in between does not use up the skip.
    vhpd::failNext(vhpd::Op::EnableAddressRange, 0xE0001234u, 1);
    const auto r = rangeAt(0xA00000000000ull, 8, VHPD_ACCESS_CAMERA_WRITES);
    ASSERT_EQ(h.AllocateAddressRange(&r), VHPD_STATUS_SUCCESS);
    EXPECT_EQ(h.EnableAddressRange(), VHPD_STATUS_SUCCESS); // skipped once
    EXPECT_EQ(h.EnableAddressRange(), 0xE0001234u);
    EXPECT_EQ(h.EnableAddressRange(), VHPD_STATUS_SUCCESS);
}

// Records every handler call and the thread it ran on.
struct Recorder : CVhpdDataSlave {
    // The reception thread calls the override below and uses these members, so it must stop before
    // they are destroyed; the base destructor would run too late. After an explicit stop in a test
    // this is a second call, which has to be harmless.
    ~Recorder() override { StopReception(); }
    // Copies the bytes, so that later writes cannot change what was recorded. A successful call
    // adds one entry to writes, offsets and threads alike, so equal indexes belong together; an
    // error state goes to errors only and returns false to end reception.
    bool OnDataReceived(const BYTE* data, DWORD length, DWORD offset, VHPD_STATUS state) override {
        std::lock_guard lock(m);
        if (state != VHPD_STATUS_SUCCESS) {
            errors.push_back(state);
            return false;
        }
        writes.emplace_back(data, data + length);
        offsets.push_back(offset);
        threads.push_back(GetCurrentThreadId());
        return true;
    }
    size_t count() {
        std::lock_guard lock(m);
        return writes.size();
    }
    // Polls for at least 2000 real milliseconds before giving up. More than n calls also count as
    // success, so tests that need an exact number compare the size afterwards.
    bool waitFor(size_t n) {
        for (int i = 0; i < 2000 && count() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return count() >= n;
    }
    std::mutex m;
    std::vector<std::vector<uint8_t>> writes;
    std::vector<DWORD> offsets;
    std::vector<DWORD> threads;
    std::vector<VHPD_STATUS> errors;
};

TEST_F(Vhpd, DataSlaveIsCalledForEachWriteCoveringItsNotificationAddress) {
    Recorder slave;
    open(slave);
    const uint64_t start = 0xA00000000000ull;
    VHPD_ADDRESS_RANGE r = rangeAt(start, 128, VHPD_ACCESS_CAMERA_WRITES);
    // Only a write that covers bytes 0 to 3 should now be reported: 0 to 127 does, 64 to 67 does
    // not, and the four-byte write at 0 does. The high word stays right because adding 3 causes no
    // carry.
    r.endLow = DWORD(start + 3); // notification at the first quadlet
    ASSERT_EQ(slave.SetupReception(&r, 10, 128), VHPD_STATUS_SUCCESS);
    ASSERT_TRUE(slave.StartReception());
    EXPECT_EQ(win32::recordedPriority(slave.ThreadId()), THREAD_PRIORITY_HIGHEST);
    std::vector<uint8_t> whole(128, 0x5A);
    cameraWrites(start, whole);
    cameraWrites(start + 64, {1, 2, 3, 4}); // does not cover the notification address
    cameraWrites(start, {7, 7, 7, 7});
    ASSERT_TRUE(slave.waitFor(2));
    // Leaves time for a wrongly reported third call to arrive before the size is compared.
    simbus::SimClock::process().sleepMs(50);
    slave.StopReception();
    ASSERT_EQ(slave.writes.size(), 2u);
    // The last write replaced the first four bytes of the range, yet this record must be 0x5A
    // throughout: a write is handed on with its own bytes, however late the handler runs.
    EXPECT_EQ(slave.writes[0], whole);
    EXPECT_EQ(slave.writes[1], (std::vector<uint8_t>{7, 7, 7, 7}));
    EXPECT_EQ(slave.threads[0], slave.threads[1]);
    EXPECT_NE(slave.threads[0], GetCurrentThreadId());
}

TEST_F(Vhpd, DataSlaveEndsWithAnErrorStateWhenItsRangeIsFreed) {
    Recorder slave;
    open(slave);
    VHPD_ADDRESS_RANGE r = rangeAt(0xA00000000000ull, 132, VHPD_ACCESS_CAMERA_WRITES);
    ASSERT_EQ(slave.SetupReception(&r, 10, 132), VHPD_STATUS_SUCCESS);
    ASSERT_TRUE(slave.StartReception());
    // Frees the range under the running slave without stopping it first, so the thread has to end
    // by itself.
    slave.FreeAddressRange();
    for (int i = 0; i < 2000 && slave.IsThreadRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(slave.IsThreadRunning());
    slave.StopReception();
    // Exactly one entry: after the handler has returned false for the error it must not be called
    // again.
    ASSERT_EQ(slave.errors.size(), 1u);
    EXPECT_EQ(slave.errors[0], VHPD_STATUS_CANCELLED);
}

// Records every request the async slave hands on, and the thread it came on.
struct Server : CVhpdAsyncSlave {
    struct Request {
        DWORD access, offset;
        std::vector<uint8_t> bytes;
    };
    // Stops the thread while OnRequest and the members it uses still exist, as in Recorder.
    ~Server() override { StopSlave(); }
    // Runs on the slave's thread. Recording the request and preparing the next answer happen under
    // one lock, so a test whose waitFor(1) has returned knows that byte 0 of the range already
    // holds 1.
    bool OnRequest(DWORD access, DWORD offset, const BYTE* data, DWORD length, VHPD_STATUS state) override {
        std::lock_guard lock(m);
        if (state != VHPD_STATUS_SUCCESS) {
            errors.push_back(state);
            return false;
        }
        requests.push_back({access, offset, std::vector<uint8_t>(data, data + length)});
        threads.push_back(GetCurrentThreadId());
        // What the camera's next read gets.
        const uint8_t next = uint8_t(requests.size());
        // Calls back into the same handle from inside the handler, so the library must allow that.
        // It also happens for camera writes, where it overwrites byte 0 of the range.
        AddressRangeWriteBuffer(0, &next, 1);
        // With stopAfter at 1 the first request gives 1 < 1, which is false, and the slave ends
        // after it.
        return requests.size() < stopAfter;
    }
    size_t count() {
        std::lock_guard lock(m);
        return requests.size();
    }
    // On the simulated clock.
    bool waitFor(size_t n) {
        for (int i = 0; i < 5000 && count() < n; ++i)
            simbus::SimClock::process().sleepMs(1);
        return count() >= n;
    }
    std::mutex m;
    std::vector<Request> requests;
    std::vector<DWORD> threads;
    std::vector<VHPD_STATUS> errors;
    size_t stopAfter = 1000;
};

TEST_F(Vhpd, AsyncSlaveHandsOnEveryCameraRequestInOrderOnItsThread) {
    const uint64_t start = 0xA00000002000ull;
    {
        Server writes;
        open(writes);
        const auto r = rangeAt(start, 16, VHPD_ACCESS_CAMERA_WRITES);
        ASSERT_EQ(writes.SetupSlave(&r, 4), VHPD_STATUS_SUCCESS);
        ASSERT_TRUE(writes.StartSlave());
        EXPECT_EQ(win32::recordedPriority(writes.ThreadId()), THREAD_PRIORITY_HIGHEST);
        ASSERT_EQ(cameraWrites(start + 4, {1, 2, 3, 4}), simbus::Outcome::Ok);
        // Covers bytes 12 and 13 but not the range's last byte, 15. A data slave would not report
        // it; the async slave has no such condition.
        ASSERT_EQ(cameraWrites(start + 12, {5, 6}), simbus::Outcome::Ok); // anywhere in the range
        ASSERT_TRUE(writes.waitFor(2));
        writes.StopSlave();
        ASSERT_EQ(writes.requests.size(), 2u);
        EXPECT_EQ(writes.requests[0].access, VHPD_ACCESS_CAMERA_WRITES);
        EXPECT_EQ(writes.requests[0].offset, 4u);
        EXPECT_EQ(writes.requests[0].bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
        EXPECT_EQ(writes.requests[1].offset, 12u);
        EXPECT_EQ(writes.requests[1].bytes, (std::vector<uint8_t>{5, 6}));
        EXPECT_EQ(writes.threads[0], writes.threads[1]);
        EXPECT_NE(writes.threads[0], GetCurrentThreadId());
        // StopSlave gives back the range as well as the thread, although the handle is still open.
        EXPECT_FALSE(writes.HasAddressRange());
    }
    {
        // Reads are answered from the buffer and handed on with what was read; the handler prepares the next.
        Server reads;
        open(reads);
        const auto r = rangeAt(start, 8, VHPD_ACCESS_CAMERA_READS);
        ASSERT_EQ(reads.SetupSlave(&r, 4), VHPD_STATUS_SUCCESS);
        const uint8_t first[4] = {9, 8, 7, 6};
        // Has to come after SetupSlave, which provides the range, and before StartSlave, so that
        // the first read cannot find an empty buffer.
        ASSERT_EQ(reads.AddressRangeWriteBuffer(0, first, 4), VHPD_STATUS_SUCCESS);
        ASSERT_TRUE(reads.StartSlave());
        uint8_t out[4] = {};
        ASSERT_EQ(bus->cameraRead(cam->node(), kHostGuid, start, out, 4), simbus::Outcome::Ok);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{9, 8, 7, 6}));
        // Without this wait the next read could overtake the handler and still get 9 instead of 1.
        ASSERT_TRUE(reads.waitFor(1));
        ASSERT_EQ(bus->cameraRead(cam->node(), kHostGuid, start, out, 1), simbus::Outcome::Ok);
        EXPECT_EQ(out[0], 1);
        ASSERT_TRUE(reads.waitFor(2));
        reads.StopSlave();
        ASSERT_EQ(reads.requests.size(), 2u);
        EXPECT_EQ(reads.requests[0].access, VHPD_ACCESS_CAMERA_READS);
        // By now the handler has changed the buffer, so this shows that a request carries the
        // bytes the camera actually got.
        EXPECT_EQ(reads.requests[0].bytes, (std::vector<uint8_t>{9, 8, 7, 6}));
        EXPECT_EQ(reads.requests[1].bytes, (std::vector<uint8_t>{1}));
    }
}

TEST_F(Vhpd, AsyncSlaveEndsWhenItsHandlerSaysSoOrItsRangeIsFreed) {
    const uint64_t start = 0xA00000003000ull;
    const auto r = rangeAt(start, 8, VHPD_ACCESS_CAMERA_WRITES);
    {
        Server slave;
        slave.stopAfter = 1;
        open(slave);
        ASSERT_EQ(slave.SetupSlave(&r, 4), VHPD_STATUS_SUCCESS);
        ASSERT_TRUE(slave.StartSlave());
        cameraWrites(start, {1});
        ASSERT_TRUE(slave.waitFor(1));
        // waitFor returns once the request is recorded, which can be before the handler has
        // returned and the thread has ended.
        for (int i = 0; i < 5000 && slave.IsThreadRunning(); ++i)
            simbus::SimClock::process().sleepMs(1);
        EXPECT_FALSE(slave.IsThreadRunning());
        cameraWrites(start, {2}); // still stored in the range, no longer handed on
        slave.StopSlave();
        EXPECT_EQ(slave.requests.size(), 1u);
        EXPECT_TRUE(slave.errors.empty());
    }
    {
        Server slave;
        open(slave);
        ASSERT_EQ(slave.SetupSlave(&r, 4), VHPD_STATUS_SUCCESS);
        ASSERT_TRUE(slave.StartSlave());
        slave.FreeAddressRange();
        for (int i = 0; i < 5000 && slave.IsThreadRunning(); ++i)
            simbus::SimClock::process().sleepMs(1);
        EXPECT_FALSE(slave.IsThreadRunning());
        slave.StopSlave();
        EXPECT_EQ(slave.errors, std::vector<VHPD_STATUS>{VHPD_STATUS_CANCELLED});
    }
}

// ---------------------------------------------------------------- isochronous

constexpr int kChannel = 5;
constexpr DWORD kPacket = 4;

// Adds an open handle with isochronous resources for kChannel. The helpers number packets so that
// the expected contents of a buffer can be computed from packet numbers alone.
struct Iso : Vhpd {
    // The base goes first, because opening needs the installed bus and the camera's class.
    void SetUp() override {
        Vhpd::SetUp();
        open(h);
        VHPD_ISOCH_ALLOC_RES res{2, kChannel, 4, kPacket, 8, 64, 1};
        ASSERT_EQ(h.IsoAllocResources(&res), VHPD_STATUS_SUCCESS);
    }
    // h is a member and still exists here, so it must be closed by hand before the base counts
    // open handles. Early delivery is process-wide and would otherwise carry over into the next
    // test.
    void TearDown() override {
        h.Close();
        EXPECT_EQ(vhpd::isochAllocatedCount(), 0);
        vhpd::setFrameStatusEarly(false);
        Vhpd::TearDown();
    }
    // A request over `bytes` bytes of storage, pre-filled with 0xEE so unwritten places show.
    VHPD_ISOCH_BUFFER* request(std::vector<uint8_t>& storage, DWORD bytes) {
        // The request points into storage, which the caller owns and must neither resize nor
        // destroy while the request is outstanding.
        storage.assign(bytes, 0xEE);
        // Each request is allocated on its own so that its address stays the same when reqs grows;
        // the library holds these pointers and the tests compare them.
        reqs.push_back(std::make_unique<VHPD_ISOCH_BUFFER>());
        VHPD_ISOCH_BUFFER* b = reqs.back().get();
        *b = {};
        b->Data = storage.data();
        b->Length = bytes;
        return b;
    }
    void submit(VHPD_ISOCH_BUFFER* b) {
        VHPD_ISOCH_READ_PARAMS p{kPacket, {}};
        ASSERT_EQ(h.IsoSubmitReadBuffer(b, &p), VHPD_STATUS_SUCCESS);
    }
    // Packet k carries k*4 .. k*4+3.
    void packet(int k, int channel = kChannel) {
        uint8_t payload[kPacket];
        for (DWORD i = 0; i < kPacket; ++i)
            payload[i] = uint8_t(k * 4 + int(i));
        // The header has the payload length in the upper 16 bits, then the channel, then the
        // transaction code: 4 bytes on channel 5 give 0x000405A0. It is passed separately from the
        // payload and must not turn up in the buffers.
        bus->sendIso(cam->node(), channel, (kPacket << 16) | (uint32_t(channel) << 8) | 0xA0, payload, kPacket, 0);
    }
    void lost() { bus->lostIso(cam->node(), kChannel, kPacket); }
    // Takes back the oldest completed request. Success here refers to the wait alone; how the
    // request itself ended is in mStatus.
    VHPD_ISOCH_BUFFER* next() {
        VHPD_ISOCH_BUFFER* b = nullptr;
        EXPECT_EQ(h.IsoWaitCompleted(&b, 1000), VHPD_STATUS_SUCCESS);
        return b;
    }
    // The bytes of n packets beginning with packet from, by the same formula as packet(): run(2,
    // 3) is 8 to 19.
    static std::vector<uint8_t> run(int from, int n) {
        std::vector<uint8_t> v;
        for (int k = from; k < from + n; ++k)
            for (DWORD i = 0; i < kPacket; ++i)
                v.push_back(uint8_t(k * 4 + int(i)));
        return v;
    }

    CVhpd h;
    std::vector<std::unique_ptr<VHPD_ISOCH_BUFFER>> reqs;
};

TEST_F(Iso, RequestsAreFilledInSubmissionOrderWithThePayloadOnly) {
    std::vector<uint8_t> a, b;
    VHPD_ISOCH_BUFFER* ra = request(a, 8);
    VHPD_ISOCH_BUFFER* rb = request(b, 12);
    submit(ra);
    submit(rb);
    packet(99); // before the start: not received
    ASSERT_EQ(h.IsoStart(), VHPD_STATUS_SUCCESS);
    packet(0, kChannel + 1); // another channel
    // Five packets of 4 bytes make 20, exactly the 8 and 12 bytes of the two requests, so both
    // complete and nothing is left over.
    for (int k = 0; k < 5; ++k)
        packet(k);
    EXPECT_EQ(next(), ra);
    EXPECT_EQ(next(), rb);
    EXPECT_EQ(ra->mStatus, VHPD_STATUS_SUCCESS);
    EXPECT_EQ(ra->BytesReceived, 8u);
    EXPECT_EQ(rb->BytesReceived, 12u);
    EXPECT_EQ(a, run(0, 2));
    EXPECT_EQ(b, run(2, 3));
    VHPD_ISOCH_BUFFER* none = nullptr;
    // With no request outstanding the wait reports that at once as its own status, not as a
    // time-out.
    EXPECT_EQ(h.IsoWaitCompleted(&none, 10), VHPD_STATUS_NOTHING_PENDING);
}

TEST_F(Iso, ALostPacketLeavesItsPlaceAndTheRequestEndsAtItsSizeWithDiscontinuity) {
    std::vector<uint8_t> a, b;
    VHPD_ISOCH_BUFFER* ra = request(a, 12);
    VHPD_ISOCH_BUFFER* rb = request(b, 12);
    submit(ra);
    submit(rb);
    ASSERT_EQ(h.IsoStart(), VHPD_STATUS_SUCCESS);
    packet(0);
    lost();
    // With packet 0 and the lost one these make six places of 4 bytes, just enough for both
    // 12-byte requests.
    for (int k = 2; k < 6; ++k)
        packet(k);
    ASSERT_EQ(next(), ra);
    EXPECT_EQ(ra->mStatus, VHPD_STATUS_DISCONTINUITY);
    // The count includes the gap: 8 bytes arrived, but the request ends at 12.
    EXPECT_EQ(ra->BytesReceived, 12u);
    std::vector<uint8_t> want = run(0, 3);
    // Bytes 4 to 7 belong to the lost packet 1 and keep the fill value from request().
    std::fill(want.begin() + 4, want.begin() + 8, 0xEE);
    EXPECT_EQ(a, want);
    ASSERT_EQ(next(), rb); // still aligned
    EXPECT_EQ(rb->mStatus, VHPD_STATUS_SUCCESS);
    EXPECT_EQ(b, run(3, 3));
}

TEST_F(Iso, CancelCompletesEveryOutstandingRequestWithAnErrorState) {
    std::vector<uint8_t> a, b;
    VHPD_ISOCH_BUFFER* ra = request(a, 12);
    VHPD_ISOCH_BUFFER* rb = request(b, 12);
    submit(ra);
    submit(rb);
    ASSERT_EQ(h.IsoStart(), VHPD_STATUS_SUCCESS);
    // One packet of 4 bytes leaves the first request partly filled and the second untouched, which
    // the byte counts below tell apart.
    packet(0);
    // The waiter may enter before or after the cancel; either way it must get ra, since cancelled
    // requests come back in submission order.
    std::thread waiter([&] {
        VHPD_ISOCH_BUFFER* got = nullptr;
        EXPECT_EQ(h.IsoWaitCompleted(&got, VHPD_NO_TIME_LIMIT), VHPD_STATUS_SUCCESS);
        EXPECT_EQ(got, ra);
    });
    ASSERT_EQ(h.IsoCancelRequests(), VHPD_STATUS_SUCCESS);
    waiter.join();
    EXPECT_EQ(ra->mStatus, VHPD_STATUS_CANCELLED);
    EXPECT_EQ(ra->BytesReceived, 4u);
    EXPECT_EQ(next(), rb);
    EXPECT_EQ(rb->mStatus, VHPD_STATUS_CANCELLED);
    EXPECT_EQ(rb->BytesReceived, 0u);
}

TEST_F(Iso, SubmissionsBeyondTheAllocatedSizeOrWithoutResourcesAreRefused) {
    std::vector<uint8_t> big;
    VHPD_ISOCH_BUFFER* r = request(big, 128);
    VHPD_ISOCH_READ_PARAMS p{kPacket, {}};
    EXPECT_EQ(h.IsoSubmitReadBuffer(r, &p), VHPD_STATUS_INVALID_PARAMETER);
    VHPD_ISOCH_ALLOC_RES res{2, kChannel, 4, kPacket, 8, 64, 1};
    EXPECT_EQ(h.IsoAllocResources(&res), VHPD_STATUS_NO_RESOURCES); // once per handle
    ASSERT_EQ(h.IsoFreeResources(), VHPD_STATUS_SUCCESS);
    // A length that would fit, so the refusal that follows can only come from the freed resources.
    r->Length = 8;
    EXPECT_EQ(h.IsoSubmitReadBuffer(r, &p), VHPD_STATUS_NO_ISOCH);
    EXPECT_EQ(h.IsoStart(), VHPD_STATUS_NO_ISOCH);
    // A handle that was never opened is refused for that reason first, even with valid parameters.
    CVhpd closed;
    EXPECT_EQ(closed.IsoAllocResources(&res), VHPD_STATUS_NOT_OPEN);
}

// The frame status of a camera comes after its packets; the data slave hands it on only once the requests
// that completed before it were taken (or at once, with early delivery).
TEST_F(Iso, FrameStatusReachesTheDataSlaveAfterTheCompletedRequestsAreTaken) {
    // Lowers the fixture's scale of 100 so that the 30 ms of real sleep below span less simulated
    // time; TearDown restores the scale saved at the start.
    simbus::SimClock::process().setScale(5.0);
    Recorder slave;
    // The slave is a second handle on the device that h already has open, so the delivery order
    // has to hold across handles.
    open(slave);
    const uint64_t start = 0xA00000000000ull;
    VHPD_ADDRESS_RANGE rr = rangeAt(start, 8, VHPD_ACCESS_CAMERA_WRITES);
    ASSERT_EQ(slave.SetupReception(&rr, 10, 8), VHPD_STATUS_SUCCESS);
    ASSERT_TRUE(slave.StartReception());
    std::vector<uint8_t> a, b;
    // Requests of 4 bytes each complete with a single packet.
    VHPD_ISOCH_BUFFER* ra = request(a, 4);
    VHPD_ISOCH_BUFFER* rb = request(b, 4);
    submit(ra);
    submit(rb);
    ASSERT_EQ(h.IsoStart(), VHPD_STATUS_SUCCESS);
    packet(0);
    cameraWrites(start, std::vector<uint8_t>(8, 1));
    // A status delivered too soon would show within this time; ra has completed but has not been
    // taken yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(slave.count(), 0u);
    EXPECT_EQ(next(), ra);
    EXPECT_TRUE(slave.waitFor(1));

    vhpd::setFrameStatusEarly(true);
    packet(1);
    cameraWrites(start, std::vector<uint8_t>(8, 2));
    EXPECT_TRUE(slave.waitFor(2)); // rb not taken yet
    EXPECT_EQ(next(), rb);
    slave.StopReception();
}

} // namespace
