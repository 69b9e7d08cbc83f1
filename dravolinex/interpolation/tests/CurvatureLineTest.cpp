// The curvature multi-pass line (014 to 040) over whole frames against a plain reference of its passes written
// out here from the formulas alone: one site at a time in (row, column) coordinates, 64-bit integers, double or
// single precision as the formulas state, nothing shared with the library's steps.

#include "dravolinex/interpolation/BMFarbinterpolation014.h"
#include "dravolinex/interpolation/BMFarbinterpolation026.h"
#include "dravolinex/interpolation/BMFarbinterpolation030.h"
#include "dravolinex/interpolation/BMFarbinterpolation031.h"
#include "dravolinex/interpolation/BMFarbinterpolation033.h"
#include "dravolinex/interpolation/BMFarbinterpolation034.h"
#include "dravolinex/interpolation/BMFarbinterpolation035.h"
#include "dravolinex/interpolation/BMFarbinterpolation036.h"
#include "dravolinex/interpolation/BMFarbinterpolation037.h"
#include "dravolinex/interpolation/BMFarbinterpolation040.h"
#include "dravolinex/interpolation/BorderMirror.h"
#include "dravolinex/testing/BayerTestKit.h"
#include "ReferencePlane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace dlx::testing;
using namespace dlx::testing::reference;

// Runs ten variants of the line over generated frames and compares their colour planes with those
// of CurvRef. CurvRef aligns the region to whole 2x2 cells, then Run picks the variant's passes,
// which work on areas one border smaller per pass. The passes share the planes R, G, B, H1 and H2
// and park scratch values in them, so their order is fixed. The test mirrors the reference's
// border where the variant does and calls Interpolate twice. The enumerators must keep this order,
// because the helpers choose behaviour with < and >= and LineName indexes by value.
enum class LineVariant { k014, k026, k030, k031, k033, k034, k035, k036, k037, k040 };

const char* LineName(LineVariant v) {
    static const char* names[] = {"014", "026", "030", "031", "033", "034", "035", "036", "037", "040"};
    return names[int(v)];
}

std::unique_ptr<BMFarbinterpolation014> MakeLine(LineVariant v) {
    switch (v) {
    case LineVariant::k014:
        return std::make_unique<BMFarbinterpolation014>();
    case LineVariant::k026:
        return std::make_unique<BMFarbinterpolation026>();
    case LineVariant::k030:
        return std::make_unique<BMFarbinterpolation030>();
    case LineVariant::k031:
        return std::make_unique<BMFarbinterpolation031>();
    case LineVariant::k033:
        return std::make_unique<BMFarbinterpolation033>();
    case LineVariant::k034:
        return std::make_unique<BMFarbinterpolation034>();
    case LineVariant::k035:
        return std::make_unique<BMFarbinterpolation035>();
    case LineVariant::k036:
        return std::make_unique<BMFarbinterpolation036>();
    case LineVariant::k037:
        return std::make_unique<BMFarbinterpolation037>();
    case LineVariant::k040:
        return std::make_unique<BMFarbinterpolation040>();
    }
    return nullptr;
}

// Sites lost at each side per pass: 4 from 036 on, 2 before. It must stay even, or the cells of a
// shrunken area would no longer start on the same colour.
int Border(LineVariant v) {
    return v >= LineVariant::k036 ? 4 : 2;
}
// Must match the highest pass number that Run reaches, since Holds and Valid derive their margins
// from it. For 026 that is three green passes, GreenPeaks at 4 and 5, colour at 6 and ColourPeaks
// at 7 and 8, so 8; 031 merges the first steps and ends at 7.
int Passes(LineVariant v) {
    return v == LineVariant::k014 ? 5 : (v == LineVariant::k031 ? 7 : (v >= LineVariant::k036 ? 9 : 8));
}
// True for 014 to 033. From 034 on the border keeps what the outer passes and the caller left
// there.
bool Mirrors(LineVariant v) {
    return v < LineVariant::k034;
}
// The variant's own line: 030 and everything after it.
bool From030(LineVariant v) {
    return v >= LineVariant::k030;
}

// Brings a value into the range of a 16-bit plane before it is stored; a second difference alone
// can reach 2 * 65535.
i64 Sat16(i64 v) {
    return std::clamp<i64>(v, 0, 65535);
}

// clamp(trunc(x)) of a float.
i64 ClampTruncF(float x, i64 lo, i64 hi) {
    // The range tests come before the cast because converting a float outside the integer's range
    // is undefined in C++. NaN yields the lower bound.
    if (std::isnan(x) || x <= float(lo))
        return lo;
    if (x >= float(hi))
        return hi;
    return i64(x);
}

// ---- The reference

class CurvRef {
public:
    // Derives the window of whole 2x2 cells that the passes walk. The planes take over the earlier
    // contents of r, g and b, so sites that no pass writes still compare equal to an output left
    // untouched. The raw frame is held by reference and must outlive this object.
    CurvRef(LineVariant v, const Plane& raw, const CBereich_Offset& region, const Plane& r, const Plane& g,
            const Plane& b, int lo = 1, int hi = 16383)
        : v_(v), raw_(raw), R(r), G(g), B(b), H1(g.rows, g.columns), H2(g.rows, g.columns), lo_(lo), hi_(hi) {
        const int r0 = region.firstRow, c0 = region.firstColumn, r1 = region.lastRow, c1 = region.lastColumn;
        // The remainder keeps the sign in C++, so negatives round towards zero: 3 gives 2 and -3
        // gives -2.
        const auto even = [](int x) { return x - x % 2; };
        // Bit 0 of the phase shifts the first column and bit 1 the first row, so that (sr, sc)
        // lands on a site whose raw value goes to R. With firstColumn 3 and phase 0 the start is
        // 2, which lies before the region and moves on to 4.
        int sc = even(c0) + (region.phase & 1), sr = even(r0) + ((region.phase >> 1) & 1);
        if (sc < c0)
            sc += 2;
        if (sr < r0)
            sr += 2;
        int nr = even(r1 - r0 + 1), nc = even(c1 - c0 + 1);
        // Shifting the start by the phase can push the end past the region, so whole cells are
        // dropped until it fits.
        while (sr + nr > r1 + 1)
            nr -= 2;
        while (sc + nc > c1 + 1)
            nc -= 2;
        // The last row and column are fixed before the start is moved into the frame. Clipping at
        // the top left therefore shortens the window instead of sliding it.
        int lr = sr + nr - 1, lc = sc + nc - 1;
        // Clipping goes in steps of two on both sides to keep the phase and an even size.
        while (sr < 0)
            sr += 2;
        while (sc < 0)
            sc += 2;
        while (lr >= raw.rows)
            lr -= 2;
        while (lc >= raw.columns)
            lc -= 2;
        sr_ = sr;
        sc_ = sc;
        h_ = lr - sr + 1;
        w_ = lc - sc + 1;
        // Offset from raw to output coordinates: output row 0 is the region's first row, even
        // where that lies above the frame.
        dy_ = r0;
        dx_ = c0;
    }

