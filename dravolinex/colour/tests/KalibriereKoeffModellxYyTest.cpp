/*
 * Runs the SU and SG fits of the xYy and xIy models on synthetic charts of 240 patches and checks
 * matrix shape, finite output, the luminance row and refusal of unusable input. AllModels wraps
 * model and method into Named entries with one common signature, so two of the tests can loop over
 * them. A fit corrects the measured colours in place, so a chart must be built anew for each run,
 * as the loops do.
 */
#include "dravolinex/colour/KalibriereKoeffModellxYy.h"

#include "ChartFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

// One model and method under a common call; terms is the number of matrix columns the fit must
// return.
struct Named {
    const char* name;
    std::function<int(Sensor_RGBVektor*, CIE_XYZVektor*, CIE_XYZ*, DMatrix*, CIE_LabVektor*)> fit;
    int terms;
};

// std::function needs a copyable callable, so the model sits in a shared_ptr: copies of the entry
// share it and keep it alive. The range 0, 0 excludes nothing.
template <typename Model> Named Su(const char* name, int terms) {
    auto m = std::make_shared<Model>();
    return {name,
            [m](Sensor_RGBVektor* r, CIE_XYZVektor* x, CIE_XYZ* w, DMatrix* K, CIE_LabVektor* l) {
                return m->KalibriereKoeffModell_SU(r, x, w, 0, 0, K, l);
            },
            terms};
}

// Like Su, but calls the SG method and excludes patches 216 to 227, which is column 18 of the
// 12-row chart.
template <typename Model> Named Sg(const char* name, int terms) {
    auto m = std::make_shared<Model>();
    return {name,
            [m](Sensor_RGBVektor* r, CIE_XYZVektor* x, CIE_XYZ* w, DMatrix* K, CIE_LabVektor* l) {
                return m->KalibriereKoeffModell_SG(r, x, w, 216, 228, K, l);
            },
            terms};
}

std::vector<Named> AllModels() {
    return {Su<KalibriereKoeffModellxYy001>("xYy001 SU", 3), Su<KalibriereKoeffModellxYy002>("xYy002 SU", 6),
            Su<KalibriereKoeffModellxYy003>("xYy003 SU", 9), Sg<KalibriereKoeffModellxYy001>("xYy001 SG", 3),
            Sg<KalibriereKoeffModellxYy003>("xYy003 SG", 9), Su<KalibriereKoeffModellxIy001>("xIy001 SU", 3),
            Su<KalibriereKoeffModellxIy002>("xIy002 SU", 6), Su<KalibriereKoeffModellxIy003>("xIy003 SU", 9),
            Sg<KalibriereKoeffModellxIy002>("xIy002 SG", 6)};
}

// The synthetic chart with grey reference patches (levels 2000 .. 15500), so that its shading factors are 1.
Chart NeutralChart(unsigned seed) {
    Chart c = MakeChart(240, 113, seed);
    // Pairs of row and column. The first one is the white patch: 5 + 12 * 9 = 113.
    std::vector<std::pair<int, int>> refs = {{5, 9}, {5, 10}, {6, 9}, {6, 10}};
    for (int col = 0; col <= 18; col += 3)
        refs.push_back({0, col});
    // The pair 0, 0 is already in the list from the loop above, as 11, 19 will be from the next
    // two. The later entry simply overwrites the earlier one, and RGB and XYZ are written
    // together, so they still match.
    for (int r = 0; r <= 9; r += 3)
        refs.push_back({r, 0});
    for (int col = 1; col <= 19; col += 3)
        refs.push_back({11, col});
    for (int r = 2; r <= 11; r += 3)
        refs.push_back({r, 19});
    int k = 0;
    for (auto [r, col] : refs) {
        const int i = r + 12 * col;
        // The white gets 15500 and does not advance k. The others rise from 2000 in steps of 500
        // up to 11500, then start again at 2000.
        const double v = i == 113 ? 15500.0 : 2000.0 + 500.0 * (k++ % 20);
        *c.rgb.GetElement(i) = FarbTripel(v, v, v);
        *c.xyz.GetElement(i) =
            FarbTripel((kMap[0][0] + kMap[0][1] + kMap[0][2]) * v, (kMap[1][0] + kMap[1][1] + kMap[1][2]) * v,
                       (kMap[2][0] + kMap[2][1] + kMap[2][2]) * v);
    }
    return c;
}

} // namespace

