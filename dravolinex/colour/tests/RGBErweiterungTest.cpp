/*
 * Compares a family of term expansions of an RGB triple with formulas spelled out a second time
 * here. A table pairs every expansion with its length and expected terms, and one loop sends the
 * same colours through the raw buffer, colour object and DVektor entry points. Further tests cover
 * zero divisors, the variant with separate chromaticity and RGB terms and its matrix conversion to
 * XYZ, and the growing list that stores expansions. An expansion keeps the terms of its last Init
 * call, so they have to be read before the next one.
 */
#include "dravolinex/colour/RGBErweiterung.h"

#include "dravolinex/colour/RGBErweiterungVektor.h"
#include "dravolinex/colour/RGBrgbErweiterung.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using TermList = std::vector<double>;

// Holds a factory instead of a finished object: the braced list in Expansions() copies its rows
// into the vector, and a unique_ptr member could not be copied.
struct ExpansionCase {
    std::string name;
    std::function<std::unique_ptr<RGBErweiterung001>()> make;
    int len;
    // The terms, written out from the table of the model (s and r, g, b as there).
    std::function<TermList(double, double, double)> expected;
};

// Replaces only a sum of exactly 0. Black then gives 0 / 1 = 0 for each share, while (-20, 100,
// 30) still divides by its real sum of 110.
double S(double R, double G, double B) {
    const double s = R + G + B;
    return s == 0 ? 1 : s;
}
// The same replacement for the sum of two channels. For (0, 4000, 0) the divisor R + B is 0, so G
// * G / D(R + B) becomes 4000 * 4000 / 1 = 16000000 and stays finite.
double D(double d) {
    return d == 0 ? 1 : d;
}

// The lambda builds a fresh T on each call and hands it over as a base pointer, so the caller owns
// the object and reaches T through the base interface.
template <typename T> std::function<std::unique_ptr<RGBErweiterung001>()> Make() {
    return [] { return std::make_unique<T>(); };
}

