/*
 * Checks RGBBlemishClusterKorrektur000 on three synthetic colour planes in which each defective
 * sensor pixel has spoiled a 2 x 2 block of one plane. Small tests compare the result of Korrektur
 * with the undamaged planes within a bound, or look at its counts, return codes and errors. The
 * large test demands exact equality with ClusterReference, which does the same correction on
 * image-sized masks. The pattern put into the defect list and the one used for spoiling have to
 * agree in position and phase, otherwise other pixels than the damaged ones would be corrected.
 */
#include "BlemishKorrekturTestSupport.h"
#include "DefectTestSupport.h"

#include "dravolinex/defects/RGBBlemishClusterKorrektur000.h"
#include "dravolinex/foundation/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using dfc::Image;

// The planes share one wave but differ in ramp and amplitude, so the ratio between two colours
// drifts slowly with position while adjacent pixels of a plane stay within a few tens of counts.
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
            // Column parity plus twice the row parity: (8, 8) gives 0 and so red, (9, 9) gives 3
            // and so blue, (8, 9) and (9, 8) give 1 and 2, both green.
            const int pos = ((col + x) & 1) + 2 * ((row + y) & 1);
            const int plane = pos == 0 ? 0 : pos == 3 ? 2 : 1;
            Image* im = plane == 0 ? &p.r : plane == 1 ? &p.g : &p.b;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    // The block reaches one row and one column past its sensor pixel, so a pattern
                    // of h rows damages h + 1 rows.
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
    // InitMatrizen gets just the cluster index, so it relies on the planes and the list given to
    // the Korrektur call above.
    ASSERT_EQ(k.InitMatrizen(0), 0);
    EXPECT_EQ(k.RestRot, 4);
    EXPECT_EQ(k.RestGruen + k.RestBlau, 0);
    // Every pixel of the block has one open diagonal: for (8, 8) it is (7, 9) with (9, 7), while
    // the other three lines run into the block. Green and blue are undamaged, so one pass can fill
    // all four.
    EXPECT_EQ(k.ClusterdefektKorrekturMitKorrelationIntern(k.mask(0), k.mask(1), k.mask(2), k.pixels(0), k.pixels(1),
                                                           k.pixels(2)),
              4);
    EXPECT_EQ(k.ClusterdefektLoeschen(4, k.mask(0)), 0);
    EXPECT_EQ(p.r.px, corrected.r.px);
}

TEST(RGBBlemishClusterKorrektur000, AreaEdge) {
    // Column 4 is the first one corrected: three steps outward from it still end inside the plane,
    // at column 1.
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

// At the middle, (12, 12) is missing in all three planes at once, so no colour can guide another
// there until the surroundings have been filled. The bound is therefore wider than for a single
// block.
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
    // Four are counted per sensor pixel, so the two green blocks give 8 although they cover 7
    // different pixels.
    EXPECT_EQ(k.RestGruen, 8);
    EXPECT_EQ(k.RestRot, 4);
    EXPECT_EQ(k.RestBlau, 4);
    EXPECT_EQ(k.ClusterdefektLoeschen(k.RestGruen, k.mask(1)), 7);
    // A plane whose count is already zero is not counted again: the result is 0 although seven
    // green pixels are still marked.
    EXPECT_EQ(k.ClusterdefektLoeschen(0, k.mask(1)), 0);
}

// The cluster correction written out plainly on image-sized masks: the passes from the outside in, each pixel from
// the estimate of smallest error, the demand of the one-sided steps dropping when a whole round finds nothing.
struct ClusterReference {
    ClusterReference(WavyPlanes& planes, int bayerPhase) : p(planes), phase(bayerPhase) {}
    WavyPlanes& p;
    int phase;
    // A one-sided step needs more than this many estimates, so at least four to begin with. The
    // value carries over from cluster to cluster, which makes their order matter.
    int need = 3;
    int C = p.r.columns, R = p.r.rows;
    // 0 is a usable pixel, 1 a missing one, 2 one filled during the current round. Since 2 still
    // counts as unusable, fresh values are not read before the next recount.
    std::vector<uint8_t> mk[3];
    int rest[3] = {};
    int r0 = 0, c0 = 0, h = 0, w = 0;
    struct Est {
        int v, e;
    };
    std::vector<Est> est;

