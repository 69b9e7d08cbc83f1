#include "dravolinex/interpolation/CDualOutputCorrectionRR01.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using dlx::testing::AsMatrix;
using dlx::testing::Plane;
using dlx::testing::PlanesEqual;

// The band kernel from the description, on a copy of each line pair.
void RefKernel(int width, int lines, uint16_t* data, int n, float factor, bool bands) {
    const int half = width / 2, q = half / 8, e1 = width / 8, e2 = half / 2, e3 = 3 * (width / 8);
    // The window moved by one column where its parity differs from the seam's: each class measures its own colour.
    int m0 = (width - n) / 2;
    if ((m0 - half) % 2 != 0)
        m0 += m0 > 0 ? -1 : 1;
    const int g = n / 2;
    const float t2 = factor * factor;
    for (int i = 0; i < lines / 2; ++i) {
        std::vector<uint16_t> before(data + 2 * i * width, data + (2 * i + 2) * width);
        for (int r = 0; r < 2; ++r)
            for (int p = 0; p < 2; ++p) {
                const uint16_t* orig = before.data() + r * width;
                uint16_t* line = data + (2 * i + r) * width;
                long long sum = 0;
                for (int j = 0; j < g; ++j)
                    sum += orig[m0 + p + 2 * j];
                const long long mean = sum / g;
                const long long limit = (long long)(float(mean) * t2);
                auto normal = [&](long long v) { return (v - mean) * (v - mean) <= limit; };
                std::vector<int> A(q), B(q);
                int na = 0, nb = 0;
                for (int k = 0; k < q; ++k) {
                    A[k] = orig[half - 2 + p - 2 * k];
                    B[k] = orig[half + p + 2 * k];
                    na += normal(A[k]);
                    nb += normal(B[k]);
                }
                if (na < 2 || nb < 2)
                    continue;
                for (int side = 0; side < 2; ++side) {
                    const std::vector<int>& S = side == 0 ? A : B;
                    int last = -1, count = 0, replaced = 0;
                    for (int d = 0; d < half; d += 2) {
                        const int col = side == 0 ? half + p + d : half - 2 + p - d;
                        if (col < 0 || col >= width)
                            break;
                        if (!normal(line[col]))
                            continue;
                        ++count;
                        int k = 1;
                        if (replaced > 0) {
                            if (!bands)
                                k = 2;
                            else if (d < e1)
                                k = 2;
                            else if (d < e2)
                                k = r == 0 ? 2 : 3;
                            else if (d < e3)
                                k = r == 0 ? 3 : 5;
                            else
                                k = r == 0 ? 3 : 7;
                        }
                        if (count != k)
                            continue;
                        int s = (last + 1) % q;
                        while (!normal(S[s]))
                            s = (s + 1) % q;
                        line[col] = uint16_t(S[s]);
                        last = s;
                        count = 0;
                        ++replaced;
                    }
                }
            }
    }
}

// Two output levels side by side with noise and a few outliers, across a seam in the middle of the width.
Plane Seamed(int lines, int width, unsigned seed, int left = 1000, int right = 1100) {
    Plane p(lines, width);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 40.0);
    for (int y = 0; y < lines; ++y)
        for (int x = 0; x < width; ++x) {
            double v = (x < width / 2 ? left : right) + ((x + y) % 2) * 200 + noise(rng);
            if (rng() % 50 == 0)
                v += 2000;
            p.at(y, x) = uint16_t(std::clamp(v, 0.0, 65535.0));
        }
    return p;
}

