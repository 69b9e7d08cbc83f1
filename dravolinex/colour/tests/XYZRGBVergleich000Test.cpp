// Comparison charts: cell geometry, the fill rule, colour clamping and the Lab outputs.
#include "dravolinex/colour/XYZRGBVergleich000.h"

#include "ColourTestSupport.h"

#include "dravolinex/colour/TolunFarbtransformationsInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Three planes in buffers of exactly their size, so that a write past them is seen by the address checker.
TEST(XYZRGBVergleich000, CellGeometry) {
    MarkedPlanes pl(600, 1000);
    XYZRGBVergleich000 v(4, 6);
    ASSERT_EQ(v.Init(&pl.p[0], &pl.p[1], &pl.p[2]), 1);
    EXPECT_EQ(v.cellWidth, 166);
    EXPECT_EQ(v.cellHeight, 150);
    RGBIntTripel a(100, 200, 300), b(7, 8, 9);
    ASSERT_EQ(v.FarbfeldMalen(0, 0, &a, &b), 1);
    // The expected cell from the stated rectangles, in their order.
    std::vector<int> want(150 * 166, 0);
    auto rect = [&](int r0, int r1, int c0, int c1, int value) {
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                want[r * 166 + c] = value;
    };
    rect(4, 75, 4, 162, 1);
    rect(75, 146, 4, 162, 2);
    rect(39, 74, 56, 108, 2);
    rect(75, 110, 56, 108, 1);
    const int colour[3][3] = {{0, 100, 7}, {0, 200, 8}, {0, 300, 9}};
    for (int plane = 0; plane < 3; ++plane)
        for (int r = 0; r < 150; ++r)
            for (int c = 0; c < 166; ++c)
                ASSERT_EQ(pl.at(plane, r, c), colour[plane][want[r * 166 + c]]) << plane << " " << r << " " << c;
    EXPECT_EQ(pl.at(0, 150, 0), 0xBEEF); // the next cell is untouched
    EXPECT_EQ(pl.at(0, 0, 166), 0xBEEF);
}

TEST(XYZRGBVergleich000, FillRuleClipsEachSide) {
    MarkedPlanes pl(5, 7);
    CI2Matrix& p = pl.p[0];
    struct Case {
        CBereich a;
        int r0, r1, c0, c1;
    };
    const Case cases[] = {
        {{1, 2, 3, 4}, 1, 3, 2, 4},     // inside
        {{3, 5, 10, 20}, 3, 4, 5, 6},   // beyond the far edges: cut
        {{8, 9, 12, 15}, 4, 4, 6, 6},   // wholly beyond: the last row and column
        {{-9, -5, -3, -1}, 0, 0, 0, 0}, // wholly before 0: row and column 0
        {{-2, -2, 1, 1}, 0, 1, 0, 1},   // starting before 0
        {{2, 5, 1, 3}, 1, 1, 3, 3},     // reversed: the end row and column
    };
    for (const Case& k : cases) {
        std::fill(pl.buf[0].get(), pl.buf[0].get() + 35, 0);
        CBereich a = k.a;
        EXPECT_EQ(SetRectInI2MatrixAufWert(&a, &p, 70000), 1);
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 7; ++c) {
                const bool in = r >= k.r0 && r <= k.r1 && c >= k.c0 && c <= k.c1;
                ASSERT_EQ(pl.at(0, r, c), in ? 70000 - 65536 : 0) << k.a.firstRow << " " << r << " " << c;
            }
    }
    CI2Matrix empty;
    CBereich a{0, 0, 3, 3};
    EXPECT_EQ(SetRectInI2MatrixAufWert(&a, &empty, 1), 1);
}

TEST(XYZRGBVergleich000, ColoursAreTruncatedAndClamped) {
    MarkedPlanes pl(20, 40);
    XYZRGBVergleich000 v(1, 4);
    v.Init(&pl.p[0], &pl.p[1], &pl.p[2]);
    FarbTripelVektor c(0);
    c.AddFarbTripel(-5.5, 16383.9, 20000);
    c.AddFarbTripel(std::numeric_limits<double>::quiet_NaN(), 1e300, 12.9);
    ASSERT_EQ(v.FarbvergleichsTafel(&c), 1);
    // Cell (0, k) centre: a plain patch.
    EXPECT_EQ(pl.at(0, 6, 5), 0);
    EXPECT_EQ(pl.at(1, 6, 5), 16383);
    EXPECT_EQ(pl.at(2, 6, 5), 16383);
    EXPECT_EQ(pl.at(0, 6, 15), 0);
    EXPECT_EQ(pl.at(1, 6, 15), 16383);
    EXPECT_EQ(pl.at(2, 6, 15), 12);
    // Past the vector's end: its first entry.
    EXPECT_EQ(pl.at(1, 6, 25), 16383);
    EXPECT_EQ(pl.at(2, 6, 35), 16383);
    EXPECT_EQ(pl.at(0, 0, 25), 0); // frame
}

