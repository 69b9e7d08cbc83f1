/*
 * Checks the calibration fits against answers obtained another way: a known linear map, QR solves
 * written here with Eigen, and exact comparisons between related fits. A typical test builds a
 * chart, expands its sensor colours into terms, fits a 3 x L matrix and judges it through
 * RelativeError. The QR helpers work on the design rows themselves, so they share no statistics
 * sums with the code under test. The later tests pin the return codes, what a refusal leaves in
 * the output, and the small vector and matrix helpers.
 */
#include "dravolinex/colour/CalibrationLeastSquares.h"

#include "ChartFixture.h"
#include "dravolinex/colour/RGBErweiterung.h"
#include "dravolinex/colour/SampleWeights.h"
#include "dravolinex/foundation/tests/WhitePoints.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// The range from 0.2 to 3.0 keeps each weight positive, so no patch drops out and WeightedQr can
// take square roots. The fixed seed makes a failure repeatable.
XYZGewichtVektor RandomWeights(int n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.2, 3.0);
    XYZGewichtVektor w(n);
    for (int i = 0; i < n; ++i)
        w.AddGewicht(u(rng), u(rng), u(rng));
    return w;
}

// One row per patch and one column per term, so solving against one channel's targets gives that
// channel's row of K.
Eigen::MatrixXd Design(const RGBErweiterungVektor& t) {
    const int L = t.GetRGBLen();
    Eigen::MatrixXd d(t.AnzElemente, L);
    for (int i = 0; i < t.AnzElemente; ++i)
        for (int j = 0; j < L; ++j)
            d(i, j) = t.GetRGBErweiterung(i)->Terme[j];
    return d;
}

// Per channel: QR of the rows scaled by the square roots of the weights.
Eigen::MatrixXd WeightedQr(const RGBErweiterungVektor& t, const XYZGewichtVektor& w, const FarbTripelVektor& y) {
    const Eigen::MatrixXd d = Design(t);
    Eigen::MatrixXd K(3, d.cols());
    for (int c = 0; c < 3; ++c) {
        // A fresh copy for each channel, because the rows are scaled in place and the weights
        // differ between channels.
        Eigen::MatrixXd a = d;
        Eigen::VectorXd b(d.rows());
        for (int i = 0; i < d.rows(); ++i) {
            // The solve squares the residuals, so the root puts the weight itself on them: weight
            // 4 scales row and target by 2 and counts the squared error 4 times. Both sides need
            // the same factor.
            const double s = std::sqrt(w.GetElement(i)->Channel(c));
            a.row(i) *= s;
            b(i) = s * y.GetElement(i)->v[c];
        }
        K.row(c) = a.colPivHouseholderQr().solve(b).transpose();
    }
    return K;
}

// Sets the worst entry against the largest wanted one, so small coefficients are judged on the
// scale of the whole matrix. want needs at least one nonzero entry, or the quotient is not finite.
double RelativeError(const Eigen::MatrixXd& got, const Eigen::MatrixXd& want) {
    return (got - want).cwiseAbs().maxCoeff() / want.cwiseAbs().maxCoeff();
}

// The linearised-Lab fit as one stacked least-squares problem: per patch a row for L*, a* and b*, each the
// central-difference derivative times the terms, solved by QR.
Eigen::MatrixXd StackedLabQr(const CIE_XYZVektor& xyz, const RGBErweiterungVektor& t, const CIE_XYZ& white) {
    const int N = xyz.count, L = t.GetRGBLen();
    // The unknowns are the three rows of K end to end: X in columns 0 .. L-1, Y in L .. 2L-1, Z in
    // 2L .. 3L-1. They need one joint system because a* ties X to Y and b* ties Y to Z. With 24
    // patches and 6 terms it is 72 x 18.
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(3 * N, 3 * L);
    Eigen::VectorXd b(3 * N);
    for (int i = 0; i < N; ++i) {
        const double* p = xyz.GetElement(i)->v;
        auto lab = [&](int axis, double step) {
            double q[3] = {p[0], p[1], p[2]};
            q[axis] += step;
            CIE_Lab v;
            v.XYZInit(q[0], q[1], q[2], &white);
            return v;
        };
        // The steps of +1 and -1 span 2 units and the differences are not divided by 2. That
        // factor enters a and b alike, so it cancels in the solution.
        const CIE_Lab xp = lab(0, 1), xm = lab(0, -1), yp = lab(1, 1), ym = lab(1, -1), zp = lab(2, 1), zm = lab(2, -1);
        const double dLY = yp.L - ym.L, daX = xp.a - xm.a, daY = yp.a - ym.a, dbY = yp.b - ym.b, dbZ = zp.b - zm.b;
        const double* ti = t.GetRGBErweiterung(i)->Terme;
        for (int j = 0; j < L; ++j) {
            // L* depends on Y alone, so the X and Z columns of this row keep their zeros.
            a(3 * i, L + j) = dLY * ti[j];
            a(3 * i + 1, j) = daX * ti[j];
            a(3 * i + 1, L + j) = daY * ti[j];
            a(3 * i + 2, L + j) = dbY * ti[j];
            a(3 * i + 2, 2 * L + j) = dbZ * ti[j];
        }
        // The target is the same linear form applied to the measured XYZ, which makes each
        // residual the linearised Lab error of the patch, up to the factor 2.
        b(3 * i) = dLY * p[1];
        b(3 * i + 1) = daX * p[0] + daY * p[1];
        b(3 * i + 2) = dbY * p[1] + dbZ * p[2];
    }
    const Eigen::VectorXd s = a.colPivHouseholderQr().solve(b);
    Eigen::MatrixXd K(3, L);
    // Undoes the stacking: with L = 6, s(7) is term 1 of the Y row.
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < L; ++j)
            K(r, j) = s(r * L + j);
    return K;
}

} // namespace

