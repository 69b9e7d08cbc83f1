/*
 * Builds 16-bit lookup tables from tone curves and uses them to pull small colour deviations of a
 * pixel towards grey, or towards its green value. Each variant checks planes and parameters,
 * builds its tables, and only then walks the region and rewrites the pixels in place, so a refusal
 * or a failed allocation leaves the planes unchanged. The tables never exceed the identity, so a
 * deviation can shrink or stay but not grow. The variants differ in how they measure the
 * deviation, which pixels they admit and how the reduction fades out. No state outlives a call.
 */
#include "dravolinex/filters/FarbEntsaettigung.h"

#include "dravolinex/foundation/Errors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <vector>

namespace {

// Indices 0 .. 65535, enough for any difference of two 16-bit values.
constexpr long long kTableLimit = 65536; // entries of the largest table

inline float Lerp(float a, float b, float s) noexcept {
    return a + (b - a) * s;
}

// The cubic Bezier value at s by repeated linear interpolation of its control values, in single precision.
inline float Bezier(float p0, float p1, float p2, float p3, float s) noexcept {
    // Three rounds of interpolation reduce four values to three, two and one. Equally spaced
    // control values give a straight line: 0, 1, 2, 3 at s = 0.5 gives 1.5.
    const float a = Lerp(p0, p1, s), b = Lerp(p1, p2, s), c = Lerp(p2, p3, s);
    return Lerp(Lerp(a, b, s), Lerp(b, c, s), s);
}

// The integer part of v inside 0 .. 65535 (NaN gives 0).
template <class F> inline unsigned short Clamp16(F v) noexcept {
    // Written as a negated comparison so that NaN, for which every ordered comparison is false,
    // also ends here.
    if (!(v > F(0)))
        return 0;
    if (v >= F(65535))
        return 65535;
    return static_cast<unsigned short>(v);
}

// The low 16 bits of trunc(v); a value beyond the 64-bit range or NaN gives 0 rather than an undefined conversion.
inline unsigned short Low16(float v) noexcept {
    // The bound lies just below 2^63, so the conversion to 64 bits is defined. The second cast
    // then wraps modulo 65536: 65537.8 becomes 1 and -1.5 becomes 65535.
    if (!(std::fabs(v) < 9.2e18f))
        return 0;
    return static_cast<unsigned short>(static_cast<long long>(v));
}

// trunc(x + 0.5) held inside lo .. hi.
inline long long RoundInto(double x, long long lo, long long hi) noexcept {
    // 2.5 gives 3 and 2.4 gives 2. The comparisons happen in double before the conversion, so a
    // huge or infinite x ends at hi and NaN ends at lo.
    const double r = std::trunc(x + 0.5);
    if (!(r > static_cast<double>(lo)))
        return lo;
    if (r >= static_cast<double>(hi))
        return hi;
    return static_cast<long long>(r);
}

// Zero passes; a single NaN, infinite or negative value refuses the whole set.
bool Usable(std::initializer_list<double> values) noexcept {
    for (const double v : values)
        if (!std::isfinite(v) || v < 0.0)
            return false;
    return true;
}

using Curve = int (*)(int, int, float, float, int, unsigned short*);

// A desaturation table: identity, the curve 0 -> Y0 over 0 .. T0, the curve Y0 -> T1 over T0 .. T1, and never
// above the identity.
struct Table {
    std::vector<unsigned short> tab;
    int t0 = 0, t1 = 0;

