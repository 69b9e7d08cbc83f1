/*
 * Checks the row, column and box filters against naive references that mirror the line or window
 * at the border and round down in the same places. The filters write into planes the caller
 * supplies and report a refusal by throwing an int, 7 for a radius that does not fit and 8 for
 * shapes that differ. The first tests cover the binomial filter with long lines and large radii, a
 * parameterised suite then compares the line filters in both directions, and the rest deals with
 * the weighted box, zero weights and refusals.
 */
#include "dravolinex/filters/GaussZeilenFilter000.h"
#include "dravolinex/filters/KastenFilter005.h"
#include "dravolinex/filters/ZeilenFilter000.h"
#include "dravolinex/foundation/tests/FastFilterTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using flt_test::binomialLevel;
using flt_test::firstMismatch;
using flt_test::mirroredBoxSum;
using flt_test::mirroredLine;
using flt_test::randomPlane;
using flt_test::TestPlane;

namespace {

// Adds in 64 bits, since weighted windows can exceed the 32-bit range.
long long sumOf(const std::vector<long long>& w) {
    long long s = 0;
    for (long long v : w)
        s += v;
    return s;
}

TestPlane rowOf(std::vector<uint16_t> v) {
    TestPlane p(1, static_cast<int>(v.size()));
    p.px = v;
    return p;
}

std::vector<uint16_t> binomialRow(std::vector<uint16_t> x, int r) {
    // One row is too short for the radius check of the box family but fine for the binomial one.
    TestPlane in = rowOf(x), out(1, static_cast<int>(x.size()));
    GaussZeilenFilter000 g;
    g.ZeilenMittelung(r, in.get(), out.get());
    return out.px;
}

} // namespace

TEST(GaussZeilenFilter000, SmallRowsFromTheDefinition) {
    // Radius 1 weighs 1, 2, 1 over 4, so a single 4 spreads to 1, 2, 1.
    EXPECT_EQ(binomialRow({0, 0, 4, 0, 0, 0}, 1), (std::vector<uint16_t>{0, 1, 2, 1, 0, 0}));
    // The mirror does not repeat the border pixel: the left neighbour of pixel 0 is pixel 1, so
    // the first result is (0 + 2 * 4 + 0) / 4 = 2. Repeating the border would give 3.
    EXPECT_EQ(binomialRow({4, 0, 0, 0, 0}, 1), (std::vector<uint16_t>{2, 1, 0, 0, 0}));
}

// Lines longer than the filter's blocks, a radius longer than a block (so the mirrored end is fed in several),
// and both forms in place: each against the mirrored reference.
TEST(GaussZeilenFilter000, LongLinesLargeRadiiAndInPlace) {
    struct Case {
        int rows, cols, r;
        bool alongRows;
    };
    // The last case sits on the radius limit, 3 = 5 - 2, where the mirrored part reaches nearly
    // across the whole column.
    for (const Case& c : {Case{1, 700, 300, true}, Case{2, 1100, 3, true}, Case{900, 5, 2, false},
                          Case{2100, 3, 1, false}, Case{9, 600, 1, true}, Case{5, 5, 3, false}}) {
        TestPlane in = randomPlane(c.rows, c.cols, uint32_t(c.cols + c.r));
        TestPlane want(c.rows, c.cols), got(c.rows, c.cols);
        for (int i = 0; i < c.rows; ++i)
            for (int j = 0; j < c.cols; ++j)
                want.at(i, j) = static_cast<uint16_t>(binomialLevel(mirroredLine(in, c.r, i, j, c.alongRows)));
        GaussZeilenFilter000 g;
        // Input and output are the same plane here, so the filter must not read a pixel it has
        // already overwritten. The result has to equal that of the separate planes.
        TestPlane same = in;
        if (c.alongRows) {
            g.ZeilenMittelung(c.r, in.get(), got.get());
            g.ZeilenMittelung(c.r, same.get(), same.get());
        } else {
            g.SpaltenMittelung(c.r, in.get(), got.get());
            g.SpaltenMittelung(c.r, same.get(), same.get());
        }
        EXPECT_EQ(firstMismatch(got, want), "") << c.rows << "x" << c.cols << " r" << c.r;
        EXPECT_EQ(firstMismatch(same, want), "") << "in place, " << c.rows << "x" << c.cols << " r" << c.r;
    }
}

