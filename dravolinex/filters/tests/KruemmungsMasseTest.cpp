/*
 * Compares curvature, gradient and difference measures on 16-bit planes with plain reference
 * formulas. The continuous forms treat the plane as one flat run of samples, so neighbours at a
 * row's end come from the adjoining row, and only the first and last rows stay unwritten. The
 * distance-2 and directional forms keep their whole border instead, and the absolute differences
 * set theirs to 0. Output planes start with a fill value, which shows what a function wrote and
 * what a refused call left alone.
 */
#include "dravolinex/filters/KruemmungsMasse.h"
#include "dravolinex/foundation/tests/FastFilterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using flt_test::firstMismatch;
using flt_test::randomPlane;
using flt_test::TestPlane;

namespace {

// Reference of the continuous walk: sample at flat index i + a C + b, clamped into the buffer.
long long at(const TestPlane& p, long long i, int a, int b) {
    // The column offset is not checked against the row, so the left neighbour of column 0 is the
    // last sample of the row above. Clamping matters at the two ends: in a 3 x 4 plane, i = 4 with
    // a = -1, b = -1 gives -1, which becomes 0.
    long long j = i + static_cast<long long>(a) * p.cols + b;
    j = std::clamp(j, 0LL, static_cast<long long>(p.px.size()) - 1);
    return p.px[static_cast<size_t>(j)];
}

using Formula = std::function<long long(const TestPlane&, long long)>;

TestPlane continuousRef(const TestPlane& in, uint16_t fill, const Formula& f) {
    TestPlane out(in.rows, in.cols, fill);
    // Starts at the second row and stops before the last, so both outer rows keep the fill while
    // the side columns are computed.
    for (long long i = in.cols; i < static_cast<long long>(in.rows - 1) * in.cols; ++i)
        out.px[static_cast<size_t>(i)] = static_cast<uint16_t>(f(in, i));
    return out;
}

long long absolute(long long v) {
    return v < 0 ? -v : v;
}
long long dA(const TestPlane& p, long long i) {
    // Second difference plus first difference along one diagonal: samples 10, 20, 40 give |10 + 40
    // - 40| + |10 - 40| = 40.
    return absolute(at(p, i, -1, -1) + at(p, i, 1, 1) - 2 * at(p, i, 0, 0)) +
           absolute(at(p, i, -1, -1) - at(p, i, 1, 1));
}
long long dB(const TestPlane& p, long long i) {
    return absolute(at(p, i, -1, 1) + at(p, i, 1, -1) - 2 * at(p, i, 0, 0)) +
           absolute(at(p, i, -1, 1) - at(p, i, 1, -1));
}
long long aA(const TestPlane& p, long long i) {
    return absolute(at(p, i, 0, -1) + at(p, i, 0, 1) - 2 * at(p, i, 0, 0)) + absolute(at(p, i, 0, -1) - at(p, i, 0, 1));
}
long long aB(const TestPlane& p, long long i) {
    return absolute(at(p, i, -1, 0) + at(p, i, 1, 0) - 2 * at(p, i, 0, 0)) + absolute(at(p, i, -1, 0) - at(p, i, 1, 0));
}
long long harm(long long a, long long b) {
    // Integer harmonic mean: 2 and 6 give 24 / 8 = 3. One zero gives 0, but two zeros give 1,
    // which also avoids dividing by 0.
    return a + b > 0 ? 2 * a * b / (a + b) : 1;
}

} // namespace

