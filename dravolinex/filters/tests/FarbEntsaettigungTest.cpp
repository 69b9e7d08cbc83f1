/*
 * Checks the tone curve functions and the eight desaturation variants against independent models
 * written here. The curves are compared with a double-precision Bernstein polynomial and with
 * hand-worked tables. For the variants, NearGrey makes pixels, RunVariant passes them to the code
 * under test, and RefPixel works out the expected pixel from lookup tables built by Tab. Tab uses
 * the same curve functions, so a curve error can reach both sides of that comparison and has to be
 * caught by the curve tests. The remaining tests need no reference: they check properties, region
 * clipping and refused arguments.
 */
#include "dravolinex/filters/FarbEntsaettigung.h"

#include "dravolinex/foundation/tests/FastFilterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using flt_test::firstMismatch;
using flt_test::TestPlane;
using flt_test::TestRgb;

namespace {

using Curve = int (*)(int, int, float, float, int, unsigned short*);

// ---- Curves ----

// The cubic Bezier in double precision through Bernstein polynomials.
double Bernstein(double p0, double p1, double p2, double p3, double s) {
    const double u = 1.0 - s;
    return u * u * u * p0 + 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s * p3;
}

// Clamping comes before the conversion because turning a double outside the int range into an int
// is undefined.
int Clamp16(double v) {
    return int(std::clamp(v, 0.0, 65535.0));
}

// A curve runs from y0 to y1 over n entries; m0 and m1 are the slopes at its ends, in levels per
// entry.
struct CurveCase {
    int y0, y1;
    float m0, m1;
    int n;
};

class BezierAgainstBernstein : public ::testing::TestWithParam<CurveCase> {};

// Both forms stay within one level of the double-precision curve: 000 truncates the value at i / n, 001 rounds the
// value at i / (n - 1); both clamp to 0 .. 65535 and pin their ends.
TEST_P(BezierAgainstBernstein, WithinOneLevel) {
    const CurveCase c = GetParam();
    // The buffers are longer than the table and prefilled with 0xBEEF, so a write just past entry
    // n - 1 shows up in the checks at the end.
    std::vector<unsigned short> t0(size_t(c.n) + 2, 0xBEEF), t1(size_t(c.n) + 2, 0xBEEF);
    ASSERT_EQ(CreateKubischeBezierKurve000(c.y0, c.y1, c.m0, c.m1, c.n, t0.data()), 0);
    ASSERT_EQ(CreateKubischeBezierKurve001(c.y0, c.y1, c.m0, c.m1, c.n, t1.data()), 0);
    const double n = c.n, last = c.n - 1.0;
    // The ends are left out because they are pinned, not computed: in form 000 the last entry
    // would sit at s = (n - 1) / n, short of y1.
    for (int i = 1; i <= c.n - 2; ++i) {
        // A slope per entry becomes a Bezier control point a third of the span away from its end.
        // For 0 to 100 with slopes 1 over 101 entries, form 001 has a span of 100 and inner points
        // 33.3 and 66.7, which is a straight line.
        const double b0 = Bernstein(c.y0, c.y0 + n * c.m0 / 3, c.y1 - n * c.m1 / 3, c.y1, i / n);
        const double b1 = Bernstein(c.y0, c.y0 + last * c.m0 / 3, c.y1 - last * c.m1 / 3, c.y1, i / last);
        EXPECT_NEAR(t0[size_t(i)], Clamp16(std::trunc(b0)), 1) << "000 at " << i;
        EXPECT_NEAR(t1[size_t(i)], Clamp16(std::floor(b1 + 0.5)), 1) << "001 at " << i;
    }
    EXPECT_EQ(t0[0], c.y0);
    EXPECT_EQ(t0[size_t(c.n) - 1], c.y1);
    EXPECT_EQ(t1[0], c.y0);
    EXPECT_EQ(t1[size_t(c.n) - 1], c.y1);
    EXPECT_EQ(t0[size_t(c.n)], 0xBEEF) << "nothing past the table";
    EXPECT_EQ(t1[size_t(c.n)], 0xBEEF);
}

INSTANTIATE_TEST_SUITE_P(Curves, BezierAgainstBernstein,
                         ::testing::Values(CurveCase{0, 100, 1.0f, 1.0f, 101}, CurveCase{0, 1000, 0.0f, 3.0f, 50},
                                           CurveCase{0, 16383, 2.5f, 0.1f, 300}, CurveCase{500, 20, -1.0f, 4.0f, 77},
                                           CurveCase{0, 60000, 900.0f, 900.0f, 200}, CurveCase{7, 9, 0.5f, 2.0f, 4},
                                           CurveCase{100, 100, 0.0f, 0.0f, 10}));

TEST(ToneCurves, IdentityShortTablesAndPolygon) {
    std::vector<unsigned short> t(101);
    ASSERT_EQ(CreateKubischeBezierKurve001(0, 100, 1.0f, 1.0f, 101, t.data()), 0);
    for (int i = 0; i <= 100; ++i)
        EXPECT_EQ(t[size_t(i)], i);

    unsigned short one[2] = {7, 7};
    EXPECT_EQ(CreateKubischeBezierKurve001(3, 9, 1.0f, 1.0f, 1, one), -1);
    EXPECT_EQ(one[0], 7);
    // With a single entry both ends fall on the same place and y1 wins, so 9 is stored and not 3.
    // Form 001 refuses this length and leaves the entry alone.
    EXPECT_EQ(CreateKubischeBezierKurve000(3, 9, 1.0f, 1.0f, 1, one), 0);
    EXPECT_EQ(one[0], 9);
    EXPECT_EQ(one[1], 7);
    for (const int n : {0, -1, -1000}) {
        EXPECT_EQ(CreateKubischeBezierKurve000(3, 9, 1.0f, 1.0f, n, one), -1);
        EXPECT_EQ(CreatePolygonKubischerBezierKurve000(3, 9, 1.0f, 1.0f, n, one), -1);
    }
    // Still the 9 from the accepted call, so the refused lengths wrote nothing.
    EXPECT_EQ(one[0], 9);

    // Equal slopes: the first line over 0 .. n - 2, the last entry y1.
    std::vector<unsigned short> p(20);
    ASSERT_EQ(CreatePolygonKubischerBezierKurve000(10, 500, 2.0f, 2.0f, 20, p.data()), 0);
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(p[size_t(i)], 10 + 2 * i);
    EXPECT_EQ(p[19], 500);
    // Slopes 2 and 0.5 from 0 to 100 over 61 entries meet at trunc(70 / 1.5 + 0.5) = 47.
    std::vector<unsigned short> q(61);
    ASSERT_EQ(CreatePolygonKubischerBezierKurve000(0, 100, 2.0f, 0.5f, 61, q.data()), 0);
    // On either side of the joint, entry 46 is 2 * 46 = 92 from the first line and entry 47 is
    // int(100 - 13 * 0.5) = 93 from the second.
    for (int i = 0; i < 61; ++i)
        EXPECT_EQ(q[size_t(i)], i < 47 ? 2 * i : int(100 - (60 - i) * 0.5f)) << i;
    // Values beyond 16 bits keep their low 16 bits; NaN and huge slopes convert without fault.
    ASSERT_EQ(CreatePolygonKubischerBezierKurve000(0, 70000, 1.0f, 1.0f, 3, q.data()), 0);
    // 70000 - 65536 = 4464 is what remains in the entry.
    EXPECT_EQ(q[2], 70000 & 0xFFFF);
    EXPECT_EQ(CreatePolygonKubischerBezierKurve000(0, 10, std::numeric_limits<float>::quiet_NaN(), 1e38f, 5, q.data()),
              0);
}

TEST(ToneCurves, ChannelFactorsLiftEachChannelToTheLargest) {
    double fr = 0, fg = 0, fb = 0;
    // The last input, 10, is subtracted from every channel before dividing: red has 100 - 10 = 90
    // and the largest channel 200 - 10 = 190, hence 190 / 90. The largest channel itself gets
    // exactly 1.
    EXPECT_EQ(BerechneKanalFaktoren(100, 200, 50, 10, fr, fg, fb), 0);
    EXPECT_DOUBLE_EQ(fr, 190.0 / 90.0);
    EXPECT_DOUBLE_EQ(fg, 1.0);
    EXPECT_DOUBLE_EQ(fb, 190.0 / 40.0);
}

// ---- Desaturation ----

// The nine block doubles d0 .. d8.
using ParamBlock = std::array<double, 9>;
// d0 to d2 are the base widths, d3 and d4 scale them to the inner and outer threshold, d5 and d6
// are curve slopes, and d7 is the output ratio at the inner threshold. d8 is not passed to any
// variant; it just helps to derive the brightness limit for 007 and 008.
constexpr ParamBlock kStart = {10.0, 10.0, 10.0, 0.5, 2.0, 0.0, 2.0, 0.5, 3.0};
constexpr ParamBlock kWide = {200.0, 150.0, 300.0, 0.4, 2.5, 0.5, 1.5, 0.3, 8.0};

// Rounds halves up for the non-negative thresholds used here: 2.5 gives 3.
int R(double x) {
    return int(std::trunc(x + 0.5));
}

// The table of the description: identity, the two curves, never above the identity.
std::vector<unsigned short> Tab(int size, int t0, int t1, double ratio, double m0, double m1, Curve curve) {
    // Needs 0 <= t0 <= t1 < size, since the curves write through raw pointers. Entries above t1
    // keep the identity, so deviations past the outer threshold stay as they are.
    std::vector<unsigned short> t(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i)
        t[size_t(i)] = static_cast<unsigned short>(i);
    const int y0 = int(std::trunc(t0 * ratio));
    // The count t0 + 1 makes this curve end on entry t0 with y0. The next one starts on that same
    // entry with the same value and slope m1, so the two halves join without a step, and it ends
    // at t1 on the identity.
    curve(0, y0, float(m0), float(m1), t0 + 1, t.data());
    curve(y0, t1, float(m1), 1.0f, t1 - t0 + 1, t.data() + t0);
    // A curve may bulge above the identity; the cap keeps each entry at or below its index, which
    // is why no deviation can grow.
    for (int i = 0; i < size; ++i)
        t[size_t(i)] = std::min<unsigned short>(t[size_t(i)], static_cast<unsigned short>(i));
    return t;
}

// Pixels around grey with deviations up to about twice the widest outer threshold, and grey ones.
TestRgb NearGrey(int rows, int cols, uint32_t seed, int spread) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> level(0, 16383), dev(-spread, spread), kind(0, 5);
    TestRgb p{TestPlane(rows, cols), TestPlane(rows, cols), TestPlane(rows, cols)};
    for (size_t i = 0; i < p.r.px.size(); ++i) {
        // About a third of the pixels are divided down to levels 0 to 16. Without them, the
        // variants that act on dark pixels alone would rarely have anything to change under the
        // narrow settings.
        const int g = level(gen) / (kind(gen) < 2 ? 1000 : 1);
        const bool grey = kind(gen) == 0;
        p.g.px[i] = uint16_t(g);
        p.r.px[i] = uint16_t(std::clamp(g + (grey ? 0 : dev(gen)), 0, 16383));
        p.b.px[i] = uint16_t(std::clamp(g + (grey ? 0 : dev(gen)), 0, 16383));
    }
    return p;
}

