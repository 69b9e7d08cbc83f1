#pragma once

// Cell formulas of the colour-difference variants. Between the first difference pass and the addition the red
// and blue planes hold colour - green + 16383 as 16-bit values. The integer forms are written in double
// precision: every product and sum of these 16-bit based integers is exact there (far below 2^53), and a
// quotient truncated toward zero equals the integer division, since the correctly rounded quotient of a
// numerator below 2^53 never crosses the next integer. This keeps the results of the 32-bit integer forms for
// 14-bit data and avoids their overflow above 14 bits; stored values saturate to the 16-bit range.

#include "dravolinex/foundation/SafeMath.h"
#include "dravolinex/interpolation/HueSteps.h"
#include "dravolinex/interpolation/InverseLut.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace dlx::cdiff {

// The steps are called per site from the pass loops: inlined there, their divisions overlap.
#define DLX_CELL_STEP [[gnu::always_inline]] inline

inline constexpr int kOffset = 16383; // difference representation: value - 16383 is the difference

inline double Abs(double v) noexcept {
    return std::fabs(v);
}
// Integer quotient truncated toward zero (b > 0), and the halves of the integer forms. The operands are
// integers far inside the 64-bit range, so the truncating conversion (one instruction) is safe.
inline double ToInteger(double v) noexcept {
    return static_cast<double>(static_cast<long long>(v));
}
inline double Quot(double a, double b) noexcept {
    return ToInteger(a / b);
}
inline double Half(double a) noexcept {
    return ToInteger(a * 0.5);
}
inline double FloorHalf(double a) noexcept { // a >> 1 on a signed integer
    return static_cast<double>(static_cast<long long>(a) >> 1);
}
inline uint16_t Store(double v) noexcept {
    return static_cast<uint16_t>(v < 0.0 ? 0.0 : (v > 65535.0 ? 65535.0 : v));
}

//            s[-sr]
//   s[-1]    s[0]    s[+1]     s: raw mosaic at a red or blue site, g: the green plane at the same site
//            s[+sr]
// The site's colour difference, moved toward 0 (never past it) by the green error there: the raw greens beside
// the site against the green plane, the direction with the smaller green curvature weighted more.
DLX_CELL_STEP double FarbDifferenzAnpassung(const uint16_t* s, const uint16_t* g, ptrdiff_t sr, ptrdiff_t gr) noexcept {
    const double g0 = g[0];
    const double ch = Half(Abs(double(g[1]) + g[-1] - 2.0 * g0));
    const double cv = Half(Abs(double(g[gr]) + g[-gr] - 2.0 * g0));
    const double eh = Half(Abs((double(g[-1]) - s[-1]) + (double(g[1]) - s[1])));
    const double ev = Half(Abs((double(g[-gr]) - s[-sr]) + (double(g[gr]) - s[sr])));
    const double e = ch + cv > 0.0 ? Quot(ch * ev + eh * cv, ch + cv) : Half(eh + ev);
    const double d = double(s[0]) - g0;
    const double moved = d >= 0.0 ? (d - e >= 0.0 ? d - e : 0.0) : (d + e <= 0.0 ? d + e : 0.0);
    return kOffset + moved;
}

//            p[-sv]
//   p[-sh]   p[0]    p[+sh]    differences of one colour at its own sites; out[0] from the four neighbours,
//            p[+sv]            p[0] only steering the weights
DLX_CELL_STEP void FarbDifferenzKruemmungsreduktion(const uint16_t* p, uint16_t* out, ptrdiff_t sh,
                                                    ptrdiff_t sv) noexcept {
    const double x0 = double(p[0]) - kOffset, xE = double(p[sh]) - kOffset, xW = double(p[-sh]) - kOffset;
    const double xS = double(p[sv]) - kOffset, xN = double(p[-sv]) - kOffset;
    const double aE = Abs(xE - x0), aW = Abs(xW - x0);
    const double h = aE + aW >= 1.0 ? Quot(xE * aW + xW * aE, aE + aW) : Half(xE + xW);
    const double ch = Half(Abs(xE + xW - 2.0 * x0));
    const double aS = Abs(xS - x0), aN = Abs(xN - x0);
    const double v = aS + aN >= 1.0 ? Quot(xS * aN + xN * aS, aS + aN) : Half(xS + xN);
    const double cv = Half(Abs(xS + xN - 2.0 * x0));
    out[0] = Store(kOffset + (ch + cv > 0.0 ? Quot(h * cv + v * ch, ch + cv) : Half(h + v)));
}

// Neighbour greens of a difference interpolation (a 0 counts as 1), the site's green and the neighbours'
// differences along the directions a and b.
struct Nachbarn {
    double gAp, gAm, gBp, gBm, g0, dAp, dAm, dBp, dBm;
};
DLX_CELL_STEP Nachbarn Lese(const uint16_t* p, const uint16_t* g, ptrdiff_t a, ptrdiff_t b) noexcept {
    const auto one = [](uint16_t v) { return v == 0 ? 1.0 : double(v); };
    return Nachbarn{one(g[a]),
                    one(g[-a]),
                    one(g[b]),
                    one(g[-b]),
                    double(g[0]),
                    double(p[a]) - kOffset,
                    double(p[-a]) - kOffset,
                    double(p[b]) - kOffset,
                    double(p[-b]) - kOffset};
}
// Direction weight: the green curvature (half, truncated) plus the green step across the site.
DLX_CELL_STEP double Richtungsgewicht(double gp, double gm, double g0) noexcept {
    return Half(Abs(gp + gm - 2.0 * g0)) + Abs(gp - gm);
}

