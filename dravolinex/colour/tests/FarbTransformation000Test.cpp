/*
 * Checks colour matrices applied to single RGB values and, in place, to whole 16-bit planes. An
 * extension object turns R, G and B into a list of terms, a matrix with one column per term maps
 * them to three outputs, and the plane functions truncate and clamp the result. Expected pixels
 * are recomputed in double arithmetic with the same order of operations, since a rounding
 * difference near a whole number would change the truncated count. Refusals are checked together
 * with the planes, which must keep their contents. Success is 1 for most functions here but 0 for
 * FarbTransformationEinfach_3x3.
 */
#include "dravolinex/colour/FarbTransformation000.h"

#include "ColourTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

DMatrix Identity3() {
    return MatrixOf(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
}

// Owns the pixel values while pr, pg and pb are views onto them, so results can be read from r, g
// and b after a call. Each vector must hold rows * cols values, and must not be resized while its
// view is in use.
struct PlanesOfValues {
    std::vector<uint16_t> r, g, b;
    CI2Matrix pr, pg, pb;
    PlanesOfValues(int rows, int cols, std::vector<uint16_t> rv, std::vector<uint16_t> gv, std::vector<uint16_t> bv)
        : r(std::move(rv)), g(std::move(gv)), b(std::move(bv)) {
        pr.Init(rows, cols, r.data());
        pg.Init(rows, cols, g.data());
        pb.Init(rows, cols, b.data());
    }
};

TEST(FarbTransformation000, IdentityOfThreeTermsReturnsItsInput) {
    RGBErweiterung002 e;
    DMatrix m = Identity3();
    FarbTransformation000 t(&m, &e);
    // Negative values and 1e6 must come back exactly: the value form neither clamps nor truncates,
    // which is left to the plane functions.
    const double cases[][3] = {{0, 0, 0}, {-3.25, 0.5, 12.125}, {16383, -0.001, 1e6}};
    for (const auto& c : cases) {
        double x = 0, y = 0, z = 0;
        ASSERT_EQ(t.Transformation(c[0], c[1], c[2], x, y, z), 1);
        EXPECT_EQ(x, c[0]);
        EXPECT_EQ(y, c[1]);
        EXPECT_EQ(z, c[2]);
    }
}

TEST(FarbTransformation000, BothFormsAgreeWithTheTermSumInAnyOrder) {
    RGBErweiterung003 e; // R, G, B, RG/s, RB/s, GB/s
    DMatrix m =
        MatrixOf(3, 6, {0.5, 0.1, -0.2, 1e-4, 2e-4, -3e-4, 0.01, 0.9, 0.3, 0, 1e-3, 0, -0.4, 0.2, 1.1, 5e-4, 0, 1e-4});
    FarbTransformation000 t(&m, &e);
    const double R = 1200.5, G = 800.25, B = 3000;
    const double s = R + G + B;
    // With s = 5000.75 the fourth term R * G / s is about 192.11. Dividing by s keeps the product
    // terms linear in exposure: doubling R, G and B doubles them too.
    const double terms[6] = {R, G, B, R * G / s, R * B / s, G * B / s};
    double want[3];
    for (int i = 0; i < 3; ++i) {
        double acc = 0.0;
        // The matrix is stored row by row, so output i uses the six values from i * 6 on.
        for (int k = 0; k < 6; ++k) acc += m.data[i * 6 + k] * terms[k];
        want[i] = acc;
    }
    double a[3] = {}, b[3] = {};
    ASSERT_EQ(t.Transformation(R, G, B, a), 1);
    ASSERT_EQ(t.Transformation(R, G, B, b[0], b[1], b[2]), 1);
    // The array form runs again after the three-reference form, to show that neither leaves state
    // behind which changes the next result.
    double c[3] = {};
    ASSERT_EQ(t.Transformation(R, G, B, c), 1);
    for (int i = 0; i < 3; ++i) {
        // The reference may differ by a few rounding steps, but the two forms must agree with each
        // other bit for bit.
        EXPECT_DOUBLE_EQ(a[i], want[i]);
        EXPECT_EQ(a[i], b[i]);
        EXPECT_EQ(a[i], c[i]);
    }
}

TEST(FarbTransformation000, RefusesAMatrixNotThreeByLenAndWorksOnlyAfterAGoodInit) {
    RGBErweiterung002 e;
    FarbTransformation000 t;
    double out[3] = {7, 7, 7};
    EXPECT_EQ(t.Transformation(1, 2, 3, out), -1);
    EXPECT_EQ(out[0], 7);
    // The three-term extension needs a 3 x 3 matrix. This one has too many columns and the next
    // one too many rows.
    DMatrix wide = MatrixOf(3, 6, std::vector<double>(18, 1.0));
    DMatrix tall = MatrixOf(4, 3, std::vector<double>(12, 1.0));
    EXPECT_EQ(t.Init(&wide, &e), -1);
    EXPECT_EQ(t.Init(&tall, &e), -1);
    EXPECT_EQ(t.Init(nullptr, &e), -1);
    EXPECT_EQ(t.Transformation(1, 2, 3, out), -1);
    DMatrix id = Identity3();
    ASSERT_EQ(t.Init(&id, &e), 1);
    // A refused Init afterwards keeps the good one.
    EXPECT_EQ(t.Init(&wide, &e), -1);
    ASSERT_EQ(t.Transformation(1, 2, 3, out), 1);
    // The identity gives 3 here. Had the refused matrix of ones replaced it, even its first three
    // columns would give 1 + 2 + 3 = 6.
    EXPECT_EQ(out[2], 3);
}

TEST(Farbe_Trf2, TruncatesTowardZeroAndClamps) {
    RGBErweiterung002 e;
    // Pixel 0 gives 12.9, -0.7 and max + 0.5.
    DMatrix m = MatrixOf(3, 3, {0.129, 0, 0, 0, -0.007, 0, 0, 0, 0.5});
    FarbTransformation000 t(&m, &e);
    PlanesOfValues p(1, 2, {100, 0}, {100, 0}, {1999, 999});
    ASSERT_EQ(Farbe_Trf2(&t, &p.pr, &p.pg, &p.pb, 999), 1);
    EXPECT_EQ(p.r[0], 12);
    EXPECT_EQ(p.g[0], 0);
    EXPECT_EQ(p.b[0], 999);
    // 999 * 0.5 = 499.5 is cut to 499, where rounding would give 500.
    EXPECT_EQ(p.b[1], 499);
}

TEST(Farbe_Trf2, RefusesWithoutInitOrWithSmallPlanesAndLeavesThem) {
    RGBErweiterung002 e;
    DMatrix m = Identity3();
    FarbTransformation000 none;
    FarbTransformation000 t(&m, &e);
    PlanesOfValues p(2, 2, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12});
    CI2Matrix small;
    // Three pixels against the four of the other planes.
    small.Init(1, 3, p.b.data());
    EXPECT_EQ(Farbe_Trf2(&none, &p.pr, &p.pg, &p.pb, 100), -1);
    EXPECT_EQ(Farbe_Trf2(&t, &p.pr, &p.pg, &small, 100), -1);
    EXPECT_EQ(Farbe_Trf2(&t, &p.pr, &p.pg, &p.pb, -1), -1);
    EXPECT_EQ(p.r, (std::vector<uint16_t>{1, 2, 3, 4}));
    EXPECT_EQ(p.b, (std::vector<uint16_t>{9, 10, 11, 12}));
    CI2Matrix empty;
    // No pixels is a success, not a refusal, although the planes have no data.
    EXPECT_EQ(Farbe_Trf2(&t, &empty, &empty, &empty, 100), 1);
    // Rows but no columns is no pixel either; any one missing plane is a refusal.
    CI2Matrix flat;
    flat.Init(3, 0, p.r.data());
    EXPECT_EQ(Farbe_Trf2(&t, &flat, &flat, &flat, 100), 1);
    EXPECT_EQ(Farbe_Trf2(&t, &p.pr, &p.pg, nullptr, 100), -1);
    EXPECT_EQ(Farbe_Trf2(&t, &p.pr, nullptr, &p.pb, 100), -1);
    double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(FarbTransformationEinfach_3x3(100, id, 2, 2, p.r.data(), nullptr, p.b.data()), -1);
    EXPECT_EQ(p.r, (std::vector<uint16_t>{1, 2, 3, 4}));
}

