/*
 * Checks the per-patch weights used on lists of XYZ samples: how they are created, multiplied and
 * blanked out. Lab weights are compared with colour distances of small steps around each sample,
 * then with the derivative of the Lab formulas. The multiplying functions change an existing
 * weight list in place and must leave it alone when the second list has another length. Return
 * codes differ by family: creating and blanking report success as 1, multiplying reports success
 * as 0 and a length mismatch as 1.
 */
#include "dravolinex/colour/SampleWeights.h"
#include "dravolinex/foundation/tests/WhitePoints.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// d/dt of t^(1/3) above the linear segment.
double CubeRootSlope(double t) {
    return std::pow(t, -2.0 / 3.0) / 3.0;
}

// The constructor argument only reserves room and the call appends, so the list ends up with n
// weights, not 2 n.
XYZGewichtVektor Ones(int n) {
    XYZGewichtVektor w(n);
    CreateGewichtungsvektor000(n, &w);
    return w;
}

bool AllOnes(const XYZGewicht* g) {
    return g->GewichtX == 1 && g->GewichtY == 1 && g->GewichtZ == 1;
}

bool AllZeroWeights(const XYZGewicht* g) {
    return g->GewichtX == 0 && g->GewichtY == 0 && g->GewichtZ == 0;
}

} // namespace

TEST(XYZGewichtVektorTest, GrowthAndLookups) {
    XYZGewichtVektor w(1);
    EXPECT_EQ(w.AddGewicht(1, 2, 3), 1);
    EXPECT_EQ(w.AddGewicht(4, 5, 6), 2);
    // The second append exceeds the capacity of 1, which then grows by 250.
    EXPECT_EQ(w.Kapazitaet, 251);
    EXPECT_EQ(w.GetElement(1)->GewichtY, 5);
    // Index 2 equals the count and is already out of range; such lookups fall back to the first
    // element.
    EXPECT_EQ(w.GetElement(2), w.GetElement(0));
    EXPECT_EQ(w.GetElement(-1), w.GetElement(0));
    EXPECT_EQ(w.Create(5), 5);
    EXPECT_EQ(w.AnzElemente, 2);
    EXPECT_EQ(w.Create(-1), 0);
    EXPECT_EQ(w.Kapazitaet, 0);
    XYZGewicht a, b(1, 2, 3);
    EXPECT_TRUE(a < b && b < a && a == b);
    EXPECT_EQ(a.GewichtX + a.GewichtY + a.GewichtZ, 0.0);
}

TEST(SampleWeightsTest, UniformWeightsAppend) {
    XYZGewichtVektor w(0);
    EXPECT_EQ(CreateGewichtungsvektor000(0, &w), 1);
    // A count of 0 or below appends nothing and still reports success.
    EXPECT_EQ(CreateGewichtungsvektor000(-5, &w), 1);
    EXPECT_EQ(w.AnzElemente, 0);
    // Serves as a marker: it must remain at index 0 with the ones placed behind it, which proves
    // that the call appends and does not start over.
    w.AddGewicht(7, 7, 7);
    EXPECT_EQ(CreateGewichtungsvektor000(3, &w), 1);
    ASSERT_EQ(w.AnzElemente, 4);
    EXPECT_EQ(w.GetElement(0)->GewichtX, 7);
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(AllOnes(w.GetElement(i)));
}