    // Example: T0 = 10, T1 = 20 and ratio 0.5 give y0 = 5, so entry 10 holds 5, entry 20 holds 20
    // and everything above 20 stays the identity. A deviation of 10 is halved, one of 20 is kept.
    Table(long long size, double t0Raw, double t1Raw, double ratio, double m0, double m1, Curve curve) {
        size = std::clamp(size, 1LL, kTableLimit);
        try {
            tab.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            // Cast so that the thrown object is an int, whatever the type of the constant; a
            // handler for int would miss an enum.
            throw static_cast<int>(dlx::kErrNoMemory);
        }
        // T1 is fixed first because it is the upper limit for T0. With 0 <= T0 <= T1 <= size - 1
        // both curves below stay inside the table.
        t1 = static_cast<int>(RoundInto(t1Raw, 0, size - 1));
        t0 = static_cast<int>(RoundInto(t0Raw, 0, t1));
        for (long long i = 0; i < size; ++i)
            tab[static_cast<size_t>(i)] = static_cast<unsigned short>(i);
        // Capped at 65535 because a large ratio could otherwise leave the int range.
        const double y = std::trunc(static_cast<double>(t0) * ratio);
        const int y0 = y >= 65535.0 ? 65535 : static_cast<int>(y);
        // The two curves share entry T0: the first ends there with y0, the second starts there
        // with y0. They also share the slope m1 at the joint, and the end slope 1 meets the
        // identity smoothly at T1. A curve that refuses a length of 1 leaves the entry as it
        // stands.
        curve(0, y0, static_cast<float>(m0), static_cast<float>(m1), t0 + 1, tab.data());
        curve(y0, t1, static_cast<float>(m1), 1.0f, t1 - t0 + 1, tab.data() + t0);
        // Steep slopes or a ratio above 1 can lift a curve above the identity; cutting it here is
        // what keeps every later reduction factor at or below 1.
        for (long long i = 0; i < size; ++i)
            tab[static_cast<size_t>(i)] =
                static_cast<unsigned short>(std::min<long long>(tab[static_cast<size_t>(i)], i));
    }
    // The entry of a deviation; beyond the table a deviation is kept.
    int At(int d) const noexcept { return d < static_cast<int>(tab.size()) ? tab[static_cast<size_t>(d)] : d; }
};

// 0 when the region and three planes of one shape are there, else 8.
int CheckPlanes(const CBereich* region, const CI2Matrix* r, const CI2Matrix* g, const CI2Matrix* b) noexcept {
    // Both other planes are compared with red, because ForRegion takes its limits from red alone.
    if (!region || !r || !g || !b || !r->data || !g->data || !b->data || !r->sameSize(*g) || !r->sameSize(*b))
        return dlx::kErrSizeMismatch;
    return 0;
}

// Runs f(r, g, b) on every pixel of the region cut to the planes.
template <class F> void ForRegion(const CBereich* region, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue, F&& f) {
    // The region's last row and column are inclusive, hence the - 1 on the plane sizes. Rows -5 ..
    // 10 on a plane of 8 rows become 0 .. 7; a region wholly outside gives an empty loop.
    const int r0 = std::max(region->firstRow, 0), c0 = std::max(region->firstColumn, 0);
    const int r1 = std::min(region->lastRow, red->rows - 1), c1 = std::min(region->lastColumn, red->columns - 1);
    for (int y = r0; y <= r1; ++y) {
        // __restrict promises that the three rows do not overlap, so the planes must be distinct
        // buffers.
        uint16_t* __restrict pr = red->row(y);
        uint16_t* __restrict pg = green->row(y);
        uint16_t* __restrict pb = blue->row(y);
        for (int x = c0; x <= c1; ++x)
            f(pr[x], pg[x], pb[x]);
    }
}

inline int Max3(int a, int b, int c) noexcept {
    return std::max(a, std::max(b, c));
}

// m = floor((r + g + b) / 3) and D = the largest distance of a channel from m.
inline void Chroma(int r, int g, int b, int& m, int& d) noexcept {
    // For (10, 20, 40) m is 23 and D is max(13, 3, 17) = 17. D is 0 only when all three channels
    // are equal.
    m = (r + g + b) / 3;
    d = Max3(std::abs(r - m), std::abs(g - m), std::abs(b - m));
}

// x moved towards m by the table: m + (x - m) Tab[D] / D, truncating towards zero.
inline uint16_t Shrink(int x, int m, long long t, int d) noexcept {
    // d must be above 0. With m = 23, D = 17 and a table entry of 8, the pixel (10, 20, 40)
    // becomes (17, 22, 31). As the entry is at most D, the result lies between m and x and fits 16
    // bits.
    return static_cast<uint16_t>(m + static_cast<long long>(x - m) * t / d);
}

// The float counterpart of Shrink, also truncating towards m: x = 40, m = 23, k = 0.75 gives 23 +
// 12 = 35. k has to lie in 0 .. 1 for the result to stay between m and x.
inline uint16_t Scale(int x, int m, float k) noexcept {
    return static_cast<uint16_t>(m + static_cast<int>(static_cast<float>(x - m) * k));
}

// 001 and 002: red - green and blue - green through their tables; 002 only where both lie below their outer
// thresholds.
int DifferenceVariant(bool both, Curve curve, CBereich* region, int n, double p0, double p1, double p2, double p3,
                      double p4, double p5, double p6, double p7, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue) {
    // Planes are tested before parameters, so 8 wins over -1 when both are bad.
    if (const int rc = CheckPlanes(region, red, green, blue); rc != 0)
        return rc;
    if (n < 0 || !Usable({p0, p1, p2, p3, p4, p5, p6, p7}))
        return -1;
    // Each table's thresholds come from the summed noise of the two channels compared. T0 is p3
    // times that sum here, whereas ChromaVariant takes p3 as a fraction of T1. Sum 20, p3 = 1, p4
    // = 3 give T0 = 20 and T1 = 60.
    const Table tr(n + 1LL, (p0 + p1) * p3, (p0 + p1) * p4, p5, p6, p7, curve);
    const Table tb(n + 1LL, (p1 + p2) * p3, (p1 + p2) * p4, p5, p6, p7, curve);
    ForRegion(region, red, green, blue, [&](uint16_t& r, uint16_t& g, uint16_t& b) {
        // Green is the reference and is never written, so both differences stay valid while red
        // and blue change.
        const int dr = r - g, db = b - g;
        const bool inR = std::abs(dr) < tr.t1, inB = std::abs(db) < tb.t1;
        if (both && !(inR && inB))
            return;
        // The table knows only magnitudes; the sign is put back by adding to or subtracting from
        // green. With g = 100 and entry 10 holding 5, red 110 becomes 105 and red 90 becomes 95.
        if (inR)
            r = static_cast<uint16_t>(dr >= 0 ? g + tr.At(dr) : g - tr.At(-dr));
        if (inB)
            b = static_cast<uint16_t>(db >= 0 ? g + tb.At(db) : g - tb.At(-db));
    });
    return 0;
}

// 003 and 004: the chroma of pixels whose colour differences are small, one table over the mean level.
int ChromaVariant(Curve curve, CBereich* region, int n, double p0, double p1, double p2, double p3, double p4,
                  double p5, double p6, double p7, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue) {
    if (const int rc = CheckPlanes(region, red, green, blue); rc != 0)
        return rc;
    if (n < 0 || !Usable({p0, p1, p2, p3, p4, p5, p6, p7}))
        return -1;
    // Noise levels 10, 20, 30 with p3 = 0.5 and p4 = 3 give s = 20, T1 = 60 and T0 = 30, while the
    // pixel limits below become 90 for red - green and 150 for blue - green.
    const double s = (p0 + p1 + p2) / 3.0;
    const Table t(n + 1LL, p3 * p4 * s, p4 * s, p5, p6, p7, curve);
    // The upper end is 65536, not 65535: the test is strict, so only this limit lets the largest
    // possible difference through.
    const long long limitR = RoundInto(p4 * (p0 + p1), 0, kTableLimit);
    const long long limitB = RoundInto(p4 * (p1 + p2), 0, kTableLimit);
    ForRegion(region, red, green, blue, [&](uint16_t& r, uint16_t& g, uint16_t& b) {
        if (!(std::abs(r - g) < limitR && std::abs(b - g) < limitB))
            return;
        int m, d;
        Chroma(r, g, b, m, d);
        // A grey pixel has nothing to shrink, and D is the divisor in Shrink.
        if (d <= 0)
            return;
        // From T1 upwards the entry equals D, and Shrink then returns each channel unchanged.
        const int td = t.At(d);
        r = Shrink(r, m, td, d);
        g = Shrink(g, m, td, d);
        b = Shrink(b, m, td, d);
    });
    return 0;
}

} // namespace

