#include "dravolinex/defects/BlemishClusterKorrektur3.h"

#include "BlemishKorrekturTestSupport.h"
#include "dravolinex/defects/BlemishClusterGlaettung2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace dfc;

namespace {

void AddCluster(CBlemishPixel1& l, int row, int col, const std::vector<const char*>& rows) {
    const int h = int(rows.size()), w = int(std::strlen(rows[0]));
    std::vector<unsigned char> bytes;
    for (const char* r : rows)
        for (int x = 0; x < w; ++x)
            bytes.push_back(r[x] == '1');
    l.AnzClusterDefekte = l.ClusterDefektListe->AddClusterDefekt(row, col, h, w, bytes.data(), w);
}

PixelSet ClusterPixels(int row, int col, const std::vector<const char*>& rows) {
    PixelSet s;
    for (int y = 0; y < int(rows.size()); ++y)
        for (int x = 0; rows[y][x]; ++x)
            if (rows[y][x] == '1')
                s.insert({row + y, col + x});
    return s;
}

// Each colour site a plane with the same slopes: every curvature is 0.
Image BayerPlane(int rows, int columns, int slopeR, int slopeC) {
    Image img(rows, columns);
    const int base[4] = {3000, 5000, 4000, 2000};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            img.at(r, c) = uint16_t(base[(r & 1) * 2 + (c & 1)] + slopeR * r + slopeC * c);
    return img;
}

TEST(BlemishClusterKorrektur3, SinglePixelInAPlaneIsExtrapolatedLinearly) {
    const Image truth = BayerPlane(20, 20, 7, -5);
    CBlemishPixel2 list(10000);
    AddCluster(list, 9, 10, {"1"});
    Image img = truth;
    img.at(9, 10) = 0;
    BlemishClusterKorrektur3 k;
    EXPECT_EQ(k.Korrektur(img.get(), &list), 1);
    EXPECT_EQ(img.px, truth.px);

    // Different slopes per colour: the directions are combined by curvature, still within truncation of the plane.
    Image mixed(20, 20);
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 20; ++c)
            mixed.at(r, c) = uint16_t((r + c) % 2 ? 3000 + 9 * r + 4 * c : 5000 - 3 * r + 11 * c);
    Image m2 = mixed;
    m2.at(9, 10) = 0;
    k.Korrektur(m2.get(), &list);
    EXPECT_NEAR(m2.at(9, 10), mixed.at(9, 10), 2);
}

// A 3 x 3 cluster: the eight border pixels have a free outward direction and are done in the first pass, the
// centre in the second with half the gradient weight.
TEST(BlemishClusterKorrektur3, ThreeByThreeTakesTwoPasses) {
    const Image truth = BayerPlane(20, 20, 6, 4);
    CBlemishPixel2 list(10000);
    AddCluster(list, 8, 8, {"111", "111", "111"});
    const PixelSet px = ClusterPixels(8, 8, {"111", "111", "111"});
    Image img = truth;
    Plant(img, px, 0);
    const Image planted = img;
    BlemishClusterKorrektur3 k;
    k.Korrektur(img.get(), &list);
    for (auto [r, c] : px) {
        if (r != 9 || c != 9) {
            EXPECT_EQ(img.at(r, c), truth.at(r, c)) << r << "," << c; // weight 1 on a plane: exact
        }
    }
    const int a2 = truth.at(9, 7), a4 = truth.at(9, 5); // the centre's first free direction is the left one
    EXPECT_EQ(img.at(9, 9), a2 + (a2 - a4) / 2);

    // The passes one by one on the same bound image and list.
    std::copy(planted.px.begin(), planted.px.end(), img.px.begin());
    ASSERT_EQ(k.InitMatrizen(0), 1);
    EXPECT_EQ(k.RemainingPixels(), 9);
    EXPECT_EQ(k.GradientWeight(), 1.0);
    k.BlemishIteration();
    EXPECT_EQ(k.RemainingPixels(), 1);
    EXPECT_EQ(img.at(9, 9), 0);
    EXPECT_EQ(img.at(8, 8), truth.at(8, 8));
    k.BlemishIteration(); // the border pixels are still marked as corrected in this pass: no free direction
    EXPECT_EQ(k.RemainingPixels(), 1);
    k.UpdateMarkierung();
    k.BlemishIteration();
    EXPECT_EQ(k.RemainingPixels(), 0);
}