// The results are compared with EXPECT_EQ, so the grouping of the operations is part of the
// expectation: R * G / s rounds after the product, R * (R / s) after the quotient, and the two
// styles can differ in the last bit. The position of a term in its list is checked as well.
std::vector<ExpansionCase> Expansions() {
    return {
        {"002", Make<RGBErweiterung002>(), 3,
         [](double R, double G, double B) {
             return TermList{R, G, B};
         }},
        {"003", Make<RGBErweiterung003>(), 6,
         [](double R, double G, double B) {
             const double s = S(R, G, B);
             return TermList{R, G, B, R * G / s, R * B / s, G * B / s};
         }},
        {"004", Make<RGBErweiterung004>(), 9,
         [](double R, double G, double B) {
             const double s = S(R, G, B);
             // Each square is divided by the sum of the other two channels. (100, 200, 300) gives
             // 10000 / 500 = 20, 40000 / 400 = 100 and 90000 / 300 = 300 for the last three terms.
             return TermList{
                 R, G, B, R * G / s, R * B / s, G * B / s, R * R / D(G + B), G * G / D(R + B), B * B / D(R + G)};
         }},
        {"005", Make<RGBErweiterung005>(), 16,
         [](double R, double G, double B) {
             const double s = S(R, G, B);
             // Unlike S and D this gives 0, not the bare numerator, when the divisor is 0. For
             // (1000, 0, 50) the term R * R * B over s * G is therefore 0; a divisor of 1 would
             // have made it 50000000.
             auto z = [](double n, double d) { return d == 0 ? 0.0 : n / d; };
             return TermList{R,
                             G,
                             B,
                             R * G / s,
                             R * B / s,
                             G * B / s,
                             R * R / D(G + B),
                             G * G / D(R + B),
                             B * B / D(R + G),
                             R * G * B / (s * s),
                             z(R * R * G, s * B),
                             z(R * R * B, s * G),
                             z(R * G * G, s * B),
                             z(G * G * B, s * R),
                             z(R * B * B, s * G),
                             z(G * B * B, s * R)};
         }},
        {"006", Make<RGBErweiterung006>(), 20,
         [](double R, double G, double B) {
             // Products up to the third degree, with the constant 1 last at index 19. The mixed
             // cubic terms follow no regular pattern, so reordering them here would break the
             // match.
             return TermList{R,         G,         B,         R * R,     G * G,     B * B,     R * G,
                             R * B,     G * B,     R * R * R, G * G * G, B * B * B, R * R * G, R * G * G,
                             R * B * B, R * R * B, G * G * B, G * B * B, R * G * B, 1};
         }},
        {"007", Make<RGBErweiterung007>(), 6,
         [](double R, double G, double B) { return TermList{R, G, B, R * R, G * G, B * B}; }},
        {"008", Make<RGBErweiterung008>(), 11,
         [](double R, double G, double B) {
             return TermList{R, G, B, R * R, G * G, B * B, R * G, R * B, G * B, R * G * B, 1};
         }},
        {"009", Make<RGBErweiterung009>(), 6,
         [](double R, double G, double B) {
             // A sum below 1 is used as it is: (0.25, 0.5, 0.125) divides by 0.875. The RGBrgb
             // expansions tested further down divide by 1 in that case.
             const double s = S(R, G, B);
             return TermList{R, G, B, R / s, G / s, B / s};
         }},
        {"010", Make<RGBErweiterung010>(), 9,
         [](double R, double G, double B) {
             const double s = S(R, G, B), r = R / s, g = G / s, b = B / s;
             return TermList{R, G, B, r, g, b, r * r, g * g, b * b};
         }},
        {"011", Make<RGBErweiterung011>(), 12,
         [](double R, double G, double B) {
             const double s = S(R, G, B), r = R / s, g = G / s, b = B / s;
             return TermList{R, G, B, r, g, b, r * r, g * g, b * b, r * r * r, g * g * g, b * b * b};
         }},
        {"012", Make<RGBErweiterung012>(), 9,
         [](double R, double G, double B) {
             // A channel times powers of its own share stays proportional to brightness: doubling
             // R, G and B leaves r, g and b alone and doubles each of the nine terms.
             const double s = S(R, G, B), r = R / s, g = G / s, b = B / s;
             return TermList{R, G, B, R * r, G * g, B * b, R * r * r, G * g * g, B * b * b};
         }},
        {"013", Make<RGBErweiterung013>(), 12,
         [](double R, double G, double B) {
             const double s = S(R, G, B), r = R / s, g = G / s, b = B / s;
             return TermList{R,         G,         B,         R * r,         G * g,         B * b,
                             R * r * r, G * g * g, B * b * b, R * r * r * r, G * g * g * g, B * b * b * b};
         }},
        {"014", Make<RGBErweiterung014>(), 6,
         [](double R, double G, double B) {
             // R * (R / s) equals R * r with r = R / s, so these are the first six terms of 012.
             const double s = S(R, G, B);
             return TermList{R, G, B, R * (R / s), G * (G / s), B * (B / s)};
         }},
        {"015", Make<RGBErweiterung015>(), 6,
         [](double R, double G, double B) {
             // Only the last three terms use the scaled channels, and s is formed after the
             // scaling, so the replacement of 0 applies to the scaled sum.
             const double r = R / 256, g = G / 256, b = B / 256, s = S(r, g, b);
             return TermList{R, G, B, r * (r / s), g * (g / s), b * (b / s)};
         }},
    };
}

// Picked to reach the divisor cases: black makes every sum 0, the colours with one or two zero
// channels make pair sums or products 0, the fractional one has a sum below 1, and the last has a
// negative channel with a positive sum.
const double kColours[][3] = {{0, 0, 0},    {2, 0, 0}, {256, 256, 256},      {100, 200, 300},    {1000, 0, 50},
                              {0, 4000, 0}, {3, 5, 7}, {16383, 12000, 9000}, {0.25, 0.5, 0.125}, {-20, 100, 30}};

} // namespace

