/*
 * Drives the sigma moire filters through whole runs and compares the output planes with a slow
 * integer reference. The reference turns red and blue into shares of the pixel sum, replaces
 * shares by box means where the homogeneity map is low, and converts back with the unchanged green
 * plane. SetParameter takes the pair {L, T} and comes before Korrektur unless the defaults are
 * wanted; Korrektur returns 0 or an error number. Other tests pin the progress table, the error
 * numbers, and that work planes are kept after success and released after failure.
 */
#include "dravolinex/filters/SigmaMoireFilter000.h"

#include "dravolinex/foundation/tests/FastFilterTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using flt_test::kS;
using flt_test::mirror;
using flt_test::TestPlane;
using flt_test::TestRgb;

namespace {

// Box mean over the (2L + 1)^2 window, borders reflected about the edge pixel.
std::vector<uint16_t> naiveBox(const std::vector<uint16_t>& p, int rows, int cols, int L) {
    std::vector<uint16_t> out(p.size());
    const long long area = (2LL * L + 1) * (2LL * L + 1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            long long s = 0;
            for (int dr = -L; dr <= L; ++dr)
                for (int dc = -L; dc <= L; ++dc)
                    s += p[size_t(mirror(r + dr, rows)) * cols + mirror(c + dc, cols)];
            // Division rounds down, and the threshold test compares for equality, so rounding to
            // nearest here would break it. For L = 2 the divisor is 25.
            out[size_t(r) * cols + c] = uint16_t(s / area);
        }
    return out;
}

// Scales a and b to their part of a + g + b in units of kS, rounded down; g's share stays implicit
// as the rest up to kS. For 4000, 7000 and 1234, c1 is 4000 * kS / 12234. A black pixel has no sum
// to divide by and gets 0 twice.
void refShares(const std::vector<uint16_t>& a, const std::vector<uint16_t>& g, const std::vector<uint16_t>& b,
               std::vector<uint16_t>& c1, std::vector<uint16_t>& c3) {
    c1.resize(a.size());
    c3.resize(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        const long long s = (long long)a[i] + g[i] + b[i];
        c1[i] = s ? uint16_t(a[i] * (long long)kS / s) : 0;
        c3[i] = s ? uint16_t(b[i] * (long long)kS / s) : 0;
    }
}

// Works in place: c1 and c3 enter as shares and leave as pixel values. Green holds the remaining
// share S - a - b, so the pixel sum is g * S / (S - a - b); with a and b at a quarter of S each it
// is about twice g.
void refInverse(std::vector<uint16_t>& c1, const std::vector<uint16_t>& g, std::vector<uint16_t>& c3) {
    for (size_t i = 0; i < c1.size(); ++i) {
        long long a = c1[i], b = c3[i], sigma;
        const long long S = kS;
        if (a + b < S) {
            sigma = g[i] * S / (S - a - b);
        } else {
            // Green has no share left here, and the formula above would divide by zero at a + b ==
            // S. The shares are scaled to a total of at most S, and the cap below bounds the sum.
            const long long sum = a + b;
            const long long na = a * S / sum, nb = b * S / sum;
            a = na;
            b = nb;
            sigma = g[i] * S;
        }
        sigma = std::min(sigma, 2 * S + g[i]);
        // True exactly when g is 0: for g of 1 or more both branches and the cap leave a sum of at
        // least g.
        if (sigma < 1) {
            c1[i] = c3[i] = 0;
            continue;
        }
        // The capped sum can still reach 2 * S + g, so a large share could come out above S
        // without the clamp.
        c1[i] = uint16_t(std::clamp(a * sigma / S, 0LL, S));
        c3[i] = uint16_t(std::clamp(b * sigma / S, 0LL, S));
    }
}

// Seed and size fix the image, so a test can rebuild it. Values stay between 2000 and 14000: no
// pixel sum is zero and the 16-bit casts lose nothing.
TestRgb randomImage(int rows, int cols, uint32_t seed) {
    TestRgb img(rows, cols);
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(0, 4000);
    for (size_t i = 0; i < img.r.px.size(); ++i) {
        // Flat patches with noise and one structured band, so that the map has both sides of T.
        const int c = int(i % cols);
        const int base = c < cols / 2 ? 3000 : 9000;
        img.r.px[i] = uint16_t(base + d(gen) / 40);
        img.g.px[i] = uint16_t(base + 1000 + (c % 7 == 0 ? d(gen) : 0));
        img.b.px[i] = uint16_t(base - 1000 + d(gen) / 20);
    }
    return img;
}

// Progress callback whose nonzero return at count 3 asks the running filter to stop.
int CancelAt3(int count, int) {
    return count == 3 ? 1 : 0;
}

} // namespace