// Steep gradient (2500 per two columns): every direction fails until the limit has grown past it; each pass
// without progress adds 1000 and halves the weight.
TEST(BlemishClusterKorrektur3, LimitGrowsUntilTheGradientIsAccepted) {
    Image img(13, 13);
    for (int r = 0; r < 13; ++r)
        for (int c = 0; c < 13; ++c)
            img.at(r, c) = uint16_t(500 + 1250 * c);
    CBlemishPixel2 list(10000);
    AddCluster(list, 6, 6, {"1"});
    const int a2 = img.at(6, 4);
    img.at(6, 6) = 0;
    BlemishClusterKorrektur3 k;
    k.Korrektur(img.get(), &list);
    int ints[4] = {};
    double doubles[1] = {};
    k.GetParameter(ints, doubles);
    EXPECT_EQ(ints[2], 2800); // 800 -> 1800 -> 2800 > |G| = 2500
    EXPECT_EQ(doubles[0], 0.5);
    EXPECT_EQ(img.at(6, 6), a2 + 2500 / 4); // accepted in the third pass, weight 0.25
}

TEST(BlemishClusterKorrektur3, ValuesAreClamped) {
    Image img(13, 13);
    for (int r = 0; r < 13; ++r)
        for (int c = 0; c < 13; ++c)
            img.at(r, c) = uint16_t(c < 6 ? 3000 + 300 * c : 1000);
    CBlemishPixel2 list(10000);
    AddCluster(list, 6, 6, {"1"});
    BlemishClusterKorrektur3 k;
    k.MaxGrauwert = 3500;
    img.at(6, 6) = 0;
    k.Korrektur(img.get(), &list); // left: 4200 + 600
    EXPECT_EQ(img.at(6, 6), 3500);
}

// Clusters within 4 pixels of the border are left to both operations; the others are still corrected.
TEST(BlemishClusterKorrektur3, BorderClustersAreSkipped) {
    const Image truth = BayerPlane(24, 24, 3, 2);
    for (auto [r, c] : {std::pair{3, 10}, std::pair{10, 3}, std::pair{19, 10}, std::pair{10, 19}}) {
        SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
        CBlemishPixel2 list(10000);
        AddCluster(list, r, c, {"11", "11"}); // 3 pixels from an edge
        AddCluster(list, 10, 10, {"1"});
        Image img = truth;
        const PixelSet edge = ClusterPixels(r, c, {"11", "11"});
        Plant(img, edge, 7);
        img.at(10, 10) = 7;
        BlemishClusterKorrektur3 k;
        k.Korrektur(img.get(), &list);
        EXPECT_EQ(k.ClusterdefektKorrektur(0), -1);
        BlemishClusterGlaettung2 g;
        g.Glaettung(img.get(), &list);
        EXPECT_EQ(g.ClusterdefektGlaettung(0), -1);
        for (auto [y, x] : edge)
            EXPECT_EQ(img.at(y, x), 7);
        EXPECT_EQ(img.at(10, 10), truth.at(10, 10));
    }
    // Four pixels from every edge is enough.
    CBlemishPixel2 list(10000);
    AddCluster(list, 4, 4, {"1111111111111111"});
    Image img = truth;
    BlemishClusterKorrektur3 k;
    k.Korrektur(img.get(), &list);
    EXPECT_EQ(k.ClusterdefektKorrektur(0), 1);
}

// Without work memory a cluster is skipped and the image left as it is; the next cluster is still corrected.
class NoMemoryOnce : public BlemishClusterKorrektur3 {
protected:
    bool reserveWork(size_t markBytes, size_t rows) override {
        if (calls_++ == 0)
            return false;
        return BlemishClusterKorrektur3::reserveWork(markBytes, rows);
    }
    int calls_ = 0;
};

class NoMemoryGlaettung : public BlemishClusterGlaettung2 {
protected:
    bool reserveWork(size_t) override { return false; }
};

TEST(BlemishClusterKorrektur3, ClusterWithoutWorkMemoryIsLeftUntouched) {
    const Image truth = BayerPlane(24, 24, 3, 2);
    CBlemishPixel2 list(10000);
    AddCluster(list, 6, 6, {"11", "11"});
    AddCluster(list, 14, 14, {"1"});
    Image img = truth;
    const PixelSet first = ClusterPixels(6, 6, {"11", "11"});
    Plant(img, first, 9);
    img.at(14, 14) = 9;
    NoMemoryOnce k;
    k.Korrektur(img.get(), &list);
    for (auto [r, c] : first)
        EXPECT_EQ(img.at(r, c), 9);
    EXPECT_EQ(img.at(14, 14), truth.at(14, 14));

    Image before = img;
    NoMemoryGlaettung g;
    g.Glaettung(img.get(), &list);
    EXPECT_EQ(img.px, before.px);
}