// One pixel through variant v (1 .. 8) as the description gives it; n the maximum (001 - 006) or the brightness
// limit (007, 008).
void RefPixel(int v, int n, const ParamBlock& d, int& r, int& g, int& b) {
    // Both arrays follow the argument order of the calls in RunVariant, where d7 comes before d5
    // and d6. Keep the two in step.
    const double p[8] = {d[0], d[1], d[2], d[3], d[4], d[7], d[5], d[6]};
    const double q[6] = {d[2], d[3], d[4], d[7], d[5], d[6]};
    Curve c = v <= 3 ? CreateKubischeBezierKurve000 : CreateKubischeBezierKurve001;
    // The integer mean drops the fraction, so (10, 12, 15) gives m = 12 and a largest deviation D
    // = 3.
    const int m = (r + g + b) / 3;
    const int D = std::max({std::abs(r - m), std::abs(g - m), std::abs(b - m)});
    const int mx = std::max({r, g, b});
    // The conversion truncates toward zero, so with a factor from 0 to 1 a deviation can neither
    // grow nor change sign: -7 at 0.5 becomes -3.
    auto scale = [&](float k) {
        r = m + int(float(r - m) * k), g = m + int(float(g - m) * k), b = m + int(float(b - m) * k);
    };
    if (v <= 2) {
        // Variants 1 and 2 measure red and blue from green, which itself stays fixed. With kStart
        // the red thresholds are 20 * 0.5 = 10 and 20 * 2 = 40, and entry 10 is trunc(10 * 0.5) =
        // 5, so green 100 with red 90 turns red into 95.
        const int t1r = R((p[0] + p[1]) * p[4]), t1b = R((p[1] + p[2]) * p[4]);
        const auto tr = Tab(n + 1, R((p[0] + p[1]) * p[3]), t1r, p[5], p[6], p[7], c);
        const auto tb = Tab(n + 1, R((p[1] + p[2]) * p[3]), t1b, p[5], p[6], p[7], c);
        const int dr = r - g, db = b - g;
        // Variant 2 changes red and blue together or not at all, while variant 1 decides for each
        // on its own.
        if (v == 2 && !(std::abs(dr) < t1r && std::abs(db) < t1b))
            return;
        if (std::abs(dr) < t1r)
            r = dr >= 0 ? g + tr[size_t(dr)] : g - tr[size_t(-dr)];
        if (std::abs(db) < t1b)
            b = db >= 0 ? g + tb[size_t(db)] : g - tb[size_t(-db)];
    } else if (v <= 5) {
        const double s = (p[0] + p[1] + p[2]) / 3;
        const int t1 = R(p[4] * s);
        // Here the inner threshold is a fraction of the outer one, not of the base width as in
        // variants 1 and 2: kStart gives 20 outside and 0.5 * 20 = 10 inside.
        const auto t = Tab(n + 1, R(p[3] * p[4] * s), t1, p[5], p[6], p[7], c);
        if (v == 5) {
            if (mx < t1 && D > 0) {
                // f is the full reduction for this deviation and w fades it out with brightness: f
                // + w - f * w is f at w = 0 and reaches 1 as mx nears t1. With f = 0.5 and mx = 10
                // of 20 the factor is 0.75.
                const float f = float(t[size_t(D)]) / float(D), w = float(mx) / float(t1);
                scale(f + w - f * w);
            }
        } else if (std::abs(r - g) < R(p[4] * (p[0] + p[1])) && std::abs(b - g) < R(p[4] * (p[1] + p[2])) && D > 0) {
            const int td = t[size_t(D)];
            // Multiplying before dividing keeps the precision in integers: a deviation of 7 with
            // td = 5 and D = 10 gives 3, whereas 5 / 10 first would give 0. Once D reaches t1, td
            // equals D and the pixel is unchanged.
            r = m + (r - m) * td / D, g = m + (g - m) * td / D, b = m + (b - m) * td / D;
        }
    } else if (v == 6) {
        int t1[3];
        std::vector<unsigned short> t[3];
        for (int k = 0; k < 3; ++k) {
            t1[k] = R(p[4] * p[k]);
            t[k] = Tab(t1[k] + 1, R(p[3] * p[4] * p[k]), t1[k], p[5], p[6], p[7], c);
        }
        if (!(r < t1[0] && g < t1[1] && b < t1[2]))
            return;
        const int x[3] = {r, g, b};
        float k = 0;
        for (int ch = 0; ch < 3; ++ch) {
            const int dd = std::abs(x[ch] - m);
            // A channel that sits on the mean, or outside its table, keeps the factor 1. As the
            // largest factor is applied to all three channels, such a channel leaves the whole
            // pixel unchanged: (8, 10, 12) has m = 10 and stays.
            float kc = 1;
            if (dd != 0 && dd < t1[ch]) {
                const float f = float(t[ch][size_t(dd)]) / float(dd), w = float(dd) / float(t1[ch]);
                kc = f + w - f * w;
            }
            k = std::max(k, kc);
        }
        scale(k);
    } else {
        const int t1 = R(q[2] * q[0]);
        const auto tc = Tab(t1 + 1, R(q[1] * q[2] * q[0]), t1, q[3], q[4], q[5], c);
        if (mx >= n)
            return;
        if (v == 7) {
            if (D > 0 && D < t1)
                scale(float(tc[size_t(D)]) / float(D));
            return;
        }
        const auto tl = Tab(n + 1, R(q[1] * n), n, q[3], q[4], q[5], c);
        if (D > 0 && mx > 0 && D < t1) {
            // One factor comes from the deviation and one from the brightness; if either is 1 the
            // pixel stays. With kStart and n = 30, (15, 0, 0) has m = 5, D = 10 and mx = 15, so fc
            // = 5 / 10, fl = 7 / 15 and the factor is about 0.733, giving (12, 2, 2).
            const float fc = float(tc[size_t(D)]) / float(D), fl = float(tl[size_t(mx)]) / float(mx);
            scale(fc + fl - fc * fl);
        }
    }
}