TEST(KruemmungsMasse, ContinuousFormsMatchDefinition) {
    struct Case {
        const char* name;
        // This type picks the two-plane overload; some of these names also have a form taking six
        // planes.
        int (*fn)(CI2Matrix*, CI2Matrix*);
        Formula f;
    };
    const std::vector<Case> cases = {
        {"SchnellerGradient", &SchnellerGradient,
         [](const TestPlane& p, long long i) {
             return absolute(at(p, i, 0, 1) - at(p, i, 0, -1)) + absolute(at(p, i, 1, 0) - at(p, i, -1, 0)) / 2;
         }},
        {"MinimaleNachbarDifferenz", &MinimaleNachbarDifferenz,
         [](const TestPlane& p, long long i) {
             const long long c = at(p, i, 0, 0);
             return std::min({absolute(at(p, i, 0, -1) - c), absolute(at(p, i, 0, 1) - c),
                              absolute(at(p, i, -1, 0) - c), absolute(at(p, i, 1, 0) - c)});
         }},
        {"DiagonalesKruemmungsMass1", &DiagonalesKruemmungsMass1,
         [](const TestPlane& p, long long i) { return dA(p, i) + dB(p, i); }},
        {"DiagonalesKruemmungsMass2", &DiagonalesKruemmungsMass2,
         [](const TestPlane& p, long long i) { return harm(dA(p, i), dB(p, i)); }},
        {"AchsparallelesKruemmungsMass1", &AchsparallelesKruemmungsMass1,
         [](const TestPlane& p, long long i) { return aA(p, i) + aB(p, i); }},
        {"AchsparallelesKruemmungsMass2", &AchsparallelesKruemmungsMass2,
         [](const TestPlane& p, long long i) { return harm(aA(p, i), aB(p, i)); }},
    };
    for (const Case& c : cases)
        for (auto [rows, cols] : {std::pair{3, 1}, std::pair{3, 4}, std::pair{5, 7}, std::pair{9, 6}}) {
            // With one column, the left neighbour and the one above are the same sample, which
            // makes 3 x 1 the tightest case for the flat walk.
            TestPlane in = randomPlane(rows, cols, static_cast<uint32_t>(rows * cols), 5000), out(rows, cols, 4242);
            EXPECT_EQ(c.fn(in.get(), out.get()), 0);
            EXPECT_EQ(firstMismatch(out, continuousRef(in, 4242, c.f)), "") << c.name << " " << rows << "x" << cols;
            TestPlane other(rows, cols + 1, 7);
            EXPECT_EQ(c.fn(in.get(), other.get()), -1) << c.name;
            for (uint16_t v : other.px)
                ASSERT_EQ(v, 7);
        }
}

TEST(KruemmungsMasse, BrightColumnAndHarmonicFlat) {
    TestPlane in(6, 8, 100), out(6, 8, 9);
    for (int r = 0; r < 6; ++r)
        in.at(r, 4) = 900;
    EXPECT_EQ(SchnellerGradient(in.get(), out.get()), 0);
    for (int r = 1; r < 5; ++r) {
        // Beside the bright column the horizontal difference is 900 - 100 = 800 and the vertical
        // one 0. On the column itself both side neighbours are 100, so the gradient vanishes.
        EXPECT_EQ(out.at(r, 3), 800);
        EXPECT_EQ(out.at(r, 5), 800);
        EXPECT_EQ(out.at(r, 4), 0);
    }
    TestPlane flat(5, 5, 300), h1(5, 5), h2(5, 5);
    DiagonalesKruemmungsMass2(flat.get(), h1.get());
    AchsparallelesKruemmungsMass2(flat.get(), h2.get());
    for (int r = 1; r < 4; ++r)
        for (int c = 0; c < 5; ++c) {
            EXPECT_EQ(h1.at(r, c), 1);
            EXPECT_EQ(h2.at(r, c), 1);
        }
    // a = 0, b > 0 gives 0: a vertical ramp has no horizontal curvature.
    TestPlane ramp(5, 5), hr(5, 5);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            ramp.at(r, c) = static_cast<uint16_t>(r * r * 10);
    AchsparallelesKruemmungsMass2(ramp.get(), hr.get());
    // Column 2 holds 10, 40, 90 around this row, so the vertical measure is 20 + 80 = 100. The
    // horizontal one is 0, and so is their harmonic mean.
    EXPECT_EQ(hr.at(2, 2), 0);
}

TEST(KruemmungsMasse, DistanceTwoAndDirectionalForms) {
    TestPlane in = randomPlane(9, 11, 3, 4000), g2(9, 11, 5), dir(9, 11, 5), axis(9, 11);
    EXPECT_EQ(SchnellerGradient2(in.get(), g2.get()), 0);
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 11; ++c) {
            const bool inside = r >= 2 && r <= 6 && c >= 2 && c <= 8;
            const int want = inside ? std::abs(in.at(r, c + 2) - in.at(r, c - 2)) +
                                          std::abs(in.at(r + 2, c) - in.at(r - 2, c)) / 2
                                    : 5;
            ASSERT_EQ(g2.at(r, c), want) << r << "," << c;
        }
    // A purely horizontal step needs no rows above or below, so the first and last rows are
    // written too; only the outer columns keep the fill.
    EXPECT_EQ(RichtungsKruemmungsMass1(1, 0, in.get(), dir.get()), 0);
    for (int r = 0; r < 9; ++r) {
        EXPECT_EQ(dir.at(r, 0), 5);
        EXPECT_EQ(dir.at(r, 10), 5);
        for (int c = 1; c < 10; ++c) {
            const long long i = static_cast<long long>(r) * 11 + c;
            ASSERT_EQ(dir.at(r, c), aA(in, i));
        }
    }
    TestPlane diag(9, 11, 5);
    EXPECT_EQ(RichtungsKruemmungsMass1(2, 1, in.get(), diag.get()), 0);
    // Step (2, 1) pairs the samples two columns and one row away on either side, here (0, 0) and
    // (2, 4).
    EXPECT_EQ(diag.at(1, 2), std::abs(in.at(0, 0) + in.at(2, 4) - 2 * in.at(1, 2)) + std::abs(in.at(0, 0) - in.at(2, 4)));
    EXPECT_EQ(diag.at(0, 2), 5);
    // Negative steps are refused, as are steps that leave no pixel with both neighbours: 6 needs
    // 13 columns of the 11, and 5 needs 11 rows of the 9.
    for (auto [dx, dy] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{6, 0}, std::pair{0, 5}})
        EXPECT_EQ(RichtungsKruemmungsMass1(dx, dy, in.get(), diag.get()), -1) << dx << "," << dy;
    // The largest step that fits: 2 * 5 + 1 = 11 columns and 2 * 4 + 1 = 9 rows leave just the
    // centre pixel.
    EXPECT_EQ(RichtungsKruemmungsMass1(5, 4, in.get(), diag.get()), 0);
}