// A radius longer than a block feeds the mirrored end in several blocks: sampled outputs against the reference, and
// nothing written past the line (the plane's second row lies behind it). A radius above the line's length - 2 is
// refused.
TEST(GaussZeilenFilter000, ARadiusLongerThanABlockAndTheRadiusBounds) {
    constexpr int L = 1040, r = 1030;
    TestPlane in = randomPlane(1, L, 77);
    // Two rows are allocated but only the first is handed over, through a header laid on the same
    // memory. The second keeps its pattern unless the filter runs past the end of the line.
    TestPlane out(2, L, 0x5a5a);
    CI2Matrix firstRow;
    firstRow.Init(1, L, out.px.data());
    GaussZeilenFilter000 g;
    ASSERT_EQ(g.ZeilenMittelung(r, in.get(), &firstRow), 1);
    // Only a few positions are compared, as the reference walks 2061 values for each. At j = 9 the
    // window just ends on the last pixel, 9 + 1030 = 1039; from j = 10 on the right side is
    // mirrored too.
    for (int j : {0, 1, 9, 520, L - 12, L - 2, L - 1})
        EXPECT_EQ(out.at(0, j), static_cast<uint16_t>(binomialLevel(mirroredLine(in, r, 0, j, true)))) << j;
    for (int j = 0; j < L; ++j)
        ASSERT_EQ(out.at(1, j), 0x5a5a) << "written past the line at " << j;

    // The unequal sides show which one counts. On 6 x 8 the column form takes a radius up to 6 - 2
    // = 4, the row form up to 8 - 2 = 6, and one more throws.
    TestPlane col = randomPlane(6, 8, 5), colOut(6, 8);
    EXPECT_EQ(g.SpaltenMittelung(4, col.get(), colOut.get()), 1);
    EXPECT_THROW(g.SpaltenMittelung(5, col.get(), colOut.get()), int);
    EXPECT_EQ(g.ZeilenMittelung(6, col.get(), colOut.get()), 1);
    EXPECT_THROW(g.ZeilenMittelung(7, col.get(), colOut.get()), int);
}

// Every row and column form against a naive mirrored reference with the same floors.
struct RowCase {
    int rows, cols, r;
    bool alongRows;
};

class RowFilterRef : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowFilterRef, AllFormsMatchNaiveReference) {
    const RowCase k = GetParam();
    const uint32_t seed = static_cast<uint32_t>(k.rows * 131 + k.cols * 7 + k.r + (k.alongRows ? 0 : 1000));
    TestPlane in = randomPlane(k.rows, k.cols, seed);
    // The weighted form gets smaller values and weights than the others: at the largest radius of
    // 10 a window sums to about 21 * 16383 * 40, or 13.8 million.
    TestPlane small = randomPlane(k.rows, k.cols, seed + 1, 16383);
    TestPlane weight = randomPlane(k.rows, k.cols, seed + 2, 40);
    TestPlane divisor = randomPlane(k.rows, k.cols, seed + 3, 300);
    TestPlane norm = randomPlane(k.rows, k.cols, seed + 4, 2000);
    // Plants a zero in both divisor planes in every third row, at different columns, so both
    // fallbacks are reached whatever the random values are.
    for (int i = 0; i < k.rows; i += 3)
        norm.at(i, i % k.cols) = 0, divisor.at(i, (i + 1) % k.cols) = 0;
    const int w = 2 * k.r + 1;

    TestPlane mean(k.rows, k.cols), sum(k.rows, k.cols), div(k.rows, k.cols), wm(k.rows, k.cols),
        gauss(k.rows, k.cols);
    TestPlane meanRef(k.rows, k.cols), sumRef(k.rows, k.cols), divRef(k.rows, k.cols), wmRef(k.rows, k.cols),
        gaussRef(k.rows, k.cols);
    for (int i = 0; i < k.rows; ++i)
        for (int j = 0; j < k.cols; ++j) {
            const long long s = sumOf(mirroredLine(in, k.r, i, j, k.alongRows));
            meanRef.at(i, j) = static_cast<uint16_t>(s / w);
            // The sum form keeps only the low 16 bits. Three pixels of 65535 add up to 196605,
            // which is stored as 65533.
            sumRef.at(i, j) = static_cast<uint16_t>(s);
            // The two filters treat a divisor of 0 differently: this one writes 0, while the
            // weighted one below returns the input pixel.
            divRef.at(i, j) = divisor.at(i, j) >= 1 ? static_cast<uint16_t>(s / divisor.at(i, j)) : 0;
            // With a weight plane mirroredLine yields products, so this is the numerator. The
            // divisor is the separate plane norm, not the sum of the weights.
            const long long ws = sumOf(mirroredLine(small, k.r, i, j, k.alongRows, &weight));
            wmRef.at(i, j) = norm.at(i, j) >= 1 ? static_cast<uint16_t>(ws / norm.at(i, j)) : small.at(i, j);
            gaussRef.at(i, j) = static_cast<uint16_t>(binomialLevel(mirroredLine(in, k.r, i, j, k.alongRows)));
        }

