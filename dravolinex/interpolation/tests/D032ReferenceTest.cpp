// D032 over whole frames against a plain reference written out here from the formulas alone: one site at a
// time, whole planes, 64-bit integers and single-precision floats as the formulas state, nothing shared with
// the library's steps or row forms. Every path (the cell steps, the row forms of each target) must equal it bit for bit.

#include "WideForms.h"
#include "dravolinex/interpolation/BMFarbinterpolationD031.h"
#include "dravolinex/testing/BayerTestKit.h"
#include "ReferencePlane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace dlx::testing;
using Path = BMFarbinterpolationD032::Path;
using namespace dlx::testing::reference;

const char* const kD032PassNames[] = {"none", "1", "2", "3", "1_1 (second green)", "A", "B", "C", "D", "E", "F", "G"};
enum D032Pass : uint8_t {
    kD032P1 = 1,
    kD032P2,
    kD032P3,
    kD032P1_1,
    kD032PA,
    kD032PB,
    kD032PC,
    kD032PD,
    kD032PE,
    kD032PF,
    kD032PG
};

class D032Reference {
public:
    D032Reference(const Plane& raw, const CBereich_Offset& region, int maxValue, int iterations, int secondGreen,
                  const Plane& r, const Plane& g, const Plane& b)
        : R(r), G(g), B(b), raw_(raw), W0(g.rows, g.columns), W1(g.rows, g.columns), W2(g.rows, g.columns),
          hi_(maxValue), N_(iterations > 10 ? 10 : iterations), n_(secondGreen) {
        // Work area in raw coordinates (red site first, even sizes, inside region and raw image).
        const int r0 = region.firstRow, c0 = region.firstColumn, r1 = region.lastRow, c1 = region.lastColumn;
        int fc = (c0 - c0 % 2) + (region.phase & 1), fr = (r0 - r0 % 2) + ((region.phase >> 1) & 1);
        if (fc < c0)
            fc += 2;
        if (fr < r0)
            fr += 2;
        int h = r1 - r0 + 1, w = c1 - c0 + 1;
        h -= h % 2;
        w -= w % 2;
        while (fr + h > r1 + 1)
            h -= 2;
        while (fc + w > c1 + 1)
            w -= 2;
        int lr = fr + h - 1, lc = fc + w - 1;
        while (fr < 0)
            fr += 2;
        while (fc < 0)
            fc += 2;
        while (lr >= raw.rows)
            lr -= 2;
        while (lc >= raw.columns)
            lc -= 2;
        h = lr - fr + 1;
        w = lc - fc + 1;
        // Plane coordinates from here on; raw = plane + (r0, c0) throughout (also across the topology change).
        oy_ = fr - r0;
        ox_ = fc - c0;
        h_ = h;
        w_ = w;
        dy_ = r0;
        dx_ = c0;
    }

    void Run() {
        Pass1();
        Pass2();
        Pass3();
        SecondGreenStage();
        PassA();
        PassB();
        PassC();
        PassGreen(kD032PD);
        for (int i = 0; i < N_; ++i) {
            PassColour();
            PassGreen(kD032PF);
        }
        PassG();
    }

    RefPlane R, G, B;

    // The passes (open to the checks of single sites below).
    // Every pass shrinks the area by 2 on every side first, then visits its 2 x 2 cells.
    template <class F> void Cells(F&& f) {
        oy_ += 2;
        ox_ += 2;
        h_ -= 4;
        w_ -= 4;
        for (int y = 0; y < h_; y += 2)
            for (int x = 0; x < w_; x += 2)
                f(oy_ + y, ox_ + x);
    }
    i64 Raw(int y, int x) const { // y, x in plane coordinates
        return raw_.at(y + dy_, x + dx_);
    }
    i64 Clamp(i64 v) const { return v < lo_ ? lo_ : (v > hi_ ? hi_ : v); }