int CreateKubischeBezierKurve000(int y0, int y1, float m0, float m1, int n, unsigned short* table) {
    if (n < 1 || !table)
        return -1;
    // With n = 1 both writes hit the same entry and y1 remains.
    table[0] = static_cast<unsigned short>(y0);
    table[n - 1] = static_cast<unsigned short>(y1);
    if (n - 1 < 2)
        return 0;
    const float fn = static_cast<float>(n);
    const float p0 = static_cast<float>(y0), p3 = static_cast<float>(y1);
    // A Bezier curve leaves its first control value with slope 3 (p1 - p0) per unit of s. One
    // entry is 1 / n of that unit, so a distance of n m0 / 3 yields m0 per entry; the far end
    // works likewise.
    const float p1 = p0 + fn * m0 / 3.0f, p2 = p3 - fn * m1 / 3.0f;
    // Only the inner entries are sampled, and Clamp16 drops the fraction. For y0 = 0, y1 = 4,
    // slopes 1 and n = 5, entry 1 is 0.896 and is stored as 0.
    for (int i = 1; i <= n - 2; ++i)
        table[i] = Clamp16(Bezier(p0, p1, p2, p3, static_cast<float>(i) / fn));
    return 0;
}

int CreateKubischeBezierKurve001(int y0, int y1, float m0, float m1, int n, unsigned short* table) {
    if (n < 2 || !table)
        return -1;
    // Dividing by the last index instead of the count places entry n - 1 exactly at s = 1. With y0
    // = 0, y1 = 4, slopes 1 and n = 5 the control values are evenly spaced, and entry 1 comes out
    // as 1.
    const int last = n - 1;
    table[0] = static_cast<unsigned short>(y0);
    table[last] = static_cast<unsigned short>(y1);
    if (last < 2)
        return 0;
    const float fl = static_cast<float>(last);
    const float p0 = static_cast<float>(y0), p3 = static_cast<float>(y1);
    const float p1 = p0 + fl * m0 / 3.0f, p2 = p3 - fl * m1 / 3.0f;
    for (int i = 1; i <= last - 1; ++i)
        table[i] = Clamp16(static_cast<double>(Bezier(p0, p1, p2, p3, static_cast<float>(i) / fl)) + 0.5);
    return 0;
}

