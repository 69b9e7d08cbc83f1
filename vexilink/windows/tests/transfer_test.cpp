/*
 * Runs block reads and writes through m_xTransferData against a simulated camera and compares
 * result codes, bytes and the number of listed address ranges. Faults are queued before the
 * transfer they are meant for, either in the camera with addFault or in the driver layer with
 * vhpd::failNext. The Transfers fixture connects one device and remembers how many ranges it holds
 * while idle, which is the base for the leak checks. The last test uses the plain rig instead,
 * with two devices on two threads.
 */
#include "Rig.h"

namespace wintest {
namespace {

constexpr uint32_t kLong = 60000; // a guard only: a transfer that works returns at its ready message

struct Transfers : Rig {
    void SetUp() override {
        Rig::SetUp();
        cam = &addCamera(model, 21);
        dev = &device(*cam, model);
        ASSERT_TRUE(connect(*dev));
        // Counted after connecting, because a connected device keeps ranges of its own that no
        // transfer removes.
        baseRanges = ranges.Count();
    }
    void TearDown() override {
        EXPECT_EQ(ranges.Count(), baseRanges); // every transfer removed its own two ranges
        Rig::TearDown();
    }
    void storeBlock(int id, int set, std::vector<uint8_t> bytes) {
        cam->withCore([&](simbus::CameraCore& c) { c.blocks()[{id, set}] = bytes; });
    }
    std::vector<uint8_t> block(int id, int set) {
        return cam->withCore([&](simbus::CameraCore& c) { return c.blocks()[{id, set}]; });
    }
    // Must be called before the transfer starts; the delay applies to the block with this id.
    void delayReady(int id, int ms) {
        simbus::Fault f;
        f.kind = simbus::Fault::Kind::DataDelay;
        f.match = id;
        f.value = ms;
        cam->addFault(f);
    }
    // The data range of the transfer that runs in `work`: the last of the ranges while it waits for the ready
    // message, which the camera holds back by `readyDelayMs` (delayReady). The clock stands still until the
    // ranges have been looked at, however slowly this thread runs.
    RangeManager::Range dataRangeDuring(uint32_t readyDelayMs, const std::function<void()>& work) {
        simbus::SimClock& clock = simbus::SimClock::process();
        // The clock has to stop before the thread starts, or the delay could run out before both
        // ranges are seen.
        clock.setManual(true);
        std::thread t(work);
        // Stays zeroed if the two ranges never appear, so the caller's check of the length fails
        // instead of the test hanging here.
        RangeManager::Range seen{};
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10); // ends a failing wait only
        while (std::chrono::steady_clock::now() < until) {
            const auto r = ranges.Ranges();
            if (r.size() == baseRanges + 2) {
                seen = r.back();
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // Steps over the whole delay at once, 300 ms being 300000 us; the cast keeps the product
        // from wrapping at 32 bits.
        clock.advanceUs(uint64_t(readyDelayMs) * 1000);
        clock.setManual(false);
        // The work writes the caller's locals by reference, so they may be read only after the
        // join.
        t.join();
        return seen;
    }

    simbus::Camera1394Front* cam = nullptr;
    Device* dev = nullptr;
    size_t baseRanges = 0;
};

// Five bytes do not fill two quadlets, so the range is 8 bytes long while the caller's buffer
// still has room for five only.
TEST_F(Transfers, AFiveByteReadOffersEightBytesAndWritesExactlyFive) {
    storeBlock(40, 0, {1, 2, 3, 4, 5});
    delayReady(40, 300);
    auto out = std::make_unique<uint8_t[]>(5); // ASan sees any sixth byte
    int result = -1;
    const auto r =
        dataRangeDuring(300, [&] { result = dev->m_xTransferData.Read(5, out.get(), 40, 0, nullptr, kLong); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(r.length, 8u);
    EXPECT_EQ(std::vector<uint8_t>(out.get(), out.get() + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

// 65536 is already a multiple of four, yet the range is 65540 long. Both this and the five-byte
// case fit length / 4 + 1 quadlets: 16385 here, 2 there.
TEST_F(Transfers, A64KiBTransferReservesOneQuadletMore) {
    std::vector<uint8_t> data(65536);
    // Neighbouring bytes differ by 7 modulo 256, so data shifted by a byte would not compare
    // equal.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    delayReady(41, 300);
    int result = -1;
    const auto r = dataRangeDuring(
        300, [&] { result = dev->m_xTransferData.Write(uint32_t(data.size()), data.data(), 41, 2, nullptr, kLong); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(r.length, 65540u);
    EXPECT_EQ(block(41, 2), data);
    std::vector<uint8_t> back(65536);
    EXPECT_EQ(dev->m_xTransferData.Read(65536, back.data(), 41, 2, nullptr, kLong), 0);
    EXPECT_EQ(back, data);
}

struct CodeCase {
    int direction; // 0 write, 1 read
    int code;      // -1: none injected
    int result;
    bool readyLengthPadded = false;
};

TEST_F(Transfers, ReadyCodesMapToResults) {
    storeBlock(42, 0, {9, 9, 9, 9, 9, 9});
    // 0xE80, 0xE85 (3717 in decimal) and 0xEFF come back unchanged, while other codes are
    // translated, with 19 also covering 0x123. A read that gets 0xE12 gives 21, but succeeds when
    // the ready message carries the padded length.
    const CodeCase cases[] = {
        {0, 0x300, 0},    {1, 0x300, 0},    {0, 0xE85, 3717}, {0, 0xE80, 0xE80}, {1, 0xEFF, 0xEFF},
        {0, 0xE14, 19},   {0, 0xE10, 20},   {0, 0xE11, 22},   {0, 0xE12, 21},    {1, 0xE12, 21},
        {1, 0xE12, 0, true}, {0, 0xE01, 19}, {0, 0xE21, 19},  {1, 0x123, 19},
    };
    for (const CodeCase c : cases) {
        simbus::Fault f;
        f.kind = simbus::Fault::Kind::DataReadyCode;
        f.match = 42;
        f.value = c.code;
        cam->addFault(f);
        if (c.readyLengthPadded) {
            simbus::Fault len;
            len.kind = simbus::Fault::Kind::DataReadyLength;
            len.match = 42;
            len.value = 8; // the padded length of 6 bytes
            cam->addFault(len);
        }
        uint8_t buf[6] = {1, 2, 3, 4, 5, 6};
        const int r = c.direction == 0 ? dev->m_xTransferData.Write(6, buf, 42, 0, nullptr, kLong)
                                       : dev->m_xTransferData.Read(6, buf, 42, 0, nullptr, kLong);
        EXPECT_EQ(r, c.result) << "direction " << c.direction << " code " << std::hex << c.code;
    }
}

TEST_F(Transfers, AReadyMessageForAnotherBlockGives19) {
    // One field is wrong at a time, so a check of the id alone or the set alone would not pass
    // both rounds.
    for (auto kind : {simbus::Fault::Kind::DataWrongId, simbus::Fault::Kind::DataWrongSet}) {
        simbus::Fault f;
        f.kind = kind;
        f.match = 43;
        cam->addFault(f);
        uint8_t buf[4] = {};
        EXPECT_EQ(dev->m_xTransferData.Write(4, buf, 43, 0, nullptr, kLong), 19);
    }
}

TEST_F(Transfers, NoReadyMessageGivesSixAtTheTimeOut) {
    simbus::Fault f;
    f.kind = simbus::Fault::Kind::DataNeverReady;
    f.match = 44;
    cam->addFault(f);
    uint8_t buf[4] = {};
    // This transfer really runs into its time-out, so it takes a short 500 instead of kLong.
    EXPECT_EQ(dev->m_xTransferData.Write(4, buf, 44, 0, nullptr, 500), 6);
}

// One driver failure: `skip` calls of `op` go through before one returns `status`. With
// AllocateAddressRange, skip 0 hits the ready range and skip 1 the data range.
struct StepCase {
    const char* name;
    vhpd::Op op;
    int skip;
    int direction;
    VHPD_STATUS status;
    int result;
};

// A read enables its data range before the ready range and a write after it, hence skip 0 and skip
// 1 for the same step. Failures give 15, except the two time-out statuses from the wait, which
// give 6.
TEST_F(Transfers, AFailureAtEachSetUpStepGivesItsCodeAndLeavesNoRange) {
    const StepCase cases[] = {
        {"ready range", vhpd::Op::AllocateAddressRange, 0, 0, VHPD_STATUS_NO_RESOURCES, 15},
        {"data range", vhpd::Op::AllocateAddressRange, 1, 0, VHPD_STATUS_NO_RESOURCES, 15},
        {"enable data (read)", vhpd::Op::EnableAddressRange, 0, 1, VHPD_STATUS_NODE_GONE, 15},
        {"clear ready buffer", vhpd::Op::AddressRangeWriteBuffer, 0, 0, VHPD_STATUS_NODE_GONE, 15},
        {"enable ready", vhpd::Op::EnableAddressRange, 0, 0, VHPD_STATUS_NODE_GONE, 15},
        {"arm ready", vhpd::Op::AddressRangeArmWait, 0, 0, VHPD_STATUS_NODE_GONE, 15},
        {"fill data (write)", vhpd::Op::AddressRangeWriteBuffer, 1, 0, VHPD_STATUS_NODE_GONE, 15},
        {"enable data (write)", vhpd::Op::EnableAddressRange, 1, 0, VHPD_STATUS_NODE_GONE, 15},
        {"data request", vhpd::Op::AsyncWrite, 0, 0, VHPD_STATUS_ADDRESS_ERROR, 15},
        {"ready wait error", vhpd::Op::AddressRangeWait, 0, 0, VHPD_STATUS_NODE_GONE, 15},
        {"ready wait time-out", vhpd::Op::AddressRangeWait, 0, 1, VHPD_STATUS_REQUEST_TIMEOUT, 6},
        {"bus time-out", vhpd::Op::AddressRangeWait, 0, 0, VHPD_STATUS_TIMEOUT, 6},
    };
    storeBlock(45, 0, {1, 2, 3, 4});
    for (const StepCase c : cases) {
        vhpd::failNext(c.op, c.status, c.skip);
        uint8_t buf[4] = {7, 7, 7, 7};
        const int r = c.direction == 0 ? dev->m_xTransferData.Write(4, buf, 45, 0, nullptr, kLong)
                                       : dev->m_xTransferData.Read(4, buf, 45, 0, nullptr, kLong);
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_EQ(ranges.Count(), baseRanges) << c.name;
        // Drops a fault that was not reached and lets the camera finish with an abandoned request,
        // so neither can disturb the next row.
        vhpd::clearFaults();
        cam->waitIdle();
    }
    // The handles cannot be opened: 1.
    dev->m_xTransferData.CloseHandles();
    vhpd::failNext(vhpd::Op::Open, VHPD_STATUS_NO_DEVICE);
    uint8_t buf[4] = {};
    EXPECT_EQ(dev->m_xTransferData.Write(4, buf, 45, 0, nullptr, kLong), 1);
    EXPECT_EQ(ranges.Count(), baseRanges);
}

TEST_F(Transfers, AnFpgaBitstreamIsFollowedByCommand17) {
    std::vector<uint8_t> bits(64, 0xA5);
    bus->log().clear();
    ASSERT_EQ(dev->m_xTransferData.Write(uint32_t(bits.size()), bits.data(), VLK_DATA_ID_FPGA, 0, nullptr, kLong), 0);
    const long request = bus->log().indexOf("data_request", VLK_DATA_ID_FPGA);
    // Has to hold before the cast below, where a negative index would turn into a huge start
    // position.
    ASSERT_GE(request, 0);
    EXPECT_GT(bus->log().indexOf("command", VLK_CMD_FPGA_STATUS, size_t(request)), request);
    // Without this the status command of the first write would be counted against the ordinary
    // block.
    bus->log().clear();
    ASSERT_EQ(dev->m_xTransferData.Write(uint32_t(bits.size()), bits.data(), 46, 0, nullptr, kLong), 0);
    EXPECT_EQ(bus->log().count("command", VLK_CMD_FPGA_STATUS), 0u);
}

using Parallel = Rig;

TEST_F(Parallel, TwoCamerasWorkAtOnceSharingOnlyTheRangeManager) {
    auto& c0 = addCamera(model, 31);
    auto& c1 = addCamera(model, 32);
    Device& d0 = device(c0, model);
    Device& d1 = device(c1, model);
    ASSERT_TRUE(connect(d0));
    ASSERT_TRUE(connect(d1));
    // Both threads count here, and the total is checked on the main thread after the joins.
    std::atomic<int> failures{0};
    auto work = [&](Device& d, simbus::Camera1394Front& cam, uint8_t seed) {
        // Both cameras store the same block id with different bytes, so data that reached the
        // wrong device would show.
        cam.withCore([&](simbus::CameraCore& c) { c.blocks()[{50, 0}] = std::vector<uint8_t>(64, seed); });
        for (int i = 0; i < 10; ++i) {
            uint8_t answer[128];
            Vexil_REQUEST r{};
            r.command[0] = VLK_CMD_VERSION;
            r.answer = answer;
            r.timeout = 1000;
            if (d.OperateCommand(&r) != 0)
                ++failures;
            // A new zeroed buffer each round, so bytes from an earlier read cannot pass for this
            // one.
            std::vector<uint8_t> got(64);
            if (d.m_xTransferData.Read(64, got.data(), 50, 0, nullptr, kLong) != 0 || got != std::vector<uint8_t>(64, seed))
                ++failures;
        }
    };
    // std::thread copies its arguments, so the device and camera are wrapped to be passed by
    // reference.
    std::thread t0(work, std::ref(d0), std::ref(c0), uint8_t(0x11));
    std::thread t1(work, std::ref(d1), std::ref(c1), uint8_t(0x22));
    t0.join();
    t1.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ranges.Count(), 4u); // "response a" and "response b" of each
}

} // namespace
} // namespace wintest