    // Curvature interpolation through q(-2) .. q(2) (every sample raised by 128); `unclamped` gets the
    // estimate before clamping.
    template <class Q> i64 Curvature(Q q, i64* unclamped = nullptr) const {
        const i64 c = q(0) + 128, l = q(-1) + 128, r = q(1) + 128, ll = q(-2) + 128, rr = q(2) + 128;
        const float fc = float(c), fl = float(l), fr = float(r), fll = float(ll), frr = float(rr);
        const float F = (fl * (fc + fll) + 2.0f * (fl + fr) * fc) + fr * (frr + fc);
        i64 est;
        if (std::max(Abs(c - ll), Abs(c - rr)) >= Abs(r - l)) {
            const float Nn = ((2.0f * fl) * (2.0f * fl) + (fl + fr) * 2.0f * (fl + fr)) + (2.0f * fr) * (2.0f * fr);
            const float D = F + F;
            est = D != 0.0f ? TruncF((Nn * fc) / D) - 128 : (l + r) / 2 - 128;
        } else {
            const float E = ((fc + fll) * (fc + fll) + 2.0f * fc * 4.0f * fc) + (fc + frr) * (fc + frr);
            est = E != 0.0f ? TruncF((fc * (F + F)) / E) - 128 : (l + r) / 2 - 128;
        }
        if (unclamped)
            *unclamped = est;
        return Clamp(est);
    }
    i64 CurvH(const RefPlane& p, int y, int x, i64* u = nullptr) const {
        return Curvature([&](int k) { return p.at(y, x + k); }, u);
    }
    i64 CurvV(const RefPlane& p, int y, int x, i64* u = nullptr) const {
        return Curvature([&](int k) { return p.at(y + k, x); }, u);
    }
    i64 RawCurvH(int y, int x) const {
        return Curvature([&](int k) { return Raw(y, x + k); });
    }
    i64 RawCurvV(int y, int x) const {
        return Curvature([&](int k) { return Raw(y + k, x); });
    }

    // Pass 1: horizontal and vertical green of the red site at W0 (0,0), (0,1), of the blue site at (1,1), (1,2).
    void Pass1() {
        Cells([&](int y, int x) {
            W0.set(y + 1, x + 1, RawCurvH(y + 1, x + 1), kD032P1);
            W0.set(y + 1, x + 2, RawCurvV(y + 1, x + 1), kD032P1);
            W0.set(y, x, RawCurvH(y, x), kD032P1);
            W0.set(y, x + 1, RawCurvV(y, x), kD032P1);
        });
    }

    // Colour estimate at raw (y, x) from its diagonal pair (dy, dx) = (1, -1) or (1, 1), for the guide at W0
    // (gy, gx): estimate and weight.
    void Correlation(int y, int x, int dx, int gy, int gx, i64& est, i64& weight) const {
        const i64 Xa = Raw(y + 1, x + dx), Xb = Raw(y - 1, x - dx);
        const i64 G0 = W0.at(gy, gx), Ga = W0.at(gy + 1, gx + dx), Gb = W0.at(gy - 1, gx - dx);
        i64 e;
        if (G0 < Gb && G0 < Ga) {
            e = TruncF(((float(Xa) * Inv(Ga) * float(Gb - G0)) + (float(Xb) * Inv(Gb)) * float(Ga - G0)) * float(G0) *
                       Inv((Ga - G0) + (Gb - G0)));
        } else if (G0 >= Gb && G0 > Ga) {
            e = TruncF(((float(Xa) * Inv(Ga) * float(G0 - Gb)) + (float(Xb) * Inv(Gb)) * float(G0 - Ga)) * float(G0) *
                       Inv((G0 - Gb) + (G0 - Ga)));
        } else if (Ga == Gb) {
            e = (Xa + Xb) / 2;
        } else {
            e = Xb + ((Xa - Xb) * (G0 - Gb)) / (Ga - Gb);
        }
        est = Clamp(e);
        weight = Abs(Xa - Xb) + Abs(Xa + Xb - 2 * est);
    }
    static i64 Combine(i64 e1, i64 e2, i64 w1, i64 w2) {
        if (w1 + w2 < 1)
            return (e1 + e2) / 2;
        return TruncF(float(w2 * e1 + w1 * e2) * Inv(w1 + w2));
    }
    // Estimate of the other colour at raw site (y, x) guided by W0 (gy, gx), both diagonals combined.
    i64 OtherColour(int y, int x, int gy, int gx) const {
        i64 e1, w1, e2, w2;
        Correlation(y, x, -1, gy, gx, e1, w1);
        Correlation(y, x, +1, gy, gx, e2, w2);
        return Combine(e1, e2, w1, w2);
    }
    // Pass 2: W1 red hue, W2 blue hue of each direction (horizontal at the site, vertical one column right).
    void Pass2() {
        constexpr i64 K = 32767;
        Cells([&](int y, int x) {
            for (const int v : {0, 1}) { // red site
                const i64 c = Raw(y, x), k = OtherColour(y, x, y, x + v), s = k + c + W0.at(y, x + v);
                W2.set(y, x + v, s > 0 ? k * K / s : 0, kD032P2);
                W1.set(y, x + v, s > 0 ? K * c / s : 0, kD032P2);
            }
            for (const int v : {0, 1}) { // blue site
                const i64 b = Raw(y + 1, x + 1), k = OtherColour(y + 1, x + 1, y + 1, x + 1 + v),
                          s = b + k + W0.at(y + 1, x + 1 + v);
                W2.set(y + 1, x + 1 + v, s > 0 ? b * K / s : 0, kD032P2);
                W1.set(y + 1, x + 1 + v, s > 0 ? k * K / s : 0, kD032P2);
            }
        });
    }