TEST(KalibriereKoeffModellxYyTest, EveryModelFitsTheSyntheticChart) {
    for (const Named& m : AllModels()) {
        SCOPED_TRACE(m.name);
        Chart c = NeutralChart(11);
        DMatrix K;
        CIE_XYZ weiss;
        CIE_LabVektor lab(0);
        ASSERT_EQ(m.fit(&c.rgb, &c.xyz, &weiss, &K, &lab), 1);
        EXPECT_EQ(K.rows, 3);
        // The matrix is stored row by row, so row 1 starts at index terms. With 9 terms the zero
        // check below reads elements 12 to 17; with 3 terms it has nothing to read.
        EXPECT_EQ(K.columns, m.terms);
        EXPECT_TRUE(AllFinite(K));
        // Row 1 (Y or I) uses only the three RGB terms.
        for (int j = 3; j < m.terms; ++j)
            EXPECT_EQ(K.data[m.terms + j], 0.0);
        ASSERT_EQ(lab.count, 240);
        for (int i = 0; i < 240; ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_TRUE(std::isfinite(lab[i]->v[k])) << i;
        // The white's lightness is fitted well by every model: its luminance is linear in R, G, B.
        EXPECT_LT(std::fabs(lab[113]->v[0]), 5.0);
        EXPECT_GT(weiss.Y, 0.0);
        EXPECT_TRUE(std::isfinite(weiss.X) && std::isfinite(weiss.Z));
    }
}

TEST(KalibriereKoeffModellxYyTest, LuminanceRowOfTheXYyModelIsTheMapsSecondRow) {
    // The chart's Y is exactly row 1 of the map, and a uniform chart shading leaves the colours unchanged.
    Chart c = NeutralChart(5);
    KalibriereKoeffModellxYy002 m;
    DMatrix K;
    CIE_XYZ weiss;
    CIE_LabVektor lab(0);
    ASSERT_EQ(m.KalibriereKoeffModell_SU(&c.rgb, &c.xyz, &weiss, 0, 0, &K, &lab), 1);
    // With six columns, row 1 starts at element 6, and its first three entries belong to R, G and
    // B.
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(K.data[6 + j], kMap[1][j], 1e-4 * kMap[1][j]);
    EXPECT_NEAR(weiss.Y, c.xyz[113]->v[1], 1e-3 * c.xyz[113]->v[1]);
}

TEST(KalibriereKoeffModellxYyTest, TermListsAndTheShadingCorrection) {
    KalibriereKoeffModellxIy003 m;
    Sensor_RGBVektor rgb(0);
    rgb.AddRGB(100, 200, 300);
    RGBErweiterungVektor t(1);
    ASSERT_EQ(m.InitErweiterungsVektor_RGB(&rgb, &t), 1);
    EXPECT_EQ(t.GetRGBLen(), 3);
    EXPECT_EQ(t.GetRGBErweiterung(0)->Terme[2], 300.0);
    // Refills the same list, so the call must replace its element, not append: the count stays 1
    // while the length grows from 3 to 9 terms.
    ASSERT_EQ(m.InitErweiterungsVektor_rgb(&rgb, &t), 1);
    EXPECT_EQ(t.AnzElemente, 1);
    EXPECT_EQ(t.GetRGBLen(), 9);

    // The measured colours are corrected in place against the references: left column 20 % dark.
    Chart c = MakeChart(240, 113, 9);
    // Patches 0 to 11 form the left column, because the index is row + 12 * column.
    for (int r = 0; r < 12; ++r)
        for (int k = 0; k < 3; ++k)
            c.rgb.GetElement(r)->v[k] *= 0.8;
    // Patch 3 lies in the darkened column, so its green value must change during the fit. It is
    // read after the darkening, otherwise the test's own factor would count as the change.
    const double before = c.rgb[3]->v[1];
    KalibriereKoeffModellxYy001 x;
    DMatrix K;
    CIE_XYZ weiss;
    CIE_LabVektor lab(0);
    x.KalibriereKoeffModell_SU(&c.rgb, &c.xyz, &weiss, 0, 0, &K, &lab);
    EXPECT_NE(c.rgb[3]->v[1], before);
}

TEST(KalibriereKoeffModellxYyTest, DegenerateChartsAreRefusedWithFiniteOutputs) {
    for (const Named& m : AllModels()) {
        SCOPED_TRACE(m.name);
        // A black chart: no channel carries information and the white is not positive.
        Sensor_RGBVektor rgb(0);
        CIE_XYZVektor xyz(0);
        for (int i = 0; i < 240; ++i) {
            rgb.AddRGB(0, 0, 0);
            xyz.AddXYZ(0, 0, 0);
        }
        DMatrix K;
        CIE_XYZ weiss;
        CIE_LabVektor lab(0);
        // A stale entry that a refused fit must remove as well.
        lab.AddLab(1, 1, 1);
        EXPECT_EQ(m.fit(&rgb, &xyz, &weiss, &K, &lab), -1);
        EXPECT_TRUE(AllFinite(K));
        EXPECT_EQ(lab.count, 0);

        // References and measurements of different lengths.
        Chart c = MakeChart(240, 113, 2);
        c.rgb.count = 200;
        // K, weiss and lab still hold the outputs of the refused black chart, so this also covers
        // a call with used output objects.
        EXPECT_EQ(m.fit(&c.rgb, &c.xyz, &weiss, &K, &lab), -1);
        EXPECT_TRUE(AllFinite(K));
    }
}
