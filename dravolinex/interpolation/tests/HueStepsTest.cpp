#include "dravolinex/interpolation/HueSteps.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace dlx::hue {
namespace {

const Limits kLim{1, 16383};

// A 1-D run of samples with a pointer at its centre.
template <size_t N> struct Samples {
    std::array<uint16_t, N> v;
    const uint16_t* centre() const { return v.data() + N / 2; }
    uint16_t* centre() { return v.data() + N / 2; }
};

TEST(HueKruemmung, UniformRunsInSinglePrecision) {
    Samples<5> a{{1000, 1000, 1000, 1000, 1000}};
    Samples<5> b{{283, 283, 283, 283, 283}};
    EXPECT_EQ(KruemmungsInterpolation(a.centre(), 1, kLim), 1000);
    // (N c) / 2F rounds below c in single precision.
    EXPECT_EQ(KruemmungsInterpolation(b.centre(), 1, kLim), 282);
}

TEST(HueKruemmung, StrideAndClamp) {
    // Column form: the same samples two strides apart.
    std::array<uint16_t, 25> col{};
    for (int i = 0; i < 5; ++i)
        col[i * 5 + 2] = 283;
    EXPECT_EQ(KruemmungsInterpolation(col.data() + 12, 5, kLim), 282);
    Samples<5> zeros{{0, 0, 0, 0, 0}};
    EXPECT_EQ(KruemmungsInterpolation(zeros.centre(), 1, kLim), 1) << "clamped to the minimum";
    Samples<5> top{{16383, 16383, 16383, 16383, 16383}};
    EXPECT_EQ(KruemmungsInterpolation(top.centre(), 1, Limits{1, 4000}), 4000);
}

// The float evaluation stays within one of the same formulas in double precision.
TEST(HueKruemmung, CloseToDoubleReference) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(0, 16383);
    for (int t = 0; t < 20000; ++t) {
        Samples<5> q{{uint16_t(d(rng)), uint16_t(d(rng)), uint16_t(d(rng)), uint16_t(d(rng)), uint16_t(d(rng))}};
        const double ll = q.v[0] + 128, l = q.v[1] + 128, c = q.v[2] + 128, r = q.v[3] + 128, rr = q.v[4] + 128;
        const double F = l * (c + ll) + 2 * (l + r) * c + r * (rr + c);
        double est;
        if (std::max(std::abs(c - ll), std::abs(c - rr)) >= std::abs(r - l))
            est = (4 * l * l + 2 * (l + r) * (l + r) + 4 * r * r) * c / (2 * F);
        else
            est = c * 2 * F / ((c + ll) * (c + ll) + 8 * c * c + (c + rr) * (c + rr));
        const int expected = std::clamp(int(est) - 128, 1, 16383);
        ASSERT_NEAR(KruemmungsSchaetzung(q.centre(), 1), int(est) - 128, 1) << "case " << t;
        ASSERT_NEAR(KruemmungsInterpolation(q.centre(), 1, kLim), expected, 1) << "case " << t;
    }
}

TEST(HueKruemmung, WeightOfTheSelfWeightedForm) {
    Samples<5> q{{100, 200, 300, 500, 700}};
    int w = -1;
    // Raised by 128: ll 228, l 328, c 428, r 628, rr 828; max(200, 400) >= 300, so est = N c / 2F with
    // N = 656^2 + 2 x 956^2 + 1256^2 = 3835744 and F = 328 x 656 + 2 x 956 x 428 + 628 x 1256 = 1822272:
    // 450.45..., less 128 gives 322.
    const int est = KruemmungsInterpolation1(q.centre(), 1, kLim, w);
    EXPECT_EQ(est, 322);
    EXPECT_EQ(w, std::abs(500 - 200) + std::abs(300 - 322));
    // The weight takes the unclamped estimate: with the clamp maximum at 200 the result is 200, the weight
    // stays.
    EXPECT_EQ(KruemmungsInterpolation1(q.centre(), 1, dlx::hue::Limits{1, 200}, w), 200);
    EXPECT_EQ(w, 300 + 22);
}

TEST(HueMeasures, KruemmungsMassAndPeaks) {
    Samples<3> q{{10, 40, 20}};
    EXPECT_EQ(KruemmungsMass(q.centre(), 1), std::abs(20 + 10 - 80) + 10);
    EXPECT_EQ(FarbtonKruemmungsMass(q.centre(), q.centre(), 1), 2 * 60);
    struct Case {
        uint16_t b, c, a;
        int expected;
    };
    for (const Case& k : {Case{10, 15, 20, 0}, Case{10, 25, 20, 5}, Case{10, 4, 20, 6}, Case{20, 15, 10, 0},
                          Case{20, 25, 10, 5}, Case{20, 4, 10, 6}, Case{7, 7, 7, 0}}) {
        Samples<3> p{{k.b, k.c, k.a}};
        EXPECT_EQ(PikDetektion(p.centre(), 1), k.expected) << k.b << " " << k.c << " " << k.a;
    }
}

