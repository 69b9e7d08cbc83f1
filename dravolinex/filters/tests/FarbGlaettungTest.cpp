/*
 * Checks the colour smoothing filter in its three forms by exact values, error bounds and a plain
 * reimplementation. The tests first cover the conversion of red and blue to shares of the pixel
 * sum and back, then whole runs, then single per-position steps with hand-set neighbours. Two
 * helpers give the expected values: refRecompose, also used through refRoundTrip for pixels that
 * the filter does not alter, and HueReference, which repeats the complete filter. A change to the
 * filter's arithmetic, rounding or order of steps must be matched in HueReference, since the
 * comparison there is bit for bit.
 */
#include "dravolinex/filters/FarbGlaettung001.h"

#include "dravolinex/foundation/tests/FastFilterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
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
    // One generator fills red, then green, then blue, so a seed fixes the whole image. The C++
    // standard leaves the mapping of uniform_int_distribution to the library, so expected values
    // have to be computed from the image and not written as constants. The range includes both
    // ends.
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
    // S - c1 - c3 is the green share, so g divided by it restores the pixel sum. With S = 1000,
    // shares 250 and 250 and g = 100, sigma = 100 * 1000 / 500 = 200 and both outputs are 250 *
    // 200 / 1000 = 50.
    long long sigma;
    if (c1 + c3 < S) {
        sigma = g * S / (S - c1 - c3);
    } else {
        // Here no green share is left and the formula above would divide by zero or a negative
        // number. The two shares are scaled to fill S between them. Both quotients are computed
        // before c1 and c3 are overwritten, because both need the old values.
        const long long sum = c1 + c3;
        const long long n1 = c1 * S / sum, n3 = c3 * S / sum;
        c1 = n1;
        c3 = n3;
        sigma = g * S;
    }
    // A tiny green share would otherwise blow up the sum: with S = 1000, g = 100 and a green share
    // of 1, sigma would be 100000, and it is held at 2100.
    if (sigma > 2 * S + g)
        sigma = 2 * S + g;
    // Reached with g = 0 in either branch, so a pixel without green comes back with red and blue 0
    // as well.
    if (sigma < 1) {
        o1 = o3 = 0;
        return;
    }
    o1 = int(std::min<long long>(std::max<long long>(c1 * sigma / S, 0), M));
    o3 = int(std::min<long long>(std::max<long long>(c3 * sigma / S, 0), M));
}

// First-step shares and recomposition of one pixel: the round trip of the positions nothing smooths.
void refRoundTrip(int a, int g, int b, int& o1, int& o3) {
    // A black pixel has no shares to divide out. Both are set to 0, and with g = 0 the
    // recomposition then gives 0 again.
    const long long s = (long long)a + g + b;
    const long long c1 = s > 0 ? (long long)a * kS / s : 0;
    const long long c3 = s > 0 ? (long long)b * kS / s : 0;
    refRecompose(c1, c3, g, kS, kM, o1, o3);
}

struct Cancel {
    // The nonzero result asks for a stop at whichever report it is called for; both arguments are
    // ignored.
    static int Fn(int, int) { return 1; }
};