int RunVariant(int v, CBereich* g, int n, const ParamBlock& d, TestRgb& p) {
    CI2Matrix *r = p.r.get(), *gr = p.g.get(), *b = p.b.get();
    switch (v) {
    case 1:
        return FarbEntsaettigung001(g, n, d[0], d[1], d[2], d[3], d[4], d[7], d[5], d[6], r, gr, b);
    case 2:
        return FarbEntsaettigung002(g, n, d[0], d[1], d[2], d[3], d[4], d[7], d[5], d[6], r, gr, b);
    case 3:
        return FarbEntsaettigung003(g, n, d[0], d[1], d[2], d[3], d[4], d[7], d[5], d[6], r, gr, b);
    case 4:
        return FarbEntsaettigung004(g, n, d[0], d[1], d[2], d[3], d[4], d[7], d[5], d[6], r, gr, b);
    case 5:
        return FarbEntsaettigung005(g, n, d[0], d[1], d[2], d[3], d[4], d[7], d[5], d[6], r, gr, b);
    case 6:
        return FarbEntsaettigung006(g, n, d[0], d[1], d[2], d[3], d[4], d[7], d[5], d[6], r, gr, b);
    case 7:
        return FarbEntsaettigung007(g, n, d[2], d[3], d[4], d[7], d[5], d[6], r, gr, b);
    default:
        return FarbEntsaettigung008(g, n, d[2], d[3], d[4], d[7], d[5], d[6], r, gr, b);
    }
}