TEST(DualOutputCorrection, KernelsMatchTheReference) {
    struct Case {
        int width, lines, n;
        float factor;
    };
    const Case cases[] = {{576, 6, 40, 2.6f}, {100, 5, 40, 2.6f}, {578, 4, 41, 3.5f},
                          {64, 8, 10, 4.0f},  {66, 4, 40, 2.6f},  {34, 2, 2, 30.0f}};
    CDualOutputCorrectionRR00 o;
    for (const Case& c : cases)
        for (bool bands : {true, false}) {
            const Plane in = Seamed(c.lines, c.width, unsigned(c.width + c.lines));
            Plane got = in, want = in;
            if (bands)
                o.DualOutputCorrection01(c.width, c.lines, got.data(), c.n, c.factor);
            else
                o.DualOutputCorrection02(c.width, c.lines, got.data(), c.n, c.factor);
            RefKernel(c.width, c.lines, want.data(), c.n, c.factor, bands);
            EXPECT_TRUE(PlanesEqual(want, got)) << "width " << c.width << " bands " << bands;
            EXPECT_FALSE(PlanesEqual(in, got)) << "width " << c.width << ": something is replaced";
        }
}

// All values normal: next to the seam every second pixel of a class is replaced, starting with the nearest one,
// by the nearest normal samples of the other side in turn.
TEST(DualOutputCorrection, EveryValueNormalInterleavesNextToTheSeam) {
    const int width = 64, half = 32;
    Plane p(2, width);
    for (int x = 0; x < width; ++x)
        p.at(0, x) = p.at(1, x) = uint16_t(x < half ? 1000 + x : 2000 + x);
    const Plane in = p;
    CDualOutputCorrectionRR00 o;
    o.DualOutputCorrection02(width, 2, p.data(), 8, 100.0f);
    // Class p = 0 of line 0, right side: columns 32, 36, 40, ... get A_0 = 30, A_1 = 28, A_2 = 26, ...
    EXPECT_EQ(p.at(0, 32), in.at(0, 30));
    EXPECT_EQ(p.at(0, 34), in.at(0, 34));
    EXPECT_EQ(p.at(0, 36), in.at(0, 28));
    EXPECT_EQ(p.at(0, 40), in.at(0, 26));
    // Left side: columns 30, 26, 22 get B_0 = 32, B_1 = 34, B_2 = 36.
    EXPECT_EQ(p.at(0, 30), in.at(0, 32));
    EXPECT_EQ(p.at(0, 28), in.at(0, 28));
    EXPECT_EQ(p.at(0, 26), in.at(0, 34));
    EXPECT_EQ(p.at(0, 22), in.at(0, 36));
}

TEST(DualOutputCorrection, ClassWithTooFewNormalSamplesStays) {
    const int width = 64;
    Plane p(2, width, 1000);
    for (int x = 0; x < 32; x += 2)
        p.at(0, x) = 9000; // the whole left side of class (line 0, even columns) is abnormal ...
    p.at(0, 30) = 1000;    // ... but for one sample
    const Plane in = p;
    CDualOutputCorrectionRR00 o;
    o.DualOutputCorrection01(width, 2, p.data(), 8, 1.0f);
    for (int x = 0; x < width; x += 2)
        EXPECT_EQ(p.at(0, x), in.at(0, x)) << x;
}

struct DualFrame {
    Plane p;
    CI2Matrix m;
    DualFrame(int rows, int cols, unsigned seed) : p(rows, cols) {
        std::mt19937 rng(seed);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                const int level = (x < cols / 3 ? 1000 : (x < 2 * cols / 3 ? 1100 : 950)) + (y < rows / 2 ? 0 : 80);
                p.at(y, x) = uint16_t(level + ((x + y) & 1) * 300 + int(rng() % 60));
            }
        m = AsMatrix(p);
    }
};

// Only the columns of the vertical bands, or the rows of the horizontal band, may change.
bool ChangedOnlyInside(const Plane& before, const Plane& after, int x0, int x1, int x2, int x3, int y0, int y1) {
    for (int y = 0; y < before.rows; ++y)
        for (int x = 0; x < before.columns; ++x) {
            const bool inside = (x >= x0 && x < x1) || (x >= x2 && x < x3) || (y >= y0 && y < y1);
            if (!inside && before.at(y, x) != after.at(y, x))
                return false;
        }
    return true;
}

