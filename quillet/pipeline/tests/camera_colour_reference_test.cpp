// The camera-side colour-difference interpolation, its border strips, the colour matrices and the white
// preparation against small references written out here from the formulas.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "quillet/pipeline/CameraBayer.h"
#include "quillet/pipeline/ColourMatrix.h"
#include "quillet/pipeline/PlanarView.h"
#include "quillet/pipeline/ShadingApply.h"

namespace {

using Plane = std::vector<uint16_t>;
using i64 = long long;

struct Colour {
    Plane r, g, b;
    Colour(int w, int h, uint16_t fill = 0)
        : r(size_t(w) * h, fill), g(size_t(w) * h, fill), b(size_t(w) * h, fill) {}
};

// 0 green, 1 red, 2 blue at (y, x) of a mosaic of Bayer type t (row 0: G R, R G, G B, B G).
int colourAt(int t, int y, int x) {
    if (((y + x + t) & 1) == 0) return 0;
    const int x0 = t < 2 ? 1 : 2;  // the colour of row 0
    return (y & 1) == 0 ? x0 : 3 - x0;
}

Plane randomMosaic(int w, int h, unsigned seed, int bits) {
    std::mt19937 rng(seed);
    Plane p(size_t(w) * h);
    const uint32_t max = (1u << bits) - 1;
    for (auto& v : p) v = uint16_t(rng() % 5 == 0 ? (rng() % 2 ? max : 0) : rng() % (max + 1));
    return p;
}

// ---- The colour-difference interpolation, whole frame

struct DiffReference {
    int w, h, t;
    const Plane& raw;
    Plane green;
    i64 at(int y, int x) const { return raw[size_t(y) * w + x]; }
    i64 g(int y, int x) const { return green[size_t(y) * w + x]; }

    DiffReference(const Plane& m, int width, int height, int type) : w(width), h(height), t(type), raw(m) {
        green.assign(size_t(w) * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) green[size_t(y) * w + x] = uint16_t(Green(y, x));
    }
    i64 Green(int y, int x) const {
        if (colourAt(t, y, x) == 0) return at(y, x);
        const bool first = x == 0, last = x == w - 1;
        const i64 horizontal = first ? at(y, 1) : (last ? at(y, w - 2) : at(y, x - 1) + at(y, x + 1));
        if (y == 0 || y == h - 1) {  // one neighbouring row
            const i64 v = at(y == 0 ? 1 : h - 2, x);
            return first || last ? (horizontal + v) >> 1 : (horizontal + v) / 3;
        }
        const i64 vertical = at(y - 1, x) + at(y + 1, x);
        return first || last ? (vertical + horizontal) / 3 : (vertical + horizontal) >> 2;
    }
    // Differences of row r (which holds colour c) at every column.
    std::vector<i64> D(int r, int c) const {
        std::vector<i64> d(static_cast<size_t>(w), 0);
        for (int x = 0; x < w; ++x)
            if (colourAt(t, r, x) == c) d[size_t(x)] = at(r, x) - g(r, x);
        for (int x = 0; x < w; ++x) {
            if (colourAt(t, r, x) == c) continue;
            if (x == 0) d[0] = d[1];
            else if (x == w - 1) d[size_t(x)] = d[size_t(w - 2)];
            else d[size_t(x)] = (d[size_t(x - 1)] + d[size_t(x + 1)]) >> 1;
        }
        return d;
    }
    static uint16_t clamp(i64 v) { return uint16_t(std::clamp<i64>(v, 0, 65535)); }
    // Plane of colour c (1 red, 2 blue); `firstRow` is 0 when c is the colour of the even rows.
    Plane Colour(int c) const {
        const int firstRow = colourAt(t, 0, 0) == c || colourAt(t, 0, 1) == c ? 0 : 1;
        Plane out(size_t(w) * h, 0);
        const auto put = [&](int y, const std::vector<i64>& d) {
            for (int x = 0; x < w; ++x) out[size_t(y) * w + x] = clamp(g(y, x) + d[size_t(x)]);
        };
        for (int r = firstRow; r < h; r += 2) {
            const std::vector<i64> d = D(r, c);
            put(r, d);
            if (firstRow == 1 && r == 1) put(0, d);  // row 1 serves row 0 as well
            if (r + 2 < h) {
                const std::vector<i64> e = D(r + 2, c);
                std::vector<i64> m(static_cast<size_t>(w));
                for (int x = 0; x < w; ++x) m[size_t(x)] = (d[size_t(x)] + e[size_t(x)]) >> 1;
                put(r + 1, m);
            } else if (r + 1 < h) {
                put(r + 1, d);  // a last row without a row below uses the row above
            }
        }
        return out;
    }
};

TEST(CameraColourReference, ColourDifferenceEqualsTheReferenceEverywhere) {
    int checked = 0;
    for (int t = 0; t < 4; ++t)
        for (auto [w, h] : {std::pair{2, 2}, {3, 3}, {4, 5}, {5, 4}, {8, 7}, {33, 35}, {40, 41}})
            for (int bits : {12, 16}) {
                const Plane raw = randomMosaic(w, h, unsigned(t * 100 + w * 3 + h + bits), bits);
                Colour c(w, h, 7);
                CBILD rv, cv;
                rv.setzgrau(const_cast<uint16_t*>(raw.data()), w, h, bits);
                cv.setzrgb(c.r.data(), c.g.data(), c.b.data(), w, h, bits);
                farbbild_w(rv, cv, t);
                const DiffReference ref(raw, w, h, t);
                const Plane red = ref.Colour(1), blue = ref.Colour(2);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const size_t i = size_t(y) * w + x;
                        const std::string where = "type " + std::to_string(t) + " " + std::to_string(w) + "x" +
                                                  std::to_string(h) + " at row " + std::to_string(y) + ", column " +
                                                  std::to_string(x);
                        ASSERT_EQ(c.g[i], ref.green[i]) << "green, " << where;
                        ASSERT_EQ(c.r[i], red[i]) << "red, " << where;
                        ASSERT_EQ(c.b[i], blue[i]) << "blue, " << where;
                        ++checked;
                    }
            }
    EXPECT_GT(checked, 10000);
}

