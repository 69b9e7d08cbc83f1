#include "BlemishKorrekturTestSupport.h"
#include "DefectTestSupport.h"

#include "dravolinex/defects/RGBBlemishClusterKorrektur000.h"
#include "dravolinex/foundation/Errors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using dfc::Image;

struct WavyPlanes {
    Image r, g, b;
    WavyPlanes(int rows, int cols) : r(rows, cols), g(rows, cols), b(rows, cols) {
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                const double w = std::sin(y / 7.0) * std::cos(x / 9.0);
                g.at(y, x) = uint16_t(std::lround(5000 + 6 * x + 4 * y + 150 * w));
                r.at(y, x) = uint16_t(std::lround(3000 + 2 * x + 5 * y + 90 * w));
                b.at(y, x) = uint16_t(std::lround(2000 + 4 * x + 2 * y + 70 * w));
            }
    }
};

// Spoils, as a four-shot capture does, the 2 x 2 block of every defective sensor pixel in its own plane (phase 0).
dfc::PixelSet Spoil(WavyPlanes& p, int row, int col, const std::vector<const char*>& rows, dfc::PixelSet out[3]) {
    dfc::PixelSet all;
    for (int y = 0; y < int(rows.size()); ++y)
        for (int x = 0; rows[y][x]; ++x) {
            if (rows[y][x] != '1')
                continue;
            const int pos = ((col + x) & 1) + 2 * ((row + y) & 1);
            const int plane = pos == 0 ? 0 : pos == 3 ? 2 : 1;
            Image* im = plane == 0 ? &p.r : plane == 1 ? &p.g : &p.b;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    im->at(row + y + dy, col + x + dx) = 1;
                    out[plane].insert({row + y + dy, col + x + dx});
                    all.insert({row + y + dy, col + x + dx});
                }
        }
    return all;
}

// Reaches the masks and pixel pointers the passes work on.
struct MaskProbe : RGBBlemishClusterKorrektur000 {
    uint8_t* mask(int plane) { return (plane == 0 ? redMask_ : plane == 1 ? greenMask_ : blueMask_).data(); }
    uint16_t* pixels(int plane) { return plane == 0 ? redPx_ : plane == 1 ? greenPx_ : bluePx_; }
};

void Expect(const WavyPlanes& p, const WavyPlanes& truth, dfc::PixelSet sets[3], int bound) {
    dfc::ExpectCorrected(p.r, truth.r, sets[0], bound);
    dfc::ExpectCorrected(p.g, truth.g, sets[1], bound);
    dfc::ExpectCorrected(p.b, truth.b, sets[2], bound);
}

TEST(RGBBlemishClusterKorrektur000, OneRedSensorPixelFillsItsBlockInTheFirstPass) {
    const WavyPlanes truth(24, 24);
    WavyPlanes p = truth;
    dfc::PixelSet sets[3];
    Spoil(p, 8, 8, {"1"}, sets);
    ASSERT_EQ(sets[0].size(), 4u);
    CBlemishPixel2 l(10000);
    dfx::addCluster(l, 8, 8, {"1"});
    MaskProbe k;
    EXPECT_EQ(k.Korrektur(p.r.get(), p.g.get(), p.b.get(), &l), 0);
    Expect(p, truth, sets, 40);
    // Step by step: one inner-correlation pass on red leaves nothing, and gives the same values.
    const WavyPlanes corrected = p;
    dfc::Plant(p.r, sets[0], 1);
    ASSERT_EQ(k.InitMatrizen(0), 0);
    EXPECT_EQ(k.RestRot, 4);
    EXPECT_EQ(k.RestGruen + k.RestBlau, 0);
    EXPECT_EQ(k.ClusterdefektKorrekturMitKorrelationIntern(k.mask(0), k.mask(1), k.mask(2), k.pixels(0), k.pixels(1),
                                                           k.pixels(2)),
              4);
    EXPECT_EQ(k.ClusterdefektLoeschen(4, k.mask(0)), 0);
    EXPECT_EQ(p.r.px, corrected.r.px);
}

TEST(RGBBlemishClusterKorrektur000, AreaEdge) {
    for (int col : {3, 4}) {
        const WavyPlanes truth(20, 24);
        WavyPlanes p = truth;
        dfc::PixelSet sets[3];
        Spoil(p, 8, col, {"1"}, sets);
        WavyPlanes before = p;
        CBlemishPixel2 l(10000);
        dfx::addCluster(l, 8, col, {"1"});
        RGBBlemishClusterKorrektur000 k;
        k.Korrektur(p.r.get(), p.g.get(), p.b.get(), &l);
        if (col == 4)
            Expect(p, truth, sets, 40);
        else
            EXPECT_EQ(p.r.px, before.r.px);
        EXPECT_EQ(k.ClusterdefektKorrektur(0), col == 4 ? 1 : -1);
    }
}

TEST(RGBBlemishClusterKorrektur000, BlocksSpoiledInEveryPlaneFillFromOutside) {
    const WavyPlanes truth(30, 30);
    WavyPlanes p = truth;
    dfc::PixelSet sets[3];
    const std::vector<const char*> rows = {"1111", "1111", "1111", "1111"};
    Spoil(p, 10, 10, rows, sets);
    CBlemishPixel2 l(10000);
    dfx::addCluster(l, 10, 10, rows);
    RGBBlemishClusterKorrektur000 k;
    k.Korrektur(p.r.get(), p.g.get(), p.b.get(), &l);
    Expect(p, truth, sets, 250);
}

TEST(RGBBlemishClusterKorrektur000, OverlappingBlocksAreRecounted) {
    WavyPlanes p(20, 20);
    CBlemishPixel2 l(10000);
    // Phase 0 at (8, 8): the two green sensor pixels' blocks share pixel (9, 9).
    dfx::addCluster(l, 8, 8, {"11", "11"});
    MaskProbe k;
    k.Korrektur(p.r.get(), p.g.get(), p.b.get(), &l);
    ASSERT_EQ(k.InitMatrizen(0), 0);
    EXPECT_EQ(k.RestGruen, 8);
    EXPECT_EQ(k.RestRot, 4);
    EXPECT_EQ(k.RestBlau, 4);
    EXPECT_EQ(k.ClusterdefektLoeschen(k.RestGruen, k.mask(1)), 7);
    EXPECT_EQ(k.ClusterdefektLoeschen(0, k.mask(1)), 0);
}

TEST(RGBBlemishClusterKorrektur000, RefusesUnequalPlanesAndResetsDemand) {
    WavyPlanes p(20, 20);
    Image small(20, 19);
    CBlemishPixel2 l(10000);
    dfx::addCluster(l, 8, 8, {"1"});
    p.r.at(8, 8) = 1;
    RGBBlemishClusterKorrektur000 k;
    try {
        k.Korrektur(p.r.get(), small.get(), p.b.get(), &l);
        FAIL() << "no throw";
    } catch (int e) {
        EXPECT_EQ(e, dlx::kErrSizeMismatch);
    }
    EXPECT_THROW(k.Korrektur(p.r.get(), p.g.get(), p.b.get(), nullptr), int);
    EXPECT_EQ(p.r.at(8, 8), 1);
    k.BenoetigteRichtungen = -4;
    CBlemishPixel2 empty(10000);
    k.Korrektur(p.r.get(), p.g.get(), p.b.get(), &empty);
    EXPECT_EQ(k.BenoetigteRichtungen, 3);
}

} // namespace
