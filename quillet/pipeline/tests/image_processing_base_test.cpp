/*
 * Exercises the parameter side of the pipeline object and two free helpers beside it. The object
 * tests change a setting through CImageProcessing and then read the block back from the interface
 * object it holds, so they check what arrives there rather than what a setter remembers. The
 * helpers for the output size of a region and for copying process parameters are checked on plain
 * structures without such an object.
 */
#include <gtest/gtest.h>

#include "dravolinex/interfaces/TolunInterpolationsInterface.h"
#include "quillet/pipeline/CImageProcessing.h"

namespace {

// Both arrays start zeroed and hold 256 entries, so index must stay below 256.
int BlockInt(CImageProcessing& p, int block, int index) {
    int ints[256] = {};
    double doubles[256] = {};
    p.interface()->GetParameter(block, ints, doubles);
    return ints[index];
}

TEST(ImageProcessingBase, BorderValueGoesToBothBlocks) {
    CImageProcessing p;
    ASSERT_NE(p.interface(), nullptr);
    EXPECT_EQ(p.oneshot_border(), 257);
    EXPECT_EQ(BlockInt(p, 3001, 0), 1);
    EXPECT_EQ(BlockInt(p, 2000, 8), 1);
    struct Case { int value, highFrame, interpolation; };
    // Here block 3001 gets 1 where the upper byte is exactly 1, and block 2000 gets 1 where the
    // lowest bit is set: 0x301 gives 0 and 1, 0x200 gives 0 twice.
    for (Case c : {Case{2, 0, 0}, Case{0x200, 0, 0}, Case{0x101, 1, 1}, Case{0x1ff, 1, 1}, Case{0x301, 0, 1}}) {
        p.set_oneshot_border(c.value);
        EXPECT_EQ(BlockInt(p, 3001, 0), c.highFrame) << c.value;
        EXPECT_EQ(BlockInt(p, 2000, 8), c.interpolation) << c.value;
    }
}

TEST(ImageProcessingBase, WithoutInterfaceNothingChanges) {
    CImageProcessing p;
    // Once the interface is closed, the border setter keeps the old 257, and the parameter calls
    // must return without an object to pass the values to.
    p.closetolunbv();
    EXPECT_EQ(p.interface(), nullptr);
    p.set_oneshot_border(2);
    EXPECT_EQ(p.oneshot_border(), 257);
    p.setzmaxwert(4095);
    int ints[4] = {7};
    double doubles[4] = {};
    EXPECT_EQ(p.SetBVParameter(2001, ints, doubles), 0);
}

TEST(ImageProcessingBase, ParameterIdsMapToTheirBlocks) {
    struct Case { int id, block; };
    // Ids between two block starts belong to the lower one: 250 still maps to 1, 251 opens the
    // next block. 1002, 1003 and 1999 stand for themselves, while their neighbour 1998 falls back
    // to 501.
    for (Case c : {Case{-5, -5}, Case{0, 0}, Case{1, 1}, Case{250, 1}, Case{251, 251}, Case{500, 251},
                   Case{501, 501}, Case{1002, 1002}, Case{1003, 1003}, Case{1999, 1999}, Case{1998, 501},
                   Case{2000, 2000}, Case{4000, 2000}, Case{4001, 4001}, Case{5000, 4001}, Case{5001, 5001},
                   Case{6000, 5001}, Case{6001, 6001}, Case{13001, 6001}})
        EXPECT_EQ(CImageProcessing::parametertyp(c.id), c.block) << c.id;
}

TEST(ImageProcessingBase, MaximumGoesToTheInterface) {
    CImageProcessing p;
    p.setzmaxwert(4095);
    EXPECT_EQ(BlockInt(p, 2001, 0), 4095);
    int ni = -1, nd = -1;
    // Null value arrays ask for the entry counts alone.
    EXPECT_EQ(p.GetBVParameter(2001, nullptr, &ni, nullptr, &nd), 0);
    EXPECT_GT(ni, 0);
    EXPECT_GE(nd, 0);
}

TEST(ImageProcessingBase, RegionOutputSize) {
    struct Case { QLET_IMAGE_PART r; long W, H; bool ok; long w, h; };
    // The limit is checked after rounding X: X = 1 with 100 columns becomes 0 and fits, X = 2
    // would need 102. Accepted sizes agree with (n - divisor) / divisor + 1, so 100 at divisor 4
    // gives 25.
    const Case cases[] = {
        {{0, 0, 100, 80, 1}, 100, 80, true, 100, 80},
        {{1, 1, 99, 79, 1}, 100, 80, true, 99, 79},   // x rounded down to even
        {{1, 0, 100, 80, 1}, 100, 80, true, 100, 80},
        {{2, 0, 100, 80, 1}, 100, 80, false, 0, 0},
        {{0, 0, 100, 80, 2}, 100, 80, true, 50, 40},
        {{0, 0, 100, 80, 3}, 100, 80, true, 25, 20},  // 3 -> 4
        {{0, 0, 0, 80, 1}, 100, 80, false, 0, 0},
        {{100, 0, 1, 1, 1}, 100, 80, false, 0, 0},
        {{-1, 0, 10, 10, 1}, 100, 80, false, 0, 0},
        {{0, 0, 1, 1, 2}, 100, 80, true, 1, 1},       // (1 - 2) / 2 truncates to 0
    };
    for (const Case& c : cases) {
        long w = 0, h = 0;
        const bool ok = region_output_size(c.r, c.W, c.H, &w, &h);
        EXPECT_EQ(ok, c.ok) << c.r.X << "," << c.r.Width << "/" << c.r.Divisor;
        // Sizes count for accepted regions alone; the zeros in the refused rows are fillers.
        if (ok) {
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h);
        }
    }
}

TEST(ImageProcessingBase, ProcessParametersCopiedFieldByField) {
    QLET_PROCESS_PARA source{};
    for (int k = 0; k < 20; ++k) source.ProcessList[k] = k + 1;
    int dummy[4];
    source.pStep11 = &dummy[0];
    source.pStep12 = &dummy[1];
    source.ImagePart = {1, 2, 3, 4, 5};
    source.RawFactor[3] = 1.5;
    source.ColorGain[2] = 2.5;
    PROCESS_PARA_INTERN target{};
    kopierprocessingprm(&source, &target);
    EXPECT_EQ(target.ProcessList[19], 20u);
    EXPECT_EQ(target.pTable1, &dummy[0]);
    EXPECT_EQ(target.pTable2, &dummy[1]);
    // pStep12 feeds two targets, pTable2 and pTable3.
    EXPECT_EQ(target.pTable3, &dummy[1]);
    EXPECT_EQ(target.ImagePart.Divisor, 5);
    EXPECT_EQ(target.RawFactor[3], 1.5);
    EXPECT_EQ(target.ColorGain[2], 2.5);
    // Either side may be null; the call then has to return without copying.
    kopierprocessingprm(nullptr, &target);
    kopierprocessingprm(&source, nullptr);
}

}  // namespace
