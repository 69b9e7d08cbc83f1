/*
 * Checks the functions that work on whole colour vectors: conversions between XYZ, xYy and xIy,
 * L*a*b* differences, the matrix from XYZ to RGB, exclusion of triples and grouping of similar
 * colours. Little CMS and an Eigen solver supply independent results for the first three. Output
 * vectors are often passed in with a wrong size or old content, because the functions are expected
 * to resize and overwrite them.
 */
#include "dravolinex/foundation/ColourVectorFunctions.h"

#include "dravolinex/foundation/LinearAlgebra.h"
#include "dravolinex/foundation/tests/WhitePoints.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <random>

namespace {

CIE_XYZVektor RandomXYZ(int n, double scale) {
    std::mt19937_64 rng(11);
    // The lower bound of 0.02 keeps the sum of each colour above zero, so that its chromaticity is
    // defined.
    std::uniform_real_distribution<double> u(0.02, 1.0);
    CIE_XYZVektor v(0);
    for (int i = 0; i < n; ++i)
        v.AddXYZ(u(rng) * scale, u(rng) * scale, u(rng) * scale);
    return v;
}

// Multiplies the 3 x 3 matrix, stored row by row, with the colour.
Eigen::Vector3d Row(const DMatrix& m, const CIE_XYZ& c) {
    Eigen::Vector3d out;
    for (int r = 0; r < 3; ++r)
        out[r] = m.data[3 * r] * c.X + m.data[3 * r + 1] * c.Y + m.data[3 * r + 2] * c.Z;
    return out;
}

} // namespace

TEST(ColourVectorFunctionsTest, ConversionsRoundTripAndMatchLcms) {
    const CIE_XYZVektor xyz = RandomXYZ(40, 1.0);
    CIE_XYZVektor source = xyz;
    CIE_xYyVektor xyy(0);
    ASSERT_EQ(ConvertCIEXYZToCIExYy(&source, &xyy), 1);
    EXPECT_EQ(xyy.count, 40);
    // The destination started with no room and is sized to exactly the number of source triples.
    EXPECT_EQ(xyy.capacity, 40);
    CIE_xIyVektor xiy(0);
    ASSERT_EQ(ConvertCIEXYZToCIExIy(&source, &xiy), 1);
    CIE_XYZVektor fromXyy(0), fromXiy(0);
    ASSERT_EQ(ConvertCIExYyToCIEXYZ(&xyy, &fromXyy), 1);
    ASSERT_EQ(ConvertCIExIyToCIEXYZ(&xiy, &fromXiy), 1);
    for (int i = 0; i < 40; ++i) {
        const FarbTripel* t = source.GetElement(i);
        cmsCIExyY ref;
        const cmsCIEXYZ in = {t->v[0], t->v[1], t->v[2]};
        cmsXYZ2xyY(&ref, &in);
        EXPECT_NEAR(xyy.GetElement(i)->v[0], ref.x, 1e-12);
        // The triple holds x, Y, y, so index 2 is y; in the xIy form below, index 1 holds the sum
        // X + Y + Z.
        EXPECT_NEAR(xyy.GetElement(i)->v[2], ref.y, 1e-12);
        EXPECT_NEAR(xiy.GetElement(i)->v[1], t->v[0] + t->v[1] + t->v[2], 1e-12);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(fromXyy.GetElement(i)->v[c], t->v[c], 1e-12);
            EXPECT_NEAR(fromXiy.GetElement(i)->v[c], t->v[c], 1e-12);
        }
    }
}