    // The window must stay larger than 2 after the last pass has shrunk it. For 014 that means 2 *
    // 2 * 5 + 2 = 22, so the smallest even size accepted is 24.
    bool Holds() const {
        const int need = 2 * Border(v_) * Passes(v_) + 2;
        return h_ > need && w_ > need;
    }

    // Dispatches to the variant's passes and leaves the planes unchanged when the window is too
    // small. The numbers handed to the steps say how many borders their area is shrunk by, so they
    // must rise in call order; GreenPeaks and ColourPeaks use two numbers each.
    void Run() {
        if (!Holds())
            return;
        // 031 weighs the two green estimates at once inside its first pass, so it needs no
        // curvature planes and its later steps run one number earlier than in 026.
        if (v_ == LineVariant::k031) {
            Activity031();
            Marks031();
            GreenPeaks(3);
            Colour014(5);
            ColourPeaks(6);
            return;
        }
        Pass1();
        Pass2();
        Pass3();
        if (v_ >= LineVariant::k036) {
            Hues();
            return;
        }
        if (v_ == LineVariant::k014) {
            Peak014();
            Colour014(5);
            return;
        }
        GreenPeaks(4);
        if (v_ >= LineVariant::k034)
            Quotients(6);
        else
            Colour014(6);
        ColourPeaks(7);
    }

    // Aligned area in output coordinates: rows [y0, y1), columns [x0, x1).
    void Aligned(int& y0, int& x0, int& y1, int& x1) const {
        y0 = sr_ - dy_;
        x0 = sc_ - dx_;
        y1 = y0 + h_;
        x1 = x0 + w_;
    }
    // Valid area in output coordinates: rows [y0, y1), columns [x0, x1).
    void Valid(int& y0, int& x0, int& y1, int& x1) const {
        // Mirroring variants give up one more site per side than the last pass does: 2 * 5 + 1 =
        // 11 for 014.
        const int s = Border(v_) * Passes(v_) + (Mirrors(v_) ? 1 : 0);
        y0 = sr_ - dy_ + s;
        x0 = sc_ - dx_ + s;
        y1 = sr_ - dy_ + h_ - s;
        x1 = sc_ - dx_ + w_ - s;
    }

    // A read outside the frame fails the test but is then clamped, so the run goes on and reports
    // further errors instead of touching foreign memory.
    i64 Raw(int y, int x) const {
        EXPECT_TRUE(y >= 0 && y < raw_.rows && x >= 0 && x < raw_.columns) << "raw read outside " << y << "," << x;
        return raw_.at(std::clamp(y, 0, raw_.rows - 1), std::clamp(x, 0, raw_.columns - 1));
    }
    // Planes indexed in raw coordinates.
    i64 at(const RefPlane& p, int y, int x) const { return p.at(y - dy_, x - dx_); }
    // Takes raw coordinates like at(), so the passes never deal with the region offset themselves.
    void put(RefPlane& p, int y, int x, i64 v, uint8_t pass) { p.set(y - dy_, x - dx_, v, pass); }
    i64 Clamp(i64 v) const { return std::clamp<i64>(v, lo_, hi_); }

    // Cells of pass k (1-based): the aligned area shrunk by k borders; `skip` cells left out at each row's end.
    void Cells(int k, int skip, const std::function<void(int, int)>& fn) const {
        // Window and border are both even, so (y, x) is an R site in any pass, (y + 1, x + 1) a B
        // site and the other two are green. The far corner of the last cell still lies inside the
        // area.
        const int b = Border(v_) * k;
        for (int y = sr_ + b; y < sr_ + h_ - b; y += 2)
            for (int x = sc_ + b; x < sc_ + w_ - b - 2 * skip; x += 2)
                fn(y, x);
    }

    // 4.102 curvature interpolation in double precision at (y, x) along (dy, dx).
    struct Est {
        i64 e, act;
    };
    // Estimates green at a colour site from a and b one step away and from A and Bv two steps away
    // on the same line. The sample c is scaled by a ratio of curvature terms, which is 1 on flat
    // data: with five samples of 100, num and den are both 120000 and the estimate is 100.
    Est Krm014(int y, int x, int dy, int dx) const {
        const i64 c = Raw(y, x), a = Raw(y + dy, x + dx), b = Raw(y - dy, x - dx), A = Raw(y + 2 * dy, x + 2 * dx),
                  Bv = Raw(y - 2 * dy, x - 2 * dx);
        const i64 m = std::max(Abs(c - Bv), Abs(c - A));
        double num, den;
        // A jump between the two greens larger than the change of the site's own colour selects
        // the form whose denominator is led by 6c², which stays positive for any c above 0.
        if (m < Abs(a - b)) {
            num = double(4 * c * (a + b)) + double(2 * b * Bv) + double(2 * a * A);
            den = double(6 * c * c) + double(Bv * Bv) + double(A * A) + double(2 * c * (A + Bv));
        } else {
            const i64 s = a + b;
            num = double(s * s) + double(4 * (b * b + a * a));
            den = double(2 * (c * s + b * (c + Bv) + a * (A + c)));
        }
        double ratio;
        // With c above 0 the denominator vanishes only when a and b are both 0, so the integer
        // quotient is 0 and so is the estimate.
        if (den == 0)
            ratio = c == 0 ? 1.0 : double((a + b) / (2 * c));
        else
            ratio = num / den;
        return {i64(double(c) * ratio), i64(std::fabs(double(a + b) - 2.0 * double(c) * ratio) + double(Abs(a - b)))};
    }

    // 014 and 026 use double precision, 030 to 036 single precision, and 037 and 040 the form with
    // an offset. The precision matters because the results are truncated to integers.
    i64 GreenEstimate(int y, int x, int dy, int dx) const {
        if (v_ >= LineVariant::k037)
            return Krm037(y, x, dy, dx);
        if (From030(v_))
            return KrmF(y, x, dy, dx);
        return Krm014(y, x, dy, dx).e;
    }
    // 030's single-precision curvature interpolation.
    i64 KrmF(int y, int x, int dy, int dx) const {
        const float c = float(Raw(y, x)), a = float(Raw(y + dy, x + dx)), b = float(Raw(y - dy, x - dx)),
                    A = float(Raw(y + 2 * dy, x + 2 * dx)), Bv = float(Raw(y - 2 * dy, x - 2 * dx));
        float num, den;
        if (std::fabs(a - b) <= std::max(std::fabs(c - A), std::fabs(c - Bv))) {
            const float s = a + b;
            num = s * s + 4.0f * (b * b + a * a);
            den = 2.0f * (c * s + b * (c + Bv) + a * (A + c));
        } else {
            num = 4.0f * c * (a + b) + 2.0f * b * Bv + 2.0f * a * A;
            den = 6.0f * c * c + Bv * Bv + A * A + 2.0f * c * (A + Bv);
        }
        const float ratio = den == 0.0f ? (c > 0.0f ? (a + b) / (2.0f * c) : 1.0f) : num / den;
        return i64(ratio * c);
    }

