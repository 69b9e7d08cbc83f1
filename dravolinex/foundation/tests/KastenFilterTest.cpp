/*
 * Compares the box and binomial filters pixel by pixel with slow references that add up every
 * window from scratch. Random planes of several sizes and radii run first; small planes with
 * hand-computed results then pin down the mirroring at the borders. The remaining tests cover
 * rejected input, a subclass that changes the output step, and cancelling through a progress
 * monitor. In the parameterised test each filter has its own size guard, so a plane too small for
 * one filter can still exercise another.
 */
#include "FastFilterTestSupport.h"
#include "dravolinex/foundation/GaussFilter000.h"
#include "dravolinex/foundation/KastenFilter000.h"
#include "dravolinex/foundation/KastenFilter002.h"
#include "dravolinex/foundation/KastenFilterBM000.h"

#include <cmath>
#include <tuple>

using namespace flt_test;

namespace {

// Sum over the mirrored (2r+1)^2 window; step 2 walks the samples of one colour.
long long windowSum(const TestPlane& in, int y, int x, int r, int step, int rows, int cols) {
    long long s = 0;
    // py and px are the colour phase of the pixel, ny and nx the number of samples in that phase,
    // rounded up. With 7 rows and step 2, phase 0 has (7 - 0 + 1) / 2 = 4 samples and phase 1 has
    // 3. Mirroring works on these sample indices, so the window stays within one colour.
    int py = y % step, px = x % step, ny = (rows - py + step - 1) / step, nx = (cols - px + step - 1) / step;
    for (int a = -r; a <= r; ++a)
        for (int b = -r; b <= r; ++b)
            s += in.at(int(mirror(y / step + a, ny)) * step + py, int(mirror(x / step + b, nx)) * step + px);
    return s;
}

// Filters the rows first and then the columns of that result. The row pass is stored as whole
// uint16_t levels, so the order of the passes is part of the expected result; one two-dimensional
// sum could differ.
TestPlane refGauss(const TestPlane& in, int r) {
    TestPlane rowsDone(in), out(in);
    for (int y = 0; y < in.rows; ++y)
        for (int x = 0; x < in.cols; ++x) {
            std::vector<long long> w;
            for (int q = x - r; q <= x + r; ++q)
                w.push_back(in.at(y, int(mirror(q, in.cols))));
            rowsDone.at(y, x) = uint16_t(binomialLevel(w));
        }
    for (int y = 0; y < in.rows; ++y)
        for (int x = 0; x < in.cols; ++x) {
            std::vector<long long> w;
            for (int q = y - r; q <= y + r; ++q)
                w.push_back(rowsDone.at(int(mirror(q, in.rows)), x));
            out.at(y, x) = uint16_t(binomialLevel(w));
        }
    return out;
}

using Sizes = std::tuple<int, int, int>;
class FilterClassesExact : public ::testing::TestWithParam<Sizes> {};

TEST_P(FilterClassesExact, MatchTheirReferences) {
    auto [rows, cols, r] = GetParam();
    // The seed depends only on the parameters, so a failing size can be rerun with the same
    // pixels.
    TestPlane in = randomPlane(rows, cols, 77u * rows + cols + r);
    const long long area = (2LL * r + 1) * (2LL * r + 1);
    // {5, 5, 1} just passes with 3 <= 3, while {4, 20, 3} and {101, 3, 1} skip this block and are
    // left to the Gauss block.
    if (2 * r + 1 <= cols - 2 && 2 * r + 1 <= rows - 2) {
        TestPlane mean(in), sum(in);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                long long s = windowSum(in, y, x, r, 1, rows, cols);
                mean.at(y, x) = uint16_t(s / area);
                // The conversion keeps the low 16 bits, so a window total above 65535 is expected
                // to wrap: 70000 becomes 4464.
                sum.at(y, x) = uint16_t(s);
            }
        // The fill value 9 makes pixels that were not written show up. The copy serves as input
        // and output at once, where a row overwritten too early would spoil later windows.
        TestPlane out(rows, cols, 9), same(in);
        KastenFilter000 k0;
        ASSERT_EQ(k0.KastenMittelung(r, in.get(), out.get()), 1);
        EXPECT_EQ(firstMismatch(out, mean), "");
        ASSERT_EQ(k0.KastenMittelung(r, same.get(), same.get()), 1);
        EXPECT_EQ(firstMismatch(same, mean), "") << "in place";
        KastenFilter001 k1;
        ASSERT_EQ(k1.KastenMittelung(r, in.get(), out.get()), 1);
        EXPECT_EQ(firstMismatch(out, sum), "");

        // The spread is kept in floats; a double reference agrees to within one step.
        KastenFilter002 k2;
        ASSERT_EQ(k2.KastenMittelung(r, in.get(), out.get()), 1);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                double s = 0;
                for (int a = -r; a <= r; ++a)
                    for (int b = -r; b <= r; ++b) {
                        double v = in.at(int(mirror(y + a, rows)), int(mirror(x + b, cols)));
                        s += v * v;
                    }
                // With r = 1 and nine pixels of 80, s is 57600 and t is 10 * 240 / 8 = 300. The
                // cap of 16383 is applied before the comparison.
                double t = std::min(10.0 * std::sqrt(s) / double(area - 1), 16383.0);
                ASSERT_NEAR(out.at(y, x), t, 1.0) << y << "," << x;
            }
    }
    if (r <= cols - 2 && rows >= r + 1) {
        TestPlane want = refGauss(in, r), out(rows, cols, 9), same(in);
        GaussFilter000 g;
        ASSERT_EQ(g.GaussMittelung(r, in.get(), out.get()), 1);
        EXPECT_EQ(firstMismatch(out, want), "");
        ASSERT_EQ(g.GaussMittelung(r, same.get(), same.get()), 1);
        EXPECT_EQ(firstMismatch(same, want), "") << "in place";
    }
    if (r <= cols - 2 && r <= rows - 2 && cols / 2 >= r + 1 && rows / 2 >= r + 1) {
        // An odd last row or column belongs to no complete colour pair and is left out of the
        // windows: 31 columns give ec = 30. Because want starts as a copy of the input, those
        // pixels are expected to pass through unchanged.
        int er = rows & ~1, ec = cols & ~1;
        TestPlane want(in);
        for (int y = 0; y < er; ++y)
            for (int x = 0; x < ec; ++x)
                want.at(y, x) = uint16_t(windowSum(in, y, x, r, 2, er, ec) / area);
        TestPlane out(rows, cols, 9), same(in);
        KastenFilterBM000 bm;
        ASSERT_EQ(bm.KastenMittelung(r, in.get(), out.get()), 1);
        EXPECT_EQ(firstMismatch(out, want), "");
        ASSERT_EQ(bm.KastenMittelung(r, same.get(), same.get()), 1);
        EXPECT_EQ(firstMismatch(same, want), "") << "in place";
    }
}

