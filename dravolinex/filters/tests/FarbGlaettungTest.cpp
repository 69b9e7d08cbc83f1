#include "dravolinex/filters/FarbGlaettung001.h"

#include "dravolinex/foundation/tests/FastFilterTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using flt_test::kM;
using flt_test::kS;
using flt_test::TestPlane;
using flt_test::TestRgb;

namespace {

struct GlaettungRgb : TestRgb {
    using TestRgb::TestRgb;
    void random(uint32_t seed, int lo, int hi) {
        std::mt19937 gen(seed);
        std::uniform_int_distribution<int> d(lo, hi);
        for (auto* p : {&r, &g, &b})
            for (auto& v : p->px)
                v = uint16_t(d(gen));
    }
};

// The recomposition as the filter's description words it, in plain 64-bit integers.
void refRecompose(long long c1, long long c3, long long g, long long S, long long M, int& o1, int& o3) {
    long long sigma;
    if (c1 + c3 < S) {
        sigma = g * S / (S - c1 - c3);
    } else {
        const long long sum = c1 + c3;
        const long long n1 = c1 * S / sum, n3 = c3 * S / sum;
        c1 = n1;
        c3 = n3;
        sigma = g * S;
    }
    if (sigma > 2 * S + g)
        sigma = 2 * S + g;
    if (sigma < 1) {
        o1 = o3 = 0;
        return;
    }
    o1 = int(std::min<long long>(std::max<long long>(c1 * sigma / S, 0), M));
    o3 = int(std::min<long long>(std::max<long long>(c3 * sigma / S, 0), M));
}

// First-step shares and recomposition of one pixel: the round trip of the positions nothing smooths.
void refRoundTrip(int a, int g, int b, int& o1, int& o3) {
    const long long s = (long long)a + g + b;
    const long long c1 = s > 0 ? (long long)a * kS / s : 0;
    const long long c3 = s > 0 ? (long long)b * kS / s : 0;
    refRecompose(c1, c3, g, kS, kM, o1, o3);
}

struct Cancel {
    static int Fn(int, int) { return 1; }
};

// Exposes the per-position steps at a known row length.
class GlaettungProbe : public FarbGlaettung001 {
public:
    explicit GlaettungProbe(int cols) {
        columns_ = cols;
        diagUp_ = cols - 1;
        diagDown_ = cols + 1;
    }
    void setT(int t) { T_ = t; }
};

} // namespace

TEST(FarbTon1, RoundTripWithinTruncationBound) {
    GlaettungRgb img(37, 41);
    img.random(7, 1, kM);
    const std::vector<uint16_t> r0 = img.r.px, b0 = img.b.px;
    Farb_Ton1(&img.r.m, &img.g.m, &img.b.m, kS);
    for (size_t i = 0; i < r0.size(); ++i) {
        const uint64_t s = uint64_t(r0[i]) + img.g.px[i] + b0[i];
        ASSERT_EQ(img.r.px[i], uint16_t(r0[i] * uint64_t(kS) / s));
        ASSERT_EQ(img.b.px[i], uint16_t(b0[i] * uint64_t(kS) / s));
    }
    Farb_Ton1Invers(&img.r.m, &img.g.m, &img.b.m, kS);
    for (size_t i = 0; i < r0.size(); ++i) {
        // Each share loses less than 1, so the green share is over by less than 2: the sum comes back too small
        // by a factor of at most 2 s / (G S), and each output truncates once more by at most s / S + 1.
        const double s = double(r0[i]) + img.g.px[i] + b0[i];
        const double gShare = double(img.g.px[i]) * kS / s;
        const double bound1 = 2.0 * r0[i] / gShare + 2.0 * s / kS + 2.0;
        const double bound3 = 2.0 * b0[i] / gShare + 2.0 * s / kS + 2.0;
        ASSERT_LE(std::abs(int(img.r.px[i]) - int(r0[i])), bound1) << "pixel " << i;
        ASSERT_LE(std::abs(int(img.b.px[i]) - int(b0[i])), bound3) << "pixel " << i;
        ASSERT_LE(img.r.px[i], r0[i]) << "truncation only lowers, pixel " << i;
    }
}

