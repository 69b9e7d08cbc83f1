/*
 * Checks the four piezo position updates, variants 000 to 003, through one call, PiezoPosUpdate,
 * which takes shots per row, rows, a measured grid and a target grid. Both grids are row-major;
 * the target brings the wanted pixels in and carries the corrected piezo positions out, so tests
 * that compare against the old values copy it first. Small grids worked by hand pin down single
 * rules, then PositionReference recomputes each variant in plain form and must agree shot for shot
 * on bent, scattered grids. The return codes are part of the contract: 0 for corrected, 1 for a
 * row direction the variant does not handle, -1 for refused input.
 */
#include "dravolinex/interfaces/piezo/PixelPosKalibrierung.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using Grid = std::vector<PiezoPxlPos>;

// All variants come back as the base type 000 and share the bounds 0 to 255, so one parameterised
// test can drive each of them. Numbers other than 1, 2 and 3 give variant 000.
std::unique_ptr<PixelPosKalibrierung000> MakeVariant(int v) {
    switch (v) {
    case 1:
        return std::make_unique<PixelPosKalibrierung001>(0.0, 255.0, 0.0, 255.0);
    case 2:
        return std::make_unique<PixelPosKalibrierung002>(0.0, 255.0, 0.0, 255.0);
    case 3:
        return std::make_unique<PixelPosKalibrierung003>(0.0, 255.0, 0.0, 255.0);
    default:
        return std::make_unique<PixelPosKalibrierung000>(0.0, 255.0, 0.0, 255.0);
    }
}

// A w x h grid wanted at pixels (i, j), commanded at piezo 50 + 20 (i, j), whose actuator really moves the image one
// pixel per 22 steps: measured at pixel 20 / 22 (i, j). Every variant's local model is then exact, and the corrected
// piezo position of shot (i, j) is 50 + 22 (i, j).
void LinearScan(int w, int h, Grid& measured, Grid& target) {
    measured.clear();
    target.clear();
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            // For i = 2 the command is 90 and the measured pixel 40 / 22 = 1.82 instead of 2; the
            // missing 0.18 pixel at 22 steps each is 4 steps, giving 94 = 50 + 22 * 2.
            const double qx = 50 + 20.0 * i, qy = 50 + 20.0 * j;
            target.emplace_back(qx, qy, i, j);
            measured.emplace_back(qx, qy, (qx - 50) / 22.0, (qy - 50) / 22.0);
        }
}

TEST(PiezoPxlPos, RecordOperations) {
    PiezoPxlPos a(5, 7, 1.5, 2.5), b(1, 2, 0.5, 0.25), d;
    EXPECT_EQ(d.InitSumme(&a, &b), 0); // a difference, as the callers rely on
    EXPECT_DOUBLE_EQ(d.piezoX, 4);
    EXPECT_DOUBLE_EQ(d.piezoY, 5);
    EXPECT_DOUBLE_EQ(d.pixelX, 1.0);
    EXPECT_DOUBLE_EQ(d.pixelY, 2.25);
    // Each piezo coordinate is scaled by its own pixel over the argument: 5 * 1.5 / 3 = 2.5 and 7
    // * 2.5 / 5 = 3.5.
    EXPECT_EQ(a.UpdatePiezoPos(3.0, 5.0), 0);
    EXPECT_DOUBLE_EQ(a.piezoX, 5 * 1.5 / 3.0);
    EXPECT_DOUBLE_EQ(a.piezoY, 7 * 2.5 / 5.0);
}

TEST(PixelPosKalibrierung000, MatchingPositionsChangeNothing) {
    Grid m = {{10, 20, 0, 0}, {30, 20, 1, 0}, {10, 40, 0, 1}, {30, 40, 1, 1}};
    Grid t = m;
    PixelPosKalibrierung000 k(0, 255, 0, 255);
    EXPECT_EQ(k.PiezoPosUpdate(2, 2, m.data(), t.data()), 0);
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_DOUBLE_EQ(t[i].piezoX, m[i].piezoX) << i;
        EXPECT_DOUBLE_EQ(t[i].piezoY, m[i].piezoY) << i;
    }
}

