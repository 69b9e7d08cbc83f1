#include "dravolinex/defects/BlemishKorrektur003.h"

#include "BlemishKorrekturTestSupport.h"
#include "dravolinex/defects/BlemishKorrektur007.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace dfc;

namespace {

Image RandomImage(int rows, int columns, unsigned seed, int maxValue = 16383) {
    Image img(rows, columns);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, maxValue);
    for (auto& v : img.px)
        v = uint16_t(d(rng));
    return img;
}

struct Ref {
    bool valid;
    int e;
    double m;
};

// Direction estimate by row and column: a side is usable when its three samples lie in the plane.
Ref ReferenceDirection(const Image& img, int r, int c, int dr, int dc) {
    auto in = [&](int k) {
        const int rr = r + k * dr, cc = c + k * dc;
        return rr >= 0 && rr < img.rows && cc >= 0 && cc < img.columns;
    };
    auto at = [&](int k) { return img.at(r + k * dr, c + k * dc); };
    auto fl = [](int a, int b) { return (a + b) / 2; };
    Ref out{true, 0, 0};
    if (in(-3) && in(3)) {
        const int cdL = at(-2) - fl(at(-3), at(-1)), cdR = at(2) - fl(at(1), at(3));
        const int gL = std::abs(at(-1) - fl(at(-3), at(1))), gR = std::abs(at(1) - fl(at(-1), at(3)));
        const int d = gL + gR >= 1 ? int((1LL * cdL * gR + 1LL * cdR * gL) / (gL + gR)) : (cdL + cdR) / 2;
        out.e = d + fl(at(-1), at(1));
        out.m = std::abs(out.e - at(-2)) + std::abs(out.e - at(2)) + std::abs(out.e - fl(at(-2), at(2))) +
                std::abs(cdL - cdR) + std::abs(at(-1) - at(1));
    } else if (in(3)) {
        out.e = at(1) + at(2) - fl(at(1), at(3));
        out.m = std::abs(at(2) - fl(at(1), at(3)));
    } else if (in(-3)) {
        out.e = at(-1) + at(-2) - fl(at(-3), at(-1));
        out.m = std::abs(at(-2) - fl(at(-3), at(-1)));
    } else {
        return {false, 0, 0};
    }
    out.m = std::max(out.m, 1.0);
    return out;
}

// Every pixel of small random images, every direction: the estimate stays inside the pixel's row and column
// geometry (one-sided within three pixels of any edge, never wrapping to the other end of a row).
TEST(BlemishKorrektur003, DirectionEstimateMatchesRowColumnReference) {
    for (auto [h, w] : {std::pair{9, 11}, std::pair{12, 7}, std::pair{5, 16}}) {
        Image img = RandomImage(h, w, unsigned(h * 100 + w));
        BlemishKorrektur003 k;
        EXPECT_EQ(k.KorrekturBildInit(img.get()), 0);
        const int dirs[4][2] = {{0, 1}, {1, 0}, {1, 1}, {1, -1}};
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                for (auto [dr, dc] : dirs) {
                    const int e = k.RichtungsKorrektur(&img.at(r, c), dr * w + dc);
                    const Ref ref = ReferenceDirection(img, r, c, dr, dc);
                    if (!ref.valid) {
                        ASSERT_TRUE(std::isinf(k.Richtungsmass())) << r << "," << c;
                        continue;
                    }
                    ASSERT_EQ(e, ref.e) << "(" << r << "," << c << ") step " << dr << "," << dc;
                    ASSERT_EQ(k.Richtungsschaetzung(), ref.e);
                    ASSERT_EQ(k.Richtungsmass(), ref.m) << "(" << r << "," << c << ")";
                }
    }
}