    i64 Curv(const RefPlane& q, int y, int x, int sy, int sx) const {
        const i64 p = q.at(y + sy, x + sx), m = q.at(y - sy, x - sx);
        return Abs(p + m - 2 * q.at(y, x)) + Abs(p - m);
    }
    // Pass 3: raw greens and the direction-weighted greens of the red and blue sites, all into R (the first
    // green plane).
    void Pass3() {
        Cells([&](int y, int x) {
            R.set(y, x + 1, Raw(y, x + 1), kD032P3);
            R.set(y + 1, x, Raw(y + 1, x), kD032P3);
            for (const int d : {0, 1}) {
                const int sy = y + d, sx = x + d;
                const i64 hh = Curv(W1, sy, sx, 0, 2) + Curv(W2, sy, sx, 0, 2);
                const i64 vv = Curv(W1, sy, sx + 1, 2, 0) + Curv(W2, sy, sx + 1, 2, 0);
                const i64 gh = W0.at(sy, sx), gv = W0.at(sy, sx + 1);
                R.set(sy, sx, hh + vv < 1 ? (gh + gv) / 2 : TruncF(float(vv * gh + hh * gv) * Inv(hh + vv)), kD032P3);
            }
        });
    }

    // Green at (y, x) of `written` from `read` by the self-weighted curvature interpolation.
    i64 SelfWeighted(const RefPlane& read, int y, int x) const {
        i64 uw, us;
        const i64 W = CurvH(read, y, x, &uw), S = CurvV(read, y, x, &us);
        const i64 ew = Abs(read.at(y, x + 1) - read.at(y, x - 1)) + Abs(read.at(y, x) - uw);
        const i64 es = Abs(read.at(y + 1, x) - read.at(y - 1, x)) + Abs(read.at(y, x) - us);
        if (ew + es >= 1)
            return TruncF(float(ew * S + es * W) * Inv(ew + es));
        return (W + S) / 2;
    }
    // The second green stage: n runs, each one column further right, reading the plane the previous run wrote
    // (first R), writing G and B by turns so that the last run writes G.
    void SecondGreenStage() {
        RefPlane* read = &R;
        RefPlane* written = n_ % 2 == 1 ? &G : &B;
        for (int j = 1; j <= n_; ++j) {
            ++ox_;
            Cells([&](int y, int x) {
                written->set(y, x + 1, read->at(y, x + 1), kD032P1_1);
                written->set(y + 1, x, read->at(y + 1, x), kD032P1_1);
                written->set(y + 1, x + 1, SelfWeighted(*read, y + 1, x + 1), kD032P1_1);
                written->set(y, x, SelfWeighted(*read, y, x), kD032P1_1);
            });
            read = written;
            written = written == &G ? &B : &G;
        }
        if (n_ % 2 == 1)
            ++ox_;
    }

