#include "BlemishKorrekturTestSupport.h"

#include "dravolinex/defects/RGBBlemishDSKorrektur000.h"
#include "dravolinex/defects/RGBBlemishDSKorrektur003.h"
#include "dravolinex/foundation/Errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using dfc::Image;
using dfc::Planes;

// Green = 10 x column, red and blue fixed fractions of it.
Planes Ramp(int rows, int cols) {
    Planes p(rows, cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            p.g.at(y, x) = uint16_t(10 * x);
            p.r.at(y, x) = uint16_t(5 * x);
            p.b.at(y, x) = uint16_t(20 * x);
        }
    return p;
}

void AddDouble(CBlemishPixel2& l, int c, int r0, int r1) {
    l.AnzDoppelSpaltenDefekte = l.DoppelSpaltenDefektListe->AddSpaltenDefekt(c, r0, r1);
}

std::unique_ptr<RGBBlemishDSKorrektur000> MakeRgbDS(int form) {
    if (form == 0)
        return std::make_unique<RGBBlemishDSKorrektur000>();
    return std::make_unique<RGBBlemishDSKorrektur003>();
}

class DoubleColumn : public ::testing::TestWithParam<int> {};

TEST_P(DoubleColumn, RampGivesTrueValues) {
    Planes p = Ramp(30, 40);
    for (int y = 0; y < 30; ++y)
        for (int x = 20; x <= 21; ++x)
            p.g.at(y, x) = p.r.at(y, x) = p.b.at(y, x) = 1;
    CBlemishPixel2 l(10000);
    AddDouble(l, 20, 12, 14);
    auto k = MakeRgbDS(GetParam());
    EXPECT_EQ(k->Korrektur(p.r.get(), p.g.get(), p.b.get(), &l), 1);
    for (int y = 12; y <= 14; ++y) {
        EXPECT_EQ(p.g.at(y, 20), 200) << y;
        EXPECT_EQ(p.g.at(y, 21), 210) << y;
        EXPECT_EQ(p.r.at(y, 20), 100) << y;
        EXPECT_EQ(p.b.at(y, 21), 420) << y;
    }
    EXPECT_EQ(p.g.at(11, 20), 1);
    EXPECT_EQ(p.g.at(15, 21), 1);
}

TEST_P(DoubleColumn, EstimatesOfTheBareRamp) {
    // a b [p0 p1] y z = 180 190 . . 220 230
    uint16_t line[8] = {0, 180, 190, 0, 0, 220, 230, 0};
    auto k = MakeRgbDS(GetParam());
    k->GruenRtgInterpolation(line + 3, 1);
    EXPECT_DOUBLE_EQ(k->Estimate0(), 200.0);
    EXPECT_DOUBLE_EQ(k->Estimate1(), 210.0);
    k->GruenRtgGuete(line + 3, 1);
    EXPECT_DOUBLE_EQ(k->Roughness(), GetParam() == 0 ? 20.0 : 400.0);
}

TEST_P(DoubleColumn, AreaEdgesAndRowRange) {
    const int rows = 30, cols = 40;
    struct Case {
        int col;
        bool corrected;
    } cases[] = {{8, false}, {9, true}, {cols - 11, true}, {cols - 10, false}};
    for (const Case& cs : cases) {
        Planes p = Ramp(rows, cols);
        for (int y = 0; y < rows; ++y)
            p.g.at(y, cs.col) = p.g.at(y, cs.col + 1) = 1;
        CBlemishPixel2 l(10000);
        AddDouble(l, cs.col, 0, rows - 1);
        auto k = MakeRgbDS(GetParam());
        k->Korrektur(p.r.get(), p.g.get(), p.b.get(), &l);
        for (int y = 0; y < rows; ++y) {
            const bool inside = cs.corrected && y >= 9 && y <= rows - 10;
            // Truncation may take a ramp value one below.
            if (inside)
                EXPECT_NEAR(p.g.at(y, cs.col), 10 * cs.col, 1) << cs.col << " row " << y;
            else
                EXPECT_EQ(p.g.at(y, cs.col), 1) << cs.col << " row " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, DoubleColumn, ::testing::Values(0, 3),
                         [](const auto& info) { return info.param == 0 ? "DS000" : "DS003"; });

TEST(RGBBlemishDSKorrektur000, TieTakesHorizontalStride) {
    RGBBlemishDSKorrektur000 k;
    for (int d = 0; d < 3; ++d)
        k.SetDirection(d, 100.0 + 10 * d, 5.0);
    EXPECT_EQ(k.RichtungsMittelung(), 110);
    EXPECT_EQ(k.ColourStride(), 1);
}

TEST(RGBBlemishDSKorrektur003, LightDirectionsTakeNoPart) {
    RGBBlemishDSKorrektur003 k;
    // Roughness 1, 1, 9: weights 9, 9, 1 of 19; the rising line (1/19 <= 0.2) is left out.
    k.SetDirection(0, 100.0, 1.0);
    k.SetDirection(1, 200.0, 1.0);
    k.SetDirection(2, 10000.0, 9.0);
    EXPECT_EQ(k.RichtungsMittelung(), 150);
    // The same lines in 000 mix the rising one in.
    RGBBlemishDSKorrektur000 k0;
    k0.SetDirection(0, 100.0, 1.0);
    k0.SetDirection(1, 200.0, 1.0);
    k0.SetDirection(2, 10000.0, 9.0);
    EXPECT_EQ(k0.RichtungsMittelung(), int((9 * 100.0 + 9 * 200.0 + 10000.0) / 19.0));
}

TEST(RGBBlemishDSKorrektur000, SmoothPlanesStayWithinBound) {
    Planes truth(40, 44);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 44; ++x) {
            const double w = std::sin(y / 9.0) * std::cos(x / 11.0);
            truth.g.at(y, x) = uint16_t(std::lround(5000 + 3 * x + 2 * y + 200 * w));
            truth.r.at(y, x) = uint16_t(std::lround(3000 + 1 * x + 3 * y + 110 * w));
            truth.b.at(y, x) = uint16_t(std::lround(2000 + 2 * x + 1 * y + 90 * w));
        }
    for (int form : {0, 3}) {
        Planes p = truth;
        dfc::PixelSet set;
        for (int y = 10; y <= 28; ++y)
            set.insert({y, 17}), set.insert({y, 18});
        for (Image* im : {&p.r, &p.g, &p.b})
            dfc::Plant(*im, set, 0);
        CBlemishPixel2 l(10000);
        AddDouble(l, 17, 10, 28);
        MakeRgbDS(form)->Korrektur(p.r.get(), p.g.get(), p.b.get(), &l);
        dfc::ExpectCorrected(p.g, truth.g, set, 12);
        dfc::ExpectCorrected(p.r, truth.r, set, 12);
        dfc::ExpectCorrected(p.b, truth.b, set, 12);
    }
}

TEST(RGBBlemishDSKorrektur000, RefusesUnequalPlanes) {
    Planes p = Ramp(30, 40);
    Image small(30, 39);
    CBlemishPixel2 l(10000);
    AddDouble(l, 20, 0, 29);
    p.g.at(15, 20) = 1;
    RGBBlemishDSKorrektur003 k;
    try {
        k.Korrektur(p.r.get(), p.g.get(), small.get(), &l);
        FAIL() << "no throw";
    } catch (int e) {
        EXPECT_EQ(e, dlx::kErrSizeMismatch);
    }
    EXPECT_THROW(k.Korrektur(nullptr, p.g.get(), p.b.get(), &l), int);
    EXPECT_EQ(p.g.at(15, 20), 1);
}

} // namespace
