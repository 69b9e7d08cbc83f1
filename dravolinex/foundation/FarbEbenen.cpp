/*
 * Rewrites three 16-bit colour planes in place over a rectangle, as differences, sums, quotients
 * or contrasts of the channels. Most functions pass a per-pixel lambda to transform, which checks
 * the planes, clips the area and walks it; those that need a fourth plane, only two planes or
 * neighbouring pixels run their own loops after the same checks. Planes that do not fit give -1
 * before any pixel changes, while an area outside them changes nothing and gives the normal
 * result. Signed differences are stored with an offset, so a sum function must get the same M as
 * the difference it undoes.
 */
#include "dravolinex/foundation/FarbEbenen.h"

#include "dravolinex/foundation/SafeMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The part of the area inside a plane of rows x cols; empty when it lies outside.
struct Clip {
    // Both ends are inclusive, so the defaults describe an empty area.
    int r0 = 0, r1 = -1, c0 = 0, c1 = -1;
    bool empty() const { return r1 < r0 || c1 < c0; }
};

// On a plane of 100 rows, an area of rows -5 to 200 becomes 0 to 99. Rows 120 to 130 become 120 to
// 99, which counts as empty.
Clip clipTo(const CBereich* a, const CI2Matrix* p) {
    Clip c;
    c.r0 = std::max(a->firstRow, 0);
    c.r1 = std::min(a->lastRow, p->rows - 1);
    c.c0 = std::max(a->firstColumn, 0);
    c.c1 = std::min(a->lastColumn, p->columns - 1);
    return c;
}

// A plane without pixels may have null data; otherwise null data is refused.
bool usable(const CI2Matrix* ref, const CI2Matrix* p) {
    return p && p->sameSize(*ref) && (ref->pixelCount() == 0 || p->data);
}

// Every plane is compared with ref, so clipping against ref alone keeps the row and column indices
// valid in all of them.
template <typename... P> bool planesFit(const CBereich* a, const CI2Matrix* ref, const P*... ps) {
    return a && ref && (ref->pixelCount() == 0 || ref->data) && (usable(ref, ps) && ...);
}

// Keeps the low 16 bits: -1 becomes 65535.
inline uint16_t cut(long long v) {
    return static_cast<uint16_t>(v);
}
// Bounds only the lower end; a value above 65535 still wraps.
inline uint16_t floor0(long long v) {
    return static_cast<uint16_t>(v < 0 ? 0 : v);
}
inline uint16_t capQuotient(double v) {
    const int q = dlx::SaturateToInt(v);
    return static_cast<uint16_t>(q >= 16384 ? 16383 : q);
}

// Runs f(r, g, b) with references to the three pixels over the clipped area.
template <class F> void forEach(const Clip& c, CI2Matrix* p1, CI2Matrix* p2, CI2Matrix* p3, F f) {
    const ptrdiff_t n = c.c1 - c.c0 + 1;
    for (int y = c.r0; y <= c.r1; ++y) {
        uint16_t* a = p1->row(y) + c.c0;
        uint16_t* b = p2->row(y) + c.c0;
        uint16_t* d = p3->row(y) + c.c0;
        for (ptrdiff_t x = 0; x < n; ++x)
            f(a[x], b[x], d[x]);
    }
}

template <class F>
int transform(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third, int result, F f) {
    // This must come before clipTo, which dereferences both pointers.
    if (!planesFit(area, first, second, third))
        return -1;
    const Clip c = clipTo(area, first);
    if (!c.empty())
        forEach(c, first, second, third, f);
    return result;
}

} // namespace

int FarbDifferenzenPur(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third, int M) {
    // Only the low 16 bits are kept, so 16-bit wrap-around arithmetic gives them directly.
    const uint16_t off = static_cast<uint16_t>(M + 1LL);
    return transform(area, first, second, third, 1, [off](uint16_t& r, uint16_t& g, uint16_t& b) {
        // With M = 4095, red 100 and green 300 are stored as 100 - 300 + 4096 = 3896. Green is
        // left alone because the inverse needs it: 3896 + 300 - 4096 = 100.
        const uint16_t gv = g;
        r = static_cast<uint16_t>(r - gv + off);
        b = static_cast<uint16_t>(b - gv + off);
    });
}

