/*
 * Paints synthetic test images into three separate 16-bit planes, one per colour channel. One
 * group draws linear ramps from an offset and a step; the other draws a chromaticity triangle,
 * optionally with square markers for the entries of a colour list and a ramp strip in the white's
 * chromaticity below it. The public functions pass through a geometry check first and return -1
 * with nothing written when it fails, while an empty image counts as success. The red plane sets
 * the geometry, and its row length is used to address all three planes. Later layers overwrite
 * earlier ones, so the painting order matters.
 */
#include "dravolinex/colour/RGBTestbild.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

// The low 16 bits of an integer result.
inline uint16_t low16(long long v) noexcept { return static_cast<uint16_t>(static_cast<unsigned long long>(v)); }

// trunc toward zero, then the low 16 bits; NaN gives 0 and values beyond int saturate first, so no
// out-of-range conversion happens.
inline uint16_t truncPixel(double v) noexcept {
    // NaN is the one value unequal to itself. It has to be caught here because both range tests
    // below would be false for it and the cast would be undefined.
    if (!(v == v)) return 0;
    constexpr double kLo = static_cast<double>(std::numeric_limits<int>::min());
    constexpr double kHi = static_cast<double>(std::numeric_limits<int>::max());
    // The low 16 bits of the smallest int are 0 and those of the largest are 65535. Values between
    // the limits wrap instead of saturating: 70000.0 becomes 4464 and -1.0 becomes 65535.
    if (v <= kLo) return low16(std::numeric_limits<int>::min());
    if (v >= kHi) return low16(std::numeric_limits<int>::max());
    return low16(static_cast<int>(v));
}

// The three planes can take an image of the red plane's size.
bool planesUsable(const CI2Matrix* r, const CI2Matrix* g, const CI2Matrix* b) noexcept {
    if (r == nullptr || g == nullptr || b == nullptr || r->rows < 0 || r->columns < 0) return false;
    // An empty image is accepted before any pixel counts are compared, so the other two planes may
    // then have any size.
    if (r->rows == 0 || r->columns == 0) return true;
    const std::size_t n = r->pixelCount();
    // Green and blue need only enough pixels, not the same shape, because they are addressed with
    // the red plane's row length. A count of 0 for positive dimensions is refused.
    return n != 0 && g->pixelCount() >= n && b->pixelCount() >= n;
}

// 0 when the red plane is usable and square, else -1.
int squareSize(const CI2Matrix* r, const CI2Matrix* g, const CI2Matrix* b, int& n) noexcept {
    // n is left untouched on failure, so callers must test the result before using it.
    if (!planesUsable(r, g, b) || r->rows != r->columns) return -1;
    n = r->columns;
    return 0;
}

// Channel values before reduction to 16 bits; the wide type lets offset plus index times step
// exceed int without overflow.
struct Rgb {
    long long r, g, b;
};

// The ramp patterns at (i, j) of an n x n image; k selects CreateRGBTestbild (0) to CreateRGBTestbild3 (3).
inline Rgb ramp(int k, long long n, long long i, long long j, long long o, long long s) noexcept {
    const long long across = o + j * s;
    const long long down = o + (n - 1 - i) * s;
    // This index is 0 along the top row and the right column and reaches n - 1 in the bottom left
    // corner.
    const long long corner = o + std::min(i, n - 1 - j) * s;
    switch (k) {
    // Blue runs along the diagonal, and adding (n - 1) / 2 keeps its index within 0 .. n - 1. For
    // n = 4, offset 10 and step 5, the pixel i = 0, j = 3 has index -1 + 1 = 0 and blue 10, while
    // red and green are both 25.
    case 0: return {across, down, o + ((i + 1 - j) / 2 + (n - 1) / 2) * s};
    case 1: return {across, down, corner};
    case 2: return {across, corner, down};
    // Pattern 3 is pattern 1 with red and blue exchanged, just as pattern 2 is pattern 1 with
    // green and blue exchanged.
    default: return {corner, down, across};
    }
}

inline void put(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, std::ptrdiff_t at, const Rgb& c) noexcept {
    r->data[at] = low16(c.r);
    g->data[at] = low16(c.g);
    b->data[at] = low16(c.b);
}

int rampImage(int k, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int offset, int step) {
    int n = 0;
    if (squareSize(r, g, b, n) != 0) return -1;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) put(r, g, b, std::ptrdiff_t(i) * n + j, ramp(k, n, i, j, offset, step));
    return 1;
}