    Image& plane(int k) { return k == 0 ? p.r : k == 1 ? p.g : p.b; }
    uint8_t& mask(int k, int y, int x) { return mk[k][size_t(y) * C + x]; }
    static int clampV(long long v) { return int(std::clamp<long long>(v, 1, 16383)); }
    static float atLeast1(int v) { return float(std::max(v, 1)); }
    int total() const { return rest[0] + rest[1] + rest[2]; }

    // Estimates (y, x) from the two neighbours on opposite sides; adds nothing if either is
    // unusable. With another plane it averages the two colour ratios and scales by that plane's
    // value here: 2560/5120 and 2600/5200 with 5200 here give 2600.
    void twoSided(int t, int o, int y, int x, int dy, int dx, bool withOther) {
        if (mask(t, y - dy, x - dx) || mask(t, y + dy, x + dx))
            return;
        Image& T = plane(t);
        const int a = T.at(y - dy, x - dx), b = T.at(y + dy, x + dx);
        long long v;
        if (withOther) {
            if (mask(o, y - dy, x - dx) || mask(o, y + dy, x + dx))
                return;
            Image& O = plane(o);
            // The comparison with the tested class is exact, so the float type, the order of
            // operations and the truncation below all affect the result.
            const float f = (float(a) / atLeast1(O.at(y - dy, x - dx)) + float(b) / atLeast1(O.at(y + dy, x + dx))) *
                            float(O.at(y, x)) * 0.5f;
            v = clampV((long long)f);
        } else {
            v = clampV((a + b) / 2);
        }
        // Curvature plus slope: for 2560 and 2600 with estimate 2600 the error is |5160 - 5200| +
        // 40 = 80.
        est.push_back({int(v), int(std::llabs(a + b - 2 * v) + std::llabs((long long)b - a))});
    }
    void oneSided(int t, int o, int y, int x, int dy, int dx, bool withOther) {
        Image& T = plane(t);
        // Read before the masks are checked; the margin demanded in cluster keeps these positions
        // inside the plane.
        const long long t1 = T.at(y + dy, x + dx), t2 = T.at(y + 2 * dy, x + 2 * dx);
        if (mask(t, y + dy, x + dx) || mask(t, y + 2 * dy, x + 2 * dx))
            return;
        if (withOther) {
            if (mask(o, y + dy, x + dx) || mask(o, y + 2 * dy, x + 2 * dx))
                return;
            Image& O = plane(o);
            // Extends the colour ratio linearly from the two nearest pixels, then scales it by the
            // other plane's value here.
            const float f = (2.0f * (float(t1) / atLeast1(O.at(y + dy, x + dx))) -
                             float(t2) / atLeast1(O.at(y + 2 * dy, x + 2 * dx))) *
                            float(O.at(y, x));
            const long long v = clampV((long long)f);
            est.push_back({int(v), int(std::llabs(t2 + v - 2 * t1))});
        } else {
            if (mask(t, y + 3 * dy, x + 3 * dx))
                return;
            // The estimate lies on the line through t1 and t2, so its own curvature would say
            // nothing; the error comes from three measured pixels instead. For 2600, 2580, 2570
            // the value is 2620 and the error 10 + 20 = 30.
            const long long t3 = T.at(y + 3 * dy, x + 3 * dx), v = clampV(2 * t1 - t2);
            est.push_back({int(v), int(std::llabs(t1 + t3 - 2 * t2) + std::llabs(t2 - t1))});
        }
    }
    // kind 0 inner correlation, 1 outer correlation, 2 interpolation, 3 extrapolation
    void pass(int kind, int t) {
        static const int two[4][2] = {{1, 0}, {1, -1}, {0, 1}, {1, 1}};
        // The order of directions matters: among equal errors the earliest estimate wins.
        static const int one[8][2] = {{-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}};
        const int others[3][2] = {{1, 2}, {0, 2}, {0, 1}};
        for (int y = r0; y <= r0 + h + 3; ++y)
            for (int x = c0; x <= c0 + w + 3; ++x) {
                if (mask(t, y, x) != 1)
                    continue;
                est.clear();
                if (kind < 2) {
                    // Another plane can help only where its own pixel here is usable; with both
                    // usable, the estimates of both compete in one list.
                    for (int o : others[t])
                        if (mask(o, y, x) == 0) {
                            if (kind == 0)
                                for (const auto& d : two)
                                    twoSided(t, o, y, x, d[0], d[1], true);
                            else
                                for (const auto& d : one)
                                    oneSided(t, o, y, x, d[0], d[1], true);
                        }
                } else if (kind == 2) {
                    for (const auto& d : two)
                        twoSided(t, t, y, x, d[0], d[1], false);
                } else {
                    for (const auto& d : one)
                        oneSided(t, t, y, x, d[0], d[1], false);
                }
                const int n = int(est.size());
                // Two-sided steps accept a single estimate; one-sided ones must also exceed the
                // demand.
                if (n >= 1 && (kind == 0 || kind == 2 || n > need)) {
                    size_t best = 0;
                    for (size_t k = 1; k < est.size(); ++k)
                        if (est[k].e < est[best].e)
                            best = k;
                    plane(t).at(y, x) = uint16_t(est[best].v);
                    mask(t, y, x) = 2;
                }
            }
    }
    // Turns filled pixels into usable ones and counts what is still missing, which also removes
    // double counts from overlapping blocks.
    void recount() {
        for (int k = 0; k < 3; ++k) {
            if (rest[k] == 0)
                continue;
            rest[k] = 0;
            for (int y = r0; y <= r0 + h + 3; ++y)
                for (int x = c0; x <= c0 + w + 3; ++x) {
                    if (mask(k, y, x) == 2)
                        mask(k, y, x) = 0;
                    rest[k] += mask(k, y, x) == 1;
                }
        }
    }
    // All planes are passed before the recount, so a red pixel filled here cannot guide green or
    // blue in the same round.
    void round(int kind) {
        for (int k = 0; k < 3; ++k)
            if (rest[k] > 0)
                pass(kind, k);
        recount();
    }
    void cluster(int row, int col, const std::vector<const char*>& rows) {
        h = int(rows.size());
        w = int(std::strlen(rows[0]));
        // Blocks end one row and column past the pattern and estimates reach three steps further,
        // so the last row read is row + h + 3, at most R - 1.
        if (col < 4 || col + w - 1 > C - 5 || row < 4 || row + h - 1 > R - 5)
            return;
        r0 = row;
        c0 = col;
        for (auto& m : mk)
            m.assign(size_t(R) * C, 0);
        for (int& r : rest)
            r = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (rows[y][x] != '1')
                    continue;
                const int pos = ((col + x) & 1) + 2 * ((row + y) & 1);
                const int k = pos == phase ? 0 : pos == (phase ^ 3) ? 2 : 1;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        mask(k, row + y + dy, col + x + dx) = 1;
                // Overlaps are counted twice on purpose of matching InitMatrizen. The surplus
                // disappears at the first recount and then looks like progress, so round 1 is not
                // tried in that turn.
                rest[k] += 4;
            }
        // Correlation with other colours comes first; the outer form runs only when the inner one
        // changes nothing, and the loop ends when neither does.
        while (total() > 0) {
            const int before = total();
            round(0);
            if (total() == before)
                round(1);
            if (total() >= before)
                break;
        }
        // What is left is filled from its own plane. Any progress by interpolation starts the next
        // turn, so extrapolation is used only when interpolation is stuck.
        while (total() > 0) {
            const int before = total();
            round(2);
            if (total() < before)
                continue;
            round(3);
            // Lowering the demand by one lets pixels with fewer open directions through next time.
            // Below zero the cluster is given up, so the loop ends even if pixels remain.
            if (total() == before)
                --need;
            if (need < 0)
                break;
        }
    }
};