TEST(RGBErweiterungTest, EveryExpansionWritesItsTermsInOrderThroughEveryEntryPoint) {
    for (const ExpansionCase& c : Expansions()) {
        SCOPED_TRACE("RGBErweiterung" + c.name);
        const std::unique_ptr<RGBErweiterung001> e = c.make();
        // Has to stop the test on failure, because the loops below index the terms up to c.len.
        ASSERT_EQ(e->Len, c.len);
        for (const auto& rgb : kColours) {
            const TermList want = c.expected(rgb[0], rgb[1], rgb[2]);
            ASSERT_EQ(static_cast<int>(want.size()), c.len);
            double out[kMaxTerme];
            // A term the call skips keeps -7, and so does the first place after the last term. The
            // longest expansion has 20 terms, so out[c.len] stays within the kMaxTerme places.
            std::fill(std::begin(out), std::end(out), -7.0);
            EXPECT_EQ(e->UpdateVektor(rgb[0], rgb[1], rgb[2], out), 1);
            for (int j = 0; j < c.len; ++j) {
                EXPECT_EQ(out[j], want[j])
                    << "term " << j << " of (" << rgb[0] << ", " << rgb[1] << ", " << rgb[2] << ")";
                // Two equal infinities would pass the comparison above, so this also catches a
                // wrong divisor in the expected formula itself.
                EXPECT_TRUE(std::isfinite(out[j]));
            }
            EXPECT_EQ(out[c.len], -7.0) << "wrote past Len";

            Sensor_RGB colour(rgb[0], rgb[1], rgb[2]);
            // The object is reused for all colours, so a term that InitVektor failed to refresh
            // would still show the value of the previous colour.
            EXPECT_EQ(e->InitVektor(&colour), 1);
            for (int j = 0; j < c.len; ++j)
                EXPECT_EQ(e->Terme[j], want[j]);
        }
        // The integer forms convert and forward; the DVektor form refuses a vector that is too short.
        const TermList want = c.expected(7, 11, 13);
        double out[kMaxTerme];
        EXPECT_EQ(e->UpdateVektor(7, 11, 13, out), 1);
        DVektor fits(c.len), tooShort(c.len - 1);
        // The expected first term is 7, so a refused call that had already begun to write would
        // replace this -1.
        tooShort.data[0] = -1;
        EXPECT_EQ(e->UpdateVektor(7, 11, 13, &fits), 1);
        EXPECT_EQ(e->UpdateVektor(7, 11, 13, &tooShort), -1);
        EXPECT_EQ(tooShort.data[0], -1);
        for (int j = 0; j < c.len; ++j) {
            EXPECT_EQ(out[j], want[j]);
            EXPECT_EQ(fits.data[j], want[j]);
        }
    }
}

