// Colour values, colour functions, the matrix and the curves against values worked out by hand.

#include "capture/ImgLib/Types/ImgColor.h"
#include "capture/ImgLib/Types/ImgColorFunc.h"
#include "capture/ImgLib/Types/ImgColorMatrix.h"
#include "capture/ImgLib/Types/ImgCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// The functions write their result back into the argument, so the by-value v gives callers a
// scratch copy and lets them pass literals. The channel picks which colour component's parameters
// apply.
double mapped(const ImgColorFunc& f, double v, unsigned long channel = 0) {
    f(v, channel);
    return v;
}

TEST(ImgColorValues, ArithmeticMaxAndDivisionByZero) {
    ImgColor a(1, 2, 3);
    // r is a copy of what the compound division returns. 2 / 0 must come out as NaN, where plain
    // floating-point division would give infinity, so a zero divisor stays recognisable.
    const ImgColor r = a /= ImgColor(1, 0, 3);
    EXPECT_EQ(r.red, 1.0);
    EXPECT_TRUE(std::isnan(r.green));
    EXPECT_EQ(r.blue, 1.0);
    ImgColor b(1, 2, 3);
    b /= 0.0;
    EXPECT_TRUE(std::isnan(b.red) && std::isnan(b.green) && std::isnan(b.blue));
    // One value runs through the five operators below, so their order matters: (4, 6, 8) becomes
    // (2, 3, 4), (2, 6, 12), (3, 7, 13), (2.5, 6.5, 12.5) and finally (5, 13, 25).
    ImgColor c(4, 6, 8);
    EXPECT_EQ((c /= 2.0).green, 3.0);
    EXPECT_EQ((c *= ImgColor(1, 2, 3)).blue, 12.0);
    EXPECT_EQ((c += ImgColor(1)).red, 3.0);
    EXPECT_EQ((c -= ImgColor(0.5)).green, 6.5);
    EXPECT_EQ((c *= 2.0).blue, 25.0);
    EXPECT_EQ(ImgColor(3, 1, 2).Max(), 3.0);
    EXPECT_EQ(ImgColor(1, 3, 2).Max(), 3.0);
    EXPECT_EQ(ImgColor(1, 2, 3).Max(), 3.0);
    EXPECT_EQ(ImgColor::one[1], 1.0);
    EXPECT_EQ(ImgColor::zero[2], 0.0);
}

TEST(ImgColorValues, IndexErrorsAreLoggedThenThrown) {
    struct Case {
        std::string line;
        // A plain function pointer is enough because the lambdas capture nothing; each builds its
        // own object.
        void (*call)();
    } const cases[] = {
        {"ImgLib/Types/ImgColor(167) : Exception (std::out_of_range)\n",
         [] {
             ImgColor c(1);
             c[3] = 0;
         }},
        {"ImgLib/Types/ImgColor(175) : Exception (std::out_of_range)\n",
         [] {
             // The const object selects the const index operator, which logs a different position
             // from the writing one above.
             const ImgColor c(1);
             (void)c[-1];
         }},
        {"ImgLib/Types/ImgColorMatrix(154) : Exception (std::out_of_range)\n",
         [] {
             ImgColorMatrix m;
             (void)m[3];
         }},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        try {
            c.call();
            // ADD_FAILURE does not leave the test, so the capture opened above is still closed
            // below when nothing was thrown.
            ADD_FAILURE() << "no exception for " << c.line;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "std::out_of_range");
        }
        // Fetching the text also ends the capture, which must happen before the next round can
        // start one. The search accepts other output around the expected line.
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
    }
}