    // Leaves the horizontal green estimate in R and the vertical one in B. Both hold scratch
    // values until the colour step or Hues overwrites them.
    void Pass1() {
        Cells(1, 0, [&](int y, int x) {
            const i64 gT = std::max<i64>(Raw(y, x + 1), lo_), gB = std::max<i64>(Raw(y + 1, x), lo_);
            // The greens go into all three planes because Pass2 takes differences across green and
            // colour sites within R and within B.
            for (RefPlane* p : {&G, &R, &B}) {
                put(*p, y, x + 1, gT, 1);
                put(*p, y + 1, x, gB, 1);
            }
            for (const auto& [sy, sx] : {std::pair{y + 1, x + 1}, std::pair{y, x}}) {
                const i64 sH = Raw(sy, sx - 1) + Raw(sy, sx + 1), sV = Raw(sy - 1, sx) + Raw(sy + 1, sx);
                // When the row and column sums of the neighbouring greens agree to within 100, the
                // mean of the four serves as both estimates. Pass3 then returns it unchanged apart
                // from the clamp, whatever the weights: sums of 2000 and 2060 give 4060 / 4 =
                // 1015.
                if (v_ >= LineVariant::k033 && v_ != LineVariant::k040 && Abs(sH - sV) < 100) {
                    put(R, sy, sx, (sH + sV) / 4, 1);
                    put(B, sy, sx, (sH + sV) / 4, 1);
                    ++taken;
                    continue;
                }
                // Estimates of data above 14 bits can pass 65535: the plane keeps 65535.
                put(R, sy, sx, Sat16(GreenEstimate(sy, sx, 0, 1)), 1);
                put(B, sy, sx, Sat16(GreenEstimate(sy, sx, 1, 0)), 1);
            }
        });
    }
    // Absolute second difference of p along (dy, dx): 0 on a flat or evenly rising line.
    i64 K1(const RefPlane& p, int y, int x, int dy, int dx) const {
        return Abs(at(p, y - dy, x - dx) + at(p, y + dy, x + dx) - 2 * at(p, y, x));
    }
    // Averages the curvature at the four direct neighbours, leaving out the site itself.
    i64 K2(const RefPlane& p, int y, int x, int dy, int dx) const {
        return (K1(p, y, x - 1, dy, dx) + K1(p, y, x + 1, dy, dx) + K1(p, y - 1, x, dy, dx) + K1(p, y + 1, x, dy, dx)) /
               4;
    }
    // H2 receives the horizontal curvature from R and H1 the vertical one from B. Pass3 relies on
    // this pairing.
    void Pass2() {
        Cells(2, 0, [&](int y, int x) {
            for (const auto& [sy, sx] : {std::pair{y, x}, std::pair{y + 1, x + 1}}) {
                put(H2, sy, sx, Sat16(K2(R, sy, sx, 0, 1)), 2);
                put(H1, sy, sx, Sat16(K2(B, sy, sx, 1, 0)), 2);
            }
        });
    }
    void Pass3() {
        Cells(3, 0, [&](int y, int x) {
            for (const auto& [sy, sx] : {std::pair{y, x}, std::pair{y + 1, x + 1}}) {
                const i64 h = at(H2, sy, sx), v = at(H1, sy, sx), Hh = at(R, sy, sx), Vv = at(B, sy, sx);
                // The weights are crossed, so the direction with less curvature counts more. With
                // h = 30, v = 10 and estimates 1000 and 2000 the result is (10 * 1000 + 30 * 2000)
                // / 40 = 1750. Two zero curvatures would divide by zero, hence the plain mean.
                const i64 g = h + v == 0 ? (Hh + Vv) / 2 : (v * Hh + h * Vv) / (h + v);
                put(G, sy, sx, Clamp(g), 3);
            }
        });
    }
    // Repairs a green whose colour difference stands out from its four neighbours of the same
    // colour, all in the same direction and by more than 2000. G is changed in place, so the
    // neighbours above and to the left may already be corrected; the scan order is part of the
    // result.
    void Peak014() {
        Cells(4, 2, [&](int y, int x) {
            for (const auto& [sy, sx] : {std::pair{y, x}, std::pair{y + 1, x + 1}}) {
                const auto d = [&](int yy, int xx) { return Raw(yy, xx) - at(G, yy, xx); };
                const i64 d0 = d(sy, sx), dU = d(sy - 2, sx), dL = d(sy, sx - 2), dD = d(sy + 2, sx),
                          dR = d(sy, sx + 2);
                int above = 0, below = 0;
                for (i64 dn : {dU, dL, dD, dR}) {
                    above += d0 - dn > 2000;
                    below += d0 - dn < -2000;
                }
                if (above == 4 || below == 4) {
                    // Green is rebuilt from the raw value and the neighbours' mean difference. Raw
                    // 6000 with green 1000 gives d0 = 5000; neighbours of 100, 200, 100 and 0
                    // average 100, so green becomes 5900.
                    put(G, sy, sx, Clamp(Raw(sy, sx) - (dU + dL + dD + dR) / 4), 4);
                    ++taken;
                }
            }
        });
    }
    // 4.102 colour correlation at (y, x) with the neighbours at +-(dy, dx).
    i64 FK3(int y, int x, int dy, int dx) const {
        if (v_ != LineVariant::k014)
            return FK3F(y, x, dy, dx);
        const i64 P = Raw(y + dy, x + dx) - at(G, y + dy, x + dx), M = Raw(y - dy, x - dx) - at(G, y - dy, x - dx);
        // A neighbour counts as saturated when either its raw value or its green reaches the
        // maximum, since its difference then says little.
        const bool sP = Raw(y + dy, x + dx) >= hi_ || at(G, y + dy, x + dx) >= hi_;
        const bool sM = Raw(y - dy, x - dx) >= hi_ || at(G, y - dy, x - dx) >= hi_;
        i64 diff;
        taken += sM != sP;
        // One saturated neighbour is dropped and the other used alone; with both or neither
        // saturated the two are averaged. For green 500 with differences 100 and 300 the result is
        // 700, or 600 if the second is saturated.
        if (!sM)
            diff = sP ? M : (M + P) / 2;
        else
            diff = !sP ? P : (M + P) / 2;
        return std::clamp<i64>(at(G, y, x) + diff, 0, 16383);
    }
    // Reads only the raw frame and G, so it can overwrite the scratch values in R and B in any
    // order. Greens take the colour from the two neighbours along a row or column; the opposite
    // colour site averages the two diagonals.
    void Colour014(int k) {
        Cells(k, 0, [&](int y, int x) {
            put(R, y, x, Raw(y, x), 5);
            put(B, y + 1, x + 1, Raw(y + 1, x + 1), 5);
            put(R, y, x + 1, FK3(y, x + 1, 0, 1), 5);
            put(R, y + 1, x, FK3(y + 1, x, 1, 0), 5);
            put(R, y + 1, x + 1, (FK3(y + 1, x + 1, 1, -1) + FK3(y + 1, x + 1, 1, 1)) / 2, 5);
            put(B, y, x + 1, FK3(y, x + 1, 1, 0), 5);
            put(B, y + 1, x, FK3(y + 1, x, 0, 1), 5);
            put(B, y, x, (FK3(y, x, 1, -1) + FK3(y, x, 1, 1)) / 2, 5);
        });
    }