    // Adapted difference at the raw site (y, x) (plane coordinates), offset by 16383.
    i64 Adapted(int y, int x) const {
        const i64 g0 = G.at(y, x);
        const i64 ch = Abs(G.at(y, x + 1) + G.at(y, x - 1) - 2 * g0) / 2;
        const i64 cv = Abs(G.at(y + 1, x) + G.at(y - 1, x) - 2 * g0) / 2;
        const i64 eh = Abs((G.at(y, x - 1) - Raw(y, x - 1)) + (G.at(y, x + 1) - Raw(y, x + 1))) / 2;
        const i64 ev = Abs((G.at(y - 1, x) - Raw(y - 1, x)) + (G.at(y + 1, x) - Raw(y + 1, x))) / 2;
        const i64 e = ch + cv > 0 ? (ch * ev + eh * cv) / (ch + cv) : (eh + ev) / 2;
        const i64 d = Raw(y, x) - g0;
        if (d >= 0)
            return 16383 + (d - e >= 0 ? d - e : 0);
        return 16383 + (d + e <= 0 ? d + e : 0);
    }
    // A: the adapted differences of the red site parked at R (0,1), of the blue site at B (1,2). Above 14 bits
    // a difference can leave the 16-bit representation; it is then held at its nearer end (0 or 65535) rather
    // than wrapped into a difference of the other sign. Every later step forms weighted means, which cannot
    // leave the range of their inputs.
    static i64 Saturated(i64 v) { return v < 0 ? 0 : (v > 65535 ? 65535 : v); }
    void PassA() {
        Cells([&](int y, int x) {
            R.set(y, x + 1, Saturated(Adapted(y, x)), kD032PA);
            B.set(y + 1, x + 2, Saturated(Adapted(y + 1, x + 1)), kD032PA);
        });
    }
    // Curvature-reduced difference from the parked values at (py, px) +- 2 into (y, x).
    void Reduce(RefPlane& p, int py, int px, int y, int x) {
        const i64 x0 = p.at(py, px) - 16383, xE = p.at(py, px + 2) - 16383, xW = p.at(py, px - 2) - 16383;
        const i64 xS = p.at(py + 2, px) - 16383, xN = p.at(py - 2, px) - 16383;
        const i64 aE = Abs(xE - x0), aW = Abs(xW - x0), aS = Abs(xS - x0), aN = Abs(xN - x0);
        const i64 h = aE + aW >= 1 ? (xE * aW + xW * aE) / (aE + aW) : (xE + xW) / 2;
        const i64 v = aS + aN >= 1 ? (xS * aN + xN * aS) / (aS + aN) : (xS + xN) / 2;
        const i64 ch = Abs(xE + xW - 2 * x0) / 2, cv = Abs(xS + xN - 2 * x0) / 2;
        p.set(y, x, 16383 + (ch + cv > 0 ? (h * cv + v * ch) / (ch + cv) : (h + v) / 2), kD032PB);
    }
    void PassB() {
        Cells([&](int y, int x) {
            Reduce(R, y, x + 1, y, x);
            Reduce(B, y + 1, x + 2, y + 1, x + 1);
        });
    }
    // The integer difference interpolation at (y, x) of p along the directions (ay, ax) and (by, bx).
    void Interpolate(RefPlane& p, int y, int x, int ay, int ax, int by, int bx, uint8_t pass) {
        const i64 g0 = G.at(y, x);
        const auto dir = [&](int sy, int sx, i64& e, i64& c) {
            const i64 gp = std::max<i64>(G.at(y + sy, x + sx), 1), gm = std::max<i64>(G.at(y - sy, x - sx), 1);
            const i64 dp = p.at(y + sy, x + sx) - 16383, dm = p.at(y - sy, x - sx) - 16383;
            const i64 up = Abs(gp - g0), um = Abs(gm - g0);
            e = up + um >= 1 ? (dp * um + dm * up) / (up + um) : (dp + dm) >> 1;
            c = (Abs(gp + gm - 2 * g0) >> 1) + Abs(gp - gm);
        };
        i64 eA, cA, eB, cB;
        dir(ay, ax, eA, cA);
        dir(by, bx, eB, cB);
        p.set(y, x, 16383 + (cA + cB >= 1 ? (eA * cB + eB * cA) / (cA + cB) : (eA + eB) / 2), pass);
    }
    // C: red at the blue site, blue at the red site, from the diagonals.
    void PassC() {
        Cells([&](int y, int x) {
            Interpolate(R, y + 1, x + 1, 1, -1, 1, 1, kD032PC);
            Interpolate(B, y, x, 1, -1, 1, 1, kD032PC);
        });
    }
    // D and F: red and blue at the green sites; E: at the red and blue sites; from the direct neighbours.
    void PassGreen(uint8_t pass) {
        Cells([&](int y, int x) {
            for (RefPlane* p : {&R, &B}) {
                Interpolate(*p, y + 1, x, 0, 1, 1, 0, pass);
                Interpolate(*p, y, x + 1, 0, 1, 1, 0, pass);
            }
        });
    }
    void PassColour() {
        Cells([&](int y, int x) {
            for (RefPlane* p : {&R, &B}) {
                Interpolate(*p, y, x, 0, 1, 1, 0, kD032PE);
                Interpolate(*p, y + 1, x + 1, 0, 1, 1, 0, kD032PE);
            }
        });
    }
    // G: green added back, limited to [0, maximum].
    void PassG() {
        Cells([&](int y, int x) {
            for (RefPlane* p : {&R, &B})
                for (const int dy : {0, 1})
                    for (const int dx : {0, 1}) {
                        const i64 v = p->at(y + dy, x + dx) - 16383 + G.at(y + dy, x + dx);
                        p->set(y + dy, x + dx, v < 0 ? 0 : (v > hi_ ? hi_ : v), kD032PG);
                    }
        });
    }

