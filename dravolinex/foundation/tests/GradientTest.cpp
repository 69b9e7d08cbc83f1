/*
 * Checks three gradient functions that compare each pixel with its neighbours at distance d to the
 * left, right, above and below. A slow reference computes the mean absolute difference and, for
 * the two relative forms, scales it by the pixel value. Random planes cover every distance below
 * the smaller side, both with a separate target and in place. Small planes with hand-computed
 * results and the refusal codes complete the tests.
 */
#include "dravolinex/foundation/Gradient.h"

#include "FastFilterTestSupport.h"

using namespace flt_test;

namespace {

using Fn = int (*)(int, CI2Matrix*, CI2Matrix*);

// Mode 0 is the plain mean g. Mode 1 reduces 100 * g to 16 bits before dividing by v + 1; mode 2
// keeps g unscaled once v exceeds 99. For g = v = 1000, mode 1 gives 100000 % 65536 = 34464,
// divided by 1001 = 34, and mode 2 gives 1000.
TestPlane gradientReference(const TestPlane& in, int d, int mode) {
    TestPlane out(in.rows, in.cols);
    for (int y = 0; y < in.rows; ++y)
        for (int x = 0; x < in.cols; ++x) {
            int v = in.at(y, x), s = 0, n = 0;
            auto use = [&](int yy, int xx) {
                // A neighbour outside the plane is left out of both sum and count, so border
                // pixels average over fewer values.
                if (yy >= 0 && yy < in.rows && xx >= 0 && xx < in.cols)
                    s += std::abs(in.at(yy, xx) - v), ++n;
            };
            use(y, x - d), use(y, x + d), use(y - d, x), use(y + d, x);
            // A pixel can have no neighbour at all: at d = 9 on 10 x 10, pixel (5, 5) has none and
            // yields 0.
            int g = n ? s / n : 0;
            int o = mode == 0 ? g : mode == 1 ? (100 * g) % 65536 / (v + 1) : (v > 99 ? g : 100 * g / (v + 1));
            out.at(y, x) = uint16_t(o);
        }
    return out;
}

TEST(Gradient, MatchesTheReferenceForEveryDistance) {
    // The order must follow the mode numbers of gradientReference, because mode indexes this
    // array.
    const Fn fns[] = {ParallelerGradientenBetrag, ParallelerGradientenBetragRelativ,
                      ParallelerGradientenBetragRelativ1};
    for (auto [rows, cols] : {std::pair{10, 10}, std::pair{17, 33}, std::pair{40, 7}}) {
        // A maximum of 300 puts many pixels on both sides of the 99 limit; 65535 makes 100 * g
        // pass 16 bits.
        for (int maxValue : {300, 65535}) {
            TestPlane in = randomPlane(rows, cols, rows * 31 + maxValue, maxValue);
            for (int d = 1; d < std::min(rows, cols); ++d)
                for (int mode = 0; mode < 3; ++mode) {
                    TestPlane out(rows, cols, 1), same(in);
                    ASSERT_EQ(fns[mode](d, in.get(), out.get()), 0);
                    TestPlane want = gradientReference(in, d, mode);
                    ASSERT_EQ(firstMismatch(out, want), "") << "d=" << d << " mode=" << mode;
                    // In place, the result must still come from the original neighbours, not from
                    // pixels already overwritten.
                    ASSERT_EQ(fns[mode](d, same.get(), same.get()), 0);
                    ASSERT_EQ(firstMismatch(same, want), "") << "in place, d=" << d;
                }
        }
    }
}

TEST(Gradient, WorkedExamples) {
    TestPlane p(9, 9), out(9, 9);
    p.at(4, 4) = 90;
    ASSERT_EQ(ParallelerGradientenBetrag(1, p.get(), out.get()), 0);
    EXPECT_EQ(out.at(4, 4), 90);
    // One of four neighbours differs by 90, and 90 / 4 truncates to 22.
    EXPECT_EQ(out.at(3, 4), 22);
    ASSERT_EQ(ParallelerGradientenBetragRelativ(1, p.get(), out.get()), 0);
    EXPECT_EQ(out.at(4, 4), 98);
    // The pixel itself is 0, so 100 * 22 is divided by 1.
    EXPECT_EQ(out.at(4, 5), 2200);
    ASSERT_EQ(ParallelerGradientenBetragRelativ1(1, p.get(), out.get()), 0);
    EXPECT_EQ(out.at(4, 4), 98);
    EXPECT_EQ(out.at(5, 4), 2200);
    p.at(4, 4) = 1000;
    ASSERT_EQ(ParallelerGradientenBetragRelativ(1, p.get(), out.get()), 0);
    EXPECT_EQ(out.at(4, 4), 34);
    ASSERT_EQ(ParallelerGradientenBetragRelativ1(1, p.get(), out.get()), 0);
    EXPECT_EQ(out.at(4, 4), 1000);

    TestPlane corner(9, 9);
    corner.at(0, 0) = 10;
    ASSERT_EQ(ParallelerGradientenBetrag(1, corner.get(), out.get()), 0);
    // A corner has only two neighbours: (10 + 10) / 2.
    EXPECT_EQ(out.at(0, 0), 10);

    TestPlane flat(12, 12, 777), flatOut(12, 12, 5);
    for (Fn f : {ParallelerGradientenBetrag, ParallelerGradientenBetragRelativ, ParallelerGradientenBetragRelativ1}) {
        ASSERT_EQ(f(3, flat.get(), flatOut.get()), 0);
        EXPECT_EQ(firstMismatch(flatOut, TestPlane(12, 12)), "");
    }
}

TEST(Gradient, ArgumentChecks) {
    TestPlane a(10, 10), b(10, 10, 4), other(10, 11), wide(5, 10), wideOut(5, 10);
    for (Fn f : {ParallelerGradientenBetrag, ParallelerGradientenBetragRelativ, ParallelerGradientenBetragRelativ1}) {
        EXPECT_EQ(f(0, a.get(), b.get()), -2);
        EXPECT_EQ(f(1, a.get(), other.get()), -1);
        // Distance 10 reaches the full size of a 10 x 10 plane; 5 on the 5 x 10 plane is too large
        // for the rows only, which has its own code.
        EXPECT_EQ(f(10, a.get(), b.get()), -3);
        EXPECT_EQ(f(5, wide.get(), wideOut.get()), -4);
    }
    EXPECT_EQ(firstMismatch(b, TestPlane(10, 10, 4)), "");
    // 9 is the largest distance that 10 x 10 accepts.
    EXPECT_EQ(ParallelerGradientenBetrag(9, a.get(), b.get()), 0);
}

} // namespace