TEST(RGBBlemishClusterKorrektur000, MatchesAPlainCorrectionOfSeveralClusters) {
    const int n = 40;
    WavyPlanes p(n, n);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> noise(-300, 300);
    // Noise makes the competing estimates differ, so a wrong choice of direction or plane would
    // show up in the exact comparison.
    for (Image* im : {&p.r, &p.g, &p.b})
        for (auto& v : im->px)
            v = uint16_t(std::clamp(int(v) + noise(rng), 0, 16383));
    struct Cl {
        int row, col;
        std::vector<const char*> rows;
    };
    // With n = 40 the last allowed column is 35: the fourth cluster ends at 34 + 3 - 1 = 36.
    // Skipped clusters keep their spoiled value 1 in both copies.
    const std::vector<Cl> clusters = {
        {6, 5, {"1101", "0111", "1010"}},                    // every colour, blocks overlapping
        {16, 14, {"11111", "11111", "11111", "11111", "11111"}}, // all planes spoiled around the middle
        {27, 6, {"111", "111", "111"}},                        // after the demand may have dropped
        {8, n - 4 - 2, {"111"}},                               // right edge one past the area: skipped
        {3, 20, {"1"}},                                        // top edge one past the area: skipped
    };
    // Phase 1 puts red on odd columns of even rows and blue on even columns of odd rows; phase 2
    // swaps the two.
    for (int phase : {1, 2}) {
        WavyPlanes got = p, want = p;
        CBlemishPixel2 l(10000);
        // The list holds positions shifted by 70 rows and 30 columns, which the parameters set
        // below have to take off again.
        for (const Cl& c : clusters)
            dfx::addCluster(l, c.row + 70, c.col + 30, c.rows);
        for (const Cl& c : clusters) // spoil the planes as the capture would
            for (int y = 0; y < int(c.rows.size()); ++y)
                for (int x = 0; c.rows[y][x]; ++x)
                    if (c.rows[y][x] == '1')
                        for (WavyPlanes* q : {&got, &want})
                            for (int dy = 0; dy < 2; ++dy)
                                for (int dx = 0; dx < 2; ++dx) {
                                    const int pos = ((c.col + x) & 1) + 2 * ((c.row + y) & 1);
                                    Image& im = pos == phase ? q->r : pos == (phase ^ 3) ? q->b : q->g;
                                    im.at(c.row + y + dy, c.col + x + dx) = 1;
                                }
        RGBBlemishClusterKorrektur000 k;
        k.Phase = phase;
        int set[4] = {70, 30, 0, 0}, back[4] = {};
        k.SetParameter(set, nullptr);
        k.GetParameter(back, nullptr);
        EXPECT_EQ(back[0], 70);
        EXPECT_EQ(back[1], 30);
        EXPECT_EQ(k.Korrektur(got.r.get(), got.g.get(), got.b.get(), &l), 0);
        // One reference serves all clusters in list order, so its demand develops as it does
        // within a single Korrektur call.
        ClusterReference ref(want, phase);
        for (const Cl& c : clusters)
            ref.cluster(c.row, c.col, c.rows);
        EXPECT_EQ(k.BenoetigteRichtungen, ref.need) << "phase " << phase;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                ASSERT_EQ(got.r.at(y, x), want.r.at(y, x)) << "phase " << phase << " red " << y << "," << x;
                ASSERT_EQ(got.g.at(y, x), want.g.at(y, x)) << "phase " << phase << " green " << y << "," << x;
                ASSERT_EQ(got.b.at(y, x), want.b.at(y, x)) << "phase " << phase << " blue " << y << "," << x;
            }
    }
}