// ---- Border strips

// Bilinear value of colour `want` at an interior site (y, x) of a mosaic m (w columns) of type t.
uint16_t bilinear(const Plane& m, int w, int t, int y, int x, int want) {
    auto at = [&](int yy, int xx) -> uint32_t { return m[size_t(yy) * w + xx]; };
    const int here = colourAt(t, y, x);
    if (here == want) return uint16_t(at(y, x));
    if (want == 0) return uint16_t((at(y - 1, x) + at(y + 1, x) + at(y, x - 1) + at(y, x + 1)) >> 2);
    if (here == 0) {
        if (colourAt(t, y, x - 1) == want) return uint16_t((at(y, x - 1) + at(y, x + 1)) >> 1);
        return uint16_t((at(y - 1, x) + at(y + 1, x)) >> 1);
    }
    const uint32_t l = (at(y - 1, x - 1) + at(y + 1, x - 1)) >> 1, r = (at(y - 1, x + 1) + at(y + 1, x + 1)) >> 1;
    return uint16_t((l + r) >> 1);
}

// The strips of farbbild_raender (flag 0) hold bilinear values: the top and bottom strips those of the frame, the
// left and right ones those of the transposed frame (its vertical means taken first), away from the frame's edge;
// the rest keeps the colour-difference values. farbbildhfr_raender gives the same planes.
TEST(CameraColourReference, BorderStripsAreBilinear) {
    const int folgeS[4] = {2, 1, 0, 3};
    for (int t = 0; t < 4; ++t) {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) ASSERT_EQ(colourAt(folgeS[t], x, y), colourAt(t, y, x));
        for (auto [w, h] : {std::pair{40, 41}, {37, 36}}) {
            const Plane raw = randomMosaic(w, h, unsigned(7 + t + w), 14);
            Colour inner(w, h);
            CBILD rv, cv;
            rv.setzgrau(const_cast<uint16_t*>(raw.data()), w, h, 14);
            cv.setzrgb(inner.r.data(), inner.g.data(), inner.b.data(), w, h, 14);
            farbbild_w(rv, cv, t);
            Colour c = inner, d = inner, step31(w, h);
            farbbild_raender(t, raw.data(), w, h, 14, c.r.data(), c.g.data(), c.b.data(), 0);
            farbbildhfr_raender(t, raw.data(), w, h, 14, d.r.data(), d.g.data(), d.b.data(), 0);
            farbbild(t, raw.data(), w, h, 14, step31.r.data(), step31.g.data(), step31.b.data());
            for (const Colour* o : {&d, &step31}) {
                EXPECT_EQ(c.r, o->r);
                EXPECT_EQ(c.g, o->g);
                EXPECT_EQ(c.b, o->b);
            }
            Plane tr(size_t(w) * h);  // transposed: h columns, w rows
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) tr[size_t(x) * h + y] = raw[size_t(y) * w + x];
            for (int y = 1; y < h - 1; ++y)
                for (int x = 1; x < w - 1; ++x) {
                    const size_t i = size_t(y) * w + x;
                    const bool left = x < 16, right = x >= w - 14, top = y < 18, bottom = y >= h - 12;
                    const Plane* planes[3] = {&c.g, &c.r, &c.b};
                    const Plane* before[3] = {&inner.g, &inner.r, &inner.b};
                    for (int k = 0; k < 3; ++k) {
                        uint16_t want;
                        if (left || right) want = bilinear(tr, h, folgeS[t], x, y, k);
                        else if (top || bottom) want = bilinear(raw, w, t, y, x, k);
                        else want = (*before[k])[i];
                        ASSERT_EQ((*planes[k])[i], want)
                            << "type " << t << " " << w << "x" << h << " plane " << k << " at " << y << "," << x;
                    }
                }
        }
    }
}