    // ---- 026 and 030

    float FR026(i64 a0, i64 a1, i64 a2, i64 b0, i64 b1, i64 b2) const {
        if (b1 == b2)
            return b1 == 0 ? float(a0) : float(b0) * float(a1 + a2 - 2 * b1) / float(2 * b1) + float(b1);
        int n = 0;
        float q = 0.0f;
        if (b2 > 0) {
            ++n;
            q += float(a2 - b2) / float(b2);
        }
        if (b1 > 0) {
            ++n;
            q += float(a1 - b1) / float(b1);
        }
        return n > 0 ? q * (float(b0) / float(n)) + float(b0) : float(a0);
    }
    // Puts the variant's test on the bends ea and eb of the two planes in front of FR026.
    // Returning a0 tells the callers that no peak was found.
    float FR(i64 a0, i64 a1, i64 a2, i64 b0, i64 b1, i64 b2) const {
        if (v_ < LineVariant::k031)
            return FR026(a0, a1, a2, b0, b1, b2);
        const i64 ea = a1 + a2 - 2 * a0, eb = b1 + b2 - 2 * b0;
        if (v_ == LineVariant::k034) {
            // Here both bends must be small to keep a0, whereas 031 and 033 already keep it when
            // one of them is.
            if (Abs(ea) <= 100 && Abs(eb) <= 100)
                return float(a0);
            // Opposite bends use the negated form. For unequal b1 and b2 the negation cancels
            // apart from rounding, but for equal ones it does not: b0 = 300, b1 = b2 = 200 and a1
            // + a2 = 600 give 350 plainly and 550 negated.
            if ((ea > 100 && eb < -100) || (ea < -100 && eb > 100))
                return -FR026(-a0, -a1, -a2, b0, b1, b2);
            return FR026(a0, a1, a2, b0, b1, b2);
        }
        if (v_ == LineVariant::k035) {
            if (Abs(ea) <= 100 && Abs(eb) <= 100)
                return float(a0);
            const i64 f = b1 + b2 == 0 ? 1 : b1 + b2;
            // Comes down to b0 * (a1 + a2) / (b1 + b2), written in the order that fixes the float
            // rounding: 300 * 1000 / 500 = 600.
            return float(b0) * (float((a1 + a2) - f) / float(f) + 1.0f);
        }
        if (Abs(ea) <= 100 || Abs(eb) <= 100)
            return float(a0);
        // Both bends exceed 100 in size at this point, so failing this test means that they have
        // opposite signs.
        if ((ea > 100 && eb > 100) || (ea < -100 && eb < -100))
            return FR026(a0, a1, a2, b0, b1, b2);
        return -FR026(-a0, -a1, -a2, b0, b1, b2);
    }
    // Share of the old value in a correction: a value of 1000 with an estimate of 1500 moves to
    // about 1100.
    static constexpr float kW = 0.8f;

    // Green correction at (y, x): src green source plane, raw the other plane.
    i64 Pik(const RefPlane& src, int y, int x) const {
        const i64 g0 = at(src, y, x);
        const auto est = [&](int dy, int dx) {
            return FR(g0, at(src, y + dy, x + dx), at(src, y - dy, x - dx), Raw(y, x), Raw(y + dy, x + dx),
                      Raw(y - dy, x - dx));
        };
        ++taken;
        if (!From030(v_)) {
            const float h = est(0, 2), v = est(2, 0);
            // The estimate nearer to the present value wins, and the horizontal one on a tie.
            const float e = std::fabs(float(g0) - h) <= std::fabs(float(g0) - v) ? h : v;
            return ClampTruncF(float(g0) * kW + e * (1.0f - kW), lo_, hi_);
        }
        float e[4];
        const int dirs[4][2] = {{0, 2}, {2, 0}, {2, 2}, {2, -2}};
        for (int k = 0; k < 4; ++k) {
            e[k] = est(dirs[k][0], dirs[k][1]);
            // One direction that agrees to within 100 is enough to keep the green, so a correction
            // needs disagreement in all four.
            if (std::fabs(float(g0) - e[k]) < 100.0f)
                return g0;
        }
        int best = 0;
        // The strict comparison lets the earlier direction win a tie.
        for (int k = 1; k < 4; ++k)
            if (std::fabs(float(g0) - e[k]) < std::fabs(float(g0) - e[best]))
                best = k;
        return ClampTruncF(e[best] * (1.0f - kW) + float(g0) * kW, lo_, hi_);
    }
    // Colour correction at (y, x) of the colour source plane src against G.
    i64 Pik1(const RefPlane& src, int y, int x) const {
        const i64 c0 = at(src, y, x);
        const auto est = [&](int dy, int dx) {
            return FR(c0, at(src, y + dy, x + dx), at(src, y - dy, x - dx), at(G, y, x), at(G, y + dy, x + dx),
                      at(G, y - dy, x - dx));
        };
        const float h = est(0, 2), v = est(2, 0);
        const float dh = std::fabs(float(c0) - h), dv = std::fabs(float(c0) - v);
        if (From030(v_) && (dh < 100.0f || dv < 100.0f))
            return c0;
        const float e = dh <= dv ? h : v;
        return ClampTruncF(float(c0) * kW + e * (1.0f - kW), lo_, hi_);
    }