// xYy model over r, g, b: x = r, y = g, Y = R + G + B, so X = R s / G and Z = B s / G.
TEST(Farbe_Trf3, ClampsAt16383WhateverTheInput) {
    RGBrgbErweiterung001 e;
    // Rows 0 and 2 pick the shares r and g for x and y, while row 1 adds R, G and B to form Y.
    DMatrix k = MatrixOf(3, 3, {1, 0, 0, 1, 1, 1, 0, 1, 0});
    DMatrix m2 = MatrixOf(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    // Pixel 0 has s = 600 and gives X = 300, Y = 600, Z = 900. Pixel 1 gives 180000 in all three,
    // far above the limit. Pixel 2 is black, where both the sum and G are 0, and still has to give
    // 0.
    PlanesOfValues p(1, 3, {100, 60000, 0}, {200, 60000, 0}, {300, 60000, 0});
    ASSERT_EQ(Farbe_Trf3(&k, &m2, &e, &p.pr, &p.pg, &p.pb), 1);
    const double s = 600;
    EXPECT_EQ(p.r[0], static_cast<uint16_t>(std::trunc(100 * s / 200)));
    EXPECT_EQ(p.g[0], 600);
    EXPECT_EQ(p.b[0], static_cast<uint16_t>(std::trunc(300 * s / 200)));
    EXPECT_EQ(p.r[1], 16383);
    EXPECT_EQ(p.g[1], 16383);
    EXPECT_EQ(p.b[1], 16383);
    EXPECT_EQ(p.r[2], 0);
    DMatrix bad(3, 4);
    EXPECT_EQ(Farbe_Trf3(&k, &bad, &e, &p.pr, &p.pg, &p.pb), -1);
}

// xIy model: X = x I, Y = y I, Z = (1 - x - y) I with I = R + G + B.
TEST(Farbe_Trf4, AppliesTheIntensityModelThenTheMatrix) {
    RGBrgbErweiterung001 e;
    DMatrix k = MatrixOf(3, 3, {1, 0, 0, 1, 1, 1, 0, 1, 0});
    // Swaps the outer outputs and doubles X, so a matrix left out or applied transposed shows in
    // red or blue.
    DMatrix m2 = MatrixOf(3, 3, {0, 0, 1, 0, 1, 0, 2, 0, 0});
    PlanesOfValues p(1, 1, {100}, {200}, {300});
    ASSERT_EQ(Farbe_Trf4(&k, &m2, &e, &p.pr, &p.pg, &p.pb), 1);
    const double I = 600, x = 100 / I, y = 200 / I;
    // The nominal results are 300, 200 and 200, but rounding may leave one just below the whole
    // number. Repeating the model's own steps makes the truncation fall the same way.
    EXPECT_EQ(p.r[0], static_cast<uint16_t>(std::trunc((1 - x - y) * I)));
    EXPECT_EQ(p.g[0], static_cast<uint16_t>(std::trunc(y * I)));
    EXPECT_EQ(p.b[0], static_cast<uint16_t>(std::trunc(2 * (x * I))));
}

TEST(FarbTransformationEinfach_3x3, MaximumBoundAndIdentity) {
    double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<uint16_t> r = {0, 65525, 65535, 7}, g = {65530, 1, 2, 3}, b = {5, 65526, 4, 65535};
    const auto r0 = r, g0 = g, b0 = b;
    // 65525 is the largest maximum accepted, and one more is refused with the planes untouched.
    EXPECT_EQ(FarbTransformationEinfach_3x3(65526, id, 2, 2, r.data(), g.data(), b.data()), -1);
    EXPECT_EQ(FarbTransformationEinfach_3x3(-1, id, 2, 2, r.data(), g.data(), b.data()), -1);
    EXPECT_EQ(r, r0);
    EXPECT_EQ(g, g0);
    EXPECT_EQ(b, b0);
    ASSERT_EQ(FarbTransformationEinfach_3x3(65525, id, 2, 2, r.data(), g.data(), b.data()), 0);
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i], std::min<int>(r0[i], 65525));
        EXPECT_EQ(g[i], std::min<int>(g0[i], 65525));
        EXPECT_EQ(b[i], std::min<int>(b0[i], 65525));
    }
    std::vector<uint16_t> small = {20000, 10, 16383};
    auto sg = small, sb = small;
    ASSERT_EQ(FarbTransformationEinfach_3x3(16383, id, 1, 3, small.data(), sg.data(), sb.data()), 0);
    EXPECT_EQ(small, (std::vector<uint16_t>{16383, 10, 16383}));
    // With no rows the plane pointers are not needed, so null is accepted.
    EXPECT_EQ(FarbTransformationEinfach_3x3(16383, id, 0, 3, nullptr, nullptr, nullptr), 0);
}