// ---- Colour matrices

// out_i = m[3i] R + m[3i+1] G + m[3i+2] B + (m[9+i] R G + m[12+i] R B + m[15+i] G B) / S, 0 when S = 0.
uint16_t matrix18(const double* m, int i, double R, double G, double B, double max) {
    const double S = R + G + B;
    if (S == 0) return 0;
    const double v = m[3 * i] * R + m[3 * i + 1] * G + m[3 * i + 2] * B + m[9 + i] * R * G / S +
                     m[12 + i] * R * B / S + m[15 + i] * G * B / S;
    return uint16_t(std::clamp(v, 0.0, max));
}

const double kM18[18] = {1.2, -0.1, -0.05, -0.2, 1.1, 0.05, 0.03, -0.3, 1.4,  // linear
                         0.5, -0.2, 0.1,  0.2, 0.4, -0.6, -0.3, 0.1, 0.25};   // RG, RB, GB terms

TEST(CameraColourReference, ConvertColorsAppliesTheThreeBySix) {
    std::mt19937 rng(3);
    const int n = 500;
    Plane r(n), g(n), b(n);
    for (int i = 0; i < n; ++i) {
        r[size_t(i)] = uint16_t(rng() % 16384);
        g[size_t(i)] = uint16_t(rng() % 16384);
        b[size_t(i)] = uint16_t(rng() % 16384);
    }
    r[0] = g[0] = b[0] = 0;  // S = 0
    r[1] = 16383, g[1] = 0, b[1] = 0;
    Plane R = r, G = g, B = b;
    Matrix m{18, {}};
    std::copy(kM18, kM18 + 18, m.m);
    ConvertColors(R.data(), G.data(), B.data(), n, &m);
    for (int i = 0; i < n; ++i) {
        const size_t k = size_t(i);
        ASSERT_EQ(R[k], matrix18(kM18, 0, r[k], g[k], b[k], 16383)) << i;
        ASSERT_EQ(G[k], matrix18(kM18, 1, r[k], g[k], b[k], 16383)) << i;
        ASSERT_EQ(B[k], matrix18(kM18, 2, r[k], g[k], b[k], 16383)) << i;
    }
}

// P x O: each output row mixes the rows of O; the cross terms of an output channel are mixed the same way.
TEST(CameraColourReference, Matrix9TimesMatrix18MixesRowsWithTheCrossTerms) {
    const double P[9] = {0.9, 0.1, 0.0, -0.2, 1.1, 0.1, 0.05, 0.05, 0.9};
    double want[18];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) want[3 * i + j] = P[3 * i] * kM18[j] + P[3 * i + 1] * kM18[3 + j] + P[3 * i + 2] * kM18[6 + j];
        for (int term : {9, 12, 15})
            want[term + i] = P[3 * i] * kM18[term] + P[3 * i + 1] * kM18[term + 1] + P[3 * i + 2] * kM18[term + 2];
    }
    double result[18];
    matrix9_matrix18(kM18, P, result);
    for (int k = 0; k < 18; ++k) EXPECT_NEAR(result[k], want[k], 1e-12) << k;
    // The result may share storage with P.
    double shared[18];
    std::copy(P, P + 9, shared);
    matrix9_matrix18(kM18, shared, shared);
    for (int k = 0; k < 18; ++k) EXPECT_NEAR(shared[k], want[k], 1e-12) << "shared " << k;
}

