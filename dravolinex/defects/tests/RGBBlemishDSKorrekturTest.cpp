/*
 * Checks the repair of defects two columns wide in the red, green and blue planes, in the forms
 * 000 and 003. AddDouble enters a defect, MakeRgbDS builds the form under test, and Korrektur
 * rewrites the planes in place. Expected values come from a ramp that can be worked by hand, from
 * smooth planes with a tolerance, and from RgbDoubleColumnPlainRepair, which repeats the
 * calculation on a copy of random planes and must agree exactly. That reference takes plane
 * coordinates, so the test itself applies offsets and border limits before calling it.
 */
#include "BlemishKorrekturTestSupport.h"

#include "dravolinex/defects/RGBBlemishDSKorrektur000.h"
#include "dravolinex/defects/RGBBlemishDSKorrektur003.h"
#include "dravolinex/foundation/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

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
    // The count has to be stored along with the entry, because Korrektur goes by
    // AnzDoppelSpaltenDefekte and not by the list. c is the left column of the pair.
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
    // Both columns are spoiled over the full height although the defect covers only rows 12 to 14.
    // The repair reads beside the pair, so the 1s in other rows must not leak into the result.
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
        // Blue follows the colour-to-green ratio beside the pair: (380 + 440) / (190 + 220) * 210
        // = 420.
        EXPECT_EQ(p.b.at(y, 21), 420) << y;
    }
    EXPECT_EQ(p.g.at(11, 20), 1);
    EXPECT_EQ(p.g.at(15, 21), 1);
}

TEST_P(DoubleColumn, EstimatesOfTheBareRamp) {
    // a b [p0 p1] y z = 180 190 . . 220 230
    uint16_t line[8] = {0, 180, 190, 0, 0, 220, 230, 0};
    auto k = MakeRgbDS(GetParam());
    // line + 3 is the left pixel of the pair and 1 the step to the next. In 000 the equations 6*e0
    // - 4*e1 = 360 and 6*e1 - 4*e0 = 460 give 200 and 210.
    k->GruenRtgInterpolation(line + 3, 1);
    EXPECT_DOUBLE_EQ(k->Estimate0(), 200.0);
    EXPECT_DOUBLE_EQ(k->Estimate1(), 210.0);
    // The result rests on the estimates 200 and 210, not on the zeros stored in the pair. The
    // second differences are then 0 and the differences over two pixels 20, so 000 gets 0 + 20 and
    // 003 gets 4 * 0.25 * 20 * 20 = 400.
    k->GruenRtgGuete(line + 3, 1);
    EXPECT_DOUBLE_EQ(k->Roughness(), GetParam() == 0 ? 20.0 : 400.0);
}

