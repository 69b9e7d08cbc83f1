/*
 * Checks the box mean of KastenFilter003 and the masked colour correction of MaskMoireFilter000
 * against a slow reference that sums each reflected window pixel by pixel. A test builds planes
 * over its own vectors, sets radius and threshold through SetParameter, runs Korrektur and
 * compares the vectors exactly with what referenceMask computes from the same numbers. The
 * reference divides in integers, so the places where it truncates belong to the expected result. A
 * filter object keeps its parameters from run to run, which the tests that reuse one object depend
 * on. Refusals and a cancelled run are checked through return codes and the state left behind.
 */
#include "dravolinex/filters/KastenFilter003.h"
#include "dravolinex/filters/MaskMoireFilter000.h"
#include "dravolinex/foundation/tests/FastFilterTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using flt_test::kS;
using flt_test::mirror;

namespace {

// Pairs a pixel vector with the matrix header the filters take; the element size picks CI1Matrix
// for one byte and CI2Matrix otherwise. The header works on the vector's own storage, so px must
// not be resized after construction: a reallocation would leave m pointing at freed memory. The
// tests write through m and read the outcome from px.
template <class T> struct PlaneT {
    std::vector<T> px;
    std::conditional_t<sizeof(T) == 1, CI1Matrix, CI2Matrix> m;
    PlaneT(int rows, int cols, T v = 0) : px(size_t(rows) * cols, v) { m.Init(rows, cols, px.data()); }
};
using P16 = PlaneT<uint16_t>;
using P8 = PlaneT<uint8_t>;

// Turns two mean shares, scaled by S, and a green value back into one colour value. Green owns the
// remaining share S - c1 - c3, so dividing g by it gives the pixel's total sigma, and the wanted
// share of sigma is the result. With c1 and c3 at a quarter of S and g = 100, green owns half,
// sigma is 200 and the colour comes out as 50.
long long recomposeOne(long long c1, long long c3, long long g, long long M, bool first) {
    const long long S = kS;
    long long sigma;
    if (c1 + c3 < S) {
        sigma = g * S / (S - c1 - c3);
    } else {
        // No share is left for green here, so the division above would be by zero or a negative
        // number. The two shares are rescaled to add up to about S, and sigma is taken as if green
        // owned the smallest possible share, 1.
        const long long sum = c1 + c3;
        const long long n1 = c1 * S / sum, n3 = c3 * S / sum;
        c1 = n1;
        c3 = n3;
        sigma = g * S;
    }
    // Limits the total when green's share is tiny. With no green share and g = 3, sigma would be 3
    // * S and is cut to 2 * S + 3; with g = 1 it is S and passes unchanged. With g = 0 sigma is 0,
    // and the next test returns 0.
    sigma = std::min(sigma, 2 * S + g);
    if (sigma < 1)
        return 0;
    return std::clamp((first ? c1 : c3) * sigma / S, 0LL, M);
}

// The filter as described, pixel by pixel: marked pixels (mask > T, or all without a mask) get the mean
// chromaticity of the marked pixels of their reflected window, recomposed with their green; others keep theirs.
struct Ref {
    // Expected first and third colour of each pixel. Green has no entry because the filter is
    // expected to pass it through, which the tests compare directly with the input.
    std::vector<long long> o1, o3;
};
Ref referenceMask(const std::vector<int>& a, const std::vector<int>& g, const std::vector<int>& b,
                  const std::vector<int>* mask, int rows, int cols, int r, int T, long long M, long long top) {
    // The comparison is strict: a mask value equal to T leaves the pixel unmarked. A null mask
    // marks all pixels and makes T irrelevant.
    auto marked = [&](size_t i) { return !mask || (*mask)[i] > T; };
    std::vector<long long> c1(a.size()), c3(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        const long long s = (long long)a[i] + g[i] + b[i];
        // Unmarked pixels contribute shares of 0, so the window sums below need no test of their
        // own. A marked black pixel also has shares of 0, which avoids dividing by s = 0, but it
        // still counts in n and so pulls the mean down.
        c1[i] = marked(i) && s > 0 ? a[i] * (long long)kS / s : 0;
        c3[i] = marked(i) && s > 0 ? b[i] * (long long)kS / s : 0;
    }
    // Starting from copies of the input means that an unmarked pixel, skipped in the loop, already
    // holds its expected value.
    Ref out{std::vector<long long>(a.begin(), a.end()), std::vector<long long>(b.begin(), b.end())};
    const long long area = (2LL * r + 1) * (2LL * r + 1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const size_t i = size_t(y) * cols + x;
            if (!marked(i))
                continue;
            long long s1 = 0, s3 = 0, n = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    // Reflection at the border can reach the same pixel more than once. It then
                    // enters the sums and n once per hit, so both stay in step.
                    const size_t j = size_t(mirror(y + dy, rows)) * cols + mirror(x + dx, cols);
                    s1 += c1[j];
                    s3 += c3[j];
                    n += marked(j);
                }
            // With a mask the mean is over the marked hits only. Without one the divisor is the
            // whole window, for example 25 for r = 2, which is also what n would reach.
            const long long div = mask ? n : area;
            const long long m1 = div ? s1 / div : 0, m3 = div ? s3 / div : 0;
            // Two limits apply in turn: M is the filter's value range, top the largest value the
            // output type can hold. For 8-bit planes M is 16383 and top 255, so the second limit
            // decides.
            out.o1[i] = std::min(recomposeOne(m1, m3, g[i], M, true), top);
            out.o3[i] = std::min(recomposeOne(m1, m3, g[i], M, false), top);
        }
    return out;
}

