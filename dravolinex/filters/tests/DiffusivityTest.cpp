/*
 * Checks functions of a value x and a limit k in TImageAlgorithms001 against stored numbers, once
 * in double and once in an integer form where 256 stands for 1. The double test calls the whole
 * set of functions on each table row, while the integer test stores a function pointer per case,
 * so each case picks its own function. The two forms round and treat limits differently, so an
 * expected integer value cannot be had by just scaling the double one.
 */
#include "dravolinex/filters/TImageAlgorithms001.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using A = TImageAlgorithms001;

// Values worked out from the formulas (x, k, then C1 .. C7, C1FB, C2FB, Step).
struct Row {
    double x, k, c1, c2, c3, c4, c5, c6, c7, c1fb, c2fb, step;
};
// Row 0.5, 2 traced: x / k = 0.25, so C1 is exp(-0.25) = 0.7788, C2 is 1 / 1.25 = 0.8 and C3 is (1
// - 0.25)² = 0.5625.
const Row kRows[] = {
    {0, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1},
    {1, 1, 0.36787944117144233, 0.5, 0, 1, 0.76159415595576485, 0.70710678118654746, 0.5, -0.097208874698216929,
     0.16666666666666663, 0},
    {0.5, 2, 0.77880078307140488, 0.8, 0.5625, 0.70710678118654746, 1.5231883119115299, 1.4142135623730949,
     0.62853936105470887, 0.43426053635386197, 0.53333333333333321, 1},
    {3, 2, 0.22313016014842982, 0.4, 0, 0.57735026918962584, 0.80441401140434465, 0.7559289460184544,
     0.28572916317993213, -0.12355602341270193, 0.099999999999999978, 0},
    {2, 2, 0.36787944117144233, 0.5, 0, 0.70710678118654746, 0.9640275800758169, 0.89442719099991586,
     0.35355339059327373, -0.097208874698216929, 0.16666666666666663, 0},
    {100, 400, 0.77880078307140488, 0.8, 0.5625, 0.05, 2, 1.9999750004687402, 0.044444444444444446,
     0.43426053635386197, 0.53333333333333321, 1},
    {1e-21, 5, 1, 1, 1, 0.44721359549995793, 1, 5, 0.89442719097461776, 1, 1, 1},
    {9, 4, 0.10539922456186433, 0.30769230769230771, 0, 0.33333333333333331, 0.66665847443386372,
     0.65759594922142917, 0.16, -0.083181231485379717, 0.055944055944055937, 0},
};

TEST(Diffusivities, DoubleFormsFollowTheirFormulas) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(::testing::Message() << "x " << r.x << " k " << r.k);
        // Doubles near 5, the largest expected value, lie about 9e-16 apart, so this leaves room
        // for some rounding steps.
        const double tol = 1e-14;
        EXPECT_NEAR(A::C1(r.x, r.k), r.c1, tol);
        EXPECT_NEAR(A::C2(r.x, r.k), r.c2, tol);
        EXPECT_NEAR(A::C3(r.x, r.k), r.c3, tol);
        EXPECT_NEAR(A::C4(r.x, r.k), r.c4, tol);
        EXPECT_NEAR(A::C5(r.x, r.k), r.c5, tol);
        EXPECT_NEAR(A::C6(r.x, r.k), r.c6, tol);
        EXPECT_NEAR(A::C7(r.x, r.k), r.c7, tol);
        EXPECT_NEAR(A::C1FB(r.x, r.k), r.c1fb, tol);
        EXPECT_NEAR(A::C2FB(r.x, r.k), r.c2fb, tol);
        // An exact comparison works because the expected values are just 0 and 1. Equality counts
        // as outside here: x = 1, k = 1 wants 0, while the integer Step below wants 256 for 5, 5.
        EXPECT_EQ(A::Step(r.x, r.k), r.step);
    }
}

TEST(Diffusivities, IntegerFormsFollowTheirFormulas) {
    struct I {
        // The pointer type selects the int overload when a case names a function such as A::C1.
        int (*f)(int, int);
        int x, k, want;
        const char* what;
    };
    const I cases[] = {
        {A::C1, 0, 5, 256, "exp(0) x 256"},
        {A::C1, 5, 5, 94, "exp(-1) x 256 = 94.2"},
        {A::C1, 10, 5, 34, "exp(-2) x 256 = 34.6"},
        {A::C1FB, 0, 5, 256, "(2 - 1) x 256"},
        {A::C1FB, 5, 5, -24, "(2 exp(-2) - exp(-1)) x 256 = -24.9, toward zero"},
        {A::C2, 0, 1, 256, "256 / (0 + 1)"},
        {A::C2, 256, 1, 128, "256 / (1 + 1)"},
        {A::C2, 1000, 2, 128, "1000 >> 8 = 3, 3 / 2 = 1"},
        {A::C2, 2559, 3, 64, "2559 >> 8 = 9, 9 / 3 = 3"},
        {A::C2FB, 0, 4, 256, "512 - 256"},
        {A::C2FB, 1, 512, 0, "512 / 2 - 256 / 1"},
        {A::C2FB, 1, 256, 42, "512 / 3 - 256 / 2"},
        {A::C3, 0, 10, 256, "256² >> 8"},
        {A::C3, 5, 10, 64, "128² >> 8"},
        {A::C3, 3, 10, 126, "(256 - 76)² >> 8 = 32400 >> 8"},
        {A::C3, 10, 10, 0, "x >= k"},
        {A::Step, 5, 5, 256, "x <= k"},
        {A::Step, 6, 5, 0, "x > k"},
        // Zero divisors: an infinite quotient.
        {A::C2, 300, 0, 0, "(300 >> 8) / 0"},
        {A::C2, 0, 0, 256, "0 / 0 counts as 0"},
        {A::C2FB, 1, 1, 0, "k / 2 = 0: 512 / inf - 256 / 257"},
        {A::C3, -1, 0, INT_MAX, "(256 + inf)², saturated"},
        {A::C1, 1, 0, 0, "exp(-inf)"},
        {A::C1, 0, 0, 0, "exp(NaN) gives 0"},
    };
    for (const I& c : cases)
        EXPECT_EQ(c.f(c.x, c.k), c.want) << c.what;
}

} // namespace
