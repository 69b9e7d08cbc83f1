// Calibration quality reports of the colour management interface.
#include "dravolinex/colour/TolunFarbmanagementInterface1.h"
#include "dravolinex/colour/tests/ChartFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Three planes in buffers of exactly their size (a write past them is seen by the address checker).
// A calibrated interface on a noise-free 24-patch chart (type 3, white patch 3). The calibration white is the
// chart's own white, so that the adapted chart and the chart as stored coincide (the reports compare the stored
// chart, scaled by calibration white over adapted chart white, with the fit of the adapted one).
struct Calibrated {
    TolunFarbmanagementInterface1 f;
    Chart chart;
    explicit Calibrated(int model = 1) : chart(MakeChart(24, 3, 11)) {
        CIE_XYZ red(0.64, 0.33, 0.03), green(0.30, 0.60, 0.10), blue(0.15, 0.06, 0.79),
            d65(0.3127, 0.3290, 1 - 0.3127 - 0.3290);
        // References on a scale whose white shows bright but unclipped in monitor RGB.
        for (int i = 0; i < chart.xyz.count; ++i)
            for (int k = 0; k < 3; ++k)
                (*chart.xyz[i])[k] *= 40.0;
        const FarbTripel& w = *chart.xyz[3];
        CIE_XYZ d50(w[0], w[1], w[2]);
        f.SetMonitorColor(&red, &green, &blue, &d65);
        f.SetCalibrationColor(&d50);
        f.SetColorCheckerXYZVektor(&chart.xyz, 3, 3);
        IVektor ex(24);
        f.SetCalibrationExcludeRange(&ex);
        CIE_LabVektor lab(0);
        EXPECT_EQ(f.Kalibrierung(model, &chart.rgb, &lab, nullptr), 0);
    }
    // The model number the next calibration without a number uses.
    int StoredModel() {
        CIE_LabVektor lab(0);
        f.Kalibrierung(&lab, nullptr);
        int m = -1;
        DMatrix k;
        f.GetTransformationsMatrixXYZk(m, &k);
        return m;
    }
};

TEST(TolunFarbmanagementGuete, ModelCheck) {
    Calibrated c(1);
    MarkedPlanes pl(60, 100);
    CIE_LabVektor lab(0);
    for (int bad : {79, -1}) {
        EXPECT_EQ(c.f.KalibrierungsGuete(bad, pl.R(), pl.G(), pl.B()), -1);
        EXPECT_EQ(c.f.KalibrierungsGuete(bad, 4, pl.R(), pl.G(), pl.B()), -1);
        EXPECT_EQ(c.f.KalibrierungsGuete(bad, 4, pl.R(), pl.G(), pl.B(), &lab), -1);
        EXPECT_EQ(c.f.KalibrierungsGueteXYZ(bad, 4, pl.R(), pl.G(), pl.B(), &lab), -1);
        EXPECT_EQ(c.f.KalibrierungsGueteS1(bad, 4, pl.R(), pl.G(), pl.B(), &lab), -1);
        EXPECT_EQ(c.f.KalibrierungsGueteS2(bad, 4, pl.R(), pl.G(), pl.B(), &lab), -1);
        EXPECT_EQ(c.f.KalibrierungsGueteSpektren(bad, pl.R(), pl.G(), pl.B(), 1), -1);
    }
    EXPECT_EQ(pl.at(0, 30, 50), 0xBEEF);
    EXPECT_EQ(lab.count, 0);
    EXPECT_EQ(c.StoredModel(), 1);
    EXPECT_EQ(c.f.KalibrierungsGuete(78, 4, pl.R(), pl.G(), pl.B()), 0);
    EXPECT_EQ(c.StoredModel(), 78);
}

