#include "dravolinex/defects/BlemishDSKorrektur000.h"

#include "BlemishKorrekturTestSupport.h"
#include "dravolinex/defects/BlemishDSKorrektur004.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>

using namespace dfc;

namespace {

std::unique_ptr<BlemishDSKorrektur000> MakeDS(bool v004) {
    if (v004)
        return std::make_unique<BlemishDSKorrektur004>();
    return std::make_unique<BlemishDSKorrektur000>();
}

class DoubleColumns : public ::testing::TestWithParam<bool> {
protected:
    // Largest error on the smooth frame.
    int Bound() const { return GetParam() ? 16 : 24; }
};

// Flat image: both ratios 1, x0 = x1 = v, qualities raised to 1, both pixels written as v.
TEST_P(DoubleColumns, FlatImageGivesTheValue) {
    Image img(30, 30, 777);
    auto k = MakeDS(GetParam());
    k->ParameterInitUndCheck();
    k->RichtungsKorrektur(&img.at(15, 12), 1);
    EXPECT_EQ(k->RatioLeft(), 1.0);
    EXPECT_EQ(k->RatioRight(), 1.0);
    EXPECT_EQ(k->Estimate0(), 777.0);
    EXPECT_EQ(k->Estimate1(), 777.0);
    k->RichtungsGuete(&img.at(15, 12), 1);
    EXPECT_EQ(k->Quality(), 1.0);
    CBlemishPixel2 list(10000);
    list.AnzDoppelSpaltenDefekte = list.DoppelSpaltenDefektListe->AddSpaltenDefekt(12, 0, 29);
    for (int r = 0; r < 30; ++r)
        img.at(r, 12) = img.at(r, 13) = 5;
    EXPECT_EQ(k->Korrektur(img.get(), &list), 1);
    for (int r = 9; r <= 20; ++r) {
        EXPECT_EQ(img.at(r, 12), 777);
        EXPECT_EQ(img.at(r, 13), 777);
    }
    EXPECT_EQ(img.at(8, 12), 5);
    EXPECT_EQ(img.at(21, 13), 5);
}

// Colours in a constant ratio (E twice O): both ratios are 2, the line is completed exactly, quality 1.
TEST_P(DoubleColumns, ConstantColourRatioIsExact) {
    Image img(30, 30, 0);
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 30; ++c)
            img.at(r, c) = uint16_t(c % 2 == 0 ? 3000 : 1500);
    auto k = MakeDS(GetParam());
    k->ParameterInitUndCheck();
    k->RichtungsKorrektur(&img.at(15, 12), 1);
    EXPECT_DOUBLE_EQ(k->RatioLeft(), 2.0);
    EXPECT_DOUBLE_EQ(k->RatioRight(), 2.0);
    EXPECT_NEAR(k->Estimate0(), 3000.0, 1e-9);
    EXPECT_NEAR(k->Estimate1(), 1500.0, 1e-9);
    k->RichtungsGuete(&img.at(15, 12), 1);
    EXPECT_EQ(k->Quality(), 1.0);
}

// Usable area: left column 9 .. W - 11, rows 9 .. H - 10; the rest is left as it is.
TEST_P(DoubleColumns, MarginsAndOffsets) {
    const int H = 40, W = 44;
    const Image truth = SmoothBayer(H, W);
    struct Case {
        int col, first, last;
        bool corrected;
    } cases[] = {{9, 0, H - 1, true},     {8, 10, 20, false},         {W - 11, 12, 14, true},
                 {W - 10, 12, 14, false}, {20, H - 10, H + 4, false}, {20, -4, 9, true}};
    for (const auto& cs : cases) {
        SCOPED_TRACE("column " + std::to_string(cs.col));
        CBlemishPixel2 list(10000);
        list.AnzDoppelSpaltenDefekte = list.DoppelSpaltenDefektListe->AddSpaltenDefekt(cs.col, cs.first, cs.last);
        Image img = truth;
        PixelSet planted, fixed;
        for (int r = std::max(cs.first, 0); r <= std::min(cs.last, H - 1); ++r)
            for (int c : {cs.col, cs.col + 1}) {
                planted.insert({r, c});
                if (cs.corrected && r >= 9 && r <= H - 10)
                    fixed.insert({r, c});
            }
        Plant(img, planted, 9);
        auto k = MakeDS(GetParam());
        EXPECT_EQ(k->DoppelSpaltendefektKorrektur(0), 0); // nothing bound yet
        k->Korrektur(img.get(), &list);
        for (auto [r, c] : planted)
            if (!fixed.count({r, c})) {
                ASSERT_EQ(img.at(r, c), 9) << r << "," << c;
                img.at(r, c) = truth.at(r, c);
            }
        ExpectCorrected(img, truth, fixed, Bound());
    }

    // Row offset 100: rows 150..160 of the list are image rows 50..60.
    const Image tall = SmoothBayer(80, 40);
    CBlemishPixel2 list(10000);
    list.AnzDoppelSpaltenDefekte = list.DoppelSpaltenDefektListe->AddSpaltenDefekt(15, 150, 160);
    PixelSet planted;
    for (int r = 50; r <= 60; ++r)
        planted.insert({r, 15}), planted.insert({r, 16});
    Image img = tall;
    Plant(img, planted, 16383);
    auto k = MakeDS(GetParam());
    int ints[4] = {100, 0, 0, 0};
    k->SetParameter(ints, nullptr);
    int back[4] = {};
    k->GetParameter(back, nullptr);
    EXPECT_EQ(back[0], 100);
    k->Korrektur(img.get(), &list);
    ExpectCorrected(img, tall, planted, Bound());
}

