// The piezo adjustment state and the pipeline object's calibration step over the piezo scan adapter.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "quillet/pipeline/CImageProcessing.h"
#include "quillet/pipeline/PiezoJust.h"

namespace {

TEST(PiezoJust, StateSizesLayoutsAndBounds) {
    CPiezoJust p;
    EXPECT_EQ(p.boundX, 255);
    EXPECT_EQ(p.boundY, 255);
    EXPECT_EQ(p.layout, 0);
    ASSERT_EQ(p.speicher(3, 2), 0);
    EXPECT_TRUE(p.sized());
    EXPECT_EQ(p.images.size(), 6u);
    p.piezoX[5] = 9;
    ASSERT_EQ(p.speicher(2, 3), 0);  // the same n keeps the entries
    EXPECT_EQ(p.piezoX[5], 9);
    EXPECT_EQ(p.speicher(-1, 3), 1);
    EXPECT_EQ(p.nx, 2);
    EXPECT_EQ(p.piezoX.size(), 6u);
    const int types[][2] = {{2, 0}, {3, 2}, {4, 3}, {0, 1}, {5, 1}};
    for (const auto& t : types) {
        p.setsensortype(t[0]);
        EXPECT_EQ(p.layout, t[1]) << t[0];
    }
    p.setzbereich(100, 120);
    p.setzumkehrtype(1);
    EXPECT_EQ(p.boundX, 100);
    EXPECT_EQ(p.boundY, 120);
    EXPECT_EQ(p.reversal, 1);
    CImageProcessing ip;
    EXPECT_EQ(ip.piezojust_schritt(nullptr), -1);
    p.nx = 4;  // arrays no longer of n entries
    EXPECT_EQ(ip.piezojust_schritt(&p), -1);
}

TEST(PiezoJust, ChannelMeansOverTheEvenRegion) {
    // Channel c of shot k holds 100 (c + 1) + 10 k; the region outside (x, y) rounded up to even holds 9999, and a
    // region reaching past the shots is cut at their edges.
    const int W = 10, H = 8;
    CPiezoJust p;
    ASSERT_EQ(p.speicher(2, 1), 0);
    std::vector<uint16_t> shots[2];
    for (int k = 0; k < 2; ++k) {
        shots[k].assign(W * H, 9999);
        for (int r = 2; r < H; ++r)
            for (int c = 2; c < W; ++c) shots[k][r * W + c] = uint16_t(100 * (1 + (c & 1) + 2 * (r & 1)) + 10 * k);
        p.images[k] = shots[k].data();
    }
    p.width = W;
    p.height = H;
    p.x = 1;
    p.y = 1;
    p.x1 = 7;  // six samples from column 2
    p.y1 = 100;
    p.berech_mw();
    EXPECT_EQ((std::vector<double>(p.means, p.means + 4)), (std::vector<double>{105, 205, 305, 405}));
    p.x1 = 0;  // no samples
    p.berech_mw();
    EXPECT_EQ(p.means[0], 0.0);
}

// Large smooth blobs: steep enough against their curvature for the adapter's default edge contrast.
std::vector<uint16_t> Scene(int W, int H, double sx, double sy) {
    std::vector<uint16_t> px(size_t(W) * H);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            const double x = c - sx, y = r - sy;
            const double v = 4000 + 2500 * std::sin(x / 23.0) * std::cos(y / 27.0) + 1200 * std::sin((x + 2 * y) / 31.0);
            px[size_t(r) * W + c] = uint16_t(std::lround(v));
        }
    return px;
}

struct GridRun {
    std::vector<std::vector<uint16_t>> shots;
    CPiezoJust p;
    int result = -99;
    GridRun(int reversal, int boundX, bool swapGiven) {
        const int W = 128, H = 128;
        p.speicher(3, 2);
        p.width = W;
        p.height = H;
        p.x1 = W;
        p.y1 = H;
        p.setzbereich(boundX, 255);
        p.setzumkehrtype(reversal);
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i) {
                const int k = j * 3 + i;
                shots.push_back(Scene(W, H, i, j));
                // Wanted: twice the pixel step the actuator steps give.
                const int qx = 40 + 20 * i, qy = 30 + 25 * j;
                p.piezoX[k] = swapGiven ? qy : qx;
                p.piezoY[k] = swapGiven ? qx : qy;
                p.pixelX[k] = 2 * i;
                p.pixelY[k] = 2 * j;
            }
        for (int k = 0; k < 6; ++k) p.images[k] = shots[k].data();
        CImageProcessing ip;
        result = ip.piezojust_schritt(&p);
    }
};

TEST(PiezoJust, StepPassesTheBoundsAndExchangesTheAxesForAReversal) {
    const GridRun plain(0, 255, false);
    ASSERT_EQ(plain.result, 0);
    bool moved = false;
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(plain.p.newPixelX[k], k % 3, 0.2) << k;
        EXPECT_NEAR(plain.p.newPixelY[k], k / 3, 0.2) << k;
        moved = moved || plain.p.newPiezoX[k] != plain.p.piezoX[k] || plain.p.newPiezoY[k] != plain.p.piezoY[k];
    }
    EXPECT_TRUE(moved);
    EXPECT_GT(plain.p.means[0], 3000);

    // The actuator's highest x position is double 1 of the block.
    int highest = 0;
    for (int v : plain.p.newPiezoX) highest = std::max(highest, v);
    ASSERT_GT(highest, 60);
    const GridRun bounded(0, 60, false);
    ASSERT_EQ(bounded.result, 0);
    for (int k = 0; k < 6; ++k) {
        EXPECT_LE(bounded.p.newPiezoX[k], 60) << k;
        EXPECT_EQ(bounded.p.newPiezoY[k], plain.p.newPiezoY[k]) << k;
    }

    // With the axes exchanged the same measurement corrects the other arrays.
    const GridRun reversed(1, 255, true);
    ASSERT_EQ(reversed.result, 0);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(reversed.p.newPiezoY[k], plain.p.newPiezoX[k]) << k;
        EXPECT_EQ(reversed.p.newPiezoX[k], plain.p.newPiezoY[k]) << k;
    }
}

}  // namespace