int FarbSummenPurMitGrenze(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third, int M) {
    if (M >= 0 && M < (1 << 20)) {
        // The usual limits: every intermediate fits 32 bits, which the loop vectorises.
        const int off = M + 1, hi = M;
        return transform(area, first, second, third, 1, [off, hi](uint16_t& r, uint16_t& g, uint16_t& b) {
            const int gv = g;
            r = static_cast<uint16_t>(std::clamp(r + gv - off, 0, hi));
            b = static_cast<uint16_t>(std::clamp(b + gv - off, 0, hi));
        });
    }
    // The 64-bit sum cannot overflow at the largest M, and hi is kept at 0 or more because
    // std::clamp is undefined when its bounds are reversed.
    const long long off = M + 1LL, hi = std::max(M, 0);
    return transform(area, first, second, third, 1, [off, hi](uint16_t& r, uint16_t& g, uint16_t& b) {
        const long long gv = g;
        r = static_cast<uint16_t>(std::clamp<long long>(r + gv - off, 0, hi));
        b = static_cast<uint16_t>(std::clamp<long long>(b + gv - off, 0, hi));
    });
}

int FarbDifferenzen(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third, int M) {
    const long long h = (M + 1LL) / 2;
    return transform(area, first, second, third, 1, [h](uint16_t& r, uint16_t& g, uint16_t& b) {
        const long long gv = g;
        // Halving makes the difference fit the range around h but drops its lowest bit, rounding
        // toward zero. With M = 4095, red 101 and green 300 give 2048 - 99 = 1949.
        r = static_cast<uint16_t>(h + (r - gv) / 2);
        b = static_cast<uint16_t>(h + (b - gv) / 2);
    });
}

int FarbSummen(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third, int M) {
    const long long h = (M + 1LL) / 2;
    return transform(area, first, second, third, 1, [h](uint16_t& r, uint16_t& g, uint16_t& b) {
        // Undoes FarbDifferenzen up to the lost bit: 300 + 2 * (1949 - 2048) = 102, where the red
        // was 101.
        r = floor0(g + 2 * (r - h));
        b = floor0(g + 2 * (b - h));
    });
}

int FarbSummenPur(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third, int M) {
    const long long off = M + 1LL;
    return transform(area, first, second, third, 1, [off](uint16_t& r, uint16_t& g, uint16_t& b) {
        // Undoes FarbDifferenzenPur with a lower bound only. For M = 4095, a stored 3000 with
        // green 500 gives -596 and so 0.
        r = floor0(r + g - off);
        b = floor0(b + g - off);
    });
}

int FarbSummenMitGrenze(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third, int M) {
    const long long h = (M + 1LL) / 2, hi = std::max(M, 0);
    return transform(area, first, second, third, 1, [h, hi](uint16_t& r, uint16_t& g, uint16_t& b) {
        r = static_cast<uint16_t>(std::clamp<long long>(g + 2 * (r - h), 0, hi));
        b = static_cast<uint16_t>(std::clamp<long long>(g + 2 * (b - h), 0, hi));
    });
}

int FarbDifferenzen3(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third, int M) {
    const long long h = (M + 1LL) / 2;
    return transform(area, first, second, third, 1, [h](uint16_t& r, uint16_t& g, uint16_t& b) {
        // Copies are needed because green is computed last, from the red and blue that have been
        // overwritten by then. With M = 4095, (100, 300, 200) becomes red 1948, green 1998, blue
        // 1998.
        const long long rv = r, gv = g, bv = b;
        r = cut(h + (rv - gv) / 2);
        b = cut(h + (bv - gv) / 2);
        g = cut(h + (rv - bv) / 2);
    });
}

int FarbDifferenzen4(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third, int M) {
    const long long h = (M + 1LL) / 2;
    return transform(area, first, second, third, 1, [h](uint16_t& r, uint16_t& g, uint16_t& b) {
        // The mean is rounded down to an integer. With M = 4095, (100, 300, 200) has mean 200 and
        // becomes (1998, 2098, 2048).
        const long long rv = r, gv = g, bv = b, mu = (rv + gv + bv) / 3;
        r = cut(h + (rv - mu) / 2);
        g = cut(h + (gv - mu) / 2);
        b = cut(h + (bv - mu) / 2);
    });
}