// The triangle's colour at (i, j), i >= j: x from the column, y from the row, z the rest.
inline void triangle(double d, double M, int i, int j, uint16_t& R, uint16_t& G, uint16_t& B) noexcept {
    // The three shares add up to 1, and blue grows with the distance from the diagonal as (i - j)
    // * d. For n = 3, d is 0.25, so i = 2, j = 0 gives x = 0.25, y = 0.25 and a rest of 0.5; with
    // M = 100 the pixel is 25, 25, 50.
    const double x = j * d + d;
    const double y = (1.0 - d) - i * d;
    R = truncPixel(x * M);
    G = truncPixel(y * M);
    B = truncPixel(((1.0 - x) - y) * M);
}

// Lower triangle, black above it, then one square marker of half size `half` per entry, clipped to the
// planes. Entries with non-finite values have no place in the triangle and get no marker.
void triangleWithMarkers(Sensor_RGBVektor* v, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int n, int max,
                         int half) {
    // Dividing by n + 1 keeps the red and green shares at d or more, so neither reaches 0 inside
    // the triangle.
    const double d = 1.0 / (n + 1.0);
    const double M = max;
    for (int i = 0; i < n; ++i) {
        uint16_t* pr = r->data + std::ptrdiff_t(i) * n;
        uint16_t* pg = g->data + std::ptrdiff_t(i) * n;
        uint16_t* pb = b->data + std::ptrdiff_t(i) * n;
        for (int j = 0; j < n; ++j) {
            if (i >= j) {
                triangle(d, M, i, j, pr[j], pg[j], pb[j]);
            } else {
                pr[j] = pg[j] = pb[j] = 0;
            }
        }
    }
    if (v == nullptr || half <= 0) return;
    // The full plane height is used, so a marker may extend into strip rows below the square; a
    // strip painted later covers it.
    const long long rows = r->rows;
    const long long cols = r->columns;
    for (int e = 0; e < v->count; ++e) {
        const FarbTripel& c = *v->GetElement(e);
        const double s = c[0] + c[1] + c[2];
        double x = 0.0, y = 0.0, z = 0.0;
        // An entry whose channels sum to 0 keeps zero shares. For n = 3 its centre becomes row -1,
        // column 3, just outside the top right corner, and its marker is black.
        if (s != 0.0) {
            x = c[0] / s;
            y = c[1] / s;
            z = c[2] / s;
        }
        // Inverts the formulas of triangle(): for n = 3, x = y = 0.25 gives row index 0.5 / 0.25 =
        // 2 and column index 0.
        const double riD = std::trunc((1.0 - d - y) / d);
        const double ciD = std::trunc((x - d) / d);
        if (!std::isfinite(riD) || !std::isfinite(ciD) || !std::isfinite(z)) continue;
        // Taking the smaller index as the row mirrors the marker across the diagonal into the
        // black half, so the cell (2, 0) is marked at row 0, column 2.
        const double centreRowD = std::min(riD, ciD);
        const double centreColD = std::max(riD, ciD);
        // Far outside the planes: nothing of the square can land inside.
        const double reach = static_cast<double>(half) + 1.0;
        if (centreRowD < -reach || centreRowD > rows + reach || centreColD < -reach || centreColD > cols + reach)
            continue;
        // The tests above leave only finite centres close to the planes, so these conversions
        // cannot go out of range.
        const long long cr = static_cast<long long>(centreRowD);
        const long long cc = static_cast<long long>(centreColD);
        // The upper bounds are exclusive, so an unclipped marker is 2 * half pixels wide: centre
        // 10 with half 4 covers 6 to 13. If clipping leaves nothing, the loops do not run.
        const long long r0 = std::max(0LL, cr - half), r1 = std::min(rows, cr + half);
        const long long c0 = std::max(0LL, cc - half), c1 = std::min(cols, cc + half);
        const uint16_t mr = truncPixel(x * M), mg = truncPixel(y * M), mb = truncPixel(z * M);
        for (long long row = r0; row < r1; ++row) {
            const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(row * cols);
            for (long long col = c0; col < c1; ++col) {
                r->data[base + col] = mr;
                g->data[base + col] = mg;
                b->data[base + col] = mb;
            }
        }
    }
}

// Rows n .. n + extraRows - 1: a ramp in the chromaticity of the white entry. A white whose channels do not
// sum to a positive value has no chromaticity, so no strip is painted.
void greyStrip(const FarbTripel& w, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int n, int extraRows, int level) {
    const double sum = w[0] + w[1] + w[2];
    // The negated comparison also rejects a NaN sum.
    if (!(sum > 0.0) || !std::isfinite(sum)) return;
    const double cr = w[0] / sum, cg = w[1] / sum, cb = w[2] / sum;
    const double m = std::max({cr, cg, cb});
    // Scales the strongest channel to level * j / n at column j. With level 200 and n = 100 it is
    // 100 at column 50 and 198 at the last column, so level itself is not reached.
    const double f = level / (m * n);
    if (!std::isfinite(f)) return;
    const double fr = cr * f, fg = cg * f, fb = f * cb;
    for (int row = n; row < n + extraRows; ++row) {
        uint16_t* pr = r->data + std::ptrdiff_t(row) * n;
        uint16_t* pg = g->data + std::ptrdiff_t(row) * n;
        uint16_t* pb = b->data + std::ptrdiff_t(row) * n;
        for (int j = 0; j < n; ++j) {
            pr[j] = truncPixel(j * fr);
            pg[j] = truncPixel(j * fg);
            pb[j] = truncPixel(j * fb);
        }
    }
}

