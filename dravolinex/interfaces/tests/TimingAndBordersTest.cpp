/*
 * Checks the bookkeeping queries of the interface without processing an image: which timing table
 * an id answers with, how progress counts are started and read back, how wide a border an id needs
 * and how many progress units a run will report. Tables are compared by pointer, since the point
 * is which object answers. Counts are compared with a separately built variant, or with a sum over
 * strips worked out here. The settings change what these queries give, so the expected widths hold
 * only for the parameters in force at that point of a test.
 */
#include "InterfaceTestSupport.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <set>

namespace {

using I1 = TolunInterpolationsInterface1;

// An id without an own table still gets a valid, empty table, so callers need no null check. Being
// listed is a matter of the exact id: 4005 falls back to the spare table, while its neighbours
// 4004 and 4006 have their own.
TEST_F(FreshInterface, UnknownIdsShareTheEmptySpareTable) {
    // Id 1 stands for every unlisted id; the loop below compares the others with this pointer.
    CTimeTable* spare = base_->GetZeittabelle(1);
    ASSERT_NE(spare, nullptr);
    EXPECT_EQ(spare->count, 0);
    for (const int id : {0, 2, 12, 255, 2016, 2019, 3002, 4005, 7001, 12345})
        EXPECT_EQ(base_->GetZeittabelle(id), spare) << id;
    // The S and K queries have their own shared fallbacks, apart from the spare table and from
    // each other. They ignore whether the id is known: 2018 and 2133 have own tables, yet get the
    // same two pointers as 1 and 12345.
    CTimeTable* step = base_->GetZeittabelleS(2015);
    CTimeTable* algorithm = base_->GetZeittabelleK(2015);
    EXPECT_NE(step, spare);
    EXPECT_NE(algorithm, spare);
    EXPECT_NE(step, algorithm);
    for (const int id : {1, 2018, 2133, 12345}) {
        EXPECT_EQ(base_->GetZeittabelleS(id), step) << id;
        EXPECT_EQ(base_->GetZeittabelleK(id), algorithm) << id;
    }
}

// The ids whose member's own timing table GetZeittabelle gives. Members of families not built yet answer with
// the spare table until they join.
struct TimingCase {
    // The id passed to the interface; the getter beside it fetches the table straight from the
    // member, bypassing the id lookup under test.
    int id;
    std::function<CTimeTable*(I1&)> table;
};

// Finds each table twice, through the id and through the member's type, and expects the same
// pointer.
TEST_F(FreshInterface, TimingTablesFollowTheIdTable) {
    // The rows need no order, but each needs a member of its own. In the 2000 range the id is one
    // above the number in the class name: 2018 is 017, and 2105 is D004 counted from 2100.
    const TimingCase cases[] = {
        {10, [](I1& i) { return i.Member<BlemishClusterSuche4>()->GetTimeTable(); }},
        {11, [](I1& i) { return i.Member<BlemishClusterSuche5>()->GetTimeTable(); }},
        {252, [](I1& i) { return i.Member<BlemishBlinkerSuche001>()->GetZeitTabelle(); }},
        {253, [](I1& i) { return i.Member<BlemishBlinkerSuche002>()->GetZeitTabelle(); }},
        {254, [](I1& i) { return i.Member<BlemishBlinkerSuche003>()->GetZeitTabelle(); }},
        {256, [](I1& i) { return i.Member<BlemishBlinkerSuche005>()->GetZeitTabelle(); }},
        {257, [](I1& i) { return i.Member<BlemishBlinkerSucheA001>()->GetZeitTabelle(); }},
        {258, [](I1& i) { return i.Member<BlemishBlinkerSucheA002>()->GetZeitTabelle(); }},
        {259, [](I1& i) { return i.Member<BlemishBlinkerSucheB001>()->GetZeitTabelle(); }},
        {272, [](I1& i) { return i.Member<BlemishSpaltenSuche1>()->GetTimeTable(); }},
        {273, [](I1& i) { return i.Member<BlemishSpaltenSuche2>()->GetTimeTable(); }},
        {2018, [](I1& i) { return i.Member<BMFarbinterpolation017>()->GetZeitTabelle(); }},
        {2042, [](I1& i) { return i.Member<BMFarbinterpolation041>()->GetZeitTabelle(); }},
        {2043, [](I1& i) { return i.Member<BMFarbinterpolation042>()->GetZeitTabelle(); }},
        {2044, [](I1& i) { return i.Member<BMFarbinterpolation043>()->GetZeitTabelle(); }},
        {2105, [](I1& i) { return i.Member<BMFarbinterpolationD004>()->GetZeitTabelle(); }},
        {2109, [](I1& i) { return i.Member<BMFarbinterpolationD008>()->GetZeitTabelle(); }},
        {2113, [](I1& i) { return i.Member<BMFarbinterpolationD012>()->GetZeitTabelle(); }},
        {2114, [](I1& i) { return i.Member<BMFarbinterpolationD013>()->GetZeitTabelle(); }},
        {2117, [](I1& i) { return i.Member<BMFarbinterpolationD016>()->GetZeitTabelle(); }},
        {2119, [](I1& i) { return i.Member<BMFarbinterpolationD018>()->GetZeitTabelle(); }},
        {2131, [](I1& i) { return i.Member<BMFarbinterpolationD030>()->GetZeitTabelle(); }},
        {2132, [](I1& i) { return i.Member<BMFarbinterpolationD031>()->GetZeitTabelle(); }},
        {2133, [](I1& i) { return i.Member<BMFarbinterpolationD032>()->GetZeitTabelle(); }},
        {2116, [](I1& i) { return i.Member<BMFarbinterpolationD015>()->GetZeitTabelle(); }},
        {2118, [](I1& i) { return i.Member<BMFarbinterpolationD017>()->GetZeitTabelle(); }},
        {2120, [](I1& i) { return i.Member<BMFarbinterpolationD019>()->GetZeitTabelle(); }},
        {2015, [](I1& i) { return i.Member<BMFarbinterpolation014>()->GetZeitTabelle(); }},
        {2027, [](I1& i) { return i.Member<BMFarbinterpolation026>()->GetZeitTabelle(); }},
        {2032, [](I1& i) { return i.Member<BMFarbinterpolation031>()->GetZeitTabelle(); }},
        {2034, [](I1& i) { return i.Member<BMFarbinterpolation033>()->GetZeitTabelle(); }},
        {2035, [](I1& i) { return i.Member<BMFarbinterpolation034>()->GetZeitTabelle(); }},
        {2036, [](I1& i) { return i.Member<BMFarbinterpolation035>()->GetZeitTabelle(); }},
        {2037, [](I1& i) { return i.Member<BMFarbinterpolation036>()->GetZeitTabelle(); }},
        {2038, [](I1& i) { return i.Member<BMFarbinterpolation037>()->GetZeitTabelle(); }},
        {2041, [](I1& i) { return i.Member<BMFarbinterpolation040>()->GetZeitTabelle(); }},
    };
    // Shared by both loops, so two ids answering with one table are caught even when one is an
    // interpolation and the other a filter.
    std::set<CTimeTable*> seen;
    for (const TimingCase& c : cases) {
        CTimeTable* want = c.table(*iface_);
        ASSERT_NE(want, nullptr) << c.id;
        EXPECT_EQ(base_->GetZeittabelle(c.id), want) << c.id;
        // insert gives second as false when the pointer is already in the set, which would mean
        // two ids lead to one member.
        EXPECT_TRUE(seen.insert(want).second) << c.id;
        // Not a filter member: the step and algorithm tables answer.
        EXPECT_EQ(base_->GetZeittabelleS(c.id), base_->GetZeittabelleS(1)) << c.id;
    }
    // The sieve and band-pass members: their own table for all three queries.
    const TimingCase filters[] = {
        {4003, [](I1& i) { return i.Member<RGBMoireFilter002>()->GetZeitTabelle(); }},
        {4004, [](I1& i) { return i.Member<RGBMoireFilter003>()->GetZeitTabelle(); }},
        {4006, [](I1& i) { return i.Member<RGBMoireFilter005>()->GetZeitTabelle(); }},
        {4007, [](I1& i) { return i.Member<RGBMoireFilter006>()->GetZeitTabelle(); }},
        {4008, [](I1& i) { return i.Member<RGBMoireFilter007>()->GetZeitTabelle(); }},
        {7002, [](I1& i) { return i.Member<BPMoireFilter011>()->GetZeitTabelle(); }},
        {7003, [](I1& i) { return i.Member<BPMoireFilter013>()->GetZeitTabelle(); }},
    };
    // Filters differ from the members above in the S and K queries: these give the filter's own
    // table instead of the shared step and algorithm tables.
    for (const TimingCase& c : filters) {
        CTimeTable* want = c.table(*iface_);
        ASSERT_NE(want, nullptr) << c.id;
        EXPECT_TRUE(seen.insert(want).second) << c.id;
        EXPECT_EQ(base_->GetZeittabelle(c.id), want) << c.id;
        EXPECT_EQ(base_->GetZeittabelleS(c.id), want) << c.id;
        EXPECT_EQ(base_->GetZeittabelleK(c.id), want) << c.id;
    }
}

// Three counts go in and come back per id, while the last argument becomes the maximum of both the
// member and the monitor.
TEST_F(FreshInterface, TimeManagementCarriesOwnCounts) {
    AblaufUeberwachung& m = iface_->Monitor();
    // Non-zero leftovers, so that the zeros expected after the call can only come from the
    // restart.
    m.count = 40;
    m.pixelRemainder = 17;
    EXPECT_EQ(iface_->InitZeitManagement(2018, 0, 0, 300, 1000), 0);
    // Start values that differ from the expected 0, 0 and 300, so an output left unwritten shows
    // up.
    int a = -1, b = -1, c = -1;
    EXPECT_EQ(iface_->GetZeitManagement(2018, a, b, c), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 300);
    EXPECT_EQ(iface_->Member<BMFarbinterpolation017>()->MaxSendCount, 1000);
    EXPECT_EQ(m.count, 0);
    EXPECT_EQ(m.pixelRemainder, 0);
    EXPECT_EQ(m.max, 1000);

    // Three different numbers, so that swapped counts are noticed; with 2018 the first two were
    // both 0 and could not show it.
    iface_->InitZeitManagement(2043, 5, 7, 11, 500);
    iface_->GetZeitManagement(2043, a, b, c);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(c, 11);

    // An id without an own counter still restarts the monitor, with its maximum stored as given (also 0).
    EXPECT_EQ(iface_->InitZeitManagement(2133, 1, 2, 3, 0), 0);
    EXPECT_EQ(m.max, 0);
    // For an id without an own counter the query returns 0 but leaves its outputs alone. A return
    // of 0 therefore does not mean that the counts were filled in, and callers must set them
    // beforehand.
    a = b = c = -9;
    EXPECT_EQ(iface_->GetZeitManagement(2133, a, b, c), 0);
    EXPECT_EQ(iface_->GetZeitManagement(12345, a, b, c), 0);
    EXPECT_EQ(a, -9);
    EXPECT_EQ(b, -9);
    EXPECT_EQ(c, -9);
    // Starting the counts adds no entries to the member's timing table.
    EXPECT_EQ(iface_->Member<BMFarbinterpolationD032>()->GetZeitTabelle()->count, 0);
}

// Border widths with the initial parameters and whether the id's variant answers the unit count. `pending`
// marks ids whose variant belongs to a family not built yet: until it joins they answer 60 and 0.
struct WidthCase {
    int id;
    // Expected GetMaxBMIRand; 60 is the fallback for an id that has no border of its own.
    int width;
    bool answers; // GetMaxSendCount is the variant's own count
    // Called only when answers is true. The other rows hold nullptr, and calling an empty
    // std::function throws std::bad_function_call.
    std::function<int(CBereich_Offset*, CI2Matrix*)> variantCount;
    bool pending = false;
};

// Builds a new V for each call, so the reference count comes from the variant's default state and
// shares nothing with the interface's member. It can serve as a reference only while the interface
// still has its initial parameters.
template <class V> std::function<int(CBereich_Offset*, CI2Matrix*)> CountOf() {
    return [](CBereich_Offset* a, CI2Matrix* i) {
        V v;
        return v.GetMaxSendCount(a, i);
    };
}

TEST_F(FreshInterface, WidthsAndUnitsFollowTheVariantTable) {
    // Border and count are independent: 3002 has a width of 8 but no count, while 4007 has a count
    // but only the fallback width of 60.
    const WidthCase cases[] = {
        {2015, 12, true, CountOf<BMFarbinterpolation014>()},
        {2018, 6, true, CountOf<BMFarbinterpolation017>()},
        {2027, 18, true, CountOf<BMFarbinterpolation026>()},
        {2032, 16, true, CountOf<BMFarbinterpolation031>()},
        {2034, 18, true, CountOf<BMFarbinterpolation033>()},
        {2035, 18, true, CountOf<BMFarbinterpolation034>()},
        {2036, 18, true, CountOf<BMFarbinterpolation035>()},
        {2037, 40, true, CountOf<BMFarbinterpolation036>()},
        {2038, 40, true, CountOf<BMFarbinterpolation037>()},
        {2041, 40, true, CountOf<BMFarbinterpolation040>()},
        {2042, 6, true, CountOf<BMFarbinterpolation041>()},
        {2043, 6, true, CountOf<BMFarbinterpolation042>()},
        {2044, 6, true, CountOf<BMFarbinterpolation043>()},
        {2105, 32, true, CountOf<BMFarbinterpolationD004>()},
        {2109, 32, true, CountOf<BMFarbinterpolationD008>()},
        {2113, 28, true, CountOf<BMFarbinterpolationD012>()},
        {2114, 18, true, CountOf<BMFarbinterpolationD013>()},
        {2116, 18, true, CountOf<BMFarbinterpolationD015>()},
        {2117, 18, true, CountOf<BMFarbinterpolationD016>()},
        {2118, 18, true, CountOf<BMFarbinterpolationD017>()},
        {2119, 18, true, CountOf<BMFarbinterpolationD018>()},
        {2120, 18, true, CountOf<BMFarbinterpolationD019>()},
        {2131, 26, true, CountOf<BMFarbinterpolationD030>()},
        {2132, 26, true, CountOf<BMFarbinterpolationD031>()},
        {2133, 26, true, CountOf<BMFarbinterpolationD032>()},
        {3002, 8, false, nullptr},
        {3003, 8, false, nullptr},
        {3008, 10, false, nullptr},
        {3015, 6, false, nullptr},
        // The sieve filters: only 006 and 007 answer the count; none has a border of its own.
        {4003, 60, false, nullptr},
        {4007, 60, true,
         [](CBereich_Offset* a, CI2Matrix* i) { return RGBMoireFilter006(16383).GetMaxSendCount(a, i); }},
        {4008, 60, true,
         [](CBereich_Offset* a, CI2Matrix* i) { return RGBMoireFilter007(16383).GetMaxSendCount(a, i); }},
    };
    constexpr int kRows = 120, kColumns = 160;
    CI2Matrix image; // sizes only
    image.rows = kRows;
    image.columns = kColumns;
    CBereich_Offset area;
    // Init takes the column before the row, and the last indices are inclusive: columns 4 to 151
    // and rows 2 to 115. The area thus touches no image edge, and 148 by 114 pixels are counted.
    area.Init(4, 2, kColumns - 9, kRows - 5);
    area.phase = 1;
    for (const WidthCase& c : cases) {
        const int width = base_->GetMaxBMIRand(c.id);
        const int units = iface_->GetMaxSendCount(c.id, &area, &image);
        if (c.pending) {
            EXPECT_EQ(width, 60) << c.id;
            EXPECT_EQ(units, 0) << c.id;
            continue;
        }
        EXPECT_EQ(width, c.width) << c.id;
        if (c.answers) {
            // The variant takes a pointer to a mutable area, so it gets a copy and the area shared
            // by all rows stays as set.
            CBereich_Offset a = area;
            EXPECT_EQ(units, c.variantCount(&a, &image)) << c.id;
            // Equality alone would also hold if both sides gave 0, for instance for an area too
            // small to run.
            EXPECT_GT(units, 0) << c.id;
        } else {
            EXPECT_EQ(units, 0) << c.id;
        }
    }
    // These ids have a real border of 6 and a count of 10. The test with the strips below finds 10
    // per region for 2019 at other sizes too.
    for (const int id : {2019, 2020, 2021}) {
        EXPECT_EQ(base_->GetMaxBMIRand(id), 6) << id;
        EXPECT_EQ(iface_->GetMaxSendCount(id, &area, &image), 10) << id;
    }
    for (const int id : {0, 1, 504, 2016, 2104, 12345}) {
        EXPECT_EQ(base_->GetMaxBMIRand(id), 60) << id;
        EXPECT_EQ(iface_->GetMaxSendCount(id, &area, &image), 0) << id;
    }
    // A missing area or image gives 0 even for an id that has a count.
    EXPECT_EQ(iface_->GetMaxSendCount(2133, nullptr, &image), 0);
    EXPECT_EQ(iface_->GetMaxSendCount(2133, &area, nullptr), 0);
}

// The flag changes the count of 2119 to the green-only one, while 2117 keeps its full count with
// the flag still set.
TEST_F(FreshInterface, GreenFlagSelectsTheGreenOnlyCount) {
    CI2Matrix image;
    image.rows = 1200;
    image.columns = 1600;
    CBereich_Offset area;
    area.Init(0, 0, 1599, 1199);
    // Must be taken before the flag is set; the inequality below then proves that the flag had an
    // effect on the same id and area.
    const int full = iface_->GetMaxSendCount(2119, &area, &image);
    iface_->SetGreenFlag(true);
    BMFarbinterpolationD018 reference;
    EXPECT_EQ(iface_->GetMaxSendCount(2119, &area, &image), reference.GetMaxSendCountGruen(&area, &image));
    EXPECT_NE(iface_->GetMaxSendCount(2119, &area, &image), full);
    EXPECT_EQ(iface_->GetMaxSendCount(2117, &area, &image), BMFarbinterpolationD016().GetMaxSendCount(&area, &image));
}

// Hue variants' widths follow the pass setting of the interpolation block, clamped to 10 passes by the variant.
TEST_F(FreshInterface, PassSettingChangesHueWidths) {
    // Reads the whole block first, so writing it back changes only int 4, the pass setting, and
    // keeps the other values.
    Read interp = Get(2000);
    interp.ints[4] = 20;
    base_->SetParameter(2000, interp.ints.data(), interp.doubles.data());
    // The block keeps 20 as given; the limit of 10 shows only in the widths, hence k = 10 below.
    EXPECT_EQ(Get(2000).ints[4], 20);
    const int k = 10, j = 1;
    // With k = 10 this is 4 + 2 * 30 = 64, the next 4 + 2 * 28 = 60 and the last 4 + 2 * 29 = 62,
    // against 32, 28 and 26 with the initial parameters. The 60 for 2113 is a computed width, not
    // the fallback.
    EXPECT_EQ(base_->GetMaxBMIRand(2105), 4 + 2 * (2 * k + 10));
    EXPECT_EQ(base_->GetMaxBMIRand(2113), 4 + 2 * (2 * k + 8));
    EXPECT_EQ(base_->GetMaxBMIRand(2133), 4 + 2 * (j + 8 + 2 * k));
    // The D013 line shrinks on its first seven passes only.
    EXPECT_EQ(base_->GetMaxBMIRand(2117), 18);
    // Zero passes are accepted and not raised to one: 2133 keeps 4 + 2 * 9 = 22 and 2105 keeps 4 +
    // 2 * 10 = 24.
    interp.ints[4] = 0;
    base_->SetParameter(2000, interp.ints.data(), interp.doubles.data());
    EXPECT_EQ(base_->GetMaxBMIRand(2133), 4 + 2 * (j + 8));
    EXPECT_EQ(base_->GetMaxBMIRand(2105), 4 + 2 * 10);
}

// Units of the core plus the four strips, from the strip geometry of the border splitter: the left strip
// {r0 - m .. r1 + m, c0 - m .. c0 + b + m - 1}, the top strip {r0 - m .. r0 + b + m - 1, c0 - m .. c1 + m} with
// m = 2b + 2 (b at least 2); the right and bottom strips count as the left and top ones.
int WithBorderReference(TolunInterpolationsInterface1& i, int id, CBereich_Offset area, CI2Matrix image) {
    // For id 2018 b is 6 and m is 14, so the left strip is 2m + b = 34 columns wide and 28 rows
    // taller than the area. An unlisted id takes the fallback of 60, giving m = 122.
    const int b = std::max(i.GetMaxBMIRand(id), 2), m = 2 * b + 2;
    auto strip = [&](int r0, int c0, int r1, int c1) {
        // The strip is counted as an image starting at 0, 0, so its phase must absorb the parity
        // of its true start: row parity in bit 1, column parity in bit 0. With area start 11, 7,
        // phase 3 and m = 14 the strip starts at -3, -7; the parity is 3 and the phase becomes 0.
        // The & 1 also holds for negative starts.
        const int parity = ((r0 & 1) << 1) | (c0 & 1);
        CBereich_Offset a;
        a.Init(0, 0, c1 - c0, r1 - r0);
        a.phase = area.phase ^ parity;
        CI2Matrix d;
        // The strip's image is exactly as large as the strip; both ends are inclusive, hence the +
        // 1.
        d.rows = r1 - r0 + 1;
        d.columns = c1 - c0 + 1;
        return i.GetMaxSendCount(id, &a, &d);
    };
    const int core = i.GetMaxSendCount(id, &area, &image);
    // The strips are not cut at the image edge and may start at negative positions. The corners
    // belong to both the left and the top strip and are counted in each.
    const int left = strip(area.firstRow - m, area.firstColumn - m, area.lastRow + m, area.firstColumn + b + m - 1);
    const int top = strip(area.firstRow - m, area.firstColumn - m, area.firstRow + b + m - 1, area.lastColumn + m);
    return core + 2 * left + 2 * top;
}

TEST_F(FreshInterface, WithBorderAddsTwiceTheLeftAndTopStrips) {
    struct Case {
        int rows, columns, r0, c0, r1, c1, phase;
    };
    // The whole image, an inner area with odd start and phase, and an area of 16 by 18 pixels,
    // where opposite strips overlap.
    const Case shapes[] = {
        {200, 300, 0, 0, 199, 299, 0},
        {200, 300, 11, 7, 150, 260, 3},
        {30, 24, 2, 3, 17, 20, 1}, // smaller than twice the border
    };
    for (const Case& s : shapes) {
        CI2Matrix image;
        image.rows = s.rows;
        image.columns = s.columns;
        CBereich_Offset area;
        area.Init(s.c0, s.r0, s.c1, s.r1);
        area.phase = s.phase;
        for (const int id : {2018, 2019, 2105, 2117, 2133, 12345}) {
            const int got = iface_->GetMaxSendCountMitRand(id, &area, &image);
            EXPECT_EQ(got, WithBorderReference(*iface_, id, area, image)) << id << " " << s.rows;
            if (id == 2019) {
                // Five regions at 10 units each, the core and four strips: 10 + 2 * 10 + 2 * 10,
                // whatever the shape.
                EXPECT_EQ(got, 50);
            }
            if (id == 12345) {
                // An unlisted id counts 0 for the core and for each strip, although its fallback
                // border still makes the strips large.
                EXPECT_EQ(got, 0);
            }
        }
    }
    EXPECT_EQ(iface_->GetMaxSendCountMitRand(2133, nullptr, nullptr), 0);
}

} // namespace