    const Plane& raw_;
    RefPlane W0, W1, W2;
    i64 lo_ = 1, hi_;
    int N_, n_;
    int oy_ = 0, ox_ = 0, h_ = 0, w_ = 0, dy_ = 0, dx_ = 0;
};

// ---------------------------------------------------------------------------------------------------------------
// The cases

enum class D032Input { kNoise, kExtremes, kRamps, kFlatSpikes };

const char* InputName(D032Input i) {
    switch (i) {
    case D032Input::kNoise:
        return "noise";
    case D032Input::kExtremes:
        return "extremes";
    case D032Input::kRamps:
        return "ramps";
    case D032Input::kFlatSpikes:
        return "flat with spikes";
    }
    return "?";
}

Plane MakeInput(D032Input kind, int rows, int columns, int maxValue, unsigned seed) {
    Plane p(rows, columns);
    std::mt19937 rng(seed);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            uint16_t v = 0;
            switch (kind) {
            case D032Input::kNoise:
                v = static_cast<uint16_t>(rng() % unsigned(maxValue + 1));
                break;
            case D032Input::kExtremes: // 0, 1, the maximum and its neighbour
                v = static_cast<uint16_t>(std::array<int, 4>{0, 1, maxValue - 1, maxValue}[rng() % 4]);
                break;
            case D032Input::kRamps: // a horizontal and a vertical ramp, colour sites offset from green
                v = static_cast<uint16_t>((i64(x) * maxValue / std::max(1, columns - 1) +
                                           i64(y) * maxValue / std::max(1, rows - 1) + ((x + y) % 2) * 97) /
                                          2 % (maxValue + 1));
                break;
            case D032Input::kFlatSpikes:
                v = static_cast<uint16_t>(rng() % 23 == 0 ? (rng() % 2 ? maxValue : 0) : maxValue / 3);
                break;
            }
            p.at(y, x) = v;
        }
    return p;
}