TEST(CalibrationLeastSquaresTest, ThreeTermFitsRecoverTheLinearMap) {
    // Three patches are the fewest that determine three coefficients per channel; 24 and 240 give
    // overdetermined systems that must lead to the same map.
    for (int n : {3, 24, 240}) {
        Chart chart = MakeChart(n, n / 2, 11u + static_cast<unsigned>(n));
        RGBErweiterung002 e;
        RGBErweiterungVektor t = Terms(e, chart.rgb);
        XYZGewichtVektor w(n);
        CreateGewichtungsvektor000(n, &w);
        DMatrix K(3, 3);
        ASSERT_EQ(CCKoeffizientenMatrixMitG(&chart.xyz, &t, &w, &K), 1);
        EXPECT_LT(RelativeError(ToEigen(K), MapMatrix()), 1e-5) << n << " patches";

        DMatrix Kl(3, 3);
        CIE_XYZ white = kD50Percent;
        // A map that meets each target exactly has no Lab error either, so the Lab weighting must
        // not move the result away from it.
        ASSERT_EQ(CCKoeffizientenMatrix_Krl(&chart.xyz, &t, &white, &Kl), 1);
        EXPECT_LT(RelativeError(ToEigen(Kl), MapMatrix()), 1e-4) << n << " patches";
    }
}

TEST(CalibrationLeastSquaresTest, WeightedFitsAgreeWithQr) {
    Chart chart = MakeChart(24, 3, 5, 0.8);
    RGBErweiterung002 e3;
    RGBErweiterung003 e6;
    // The casts give the braced list a single element type, which the two different derived
    // pointers could not supply. The loop covers fits of 3 and of 6 terms.
    for (RGBErweiterung001* e : {static_cast<RGBErweiterung001*>(&e3), static_cast<RGBErweiterung001*>(&e6)}) {
        RGBErweiterungVektor t = Terms(*e, chart.rgb);
        XYZGewichtVektor w = RandomWeights(24, 9);
        DMatrix K(3, e->Len);
        ASSERT_EQ(CCKoeffizientenMatrixMitG(&chart.xyz, &t, &w, &K), 1);
        EXPECT_LT(RelativeError(ToEigen(K), WeightedQr(t, w, chart.xyz)), 1e-5) << e->Len << " terms";
    }
}

TEST(CalibrationLeastSquaresTest, LinearisedLabFitAgreesWithAStackedQrSolve) {
    Chart chart = MakeChart(24, 3, 21, 1.5);
    const double* w3 = chart.xyz.GetElement(3)->v;
    // The fit and StackedLabQr must get the same white, since it shapes the derivatives and with
    // them the weight of each row.
    CIE_XYZ white(w3[0], w3[1], w3[2]);
    RGBErweiterung002 e3;
    RGBErweiterung003 e6;
    for (RGBErweiterung001* e : {static_cast<RGBErweiterung001*>(&e3), static_cast<RGBErweiterung001*>(&e6)}) {
        RGBErweiterungVektor t = Terms(*e, chart.rgb);
        DMatrix K(3, e->Len);
        ASSERT_EQ(CCKoeffizientenMatrix_Krl(&chart.xyz, &t, &white, &K), 1);
        EXPECT_LT(RelativeError(ToEigen(K), StackedLabQr(chart.xyz, t, white)), 1e-4) << e->Len << " terms";
    }
}