// A smooth frame with several double columns: within the bound of the variant, the rest bit-identical.
TEST_P(DoubleColumns, SmoothFrame) {
    const int H = 64, W = 80;
    const Image truth = SmoothBayer(H, W);
    CBlemishPixel2 list(10000);
    PixelSet planted;
    for (auto [c, r0, r1] : {std::tuple{9, 9, 54}, std::tuple{24, 20, 40}, std::tuple{41, 9, 30},
                             std::tuple{56, 30, 54}, std::tuple{W - 11, 9, 54}}) {
        list.AnzDoppelSpaltenDefekte = list.DoppelSpaltenDefektListe->AddSpaltenDefekt(c, r0, r1);
        for (int r = r0; r <= r1; ++r)
            planted.insert({r, c}), planted.insert({r, c + 1});
    }
    Image img = truth;
    Plant(img, planted, 0);
    MakeDS(GetParam())->Korrektur(img.get(), &list);
    ExpectCorrected(img, truth, planted, Bound());
}

// A right ratio of 0 (the pixel's colour is 0 right of the pair) would divide by zero: the value stays finite
// and in range.
TEST_P(DoubleColumns, ZeroRightRatioStaysInRange) {
    Image img(30, 30, 0);
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 30; ++c)
            img.at(r, c) = uint16_t(c % 2 == 0 ? (c > 13 ? 0 : 3000) : 1500);
    auto k = MakeDS(GetParam());
    k->ParameterInitUndCheck();
    k->RichtungsKorrektur(&img.at(15, 12), 1);
    EXPECT_EQ(k->RatioRight(), 0.0);
    CBlemishPixel2 list(10000);
    list.AnzDoppelSpaltenDefekte = list.DoppelSpaltenDefektListe->AddSpaltenDefekt(12, 0, 29);
    k->Korrektur(img.get(), &list);
    for (int r = 9; r <= 20; ++r)
        for (int c : {12, 13}) {
            EXPECT_GE(img.at(r, c), 1);
            EXPECT_LE(img.at(r, c), 16383);
        }
    // Every line is unusable here, so each pixel keeps the same-colour mean of its row.
    EXPECT_EQ(img.at(15, 12), (3000 + 0) / 2);
    EXPECT_EQ(img.at(15, 13), 1500);
}

INSTANTIATE_TEST_SUITE_P(Variants, DoubleColumns, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "DS004" : "DS000"); });

// 000 weights every direction by 1 / q; 004 divides the diagonal qualities by 1.414 and leaves out directions
// whose normalised weight is at most 0.2.
TEST(BlemishDSKorrektur004, WeakDirectionsAreLeftOut) {
    BlemishDSKorrektur000 k0;
    BlemishDSKorrektur004 k4;
    // After the division q = (1, 1, 2.8333): weights 0.425, 0.425, 0.15.
    const double q3 = (1.0 / 0.15 - 1.0) / 2.0 * 1.414;
    for (BlemishDSKorrektur000* k : {&k0, static_cast<BlemishDSKorrektur000*>(&k4)}) {
        k->SetDirectionResult(0, 1000, 1.0);
        k->SetDirectionResult(1, 2000, 1.414);
        k->SetDirectionResult(2, 16000, q3);
    }
    EXPECT_EQ(k4.RichtungsMittelung(), 1500);
    const double w1 = 1.414 * q3, w2 = 1.0 * q3, w3 = 1.0 * 1.414;
    EXPECT_EQ(k0.RichtungsMittelung(), int((w1 * 1000 + w2 * 2000 + w3 * 16000) / (w1 + w2 + w3)));
    // Two much rougher directions: the third's estimate.
    k4.SetDirectionResult(0, 1234, 5e6);
    k4.SetDirectionResult(1, 2000, 3.0);
    k4.SetDirectionResult(2, 16000, 7e6);
    EXPECT_EQ(k4.RichtungsMittelung(), 2000);
    // Limits.
    k4.SetDirectionResult(0, 20000, 1.0);
    k4.SetDirectionResult(1, 20000, 1.0);
    k4.SetDirectionResult(2, 20000, 1.0);
    EXPECT_EQ(k4.RichtungsMittelung(), 16383);
    k4.MaxGrauwert = 4095;
    EXPECT_EQ(k4.RichtungsMittelung(), 4095);
    k4.SetDirectionResult(0, -5, 1.0);
    k4.SetDirectionResult(1, -5, 1.0);
    k4.SetDirectionResult(2, -5, 1.0);
    EXPECT_EQ(k4.RichtungsMittelung(), 1);
}

} // namespace