//   p[-a] p[0] p[+a] (and along b): the difference at p[0] as the mean of its neighbours' differences, the
//   neighbour whose green is nearer g0 weighted more, the direction with less green variation weighted more;
//   integer divisions throughout.
DLX_CELL_STEP void FarbDifferenzInterpolationGanzzahl(uint16_t* p, const uint16_t* g, ptrdiff_t a,
                                                      ptrdiff_t b) noexcept {
    const Nachbarn n = Lese(p, g, a, b);
    const double uAp = Abs(n.gAp - n.g0), uAm = Abs(n.gAm - n.g0);
    const double eA = uAp + uAm >= 1.0 ? Quot(n.dAp * uAm + n.dAm * uAp, uAp + uAm) : FloorHalf(n.dAp + n.dAm);
    const double uBp = Abs(n.gBp - n.g0), uBm = Abs(n.gBm - n.g0);
    const double eB = uBp + uBm >= 1.0 ? Quot(n.dBp * uBm + n.dBm * uBp, uBp + uBm) : FloorHalf(n.dBp + n.dBm);
    const double cA = Richtungsgewicht(n.gAp, n.gAm, n.g0), cB = Richtungsgewicht(n.gBp, n.gBm, n.g0);
    p[0] = Store(kOffset + (cA + cB >= 1.0 ? Quot(eA * cB + eB * cA, cA + cB) : Half(eA + eB)));
}

// The same with the two divisions through the single-precision reciprocal table.
DLX_CELL_STEP void FarbDifferenzInterpolationFloat(uint16_t* p, const uint16_t* g, ptrdiff_t a, ptrdiff_t b,
                                                   const float* inv) noexcept {
    const Nachbarn n = Lese(p, g, a, b);
    const auto table = [inv](double num, double den) {
        return ToInteger(static_cast<double>(static_cast<float>(num) * InverseOf(inv, static_cast<long long>(den))));
    };
    const double uAp = Abs(n.gAp - n.g0), uAm = Abs(n.gAm - n.g0);
    const double eA = uAp + uAm >= 1.0 ? table(n.dAp * uAm + n.dAm * uAp, uAp + uAm) : FloorHalf(n.dAp + n.dAm);
    const double uBp = Abs(n.gBp - n.g0), uBm = Abs(n.gBm - n.g0);
    const double eB = uBp + uBm >= 1.0 ? table(n.dBp * uBm + n.dBm * uBp, uBp + uBm) : FloorHalf(n.dBp + n.dBm);
    const double cA = Richtungsgewicht(n.gAp, n.gAm, n.g0), cB = Richtungsgewicht(n.gBp, n.gBm, n.g0);
    p[0] = Store(kOffset + (cA + cB >= 1.0 ? table(eA * cB + eB * cA, cA + cB) : Half(eA + eB)));
}

// Ratio form: each neighbour's difference relative to its green, interpolated and scaled by the site's green.
DLX_CELL_STEP void FarbDifferenzInterpolationVerhaeltnis(uint16_t* p, const uint16_t* g, ptrdiff_t a, ptrdiff_t b,
                                                         const float* inv) noexcept {
    const Nachbarn n = Lese(p, g, a, b);
    const auto T = [inv](double i) { return InverseOf(inv, static_cast<long long>(i)); };
    const auto dir = [&](double dp, double dm, double gp, double gm) {
        const float rp = static_cast<float>(dp) * T(gp), rm = static_cast<float>(dm) * T(gm);
        const double up = Abs(gp - n.g0), um = Abs(gm - n.g0);
        const float q = up + um >= 1.0 ? (static_cast<float>(up) * rm + static_cast<float>(um) * rp) * T(up + um)
                                       : (rm + rp) * 0.5f;
        return static_cast<double>(hue::Trunc(q * static_cast<float>(n.g0)));
    };
    const double eA = dir(n.dAp, n.dAm, n.gAp, n.gAm), eB = dir(n.dBp, n.dBm, n.gBp, n.gBm);
    const double cA = Richtungsgewicht(n.gAp, n.gAm, n.g0), cB = Richtungsgewicht(n.gBp, n.gBm, n.g0);
    const double v = cA + cB >= 1.0
                         ? static_cast<double>(hue::Trunc(static_cast<float>(eA * cB + eB * cA) * T(cA + cB)))
                         : Half(eA + eB);
    p[0] = Store(kOffset + v);
}

// The difference at p back to a colour on the green g: clamped to [0, hi].
DLX_CELL_STEP void FarbAddition(uint16_t* p, const uint16_t* g, int hi) noexcept {
    const int v = int(p[0]) - kOffset + int(g[0]);
    p[0] = static_cast<uint16_t>(v < 0 ? 0 : (v > hi ? hi : v));
}

#undef DLX_CELL_STEP

} // namespace dlx::cdiff