TEST(XYZRGBVergleich000, NoRowsOrColumnsPaintNothing) {
    MarkedPlanes pl(10, 10);
    FarbTripelVektor c(0);
    c.AddFarbTripel(1, 2, 3);
    for (auto [r, col] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{-1, 2}}) {
        XYZRGBVergleich000 v(r, col);
        EXPECT_EQ(v.Init(&pl.p[0], &pl.p[1], &pl.p[2]), -1);
        EXPECT_EQ(v.FarbvergleichsTafel(&c), -1);
    }
    EXPECT_EQ(pl.at(0, 5, 5), 0xBEEF);
}

// A chart whose reference is exactly the fitted colour of its sensor values.
struct PerfectChart {
    Sensor_RGBVektor rgb{0};
    FarbTripelVektor xyz{0};
    DMatrix K{3, 3}, P{3, 3}, I{3, 3};
    PerfectChart(int n) {
        const double k[9] = {0.40, 0.20, 0.08, 0.20, 0.50, 0.07, 0.04, 0.10, 0.58};
        const double p[9] = {2.0, -0.5, -0.2, -0.6, 1.8, 0.1, 0.05, -0.2, 1.5};
        for (int i = 0; i < 9; ++i) {
            K.data[i] = k[i];
            P.data[i] = p[i];
            I.data[i] = i % 4 == 0 ? 1.0 : 0.0;
        }
        for (int i = 0; i < n; ++i) {
            const double v[3] = {1000.0 + 300 * i, 4000.0 - 100 * i, 2000.0 + 50 * (i % 5)};
            rgb.AddRGB(v[0], v[1], v[2]);
            double o[3];
            for (int r = 0; r < 3; ++r)
                o[r] = k[r * 3] * v[0] + k[r * 3 + 1] * v[1] + k[r * 3 + 2] * v[2];
            xyz.AddFarbTripel(o[0], o[1], o[2]);
        }
    }
};

// Each cell's upper half (colour a) equals its lower half (colour b) when the camera reproduces the reference
// (up to the truncation of one value reached by two orders of multiplication).
void ExpectIdenticalHalves(const MarkedPlanes& pl, const XYZRGBVergleich000& v, int rows, int columns) {
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) {
            const int top = r * v.cellHeight + 4, left = c * v.cellWidth + 4;
            for (int plane = 0; plane < 3; ++plane)
                EXPECT_NEAR(pl.at(plane, top + 1, left + 1), pl.at(plane, top + v.cellHeight - 10, left + 1), 1)
                    << r << " " << c;
        }
}

