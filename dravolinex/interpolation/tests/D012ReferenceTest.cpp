// D012 over whole frames against a plain reference of its passes written out here from the formulas alone
// (one site at a time, whole planes, 64-bit integers and single-precision floats as the formulas state, nothing
// shared with the library's steps).

#include "dravolinex/interpolation/BMFarbinterpolationD012.h"
#include "dravolinex/testing/BayerTestKit.h"
#include "ReferencePlane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace dlx::testing;
using namespace dlx::testing::reference;

// Indexed by the pass number that a reference plane records for each written value, so the order
// has to match D012Pass exactly. Entry 0 stands for a value no pass has written.
const char* const kD012PassNames[] = {"none", "1", "2", "3", "1_1 (second green)", "4", "5", "6", "6_1", "7", "8"};
enum D012Pass : uint8_t {
    kD012P1 = 1,
    kD012P2,
    kD012P3,
    kD012P1_1,
    kD012P4,
    kD012P5,
    kD012P6,
    kD012P6_1,
    kD012P7,
    kD012P8
};

// Fixed-point scale of the hues: a hue is a colour's share of red + green + blue, with 32767 as
// the whole. No hue exceeds it, which leaves 32768 free as a flag in Smooth.
constexpr i64 K = 32767;

// Computes the expected planes by running each pass over the whole work area before the next one
// starts. Planes change meaning on the way: R holds the first green plane from pass 3 to
// SecondGreen, red hues from pass 5 and red values after pass 8. B holds blue hues, then blue
// values, while G stays fixed once SecondGreen has filled it. The raw plane is kept by reference
// and must outlive the object.
class D012Reference {
public:
    D012Reference(const Plane& raw, const CBereich_Offset& region, int maxValue, int iterations, const Plane& r,
                  const Plane& g, const Plane& b)
        : R(r), G(g), B(b), raw_(raw), W0(g.rows, g.columns), W1(g.rows, g.columns), W2(g.rows, g.columns),
          hi_(maxValue), N_(iterations > 10 ? 10 : iterations) {
        const int r0 = region.firstRow, c0 = region.firstColumn, r1 = region.lastRow, c1 = region.lastColumn;
        // Bit 0 of the phase moves the first red column, bit 1 the first red row. An odd region
        // start with a clear bit would land one before the region, hence the step of 2, which
        // keeps the parity: start 3 gives 2, then 4.
        int fc = (c0 - c0 % 2) + (region.phase & 1), fr = (r0 - r0 % 2) + ((region.phase >> 1) & 1);
        if (fc < c0)
            fc += 2;
        if (fr < r0)
            fr += 2;
        int h = r1 - r0 + 1, w = c1 - c0 + 1;
        h -= h % 2;
        w -= w % 2;
        // Trims whole cells when the phase shift pushes the even-sized area past the region. With
        // columns 0 to 25 and a red start at 1, width 26 would end at column 26, so it becomes 24.
        while (fr + h > r1 + 1)
            h -= 2;
        while (fc + w > c1 + 1)
            w -= 2;
        int lr = fr + h - 1, lc = fc + w - 1;
        // Steps of 2 keep the red site first and the size even while the area is cut to the raw
        // image.
        while (fr < 0)
            fr += 2;
        while (fc < 0)
            fc += 2;
        while (lr >= raw.rows)
            lr -= 2;
        while (lc >= raw.columns)
            lc -= 2;
        // From here on positions count from the region's corner, as in the output planes; Raw adds
        // dy_ and dx_ to get back to the mosaic.
        oy_ = fr - r0;
        ox_ = fc - c0;
        h_ = lr - fr + 1;
        w_ = lc - fc + 1;
        dy_ = r0;
        dx_ = c0;
    }