// Shot 1 is one pixel too far right, and its measured edge to shot 0 is -2 pixels for -20 steps.
// The correction is therefore half that edge, 30 - 10 = 20.
TEST(PixelPosKalibrierung000, ShotMeasuredTwiceAsFarMovesHalfWayBack) {
    Grid m = {{10, 20, 0, 0}, {30, 20, 2, 0}, {10, 40, 0, 1}, {30, 40, 2, 1}};
    Grid t = {{10, 20, 0, 0}, {30, 20, 1, 0}, {10, 40, 0, 1}, {30, 40, 1, 1}};
    PixelPosKalibrierung000 k(0, 255, 0, 255);
    EXPECT_EQ(k.PiezoPosUpdate(2, 2, m.data(), t.data()), 0);
    EXPECT_DOUBLE_EQ(t[1].piezoX, 20); // half way from 30 toward shot 0's 10
    EXPECT_DOUBLE_EQ(t[1].piezoY, 20);
    EXPECT_DOUBLE_EQ(t[0].piezoX, 10); // shot 0 stays
}

TEST(PixelPosKalibrierung000, RowStartMovesHalfAsFar) {
    // Shot 2 (the second row's start) landed 0.4 px right of its place: the affine map asks for 40 steps back,
    // the row start takes 20.
    Grid m = {{100, 100, 0, 0}, {160, 100, 1, 0}, {100, 160, 0.4, 1}, {160, 160, 1, 1}};
    Grid t = {{100, 100, 0, 0}, {160, 100, 1, 0}, {100, 160, 0, 1}, {160, 160, 1, 1}};
    PixelPosKalibrierung000 k(0, 255, 0, 255);
    EXPECT_EQ(k.PiezoPosUpdate(2, 2, m.data(), t.data()), 0);
    EXPECT_DOUBLE_EQ(t[2].piezoX, 80);
    EXPECT_EQ(k.damping, 100); // the halving lasts one call
}

class PositionVariant : public ::testing::TestWithParam<int> {};

TEST_P(PositionVariant, LinearActuatorIsCorrectedExactly) {
    Grid m, t;
    LinearScan(3, 2, m, t);
    auto k = MakeVariant(GetParam());
    EXPECT_EQ(k->PiezoPosUpdate(3, 2, m.data(), t.data()), 0);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) {
            // Half damping moves this shot's y from 70 only to 71, while the exact value is 72.
            if (GetParam() == 0 && i == 0 && j == 1)
                continue; // the damped row start of variant 000
            const PiezoPxlPos& p = t[j * 3 + i];
            EXPECT_DOUBLE_EQ(p.piezoX, 50 + 22 * i) << i << "," << j;
            EXPECT_DOUBLE_EQ(p.piezoY, 50 + 22 * j) << i << "," << j;
            EXPECT_DOUBLE_EQ(p.pixelX, i); // pixel fields stay
        }
}

// With all measured pixels equal, slopes taken from them become divisions by zero. The test fixes
// no particular result, only that whole numbers within the bounds come out.
TEST_P(PositionVariant, SingleRowOrDegenerateSpansEndAsBoundedIntegers) {
    Grid m(6, PiezoPxlPos(40, 40, 3, 3)); // every shot measured at one pixel: zero spans and steps
    Grid t;
    for (int k = 0; k < 6; ++k)
        t.emplace_back(40, 40, k % 3, k / 3);
    auto k = MakeVariant(GetParam());
    const int rc = k->PiezoPosUpdate(3, 2, m.data(), t.data());
    EXPECT_EQ(rc, 0);
    for (const PiezoPxlPos& p : t) {
        for (double q : {p.piezoX, p.piezoY}) {
            EXPECT_TRUE(std::isfinite(q));
            EXPECT_EQ(q, std::trunc(q));
            EXPECT_GE(q, 0);
            EXPECT_LE(q, 255);
        }
    }
}

