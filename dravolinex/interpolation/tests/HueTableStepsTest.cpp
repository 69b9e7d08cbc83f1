#include "dravolinex/interpolation/BMFarbinterpolationD013.h"
#include "dravolinex/interpolation/HueSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kOc = 9; // a 9 x 9 neighbourhood, the site at its centre

struct Neighbourhood {
    std::vector<uint16_t> h = std::vector<uint16_t>(kOc * kOc), g = std::vector<uint16_t>(kOc * kOc);
    uint16_t* hc() { return h.data() + 4 * kOc + 4; }
    const uint16_t* gc() const { return g.data() + 4 * kOc + 4; }
};

// The three-pointer table form from its words: the float hue interpolation with every division by a green
// distance sum s replaced by a multiplication with the table entry, float(1 / s).
int tableReference(Neighbourhood& n) {
    const uint16_t* h = n.hc();
    const uint16_t* g = n.gc();
    const int oc = kOc;
    auto inv = [](int s) { return float(1.0 / double(s)); };
    const int g0 = g[0];
    const int du = std::abs(g0 - g[-oc]), dd = std::abs(g0 - g[oc]);
    const float hv = du + dd == 0 ? (float(h[-oc]) + float(h[oc])) * 0.5f
                                  : (float(du) * float(h[oc]) + float(dd) * float(h[-oc])) * inv(du + dd);
    const int dr = std::abs(g0 - g[1]), dl = std::abs(g0 - g[-1]);
    const float hh = dr + dl == 0 ? (float(h[1]) + float(h[-1])) * 0.5f
                                  : (float(dl) * float(h[1]) + float(dr) * float(h[-1])) * inv(dr + dl);
    const double ch = std::fabs(double(h[1]) + h[-1] - 2.0 * hh) + std::fabs(double(h[1]) - h[-1]) +
                      (std::fabs(double(h[3]) - h[1]) + std::fabs(double(h[-1]) - h[-3])) * 0.25;
    const double cv = std::fabs(double(h[-oc]) + h[oc] - 2.0 * hv) + std::fabs(double(h[-oc]) - h[oc]) +
                      (std::fabs(double(h[-3 * oc]) - h[-oc]) + std::fabs(double(h[oc]) - h[3 * oc])) * 0.25;
    const float fch = float(ch), fcv = float(cv);
    const float v = fch + fcv <= 0 ? (hv + hh) * 0.5f : (hv * fch + hh * fcv) * (1.0f / (fch + fcv));
    return int(v);
}

// A subclass that reaches the steps with an output geometry of its own.
class D013Steps : public BMFarbinterpolationD013 {
public:
    D013Steps() { outColumns_ = kOc; }
};

TEST(HueTableForm, FollowsTheFloatFormWithTableReciprocals) {
    std::mt19937 rng(3);
    D013Steps steps;
    for (int it = 0; it < 2000; ++it) {
        Neighbourhood n;
        for (auto& v : n.h)
            v = uint16_t(rng() % 30000);
        for (auto& v : n.g)
            v = uint16_t(it % 5 == 0 ? 700 : rng() % 16384); // every fifth: flat green, the fallbacks
        Neighbourhood blue = n;
        for (auto& v : blue.h)
            v = uint16_t(30000 - v);
        const int wantRed = tableReference(n), wantBlue = tableReference(blue);
        Neighbourhood floatForm = n;
        dlx::hue::FarbtonInterpolationKruemmung(floatForm.hc(), floatForm.gc(), kOc);
        steps.FarbtonInterpolation(n.hc(), blue.hc(), n.gc());
        ASSERT_EQ(n.hc()[0], wantRed) << it;
        ASSERT_EQ(blue.hc()[0], wantBlue) << it;
        ASSERT_LE(std::abs(int(n.hc()[0]) - int(floatForm.hc()[0])), 1) << it; // only the rounding of 1/s differs
    }
    // The two-pointer form of the base is still there.
    Neighbourhood n;
    for (auto& v : n.h)
        v = 5000;
    for (auto& v : n.g)
        v = 1000;
    steps.FarbtonInterpolation(n.hc(), n.gc());
    EXPECT_EQ(n.hc()[0], 5000);
}

TEST(AchsenKreuzInterpolation, EachPairWeightedByTheOthersGradient) {
    struct Case {
        uint16_t l, r, u, d, want;
    };
    // Flat row (gradient 0) against a column with gradient 40: the row average takes it all.
    for (Case c : {Case{100, 100, 80, 120, 100}, Case{80, 120, 100, 100, 100}, Case{10, 30, 50, 50, 50},
                   // gradients 20 and 60: (40 x 60 + 100 x 20) / 80 = 55
                   Case{30, 50, 70, 130, 55}, Case{7, 7, 9, 9, 8}}) {
        std::vector<uint16_t> p(kOc * 3, 0);
        uint16_t* q = p.data() + kOc + 1;
        q[-1] = c.l, q[1] = c.r, q[-kOc] = c.u, q[kOc] = c.d, q[0] = 9999;
        dlx::hue::AchsenKreuzInterpolation(q, kOc);
        EXPECT_EQ(q[0], c.want) << c.l << " " << c.r << " " << c.u << " " << c.d;
    }
}

} // namespace