    // The order is fixed: passes overwrite planes that earlier ones have finished with, and each
    // one shrinks the shared area. There are 8 + 2 * N_ passes, so two iterations take 24 rows
    // from the top and from the bottom.
    void Run() {
        Pass1();
        Pass2();
        Pass3();
        ++ox_; // the green plane stands in for the raw mosaic, one column further
        SecondGreen();
        // The second step makes the cells start on a red site again. The width is not reduced for
        // either step, so the whole area now lies two columns further right.
        ++ox_;
        Pass4();
        Pass5();
        for (int i = 0; i < N_; ++i) {
            Pass6();
            Pass6_1();
        }
        Pass7();
        Pass8();
    }

    RefPlane R, G, B;

    // Shrinks the area for good by 2 on every side before visiting its 2 x 2 cells, so that reads
    // two sites away still fall in the area of the preceding pass. On small frames the size
    // reaches zero or less and the pass writes nothing.
    template <class F> void Cells(F&& f) {
        oy_ += 2;
        ox_ += 2;
        h_ -= 4;
        w_ -= 4;
        for (int y = 0; y < h_; y += 2)
            for (int x = 0; x < w_; x += 2)
                f(oy_ + y, ox_ + x);
    }
    i64 Raw(int y, int x) const { return raw_.at(y + dy_, x + dx_); }
    // The lower limit is 1, not 0, so clamped estimates can later serve as divisors.
    i64 Clamp(i64 v) const { return v < lo_ ? lo_ : (v > hi_ ? hi_ : v); }

    // Estimates the value at q(0) from five samples on a line, where q(-1) and q(1) have the
    // wanted colour and the others the colour of the centre. The float order and the truncation
    // are part of the result: five samples of 283 become 411, Nn * fc = 1110824496 rounds down to
    // 1110824448, the quotient falls just below 411, and the result is 410 - 128 = 282.
    template <class Q> i64 Curvature(Q q, i64* unclamped = nullptr) const {
        const i64 c = q(0) + 128, l = q(-1) + 128, r = q(1) + 128, ll = q(-2) + 128, rr = q(2) + 128;
        const float fc = float(c), fl = float(l), fr = float(r), fll = float(ll), frr = float(rr);
        const float F = (fl * (fc + fll) + 2.0f * (fl + fr) * fc) + fr * (frr + fc);
        i64 est;
        // Chooses the formula by comparing the change in the centre's colour over two sites with
        // the difference between the direct neighbours. A tie takes this first branch.
        if (std::max(Abs(c - ll), Abs(c - rr)) >= Abs(r - l)) {
            const float Nn = ((2.0f * fl) * (2.0f * fl) + (fl + fr) * 2.0f * (fl + fr)) + (2.0f * fr) * (2.0f * fr);
            const float D = F + F;
            est = D != 0.0f ? TruncF((Nn * fc) / D) - 128 : (l + r) / 2 - 128;
        } else {
            const float E = ((fc + fll) * (fc + fll) + 2.0f * fc * 4.0f * fc) + (fc + frr) * (fc + frr);
            est = E != 0.0f ? TruncF((fc * (F + F)) / E) - 128 : (l + r) / 2 - 128;
        }
        // SelfWeighted measures its error against the value before clamping, so it has to be
        // handed out here.
        if (unclamped)
            *unclamped = est;
        return Clamp(est);
    }

    // W0 carries two greens for each colour site: the horizontal one at the site, the vertical one
    // a column to its right. Passes 2 and 3 rely on this layout and select the direction by a
    // column offset of 0 or 1.
    void Pass1() {
        Cells([&](int y, int x) {
            for (const int d : {1, 0}) {
                W0.set(y + d, x + d, Curvature([&](int k) { return Raw(y + d, x + d + k); }), kD012P1);
                W0.set(y + d, x + d + 1, Curvature([&](int k) { return Raw(y + d + k, x + d); }), kD012P1);
            }
        });
    }