TEST(ColourVectorFunctionsTest, LabDerivativesAreCentralDifferencesOverTwo) {
    // Colours on the scale of the white (Y = 100) so that a step of 1 is a small step.
    const CIE_XYZ white(95.05, 100.0, 108.91);
    const cmsCIEXYZ w = {white.X, white.Y, white.Z};
    CIE_XYZVektor samples = RandomXYZ(25, 90.0);
    struct Case {
        int (*function)(CIE_XYZVektor*, const CIE_XYZ*, DVektor*);
        int component; // 0 L*, 1 a*, 2 b*
        int varied;    // 0 X, 1 Y, 2 Z
    };
    const Case cases[] = {{CreateCIE_LabAbleitung_LY, 0, 1},
                          {CreateCIE_LabAbleitung_aX, 1, 0},
                          {CreateCIE_LabAbleitung_aY, 1, 1},
                          {CreateCIE_LabAbleitung_bY, 2, 1},
                          {CreateCIE_LabAbleitung_bZ, 2, 2}};
    for (const Case& c : cases) {
        // Three is the wrong length on purpose; the function has to resize it to the 25 samples.
        DVektor out(3);
        ASSERT_EQ(c.function(&samples, &white, &out), 1);
        ASSERT_EQ(out.n, samples.count);
        for (int i = 0; i < samples.count; ++i) {
            const FarbTripel* t = samples.GetElement(i);
            double lo[3] = {t->v[0], t->v[1], t->v[2]}, hi[3] = {t->v[0], t->v[1], t->v[2]};
            // Samples start at 0.02 * 90 = 1.8, so one step down still leaves a positive value.
            lo[c.varied] -= 1;
            hi[c.varied] += 1;
            const cmsCIEXYZ a = {lo[0], lo[1], lo[2]}, b = {hi[0], hi[1], hi[2]};
            cmsCIELab la, lb;
            cmsXYZ2Lab(&w, &la, &a);
            cmsXYZ2Lab(&w, &lb, &b);
            // The value at +1 minus the value at -1, not divided by the distance of 2; the
            // functions give this plain difference as well.
            const double ref[3] = {lb.L - la.L, lb.a - la.a, lb.b - la.b};
            EXPECT_NEAR(out.data[i], ref[c.component], 1e-3) << "case " << c.component << c.varied << " sample " << i;
        }
    }
}

TEST(ColourVectorFunctionsTest, PrimariesMatrixMapsEachPrimaryToItsAxisAndTheWhiteToOnes) {
    // Unit primaries: the identity.
    const CIE_XYZ r1(1, 0, 0), g1(0, 1, 0), b1(0, 0, 1), w1(1, 1, 1);
    // Row ch of the matrix must give 1 for the white and 0 for the two other primaries.
    DMatrix m(1, 1); // the wrong shape is replaced
    ASSERT_EQ(TM_EBU_von_XYZ_nach_RGB(&r1, &g1, &b1, &w1, &m), 1);
    ASSERT_EQ(m.rows, 3);
    ASSERT_EQ(m.columns, 3);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m.data[i], i % 4 == 0 ? 1.0 : 0.0, 1e-3);

    // The rows are only as exact as the inversions, which stop at a residual of 0.001.
    const double kInversion = 1e-3;
    // EBU primaries as chromaticity triples and D65.
    const CIE_XYZ red(0.64, 0.33, 0.03), green(0.29, 0.60, 0.11), blue(0.15, 0.06, 0.79);
    ASSERT_EQ(TM_EBU_von_XYZ_nach_RGB(&red, &green, &blue, &kD65, &m), 1);
    Eigen::Matrix3d cond;
    const CIE_XYZ* p[3] = {&red, &green, &blue};
    const Eigen::Vector3d wv(kD65.X, kD65.Y, kD65.Z);
    for (int ch = 0; ch < 3; ++ch) {
        // Independent solve of the three conditions of row ch.
        for (int k = 0; k < 3; ++k) {
            const Eigen::Vector3d pk(p[k]->X, p[k]->Y, p[k]->Z);
            // For ch = 0 the conditions are white, green and blue, solved for (1, 0, 0): the white
            // takes the place of the channel's own primary.
            cond.row(k) = (k == ch ? wv : pk).transpose();
        }
        const Eigen::Vector3d expected = cond.fullPivLu().solve(Eigen::Vector3d::Unit(ch));
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m.data[3 * ch + c], expected[c], kInversion * expected.norm());
    }
    const Eigen::Vector3d white = Row(m, kD65);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(white[c], 1.0, kInversion);
    for (int k = 0; k < 3; ++k) {
        const Eigen::Vector3d mapped = Row(m, *p[k]);
        for (int c = 0; c < 3; ++c) {
            // The primary's own channel is not checked, since the white sets the scale and that
            // value need not be 1.
            if (c != k) {
                EXPECT_NEAR(mapped[c], 0.0, kInversion);
            }
        }
    }

    // Scaled white with X = 2 maps to (level, level, level).
    ASSERT_EQ(TM_EBU_von_XYZ_nach_RGB(&red, &green, &blue, &kD65, 2.0, 255.0, &m), 1);
    // Scales the white so that its X becomes 2, the value passed in; all three channels must then
    // reach 255. The tolerances grow by the same factor of 255.
    const double k = 2.0 / kD65.X;
    const Eigen::Vector3d scaled = Row(m, CIE_XYZ(k * kD65.X, k * kD65.Y, k * kD65.Z));
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(scaled[c], 255.0, 255.0 * kInversion);
    const Eigen::Vector3d greenMapped = Row(m, green);
    EXPECT_NEAR(greenMapped[0], 0.0, 255.0 * kInversion);
    EXPECT_NEAR(greenMapped[2], 0.0, 255.0 * kInversion);
}