// g and x share one layout: the guide's neighbours at +-gs, the colour's at +-xs.
struct Pair {
    std::array<uint16_t, 5> g{}, x{};
    Pair(uint16_t gb, uint16_t g0, uint16_t ga, uint16_t xb, uint16_t xa) {
        g = {0, gb, g0, ga, 0};
        x = {0, xb, 0, xa, 0};
    }
    const uint16_t* gp() const { return g.data() + 2; }
    const uint16_t* xp() const { return x.data() + 2; }
};

TEST(HueKorrelation, FloatForm) {
    const float* inv = GetInverseLut();
    (void)inv;
    int w = -1;
    // Both diagonal greens 0: the mean, and only the spread as weight.
    EXPECT_EQ(FarbKorrelation3(Pair(0, 500, 0, 200, 101).gp(), Pair(0, 500, 0, 200, 101).xp(), 1, 1, kLim, w), 150);
    EXPECT_EQ(w, 99);
    // Green between its neighbours: linear in the green.
    Pair in(10, 20, 30, 100, 200);
    EXPECT_EQ(FarbKorrelation3(in.gp(), in.xp(), 1, 1, kLim, w), 150);
    EXPECT_EQ(w, 100);
    // Equal neighbour greens: the mean ratio applied to G0: ((100-50)/50 + (200-50)/50) G0/2 + G0 = 80 + 40.
    Pair eq(50, 40, 50, 100, 200);
    EXPECT_EQ(FarbKorrelation3(eq.gp(), eq.xp(), 1, 1, kLim, w), 120);
    EXPECT_EQ(w, std::abs(300 - 240) + 100);
    // Outside, both greens positive: ratios weighted by the other side's distance.
    // rb = (60-40)/40 = .5, ra = (90-60)/60 = .5, X = .5 * 100 + 100 = 150
    Pair out(40, 100, 60, 60, 90);
    EXPECT_EQ(FarbKorrelation3(out.gp(), out.xp(), 1, 1, kLim, w), 150);
    // Outside with one green 0: the other side's ratio alone. (40-20)/20 * 30 + 30 = 60
    Pair oneZero(20, 30, 0, 40, 999);
    EXPECT_EQ(FarbKorrelation3(oneZero.gp(), oneZero.xp(), 1, 1, kLim, w), 60);
    Pair otherZero(0, 30, 20, 999, 40);
    EXPECT_EQ(FarbKorrelation3(otherZero.gp(), otherZero.xp(), 1, 1, kLim, w), 60);
    // Clamped result.
    Pair big(10, 100, 10, 16383, 16383);
    EXPECT_EQ(FarbKorrelation3(big.gp(), big.xp(), 1, 1, kLim, w), 16383);
}

TEST(HueKorrelation, OlderDifferenceForm) {
    int w = -1;
    // Mean of the differences: 100 + ((200 - 150) + (100 - 90)) / 2 = 130.
    Pair both(90, 100, 150, 100, 200);
    EXPECT_EQ(FarbKorrelation3alt(both.gp(), both.xp(), 1, 1, kLim, w), 130);
    EXPECT_EQ(w, std::abs(300 - 260) + 100);
    // One side at the top of the range: the other side's difference alone, whichever side it is.
    Pair topA(90, 100, 16383, 100, 200);
    EXPECT_EQ(FarbKorrelation3alt(topA.gp(), topA.xp(), 1, 1, kLim, w), 110);
    Pair topB(90, 100, 150, 16383, 200);
    EXPECT_EQ(FarbKorrelation3alt(topB.gp(), topB.xp(), 1, 1, kLim, w), 150);
    // Both at the top: the mean again; then the clamp at both ends.
    Pair topBoth(16383, 100, 150, 100, 16383);
    EXPECT_EQ(FarbKorrelation3alt(topBoth.gp(), topBoth.xp(), 1, 1, kLim, w), 100 + (16233 - 16283) / 2);
    Pair low(500, 10, 500, 0, 0);
    EXPECT_EQ(FarbKorrelation3alt(low.gp(), low.xp(), 1, 1, kLim, w), kLim.lo);
    Pair high(0, 16000, 0, 16000, 16000);
    EXPECT_EQ(FarbKorrelation3alt(high.gp(), high.xp(), 1, 1, kLim, w), kLim.hi);
}