    // The float ratio correlation: the colour x at the centre of the guide g from the diagonal pair (dy, dx),
    // guide and colour read through accessors.
    template <class Gd, class X> i64 Correlation(Gd g, X x, int dx, i64& weight) const {
        const i64 G0 = g(0, 0), Ga = g(1, dx), Gb = g(-1, -dx), Xa = x(1, dx), Xb = x(-1, -dx);
        const i64 lo = std::min(Ga, Gb), hi = std::max(Ga, Gb);
        i64 r;
        // Outside the range of its two neighbours the guide cannot be interpolated linearly, so
        // the colour-to-guide ratios are blended instead, each weighted by the guide distance of
        // the opposite neighbour. Inside the range the last branch is linear: G0 = 250, Ga = 200,
        // Gb = 300, Xa = 400, Xb = 300 gives 300 + (-50 * 100) / -100 = 350.
        if (G0 < lo)
            r = TruncF(((float(Xa) * Inv(Ga) * float(Gb - G0)) + (float(Xb) * Inv(Gb)) * float(Ga - G0)) * float(G0) *
                       Inv((Ga - G0) + (Gb - G0)));
        else if (G0 > hi)
            r = lo != 0 ? TruncF(((float(Xa) * Inv(Ga) * float(G0 - Gb)) + (float(Xb) * Inv(Gb)) * float(G0 - Ga)) *
                                 float(G0) * Inv((G0 - Gb) + (G0 - Ga)))
                        : (Xa + Xb) / 2;
        else
            r = Ga != Gb ? Xb + ((G0 - Gb) * (Xa - Xb)) / (Ga - Gb) : (Xa + Xb) / 2;
        // The weight lives in an int: above 14 bits an unclamped estimate can take it past the int range, where it
        // is held at the int maximum.
        weight = std::min<i64>(Abs(Xa + Xb - 2 * r) + Abs(Xa - Xb), 2147483647);
        // Only the returned estimate is clamped; the weight above was formed from the unclamped r.
        return Clamp(r);
    }
    // Each estimate is multiplied by the other diagonal's weight, so the diagonal with less
    // variation counts more. Estimates 350 and 390 with weights 100 and 300 give about 360. If
    // both weights are zero, the plain mean avoids dividing by zero.
    template <class Gd, class X> i64 BothDiagonals(Gd g, X x) const {
        i64 w1, w2;
        const i64 e1 = Correlation(g, x, -1, w1), e2 = Correlation(g, x, +1, w2);
        if (w1 + w2 <= 0)
            return (e1 + e2) / 2;
        return TruncF(float(w2 * e1 + w1 * e2) * Inv(w1 + w2));
    }

    // Turns each directional green and the two colours at the site into hues, red in W1 and blue
    // in W2. The guide is read with the offset v, the raw colour without it, because only W0
    // stores two values per site. Red 1000, blue 500 and green 1500 give 1000 * 32767 / 3000 =
    // 10922 and 5461.
    void Pass2() {
        Cells([&](int y, int x) {
            for (const int v : {0, 1}) {
                const i64 c = Raw(y, x);
                const i64 k = BothDiagonals([&](int a, int b) { return W0.at(y + a, x + v + b); },
                                            [&](int a, int b) { return Raw(y + a, x + b); });
                const i64 s = k + c + W0.at(y, x + v);
                W2.set(y, x + v, s > 0 ? k * K / s : 0, kD012P2);
                W1.set(y, x + v, s > 0 ? K * c / s : 0, kD012P2);
            }
            for (const int v : {0, 1}) {
                const i64 b = Raw(y + 1, x + 1);
                const i64 k = BothDiagonals([&](int a, int c) { return W0.at(y + 1 + a, x + 1 + v + c); },
                                            [&](int a, int c) { return Raw(y + 1 + a, x + 1 + c); });
                const i64 s = b + k + W0.at(y + 1, x + 1 + v);
                W2.set(y + 1, x + 1 + v, s > 0 ? b * K / s : 0, kD012P2);
                W1.set(y + 1, x + 1 + v, s > 0 ? k * K / s : 0, kD012P2);
            }
        });
    }