// Exposes the per-position steps at a known row length.
class GlaettungProbe : public FarbGlaettung001 {
public:
    // Sets the strides by hand so that single steps can be called without a full run. A step of
    // cols - 1 goes one row down and one column left, cols + 1 one row down and one column right;
    // subtracting them goes the opposite way.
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
    // Values start at 1 so that no pixel sum is 0; the checks below divide by the sum and by the
    // green share.
    img.random(7, 1, kM);
    const std::vector<uint16_t> r0 = img.r.px, b0 = img.b.px;
    // Works in place on red and blue and leaves green alone. That is why only red and blue are
    // saved beforehand, and why the current green can still be used to form the original sum.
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
    // One black pixel, one without green, and one whose green is small beside red and blue.
    img.r.px = {0, 30000, 20000};
    img.g.px = {0, 0, 100};
    img.b.px = {0, 30000, 20000};
    Farb_Ton1(&img.r.m, &img.g.m, &img.b.m, kS);
    EXPECT_EQ(img.r.px[0], 0);
    EXPECT_EQ(img.b.px[0], 0);
    // Shares reaching S: renormalised, the sum limited to 2S + G.
    int o1, o3;
    // The shares add up to 40000, more than kS, so each becomes 20000 * kS / 40000, half of kS.
    // The sum would be 100 * kS, far above the limit, so the limit decides the result.
    dlx::hue::Recompose(20000, 20000, 100, kS, 65535, o1, o3);
    int e1, e3;
    refRecompose(20000, 20000, 100, kS, 65535, e1, e3);
    EXPECT_EQ(o1, e1);
    EXPECT_EQ(o3, e3);
    EXPECT_EQ(o1, 16383LL * (2 * kS + 100) / kS);
    // Missing planes or a scale below 1: nothing happens.
    EXPECT_EQ(Farb_Ton1Invers(nullptr, &img.g.m, &img.b.m, kS), 1);
    const std::vector<uint16_t> keep = img.r.px;
    EXPECT_EQ(Farb_Ton1Invers(&img.r.m, &img.g.m, &img.b.m, 0), 1);
    EXPECT_EQ(img.r.px, keep);
    // The smallest scale is a scale: shares 1 and 1 of S = 1 leave no green share and renormalise to 0 and 0.
    GlaettungRgb one(1, 1);
    // Traced with S = 1: the shares sum to 2, each becomes 1 * 1 / 2 = 0, sigma is 4 and both
    // products are 0. Green is not written.
    one.r.px = {1};
    one.g.px = {4};
    one.b.px = {1};
    EXPECT_EQ(Farb_Ton1Invers(&one.r.m, &one.g.m, &one.b.m, 1), 1);
    EXPECT_EQ(one.r.px[0], 0);
    EXPECT_EQ(one.b.px[0], 0);
    EXPECT_EQ(one.g.px[0], 4);
    // The large maximum keeps the final clamp from hiding a difference between the two results.
    dlx::hue::Recompose(30000, 30000, 65535, kS, 1 << 30, o1, o3);
    refRecompose(30000, 30000, 65535, kS, 1 << 30, e1, e3);
    EXPECT_EQ(o1, e1) << "64-bit products";
}