TEST(HueKorrelation, IntegerRatioForm) {
    int w = -1;
    // Below both equal greens: G0 + rel(Xb, Gb), whatever Xa is.
    for (uint16_t xa : {0, 7, 5000}) {
        Pair p(50, 40, 50, 100, xa);
        EXPECT_EQ(FarbKorrelation3Ganzzahl(p.gp(), p.xp(), 1, 1, kLim, w), 80) << xa;
        EXPECT_EQ(w, std::abs(xa + 100 - 160) + std::abs(xa - 100));
    }
    Pair between(10, 20, 30, 100, 200);
    EXPECT_EQ(FarbKorrelation3Ganzzahl(between.gp(), between.xp(), 1, 1, kLim, w), 150);
    Pair zeros(0, 0, 0, 100, 201);
    EXPECT_EQ(FarbKorrelation3Ganzzahl(zeros.gp(), zeros.xp(), 1, 1, kLim, w), 150);
    // Above both, Ga < Gb, Ga = 0: G0 + rel(Xb, Gb) = 60 + (40 - 20) 60 / 20.
    Pair above(20, 60, 0, 40, 999);
    EXPECT_EQ(FarbKorrelation3Ganzzahl(above.gp(), above.xp(), 1, 1, kLim, w), 120);
    // Mixed: G0 = 100 above Gb = 40, Ga = 60: tb = 20*100/40 = 50, ta = 30*100/60 = 50, M = 100 + 50.
    Pair mixed(40, 100, 60, 60, 90);
    EXPECT_EQ(FarbKorrelation3Ganzzahl(mixed.gp(), mixed.xp(), 1, 1, kLim, w), 150);
}

TEST(HueKorrelation, FloatRatioForm) {
    const float* inv = GetInverseLut();
    int w = -1;
    Pair zeros(0, 500, 0, 100, 201);
    EXPECT_EQ(FarbKorrelation3Verhaeltnis(zeros.gp(), zeros.xp(), 1, 1, kLim, inv, w), 150);
    EXPECT_EQ(w, std::abs(301 - 300) + 101);
    Pair between(10, 20, 30, 100, 200);
    EXPECT_EQ(FarbKorrelation3Verhaeltnis(between.gp(), between.xp(), 1, 1, kLim, inv, w), 150);
    Pair equal(30, 30, 30, 100, 201);
    EXPECT_EQ(FarbKorrelation3Verhaeltnis(equal.gp(), equal.xp(), 1, 1, kLim, inv, w), 150);
    // Below both: ((Xa/Ga)(Gb-G0) + (Xb/Gb)(Ga-G0)) G0 / (Ga-G0 + Gb-G0) with Xa/Ga = Xb/Gb = 2 gives 2 G0.
    Pair below(50, 25, 100, 100, 200);
    EXPECT_NEAR(FarbKorrelation3Verhaeltnis(below.gp(), below.xp(), 1, 1, kLim, inv, w), 50, 1);
    Pair above(50, 200, 100, 100, 200);
    EXPECT_NEAR(FarbKorrelation3Verhaeltnis(above.gp(), above.xp(), 1, 1, kLim, inv, w), 400, 1);
}

TEST(HueKorrelation, WeightedPairFavoursTheSmallerError) {
    const float* inv = GetInverseLut();
    EXPECT_EQ(GewichteteMittelung(100, 0, 200, 0, inv), 150);
    EXPECT_EQ(GewichteteMittelung(100, 1, 200, 3, inv), 125);
    EXPECT_EQ(GewichteteMittelung(100, 0, 200, 5, inv), 100);
    // Past the table: 1/s computed directly.
    EXPECT_EQ(GewichteteMittelung(1000, 200000, 1000, 200000, inv), 1000);
}

TEST(HueAnpassung, RatioOfNeighbours) {
    const float* inv = GetInverseLut();
    Samples<3> x{{1000, 1000, 1000}}, g{{1000, 1000, 1000}};
    EXPECT_EQ(FarbAnpassung(x.centre(), g.centre(), 1, 1, kLim, inv), 1000);
    // Neighbours' green twice their colour; equal distances: factor 2.
    Samples<3> x2{{100, 300, 100}}, g2{{200, 500, 200}};
    EXPECT_EQ(FarbAnpassung(x2.centre(), g2.centre(), 1, 1, kLim, inv), 600);
    // A zero neighbour colour counts as ratio 1.
    Samples<3> x3{{0, 300, 0}}, g3{{500, 500, 500}};
    EXPECT_EQ(FarbAnpassung(x3.centre(), g3.centre(), 1, 1, kLim, inv), 300);
}