    // Second difference plus first difference across the site; zero only if all three values are
    // equal.
    i64 Curv(const RefPlane& q, int y, int x, int sy, int sx) const {
        const i64 p = q.at(y + sy, x + sx), m = q.at(y - sy, x - sx);
        return Abs(p + m - 2 * q.at(y, x)) + Abs(p - m);
    }
    void Pass3() {
        Cells([&](int y, int x) {
            R.set(y, x + 1, Raw(y, x + 1), kD012P3);
            R.set(y + 1, x, Raw(y + 1, x), kD012P3);
            for (const int d : {0, 1}) {
                const int sy = y + d, sx = x + d;
                // Hues of the same direction and the same kind of site repeat every two sites,
                // hence the step of 2. The vertical set sits one column to the right.
                const i64 hh = Curv(W1, sy, sx, 0, 2) + Curv(W2, sy, sx, 0, 2);
                const i64 vv = Curv(W1, sy, sx + 1, 2, 0) + Curv(W2, sy, sx + 1, 2, 0);
                const i64 gh = W0.at(sy, sx), gv = W0.at(sy, sx + 1);
                // The weights are crossed: strong horizontal hue variation hh raises the share of
                // the vertical green gv. The result goes into R, which serves as the first green
                // plane until pass 5.
                R.set(sy, sx, hh + vv < 1 ? (gh + gv) / 2 : TruncF(float(vv * gh + hh * gv) * Inv(hh + vv)), kD012P3);
            }
        });
    }

    // Re-estimates a value that is already known and uses the miss as a measure of trust. A
    // direction's error is its neighbours' difference plus the distance from the present value to
    // the unclamped estimate, and each error weights the other direction's estimate.
    i64 SelfWeighted(const RefPlane& read, int y, int x) const {
        i64 uw, us;
        const i64 W = Curvature([&](int k) { return read.at(y, x + k); }, &uw);
        const i64 S = Curvature([&](int k) { return read.at(y + k, x); }, &us);
        const i64 ew = Abs(read.at(y, x + 1) - read.at(y, x - 1)) + Abs(read.at(y, x) - uw);
        const i64 es = Abs(read.at(y + 1, x) - read.at(y - 1, x)) + Abs(read.at(y, x) - us);
        if (ew + es >= 1)
            return TruncF(float(ew * S + es * W) * Inv(ew + es));
        return (W + S) / 2;
    }
    void SecondGreen() {
        Cells([&](int y, int x) {
            // With the area one column further on, these two positions are the red and blue sites,
            // whose pass 3 greens are copied. The other two are raw green sites and are estimated
            // anew. Reading R and writing G keeps new values out of the estimates.
            G.set(y, x + 1, R.at(y, x + 1), kD012P1_1);
            G.set(y + 1, x, R.at(y + 1, x), kD012P1_1);
            G.set(y + 1, x + 1, SelfWeighted(R, y + 1, x + 1), kD012P1_1);
            G.set(y, x, SelfWeighted(R, y, x), kD012P1_1);
        });
    }