    // ---- 036 to 040
    i64 Krm037(int y, int x, int dy, int dx) const {
        const float c = float(Raw(y, x) + 128), a = float(Raw(y + dy, x + dx) + 128), b = float(Raw(y - dy, x - dx) + 128),
                    A = float(Raw(y + 2 * dy, x + 2 * dx) + 128), Bv = float(Raw(y - 2 * dy, x - 2 * dx) + 128);
        const float s2 = a + b;
        float ratio;
        if (std::fabs(a - b) <= std::max(std::fabs(c - A), std::fabs(c - Bv)))
            ratio = (4.0f * b * b + 2.0f * s2 * s2 + 4.0f * a * a) / (2.0f * (b * (c + Bv) + 2.0f * s2 * c + a * (A + c)));
        else
            ratio = 2.0f * (b * (c + Bv) + 2.0f * s2 * c + a * (A + c)) /
                    ((c + Bv) * (c + Bv) + 8.0f * c * c + (A + c) * (A + c));
        return ClampTruncF(ratio * c - 128.0f, lo_, hi_);
    }
    // Integer division that treats a divisor of 0 as 1.
    static i64 D1(i64 a, i64 b) { return a / (b == 0 ? 1 : b); }
    // Passes 4 to 9 carry colour as shares scaled to 16383 instead of as differences. R and B hold
    // hues, then shares and parked greens, and receive real colour values only in pass 9, so no
    // step can be moved.
    void Hues() {
        const i64 M = 16383;
        Cells(4, 0, [&](int y, int x) {
            // Stores the hue, colour / (colour + green). Raw 3000 with green 1000 gives 16383 *
            // 3000 / 4000 = 12287.
            put(R, y, x, D1(M * Raw(y, x), Raw(y, x) + at(G, y, x)), 4);
            put(B, y + 1, x + 1, D1(M * Raw(y + 1, x + 1), Raw(y + 1, x + 1) + at(G, y + 1, x + 1)), 4);
        });
        Cells(5, 0, [&](int y, int x) {
            // The greens get the mean hue of their two neighbours of that colour, vertically or
            // horizontally as the mosaic places them.
            put(R, y, x + 1, (at(R, y, x) + at(R, y, x + 2)) / 2, 5);
            put(R, y + 1, x, (at(R, y, x) + at(R, y + 2, x)) / 2, 5);
            put(B, y, x + 1, (at(B, y + 1, x + 1) + at(B, y - 1, x + 1)) / 2, 5);
            put(B, y + 1, x, (at(B, y + 1, x + 1) + at(B, y + 1, x - 1)) / 2, 5);
        });
        // Smooths a hue at a green site along four directions whose samples are all green sites.
        // The weight floor of 1 keeps W at 4 or more, and the factors W - w add up to 3W: changes
        // of 10, 10, 10 and 70 weigh 90, 90, 90 and 30 out of 300.
        const auto A6 = [&](const RefPlane& p, int y, int x) {
            const int d[4][2] = {{0, 2}, {2, 0}, {1, 1}, {1, -1}};
            i64 W = 0, vs[4], ws[4];
            for (int k = 0; k < 4; ++k) {
                const i64 m = at(p, y - d[k][0], x - d[k][1]), c0 = at(p, y, x), pl = at(p, y + d[k][0], x + d[k][1]);
                vs[k] = (m + c0 + pl) / 3;
                ws[k] = std::max<i64>(1, Abs(c0 - m) + Abs(pl - c0));
                W += ws[k];
            }
            // each direction weighs (W - w_d) / 3W
            i64 num = 0;
            for (int k = 0; k < 4; ++k)
                num += (W - ws[k]) * vs[k];
            return num / (3 * W);
        };
        // The smoothed hues of a green site are parked at the colour site next to it in the same
        // row. Smoothing reads green sites only, so these writes cannot disturb it.
        Cells(6, 0, [&](int y, int x) {
            put(R, y, x, A6(R, y, x + 1), 6);
            put(R, y + 1, x + 1, A6(R, y + 1, x), 6);
            put(B, y, x, A6(B, y, x + 1), 6);
            put(B, y + 1, x + 1, A6(B, y + 1, x), 6);
        });
        Cells(7, 0, [&](int y, int x) {
            // Pairs each green with the colour site where pass 6 parked its hues; the two lists
            // have to agree.
            for (const auto& [gy, gx, py, px] : {std::array{y, x + 1, y, x}, std::array{y + 1, x, y + 1, x + 1}}) {
                const i64 g = at(G, gy, gx), rho = at(R, py, px), beta = at(B, py, px);
                // Inverts the hue: green 1000 with rho 12287 gives 1000 * 12287 / 4096 = 2999, the
                // 3000 of pass 4 less rounding. The floor of 1 keeps the sum positive.
                const i64 r1 = std::max<i64>(1, D1(g * rho, M - rho)), b1 = std::max<i64>(1, D1(g * beta, M - beta));
                const i64 g1 = g == 0 ? 1 : g, sum = r1 + g1 + b1;
                // From here on the three planes hold at green sites the parts of r + g + b, scaled
                // to M.
                put(G, gy, gx, g1 * M / sum, 7);
                put(R, gy, gx, r1 * M / sum, 7);
                put(B, gy, gx, b1 * M / sum, 7);
            }
        });
        // Interpolates a share from the four greens around a colour site, with crossed weights: a
        // large horizontal step favours the vertical mean.
        const auto H8 = [&](const RefPlane& p, int y, int x) {
            const i64 h = (at(p, y, x - 1) + at(p, y, x + 1)) / 2, wh = std::max<i64>(1, Abs(at(p, y, x + 1) - at(p, y, x - 1)));
            const i64 v = (at(p, y - 1, x) + at(p, y + 1, x)) / 2, wv = std::max<i64>(1, Abs(at(p, y + 1, x) - at(p, y - 1, x)));
            return (wh * v + wv * h) / (wh + wv);
        };
        Cells(8, 0, [&](int y, int x) {
            // Saves the green value of Pass3 in the site's own colour slot, because the G slot is
            // about to take the green share. These two lines must come before the writes to G.
            put(R, y, x, at(G, y, x), 8);
            put(B, y + 1, x + 1, at(G, y + 1, x + 1), 8);
            put(G, y, x, H8(G, y, x), 8);
            put(G, y + 1, x + 1, H8(G, y + 1, x + 1), 8);
            put(R, y + 1, x + 1, H8(R, y + 1, x + 1), 8);
            put(B, y, x, H8(B, y, x), 8);
        });
        Cells(9, 0, [&](int y, int x) {
            const auto gt = [&](int yy, int xx) { return at(G, yy, xx) == 0 ? 1 : at(G, yy, xx); };
            {
                // The parked green divided by its share gives the sum k of the three colours.
                // Green 1000 with share 4096 gives k = 3999; with a blue share of 4096, red is
                // 3999 * 8191 / 16383 = 1999 and blue 999.
                const i64 gv = at(R, y, x), t = gt(y, x), k = gv * M / t;
                // Red takes what the other two shares leave, so it must be computed while the B
                // slot still holds a share. The B site below follows the same order with R and B
                // swapped.
                put(R, y, x, Clamp(k * (M - t - at(B, y, x)) / M), 9);
                put(B, y, x, Clamp(at(B, y, x) * k / M), 9);
                put(G, y, x, gv, 9);
            }
            for (const auto& [gy, gx] : {std::pair{y, x + 1}, std::pair{y + 1, x}}) {
                // Green sites keep their raw value, and their sum k comes from it rather than from
                // an estimate.
                const i64 k = Raw(gy, gx) * M / gt(gy, gx);
                put(R, gy, gx, Clamp(k * at(R, gy, gx) / M), 9);
                put(B, gy, gx, Clamp(at(B, gy, gx) * k / M), 9);
                put(G, gy, gx, Raw(gy, gx), 9);
            }
            {
                const i64 gv = at(B, y + 1, x + 1), t = gt(y + 1, x + 1), k = gv * M / t;
                put(B, y + 1, x + 1, Clamp(k * (M - t - at(R, y + 1, x + 1)) / M), 9);
                put(R, y + 1, x + 1, Clamp(at(R, y + 1, x + 1) * k / M), 9);
                put(G, y + 1, x + 1, gv, 9);
            }
            ++taken;
        });
    }