TEST(SampleWeightsTest, LabWeightsAreTheLabDistancesOfUnitSteps) {
    CIE_XYZVektor xyz(0);
    xyz.AddXYZ(40.0, 30.0, 20.0);
    xyz.AddXYZ(90.0, 95.0, 70.0);
    xyz.AddXYZ(0.5, 30.0, 20.0); // X - 1 clips at 0: a one-sided step
    XYZGewichtVektor w(0);
    CIE_XYZ white = kD50Percent;
    ASSERT_EQ(CreateGewichtungsvektorLab(&xyz, &white, &w), 1);
    ASSERT_EQ(w.AnzElemente, 3);
    for (int i = 0; i < 3; ++i) {
        const FarbTripel* p = xyz.GetElement(i);
        const double X = p->v[0], Y = p->v[1], Z = p->v[2];
        // Measures across the whole interval from one unit below to one unit above the sample, so
        // the inputs differ by 2 unless the lower end is clipped.
        auto distance = [&](double dx, double dy, double dz) {
            CIE_Lab lo, hi;
            lo.XYZInit(X - dx, Y - dy, Z - dz, &kD50Percent);
            hi.XYZInit(X + dx, Y + dy, Z + dz, &kD50Percent);
            return lo.Abstand(&hi);
        };
        // Exact equality is possible because the expectation goes through the same CIE_Lab calls
        // with the same arguments.
        EXPECT_EQ(w.GetElement(i)->GewichtX, distance(1, 0, 0));
        EXPECT_EQ(w.GetElement(i)->GewichtY, distance(0, 1, 0));
        EXPECT_EQ(w.GetElement(i)->GewichtZ, distance(0, 0, 1));
    }
    // Against the closed-form derivative: a step of 2 in X moves only a*, by 500 f'(x) 2 / Xw; a step in Y
    // moves L*, a* and b*; a step in Z only b*.
    for (int i = 0; i < 2; ++i) {
        // Only the first two patches are compared with the derivative. The third has its lower
        // step clipped, so the slope times 2 would not describe it.
        const FarbTripel* p = xyz.GetElement(i);
        const double fx = CubeRootSlope(p->v[0] / kD50Percent.X) * 2 / kD50Percent.X;
        const double fy = CubeRootSlope(p->v[1] / kD50Percent.Y) * 2 / kD50Percent.Y;
        const double fz = CubeRootSlope(p->v[2] / kD50Percent.Z) * 2 / kD50Percent.Z;
        EXPECT_NEAR(w.GetElement(i)->GewichtX, 500 * fx, 1e-3 * 500 * fx);
        // Y enters L*, a* and b* with the factors 116, 500 and 200, so the distance is sqrt(13456
        // + 250000 + 40000), about 551, times fy.
        EXPECT_NEAR(w.GetElement(i)->GewichtY, std::sqrt(116.0 * 116 + 500.0 * 500 + 200.0 * 200) * fy,
                    1e-3 * 540 * fy);
        EXPECT_NEAR(w.GetElement(i)->GewichtZ, 200 * fz, 1e-3 * 200 * fz);
    }
    // Near 0 the lower step clips at X = 0, on the linear segment's start 16 / 116.
    EXPECT_NEAR(w.GetElement(2)->GewichtX, 500 * (std::cbrt(1.5 / kD50Percent.X) - 16.0 / 116.0), 1e-9);
}

TEST(SampleWeightsTest, ChromaticityLabWeights) {
    CIE_xYyVektor xyy(0);
    xyy.AddXYZ(40.0, 30.0, 20.0);
    xyy.AddFarbTripel(0.3, 25.0, 0.0); // y = 0 with Y > 0: L* depends on Y alone, so the weights stay finite
    XYZGewichtVektor w(0);
    CIE_XYZ white = kD50Percent;
    ASSERT_EQ(CreateGewichtungsvektorLab(&xyy, &white, &w), 1);
    ASSERT_EQ(w.AnzElemente, 2);
    const double sum = kD50Percent.X + kD50Percent.Y + kD50Percent.Z;
    // The white is divided by its sum because the samples are chromaticities here, and a ratio to
    // the white only makes sense on the same scale.
    const CIE_XYZ cw(kD50Percent.X / sum, kD50Percent.Y / sum, kD50Percent.Z / sum);
    for (int i = 0; i < 2; ++i) {
        const FarbTripel* p = xyy.GetElement(i);
        // The triple is stored as x, Y, y, with the luminance in the middle. Mixing up the last
        // two would apply the step of 1 to a chromaticity.
        const double x = p->v[0], Y = p->v[1], y = p->v[2], z = 1 - x - y;
        CIE_Lab a, b;
        // x moves by 0.05 each way while y and z stay fixed, so the stepped triples no longer add
        // up to 1. Recomputing z would change the expected weight.
        a.XYZInit(x - 0.05, y, z, &cw);
        b.XYZInit(x + 0.05, y, z, &cw);
        EXPECT_EQ(w.GetElement(i)->GewichtX, a.Abstand(&b));
        a.XYZInit(0, Y - 1, 0, &kD50Percent);
        b.XYZInit(0, Y + 1, 0, &kD50Percent);
        // Only Y carries a value, so L is compared alone; the full distance would also include
        // changes in a* and b*.
        EXPECT_EQ(w.GetElement(i)->GewichtY, std::fabs(a.L - b.L));
        a.XYZInit(x, y - 0.05, z, &cw);
        b.XYZInit(x, y + 0.05, z, &cw);
        EXPECT_EQ(w.GetElement(i)->GewichtZ, a.Abstand(&b));
        EXPECT_TRUE(std::isfinite(w.GetElement(i)->GewichtY));
    }
}