struct D032Outputs {
    Plane r, g, b;
};

D032Outputs RunD032(Path path, dlx::cpu::Target target, const Plane& rawIn, CBereich_Offset region,
                    const D032Outputs& initial, int maxValue, int iterations, int secondGreen) {
    BMFarbinterpolationD032 v;
    v.SetPath(path, target);
    v.MaxGrauwert = maxValue;
    int ints[9] = {0, 0, 0, 0, iterations, 1, 100, secondGreen, 0};
    v.SetParameter(ints, nullptr);
    Plane raw = rawIn;
    D032Outputs out = initial;
    CI2Matrix rm = AsMatrix(raw), R = AsMatrix(out.r), G = AsMatrix(out.g), B = AsMatrix(out.b);
    EXPECT_EQ(v.Interpolate(&region, &rm, &R, &G, &B), 0);
    return out;
}

// The first position where the code's plane differs from the reference, with the pass that wrote the
// reference's value there last; "" when equal.
std::string FirstD032Mismatch(const Plane& actual, const RefPlane& ref) {
    for (int y = 0; y < ref.rows; ++y)
        for (int x = 0; x < ref.columns; ++x) {
            const size_t i = size_t(y) * size_t(ref.columns) + size_t(x);
            if (actual.values[i] != ref.v[i])
                return "at " + std::to_string(y) + "," + std::to_string(x) + ": " + std::to_string(actual.values[i]) +
                       " instead of " + std::to_string(ref.v[i]) + " (last written by pass " +
                       kD032PassNames[ref.writer[i]] + ")";
        }
    return "";
}

struct D032FrameCase {
    int rows, columns;
    int maxValue;
    int iterations;
    int secondGreen;
    // Region inside the raw image: margins top, left, bottom, right (outputs of the region's size).
    int top, left, bottom, right;
};

class D032Reference_ : public ::testing::TestWithParam<D032FrameCase> {};

TEST_P(D032Reference_, EveryPathEqualsTheReference) {
    const D032FrameCase c = GetParam();
    int covered = 0;
    for (const D032Input input : {D032Input::kNoise, D032Input::kExtremes, D032Input::kRamps, D032Input::kFlatSpikes})
        for (int phase = 0; phase < 4; ++phase) {
            const Plane raw = MakeInput(input, c.rows, c.columns, c.maxValue, unsigned(phase * 7 + int(input) + 1));
            const CBereich_Offset region = Region(c.top, c.left, c.rows - 1 - c.bottom, c.columns - 1 - c.right, phase);
            const int outRows = c.rows - c.top - c.bottom, outColumns = c.columns - c.left - c.right;
            // Outputs start with a pattern, so that values a pass reads before any pass wrote them show up.
            D032Outputs initial{Plane(outRows, outColumns), Plane(outRows, outColumns), Plane(outRows, outColumns)};
            for (size_t i = 0; i < initial.g.values.size(); ++i) {
                initial.r.values[i] = static_cast<uint16_t>(i * 7 % 1009);
                initial.g.values[i] = static_cast<uint16_t>(i * 11 % 1013);
                initial.b.values[i] = static_cast<uint16_t>(i * 13 % 1019);
            }
            D032Reference ref(raw, region, c.maxValue, c.iterations, c.secondGreen, initial.r, initial.g, initial.b);
            ref.Run();
            for (size_t i = 0; i < ref.G.v.size(); ++i)
                covered += ref.R.writer[i] == kD032PG;
            // the cell steps, the baseline path, then the wide path on each wider target
            std::vector<std::pair<Path, dlx::cpu::Target>> runs{{Path::kCells, dlx::cpu::Target::kBaseline}};
            for (const dlx::cpu::Target target : RunnableTargets())
                runs.emplace_back(target == dlx::cpu::Target::kBaseline ? Path::kBaseline : Path::kWide, target);
            for (const auto& [path, target] : runs) {
                const D032Outputs out =
                    RunD032(path, target, raw, region, initial, c.maxValue, c.iterations, c.secondGreen);
                const char* name = path == Path::kCells ? "cells" : dlx::cpu::NameOf(target);
                const std::string where =
                    std::string(name) + ", " + InputName(input) + ", phase " + std::to_string(phase) + ": ";
                EXPECT_EQ(FirstD032Mismatch(out.g, ref.G), "") << where << "green";
                EXPECT_EQ(FirstD032Mismatch(out.r, ref.R), "") << where << "red";
                EXPECT_EQ(FirstD032Mismatch(out.b, ref.B), "") << where << "blue";
            }
            if (HasFailure())
                return; // the first input that differs is enough
        }
    // Frames above twice the margin get final values.
    if (c.rows - c.top - c.bottom > 56 && c.columns - c.left - c.right > 56) {
        EXPECT_GT(covered, 0);
    }
    DLX_SKIP_IF_NO_WIDE_FORMS();
}