// Widens 8-bit and 16-bit planes to int so that one reference serves both pixel types.
template <class T> std::vector<int> ints(const std::vector<T>& v) {
    return std::vector<int>(v.begin(), v.end());
}

template <class T> struct MaskImage {
    PlaneT<T> r, g, b;
    MaskImage(int rows, int cols) : r(rows, cols), g(rows, cols), b(rows, cols) {}
    // One generator fills red, then green, then blue, so a seed fixes the whole image and the
    // planes still differ from each other. hi must fit T, since the cast would wrap larger values.
    void random(uint32_t seed, int hi) {
        std::mt19937 gen(seed);
        std::uniform_int_distribution<int> d(0, hi);
        for (auto* p : {&r, &g, &b})
            for (auto& v : p->px)
                v = T(d(gen));
    }
};

std::vector<uint8_t> randomMask(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(0, 255);
    std::vector<uint8_t> m(n);
    for (auto& v : m)
        v = uint8_t(d(gen));
    return m;
}

// Lets the first report pass and asks for a stop from the second on, so the run is interrupted
// after it has begun.
int CancelAt(int count, int) {
    return count >= 2 ? 1 : 0;
}

} // namespace

TEST(KastenFilter003, DividesTheWindowSumByTheCount) {
    // The counts here are arbitrary values from 0 to 3, not the window's size, so the test sees
    // that the divisor is read per pixel from the count plane.
    constexpr int R = 9, C = 11, r = 2;
    P16 in(R, C), out(R, C), count(R, C);
    std::mt19937 gen(3);
    for (auto& v : in.px)
        v = uint16_t(gen() % 30000);
    for (auto& v : count.px)
        v = uint16_t(gen() % 4); // zeros included
    KastenFilter003 box;
    EXPECT_EQ(box.KastenMittelung(r, &in.m, &out.m, &count.m), 1);
    for (int y = 0; y < R; ++y)
        for (int x = 0; x < C; ++x) {
            // The sum needs the wide type: 25 values of up to 29999 reach 749975, far beyond 16
            // bits.
            long long s = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx)
                    s += in.px[size_t(mirror(y + dy, R)) * C + mirror(x + dx, C)];
            const int n = count.px[size_t(y) * C + x];
            // A count of 0 gives 0 instead of a division. The quotient is narrowed by wrapping,
            // not by saturating: a sum of 375000 with count 1 is expected as 375000 - 5 * 65536 =
            // 47320.
            ASSERT_EQ(out.px[size_t(y) * C + x], n ? uint16_t(s / n) : 0) << y << "," << x;
        }
    // A count plane one column narrower than the image must be rejected with a thrown int, not
    // with a return code.
    P16 small(R, C - 1);
    EXPECT_THROW(box.KastenMittelung(r, &in.m, &out.m, &small.m), int);
}

