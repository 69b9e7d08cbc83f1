/*
 * Drives the colour management object through its set, calibrate and read-back calls and compares
 * its matrices with products computed in Eigen. A calibration needs the monitor colours, the
 * calibration white, the chart references and the exclusion flags first, which Road sets up in
 * that order. Sensor values pass through the XYZk matrix, which is the white balance times the
 * fitted transformation, and then through the XYZk-to-monitor matrix. Setters recompute what
 * depends on them, so several tests check which results move and which stay. Refused calls return
 * -1 and must leave the stored state alone. Most tests use the abstract interface; two build the
 * concrete class to reach its update methods.
 */
#include "dravolinex/colour/TolunFarbmanagementInterface.h"

#include "dravolinex/colour/TolunFarbmanagementInterface1.h"
#include "dravolinex/colour/tests/ChartFixture.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <memory>

namespace {

using ManagementInterface = std::unique_ptr<TolunFarbmanagementInterface>;

// The returned pointer owns the object, so it is released when the test ends. The argument 16383
// is the upper limit that the plane transform test expects its pixels to keep.
ManagementInterface MakeManagement() {
    return ManagementInterface(CreateTolunFarbmanagementInterface(16383));
}

// The camera control library's sequence up to the calibration, on a chart of n patches.
struct Road {
    ManagementInterface f = MakeManagement();
    Chart chart;
    // Setup is checked with EXPECT because the fatal ASSERT macros return from the enclosing
    // function and cannot be used in a constructor. A failed step is thus reported while the
    // construction goes on.
    Road(int n, int type, int white, unsigned seed = 7) : chart(MakeChart(n, white, seed)) {
        CIE_XYZ red(0.64, 0.33, 0.03), green(0.30, 0.60, 0.10), blue(0.15, 0.06, 0.79),
            d65(0.3127, 0.3290, 1 - 0.3127 - 0.3290);
        EXPECT_EQ(f->SetMonitorColor(&red, &green, &blue, &d65), 0);
        CIE_XYZ d50(0.3457, 0.3586, 0.2957);
        EXPECT_EQ(f->SetCalibrationColor(&d50), 0);
        // The chart setter answers with the number of patches it took, not with 0 like its
        // neighbours here.
        EXPECT_EQ(f->SetColorCheckerXYZVektor(&chart.xyz, type, white), n);
        IVektor ex(n);
        // On a 240-patch chart the 12 patches 216 to 227 are left out, the same ones a new object
        // excludes by default. For other sizes the flags remain zero and all patches take part.
        if (n == 240)
            for (int i = 216; i < 228; ++i) ex.data[i] = 1;
        EXPECT_EQ(f->SetCalibrationExcludeRange(&ex), 0);
    }
};

// Copies a row-major 3x3 matrix, so (2, 1) comes from data[7], and reports any other shape as a
// test failure.
Eigen::Matrix3d M3(const DMatrix& m) {
    EXPECT_EQ(m.rows, 3);
    EXPECT_EQ(m.columns, 3);
    Eigen::Matrix3d e;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) e(r, c) = m.data[r * 3 + c];
    return e;
}

TEST(TolunFarbmanagementInterface, NewObjectDefaults) {
    ManagementInterface f = MakeManagement();
    int a = 0, b = 0, c = 0;
    EXPECT_EQ(f->GetVersion(a, b, c), 0);
    // Packs the three version parts into one number: 1, 9 and 22 give 10000 + 900 + 22 = 10922.
    EXPECT_EQ(a * 10000 + b * 100 + c, 10922);
    int first = 0, end = 0;
    // The range is half-open: patch 216 is the first one excluded and patch 228 takes part again,
    // as the flag vector below confirms.
    f->GetCalibrationExcludeRange(first, end);
    EXPECT_EQ(first, 216);
    EXPECT_EQ(end, 228);
    IVektor ex;
    f->GetCalibrationExcludeRange(&ex);
    ASSERT_EQ(ex.n, 240);
    for (int i = 0; i < 240; ++i) EXPECT_EQ(ex.data[i], (i >= 216 && i < 228) ? 1 : 0) << i;
    CIE_XYZVektor xyz;
    int type = 0, white = 0;
    // A new object already names chart type 1 and white patch 113, although it holds no reference
    // colours and returns a count of 0.
    EXPECT_EQ(f->GetColorCheckerXYZVektor(&xyz, type, white), 0);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(white, 113);
    CIE_XYZ r, g, bl, w, cal;
    f->GetMonitorColor(&r, &g, &bl, &w);
    EXPECT_EQ(g.X, 0.29);
    EXPECT_EQ(g.Y, 0.70);
    EXPECT_EQ(bl.X, 0.15);
    EXPECT_EQ(bl.Z, 0.79);
    EXPECT_EQ(w.Z, 1.0891);
    EXPECT_EQ(f->GetCalibrationColor(&cal), 0);
    EXPECT_EQ(cal.X, 0.9642);
    EXPECT_EQ(cal.Z, 0.8249);
    DMatrix m;
    // Starts at a value that is no model number, so a getter that failed to write it would be
    // noticed.
    int model = -5;
    f->GetTransformationsMatrixXYZk(model, &m);
    EXPECT_EQ(model, 0);
    EXPECT_EQ(m.rows, 3);
    EXPECT_EQ(m.columns, 3);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.data[i], 0.0);
}

