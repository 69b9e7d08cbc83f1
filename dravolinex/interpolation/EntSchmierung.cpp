/*
 * Corrects an image in place by subtracting from each pixel an amount derived from the signal of
 * its own column, with strength set by the ratio of the d1 (and d2) parameters to d0. One family
 * walks down the rows and carries a per-column state, so rows must be taken in ascending order;
 * the other sums the whole column first and then subtracts one offset per column. The entry
 * functions turn the parameters into factors, refuse unusable ones before touching the image, and
 * hand over to strip loops that differ in arithmetic. They return 0 whether they corrected the
 * image or refused. A second call corrects the already corrected data again.
 */
#include "dravolinex/interpolation/EntSchmierung.h"

#include "dravolinex/foundation/SafeMath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

// Columns per strip: the estimates of one strip (at most 10 KB) stay on the stack and in the first-level cache.
constexpr int kStrip = 1024;

// Limits max to what a 16-bit pixel can store, so the casts after clamping cannot wrap; a negative
// max gives 0.
double UpperOf(int max) noexcept {
    return static_cast<double>(std::clamp(max, 0, 65535));
}

// clamp(round(v)) with round = v + 0.5 truncated toward zero. Clamping before the conversion gives the same
// value for every v an int can hold, and keeps NaN and huge estimates of an unstable setting away from the
// conversion (NaN becomes 0). Written as selects so that the column loops vectorise.
inline uint16_t RoundClamp(double v, double upper) noexcept {
    double t = v + 0.5;
    // The comparison must stay in this direction: NaN fails it and selects 0, while a test for t <
    // 0 would let NaN through to the integer conversion.
    t = t > 0.0 ? t : 0.0;
    t = t < upper ? t : upper;
    return static_cast<uint16_t>(static_cast<int>(t));
}

// clamp(trunc(v)), the same way.
inline uint16_t TruncClamp(double v, double upper) noexcept {
    double t = v > 0.0 ? v : 0.0;
    t = t < upper ? t : upper;
    return static_cast<uint16_t>(static_cast<int>(t));
}

// No column depends on another, so cutting the image into strips does not change the result. 2500
// columns give strips of 1024, 1024 and 452.
template <class F> void ForEachStrip(const CI2Matrix& m, F&& strip) {
    for (int c0 = 0; c0 < m.columns; c0 += kStrip)
        strip(c0, std::min(kStrip, m.columns - c0));
}

// Form A: E = row 0 plus every corrected value above; v = P - f * E.
template <class T> void RunningSum(CI2Matrix& m, T f, double upper) {
    ForEachStrip(m, [&](int c0, int n) {
        alignas(64) T e[kStrip];
        const uint16_t* top = m.row(0) + c0;
        for (int i = 0; i < n; ++i)
            e[i] = static_cast<T>(top[i]);
        for (int r = 1; r < m.rows; ++r) {
            uint16_t* __restrict p = m.row(r) + c0;
            for (int i = 0; i < n; ++i) {
                const T v = static_cast<T>(p[i]) - f * e[i];
                p[i] = RoundClamp(static_cast<double>(v), upper);
                // The sum takes v before rounding and clamping, so rounding errors do not build up
                // down the column and a negative v lowers the sum again.
                e[i] = e[i] + v;
            }
        }
    });
}

// Form B: v = (P - previous raw) + a * previous v.
template <class T> void RowDifference(CI2Matrix& m, T a, double upper) {
    ForEachStrip(m, [&](int c0, int n) {
        alignas(64) T e[kStrip];
        alignas(64) uint16_t q[kStrip];
        const uint16_t* top = m.row(0) + c0;
        for (int i = 0; i < n; ++i) {
            q[i] = top[i];
            e[i] = static_cast<T>(top[i]);
        }
        for (int r = 1; r < m.rows; ++r) {
            uint16_t* __restrict p = m.row(r) + c0;
            for (int i = 0; i < n; ++i) {
                const int raw = p[i];
                const T v = static_cast<T>(raw - static_cast<int>(q[i])) + a * e[i];
                p[i] = RoundClamp(static_cast<double>(v), upper);
                // The next row needs the uncorrected pixel, which p no longer holds; hence the
                // copy taken before the store.
                q[i] = static_cast<uint16_t>(raw);
                e[i] = v;
            }
        }
    });
}