TEST(CalibrationLeastSquaresTest, AZeroWeightPatchHasNoInfluence) {
    Chart chart = MakeChart(24, 3, 8, 0.5);
    RGBErweiterung003 e;
    RGBErweiterungVektor t = Terms(e, chart.rgb);
    // Patch 23 is the last one, so lowering the counts to 23 further down removes exactly the
    // patch whose weight is set to zero here.
    XYZGewichtVektor w = RandomWeights(24, 4);
    *w.GetElement(23) = XYZGewicht(0, 0, 0);
    DMatrix K(3, 6), moved(3, 6), without(3, 6);
    ASSERT_EQ(CCKoeffizientenMatrixMitG(&chart.xyz, &t, &w, &K), 1);
    // At weight 0 even a shift of 500 in Y must leave each coefficient unchanged to the bit.
    chart.xyz.GetElement(23)->v[1] += 500.0;
    ASSERT_EQ(CCKoeffizientenMatrixMitG(&chart.xyz, &t, &w, &moved), 1);
    // Without the patch at all: the zero terms add exactly nothing, so the sums and the fit are bit-identical.
    chart.xyz.count = 23;
    // The terms shrink together with the colours, because unequal counts are refused with -2. The
    // weight list keeps its 24 entries and the fit still has to accept it.
    t.AnzElemente = 23;
    ASSERT_EQ(CCKoeffizientenMatrixMitG(&chart.xyz, &t, &w, &without), 1);
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(moved.data[i], K.data[i]) << i;
        EXPECT_EQ(without.data[i], K.data[i]) << i;
    }
}

TEST(CalibrationLeastSquaresTest, TwoListFormPadsTheLuminanceRow) {
    Chart chart = MakeChart(24, 3, 31, 0.5);
    RGBErweiterung002 e3;
    RGBErweiterung010 e9;
    RGBErweiterungVektor t1 = Terms(e3, chart.rgb), t2 = Terms(e9, chart.rgb);
    XYZGewichtVektor w = RandomWeights(24, 6);
    DMatrix K(3, 9), K9(3, 9), K3(3, 3);
    ASSERT_EQ(CCKoeffizientenMatrixMitG(&chart.xyz, &t1, &t2, &w, &K), 1);
    ASSERT_EQ(CCKoeffizientenMatrixMitG(&chart.xyz, &t2, &w, &K9), 1);
    ASSERT_EQ(CCKoeffizientenMatrixMitG(&chart.xyz, &t1, &w, &K3), 1);
    // The rows of K start at 0, 9 and 18. X and Z must equal the plain 9-term fit, Y the 3-term
    // fit followed by six zeros: K.data[10] equals K3.data[4], and K.data[12] is 0.
    for (int j = 0; j < 9; ++j) {
        EXPECT_EQ(K.data[j], K9.data[j]);
        EXPECT_EQ(K.data[18 + j], K9.data[18 + j]);
        EXPECT_EQ(K.data[9 + j], j < 3 ? K3.data[3 + j] : 0.0) << j;
    }
    DMatrix wrong(3, 3);
    EXPECT_EQ(CCKoeffizientenMatrixMitG(&chart.xyz, &t2, &t1, &w, &wrong), -1); // L1 > L2
}