// Clusters of several shapes on a smooth frame: within the bound, everything else bit-identical.
TEST(BlemishClusterKorrektur3, SmoothFrame) {
    const Image truth = SmoothBayer(64, 64);
    CBlemishPixel2 list(10000);
    const std::vector<std::pair<std::pair<int, int>, std::vector<const char*>>> shapes = {
        {{5, 5}, {"111", "111", "111"}},
        {{20, 30}, {"0110", "1111", "0110"}},
        {{40, 8}, {"11111"}},
        {{50, 50}, {"1", "1", "1", "1"}},
        {{30, 50}, {"10", "01"}},
        {{10, 45}, {"11111", "11111", "11111", "11111", "11111"}},
    };
    PixelSet px;
    for (const auto& [pos, rows] : shapes) {
        AddCluster(list, pos.first, pos.second, rows);
        for (auto p : ClusterPixels(pos.first, pos.second, rows))
            px.insert(p);
    }
    Image img = truth;
    Plant(img, px, 16383);
    BlemishClusterKorrektur3().Korrektur(img.get(), &list);
    ExpectCorrected(img, truth, px, 8, 0);
    // Smoothing afterwards only touches cluster pixels.
    BlemishClusterGlaettung2().Glaettung(img.get(), &list);
    ExpectCorrected(img, truth, px, 8, 0);
}

TEST(BlemishClusterKorrektur3, WeightedMeanAndParameters) {
    BlemishClusterKorrektur3 k;
    EXPECT_EQ(k.GewichtetesMittel(10, 20, 0, 0), 10);
    EXPECT_EQ(k.GewichtetesMittel(10, 20, 1, 3), (3 * 10 + 1 * 20) / 4);
    EXPECT_EQ(k.GewichtetesMittel(-10, 3, 2, 1), (1 * -10 + 2 * 3) / 3); // truncation toward zero
    EXPECT_EQ(k.GewichtetesMittel(65535, 65535, 131070, 131070), 65535); // no overflow
    int ints[4] = {5, 6, 1234, 0};
    double d[1] = {0.25};
    k.SetParameter(ints, d);
    int back[4] = {};
    double db[1] = {};
    k.GetParameter(back, db);
    EXPECT_EQ(back[0], 5);
    EXPECT_EQ(back[1], 6);
    EXPECT_EQ(back[2], 1234);
    EXPECT_EQ(db[0], 0.25);
}

// Smoothing: a cluster pixel whose smallest directional contrast is at most the threshold stays; above it the pixel
// becomes the mean of its same-colour neighbours in the best direction.
TEST(BlemishClusterGlaettung2, OnlyPixelsAboveTheContrastThresholdChange) {
    Image img(16, 16, 2000);
    CBlemishPixel2 list(10000);
    AddCluster(list, 6, 6, {"11", "00"});
    AddCluster(list, 10, 10, {"1"});
    img.at(6, 6) = 2200;   // contrast 2 x 200 = 400 in every direction: left alone
    img.at(6, 7) = 2201;   // 401 along the row? neighbours include (6, 6): reads the image, not the copy
    img.at(10, 10) = 2500; // 1000: replaced by the mean 2000
    img.at(7, 6) = 3000;   // not in the mask: never changed
    Image before = img;
    BlemishClusterGlaettung2 g;
    int contrast, mean;
    g.Glaettung(img.get(), &list);
    EXPECT_EQ(img.at(10, 10), 2000);
    EXPECT_EQ(img.at(7, 6), 3000);
    EXPECT_EQ(img.at(6, 6), 2200);
    // (6, 7) is judged on the original image.
    g.PixelFarbKontrast2(&before.at(6, 7), contrast, mean);
    EXPECT_EQ(img.at(6, 7), contrast > 400 ? mean : 2201);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            if (!((r == 10 && c == 10) || (r == 6 && c == 7))) {
                ASSERT_EQ(img.at(r, c), before.at(r, c)) << r << "," << c;
            }

    // The set threshold is replaced by 400 at the start of every run.
    int ints[4] = {0, 0, 0, 5000};
    g.SetParameter(ints, nullptr);
    int back[4] = {};
    g.GetParameter(back, nullptr);
    EXPECT_EQ(back[3], 5000);
    Image again = before;
    g.Glaettung(again.get(), &list);
    EXPECT_EQ(again.at(10, 10), 2000);
    g.GetParameter(back, nullptr);
    EXPECT_EQ(back[3], 400);
}

TEST(BlemishClusterGlaettung2, ContrastOfOneLine) {
    Image img(9, 9, 0);
    // p(-2) p(-1) p0 p(1) p(2) along the row
    const int v[5] = {100, 900, 300, 0, 140};
    for (int k = 0; k < 5; ++k)
        img.at(4, 2 + k) = uint16_t(v[k]);
    BlemishClusterGlaettung2 g;
    int contrast = -1, mean = -1;
    g.PixelFarbKontrastLine2(&img.at(4, 4), 1, contrast, mean);
    // |(300 - 100) - (140 - 900)| + |(140 - 300) - (140 - 900)| = 960 + 600
    EXPECT_EQ(contrast, 960 + 600);
    EXPECT_EQ(mean, 120);
}

} // namespace