TEST(ImgColorFunctions, HandComputedValues) {
    const ImgContrastFunc contrast(2);
    struct Case {
        // A reference keeps the derived function's behaviour, so the functions must be declared
        // before the table and outlive it.
        const ImgColorFunc& f;
        // A tolerance of 0 demands the exact double.
        double in, out, tolerance;
    };
    // With scale 224 and divisor 14, half maps 0.5 to (sqrt(1 + 224 · 0.5) - 1) / 14, about 0.688.
    // With the two swapped, two maps 0.5 to ((1 + 14 · 0.5)² - 1) / 224 = 63 / 224 = 0.28125.
    const ImgExpFunc half(0.5), two(2.0), one(1.0);
    // For brightness 2 the expected values match a natural spline through (0, 0), (0.5, 1) and (1,
    // 1), which the curve test below works out: 0.59375 at 0.25. Brightness 1 is the straight
    // line.
    const ImgBrightnessCurveFunc bright1(ImgColor(1.0), false), bright2(ImgColor(2.0), false),
        bright3(ImgColor(3.0), false);
    const Case cases[] = {
        {contrast, 0.25, 0.125, 0},
        {contrast, 0.5, 0.5, 0},
        {contrast, 0.75, 0.875, 0},
        {contrast, -0.1, 0.0, 0},
        {contrast, 1.2, 1.0, 0},
        {half, 0.5, (std::sqrt(113.0) - 1) / 14, 1e-12},
        {half, 0.0, 0.0, 0},
        {half, -0.3, 0.0, 0},
        {half, 1.0, 1.0, 1e-12},
        {two, 0.5, 0.28125, 1e-12},
        {two, 1.0, 1.0, 1e-12},
        {one, 0.3, 0.3, 1e-15},
        {one, 0.9, 0.9, 1e-15},
        {bright1, 0.3, 0.3, 1e-15},
        {bright1, 0.7, 0.7, 1e-15},
        {bright2, 0.5, 1.0, 0},
        {bright2, 0.25, 0.59375, 1e-15},
        {bright3, 0.5, 1.0, 0},
        {bright2, -1.0, 0.0, 0},
        {bright2, 1.5, 1.0, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(mapped(c.f, c.in), c.out, c.tolerance) << c.f.GetClassName() << " at " << c.in;
    // ImgExpFunc(0.5): scale 224, divisor 14, exponent 0.5, so the slope at 0 is 0.5 · 224 / 14 = 8.
    EXPECT_NEAR(half.GetScale().red, 224.0, 1e-9);
    EXPECT_NEAR(half.GetDivisor().blue, 14.0, 1e-9);
    EXPECT_EQ(half.GetExponent().green, 0.5);
    // The input is tiny because the curve bends: the quotient lies below the true slope by about
    // 4.5e-7 here, well within the tolerance.
    EXPECT_NEAR(mapped(half, 1e-9) / 1e-9, 8.0, 1e-5);
    EXPECT_NEAR(two.GetScale().red, 14.0, 1e-9);
    EXPECT_NEAR(two.GetDivisor().red, 224.0, 1e-9);
    EXPECT_EQ(two.GetExponent().red, 2.0);
    EXPECT_EQ(one.GetScale().red, 1.0);
    // The curves for g and 1 / g are inverses; each function's Inv undoes it.
    for (double v : {0.1, 0.5, 0.8}) {
        EXPECT_NEAR(mapped(two, mapped(half, v)), v, 1e-12);
        double w = mapped(half, v);
        half.Inv(w, 0);
        EXPECT_NEAR(w, v, 1e-12);
        double k = mapped(contrast, v);
        // Mapped on channel 0 but undone on channel 1: a contrast built from one number treats
        // both alike.
        contrast.Inv(k, 1);
        EXPECT_NEAR(k, v, 1e-12);
    }
    EXPECT_EQ(contrast.GetClassName(), "ImgContrastFunc");
    EXPECT_EQ(bright2.GetClassName(), "ImgBrightnessCurveFunc");
}

TEST(ImgColorFunctions, AffineBalanceGainAndClones) {
    ImgAffineFunc f(2.0, 0.5);
    ImgColor c(1, 2, 3);
    f(c);
    EXPECT_EQ(c.green, 4.5);
    f.Inv(c);
    EXPECT_EQ(c.blue, 3.0);
    // The expected gain is (0.9 - 0.1) / (1 - 0) = 0.8 with offset 0.1, so 1 maps to 0.9 and 0 to
    // 0.1.
    f.SetBalance(ImgColor(1.0), ImgColor(0.9), ImgColor(0.0), ImgColor(0.1));
    EXPECT_NEAR(f.GetGain().red, 0.8, 1e-15);
    EXPECT_NEAR(f.GetOffset().blue, 0.1, 1e-15);
    EXPECT_NEAR(mapped(f, 1.0), 0.9, 1e-15);
    EXPECT_NEAR(mapped(f, 0.0), 0.1, 1e-15);
    // The offset of 0.1 survives a new gain, hence 2 · 1 + 0.1 = 2.1 on channel 2 below.
    f.SetGain(ImgColor(1, 0, 2));
    ImgColor z(1.0);
    f.Inv(z);
    EXPECT_TRUE(std::isnan(z.green)); // the colour inverse divides by a zero gain component
    EXPECT_NEAR(mapped(f, 1.0, 2), 2.1, 1e-15);
    // A clone carries the parameters (and the link flag); a brightness clone is an identity.
    ImgColorFunc* clone = f.Clone();
    EXPECT_NEAR(mapped(*clone, 1.0, 2), 2.1, 1e-15);
    EXPECT_NE(clone->GetFlags() & TKObject::kDestroyWhenReleased, 0u);
    // The caller owns a clone and deletes it here directly.
    delete clone;
    const ImgExpFunc e(0.5);
    ImgColorFunc* ec = e.Clone();
    EXPECT_NEAR(mapped(*ec, 0.5), (std::sqrt(113.0) - 1) / 14, 1e-12);
    delete ec;
    const ImgBrightnessCurveFunc b(ImgColor(2.0), false);
    ImgColorFunc* bc = b.Clone();
    // The original would turn 0.25 into 0.59375; its clone must return the input exactly.
    for (double v : {0.1, 0.25, 0.5, 0.9})
        EXPECT_EQ(mapped(*bc, v), v);
    delete bc;
    EXPECT_EQ(mapped(ImgColorFunc::unity, 0.3), 0.3);
    double u = 0.7;
    ImgInvColorFunc::unity.Inv(u, 0);
    EXPECT_EQ(u, 0.7);
    // Lock is recursive and counted; SetGain may be called by the holder.
    f.Lock();
    f.Lock();
    f.SetGain(ImgColor(1.0));
    // Still 2 after SetGain: a lock taken inside it must be given back without releasing the
    // holder's.
    EXPECT_EQ(f.GetLockCount(), 2);
    f.Unlock();
    f.Unlock();
    EXPECT_EQ(f.GetLockCount(), 0);
}

TEST(ImgColorMatrices, IdentityAndProduct) {
    // id is left as constructed, which is the identity; multiplying on both sides shows that
    // neither order disturbs a.
    ImgColorMatrix a, id;
    double v = 1;
    for (short i = 0; i < 3; ++i)
        for (short j = 0; j < 3; ++j)
            a[i][j] = v++;
    const ImgColorMatrix p = id * a, q = a * id, sq = a * a;
    for (short i = 0; i < 3; ++i)
        for (short j = 0; j < 3; ++j) {
            EXPECT_EQ(p[i][j], a[i][j]);
            EXPECT_EQ(q[i][j], a[i][j]);
        }
    // Row 0 of a · a: (1·1 + 2·4 + 3·7, 1·2 + 2·5 + 3·8, 1·3 + 2·6 + 3·9).
    EXPECT_EQ(sq[0][0], 30.0);
    EXPECT_EQ(sq[0][1], 36.0);
    EXPECT_EQ(sq[0][2], 42.0);
    // Row 2 (7, 8, 9) times column 0 (1, 4, 7).
    EXPECT_EQ(sq[2][0], 7 + 32 + 63.0);
}

TEST(ImgCurves, LinearAndSplineValues) {
    struct Case {
        double x, y;
    };
    ImgCurve fresh(2, ImgCurve::kLinear, false), freshSpline(2, ImgCurve::kSpline, false);
    for (double x : {0.0, 0.3, 0.77, 1.0}) {
        EXPECT_EQ(fresh(x), x);
        // The spline's arithmetic may round, so this allows a few units in the last place where
        // the linear curve must be exact.
        EXPECT_DOUBLE_EQ(freshSpline(x), x);
    }
    // Moving the end points inward makes a levels ramp: 0.5 gives (0.5 - 0.2) / 0.6 = 0.5, while
    // 0.1 and 0.9 fall outside the ramp and end clipped at 0 and 1.
    ImgCurve levels(2, ImgCurve::kLinear, false);
    ASSERT_TRUE(levels.SetPt(0, 0.2, 0.0));
    ASSERT_TRUE(levels.SetPt(1, 0.8, 1.0));
    for (const Case& c : {Case{0.1, 0}, Case{0.5, 0.5}, Case{0.9, 1}, Case{0, 0}, Case{1, 1}})
        EXPECT_NEAR(levels(c.x), c.y, 1e-15) << c.x;
    // Both points at x = 1 leave a bracket of no width, which must give 0 rather than a division
    // by zero.
    ImgCurve top(2, ImgCurve::kLinear, false);
    top.SetPt(0, 1.0, 0.0);
    top.SetPt(1, 1.0, 1.0);
    for (double x : {0.0, 0.1, 0.5, 0.999})
        EXPECT_EQ(top(x), 0.0) << x;
    ImgCurve s(3, ImgCurve::kSpline, false);
    // Inserting at 1 pushes the end point to index 2. The second derivatives are read straight
    // afterwards, with no call to Derivate2.
    ASSERT_TRUE(s.AddPt(1, 0.5, 1.0));
    EXPECT_EQ(s.GetSecond(0), 0.0);
    // With both steps 0.5, the middle equation is 2 (0.5 + 0.5) M = 6 (0 - 2), so M = -6. At 0.25
    // that adds 0.09375 to the chord's 0.5.
    EXPECT_EQ(s.GetSecond(1), -6.0);
    EXPECT_EQ(s.GetSecond(2), 0.0);
    EXPECT_DOUBLE_EQ(s(0.25), 0.59375);
    EXPECT_EQ(s(0.5), 1.0);
    EXPECT_EQ(s(0.75), 1.0); // 1.09375 clipped
    // (0.5, m) gives second (0, 6 - 12 m, 0); m = 0.5 is the straight line.
    ASSERT_TRUE(s.SetPt(1, 0.5, 0.5));
    EXPECT_EQ(s.GetSecond(1), 0.0);
    EXPECT_DOUBLE_EQ(s(0.3), 0.3);
    // Linear between two heights: (0, 0.2) to (1, 0.8).
    ImgCurve raised(2, ImgCurve::kLinear, false);
    raised.SetPt(0, 0.0, 0.2);
    raised.SetPt(1, 1.0, 0.8);
    EXPECT_NEAR(raised(0.5), 0.5, 1e-15);
    EXPECT_NEAR(raised(0.25), 0.35, 1e-15);
}

TEST(ImgCurves, SplineOfFourUnevenPoints) {
    // (0, 0), (0.25, 0.5), (0.5, 0.6), (1, 1); steps 0.25, 0.25, 0.5. The natural spline's equations
    //   1.0 M1 + 0.25 M2 = 6 (0.4 - 2) = -9.6,   0.25 M1 + 1.5 M2 = 6 (0.8 - 0.4) = 2.4
    // give M1 = -240/23, M2 = 76.8/23.
    ImgCurve c(4, ImgCurve::kSpline, false);
    ASSERT_TRUE(c.AddPt(1, 0.25, 0.5));
    // Index 2 is valid because the first insertion raised the count to 3; the points go in by
    // ascending x.
    ASSERT_TRUE(c.AddPt(2, 0.5, 0.6));
    EXPECT_EQ(c.GetSecond(0), 0.0);
    EXPECT_NEAR(c.GetSecond(1), -240.0 / 23, 1e-12);
    EXPECT_NEAR(c.GetSecond(2), 76.8 / 23, 1e-12);
    EXPECT_EQ(c.GetSecond(3), 0.0);
    // In each interval, a = (x_hi - x) / h, b = 1 - a:
    //   0.125: 0.25 + (-0.375 M1) h² / 6 = 0.25 + 90 / 2208
    //   0.75:  0.8 + (-0.375 M2) h² / 6 = 0.8 - 1.2 / 23
    //   0.3:   0.52 + ((0.512 - 0.8) M1 + (0.008 - 0.2) M2) h² / 6 = 0.52 + 54.3744 / 2208
    EXPECT_NEAR(c(0.125), 0.25 + 90.0 / 2208, 1e-12);
    // The three queries visit the first, last and middle intervals, so the cached bracket has to
    // move both up and down.
    EXPECT_NEAR(c(0.75), 0.8 - 1.2 / 23, 1e-12);
    EXPECT_NEAR(c(0.3), 0.52 + 54.3744 / 2208, 1e-12);
}

TEST(ImgCurves, RefusedEdits) {
    ImgCurve c(3, ImgCurve::kLinear, false);
    ASSERT_TRUE(c.SetPt(1, 1.5, -0.2));
    EXPECT_EQ(c.GetX(1), 1.0);
    EXPECT_EQ(c.GetY(1), 0.0);
    // There is still room for a third point here, so the index alone causes the refusal.
    EXPECT_FALSE(c.AddPt(2, 0.9, 0.9)) << "index = count";
    EXPECT_FALSE(c.AddPt(-1, 0.1, 0.1));
    EXPECT_FALSE(c.SetPt(2, 0.1, 0.1));
    ASSERT_TRUE(c.AddPt(1, 0.5, 2.0)); // stored as given
    EXPECT_EQ(c.GetY(1), 2.0);
    EXPECT_EQ(c.GetCount(), 3);
    // Index 1 is valid this time; the capacity of 3 is what refuses it.
    EXPECT_FALSE(c.AddPt(1, 0.6, 0.6)) << "full";
    EXPECT_EQ(c.GetCount(), 3);
    // The insertion moved the point set to (1, 0) from index 1 to 2, and the refused call left it
    // there.
    EXPECT_EQ(c.GetX(2), 1.0);
}

} // namespace