// A point in column 1 takes its horizontal samples from its own row's right side, not from the end of the row
// above; in the first row its vertical estimate is one-sided downwards too.
TEST(BlemishKorrektur003, PointNearTheLeftEdgeIsOneSided) {
    for (int row : {0, 5}) {
        Image img(10, 12, 2000);
        for (int c = 0; c < 12; ++c)
            img.at(row, c) = uint16_t(2000 + (c % 2) * 300 + 10 * c);
        for (int c = 8; c < 12; ++c)
            if (row > 0)
                img.at(row - 1, c) = 16000; // the end of the previous row
        img.at(row, 1) = 0;
        BlemishKorrektur003 k;
        k.KorrekturBildInit(img.get());
        const int eh = k.RichtungsKorrektur(&img.at(row, 1), 1);
        // p[1] + p[2] - floor((p[1] + p[3]) / 2) along the row
        EXPECT_EQ(eh, img.at(row, 2) + img.at(row, 3) - (img.at(row, 2) + img.at(row, 4)) / 2);
        const double mh = k.Richtungsmass();
        const int ev = k.RichtungsKorrektur(&img.at(row, 1), 12);
        const double mv = k.Richtungsmass();
        EXPECT_EQ(k.PunktdefektKorrektur(row, 1), 1);
        EXPECT_EQ(img.at(row, 1), mh > mv ? ev : eh);
        EXPECT_EQ(k.PunktdefektKorrektur(10, 1), 0);
        EXPECT_EQ(k.PunktdefektKorrektur(0, -1), 0);
    }
}

// Equal measures take the row estimate. Row 5 holds colours in the ratio 2400 : 1200, column 6 in the ratio
// 2500 : 1250: both lines are exact (measure 1) but estimate 2400 and 2500.
TEST(BlemishKorrektur003, TieTakesTheRowEstimate) {
    Image img(11, 13, 1000);
    for (int c = 0; c < 13; ++c)
        img.at(5, c) = uint16_t(c % 2 == 0 ? 2400 : 1200);
    for (int r = 0; r < 11; ++r)
        if (r != 5)
            img.at(r, 6) = uint16_t(r % 2 == 1 ? 2500 : 1250);
    BlemishKorrektur003 k3;
    BlemishKorrektur007 k7;
    for (BlemishKorrektur003* k : {&k3, static_cast<BlemishKorrektur003*>(&k7)}) {
        Image copy = img;
        copy.at(5, 6) = 0;
        k->KorrekturBildInit(copy.get());
        EXPECT_EQ(k->RichtungsKorrektur(&copy.at(5, 6), 1), 2400);
        EXPECT_EQ(k->Richtungsmass(), 1.0);
        EXPECT_EQ(k->RichtungsKorrektur(&copy.at(5, 6), 13), 2500);
        EXPECT_EQ(k->Richtungsmass(), 1.0);
        k->PunktdefektKorrektur(5, 6);
        EXPECT_EQ(copy.at(5, 6), 2400);
    }
}

// Column pixels combine the row and both diagonals by inverse measures; near corners a diagonal without a usable
// side drops out.
TEST(BlemishKorrektur003, ColumnCombinesThreeDirectionsByInverseMeasure) {
    const int H = 10, W = 12;
    const Image src = RandomImage(H, W, 7, 4000);
    for (int c : {0, 5, W - 1}) {
        Image img = src;
        BlemishKorrektur003 k;
        k.KorrekturBildInit(img.get());
        std::vector<int> expected(H);
        for (int r = 0; r < H; ++r) {
            double e[3], m[3];
            const int steps[3] = {1, W + 1, W - 1};
            int n = 0;
            double num = 0, den = 0;
            for (int d = 0; d < 3; ++d) {
                e[d] = k.RichtungsKorrektur(&img.at(r, c), steps[d]);
                m[d] = k.Richtungsmass();
            }
            if (!std::isinf(m[0]) && !std::isinf(m[1]) && !std::isinf(m[2])) {
                num = e[0] * m[1] * m[2] + e[1] * m[0] * m[2] + e[2] * m[0] * m[1];
                den = m[0] * m[1] + m[1] * m[2] + m[0] * m[2];
                n = 3;
            } else {
                for (int d = 0; d < 3; ++d)
                    if (!std::isinf(m[d])) {
                        num += e[d] / m[d];
                        den += 1.0 / m[d];
                        ++n;
                    }
            }
            ASSERT_GE(n, 1);
            expected[r] = std::clamp(int(std::trunc(num / den)), 1, 16383);
        }
        CBlemishPixel2 list(10000);
        list.AnzSpaltenDefekte = list.SpaltenDefektListe->AddSpaltenDefekt(c, 0, H - 1);
        // The column's own pixels are never read by its estimates, so they may be corrected in any order.
        k.Korrektur(img.get(), &list);
        for (int r = 0; r < H; ++r)
            EXPECT_NEAR(img.at(r, c), expected[r], 1) << "row " << r << " column " << c;
    }
}