    // The colour at raw (y, x) scaled by its neighbours' green-to-colour ratios along (sy, sx).
    i64 Adapt(int y, int x, int sy, int sx) const {
        const i64 x0 = Raw(y, x), xa = Raw(y + sy, x + sx), xb = Raw(y - sy, x - sx);
        const i64 g0 = G.at(y, x), ga = G.at(y + sy, x + sx), gb = G.at(y - sy, x - sx);
        // A raw sample of 0 has no usable ratio and counts as 1.
        const float tb = xb < 1 ? 1.0f : float(gb) * Inv(xb);
        const i64 db = Abs(g0 - gb), da = Abs(g0 - ga);
        float f;
        if (xa < 1) {
            f = db + da > 0 ? (float(da) * tb + 1.0f * float(db)) * Inv(db + da) : (tb + 1.0f) * 0.5f;
        } else {
            const float ta = float(ga) * Inv(xa);
            // The neighbour whose green is closer to g0 gets the larger weight. With tb = 1, ta =
            // 1.1, da = 10 and db = 40 the factor is (10 * 1 + 40 * 1.1) / 50 = 1.08, so a raw 500
            // becomes about 540.
            f = db + da > 0 ? (float(da) * tb + float(db) * ta) * Inv(db + da) : (tb + ta) * 0.5f;
        }
        return Clamp(TruncF(f * float(x0)));
    }
    // Pass 3 was the last to need the hues in W1, so the plane now takes the adapted colours,
    // again horizontal at the site and vertical one column right.
    void Pass4() {
        Cells([&](int y, int x) {
            for (const int d : {0, 1}) {
                W1.set(y + d, x + d, Adapt(y + d, x + d, 0, 1), kD012P4);
                W1.set(y + d, x + d + 1, Adapt(y + d, x + d, 1, 0), kD012P4);
            }
        });
    }

    // Hue pairs of the site (y, x) (own colour first) and their blend into R and B.
    void Pass5() {
        // Added to all three terms of s, which is therefore at least 3 for non-negative inputs, so
        // the divisions need no zero check.
        const i64 p = 1;
        Cells([&](int y, int x) {
            for (const int d : {0, 1}) {
                const int sy = y + d, sx = x + d;
                i64 own[2], other[2];
                for (const int v : {0, 1}) {
                    const i64 k = BothDiagonals([&](int a, int b) { return G.at(sy + a, sx + b); },
                                                [&](int a, int b) { return W1.at(sy + a, sx + v + b); }) +
                                  p;
                    const i64 o = W1.at(sy, sx + v) + p, s = k + o + (G.at(sy, sx) + p);
                    own[v] = o * K / s;
                    other[v] = k * K / s;
                }
                // red site: own = red; blue site: own = blue
                const i64 rh = d == 0 ? own[0] : other[0], rv = d == 0 ? own[1] : other[1];
                const i64 bh = d == 0 ? other[0] : own[0], bv = d == 0 ? other[1] : own[1];
                // The direction with the smaller gap between red and blue hue wins weight. For rh
                // = 12000, bh = 9000, rv = 10000, bv = 9000 the gaps are 3000 and 1000, and red
                // becomes (12000 * 1000 + 3000 * 10000) / 4000 = 10500.
                const i64 dh = Abs(rh - bh), dv = Abs(rv - bv);
                if (dh + dv < 1) {
                    R.set(sy, sx, rh, kD012P5);
                    B.set(sy, sx, bh, kD012P5);
                } else {
                    R.set(sy, sx, (rh * dv + dh * rv) / (dh + dv), kD012P5);
                    B.set(sy, sx, (dv * bh + dh * bv) / (dh + dv), kD012P5);
                }
            }
        });
    }