int CreatePolygonKubischerBezierKurve000(int y0, int y1, float m0, float m1, int n, unsigned short* table) {
    if (n < 1 || !table)
        return -1;
    const int last = n - 1;
    // Parallel lines have no single crossing; the first line then fills everything but the last
    // entry, which becomes y1.
    long long k = last;
    if (m0 != m1) {
        // Solves y0 + k m0 = y1 - (last - k) m1 for k. With y0 = 0, y1 = 100, last = 100, m0 = 3
        // and m1 = 0.5, k is 50 / 2.5 = 20, where both lines have the value 60.
        const float q =
            (static_cast<float>(y1 - static_cast<long long>(y0)) - static_cast<float>(last) * m1) / (m0 - m1);
        const float r = q + 0.5f;
        // Clamped while still a float, since converting an out-of-range or infinite value to an
        // integer is undefined. A crossing before entry 0 ends at k = 0, so the second line fills
        // the whole table.
        k = std::isnan(r) ? 0 : static_cast<long long>(std::clamp(r, -1.0f, static_cast<float>(last)));
    }
    k = std::clamp<long long>(k, 0, last);
    for (long long i = 0; i < k; ++i)
        table[i] = Low16(static_cast<float>(i) * m0 + static_cast<float>(y0));
    for (long long i = k; i <= last; ++i)
        table[i] = Low16(static_cast<float>(y1) - static_cast<float>(last - i) * m1);
    return 0;
}

int BerechneKanalFaktoren(double r, double g, double b, double black, double& fr, double& fg, double& fb) {
    // For (210, 110, 60) and black 10, m is 200 and the gains are 1, 2 and 4; the largest channel
    // gets 1. No channel may equal black, as the distance to it is the divisor.
    const double m = std::max(r, std::max(g, b)) - black;
    fr = m / (r - black);
    fg = m / (g - black);
    fb = m / (b - black);
    return 0;
}