TEST_P(PositionVariant, RefusedGridsWriteNothing) {
    Grid m, t;
    LinearScan(3, 2, m, t);
    // The fraction makes even a mere rounding pass visible: 50.3 turned into 50 would fail the
    // comparison below.
    for (auto& p : t)
        p.piezoX += 0.3;
    const Grid before = t;
    auto k = MakeVariant(GetParam());
    // A row of one shot has no span from which to take a slope along the row.
    EXPECT_EQ(k->PiezoPosUpdate(1, 2, m.data(), t.data()), -1);
    EXPECT_EQ(k->PiezoPosUpdate(3, 0, m.data(), t.data()), -1);
    EXPECT_EQ(k->PiezoPosUpdate(3, 2, nullptr, t.data()), -1);
    if (GetParam() == 0) {
        EXPECT_EQ(k->PiezoPosUpdate(3, 1, m.data(), t.data()), -1); // row 0 needs the row below
    }
    for (size_t i = 0; i < t.size(); ++i)
        EXPECT_EQ(t[i].piezoX, before[i].piezoX);
}

INSTANTIATE_TEST_SUITE_P(Variants, PositionVariant, ::testing::Values(0, 1, 2, 3),
                         [](const auto& info) { return "Variant00" + std::to_string(info.param); });

// The four updates as worded, on grids whose actuator bends and whose shots scatter: q piezo, p pixel, shot k of
// row j at j W + i.
struct PositionReference {
    // M is only read, while T is changed in place. Variants 002 and 003 build on piezo positions
    // already written to T, so their shots must be handled in scan order; 000 and 001 take piezo
    // positions from M alone.
    int W, H;
    const Grid& M;
    Grid& T;
    // Corrects shot a from neighbours b and c. The pixel error r is written as alpha * e1 + beta *
    // e2 by Cramer's rule, and the same weights are then applied to the piezo edges. If the
    // measured edges are parallel or zero, det is 0, both weights stay 0 and the shot gets its
    // measured piezo position.
    void local(int a, int b, int c, int damping) {
        const double e1x = M[b].pixelX - M[a].pixelX, e1y = M[b].pixelY - M[a].pixelY;
        const double e2x = M[c].pixelX - M[a].pixelX, e2y = M[c].pixelY - M[a].pixelY;
        const double rx = T[a].pixelX - M[a].pixelX, ry = T[a].pixelY - M[a].pixelY;
        const double det = e1x * e2y - e2x * e1y;
        double alpha = 0, beta = 0;
        if (det != 0) {
            alpha = (e2y * rx - e2x * ry) / det;
            beta = (e1x * ry - e1y * rx) / det;
        }
        alpha = alpha * damping / 100.0;
        beta = beta * damping / 100.0;
        T[a].piezoX = M[a].piezoX + alpha * (M[b].piezoX - M[a].piezoX) + beta * (M[c].piezoX - M[a].piezoX);
        T[a].piezoY = M[a].piezoY + alpha * (M[b].piezoY - M[a].piezoY) + beta * (M[c].piezoY - M[a].piezoY);
    }
    // The neighbours depend on the place in the grid: row 0 uses left and below, a later row start
    // uses right and above at half strength, and the rest use left and above. Shot 0 is not
    // written and keeps the target's piezo position.
    void v000() {
        for (int i = 1; i < W; ++i)
            local(i, i - 1, W + i, 100);
        for (int j = 1; j < H; ++j) {
            local(j * W, j * W + 1, j * W - W, 50);
            for (int i = 1; i < W; ++i)
                local(j * W + i, j * W + i - 1, j * W + i - W, 100);
        }
    }
    // Judged by the wanted first row, from its first to its last shot; a tie counts as horizontal.
    bool vertical() const {
        return std::fabs(T[W - 1].pixelY - T[0].pixelY) > std::fabs(T[W - 1].pixelX - T[0].pixelX);
    }
    void v001() {
        T[0].piezoX = M[0].piezoX;
        T[0].piezoY = M[0].piezoY;
        // The slopes of the step from a row's end to the next row's start. The last row has no
        // such step and reuses the previous ones; a grid of one row works with 1.
        double cx = 1, cy = 1;
        for (int j = 0; j < H; ++j) {
            const int s = j * W, l = s + W - 1, n = s + W;
            if (j < H - 1) {
                cx = (M[n].piezoX - M[l].piezoX) / (M[n].pixelX - M[l].pixelX);
                cy = (M[n].piezoY - M[l].piezoY) / (M[n].pixelY - M[l].pixelY);
            }
            const double rowX = (M[l].piezoX - M[s].piezoX) / (M[l].pixelX - M[s].pixelX);
            const double rowY = (M[l].piezoY - M[s].piezoY) / (M[l].pixelY - M[s].pixelY);
            // Along a horizontal row y hardly changes, so a y slope from the row would divide by
            // almost nothing; the row change supplies it instead. For vertical rows the same holds
            // for x.
            const double fx = vertical() ? cx : rowX, fy = vertical() ? rowY : cy;
            for (int i = 1; i < W; ++i) {
                T[s + i].piezoX = M[s + i].piezoX + (T[s + i].pixelX - M[s + i].pixelX) * fx;
                T[s + i].piezoY = M[s + i].piezoY + (T[s + i].pixelY - M[s + i].pixelY) * fy;
            }
            if (j < H - 1) {
                T[n].piezoX = M[n].piezoX + (T[n].pixelX - M[n].pixelX) * cx;
                T[n].piezoY = M[n].piezoY + (T[n].pixelY - M[n].pixelY) * cy;
            }
        }
    }
    void v002() {
        T[0].piezoX = M[0].piezoX;
        T[0].piezoY = M[0].piezoY;
        double ry = 1;
        for (int j = 0; j < H; ++j) {
            const int s = j * W, l = s + W - 1, n = s + W;
            // The width error tw - mw and the tilt error dr are spread over the row in proportion
            // to f, which runs from 0 at the row start to 1 at its end. For the linear scan of
            // three shots, tw = 2, mw = 1.82 and qw = 40, so the last shot gains 0.18 * 22 = 4
            // steps.
            const double tw = T[l].pixelX - T[s].pixelX, mw = M[l].pixelX - M[s].pixelX;
            const double dr = (T[l].pixelY - T[s].pixelY) - (M[l].pixelY - M[s].pixelY);
            const double qw = M[l].piezoX - M[s].piezoX;
            if (j < H - 1)
                ry = (M[n].piezoY - M[l].piezoY) / (M[n].pixelY - M[l].pixelY);
            for (int i = 1; i < W; ++i) {
                const double f = (T[s + i].pixelX - T[s].pixelX) / tw;
                T[s + i].piezoX = T[s].piezoX + (M[s + i].piezoX - M[s].piezoX) + (tw - mw) * f * qw / mw;
                T[s + i].piezoY = T[s].piezoY + (M[s + i].piezoY - M[s].piezoY) + dr * f * ry;
            }
            if (j < H - 1) {
                // The next row starts from the corrected end of this one, so a shift in one row
                // carries on into those after it.
                T[n].piezoX = T[l].piezoX + (M[n].piezoX - M[l].piezoX) / (M[n].pixelX - M[l].pixelX) *
                                                (T[n].pixelX - T[l].pixelX);
                T[n].piezoY = T[l].piezoY + (T[n].pixelY - T[l].pixelY) * ry;
            }
        }
    }
    // Fits a symmetric map with c = g a + h b and d = h a + g b, from piezo step (a, b) to pixel
    // step (c, d), then inverts it to find the piezo step for (dx, dy). With a = 40, b = 0, c = 40
    // / 22 and d = 0, g is 1 / 22 and h is 0, so one pixel costs 22 steps. It needs a and b to
    // differ in size, and likewise g and h.
    static void symmetric(double a, double b, double c, double d, double dx, double dy, double& qx, double& qy) {
        const double g = (c * a - d * b) / (a * a - b * b), h = (d * a - c * b) / (a * a - b * b);
        qx = (g * dx - h * dy) / (g * g - h * h);
        qy = (g * dy - h * dx) / (g * g - h * h);
    }
    // Within a row each step is taken from the row start's corrected position, using the map
    // fitted to the whole measured row. The row change has its own fit, from row end to next row
    // start.
    void v003() {
        T[0].piezoX = M[0].piezoX;
        T[0].piezoY = M[0].piezoY;
        for (int j = 0; j < H; ++j) {
            const int s = j * W, l = s + W - 1, n = s + W;
            double qx, qy;
            for (int i = 1; i < W; ++i) {
                symmetric(M[l].piezoX - M[s].piezoX, M[l].piezoY - M[s].piezoY, M[l].pixelX - M[s].pixelX,
                          M[l].pixelY - M[s].pixelY, T[s + i].pixelX - T[s].pixelX, T[s + i].pixelY - T[s].pixelY,
                          qx, qy);
                T[s + i].piezoX = T[s].piezoX + qx;
                T[s + i].piezoY = T[s].piezoY + qy;
            }
            if (j < H - 1) {
                symmetric(M[n].piezoX - M[l].piezoX, M[n].piezoY - M[l].piezoY, M[n].pixelX - M[l].pixelX,
                          M[n].pixelY - M[l].pixelY, T[n].pixelX - T[l].pixelX, T[n].pixelY - T[l].pixelY, qx, qy);
                T[n].piezoX = T[l].piezoX + qx;
                T[n].piezoY = T[l].piezoY + qy;
            }
        }
    }
    // Adding 0.5 before truncating rounds halves up, given that lo is not negative. A value that
    // is not a number would end at lo here, whereas GrenzPruefung returns to the measured
    // position, so the comparison relies on finite results.
    void bound(double lo, double hi) {
        for (PiezoPxlPos& t : T) {
            t.piezoX = std::trunc(std::fmin(hi, std::fmax(lo, t.piezoX + 0.5)));
            t.piezoY = std::trunc(std::fmin(hi, std::fmax(lo, t.piezoY + 0.5)));
        }
    }
};