// {25, 25, 11} lies exactly on two limits: 23 <= 23 for the box filters and 25 / 2 = 12 >= 12 for
// the colour filter.
INSTANTIATE_TEST_SUITE_P(Sizes, FilterClassesExact,
                         ::testing::Values(Sizes{5, 5, 1}, Sizes{7, 7, 1}, Sizes{9, 12, 2}, Sizes{30, 31, 3},
                                           Sizes{31, 30, 5}, Sizes{4, 20, 3}, Sizes{64, 64, 9}, Sizes{13, 200, 4},
                                           Sizes{25, 25, 11}, Sizes{101, 3, 1}));

TEST(FilterClasses, WorkedExamples) {
    // All rows are equal, so the column pass has nothing to change and the result shows the row
    // weights alone.
    auto line = [](std::vector<uint16_t> v, int rows) {
        TestPlane p(rows, int(v.size()));
        for (int y = 0; y < rows; ++y)
            for (size_t x = 0; x < v.size(); ++x)
                p.at(y, int(x)) = v[x];
        return p;
    };
    struct G {
        int r;
        std::vector<uint16_t> in, out;
    };
    // Radius 1 weighs 1 2 1 over 4, radius 2 weighs 1 4 6 4 1 over 16. A 4 in the first pixel
    // gives 2 * 4 / 4 = 2 there; a border that repeated the edge pixel would give 3.
    for (const G& c : {G{1, {4, 0, 0, 0, 0}, {2, 1, 0, 0, 0}}, G{1, {0, 0, 0, 0, 4}, {0, 0, 0, 1, 2}},
                       G{1, {0, 0, 4, 0, 0}, {0, 1, 2, 1, 0}}, G{2, {0, 0, 0, 16, 0, 0, 0}, {0, 1, 4, 6, 4, 1, 0}},
                       G{2, {16, 0, 0, 0, 0, 0, 0}, {6, 4, 1, 0, 0, 0, 0}}}) {
        TestPlane in = line(c.in, 6), out(6, int(c.in.size()));
        GaussFilter000 g;
        ASSERT_EQ(g.GaussMittelung(c.r, in.get(), out.get()), 1);
        EXPECT_EQ(firstMismatch(out, line(c.out, 6)), "");
    }

    TestPlane p(5, 5), out(5, 5);
    // The window at (0, 0) mirrors onto (1, 1) from four sides, so it holds 4 * 900 / 9 = 400.
    // Along the border the pixel counts twice, inside once.
    p.at(1, 1) = 900;
    KastenFilter000 k0;
    ASSERT_EQ(k0.KastenMittelung(1, p.get(), out.get()), 1);
    TestPlane want(5, 5);
    want.at(0, 0) = 400;
    for (auto [y, x] : {std::pair{0, 1}, {0, 2}, {1, 0}, {2, 0}})
        want.at(y, x) = 200;
    for (auto [y, x] : {std::pair{1, 1}, {1, 2}, {2, 1}, {2, 2}})
        want.at(y, x) = 100;
    EXPECT_EQ(firstMismatch(out, want), "");
    KastenFilter001 k1;
    ASSERT_EQ(k1.KastenMittelung(1, p.get(), out.get()), 1);
    for (auto& v : want.px)
        v = uint16_t(v * 9);
    EXPECT_EQ(firstMismatch(out, want), "");
    // EXPECT_THROW checks only the type, so the inner handler checks the value and throws again.
    // Radius 2 needs 5 <= 5 - 2, which a 5x5 plane does not meet.
    EXPECT_THROW(
        try { k0.KastenMittelung(2, p.get(), out.get()); } catch (int e) {
            EXPECT_EQ(e, 7);
            throw;
        },
        int);

    TestPlane b(6, 6), bo(6, 6, 1), bw(6, 6);
    // In its own colour plane of 3x3 samples this pixel is the centre (1, 1), so the corners see
    // it four times and the other colours stay zero.
    b.at(2, 2) = 900;
    for (auto [y, x] : {std::pair{0, 0}, {0, 4}, {4, 0}, {4, 4}})
        bw.at(y, x) = 400;
    for (auto [y, x] : {std::pair{0, 2}, {2, 0}, {2, 4}, {4, 2}})
        bw.at(y, x) = 200;
    bw.at(2, 2) = 100;
    KastenFilterBM000 bm;
    ASSERT_EQ(bm.KastenMittelung(1, b.get(), bo.get()), 1);
    EXPECT_EQ(firstMismatch(bo, bw), "");

    TestPlane odd = randomPlane(7, 7, 5), oddOut(7, 7);
    ASSERT_EQ(bm.KastenMittelung(1, odd.get(), oddOut.get()), 1);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(oddOut.at(6, i), odd.at(6, i));
        EXPECT_EQ(oddOut.at(i, 6), odd.at(i, 6));
    }

    // Constant planes stay constant.
    TestPlane c(12, 14, 4321), co(12, 14);
    ASSERT_EQ(GaussFilter000().GaussMittelung(3, c.get(), co.get()), 1);
    EXPECT_EQ(firstMismatch(co, c), "");
    ASSERT_EQ(KastenFilter000().KastenMittelung(3, c.get(), co.get()), 1);
    EXPECT_EQ(firstMismatch(co, c), "");
    ASSERT_EQ(KastenFilterBM000().KastenMittelung(2, c.get(), co.get()), 1);
    EXPECT_EQ(firstMismatch(co, c), "");
}