TEST(CalibrationLeastSquaresTest, RefusalsAndChannelsWithoutInformation) {
    Chart chart = MakeChart(24, 3, 41, 0.5);
    RGBErweiterung002 e;
    RGBErweiterungVektor t = Terms(e, chart.rgb);
    XYZGewichtVektor w(24);
    CreateGewichtungsvektor000(24, &w);
    CIE_XYZ white = kD50Percent;

    DMatrix wrongShape(3, 4), three(3, 3);
    // 42.0 is a marker: finding it afterwards shows that the refused call did not overwrite the
    // output.
    std::fill_n(wrongShape.data, 12, 42.0);
    EXPECT_EQ(CCKoeffizientenMatrixMitG(&chart.xyz, &t, &w, &wrongShape), -1);
    EXPECT_EQ(CCKoeffizientenMatrix_Krl(&chart.xyz, &t, &white, &wrongShape), -1);
    EXPECT_EQ(wrongShape.data[11], 42.0);
    // A separate object, so chart.xyz keeps its count of 24 for the fits below.
    CIE_XYZVektor shorter = chart.xyz;
    shorter.count = 23;
    std::fill_n(three.data, 9, 42.0);
    EXPECT_EQ(CCKoeffizientenMatrixMitG(&shorter, &t, &w, &three), -2);
    EXPECT_EQ(CCKoeffizientenMatrix_Krl(&shorter, &t, &white, &three), -2);
    EXPECT_EQ(three.data[4], 42.0);

    // All Y weights 0: that row is 0, the others are the usual fit.
    DMatrix K(3, 3), full(3, 3);
    // Taken while the Y weights still count; it is the reference for the X and Z rows after they
    // are cleared.
    ASSERT_EQ(CCKoeffizientenMatrixMitG(&chart.xyz, &t, &w, &full), 1);
    for (int i = 0; i < 24; ++i)
        w.GetElement(i)->GewichtY = 0;
    // Unlike -1 and -2, -3 still writes K: rows that can be solved are kept and the row without
    // information is zeroed.
    EXPECT_EQ(CCKoeffizientenMatrixMitG(&chart.xyz, &t, &w, &K), -3);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(K.data[3 + j], 0.0);
        EXPECT_EQ(K.data[j], full.data[j]);
        EXPECT_EQ(K.data[6 + j], full.data[6 + j]);
    }
    // NaN weights or an unusable white give no finite system.
    w.GetElement(4)->GewichtX = std::nan("");
    // The Y weights are still 0 here, so X and Y both lack a usable system. The check asks just
    // for finite entries, not for particular values.
    EXPECT_EQ(CCKoeffizientenMatrixMitG(&chart.xyz, &t, &w, &K), -3);
    for (int j = 0; j < 9; ++j)
        EXPECT_TRUE(std::isfinite(K.data[j]));
    CIE_XYZ black(0, 0, 0);
    EXPECT_EQ(CCKoeffizientenMatrix_Krl(&chart.xyz, &t, &black, &K), -3);
    for (int j = 0; j < 9; ++j)
        EXPECT_EQ(K.data[j], 0.0);
}