TEST_P(PositionVariant, MatchesThePlainUpdateOnBentScatteredGrids) {
    const int variant = GetParam();
    // The fixed seed and the wrapping 32-bit arithmetic repeat the same grids on every run. Jitter
    // lies within half the amount on either side of zero, so jitter(40) is at least -20 and below
    // 20.
    uint32_t seed = 17;
    auto jitter = [&seed](double amount) {
        seed = seed * 1664525u + 1013904223u;
        return amount * ((seed >> 8) / double(1 << 24) - 0.5);
    };
    // The single row covers the case without a row change, where the starting slopes of 1 remain
    // in use. Variant 000 refuses it and is skipped.
    const int sizes[][2] = {{4, 3}, {3, 2}, {5, 1}};
    for (const auto& sz : sizes) {
        const int W = sz[0], H = sz[1];
        if (variant == 0 && H < 2)
            continue;
        for (bool down : {false, true}) { // rows along the image, or (variant 001) down it
            if (down && variant != 1)
                continue;
            Grid m, t;
            for (int j = 0; j < H; ++j)
                for (int i = 0; i < W; ++i) {
                    const double a = down ? j : i, b = down ? i : j; // wanted pixel (x, y)
                    // At 900 steps from the origin the x pixel is 3.10 plus a bend of 0.28, so a
                    // slope taken over a whole row differs from the local one and the variants
                    // give different answers.
                    const double qx = 1000 + 300 * a + jitter(40), qy = 2000 + 280 * b + jitter(40);
                    // a bent actuator: pixels grow faster than the steps, and each axis leaks into the other
                    const double px = (qx - 1000) / 290 + 1e-4 * (qx - 1000) * (qx - 1000) / 290 + 0.02 * b;
                    const double py = (qy - 2000) / 275 + 0.03 * a + jitter(0.05);
                    t.emplace_back(qx, qy, a + jitter(0.1), b + jitter(0.1));
                    m.emplace_back(qx, qy, px, py);
                }
            // Copied before either update runs, since both overwrite their target. Reference and
            // tested code thus start from identical scatter.
            Grid want = t;
            PositionReference ref{W, H, m, want};
            if (variant == 0)
                ref.v000();
            else if (variant == 1)
                ref.v001();
            else if (variant == 2)
                ref.v002();
            else
                ref.v003();
            ref.bound(0, 1e6);
            std::unique_ptr<PixelPosKalibrierung000> k;
            // MakeVariant is no use here: its upper bound of 255 would flatten these positions,
            // which start near 1000, to one value.
            switch (variant) {
            case 1: k = std::make_unique<PixelPosKalibrierung001>(0, 1e6, 0, 1e6); break;
            case 2: k = std::make_unique<PixelPosKalibrierung002>(0, 1e6, 0, 1e6); break;
            case 3: k = std::make_unique<PixelPosKalibrierung003>(0, 1e6, 0, 1e6); break;
            default: k = std::make_unique<PixelPosKalibrierung000>(0, 1e6, 0, 1e6); break;
            }
            ASSERT_EQ(k->PiezoPosUpdate(W, H, m.data(), t.data()), 0);
            for (size_t i = 0; i < t.size(); ++i) {
                // Exact comparison works because both sides are already rounded to whole steps,
                // which absorbs differences in the last bits.
                EXPECT_EQ(t[i].piezoX, want[i].piezoX) << W << "x" << H << (down ? " down" : "") << " shot " << i;
                EXPECT_EQ(t[i].piezoY, want[i].piezoY) << W << "x" << H << (down ? " down" : "") << " shot " << i;
            }
        }
    }
}

