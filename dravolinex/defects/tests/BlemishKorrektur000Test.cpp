// The four point/column/row corrections on a smooth Bayer frame with planted defects, edges included.
#include "dravolinex/defects/BlemishKorrektur000.h"

#include "BlemishKorrekturTestSupport.h"
#include "dravolinex/defects/BlemishKorrektur003.h"
#include "dravolinex/defects/BlemishKorrektur007.h"
#include "dravolinex/defects/BlemishKorrektur2.h"
#include "dravolinex/defects/DefectCorrectionKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>

using namespace dfc;

namespace {

struct Variant {
    const char* name;
    std::function<void(CI2Matrix*, CBlemishPixel*)> run;
    int pointBound, columnBound, rowBound; // largest error on the smooth frame, edges included
};

const Variant kVariants[] = {
    {"K2", [](CI2Matrix* m, CBlemishPixel* l) { BlemishKorrektur2().Korrektur(m, l); }, 12, 12, 12},
    {"K000", [](CI2Matrix* m, CBlemishPixel* l) { BlemishKorrektur000().Korrektur(m, l); }, 12, 12, 12},
    {"K003", [](CI2Matrix* m, CBlemishPixel* l) { BlemishKorrektur003().Korrektur(m, l); }, 12, 12, 16},
    {"K007", [](CI2Matrix* m, CBlemishPixel* l) { BlemishKorrektur007().Korrektur(m, l); }, 12, 12, 16},
};

void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.name;
}

class Corrections : public ::testing::TestWithParam<Variant> {};

constexpr int H = 40, W = 46;

TEST_P(Corrections, PointsEverywhereIncludingCornersAndEdges) {
    const Image truth = SmoothBayer(H, W);
    CBlemishPixel2 list(10000);
    PixelSet defects;
    // Spaced so that each point is estimated from intact pixels.
    const std::pair<int, int> pts[] = {{0, 0},         {0, 8},      {0, W - 1},     {1, 23}, {2, W - 3}, {H - 1, 0},
                                       {H - 1, W - 1}, {H - 2, 16}, {H - 3, W - 2}, {6, 1},  {12, 2},    {20, W - 2},
                                       {27, 0},        {20, 23},    {13, 31},       {30, 9}, {33, 38}};
    for (auto [r, c] : pts) {
        defects.insert({r, c});
        list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(r, c);
    }
    Image img = truth;
    Plant(img, defects, 16000);
    GetParam().run(img.get(), &list);
    ExpectCorrected(img, truth, defects, GetParam().pointBound);
}

// One column defect at a time, at every edge distance, over the whole height (list rows beyond the image).
TEST_P(Corrections, ColumnAtEveryEdgeDistance) {
    const Image truth = SmoothBayer(H, W);
    for (int c : {0, 1, 2, 3, 4, 21, W - 5, W - 4, W - 3, W - 2, W - 1}) {
        SCOPED_TRACE("column " + std::to_string(c));
        CBlemishPixel2 list(10000);
        list.AnzSpaltenDefekte = list.SpaltenDefektListe->AddSpaltenDefekt(c, -5, H + 5);
        PixelSet defects;
        for (int r = 0; r < H; ++r)
            defects.insert({r, c});
        Image img = truth;
        Plant(img, defects, 0);
        GetParam().run(img.get(), &list);
        ExpectCorrected(img, truth, defects, GetParam().columnBound);
    }
}

TEST_P(Corrections, RowAtEveryEdgeDistance) {
    const Image truth = SmoothBayer(H, W);
    for (int r : {0, 1, 2, 3, 4, 19, H - 5, H - 4, H - 3, H - 2, H - 1}) {
        SCOPED_TRACE("row " + std::to_string(r));
        CBlemishPixel2 list(10000);
        list.AnzZeilenDefekte = list.ZeilenDefektListe->AddZeilenDefekt(r, -3, W + 3);
        PixelSet defects;
        for (int c = 0; c < W; ++c)
            defects.insert({r, c});
        Image img = truth;
        Plant(img, defects, 16383);
        GetParam().run(img.get(), &list);
        ExpectCorrected(img, truth, defects, GetParam().rowBound);
    }
}

// Offsets shift list coordinates onto the image; defects entirely outside change nothing.
TEST_P(Corrections, OffsetsAndDefectsOutsideTheImage) {
    const Image truth = SmoothBayer(H, W);
    CBlemishPixel2 list(10000);
    list.AnzZeilenDefekte = list.ZeilenDefektListe->AddZeilenDefekt(120, 110, 120);     // image row 20, cols 10..20
    list.AnzZeilenDefekte = list.ZeilenDefektListe->AddZeilenDefekt(100 + H, 100, 140); // below the image
    list.AnzSpaltenDefekte = list.SpaltenDefektListe->AddSpaltenDefekt(99, 100, 130);   // left of the image
    list.AnzSpaltenDefekte = list.SpaltenDefektListe->AddSpaltenDefekt(130, 60, 99);    // above the image
    list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(100 + H, 105);         // below
    list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(105, 100 + W);         // right
    PixelSet defects;
    for (int c = 10; c <= 20; ++c)
        defects.insert({20, c});
    Image img = truth;
    Plant(img, defects, 0);
    int ints[4] = {100, 100, 0, 0};
    double doubles[1] = {0};
    const std::string name = GetParam().name;
    if (name == "K2") {
        BlemishKorrektur2 k;
        k.SetParameter(ints, doubles);
        int back[4] = {};
        k.GetParameter(back, doubles);
        EXPECT_EQ(back[0], 100);
        EXPECT_EQ(back[1], 100);
        EXPECT_EQ(k.Korrektur(img.get(), &list), 1);
    } else {
        std::unique_ptr<BlemishKorrektur000> k;
        if (name == "K000")
            k = std::make_unique<BlemishKorrektur000>();
        else if (name == "K003")
            k = std::make_unique<BlemishKorrektur003>();
        else
            k = std::make_unique<BlemishKorrektur007>();
        k->SetParameter(ints, doubles);
        EXPECT_EQ(k->Korrektur(img.get(), &list), 1);
        EXPECT_EQ(k->PunktdefektKorrektur(0), 0);
        EXPECT_EQ(k->SpaltendefektKorrektur(1), 0);
        EXPECT_EQ(k->ZeilendefektKorrektur(0), 1);
    }
    ExpectCorrected(img, truth, defects, GetParam().rowBound);
}

