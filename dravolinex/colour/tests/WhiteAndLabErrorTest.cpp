/*
 * Checks white-patch lookup, white balancing and Lab error lists on small charts with known
 * answers. Fitted colours come from multiplying a patch's expansion terms by a 3x3 matrix, and the
 * error functions compare the Lab value of that fit with the Lab value of the reference under a
 * given white. Expected values come from hand arithmetic, from single-patch CCGetWeiss calls, or
 * from lcms2 as an independent judge. Each test builds its own charts and lists, so the tests
 * share no mutable state and can run in any order.
 */
#include "dravolinex/colour/WhiteAndLabError.h"

#include "ChartFixture.h"
#include "dravolinex/colour/RGBErweiterung.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>

namespace {

// Flattens kMap row by row, so element 5 is row 1, column 2. The rows of the matrix produce X, Y
// and Z; the columns match the three expansion terms.
DMatrix Map() {
    DMatrix K(3, 3);
    for (int i = 0; i < 9; ++i)
        K.data[i] = kMap[i / 3][i % 3];
    return K;
}

// Copies the patch's three numbers into the separate colour type that the error functions take as
// white.
CIE_XYZ WhiteOf(const CIE_XYZVektor& v, int i) {
    const double* p = v.GetElement(i)->v;
    return CIE_XYZ(p[0], p[1], p[2]);
}

// Compares exactly, without a tolerance, so a NaN in any channel also makes the result false.
bool AllZeroTripel(const FarbTripel* t) {
    return t->v[0] == 0 && t->v[1] == 0 && t->v[2] == 0;
}

} // namespace

TEST(WhiteAndLabErrorTest, WhitePatchGetters) {
    Chart chart = MakeChart(24, 3, 1);
    CIE_XYZ x;
    Sensor_RGB r;
    // 113 lies outside a 24-patch chart: patch 0.
    EXPECT_EQ(CCGetWeiss(&chart.xyz, &x), 1);
    EXPECT_EQ(x.X, chart.xyz.GetElement(0)->v[0]);
    // With an explicit index the same function reads that patch; 3 is the index whose green value
    // is expected to be 15500.
    EXPECT_EQ(CCGetWeiss(3, &chart.rgb, &r), 1);
    EXPECT_EQ(r.G, 15500.0);
    EXPECT_EQ(CCGetWeiss(&chart.rgb, &r), 1);
    EXPECT_EQ(r.B, chart.rgb.GetElement(0)->v[2]);

    RGBErweiterung002 e;
    RGBErweiterungVektor t = Terms(e, chart.rgb);
    DMatrix K = Map();
    EXPECT_EQ(CCGetWeiss(3, &t, &K, &x), 1);
    EXPECT_DOUBLE_EQ(x.Y, chart.xyz.GetElement(3)->v[1]);
    // Two columns cannot take three terms, so the call must refuse. Presetting x to -1 shows that
    // a refused call leaves the output as it was.
    DMatrix narrow(3, 2);
    x = CIE_XYZ(-1, -1, -1);
    EXPECT_EQ(CCGetWeiss(3, &t, &narrow, &x), -1);
    EXPECT_EQ(x.X, -1);
}

