/*
 * Checks the rectangle and the small record types: argument order, inclusive sizes, memory layout
 * and zero values after construction. Layout is tested by copying an object's bytes into a raw
 * array, so reordering or resizing a field fails here even when access by name still works.
 */
#include "dravolinex/foundation/CBereich.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

namespace {

TEST(CBereichTest, InitTakesColumnFirstAndStoresRowFirst) {
    CBereich b;
    EXPECT_EQ(b.Init(2, 10, 99, 200), 1);
    EXPECT_EQ(b.firstRow, 10);
    EXPECT_EQ(b.firstColumn, 2);
    EXPECT_EQ(b.lastRow, 200);
    EXPECT_EQ(b.lastColumn, 99);
    // The same order in memory, as the camera control library reads it.
    int32_t raw[4];
    std::memcpy(raw, &b, sizeof raw);
    EXPECT_EQ(raw[0], 10);
    EXPECT_EQ(raw[1], 2);
    EXPECT_EQ(raw[2], 200);
    EXPECT_EQ(raw[3], 99);
    // Both bounds belong to the rectangle: 200 - 10 + 1 = 191 rows and 99 - 2 + 1 = 98 columns.
    EXPECT_EQ(b.height(), 191);
    EXPECT_EQ(b.width(), 98);
}

TEST(CBereichTest, SetCopiesAndSizesDoNotOverflow) {
    CBereich a;
    a.Init(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    CBereich b;
    EXPECT_EQ(b.Set(&a), 1);
    EXPECT_EQ(b.lastColumn, INT32_MAX);
    // The full int32 range holds 2^32 columns, so the size must be computed in 64 bits.
    EXPECT_EQ(b.width(), 4294967296LL);
    CBereich empty;
    // Columns run from 5 to 4, a width of 0; one empty direction is enough although there is one
    // row.
    empty.Init(5, 5, 4, 5);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(CBereichOffsetTest, LayoutAndDefaults) {
    CBereich_Offset o;
    EXPECT_EQ(o.firstRow, 0);
    EXPECT_EQ(o.lastColumn, 0);
    EXPECT_FALSE(o.flag);
    EXPECT_EQ(o.phase, 0);
    o.Init(1, 2, 3, 4);
    o.flag = true;
    o.phase = 3;
    // Four ints fill bytes 0 to 15, the flag sits at 16, and padding puts phase at 20.
    unsigned char raw[24];
    std::memcpy(raw, &o, sizeof raw);
    int32_t phase;
    std::memcpy(&phase, raw + 20, 4);
    EXPECT_EQ(raw[16], 1);
    EXPECT_EQ(phase, 3);
    // Init through the rectangle leaves flag and phase alone.
    CBereich* rect = &o;
    rect->Init(7, 8, 9, 10);
    EXPECT_EQ(o.firstRow, 8);
    EXPECT_TRUE(o.flag);
    EXPECT_EQ(o.phase, 3);
}

// The phase is 2 * row parity + column parity of red, and an odd offset flips its bit: from phase
// 1, offset (1, 0) gives 3 and (3, 3) gives 2.
TEST(CBereichOffsetTest, PhaseOfWorkPlaneFollowsParityOfItsOrigin) {
    CBereich_Offset o{{0, 0, 9, 9}, false, 1}; // red at even rows, odd columns
    EXPECT_EQ(o.redRowParity(), 0);
    EXPECT_EQ(o.redColumnParity(), 1);
    EXPECT_EQ(o.phaseAt(0, 0), 1);
    EXPECT_EQ(o.phaseAt(0, 1), 0);
    EXPECT_EQ(o.phaseAt(1, 0), 3);
    EXPECT_EQ(o.phaseAt(3, 3), 2);
}

TEST(SmallRecordsTest, ZeroAfterConstruction) {
    CPunkt p;
    EXPECT_EQ(p.row, 0);
    EXPECT_EQ(p.column, 0);
    CPunkt q{3, 4};
    EXPECT_EQ(p.Set(&q), 1);
    EXPECT_EQ(p.row, 3);
    EXPECT_EQ(p.column, 4);

    CGBereich g;
    CGBereich h{1, 2, 3, 4};
    EXPECT_EQ(g.firstRow + g.firstColumn + g.lastRow + g.lastColumn, 0);
    EXPECT_EQ(g.Set(&h), 1);
    EXPECT_EQ(g.lastColumn, 4);

    const CBereichsAbbildung a;
    int32_t raw[14];
    std::memcpy(raw, &a, sizeof raw);
    for (int v : raw)
        EXPECT_EQ(v, 0);
    const CBildGeometrie geo;
    EXPECT_EQ(geo.reserved, 0);
    const CBereich1 b1;
    EXPECT_FALSE(b1.flag);
    EXPECT_EQ(b1.lastColumn, 0);
    // The memcpy checks above are only valid for a type that is trivially copyable.
    static_assert(std::is_trivially_copyable_v<CBereich_Offset>);
}

} // namespace