TEST(RGBErweiterungTest, GuardsForBlackAndZeroDivisors) {
    // Shared by all the calls and not cleared in between, so each expectation may only read terms
    // that the call just before it writes.
    double t[kMaxTerme];
    RGBErweiterung003().UpdateVektor(0.0, 0.0, 0.0, t);
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(t[j], 0.0);
    RGBErweiterung009().UpdateVektor(0.0, 0.0, 0.0, t);
    EXPECT_EQ(t[3] + t[4] + t[5], 0.0);
    RGBErweiterung006().UpdateVektor(0.0, 0.0, 0.0, t);
    EXPECT_EQ(t[19], 1.0);
    RGBErweiterung008().UpdateVektor(0.0, 0.0, 0.0, t);
    EXPECT_EQ(t[10], 1.0);
    RGBErweiterung004().UpdateVektor(2.0, 0.0, 0.0, t);
    EXPECT_EQ(t[6], 4.0);
    // Full scale gives r = g = b = 1 and s = 3, hence 1 * (1 / 3), while the first three terms
    // keep the unscaled 256.
    RGBErweiterung015().UpdateVektor(256.0, 256.0, 256.0, t);
    EXPECT_EQ(t[0], 256.0);
    EXPECT_EQ(t[2], 256.0);
    for (int j = 3; j < 6; ++j)
        EXPECT_DOUBLE_EQ(t[j], 1.0 / 3.0);
    // A missing channel gives 0 for the six terms that divide by it, never inf or NaN.
    RGBErweiterung005().UpdateVektor(1000.0, 500.0, 0.0, t);
    // The numerators of t[10] and t[12] are 500000000 and 250000000 over a divisor of 1500 * 0, so
    // only the guard can produce 0. t[11] divides by 1500 * 500 and takes the ordinary path.
    EXPECT_EQ(t[10], 0.0);
    EXPECT_EQ(t[12], 0.0);
    EXPECT_DOUBLE_EQ(t[11], 0.0); // numerator 0 over s G
    EXPECT_DOUBLE_EQ(t[9], 0.0);
    RGBErweiterung005().UpdateVektor(0.0, 0.0, 0.0, t);
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(t[j], 0.0);
}

TEST(RGBErweiterungTest, ElementsStartWithThreeZeroTermsAndCopyAllFifty) {
    RGBErweiterung000 a;
    EXPECT_EQ(a.Len, 3);
    EXPECT_EQ(a.Terme[0] + a.Terme[1] + a.Terme[2], 0.0);
    a.Len = 7;
    // Index 49 lies far beyond Len = 7, so the copy below has to carry the whole array and not
    // just the terms in use.
    a.Terme[49] = 5;
    const RGBErweiterung000 b = a;
    EXPECT_EQ(b.Len, 7);
    EXPECT_EQ(b.Terme[49], 5);
    // Both operators are expected to hold in both directions at once, so comparing elements
    // expresses no order.
    EXPECT_TRUE(a < b && b < a && a == b);
    EXPECT_EQ(RGBErweiterung002().Len, 3);
}

TEST(RGBrgbErweiterungTest, ChromaticityTermsDivideByAtLeastOne) {
    RGBrgbErweiterung001 e1;
    RGBrgbErweiterung002 e2;
    RGBrgbErweiterung003 e3;
    EXPECT_EQ(e1.Len_rgb, 3);
    EXPECT_EQ(e2.Len_rgb, 6);
    EXPECT_EQ(e3.Len_rgb, 9);
    EXPECT_EQ(e3.Len_RGB, 3);
    // m is the expected divisor, the larger of 1 and the sum: 1000 for the first colour, 1 for the
    // second whose sum is only 0.5, 1 for black and 2 for the last.
    struct {
        double R, G, B, m;
    } cases[] = {{100, 300, 600, 1000}, {0.25, 0.125, 0.125, 1}, {0, 0, 0, 1}, {2, 0, 0, 2}};
    for (const auto& c : cases) {
        const double r = c.R / c.m, g = c.G / c.m, b = c.B / c.m;
        // The three expansions are nested, so the first 3, 6 or 9 entries of this one list serve
        // all of them.
        const double want[9] = {r, g, b, r * r, g * g, b * b, r * r * r, g * g * g, b * b * b};
        double t[kMaxTerme];
        e3.UpdateVektor_rgb(c.R, c.G, c.B, t);
        for (int j = 0; j < 9; ++j)
            EXPECT_EQ(t[j], want[j]) << j;
        e2.UpdateVektor_rgb(c.R, c.G, c.B, t);
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(t[j], want[j]) << j;
        Sensor_RGB colour(c.R, c.G, c.B);
        // The two Init calls fill separate arrays, Terme_rgb and Terme_RGB, so both results can be
        // read afterwards.
        e1.InitVektor_rgb(&colour);
        e1.InitVektor_RGB(&colour);
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(e1.Terme_rgb[j], want[j]);
        EXPECT_EQ(e1.Terme_RGB[0], c.R);
        EXPECT_EQ(e1.Terme_RGB[2], c.B);
    }
    DVektor shortVector(2), vector3(3);
    EXPECT_EQ(e1.UpdateVektor_rgb(1, 2, 3, &shortVector), -1);
    EXPECT_EQ(e1.UpdateVektor_RGB(1, 2, 3, &shortVector), -1);
    EXPECT_EQ(e1.UpdateVektor_rgb(1, 2, 3, &vector3), 1);
    // The third share of (1, 2, 3) is 3 / 6.
    EXPECT_DOUBLE_EQ(vector3.data[2], 0.5);
}

