/*
 * Checks the spectral calibration by feeding it paired RGB and XYZ sample vectors and comparing
 * its 3x3 matrices with results worked out separately in Eigen. Two matrix forms run through the
 * tests: one for spectra divided by their channel sums, kept in the calibration object, and one
 * for raw values, handed back to the caller. Row scaling by the XYZ sums and column scaling by the
 * inverse RGB sums leads from the first to the second. The remaining tests cover product sums, Lab
 * differences, refused input and the reduction of a spectrum to chart triples.
 */
#include "dravolinex/colour/SpektrenKalibrierung001.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <random>

namespace {

struct Spectra {
    Sensor_RGBVektor rgb{0};
    CIE_XYZVektor xyz{0};
};

// Smooth, positive, not collinear sensor and observer responses over n samples.
Spectra Random(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.05, 1.0);
    Spectra s;
    for (int k = 0; k < n; ++k) {
        const double r = u(rng), g = u(rng), b = u(rng);
        s.rgb.AddRGB(r, g, b);
        // X and Z get an extra random share of up to 0.05, so no matrix reproduces them exactly
        // and the constrained fit has a real residual to minimise. Y is an exact mix of r, g and
        // b.
        s.xyz.AddXYZ(0.6 * r + 0.3 * g + 0.1 * b + 0.05 * u(rng), 0.2 * r + 0.7 * g + 0.1 * b,
                     0.02 * r + 0.1 * g + 0.9 * b + 0.05 * u(rng));
    }
    return s;
}

// Elements are read row by row: (1, 2) comes from data[5]. The caller must pass a 3x3 matrix,
// since the shape is not checked.
Eigen::Matrix3d ToEigen3(const DMatrix& m) {
    Eigen::Matrix3d e;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            e(r, c) = m.data[r * 3 + c];
    return e;
}

} // namespace

