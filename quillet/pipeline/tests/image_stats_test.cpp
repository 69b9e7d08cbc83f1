/*
 * Compares image statistics, histogram searches, small raw-image helpers and the buffer planners
 * with results worked out by hand on tiny inputs. Statistics are taken over a whole image, over
 * the four positions of the 2 x 2 cell, and over a stepped grid. The helpers run one after another
 * on small arrays, some of which are passed on from one call to the next. The planners are driven
 * by tables of step classes, and the raw-only planner is finally compared with the full one.
 * Output variables often start from impossible values, so a result that was not written shows up
 * as a failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "quillet/pipeline/ImageStats.h"

namespace {

TEST(ImageStats, LimitsOnHundredPixels) {
    std::vector<uint16_t> img(100);
    for (int i = 0; i < 100; ++i) img[size_t(i)] = uint16_t(500 + 3 * i);
    int lo = -5, hi = -5, hi95 = -5;
    double mean = 0;
    // One percent of 100 pixels is a single pixel, so the limits are the extremes themselves, 500
    // and 797. The 0.95 limit goes with the last pointer.
    wert1_99_mw(img.data(), 10, 10, 12, &lo, &hi, &mean, &hi95, 0.95);
    EXPECT_EQ(lo, 500);
    EXPECT_EQ(hi, 500 + 3 * 99);
    EXPECT_DOUBLE_EQ(mean, 500 + 3 * 49.5);
    EXPECT_EQ(hi95, 500 + 3 * 95);  // 5 pixels from the top
    std::vector<uint8_t> flat(100, 77);
    // The pixel type follows the bit depth: 8 bits are read as bytes, 12 as 16-bit values. The
    // last limit is optional and may be null.
    wert1_99_mw(flat.data(), 10, 10, 8, &lo, &hi, &mean, nullptr, 0);
    EXPECT_EQ(lo, 77);
    EXPECT_EQ(hi, 77);
    EXPECT_DOUBLE_EQ(mean, 77);
}

TEST(ImageStats, ChannelStatistics) {
    // 5 x 5: channel c holds the value 10 (c + 1); the means are exact only with counts 9, 6, 6, 4.
    std::vector<uint16_t> img(25);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) img[size_t(y) * 5 + x] = uint16_t(10 * (2 * (y & 1) + (x & 1) + 1));
    }
    img[0] = 100;  // one of channel 0's nine pixels
    int upper[4];
    double mean[4], recip[4];
    wert99_kanaele(img.data(), 5, 5, 12, upper, mean, recip);
    // Channel 0 owns the even rows and columns, 3 x 3 = 9 pixels, so its mean is 180 / 9 = 20.
    // Assuming 25 / 4 = 6 pixels per channel would give 30.
    EXPECT_DOUBLE_EQ(mean[0], (8 * 10 + 100) / 9.0);
    EXPECT_DOUBLE_EQ(mean[1], 20);
    EXPECT_DOUBLE_EQ(mean[2], 30);
    EXPECT_DOUBLE_EQ(mean[3], 40);
    EXPECT_DOUBLE_EQ(recip[3], 1.0 / 40);
    // Fewer than 100 pixels per channel: the threshold is 0, which the top bin alone reaches.
    EXPECT_EQ(upper[0], 4095);
    // At 20 x 20 a channel has exactly 100 pixels, so the upper limit now follows the data. A mean
    // of 0 must give the reciprocal 0 rather than a division by zero.
    std::vector<uint16_t> flat(20 * 20, 0);
    wert99_kanaele(flat.data(), 20, 20, 12, upper, mean, recip);
    EXPECT_EQ(recip[0], 0);
    EXPECT_EQ(upper[0], 0);
    std::fill(flat.begin(), flat.end(), uint16_t(250));
    wert99_kanaele(flat.data(), 20, 20, 12, upper, mean, recip);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(upper[c], 250);
        EXPECT_DOUBLE_EQ(mean[c], 250);
        EXPECT_DOUBLE_EQ(recip[c], 1.0 / 250);
    }
}

TEST(ImageStats, GridHistogramAndSums) {
    std::vector<uint16_t> img(6 * 4);
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint16_t(i);
    img[5] = 9000;  // beyond the bins: the top bin
    std::vector<uint64_t> bins(32);
    long long n = 0;
    // Starting at (1, 1) with steps of 2, the grid takes columns 1, 3, 5 of rows 1 and 3. The 9000
    // at the end of row 0 is not on it and is counted only by the next call.
    histogramm_nk(img.data(), 6, 4, 2, 1, 1, 2, 2, bins.data(), 32, &n);
    EXPECT_EQ(n, 3 * 2);
    EXPECT_EQ(bins[7] + bins[9] + bins[11] + bins[19] + bins[21] + bins[23], 6u);
    histogramm_nk(img.data(), 6, 1, 2, 0, 0, 1, 1, bins.data(), 32, &n);
    EXPECT_EQ(bins[31], 1u);
    double sum = 0;
    // The limits are exclusive ends and not sizes: columns 0 and 2 of rows 1 and 2 are summed, 6 +
    // 8 + 12 + 14 = 40. A height of 3 would have added row 3.
    summe_nk(img.data(), 6, 2, 0, 1, 3, 3, 2, 1, &sum, &n);
    EXPECT_EQ(n, 2 * 2);
    EXPECT_EQ(sum, 6 + 8 + 12 + 14);
    int idx = 0;
    uint64_t cum = 0;
    const uint64_t h[4] = {5, 0, 0, 2};
    suchu_hist(5, h, 4, &idx, &cum);
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(cum, 5u);
    // Counting from the top, bin 3 holds 2, short of 3, and the empty bins add nothing, so bin 0
    // is the first to reach the count. A target of 8 exceeds the total of 7 and gives -1 with the
    // full sum.
    sucho_hist(3, h, 4, &idx, &cum);
    EXPECT_EQ(idx, 0);
    sucho_hist(8, h, 4, &idx, &cum);
    EXPECT_EQ(idx, -1);
    EXPECT_EQ(cum, 7u);
}

TEST(ImageStats, SmallRoutines) {
    const std::vector<uint16_t> two = {1, 10, 2, 11};
    std::vector<uint16_t> mean(2);
    // Column means round halves up: 1.5 becomes 2 and 10.5 becomes 11.
    spalten_mittelwert(two.data(), 2, 2, mean.data());
    EXPECT_EQ(mean, (std::vector<uint16_t>{2, 11}));

    std::vector<uint16_t> out(4 * 4, 0xBEEF);
    const std::vector<uint16_t> field = {1, 2, 3, 4, 5, 6, 7, 8};
    // Field 0 fills rows 1 and 3 of the four-row image and leaves rows 0 and 2 as they were, which
    // the 0xBEEF fill makes visible.
    kopieren_h(0, field.data(), 4, 4, out.data());
    EXPECT_EQ(out[0], 0xBEEF);
    EXPECT_EQ(out[8], 0xBEEF);
    EXPECT_EQ(out[4], 1);
    EXPECT_EQ(out[12], 5);

    std::vector<uint16_t> img = {0x1234, 4000, 17, 4095};
    std::vector<uint8_t> eight(4);
    // The value is shifted and its low byte kept, with no clamping: 0x1234 >> 4 is 0x123, stored
    // as 0x23.
    wandel16_8(img.data(), 2, 2, 4, eight.data());
    EXPECT_EQ(eight, (std::vector<uint8_t>{0x23, 250, 1, 255}));
    std::vector<uint16_t> sw(4);
    byteswap(img.data(), 2, 2, sw.data());
    EXPECT_EQ(sw[0], 0x3412);

    std::vector<uint16_t> table(4096);
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint16_t(i + 1);
    std::vector<uint16_t> lutImg = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Only channel 1, the odd columns of even rows, goes through the table, so 2 and 8 go up by
    // one. Source and target are the same buffer. The table needs 4096 entries, one per 12-bit
    // value.
    anwendung_lut(lutImg.data(), 3, 3, 12, 1, table.data(), lutImg.data());
    EXPECT_EQ(lutImg, (std::vector<uint16_t>{1, 3, 3, 4, 5, 6, 7, 9, 9}));

    std::vector<uint32_t> sums(2);
    int counter = 0;
    const std::vector<uint16_t> a = {10, 300}, b = {20, 302};
    // sums and counter carry over between calls and must start at 0; the mean divides by the
    // counter. The 8-bit result keeps the low byte, so 301 is stored as 45.
    bild_summ(sums.data(), &counter, a.data(), 2, 1);
    bild_summ(sums.data(), &counter, b.data(), 2, 1);
    std::vector<uint8_t> avg(2);
    bild_mw(sums.data(), counter, avg.data(), 2, 1);
    EXPECT_EQ(avg, (std::vector<uint8_t>{15, 301 & 255}));

    std::vector<uint16_t> big(8 * 6);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint16_t(i);
    int fx = 3, fy = 3, ow = 0, oh = 0;
    // A factor of 3 is raised to 4 so that whole 2 x 2 cells are kept: 8 / 4 = 2 cells make 4
    // columns, 6 / 4 = 1 cell makes 2 rows.
    rohteilbilddim(8, 6, &fx, &fy, &ow, &oh);
    EXPECT_EQ(fx, 4);
    EXPECT_EQ(ow, 4);
    EXPECT_EQ(oh, 2);
    std::vector<uint16_t> dec(size_t(ow) * oh);
    // rohteilbild is given the unrounded 3 and still steps by 4, taking columns 0, 1, 4, 5 of rows
    // 0 and 1. The output size must come from rohteilbilddim.
    rohteilbild(big.data(), 8, 6, 2, 3, 3, dec.data(), ow, oh);
    EXPECT_EQ(dec, (std::vector<uint16_t>{0, 1, 4, 5, 8, 9, 12, 13}));
}

TEST(ImageStats, BufferPlan) {
    struct Case {
        std::vector<int> classes;
        int inPlace;
        int result;
        std::vector<int> plan;
    };
    const Case cases[] = {
        {{1, 4, 5}, 0, 0, {1, 3, 2, 2}},
        {{1, 4, 9, 5}, 0, 0, {1, 3, 5, 2, 2}},
        {{1, 4, 4}, 0, 1, {}},
        {{1, 8, 4, 5}, 0, 0, {1, 3, 4, 2, 2}},
        {{1, 1}, 0, 0, {1, 2, 2}},
        {{1, 1}, 1, 0, {1, 3, 2}},
        {{1}, 1, 1, {}},
        {{1, 8, 1}, 0, 0, {1, 3, 2, 2}},
        {{5, 5}, 0, 0, {2, 2, 2}},
        {{5, 9, 5}, 0, 0, {1, 5, 2, 2}},
        {{1, 4, 5, 7}, 0, 0, {1, 3, 5, 5, 2}},
        {{1, 1, 6}, 0, 0, {1, 3, 3, 2}},
    };
    for (const Case& c : cases) {
        // A plan has one entry more than there are classes. Starting at -1 exposes an entry that
        // was not written, and the plan is compared only when the call succeeds.
        std::vector<int> plan(c.classes.size() + 1, -1);
        const int r = bild_speicher(c.classes.data(), int(c.classes.size()), c.inPlace, plan.data());
        EXPECT_EQ(r, c.result) << ::testing::PrintToString(c.classes);
        if (r == 0) {
            EXPECT_EQ(plan, c.plan) << ::testing::PrintToString(c.classes);
        }
    }
}

// The raw-only form gives the raw part of the full plan, with the interpolation count as an argument.
TEST(ImageStats, EarlierBufferPlanCoversTheRawSteps) {
    struct Case {
        std::vector<int> classes;
        // These fields are filled by position from the table below, so a new field must be added
        // to the rows in the same place.
        int interpolations, inPlace, result;
        std::vector<int> plan;
    };
    const Case cases[] = {
        {{1, 1}, 0, 0, 0, {1, 2, 2}},
        {{1, 1}, 0, 1, 0, {1, 3, 2}},
        {{1, 1}, 1, 0, 0, {1, 3, 3}},
        {{1, 8, 1}, 1, 0, 0, {1, 3, 4, 4}},
        {{1, 8, 1}, 0, 0, 0, {1, 3, 2, 2}},
        {{1}, 0, 1, 1, {}},
        {{1}, 2, 0, 1, {}},
        {{}, 0, 0, 0, {1}},
    };
    for (const Case& c : cases) {
        std::vector<int> plan(c.classes.size() + 1, -1);
        const int r = bild_speicher0(c.classes.data(), int(c.classes.size()), c.interpolations, c.inPlace, plan.data());
        EXPECT_EQ(r, c.result) << ::testing::PrintToString(c.classes);
        if (r == 0) {
            EXPECT_EQ(plan, c.plan) << ::testing::PrintToString(c.classes);
        }
    }
    // It agrees with the full plan's raw entries for a list whose raw steps are followed by an interpolation.
    const int classes[] = {1, 8, 1, 4, 5};
    // The sizes are the class counts plus one, 5 + 1 and 3 + 1. The raw call takes the first three
    // classes and is told of the one interpolation that follows them.
    int full[6], raw[4];
    ASSERT_EQ(bild_speicher(classes, 5, 0, full), 0);
    ASSERT_EQ(bild_speicher0(classes, 3, 1, 0, raw), 0);
    EXPECT_EQ(std::vector<int>(raw, raw + 4), std::vector<int>(full, full + 4));
    // A null class list with a count of 2 is refused, whereas a count of 0 in the table above is
    // valid and yields the single entry 1.
    EXPECT_EQ(bild_speicher0(nullptr, 2, 0, 0, raw), 1);
}

}  // namespace