namespace {

// A 3 x 3 K for RGBrgbErweiterung001 that gives x = kx r, Y = kY G, y = ky g.
DMatrix ChromaticityMatrix(double kx, double kY, double ky) {
    DMatrix K(3, 3);
    // Indices count row by row, 3 * row + column: 0 is row 0 with r, 4 is row 1 with G, 7 is row 2
    // with g. Row 1 works on the plain RGB terms, the other two on the shares.
    K.data[0] = kx;
    K.data[4] = kY;
    K.data[7] = ky;
    return K;
}

} // namespace

TEST(RGBrgbErweiterungTest, ComputeXYZClipsAndNormalisesChromaticity) {
    RGBrgbErweiterung001 e;
    double X, Y, Z;
    // r = g = 0.4 for (40, 40, 20): kx, ky scale them to the wanted x, y.
    struct {
        double kx, ky, x, y;
    } cases[] = {
        {0.75, 0.5, 0.3, 0.2},        // inside: unchanged
        {-1.0, 0.5, 0.0, 0.2},        // negative x is 0
        {2.0, 1.0, 2.0 / 3, 1.0 / 3}, // x + y = 1.2: onto x + y = 1, z = 0
    };
    for (const auto& c : cases) {
        DMatrix K = ChromaticityMatrix(c.kx, 2.0, c.ky);
        // First case: x = 0.75 * 0.4 = 0.3, y = 0.5 * 0.4 = 0.2 and Y = 2 * 40 = 80, so X = 0.3 *
        // 80 / 0.2 = 120 and Z = 0.5 * 80 / 0.2 = 200.
        ASSERT_EQ(e.ComputeXYZ(40, 40, 20, &K, X, Y, Z), 1);
        EXPECT_DOUBLE_EQ(Y, 80.0);
        EXPECT_NEAR(X, c.x * Y / c.y, 1e-9);
        EXPECT_NEAR(Z, (1 - c.x - c.y) * Y / c.y, 1e-9);
        // On the line x + y = 1 the remainder 1 - x - y may round to slightly less than 0.
        EXPECT_GE(Z, -1e-12);
        // Here 80 scales the chromaticities directly, with no division by y: the first case gives
        // 24, 16 and 40, which add up to 80.
        ASSERT_EQ(e.ComputeXYZ1(40, 40, 20, &K, X, Y, Z), 1);
        EXPECT_NEAR(X, c.x * 80, 1e-9);
        EXPECT_NEAR(Y, c.y * 80, 1e-9);
        EXPECT_NEAR(Z, (1 - c.x - c.y) * 80, 1e-9);
    }
    // y = 0: no chromaticity to divide by; X and Z are 0 and Y stays.
    DMatrix K = ChromaticityMatrix(0.5, 2.0, -1.0);
    // Row 2 yields y = -1 * 0.4, which is expected to be clipped to 0 just as a negative x is.
    ASSERT_EQ(e.ComputeXYZ(40, 40, 20, &K, X, Y, Z), 1);
    EXPECT_EQ(X, 0.0);
    EXPECT_EQ(Z, 0.0);
    EXPECT_EQ(Y, 80.0);
    // A matrix with fewer columns than chromaticity terms is refused.
    RGBrgbErweiterung003 e3;
    DMatrix small(3, 3);
    EXPECT_EQ(e3.ComputeXYZ(1, 2, 3, &small, X, Y, Z), -1);
    // Y still held 80 from the call before, so a sum of 0 shows that a refusal also clears the
    // outputs.
    EXPECT_EQ(X + Y + Z, 0.0);
    EXPECT_EQ(e3.ComputeXYZ1(1, 2, 3, &small, X, Y, Z), -1);
}