// convert: the input planes stay; the output is the 3 x 6 matrix after the 3 x 3, applied as ConvertColors.
TEST(CameraColourReference, ConvertCombinesAndAppliesWithoutTouchingTheInput) {
    const double P[9] = {0.9, 0.1, 0.0, -0.2, 1.1, 0.1, 0.05, 0.05, 0.9};
    double combined[18];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            combined[3 * i + j] = P[3 * i] * kM18[j] + P[3 * i + 1] * kM18[3 + j] + P[3 * i + 2] * kM18[6 + j];
        for (int term : {9, 12, 15})
            combined[term + i] = P[3 * i] * kM18[term] + P[3 * i + 1] * kM18[term + 1] + P[3 * i + 2] * kM18[term + 2];
    }
    const int w = 13, h = 7;
    std::mt19937 rng(5);
    Plane r(size_t(w) * h), g(r.size()), b(r.size());
    for (size_t i = 0; i < r.size(); ++i) {
        r[i] = uint16_t(rng() % 16384);
        g[i] = uint16_t(rng() % 16384);
        b[i] = uint16_t(rng() % 16384);
    }
    const Plane r0 = r, g0 = g, b0 = b;
    Plane R(r.size(), 1), G(r.size(), 1), B(r.size(), 1);
    convert(r.data(), g.data(), b.data(), w, h, kM18, P, R.data(), G.data(), B.data());
    EXPECT_EQ(r, r0);
    EXPECT_EQ(g, g0);
    EXPECT_EQ(b, b0);
    int off = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        // The combined coefficients may differ from ours in the last bit; allow one grey value there.
        for (int k = 0; k < 3; ++k) {
            const uint16_t want = matrix18(combined, k, r[i], g[i], b[i], 16383);
            const uint16_t got = (k == 0 ? R : (k == 1 ? G : B))[i];
            ASSERT_LE(std::abs(int(got) - int(want)), 1) << i << " channel " << k;
            off += got != want;
        }
    }
    EXPECT_LT(off, 5) << "exact but for rounding of the combined matrix";
}

// ---- White preparation with a column profile

TEST(CameraColourReference, SubtraktionZScalesTheBlackToTheWhiteExposure) {
    struct Case {
        long tW, tB, tP;
    };
    const int w = 9, h = 4, bits = 12;
    std::mt19937 rng(11);
    for (const Case c : {Case{50, 100, 10}, Case{100, 100, 10}, Case{5, 100, 10}, Case{200, 100, 10},
                         Case{50, 10, 10}, Case{30, 10, 50}}) {
        Plane white(size_t(w) * h), black(white.size()), profile(static_cast<size_t>(w));
        for (auto& v : white) v = uint16_t(rng() % 4096);
        for (auto& v : black) v = uint16_t(rng() % 600);
        for (auto& v : profile) v = uint16_t(rng() % 300);
        const double f = c.tB == c.tP ? 1.0
                                      : double(std::min(std::max(c.tW, c.tP), c.tB) - c.tP) / double(c.tB - c.tP);
        Plane want(white.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(y) * w + x;
                const i64 d = std::clamp<i64>(i64(black[i]) - profile[size_t(x)], 0, (1 << bits) - 1);
                const i64 scaled = i64(double(d) * f + 0.5);
                want[i] = uint16_t(std::max<i64>(1, i64(white[i]) - profile[size_t(x)] - scaled));
            }
        subtraktion_z(white.data(), black.data(), profile.data(), w, h, 0, c.tW, c.tB, c.tP, bits);
        EXPECT_EQ(white, want) << "exposures " << c.tW << " " << c.tB << " " << c.tP;
    }
}

}  // namespace