TEST(HueGlaettung, DirectionalAndPeaks) {
    // 3 x 3 neighbourhood with oc = 3: diagonals at +-2 and +-4.
    std::array<uint16_t, 9> h{100, 0, 300, 0, 500, 0, 100, 0, 300};
    std::array<uint16_t, 9> g{};
    g.fill(50);
    const uint16_t* hc = h.data() + 4;
    const uint16_t* gc = g.data() + 4;
    EXPECT_EQ(FarbtonGlaettung(hc, gc, 2), (100 + 300) / 2);
    EXPECT_EQ(FarbtonGlaettung(hc, gc, 4), (100 + 300) / 2);
    // Peak of 200 on both diagonals: a >= b, main diagonal not marked.
    EXPECT_EQ(FarbtonGlaettungPik(hc, gc, 3), 200);
    std::array<uint16_t, 9> flat{};
    flat.fill(700);
    EXPECT_EQ(FarbtonGlaettungPik(flat.data() + 4, gc, 3), 0);
    // Peak only on the main diagonal (+-4): marked with 32768.
    std::array<uint16_t, 9> mainOnly{100, 0, 500, 0, 500, 0, 500, 0, 300};
    EXPECT_EQ(FarbtonGlaettungPik(mainOnly.data() + 4, gc, 3), 200 + 32768);
}

TEST(HueGlaettung, WriteBack) {
    std::array<uint16_t, 9> v{};
    uint16_t out = 1234;
    v[4] = 32768; // taken as the value 32768 on the oc - 1 diagonal
    EXPECT_EQ(FarbtonGlaettung1(v.data() + 4, &out, 3), 1);
    EXPECT_EQ(out, 32768);
    v[4] = 0;
    out = 77;
    EXPECT_EQ(FarbtonGlaettung1(v.data() + 4, &out, 3), 0);
    EXPECT_EQ(out, 77);
    // Main diagonal with a smoothed neighbour on it: blended 1:3 with the old hue.
    v[4] = 32768 + 400;
    v[0] = 1;
    out = 800;
    EXPECT_EQ(FarbtonGlaettung1(v.data() + 4, &out, 3), 1);
    EXPECT_EQ(out, (800 + 3 * 400) / 4);
}

TEST(HueInterpolationAtGreen, IntegerAndCurvatureForms) {
    // 7 x 7 with oc = 7, centre 24: uniform green gives the plain mean of the four hues.
    std::array<uint16_t, 49> h{}, g{};
    g.fill(1000);
    h[24 - 7] = 100;
    h[24 + 7] = 300;
    h[23] = 500;
    h[25] = 700;
    FarbtonInterpolation(h.data() + 24, g.data() + 24, 7);
    EXPECT_EQ(h[24], (200 + 600) / 2);
    // Float form with the hue curvature: equal curvatures (both directions differ by 200, no outer samples).
    std::array<uint16_t, 49> h2 = h;
    h2[24] = 0;
    FarbtonInterpolationKruemmung(h2.data() + 24, g.data() + 24, 7);
    // ch = |1200 - 1200| + 200 + (|0 - 700| + |500 - 0|) / 4 = 500; cv = 200 + (|0 - 100| + |300 - 0|) / 4 = 300.
    EXPECT_EQ(h2[24], int((200.0f * 500.0f + 600.0f * 300.0f) / 800.0f));
}

TEST(HueFarbBerechnung, SharesOfTheColourSum) {
    uint16_t r = 10922, g = 1000, b = 10922;
    FarbBerechnung(&r, &g, &b, 2 * 16383, kLim);
    EXPECT_EQ(r, 999);
    EXPECT_EQ(b, 999);
    EXPECT_EQ(g, 1000);
    // Hue sum at or above the scale: S = 3G, then capped at G + margin.
    r = 20000, b = 20000;
    FarbBerechnung(&r, &g, &b, 2 * 16383, kLim);
    EXPECT_EQ(r, 3000u * 20000u / 32767u);
    r = 20000, b = 20000;
    FarbBerechnung(&r, &g, &b, 100, kLim);
    EXPECT_EQ(r, 1100u * 20000u / 32767u);
    r = 0, b = 0, g = 0;
    FarbBerechnung(&r, &g, &b, 100, kLim);
    EXPECT_EQ(r, 1) << "clamped up";
}

} // namespace
} // namespace dlx::hue
