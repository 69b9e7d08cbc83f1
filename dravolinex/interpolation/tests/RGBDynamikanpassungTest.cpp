/*
 * Holds two variants of a brightness adaptation, one dividing by the luminance and one multiplying
 * by a tabulated reciprocal, against reference formulas and hand-worked pixels. A level sets a
 * black point and a target; values are stretched from the black point to the maximum, and one gain
 * per pixel scales all three channels. MakeDyn configures a variant from the same Params that the
 * matching reference receives, and DynRgb carries the one-row image that the call changes in
 * place.
 */
#include "dravolinex/interpolation/InverseLut.h"
#include "dravolinex/interpolation/RGBDynamikanpassung001.h"
#include "dravolinex/testing/BayerTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <vector>

namespace {

using dlx::testing::AsMatrix;
using dlx::testing::Plane;
using dlx::testing::PlanesEqual;

// The defaults equal those the Parameters test reads from a new object. The weights sum to 1, so
// the luminance of a grey pixel is its own value.
struct Params {
    double target = 0.125, black = 0.5, wr = 0.2989, wg = 0.5866, wb = 0.1145;
    int max = 16383;
};

// Outputs are held within 16 bits also when the maximum is set above 65535.
int LimDyn(long long v, int max) {
    // Just the clamp is capped: with a maximum of 300000 the formulas still use 300000, while a
    // result of 70000 is stored as 65535.
    max = std::min(max, 65535);
    return v < 0 ? 0 : (v > max ? max : int(v));
}
int RoundDyn(double x) {
    // The cast truncates toward zero, which shows for negative levels: -200 * 0.5 gives int(-99.5)
    // = -99, not -100.
    return int(x + 0.5);
}

// Both variants, written from the description, for one pixel.
void DynRef000(int L, const Params& p, uint16_t& v1, uint16_t& v2, uint16_t& v3) {
    const int M = p.max, B = RoundDyn(L * p.black), T = RoundDyn(L * p.target);
    // The curve is a line that sends the stretched level L0 to T and M to M. At level 1000 with
    // the defaults, B = 500, T = 125, L0 is about 515.7 and k about 1.025. B = M or L0 = M would
    // make a divisor 0.
    const double s = double(M) / (M - B), L0 = (L - B) * s, k = (M - T) / (M - L0);
    const float x1 = float((v1 - B) * s), x2 = float((v2 - B) * s), x3 = float((v3 - B) * s);
    float Y = float(x1 * p.wr + x2 * p.wg + x3 * p.wb);
    if (Y < 1)
        Y = 1;
    const float Yp = float((Y - L0) * k + T);
    const float g = Yp > 0 ? Yp / Y : 0.0f;
    v1 = uint16_t(LimDyn((long long)(x1 * g), M));
    v2 = uint16_t(LimDyn((long long)(x2 * g), M));
    v3 = uint16_t(LimDyn((long long)(x3 * g), M));
}

void DynRef001(int L, const Params& p, uint16_t& v1, uint16_t& v2, uint16_t& v3) {
    const int M = p.max, B = RoundDyn(L * p.black), T = RoundDyn(L * p.target);
    const double sd = double(M) / (M - B), L0 = (L - B) * sd;
    // Precision and order of operations matter here because results are compared exactly: the
    // constants are narrowed to single before any pixel is touched.
    const float wr = float(p.wr), wg = float(p.wg), wb = float(p.wb), s = float(sd), k = float((M - T) / (M - L0));
    const float c = float(T) - float(L0) * k;
    const float x1 = float(v1 - B) * s, x2 = float(v2 - B) * s, x3 = float(v3 - B) * s;
    const float Y = wr * x1 + wg * x2 + wb * x3;
    long long i = (long long)Y;
    // Just the divisor is limited; Yp below still uses the full Y.
    i = std::clamp<long long>(i, 1, std::min(M, 262143));
    const float Yp = k * Y + c;
    const float g = Yp > 0 ? Yp * float(1.0 / double(i)) : 0.0f;
    v1 = uint16_t(LimDyn((long long)(x1 * g), M));
    v2 = uint16_t(LimDyn((long long)(x2 * g), M));
    v3 = uint16_t(LimDyn((long long)(x3 * g), M));
}

std::unique_ptr<RGBDynamikanpassung000> MakeDyn(bool table, const Params& p) {
    std::unique_ptr<RGBDynamikanpassung000> o =
        table ? std::make_unique<RGBDynamikanpassung001>() : std::make_unique<RGBDynamikanpassung000>();
    double d[5] = {p.target, p.black, p.wr, p.wg, p.wb};
    int ints[1] = {p.max};
    EXPECT_EQ(o->SetParameter(nullptr, d), 0);
    EXPECT_EQ(o->SetParameterAllgemein(ints, nullptr), 0);
    return o;
}

struct DynRgb {
    Plane r, g, b;
    // The planes are declared first because the matrices are built from them. Copying a DynRgb
    // copies the matrices without calling AsMatrix on the new planes, so read a copy through r, g
    // and b.
    CI2Matrix mr, mg, mb;
    explicit DynRgb(int n) : r(1, n), g(1, n), b(1, n), mr(AsMatrix(r)), mg(AsMatrix(g)), mb(AsMatrix(b)) {}
    void Set(int i, int v1, int v2, int v3) {
        r.at(0, i) = uint16_t(v1), g.at(0, i) = uint16_t(v2), b.at(0, i) = uint16_t(v3);
    }
};

TEST(RGBDynamikanpassung, LevelThousandWithTheDefaults) {
    for (bool table : {false, true}) {
        RGBDynamikanpassung000 plain;
        std::unique_ptr<RGBDynamikanpassungIfc> o =
            table ? std::unique_ptr<RGBDynamikanpassungIfc>(new RGBDynamikanpassung001)
                  : std::make_unique<RGBDynamikanpassung000>();
        DynRgb img(4);
        // 1000 stretches to L0 and lands on the target 125, and 16383 maps to itself. 500 is the
        // black point: Y is raised to 1, Yp is about -402 and the gain becomes 0. The fourth pixel
        // has no positive channel after the stretch and ends the same way.
        img.Set(0, 1000, 1000, 1000);
        img.Set(1, 16383, 16383, 16383);
        img.Set(2, 500, 500, 500);
        img.Set(3, 0, 300, 500);
        EXPECT_EQ(o->DynamikanpassungMitEntsaettigung(1000, &img.mr, &img.mg, &img.mb), 0);
        for (const Plane* p : {&img.r, &img.g, &img.b}) {
            EXPECT_EQ(p->at(0, 0), 125) << "variant " << table;
            if (!table) {
                EXPECT_EQ(p->at(0, 1), 16383);
            }
            EXPECT_EQ(p->at(0, 2), 0) << "variant " << table;
            EXPECT_EQ(p->at(0, 3), 0) << "variant " << table;
        }
    }
}

TEST(RGBDynamikanpassung, LevelZeroIsTheIdentityUpToTruncation) {
    DynRgb a(200), b(200);
    std::mt19937 rng(1);
    for (int i = 0; i < 200; ++i) {
        const int v1 = int(rng() % 16384), v2 = int(rng() % 16384), v3 = int(rng() % 16384);
        a.Set(i, v1, v2, v3);
        b.Set(i, v1, v2, v3);
    }
    const DynRgb in = a;
    // Level 0 makes B, T and L0 zero and s and k one, so the gain is exactly 1.
    RGBDynamikanpassung000().DynamikanpassungMitEntsaettigung(0, &a.mr, &a.mg, &a.mb);
    EXPECT_TRUE(PlanesEqual(in.r, a.r));
    EXPECT_TRUE(PlanesEqual(in.g, a.g));
    EXPECT_TRUE(PlanesEqual(in.b, a.b));
    RGBDynamikanpassung001().DynamikanpassungMitEntsaettigung(0, &b.mr, &b.mg, &b.mb);
    for (int i = 0; i < 200; ++i)
        for (const auto& [x, y] : {std::pair{&in.r, &b.r}, std::pair{&in.g, &b.g}, std::pair{&in.b, &b.b}}) {
            // A luminance of 5000.9 is looked up as 5000, a gain of 1.00018: the value 10000
            // becomes 10001, within the 11 allowed.
            const int v = x->at(0, i), w = y->at(0, i);
            EXPECT_NEAR(w, v, 1 + v / 1000) << i; // the table's reciprocal of the truncated luminance
        }
}

// Both variants against their references over random pixels and settings, the last one with weights that push
// the luminance past the reciprocal table (its index is held at the last entry).
TEST(RGBDynamikanpassung, MatchesTheReferences) {
    struct Case {
        int level;
        Params p;
    };
    Params heavy;
    // At level -100000 B is -49999, so even a black pixel stretches to about 42856 per channel and
    // reaches a luminance near 1.29 million, far past index 262143.
    heavy.wr = heavy.wg = heavy.wb = 10.0;
    heavy.max = 300000;
    Params other;
    other.target = 0.3;
    other.black = 0.1;
    other.max = 4095;
    const Case cases[] = {{1000, Params{}}, {3000, Params{}}, {-200, Params{}}, {2000, other}, {-100000, heavy}};
    std::mt19937 rng(5);
    for (bool table : {false, true})
        for (const Case& c : cases) {
            DynRgb img(500);
            std::vector<std::array<uint16_t, 3>> expected(500);
            for (int i = 0; i < 500; ++i) {
                // The ranges differ on purpose of coverage: red spans all 16 bits and so exceeds
                // the maximum, while blue often falls below the black point.
                uint16_t v[3] = {uint16_t(rng()), uint16_t(rng() % 20000), uint16_t(rng() % 3000)};
                // The image must take the pixel first, since the reference overwrites v with its
                // result.
                img.Set(i, v[0], v[1], v[2]);
                (table ? DynRef001 : DynRef000)(c.level, c.p, v[0], v[1], v[2]);
                expected[i] = {v[0], v[1], v[2]};
            }
            MakeDyn(table, c.p)->DynamikanpassungMitEntsaettigung(c.level, &img.mr, &img.mg, &img.mb);
            for (int i = 0; i < 500; ++i) {
                ASSERT_EQ(img.r.at(0, i), expected[i][0]) << "variant " << table << " level " << c.level << " at " << i;
                ASSERT_EQ(img.g.at(0, i), expected[i][1]) << "variant " << table << " level " << c.level << " at " << i;
                ASSERT_EQ(img.b.at(0, i), expected[i][2]) << "variant " << table << " level " << c.level << " at " << i;
            }
        }
}

TEST(RGBDynamikanpassung, SetUpsThatCannotBeFormedLeaveTheImage) {
    Params noBlack;
    noBlack.black = 0.0;
    struct Case {
        const char* what;
        int level;
        Params p;
    };
    // With the defaults 32766 gives B = 16383 = M, and 40000 gives B = 20000, a negative stretch.
    // Without a black level s is 1 and L0 = M, so the slope has no divisor.
    const Case cases[] = {{"black level at the maximum", 32766, Params{}},
                          {"black level above the maximum", 40000, Params{}},
                          {"stretched level at the maximum", 16383, noBlack}};
    for (bool table : {false, true})
        for (const Case& c : cases) {
            DynRgb img(3);
            img.Set(0, 100, 200, 300), img.Set(1, 16383, 0, 5), img.Set(2, 7, 7, 7);
            const DynRgb in = img;
            MakeDyn(table, c.p)->DynamikanpassungMitEntsaettigung(c.level, &img.mr, &img.mg, &img.mb);
            EXPECT_TRUE(PlanesEqual(in.r, img.r, c.what));
            EXPECT_TRUE(PlanesEqual(in.b, img.b, c.what));
        }
    DynRgb img(3);
    Plane small(1, 2);
    CI2Matrix ms = AsMatrix(small);
    RGBDynamikanpassung000 o;
    // Both calls return 0, so the return value does not tell a caller that the planes were
    // unusable.
    EXPECT_EQ(o.DynamikanpassungMitEntsaettigung(1000, &img.mr, &ms, &img.mb), 0) << "a plane smaller than P1";
    EXPECT_EQ(o.DynamikanpassungMitEntsaettigung(1000, &img.mr, nullptr, &img.mb), 0);
}

TEST(RGBDynamikanpassung, Parameters) {
    RGBDynamikanpassung001 o;
    double d[5] = {};
    EXPECT_EQ(o.GetParameter(nullptr, d), 0);
    EXPECT_EQ(std::vector<double>(d, d + 5), (std::vector<double>{0.125, 0.5, 0.2989, 0.5866, 0.1145}));
    double set[5] = {0.2, 0.4, 0.3, 0.6, 0.1};
    o.SetParameter(nullptr, set);
    o.GetParameter(nullptr, d);
    EXPECT_EQ(std::vector<double>(d, d + 5), std::vector<double>(set, set + 5));
    EXPECT_EQ(o.MaxGrauwert, 16383);
    // The maximum travels separately from the five doubles, through the integer array of
    // SetParameterAllgemein.
    int m[1] = {4095};
    o.SetParameterAllgemein(m, nullptr);
    EXPECT_EQ(o.MaxGrauwert, 4095);
}

} // namespace