TEST(XYZRGBVergleich000, PerfectCalibrationGivesZerosAndIdenticalHalves) {
    PerfectChart ch(6);
    RGBErweiterung002 e;
    MarkedPlanes pl(60, 90);
    XYZRGBVergleich000 v(2, 3);
    v.Init(&pl.p[0], &pl.p[1], &pl.p[2]);
    CIE_LabVektor lab(0);
    for (int i = 0; i < 9; ++i)
        lab.AddLab(9, 9, 9);
    ASSERT_EQ(v.FarbvergleichsTafel(&ch.xyz, &ch.rgb, &e, &ch.K, &ch.P, &ch.I, 2, &lab), 1);
    ASSERT_EQ(lab.count, 6);
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR((*lab[i])[c], 0.0, 1e-9);
    ExpectIdenticalHalves(pl, v, 2, 3);

    // The adapted-white form and the form with a given white agree on a perfect chart.
    ASSERT_EQ(v.FarbvergleichsTafelXYZ(&ch.xyz, &ch.rgb, &e, &ch.K, &ch.P, &ch.I, 2, &lab), 1);
    ASSERT_EQ(lab.count, 6);
    EXPECT_NEAR((*lab[5])[1], 0.0, 1e-9);
    CIE_XYZ w(95, 100, 108);
    ASSERT_EQ(v.FarbvergleichsTafel(&ch.xyz, &ch.rgb, &e, &ch.K, &ch.P, &w, &lab), 1);
    EXPECT_NEAR((*lab[3])[0], 0.0, 1e-9);

    // Term list form: the terms of plain R, G, B are the colour itself.
    RGBErweiterungVektor t(0);
    for (int i = 0; i < 6; ++i) {
        const double terms[3] = {(*ch.rgb[i])[0], (*ch.rgb[i])[1], (*ch.rgb[i])[2]};
        t.AddRGBErweiterung(3, terms);
    }
    ASSERT_EQ(v.FarbvergleichsTafel(&ch.xyz, &t, &ch.K, &ch.P, &w, &lab), 1);
    EXPECT_EQ(lab.count, 6);
    EXPECT_NEAR((*lab[4])[2], 0.0, 1e-9);
    ExpectIdenticalHalves(pl, v, 2, 3);

    // Four transforms: t3 = identity, t4 = P / 16383, t2 = P K / 16383, t1 = K.
    TolunFarbtransformationsInterface1 t1, t2, t3, t4;
    DMatrix p16(3, 3), pk(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            p16.data[r * 3 + c] = ch.P.data[r * 3 + c] / 16383.0;
            double s = 0;
            for (int k = 0; k < 3; ++k)
                s += ch.P.data[r * 3 + k] * ch.K.data[k * 3 + c];
            pk.data[r * 3 + c] = s / 16383.0;
        }
    t1.Init(-1, &ch.K);
    t2.Init(-1, &pk);
    t3.Init(-1, &ch.I);
    t4.Init(-1, &p16);
    CIE_XYZVektor x3(0);
    for (int i = 0; i < 6; ++i)
        x3.AddXYZ((*ch.xyz[i])[0], (*ch.xyz[i])[1], (*ch.xyz[i])[2]);
    ASSERT_EQ(v.FarbvergleichsTafel(&x3, &ch.rgb, &t1, &t2, &t3, &t4, 2, &lab), 1);
    ASSERT_EQ(lab.count, 6);
    EXPECT_NEAR((*lab[0])[0], 0.0, 1e-9);
    // 16383 x (a value within 1 ulp) may truncate either way.
    for (int c = 0; c < 3; ++c)
        for (int plane = 0; plane < 3; ++plane)
            EXPECT_NEAR(pl.at(plane, 6, c * 30 + 6), pl.at(plane, 20, c * 30 + 6), 1);
}

TEST(XYZRGBVergleich000, MonitorRGBAgainstScaledReference) {
    // rgb = 2 xyz: the inverse brings it back, the white scale is 1, and the halves agree.
    FarbTripelVektor xyz(0);
    Sensor_RGBVektor rgb(0);
    for (int i = 0; i < 4; ++i) {
        xyz.AddFarbTripel(100.0 + 10 * i, 200.0 + i, 300.0 - 7 * i);
        rgb.AddRGB(2 * (100.0 + 10 * i), 2 * (200.0 + i), 2 * (300.0 - 7 * i));
    }
    DMatrix m(3, 3);
    m.data[0] = m.data[4] = m.data[8] = 2.0;
    MarkedPlanes pl(40, 40);
    XYZRGBVergleich000 v(2, 2);
    v.Init(&pl.p[0], &pl.p[1], &pl.p[2]);
    CIE_LabVektor lab(0);
    ASSERT_EQ(v.FarbvergleichsTafelB(&xyz, &rgb, &m, 1, &lab), 1);
    ASSERT_EQ(lab.count, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR((*lab[i])[0], 0.0, 1e-6);
    // The inverse is iterative: the reference side may truncate one below.
    EXPECT_NEAR(pl.at(0, 5, 5), 200, 1);
    EXPECT_EQ(pl.at(0, 14, 5), 200);
}

TEST(XYZRGBVergleich000, TwelveByTwentyFormsStayInsideSmallPlanes) {
    // The 240-patch forms visit 12 x 20 cells whatever the painter was made with; the fill rule keeps them
    // inside planes that are too small for it.
    FarbTripelVektor xyz(0);
    Sensor_RGBVektor rgb(0);
    xyz.AddFarbTripel(10, 20, 30);
    rgb.AddRGB(1, 2, 3);
    RGBrgbErweiterung002 e;
    DMatrix m1(3, 3), m2(3, 3);
    MarkedPlanes pl(24, 40);
    XYZRGBVergleich000 v(2, 2);
    v.Init(&pl.p[0], &pl.p[1], &pl.p[2]);
    EXPECT_EQ(v.FarbvergleichsTafel(&xyz, &rgb, &e, &m1, &m2), 1);
    EXPECT_EQ(v.FarbvergleichsTafel1(&xyz, &rgb, &e, &m1, &m2), 1);
}

} // namespace