TEST(FilterClasses, FailedChecksAreReportedAndNothingIsWritten) {
    TestPlane a(20, 20), b(20, 20, 3), other(20, 21), tiny(3, 20), tinyOut(3, 20, 3);
    const TestPlane untouched(20, 20, 3);
    GaussFilter000 g;
    // The codes follow the order of the checks: differing sizes, radius below 1, too few columns,
    // too few rows. Radius 19 fails because it exceeds 20 - 2.
    EXPECT_EQ(g.GaussMittelung(1, a.get(), other.get()), -1);
    EXPECT_EQ(g.GaussMittelung(0, a.get(), b.get()), -2);
    EXPECT_EQ(g.GaussMittelung(19, a.get(), b.get()), -3);
    EXPECT_EQ(g.GaussMittelung(3, tiny.get(), tinyOut.get()), -4); // fewer than r + 1 rows
    KastenFilter002 k2;
    EXPECT_EQ(k2.KastenMittelung(1, a.get(), other.get()), -1);
    EXPECT_EQ(k2.KastenMittelung(0, a.get(), b.get()), -2);
    // The 19 wide window is too large for rows and columns alike; -3 shows that the columns are
    // checked first.
    EXPECT_EQ(k2.KastenMittelung(9, a.get(), b.get()), -3);
    EXPECT_EQ(k2.KastenMittelung(1, tiny.get(), tinyOut.get()), -4);
    KastenFilterBM000 bm;
    EXPECT_EQ(bm.KastenMittelung(1, a.get(), other.get()), -1);
    EXPECT_EQ(bm.KastenMittelung(0, a.get(), b.get()), -2);
    EXPECT_EQ(bm.KastenMittelung(10, a.get(), b.get()), -3); // passes r <= columns - 2, but 10 samples a colour
    EXPECT_EQ(bm.KastenMittelung(1, tiny.get(), tinyOut.get()), -4);
    EXPECT_EQ(firstMismatch(b, untouched), "");
    EXPECT_EQ(firstMismatch(tinyOut, TestPlane(3, 20, 3)), "");

    KastenFilter000 k0;
    // KastenFilter000 reports a failed check by throwing an int, so this turns the exception into
    // a value; 0 means that nothing was thrown.
    auto code = [&](int r, CI2Matrix* in, CI2Matrix* out) {
        try {
            k0.KastenMittelung(r, in, out);
        } catch (int e) {
            return e;
        }
        return 0;
    };
    EXPECT_EQ(code(1, a.get(), other.get()), 8);
    EXPECT_EQ(code(0, a.get(), b.get()), 7);
    EXPECT_EQ(code(9, a.get(), b.get()), 7);
    EXPECT_EQ(code(1, tiny.get(), tinyOut.get()), 7);
    EXPECT_EQ(firstMismatch(b, untouched), "");
}