    // How far the centre lies above the higher or below the lower of its two neighbours, 0 if it
    // lies between them: 50 between 30 and 40 gives 10, and so does 20.
    static i64 Peak(const RefPlane& q, int y, int x, int sy, int sx) {
        const i64 c = q.at(y, x), a = q.at(y + sy, x + sx), b = q.at(y - sy, x - sx);
        if (b >= a)
            return c > b ? c - b : (c < a ? a - c : 0);
        return c > a ? c - a : (c < b ? b - c : 0);
    }
    // Mean of the two neighbours' hues without the centre's own; the neighbour with the closer
    // green counts more.
    i64 Along(const RefPlane& h, int y, int x, int sy, int sx) const {
        const i64 g0 = G.at(y, x), dm = Abs(g0 - G.at(y - sy, x - sx)), dp = Abs(g0 - G.at(y + sy, x + sx));
        if (dm + dp > 0)
            return (h.at(y + sy, x + sx) * dm + h.at(y - sy, x - sx) * dp) / (dm + dp);
        return (h.at(y - sy, x - sx) + h.at(y + sy, x + sx)) / 2;
    }
    // Smoothed hue at a diagonal peak (+ 32768 when the main diagonal dominated), 0 without one.
    i64 Smooth(const RefPlane& h, int y, int x) const {
        const i64 a = Peak(h, y, x, 1, -1), b = Peak(h, y, x, 1, 1);
        if (a < 1 && b < 1)
            return 0;
        if (a < 1)
            return Along(h, y, x, 1, 1) + 32768;
        if (b < 1)
            return Along(h, y, x, 1, -1);
        // With a peak on both diagonals the larger peak has the larger say and also decides the
        // flag, which tells Apply which diagonal to look along. A tie goes to the (1, -1)
        // diagonal.
        const i64 v = (a * Along(h, y, x, 1, -1) + b * Along(h, y, x, 1, 1)) / (a + b);
        return a >= b ? v : v + 32768;
    }
    // Results go to W1 and W2 rather than back into R and B, so every site is judged on unsmoothed
    // hues of the same iteration.
    void Pass6() {
        Cells([&](int y, int x) {
            for (const int d : {0, 1}) {
                W1.set(y + d, x + d, Smooth(R, y + d, x + d), kD012P6);
                W2.set(y + d, x + d, Smooth(B, y + d, x + d), kD012P6);
            }
        });
    }
    void Apply(const RefPlane& v, RefPlane& out, int y, int x) {
        i64 c = v.at(y, x);
        if (c < 1)
            return;
        int sx = -1; // the diagonal oc - 1: (1, -1)
        if (c > 32768) {
            c -= 32768;
            sx = 1;
        }
        // If a neighbour on the same diagonal was smoothed too, a quarter of the old hue is kept:
        // old 10000 and smoothed 12000 give 11500. An isolated peak is replaced outright. Only the
        // site's own hue is read from out, so the visiting order does not matter.
        if (v.at(y - 1, x - sx) + v.at(y + 1, x + sx) > 0)
            c = (out.at(y, x) + 3 * c) / 4;
        out.set(y, x, c, kD012P6_1);
    }
    void Pass6_1() {
        Cells([&](int y, int x) {
            Apply(W1, R, y, x);
            Apply(W1, R, y + 1, x + 1);
            Apply(W2, B, y, x);
            Apply(W2, B, y + 1, x + 1);
        });
    }

