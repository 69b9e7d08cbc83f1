/*
 * Checks five variants of the sieve correction in RGBMoireFilter against a reference computed on
 * whole images. The reference copies the region, finds the area of whole Bayer cells, marks colour
 * sites whose green forms a saddle, and then corrects green, red and blue in passes, each further
 * inset than the one before. A later pass reads marks and values left by earlier ones, so the
 * order of passes is fixed, and in the red-blue pass the order of sites too. Other tests pin down
 * regions, refusals, parameter limits, progress and cancelling, the time table and the reuse of
 * the class plane.
 */
#include "dravolinex/filters/RGBMoireFilter.h"

#include "dravolinex/foundation/tests/FastFilterTestSupport.h"
#include "dravolinex/testing/Region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

using dlx::testing::Region;
using flt_test::TestPlane;
using flt_test::TestRgb;

namespace {

// The order must match the name table below, and one test turns result positions back into
// enumerators. A new variant therefore goes into both, into the factory and into the lists of test
// values.
enum MoireVariant { V002, V003, V005, V006, V007 };
const char* Name(MoireVariant v) {
    static const char* n[] = {"002", "003", "005", "006", "007"};
    return n[v];
}

// Returns each variant through RGBMoireFilter002, the base they share, so that one test body can
// drive all five. The default branch builds 007, so an enumerator without a case of its own would
// silently be tested as 007.
std::unique_ptr<RGBMoireFilter002> MakeRgbMoire(MoireVariant v, int max = 16383) {
    switch (v) {
    case V002: return std::make_unique<RGBMoireFilter002>(max);
    case V003: return std::make_unique<RGBMoireFilter003>(max);
    case V005: return std::make_unique<RGBMoireFilter005>(max);
    case V006: return std::make_unique<RGBMoireFilter006>(max);
    default: return std::make_unique<RGBMoireFilter007>(max);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Reference written from the filter's description, on whole images with row and column indices.

struct WideRgbImage {
    // Wide integers keep products such as a value times 16384 exact, so limits act where the
    // reference applies them and not through wrapping.
    int rows, cols;
    std::vector<long long> R, G, B;
    WideRgbImage(int r, int c, long long v = 0)
        : rows(r), cols(c), R(size_t(r) * c, v), G(size_t(r) * c, v), B(size_t(r) * c, v) {}
};

// Maps a curvature to 0 (clearly negative), 128 (flat) or 256 (clearly positive), with straight
// ramps between a and b on both sides. For a = 200 and b = 400, a curvature of 300 gives 128 + 128
// * 100 / 200 = 192 and -300 gives 64. The ramps are entered only when b exceeds a, so equal
// limits make hard steps and never divide by zero.
int Membership(int x, int a, int b) {
    const int N = 16384;
    a = std::clamp(a, 0, N);
    // The outer limit is raised to the inner one when it is smaller. Together with the range of x
    // this means that a = b = 16384 calls everything flat, while a = b = 0 calls nothing flat.
    b = std::clamp(b, a, N);
    x = std::clamp(x, -N, N - 1);
    if (x < -b)
        return 0;
    if (x < -a)
        return 128 * (x + b) / (b - a);
    if (x < a)
        return 128;
    if (x < b)
        return 128 + 128 * (x - a) / (b - a);
    return 256;
}

using Pairs = std::vector<std::pair<int, int>>;
// Splits a membership value into one or two of the classes 0, 1 and 2 with weights that add up to
// 128. The value 192 becomes class 1 with 64 and class 2 with 64.
Pairs Classes(int v) {
    if (v == 0)
        return {{0, 128}};
    if (v < 128)
        return {{0, 128 - v}, {1, v}};
    if (v == 128)
        return {{1, 128}};
    if (v < 256)
        return {{1, 256 - v}, {2, v - 128}};
    return {{2, 128}};
}
Pairs Joint(int v1, int v2) {
    Pairs a = Classes(v1), b = Classes(v2), out;
    for (auto [c, w] : b) // pairs of the first class of the second value first
        for (auto [k, u] : a)
            out.emplace_back(4 * k + c, (u * w) >> 7);
    return out;
}
// Result 2 stands for a saddle along the axes with flat diagonals, and is the only result the
// reference acts on.
int Rule(int k1, int k2) {
    if ((k1 == 2 || k1 == 8) && k2 == 5)
        return 2;
    const int ones[][2] = {{0, 2}, {0, 8}, {2, 0}, {2, 10}, {8, 0}, {8, 10}, {10, 2}, {10, 8}};
    for (auto& o : ones)
        if (o[0] == k1 && o[1] == k2)
            return 1;
    return 0;
}

// Measures how far the centre c lies below or above its two neighbours m and n. With c = 5000, m =
// 5600 and n = 6000, variant 002 takes the mean difference, 800. The others take the distance to
// the nearer neighbour, 600, which 007 expresses in thousandths of the centre, 120. Outside 002 a
// centre between its neighbours counts as 0, so a plain slope is not curvature.
int Curvature(MoireVariant v, long long m, long long c, long long n) {
    if (v == V002)
        return int(((m + n) >> 1) - c);
    const long long lo = std::min(m, n), hi = std::max(m, n);
    if (v == V007) {
        // A centre of 0 would divide by zero and counts as the upper limit. The negative side
        // needs no such guard, because a centre above two non-negative neighbours is at least 1.
        if (lo > c)
            return c == 0 ? 1000 : int(std::min<long long>(1000, (lo - c) * 1000 / c));
        if (hi < c)
            return int(std::max<long long>(-1000, (hi - c) * 1000 / c));
        return 0;
    }
    return int(lo > c ? lo - c : (hi < c ? hi - c : 0));
}

// Estimates a colour at a site from two opposite neighbours, using their colour-to-green relation
// and the site's own green. With g0 = 200, neighbour greens 100 and 200 and colours 110 and 220,
// both colours lie 10 percent above green, so the result is 220. The arithmetic is single
// precision and results are compared exactly; computing in double could change a truncated value.
int Estimate(long long g0i, long long gmi, long long gpi, long long xmi, long long xpi, int max) {
    const float g0 = float(g0i), gm = float(gmi), gp = float(gpi), xm = float(xmi), xp = float(xpi);
    float v = (xm + xp) * 0.5f;
    // Equal greens use a different formula: g0 = 200, both greens 100 and colours 110 and 130 give
    // 40 * 200 / 200 + 100 = 140. If both greens are 0 there is no relation to use, and the plain
    // mean of the colours stands.
    if (gp == gm) {
        if (gp > 0)
            v = ((xm + xp) - 2.0f * gp) * g0 / (2.0f * gp) + gp;
    } else {
        int n = 0;
        float sum = 0;
        // A neighbour without green has no usable relation and is left out of the mean, which also
        // avoids the division by zero.
        if (gm >= 1)
            sum += (xm - gm) / gm, n++;
        if (gp > 0)
            sum += (xp - gp) / gp, n++;
        if (n > 0)
            v = sum * (g0 / float(n)) + g0;
    }
    const double t = std::trunc(double(v));
    // The estimate is never below 1, even for black neighbours.
    return int(std::clamp(t, 1.0, double(max)));
}

// Inner and outer limits for the axes, then for the diagonals. Tests that do not call SetParameter
// compare with these values, so they have to equal the filter's defaults.
struct RefLimits {
    int ai = 200, ao = 400, di = 4000, dd = 5000;
};

// Returns the output planes (initialised with init) after the sieve correction of variant v.
WideRgbImage ReferenceRgbMoire(MoireVariant v, const WideRgbImage& in, CBereich_Offset g, int outRows, int outCols,
                               long long init, RefLimits L, int max = 16383) {
    WideRgbImage out(outRows, outCols, init);
    // The marks share the output's shape and are addressed with the same shift as the output.
    std::vector<long long> q(size_t(outRows) * outCols, 0);
    const int r0 = g.firstRow, c0 = g.firstColumn, h = g.lastRow - r0 + 1, w = g.lastColumn - c0 + 1;
    // Copy of the region.
    const int cr = g.flag ? r0 : 0, cc = g.flag ? c0 : 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t o = size_t(cr + y) * outCols + cc + x, i = size_t(r0 + y) * in.cols + c0 + x;
            out.R[o] = in.R[i], out.G[o] = in.G[i], out.B[o] = in.B[i];
        }
    // Work area.
    int sc = (c0 / 2) * 2 + (g.phase & 1);
    if (sc < c0)
        sc += 2;
    int sr = (r0 / 2) * 2 + ((g.phase >> 1) & 1);
    if (sr < r0)
        sr += 2;
    // The size is rounded down to whole cells and then shortened while it overshoots the region.
    // Rows 1 to 18 with a start at 2 give height 18, ending one past the region, so it becomes 16.
    int H = h / 2 * 2, W = w / 2 * 2;
    while (sr + H > r0 + h)
        H -= 2;
    while (sc + W > c0 + w)
        W -= 2;
    int lr = sr + H - 1, lc = sc + W - 1;
    while (lr >= in.rows)
        lr -= 2;
    while (lc >= in.cols)
        lc -= 2;
    // Input (y, x) is output (y - dy, x - dx).
    const int dy = g.flag ? 0 : r0, dx = g.flag ? 0 : c0;
    auto I = [&](const std::vector<long long>& p, int y, int x) { return p[size_t(y) * in.cols + x]; };
    auto O = [&](std::vector<long long>& p, int y, int x) -> long long& { return p[size_t(y - dy) * outCols + x - dx]; };
    auto Q = [&](int y, int x) -> long long& { return q[size_t(y - dy) * outCols + x - dx]; };
    const bool axisAlt = v == V007;
    const int ai = axisAlt ? L.ai : L.ai, ao = L.ao, di = L.di, dd = L.dd;

    // Runs f(y, x) at the colour sites (or the green sites) of every cell in the area inset by k.
    auto cells = [&](int k, auto&& f) {
        // Visits whole 2 x 2 cells only and keeps k pixels away from the border. As each pass
        // grows k by 2, the neighbours it reads lie where the pass before has already worked.
        for (int y = sr + k; y + 1 <= lr - k; y += 2)
            for (int x = sc + k; x + 1 <= lc - k; x += 2)
                f(y, x);
    };
    const int hi = std::min(max, 65535);
    // Classification and marking.
    auto classify = [&](int y, int x) {
        auto K = [&](int ddy, int ddx) {
            // Curvature is taken from the input green, which the passes leave alone, so the result
            // does not depend on which site is classified first.
            return Curvature(v, I(in.G, y - ddy, x - ddx), I(in.G, y, x), I(in.G, y + ddy, x + ddx));
        };
        const Pairs ax = Joint(Membership(K(0, 1), ai, ao), Membership(K(1, 0), ai, ao));
        const Pairs dg = Joint(Membership(K(1, 1), di, dd), Membership(K(1, -1), di, dd));
        // Adds up the weight of the saddle rule over the class combinations. A clear saddle with
        // flat diagonals gives 128, and one axis halfway up its ramp gives 64.
        int s = 0;
        for (auto [k1, u1] : ax)
            for (auto [k2, u2] : dg)
                if (Rule(k1, k2) == 2)
                    s += (u1 * u2) >> 7;
        if (s == 0)
            return;
        // 002 and 003 mark the four green neighbours with one bit per direction, the others with
        // the weight. As 128 is the largest s, a green site collects at most 4 * 128 = 512 in the
        // weighted variants and a colour site at most 1024. The totals used by the green passes
        // rest on these bounds.
        const bool flags = v == V002 || v == V003;
        Q(y, x - 1) += flags ? 1 : s;
        Q(y, x + 1) += flags ? 2 : s;
        Q(y - 1, x) += flags ? 4 : s;
        Q(y + 1, x) += flags ? 8 : s;
        Q(y - 1, x - 1) += s, Q(y - 1, x + 1) += s, Q(y + 1, x - 1) += s, Q(y + 1, x + 1) += s;
        Q(y, x) += 4 * s;
        if (v == V006 || v == V007)
            return;
        const long long G = I(in.G, y, x);
        // Blends blue and red towards green by s / 128. With s = 64, blue 1000 and green 3000 the
        // result is 2000. 006 and 007 leave this out and adjust the colours later, together with
        // green.
        O(out.B, y, x) = (O(out.B, y, x) * (128 - s) + G * s) >> 7;
        O(out.R, y, x) = (G * s + (128 - s) * O(out.R, y, x)) >> 7;
    };
    auto green = [&](int y, int x) {
        if (Q(y, x) == 0)
            return;
        const long long qL = Q(y, x - 1), qR = Q(y, x + 1), qU = Q(y - 1, x), qD = Q(y + 1, x);
        // Each of the four colour neighbours weighs at most 1024, so the weights never exceed 4096
        // and the centre's own share cannot become negative. Reading only input green keeps the
        // result independent of the order of sites.
        const long long ng = ((4096 - qL - qR - qU - qD) * I(in.G, y, x) + qL * I(in.G, y, x - 1) +
                              qR * I(in.G, y, x + 1) + qU * I(in.G, y - 1, x) + qD * I(in.G, y + 1, x)) >> 12;
        O(out.G, y, x) = ng;
        if (v == V002 || v == V003)
            Q(y, x) = 0;
        if (v == V006 || v == V007) {
            // Keeps the colour shares while green changes. The offset of 8 keeps the sum at 24 or
            // more, so no division by zero arises. It stays in the result: with all three at 992
            // and green raised to 1992, the share is 5461, the new total 6000 and red becomes
            // 1999.
            const long long r = O(out.R, y, x) + 8, gg = I(in.G, y, x) + 8, b = O(out.B, y, x) + 8, S = r + gg + b;
            const long long L2 = ((ng + 8) * 16384) / std::max(gg * 16384 / S, 1LL);
            O(out.R, y, x) = std::min<long long>(hi, (r * 16384 / S) * L2 / 16384);
            O(out.B, y, x) = std::min<long long>(hi, (b * 16384 / S) * L2 / 16384);
        }
    };
    auto colourGreen = [&](int y, int x) {
        if (Q(y, x) == 0)
            return;
        const long long G0 = O(out.G, y, x), g0 = std::max(G0, 1LL);
        const long long qL = Q(y, x - 1), qR = Q(y, x + 1), qU = Q(y - 1, x), qD = Q(y + 1, x);
        // The neighbours are green sites now, with marks of at most 512 each, hence a total of
        // 2048 and a shift of 11. Their values are those of the green pass just finished, so this
        // pass must follow it.
        const long long ng = ((2048 - qL - qR - qU - qD) * g0 + qL * O(out.G, y, x - 1) + qR * O(out.G, y, x + 1) +
                              qU * O(out.G, y - 1, x) + qD * O(out.G, y + 1, x)) >> 11;
        O(out.G, y, x) = ng;
        if (v == V005) {
            // 005 scales both colours by the change in green. g0 is at least 1, so a green of 0
            // causes no division by zero.
            O(out.B, y, x) = std::min<long long>(hi, O(out.B, y, x) * ng / g0);
            O(out.R, y, x) = std::min<long long>(hi, O(out.R, y, x) * ng / g0);
        } else {
            const long long R = O(out.R, y, x), B = O(out.B, y, x), S = R + G0 + B;
            if (S == 0)
                return;
            // The same share method as in the green pass, but without the offset, which is why a
            // black pixel is left before this point and green's share is held at 1 or more.
            const long long L2 = (ng * 16384) / std::max(G0 * 16384 / S, 1LL);
            O(out.R, y, x) = std::min<long long>((R * 16384 / S) * L2 / 16384, hi);
            O(out.B, y, x) = std::min<long long>((B * 16384 / S) * L2 / 16384, hi);
        }
    };
    auto est = [&](std::vector<long long>& X, int y, int x, int ddy, int ddx) {
        return Estimate(O(out.G, y, x), O(out.G, y - ddy, x - ddx), O(out.G, y + ddy, x + ddx), O(X, y - ddy, x - ddx),
                        O(X, y + ddy, x + ddx), hi);
    };
    auto redBlue = [&](int y, int x) {
        const long long q0 = Q(y, x);
        // 002 works from any site with a mark, including one that a neighbour has already
        // finished. 003 and 005 skip finished sites, recognised by 8192 or more.
        if (v == V002 ? q0 == 0 : (q0 < 1 || q0 >= 8192))
            return;
        // Marks a neighbour as finished so that no other site estimates it again. 005 adds the
        // sign and keeps the weight below it, while 002 overwrites the mark. 003 leaves diagonal
        // neighbours unmarked, so a later site may estimate them once more.
        auto mark = [&](int ny, int nx, bool diagonal) {
            if (v == V005)
                Q(ny, nx) += 8192;
            else if (v == V002 || !diagonal)
                Q(ny, nx) = 8192;
        };
        // Diagonal neighbours with the two diagonal directions (own direction first).
        const int diag[4][4] = {{-1, -1, 1, 1}, {1, 1, 1, 1}, {-1, 1, 1, -1}, {1, -1, 1, -1}};
        for (auto& d : diag) {
            const int ny = y + d[0], nx = x + d[1];
            if (Q(ny, nx) >= 8192)
                continue;
            // The second direction is the other diagonal: for the first in (1, 1) it is (1, -1),
            // and the reverse. The neighbour gets the mean of the estimates along both.
            const int d1y = d[2], d1x = d[3], d2y = 1, d2x = -d[3];
            O(out.B, ny, nx) = (est(out.B, ny, nx, d1y, d1x) + est(out.B, ny, nx, d2y, d2x)) >> 1;
            O(out.R, ny, nx) = (est(out.R, ny, nx, d1y, d1x) + est(out.R, ny, nx, d2y, d2x)) >> 1;
            mark(ny, nx, true);
        }
        const int axis[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (auto& d : axis) {
            const int ny = y + d[0], nx = x + d[1];
            if (Q(ny, nx) >= 8192)
                continue;
            // An axis neighbour is estimated along one line only, the one through the marked site.
            // The pixel above is thus computed from that site and from the pixel two rows above
            // it.
            O(out.B, ny, nx) = est(out.B, ny, nx, std::abs(d[0]), std::abs(d[1]));
            O(out.R, ny, nx) = est(out.R, ny, nx, std::abs(d[0]), std::abs(d[1]));
            mark(ny, nx, false);
        }
    };
    // A cell has its two colour sites on one diagonal and its two green sites on the other. The
    // upper one comes first; in the red-blue pass this order affects the result, because estimates
    // read colours that earlier sites may have changed.
    auto colourSites = [&](auto&& f) { return [&](int y, int x) { f(y, x), f(y + 1, x + 1); }; };
    auto greenSites = [&](auto&& f) { return [&](int y, int x) { f(y, x + 1), f(y + 1, x); }; };
    cells(2, colourSites(classify));
    if (v == V002 || v == V003) {
        cells(4, greenSites(green));
        cells(6, colourSites(redBlue));
    } else if (v == V005) {
        cells(4, greenSites(green));
        cells(6, colourSites(colourGreen));
        cells(8, colourSites(redBlue));
    } else {
        cells(4, greenSites(green));
        cells(6, colourSites(colourGreen));
    }
    return out;
}

WideRgbImage ToImage(const TestRgb& in) {
    WideRgbImage im(in.r.m.rows, in.r.m.columns);
    for (size_t i = 0; i < in.r.px.size(); ++i)
        im.R[i] = in.r.px[i], im.G[i] = in.g.px[i], im.B[i] = in.b.px[i];
    return im;
}

// Green: a saddle at every colour site of the Bayer phase (axes opposite, diagonals flat), plus noise; red and
// blue random.
TestRgb SievePattern(int rows, int cols, unsigned seed, int amplitude, int noise, int phase = 0) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> n(-noise, noise), c(200, 9000);
    TestRgb im(rows, cols, 0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            // For phase 0 and amplitude 700 an even site holds 6000, its left and right neighbours
            // 6700, those above and below 5300, and the diagonal ones 6000 again. That is a saddle
            // with flat diagonals before noise. Subtracting the phase bits moves the pattern along
            // with the colour sites.
            im.g.at(y, x) = uint16_t(std::clamp(6000 + amplitude * ((x - phase) & 1) - amplitude * ((y - (phase >> 1)) & 1) + n(rng), 0, 16383));
            im.r.at(y, x) = uint16_t(c(rng));
            im.b.at(y, x) = uint16_t(c(rng));
        }
    return im;
}

TestRgb Random(int rows, int cols, unsigned seed, int lo, int hi) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    TestRgb im(rows, cols, 0);
    for (auto* p : {&im.r, &im.g, &im.b})
        for (auto& v : p->px)
            v = uint16_t(d(rng));
    return im;
}

// Reports at most five differing pixels, enough to show a pattern without flooding the log, and
// does not stop the test.
void ExpectEqual(const WideRgbImage& ref, const TestRgb& out, const std::string& what) {
    size_t bad = 0;
    for (size_t i = 0; i < ref.R.size() && bad < 5; ++i) {
        if (ref.R[i] != out.r.px[i] || ref.G[i] != out.g.px[i] || ref.B[i] != out.b.px[i]) {
            ++bad;
            ADD_FAILURE() << what << " pixel " << i / ref.cols << "," << i % ref.cols << " ref " << ref.R[i] << "/"
                          << ref.G[i] << "/" << ref.B[i] << " got " << out.r.px[i] << "/" << out.g.px[i] << "/"
                          << out.b.px[i];
        }
    }
}

// Without the region's flag the output has the region's size, with it the output has to reach the
// region's last row and column.
struct MoireRefCase {
    int rows, cols;
    CBereich_Offset g;
    int outRows, outCols;
    int pattern; // 0 sieve, 1 random with tight limits, 2 random over the whole 16-bit range
};

class SieveReference : public ::testing::TestWithParam<std::tuple<MoireVariant, int>> {};

TEST_P(SieveReference, EqualsDirectComputation) {
    const auto [v, k] = GetParam();
    const MoireRefCase cases[] = {
        {24, 28, Region(0, 0, 23, 27, 0), 24, 28, 0},       {25, 27, Region(3, 1, 22, 24, 3), 20, 24, 0},
        {26, 30, Region(2, 3, 21, 26, 1, true), 26, 30, 0}, {22, 22, Region(0, 0, 21, 21, 2), 22, 22, 1},
        {23, 26, Region(1, 2, 22, 25, 0), 22, 24, 2},
    };
    const MoireRefCase& c = cases[k];
    // The relative curvature of 007 needs a deeper saddle.
    TestRgb in = c.pattern == 0   ? SievePattern(c.rows, c.cols, 7 + k, v == V007 ? 3000 : 700, 150, c.g.phase)
                 : c.pattern == 1 ? Random(c.rows, c.cols, 11 + k, 4000, 4012)
                                  : Random(c.rows, c.cols, 13 + k, 0, 65535);
    RefLimits L;
    auto f = MakeRgbMoire(v);
    // Greens between 4000 and 4012 differ by 12 at most, so tiny limits are needed to reach the
    // ramps and mixed classes. In thousandths of the centre the same differences are 3 at most,
    // hence the even smaller limits for 007.
    if (c.pattern == 1) {
        int p[8] = {2, 5, 3, 9, 2, 5, 3, 9};
        // 007 reads the last four numbers of the block, the other variants the first four.
        if (v == V007)
            p[4] = 1, p[5] = 2, p[6] = 1, p[7] = 2;
        f->SetParameter(p, nullptr);
        L = v == V007 ? RefLimits{1, 2, 1, 2} : RefLimits{2, 5, 3, 9};
    }
    TestRgb out(c.outRows, c.outCols, 4321);
    CBereich_Offset g = c.g;
    ASSERT_EQ(f->Korrektur(&g, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    const WideRgbImage ref = ReferenceRgbMoire(v, ToImage(in), c.g, c.outRows, c.outCols, 4321, L);
    ExpectEqual(ref, out, Name(v));
    // The correction did something on the patterns that are meant to trigger it.
    if (c.pattern == 0) {
        // These limits switch the correction off in the reference. Axis limits of 16384 call both
        // axes flat, which no saddle rule accepts, so what remains is the plain copy.
        WideRgbImage copy =
            ReferenceRgbMoire(v, ToImage(in), c.g, c.outRows, c.outCols, 4321, RefLimits{16384, 16384, 0, 0});
        EXPECT_NE(copy.G, ref.G);
    }
}

// The range must cover the indices of the cases array in the test, since k selects an entry there
// without a check.
INSTANTIATE_TEST_SUITE_P(Variants, SieveReference,
                         ::testing::Combine(::testing::Values(V002, V003, V005, V006, V007), ::testing::Range(0, 5)));

TEST(RGBMoireFilter, VariantsDifferOnASievePattern) {
    // Deep enough for the absolute curvatures, too shallow for the relative one of 007.
    TestRgb in = SievePattern(20, 20, 3, 800, 60);
    std::vector<std::vector<uint16_t>> results;
    for (MoireVariant v : {V002, V003, V005, V006, V007}) {
        auto f = MakeRgbMoire(v);
        TestRgb out(20, 20, 0);
        CBereich_Offset g = Region(0, 0, 19, 19);
        ASSERT_EQ(f->Korrektur(&g, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
        std::vector<uint16_t> all = out.r.px;
        all.insert(all.end(), out.g.px.begin(), out.g.px.end());
        all.insert(all.end(), out.b.px.begin(), out.b.px.end());
        results.push_back(all);
    }
    for (size_t i = 0; i < results.size(); ++i)
        for (size_t j = i + 1; j < results.size(); ++j)
            EXPECT_NE(results[i], results[j]) << Name(MoireVariant(i)) << " vs " << Name(MoireVariant(j));
}

class SieveFlat : public ::testing::TestWithParam<MoireVariant> {};

// Equal greens give a curvature of 0 in each direction, so axes and diagonals both get code 5 and
// no rule applies. The class plane must stay zero, which shows that nothing was marked rather than
// marked and corrected to the same value.
TEST_P(SieveFlat, FlatImageIsCopied) {
    TestRgb in(18, 20, 5000);
    TestRgb out(14, 15, 1);
    CBereich_Offset g = Region(3, 2, 16, 16, 1);
    auto f = MakeRgbMoire(GetParam());
    ASSERT_EQ(f->Korrektur(&g, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    for (auto* p : {&out.r, &out.g, &out.b})
        for (uint16_t v : p->px)
            ASSERT_EQ(v, 5000);
    const CI2Matrix* q = f->Klassen();
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(std::all_of(q->data, q->data + q->pixelCount(), [](uint16_t v) { return v == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Variants, SieveFlat, ::testing::Values(V002, V003, V005, V006, V007));

// A region with the work area expected for it, first in input and then in output coordinates. For
// the region from (1, 3) with phase 0 the area starts at (2, 4), which is (1, 1) in an output
// without the flag.
struct AreaCase {
    CBereich_Offset g;
    int inRows, inCols;
    int startRow, startCol, height, width, outRow, outCol;
};

class SieveArea : public ::testing::TestWithParam<AreaCase> {};

TEST_P(SieveArea, WholeCellsOfThePlanesPhase) {
    const AreaCase& c = GetParam();
    RGBMoireFilter006 f(16383);
    TestRgb in(c.inRows, c.inCols, 100);
    TestRgb out(c.inRows, c.inCols, 0);
    CBereich_Offset g = c.g;
    ASSERT_EQ(f.Korrektur(&g, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    // The last pass left the area inset by 6; undo that to see the set-up's area.
    EXPECT_EQ(f.StartZeile() - 6, c.startRow);
    EXPECT_EQ(f.StartSpalte() - 6, c.startCol);
    EXPECT_EQ(f.ArbeitsHoehe() + 12, c.height);
    EXPECT_EQ(f.ArbeitsBreite() + 12, c.width);
    EXPECT_EQ(f.ZielZeile() - 6, c.outRow);
    EXPECT_EQ(f.ZielSpalte() - 6, c.outCol);
}

INSTANTIATE_TEST_SUITE_P(
    Regions, SieveArea,
    ::testing::Values(AreaCase{Region(0, 0, 19, 19, 0), 20, 20, 0, 0, 20, 20, 0, 0},
                      AreaCase{Region(0, 0, 19, 19, 3), 20, 20, 1, 1, 18, 18, 1, 1},   // phase 3 at (0, 0)
                      AreaCase{Region(1, 3, 18, 18, 0), 20, 20, 2, 4, 16, 14, 1, 1},   // odd start: next cell
                      AreaCase{Region(1, 3, 18, 18, 3), 20, 20, 1, 3, 18, 16, 0, 0},   // odd start on red
                      AreaCase{Region(2, 2, 17, 16, 1), 20, 20, 2, 3, 16, 14, 0, 1},
                      AreaCase{Region(1, 3, 18, 18, 3, true), 20, 20, 1, 3, 18, 16, 1, 3})); // output flag

TEST(RGBMoireFilter, MaxSendCountOfAMegapixel) {
    RGBMoireFilter006 f(16383);
    TestPlane plane(1000, 1000);
    CBereich_Offset g = Region(0, 0, 999, 999, 0);
    EXPECT_EQ(f.GetMaxSendCount(&g, &plane.m), 437);
    EXPECT_EQ(f.GetMaxSendCount(nullptr, &plane.m), 1);
    // A region with nothing left after the insets counts one.
    CBereich_Offset tiny = Region(0, 0, 3, 3, 0);
    EXPECT_EQ(f.GetMaxSendCount(&tiny, &plane.m), 1);
}

TEST(RGBMoireFilter, NarrowRegionIsOnlyCopied) {
    // 10 columns: after the insets 2 and 4 less than two cells remain.
    TestRgb in = SievePattern(30, 10, 5, 900, 0);
    for (MoireVariant v : {V002, V005, V006}) {
        auto f = MakeRgbMoire(v);
        TestRgb out(30, 10, 0);
        CBereich_Offset g = Region(0, 0, 29, 9);
        ASSERT_EQ(f->Korrektur(&g, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
        const WideRgbImage ref = ReferenceRgbMoire(v, ToImage(in), g, 30, 10, 0, RefLimits{});
        ExpectEqual(ref, out, Name(v));
    }
    // With 4 columns an inset of 2 would start at column 2 and end at column 1, so no site is even
    // classified and the planes must come out as copied.
    TestRgb in4 = SievePattern(30, 4, 5, 900, 0), out4(30, 4, 0);
    RGBMoireFilter002 f(16383);
    CBereich_Offset g = Region(0, 0, 29, 3);
    ASSERT_EQ(f.Korrektur(&g, &in4.r.m, &in4.g.m, &in4.b.m, &out4.r.m, &out4.g.m, &out4.b.m), 0);
    EXPECT_EQ(out4.g.px, in4.g.px);
    EXPECT_EQ(out4.r.px, in4.r.px);
}

// A combination of planes and region that has to be refused before the first write. In the case
// with the flag the region is 14 x 12 and would fit a 16 x 16 output, but its last row is 17 and
// the flag makes that an output row.
struct Refusal {
    const char* what;
    int inRows, inCols, outRows, outCols;
    CBereich_Offset g;
    int oddPlane; // 0 none, 1 input blue of another shape, 2 output green of another shape
};

class SieveRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(SieveRefusal, RefusedWithEightAndNothingWritten) {
    const Refusal& c = GetParam();
    TestRgb in(c.inRows, c.inCols, 300);
    TestRgb out(c.outRows, c.outCols, 7);
    TestPlane odd(c.inRows + 1, c.inCols, 9);
    CI2Matrix* inB = c.oddPlane == 1 ? &odd.m : &in.b.m;
    CI2Matrix* outG = c.oddPlane == 2 ? &odd.m : &out.g.m;
    for (MoireVariant v : {V002, V005, V006}) {
        auto f = MakeRgbMoire(v);
        CBereich_Offset g = c.g;
        EXPECT_EQ(f->Korrektur(&g, &in.r.m, &in.g.m, inB, &out.r.m, outG, &out.b.m), 8) << c.what;
        // The outputs start at 7 and the odd plane at 9, so a single early write would show. That
        // no class plane is held means the check also comes before the allocation.
        for (auto* p : {&out.r, &out.g, &out.b})
            EXPECT_TRUE(std::all_of(p->px.begin(), p->px.end(), [](uint16_t x) { return x == 7; })) << c.what;
        EXPECT_TRUE(std::all_of(odd.px.begin(), odd.px.end(), [](uint16_t x) { return x == 9; })) << c.what;
        EXPECT_FALSE(f->HoldsClassPlane());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Planes, SieveRefusal,
    ::testing::Values(Refusal{"region below the input", 16, 16, 16, 16, Region(0, 0, 16, 15), 0},
                      Refusal{"region right of the input", 16, 16, 16, 16, Region(0, 0, 15, 16), 0},
                      Refusal{"negative start", 16, 16, 16, 16, Region(-2, 0, 13, 15), 0},
                      Refusal{"empty region", 16, 16, 16, 16, Region(5, 5, 4, 9), 0},
                      Refusal{"output smaller than the region", 16, 16, 15, 16, Region(0, 0, 15, 15), 0},
                      Refusal{"flag: output short of the region's end", 20, 20, 16, 16,
                              Region(4, 4, 17, 15, 0, true), 0},
                      Refusal{"input planes of two shapes", 16, 16, 16, 16, Region(0, 0, 15, 15), 1},
                      Refusal{"output planes of two shapes", 16, 16, 16, 16, Region(0, 0, 15, 15), 2}));

TEST(RGBMoireFilter, MissingPlanesAreRefused) {
    TestRgb in(12, 12, 1), out(12, 12, 1);
    RGBMoireFilter006 f(16383);
    CBereich_Offset g = Region(0, 0, 11, 11);
    // A matrix that was never given a buffer has to be refused like a null pointer.
    CI2Matrix empty;
    EXPECT_EQ(f.Korrektur(&g, &in.r.m, nullptr, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 8);
    EXPECT_EQ(f.Korrektur(&g, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &empty), 8);
    EXPECT_EQ(f.Korrektur(nullptr, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 8);
}

TEST(RGBMoireFilter, NoClassPlaneGivesTwo) {
    // Output planes announcing a size no buffer can have: the class plane of that size cannot be allocated.
    TestRgb in(12, 12, 50);
    std::vector<uint16_t> tiny(16, 7);
    CI2Matrix huge[3];
    // The planes claim 2^48 pixels but own 16. The class plane must therefore be requested before
    // the copy starts, since even the 12 x 12 region would be written past the end of tiny.
    for (auto& h : huge)
        h.Init(1 << 24, 1 << 24, tiny.data());
    RGBMoireFilter002 f(16383);
    CBereich_Offset g = Region(0, 0, 11, 11);
    EXPECT_EQ(f.Korrektur(&g, &in.r.m, &in.g.m, &in.b.m, &huge[0], &huge[1], &huge[2]), 2);
    EXPECT_TRUE(std::all_of(tiny.begin(), tiny.end(), [](uint16_t v) { return v == 7; }));
    EXPECT_EQ(f.GetZeitTabelle()->count, 1); // "Start Antimoire" only
}

TEST(RGBMoireFilter, OutputFlagAddressesTheRegionsOwnCoordinates) {
    TestRgb in = SievePattern(30, 30, 9, 800, 100);
    CBereich_Offset g = Region(5, 6, 26, 27, 0, true);
    for (MoireVariant v : {V002, V006}) {
        auto f = MakeRgbMoire(v);
        TestRgb out(30, 30, 11);
        ASSERT_EQ(f->Korrektur(&g, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
        // Outside the region nothing is written; inside the result equals that of the region without the flag.
        TestRgb plain(22, 22, 11);
        CBereich_Offset g0 = g;
        g0.flag = false;
        auto f0 = MakeRgbMoire(v);
        ASSERT_EQ(f0->Korrektur(&g0, &in.r.m, &in.g.m, &in.b.m, &plain.r.m, &plain.g.m, &plain.b.m), 0);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) {
                const bool inside = y >= 5 && y <= 26 && x >= 6 && x <= 27;
                // Row 5, column 6 of the flagged output corresponds to (0, 0) of the plain one,
                // and 11 is the fill value that must survive outside the region.
                const uint16_t want = inside ? plain.g.at(y - 5, x - 6) : 11;
                ASSERT_EQ(out.g.at(y, x), want) << y << "," << x;
                ASSERT_EQ(out.r.at(y, x), inside ? plain.r.at(y - 5, x - 6) : 11);
            }
        EXPECT_NE(plain.g.px, std::vector<uint16_t>(plain.g.px.size(), 11));
    }
}

TEST(RGBMoireFilter, RelativeCurvatureKeepsTheDiagonalsInTheMiddle) {
    TestRgb in = Random(24, 24, 21, 0, 65535);
    in.g.at(10, 10) = 0; // a zero centre counts 1000
    RGBMoireFilter007 f(16383);
    TestRgb out(24, 24, 0);
    CBereich_Offset g = Region(0, 0, 23, 23);
    ASSERT_EQ(f.Korrektur(&g, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    for (int y = 1; y < 23; ++y)
        for (int x = 1; x < 23; ++x) {
            // Classifies single pixels by address. Starting at 1 and ending at 22 keeps the eight
            // neighbours inside the plane. The relative curvature is at most 1000 either way,
            // below the inner diagonal limit of 4000, so both diagonals are flat and only code 5
            // appears.
            f.PixelKlassifizierung(&in.g.at(y, x));
            ASSERT_EQ(f.DiagonalListe.Anzahl, 1);
            ASSERT_EQ(f.DiagonalListe.Klasse[0], 5);
            // With 24 columns these steps lead right, down, down-right and down-left.
            for (int d : {1, 24, 25, 23})
                ASSERT_LE(std::abs(f.GruenKruemmung(&in.g.at(y, x), d)), 1000);
        }
    // Its limits are the last four of the block.
    int p[8] = {1, 2, 3, 4, 5, 6, 7, 8}, q[8] = {};
    f.SetParameter(p, nullptr);
    f.GetParameter(q, nullptr);
    // q started at zero, so the 0 here shows that 007 leaves the first half of the block alone
    // when it writes its limits.
    EXPECT_EQ(q[0], 0);
    EXPECT_EQ(q[4], 5);
    EXPECT_EQ(q[7], 8);
    RGBMoireFilter002 f2(16383);
    f2.SetParameter(p, nullptr);
    EXPECT_EQ(f2.AchseInnen, 1);
    EXPECT_EQ(f2.DiagonaleAussen, 4);
}

TEST(RGBMoireFilter, ExtremeValuesAndLimitsStayInsideTheTables) {
    TestRgb in = Random(20, 20, 5, 0, 65535);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            in.g.at(y, x) = ((x + y) & 1) ? 65535 : 0;
    // The last term of the second row spells the smallest int, which cannot be written as one int
    // literal. Here the inner limit is huge and the outer one negative, so both must end at 16384.
    const int limits[][4] = {{-1000000, 2000000000, -5, 70000}, {2147483647, -2147483647 - 1, 0, 0}, {0, 0, 0, 0}};
    for (MoireVariant v : {V002, V003, V005, V006, V007})
        for (auto& l : limits) {
            auto f = MakeRgbMoire(v, 70000);
            // The same four limits fill both halves, so that 007, which reads the second half, is
            // tested with them as well.
            int p[8] = {l[0], l[1], l[2], l[3], l[0], l[1], l[2], l[3]};
            f->SetParameter(p, nullptr);
            TestRgb out(20, 20, 0);
            CBereich_Offset g = Region(0, 0, 19, 19);
            ASSERT_EQ(f->Korrektur(&g, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
            EXPECT_EQ(f->AchsenMenge->b, std::clamp(std::clamp(l[1], std::clamp(l[0], 0, 16384), 16384), 0, 16384));
        }
}

// Stores each report and asks for a stop at one chosen count. The default of -1 is never reached
// by a count that starts at 0, so the recorder then only listens.
struct CallRecorder {
    std::vector<std::pair<int, int>> calls;
    int cancelAt = -1;
};
// The plain callback has no context argument and finds its recorder here, so this must be set
// before a run that uses RecordCall.
CallRecorder* gRecorder = nullptr;
int RecordCall(int count, int max) {
    gRecorder->calls.emplace_back(count, max);
    return count == gRecorder->cancelAt ? 1 : 0;
}
int RecordCallWithContext(int count, int max, void* ctx) {
    auto* r = static_cast<CallRecorder*>(ctx);
    r->calls.emplace_back(count, max);
    return count == r->cancelAt ? 1 : 0;
}

// Smaller progress units, so that a small image counts often.
template <class F> struct SmallUnits : F {
    // The base class depends on F, so the member has to be reached through this; the bare name
    // would not be found.
    SmallUnits() : F(16383) {
        for (int& u : this->PassPixelProEinheit)
            u = 100;
    }
};

TEST(RGBMoireFilter, ProgressCountsCellRowsAndCancelsWithThree) {
    CBereich_Offset g = Region(0, 0, 59, 59);
    for (MoireVariant v : {V006, V007}) {
        TestRgb in = SievePattern(60, 60, 4, v == V007 ? 3000 : 800, 50);
        std::unique_ptr<RGBMoireFilter002> f;
        if (v == V006)
            f = std::make_unique<SmallUnits<RGBMoireFilter006>>();
        else
            f = std::make_unique<SmallUnits<RGBMoireFilter007>>();
        CallRecorder rec;
        f->CountMsgKontext = &rec;
        f->SetCountMsgmC(&RecordCallWithContext);
        // The total has to be set before the run, because the filter hands it to the callback as
        // max. The counter may end up to 2 below it but never above.
        f->MaxSendCount = f->GetMaxSendCount(&g, &in.r.m);
        TestRgb out(60, 60, 0);
        ASSERT_EQ(f->Korrektur(&g, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
        ASSERT_FALSE(rec.calls.empty());
        EXPECT_EQ(rec.calls.back().first, f->SendCounter);
        EXPECT_LE(f->SendCounter, f->MaxSendCount);
        EXPECT_GE(f->SendCounter, f->MaxSendCount - 2);
        for (auto [c, m] : rec.calls)
            EXPECT_EQ(m, f->MaxSendCount);
        const TestRgb full = out;

        // Cancel part-way: 3 is thrown, the class plane is gone and the output is partly corrected.
        rec = CallRecorder{};
        rec.cancelAt = 40; // in the green-site pass
        // The counter is set back by hand before a further run, so that 40 is counted from the
        // start of this one.
        f->SendCounter = 0;
        TestRgb part(60, 60, 0);
        try {
            f->Korrektur(&g, &in.r.m, &in.g.m, &in.b.m, &part.r.m, &part.g.m, &part.b.m);
            FAIL() << "no cancel";
        } catch (int e) {
            EXPECT_EQ(e, 3);
        }
        EXPECT_FALSE(f->HoldsClassPlane());
        EXPECT_EQ(rec.calls.back().first, 40);
        // Green differs from both the full result and the input, which places the stop inside the
        // correction, neither before it nor after it.
        EXPECT_NE(part.g.px, full.g.px);
        EXPECT_NE(part.g.px, in.g.px);

        // The plain form with an interval.
        CallRecorder plain;
        gRecorder = &plain;
        f->SetCountMsg(&RecordCall);
        // With an interval of 5 only counts divisible by 5 may reach the callback, and reporting
        // less often must not change the image.
        f->SendCountIntervall = 5;
        f->SendCounter = 0;
        ASSERT_EQ(f->Korrektur(&g, &in.r.m, &in.g.m, &in.b.m, &part.r.m, &part.g.m, &part.b.m), 0);
        EXPECT_EQ(part.g.px, full.g.px);
        for (auto [c, m] : plain.calls)
            EXPECT_EQ(c % 5, 0);
        // Removes the callback while its recorder still exists; plain ends with this round of the
        // loop and gRecorder would then dangle.
        f->SetCountMsg(nullptr);
        EXPECT_EQ(f->CountMsgModus, 0);
    }
}

TEST(RGBMoireFilter, TimeTableTexts) {
    TestRgb in = SievePattern(20, 20, 4, 800, 50), out(20, 20, 0);
    CBereich_Offset g = Region(0, 0, 19, 19);
    auto texts = [&](RGBMoireFilter002& f) {
        std::vector<std::string> t;
        EXPECT_EQ(f.Korrektur(&g, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
        const CTimeTable* tt = f.GetZeitTabelle();
        for (int i = 0; i < tt->count; ++i) {
            EXPECT_EQ(tt->ids[i], i);
            t.push_back(tt->texts[i]);
        }
        return t;
    };
    RGBMoireFilter003 f3(16383);
    EXPECT_EQ(texts(f3), (std::vector<std::string>{"Start Antimoire", "erstellen der Bildcopy", "Klassifikation",
                                                   "Gruenkorrektur", "Rot-Blau Korrektur"}));
    RGBMoireFilter005 f5(16383);
    EXPECT_EQ(texts(f5), (std::vector<std::string>{"Start Antimoire", "erstellen der Bildcopy", "Klassifikation",
                                                   "Gruenkorrektur Gruenpixel", "Gruenkorrektur Farbpixel",
                                                   "Rot-Blau Korrektur"}));
    RGBMoireFilter006 f6(16383);
    const auto t6 = texts(f6);
    ASSERT_EQ(t6.size(), 5u);
    EXPECT_EQ(t6[0], "Start Antimoire : 0 0 0 0");
    EXPECT_EQ(t6[1], "erstellen der Bildcopy : 20 20 0 0");
    // The numbers are the area of the pass: 20 less an inset of 2, 4 and 6 on each side gives 16,
    // 12 and 8. Only the beginning is compared, as the rest of the text is not fixed here.
    EXPECT_EQ(t6[2].rfind("Klassifikation : 16 16 ", 0), 0u);
    EXPECT_EQ(t6[3].rfind("Gruenkorrektur : 12 12 ", 0), 0u);
    EXPECT_EQ(t6[4].rfind("Gruenkorrektur : 8 8 ", 0), 0u);
    // A second run starts its table with the sizes left by the first, so the first text shows 8 8
    // instead of zeros.
    EXPECT_EQ(texts(f6)[0], "Start Antimoire : 8 8 " + std::to_string(f6.PixelRest) + " 0");
}

TEST(RGBMoireFilter, ClassPlaneKeptForOneSize) {
    TestRgb in = SievePattern(20, 20, 4, 800, 50), out(20, 20, 0), out2(20, 20, 0);
    CBereich_Offset g = Region(0, 0, 19, 19);
    RGBMoireFilter005 f(16383);
    ASSERT_EQ(f.Korrektur(&g, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    ASSERT_TRUE(f.HoldsClassPlane());
    // The same address after the second run shows that the buffer was reused. Equal images show
    // that marks from the first run do not reach the second.
    const uint16_t* kept = f.Klassen()->data;
    ASSERT_EQ(f.Korrektur(&g, &in.r.m, &in.g.m, &in.b.m, &out2.r.m, &out2.g.m, &out2.b.m), 0);
    EXPECT_EQ(f.Klassen()->data, kept);
    EXPECT_EQ(out.g.px, out2.g.px);
    EXPECT_EQ(out.r.px, out2.r.px);
}

TEST(RGBMoireFilter, DiagnosticFormsOfTheBase) {
    TestRgb in = SievePattern(16, 16, 2, 800, 0), out(16, 16, 0);
    CBereich_Offset g = Region(0, 0, 15, 15);
    // The 000 form reports success but leaves the output planes as they were, here at 0.
    RGBMoireFilter000 f0;
    EXPECT_EQ(f0.Korrektur(&g, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    EXPECT_TRUE(std::all_of(out.g.px.begin(), out.g.px.end(), [](uint16_t v) { return v == 0; }));
    RGBMoireFilter001 f1;
    EXPECT_EQ(f1.Korrektur(&g, &in.r.m, &in.g.m, &in.b.m, &out.r.m, &out.g.m, &out.b.m), 0);
    EXPECT_EQ(out.g.px, in.g.px);
    // Every site of the inner area is a full saddle: rule 2 weight 128, x 4 at the site plus 128 from each of
    // its four diagonal neighbours; nothing in blue.
    EXPECT_EQ(out.r.at(6, 6), 4 * 128 + 4 * 128);
    EXPECT_EQ(out.b.at(6, 6), 0);
    // The corner lies outside the inset area, so neither its own classification nor a neighbour's
    // marks reach it.
    EXPECT_EQ(out.r.at(0, 0), 0);
}

} // namespace