    // ---- 034 and 035: quotients formed at each site directly (no row buffers)
    float Q(int y, int x) const {
        const i64 c = Raw(y, x), g = at(G, y, x);
        if (v_ == LineVariant::k035)
            return float(c - g);
        const i64 gg = g == 0 ? 1 : g;
        return float(c - gg) / float(gg);
    }
    // q1 and q2 must belong to the two sites at +-(dy, dx), since 035 divides their sum by the
    // greens there. With green 1000, relative values 0.25 and 0.75 give 1500 in 034; in 035 so do
    // differences 300 and 700 over a green sum of 2000.
    i64 FKq(int y, int x, int dy, int dx, float q1, float q2) const {
        const float g0 = float(at(G, y, x));
        if (v_ == LineVariant::k034)
            return ClampTruncF(g0 * ((q1 + q2) / 2.0f + 1.0f), lo_, hi_);
        i64 sum = at(G, y - dy, x - dx) + at(G, y + dy, x + dx);
        if (sum == 0)
            sum = 1;
        return ClampTruncF(g0 * ((q1 + q2) / float(sum) + 1.0f), lo_, hi_);
    }
    void Quotients(int k) {
        Cells(k, 0, [&](int y, int x) {
            // The R values are the four red sites around the cell's blue site and the B values the
            // four blue ones around its red site. Both sets run row by row, so 0 and 3 lie on one
            // diagonal and 1 and 2 on the other.
            const float R0 = Q(y, x), R1 = Q(y, x + 2), R2 = Q(y + 2, x), R3 = Q(y + 2, x + 2);
            const float B0 = Q(y - 1, x - 1), B1 = Q(y - 1, x + 1), B2 = Q(y + 1, x - 1), B3 = Q(y + 1, x + 1);
            put(R, y, x, Raw(y, x), 6);
            put(B, y + 1, x + 1, Raw(y + 1, x + 1), 6);
            put(R, y, x + 1, FKq(y, x + 1, 0, 1, R0, R1), 6);
            put(R, y + 1, x, FKq(y + 1, x, 1, 0, R0, R2), 6);
            put(R, y + 1, x + 1, (FKq(y + 1, x + 1, 1, 1, R0, R3) + FKq(y + 1, x + 1, 1, -1, R1, R2)) / 2, 6);
            put(B, y, x + 1, FKq(y, x + 1, 1, 0, B3, B1), 6);
            put(B, y + 1, x, FKq(y + 1, x, 0, 1, B3, B2), 6);
            put(B, y, x, (FKq(y, x, 1, 1, B3, B0) + FKq(y, x, 1, -1, B2, B1)) / 2, 6);
        });
    }

    // ---- 031
    void Activity031() {
        Cells(1, 0, [&](int y, int x) {
            put(G, y, x + 1, Raw(y, x + 1), 1);
            put(G, y + 1, x, Raw(y + 1, x), 1);
            for (const auto& [sy, sx] : {std::pair{y + 1, x + 1}, std::pair{y, x}}) {
                const auto est = [&](int dy, int dx, i64& act) {
                    const i64 c = Raw(sy, sx), a = Raw(sy + dy, sx + dx), b = Raw(sy - dy, sx - dx),
                              A = Raw(sy + 2 * dy, sx + 2 * dx), Bv = Raw(sy - 2 * dy, sx - 2 * dx);
                    // the ratio as 014's
                    const i64 m = std::max(Abs(c - Bv), Abs(c - A));
                    double num, den;
                    if (m < Abs(a - b)) {
                        num = double(4 * c * (a + b)) + double(2 * b * Bv) + double(2 * a * A);
                        den = double(6 * c * c) + double(Bv * Bv) + double(A * A) + double(2 * c * (A + Bv));
                    } else {
                        const i64 s2 = a + b;
                        num = double(s2 * s2) + double(4 * (b * b + a * a));
                        den = double(2 * (c * s2 + b * (c + Bv) + a * (A + c)));
                    }
                    const double ratio = den == 0 ? (c == 0 ? 1.0 : double((a + b) / (2 * c))) : num / den;
                    const double e = double(c) * ratio;
                    // The activity is the largest of three second differences along the line, with
                    // A and Bv scaled by the ratio to turn them into greens. It uses the
                    // untruncated estimate.
                    act = i64(std::max({std::fabs(double(a + b) - 2 * e), std::fabs(double(A) * ratio + e - 2.0 * double(a)),
                                        std::fabs(double(Bv) * ratio + e - 2.0 * double(b))}));
                    return i64(e);
                };
                i64 ah, av;
                const i64 h = est(0, 1, ah), v = est(1, 0, av);
                // Crossed weights again: the estimate with the lower activity counts more. The
                // test on ah alone is enough to avoid a zero divisor, as neither activity is
                // negative.
                put(G, sy, sx, Clamp(ah == 0 ? (h + v) / 2 : (h * av + ah * v) / (ah + av)), 1);
            }
        });
    }
    // Takes the smaller of the two curvatures, so a site is marked only if green bends both ways;
    // an edge along a row or column keeps a low mark.
    void Marks031() {
        Cells(2, 0, [&](int y, int x) {
            for (const auto& [sy, sx] : {std::pair{y, x}, std::pair{y + 1, x + 1}})
                put(H1, sy, sx, Sat16(std::min(K1(G, sy, sx, 0, 1), K1(G, sy, sx, 1, 0))), 2);
        });
    }