// A separate fixture, so that these tests run for variants 002 and 003 only; 001 accepts rows that
// run down the image.
class HorizontalOnly : public ::testing::TestWithParam<int> {};

TEST_P(HorizontalOnly, VerticalRowsReturnOneUntouched) {
    // The wanted first row runs down the image.
    Grid m = {{10, 10, 0, 0}, {10, 30, 0, 1}, {30, 10, 1, 0}, {30, 30, 1, 1}};
    // The first row goes 0.1 px across and 1 px down, which makes it vertical. Fractions and the
    // out-of-range 300.4 and -3.2 would expose a bounding pass run before the return.
    Grid t = {{10.3, 10.7, 0, 0}, {10.3, 30.2, 0.1, 1}, {30.6, 10.1, 1, 0}, {300.4, -3.2, 1, 1}};
    const Grid before = t;
    auto k = MakeVariant(GetParam());
    EXPECT_EQ(k->PiezoPosUpdate(2, 2, m.data(), t.data()), 1);
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].piezoX, before[i].piezoX); // neither rounded nor clamped
        EXPECT_EQ(t[i].piezoY, before[i].piezoY);
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, HorizontalOnly, ::testing::Values(2, 3),
                         [](const auto& info) { return "Variant00" + std::to_string(info.param); });