namespace {

// Caller areas and image sizes of any value give a count (0 where nothing can run), never a fault.
TEST_F(FreshInterface, OddAreasAndSizesAreCountedSafely) {
    struct Case {
        int rows, columns, r0, c0, r1, c1;
    };
    // In order: empty, reversed, wholly negative, a single pixel, the largest sizes, the full int
    // range and negative image sizes. With INT_MAX the rows times columns exceed an int, and so
    // does adding a border to the last index. From INT_MIN to INT_MAX even the extent, 2 to the
    // power of 32, does not fit.
    const Case cases[] = {
        {0, 0, 0, 0, -1, -1},
        {10, 10, 5, 5, 2, 2},
        {10, 10, -5, -5, -1, -1},
        {1, 1, 0, 0, 0, 0},
        {INT_MAX, INT_MAX, 0, 0, INT_MAX - 1, INT_MAX - 1},
        {100, 100, INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {-4, -4, 0, 0, 3, 3},
    };
    for (const Case& c : cases) {
        CI2Matrix image;
        image.rows = c.rows;
        image.columns = c.columns;
        CBereich_Offset area;
        area.Init(c.c0, c.r0, c.c1, c.r1);
        for (const int id : {2018, 2019, 2042, 2043, 2044, 2105, 2113, 2114, 2117, 2119, 2131, 2133}) {
            // A wrapped product or extent would typically show as a negative count. The exact
            // number is left open, since only the lower bound matters here.
            EXPECT_GE(iface_->GetMaxSendCount(id, &area, &image), 0) << id;
            // The form with border goes further out than the area by m on each side, so it meets
            // the limits of int earlier than the plain count.
            EXPECT_GE(iface_->GetMaxSendCountMitRand(id, &area, &image), 0) << id;
        }
    }
}

} // namespace