TEST(WhiteAndLabErrorTest, WhiteBalance) {
    Sensor_RGBVektor in(0);
    // Patch 0 serves as the white, patch 1 as an ordinary colour, and patches 2 and 3 each have a
    // zero channel for the degenerate whites below.
    in.AddRGB(200, 100, 50);
    in.AddRGB(10, 20, 30);
    in.AddRGB(0, 5, 5);
    in.AddRGB(5, 0, 5);
    Sensor_RGBVektor out(0);
    Sensor_RGB white(200, 100, 50);
    EXPECT_EQ(CCWeissAbgleich(&in, &white, &out), 0);
    ASSERT_EQ(out.count, 4);
    // The balance scales each channel up to the white's largest one: 200/200, 200/100 and 200/50
    // give factors 1, 2 and 4. The white becomes (200, 200, 200) and patch 1 becomes (10, 40,
    // 120).
    EXPECT_EQ(out.GetElement(0)->v[1], 200);
    for (int c = 0; c < 3; ++c) // factors (1, 2, 4)
        EXPECT_EQ(out.GetElement(1)->v[c], (10.0 + 10 * c) * (1 << c)) << c;
    Sensor_RGBVektor byIndex(0);
    // Naming the white by its patch index must give the same factors as passing its colour.
    EXPECT_EQ(CCWeissAbgleich(&in, 0, &byIndex), 0);
    EXPECT_EQ(byIndex.GetElement(1)->v[1], 40);
    // A factor for a zero channel would need a division by zero, so both the plain and the
    // normalised form must hand the values through.
    for (int w : {2, 3}) { // a white with a zero channel, red or green: unchanged
        Sensor_RGBVektor unscaled(0), norm(0);
        EXPECT_EQ(CCWeissAbgleich(&in, w, &unscaled), 0);
        EXPECT_EQ(CCWeissAbgleichNorm(&in, w, &norm), 0);
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(unscaled.GetElement(i)->v[c], in.GetElement(i)->v[c]) << w;
                EXPECT_EQ(norm.GetElement(i)->v[c], in.GetElement(i)->v[c]) << w;
            }
    }
    Sensor_RGBVektor normed(0);
    in.GetElement(1)->v[0] = 49; // 49 * (1 / 49) is not exactly 1
    // The normalised form divides by the white itself, so the white patch becomes 1 in each
    // channel instead of its largest value. Patch 0's blue becomes 50/30.
    EXPECT_EQ(CCWeissAbgleichNorm(&in, 1, &normed), 0);
    for (int c = 0; c < 3; ++c)
        EXPECT_DOUBLE_EQ(normed.GetElement(1)->v[c], 1.0);
    EXPECT_DOUBLE_EQ(normed.GetElement(0)->v[2], 50.0 / 30.0);

    CIE_XYZVektor xyz(0), scaled(0);
    xyz.AddXYZ(1, 2, 3);
    // For XYZ the second argument holds ready factors, not a white: 3 * 4 = 12. Treated as a
    // white, its largest channel 4 would give 3 * 4/4 = 3.
    CIE_XYZ f(2, 3, 4);
    EXPECT_EQ(CCWeissAbgleich(&xyz, &f, &scaled), 0);
    EXPECT_EQ(scaled.GetElement(0)->v[2], 12);
    CIE_XYZVektor back(0);
    Sensor_RGBVektor swapped(0);
    // The blind copy moves the three numbers between the list types without conversion, so a round
    // trip must return them exactly.
    EXPECT_EQ(CCBlindCopy(&xyz, &swapped), 0);
    EXPECT_EQ(CCBlindCopy(&swapped, &back), 0);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(back.GetElement(0)->v[c], 1.0 + c);
    EXPECT_EQ(back.count, 1);
}

TEST(WhiteAndLabErrorTest, PerfectFitsGiveZeroErrorsInEveryForm) {
    Chart chart = MakeChart(24, 3, 2);
    RGBErweiterung002 e;
    RGBErweiterungVektor t = Terms(e, chart.rgb);
    DMatrix K = Map();
    // The references are exactly K t up to the summation order of the chart maker; take K t as the reference.
    CIE_XYZVektor ref(0);
    // Computing the reference with the same function as the fit makes both sides bit-identical,
    // which the exact zero checks below rely on.
    for (int i = 0; i < 24; ++i) {
        CIE_XYZ p;
        CCGetWeiss(i, &t, &K, &p);
        ref.AddXYZ(p.X, p.Y, p.Z);
    }
    CIE_XYZ white = WhiteOf(ref, 3);
    CIE_LabVektor lab(0);
    XYZGewichtVektor e0(0), e1(0), e2(0);
    ASSERT_EQ(CCLabDifferenz(&ref, &t, &white, &K, &lab), 1);
    ASSERT_EQ(CCLabDifferenzXYZ(&ref, &t, &white, &K, &e0), 1);
    ASSERT_EQ(CCLabDifferenzXYZ1(&ref, &t, &white, &K, &e1), 1);
    ASSERT_EQ(CCLabDifferenzXYZ2(&ref, &t, &white, &K, &e2), 1);
    ASSERT_EQ(lab.count, 24);
    ASSERT_EQ(e2.AnzElemente, 24);
    for (int i = 0; i < 24; ++i) {
        EXPECT_TRUE(AllZeroTripel(lab.GetElement(i))) << i;
        for (const XYZGewichtVektor* v : {&e0, &e1, &e2}) {
            const XYZGewicht* g = v->GetElement(i);
            EXPECT_EQ(g->GewichtX + g->GewichtY + g->GewichtZ, 0.0) << i;
        }
    }
    // A second call leaves only its own result.
    ASSERT_EQ(CCLabDifferenz(&ref, &t, &white, &K, &lab), 1);
    EXPECT_EQ(lab.count, 24);
}