TEST(TolunFarbmanagementInterface, ExclusionsAndChartVectors) {
    ManagementInterface f = MakeManagement();
    // An empty range, with first equal to end, is accepted and clears the default exclusions.
    EXPECT_EQ(f->SetCalibrationExcludeRange(5, 5), 0);
    IVektor ex;
    f->GetCalibrationExcludeRange(&ex);
    for (int i = 0; i < ex.n; ++i) EXPECT_EQ(ex.data[i], 0);
    // Outside the vector: refused, nothing changes.
    EXPECT_EQ(f->SetCalibrationExcludeRange(230, 241), -1);
    EXPECT_EQ(f->SetCalibrationExcludeRange(-1, 3), -1);
    int first = 0, end = 0;
    f->GetCalibrationExcludeRange(first, end);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(end, 5);
    IVektor v24(24);
    v24.data[7] = 1;
    // The vector form replaces the flags and their length, here from 240 to 24, but does not touch
    // the stored pair first and end. That pair still reads 5 afterwards, so it does not describe
    // flags set this way.
    EXPECT_EQ(f->SetCalibrationExcludeRange(&v24), 0);
    f->GetCalibrationExcludeRange(&ex);
    EXPECT_EQ(ex.n, 24);
    EXPECT_EQ(ex.data[7], 1);
    f->GetCalibrationExcludeRange(first, end);
    EXPECT_EQ(first, 5);

    Chart c = MakeChart(140, 44, 3);
    EXPECT_EQ(f->SetColorCheckerXYZVektor(&c.xyz, 2, 44), 140);
    CIE_XYZVektor back;
    int type = 0, white = 0;
    EXPECT_EQ(f->GetColorCheckerXYZVektor(&back, type, white), 140);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(white, 44);
    ASSERT_EQ(back.count, 140);
    for (int i = 0; i < 140; ++i) EXPECT_EQ(back[i]->v[1], c.xyz[i]->v[1]);

    // The count of the passed vector is an input: it says how many references the caller wants.
    // That is why it is set by hand before the call.
    CIE_XYZVektor few(10);
    few.count = 10;
    EXPECT_EQ(f->GetColorChecker240XYZVektor(&few), 10);
    EXPECT_EQ(few[9]->v[0], c.xyz[9]->v[0]);
    CIE_XYZVektor many(200);
    many.count = 200; // more than the chart holds
    // 200 entries are asked for and the chart has 140, so the call refuses as a whole and copies
    // nothing, not even a part.
    EXPECT_EQ(f->GetColorChecker240XYZVektor(&many), -1);
    EXPECT_EQ(many[150]->v[0], 0.0);
    ColorTableSearch_Prm prm;
    EXPECT_EQ(f->SetCCFarbtafelSuchePrm(&prm), 1);
    // the 240-patch setter names its chart: type 1 with white patch 113
    EXPECT_EQ(f->SetColorChecker240XYZVektor(&c.xyz), 140);
    EXPECT_EQ(f->GetColorCheckerXYZVektor(&back, type, white), 140);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(white, 113);
}

TEST(TolunFarbmanagementInterface, SetSensorWhiteChangesOnlyTheAdaptedWhite) {
    Road road(24, 3, 3);
    CIE_LabVektor lab;
    ASSERT_EQ(road.f->Kalibrierung(1, &road.chart.rgb, &lab, nullptr), 0);
    CIE_XYZ x0, a0, x1, a1;
    Sensor_RGB r0, r1;
    road.f->GetSensorWhite(&x0, &r0, &a0);
    DMatrix before, after;
    road.f->GetTransformationsMatrixSensorMonitor(&before);
    CIE_XYZ set(1.5, 2.5, 3.5);
    // Only the third output of GetSensorWhite follows this setter. The fitted white, the sensor
    // RGB white and the sensor-to-monitor matrix are compared with their values from before.
    EXPECT_EQ(road.f->SetSensorWhite(&set), 0);
    road.f->GetSensorWhite(&x1, &r1, &a1);
    road.f->GetTransformationsMatrixSensorMonitor(&after);
    EXPECT_EQ(x1.X, x0.X);
    EXPECT_EQ(r1.G, r0.G);
    EXPECT_EQ(a1.Y, 2.5);
    EXPECT_EQ(M3(after), M3(before));
}