TEST(TolunFarbmanagementGuete, GuardedCountsRefuseWithoutPainting) {
    Calibrated c;
    MarkedPlanes pl(60, 100);
    CIE_LabVektor lab(0);
    Sensor_RGBVektor rgb(c.chart.rgb);
    for (int rows : {0, -3, 25}) {
        EXPECT_EQ(c.f.KalibrierungsGuete(1, rows, pl.R(), pl.G(), pl.B()), -1);
        EXPECT_EQ(c.f.KalibrierungsGuete(1, rows, pl.R(), pl.G(), pl.B(), &lab), -1);
        EXPECT_EQ(c.f.KalibrierungsGueteXYZ(1, rows, pl.R(), pl.G(), pl.B(), &lab), -1);
        EXPECT_EQ(c.f.KalibrierungsGueteB(&rgb, rows, pl.R(), pl.G(), pl.B(), &lab), -1);
        EXPECT_EQ(c.f.KalibrierungsGueteS1(1, rows, pl.R(), pl.G(), pl.B(), &lab), -1);
        EXPECT_EQ(c.f.KalibrierungsGueteS2(1, rows, pl.R(), pl.G(), pl.B(), &lab), -1);
        EXPECT_EQ(c.f.ShowXYZFarbtafel(rows, pl.R(), pl.G(), pl.B()), -1);
        EXPECT_EQ(c.f.ShowRGBFarbtafel(rows, pl.R(), pl.G(), pl.B()), -1);
    }
    // Light steps: the default 1 nm over one wavelength gives no column; 0 and 101 no row.
    EXPECT_EQ(c.f.KalibrierungsGueteSpektren(1, pl.R(), pl.G(), pl.B(), 1), -1);
    DVektor one(1);
    EXPECT_EQ(c.f.SetLichtSpektrum(&one, 380, 380, 101), 0);
    EXPECT_EQ(c.f.KalibrierungsGueteSpektren(1, pl.R(), pl.G(), pl.B(), 1), -1);
    // The chart search finds nothing without parameters.
    MarkedPlanes src(40, 40, 1000);
    EXPECT_EQ(c.f.FarbGuete(src.R(), src.G(), src.B(), pl.R(), pl.G(), pl.B(), &lab), -1);
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 60 * 100; ++k)
            ASSERT_EQ(pl.buf[i][k], 0xBEEF);
}

TEST(TolunFarbmanagementGuete, ChartTypesAndRowCounts) {
    Calibrated c;
    {
        // Type 3: 4 x 6 cells of 166 x 150; the white patch 3 is the bottom cell of the first column, the
        // brightest reference.
        MarkedPlanes pl;
        ASSERT_EQ(c.f.KalibrierungsGuete(1, pl.R(), pl.G(), pl.B()), 0);
        EXPECT_EQ(pl.at(1, 0, 0), 0);          // frame
        EXPECT_EQ(pl.at(1, 599, 995), 0);      // frame of the last cell
        EXPECT_EQ(pl.at(1, 300, 997), 0xBEEF); // beyond six cells of 166
        // The transform report scales to 16383: the white patch is the brightest cell.
        CIE_LabVektor lab(0);
        ASSERT_EQ(c.f.KalibrierungsGuete(1, 4, pl.R(), pl.G(), pl.B(), &lab), 0);
        EXPECT_EQ(lab.count, 24);
        int best = 0, bestCell = -1;
        for (int col = 0; col < 6; ++col)
            for (int row = 0; row < 4; ++row) {
                const int g = pl.at(1, row * 150 + 10, col * 166 + 10);
                if (g > best)
                    best = g, bestCell = col * 4 + row;
            }
        EXPECT_GT(best, 16000);
        EXPECT_EQ(bestCell, 3);
    }
    CIE_LabVektor lab(0);
    for (int i = 0; i < 30; ++i)
        lab.AddLab(1, 2, 3);
    {
        MarkedPlanes pl;
        ASSERT_EQ(c.f.KalibrierungsGueteXYZ(1, 4, pl.R(), pl.G(), pl.B(), &lab), 0);
        EXPECT_EQ(lab.count, 24);
        EXPECT_EQ(pl.at(0, 300, 997), 0xBEEF); // 6 columns
    }
    {
        MarkedPlanes pl;
        ASSERT_EQ(c.f.KalibrierungsGueteXYZ(1, 5, pl.R(), pl.G(), pl.B(), &lab), 0);
        EXPECT_EQ(lab.count, 20);         // 4 columns: the last 4 patches are left out
        EXPECT_EQ(pl.at(0, 599, 999), 0); // 4 x 250 columns, 5 x 120 rows: all painted
    }
    {
        MarkedPlanes pl;
        ASSERT_EQ(c.f.KalibrierungsGuete(1, 5, pl.R(), pl.G(), pl.B(), &lab), 0);
        EXPECT_EQ(lab.count, 20);
        ASSERT_EQ(c.f.ShowXYZFarbtafel(6, pl.R(), pl.G(), pl.B()), 0);
        ASSERT_EQ(c.f.ShowRGBFarbtafel(6, pl.R(), pl.G(), pl.B()), 0);
        // Patch 3 of the chart RGB is the white (15500 each), clamped to 16383 as it is.
        EXPECT_EQ(pl.at(0, 3 * 100 + 10, 10), 15500);
    }
    // Other chart types: 5 x 10 for type 4, nothing for a type without a chart.
    TolunFarbmanagementInterface1 g;
    g.SetColorCheckerXYZVektor(&c.chart.xyz, 4, 3);
    MarkedPlanes p4;
    ASSERT_EQ(g.KalibrierungsGuete(1, p4.R(), p4.G(), p4.B()), 0);
    EXPECT_EQ(p4.at(0, 120, 50), 0); // frame of the second cell row
    EXPECT_EQ(p4.at(0, 100, 0), 0);  // left frame of a cell of 100 x 120
    EXPECT_EQ(p4.at(0, 240, 100), 0);
    g.SetColorCheckerXYZVektor(&c.chart.xyz, 9, 3);
    MarkedPlanes p9;
    ASSERT_EQ(g.KalibrierungsGuete(1, p9.R(), p9.G(), p9.B()), 0);
    EXPECT_EQ(p9.at(0, 0, 0), 0xBEEF);
}