TEST(SampleWeightsTest, ErrorRescalingWeightsOnlyPatchesAboveTwiceTheRms) {
    // 24 errors of length 1 and one of length 10: s = sqrt((23 + 100) / 23) = 2.31, so only the outlier passes
    // 2 s; with the rule of (d / s)^2 above s k and k = 2 the same patch passes.
    CIE_LabVektor e(0);
    for (int i = 0; i < 24; ++i)
        e.AddLab(i == 7 ? 6.0 : 0.6, 0.0, i == 7 ? 8.0 : 0.8); // all three components count
    XYZGewichtVektor w = Ones(24);
    // The last argument is the factor itself: a patch above 2 s = 4.62 is multiplied by 10,
    // whatever its error.
    EXPECT_EQ(MultipliziereGewichtungsvektor003(&w, &e, 10.0), 0);
    const double s = std::sqrt((23.0 + 100.0) / 23.0);
    for (int i = 0; i < 24; ++i) {
        const XYZGewicht* g = w.GetElement(i);
        if (i == 7)
            EXPECT_TRUE(g->GewichtX == 10 && g->GewichtY == 10 && g->GewichtZ == 10);
        else
            EXPECT_TRUE(AllOnes(g)) << i;
    }
    XYZGewichtVektor w2 = Ones(24);
    // Here the last argument is the threshold k instead, and the factor follows from the error:
    // 100 / (123 / 23) is about 18.7 for the outlier.
    EXPECT_EQ(MultipliziereGewichtungsvektor002(&w2, &e, 2.0), 0);
    EXPECT_DOUBLE_EQ(w2.GetElement(7)->GewichtY, (10 / s) * (10 / s));
    EXPECT_TRUE(AllOnes(w2.GetElement(6)));

    // Different lengths: 1 and nothing changes. A single patch: the divisor n - 1 is 0 and nothing changes.
    XYZGewichtVektor w3 = Ones(23);
    EXPECT_EQ(MultipliziereGewichtungsvektor003(&w3, &e, 10.0), 1);
    EXPECT_EQ(MultipliziereGewichtungsvektor002(&w3, &e, 10.0), 1);
    for (int i = 0; i < 23; ++i)
        EXPECT_TRUE(AllOnes(w3.GetElement(i)));
    CIE_LabVektor one(0);
    one.AddLab(5, 5, 5);
    XYZGewichtVektor w1 = Ones(1);
    EXPECT_EQ(MultipliziereGewichtungsvektor003(&w1, &one, 10.0), 0);
    EXPECT_EQ(MultipliziereGewichtungsvektor002(&w1, &one, 10.0), 0);
    EXPECT_TRUE(AllOnes(w1.GetElement(0)));
    CIE_LabVektor zero(0);
    zero.AddLab(0, 0, 0);
    // All errors are 0 here, and with a single patch n - 1 is 0 as well; the weight must still
    // come out unchanged.
    EXPECT_EQ(MultipliziereGewichtungsvektor003(&w1, &zero, 10.0), 0);
    EXPECT_TRUE(AllOnes(w1.GetElement(0)));
}