    // Hue at a green site, the hue's own curvature weighing the two directions.
    void HueAtGreen(RefPlane& h, int y, int x) {
        const i64 g0 = G.at(y, x);
        const i64 du = Abs(g0 - G.at(y - 1, x)), dd = Abs(g0 - G.at(y + 1, x));
        const i64 dr = Abs(g0 - G.at(y, x + 1)), dl = Abs(g0 - G.at(y, x - 1));
        const float up = float(h.at(y - 1, x)), down = float(h.at(y + 1, x));
        const float left = float(h.at(y, x - 1)), right = float(h.at(y, x + 1));
        // Differences in green weight the opposite neighbour. The hues read here lie 1 or 3 sites
        // away in a straight line, which are always red or blue sites, so writing green sites in
        // place does not disturb later ones.
        const float hv = du + dd <= 0 ? (up + down) * 0.5f : (float(du) * down + float(dd) * up) / float(du + dd);
        const float hh = dr + dl <= 0 ? (right + left) * 0.5f : (float(dl) * right + float(dr) * left) / float(dr + dl);
        const auto H = [&](int a, int b) { return double(h.at(y + a, x + b)); };
        const float ch = float(std::abs(H(0, 1) + H(0, -1) - 2.0 * double(hh)) + std::abs(H(0, 1) - H(0, -1)) +
                               (std::abs(H(0, 3) - H(0, 1)) + std::abs(H(0, -1) - H(0, -3))) * 0.25);
        const float cv = float(std::abs(H(-1, 0) + H(1, 0) - 2.0 * double(hv)) + std::abs(H(-1, 0) - H(1, 0)) +
                               (std::abs(H(-3, 0) - H(-1, 0)) + std::abs(H(1, 0) - H(3, 0))) * 0.25);
        // Crossed weights again: high vertical curvature cv favours the horizontal hue hh.
        h.set(y, x, ch + cv <= 0 ? TruncF((hv + hh) * 0.5f) : TruncF((hv * ch + hh * cv) / (ch + cv)), kD012P7);
    }
    void Pass7() {
        Cells([&](int y, int x) {
            HueAtGreen(R, y, x + 1);
            HueAtGreen(R, y + 1, x);
            HueAtGreen(B, y, x + 1);
            HueAtGreen(B, y + 1, x);
        });
    }
    void Pass8() {
        Cells([&](int y, int x) {
            for (const int dy : {0, 1})
                for (const int dx : {0, 1}) {
                    const i64 hr = R.at(y + dy, x + dx), hb = B.at(y + dy, x + dx), g = G.at(y + dy, x + dx);
                    // Green's share is what the two hues leave of K, so the total follows from
                    // green alone. Green 1500 with hues 10922 and 5461 gives S = 1500 * 32767 /
                    // 16384 = 2999, then red 999 and blue 499. If the hues use up all of K, three
                    // times green stands in for the division.
                    i64 S = hr + hb < K ? g * K / (K - (hr + hb)) : 3 * g;
                    // Red and blue can each add at most hi_ to green, which bounds the total when
                    // green's share is tiny.
                    S = std::min(S, g + 2 * hi_);
                    const i64 red = S != 0 ? S * hr / K : 0, blue = S != 0 ? S * hb / K : 0;
                    R.set(y + dy, x + dx, Clamp(red), kD012P8);
                    B.set(y + dy, x + dx, Clamp(blue), kD012P8);
                }
        });
    }

    const Plane& raw_;
    // W0 keeps the directional greens; W1 and W2 are reused, first for directional hues, later for
    // the smoothed hues, with W1 holding the adapted colours in between.
    RefPlane W0, W1, W2;
    i64 lo_ = 1, hi_;
    int N_;
    int oy_ = 0, ox_ = 0, h_ = 0, w_ = 0, dy_ = 0, dx_ = 0;
};

// ---------------------------------------------------------------------------------------------------------------

Plane D012Input(int kind, int rows, int columns, int maxValue, unsigned seed) {
    Plane p(rows, columns);
    std::mt19937 rng(seed);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            i64 v = 0;
            switch (kind) {
            case 0: // noise
                v = rng() % unsigned(maxValue + 1);
                break;
            case 1: // extremes
                // Zeros and ones reach the guards against division by zero, values at the maximum
                // the clamps and the weight limit.
                v = std::array<int, 4>{0, 1, maxValue - 1, maxValue}[rng() % 4];
                break;
            case 2: // ramps
                // The divisors are held at 1 or more for frames one site wide or high. The
                // checkerboard term can push the sum past the maximum, so it wraps: at 16383,
                // (32766 + 97) / 2 = 16431 becomes 47.
                v = (i64(x) * maxValue / std::max(1, columns - 1) + i64(y) * maxValue / std::max(1, rows - 1) +
                     ((x + y) % 2) * 97) /
                    2 % (maxValue + 1);
                break;
            default: // flat with spikes
                v = rng() % 23 == 0 ? (rng() % 2 ? maxValue : 0) : maxValue / 3;
            }
            p.at(y, x) = static_cast<uint16_t>(v);
        }
    return p;
}