TEST(FarbTon1, ZeroSumAndNoGreenShare) {
    GlaettungRgb img(1, 3);
    img.r.px = {0, 30000, 20000};
    img.g.px = {0, 0, 100};
    img.b.px = {0, 30000, 20000};
    Farb_Ton1(&img.r.m, &img.g.m, &img.b.m, kS);
    EXPECT_EQ(img.r.px[0], 0);
    EXPECT_EQ(img.b.px[0], 0);
    // Shares reaching S: renormalised, the sum limited to 2S + G.
    int o1, o3;
    dlx::hue::Recompose(20000, 20000, 100, kS, 65535, o1, o3);
    int e1, e3;
    refRecompose(20000, 20000, 100, kS, 65535, e1, e3);
    EXPECT_EQ(o1, e1);
    EXPECT_EQ(o3, e3);
    EXPECT_EQ(o1, 16383LL * (2 * kS + 100) / kS);
    dlx::hue::Recompose(30000, 30000, 65535, kS, 1 << 30, o1, o3);
    refRecompose(30000, 30000, 65535, kS, 1 << 30, e1, e3);
    EXPECT_EQ(o1, e1) << "64-bit products";
}

TEST(FarbGlaettung, SmallImagesOnlyMakeTheRoundTrip) {
    for (auto [rows, cols] : {std::pair{8, 20}, std::pair{20, 8}, std::pair{1, 1}, std::pair{5, 5}}) {
        GlaettungRgb in(rows, cols), out(rows, cols);
        in.random(rows * 100 + cols, 0, kM);
        FarbGlaettung001 f;
        ASSERT_EQ(f.Glaettung(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
        for (size_t i = 0; i < in.r.px.size(); ++i) {
            int e1, e3;
            refRoundTrip(in.r.px[i], in.g.px[i], in.b.px[i], e1, e3);
            ASSERT_EQ(out.r.px[i], e1) << rows << "x" << cols << " pixel " << i;
            ASSERT_EQ(out.b.px[i], e3);
            ASSERT_EQ(out.g.px[i], in.g.px[i]);
        }
    }
}

TEST(FarbGlaettung, ZeroIterationsAnnounceFourAndLogInOrder) {
    FarbGlaettung001 f;
    int ints[8] = {0, 0, 0, 0, 0, 0, -3, 0};
    f.SetParameter(ints, nullptr);
    EXPECT_EQ(f.GetMaxSendCount(nullptr, nullptr), 4);
    int back[8] = {};
    f.GetParameter(back, nullptr);
    EXPECT_EQ(back[4], 0);
    EXPECT_EQ(back[6], 0);
    ints[4] = 99;
    f.SetParameter(ints, nullptr);
    EXPECT_EQ(f.GetMaxSendCount(nullptr, nullptr), 24);
    ints[4] = 0;
    f.SetParameter(ints, nullptr);

    GlaettungRgb in(12, 14), out(12, 14);
    in.random(3, 0, kM);
    ASSERT_EQ(f.Glaettung(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    const CTimeTable* t = f.ZeitTabelle();
    ASSERT_EQ(t->count, 5);
    const char* want[] = {"Start Glaettung : 0 0 0 0 ", "FarbtonBerechnung  : 12 14 0 0 ", "SchnelleBildCopy  : 12 14 0 0 ",
                          "FarbtonInterpolation  : 12 14 0 0 ", "FarbBerechnung  : 12 14 0 0 "};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(t->ids[i], i);
        EXPECT_STREQ(t->texts[i], want[i]);
    }
}

TEST(FarbGlaettung, PeakOnBothDiagonalsBlendsByHeight) {
    constexpr int W = 16;
    GlaettungProbe p(W);
    p.setT(100);
    std::vector<uint16_t> c(W * 5, 1000), g(W * 5, 500), flag(W * 5, 257);
    const int at = 2 * W + 7;
    // First diagonal (stride W - 1) neighbours 2000 and 3000, second (W + 1) 1000 and 1200; centre 5000.
    c[at] = 5000;
    c[at - (W - 1)] = 2000;
    c[at + (W - 1)] = 3000;
    c[at - (W + 1)] = 1000;
    c[at + (W + 1)] = 1200;
    g[at + (W - 1)] = 600; // guide: the -d neighbour of the first diagonal is closer
    const int p1 = 5000 - 3000, p2 = 5000 - 1200;
    EXPECT_EQ(p.PikDetektion(&c[at], W - 1), p1);
    EXPECT_EQ(p.PikDetektion(&c[at], W + 1), p2);
    EXPECT_EQ(p.FarbtonGlaettung(&c[at], &g[at], W - 1), 2000) << "the neighbour with the equal guide wins";
    EXPECT_EQ(p.FarbtonGlaettung(&c[at], &g[at], W + 1), (1000 + 1200) / 2);
    // Second diagonal higher: blended by height and marked.
    EXPECT_EQ(p.FarbtonGlaettungM(&c[at], &g[at], &flag[at]), (2000 * p1 + 1100 * p2) / (p1 + p2) + 32768);
    EXPECT_EQ(flag[at], 257);
    // First diagonal higher: no mark.
    c[at - (W + 1)] = 4000;
    c[at + (W + 1)] = 4000;
    EXPECT_EQ(p.FarbtonGlaettungM(&c[at], &g[at], &flag[at]), (2000 * p1 + 4000 * 1000) / (p1 + 1000));
    // Equal heights: the first diagonal counts as dominant (no mark).
    c[at - (W + 1)] = 1000;
    c[at + (W + 1)] = 3000;
    EXPECT_EQ(p.FarbtonGlaettungM(&c[at], &g[at], &flag[at]), (2000 * p1 + 2000 * p1) / (2 * p1));
    // No peak above T: flag cleared, 0.
    p.setT(100000);
    EXPECT_EQ(p.FarbtonGlaettungM(&c[at], &g[at], &flag[at]), 0);
    EXPECT_EQ(flag[at], 0);
}

TEST(FarbGlaettung, SmoothedZeroOnSecondDiagonalIsMarked) {
    constexpr int W = 16;
    GlaettungProbe p(W);
    p.setT(10);
    std::vector<uint16_t> c(W * 5, 0), g(W * 5, 500), flag(W * 5, 257);
    const int at = 2 * W + 7;
    c[at] = 400; // peak only along the second diagonal, whose neighbours are 0
    c[at - (W - 1)] = 400;
    c[at + (W - 1)] = 400;
    EXPECT_EQ(p.FarbtonGlaettungM(&c[at], &g[at], &flag[at]), 32768);
    // Read back as 0 in the second direction; the neighbours' scratch words are 0, so v is taken as is.
    c[at + 1] = 32768;
    std::fill(flag.begin(), flag.end(), uint16_t{0});
    p.FarbtonGlaettung1M(&c[at + 1], &c[at], &flag[at]);
    EXPECT_EQ(c[at], 0);
    EXPECT_EQ(flag[at - W - 1] + flag[at - W + 1] + flag[at + W - 1] + flag[at + W + 1], 4);
    // With a scratch word beside a neighbour of that diagonal: (old + 3 v) / 4.
    c[at] = 400;
    c[at + (W + 1) + 1] = 5;
    p.FarbtonGlaettung1M(&c[at + 1], &c[at], &flag[at]);
    EXPECT_EQ(c[at], 100);
}

TEST(FarbGlaettung, IsolatedPeakIsRemoved) {
    constexpr int R = 15, C = 17;
    GlaettungRgb in(R, C), out(R, C);
    std::fill(in.r.px.begin(), in.r.px.end(), 3000);
    std::fill(in.g.px.begin(), in.g.px.end(), 6000);
    std::fill(in.b.px.begin(), in.b.px.end(), 2000);
    in.r.at(7, 7) = 9000; // (row + column) even: an examined position
    FarbGlaettung001 f;
    ASSERT_EQ(f.Glaettung(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    int e1, e3;
    refRoundTrip(3000, 6000, 2000, e1, e3);
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            if (r == 7 && c == 7)
                continue;
            ASSERT_EQ(out.r.at(r, c), e1) << r << "," << c;
            ASSERT_EQ(out.b.at(r, c), e3) << r << "," << c;
        }
    // The peak takes the neighbours' chromaticity, recomposed with its own (unchanged) green.
    EXPECT_EQ(out.r.at(7, 7), e1);
    EXPECT_EQ(out.g.px, in.g.px);
}

TEST(FarbGlaettung, ColumnBeforeTheLastThreeKeepsItsFirstStepChromaticity) {
    constexpr int R = 19, C = 21;
    GlaettungRgb in(R, C), out(R, C);
    in.random(11, 0, kM);
    FarbGlaettung001 f;
    int ints[8] = {0, 0, 0, 0, 3, 0, 0, 0}; // T = 0: every peak smoothed
    f.SetParameter(ints, nullptr);
    ASSERT_EQ(f.Glaettung(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    auto untouched = [&](int r, int c) { return r < 4 || r > R - 5 || c < 4 || c >= C - 4; };
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c)
            if (untouched(r, c)) {
                int e1, e3;
                refRoundTrip(in.r.at(r, c), in.g.at(r, c), in.b.at(r, c), e1, e3);
                ASSERT_EQ(out.r.at(r, c), e1) << r << "," << c;
                ASSERT_EQ(out.b.at(r, c), e3) << r << "," << c;
            }
}

TEST(FarbGlaettung, IntegerInterpolationStaysNearTheFloatForm) {
    // Smooth chromaticities: the two forms differ only by the truncations of the integer form.
    constexpr int R = 40, C = 44;
    GlaettungRgb in(R, C), o1(R, C), o2(R, C);
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> noise(0, 200);
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            in.r.at(r, c) = uint16_t(2000 + 40 * r + noise(gen));
            in.g.at(r, c) = uint16_t(5000 + 30 * c + noise(gen));
            in.b.at(r, c) = uint16_t(1000 + 20 * (r + c) + noise(gen));
        }
    FarbGlaettung001 f1;
    FarbGlaettung002 f2;
    ASSERT_EQ(f1.Glaettung(&in.r.m, &in.g.m, &in.b.m, &o1.r.m, &o1.g.m, &o1.b.m), 0);
    ASSERT_EQ(f2.Glaettung(&in.r.m, &in.g.m, &in.b.m, &o2.r.m, &o2.g.m, &o2.b.m), 0);
    int worst = 0;
    for (size_t i = 0; i < in.r.px.size(); ++i) {
        worst = std::max(worst, std::abs(int(o1.r.px[i]) - int(o2.r.px[i])));
        worst = std::max(worst, std::abs(int(o1.b.px[i]) - int(o2.b.px[i])));
    }
    EXPECT_LE(worst, 3);
    // Above 16383 the integer form is not used.
    f2.SetMaximum(20000);
    f1.SetMaximum(20000);
    ASSERT_EQ(f1.Glaettung(&in.r.m, &in.g.m, &in.b.m, &o1.r.m, &o1.g.m, &o1.b.m), 0);
    ASSERT_EQ(f2.Glaettung(&in.r.m, &in.g.m, &in.b.m, &o2.r.m, &o2.g.m, &o2.b.m), 0);
    EXPECT_EQ(o1.r.px, o2.r.px);
}

TEST(FarbGlaettung, CancelReturnsTheMonitorsIdWithPartialOutput) {
    GlaettungRgb in(12, 12), out(12, 12);
    in.random(1, 0, kM);
    std::fill(out.g.px.begin(), out.g.px.end(), 7);
    AblaufUeberwachung m(5);
    m.max = 8;
    m.reportInterval = 1;
    m.SetCountMsg(&Cancel::Fn);
    FarbGlaettung001 f;
    f.SetAblaufUeberwachung(&m);
    EXPECT_EQ(f.Glaettung(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 5);
    EXPECT_EQ(f.ZeitTabelle()->count, 2);
    EXPECT_EQ(out.g.px[0], 7) << "stopped after the first step";
}

TEST(FarbGlaettung, RefusesPlanesOfAnotherShape) {
    GlaettungRgb in(12, 12), out(12, 12);
    TestPlane small(12, 11);
    FarbGlaettung002 f;
    EXPECT_EQ(f.Glaettung(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &small.m, &out.b.m), 8);
    EXPECT_EQ(f.Glaettung(&in.r.m, nullptr, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 8);
    EXPECT_EQ(f.Glaettung(&in.r.m, &in.g.m, &in.b.m, &in.r.m, &out.g.m, &out.b.m), 8);
}

TEST(FarbGlaettung, BaseFormIsTheRunWithoutIterations) {
    GlaettungRgb in(15, 16), a(15, 16), b(15, 16);
    in.random(9, 0, kM);
    FarbGlaettung000 base;
    FarbGlaettung001 none;
    int ints[8] = {0, 0, 0, 0, 0, 0, 100, 0};
    none.SetParameter(ints, nullptr);
    EXPECT_EQ(base.GetMaxSendCount(nullptr, nullptr), 4);
    ASSERT_EQ(base.Glaettung(&in.r.m, &in.g.m, &in.b.m, &a.r.m, &a.g.m, &a.b.m), 0);
    ASSERT_EQ(none.Glaettung(&in.r.m, &in.g.m, &in.b.m, &b.r.m, &b.g.m, &b.b.m), 0);
    EXPECT_EQ(a.r.px, b.r.px);
    EXPECT_EQ(a.b.px, b.b.px);
    EXPECT_EQ(a.g.px, in.g.px);
    EXPECT_EQ(base.ZeitTabelle()->count, 5);
    // Re-interpolated positions differ from the plain round trip somewhere in the work area.
    int differ = 0;
    for (int r = 4; r <= 10; ++r)
        for (int c = 4; c <= 11; ++c)
            if ((r + c) % 2) {
                int e1, e3;
                refRoundTrip(in.r.at(r, c), in.g.at(r, c), in.b.at(r, c), e1, e3);
                differ += a.r.at(r, c) != e1;
            }
    EXPECT_GT(differ, 0);
}