// Column sums over all rows, then P = clamp(trunc(P * g - trunc(S * h))).
void ScaledColumnMean(CI2Matrix& m, double g, double h, double upper) {
    ForEachStrip(m, [&](int c0, int n) {
        // 64-bit sums, since a column of full-scale 16-bit pixels passes the 32-bit signed range
        // from 32769 rows on.
        alignas(64) long long s[kStrip];
        alignas(64) double sd[kStrip];
        for (int i = 0; i < n; ++i)
            s[i] = 0;
        for (int r = 0; r < m.rows; ++r) {
            const uint16_t* p = m.row(r) + c0;
            for (int i = 0; i < n; ++i)
                s[i] += p[i];
        }
        for (int i = 0; i < n; ++i)
            sd[i] = static_cast<double>(dlx::SaturateToInt(static_cast<double>(s[i]) * h));
        // Needs its own pass: the offset depends on the complete column, so no pixel may change
        // before the sums are finished.
        for (int r = 0; r < m.rows; ++r) {
            uint16_t* __restrict p = m.row(r) + c0;
            for (int i = 0; i < n; ++i)
                p[i] = TruncClamp(static_cast<double>(p[i]) * g - sd[i], upper);
        }
    });
}

// A float argument widens to double with infinity and NaN preserved, so the same test serves the
// single-precision factors.
bool Finite(double v) noexcept {
    return std::isfinite(v);
}

} // namespace

int EntSchmierung000(CI2Matrix* image, double d0, double d1, int max) {
    // Formed before the check of d0; for d0 = 0 the quotient is infinite or NaN and is discarded
    // by the return below.
    const double f = d1 / d0;
    if (!dlx::Usable(image) || d0 == 0.0 || !Finite(f))
        return 0;
    RunningSum<double>(*image, f, UpperOf(max));
    return 0;
}

int EntSchmierung002(CI2Matrix* image, double d0, double d1, int max) {
    const double f = d1 / d0;
    // A ratio such as 1e39 is finite in double but not in float, so the narrowed factor is tested
    // too.
    if (!dlx::Usable(image) || d0 == 0.0 || !Finite(f) || !Finite(static_cast<float>(f)))
        return 0;
    RunningSum<float>(*image, static_cast<float>(f), UpperOf(max));
    return 0;
}

int EntSchmierung001(CI2Matrix* image, double d0, double d1, int max) {
    const double a = 1.0 - d1 / d0;
    if (!dlx::Usable(image) || d0 == 0.0 || !Finite(a))
        return 0;
    RowDifference<double>(*image, a, UpperOf(max));
    return 0;
}

int EntSchmierung003(CI2Matrix* image, double d0, double d1, int max) {
    const double a = 1.0 - d1 / d0;
    if (!dlx::Usable(image) || d0 == 0.0 || !Finite(a) || !Finite(static_cast<float>(a)))
        return 0;
    RowDifference<float>(*image, static_cast<float>(a), UpperOf(max));
    return 0;
}