// A derived filter replaces the output step and reuses the ring, the column sums and the driver.
struct DoubledSum : KastenFilter001 {
    int ZeilenFilter1() override {
        // The base step must run first, otherwise it would overwrite the marker in pixel (0, 0).
        KastenFilter001::ZeilenFilter1();
        output_->row(0)[0] = 12345;
        return 1;
    }
};

struct CancellingMonitor : AblaufUeberwachung {
    int reports = 0;
    CancellingMonitor() : AblaufUeberwachung(5) {}
    int UpdatePixelCounter(int pixels) override {
        EXPECT_EQ(pixels, 30);
        // The exception passes through the running filter to the caller, so the count stays at 4.
        if (++reports == 4)
            throw id;
        return 1;
    }
};

TEST(FilterClasses, KastenFilter000IsDerivableAndReportsRows) {
    TestPlane in = randomPlane(20, 30, 2), out(20, 30);
    DoubledSum d;
    ASSERT_EQ(d.KastenMittelung(2, in.get(), out.get()), 1);
    EXPECT_EQ(out.at(0, 0), 12345);
    CancellingMonitor m;
    KastenFilter000 k;
    k.Ueberwachung = &m;
    EXPECT_THROW(k.KastenMittelung(2, in.get(), out.get()), int);
    EXPECT_EQ(m.reports, 4);
    // Starting at -100 keeps the counter from reaching 4 again, so the second run finishes.
    m.reports = -100;
    ASSERT_EQ(k.KastenMittelung(2, in.get(), out.get()), 1); // the object is usable again after a cancel
    EXPECT_EQ(m.reports, -100 + 19);                         // every output row after the first
}

} // namespace