TEST(KruemmungsMasse, AbsoluteDifferencesAndTheirBorders) {
    TestPlane in = randomPlane(6, 7, 4), h1(6, 7, 3), h2(6, 7, 3), v1(6, 7, 3), v2(6, 7, 3);
    AbsDifferenzWaagerecht(in.get(), h1.get());
    AbsDifferenzWaagerecht2(in.get(), h2.get());
    AbsDifferenzSenkrecht(in.get(), v1.get());
    AbsDifferenzSenkrecht2(in.get(), v2.get());
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 7; ++c) {
            // The planes started at 3, so a 0 here was written by the call: one line at each end
            // for distance 1, two for distance 2.
            ASSERT_EQ(h1.at(r, c), c >= 1 && c <= 5 ? std::abs(in.at(r, c + 1) - in.at(r, c - 1)) : 0);
            ASSERT_EQ(h2.at(r, c), c >= 2 && c <= 4 ? std::abs(in.at(r, c + 2) - in.at(r, c - 2)) : 0);
            ASSERT_EQ(v1.at(r, c), r >= 1 && r <= 4 ? std::abs(in.at(r + 1, c) - in.at(r - 1, c)) : 0);
            ASSERT_EQ(v2.at(r, c), r >= 2 && r <= 3 ? std::abs(in.at(r + 2, c) - in.at(r - 2, c)) : 0);
        }
    TestPlane narrow(6, 3), nout(6, 3, 8), low(3, 6), lout(3, 6, 8), one(1, 1), oout(1, 1, 8);
    // Distance 2 needs more than 3 samples along its direction, and distance 1 more than one. A
    // refused call must not even zero the border.
    EXPECT_EQ(AbsDifferenzWaagerecht2(narrow.get(), nout.get()), -1);
    EXPECT_EQ(AbsDifferenzSenkrecht2(low.get(), lout.get()), -1);
    EXPECT_EQ(AbsDifferenzWaagerecht(one.get(), oout.get()), -1);
    EXPECT_EQ(AbsDifferenzSenkrecht(one.get(), oout.get()), -1);
    EXPECT_EQ(nout.px, std::vector<uint16_t>(18, 8));
    EXPECT_EQ(lout.px, std::vector<uint16_t>(18, 8));
}

TEST(KruemmungsMasse, ThreePlaneFormsAreGradientsPerPair) {
    TestPlane a = randomPlane(5, 6, 1), b = randomPlane(5, 6, 2), c = randomPlane(5, 6, 3);
    TestPlane oa(5, 6), ob(5, 7, 6), oc(5, 6), wa(5, 6), wc(5, 6);
    SchnellerGradient(a.get(), wa.get());
    SchnellerGradient(c.get(), wc.get());
    // With three planes this name yields the gradient of each input, not the diagonal measure,
    // hence the references from SchnellerGradient. The middle output is one column too wide: that
    // pair is skipped, the others are still done, and the result stays 0.
    EXPECT_EQ(DiagonalesKruemmungsMass1(a.get(), b.get(), c.get(), oa.get(), ob.get(), oc.get()), 0);
    EXPECT_EQ(firstMismatch(oa, wa), "");
    EXPECT_EQ(firstMismatch(oc, wc), "");
    EXPECT_EQ(ob.px, std::vector<uint16_t>(35, 6));
    TestPlane pa(5, 6), pc(5, 6);
    EXPECT_EQ(SchnellerGradient(a.get(), b.get(), c.get(), pa.get(), ob.get(), pc.get()), 0);
    EXPECT_EQ(firstMismatch(pa, wa), "");
}