TEST(FarbGlaettung, SmallImagesOnlyMakeTheRoundTrip) {
    // Smoothing and re-interpolation leave a border of 4 on each side, so they need at least 9
    // rows and 9 columns. The first two sizes miss this by one in a single direction.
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
    // Index 4 carries the number of rounds and index 6 the threshold. The threshold of -3 has to
    // read back as 0.
    int ints[8] = {0, 0, 0, 0, 0, 0, -3, 0};
    f.SetParameter(ints, nullptr);
    EXPECT_EQ(f.GetMaxSendCount(nullptr, nullptr), 4);
    int back[8] = {};
    f.GetParameter(back, nullptr);
    EXPECT_EQ(back[4], 0);
    EXPECT_EQ(back[6], 0);
    // An excessive round count is limited: 99 rounds announce 24 messages, against 4 for no
    // rounds.
    ints[4] = 99;
    f.SetParameter(ints, nullptr);
    EXPECT_EQ(f.GetMaxSendCount(nullptr, nullptr), 24);
    ints[4] = 0;
    f.SetParameter(ints, nullptr);

    GlaettungRgb in(12, 14), out(12, 14);
    in.random(3, 0, kM);
    ASSERT_EQ(f.Glaettung(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    const CTimeTable* t = f.ZeitTabelle();
    // One start entry and one for each of the four steps that run even without smoothing. The
    // order of the texts also pins the order of the steps.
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
    // Five rows with the tested position in the middle one, so that both diagonal neighbours lie
    // inside the buffers. The flag only has to be nonzero at the start.
    std::vector<uint16_t> c(W * 5, 1000), g(W * 5, 500), flag(W * 5, 257);
    const int at = 2 * W + 7;
    // First diagonal (stride W - 1) neighbours 2000 and 3000, second (W + 1) 1000 and 1200; centre 5000.
    c[at] = 5000;
    c[at - (W - 1)] = 2000;
    c[at + (W - 1)] = 3000;
    c[at - (W + 1)] = 1000;
    c[at + (W + 1)] = 1200;
    g[at + (W - 1)] = 600; // guide: the -d neighbour of the first diagonal is closer
    // A peak's height is measured against the higher of its two neighbours: 2000 on the first
    // diagonal and 3800 on the second.
    const int p1 = 5000 - 3000, p2 = 5000 - 1200;
    EXPECT_EQ(p.PikDetektion(&c[at], W - 1), p1);
    EXPECT_EQ(p.PikDetektion(&c[at], W + 1), p2);
    EXPECT_EQ(p.FarbtonGlaettung(&c[at], &g[at], W - 1), 2000) << "the neighbour with the equal guide wins";
    EXPECT_EQ(p.FarbtonGlaettung(&c[at], &g[at], W + 1), (1000 + 1200) / 2);
    // Second diagonal higher: blended by height and marked.
    EXPECT_EQ(p.FarbtonGlaettungM(&c[at], &g[at], &flag[at]), (2000 * p1 + 1100 * p2) / (p1 + p2) + 32768);
    // With these numbers the blend is (2000 * 2000 + 1100 * 3800) / 5800 = 1410, returned as 34178
    // with the mark. The flag stays set because a peak was found.
    EXPECT_EQ(flag[at], 257);
    // First diagonal higher: no mark.
    c[at - (W + 1)] = 4000;
    // The second height falls to 1000, so the result is (4000000 + 4000000) / 3000 = 2666.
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
    // Neighbours equal to the centre make no peak on the first diagonal, since a peak must be
    // strictly higher than both.
    c[at - (W - 1)] = 400;
    c[at + (W - 1)] = 400;
    EXPECT_EQ(p.FarbtonGlaettungM(&c[at], &g[at], &flag[at]), 32768);
    // Read back as 0 in the second direction; the neighbours' scratch words are 0, so v is taken as is.
    c[at + 1] = 32768;
    // Cleared first, so that the sum of 4 below can come only from the four diagonal flags being
    // set to 1 by this call.
    std::fill(flag.begin(), flag.end(), uint16_t{0});
    p.FarbtonGlaettung1M(&c[at + 1], &c[at], &flag[at]);
    EXPECT_EQ(c[at], 0);
    EXPECT_EQ(flag[at - W - 1] + flag[at - W + 1] + flag[at + W - 1] + flag[at + W + 1], 4);
    // With a scratch word beside a neighbour of that diagonal: (old + 3 v) / 4.
    c[at] = 400;
    // In the second direction the neighbour at W + 1 has its scratch word one place to its right.
    // The result is (400 + 3 * 0) / 4 = 100.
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
    // A higher red also raises the pixel sum, which lowers the blue share. The position therefore
    // stands out on both chromaticity planes, upward in one and downward in the other.
    in.r.at(7, 7) = 9000; // (row + column) even: an examined position
    FarbGlaettung001 f;
    ASSERT_EQ(f.Glaettung(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    int e1, e3;
    refRoundTrip(3000, 6000, 2000, e1, e3);
    // The positions beside the peak are re-interpolated from it. They match the flat colour
    // exactly only because the smoothing has already removed the peak by then.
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
    // Three rounds with no threshold change as much as these settings allow, so a border position
    // that the filter wrongly touches is likely to show.
    int ints[8] = {0, 0, 0, 0, 3, 0, 0, 0}; // T = 0: every peak smoothed
    f.SetParameter(ints, nullptr);
    ASSERT_EQ(f.Glaettung(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    // The right border is one column wider than the work area suggests: smoothing uses column C -
    // 4 for scratch values, and its original shares must be put back.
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
    // Both red and blue are compared, and the largest difference over the whole image counts.
    int worst = 0;
    for (size_t i = 0; i < in.r.px.size(); ++i) {
        worst = std::max(worst, std::abs(int(o1.r.px[i]) - int(o2.r.px[i])));
        worst = std::max(worst, std::abs(int(o1.b.px[i]) - int(o2.b.px[i])));
    }
    EXPECT_LE(worst, 3);
    EXPECT_GT(worst, 0) << "the forms differ somewhere, or the check below shows nothing";
    // Above 16383 the integer form is not used.
    for (int maximum : {16384, 20000}) {
        // 16384 is the first value above the limit, so an off-by-one in the choice of form would
        // show here. Both filters get the same maximum because it also clamps the outputs.
        f2.SetMaximum(maximum);
        f1.SetMaximum(maximum);
        ASSERT_EQ(f1.Glaettung(&in.r.m, &in.g.m, &in.b.m, &o1.r.m, &o1.g.m, &o1.b.m), 0);
        ASSERT_EQ(f2.Glaettung(&in.r.m, &in.g.m, &in.b.m, &o2.r.m, &o2.g.m, &o2.b.m), 0);
        EXPECT_EQ(o1.r.px, o2.r.px) << maximum;
    }
}

TEST(FarbGlaettung, CancelReturnsTheMonitorsIdWithPartialOutput) {
    GlaettungRgb in(12, 12), out(12, 12);
    in.random(1, 0, kM);
    // A marker value: green is written by the copy step, so a 7 left in place shows that the run
    // stopped before it.
    std::fill(out.g.px.begin(), out.g.px.end(), 7);
    AblaufUeberwachung m(5);
    m.max = 8;
    m.reportInterval = 1;
    m.SetCountMsg(&Cancel::Fn);
    FarbGlaettung001 f;
    f.SetAblaufUeberwachung(&m);
    EXPECT_EQ(f.Glaettung(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 5);
    // The start entry and the first step are logged; the steps after the stop must not appear.
    EXPECT_EQ(f.ZeitTabelle()->count, 2);
    EXPECT_EQ(out.g.px[0], 7) << "stopped after the first step";
}

TEST(FarbGlaettung, RefusesPlanesOfAnotherShape) {
    GlaettungRgb in(12, 12), out(12, 12);
    // One column short, so only the width differs from the other planes.
    TestPlane small(12, 11);
    FarbGlaettung002 f;
    EXPECT_EQ(f.Glaettung(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &small.m, &out.b.m), 8);
    EXPECT_EQ(f.Glaettung(&in.r.m, nullptr, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 8);
    // An output plane that is also an input is refused with the same code as a wrong shape or a
    // missing plane.
    EXPECT_EQ(f.Glaettung(&in.r.m, &in.g.m, &in.b.m, &in.r.m, &out.g.m, &out.b.m), 8);
}

TEST(FarbGlaettung, BaseFormIsTheRunWithoutIterations) {
    GlaettungRgb in(15, 16), a(15, 16), b(15, 16);
    in.random(9, 0, kM);
    FarbGlaettung000 base;
    FarbGlaettung001 none;
    // The threshold is set but has no effect, because no round runs that could use it.
    int ints[8] = {0, 0, 0, 0, 0, 0, 100, 0};
    none.SetParameter(ints, nullptr);
    EXPECT_EQ(base.GetMaxSendCount(nullptr, nullptr), 4);
    ASSERT_EQ(base.Glaettung(&in.r.m, &in.g.m, &in.b.m, &a.r.m, &a.g.m, &a.b.m), 0);
    ASSERT_EQ(none.Glaettung(&in.r.m, &in.g.m, &in.b.m, &b.r.m, &b.g.m, &b.b.m), 0);
    EXPECT_EQ(a.r.px, b.r.px);
    EXPECT_EQ(a.b.px, b.b.px);
    EXPECT_EQ(a.g.px, in.g.px);
    EXPECT_EQ(base.ZeitTabelle()->count, 5);
    ASSERT_EQ(base.Glaettung(&in.r.m, &in.g.m, &in.b.m, &a.r.m, &a.g.m, &a.b.m), 0);
    EXPECT_EQ(base.ZeitTabelle()->count, 5) << "each run starts its own table";
    // Re-interpolated positions differ from the plain round trip somewhere in the work area.
    int differ = 0;
    // The bounds are the work area of a 15 x 16 image: rows 4 to 15 - 5 and columns 4 to 16 - 5.
    for (int r = 4; r <= 10; ++r)
        for (int c = 4; c <= 11; ++c)
            if ((r + c) % 2) {
                int e1, e3;
                refRoundTrip(in.r.at(r, c), in.g.at(r, c), in.b.at(r, c), e1, e3);
                differ += a.r.at(r, c) != e1;
            }
    EXPECT_GT(differ, 0);
}

namespace {

// The whole filter as its description words it, in plain integers and the stated float precisions: first-step
// chromaticities, N rounds of peak marking and smoothing over the examined positions with the flag plane, the
// re-interpolation of the (row + column)-odd positions and the recomposition. Column columns - 4 gets back its
// first-step chromaticity before the re-interpolation.
struct HueReference {
    enum Form { kBase, kFloat, kInt };
    // S and M must equal what a filter uses when its maximum is left unset, since the comparison
    // test never passes them on. N and T are the round count and the threshold.
    int N = 2, T = 100, S = kS, M = kM;

    void run(Form form, const GlaettungRgb& in, std::vector<uint16_t>& o1, std::vector<uint16_t>& o2,
             std::vector<uint16_t>& o3) {
        R_ = in.r.m.rows;
        C_ = in.r.m.columns;
        const size_t n = size_t(R_) * C_;
        const std::vector<uint16_t>&a = in.r.px, &g = in.g.px, &b = in.b.px;
        c1_.assign(n, 0);
        c3_.assign(n, 0);
        // Keeps the first-step shares, because the smoothing rounds overwrite part of the planes
        // with scratch values.
        std::vector<int> first1(n), first3(n);
        for (size_t i = 0; i < n; ++i) {
            const long long s = (long long)a[i] + g[i] + b[i];
            c1_[i] = s > 0 ? int((long long)a[i] * S / s) : 0;
            c3_[i] = s > 0 ? int((long long)b[i] * S / s) : 0;
            first1[i] = c1_[i];
            first3[i] = c3_[i];
        }
        guide_ = &g;
        // 9 is a border of 4 on both sides plus one position. Below that the loops would be empty
        // and only the round trip remains.
        const bool work = R_ >= 9 && C_ >= 9;
        if (form != kBase && work) {
            // All flags start nonzero, so the first round examines each position. Later rounds
            // look again only where a flag is still set or was set by a smoothed neighbour.
            flags_.assign(n, 257);
            for (int round = 0; round < N; ++round) {
                mark();
                smooth();
            }
            // An examined position in column C_ - 5 keeps its scratch value one column to the
            // right, in C_ - 4. The re-interpolation ends at C_ - 5 and would leave that value in
            // the result, so it is restored here.
            for (int r = 4; r <= R_ - 5; ++r) {
                const size_t i = size_t(r) * C_ + size_t(C_ - 4);
                c1_[i] = first1[i];
                c3_[i] = first3[i];
            }
        }
        if (work)
            for (int r = 4; r <= R_ - 5; ++r)
                for (int c = 4; c <= C_ - 5; ++c)
                    if ((r + c) % 2 == 1) {
                        // Re-interpolation can write in place. From a position with odd row +
                        // column, the offsets 1, 3, W and 3 W all lead to even ones, which this
                        // loop never writes.
                        const size_t i = size_t(r) * C_ + c;
                        const bool integer = form == kInt && M <= 16383;
                        const int v1 = integer ? interpolateInt(c1_, i) : interpolateFloat(c1_, i);
                        const int v3 = integer ? interpolateInt(c3_, i) : interpolateFloat(c3_, i);
                        c1_[i] = v1;
                        c3_[i] = v3;
                    }
        o1.assign(n, 0);
        o3.assign(n, 0);
        o2 = g;
        for (size_t i = 0; i < n; ++i) {
            int x1, x3;
            refRecompose(c1_[i], c3_[i], g[i], S, M, x1, x3);
            o1[i] = uint16_t(x1);
            o3[i] = uint16_t(x3);
        }
    }

private:
    // Height of a strict peak or depth of a strict trough, measured to the nearer neighbour in
    // value; 0 otherwise. With neighbours 2000 and 3000, a centre of 5000 gives 2000, one of 500
    // gives 1500 and one of 2500 gives 0.
    int pik(const std::vector<int>& c, size_t i, int d) const {
        const int lo = c[i - d], hi = c[i + d], m = c[i];
        if (m < lo && m < hi)
            return std::min(lo, hi) - m;
        if (m > lo && m > hi)
            return m - std::max(lo, hi);
        return 0;
    }
    // Each neighbour is weighted by the other one's guide difference, so the one whose green is
    // closer counts more. With differences 0 and 100 the result is the neighbour at -d alone; with
    // both 0 it is the plain mean.
    int along(const std::vector<int>& c, size_t i, int d) const {
        const std::vector<uint16_t>& g = *guide_;
        const long long d1 = std::abs(int(g[i]) - int(g[i - d])), d2 = std::abs(int(g[i]) - int(g[i + d]));
        if (d1 + d2 > 0)
            return int((c[i + d] * d1 + c[i - d] * d2) / (d1 + d2));
        return (c[i - d] + c[i + d]) / 2;
    }
    // The smoothed value of an examined position with its direction mark, 0 with the flag cleared.
    int peak(const std::vector<int>& c, size_t i, size_t flag) {
        const int up = C_ - 1, down = C_ + 1;
        const int p1 = pik(c, i, up), p2 = pik(c, i, down);
        // A height equal to the threshold is not yet a peak. With T = 0 any strict peak or trough
        // counts.
        if (p1 <= T && p2 <= T) {
            flags_[flag] = 0;
            return 0;
        }
        if (p2 <= T)
            return along(c, i, up);
        if (p1 <= T)
            return along(c, i, down) + 32768;
        const long long v = ((long long)along(c, i, up) * p1 + (long long)along(c, i, down) * p2) / (p1 + p2);
        // Shares do not exceed S, so with S below 32768 the added 32768 can be told apart from the
        // value and the sum still fits 16 bits. Equal heights get no mark and count as the first
        // diagonal.
        return int(v) + (p1 < p2 ? 32768 : 0);
    }
    // Visits the work-area positions where row + column is even: even rows start at column 4, odd
    // rows at 5.
    template <class F> void examined(F&& f) {
        for (int r = 4; r <= R_ - 5; ++r)
            for (int c = (r % 2 == 0) ? 4 : 5; c <= C_ - 5; c += 2)
                f(size_t(r) * C_ + c);
    }
    void mark() {
        // Results go to i + 1, an odd position, while the peak test reads even ones, so the order
        // of visits does not matter. The flag plane is shared: the first plane uses index i, the
        // second i + 1. A cleared flag leaves the scratch value at the 0 stored when it was
        // cleared.
        examined([&](size_t i) {
            if (flags_[i] != 0)
                c1_[i + 1] = uint16_t(peak(c1_, i, i));
            if (flags_[i + 1] != 0)
                c3_[i + 1] = uint16_t(peak(c3_, i, i + 1));
        });
    }
    void smoothOne(std::vector<int>& c, size_t i, size_t flag) {
        const int W = C_;
        // Changing this value can create or remove peaks at its diagonal neighbours, so they are
        // examined again in the next round. The offsets keep the parity, so the flags of the other
        // plane are not touched.
        flags_[flag - W - 1] = flags_[flag - W + 1] = flags_[flag + W - 1] = flags_[flag + W + 1] = 1;
        int v = c[i + 1];
        int D = W - 1;
        if (v >= 32768) {
            v -= 32768;
            D = W + 1;
        }
        // The two terms are the scratch values of the neighbours along the chosen diagonal. If
        // either of them is to be smoothed too, a quarter of the old value is kept; an isolated
        // peak is replaced outright.
        c[i] = c[i - D + 1] + c[i + D + 1] > 0 ? (c[i] + 3 * v) / 4 : v;
    }
    void smooth() {
        // Runs only after mark() has covered the whole area, since smoothOne needs the scratch
        // values of neighbours on both sides, including those visited later.
        examined([&](size_t i) {
            if (c1_[i + 1] != 0)
                smoothOne(c1_, i, i);
            if (c3_[i + 1] != 0)
                smoothOne(c3_, i, i + 1);
        });
    }
    int interpolateFloat(const std::vector<int>& c, size_t i) const {
        const std::vector<uint16_t>& g = *guide_;
        const size_t W = size_t(C_);
        auto estimate = [&](size_t d) {
            // The same crosswise weighting as in along(), here for the direct neighbours at
            // distance d.
            const float a = std::fabs(float(g[i]) - float(g[i - d])), b = std::fabs(float(g[i]) - float(g[i + d]));
            if (a + b > 0.0f)
                return (float(c[i + d]) * a + float(c[i - d]) * b) / (a + b);
            return (float(c[i - d]) + float(c[i + d])) * 0.5f;
        };
        const float V = estimate(W), H = estimate(1);
        // Activity is the distance of the neighbours from the estimate, plus their difference,
        // plus a quarter of the differences one step further out. The mix of double sums and float
        // results must stay as it is, because another rounding could change the last bit of the
        // comparison.
        const float AH = float(std::fabs(double(c[i + 1]) + double(c[i - 1]) - 2.0 * double(H)) +
                               std::fabs(double(c[i + 1] - c[i - 1])) +
                               (std::fabs(double(c[i + 3] - c[i + 1])) + std::fabs(double(c[i - 1] - c[i - 3]))) * 0.25);
        const float AV = float(std::fabs(double(c[i - W]) + double(c[i + W]) - 2.0 * double(V)) +
                               std::fabs(double(c[i - W] - c[i + W])) +
                               (std::fabs(double(c[i - 3 * W] - c[i - W])) + std::fabs(double(c[i + W] - c[i + 3 * W]))) *
                                   0.25);
        // Each estimate is multiplied by the activity of the other direction, so the calmer
        // direction gets more weight.
        const float v = AH + AV > 0.0f ? (AH * V + AV * H) / (AH + AV) : (H + V) * 0.5f;
        return v > 0.0f ? int(std::min(v, 65535.0f)) : 0;
    }
    int interpolateInt(const std::vector<int>& c, size_t i) const {
        const std::vector<uint16_t>& g = *guide_;
        const size_t W = size_t(C_);
        auto estimate = [&](size_t d) -> long long {
            const long long a = std::abs(int(g[i]) - int(g[i - d])), b = std::abs(int(g[i]) - int(g[i + d]));
            if (a + b > 0)
                return (c[i + d] * a + c[i - d] * b) / (a + b);
            return (c[i - d] + c[i + d]) >> 1;
        };
        const long long V = estimate(W), H = estimate(1);
        // The outer differences are added before the division by 4, so only their sum is
        // truncated: 3 and 2 give 1, where separate divisions would give 0.
        const long long AH = std::llabs(c[i + 1] + c[i - 1] - 2 * H) + std::abs(c[i + 1] - c[i - 1]) +
                             (std::abs(c[i + 3] - c[i + 1]) + std::abs(c[i - 1] - c[i - 3])) / 4;
        const long long AV = std::llabs(c[i - W] + c[i + W] - 2 * V) + std::abs(c[i - W] - c[i + W]) +
                             (std::abs(c[i - 3 * W] - c[i - W]) + std::abs(c[i + W] - c[i + 3 * W])) / 4;
        return int(uint16_t(AH + AV > 0 ? (AH * V + AV * H) / (AH + AV) : (H + V) / 2));
    }

    int R_ = 0, C_ = 0;
    std::vector<int> c1_, c3_, flags_;
    const std::vector<uint16_t>* guide_ = nullptr;
};

// Smooth colour with isolated colour peaks, some on both chromaticity planes, and a brightness edge in green.
void HuePeakScene(GlaettungRgb& img, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> noise(0, 150), pick(0, 99);
    const int R = img.r.m.rows, C = img.r.m.columns;
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            img.r.at(r, c) = uint16_t(2500 + 60 * r + noise(gen));
            // The step from 3000 to 9000 at half the width makes the guide differences large
            // there, so the weighting by green is tested as well as the plain mean.
            img.g.at(r, c) = uint16_t((c < C / 2 ? 3000 : 9000) + 20 * r + noise(gen));
            img.b.at(r, c) = uint16_t(1500 + 45 * c + noise(gen));
            // Of 100 equally likely values, 8 triple red, 6 quarter blue and 3 set both to 0. Each
            // case changes the pixel sum, so changing one colour also shifts the share of the
            // other.
            const int k = pick(gen);
            if (k < 8)
                img.r.at(r, c) = uint16_t(img.r.at(r, c) * 3);
            else if (k < 14)
                img.b.at(r, c) = uint16_t(img.b.at(r, c) / 4);
            else if (k < 17)
                img.r.at(r, c) = img.b.at(r, c) = 0;
        }
}

std::string HueFirstMismatch(const std::vector<uint16_t>& got, const std::vector<uint16_t>& want, int cols,
                             const char* plane) {
    // Reports the first difference in row order with its row and column. An empty text means
    // equality, provided that want is at least as long as got.
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return std::string(plane) + " (" + std::to_string(i / size_t(cols)) + ", " +
                   std::to_string(i % size_t(cols)) + "): " + std::to_string(got[i]) + " instead of " +
                   std::to_string(want[i]);
    return "";
}

} // namespace

// The three forms against the plain one, bit for bit: random and peaked scenes, sizes from the smallest with a work
// area up, iteration counts 0 to 3 and thresholds 0, 100 and 2000.
TEST(FarbGlaettung, EveryFormMatchesThePlainFilter) {
    // Covers the smallest work area of a single position, shapes minimal in one direction only,
    // and odd and even column counts, which change the parity of the strides.
    const std::pair<int, int> sizes[] = {{9, 9}, {9, 14}, {13, 9}, {12, 15}, {21, 18}, {33, 31}};
    int smoothedPositions = 0;
    for (const auto& [rows, cols] : sizes)
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            GlaettungRgb in(rows, cols);
            if (seed % 2)
                in.random(seed * 31 + uint32_t(rows), 0, kM);
            else
                HuePeakScene(in, seed * 17 + uint32_t(cols));
            for (int n : {0, 1, 2, 3})
                for (int t : {0, 100, 2000}) {
                    int ints[8] = {0, 0, 0, 0, n, 0, t, 0};
                    // New filters for each combination, so no parameter or state carries over from
                    // an earlier run.
                    FarbGlaettung000 base;
                    FarbGlaettung001 f1;
                    FarbGlaettung002 f2;
                    f1.SetParameter(ints, nullptr);
                    f2.SetParameter(ints, nullptr);
                    const struct {
                        FarbGlaettung000* filter;
                        HueReference::Form form;
                        const char* name;
                    } forms[] = {{&base, HueReference::kBase, "000"},
                                 {&f1, HueReference::kFloat, "001"},
                                 {&f2, HueReference::kInt, "002"}};
                    for (const auto& fm : forms) {
                        // The base form takes no round count or threshold here, so one run per
                        // scene is enough.
                        if (fm.form == HueReference::kBase && (n != 0 || t != 0))
                            continue;
                        GlaettungRgb out(rows, cols);
                        ASSERT_EQ(fm.filter->Glaettung(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
                        HueReference ref;
                        ref.N = n;
                        ref.T = t;
                        std::vector<uint16_t> w1, w2, w3;
                        ref.run(fm.form, in, w1, w2, w3);
                        const std::string where = std::string(fm.name) + " " + std::to_string(rows) + "x" +
                                                  std::to_string(cols) + " seed " + std::to_string(seed) + " N " +
                                                  std::to_string(n) + " T " + std::to_string(t);
                        ASSERT_EQ(HueFirstMismatch(out.r.px, w1, cols, "red"), "") << where;
                        ASSERT_EQ(HueFirstMismatch(out.b.px, w3, cols, "blue"), "") << where;
                        ASSERT_EQ(out.g.px, w2) << where;
                        // Guards against a comparison that passes only because nothing was
                        // smoothed. The same scene runs through the reference with no rounds, and
                        // each run whose red plane differs adds 1.
                        if (fm.form == HueReference::kFloat && n > 0) {
                            HueReference none;
                            none.N = 0;
                            std::vector<uint16_t> u1, u2, u3;
                            none.run(HueReference::kFloat, in, u1, u2, u3);
                            smoothedPositions += u1 != w1;
                        }
                    }
                }
        }
    EXPECT_GT(smoothedPositions, 0) << "the scenes never made the smoothing change an image";
}

// The re-interpolation by hand: horizontal neighbours calm, vertical ones busy, so the horizontal estimate weighs
// more. H = 1000 (the right neighbour's guide differs), AH = 200 + 200 + 200 / 4 = 450; V = 2000 (the upper
// neighbour's guide differs), AV = 1000 + 1000 + 1000 / 4 = 2250; (450 x 2000 + 2250 x 1000) / 2700 = 1166.
TEST(FarbGlaettung, ReinterpolationWeighsTheCalmerDirectionMore) {
    constexpr int W = 12;
    GlaettungProbe p(W);
    // Seven rows with the position in the fourth, because the outer vertical differences reach
    // three rows up and down.
    std::vector<uint16_t> c(W * 7, 0), g(W * 7, 500);
    const int at = 3 * W + 5;
    c[at - 1] = 1000, c[at + 1] = 1200, c[at - 3] = 1000, c[at + 3] = 1400;
    g[at + 1] = 600;
    c[at - W] = 3000, c[at + W] = 2000, c[at - 3 * W] = 3000, c[at + 3 * W] = 1000;
    g[at - W] = 700;
    for (bool integer : {false, true}) {
        // With the weights the other way round: (2250 x 2000 + 450 x 1000) / 2700 = 1833.
        std::vector<uint16_t> c1 = c, c3 = c;
        if (integer)
            p.FarbtonInterpolationInt(&c1[at], &c3[at], &g[at]);
        else
            p.FarbtonInterpolationFloat(&c1[at], &c3[at], &g[at]);
        EXPECT_EQ(c1[at], 1166) << (integer ? "integer" : "float");
        EXPECT_EQ(c3[at], 1166) << (integer ? "integer" : "float");
    }
    // Both activities 0: the mean of the two estimates.
    std::vector<uint16_t> flat(W * 7, 800), flat3(W * 7, 801);
    // The guide still differs at two neighbours, but weighting equal values returns the same
    // value. The two constants differ by 1 so that mixed-up planes or a lost unit would show.
    p.FarbtonInterpolationInt(&flat[at], &flat3[at], &g[at]);
    EXPECT_EQ(flat[at], 800);
    EXPECT_EQ(flat3[at], 801);
}