    // Two correction rounds, from G into H2 and back into G. Source and target are separate
    // planes, so the scan order has no influence. The second round's area is one border smaller,
    // which keeps its reads two sites away within what the first one wrote.
    void GreenPeaks(int k) {
        // The fill stands in for a previous value: in the first round a source more than 100 away
        // from it is sent to correction. 031 decides by its marks instead.
        std::fill(H2.v.begin(), H2.v.end(), uint16_t(v_ == LineVariant::k031 ? 257 : 65535));
        for (int it = 0; it < 2; ++it) {
            RefPlane& src = it == 0 ? G : H2;
            RefPlane& dst = it == 0 ? H2 : G;
            Cells(k + it, 2, [&](int y, int x) {
                put(dst, y, x + 1, at(src, y, x + 1), uint8_t(k + it));
                put(dst, y + 1, x, at(src, y + 1, x), uint8_t(k + it));
                for (const auto& [sy, sx] : {std::pair{y, x}, std::pair{y + 1, x + 1}}) {
                    nearFill[0] += it == 0 && v_ != LineVariant::k031 && Abs(65535 - at(src, sy, sx)) <= 100;
                    // In the second round dst is G and still holds the value from before the
                    // first, so only sites which that round moved by more than 100 are corrected
                    // again. 031 uses the same marks in both rounds.
                    const bool correct =
                        v_ == LineVariant::k031 ? at(H1, sy, sx) > 100 : Abs(at(dst, sy, sx) - at(src, sy, sx)) > 100;
                    put(dst, sy, sx, correct ? Pik(src, sy, sx) : at(src, sy, sx), uint8_t(k + it));
                }
            });
        }
    }
    // Does for R and B what GreenPeaks does for green, with H1 and H2 as the other planes. It
    // overwrites 031's marks, so it has to run after GreenPeaks.
    void ColourPeaks(int k) {
        std::fill(H1.v.begin(), H1.v.end(), uint16_t(257));
        std::fill(H2.v.begin(), H2.v.end(), uint16_t(257));
        for (int it = 0; it < 2; ++it) {
            RefPlane& sR = it == 0 ? R : H1;
            RefPlane& dR = it == 0 ? H1 : R;
            RefPlane& sB = it == 0 ? B : H2;
            RefPlane& dB = it == 0 ? H2 : B;
            Cells(k + it, 2, [&](int y, int x) {
                const auto site = [&](RefPlane& src, RefPlane& dst, int sy, int sx) {
                    nearFill[1] += it == 0 && Abs(257 - at(src, sy, sx)) <= 100;
                    // With the fill of 257, first-round sources from 157 to 357 are copied without
                    // a correction.
                    put(dst, sy, sx, Abs(at(dst, sy, sx) - at(src, sy, sx)) > 100 ? Pik1(src, sy, sx) : at(src, sy, sx),
                        uint8_t(k + it));
                };
                site(sR, dR, y, x);
                site(sB, dB, y + 1, x + 1);
                site(sR, dR, y, x + 1);
                site(sR, dR, y + 1, x);
                site(sR, dR, y + 1, x + 1);
                site(sB, dB, y, x + 1);
                site(sB, dB, y + 1, x);
                site(sB, dB, y, x);
            });
        }
    }
    // 026's colour correlation in single precision.
    i64 FK3F(int y, int x, int dy, int dx) const {
        const i64 g0 = at(G, y, x), gP = at(G, y + dy, x + dx), gM = at(G, y - dy, x - dx), rP = Raw(y + dy, x + dx),
                  rM = Raw(y - dy, x - dx);
        float v = float(rP + rM) / 2.0f;
        if (gP != gM) {
            // Scales green by the mean relative excess of the colour at the two neighbours. Raw
            // 500 over green 400 and raw 1000 over green 800 give 0.25 each, so a green of 600
            // becomes 750. A neighbour with green 0 drops out, and if both are 0 the mean of the
            // raw values stands.
            if (gM > 0 && gP > 0)
                v = (float(rM - gM) / float(gM) + float(rP - gP) / float(gP)) * float(g0) / 2.0f + float(g0);
            else if (gM > 0)
                v = float(rM - gM) / float(gM) * float(g0) + float(g0);
            else if (gP > 0)
                v = float(rP - gP) / float(gP) * float(g0) + float(g0);
        } else if (gM > 0) {
            v = float(rP + rM - 2 * gM) / float(2 * gM) * float(g0) + float(gM);
        }
        return ClampTruncF(v, lo_, hi_);
    }

    // Mutable because const methods such as Pik and FK3 count in it. Hues adds one per cell of its
    // last pass, so for 036 and later the count is above 0 whenever that pass runs.
    mutable long taken = 0;
    long nearFill[2] = {0, 0}; // first-iteration sources copied because they lie within 100 of the fill // branches of the rarer kind (peaks corrected, one-sided saturation)
    LineVariant v_;
    const Plane& raw_;
    // R, G and B end as the result; H1 and H2 hold curvatures, marks or the other side of a
    // correction round, depending on the pass.
    RefPlane R, G, B, H1, H2;
    int lo_, hi_;
    // Window start and size in raw coordinates, then the raw coordinates of output site (0, 0).
    int sr_ = 0, sc_ = 0, h_ = 0, w_ = 0, dy_ = 0, dx_ = 0;
};

// Raw frames with smooth areas, edges, noise, isolated peaks and saturated pixels, so that every branch of the
// steps is taken.
Plane TestFrame(int rows, int cols, unsigned seed, int maxValue = 16383) {
    const RgbImage scene = MakeScene(Scene::Edges, rows, cols, maxValue, seed);
    Plane raw = Mosaic(scene, int(seed & 3));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, 99), noise(-300, 300), any(0, maxValue);
    for (auto& v : raw.values) {
        // Out of 100 draws, 3 saturate the pixel, 2 replace it with a random value, 1 sets it to 0
        // and the rest add noise of up to 300 either way.
        const int k = pick(rng);
        if (k < 3)
            v = uint16_t(maxValue);
        else if (k < 5)
            v = uint16_t(any(rng));
        else if (k < 6)
            v = 0;
        else
            v = uint16_t(std::clamp(int(v) + noise(rng), 0, maxValue));
    }
    return raw;
}

// Greens near 65535 and colours near 257 (for a clamp maximum of 65535).
Plane NearFillFrame(int rows, int cols, int phase) {
    Plane raw(rows, cols);
    std::mt19937 rng(unsigned(rows * 31 + cols + phase));
    // Both ranges straddle the limit of 100 around the fills: greens from 65435 and colours from
    // 157 to 357 count as near, the others do not. That exercises both the copied and the
    // corrected first-round sources.
    std::uniform_int_distribution<int> green(65380, 65535), colour(150, 380);
    const int redRow = (phase >> 1) & 1, redCol = phase & 1;
    // The two parity tests agree on red sites, where both hold, and on blue sites, where neither
    // does; the remaining sites are green.
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            raw.at(y, x) = uint16_t(((y & 1) == redRow) == ((x & 1) == redCol) ? colour(rng) : green(rng));
    return raw;
}

// The frame has rows x cols pixels; r0, c0, r1 and c1 are the region's corners, both inclusive,
// and may lie outside the frame.
struct LineCase {
    LineVariant v;
    int phase, rows, cols, r0, c0, r1, c1;
    int maxValue = 16383; // 65535: greens near the green fill, colours near the colour fill
};

