/*
 * Checks the chromaticity and L*a*b* types against Little CMS, with fixed samples that cover
 * bright colours and the dark range near the linear limit. The way to L*a*b* has a linear branch
 * for dark colours and clamps negative input to zero. The way back cubes throughout, whereas
 * Little CMS is linear for dark colours, so the comparison of the inverse leaves those out and a
 * separate test pins the difference down.
 */
#include "dravolinex/foundation/CIE_Types.h"

#include "dravolinex/foundation/FarbTripelVektor.h"
#include "dravolinex/foundation/tests/WhitePoints.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

cmsCIEXYZ Lcms(const CIE_XYZ& c) {
    return {c.X, c.Y, c.Z};
}

// XYZ samples relative to a white: a random spread over 0 .. 1.2 x white plus dark colours below the linear
// limit on one, two or three axes.
std::vector<CIE_XYZ> Samples(const CIE_XYZ& white) {
    // The fixed seed gives the same number sequence in every run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> spread(0.0, 1.2), dark(0.0, 0.012);
    std::vector<CIE_XYZ> out;
    for (int i = 0; i < 300; ++i) {
        // The three lowest bits of i pick the dark axes: i = 0 has none, i = 5 has X and Z, i = 7
        // all three. Dark values reach 0.012 of the white and so fall on both sides of the
        // 0.008856 limit.
        const bool dx = i % 2, dy = (i / 2) % 2, dz = (i / 4) % 2;
        out.emplace_back((dx ? dark(rng) : spread(rng)) * white.X, (dy ? dark(rng) : spread(rng)) * white.Y,
                         (dz ? dark(rng) : spread(rng)) * white.Z);
    }
    return out;
}

} // namespace

TEST(CIE_TypesTest, ChromaticitiesAsConstructed) {
    // The sum is 2, so x = 0.5 / 2 and y = 1 / 2. The arguments are X, Y, Z, not the stored
    // triple.
    const CIE_xYy a(0.5, 1, 0.5);
    EXPECT_DOUBLE_EQ(a.x, 0.25);
    EXPECT_DOUBLE_EQ(a.Y, 1);
    EXPECT_DOUBLE_EQ(a.y, 0.5);
    // A sum of zero must give zeros and not a division by zero.
    const CIE_xYy zero(0, 0, 0);
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.Y, 0);
    EXPECT_EQ(zero.y, 0);
    const CIE_xIy b(0.5, 1, 0.5);
    EXPECT_DOUBLE_EQ(b.x, 0.25);
    EXPECT_DOUBLE_EQ(b.I, 2);
    EXPECT_DOUBLE_EQ(b.y, 0.5);
    const CIE_xYy negativeSum(-1, 0.5, 0.25); // S < 0: no chromaticity, Y kept
    EXPECT_EQ(negativeSum.x, 0);
    EXPECT_EQ(negativeSum.y, 0);
    EXPECT_EQ(negativeSum.Y, 0.5);
}

TEST(CIE_TypesTest, ChromaticitiesAgreeWithLcms) {
    for (const CIE_XYZ& c : Samples(kD65)) {
        cmsCIExyY ref;
        const cmsCIEXYZ in = Lcms(c);
        cmsXYZ2xyY(&ref, &in);
        const CIE_xYy ours(c.X, c.Y, c.Z);
        EXPECT_NEAR(ours.x, ref.x, 1e-12);
        EXPECT_NEAR(ours.y, ref.y, 1e-12);
        EXPECT_EQ(ours.Y, ref.Y);

        // Back through the vector's xYy append, against lcms's inverse.
        CIE_XYZVektor back(0);
        // The order is x, Y, y, with the luminance in the middle, as in the name of the type.
        back.AddxYy(ours.x, ours.Y, ours.y);
        cmsCIEXYZ refBack;
        cmsxyY2XYZ(&refBack, &ref);
        EXPECT_NEAR(back.GetElement(0)->v[0], refBack.X, 1e-12);
        EXPECT_NEAR(back.GetElement(0)->v[2], refBack.Z, 1e-12);
    }
}

TEST(CIE_TypesTest, LabAgreesWithLcmsOnNonNegativeColours) {
    for (const CIE_XYZ& white : {kD50, kD65}) {
        const cmsCIEXYZ w = Lcms(white);
        for (const CIE_XYZ& c : Samples(white)) {
            CIE_Lab ours;
            EXPECT_EQ(ours.XYZInit(c.X, c.Y, c.Z, &white), 1);
            cmsCIELab ref;
            const cmsCIEXYZ in = Lcms(c);
            cmsXYZ2Lab(&w, &ref, &in);
            // The tolerance leaves room for the rounded constants 0.008856, 7.787 and 903.3, where
            // Little CMS works with exact fractions.
            EXPECT_NEAR(ours.L, ref.L, 1e-3) << c.X << " " << c.Y << " " << c.Z;
            EXPECT_NEAR(ours.a, ref.a, 1e-3);
            EXPECT_NEAR(ours.b, ref.b, 1e-3);
        }
    }
}