TEST(ColourVectorFunctionsTest, RangeAndFlagExclusion) {
    Sensor_RGBVektor source(0);
    for (int i = 0; i < 10; ++i)
        source.AddRGB(i, 2 * i, 3 * i);
    Sensor_RGBVektor out(0);
    // Old content that must be gone afterwards, or the count would be 9.
    out.AddRGB(99, 99, 99);
    // The start of the range is excluded and its end is kept: 3 and 4 drop out, 5 stays, leaving 8
    // of 10.
    ASSERT_EQ(RGBBereichsAusblendung(&source, &out, 3, 5), 1);
    ASSERT_EQ(out.count, 8);
    EXPECT_EQ(out.capacity, 8);
    const int kept[] = {0, 1, 2, 5, 6, 7, 8, 9};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out.GetElement(i)->v[2], 3 * kept[i]);

    IVektor flags(6); // shorter than the source: only the first 6 triples are considered
    flags.data[1] = 1;
    // Any non-zero flag used here drops its triple, negative ones included.
    flags.data[4] = -1;
    ASSERT_EQ(RGBBereichsAusblendung(&source, &out, &flags), 1);
    ASSERT_EQ(out.count, 4);
    // Room is made for the 6 triples considered, not just for the 4 kept.
    EXPECT_EQ(out.capacity, 6);
    const int flagged[] = {0, 2, 3, 5};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out.GetElement(i)->v[0], flagged[i]);

    // The destination may be the source.
    ASSERT_EQ(RGBBereichsAusblendung(&source, &source, 0, 8), 1);
    // Triples 0 to 7 are dropped, so 8 and 9 move to the front.
    ASSERT_EQ(source.count, 2);
    EXPECT_EQ(source.GetElement(1)->v[0], 9);
}

TEST(ColourVectorFunctionsTest, CorrelationGroupsColoursEqualUpToBrightness) {
    FarbTripelVektor v(0);
    v.AddFarbTripel(10, 20, 30);
    v.AddFarbTripel(20, 40, 60);
    v.AddFarbTripel(30, 20, 10);
    IVektor labels;
    // The result is the number of groups. A leader gets label 0 and a member the index of its
    // leader plus 1: the second triple is twice the first and gets 0 + 1 = 1, the third has
    // another colour and leads its own group.
    EXPECT_EQ(RGBVektorKorrelation(&v, 1, &labels), 2);
    ASSERT_EQ(labels.n, 3);
    EXPECT_EQ(labels.data[0], 0);
    EXPECT_EQ(labels.data[1], 1);
    EXPECT_EQ(labels.data[2], 0);

    // With 25 the first and third triple are too dark and get -1; the second, no longer tied to a
    // leader, leads the only group.
    EXPECT_EQ(RGBVektorKorrelation(&v, 25, &labels), 1);
    EXPECT_EQ(labels.data[0], -1);
    EXPECT_EQ(labels.data[1], 0);
    EXPECT_EQ(labels.data[2], -1);

    // Just inside and just outside the 2 % band; a member of a group never leads one.
    FarbTripelVektor w(0);
    w.AddFarbTripel(100, 100, 100);
    w.AddFarbTripel(101.5, 100, 98.5); // dist/norm = 1.5*sqrt(2)/173.2 = 1.2 %
    w.AddFarbTripel(104, 100, 96);     // 3.3 %
    w.AddFarbTripel(103, 100, 97);     // 2.4 % from the first, 1.2 % from the second
    EXPECT_EQ(RGBVektorKorrelation(&w, 0, &labels), 2);
    EXPECT_EQ(labels.data[1], 1);
    EXPECT_EQ(labels.data[2], 0);
    // The fourth triple is about 0.8 % from the third, which leads a group at index 2, hence the
    // label 2 + 1 = 3.
    EXPECT_EQ(labels.data[3], 3);

    FarbTripelVektor empty(0);
    EXPECT_EQ(RGBVektorKorrelation(&empty, 1, &labels), 0);
    // The labels still held four entries from the call before and must shrink to none.
    EXPECT_EQ(labels.n, 0);
}