INSTANTIATE_TEST_SUITE_P(
    Frames, D032Reference_,
    ::testing::Values(D032FrameCase{1, 1, 16383, 1, 1, 0, 0, 0, 0}, D032FrameCase{2, 2, 16383, 1, 1, 0, 0, 0, 0},
                      D032FrameCase{5, 3, 16383, 1, 1, 0, 0, 0, 0}, D032FrameCase{31, 27, 16383, 1, 1, 0, 0, 0, 0},
                      D032FrameCase{54, 61, 4095, 0, 1, 0, 0, 0, 0}, D032FrameCase{61, 59, 16383, 1, 1, 0, 0, 0, 0},
                      D032FrameCase{60, 64, 65535, 1, 1, 0, 0, 0, 0}, D032FrameCase{33, 260, 16383, 1, 1, 0, 0, 0, 0},
                      D032FrameCase{300, 43, 16383, 0, 1, 0, 0, 0, 0}, D032FrameCase{65, 71, 16383, 3, 1, 0, 0, 0, 0},
                      D032FrameCase{64, 70, 4095, 3, 1, 0, 0, 0, 0}, D032FrameCase{62, 66, 65535, 3, 1, 0, 0, 0, 0},
                      D032FrameCase{60, 605, 16383, 1, 1, 0, 0, 0, 0}, D032FrameCase{60, 605, 65535, 0, 1, 0, 0, 0, 0},
                      // a region inside a larger raw image: raw and plane rows of different lengths
                      D032FrameCase{71, 80, 16383, 1, 1, 3, 5, 2, 4}, D032FrameCase{70, 83, 65535, 3, 1, 4, 1, 3, 6},
                      // the second green stage repeated
                      D032FrameCase{64, 72, 16383, 1, 2, 0, 0, 0, 0}, D032FrameCase{66, 75, 16383, 1, 3, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<D032FrameCase>& i) {
        const D032FrameCase& c = i.param;
        std::string s = std::to_string(c.rows) + "x" + std::to_string(c.columns) + "_max" + std::to_string(c.maxValue) +
                        "_n" + std::to_string(c.iterations);
        if (c.secondGreen != 1)
            s += "_green" + std::to_string(c.secondGreen);
        if (c.top + c.left + c.bottom + c.right > 0)
            s += "_inner";
        return s;
    });

// The reference itself on the worked values: flat raw 1000 gives 1000 everywhere in the final area; the
// curvature step on five samples of 283 gives 282.
TEST(D032ReferenceSelf, FlatFrameGivesItsValue) {
    const Plane raw(64, 64, 1000);
    const Plane init(64, 64, 0);
    D032Reference ref(raw, Region(0, 0, 63, 63, 0), 16383, 1, 1, init, init, init);
    ref.Run();
    int checked = 0;
    for (size_t i = 0; i < ref.G.v.size(); ++i)
        if (ref.R.writer[i] == kD032PG) {
            ASSERT_EQ(ref.R.v[i], 1000);
            ASSERT_EQ(ref.G.v[i], 1000);
            ASSERT_EQ(ref.B.v[i], 1000);
            ++checked;
        }
    EXPECT_EQ(checked, (64 - 44) * (64 - 44)); // 11 passes, each 2 in from every side
}

} // namespace