int FarbDifferenzen4abs(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third, int) {
    // The sign is dropped and no offset is added, so the unnamed last parameter has no effect:
    // (100, 300, 200) becomes (100, 100, 0).
    return transform(area, first, second, third, 1, [](uint16_t& r, uint16_t& g, uint16_t& b) {
        const long long rv = r, gv = g, bv = b, mu = (rv + gv + bv) / 3;
        r = cut(std::llabs(rv - mu));
        g = cut(std::llabs(gv - mu));
        b = cut(std::llabs(bv - mu));
    });
}

int FarbDifferenzen2(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third) {
    return RotBlauDifferenzUndSumme(area, first, second, third);
}

int RotBlauDifferenzUndSumme(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third) {
    // The second plane is neither checked nor read, so it may be null.
    if (!planesFit(area, first, third))
        return -1;
    (void)second;
    const Clip c = clipTo(area, first);
    for (int y = c.r0; y <= c.r1; ++y) {
        // __restrict promises that the rows do not overlap, so first and third must be different
        // planes.
        uint16_t* __restrict a = first->row(y);
        uint16_t* __restrict d = third->row(y);
        for (int x = c.c0; x <= c.c1; ++x) {
            const int r = a[x], b = d[x];
            // Red 100 and blue 300 become 8092 and 200. An odd difference loses its half here, and
            // the sum below loses one too.
            a[x] = static_cast<uint16_t>((r - b) / 2 + 8192);
            d[x] = static_cast<uint16_t>((r + b) / 2);
        }
    }
    return 1;
}

int RotBlauDifferenzUndSummeInvers(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third) {
    if (!planesFit(area, first, third))
        return -1;
    (void)second;
    const Clip c = clipTo(area, first);
    for (int y = c.r0; y <= c.r1; ++y) {
        uint16_t* __restrict a = first->row(y);
        uint16_t* __restrict e = third->row(y);
        for (int x = c.c0; x <= c.c1; ++x) {
            const int d = a[x] - 8192, b = e[x];
            // Half sum plus and minus half difference: 8092 and 200 give d = -100 and so 100 and
            // 300 again. For an odd difference one channel comes back 1 lower in size.
            a[x] = floor0(d + b);
            e[x] = floor0(b - d);
        }
    }
    return 1;
}

int FarbDifferenzen1(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third) {
    if (!planesFit(area, first, third))
        return -1;
    (void)second;
    const Clip c = clipTo(area, first);
    for (int y = c.r0; y <= c.r1; ++y) {
        uint16_t* __restrict a = first->row(y);
        const uint16_t* __restrict d = third->row(y);
        for (int x = c.c0; x <= c.c1; ++x)
            a[x] = static_cast<uint16_t>((a[x] - d[x]) / 2 + 8192);
    }
    // The first pass must be complete, because this one reads the differences in the rows above
    // and below. It skips the outermost rows and columns of the clipped area, where the third
    // plane keeps its old values.
    for (int y = c.r0 + 1; y <= c.r1 - 1; ++y) {
        const uint16_t* up = first->row(y - 1);
        const uint16_t* mid = first->row(y);
        const uint16_t* down = first->row(y + 1);
        uint16_t* out = third->row(y);
        for (int x = c.c0 + 1; x <= c.c1 - 1; ++x) {
            const int v = mid[x];
            // Mean absolute step to the two neighbours: v = 8200 between 8190 and 8206 gives (10 +
            // 6) / 2 = 8. The smaller of both directions is stored, so an edge running along one
            // of them counts little.
            const int vertical = (std::abs(v - up[x]) + std::abs(v - down[x])) / 2;
            const int horizontal = (std::abs(v - mid[x - 1]) + std::abs(v - mid[x + 1])) / 2;
            out[x] = static_cast<uint16_t>(std::min(vertical, horizontal));
        }
    }
    return 1;
}