TEST(RGBBlemishClusterKorrektur000, RefusesUnequalPlanesAndResetsDemand) {
    WavyPlanes p(20, 20);
    Image small(20, 19);
    CBlemishPixel2 l(10000);
    dfx::addCluster(l, 8, 8, {"1"});
    p.r.at(8, 8) = 1;
    RGBBlemishClusterKorrektur000 k;
    // The error is thrown as a plain int, and EXPECT_THROW would check just the type, so the code
    // is caught and compared here.
    try {
        k.Korrektur(p.r.get(), small.get(), p.b.get(), &l);
        FAIL() << "no throw";
    } catch (int e) {
        EXPECT_EQ(e, dlx::kErrSizeMismatch);
    }
    EXPECT_THROW(k.Korrektur(p.r.get(), p.g.get(), p.b.get(), nullptr), int);
    // Neither refused call may have touched the planes: the planted 1 is still there.
    EXPECT_EQ(p.r.at(8, 8), 1);
    // Even with an empty list, Korrektur puts the demand back to 3, so a value left by an earlier
    // image does not carry over.
    k.BenoetigteRichtungen = -4;
    CBlemishPixel2 empty(10000);
    k.Korrektur(p.r.get(), p.g.get(), p.b.get(), &empty);
    EXPECT_EQ(k.BenoetigteRichtungen, 3);
}

} // namespace
