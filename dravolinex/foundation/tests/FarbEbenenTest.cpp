/*
 * Checks the per-pixel colour transforms, which rewrite three equally sized planes in place within
 * an area. Single-pixel planes pin down the arithmetic, with its halving, offsets, clamps and zero
 * denominators, and larger planes check round trips, clipping to the area and refusal of
 * mismatched sizes. Differences are stored with an offset so that negative results fit unsigned
 * pixels, and the sum functions take that offset off again.
 */
#include "dravolinex/foundation/FarbEbenen.h"

#include "FastFilterTestSupport.h"

#include <algorithm>

using namespace flt_test;

namespace {

// The bounds are inclusive and come as column, row, column, row, hence cols - 1 before rows - 1.
CBereich whole(const TestPlane& p) {
    CBereich b;
    b.Init(0, 0, p.cols - 1, p.rows - 1);
    return b;
}

// Three 1 x 1 planes with the given values; run f, return the three results.
struct Px {
    TestPlane r{1, 1}, g{1, 1}, b{1, 1};
    // Built from r, so it has to be declared after the planes: members are initialised in
    // declaration order.
    CBereich a = whole(r);
    Px(int rv, int gv, int bv) { r.at(0, 0) = uint16_t(rv), g.at(0, 0) = uint16_t(gv), b.at(0, 0) = uint16_t(bv); }
    std::tuple<int, int, int> v() const { return {r.at(0, 0), g.at(0, 0), b.at(0, 0)}; }
};

TEST(FarbEbenen, DifferenceAndSumRoundTrip) {
    // Red becomes 100 - 300 + 16384 = 16184 and blue 16383 - 300 + 16384 = 32467; adding green and
    // taking off 16384 restores both.
    Px p(100, 300, 16383);
    EXPECT_EQ(FarbDifferenzenPur(&p.a, p.r.get(), p.g.get(), p.b.get(), 16383), 1);
    EXPECT_EQ(p.v(), std::make_tuple(100 - 300 + 16384, 300, 16383 - 300 + 16384));
    EXPECT_EQ(FarbSummenPurMitGrenze(&p.a, p.r.get(), p.g.get(), p.b.get(), 16383), 1);
    EXPECT_EQ(p.v(), std::make_tuple(100, 300, 16383));

    TestPlane r = randomPlane(37, 41, 1, 16383), g = randomPlane(37, 41, 2, 16383), b = randomPlane(37, 41, 3, 16383);
    TestPlane r0(r), g0(g), b0(b);
    CBereich a = whole(r);
    FarbDifferenzenPur(&a, r.get(), g.get(), b.get(), 16383);
    // With inputs of 0 to 16383 the extremes are 0 - 16383 + 16384 = 1 and 16383 - 0 + 16384 =
    // 32767, so nothing wraps and the sum can restore every pixel exactly.
    for (uint16_t v : r.px)
        ASSERT_TRUE(v >= 1 && v <= 32767);
    FarbSummenPurMitGrenze(&a, r.get(), g.get(), b.get(), 16383);
    EXPECT_EQ(firstMismatch(r, r0), "");
    EXPECT_EQ(firstMismatch(g, g0), "");
    EXPECT_EQ(firstMismatch(b, b0), "");

    // Other limits: the difference keeps its low 16 bits, the sum clamps to 0 .. M.
    for (int M : {70000, 1 << 21, -5, 255}) {
        Px q(1234, 4321, 60000);
        FarbDifferenzenPur(&q.a, q.r.get(), q.g.get(), q.b.get(), M);
        // For M = 255 this is 1234 - 4321 + 256 = -2831, stored as 62705; the expected value is
        // formed in long long and cut to 16 bits at the end.
        EXPECT_EQ(q.r.at(0, 0), uint16_t(1234LL - 4321 + M + 1)) << M;
        EXPECT_EQ(q.b.at(0, 0), uint16_t(60000LL - 4321 + M + 1)) << M;
        Px t(1234, 4321, 60000);
        FarbSummenPurMitGrenze(&t.a, t.r.get(), t.g.get(), t.b.get(), M);
        // The upper bound is max(M, 0) because std::clamp needs its bounds in order; for M = -5
        // both are 0 and the result is 0. For M = 255, 1234 + 4321 - 256 = 5299 is capped at 255.
        EXPECT_EQ(t.r.at(0, 0), uint16_t(std::clamp<long long>(1234LL + 4321 - M - 1, 0, std::max(M, 0)))) << M;
        EXPECT_EQ(t.b.at(0, 0), uint16_t(std::clamp<long long>(60000LL + 4321 - M - 1, 0, std::max(M, 0)))) << M;
    }

    // 40000 + 1000 - 16384 = 24616 lies above the limit and is cut to 16383; the low case below, 5
    // + 10 - 16384, is negative and becomes 0.
    Px clamp(40000, 1000, 5);
    clamp.g.at(0, 0) = 1000;
    FarbSummenPurMitGrenze(&clamp.a, clamp.r.get(), clamp.g.get(), clamp.b.get(), 16383);
    EXPECT_EQ(clamp.r.at(0, 0), 16383);
    Px low(5, 10, 5);
    FarbSummenPurMitGrenze(&low.a, low.r.get(), low.g.get(), low.b.get(), 16383);
    EXPECT_EQ(low.r.at(0, 0), 0);
}

TEST(FarbEbenen, PixelFormulas) {
    auto run = [](auto f, int r, int g, int b, int M) {
        Px p(r, g, b);
        f(&p.a, p.r.get(), p.g.get(), p.b.get(), M);
        return p.v();
    };
    // Same as run, for the functions that take no limit.
    auto run3 = [](auto f, int r, int g, int b) {
        Px p(r, g, b);
        f(&p.a, p.r.get(), p.g.get(), p.b.get());
        return p.v();
    };
    using T = std::tuple<int, int, int>;
    // Differences are halved toward zero and offset by 8192: (97 - 100) / 2 = -1 gives 8191, and
    // (103 - 100) / 2 = 1 gives 8193.
    EXPECT_EQ(run(FarbDifferenzen, 97, 100, 103, 16383), T(8191, 100, 8193));
    EXPECT_EQ(run(FarbSummen, 8191, 100, 8000, 16383), T(98, 100, 0)); // 100 - 2; 100 - 384 -> 0
    // This form does not cap at M: 100 + 2 * 31808 = 63716 is kept, while FarbSummenMitGrenze
    // below cuts the same red to 16383.
    EXPECT_EQ(run(FarbSummen, 40000, 100, 8192, 16383), T(uint16_t(100 + 2 * (40000 - 8192)), 100, 100));
    EXPECT_EQ(run(FarbSummenMitGrenze, 40000, 100, 8000, 16383), T(16383, 100, 0));
    EXPECT_EQ(run(FarbSummenPur, 10, 5, 20000, 16383), T(0, 5, 20005 - 16384));
    // The middle plane is replaced too: it receives the halved red-blue difference, 8192 + 5, so
    // green itself is no longer stored.
    EXPECT_EQ(run(FarbDifferenzen3, 100, 97, 90, 16383), T(8193, 8197, 8189)); // (100-90)/2 = 5, (90-97)/2 = -3
    // mu = (10 + 20 + 61) / 3 = 30
    EXPECT_EQ(run(FarbDifferenzen4, 10, 20, 61, 16383), T(8182, 8187, 8207));
    // The plain distances from the mean 30, neither halved nor offset.
    EXPECT_EQ(run(FarbDifferenzen4abs, 10, 20, 61, 0), T(20, 10, 31));
    EXPECT_EQ(run3(RotBlauDifferenzUndSumme, 100, 7, 91), T(8196, 7, 95));
    EXPECT_EQ(run3(FarbDifferenzen2, 91, 7, 100), T(8188, 7, 95)); // (91 - 100) / 2 = -4
    // The halving loses the low bit: 100 and 91 were stored as 8192 + 4 and 95, and come back as
    // 95 + 4 = 99 and 95 - 4 = 91.
    EXPECT_EQ(run3(RotBlauDifferenzUndSummeInvers, 8196, 7, 95), T(99, 7, 91));
    EXPECT_EQ(run3(RotBlauDifferenzUndSummeInvers, 8000, 7, 95), T(0, 7, 287));
    EXPECT_EQ(run3(FarbQuotienten, 0, 200, 0), T(0, 0, 0));
    // The results are hundredfold quotients: 100 * 200 / 1 = 20000 is capped at 16383, 100 * 1 /
    // 400 truncates to 0, and 100 * 200 / 400 = 50. In the case above, zero denominators yield 0.
    EXPECT_EQ(run3(FarbQuotienten, 1, 200, 400), T(16383, 0, 50));
    EXPECT_EQ(run3(FarbQuotienten, 400, 100, 200), T(25, 200, 50));
    // Contrast against green is 16384 * r / (r + g), here 16384 * 3 / 4 = 12288. When both are 0
    // the neutral value 8192 stands in for the undefined quotient.
    EXPECT_EQ(run3(FarbKontraste, 3, 1, 0), T(12288, 1, 0));
    EXPECT_EQ(run3(FarbKontraste, 0, 0, 0), T(8192, 0, 8192));
    // Solves the contrast for the colour: 12288 * 1 / (16384 - 12288) = 3. A contrast of 16384
    // makes that denominator 0, the case on the next line.
    EXPECT_EQ(run3(FarbKontrastInversion, 12288, 1, 8192), T(3, 1, 1));
    EXPECT_EQ(run3(FarbKontrastInversion, 16384, 5, 4096), T(0, 5, 1)); // not finite -> 0
    EXPECT_DOUBLE_EQ(Kontrast(0, 0), 8192);
    EXPECT_DOUBLE_EQ(Kontrast(3, 1), 12288);
    EXPECT_DOUBLE_EQ(KontrastInversion(12288, 1), 3);
    EXPECT_DOUBLE_EQ(KontrastInversion(Kontrast(517, 33), 33), 517);
}

TEST(FarbEbenen, Desaturation) {
    auto run = [](int n, int w, int r, int g, int b) {
        Px p(r, g, b);
        TestPlane wp(1, 1, uint16_t(w));
        EXPECT_EQ(FarbEntsaettigung(n, &p.a, wp.get(), p.r.get(), p.g.get(), p.b.get()), 1);
        return p.v();
    };
    using T = std::tuple<int, int, int>;
    EXPECT_EQ(run(1, 0, 0, 0, 50), T(0, 0, 0)); // r = g = 0 keeps first; the blue contrast is at its limit
    EXPECT_EQ(run(1, 9, 0, 0, 0), T(0, 0, 0));  // S = 0: left alone
    // Going to contrasts and back truncates, so red and blue may be off by one; green is not
    // changed and must match exactly.
    auto [r, g, b] = run(1, 0, 300, 200, 120);  // w = 0 keeps the colour up to rounding
    EXPECT_NEAR(r, 300, 1);
    EXPECT_EQ(g, 200);
    EXPECT_NEAR(b, 120, 1);
    auto [r2, g2, b2] = run(1000, 60000, 300, 200, 120); // a heavy weight moves both towards green
    EXPECT_NEAR(r2, 200, 1);
    EXPECT_NEAR(b2, 200, 1);
    (void)g2;
}

TEST(FarbEbenen, OnlyTheInsideOfTheAreaChanges) {
    TestPlane r(100, 10, 500), g(100, 10, 100), b(100, 10, 300);
    CBereich a;
    a.Init(-3, -2, 4, 5); // columns -3..4, rows -2..5
    EXPECT_EQ(FarbDifferenzenPur(&a, r.get(), g.get(), b.get(), 16383), 1);
    // Only the part of the area that lies on the plane counts: rows 0..5 and columns 0..4, 30
    // pixels in all.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(r.at(y, x), (y <= 5 && x <= 4) ? 500 - 100 + 16384 : 500);
    TestPlane before(r);
    CBereich outside;
    // An area wholly off the plane is no error: the call returns 1 and changes nothing.
    outside.Init(20, 200, 30, 300);
    EXPECT_EQ(FarbDifferenzen(&outside, r.get(), g.get(), b.get(), 16383), 1);
    EXPECT_EQ(firstMismatch(r, before), "");

    // The neighbour pass of FarbDifferenzen1 leaves the outermost rows and columns of the third plane.
    TestPlane f = randomPlane(6, 7, 4, 1000), s(6, 7), t = randomPlane(6, 7, 5, 1000);
    TestPlane t0(t);
    CBereich w = whole(f);
    EXPECT_EQ(FarbDifferenzen1(&w, f.get(), s.get(), t.get()), 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x) {
            if (y == 0 || y == 5 || x == 0 || x == 6) {
                ASSERT_EQ(t.at(y, x), t0.at(y, x));
            } else {
                // The expected value is the smaller of the mean absolute differences to the
                // vertical and to the horizontal neighbours, each halved with truncation. It is
                // read from the first plane after the call, so that plane must come through the
                // pass unchanged.
                int v = f.at(y, x);
                int vert = (std::abs(v - f.at(y - 1, x)) + std::abs(v - f.at(y + 1, x))) / 2;
                int hor = (std::abs(v - f.at(y, x - 1)) + std::abs(v - f.at(y, x + 1))) / 2;
                ASSERT_EQ(t.at(y, x), std::min(vert, hor));
            }
        }
}

TEST(FarbEbenen, PlanesOfAnotherSizeAreRefused) {
    TestPlane r(10, 10, 1), g(10, 10, 2), small(9, 10, 3);
    CBereich a = whole(r);
    EXPECT_EQ(FarbDifferenzenPur(&a, r.get(), g.get(), small.get(), 16383), -1);
    EXPECT_EQ(FarbKontraste(&a, r.get(), nullptr, g.get()), -1);
    EXPECT_EQ(FarbEntsaettigung(1, &a, small.get(), r.get(), g.get(), g.get()), -1);
    // The refused calls must not have started writing, so red still holds its fill value.
    EXPECT_EQ(firstMismatch(r, TestPlane(10, 10, 1)), "");
}

} // namespace