int FarbQuotienten(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third) {
    return transform(area, first, second, third, 1, [](uint16_t& r, uint16_t& g, uint16_t& b) {
        const double rv = r, gv = g, bv = b;
        // Ratios are stored in hundredths: red 100, green 200, blue 50 give 200 for green over
        // red, 400 for green over blue and 200 for red over blue, which goes into the green plane.
        // A zero divisor gives 0.
        r = rv > 0 ? capQuotient(gv / rv / 0.01) : uint16_t{0};
        if (bv > 0) {
            b = capQuotient(gv / bv / 0.01);
            g = capQuotient(rv / bv / 0.01);
        } else {
            b = 0;
            g = 0;
        }
    });
}

double Kontrast(double a, double b) {
    // Maps the contrast from -1..1 onto 0..16384, with 8192 for equal values: 300 against 100
    // gives 0.5 and so 12288.
    return a + b > 0 ? ((a - b) / (a + b) + 1) * 8192 : 8192;
}

double KontrastInversion(double k, double b) {
    // Solves Kontrast for a: 12288 * 100 / 4096 = 300. At k = 16384 the divisor is 0.
    return k == 8192 ? b : k * b / (16384 - k);
}

int FarbKontraste(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third) {
    // Success gives 0 here and in the inversion, not 1 as elsewhere, so callers must test for -1.
    return transform(area, first, second, third, 0, [](uint16_t& r, uint16_t& g, uint16_t& b) {
        const double rv = r, gv = g, bv = b;
        r = rv + gv == 0 ? uint16_t{8192} : cut(dlx::SaturateToInt(((rv - gv) / (rv + gv) + 1) * 8192));
        b = gv + bv == 0 ? uint16_t{8192} : cut(dlx::SaturateToInt(((bv - gv) / (gv + bv) + 1) * 8192));
    });
}

int FarbKontrastInversion(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third) {
    auto inverse = [](double k, double g) -> uint16_t {
        if (k == 8192)
            return static_cast<uint16_t>(g);
        const double q = k * g / (16384 - k);
        // A channel whose green was 0 was stored as 16384; its inverse divides 0 by 0, and the
        // pixel becomes 0.
        return std::isfinite(q) ? cut(dlx::SaturateToInt(q)) : uint16_t{0};
    };
    return transform(area, first, second, third, 0, [inverse](uint16_t& k1, uint16_t& g, uint16_t& k3) {
        const double gv = g;
        k1 = inverse(k1, gv);
        k3 = inverse(k3, gv);
    });
}

int FarbEntsaettigung(int n, CBereich* area, CI2Matrix* W, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third) {
    if (!planesFit(area, second, W, first, third))
        return -1;
    // An n below 1 counts as 1, so W always has some influence.
    const long long weight = std::max(n, 1);
    const Clip c = clipTo(area, second);
    auto toward = [](long long k, long long g) -> uint16_t {
        // The contrast k is centred on 0 here. At 8192 the divisor would be 0, so green is
        // returned instead.
        const long long v = k == 8192 ? g : ((k + 8192) * g) / (8192 - k);
        return static_cast<uint16_t>(v >= 16384 ? 16383 : v);
    };
    for (int y = c.r0; y <= c.r1; ++y) {
        const uint16_t* w = W->row(y);
        uint16_t* a = first->row(y);
        const uint16_t* gp = second->row(y);
        uint16_t* d = third->row(y);
        for (int x = c.c0; x <= c.c1; ++x) {
            const long long r = a[x], g = gp[x], b = d[x], s = r + g + b;
            // A black pixel stays as it is; past this test s is positive, so total cannot be 0.
            if (s == 0)
                continue;
            const long long total = s + weight * w[x];
            // Shrinks the contrast against green by s / total, so a larger W value pulls red
            // toward green. With (300, 100, 100), weight 1 and W = 500, the contrast 4096 is
            // halved to 2048, and red becomes 10240 * 100 / 6144 = 166.
            const long long k = r + g == 0 ? 0 : (s * (((r - g) * 8192) / (r + g))) / total;
            const long long k2 = g + b == 0 ? 0 : (s * (((b - g) * 8192) / (g + b))) / total;
            a[x] = toward(k, g);
            d[x] = toward(k2, g);
        }
    }
    return 1;
}
