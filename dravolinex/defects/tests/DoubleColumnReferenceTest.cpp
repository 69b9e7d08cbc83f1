// The double-column corrections on textured frames, where the colour ratio changes from sample to sample and a
// window one sample off gives another answer, against a plain reference of the line completion written out here:
// every corrected pixel must equal it exactly.

#include "BlemishKorrekturTestSupport.h"
#include "dravolinex/defects/BlemishDSKorrektur000.h"
#include "dravolinex/defects/BlemishDSKorrektur004.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <tuple>

using namespace dfc;

namespace {

struct Reference {
    bool v004;
    const Image& img;
    static constexpr double w = 0.25;

    double at(int r, int c) const { return img.at(r, c); }
    // Sample k steps of (dr, dc) after (r, c).
    double q(int r, int c, int dr, int dc, int k) const { return at(r + k * dr, c + k * dc); }

    // Least-squares factor of the pairs (a, b): sum a b / sum b^2, 1 without b.
    static double Rho(const std::vector<std::pair<double, double>>& pairs) {
        double ab = 0, bb = 0;
        for (auto [a, b] : pairs) {
            ab += a * b;
            bb += b * b;
        }
        return bb == 0 ? 1.0 : ab / bb;
    }
    // Odd over even samples around the centre (r, c): "left" ratio; even over odd: "right" ratio.
    double Ratio(int r, int c, int dr, int dc, bool oddOverEven) const {
        const auto Q = [&](int k) { return q(r, c, dr, dc, k); };
        std::vector<std::pair<double, double>> p = {
            {2 * Q(-1), Q(-2) + Q(0)}, {Q(-1) + Q(1), 2 * Q(0)}, {2 * Q(1), Q(0) + Q(2)}};
        if (!v004) {
            p.push_back({Q(-3) + Q(-1), 2 * Q(-2)});
            p.push_back({Q(1) + Q(3), 2 * Q(2)});
        }
        if (!oddOverEven)
            for (auto& [a, b] : p)
                std::swap(a, b);
        return Rho(p);
    }
    // Estimate of the sample at (r, c) (the line's first missing sample when first, else the second, one step
    // later) and its quality, along (dr, dc) from the line start (r0, c0).
    std::pair<double, double> Line(int r0, int c0, int dr, int dc, bool first) const {
        const auto P = [&](int k) { return q(r0, c0, dr, dc, k); };
        double aL, aR, x0, x1;
        if (!v004) {
            aL = Ratio(r0 - 4 * dr, c0 - 4 * dc, dr, dc, false); // even over odd, window p[-7s] .. p[-s]
            aR = Ratio(r0 + 5 * dr, c0 + 5 * dc, dr, dc, true);  // odd over even, window p[2s] .. p[8s]
            const double A = 4 * aL * P(-1) - P(-2) - P(2), B = 4 * P(2) - aL * P(-1) - aR * P(3);
            x0 = (6 * A + 4 * B) / 20;
            x1 = (4 * A + 6 * B) / (20 * aR);
        } else {
            aL = Ratio(r0 - 3 * dr, c0 - 3 * dc, dr, dc, true);  // window p[-5s] .. p[-s]
            aR = Ratio(r0 + 4 * dr, c0 + 4 * dc, dr, dc, false); // window p[2s] .. p[6s]
            const double k = 2 * w + 6;
            const double A = 4 * aL * P(-1) - (1 - w) * (P(-2) + P(2));
            const double B = 4 * P(2) - (1 - w) * (aL * P(-1) + aR * P(3));
            x0 = (k * A + 4 * B) / (k * k - 16);
            x1 = (4 * A + k * B) / (aR * (k * k - 16));
        }
        const double C1 = P(-2) + x0 - 2 * aL * P(-1), C2 = aL * P(-1) + aR * x1 - 2 * x0;
        const double C3 = P(2) + x0 - 2 * aR * x1, C4 = aR * x1 + aR * P(3) - 2 * P(2);
        const double D1 = P(-2) - x0, D2 = aL * P(-1) - aR * x1, D3 = x0 - P(2), D4 = aR * x1 - aR * P(3);
        double quality = v004 ? C1 * C1 + C2 * C2 + C3 * C3 + C4 * C4 + w * (D1 * D1 + D2 * D2 + D3 * D3 + D4 * D4)
                              : std::max({std::abs(C1) + std::abs(D1), std::abs(C2) + std::abs(D2),
                                          std::abs(C3) + std::abs(D3), std::abs(C4) + std::abs(D4)});
        if (quality < 1)
            quality = 1;
        return {first ? x0 : x1, quality};
    }
    int Combine(std::pair<double, double> d1, std::pair<double, double> d2, std::pair<double, double> d3) const {
        auto [e1, q1] = d1;
        auto [e2, q2] = d2;
        auto [e3, q3] = d3;
        double v;
        if (!v004) {
            v = (q2 * q3 * e1 + q1 * q3 * e2 + q1 * q2 * e3) / (q1 * q2 + q2 * q3 + q1 * q3);
        } else {
            q2 /= 1.414;
            q3 /= 1.414;
            const double S = q2 * q3 + q1 * q3 + q1 * q2;
            const double W[3] = {q2 * q3 / S, q1 * q3 / S, q1 * q2 / S}, e[3] = {e1, e2, e3};
            double sum = 0, weights = 0;
            for (int k = 0; k < 3; ++k)
                if (W[k] > 0.2) {
                    sum += W[k] * e[k];
                    weights += W[k];
                }
            v = sum / weights;
        }
        const long long t = static_cast<long long>(v);
        return int(std::clamp<long long>(t, 1, 16383));
    }
    // Left pixel (r, c): the row and both diagonals through it; right pixel (r, c + 1): the same lines started one
    // step before it.
    int Left(int r, int c) const {
        return Combine(Line(r, c, 0, 1, true), Line(r, c, 1, 1, true), Line(r, c, -1, 1, true));
    }
    int Right(int r, int c) const {
        return Combine(Line(r, c, 0, 1, false), Line(r - 1, c, 1, 1, false), Line(r + 1, c, -1, 1, false));
    }
};

// A frame whose colour ratio changes along every line: texture of a few percent on smooth colour planes.
Image Textured(int rows, int columns, unsigned seed) {
    Image img = SmoothBayer(rows, columns);
    std::mt19937 rng(seed);
    for (uint16_t& v : img.px)
        v = uint16_t(std::clamp<long>(std::lround(v * (1.0 + 0.04 * (double(rng() % 2001) / 1000.0 - 1.0))), 0, 16383));
    return img;
}

class DoubleColumnReference : public ::testing::TestWithParam<bool> {};

TEST_P(DoubleColumnReference, EveryCorrectedPixelEqualsTheReference) {
    const bool v004 = GetParam();
    const int H = 48, W = 61;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const Image truth = Textured(H, W, seed);
        CBlemishPixel2 list(10000);
        const std::tuple<int, int, int> columns[] = {{9, 9, 38}, {20, 3, 45}, {33, 12, 20}, {W - 11, 9, 38}};
        for (auto [c, r0, r1] : columns)
            list.AnzDoppelSpaltenDefekte = list.DoppelSpaltenDefektListe->AddSpaltenDefekt(c, r0, r1);
        Image img = truth;
        for (auto [c, r0, r1] : columns)
            for (int r = r0; r <= r1; ++r)
                img.at(r, c) = img.at(r, c + 1) = 9; // what the lines never read
        const Image planted = img;
        const Reference ref{v004, planted};
        std::unique_ptr<BlemishDSKorrektur000> k =
            v004 ? std::make_unique<BlemishDSKorrektur004>() : std::make_unique<BlemishDSKorrektur000>();
        ASSERT_EQ(k->Korrektur(img.get(), &list), 1);
        int corrected = 0;
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                bool inPair = false;
                for (auto [dc, r0, r1] : columns)
                    if ((c == dc || c == dc + 1) && r >= std::max(r0, 9) && r <= std::min(r1, H - 10))
                        inPair = true;
                const std::string where = std::string(v004 ? "004" : "000") + " seed " + std::to_string(seed) + " at " +
                                          std::to_string(r) + "," + std::to_string(c);
                if (!inPair) {
                    ASSERT_EQ(img.at(r, c), planted.at(r, c)) << where;
                    continue;
                }
                const bool left = std::any_of(std::begin(columns), std::end(columns),
                                              [c](const auto& d) { return std::get<0>(d) == c; });
                ASSERT_EQ(img.at(r, c), left ? ref.Left(r, c) : ref.Right(r, c - 1)) << where;
                ++corrected;
            }
        EXPECT_GT(corrected, 150);
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, DoubleColumnReference, ::testing::Values(false, true),
                         [](const auto& i) { return std::string(i.param ? "DS004" : "DS000"); });

} // namespace