TEST_P(DoubleColumn, AreaEdgesAndRowRange) {
    const int rows = 30, cols = 40;
    struct Case {
        int col;
        bool corrected;
    } cases[] = {{8, false}, {9, true}, {cols - 11, true}, {cols - 10, false}};
    // Nine columns must remain on either side of the pair. Of 40 columns the left one may
    // therefore be 9 to 29: the pair 29, 30 still leaves 31 to 39.
    for (const Case& cs : cases) {
        Planes p = Ramp(rows, cols);
        for (int y = 0; y < rows; ++y)
            p.g.at(y, cs.col) = p.g.at(y, cs.col + 1) = 1;
        CBlemishPixel2 l(10000);
        AddDouble(l, cs.col, 0, rows - 1);
        auto k = MakeRgbDS(GetParam());
        k->Korrektur(p.r.get(), p.g.get(), p.b.get(), &l);
        for (int y = 0; y < rows; ++y) {
            // The defect is entered for rows 0 to 29, but the same border of nine cuts it to rows
            // 9 to 20.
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

// The double-column repair written out plainly: per row, the left pixel from three lines through it, then the right
// pixel from the second estimates of three lines through its left partner's neighbourhood, each followed by blue
// and red across the pair.
struct RgbDoubleColumnPlainRepair {
    double f; // outer weight
    // True stands for 003: roughness as a weighted sum of squares, and directions of small weight
    // left out. False stands for 000.
    bool thresholded;
    Planes& p;
    // Truncation comes before the limits, so 0.9 becomes 0 and then 1; a repaired value is never
    // 0.
    int clampV(double v) const { return int(std::clamp(std::trunc(v), 1.0, 16383.0)); }
    // Line through (r, c) with step (dr, dc): the pair is (r, c) and the next pixel.
    void line(int r, int c, int dr, int dc, double& e0, double& e1, double& q) const {
        // k counts pixels along the line from the left one; 0 and 1 are the pair itself and are
        // never read.
        auto g = [&](int k) { return double(p.g.at(r + k * dr, c + k * dc)); };
        const double a = g(-2), b = g(-1), y = g(2), z = g(3);
        // e0 and e1 minimise the sum of S*S + f * Dd*Dd below. Setting both derivatives to 0 gives
        // k*e0 - 4*e1 = A and k*e1 - 4*e0 = B. With f = 0 the determinant D is 36 - 16 = 20, and
        // it grows with f, so the division holds for the weights used here.
        const double A = 4 * b - (1 - f) * (a + y), B = 4 * y - (1 - f) * (b + z), k = 2 * f + 6, D = k * k - 16;
        e0 = (k * A + 4 * B) / D;
        e1 = (4 * A + k * B) / D;
        const double S[4] = {a + e0 - 2 * b, b + e1 - 2 * e0, y + e0 - 2 * e1, z + e1 - 2 * y};
        const double Dd[4] = {a - e0, b - e1, e0 - y, e1 - z};
        q = 0;
        for (int i = 0; i < 4; ++i)
            q = thresholded ? q + S[i] * S[i] + f * Dd[i] * Dd[i] : std::max(q, std::fabs(S[i]) + std::fabs(Dd[i]));
        // The floor of 1 keeps the weights in green above zero even on flat data.
        q = std::max(q, 1.0);
    }
    // Returns the colour step of the pixel after writing its green.
    int green(int r, int c, const double E[3], const double Q[3]) const {
        // Each weight is the product of the other two roughnesses, which is proportional to 1 / Q
        // without dividing. Roughness 1, 1, 9 gives 9, 9, 1.
        double w[3] = {Q[1] * Q[2], Q[0] * Q[2], Q[0] * Q[1]};
        int step = 0;
        // Strict comparisons let a tie fall to the earlier direction: horizontal, then falling,
        // then rising.
        if (w[1] > w[0])
            step = 1;
        if (w[2] > std::max(w[0], w[1]))
            step = 2;
        double sw = 0, swe = 0;
        const double total = w[0] + w[1] + w[2];
        // The three shares add up to 1, so at least one is a third or more and passes the 0.2
        // limit; sw cannot stay 0.
        for (int k = 0; k < 3; ++k)
            if (!thresholded || w[k] / total > 0.2)
                sw += w[k], swe += w[k] * E[k];
        p.g.at(r, c) = uint16_t(clampV(swe / sw));
        return step;
    }
    void colours(int r, int c, int dr, int dc, int m, int n) const {
        // Random planes can hold 0 in green, so each neighbour counts as at least 1 in the
        // divisor.
        auto g1 = [&](int y, int x) { return std::max(1, int(p.g.at(y, x))); };
        for (Image* x : {&p.b, &p.r}) {
            const double v = double(x->at(r - m * dr, c - m * dc) + x->at(r + n * dr, c + n * dc)) /
                             double(g1(r - m * dr, c - m * dc) + g1(r + n * dr, c + n * dc)) * p.g.at(r, c);
            x->at(r, c) = uint16_t(clampV(v));
        }
    }
    void row(int r, int c) const {
        static const int dir[3][2] = {{0, 1}, {1, 1}, {-1, 1}}; // horizontal, falling, rising
        double E[3], Q[3], e0, e1;
        for (int k = 0; k < 3; ++k) {
            line(r, c, dir[k][0], dir[k][1], e0, e1, Q[k]);
            E[k] = e0;
        }
        int s = green(r, c, E, Q);
        // Green must already be written, since colours scales by it. Distances 1 and 2 here, and 2
        // and 1 for the right pixel, both land in columns c - 1 and c + 2, outside the pair.
        colours(r, c, dir[s][0], dir[s][1], 1, 2);
        // The left partner is chosen so that one step along the direction reaches (r, c + 1): the
        // falling line starts a row higher, the rising one a row lower. That makes e1 the estimate
        // for the right pixel.
        const int start[3] = {r, r - 1, r + 1};
        for (int k = 0; k < 3; ++k) {
            line(start[k], c, dir[k][0], dir[k][1], e0, e1, Q[k]);
            E[k] = e1;
        }
        s = green(r, c + 1, E, Q);
        colours(r, c + 1, dir[s][0], dir[s][1], 2, 1);
    }
};

TEST_P(DoubleColumn, MatchesAPlainRepairOnRandomPlanesWithOffsets) {
    const int rows = 34, cols = 36;
    Planes p(rows, cols);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> v(0, 16383);
    for (Image* im : {&p.r, &p.g, &p.b})
        for (auto& x : im->px)
            x = uint16_t(v(rng));
    const Planes start = p;
    CBlemishPixel2 l(10000);
    AddDouble(l, 212, 103, 130); // columns 12 and 13, rows 9 .. rows - 10 after the offsets
    AddDouble(l, 220, 110, 112);
    auto k = MakeRgbDS(GetParam());
    int set[4] = {100, 200, 0, 0}, got[4] = {};
    k->SetParameter(set, nullptr);
    k->GetParameter(got, nullptr);
    EXPECT_EQ(got[0], 100);
    EXPECT_EQ(got[1], 200);
    l.AnzDoppelSpaltenDefekte = 0; // the count, not the list, says how many
    k->Korrektur(p.r.get(), p.g.get(), p.b.get(), &l);
    EXPECT_EQ(p.g.px, start.g.px);
    // The second defect maps to column 20, rows 10 to 12, well inside the area. With a count of 1
    // it must stay untouched, which the comparison of whole planes below proves.
    l.AnzDoppelSpaltenDefekte = 1;
    k->Korrektur(p.r.get(), p.g.get(), p.b.get(), &l);
    Planes want = start;
    // ref keeps a reference to want and repairs it in place. Rows can go in any order, as no
    // neighbour it reads lies in the pair's columns.
    const RgbDoubleColumnPlainRepair ref{GetParam() == 0 ? 0.0 : 0.25, GetParam() != 0, want};
    for (int r = 9; r <= rows - 10; ++r)
        ref.row(r, 12);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            ASSERT_EQ(p.g.at(r, c), want.g.at(r, c)) << "green " << r << "," << c;
            ASSERT_EQ(p.r.at(r, c), want.r.at(r, c)) << "red " << r << "," << c;
            ASSERT_EQ(p.b.at(r, c), want.b.at(r, c)) << "blue " << r << "," << c;
        }
}

TEST(RGBBlemishDSKorrektur000, TieTakesHorizontalStride) {
    RGBBlemishDSKorrektur000 k;
    for (int d = 0; d < 3; ++d)
        k.SetDirection(d, 100.0 + 10 * d, 5.0);
    // Equal roughness gives three equal weights of 25, so the result is the plain mean of 100, 110
    // and 120.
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
        // The set must name the same pixels as the defect entered below. Rows 10 to 28 and column
        // 17 lie inside the border of nine, so none of them is skipped.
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
    // Row 15, column 20 is within the correctable area, so a repair that began before the size
    // check would overwrite this 1.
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