TEST(SigmaMoireFilter, UniformImageComesBackUpToShareRounding) {
    TestRgb in(24, 26), out(24, 26);
    std::fill(in.r.px.begin(), in.r.px.end(), 4000);
    std::fill(in.g.px.begin(), in.g.px.end(), 7000);
    std::fill(in.b.px.begin(), in.b.px.end(), 1234);
    SigmaMoireFilter004 f;
    int p[2] = {3, 20};
    f.SetParameter(p, nullptr);
    ASSERT_EQ(f.Korrektur(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    // Flat shares equal their own box mean, so the reference skips the smoothing step.
    std::vector<uint16_t> c1, c3;
    refShares(in.r.px, in.g.px, in.b.px, c1, c3);
    refInverse(c1, in.g.px, c3);
    EXPECT_EQ(out.r.px, c1);
    EXPECT_EQ(out.b.px, c3);
    EXPECT_EQ(out.g.px, in.g.px);
    // Ties the result to the input itself, as an error common to filter and reference would pass
    // the equalities above. The margin covers rounding down twice, into shares and back.
    EXPECT_NEAR(out.r.px[0], 4000, 2);
}

// Against a reference built from the filter's description: smoothed shares wherever the summed measure is
// below T (the map itself from the filter's own measure, whose parts are tested with the foundation).
class SigmaThreshold : public ::testing::TestWithParam<int> {};

TEST_P(SigmaThreshold, SmoothsExactlyWhereTheMapIsBelowT) {
    const int T = GetParam();
    constexpr int R = 23, C = 27, L = 2;
    TestRgb in = randomImage(R, C, 17);
    TestRgb out(R, C);
    TestPlane map(R, C);
    SigmaMoireFilter003 f;
    int p[2] = {L, T};
    f.SetParameter(p, nullptr);
    ASSERT_EQ(f.Homogenitaet(&in.r.m, &in.g.m, &in.b.m, &map.m), 0);
    ASSERT_EQ(f.Korrektur(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);

    std::vector<uint16_t> c1, c3;
    refShares(in.r.px, in.g.px, in.b.px, c1, c3);
    // Both means come from the untouched shares; taking them inside the loop below would mix
    // smoothed values into later windows.
    const auto m1 = naiveBox(c1, R, C, L), m3 = naiveBox(c3, R, C, L);
    // A threshold below 1 counts as 1, so -5 must act like 1 and still smooth the pixels whose map
    // value is 0.
    const int storedT = std::max(T, 1);
    size_t smoothed = 0;
    for (size_t i = 0; i < c1.size(); ++i)
        if (map.px[i] < storedT) {
            c1[i] = m1[i];
            c3[i] = m3[i];
            ++smoothed;
        }
    refInverse(c1, in.g.px, c3);
    for (size_t i = 0; i < c1.size(); ++i) {
        ASSERT_EQ(out.r.px[i], c1[i]) << "T " << T << " pixel " << i;
        ASSERT_EQ(out.b.px[i], c3[i]) << "T " << T << " pixel " << i;
    }
    EXPECT_EQ(out.g.px, in.g.px);
    // The map is expected to stay at or below 16383, so a higher T must smooth the whole image.
    if (T > 16383) {
        EXPECT_EQ(smoothed, c1.size());
    }
    if (T <= 1) {
        size_t zeros = 0;
        for (auto v : map.px)
            zeros += v == 0;
        EXPECT_EQ(smoothed, zeros);
    }
    // Makes sure this case exercises both branches; otherwise the comparison above could pass
    // without testing the choice.
    if (T == 20) {
        EXPECT_GT(smoothed, 0u);
        EXPECT_LT(smoothed, c1.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Thresholds, SigmaThreshold, ::testing::Values(-5, 1, 20, 16384, 1 << 30));

TEST(SigmaMoireFilter, TimeTableHoldsTwentyFourEntriesInOrder) {
    TestRgb in = randomImage(24, 25, 3), out(24, 25);
    AblaufUeberwachung m(5);
    SigmaMoireFilter003 f;
    f.SetAblaufUeberwachung(&m);
    m.ResetCounter();
    m.max = f.GetMaxSendCount(nullptr, nullptr);
    EXPECT_EQ(m.max, 23);
    int p[2] = {3, 20};
    f.SetParameter(p, nullptr);
    ASSERT_EQ(f.Korrektur(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    EXPECT_EQ(m.count, 23);
    EXPECT_EQ(m.pixelsPerUnit, 100);
    // The start entry carries the sizes of the previous run, hence zeros on a new object.
    std::vector<std::string> want = {"Start Sigma : 0 0 0 0 "};
    for (int ch = 0; ch < 3; ++ch) {
        want.push_back("Klassifizierung Kasten0 Len = 3  : 24 25 0 0 ");
        want.push_back("Klassifizierung BildDifferenzAbsolut : 24 25 0 0 ");
        want.push_back("Klassifizierung Kasten2 Len = 3  : 24 25 0 0 ");
        want.push_back("Klassifizierung ParallelerGradientenBetragRelativ Len = 6  : 24 25 0 0 ");
        // The first channel has no sum entry, so the channels give 4 + 5 + 5 entries. With the
        // start, three copies, the two conversions and four smoothing entries that makes 24.
        if (ch > 0)
            want.push_back("Korrektur BildSumme GwMax = 16383  : 24 25 0 0 ");
    }
    for (int i = 0; i < 3; ++i)
        want.push_back("Korrektur SchnelleBildCopy : 24 25 0 0 ");
    want.push_back("Farb_Ton1  GwMax = 32767  : 24 25 0 0 ");
    for (int i = 0; i < 2; ++i) {
        want.push_back("Korrektur Kasten0 Len = 3  : 24 25 0 0 ");
        want.push_back("Korrektur Differenz Swl = 20  : 24 25 0 0 ");
    }
    want.push_back("Farb_Ton1Invers  GwMax = 32767  : 24 25 0 0 ");
    // Read again after the second run below, so the table has to stay at the same address between
    // runs.
    const CTimeTable* t = f.ZeitTabelle();
    ASSERT_EQ(t->count, 24);
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(t->ids[i], i);
        EXPECT_EQ(std::string(t->texts[i]), want[size_t(i)].substr(0, 79)) << i;
    }
    SigmaMoireFilter000 base;
    EXPECT_EQ(base.GetMaxSendCount(nullptr, nullptr), 26);
    SigmaMoireFilter004 f4;
    EXPECT_EQ(f4.GetMaxSendCount(nullptr, nullptr), 23);
    // The next run's first entry shows the sizes of this one.
    ASSERT_EQ(f.Korrektur(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    EXPECT_STREQ(t->texts[0], "Start Sigma : 24 25 0 0 ");
}

TEST(SigmaMoireFilter, WindowTooLargeGivesSevenAndFreesTheWorkPlanes) {
    TestRgb in = randomImage(20, 30, 1), out(20, 30);
    SigmaMoireFilter004 f; // L = 10: 21 > 18
    EXPECT_EQ(f.Korrektur(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 7);
    EXPECT_FALSE(f.HoldsWorkPlanes());
    // Just the start entry: the window is refused before a processing step is recorded.
    EXPECT_EQ(f.ZeitTabelle()->count, 1);
}

TEST(SigmaMoireFilter, NoMemoryGivesTwo) {
    uint16_t dummy[4] = {};
    // The six planes share four dummy values, so the allocation has to fail before pixels are
    // touched.
    CI2Matrix huge[6];
    for (auto& p : huge)
        p.Init(1 << 24, 1 << 24, dummy); // 2^48 pixels: more than the address space allows, never read
    SigmaMoireFilter004 f;
    EXPECT_EQ(f.Korrektur(&huge[0], &huge[1], &huge[2], &huge[3], &huge[4], &huge[5]), 2);
    EXPECT_FALSE(f.HoldsWorkPlanes());
    // The object stays usable.
    TestRgb in = randomImage(24, 24, 2), out(24, 24);
    int p[2] = {2, 20};
    f.SetParameter(p, nullptr);
    EXPECT_EQ(f.Korrektur(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
}

// The second run starts with work planes still filled by the first, so a step that relied on fresh
// contents would show up as a difference.
TEST(SigmaMoireFilter, SecondCallOfOneSizeRepeatsBitForBit) {
    TestRgb in = randomImage(30, 31, 9), a(30, 31), b(30, 31);
    SigmaMoireFilter003 f;
    int p[2] = {4, 30};
    f.SetParameter(p, nullptr);
    ASSERT_EQ(f.Korrektur(&in.r.m, &in.g.m, &in.b.m, &a.r.m, &a.g.m, &a.b.m), 0);
    EXPECT_TRUE(f.HoldsWorkPlanes());
    ASSERT_EQ(f.Korrektur(&in.r.m, &in.g.m, &in.b.m, &b.r.m, &b.g.m, &b.b.m), 0);
    EXPECT_EQ(a.r.px, b.r.px);
    EXPECT_EQ(a.b.px, b.b.px);
    int back[2] = {};
    f.GetParameter(back, nullptr);
    EXPECT_EQ(back[0], 4);
    EXPECT_EQ(back[1], 30);
}

TEST(SigmaMoireFilter, CancelAndRefusedPlanes) {
    TestRgb in = randomImage(24, 24, 4), out(24, 24);
    AblaufUeberwachung m(5);
    m.max = 23;
    m.reportInterval = 1;
    m.SetCountMsg(&CancelAt3);
    SigmaMoireFilter004 f;
    f.SetAblaufUeberwachung(&m);
    int p[2] = {2, 20};
    f.SetParameter(p, nullptr);
    EXPECT_EQ(f.Korrektur(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 5);
    EXPECT_FALSE(f.HoldsWorkPlanes());
    // One column narrower than the rest. The cancelling monitor is still attached, yet the
    // expected answer is 8 for refused planes and not 5.
    TestPlane other(24, 23);
    EXPECT_EQ(f.Korrektur(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &other.m, &out.b.m), 8);
    EXPECT_EQ(f.Korrektur(&in.r.m, nullptr, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 8);
}