int stripImage(Sensor_RGBVektor* v, int whiteIndex, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int max, int half,
               int extraRows, int level) {
    // A negative extraRows would make the square taller than the plane.
    if (!planesUsable(r, g, b) || extraRows < 0 || static_cast<long long>(r->columns) !=
                                                          static_cast<long long>(r->rows) - extraRows)
        return -1;
    const int n = r->columns;
    if (n < 1) return 1;
    triangleWithMarkers(v, r, g, b, n, max, half);
    // Without a colour list the strip rows keep their previous contents.
    if (v != nullptr && extraRows > 0) greyStrip(*v->GetElement(whiteIndex), r, g, b, n, extraRows, level);
    return 1;
}

} // namespace

int CreateRGBTestbild(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int offset, int step) {
    return rampImage(0, r, g, b, offset, step);
}
int CreateRGBTestbild1(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int offset, int step) {
    return rampImage(1, r, g, b, offset, step);
}
int CreateRGBTestbild2(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int offset, int step) {
    return rampImage(2, r, g, b, offset, step);
}
int CreateRGBTestbild3(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int offset, int step) {
    return rampImage(3, r, g, b, offset, step);
}

int CreateRGBTestbild4(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int offset, int step) {
    int n = 0;
    if (squareSize(r, g, b, n) != 0) return -1;
    // For odd n the last row and column stay untouched: n = 5 gives h = 2 and paints indices 0 to
    // 3. Offsets must still use n as row length, not 2 * h.
    const int h = n / 2;
    for (int row = 0; row < 2 * h; ++row) {
        const bool bottom = row >= h;
        const int lr = bottom ? row - h : row;
        for (int col = 0; col < 2 * h; ++col) {
            const bool right = col >= h;
            const int lc = right ? col - h : col;
            int k = 0;
            // Both axes run backwards by default, which the left quadrants keep. The top right one
            // reverses only the rows and the bottom right one neither. For n = 8, pixel (1, 6) has
            // local position (1, 2) and takes pattern 1 at (2, 2).
            int pi = h - 1 - lr, pj = h - 1 - lc;
            if (!bottom && right) {
                k = 1;
                pj = lc;
            } else if (bottom && !right) {
                k = 2;
            } else if (bottom && right) {
                k = 3;
                pi = lr;
                pj = lc;
            }
            put(r, g, b, std::ptrdiff_t(row) * n + col, ramp(k, h, pi, pj, offset, step));
        }
    }
    return 1;
}

int Create_rgb_Testbild(CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int max) {
    int n = 0;
    if (squareSize(r, g, b, n) != 0) return -1;
    const double d = 1.0 / (n + 1.0);
    for (int i = 0; i < n; ++i) {
        uint16_t* pr = r->row(i);
        uint16_t* pg = g->data + std::ptrdiff_t(i) * n;
        uint16_t* pb = b->data + std::ptrdiff_t(i) * n;
        // Ordering the indices meets the i >= j condition of triangle() and fills the upper half
        // with a mirror image: (0, 2) gets the colour of (2, 0).
        for (int j = 0; j < n; ++j) triangle(d, max, std::max(i, j), std::min(i, j), pr[j], pg[j], pb[j]);
    }
    return 1;
}

int Create_rgb_Testbild(Sensor_RGBVektor* v, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int max) {
    int n = 0;
    if (squareSize(r, g, b, n) != 0) return -1;
    if (n < 1) return 1;
    // Half size 4 makes markers of 8 x 8 pixels; a null v gives the plain triangle.
    triangleWithMarkers(v, r, g, b, n, max, 4);
    return 1;
}

int Create_rgb_Testbild(Sensor_RGBVektor* v, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int max, int half,
                        int extraRows, int level) {
    // Entry 113 of v supplies the white for the strip; the overload below lets the caller choose
    // it.
    return stripImage(v, 113, r, g, b, max, half, extraRows, level);
}

int Create_rgb_Testbild(Sensor_RGBVektor* v, int whiteIndex, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int max,
                        int half, int extraRows, int level) {
    return stripImage(v, whiteIndex, r, g, b, max, half, extraRows, level);
}