TEST(FarbTransformationEinfach_3x3, MatchesTheMatrixProductTruncatedAndClamped) {
    const double m[9] = {1.5, -0.25, 0.1, 0.2, 0.7, 0.05, -0.3, 0.4, 1.2};
    std::vector<uint16_t> r, g, b;
    for (int i = 0; i < 50; ++i) {
        // The remainder of 17000 lets some inputs exceed 16383: red reaches 16674 at i = 42 and
        // green 16398 at i = 18.
        r.push_back(static_cast<uint16_t>((i * 397) % 17000));
        g.push_back(static_cast<uint16_t>((i * 911) % 17000));
        b.push_back(static_cast<uint16_t>((i * 131) % 17000));
    }
    const auto r0 = r, g0 = g, b0 = b;
    ASSERT_EQ(FarbTransformationEinfach_3x3(16383, const_cast<double*>(m), 5, 10, r.data(), g.data(), b.data()), 0);
    auto ref = [](double v) { return v < 0 ? 0 : (v > 16383 ? 16383 : static_cast<int>(std::trunc(v))); };
    for (size_t i = 0; i < r.size(); ++i) {
        // Inputs are limited before the product, not only the result afterwards. The red value
        // 16674 therefore enters as 16383, which changes all three outputs.
        const double R = std::min<int>(r0[i], 16383), G = std::min<int>(g0[i], 16383), B = std::min<int>(b0[i], 16383);
        // The brackets fix the order of the additions, because another order could round to the
        // other side of a whole number.
        EXPECT_EQ(r[i], ref((m[0] * R + m[1] * G) + m[2] * B)) << i;
        EXPECT_EQ(g[i], ref((m[3] * R + m[4] * G) + m[5] * B)) << i;
        EXPECT_EQ(b[i], ref((m[6] * R + m[7] * G) + m[8] * B)) << i;
    }
}

} // namespace