TEST(CalibrationLeastSquaresTest, BuildingBlocks) {
    DVektor a(3), b(3), c(2), d(4), out(3);
    for (int i = 0; i < 3; ++i) {
        a.data[i] = i + 1;
        b.data[i] = 10 * (i + 1);
    }
    c.data[0] = 7;
    c.data[1] = 8;
    DMatrix K(3, 3), K2(2, 3), K4(3, 4);
    // The codes tell the mismatches apart: -1 for the length of the second vector, -2 for the
    // third, -3 for the columns of the matrix and -4 for its rows.
    EXPECT_EQ(CCVektorZusammenfassung(&a, &c, &b, &K), -1);
    EXPECT_EQ(CCVektorZusammenfassung(&a, &b, &c, &K), -2);
    EXPECT_EQ(CCVektorZusammenfassung(&a, &b, &a, &K4), -3);
    EXPECT_EQ(CCVektorZusammenfassung(&a, &b, &a, &K2), -4);
    EXPECT_EQ(CCVektorZusammenfassung(&a, &b, &a, &K), 1);
    EXPECT_EQ(K.data[4], 20);
    EXPECT_EQ(CCVektorZusammenfassung1(&a, &d, &b, &K), -1);
    // A short second vector is padded, so the middle row becomes 7, 8, 0. The earlier successful
    // call put 30 in that last place, so the 0 must have been written.
    EXPECT_EQ(CCVektorZusammenfassung1(&a, &c, &b, &K), 1);
    EXPECT_EQ(K.data[3], 7);
    EXPECT_EQ(K.data[5], 0);

    EXPECT_EQ(CCWichtungsVektor_Krl(&a, &b, &out), 1);
    // The product is taken element by element: 3 * 30 = 90.
    EXPECT_EQ(out.data[2], 90);
    EXPECT_EQ(CCWichtungsVektor_Krl(&a, &c, &out), -1);
    EXPECT_EQ(CCWichtungsVektor_Krl(&a, &b, &c), -1);

    DVektor v9(9), v6(6);
    for (int i = 0; i < 9; ++i)
        v9.data[i] = i;
    EXPECT_EQ(CCVektorMatrixTransformation_Krl(&v9, &K), 1);
    EXPECT_EQ(K.data[5], 5);
    EXPECT_EQ(CCVektorMatrixTransformation_Krl(&v6, &K), -1);
    // Six values would fill a 2 x 3 matrix exactly, so -2 concerns the row count; six values for a
    // 3 x 3 matrix are a length mismatch, -1.
    EXPECT_EQ(CCVektorMatrixTransformation_Krl(&v6, &K2), -2);

    DVektor joined;
    // joined has no size yet, so the call must give it one. The result is 1 2 3 10 20 30 1 2 3,
    // with 20 at index 4 and 3 at index 8.
    EXPECT_EQ(CCVektorZusammenbau_Krl(&a, &b, &a, &joined), 1);
    ASSERT_EQ(joined.n, 9);
    EXPECT_EQ(joined.data[4], 20);
    EXPECT_EQ(joined.data[8], 3);
    EXPECT_EQ(CCVektorZusammenbau_Krl(&a, &c, &a, &joined), -1);

    // Block layout [XX XY 0; XY YY YZ; 0 YZ ZZ], each block filled with its own number.
    DMatrix blocks[5], notSquare(2, 3), M;
    for (int k = 0; k < 5; ++k) {
        blocks[k].Create(2, 2);
        std::fill_n(blocks[k].data, 4, k + 1.0);
    }
    EXPECT_EQ(CCMatrixZusammenbau_Krl(&notSquare, &blocks[1], &blocks[2], &blocks[3], &blocks[4], &M), -1);
    EXPECT_EQ(CCMatrixZusammenbau_Krl(&blocks[0], &notSquare, &blocks[2], &blocks[3], &blocks[4], &M), -2);
    ASSERT_EQ(CCMatrixZusammenbau_Krl(&blocks[0], &blocks[1], &blocks[2], &blocks[3], &blocks[4], &M), 1);
    ASSERT_EQ(M.rows, 6);
    // Dividing by 2 maps an entry to its 2 x 2 block: row 2, column 5 reads layout[1][2] = 4, the
    // YZ block.
    const double layout[3][3] = {{1, 2, 0}, {2, 3, 4}, {0, 4, 5}};
    for (int r = 0; r < 6; ++r)
        for (int col = 0; col < 6; ++col)
            EXPECT_EQ(M.data[r * 6 + col], layout[r / 2][col / 2]) << r << ", " << col;

    // Statistics: size codes, the channel check and short factor vectors.
    Chart chart = MakeChart(5, 0, 3);
    RGBErweiterung002 e;
    RGBErweiterungVektor t = Terms(e, chart.rgb);
    XYZGewichtVektor w(5);
    CreateGewichtungsvektor000(5, &w);
    DMatrix A(3, 3), A4(4, 4), A34(3, 4);
    DVektor g(5), gShort(4), b3(3), b4(4);
    EXPECT_EQ(CCStatistikMatrixMitG(&t, &w, 0, &A34), -1);
    EXPECT_EQ(CCStatistikMatrixMitG(&t, &w, 0, &A4), -2);
    EXPECT_EQ(CCStatistikMatrixMitG(&t, &w, 3, &A), -3);
    // A filled here is the reference for the last comparison. The refused call with gShort
    // receives it too and must leave it unchanged.
    EXPECT_EQ(CCStatistikMatrixMitG(&t, &w, 2, &A), 1);
    EXPECT_EQ(CCStatistikVektorMitG(&chart.xyz, &t, &w, 0, &b4), -1);
    EXPECT_EQ(CCStatistikVektorMitG(&chart.xyz, &t, &w, -1, &b3), -3);
    EXPECT_EQ(CCStatistikTeilMatrixKrl(&t, &gShort, &A), -3);
    EXPECT_EQ(CCStatistikTeilMatrixKrl(&t, &g, &A4), -2);
    // The Y form takes three factor vectors and the X and Z forms two, matching the nonzero blocks
    // in each row of the layout above. One vector of 4 entries for 5 patches is enough for -2.
    EXPECT_EQ(CCStatistikVektor_XKrl(&chart.xyz, &t, &g, &gShort, &b3), -2);
    EXPECT_EQ(CCStatistikVektor_YKrl(&chart.xyz, &t, &g, &g, &gShort, &b3), -2);
    EXPECT_EQ(CCStatistikVektor_ZKrl(&chart.xyz, &t, &g, &g, &b4), -1);
    // With g = 1 the Krl matrix is the unweighted statistics matrix.
    std::fill_n(g.data, 5, 1.0);
    // A separate matrix, so A survives for the comparison. The match also relies on the Z weights
    // in w being 1, since A was built for channel 2.
    DMatrix M3(3, 3);
    EXPECT_EQ(CCStatistikTeilMatrixKrl(&t, &g, &M3), 1);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(M3.data[i], A.data[i]);
}