// The owner's maximum limits the written value.
TEST(BlemishKorrektur003, ConfiguredMaximumLimits) {
    Image img(10, 10, 5000);
    BlemishKorrektur007 k;
    k.MaxGrauwert = 4095;
    k.KorrekturBildInit(img.get());
    k.PunktdefektKorrektur(5, 5);
    EXPECT_EQ(img.at(5, 5), 4095);
}

// A flat nine-sample line: a = 1, x = v, measure raised to 1.
TEST(BlemishKorrektur007, FlatLineGivesTheValue) {
    Image img(12, 12, 3210);
    BlemishKorrektur007 k;
    k.KorrekturBildInit(img.get());
    img.at(6, 6) = 0;
    EXPECT_EQ(k.RichtungsKorrektur(&img.at(6, 6), 1), 3210);
    EXPECT_EQ(k.Richtungsmass(), 1.0);
    EXPECT_EQ(k.RichtungsKorrektur(&img.at(6, 6), 13), 3210);
    EXPECT_EQ(k.Richtungsmass(), 1.0);
}

// Colours in a constant ratio (p's colour twice the other): the fit finds x exactly with zero residuals.
TEST(BlemishKorrektur007, ConstantColourRatioIsExact) {
    Image img(12, 12, 0);
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 12; ++c)
            img.at(r, c) = uint16_t(((c % 2) == 0) ? 2400 : 1200);
    BlemishKorrektur007 k;
    k.KorrekturBildInit(img.get());
    img.at(5, 6) = 0;
    EXPECT_EQ(k.RichtungsKorrektur(&img.at(5, 6), 1), 2400);
    EXPECT_EQ(k.Richtungsmass(), 1.0);
}

// Where the nine samples do not fit (within four pixels of an edge) or the fit is singular (D = 0: the other
// colour is 0 throughout), the 003 estimate is used.
TEST(BlemishKorrektur007, FallsBackToTheThreeSampleEstimate) {
    Image img = RandomImage(14, 14, 11);
    BlemishKorrektur003 k3;
    BlemishKorrektur007 k7;
    k3.KorrekturBildInit(img.get());
    k7.KorrekturBildInit(img.get());
    for (int c : {0, 1, 2, 3, 10, 11, 12, 13}) {
        EXPECT_EQ(k7.RichtungsKorrektur(&img.at(7, c), 1), k3.RichtungsKorrektur(&img.at(7, c), 1));
        EXPECT_EQ(k7.Richtungsmass(), k3.Richtungsmass());
    }
    Image zeros(14, 14, 0);
    for (int c = 0; c < 14; c += 2)
        zeros.at(7, c) = uint16_t(1000 + 50 * c);
    k3.KorrekturBildInit(zeros.get());
    k7.KorrekturBildInit(zeros.get());
    EXPECT_EQ(k7.RichtungsKorrektur(&zeros.at(7, 6), 1), k3.RichtungsKorrektur(&zeros.at(7, 6), 1));
}

} // namespace
