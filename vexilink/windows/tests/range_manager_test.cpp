/*
 * Checks where RangeManager places address ranges and what it keeps in its list. One device is
 * opened on a simulated camera, four handles are taken from it, and ranges of different lengths
 * are allocated and freed on them. The test is one long sequence: the expected addresses rest on
 * the allocations and frees before them, so the steps cannot be reordered.
 */
#include "Rig.h"

namespace wintest {
namespace {

using Ranges = Rig;

uint64_t startOf(const VHPD_ADDRESS_RANGE& r) {
    // The high half is widened before the shift; in a 32-bit type a shift by 32 would be
    // undefined.
    return (uint64_t(r.startHigh) << 32) | r.startLow;
}

TEST_F(Ranges, AppendedAfterTheLastAndStartingAgainWhenEmpty) {
    auto& cam = addCamera(model, 41);
    Device& d = device(cam, model);
    ASSERT_TRUE(d.Open1394());
    CVhpd h[4];
    for (auto& x : h)
        ASSERT_EQ(d.OpenHandle(x), VHPD_STATUS_SUCCESS);
    VHPD_ADDRESS_RANGE r[4] = {};
    const DWORD lengths[4] = {132, 8, 65540, 128};
    for (int i = 0; i < 4; ++i) {
        r[i].length = lengths[i];
        r[i].access = VHPD_ACCESS_CAMERA_WRITES;
    }
    ASSERT_EQ(ranges.Allocate(&r[0], h[0]), VHPD_STATUS_SUCCESS);
    EXPECT_EQ(startOf(r[0]), RangeManager::kFirstAddress);
    // The end address is the last byte inside the range, so 132 bytes end at offset 131.
    EXPECT_EQ((uint64_t(r[0].endHigh) << 32 | r[0].endLow), RangeManager::kFirstAddress + 131);
    EXPECT_EQ(r[0].constant, VHPD_RANGE_CONSTANT);
    ASSERT_EQ(ranges.Allocate(&r[1], h[1]), VHPD_STATUS_SUCCESS);
    EXPECT_EQ(startOf(r[1]), RangeManager::kFirstAddress + 132);

    // A range the driver refuses is not listed.
    vhpd::failNext(vhpd::Op::AllocateAddressRange, VHPD_STATUS_NO_RESOURCES);
    EXPECT_EQ(ranges.Allocate(&r[2], h[2]), VHPD_STATUS_NO_RESOURCES);
    EXPECT_EQ(ranges.Count(), 2u);
    ASSERT_EQ(ranges.Allocate(&r[2], h[2]), VHPD_STATUS_SUCCESS);
    // 132 + 8 = 140, directly after r[1]: the refused attempt used up no address.
    EXPECT_EQ(startOf(r[2]), RangeManager::kFirstAddress + 140);

    // A gap in the middle is not reused: the next range goes after the last one.
    h[1].FreeAddressRange();
    ranges.Free(r[1]);
    ASSERT_EQ(ranges.Allocate(&r[3], h[3]), VHPD_STATUS_SUCCESS);
    EXPECT_EQ(startOf(r[3]), RangeManager::kFirstAddress + 140 + 65540);

    // Freeing what is not listed changes nothing.
    ranges.Free(r[1]);
    EXPECT_EQ(ranges.Count(), 3u);
    for (int i : {0, 2, 3}) {
        h[i].FreeAddressRange();
        ranges.Free(r[i]);
    }
    EXPECT_EQ(ranges.Count(), 0u);
    VHPD_ADDRESS_RANGE again{};
    again.length = 4;
    again.access = VHPD_ACCESS_CAMERA_READS;
    ASSERT_EQ(ranges.Allocate(&again, h[0]), VHPD_STATUS_SUCCESS);
    EXPECT_EQ(startOf(again), RangeManager::kFirstAddress);
    h[0].FreeAddressRange();
    ranges.Free(again);
    VHPD_ADDRESS_RANGE empty{};
    EXPECT_EQ(ranges.Allocate(&empty, h[0]), VHPD_STATUS_INVALID_PARAMETER);
}

} // namespace
} // namespace wintest