TEST(MaskMoireFilter, MarkedPixelsTakeTheMaskedWindowMean) {
    constexpr int R = 13, C = 17;
    MaskImage<uint16_t> in(R, C), out(R, C);
    in.random(21, 16383);
    std::vector<uint8_t> mk = randomMask(size_t(R) * C, 5);
    CI1Matrix mask;
    mask.Init(R, C, mk.data());
    MaskMoireFilter000 f;
    // The first parameter is the window radius and the second the mask threshold, so about 60
    // percent of a random 0 to 255 mask is marked. Both kinds of pixel therefore occur in the
    // comparison.
    int p[2] = {2, 100};
    f.SetParameter(p, nullptr);
    ASSERT_EQ(f.Korrektur(&mask, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    const std::vector<int> m = ints(mk);
    const Ref ref = referenceMask(ints(in.r.px), ints(in.g.px), ints(in.b.px), &m, R, C, 2, 100, 16383, 65535);
    for (size_t i = 0; i < in.r.px.size(); ++i) {
        ASSERT_EQ(out.r.px[i], ref.o1[i]) << "pixel " << i << " mask " << m[i];
        ASSERT_EQ(out.b.px[i], ref.o3[i]) << "pixel " << i;
        if (m[i] <= 100) {
            ASSERT_EQ(out.r.px[i], in.r.px[i]) << "unmarked pixel keeps its input";
        }
    }
    EXPECT_EQ(out.g.px, in.g.px);
    // The first time-table text tells the branches apart: the masked run begins with this one, the
    // run without a mask with "Start Mask".
    EXPECT_STREQ(f.ZeitTabelle()->texts[0], "Start Sigma : 0 0 0 0 ");
    EXPECT_EQ(f.ZeitTabelle()->count, 11);
    EXPECT_TRUE(f.HoldsWorkPlanes());

    // The 16-bit mask form: the same result.
    P16 mask16(R, C);
    // The mask numbers are copied unscaled, so threshold 100 marks the same pixels and the two
    // results must agree exactly.
    std::copy(mk.begin(), mk.end(), mask16.px.begin());
    MaskImage<uint16_t> out2(R, C);
    ASSERT_EQ(f.Korrektur(&mask16.m, &in.r.m, &in.g.m, &in.b.m, &out2.r.m, &out2.g.m, &out2.b.m), 0);
    EXPECT_EQ(out2.r.px, out.r.px);
    EXPECT_EQ(out2.b.px, out.b.px);
    EXPECT_STREQ(f.ZeitTabelle()->texts[1], "SchnelleBildCopy  : 13 17 0 0 ");
}

// A variant that overrides one step: its marked pixels get the chromaticities of grey, so after the masked means
// every marked pixel is recomposed from (S/3, S/3) and its own green; the rest of the run is the base's.
TEST(MaskMoireFilter, AVariantsStepRunsWhereTheRunCallsIt) {
    // Uses the overridable step as a probe. The base step runs first because it fills the marks
    // and the share planes; only then can the marked shares be replaced. The mean of equal values
    // is that value whatever the window, which makes the outcome independent of the neighbours.
    struct GreyShares : MaskMoireFilter000 {
        int calls = 0;
        int Farb_TonReduziert() override {
            ++calls;
            MaskMoireFilter000::Farb_TonReduziert();
            for (int y = 0; y < rows_; ++y)
                for (int x = 0; x < columns_; ++x)
                    if (marks_->row(y)[x] != 0)
                        chroma1_->row(y)[x] = chroma3_->row(y)[x] = uint16_t(S_ / 3);
            return 1;
        }
    };
    constexpr int R = 11, C = 14;
    MaskImage<uint16_t> in(R, C), out(R, C);
    in.random(31, 16383);
    std::vector<uint8_t> mk = randomMask(size_t(R) * C, 7);
    CI1Matrix mask;
    mask.Init(R, C, mk.data());
    GreyShares f;
    ASSERT_EQ(f.Korrektur(&mask, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    EXPECT_EQ(f.calls, 1);
    for (size_t i = 0; i < mk.size(); ++i) {
        // No parameters were set, so this 20 is the filter's default threshold and has to follow
        // it if that changes.
        if (mk[i] > 20) {
            ASSERT_EQ(out.r.px[i], recomposeOne(kS / 3, kS / 3, in.g.px[i], 16383, true)) << i;
            ASSERT_EQ(out.b.px[i], recomposeOne(kS / 3, kS / 3, in.g.px[i], 16383, false)) << i;
        } else {
            ASSERT_EQ(out.r.px[i], in.r.px[i]) << i;
            ASSERT_EQ(out.b.px[i], in.b.px[i]) << i;
        }
    }
    // The 8-bit run calls its own step, not this one.
    MaskImage<uint8_t> in8(R, C), out8(R, C);
    in8.random(32, 255);
    ASSERT_EQ(f.Korrektur(&mask, &in8.r.m, &in8.g.m, &in8.b.m, &out8.r.m, &out8.g.m, &out8.b.m), 0);
    EXPECT_EQ(f.calls, 1);
}

TEST(MaskMoireFilter, MaskNeverAboveThresholdGivesACopy) {
    constexpr int R = 8, C = 9;
    MaskImage<uint8_t> in(R, C), out(R, C);
    in.random(4, 255);
    // The mask equals the default threshold of 20 throughout. Since only larger values mark a
    // pixel, this is the highest mask that still changes nothing.
    P8 mask(R, C, 20);
    MaskMoireFilter000 f; // T = 20
    ASSERT_EQ(f.Korrektur(&mask.m, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    EXPECT_EQ(out.r.px, in.r.px);
    EXPECT_EQ(out.g.px, in.g.px);
    EXPECT_EQ(out.b.px, in.b.px);
}

TEST(MaskMoireFilter, EightBitResultsSaturateAt255) {
    constexpr int R = 7, C = 7;
    MaskImage<uint8_t> in(R, C), out(R, C);
    for (size_t i = 0; i < in.r.px.size(); ++i) {
        in.r.px[i] = 250;
        in.g.px[i] = 10;
        in.b.px[i] = 10;
    }
    // Index 24 is row 3, column 3 of the 7 x 7 image. Its 3 x 3 window holds eight red pixels and
    // itself, so the mean red share is 2010 / 2430 and green keeps 330 / 2430. With its own green
    // of 250 the red value becomes 250 * 2010 / 330, about 1520, far above 255.
    in.r.px[24] = 10; // centre: green, among red neighbours
    in.g.px[24] = 250;
    P8 mask(R, C, 255);
    MaskMoireFilter000 f;
    int p[2] = {1, 1};
    f.SetParameter(p, nullptr);
    ASSERT_EQ(f.Korrektur(&mask.m, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    const std::vector<int> m = ints(mask.px);
    const Ref ref = referenceMask(ints(in.r.px), ints(in.g.px), ints(in.b.px), &m, R, C, 1, 1, 16383, 255);
    EXPECT_EQ(out.r.px[24], 255);
    const Ref wide = referenceMask(ints(in.r.px), ints(in.g.px), ints(in.b.px), &m, R, C, 1, 1, 16383, 65535);
    EXPECT_GT(wide.o1[24], 255) << "the unsaturated value lies above";
    for (size_t i = 0; i < in.r.px.size(); ++i) {
        ASSERT_EQ(out.r.px[i], ref.o1[i]) << i;
        ASSERT_EQ(out.b.px[i], ref.o3[i]) << i;
    }
}

TEST(MaskMoireFilter, ParametersClampAndRadiusIsReducedAndRestored) {
    MaskMoireFilter000 f;
    int p[2] = {0, 0};
    EXPECT_EQ(f.SetParameter(p, nullptr), 1);
    // A null block is accepted with the same return value and leaves the limits from the call
    // before, as the values read back next show.
    EXPECT_EQ(f.SetParameter(nullptr, nullptr), 1);
    int back[2] = {};
    f.GetParameter(back, nullptr);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[1], 1);

    constexpr int R = 9, C = 30;
    MaskImage<uint16_t> in(R, C), out(R, C);
    in.random(8, 16383);
    // Radius 10 would need 21 rows and the image has 9, so the run works with 3 and puts 10 back
    // at the end. Radius 4 would span exactly 9 and is still lowered to 3, as the narrow image
    // further down shows. The reference must therefore be given the reduced radius.
    int q[2] = {10, 20};
    f.SetParameter(q, nullptr);
    ASSERT_EQ(f.Korrektur(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    f.GetParameter(back, nullptr);
    EXPECT_EQ(back[0], 10);
    EXPECT_STREQ(f.ZeitTabelle()->texts[0], "Start Mask : 0 0 0 0 ");
    EXPECT_STREQ(f.ZeitTabelle()->texts[2], "KastenFilterKrt Rot FilterLen = 3  : 9 30 0 0 ");
    const Ref ref = referenceMask(ints(in.r.px), ints(in.g.px), ints(in.b.px), nullptr, R, C, 3, 20, 16383, 65535);
    for (size_t i = 0; i < in.r.px.size(); ++i) {
        ASSERT_EQ(out.r.px[i], ref.o1[i]) << i;
        ASSERT_EQ(out.b.px[i], ref.o3[i]) << i;
    }
    // The window fits the columns as well: r 4 on 9 columns works with 3.
    {
        MaskImage<uint16_t> narrow(30, 9), narrowOut(30, 9);
        narrow.random(9, 16383);
        int four[2] = {4, 20};
        f.SetParameter(four, nullptr);
        ASSERT_EQ(f.Korrektur(&narrow.r.m, &narrow.g.m, &narrow.b.m, &narrowOut.r.m, &narrowOut.g.m, &narrowOut.b.m), 0);
        const Ref want =
            referenceMask(ints(narrow.r.px), ints(narrow.g.px), ints(narrow.b.px), nullptr, 30, 9, 3, 20, 16383, 65535);
        for (size_t i = 0; i < narrow.r.px.size(); ++i)
            ASSERT_EQ(narrowOut.r.px[i], want.o1[i]) << i;
        // Puts radius 10 back, because the refusal loop below expects to read 10 after its runs.
        f.SetParameter(q, nullptr);
    }
    // Under 5 rows or columns: 7, r restored.
    for (auto [rows, cols] : {std::pair{4, 30}, std::pair{30, 4}}) {
        MaskImage<uint16_t> a(rows, cols), b(rows, cols);
        EXPECT_EQ(f.Korrektur(&a.r.m, &a.g.m, &a.b.m, &b.r.m, &b.g.m, &b.b.m), 7);
        f.GetParameter(back, nullptr);
        EXPECT_EQ(back[0], 10);
        EXPECT_FALSE(f.HoldsWorkPlanes());
    }
}

TEST(MaskMoireFilter, MaskWithoutBufferRunsTheNoMaskForm) {
    constexpr int R = 12, C = 10;
    MaskImage<uint8_t> in(R, C), a(R, C), b(R, C);
    in.random(6, 255);
    // This mask has a matching shape but was never given pixels, so it must count as no mask
    // instead of being refused or read.
    CI1Matrix noBuffer;
    noBuffer.rows = R;
    noBuffer.columns = C;
    MaskMoireFilter000 f;
    int p[2] = {2, 20};
    f.SetParameter(p, nullptr);
    ASSERT_EQ(f.Korrektur(&noBuffer, &in.r.m, &in.g.m, &in.b.m, &a.r.m, &a.g.m, &a.b.m), 0);
    EXPECT_STREQ(f.ZeitTabelle()->texts[0], "Start Mask : 0 0 0 0 ");
    ASSERT_EQ(f.Korrektur(&in.r.m, &in.g.m, &in.b.m, &b.r.m, &b.g.m, &b.b.m), 0);
    EXPECT_EQ(a.r.px, b.r.px);
    const Ref ref = referenceMask(ints(in.r.px), ints(in.g.px), ints(in.b.px), nullptr, R, C, 2, 20, 16383, 255);
    for (size_t i = 0; i < in.r.px.size(); ++i)
        ASSERT_EQ(a.r.px[i], ref.o1[i]) << i;
}

TEST(MaskMoireFilter, InterleavedRowsWithDifferentStrides) {
    // The three row lengths are 29, 26 and 11 bytes for 8 pixels, so a row step taken from the
    // wrong matrix shifts the data and fails the comparison. For interleaved data the column count
    // of a matrix is bytes per row, and the pixel count is passed separately as N.
    constexpr int R = 9, N = 8, inStride = 3 * N + 5, outStride = 3 * N + 2, maskStride = N + 3;
    std::mt19937 gen(12);
    std::vector<uint8_t> rgbIn(size_t(R) * inStride), rgbOut(size_t(R) * outStride, 0xEE);
    for (auto& v : rgbIn)
        v = uint8_t(gen());
    std::vector<uint8_t> mk = randomMask(size_t(R) * maskStride, 13);
    CI1Matrix in, out, mask;
    in.Init(R, inStride, rgbIn.data());
    out.Init(R, outStride, rgbOut.data());
    mask.Init(R, maskStride, mk.data());
    MaskMoireFilter000 f;
    int p[2] = {2, 128};
    f.SetParameter(p, nullptr);
    ASSERT_EQ(f.Korrektur(N, &mask, &in, &out), 0);
    std::vector<int> a, g, b, m;
    for (int y = 0; y < R; ++y)
        for (int x = 0; x < N; ++x) {
            a.push_back(rgbIn[size_t(y) * inStride + 3 * x]);
            g.push_back(rgbIn[size_t(y) * inStride + 3 * x + 1]);
            b.push_back(rgbIn[size_t(y) * inStride + 3 * x + 2]);
            m.push_back(mk[size_t(y) * maskStride + x]);
        }
    const Ref ref = referenceMask(a, g, b, &m, R, N, 2, 128, 16383, 255);
    for (int y = 0; y < R; ++y) {
        for (int x = 0; x < N; ++x) {
            const size_t i = size_t(y) * N + x;
            ASSERT_EQ(rgbOut[size_t(y) * outStride + 3 * x], ref.o1[i]) << y << "," << x;
            ASSERT_EQ(rgbOut[size_t(y) * outStride + 3 * x + 1], g[i]);
            ASSERT_EQ(rgbOut[size_t(y) * outStride + 3 * x + 2], ref.o3[i]);
        }
        // The row's tail: the first min(stride) bytes of the input row.
        for (int k = 3 * N; k < outStride; ++k)
            ASSERT_EQ(rgbOut[size_t(y) * outStride + k], rgbIn[size_t(y) * inStride + k]);
    }
    EXPECT_STREQ(f.ZeitTabelle()->texts[7], "Korrektur CopyRGBinRGBout : 9 8 0 0 ");
    // Without a mask every pixel is marked.
    std::vector<uint8_t> plain(size_t(R) * outStride, 0xEE);
    CI1Matrix plainOut;
    plainOut.Init(R, outStride, plain.data());
    ASSERT_EQ(f.Korrektur(N, &in, &plainOut), 0);
    const Ref all = referenceMask(a, g, b, nullptr, R, N, 2, 128, 16383, 255);
    for (int y = 0; y < R; ++y)
        for (int x = 0; x < N; ++x) {
            const size_t i = size_t(y) * N + x;
            ASSERT_EQ(plain[size_t(y) * outStride + 3 * x], all.o1[i]) << y << "," << x;
            ASSERT_EQ(plain[size_t(y) * outStride + 3 * x + 1], g[i]);
            ASSERT_EQ(plain[size_t(y) * outStride + 3 * x + 2], all.o3[i]) << y << "," << x;
        }
    // In place: one shared buffer is not copied and the result is the same.
    std::vector<uint8_t> inPlace = rgbIn;
    CI1Matrix io;
    io.Init(R, inStride, inPlace.data());
    ASSERT_EQ(f.Korrektur(N, &mask, &io, &io), 0);
    // Only the 24 pixel bytes of a row are compared, as the rows of the two buffers have tails of
    // different length.
    for (int y = 0; y < R; ++y)
        for (int x = 0; x < 3 * N; ++x)
            ASSERT_EQ(inPlace[size_t(y) * inStride + x], rgbOut[size_t(y) * outStride + x]);
}

TEST(MaskMoireFilter, RefusesBadShapesBeforeWriting) {
    constexpr int R = 10, C = 10;
    MaskImage<uint16_t> in(R, C), out(R, C);
    in.random(1, 16383);
    // The value 77 is a marker: if it is still there after the refused calls, the shape checks
    // came before the first write.
    std::fill(out.r.px.begin(), out.r.px.end(), 77);
    P8 wrongMask(R, C + 1, 200);
    MaskMoireFilter000 f;
    EXPECT_EQ(f.Korrektur(&wrongMask.m, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 8);
    P16 wrongPlane(R - 1, C);
    EXPECT_EQ(f.Korrektur(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &wrongPlane.m, &out.b.m), 8);
    EXPECT_EQ(f.Korrektur(&in.r.m, &wrongPlane.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 8);
    P16 mask16(R, C, 200);
    EXPECT_EQ(f.Korrektur(&mask16.m, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &wrongPlane.m, &out.b.m), 8);
    // With separate planes the input red may not serve as output red as well, whereas the
    // interleaved form accepts one buffer for both.
    EXPECT_EQ(f.Korrektur(&in.r.m, &in.g.m, &in.b.m, &in.r.m, &out.g.m, &out.b.m), 8);
    EXPECT_EQ(out.r.px[0], 77);
    std::vector<uint8_t> buf(100 * 3, 1);
    CI1Matrix rgb, shortRows, m;
    rgb.Init(10, 30, buf.data());
    // Ten pixels need 30 bytes, so a row of 29 is one byte short.
    shortRows.Init(10, 29, buf.data());
    m.Init(10, 9, buf.data());
    EXPECT_EQ(f.Korrektur(10, &rgb, &shortRows), 8);
    EXPECT_EQ(f.Korrektur(10, &m, &rgb, &rgb), 8) << "mask rows shorter than n";
    EXPECT_EQ(f.Korrektur(0, &rgb, &rgb), 8);
    EXPECT_EQ(f.GetMaxSendCount(nullptr, &in.r.m), 100);
}

TEST(MaskMoireFilter, CancelFreesAndRestores) {
    constexpr int R = 10, C = 10;
    MaskImage<uint16_t> in(R, C), out(R, C);
    in.random(1, 16383);
    // The 5 given to the monitor is also the code the cancelled run is expected to return. A
    // report interval of 1 makes sure that a small image reaches the second report, where CancelAt
    // stops it.
    AblaufUeberwachung mon(5);
    mon.max = 100;
    mon.reportInterval = 1;
    mon.SetCountMsg(&CancelAt);
    MaskMoireFilter000 f;
    f.SetAblaufUeberwachung(&mon);
    EXPECT_EQ(f.Korrektur(&in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 5);
    EXPECT_FALSE(f.HoldsWorkPlanes());
    int back[2] = {};
    f.GetParameter(back, nullptr);
    // The default radius of 10 cannot fit a 10 x 10 image and is reduced for the run, so reading
    // 10 here shows that it is restored on the cancel path too.
    EXPECT_EQ(back[0], 10);
}