TEST(WhiteAndLabErrorTest, ErrorsAreReferenceMinusFitAndAgreeWithLcms) {
    Chart chart = MakeChart(24, 3, 3, 3.0);
    RGBErweiterung002 e;
    RGBErweiterungVektor t = Terms(e, chart.rgb);
    DMatrix K = Map();
    CIE_XYZ white = WhiteOf(chart.xyz, 3);
    CIE_LabVektor lab(0);
    XYZGewichtVektor e0(0), e1(0), e2(0);
    ASSERT_EQ(CCLabDifferenz(&chart.xyz, &t, &white, &K, &lab), 1);
    CCLabDifferenzXYZ(&chart.xyz, &t, &white, &K, &e0);
    CCLabDifferenzXYZ1(&chart.xyz, &t, &white, &K, &e1);
    CCLabDifferenzXYZ2(&chart.xyz, &t, &white, &K, &e2);
    const cmsCIEXYZ lw = {white.X, white.Y, white.Z};
    for (int i = 0; i < 24; ++i) {
        const double* r = chart.xyz.GetElement(i)->v;
        CIE_XYZ p;
        CCGetWeiss(i, &t, &K, &p);
        CIE_Lab labRef, labFit;
        labRef.XYZInit(r[0], r[1], r[2], &white);
        labFit.XYZInit(p.X, p.Y, p.Z, &white);
        const FarbTripel* d = lab.GetElement(i);
        // Exact equality fixes both the sign, reference minus fit, and the use of the same Lab
        // conversion. Swapped operands would fail for any nonzero error.
        EXPECT_EQ(d->v[0], labRef.L - labFit.L);
        EXPECT_EQ(d->v[1], labRef.a - labFit.a);
        EXPECT_EQ(d->v[2], labRef.b - labFit.b);

        // The patch's colour difference is the length of its triple; lcms2's CIE76 difference on the same Lab
        // values agrees, and so does lcms2's own Lab of the same XYZ to its constants' precision.
        const cmsCIELab a = {labRef.L, labRef.a, labRef.b}, b = {labFit.L, labFit.a, labFit.b};
        const double dE = std::sqrt(d->v[0] * d->v[0] + d->v[1] * d->v[1] + d->v[2] * d->v[2]);
        // The tolerance grows with the difference: at dE = 3 it is 4e-12, and near zero it stays
        // at about 1e-12.
        EXPECT_NEAR(dE, cmsDeltaE(&a, &b), 1e-12 * (1 + dE));
        // In this form GewichtY carries the patch's whole colour difference, while the next form's
        // GewichtZ is the square of this form's GewichtX.
        EXPECT_NEAR(e1.GetElement(i)->GewichtY, cmsDeltaE(&a, &b), 1e-12 * (1 + dE));
        EXPECT_DOUBLE_EQ(e2.GetElement(i)->GewichtZ, e1.GetElement(i)->GewichtX * e1.GetElement(i)->GewichtX);
        cmsCIELab ra, fa;
        const cmsCIEXYZ rx = {r[0], r[1], r[2]}, fx = {p.X, p.Y, p.Z};
        cmsXYZ2Lab(&lw, &ra, &rx);
        cmsXYZ2Lab(&lw, &fa, &fx);
        EXPECT_NEAR(dE, cmsDeltaE(&ra, &fa), 2e-3 * (1 + dE));

        // The per-channel form: the error caused by the fitted X alone.
        CIE_Lab onlyX;
        // Y and Z stay at the reference values, so the distance to labRef comes from X alone.
        onlyX.XYZInit(p.X, r[1], r[2], &white);
        EXPECT_EQ(e0.GetElement(i)->GewichtX, labRef.Abstand(&onlyX));
    }
}

TEST(WhiteAndLabErrorTest, UnusableWhitesAreRefused) {
    Chart chart = MakeChart(4, 0, 4);
    RGBErweiterung002 e;
    RGBErweiterungVektor t = Terms(e, chart.rgb);
    DMatrix K = Map();
    CIE_LabVektor lab(0);
    // A stale entry is put in first, so that the zero count after the first refusal proves the
    // list was cleared and not merely left empty.
    lab.AddLab(1, 2, 3);
    XYZGewichtVektor w(0);
    // The four cases cover a zero, a negative, an infinite and a NaN channel, spread over X, Y and
    // Z.
    for (CIE_XYZ white :
         {CIE_XYZ(0, 100, 80), CIE_XYZ(90, -1, 80), CIE_XYZ(90, 100, INFINITY), CIE_XYZ(NAN, 100, 80)}) {
        EXPECT_EQ(CCLabDifferenz(&chart.xyz, &t, &white, &K, &lab), -1);
        EXPECT_EQ(lab.count, 0);
        EXPECT_EQ(CCLabDifferenzXYZ(&chart.xyz, &t, &white, &K, &w), -1);
        EXPECT_EQ(w.AnzElemente, 0);
    }
    CIE_XYZ white(90, 100, 80);
    // The white is usable here, so the refusal can only come from the matrix having two columns
    // for three terms.
    DMatrix narrow(3, 2);
    EXPECT_EQ(CCLabDifferenz(&chart.xyz, &t, &white, &narrow, &lab), -1);
}