TEST(SampleWeightsTest, WeightProducts) {
    XYZGewichtVektor w(0), f(0);
    w.AddGewicht(1, 2, 3);
    w.AddGewicht(1, 1, 1);
    f.AddGewicht(2, 0.5, 4);
    f.AddGewicht(0.1, 3, 1);
    // The second product below needs the original weights, so the first one works on a copy.
    XYZGewichtVektor w0 = w;
    EXPECT_EQ(MultipliziereGewichtungsvektor000(&w0, &f), 0);
    EXPECT_EQ(w0.GetElement(0)->GewichtZ, 12);
    EXPECT_EQ(w0.GetElement(1)->GewichtX, 0.1);
    // max(m / k, f): with k = 4 the floors are 0.5, 0.75, 1.
    EXPECT_EQ(MultipliziereGewichtungsvektor001(&w, &f, 4.0), 0);
    // m is the largest factor per component: 2, 3 and 4. For the first patch the floor only acts
    // on Y, where 0.5 is raised to 0.75, so its weight becomes 2 * 0.75 = 1.5.
    EXPECT_EQ(w.GetElement(0)->GewichtX, 2);
    EXPECT_EQ(w.GetElement(0)->GewichtY, 2 * 0.75);
    // The factor 0.1 lies below its floor and is raised to 0.5.
    EXPECT_EQ(w.GetElement(1)->GewichtX, 0.5);
    EXPECT_EQ(w.GetElement(1)->GewichtZ, 1);
    XYZGewichtVektor shorter = Ones(1);
    EXPECT_EQ(MultipliziereGewichtungsvektor000(&shorter, &f), 1);
    EXPECT_EQ(MultipliziereGewichtungsvektor001(&shorter, &f, 4.0), 1);
    EXPECT_TRUE(AllOnes(shorter.GetElement(0)));
}

TEST(SampleWeightsTest, ExclusionRanges) {
    struct {
        int from, to, result, firstZero, endZero; // zeroed patches firstZero .. endZero - 1
    } cases[] = {
        {216, 228, 1, 216, 228}, {5, 5, 1, 0, 0},  {10, 5, -1, 0, 0}, {0, 241, -2, 0, 0},
        {0, 240, 1, 0, 240},     {-3, 2, 1, 0, 2}, {-3, -3, 1, 0, 0}, {300, 250, -1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << ", " << c.to);
        XYZGewichtVektor w = Ones(240);
        EXPECT_EQ(GewichtungsvektorAusblendung(&w, c.from, c.to), c.result);
        for (int i = 0; i < 240; ++i) {
            const bool zeroed = i >= c.firstZero && i < c.endZero;
            EXPECT_TRUE(zeroed ? AllZeroWeights(w.GetElement(i)) : AllOnes(w.GetElement(i))) << i;
        }
    }
    // An exclusion vector shorter than the list only reaches its own length.
    XYZGewichtVektor w = Ones(240);
    IVektor ex(24);
    for (int i = 0; i < 24; ++i)
        ex.data[i] = i % 5 == 0 ? 1 : 0;
    EXPECT_EQ(GewichtungsvektorAusblendung(&w, &ex), 1);
    for (int i = 0; i < 240; ++i)
        EXPECT_TRUE(i < 24 && i % 5 == 0 ? AllZeroWeights(w.GetElement(i)) : AllOnes(w.GetElement(i))) << i;
    IVektor longer(300);
    longer.data[299] = 1;
    // Any value other than 0 excludes a patch, negative ones included. The entry at 299 has no
    // matching weight and must be ignored.
    longer.data[239] = -4;
    EXPECT_EQ(GewichtungsvektorAusblendung(&w, &longer), 1);
    EXPECT_TRUE(AllZeroWeights(w.GetElement(239)));
}