// GoogleTest accepts only letters, digits and underscores here and needs unique names, so a
// negative corner is written as 100 plus its size: -3 becomes 103. The first case of 014 is
// V014_p0_31x34_at0_0.
std::string CaseName(const ::testing::TestParamInfo<LineCase>& info) {
    const LineCase& c = info.param;
    return std::string("V") + LineName(c.v) + (c.maxValue > 16383 ? "_nearFill" : "") + "_p" + std::to_string(c.phase) +
           "_" + std::to_string(c.rows) + "x" + std::to_string(c.cols) + "_at" +
           std::to_string(c.r0 < 0 ? 100 - c.r0 : c.r0) + "_" + std::to_string(c.c0 < 0 ? 100 - c.c0 : c.c0);
}

class CurvatureReference : public ::testing::TestWithParam<LineCase> {};

TEST_P(CurvatureReference, MatchesTheFormulasOverTheWholeFrame) {
    const LineCase& c = GetParam();
    const Plane raw = c.maxValue > 16383 ? NearFillFrame(c.rows, c.cols, c.phase)
                                         : TestFrame(c.rows, c.cols, unsigned(c.phase * 7 + c.rows + c.cols));
    const CBereich_Offset region = Region(c.r0, c.c0, c.r1, c.c1, c.phase);
    const int outRows = c.r1 - c.r0 + 1, outCols = c.c1 - c.c0 + 1;
    // Earlier contents that the call must not depend on inside the valid area.
    Plane r(outRows, outCols, 4321), g(outRows, outCols, 77), b(outRows, outCols, 9999);
    CurvRef ref(c.v, raw, region, r, g, b, 1, c.maxValue);
    // Run does nothing on a window that is too small, so without this check the reference would be
    // just the earlier contents.
    ASSERT_TRUE(ref.Holds());
    ref.Run();
    EXPECT_GT(ref.taken, 0) << "the frame takes none of the rarer branches";
    if (c.maxValue > 16383) {
        EXPECT_GT(ref.nearFill[0], 0) << "no green source near the fill";
        EXPECT_GT(ref.nearFill[1], 0) << "no colour source near the fill";
    }
    int y0, x0, y1, x1;
    ref.Valid(y0, x0, y1, x1);
    ASSERT_LT(y0, y1);
    ASSERT_LT(x0, x1);
    Plane er = ToPlane(ref.R), eg = ToPlane(ref.G), eb = ToPlane(ref.B);
    if (Mirrors(c.v))
        for (Plane* p : {&er, &eg, &eb}) {
            CI2Matrix m = AsMatrix(*p);
            // Valid returns exclusive ends while the mirror takes the last row and column, hence
            // the - 1.
            dlx::MirrorAroundValidArea(&m, y0, y1 - 1, x0, x1 - 1);
        }
    // Mirrored or not, every value of the planes is the reference's: the mirror fills the border, and without it
    // the passes' outer rings and the untouched earlier contents remain.
    y0 = x0 = 0;
    y1 = outRows;
    x1 = outCols;
    auto variant = MakeLine(c.v);
    // Has to equal the reference's upper limit, which drives its clamps and saturation tests.
    variant->MaxGrauwert = c.maxValue;
    Plane rawCopy = raw;
    CI2Matrix rm = AsMatrix(rawCopy), R = AsMatrix(r), G = AsMatrix(g), B = AsMatrix(b);
    CBereich_Offset reg = region;
    ASSERT_EQ(0, variant->Interpolate(&reg, &rm, &R, &G, &B));
    EXPECT_TRUE(PlanesEqual(eg, g, y0, x0, y1, x1, "G"));
    EXPECT_TRUE(PlanesEqual(er, r, y0, x0, y1, x1, "R"));
    EXPECT_TRUE(PlanesEqual(eb, b, y0, x0, y1, x1, "B"));
    // A second call of one size keeps its work planes (holding the first call's leftovers) and repeats the result
    // bit for bit.
    const Plane r1 = r, g1 = g, b1 = b;
    // The outputs go back to the values they had before the first call, because variants without a
    // mirror leave some of them visible at the border.
    std::fill(r.values.begin(), r.values.end(), uint16_t(4321));
    std::fill(g.values.begin(), g.values.end(), uint16_t(77));
    std::fill(b.values.begin(), b.values.end(), uint16_t(9999));
    ASSERT_EQ(0, variant->Interpolate(&reg, &rm, &R, &G, &B));
    EXPECT_TRUE(PlanesEqual(g1, g, y0, x0, y1, x1, "G again"));
    EXPECT_TRUE(PlanesEqual(r1, r, y0, x0, y1, x1, "R again"));
    EXPECT_TRUE(PlanesEqual(b1, b, y0, x0, y1, x1, "B again"));
}

std::vector<LineCase> Cases(std::initializer_list<LineVariant> vs) {
    std::vector<LineCase> out;
    for (LineVariant v : vs)
        for (int phase = 0; phase < 4; ++phase) {
            // Four more than the largest size that Holds rejects, which leaves room for the cells
            // lost to phase and odd corners: 26 for 014, where 24 is the smallest window accepted.
            const int minimal = 2 * Border(v) * Passes(v) + 6;
            out.push_back({v, phase, minimal + 5, minimal + 8, 0, 0, minimal + 4, minimal + 7});
            // Odd corners inside a larger frame, and a region reaching past the frame's top left.
            out.push_back({v, phase, minimal + 12, minimal + 11, 3, 1, minimal + 10, minimal + 9});
            // With firstRow -3 and phase 0 the window starts at row -2 and is clipped to 0. The
            // outputs still include the rows above the frame, so the offset between the
            // coordinates is tested too.
            out.push_back({v, phase, minimal + 6, minimal + 7, -3, -2, minimal + 5, minimal + 6});
        }
    return out;
}

std::vector<LineCase> NearFillCases() {
    std::vector<LineCase> out;
    // These variants compare with the fills in both peak steps and have 8 passes of border 2. They
    // need a window above 34, and 43 x 44 leaves 42 rows even in phase 3.
    for (LineVariant v : {LineVariant::k026, LineVariant::k030, LineVariant::k033, LineVariant::k035})
        for (int phase : {0, 3})
            out.push_back({v, phase, 43, 44, 0, 0, 42, 43, 65535});
    return out;
}
INSTANTIATE_TEST_SUITE_P(NearFill, CurvatureReference, ::testing::ValuesIn(NearFillCases()), CaseName);

INSTANTIATE_TEST_SUITE_P(Line, CurvatureReference,
                         ::testing::ValuesIn(Cases({LineVariant::k014, LineVariant::k026, LineVariant::k030,
                                                    LineVariant::k031, LineVariant::k033, LineVariant::k034,
                                                    LineVariant::k035, LineVariant::k036, LineVariant::k037,
                                                    LineVariant::k040})),
                         CaseName);

} // namespace