int EntSchmierung004(CI2Matrix* image, double d0, double d1, int max) {
    const double kd = (1.0 - d1 / d0) * 1024.0;
    // The bounds on kd admit exactly the values whose truncation fits an int, which makes the
    // conversion below defined.
    if (!dlx::Usable(image) || d0 == 0.0 || !Finite(kd) || kd >= 2147483648.0 || kd <= -2147483649.0)
        return 0;
    const long long k = static_cast<int>(kd);
    const long long upper = std::clamp(max, 0, 65535);
    CI2Matrix& m = *image;
    // The sum is formed in 64 bits and the estimate kept within the 32-bit range: identical to the 32-bit
    // recursion wherever that does not overflow, and never undefined where it would.
    ForEachStrip(m, [&](int c0, int n) {
        alignas(64) long long e[kStrip];
        alignas(64) uint16_t q[kStrip];
        const uint16_t* top = m.row(0) + c0;
        for (int i = 0; i < n; ++i) {
            q[i] = top[i];
            e[i] = static_cast<long long>(top[i]) * 16;
        }
        for (int r = 1; r < m.rows; ++r) {
            uint16_t* __restrict p = m.row(r) + c0;
            for (int i = 0; i < n; ++i) {
                const int raw = p[i];
                // Fixed point: k carries 10 fraction bits and e 4, so t carries 14. For k = 1013,
                // e = 16000 and a raw step of 10, t = 163840 + 16208000 = 16371840; the pixel
                // becomes 999 and the new e 15988, which is 999.25. Both shifts round down, not to
                // nearest.
                const long long t = static_cast<long long>(raw - static_cast<int>(q[i])) * 16384 + k * e[i];
                const long long o = t >> 14;
                p[i] = static_cast<uint16_t>(o < 0 ? 0 : (o > upper ? upper : o));
                q[i] = static_cast<uint16_t>(raw);
                const long long en = t >> 10;
                // This limit also protects the next row: with k and e inside 32 bits, k * e stays
                // within 2^62 and t fits 64 bits.
                e[i] = en < INT_MIN ? INT_MIN : (en > INT_MAX ? INT_MAX : en);
            }
        }
    });
    return 0;
}

// RowDifference's recursion in single precision, with a separate rule for pixels at or above max,
// whose raw value is replaced by an extrapolation down the column.
int EntSchmierung005(CI2Matrix* image, double d0, double d1, int max) {
    const double f = d1 / d0;
    if (!dlx::Usable(image) || d0 == 0.0 || !Finite(f))
        return 0;
    const float a = static_cast<float>(1.0 - f), b = static_cast<float>(f - 1.0);
    if (!Finite(a) || !Finite(b))
        return 0;
    const double upper = UpperOf(max);
    const long long clampHigh = std::clamp(max, 0, 65535);
    CI2Matrix& m = *image;
    ForEachStrip(m, [&](int c0, int n) {
        alignas(64) float e[kStrip];
        alignas(64) float q[kStrip];
        const uint16_t* top = m.row(0) + c0;
        for (int i = 0; i < n; ++i)
            q[i] = e[i] = static_cast<float>(top[i]);
        for (int r = 1; r < m.rows; ++r) {
            uint16_t* p = m.row(r) + c0;
            // Rows 1 to 3 have no pixels two and four rows above: they take the unsaturated rule.
            const uint16_t* up2 = r >= 4 ? m.row(r - 2) + c0 : nullptr;
            const uint16_t* up4 = r >= 4 ? m.row(r - 4) + c0 : nullptr;
            for (int i = 0; i < n; ++i) {
                const int raw = p[i];
                const float v = (static_cast<float>(raw) - q[i]) + a * e[i];
                // up2 and up4 point at rows this loop has already corrected, so the extrapolation
                // continues corrected values.
                if (raw >= max && up2) {
                    const int u2 = up2[i], u4 = up4[i];
                    // A v at least 8000 above the pixel two rows up is kept and takes the ordinary
                    // path below.
                    if (!(v - static_cast<float>(u2) >= 8000.0f)) {
                        const int d = u2 - u4;
                        // Continues the column linearly: u4 = 4000 and u2 = 5000 give w = 6000. A
                        // rise of 8000 or more is not continued and u2 is repeated.
                        const int w = d < 8000 ? u2 + d : u2;
                        p[i] = static_cast<uint16_t>(w < 0 ? 0 : (w > clampHigh ? clampHigh : w));
                        // The raw value that would have produced w, from the old estimates.
                        q[i] = static_cast<float>(w) + q[i] + b * e[i];
                        // Must follow the update of q, which reads the old e. Both states take w
                        // unclamped, although the stored pixel is limited.
                        e[i] = static_cast<float>(w);
                        continue;
                    }
                }
                p[i] = RoundClamp(static_cast<double>(v), upper);
                q[i] = static_cast<float>(raw);
                e[i] = v;
            }
        }
    });
    return 0;
}