// The last row and column belong to the region, so Area(0, 0, 7, 7) covers an 8 by 8 plane.
CBereich Area(int r0, int c0, int r1, int c1) {
    CBereich g;
    g.firstRow = r0, g.firstColumn = c0, g.lastRow = r1, g.lastColumn = c1;
    return g;
}

// Gives the first mismatch with its plane's name, or an empty string when all three planes agree.
std::string Diff(const TestRgb& got, const TestRgb& want) {
    for (const auto& [a, b, name] : {std::tuple{&got.r, &want.r, "red "}, std::tuple{&got.g, &want.g, "green "},
                                     std::tuple{&got.b, &want.b, "blue "}})
        if (const std::string s = firstMismatch(*a, *b); !s.empty())
            return name + s;
    return {};
}

struct VariantCase {
    int variant;
    bool wide;
};

class DesaturationAgainstReference : public ::testing::TestWithParam<VariantCase> {};

// Every variant equals the description's rule on pixels around grey, inside the region only.
TEST_P(DesaturationAgainstReference, InsideTheRegion) {
    const VariantCase c = GetParam();
    const ParamBlock& d = c.wide ? kWide : kStart;
    // Variants 7 and 8 take a brightness limit instead of the maximum: 10 * 3 = 30 for kStart and
    // 300 * 8 = 2400 for kWide.
    const int n = c.variant >= 7 ? int(std::trunc(std::trunc(d[2]) * d[8])) : 16383;
    TestRgb in = NearGrey(9, 11, uint32_t(c.variant * 10 + c.wide), c.wide ? 2000 : 15);
    // The expected planes start as a copy of the input and change inside the region alone, so a
    // stray write in the border also fails the comparison.
    TestRgb got = in, want = in;
    CBereich g = Area(1, 2, 7, 9);
    ASSERT_EQ(RunVariant(c.variant, &g, n, d, got), 0);
    for (int y = 1; y <= 7; ++y)
        for (int x = 2; x <= 9; ++x) {
            int r = want.r.at(y, x), gr = want.g.at(y, x), b = want.b.at(y, x);
            RefPixel(c.variant, n, d, r, gr, b);
            want.r.at(y, x) = uint16_t(r), want.g.at(y, x) = uint16_t(gr), want.b.at(y, x) = uint16_t(b);
        }
    EXPECT_EQ(Diff(got, want), "");
    EXPECT_NE(Diff(got, in), "") << "the case changes some pixels";
}