TEST(CIE_TypesTest, LabEndPointsAndNegativeInputs) {
    CIE_Lab lab;
    // The white against itself gives ratio 1 on each axis, so L* = 116 - 16 = 100 and both
    // differences vanish.
    lab.XYZInit(kD50.X, kD50.Y, kD50.Z, &kD50);
    EXPECT_DOUBLE_EQ(lab.L, 100);
    EXPECT_DOUBLE_EQ(lab.a, 0);
    EXPECT_DOUBLE_EQ(lab.b, 0);
    lab.XYZInit(0, 0, 0, &kD50);
    EXPECT_EQ(lab.L, 0);
    EXPECT_DOUBLE_EQ(lab.a, 0);
    EXPECT_DOUBLE_EQ(lab.b, 0);

    CIE_Lab negative, zeroed;
    negative.XYZInit(-0.3, -0.2, -5, &kD50);
    zeroed.XYZInit(0, 0, 0, &kD50);
    EXPECT_EQ(negative.L, zeroed.L);
    EXPECT_EQ(negative.a, zeroed.a);
    EXPECT_EQ(negative.b, zeroed.b);
    // Only Y is negative here: it is clamped alone, and X and Z keep their share in a* and b*.
    negative.XYZInit(0.4, -0.2, 0.3, &kD50);
    zeroed.XYZInit(0.4, 0, 0.3, &kD50);
    EXPECT_EQ(negative.a, zeroed.a);
    EXPECT_EQ(negative.b, zeroed.b);

    // The linear branch: L* = 903.3 * Y / Yn at and below 0.008856.
    lab.XYZInit(0, 0.008856, 0, &kD50);
    EXPECT_DOUBLE_EQ(lab.L, 903.3 * 0.008856);
    EXPECT_DOUBLE_EQ(lab.Wurzel3a(0.004), 7.787 * 0.004 + 16.0 / 116.0);
    EXPECT_NEAR(lab.Wurzel3(27.0), 3.0, 1e-14);
}

TEST(CIE_TypesTest, InverseAgreesWithLcmsAboveTheLinearSegment) {
    const cmsCIEXYZ w = Lcms(kD65);
    int compared = 0;
    for (const CIE_XYZ& c : Samples(kD65)) {
        CIE_Lab lab;
        lab.XYZInit(c.X, c.Y, c.Z, &kD65);
        // Rebuilds the three root values from L*, a* and b*. The limit 24 / 116 belongs to L* = 8,
        // as 116 * 24 / 116 - 16 = 8.
        const double fy = (lab.L + 16) / 116, fx = fy + lab.a / 500, fz = fy - lab.b / 200;
        if (fx <= 24.0 / 116 || fy <= 24.0 / 116 || fz <= 24.0 / 116)
            continue; // lcms is linear there
        double X, Y, Z;
        // Success is 0 here, while XYZInit returns 1.
        EXPECT_EQ(lab.ConvertToXYZ(X, Y, Z, &kD65), 0);
        const cmsCIELab in = {lab.L, lab.a, lab.b};
        cmsCIEXYZ ref;
        cmsLab2XYZ(&w, &ref, &in);
        EXPECT_NEAR(X, ref.X, 1e-3);
        EXPECT_NEAR(Y, ref.Y, 1e-3);
        EXPECT_NEAR(Z, ref.Z, 1e-3);
        ++compared;
    }
    // Keeps the test from passing with nearly all samples skipped; 38 of the 300 have no dark
    // axis.
    EXPECT_GT(compared, 30);
}

TEST(CIE_TypesTest, RoundTripHoldsAboveLStarEightOnly) {
    CIE_Lab lab;
    lab.XYZInit(0.5 * kD50.X, 0.5 * kD50.Y, 0.5 * kD50.Z, &kD50);
    double X, Y, Z;
    lab.ConvertToXYZ(X, Y, Z, &kD50);
    EXPECT_NEAR(X, 0.5 * kD50.X, 1e-12);
    EXPECT_NEAR(Y, 0.5 * kD50.Y, 1e-12);
    EXPECT_NEAR(Z, 0.5 * kD50.Z, 1e-12);

    // Below L* = 8 the way in is linear, the way back a cube: the colour does not come back.
    lab.XYZInit(0.005 * kD50.X, 0.005 * kD50.Y, 0.005 * kD50.Z, &kD50);
    EXPECT_LT(lab.L, 8);
    lab.ConvertToXYZ(X, Y, Z, &kD50);
    // Traced for 0.005: L* = 903.3 * 0.005 = 4.5165, fy = 20.5165 / 116 = 0.1769, and its cube is
    // about 0.00553. The colour comes back some 0.0005 too bright, which the last check expects.
    const double fy = (lab.L + 16) / 116;
    EXPECT_DOUBLE_EQ(Y, fy * fy * fy * kD50.Y);
    EXPECT_GT(std::fabs(Y - 0.005 * kD50.Y), 4e-4);
}

TEST(CIE_TypesTest, DistanceIsDeltaE76) {
    // The differences are 4.5, 13 and -27.25, so the distance is the root of 931.8, about 30.53.
    const CIE_Lab p(50, 10, -20), q(45.5, -3, 7.25);
    const cmsCIELab lp = {50, 10, -20}, lq = {45.5, -3, 7.25};
    EXPECT_NEAR(p.Abstand(&q), cmsDeltaE(&lp, &lq), 1e-12);
    EXPECT_EQ(CIELab_Abstand(&p, &q), p.Abstand(&q));
    EXPECT_EQ(CIELab_Abstand(&p, &p), 0);
}

TEST(CIE_TypesTest, XYZInitTakesTheRootsThroughTheVirtualTable) {
    // The counters are mutable because the overrides are const. Each override passes on to the
    // base, so the results stay the same, and a root taken inside the base's segment function is
    // counted too.
    struct Counting : CIE_Lab {
        mutable int roots = 0, segments = 0;
        double Wurzel3(double t) const override { return ++roots, CIE_Lab::Wurzel3(t); }
        double Wurzel3a(double t) const override { return ++segments, CIE_Lab::Wurzel3a(t); }
    } lab;
    lab.XYZInit(0.5, 0.5, 0.5, &kD50);
    // a* and b* are each a difference of two segment values, which makes four calls.
    EXPECT_EQ(lab.segments, 4);
    EXPECT_EQ(lab.roots, 5); // L* and each of the four segment calls above the limit
}
