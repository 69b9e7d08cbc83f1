/*
 * Tests taking one of the four sites of a 2 x 2 Bayer mosaic out into its own plane and putting it
 * back. Site k starts at row k / 2 and column k % 2 and advances by two in both directions.
 * Parameterized cases check every pixel against that definition, including odd sizes and pixels
 * that must stay untouched. Further tests rebuild a whole mosaic from its four sites, trace one
 * site by hand and check that planes that are too small and unknown sites are refused.
 */
#include "PlaneTestUtil.h"
#include "dravolinex/foundation/ImageFunctions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using dlxtest::MakePlane;
using dlxtest::Pixels;
using dlxtest::RandomPlane;

struct MosaicSize {
    int rows, columns;
};

class BayerSiteTest : public ::testing::TestWithParam<MosaicSize> {};

// Each site plane against the definition plane(i, j) = mosaic(k / 2 + 2 i, k % 2 + 2 j), and the way back.
TEST_P(BayerSiteTest, ExtractMatchesDefinitionAndInsertTouchesOnlyItsSite) {
    const auto [rows, cols] = GetParam();
    // Only complete 2 x 2 cells count: 7 x 9 gives 3 x 4, and 1 x 5 gives no rows at all, where
    // both calls still have to succeed.
    const int h = rows / 2, w = cols / 2;
    auto mosaic = RandomPlane(rows, cols, rows * 100 + cols);
    for (int k = 0; k < 4; ++k) {
        // A plane wider and taller than needed: the extra pixels stay.
        auto site = dlxtest::FilledPlane(h + 1, w + 2, 7);
        ASSERT_EQ(ExtractFarbeAusBayermatrix(k, mosaic.get(), site.get()), 0);
        for (int i = 0; i < h + 1; ++i)
            for (int j = 0; j < w + 2; ++j) {
                // For k = 2, i = 1, j = 3 in an 8-column mosaic the source is row 3, column 6,
                // index 30. Pixels beyond h or w keep the fill value 7.
                const int want = (i < h && j < w) ? mosaic->data[(k / 2 + 2 * i) * cols + k % 2 + 2 * j] : 7;
                ASSERT_EQ(site->data[i * (w + 2) + j], want) << "site " << k << " at " << i << "," << j;
            }
        // Insert a marked plane and check that exactly the site's pixels changed.
        auto marked = dlxtest::FilledPlane(h, w, 0);
        // Each pixel gets its own number, so a value that lands in the wrong place is noticed. The
        // largest size has 17 * 65 = 1105 of them, which stays within 16 bits.
        for (int i = 0; i < h * w; ++i)
            marked->data[i] = uint16_t(40000 + i);
        auto out = MakePlane(rows, cols);
        SchnelleBildCopy(mosaic.get(), out.get());
        ASSERT_EQ(CopyFarbeInBayermatrix(k, marked.get(), out.get()), 0);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                // The last two conditions exclude the odd last row or column, which matches the
                // parity of a site but belongs to no complete cell.
                const bool ofSite = (r % 2 == k / 2) && (c % 2 == k % 2) && r / 2 < h && c / 2 < w;
                const int want = ofSite ? 40000 + (r / 2) * w + c / 2 : mosaic->data[r * cols + c];
                ASSERT_EQ(out->data[r * cols + c], want) << "site " << k << " at " << r << "," << c;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BayerSiteTest,
                         ::testing::Values(MosaicSize{2, 2}, MosaicSize{6, 8}, MosaicSize{7, 8}, MosaicSize{6, 9},
                                           MosaicSize{7, 9}, MosaicSize{1, 5}, MosaicSize{34, 130}),
                         [](const auto& info) {
                             return std::to_string(info.param.rows) + "x" + std::to_string(info.param.columns);
                         });

// The four sites together cover an even mosaic exactly once, so the zero-filled target must end up
// equal to the source.
TEST(BayerSiteTest, ExtractThenInsertAllFourSitesIsTheIdentityOnAnEvenMosaic) {
    auto mosaic = RandomPlane(48, 66, 77);
    auto rebuilt = dlxtest::FilledPlane(48, 66, 0);
    std::vector<dlx::Plane16> sites;
    for (int k = 0; k < 4; ++k) {
        sites.emplace_back(24, 33);
        ASSERT_EQ(ExtractFarbeAusBayermatrix(k, mosaic.get(), sites.back().get()), 0);
    }
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(CopyFarbeInBayermatrix(k, sites[k].get(), rebuilt.get()), 0);
    EXPECT_EQ(Pixels(rebuilt.get()), Pixels(mosaic.get()));
}

TEST(BayerSiteTest, Site3Of6x8TakesOddRowsAndColumns) {
    auto mosaic = MakePlane(6, 8);
    // Every pixel holds its own index, so the expected values below read as row * 8 + column.
    for (int i = 0; i < 48; ++i)
        mosaic->data[i] = uint16_t(i);
    auto plane = MakePlane(3, 4);
    ASSERT_EQ(ExtractFarbeAusBayermatrix(3, mosaic.get(), plane.get()), 0);
    EXPECT_EQ(plane->data[0], 1 * 8 + 1);
    EXPECT_EQ(plane->data[1], 1 * 8 + 3);
    // The last pixel, row 2 and column 3 of the site, comes from row 5 and column 7.
    EXPECT_EQ(plane->data[11], 5 * 8 + 7);
}

TEST(BayerSiteTest, RefusesSmallPlanesAndUnknownSites) {
    auto mosaic = RandomPlane(6, 8, 1);
    // A 6 x 8 mosaic needs 3 x 4; this plane lacks one row and the next one lacks one column, so
    // each dimension is checked by itself.
    auto tooFewRows = dlxtest::FilledPlane(2, 4, 5);
    auto tooFewCols = dlxtest::FilledPlane(3, 3, 5);
    auto ok = dlxtest::FilledPlane(3, 4, 5);
    const auto before = Pixels(mosaic.get());
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ExtractFarbeAusBayermatrix(k, mosaic.get(), tooFewRows.get()), -1);
        EXPECT_EQ(ExtractFarbeAusBayermatrix(k, mosaic.get(), tooFewCols.get()), -1);
        EXPECT_EQ(CopyFarbeInBayermatrix(k, tooFewRows.get(), mosaic.get()), -1);
        EXPECT_EQ(CopyFarbeInBayermatrix(k, tooFewCols.get(), mosaic.get()), -1);
    }
    for (int k : {-1, 4, 7}) {
        EXPECT_EQ(ExtractFarbeAusBayermatrix(k, mosaic.get(), ok.get()), -1);
        EXPECT_EQ(CopyFarbeInBayermatrix(k, ok.get(), mosaic.get()), -1);
    }
    // The refused inserts used this mosaic as their target, so it must not have changed.
    EXPECT_EQ(Pixels(mosaic.get()), before);
    EXPECT_EQ(Pixels(tooFewRows.get()), std::vector<uint16_t>(8, 5));
    EXPECT_EQ(Pixels(ok.get()), std::vector<uint16_t>(12, 5));
    EXPECT_EQ(ExtractFarbeAusBayermatrix(0, nullptr, ok.get()), -1);
}

} // namespace