TEST(RGBErweiterungVektorTest, GrowthLookupsAndCreate) {
    RGBErweiterungVektor v(1);
    EXPECT_EQ(v.Kapazitaet, 1);
    EXPECT_EQ(v.AnzElemente, 0);
    EXPECT_EQ(v.GetRGBLen(), 0);
    RGBErweiterung009 e;
    // Capacity grows in steps of 250: the first append fits, the second raises 1 to 251, the last
    // of this loop fills that, and the one after it leads to 501.
    for (int i = 0; i < 251; ++i) {
        Sensor_RGB c(i, 2 * i, 3);
        e.InitVektor(&c);
        EXPECT_EQ(v.AddRGBErweiterung(&e), i + 1);
        EXPECT_EQ(v.Kapazitaet, i == 0 ? 1 : 251) << "after append " << i + 1;
    }
    v.AddRGBErweiterung(&e);
    EXPECT_EQ(v.Kapazitaet, 501);
    EXPECT_EQ(v.GetRGBLen(), 6);
    // The same e is refilled on each pass, so finding 5 here proves that the list stores copies.
    EXPECT_EQ(v.GetRGBErweiterung(5)->Terme[0], 5.0);
    for (int bad : {-1, v.AnzElemente, 100000})
        EXPECT_EQ(v.GetRGBErweiterung(bad), v.GetRGBErweiterung(0)) << bad;

    // Create changes the capacity, not the count (unless the count would no longer fit).
    EXPECT_EQ(v.Create(600), 600);
    EXPECT_EQ(v.AnzElemente, 252);
    // Shrinking below the count drops the elements that no longer fit, leaving 10 of the 252.
    EXPECT_EQ(v.Create(10), 10);
    EXPECT_EQ(v.AnzElemente, 10);
    EXPECT_EQ(v.AddRGBErweiterung(&e), 11);
    EXPECT_EQ(v.Create(-4), 0);
    EXPECT_EQ(v.Kapazitaet, 0);

    RGBErweiterungVektor empty(-3);
    EXPECT_EQ(empty.Kapazitaet, 0);
    // Even with no capacity a lookup yields a usable element with the default three terms, not a
    // null pointer.
    EXPECT_EQ(empty.GetRGBErweiterung(0)->Len, 3);
    // Term counts beyond an element's 50 places are clamped.
    double many[60] = {1, 2, 3};
    // The array is longer than kMaxTerme, so the clamped copy reads only initialised values.
    EXPECT_EQ(empty.AddRGBErweiterung(60, many), 1);
    EXPECT_EQ(empty.GetRGBLen(), kMaxTerme);
    EXPECT_EQ(empty.AddRGBErweiterung(-2, many), 2);
    EXPECT_EQ(empty.GetRGBErweiterung(1)->Len, 0);
    // An append of one of the list's own elements survives the growth it causes.
    RGBErweiterungVektor self(1);
    self.AddRGBErweiterung(&e);
    self.AddRGBErweiterung(self.GetRGBErweiterung(0));
    // e was last filled with (250, 500, 3), so this term is 250 / 753, about 0.332, and a lost or
    // zeroed element would not match it.
    EXPECT_EQ(self.GetRGBErweiterung(1)->Terme[3], e.Terme[3]);
}