INSTANTIATE_TEST_SUITE_P(Variants, DesaturationAgainstReference, ::testing::ValuesIn([] {
                             std::vector<VariantCase> v;
                             for (int k = 1; k <= 8; ++k)
                                 for (const bool wide : {false, true})
                                     v.push_back({k, wide});
                             return v;
                         }()),
                         [](const auto& info) {
                             return "V00" + std::to_string(info.param.variant) + (info.param.wide ? "Wide" : "Start");
                         });

// Property over every variant and settings up to the extreme: grey pixels stay, no deviation grows (each table
// entry is at most its index), and thresholds beyond the tables write nothing outside them (ASan).
TEST(Desaturation, GreyStaysAndNoDeviationGrows) {
    const double big = 1e300;
    // The 1e300 block makes the threshold products overflow to infinity, the zero block leaves no
    // range to act on, and the last one puts the inner threshold beyond the outer one with a joint
    // far above the identity.
    const ParamBlock blocks[] = {kStart,
                                 kWide,
                                 {5000, 8000, 3000, 0.9, 40, 3, 7, 0.9, 400},
                                 {big, big, big, big, big, big, big, big, big},
                                 {0, 0, 0, 0, 0, 0, 0, 0, 0},
                                 {10, 10, 10, 3.0, 2.0, 0, 2, 40.0, 3}};
    for (int v = 1; v <= 8; ++v)
        for (const ParamBlock& d : blocks)
            for (const int n : {16383, 30, 0, 1 << 30}) {
                TestRgb in = NearGrey(8, 8, uint32_t(v + n), 3000), got = in;
                CBereich g = Area(0, 0, 7, 7);
                ASSERT_EQ(RunVariant(v, &g, n, d, got), 0);
                for (size_t i = 0; i < in.r.px.size(); ++i) {
                    const int r = in.r.px[i], gr = in.g.px[i], b = in.b.px[i];
                    if (r == gr && gr == b) {
                        ASSERT_EQ(got.r.px[i], r) << v;
                        ASSERT_EQ(got.g.px[i], gr) << v;
                        ASSERT_EQ(got.b.px[i], b) << v;
                        continue;
                    }
                    const int m = (r + gr + b) / 3;
                    // Deviations are measured from green in variants 1 and 2 and from the mean of
                    // the input pixel in the others. The mean of the output would not do, since
                    // truncation can shift it.
                    const int ref = v <= 2 ? gr : m;
                    if (v <= 2) {
                        ASSERT_EQ(got.g.px[i], gr);
                    }
                    for (const auto& [was, now] : {std::pair{r, int(got.r.px[i])}, std::pair{gr, int(got.g.px[i])},
                                                   std::pair{b, int(got.b.px[i])}}) {
                        ASSERT_LE(std::abs(now - ref), std::abs(was - ref)) << "variant " << v;
                        // A product of zero or more means the channel stayed on its side of the
                        // reference or landed on it.
                        ASSERT_GE((now - ref) * (was - ref), 0) << "variant " << v << " crossed grey";
                    }
                }
            }
}