TEST(TolunFarbmanagementInterface, CameraRoadOnATwentyFourPatchChart) {
    Road road(24, 3, 3);
    CIE_LabVektor lab;
    ASSERT_EQ(road.f->Kalibrierung(1, &road.chart.rgb, &lab, nullptr), 0);
    DMatrix m;
    ASSERT_EQ(road.f->GetTransformationsMatrixSensorMonitor(&m), 0);
    // Sensor RGB is normalised to the white patch, so (1, 1, 1) stands for the chart white and
    // must land on monitor white, also (1, 1, 1).
    const Eigen::Vector3d white = M3(m) * Eigen::Vector3d(1, 1, 1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(white(i), 1.0, 1e-3) << i;
    ASSERT_EQ(lab.count, 24);
    for (int i = 0; i < 24; ++i) {
        const FarbTripel& d = *lab[i];
        // Length of the Lab difference vector, so errors of opposite sign in the three components
        // cannot cancel.
        const double dE = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        EXPECT_LT(dE, 0.05) << i;
    }
    // Sensor-to-monitor is the XYZ-to-monitor chain times the XYZk matrix: normalised sensor RGB of the chart
    // lands on the monitor RGB of its reference adapted to the monitor white.
    DMatrix xyzk, mon;
    int model = 0;
    road.f->GetTransformationsMatrixXYZk(model, &xyzk);
    road.f->GetTransformationsMatrixXYZkMonitor(&mon);
    EXPECT_EQ(model, 1);
    // Both factors come from the same object, so the product must match to rounding error. The
    // inexact inverse inside the monitor matrix is on both sides and does not loosen the bound.
    EXPECT_LT((M3(mon) * M3(xyzk) - M3(m)).cwiseAbs().maxCoeff(), 1e-12);
}

// Primaries and white as chromaticities: XYZ-to-RGB with each primary on its own axis and the white on (1, 1, 1).
Eigen::Matrix3d IndependentXyzToRgb(const double p[3][2], const Eigen::Vector3d& white) {
    Eigen::Matrix3d P;
    for (int k = 0; k < 3; ++k) P.col(k) = Eigen::Vector3d(p[k][0], p[k][1], 1 - p[k][0] - p[k][1]);
    // Solves for the weights at which the three primaries add up to the white. With the columns
    // scaled by them, the inverse sends the white to (1, 1, 1) and a primary to a multiple of its
    // own axis.
    const Eigen::Vector3d s = P.fullPivLu().solve(white);
    return (P * s.asDiagonal()).inverse();
}

TEST(TolunFarbmanagementInterface, XyzToMonitorMatchesAnIndependentSolveAndSrgb) {
    ManagementInterface f = MakeManagement();
    const double p[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
    // The white is given here at Y = 1 instead of as a chromaticity, because the scale of the
    // white sets the scale of the matrix and the published sRGB figures assume Y = 1.
    CIE_XYZ red(0.64, 0.33, 0.03), green(0.30, 0.60, 0.10), blue(0.15, 0.06, 0.79), d65(0.9505, 1.0, 1.0891);
    ASSERT_EQ(f->SetMonitorColor(&red, &green, &blue, &d65), 0);
    // With the calibration white equal to the monitor white the adaptation is 1, leaving XYZ-to-monitor.
    ASSERT_EQ(f->SetCalibrationColor(&d65), 0);
    DMatrix mon;
    f->GetTransformationsMatrixXYZkMonitor(&mon);
    const Eigen::Matrix3d want = IndependentXyzToRgb(p, Eigen::Vector3d(0.9505, 1.0, 1.0891));
    EXPECT_LT((M3(mon) - want).cwiseAbs().maxCoeff(), 5e-3);
    Eigen::Matrix3d srgb;
    // The common XYZ to linear sRGB matrix, rounded to four decimals.
    srgb << 3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570;
    EXPECT_LT((M3(mon) - srgb).cwiseAbs().maxCoeff(), 5e-3);
}

TEST(TolunFarbmanagementInterface, IlluminationCorrectionOnlyForTheLargeCharts) {
    for (int type : {1, 2, 3}) {
        // Type 3 is run with 240 patches as well, so the missing correction there follows from the
        // chart type and not from a small number of patches.
        const int n = type == 2 ? 140 : 240;
        Road road(n, type, type == 2 ? 44 : 113, 11);
        CIE_LabVektor lab;
        ASSERT_EQ(road.f->Kalibrierung(1, &road.chart.rgb, &lab, nullptr), 0);
        Sensor_RGBVektor used;
        // The object hands back the chart RGB it calibrated with, after any illumination
        // correction. Comparing it with the caller's input shows whether the correction ran.
        ASSERT_EQ(road.f->GetColorCheckerRGBVektor(&used), n);
        int changed = 0;
        for (int i = 0; i < n; ++i)
            if (used[i]->v[0] != road.chart.rgb[i]->v[0]) ++changed;
        if (type != 3)
            EXPECT_GT(changed, 0) << "type " << type;
        else
            EXPECT_EQ(changed, 0);
    }
    // Type 1 with too few patches for its grid: no correction, no fault.
    Road small(24, 1, 3);
    CIE_LabVektor lab;
    EXPECT_EQ(small.f->Kalibrierung(1, &small.chart.rgb, &lab, nullptr), 0);
}

TEST(TolunFarbmanagementInterface, ModelNumbers) {
    Road road(24, 3, 3);
    CIE_LabVektor lab;
    ASSERT_EQ(road.f->Kalibrierung(1, &road.chart.rgb, &lab, nullptr), 0);
    DMatrix ref;
    int model = 0;
    road.f->GetTransformationsMatrixSensorMonitor(model, &ref);
    // Model numbers run from 0 to 78, so 79 is the first one too large. After a refusal both the
    // number and the matrix of the last good calibration must still be in place.
    for (int bad : {79, -1, 1000}) {
        EXPECT_EQ(road.f->Kalibrierung(bad, &road.chart.rgb, &lab, nullptr), -1);
        EXPECT_EQ(road.f->SetTransformationsMatrixXYZk(bad, &ref), -1);
        DMatrix m;
        road.f->GetTransformationsMatrixSensorMonitor(model, &m);
        EXPECT_EQ(model, 1);
        EXPECT_EQ(M3(m), M3(ref));
    }
    ASSERT_EQ(road.f->Kalibrierung(0, &road.chart.rgb, &lab, nullptr), 0);
    DMatrix zero;
    road.f->GetTransformationsMatrixSensorMonitor(&zero);
    // These numbers must give exactly the matrix of model 0, element for element and without
    // tolerance.
    for (int like0 : {36, 45, 53, 72, 76}) {
        ASSERT_EQ(road.f->Kalibrierung(like0, &road.chart.rgb, &lab, nullptr), 0);
        DMatrix m;
        road.f->GetTransformationsMatrixSensorMonitor(&m);
        EXPECT_EQ(M3(m), M3(zero)) << like0;
    }
}

TEST(TolunFarbmanagementInterface, IllConditionedModelsStayFinite) {
    for (int model : {9, 10, 12, 18}) { // classes 005, 006, 008
        Road road(24, 3, 3);
        CIE_LabVektor lab;
        ASSERT_EQ(road.f->Kalibrierung(model, &road.chart.rgb, &lab, nullptr), 0);
        DMatrix m;
        road.f->GetTransformationsMatrixSensorMonitor(&m);
        // Demands finite numbers and no particular accuracy, since these fits are badly
        // conditioned even on a simple chart.
        EXPECT_TRUE(AllFinite(m)) << model;
        for (int i = 0; i < lab.count; ++i)
            for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(lab[i]->v[k])) << model << " " << i;
    }
}

TEST(TolunFarbmanagementInterface, SecondAndThirdFitsGoToLab1AndLab2) {
    Chart noisy = MakeChart(24, 3, 5, 0.3);
    // Two separate objects keep the runs independent: nothing the first calibration stores can
    // influence the second. Their original references are replaced by the noisy chart before
    // fitting.
    Road a(24, 3, 3), b(24, 3, 3);
    a.f->SetColorCheckerXYZVektor(&noisy.xyz, 3, 3);
    b.f->SetColorCheckerXYZVektor(&noisy.xyz, 3, 3);
    CIE_LabVektor second, third, only;
    ASSERT_EQ(a.f->Kalibrierung(1, &noisy.rgb, &second, &third), 0);
    ASSERT_EQ(b.f->Kalibrierung(1, &noisy.rgb, &only, nullptr), 0);
    ASSERT_EQ(third.count, 24);
    ASSERT_EQ(second.count, 24);
    // The last fit is the one reported when a single vector is passed. With two vectors it goes to
    // the second of them, and the first receives the fit before it, which has to differ.
    for (int i = 0; i < 24; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(third[i]->v[k], only[i]->v[k]);
    bool differ = false;
    for (int i = 0; i < 24; ++i)
        if (second[i]->v[0] != third[i]->v[0]) differ = true;
    EXPECT_TRUE(differ);
}

TEST(TolunFarbmanagementInterface, NewMonitorChangesOnlySensorToMonitor) {
    Road road(24, 3, 3);
    CIE_LabVektor lab;
    ASSERT_EQ(road.f->Kalibrierung(1, &road.chart.rgb, &lab, nullptr), 0);
    DMatrix k0, s0, k1, s1;
    int model = 0;
    road.f->GetTransformationsMatrixXYZk(model, &k0);
    road.f->GetTransformationsMatrixSensorMonitor(&s0);
    CIE_XYZ red(0.68, 0.32, 0.0), green(0.265, 0.69, 0.045), blue(0.15, 0.06, 0.79), white(0.3127, 0.329, 0.3583);
    // No new calibration follows. The setter itself rebuilds the sensor-to-monitor matrix from the
    // stored XYZk matrix, which does not depend on the monitor and stays identical.
    ASSERT_EQ(road.f->SetMonitorColor(&red, &green, &blue, &white), 0);
    road.f->GetTransformationsMatrixXYZk(model, &k1);
    road.f->GetTransformationsMatrixSensorMonitor(&s1);
    EXPECT_EQ(M3(k1), M3(k0));
    EXPECT_GT((M3(s1) - M3(s0)).cwiseAbs().maxCoeff(), 1e-3);
    // The new monitor moves the matrix, yet the sensor white must still arrive at the new
    // monitor's (1, 1, 1).
    const Eigen::Vector3d w = M3(s1) * Eigen::Vector3d(1, 1, 1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(w(i), 1.0, 1e-3);
}

TEST(TolunFarbmanagementInterface, SetXYZkShowsAUnitSensorWhite) {
    ManagementInterface f = MakeManagement();
    DMatrix m(3, 3);
    const double v[9] = {0.4, 0.35, 0.18, 0.21, 0.72, 0.07, 0.02, 0.12, 0.95};
    for (int i = 0; i < 9; ++i) m.data[i] = v[i];
    // Success is 1 for this setter, whereas SetTransformationsMatrix and
    // SetTransformationsMatrixXYZk1 return 0. Callers should compare with -1 to detect a refusal.
    EXPECT_EQ(f->SetTransformationsMatrixXYZk(1, &m), 1);
    DMatrix back;
    int model = 0;
    CIE_XYZ xyz;
    Sensor_RGB rgb;
    ASSERT_EQ(f->GetTransformationsMatrix(model, &back, &xyz, &rgb), 0);
    EXPECT_EQ(model, 1);
    EXPECT_EQ(M3(back), M3(m));
    EXPECT_EQ(rgb.R, 1.0);
    EXPECT_EQ(rgb.G, 1.0);
    EXPECT_EQ(rgb.B, 1.0);
    // A unit sensor white makes the fitted X the sum of the first row: 0.4 + 0.35 + 0.18 = 0.93.
    EXPECT_NEAR(xyz.X, 0.93, 1e-12);
    double x = 0, y = 0, z = 0;
    f->TransformationXYZ(1, 1, 1, x, y, z);
    EXPECT_NEAR(x, 0.93, 1e-12);
}

TEST(TolunFarbmanagementInterface, WhiteMatrixRefusals) {
    TolunFarbmanagementInterface1 f;
    CIE_XYZ from(0.5, 1.0, 2.0), to(1.0, 1.0, 1.0), zero(0.5, 0.0, 2.0);
    DMatrix m(3, 3), wide(3, 4);
    // Marker value that shows whether a refused call wrote into the matrix.
    for (int i = 0; i < 9; ++i) m.data[i] = 7;
    EXPECT_EQ(f.UpdateWeissabgleichMatrix(&from, &to, 1.0, 1.0, &wide), -1);
    // The first factor and the components of the source white are divisors, so a zero in either is
    // refused before anything is written.
    EXPECT_EQ(f.UpdateWeissabgleichMatrix(&from, &to, 0.0, 1.0, &m), -1);
    EXPECT_EQ(f.UpdateWeissabgleichMatrix(&zero, &to, 1.0, 1.0, &m), -1);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.data[i], 7);
    // The diagonal is to / from times 4 / 2: X gives 1 / 0.5 * 2 = 4, Y gives 1 / 1 * 2 = 2 and Z
    // gives 1 / 2 * 2 = 1. The other elements are overwritten with 0.
    ASSERT_EQ(f.UpdateWeissabgleichMatrix(&from, &to, 2.0, 4.0, &m), 0);
    EXPECT_EQ(m.data[0], 4.0);
    EXPECT_EQ(m.data[4], 2.0);
    EXPECT_EQ(m.data[8], 1.0);
    EXPECT_EQ(m.data[1], 0.0);
    // A new object has a zero fitted white: the correction after calibration leaves the matrix.
    EXPECT_EQ(f.UpdateTransformationsMatrizen_WeissabgleichNachKalibrierung(), -1);
    EXPECT_EQ(f.UpdateKKM(79), -1);
    // An accepted model number is returned as it is, so success is not 0 here.
    EXPECT_EQ(f.UpdateKKM(12), 12);
}

TEST(TolunFarbmanagementInterface, PlaneTransformAndTestImage) {
    ManagementInterface f = MakeManagement();
    DMatrix id(3, 3);
    id.data[0] = id.data[4] = id.data[8] = 1.0;
    ASSERT_EQ(f->SetTransformationsMatrixXYZk(0, &id), 1);
    std::vector<uint16_t> r = {100, 20000}, g = {200, 5}, b = {300, 0};
    CI2Matrix pr, pg, pb;
    // The plane works on the vector's own memory. The transform runs in place and its result is
    // read from r, g and b, which therefore have to outlive the planes.
    pr.Init(1, 2, r.data());
    pg.Init(1, 2, g.data());
    pb.Init(1, 2, b.data());
    EXPECT_EQ(f->Transformation(&pr, &pg, &pb), 0);
    // The monitor chain of the default whites is no identity; only clamping is certain.
    for (uint16_t v : {r[0], r[1], g[0], g[1], b[0], b[1]}) EXPECT_LE(v, 16383);
    Sensor_RGBVektor rgb;
    rgb.AddRGB(1, 2, 3);
    // The test image is drawn after a chart RGB has been set; one triple is enough here.
    f->SetColorCheckerRGBVektor(&rgb);
    std::vector<uint16_t> t(8 * 8), u(t), w(t);
    CI2Matrix tr, tg, tb;
    tr.Init(8, 8, t.data());
    tg.Init(8, 8, u.data());
    tb.Init(8, 8, w.data());
    EXPECT_EQ(f->Testbild(&tr, &tg, &tb, 1000, 2, 0, 500), 0);
    // Index 56 is the first pixel of the last row. The buffers start at zero, so a positive value
    // proves that this row was painted.
    EXPECT_GT(t[7 * 8 + 0], 0);
    CI2Matrix odd;
    // One plane with 7 rows beside two with 8 must be refused.
    odd.Init(7, 8, t.data());
    EXPECT_EQ(f->Testbild(&odd, &tg, &tb, 1000, 2, 0, 500), -1);
}

// The derived matrices of a set transformation with a sensor white other than (1, 1, 1), from their words: white
// balance diag(calibration / fitted) times the largest sensor white component m = 2, XYZk = balance x
// transformation, sensor-to-monitor = XYZ-to-monitor x diag(monitor / calibration) x XYZk; the sensor white goes
// to m times the calibration white and to monitor RGB (m, m, m).
TEST(TolunFarbmanagementInterface, TheLargestSensorWhiteComponentScalesTheChain) {
    ManagementInterface f = MakeManagement();
    const double p[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
    CIE_XYZ red(0.64, 0.33, 0.03), green(0.30, 0.60, 0.10), blue(0.15, 0.06, 0.79),
        d65(0.3127, 0.3290, 1 - 0.3127 - 0.3290), d50(0.3457, 0.3586, 1 - 0.3457 - 0.3586);
    ASSERT_EQ(f->SetMonitorColor(&red, &green, &blue, &d65), 0);
    ASSERT_EQ(f->SetCalibrationColor(&d50), 0);
    DMatrix m(3, 3);
    const double v[9] = {0.41, 0.36, 0.18, 0.21, 0.72, 0.07, 0.02, 0.12, 0.95};
    for (int i = 0; i < 9; ++i) m.data[i] = v[i];
    // Green is the largest component and not the first one, so a scale taken from red (0.5) or
    // from a fixed 1 would give wrong matrices below.
    Sensor_RGB white(0.5, 2.0, 1.25);
    CIE_XYZ unused(9, 9, 9);
    ASSERT_EQ(f->SetTransformationsMatrix(0, &m, &unused, &white), 0);

    const Eigen::Matrix3d T = M3(m);
    const Eigen::Vector3d rgb(0.5, 2.0, 1.25), cal(d50.X, d50.Y, d50.Z), mon(d65.X, d65.Y, d65.Z);
    // The fitted white is computed from the matrix and the sensor white: X = 0.41 * 0.5 + 0.36 * 2
    // + 0.18 * 1.25 = 1.15. The XYZ argument of 9s must have no effect on it.
    const Eigen::Vector3d fitted = T * rgb;
    const double largest = 2.0;
    // For X the balance is 0.3457 / 1.15 * 2, about 0.601. It stands to the left of T and so
    // scales rows, that is XYZ components.
    const Eigen::Matrix3d balance = (cal.array() / fitted.array() * largest).matrix().asDiagonal();
    const Eigen::Matrix3d xyzk = balance * T;
    // Order matters: the adaptation from calibration to monitor white acts on XYZ first, and the
    // conversion to monitor RGB follows.
    const Eigen::Matrix3d xyzkMonitor =
        IndependentXyzToRgb(p, mon) * Eigen::Matrix3d((mon.array() / cal.array()).matrix().asDiagonal());

    DMatrix gotBalance, gotMonitor, gotXyzk, gotSensorMonitor;
    CIE_XYZ gotFitted;
    Sensor_RGB gotWhite;
    ASSERT_EQ(f->GetTransformationsMatrizen(&gotBalance, &gotMonitor, &gotFitted, &gotWhite), 0);
    int model = -1;
    ASSERT_EQ(f->GetTransformationsMatrixXYZk(model, &gotXyzk), 0);
    ASSERT_EQ(f->GetTransformationsMatrixSensorMonitor(&gotSensorMonitor), 0);
    EXPECT_EQ(model, 0);
    EXPECT_LT((M3(gotBalance) - balance).cwiseAbs().maxCoeff(), 1e-12);
    EXPECT_LT((M3(gotXyzk) - xyzk).cwiseAbs().maxCoeff(), 1e-12);
    EXPECT_LT((M3(gotMonitor) - xyzkMonitor).cwiseAbs().maxCoeff(), 5e-3);
    // Uses the object's own monitor matrix instead of the independent one, so the error of the
    // iterated inverse drops out and the tight bound is possible.
    EXPECT_LT((M3(gotSensorMonitor) - M3(gotMonitor) * xyzk).cwiseAbs().maxCoeff(), 1e-12);
    EXPECT_NEAR(gotFitted.Y, fitted(1), 1e-12);
    EXPECT_EQ(gotWhite.G, 2.0);
    const Eigen::Vector3d atCal = M3(gotXyzk) * rgb, atMonitor = M3(gotSensorMonitor) * rgb;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(atCal(i), largest * cal(i), 1e-12) << i;
        EXPECT_NEAR(atMonitor(i), largest, 1e-3) << i; // XYZ-to-monitor is an iterated inverse
    }
    double x = 0, y = 0, z = 0;
    // TransformationXYZ applies the XYZk matrix, so Y comes out as 2 * 0.3586 = 0.7172.
    f->TransformationXYZ(0.5, 2.0, 1.25, x, y, z);
    EXPECT_NEAR(y, largest * cal(1), 1e-12);

    // Set as an XYZk matrix with its fitted white: the calibration white becomes XYZk x sensor white and the
    // transformation matrix the inverse balance times XYZk, diag(fitted / (calibration x m)) x XYZk.
    CIE_XYZ fit(0.8, 1.1, 0.7), ratio;
    ASSERT_EQ(f->SetTransformationsMatrixXYZk1(0, &m, &fit, &white, &ratio), 0);
    DMatrix back, backXyzk;
    CIE_XYZ backCal;
    Sensor_RGB backWhite;
    ASSERT_EQ(f->GetTransformationsMatrix(model, &back, &backCal, &backWhite), 0);
    ASSERT_EQ(f->GetTransformationsMatrixXYZk(model, &backXyzk), 0);
    const Eigen::Vector3d cal2 = T * rgb, fit2(0.8, 1.1, 0.7);
    // For X the calibration white becomes 1.15, and the first row of the matrix is scaled by 0.8 /
    // (1.15 * 2), about 0.348. Leaving out the factor 2 would double the expected matrix.
    const Eigen::Matrix3d want = (fit2.array() / (cal2.array() * largest)).matrix().asDiagonal() * T;
    // The inverse is iterated to a tolerance of 0.0001.
    EXPECT_LT((M3(back) - want).cwiseAbs().maxCoeff(), 1e-5);
    EXPECT_LT((M3(backXyzk) - T).cwiseAbs().maxCoeff(), 1e-5);
    // The calibration white set at the start of the test is gone: this call replaces it, which
    // affects later use of the same object.
    EXPECT_NEAR(backCal.Z, cal2(2), 1e-12);
}

// The white correction after a calibration: transformation := diag(adapted chart white / fitted white) x
// transformation, and the two whites change places.
TEST(TolunFarbmanagementInterface, TheWhiteCorrectionFoldsTheAdaptedWhiteIntoTheTransformation) {
    TolunFarbmanagementInterface1 f;
    DMatrix m(3, 3);
    const double v[9] = {0.41, 0.36, 0.18, 0.21, 0.72, 0.07, 0.02, 0.12, 0.95};
    for (int i = 0; i < 9; ++i) m.data[i] = v[i];
    Sensor_RGB white(0.5, 2.0, 1.25);
    CIE_XYZ unused(9, 9, 9), adapted(0.9, 1.2, 0.6);
    ASSERT_EQ(f.SetTransformationsMatrix(1, &m, &unused, &white), 0);
    // Must come after SetTransformationsMatrix and before the update, which takes this white as
    // the target of its correction.
    ASSERT_EQ(f.SetSensorWhite(&adapted), 0);
    const Eigen::Matrix3d T = M3(m);
    const Eigen::Vector3d fitted = T * Eigen::Vector3d(0.5, 2.0, 1.25), a(0.9, 1.2, 0.6);
    ASSERT_EQ(f.UpdateTransformationsMatrizen_WeissabgleichNachKalibrierung(), 0);
    DMatrix back;
    int model = -1;
    CIE_XYZ cal;
    Sensor_RGB rgb;
    ASSERT_EQ(f.GetTransformationsMatrix(model, &back, &cal, &rgb), 0);
    // The first row is scaled by 0.9 / 1.15, about 0.783. The corrected matrix then sends the
    // sensor white to the adapted white instead of the fitted one.
    const Eigen::Matrix3d want = (a.array() / fitted.array()).matrix().asDiagonal() * T;
    EXPECT_LT((M3(back) - want).cwiseAbs().maxCoeff(), 1e-12);
    CIE_XYZ xyz, other;
    ASSERT_EQ(f.GetSensorWhite(&xyz, &rgb, &other), 0);
    EXPECT_EQ(xyz.X, 0.9);
    EXPECT_EQ(xyz.Z, 0.6);
    EXPECT_NEAR(other.Y, fitted(1), 1e-12);
    EXPECT_EQ(rgb.G, 2.0);
    CIE_XYZ ratio;
    // The ratio is formed from the fitted white as it stands after the exchange, hence the
    // divisors 0.9, 1.2 and 0.6.
    ASSERT_EQ(f.GetTransformationsMatrix1(model, &back, &cal, &rgb, &ratio), 0);
    EXPECT_DOUBLE_EQ(ratio.X, 0.9642 / 0.9); // the default calibration white over the fitted white
    EXPECT_DOUBLE_EQ(ratio.Y, 1.0 / 1.2);
    EXPECT_DOUBLE_EQ(ratio.Z, 0.8249 / 0.6);
}

// The XYZPur and XYZPurInvers transforms are their own: each colour goes through the matrix set for it.
TEST(TolunFarbmanagementInterface, PureTransformsAndTheirRefusals) {
    ManagementInterface f = MakeManagement();
    DMatrix pur(3, 3), inv(3, 3);
    const double a[9] = {0.5, 0.2, 0.1, 0.1, 0.9, 0.0, 0.05, 0.1, 1.1};
    // Close to the inverse of a but not equal to it: the first row of a times the first two
    // columns of b gives 0.99 and 0.03. Code that derived one matrix from the other would miss the
    // 1e-12 bounds.
    const double b[9] = {2.1, -0.4, -0.2, -0.3, 1.2, 0.05, 0.0, -0.1, 0.9};
    for (int i = 0; i < 9; ++i) pur.data[i] = a[i], inv.data[i] = b[i];
    ASSERT_EQ(f->SetTransformationsMatrixXYZPur(1, &pur), 0);
    ASSERT_EQ(f->SetTransformationsMatrixXYZPurInvers(1, &inv), 0);
    const Eigen::Vector3d c(0.2, 0.5, 0.7), wantPur = M3(pur) * c, wantInv = M3(inv) * c;
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(f->TransformationXYZPur(0.2, 0.5, 0.7, x, y, z), 0);
    EXPECT_NEAR(x, wantPur(0), 1e-12);
    EXPECT_NEAR(z, wantPur(2), 1e-12);
    ASSERT_EQ(f->TransformationXYZPurInvers(0.2, 0.5, 0.7, x, y, z), 0);
    EXPECT_NEAR(x, wantInv(0), 1e-12);
    EXPECT_NEAR(y, wantInv(1), 1e-12);

    CIE_XYZ chartXyz(0.95, 1.0, 1.08), gotXyz;
    Sensor_RGB chartRgb(0.8, 1.0, 0.7), gotRgb;
    // Passing the other matrix shows that this call overwrites the one set by
    // SetTransformationsMatrixXYZPur. It also stores the two whites, which come back unchanged.
    ASSERT_EQ(f->SetTransformationsMatrixXYZPur1(1, &inv, &chartXyz, &chartRgb), 0);
    DMatrix got;
    int model = -1;
    ASSERT_EQ(f->GetTransformationsMatrixXYZPur1(model, &got, &gotXyz, &gotRgb), 0);
    EXPECT_EQ(model, 1);
    EXPECT_EQ(M3(got), M3(inv));
    EXPECT_EQ(gotXyz.Z, 1.08);
    EXPECT_EQ(gotRgb.B, 0.7);

    // A model number outside 0 .. 78 changes nothing, in every set operation.
    Sensor_RGB white(1, 1, 1);
    CIE_XYZ xyz(1, 1, 1), ratio;
    // The refused calls offer the matrix pur while inv is stored, so an accidental write would
    // show in the comparison after the loop.
    for (int bad : {79, -1}) {
        EXPECT_EQ(f->SetTransformationsMatrix(bad, &pur, &xyz, &white), -1);
        EXPECT_EQ(f->SetTransformationsMatrixXYZk(bad, &pur), -1);
        EXPECT_EQ(f->SetTransformationsMatrixXYZk1(bad, &pur, &xyz, &white, &ratio), -1);
        EXPECT_EQ(f->SetTransformationsMatrixXYZPur(bad, &pur), -1);
        EXPECT_EQ(f->SetTransformationsMatrixXYZPur1(bad, &pur, &xyz, &white), -1);
        EXPECT_EQ(f->SetTransformationsMatrixXYZPurInvers(bad, &pur), -1);
    }
    ASSERT_EQ(f->GetTransformationsMatrixXYZPur(model, &got), 0);
    EXPECT_EQ(M3(got), M3(inv));
    ASSERT_EQ(f->GetTransformationsMatrixXYZk1(model, &got, &gotXyz, &gotRgb, &ratio), 0);
    // The pure setters were called with model 1, yet the XYZk side still reports 0, so the two
    // model numbers are kept apart.
    EXPECT_EQ(model, 0);
}

} // namespace