TEST(DualOutputCorrection, ModesSelectTheSeams) {
    // 1200 x 600: band width 576, vertical seams at 392 and 808 (bands 104..679 and 520..1095), rows 12..587.
    const DualFrame in(600, 1200, 1);
    for (int mode : {0, 1, 2, 3}) {
        DualFrame f = in;
        f.m = AsMatrix(f.p);
        CDualOutputCorrectionRR00 o;
        int ints[3] = {576, 40, mode};
        double d[1] = {2.6};
        EXPECT_EQ(o.SetParameter(ints, d), 1);
        EXPECT_EQ(o.Destitch(&f.m), 0);
        if (mode == 0) {
            EXPECT_TRUE(PlanesEqual(in.p, f.p));
        } else {
            EXPECT_FALSE(PlanesEqual(in.p, f.p)) << "mode " << mode;
        }
        if (mode == 1) {
            EXPECT_TRUE(ChangedOnlyInside(in.p, f.p, 104, 680, 520, 1096, 0, 0));
        }
        if (mode == 2) {
            EXPECT_TRUE(ChangedOnlyInside(in.p, f.p, 0, 0, 0, 0, 12, 588));
        }
    }
    // RR01: the horizontal band whatever the mode, with the uniform kernel.
    DualFrame f = in;
    f.m = AsMatrix(f.p);
    CDualOutputCorrectionRR01 rr01;
    rr01.Mode = 1;
    rr01.Destitch(&f.m);
    EXPECT_TRUE(ChangedOnlyInside(in.p, f.p, 0, 0, 0, 0, 12, 588));
    EXPECT_FALSE(PlanesEqual(in.p, f.p));
    // The same as the uniform kernel on the transposed band.
    Plane band(1200, 576);
    for (int i = 0; i < 576; ++i)
        for (int c = 0; c < 1200; ++c)
            band.at(c, i) = in.p.at(12 + i, c);
    RefKernel(576, 1200, band.data(), 40, 2.6f, false);
    for (int i = 0; i < 576; ++i)
        for (int c = 0; c < 1200; ++c)
            ASSERT_EQ(f.p.at(12 + i, c), band.at(c, i)) << "row " << 12 + i << " column " << c;
}

TEST(DualOutputCorrection, BandsThatDoNotFitAreSkipped) {
    // 800 columns: the vertical bands of width 576 reach outside the image.
    DualFrame narrow(600, 800, 2);
    const Plane before = narrow.p;
    CDualOutputCorrectionRR00 o;
    o.Mode = 1;
    o.Destitch(&narrow.m);
    EXPECT_TRUE(PlanesEqual(before, narrow.p));
    // A band narrower than the reference width.
    DualFrame f(600, 1200, 3);
    const Plane b2 = f.p;
    o.Mode = 3;
    o.BandWidth = 30;
    o.Destitch(&f.m);
    EXPECT_TRUE(PlanesEqual(b2, f.p));
    // Fewer rows than the band width: the bands are as wide as the row count.
    DualFrame low(100, 1200, 4);
    const Plane b3 = low.p;
    CDualOutputCorrectionRR00 o2;
    o2.Mode = 1;
    o2.Destitch(&low.m);
    EXPECT_TRUE(ChangedOnlyInside(b3, low.p, 392 - 50, 392 + 50, 808 - 50, 808 + 50, 0, 0));
    EXPECT_FALSE(PlanesEqual(b3, low.p));
    CI2Matrix empty;
    EXPECT_EQ(o2.Destitch(&empty), 0);
    EXPECT_EQ(o2.Destitch(nullptr), 0);
}

TEST(DualOutputCorrection, Parameters) {
    CDualOutputCorrectionRR01 o;
    int ints[3] = {};
    double d[1] = {};
    EXPECT_EQ(o.GetParameter(ints, d), 1);
    EXPECT_EQ(std::vector<int>(ints, ints + 3), (std::vector<int>{576, 40, 3}));
    EXPECT_EQ(d[0], 2.6);
}

} // namespace