    ZeilenFilter000 f0;
    ZeilenFilter001 f1;
    ZeilenFilter003 f3;
    ZeilenFilter005 f5;
    GaussZeilenFilter000 g;
    // The references were already built for the direction in alongRows, so the same five
    // comparisons serve both branches. In the weighted call the divisor plane comes before the
    // weights.
    if (k.alongRows) {
        EXPECT_EQ(f0.ZeilenMittelung(k.r, in.get(), mean.get()), 1);
        f1.ZeilenMittelung(k.r, in.get(), sum.get());
        f3.ZeilenMittelung(k.r, in.get(), div.get(), divisor.get());
        f5.ZeilenMittelung(k.r, small.get(), wm.get(), norm.get(), weight.get());
        g.ZeilenMittelung(k.r, in.get(), gauss.get());
    } else {
        EXPECT_EQ(f0.SpaltenMittelung(k.r, in.get(), mean.get()), 1);
        f1.SpaltenMittelung(k.r, in.get(), sum.get());
        f3.SpaltenMittelung(k.r, in.get(), div.get(), divisor.get());
        f5.SpaltenMittelung(k.r, small.get(), wm.get(), norm.get(), weight.get());
        g.SpaltenMittelung(k.r, in.get(), gauss.get());
    }
    EXPECT_EQ(firstMismatch(mean, meanRef), "") << "mean";
    EXPECT_EQ(firstMismatch(sum, sumRef), "") << "sum";
    EXPECT_EQ(firstMismatch(div, divRef), "") << "divisor";
    EXPECT_EQ(firstMismatch(wm, wmRef), "") << "weighted";
    EXPECT_EQ(firstMismatch(gauss, gaussRef), "") << "binomial";
}

// The box family needs 2 * r + 1 to be at most both sides minus 2, even for the side it does not
// filter. Several sizes sit on that limit, such as 13 rows at radius 5, where 11 = 13 - 2, so a
// larger radius here would throw.
INSTANTIATE_TEST_SUITE_P(Sizes, RowFilterRef,
                         ::testing::Values(RowCase{5, 5, 1, true}, RowCase{5, 5, 1, false}, RowCase{9, 12, 3, true},
                                           RowCase{12, 9, 3, false}, RowCase{13, 31, 5, true},
                                           RowCase{31, 14, 5, false}, RowCase{25, 24, 10, true},
                                           RowCase{24, 25, 10, false}, RowCase{7, 64, 2, true}),
                         [](const auto& info) {
                             // Test names must be unique and may hold only letters, digits and
                             // underscores. The direction has to be part of the name, because 5 x
                             // 5 with radius 1 occurs in both.
                             const RowCase& c = info.param;
                             return std::to_string(c.rows) + "x" + std::to_string(c.cols) + "_r" +
                                    std::to_string(c.r) + (c.alongRows ? "_rows" : "_columns");
                         });

TEST(KastenFilter005, MatchesNaiveWeightedWindow) {
    for (auto [rows, cols, r] : std::vector<std::tuple<int, int, int>>{{5, 5, 1}, {11, 8, 2}, {14, 17, 3}, {23, 30, 5}}) {
        const uint32_t seed = static_cast<uint32_t>(rows * 31 + cols + r);
        TestPlane in = randomPlane(rows, cols, seed);
        // Even a 3 x 3 window can reach 9 * 65535 * 65535, about 38.7 billion, so a 32-bit sum
        // would give wrong quotients.
        TestPlane weight = randomPlane(rows, cols, seed + 1); // full 16-bit weights: sums above 2^32
        TestPlane norm = randomPlane(rows, cols, seed + 2);
        for (int i = 0; i < rows; i += 2)
            norm.at(i, (3 * i) % cols) = 0;
        TestPlane out(rows, cols), want(rows, cols);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j)
                want.at(i, j) = norm.at(i, j) >= 1
                                    ? static_cast<uint16_t>(mirroredBoxSum(in, r, i, j, &weight) / norm.at(i, j))
                                    : in.at(i, j);
        KastenFilter005 k;
        EXPECT_EQ(k.KastenMittelung(r, in.get(), out.get(), norm.get(), weight.get()), 1);
        EXPECT_EQ(firstMismatch(out, want), "") << rows << "x" << cols << " r " << r;

        // The same object afterwards gives the plain box mean.
        TestPlane box(rows, cols), boxRef(rows, cols);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j)
                boxRef.at(i, j) = static_cast<uint16_t>(mirroredBoxSum(in, r, i, j) / ((2 * r + 1) * (2 * r + 1)));
        // The call without weight planes must not pick up the divisor or weights the object was
        // given just before.
        k.KastenMittelung(r, in.get(), box.get());
        EXPECT_EQ(firstMismatch(box, boxRef), "");
    }
}