TEST(Desaturation, RegionIsCutAtTheRedPlane) {
    for (int v = 1; v <= 8; ++v) {
        const int n = 16383;
        TestRgb in = NearGrey(6, 7, 99, 60), beyond = in, whole = in;
        // The oversized region must act exactly like the full 6 by 7 plane, negative starts
        // included. A region wholly outside is no error either: it returns 0 and changes nothing.
        CBereich outside = Area(-2, -3, 100, 100), inside = Area(0, 0, 5, 6);
        ASSERT_EQ(RunVariant(v, &outside, n, kStart, beyond), 0);
        ASSERT_EQ(RunVariant(v, &inside, n, kStart, whole), 0);
        EXPECT_EQ(Diff(beyond, whole), "") << v;
        TestRgb far = in;
        CBereich away = Area(10, 10, 20, 20);
        ASSERT_EQ(RunVariant(v, &away, n, kStart, far), 0);
        EXPECT_EQ(Diff(far, in), "") << v;
    }
}

// NaN, infinite or negative settings and a negative table size give -1, planes of other shapes or a missing
// plane 8; nothing is written either way.
TEST(Desaturation, RefusalsLeaveThePlanes) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (int v = 1; v <= 8; ++v) {
        for (int k = 0; k < 9; ++k)
            for (const double bad : {nan, -0.5, inf, -inf}) {
                ParamBlock d = kStart;
                d[size_t(k)] = bad;
                // Variants 7 and 8 receive d2 to d7 and the others d0 to d7. A bad value in a
                // double that is not passed must not matter, so 0 is expected there.
                const bool used = v >= 7 ? (k >= 2 && k <= 7) : k <= 7;
                TestRgb in = NearGrey(5, 5, 4, 60), got = in;
                CBereich g = Area(0, 0, 4, 4);
                EXPECT_EQ(RunVariant(v, &g, v >= 7 ? 30 : 16383, d, got), used ? -1 : 0) << v << " double " << k;
                if (used) {
                    EXPECT_EQ(Diff(got, in), "") << v << " double " << k;
                }
            }
        TestRgb in = NearGrey(5, 5, 4, 60), got = in;
        CBereich g = Area(0, 0, 4, 4);
        // In the reference, variants 6 and 7 size their tables by the thresholds and not by n, so
        // a negative n is not a negative table size for them.
        if (v != 6 && v != 7) {
            EXPECT_EQ(RunVariant(v, &g, -1, kStart, got), -1) << v;
        }
        TestPlane small(4, 5);
        TestRgb odd{got.r, small, got.b};
        EXPECT_EQ(RunVariant(v, &g, 16383, kStart, odd), 8) << v;
        // A null region gets the same code as planes whose shapes differ.
        EXPECT_EQ(RunVariant(v, nullptr, 16383, kStart, got), 8) << v;
        EXPECT_EQ(Diff(got, in), "") << v;
    }
}

} // namespace