INSTANTIATE_TEST_SUITE_P(AllVariants, Corrections, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

// Tiny images: no line has three samples on both sides, and nothing is read outside the plane.
TEST(BlemishKorrektur000, TinyImagesStayInsideThePlane) {
    for (int h = 1; h <= 7; ++h)
        for (int w = 1; w <= 7; ++w) {
            Image img(h, w, 1000);
            CBlemishPixel2 list(10000);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(r, c);
            list.AnzSpaltenDefekte = list.SpaltenDefektListe->AddSpaltenDefekt(w / 2, 0, h - 1);
            list.AnzZeilenDefekte = list.ZeilenDefektListe->AddZeilenDefekt(h / 2, 0, w - 1);
            for (const auto& v : kVariants) {
                Image copy = img;
                v.run(copy.get(), &list);
                for (int r = 0; r < h; ++r)
                    for (int c = 0; c < w; ++c)
                        ASSERT_EQ(copy.at(r, c), 1000) << v.name << " " << h << "x" << w;
            }
        }
}

// Column defect between two sides: one-sided estimates weighted by the other colour's gradient on the opposite
// side. Row: B A B A [x] A B A B with other-colour samples at -3, -1, 1, 3.
TEST(BlemishKorrektur000, ColumnGradientWeighting) {
    Image img(12, 12, 1000);
    const int r = 5, c = 6;
    // p[-3..3] = 100, 500, 120, x, 200, 600, 260
    const int vals[7] = {100, 500, 120, 0, 200, 600, 260};
    for (int k = 0; k < 7; ++k)
        img.at(r, c - 3 + k) = uint16_t(vals[k]);
    CBlemishPixel2 list(10000);
    list.AnzSpaltenDefekte = list.SpaltenDefektListe->AddSpaltenDefekt(c, r, r);
    BlemishKorrektur000().Korrektur(img.get(), &list);
    // cdL = 500 - 110 = 390, cdR = 600 - 230 = 370; gL = |120 - 100| = 20, gR = |260 - 200| = 60
    // (60 (120 + 390) + 20 (200 + 370)) / 80 = (30600 + 11400) / 80 = 525
    EXPECT_EQ(img.at(r, c), 525);
    // Flat other colour: plain mean floor((120 + 200) / 2) + (cdL + cdR) / 2.
    for (int k : {0, 2, 4, 6})
        img.at(r, c - 3 + k) = 150;
    img.at(r, c) = 0;
    BlemishKorrektur000().Korrektur(img.get(), &list);
    EXPECT_EQ(img.at(r, c), 150 + (350 + 450) / 2);
}

// Equal variations: BlemishKorrektur2 and 000 take the column estimate.
TEST(BlemishKorrektur000, TieTakesTheColumnEstimate) {
    Image img(11, 11, 1000);
    // Row: both cd = 0 around 1000 -> eh = 1000, vh = 0. Column: lift the pixel's colour above and below by the
    // same amount so that cdU = cdD = 40 and vv = 0 too, ev = 1040.
    for (int d : {-2, 2})
        img.at(5 + d, 5) = 1040;
    for (const auto& v : {kVariants[0], kVariants[1]}) {
        Image copy = img;
        CBlemishPixel2 list(10000);
        list.AnzPunktDefekte = list.PunktDefektListe->AddPunktDefekt(5, 5);
        v.run(copy.get(), &list);
        EXPECT_EQ(copy.at(5, 5), 1040) << v.name;
    }
}

// The weighted estimates divide through doubles; for every operand range they meet that equals the integer
// division truncating toward zero.
TEST(BlemishKorrektur000, WeightedDivisionIsTheIntegerDivision) {
    std::mt19937_64 rng(5);
    const long long maxNum = 2LL * 65535 * 131070;
    std::uniform_int_distribution<int> den(1, 131070);
    for (int i = 0; i < 200000; ++i) {
        const int d = den(rng);
        // The quotients are weighted means of samples and colour differences: at most 2^18 in size.
        const long long lim = std::min(maxNum, 262140LL * d);
        const long long n = std::uniform_int_distribution<long long>(-lim, lim)(rng);
        ASSERT_EQ(dlx::defects::kern::truncDiv(n, d), int(n / d)) << n << " / " << d;
        const long long m = n - n % d - (n >= 0 ? 1 : -1); // just beside a multiple
        ASSERT_EQ(dlx::defects::kern::truncDiv(m, d), int(m / d)) << m << " / " << d;
    }
    EXPECT_EQ(dlx::defects::kern::truncDiv(maxNum, 131069), int(maxNum / 131069));
    EXPECT_EQ(dlx::defects::kern::truncDiv(-maxNum, 131069), int(-maxNum / 131069));
}

} // namespace