TEST(RowFilters, ConstantRows) {
    // With weights of 1 the three pixels of the window count 3, so N = 3 brings the weighted mean
    // back to 3 * 1234 / 3 = 1234.
    TestPlane in(9, 11, 1234), N(9, 11, 3), C(9, 11, 1);
    TestPlane mean(9, 11), sum(9, 11), wm(9, 11), gauss(9, 11);
    ZeilenFilter000().ZeilenMittelung(1, in.get(), mean.get());
    ZeilenFilter001().ZeilenMittelung(1, in.get(), sum.get());
    ZeilenFilter005().ZeilenMittelung(1, in.get(), wm.get(), N.get(), C.get());
    GaussZeilenFilter000().ZeilenMittelung(3, in.get(), gauss.get());
    for (size_t i = 0; i < in.px.size(); ++i) {
        ASSERT_EQ(mean.px[i], 1234);
        ASSERT_EQ(sum.px[i], 3 * 1234);
        ASSERT_EQ(wm.px[i], 1234);
        ASSERT_EQ(gauss.px[i], 1234);
    }
}

TEST(RowFilters, ZeroWeightsReturnTheInput) {
    // One zero plane serves as divisor and as weights. The fill value 7 makes sure that the input
    // found in the output was really written there.
    TestPlane in = randomPlane(8, 10, 5), zero(8, 10, 0), out(8, 10, 7);
    ZeilenFilter005().ZeilenMittelung(2, in.get(), out.get(), zero.get(), zero.get());
    EXPECT_EQ(firstMismatch(out, in), "");
    TestPlane out2(8, 10, 7);
    ZeilenFilter005().SpaltenMittelung(2, in.get(), out2.get(), zero.get(), zero.get());
    EXPECT_EQ(firstMismatch(out2, in), "");
    TestPlane out3(8, 10, 7);
    KastenFilter005().KastenMittelung(2, in.get(), out3.get(), zero.get(), zero.get());
    EXPECT_EQ(firstMismatch(out3, in), "");
}

