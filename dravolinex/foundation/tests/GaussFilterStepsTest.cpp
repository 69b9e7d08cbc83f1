/*
 * Compares the Gauss filter with a slow two-pass reference and checks that its steps can be
 * replaced by a subclass. The reference builds the mirrored window of every pixel, first along
 * rows and then along columns of the row result. One group of tests runs the plain class and an
 * empty subclass on the same input and expects both to equal the reference, also in place. The
 * others override one row step or the column step and predict exactly which pixels change, or
 * check the refusal codes.
 */
#include "FastFilterTestSupport.h"
#include "dravolinex/foundation/GaussFilter000.h"

#include <tuple>

using namespace flt_test;

namespace {

// Binomial levels over the mirrored window, rows first, then columns.
TestPlane rowPass(const TestPlane& in, int r) {
    TestPlane out(in);
    for (int y = 0; y < in.rows; ++y)
        for (int x = 0; x < in.cols; ++x) {
            std::vector<long long> w;
            // The window holds 2r + 1 samples centred on x; indices outside the row are folded
            // back by mirror(), so no window is shortened at an edge.
            for (int q = x - r; q <= x + r; ++q)
                w.push_back(in.at(y, int(mirror(q, in.cols))));
            out.at(y, x) = uint16_t(binomialLevel(w));
        }
    return out;
}
TestPlane columnPass(const TestPlane& rowsDone, int r) {
    TestPlane out(rowsDone);
    for (int y = 0; y < rowsDone.rows; ++y)
        for (int x = 0; x < rowsDone.cols; ++x) {
            std::vector<long long> w;
            for (int q = y - r; q <= y + r; ++q)
                w.push_back(rowsDone.at(int(mirror(q, rowsDone.rows)), x));
            out.at(y, x) = uint16_t(binomialLevel(w));
        }
    return out;
}
TestPlane gaussReference(const TestPlane& in, int r) {
    // Rows must come first: each pass stores 16-bit integer levels, so the column pass works on
    // already reduced values and the opposite order need not give the same pixels.
    return columnPass(rowPass(in, r), r);
}

// A subclass that changes nothing: its call walks the per-sample steps.
class ThroughSteps : public GaussFilter000 {};

// One row step replaced: the forward samples of rows r + 1 .. last hand 1000 to their columns.
class FixedRowResult : public GaussFilter000 {
protected:
    int ZR_Mitte2() override {
        zeilenStufen();
        // Set between the two calls, so that the value handed on to the column step is 1000
        // instead of the computed row result.
        srWert_ = 1000;
        anSpalte(&FixedRowResult::SR_Mitte);
        return 1;
    }
};

// The column step replaced: every output it writes is 7.
class ConstantOutput : public GaussFilter000 {
protected:
    int SR_Mitte() override {
        SR_Anfang();
        output_->row(writeRow_)[srSpalte_] = 7;
        return 1;
    }
};

using Sizes = std::tuple<int, int, int>;
class GaussSteps : public ::testing::TestWithParam<Sizes> {};

TEST_P(GaussSteps, StepPathMatchesTheReferenceAndTheRowPath) {
    auto [rows, cols, r] = GetParam();
    const TestPlane in = randomPlane(rows, cols, 31u * rows + cols + r);
    const TestPlane want = gaussReference(in, r);
    // The fill value 9 makes a pixel the filter never wrote show up as a mismatch.
    TestPlane fast(rows, cols, 9), stepped(rows, cols, 9), same(in);
    GaussFilter000 g;
    ThroughSteps s;
    ASSERT_EQ(g.GaussMittelung(r, const_cast<TestPlane&>(in).get(), fast.get()), 1);
    ASSERT_EQ(s.GaussMittelung(r, const_cast<TestPlane&>(in).get(), stepped.get()), 1);
    EXPECT_EQ(firstMismatch(stepped, want), "");
    EXPECT_EQ(firstMismatch(stepped, fast), "");
    ASSERT_EQ(s.GaussMittelung(r, same.get(), same.get()), 1);
    EXPECT_EQ(firstMismatch(same, want), "") << "in place";
}

// Several windows are larger than the plane: radius 5 on 6 x 7 needs 11 samples each way. No
// radius exceeds rows - 1 or cols - 2.
INSTANTIATE_TEST_SUITE_P(Sizes, GaussSteps,
                         ::testing::Values(Sizes{2, 3, 1}, Sizes{5, 5, 1}, Sizes{9, 12, 2}, Sizes{30, 31, 3},
                                           Sizes{31, 30, 5}, Sizes{4, 20, 3}, Sizes{13, 200, 4}, Sizes{25, 25, 11},
                                           Sizes{101, 3, 1}, Sizes{6, 7, 5}));

TEST(GaussStepsOverride, AReplacedStepChangesTheResult) {
    const int rows = 12, cols = 15, r = 2;
    TestPlane in = randomPlane(rows, cols, 5);
    const TestPlane plain = gaussReference(in, r);

    // The row results of rows r + 1 .. last at columns 0 .. cols - 1 - r (forward samples) become 1000; the
    // mirrored end samples and the column pass are untouched.
    TestPlane rowsDone = rowPass(in, r);
    // With r = 2 on 12 x 15 these are rows 3 to 11 and columns 0 to 12; columns 13 and 14 keep
    // their real row results.
    for (int y = r + 1; y < rows; ++y)
        for (int x = 0; x <= cols - 1 - r; ++x)
            rowsDone.at(y, x) = 1000;
    TestPlane out(rows, cols);
    FixedRowResult fixed;
    ASSERT_EQ(fixed.GaussMittelung(r, in.get(), out.get()), 1);
    // Shows that the override took effect at all; the next check then pins the exact result.
    EXPECT_NE(firstMismatch(out, plain), "");
    EXPECT_EQ(firstMismatch(out, columnPass(rowsDone, r)), "");

    ConstantOutput constant;
    ASSERT_EQ(constant.GaussMittelung(r, in.get(), out.get()), 1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            ASSERT_EQ(out.at(y, x), y == 0 ? plain.at(y, x) : 7) << y << "," << x; // row 0 comes from SR_Anfang_
}

TEST(GaussStepsOverride, ChecksStillRefuse) {
    TestPlane in(5, 5), out(5, 4);
    ThroughSteps s;
    EXPECT_EQ(s.GaussMittelung(1, in.get(), out.get()), -1);
    EXPECT_EQ(s.GaussMittelung(0, in.get(), in.get()), -2);
    // Radius 4 is too large for 5 columns, while radius 5 on 7 columns is accepted above.
    EXPECT_EQ(s.GaussMittelung(4, in.get(), in.get()), -3);
}

} // namespace