// Reports just the first difference in row order, with the pass that last wrote the reference
// value, which tells where to start looking. Both planes must have the same size.
std::string FirstD012Mismatch(const Plane& actual, const RefPlane& ref) {
    for (int y = 0; y < ref.rows; ++y)
        for (int x = 0; x < ref.columns; ++x) {
            const size_t i = size_t(y) * size_t(ref.columns) + size_t(x);
            if (actual.values[i] != ref.v[i])
                return "at " + std::to_string(y) + "," + std::to_string(x) + ": " + std::to_string(actual.values[i]) +
                       " instead of " + std::to_string(ref.v[i]) + " (last written by pass " +
                       kD012PassNames[ref.writer[i]] + ")";
        }
    return "";
}

struct D012FrameCase {
    int rows, columns, maxValue, iterations;
};

class D012Reference_ : public ::testing::TestWithParam<D012FrameCase> {};

TEST_P(D012Reference_, EqualsTheReference) {
    const D012FrameCase c = GetParam();
    const char* const kInputs[] = {"noise", "extremes", "ramps", "flat with spikes"};
    for (int input = 0; input < 4; ++input)
        for (int phase = 0; phase < 4; ++phase) {
            // The seed differs for all 16 pairs of input and phase and is fixed, so a failure can
            // be repeated.
            Plane raw = D012Input(input, c.rows, c.columns, c.maxValue, unsigned(phase * 7 + input + 1));
            CBereich_Offset region = Region(0, 0, c.rows - 1, c.columns - 1, phase);
            Plane r(c.rows, c.columns), g(c.rows, c.columns), b(c.rows, c.columns);
            // A different pattern in each output shows writes outside the work area and results
            // that depend on old contents; zeros could hide both.
            for (size_t i = 0; i < g.values.size(); ++i) {
                r.values[i] = static_cast<uint16_t>(i * 7 % 1009);
                g.values[i] = static_cast<uint16_t>(i * 11 % 1013);
                b.values[i] = static_cast<uint16_t>(i * 13 % 1019);
            }
            // Has to be built before Interpolate runs, because the reference starts from the same
            // initial outputs that the library then overwrites.
            D012Reference ref(raw, region, c.maxValue, c.iterations, r, g, b);
            ref.Run();
            BMFarbinterpolationD012 v;
            v.MaxGrauwert = c.maxValue;
            int ints[9] = {0, 0, 0, 0, c.iterations, 1, 100, 1, 0};
            v.SetParameter(ints, nullptr);
            CI2Matrix rm = AsMatrix(raw), R = AsMatrix(r), G = AsMatrix(g), B = AsMatrix(b);
            ASSERT_EQ(v.Interpolate(&region, &rm, &R, &G, &B), 0);
            const std::string where = std::string(kInputs[input]) + ", phase " + std::to_string(phase) + ": ";
            EXPECT_EQ(FirstD012Mismatch(g, ref.G), "") << where << "green";
            EXPECT_EQ(FirstD012Mismatch(r, ref.R), "") << where << "red";
            EXPECT_EQ(FirstD012Mismatch(b, ref.B), "") << where << "blue";
            if (HasFailure())
                return;
        }
}

// The sizes include frames whose area runs out before the last pass, down to 1 x 1, where the
// outputs must stay as they were. With two iterations a side needs more than 48 sites to reach
// pass 8.
INSTANTIATE_TEST_SUITE_P(Frames, D012Reference_,
                         ::testing::Values(D012FrameCase{1, 1, 16383, 2}, D012FrameCase{5, 3, 16383, 2},
                                           D012FrameCase{31, 27, 16383, 2}, D012FrameCase{61, 59, 16383, 0},
                                           D012FrameCase{62, 66, 16383, 1}, D012FrameCase{64, 70, 4095, 2},
                                           D012FrameCase{33, 260, 16383, 2}, D012FrameCase{300, 43, 16383, 2},
                                           D012FrameCase{60, 64, 65535, 2}),
                         [](const ::testing::TestParamInfo<D012FrameCase>& i) {
                             return std::to_string(i.param.rows) + "x" + std::to_string(i.param.columns) + "_max" +
                                    std::to_string(i.param.maxValue) + "_n" + std::to_string(i.param.iterations);
                         });

} // namespace