TEST(SpektrenKalibrierungTest, EqualSpectraGiveTheIdentity) {
    Spectra s = Random(40, 1);
    // With the RGB numbers reused as XYZ, both sets of channel sums agree, so the normalised and
    // the raw matrix must both be the identity.
    CIE_XYZVektor same(0);
    for (int k = 0; k < 40; ++k)
        same.AddXYZ(s.rgb[k]->v[0], s.rgb[k]->v[1], s.rgb[k]->v[2]);
    SpektrenKalibrierung001 cal;
    DMatrix M(3, 3);
    Sensor_RGB mean;
    CIE_XYZ white;
    CIE_LabVektor errors(0);
    ASSERT_EQ(cal.Kalibrierung(&s.rgb, &same, &mean, &white, &M, &errors), 0);
    EXPECT_LT((ToEigen3(M) - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-6);
    EXPECT_LT((ToEigen3(cal.A) - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-6);
    EXPECT_NEAR(white.X, cal.meanXYZ.X, 1e-6);
    EXPECT_NEAR(white.Z, cal.meanXYZ.Z, 1e-6);
    ASSERT_EQ(errors.count, 40);
    for (int k = 0; k < 40; ++k)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(errors[k]->v[c], 0.0, 1e-3);
}

TEST(SpektrenKalibrierungTest, ConstrainedFitEqualsADirectKktSolve) {
    Spectra s = Random(60, 7);
    SpektrenKalibrierung001 cal;
    DMatrix M(3, 3);
    Sensor_RGB mean;
    CIE_XYZ white;
    CIE_LabVektor errors(0);
    ASSERT_EQ(cal.Kalibrierung(&s.rgb, &s.xyz, &mean, &white, &M, &errors), 0);

    // Normalised spectra and the KKT system [R 1; 1' 0] [a; mu] = [c_i; 1] per output row.
    Eigen::Vector3d sr = Eigen::Vector3d::Zero(), sx = Eigen::Vector3d::Zero();
    for (int k = 0; k < 60; ++k)
        for (int c = 0; c < 3; ++c) {
            sr(c) += s.rgb[k]->v[c];
            sx(c) += s.xyz[k]->v[c];
        }
    Eigen::Matrix4d K = Eigen::Matrix4d::Zero();
    Eigen::Matrix3d C = Eigen::Matrix3d::Zero();
    for (int k = 0; k < 60; ++k) {
        Eigen::Vector3d r, x;
        for (int c = 0; c < 3; ++c) {
            r(c) = s.rgb[k]->v[c] / sr(c);
            x(c) = s.xyz[k]->v[c] / sx(c);
        }
        // K collects the normal matrix of the normalised RGB samples, and row i of C the
        // right-hand side for output channel i.
        K.topLeftCorner<3, 3>() += r * r.transpose();
        C += x * r.transpose();
    }
    // The border of ones demands that a row of A sums to 1. As the normalised channels also sum to
    // 1, this is what carries the RGB sums exactly onto the XYZ sums; the corner K(3, 3) stays
    // zero.
    K.block<3, 1>(0, 3).setOnes();
    K.block<1, 3>(3, 0).setOnes();
    Eigen::Matrix3d A;
    for (int i = 0; i < 3; ++i) {
        Eigen::Vector4d rhs;
        // The fourth entry is the required row sum. The fourth unknown is the multiplier, which
        // head<3>() drops.
        rhs << C.row(i).transpose(), 1.0;
        A.row(i) = K.fullPivLu().solve(rhs).head<3>().transpose();
    }
    EXPECT_LT((ToEigen3(cal.A) - A).cwiseAbs().maxCoeff(), 1e-6 * A.cwiseAbs().maxCoeff());
    // Undoes the normalisation: element (i, j) is A(i, j) * sx(i) / sr(j).
    const Eigen::Matrix3d Mwant = sx.asDiagonal() * A * sr.cwiseInverse().asDiagonal();
    EXPECT_LT((ToEigen3(M) - Mwant).cwiseAbs().maxCoeff(), 1e-6 * Mwant.cwiseAbs().maxCoeff());
    // The channel sums map onto the XYZ sums.
    const Eigen::Vector3d mapped = ToEigen3(M) * sr;
    EXPECT_LT((mapped - sx).cwiseAbs().maxCoeff(), 1e-6 * sx.maxCoeff());
    EXPECT_EQ(mean.R, sr(0) / 60);
}

TEST(SpektrenKalibrierungTest, MatrixFormsConvertBothWays) {
    Spectra s = Random(30, 3);
    SpektrenKalibrierung001 cal;
    DMatrix A(3, 3), M(3, 3), back(3, 3);
    // The values 0.1 to 0.9 form a singular matrix, so the round trip has to work by scaling rows
    // and columns and cannot depend on inverting A.
    for (int i = 0; i < 9; ++i)
        A.data[i] = 0.1 * (i + 1);
    Sensor_RGB meanRgb;
    CIE_XYZ meanXyz;
    ASSERT_EQ(cal.SetSpektrenTransformationsMatrix(&s.rgb, &s.xyz, &meanRgb, &meanXyz, &A, &M), 0);
    EXPECT_EQ(meanRgb.G, cal.meanRGB.G);
    ASSERT_EQ(cal.GetSpektrenTransformationsMatrix(&s.rgb, &s.xyz, &meanRgb, &meanXyz, &back, &M), 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(back.data[i], A.data[i], 1e-12);
}

TEST(SpektrenKalibrierungTest, ProductSumsRepeatTheFirstTripleOfTheShorterVector) {
    FarbTripelVektor a(0), b(0);
    for (int k = 0; k < 3; ++k)
        a.AddFarbTripel(k + 1, 0, 0);
    for (int k = 0; k < 5; ++k)
        b.AddFarbTripel(0, 10 * (k + 1), 0);
    SpektrenKalibrierung001 cal;
    DMatrix out(3, 3);
    // Element (i, j) of the result sums channel i of the first vector times channel j of the
    // second, over the longer length of 5.
    ASSERT_EQ(cal.SpektrenProduktSumme(&a, &b, &out), 0);
    // k = 0 .. 4 with a_3 = a_4 = a_0: 1*10 + 2*20 + 3*30 + 1*40 + 1*50.
    EXPECT_EQ(out.data[0 * 3 + 1], 230.0);
    EXPECT_EQ(out.data[1 * 3 + 1], 0.0);
}

TEST(SpektrenKalibrierungTest, LabErrorsAreReferenceMinusComputed) {
    Sensor_RGBVektor rgb(0);
    CIE_XYZVektor xyz(0);
    rgb.AddRGB(50, 50, 50);
    xyz.AddXYZ(40, 40, 40);
    DMatrix M(3, 3);
    M.data[0] = M.data[4] = M.data[8] = 1.0; // computed 50 is lighter than the reference 40
    CIE_XYZ white(100, 100, 100);
    CIE_LabVektor out(0);
    SpektrenKalibrierung001 cal;
    EXPECT_EQ(cal.LabDifferenz(&rgb, &xyz, &white, &M, &out), 1);
    ASSERT_EQ(out.count, 1);
    EXPECT_LT(out[0]->v[0], 0.0);
    CIE_XYZVektor empty(0);
    // The call returns 1 even for an empty reference, while the result left by the previous call
    // is cleared. The number of differences must therefore be read from out.count.
    EXPECT_EQ(cal.LabDifferenz(&rgb, &empty, &white, &M, &out), 1);
    EXPECT_EQ(out.count, 0);
}

TEST(SpektrenKalibrierungTest, SpectraWithoutSamplesOrAZeroChannelAreRefused) {
    Spectra s = Random(10, 5);
    Sensor_RGBVektor empty(0);
    Sensor_RGBVektor zeroBlue(0);
    for (int k = 0; k < 10; ++k)
        zeroBlue.AddRGB(1, 2, 0);
    SpektrenKalibrierung001 cal;
    DMatrix M(3, 3);
    // This value, the two whites and the single Lab entry are markers: a refused calibration must
    // leave all of them as they are.
    M.data[4] = 7;
    Sensor_RGB mean(1, 2, 3);
    CIE_XYZ white(4, 5, 6);
    CIE_LabVektor errors(0);
    errors.AddLab(1, 1, 1);
    EXPECT_EQ(cal.Kalibrierung(&empty, &s.xyz, &mean, &white, &M, &errors), -1);
    EXPECT_EQ(cal.Kalibrierung(&zeroBlue, &s.xyz, &mean, &white, &M, &errors), -1);
    EXPECT_EQ(cal.SpektrenNormierungRGB(&empty), -1);
    EXPECT_EQ(cal.sampleCount, 0);
    EXPECT_EQ(M.data[4], 7.0);
    EXPECT_EQ(mean.G, 2.0);
    EXPECT_EQ(errors.count, 1);
}

TEST(SpektrenKalibrierungTest, ChartFromSpectrum) {
    FarbTripelVektor spectrum(0), chart(0);
    for (int k = 0; k < 50; ++k)
        spectrum.AddFarbTripel(k, 2.0 * k, 1.0);
    // Half-width 20 gives windows of 41 samples, and 50 samples hold 50 - 41 + 1 = 10 of them;
    // triple 0, the scaled total, makes 11.
    EXPECT_EQ(CreateFarbtafelAusSpektrum(&spectrum, &chart, 20), 11);
    ASSERT_EQ(chart.count, 11);
    EXPECT_DOUBLE_EQ(chart[0]->v[0], 1225.0 * 1.02); // 0 + ... + 49
    EXPECT_DOUBLE_EQ(chart[0]->v[2], 50.0 * 1.02);
    for (int k = 1; k <= 10; ++k) {
        double want = 0;
        // Window k starts at sample k - 1, so k = 10 covers samples 9 to 49 and ends on the last
        // one.
        for (int i = k - 1; i < k - 1 + 41; ++i)
            want += i;
        EXPECT_EQ(chart[k]->v[0], want) << k;
        EXPECT_EQ(chart[k]->v[2], 41.0);
    }
    // A narrow spectrum still gets triple 0; half-widths below 1 count as 1; no samples is refused.
    FarbTripelVektor narrow(0);
    for (int k = 0; k < 4; ++k)
        narrow.AddFarbTripel(1, 1, 1);
    // Half-width 2 needs 5 samples and only 4 exist, so no window fits. The 11 triples of the
    // earlier call are replaced, not extended.
    EXPECT_EQ(CreateFarbtafelAusSpektrum(&narrow, &chart, 2), 1);
    EXPECT_EQ(chart.count, 1);
    // Treated as half-width 1: windows of 3 samples, two of which fit into 4, plus triple 0.
    EXPECT_EQ(CreateFarbtafelAusSpektrum(&narrow, &chart, 0), 3);
    EXPECT_EQ(chart[2]->v[0], 3.0);
    FarbTripelVektor none(0);
    EXPECT_EQ(CreateFarbtafelAusSpektrum(&none, &chart, 1), -1);
    EXPECT_EQ(chart.count, 3);
}