int FarbEntsaettigung001(CBereich* region, int n, double p0, double p1, double p2, double p3, double p4, double p5,
                         double p6, double p7, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue) {
    return DifferenceVariant(false, CreateKubischeBezierKurve000, region, n, p0, p1, p2, p3, p4, p5, p6, p7, red, green,
                             blue);
}

int FarbEntsaettigung002(CBereich* region, int n, double p0, double p1, double p2, double p3, double p4, double p5,
                         double p6, double p7, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue) {
    return DifferenceVariant(true, CreateKubischeBezierKurve000, region, n, p0, p1, p2, p3, p4, p5, p6, p7, red, green,
                             blue);
}

int FarbEntsaettigung003(CBereich* region, int n, double p0, double p1, double p2, double p3, double p4, double p5,
                         double p6, double p7, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue) {
    return ChromaVariant(CreateKubischeBezierKurve000, region, n, p0, p1, p2, p3, p4, p5, p6, p7, red, green, blue);
}

int FarbEntsaettigung004(CBereich* region, int n, double p0, double p1, double p2, double p3, double p4, double p5,
                         double p6, double p7, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue) {
    // Differs from 003 only in the curve, which is rounded and reaches its end value exactly at
    // the last entry.
    return ChromaVariant(CreateKubischeBezierKurve001, region, n, p0, p1, p2, p3, p4, p5, p6, p7, red, green, blue);
}

// Dark pixels (brightest channel below T1), the reduction fading out towards T1.
int FarbEntsaettigung005(CBereich* region, int n, double p0, double p1, double p2, double p3, double p4, double p5,
                         double p6, double p7, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue) {
    if (const int rc = CheckPlanes(region, red, green, blue); rc != 0)
        return rc;
    if (n < 0 || !Usable({p0, p1, p2, p3, p4, p5, p6, p7}))
        return -1;
    const double s = (p0 + p1 + p2) / 3.0;
    const Table t(n + 1LL, p3 * p4 * s, p4 * s, p5, p6, p7, CreateKubischeBezierKurve001);
    const float t1 = static_cast<float>(t.t1);
    ForRegion(region, red, green, blue, [&](uint16_t& r, uint16_t& g, uint16_t& b) {
        const int mx = Max3(r, g, b);
        // With T1 = 0 every pixel returns here, so the division by t1 below is never reached with
        // zero.
        if (mx >= t.t1)
            return;
        int m, d;
        Chroma(r, g, b, m, d);
        if (d <= 0)
            return;
        const float f = static_cast<float>(t.At(d)) / static_cast<float>(d);
        const float w = static_cast<float>(mx) / t1;
        // Equals 1 - (1 - f)(1 - w): full table reduction for w near 0, none as the brightest
        // channel nears T1. f = 0.5 and w = 0.5 give k = 0.75.
        const float k = f + w - f * w;
        r = Scale(r, m, k);
        g = Scale(g, m, k);
        b = Scale(b, m, k);
    });
    return 0;
}

// A table per channel from its own noise level; the weakest reduction of the three.
int FarbEntsaettigung006(CBereich* region, int, double p0, double p1, double p2, double p3, double p4, double p5,
                         double p6, double p7, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue) {
    if (const int rc = CheckPlanes(region, red, green, blue); rc != 0)
        return rc;
    if (!Usable({p0, p1, p2, p3, p4, p5, p6, p7}))
        return -1;
    auto make = [&](double level) {
        // Rounded as the Table constructor does it and held to 65535, so T1 is the last index and
        // T1 + 1 entries stay within the limit.
        const long long t1 = RoundInto(p4 * level, 0, kTableLimit - 1);
        return Table(t1 + 1, p3 * p4 * level, p4 * level, p5, p6, p7, CreateKubischeBezierKurve001);
    };
    const Table tabs[3] = {make(p0), make(p1), make(p2)};
    ForRegion(region, red, green, blue, [&](uint16_t& r, uint16_t& g, uint16_t& b) {
        if (!(r < tabs[0].t1 && g < tabs[1].t1 && b < tabs[2].t1))
            return;
        const int m = (r + g + b) / 3;
        const int x[3] = {r, g, b};
        float k = 0.0f;
        for (int c = 0; c < 3; ++c) {
            const int d = std::abs(x[c] - m);
            // 1 means no reduction. It covers a deviation of 0, which could not be divided by, and
            // one at or beyond the channel's T1. Because the largest factor wins, one such channel
            // leaves the whole pixel unchanged.
            float kc = 1.0f;
            if (d != 0 && d < tabs[c].t1) {
                const float f = static_cast<float>(tabs[c].At(d)) / static_cast<float>(d);
                const float w = static_cast<float>(d) / static_cast<float>(tabs[c].t1);
                kc = f + w - f * w;
            }
            k = std::max(k, kc);
        }
        // One common factor for all three channels keeps the proportions of their deviations,
        // apart from truncation.
        r = Scale(r, m, k);
        g = Scale(g, m, k);
        b = Scale(b, m, k);
    });
    return 0;
}