TEST(TolunFarbmanagementGuete, PerfectCalibrationGivesZeroDifferences) {
    Calibrated c;
    CIE_LabVektor lab(0);
    MarkedPlanes pl;
    ASSERT_EQ(c.f.KalibrierungsGueteXYZ(1, 4, pl.R(), pl.G(), pl.B(), &lab), 0);
    ASSERT_EQ(lab.count, 24);
    for (int i = 0; i < 24; ++i)
        EXPECT_NEAR(std::hypot((*lab[i])[0], (*lab[i])[1], (*lab[i])[2]), 0.0, 1e-3) << i;
    // Upper and lower halves of each cell agree (up to one step of truncation).
    for (int col = 0; col < 6; ++col)
        for (int row = 0; row < 4; ++row)
            for (int p = 0; p < 3; ++p)
                EXPECT_NEAR(pl.at(p, row * 150 + 6, col * 166 + 8), pl.at(p, row * 150 + 140, col * 166 + 8), 1);
    ASSERT_EQ(c.f.KalibrierungsGuete(1, 4, pl.R(), pl.G(), pl.B(), &lab), 0);
    ASSERT_EQ(lab.count, 24);
    for (int i = 0; i < 24; ++i)
        EXPECT_NEAR(std::hypot((*lab[i])[0], (*lab[i])[1], (*lab[i])[2]), 0.0, 1e-3);
}

TEST(TolunFarbmanagementGuete, SaturationCorrections) {
    Sensor_RGBVektor in(0);
    in.AddRGB(0.5, 0.5, 0.5);  // grey
    in.AddRGB(0.4, 0.8, 0.4);  // R = B
    in.AddRGB(0.8, 0.4, 0.2);  // leans to red
    in.AddRGB(0.2, 0.4, 0.8);  // leans to blue
    in.AddRGB(0.0, -1.0, 0.0); // no positive maximum
    const CIE_XYZ f(1.2, 0.9, 0.7);
    Sensor_RGBVektor s1(0), s2(0);
    dlx::WhiteCorrection(&in, f, false, &s1);
    dlx::WhiteCorrection(&in, f, true, &s2);
    ASSERT_EQ(s1.count, 5);
    ASSERT_EQ(s2.count, 5);
    auto same = [](const Sensor_RGBVektor& a, const Sensor_RGBVektor& b, int i) {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ((*a[i])[c], (*b[i])[c]) << i << " " << c;
    };
    same(s1, in, 0);
    same(s2, in, 0);
    same(s2, in, 1);
    same(s1, in, 4);
    same(s2, in, 4);
    // S1 on (0.4, 0.8, 0.4): s = 0.5.
    EXPECT_DOUBLE_EQ((*s1[1])[0], 0.4 * (0.5 * 1.2 + 0.5));
    EXPECT_DOUBLE_EQ((*s1[1])[1], 0.8 * (0.5 * 0.9 + 0.5));
    // S2 on (0.8, 0.4, 0.2): u = 0, v = 0.75, so blue moves by w = 0.75.
    EXPECT_DOUBLE_EQ((*s2[2])[2], 0.2 * (0.25 + 0.75 * 0.7));
    EXPECT_EQ((*s2[2])[0], 0.8);
    // On (0.2, 0.4, 0.8): u = 0.75, v = 0, so red moves.
    EXPECT_DOUBLE_EQ((*s2[3])[0], 0.2 * (0.75 * 1.2 + 0.25));
    EXPECT_EQ((*s2[3])[2], 0.8);

    Calibrated c;
    MarkedPlanes pl;
    CIE_LabVektor lab(0);
    ASSERT_EQ(c.f.KalibrierungsGueteS1(1, 4, pl.R(), pl.G(), pl.B(), &lab), 0);
    EXPECT_EQ(lab.count, 24);
    // A calibration without error and without a white correction (adapted = fitted white): zeros.
    for (int i = 0; i < 24; ++i)
        EXPECT_NEAR(std::hypot((*lab[i])[0], (*lab[i])[1], (*lab[i])[2]), 0.0, 1e-3);
    ASSERT_EQ(c.f.KalibrierungsGueteS2(1, 5, pl.R(), pl.G(), pl.B(), &lab), 0);
    EXPECT_EQ(lab.count, 20);
}