// A refused call throws the code and leaves the output as it was.
TEST(RowFilters, RefusalsWriteNothing) {
    // One row of the table: input and output shape, radius, expected code, and the call to make.
    // The common signature carries an extra plane that the unweighted filters ignore.
    struct Case {
        const char* name;
        int rows, cols, outRows, outCols, r, want;
        std::function<void(int, CI2Matrix*, CI2Matrix*, CI2Matrix*)> call;
    };
    const auto box = [](int r, CI2Matrix* i, CI2Matrix* o, CI2Matrix*) { ZeilenFilter000().ZeilenMittelung(r, i, o); };
    const auto boxCol = [](int r, CI2Matrix* i, CI2Matrix* o, CI2Matrix*) { ZeilenFilter000().SpaltenMittelung(r, i, o); };
    const auto sum = [](int r, CI2Matrix* i, CI2Matrix* o, CI2Matrix*) { ZeilenFilter001().ZeilenMittelung(r, i, o); };
    // The extra plane stands in for both divisor and weights. It has the input's shape, so the
    // only fault in a shape case is the output.
    const auto wm = [](int r, CI2Matrix* i, CI2Matrix* o, CI2Matrix* x) { ZeilenFilter005().ZeilenMittelung(r, i, o, x, x); };
    const auto dv = [](int r, CI2Matrix* i, CI2Matrix* o, CI2Matrix* x) { ZeilenFilter003().ZeilenMittelung(r, i, o, x); };
    const auto k5 = [](int r, CI2Matrix* i, CI2Matrix* o, CI2Matrix* x) { KastenFilter005().KastenMittelung(r, i, o, x, x); };
    const auto gz = [](int r, CI2Matrix* i, CI2Matrix* o, CI2Matrix*) { GaussZeilenFilter000().ZeilenMittelung(r, i, o); };
    const auto gs = [](int r, CI2Matrix* i, CI2Matrix* o, CI2Matrix*) { GaussZeilenFilter000().SpaltenMittelung(r, i, o); };
    // The box entries with 6 columns or 6 rows fail because the window of 5 exceeds 6 - 2 = 4. The
    // second one filters along 10 columns and is still refused, since the box form checks both
    // sides. The last entry has 20 columns, but the column form looks at the 4 rows, and 3 exceeds
    // 4 - 2.
    const std::vector<Case> cases = {
        {"box r2 on 6 columns", 10, 6, 10, 6, 2, 7, box},
        {"box r2 on 6 rows", 6, 10, 6, 10, 2, 7, box},
        {"box column r2 on 6 rows", 6, 10, 6, 10, 2, 7, boxCol},
        {"box r0", 10, 10, 10, 10, 0, 7, box},
        {"box shapes", 10, 10, 10, 9, 1, 8, box},
        {"sum shapes", 10, 10, 9, 10, 1, 8, sum},
        {"weighted shapes", 10, 10, 10, 11, 1, 8, wm},
        {"divisor shapes", 10, 10, 11, 10, 1, 8, dv},
        {"2-D weighted r3 on 8", 8, 8, 8, 8, 3, 7, k5},
        {"2-D weighted shapes", 8, 8, 8, 7, 1, 8, k5},
        {"binomial r0", 6, 6, 6, 6, 0, 7, gz},
        {"binomial r above columns - 2", 6, 6, 6, 6, 5, 7, gz},
        {"binomial shapes", 6, 6, 6, 5, 1, 8, gz},
        {"binomial column r above rows - 2", 4, 20, 4, 20, 3, 7, gs},
    };
    for (const Case& c : cases) {
        TestPlane in = randomPlane(c.rows, c.cols, 3), out(c.outRows, c.outCols, 77), extra(c.rows, c.cols, 1);
        // Stays 0 when nothing is thrown, so a call that wrongly goes through fails the comparison
        // instead of passing unnoticed.
        int got = 0;
        try {
            c.call(c.r, in.get(), out.get(), extra.get());
        } catch (int e) {
            got = e;
        }
        EXPECT_EQ(got, c.want) << c.name;
        for (uint16_t v : out.px)
            ASSERT_EQ(v, 77) << c.name;
    }
}

TEST(RowFilters, SmallerWeightPlanesAreRefused) {
    TestPlane in = randomPlane(10, 10, 9), out(10, 10, 77), small(5, 5, 1), ok(10, 10, 1);
    int got = 0;
    try {
        // Here the weights are too small, in the box call further down the divisor. Read as a 10 x
        // 10 plane, the 25 values would be overrun, so both have to be refused before the first
        // pixel is written.
        ZeilenFilter005().ZeilenMittelung(1, in.get(), out.get(), ok.get(), small.get());
    } catch (int e) {
        got = e;
    }
    EXPECT_EQ(got, 8);
    got = 0;
    try {
        KastenFilter005().KastenMittelung(1, in.get(), out.get(), small.get(), ok.get());
    } catch (int e) {
        got = e;
    }
    EXPECT_EQ(got, 8);
    for (uint16_t v : out.px)
        ASSERT_EQ(v, 77);
}

TEST(GaussZeilenFilter000, CheckCodes) {
    // Sets the protected fields by hand and calls the check alone, which gives finer codes than
    // the public call. The same three bad inputs end there as 8 for the shape and as 7 for both
    // radius faults.
    struct Probe : GaussZeilenFilter000 {
        int check(int r, CI2Matrix* i, CI2Matrix* o) {
            input_ = i;
            output_ = o;
            radius_ = r;
            return ParameterInitUndCheck();
        }
    };
    TestPlane a(6, 6), b(6, 5);
    Probe p;
    EXPECT_EQ(p.check(1, a.get(), b.get()), -1);
    EXPECT_EQ(p.check(0, a.get(), a.get()), -2);
    EXPECT_EQ(p.check(5, a.get(), a.get()), -3);
    // 4 = 6 - 2 is the largest radius accepted. The same plane may be input and output, as the
    // in-place form needs.
    EXPECT_EQ(p.check(4, a.get(), a.get()), 0);
}