// The chroma of pixels below the brightness limit n.
int FarbEntsaettigung007(CBereich* region, int n, double q0, double q1, double q2, double q3, double q4, double q5,
                         CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue) {
    if (const int rc = CheckPlanes(region, red, green, blue); rc != 0)
        return rc;
    // n is not tested: it only limits brightness here and sizes no table, and with n <= 0 every
    // pixel is skipped.
    if (!Usable({q0, q1, q2, q3, q4, q5}))
        return -1;
    const long long t1 = RoundInto(q2 * q0, 0, kTableLimit - 1);
    const Table t(t1 + 1, q1 * q2 * q0, q2 * q0, q3, q4, q5, CreateKubischeBezierKurve001);
    ForRegion(region, red, green, blue, [&](uint16_t& r, uint16_t& g, uint16_t& b) {
        if (Max3(r, g, b) >= n)
            return;
        int m, d;
        Chroma(r, g, b, m, d);
        if (!(d > 0 && d < t.t1))
            return;
        // The factor does not depend on brightness, so the reduction applies in full right up to
        // the limit n.
        const float f = static_cast<float>(t.At(d)) / static_cast<float>(d);
        r = Scale(r, m, f);
        g = Scale(g, m, f);
        b = Scale(b, m, f);
    });
    return 0;
}

// A chroma table combined with a brightness table over 0 .. n.
int FarbEntsaettigung008(CBereich* region, int n, double q0, double q1, double q2, double q3, double q4, double q5,
                         CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue) {
    if (const int rc = CheckPlanes(region, red, green, blue); rc != 0)
        return rc;
    if (n < 0 || !Usable({q0, q1, q2, q3, q4, q5}))
        return -1;
    const long long t1 = RoundInto(q2 * q0, 0, kTableLimit - 1);
    const Table tc(t1 + 1, q1 * q2 * q0, q2 * q0, q3, q4, q5, CreateKubischeBezierKurve001);
    // n sizes this table, so a negative n is refused above. Its T1 is n itself, which lets the
    // reduction fade out as the brightest channel approaches n.
    const Table tl(n + 1LL, q1 * n, static_cast<double>(n), q3, q4, q5, CreateKubischeBezierKurve001);
    ForRegion(region, red, green, blue, [&](uint16_t& r, uint16_t& g, uint16_t& b) {
        const int mx = Max3(r, g, b);
        if (mx >= n)
            return;
        int m, d;
        Chroma(r, g, b, m, d);
        if (!(d > 0 && mx > 0 && d < tc.t1))
            return;
        const float fc = static_cast<float>(tc.At(d)) / static_cast<float>(d);
        const float fl = static_cast<float>(tl.At(mx)) / static_cast<float>(mx);
        // Equals 1 - (1 - fc)(1 - fl), so chroma and brightness must both call for a reduction. fc
        // = 0.5 and fl = 0.8 give 0.9; if either is 1 the pixel stays as it is.
        const float k = fc + fl - fc * fl;
        r = Scale(r, m, k);
        g = Scale(g, m, k);
        b = Scale(b, m, k);
    });
    return 0;
}