TEST(TolunFarbmanagementGuete, SpectraReportCoversOneColumnPer100nm) {
    // Monitor values of the spectra lie in 0 .. 1, so the geometry shows in the unpainted margins of planes
    // of 610 x 1003: 4 columns of 250 pixels leave 3 columns, 20 rows of 30 pixels leave 10 rows, 10 rows of
    // 61 pixels none.
    Calibrated c;
    ASSERT_EQ(c.f.CreateTageslichtSpektrum(6500, 380, 780, 5), 0);
    MarkedPlanes p5(610, 1003);
    ASSERT_EQ(c.f.KalibrierungsGueteSpektren(1, p5.R(), p5.G(), p5.B(), 1), 0);
    EXPECT_EQ(p5.at(1, 599, 999), 0);
    EXPECT_EQ(p5.at(1, 600, 10), 0xBEEF);
    EXPECT_EQ(p5.at(1, 10, 1000), 0xBEEF);
    ASSERT_EQ(c.f.CreateTageslichtSpektrum(6500, 380, 780, 10), 0);
    MarkedPlanes p10(610, 1003);
    ASSERT_EQ(c.f.KalibrierungsGueteSpektren(1, p10.R(), p10.G(), p10.B(), 0), 0);
    EXPECT_EQ(p10.at(1, 609, 999), 0);
    EXPECT_EQ(p10.at(1, 10, 1000), 0xBEEF);
}

TEST(TolunFarbmanagementGuete, MonitorRGBReports) {
    Calibrated c;
    CIE_LabVektor lab(0);
    MarkedPlanes pl;
    // The chart RGB pushed through the calibration to monitor RGB: the B report sees its own reference.
    Sensor_RGBVektor monitor(0);
    for (int i = 0; i < 24; ++i) {
        double x, y, z;
        c.f.TransformationXYZ((*c.chart.rgb[i])[0], (*c.chart.rgb[i])[1], (*c.chart.rgb[i])[2], x, y, z);
        monitor.AddRGB(x, y, z);
    }
    ASSERT_EQ(c.f.KalibrierungsGueteB(&monitor, 4, pl.R(), pl.G(), pl.B(), &lab), 0);
    EXPECT_EQ(lab.count, 24);
    for (int i = 0; i < 24; ++i)
        EXPECT_TRUE(std::isfinite((*lab[i])[0]));

    // A searched chart image: 4 x 6 patches of 20 x 20 pixels.
    ColorTableSearch_Prm prm;
    prm.corner0Row = 10, prm.corner0Col = 10;
    prm.corner1Row = 130, prm.corner1Col = 10;
    prm.corner2Row = 10, prm.corner2Col = 70;
    prm.corner3Row = 130, prm.corner3Col = 70;
    prm.lineCount = 6;
    prm.patchesPerLine = 4;
    prm.halfRows = prm.halfCols = 4;
    c.f.SetCCFarbtafelSuchePrm(&prm);
    MarkedPlanes src(150, 90, 0);
    EXPECT_EQ(c.f.FarbGuete(src.R(), src.G(), src.B(), pl.R(), pl.G(), pl.B(), &lab), -1); // white G mean 0
    for (int i = 0; i < 3; ++i)
        std::fill(src.buf[i].get(), src.buf[i].get() + 150 * 90, 3000 + 1000 * i);
    ASSERT_EQ(c.f.FarbGuete(src.R(), src.G(), src.B(), pl.R(), pl.G(), pl.B(), &lab), 0);
    EXPECT_EQ(lab.count, 24);
}

} // namespace