TEST(WhiteAndLabErrorTest, ChromaticityEvaluations) {
    // Two-list xYy evaluation: K row 1 reads Y from the R, G, B terms, rows 0 and 2 read x and y from the
    // chromaticity terms (one patch, lists built by hand).
    RGBErweiterungVektor t1(0), t2(0);
    const double rgb[3] = {30, 40, 50};
    const double chroma[3] = {0.25, 0.5, 0.25};
    t1.AddRGBErweiterung(3, rgb);
    t2.AddRGBErweiterung(3, chroma);
    DMatrix K(3, 3);
    K.data[0] = 1.2;     // x = 0.3
    K.data[3 + 1] = 0.5; // Y = 20
    K.data[6 + 1] = 0.8; // y = 0.4
    CIE_XYZ p;
    // The third chromaticity is 1 - 0.3 - 0.4 = 0.3, equal to x, which is why X and Z both come
    // out as 0.3 * 20 / 0.4 = 15.
    ASSERT_EQ(CCGetWeiss(0, &t1, &t2, &K, &p), 1);
    EXPECT_DOUBLE_EQ(p.Y, 20.0);
    EXPECT_DOUBLE_EQ(p.X, 0.3 * 20 / 0.4);
    EXPECT_DOUBLE_EQ(p.Z, 0.3 * 20 / 0.4);
    // Y <= 0 gives X = Z = 0; y = 0 with Y > 0 has no XYZ either and gives X = Z = 0 too, never inf or NaN.
    K.data[3 + 1] = -0.5;
    ASSERT_EQ(CCGetWeiss(0, &t1, &t2, &K, &p), 1);
    EXPECT_EQ(p.X, 0.0);
    EXPECT_EQ(p.Z, 0.0);
    // The negative Y is still reported as computed, -0.5 * 40; only X and Z are replaced by zero.
    EXPECT_DOUBLE_EQ(p.Y, -20.0);
    K.data[3 + 1] = 0.5;
    K.data[6 + 1] = 0.0;
    ASSERT_EQ(CCGetWeiss(0, &t1, &t2, &K, &p), 1);
    EXPECT_EQ(p.X, 0.0);
    EXPECT_EQ(p.Z, 0.0);

    CIE_XYZVektor ref(0);
    ref.AddXYZ(15, 20, 15);
    CIE_XYZ white(95, 100, 108);
    CIE_LabVektor lab(0);
    // K still has y = 0 from the step above, so the fit is (0, 20, 0). Its Y equals the
    // reference's, and the Lab differences must stay finite although X and Z are zero.
    ASSERT_EQ(CCLabDifferenz(&ref, &t1, &t2, &white, &K, &lab), 1);
    ASSERT_EQ(lab.count, 1);
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(std::isfinite(lab.GetElement(0)->v[c]));

    // xIy: ComputeXYZ1 of the combined expansion on each patch's colour.
    RGBrgbErweiterung001 e;
    Sensor_RGBVektor colours(0);
    colours.AddRGB(30, 40, 50);
    DMatrix Ki(3, 3);
    Ki.data[0] = 1.0;                           // x = r = 0.25
    Ki.data[3] = Ki.data[4] = Ki.data[5] = 1.0; // I = R + G + B = 120
    Ki.data[6 + 1] = 1.0;                       // y = g = 1/3
    CIE_XYZ q;
    // X = x I = 0.25 * 120 = 30, Y = y I = 40, and Z is the remainder 120 - 30 - 40 = 50. Row 1 of
    // Ki weights R, G, B while rows 0 and 2 weight r, g, b, so three columns serve both sets of
    // terms.
    ASSERT_EQ(CCGetWeiss1(0, &colours, &e, &Ki, &q), 1);
    EXPECT_DOUBLE_EQ(q.X, 30.0);
    EXPECT_DOUBLE_EQ(q.Y, 40.0);
    EXPECT_DOUBLE_EQ(q.Z, 50.0);
    CIE_XYZVektor same(0);
    same.AddXYZ(30, 40, 50);
    // The reference equals the fit just checked, but 1/3 is not exact in binary, so the errors are
    // only near zero.
    ASSERT_EQ(CCLabDifferenz(&same, &colours, &e, &white, &Ki, &lab), 1);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(lab.GetElement(0)->v[c], 0.0, 1e-12);
}