// Solves P = (1 - f) * v + f * (column sum of v) for v, with f = d1 / d0. For f = 0.01, 100 rows
// and v = 1000, P is 1990 and the column sum 199000; the offset truncates to 1010 and 1990 * g -
// 1010 gives 1000 again.
int KodakEntSchmierung000(CI2Matrix* image, double d0, double d1, int max) {
    if (!dlx::Usable(image) || d0 == 0.0 || d0 == d1)
        return 0;
    const double g = d0 / (d0 - d1);
    const double h = (1.0 / ((d0 - d1) + image->rows * d1)) * (d1 * g);
    if (!Finite(g) || !Finite(h))
        return 0;
    ScaledColumnMean(*image, g, h, UpperOf(max));
    return 0;
}

int BinningEntSchmierung000(CI2Matrix* image, double d0, double d1, double d2, int binning, int max) {
    const double n = static_cast<double>(binning) - 1.0;
    // With binning 1, n is 0, so s = 1 and g = d1 / d0, and the loop reduces to the recursion of
    // EntSchmierung000. Writing the test as !(big > 0.0) also refuses NaN.
    const double big = d0 + n * 0.5 * d2;
    if (!dlx::Usable(image) || d0 == 0.0 || !(big > 0.0))
        return 0;
    const double s = d0 / big, g = (n * d2 + d1) / big;
    if (!Finite(s) || !Finite(g))
        return 0;
    const double upper = UpperOf(max);
    CI2Matrix& m = *image;
    ForEachStrip(m, [&](int c0, int cols) {
        alignas(64) double e[kStrip];
        uint16_t* top = m.row(0) + c0;
        // Row 0 is rescaled but not limited to max; it is kept within 16 bits instead of wrapping.
        for (int i = 0; i < cols; ++i) {
            // The state keeps the unrounded scaled value; only the stored pixel is rounded.
            e[i] = static_cast<double>(top[i]) * s;
            top[i] = RoundClamp(e[i], 65535.0);
        }
        for (int r = 1; r < m.rows; ++r) {
            uint16_t* __restrict p = m.row(r) + c0;
            for (int i = 0; i < cols; ++i) {
                const double v = static_cast<double>(p[i]) * s - g * e[i];
                p[i] = RoundClamp(v, upper);
                e[i] = e[i] + v;
            }
        }
    });
    return 0;
}

// Solves P = v + (column sum of v) / t. For t = 100, 100 rows and v = 1000, P is 2000 and the
// column sum 200000; times h = 1 / 200 this gives the offset 1000.
int BinningEntSchmierung001(CI2Matrix* image, double d0, double d1, double d2, int binning, int max) {
    const double den = (static_cast<double>(binning) - 1.0) * d2 + d1;
    if (!dlx::Usable(image) || d0 == 0.0 || !(den > 0.0))
        return 0;
    const double t = d0 / den;
    const double h = 1.0 / (image->rows + t);
    if (!Finite(t) || !Finite(h))
        return 0;
    const long long upper = std::clamp(max, 0, 65535);
    CI2Matrix& m = *image;
    ForEachStrip(m, [&](int c0, int n) {
        alignas(64) long long s[kStrip];
        for (int i = 0; i < n; ++i)
            s[i] = 0;
        for (int r = 0; r < m.rows; ++r) {
            const uint16_t* p = m.row(r) + c0;
            for (int i = 0; i < n; ++i)
                s[i] += p[i];
        }
        for (int i = 0; i < n; ++i)
            s[i] = dlx::SaturateToInt(static_cast<double>(s[i]) * h);
        for (int r = 0; r < m.rows; ++r) {
            uint16_t* __restrict p = m.row(r) + c0;
            for (int i = 0; i < n; ++i) {
                const long long v = static_cast<long long>(p[i]) - s[i];
                p[i] = static_cast<uint16_t>(v < 0 ? 0 : (v > upper ? upper : v));
            }
        }
    });
    return 0;
}

// Shares all of BinningEntSchmierung001, refusals included, so a change there alters this result
// as well.
int KodakBinningEntSchmierung000(CI2Matrix* image, double d0, double d1, double d2, int binning, int max) {
    return BinningEntSchmierung001(image, d0, d1, d2, binning, max);
}