TEST(GrenzPruefung, RoundsHalfUpAndHoldsInsideTheBounds) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Grid m = {{0, 0, 0, 0}, {0, 0, 0, 0}, {17.6, 99.2, 0, 0}, {0, 0, 0, 0}};
    Grid t = {{255.6, -0.4, 0, 0}, {12.5, 12.49, 0, 0}, {nan, nan, 0, 0}, {inf, -inf, 0, 0}};
    PixelPosKalibrierung000 k(0, 255, 0, 255);
    // GrenzPruefung takes the grid size and both grids from these fields, so they are filled by
    // hand when it is called without PiezoPosUpdate. The pointers refer into m and t, which must
    // not be resized meanwhile.
    k.shotsPerRow = 2;
    k.rows = 2;
    k.measured = m.data();
    k.target = t.data();
    EXPECT_EQ(k.GrenzPruefung(), 0);
    EXPECT_EQ(t[0].piezoX, 255);
    EXPECT_EQ(t[0].piezoY, 0);
    // 12.5 + 0.5 truncates to 13, while 12.49 + 0.5 = 12.99 truncates to 12.
    EXPECT_EQ(t[1].piezoX, 13);
    EXPECT_EQ(t[1].piezoY, 12);
    EXPECT_EQ(t[2].piezoX, 18); // not a number: the measured piezo position, rounded
    EXPECT_EQ(t[2].piezoY, 99);
    EXPECT_EQ(t[3].piezoX, 255); // infinite: the nearer bound
    EXPECT_EQ(t[3].piezoY, 0);
}

} // namespace
