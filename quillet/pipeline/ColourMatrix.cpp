/*
 * Applies colour matrices to 16-bit planes and Bayer mosaics, writes 24-bit bitmaps, and
 * multiplies the matrices themselves. The 3 x 3 conversions turn their entries into integers with
 * toFixed, sum three products per output value and shift the sum back; the two for planes share
 * convert9Rows, whose lambdas decide where each row goes. The 3 x 6 conversions hand their entries
 * to a row kernel picked for the processor. Sub-sampled rows are gathered into scratch memory
 * first. Coordinates are not checked against the planes, so callers must keep the sampled area
 * inside them.
 */
#include "quillet/pipeline/ColourMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "dravolinex/foundation/CpuDispatch.h"
#include "quillet/pipeline/PixelRows.h"

namespace {

// The cases outside 1..15 keep the shift defined and the result within a 16-bit sample; 12 bits
// give 4095.
inline int32_t maxFor(int bits) { return bits >= 16 ? 65535 : (bits <= 0 ? 0 : (1 << bits) - 1); }

// The 3 x 3 matrix in fixed point: shift s = 29 - bits - t with t = trunc(log2(max |A|) + 1), so that a
// sum of three products of a sample and an entry stays below 2^31.
struct Fixed {
    // Row by row: entries 3 * i to 3 * i + 2 weigh red, green and blue for output i.
    int64_t a[9];
    int shift;     // limited to 0..62 for the 64-bit fallback
    bool fits32;   // the unlimited shift lies in 0..30: sums stay in 32 bits
};

// For 12 bits and a largest entry of 1.5, log2 + 1 is 1.58, so t = 1 and s = 16. The entry becomes
// 98304, and three products with 4095 come to about 1.2e9, which fits in 32 bits.
Fixed toFixed(const double A[9], int bits) {
    double amax = 0;
    for (int k = 0; k < 9; ++k) {
        const double v = std::fabs(A[k]);
        // A NaN entry is taken over and then stays, because no later comparison with it is true;
        // the isfinite test below then leaves t at 0.
        if (v > amax || !(v == v)) amax = v;
    }
    int t = 0;
    // Small matrices give a negative t and so gain precision: a largest entry of 0.1 yields -2,
    // which raises the shift by two.
    if (amax > 0 && std::isfinite(amax)) t = static_cast<int>(std::log2(amax) + 1.0);
    Fixed f;
    const int s = 29 - bits - t;
    f.fits32 = s >= 0 && s <= 30;
    f.shift = std::clamp(s, 0, 62);
    const double scale = std::ldexp(1.0, f.shift);
    for (int k = 0; k < 9; ++k) {
        const double v = A[k] * scale + 0.5;
        // Entries beyond 2^40 only arise from shifts outside the fast range; they saturate.
        f.a[k] = !(v == v) ? 0 : static_cast<int64_t>(std::clamp(v, -1099511627776.0, 1099511627776.0));
    }
    return f;
}

// Compares before shifting, so the narrowing to 16 bits can't wrap: negative sums become 0 and
// sums above maxv << shift become maxv.
inline uint16_t fixedOut(int64_t c, int shift, int64_t threshold, int32_t maxv) {
    if (c < 0) return 0;
    if (c > threshold) return static_cast<uint16_t>(maxv);
    return static_cast<uint16_t>(c >> shift);
}

struct OutRows {
    uint16_t* o0;
    uint16_t* o1;
    uint16_t* o2;
};

// Rows of the three output channels of the fixed-point matrix: `target(n, scratch)` names the rows that
// output row n goes to (the scratch rows or the caller's), `emit(n, rows)` then takes them.
template <typename Target, typename Emit>
void convert9Rows(const uint16_t* red, const uint16_t* green, const uint16_t* blue, int stride, int bits, int x0,
                  int y0, int sx, int sy, int rows, int cols, const double factor[3], const double m[9], Target target,
                  Emit emit) {
    double A[9];
    for (int i = 0; i < 3; ++i) {
        // Each factor scales a column, which equals multiplying that input channel before the
        // matrix but costs nothing per pixel.
        for (int j = 0; j < 3; ++j) A[3 * i + j] = m[3 * i + j] * factor[j];
    }
    const Fixed f = toFixed(A, bits);
    const int32_t maxv = maxFor(bits);
    const bool fast = f.fits32;
    const int shift = f.shift;
    // For large shifts maxv << shift would leave the 64-bit range, so from 47 on the limit is
    // simply the largest value.
    const int64_t threshold64 = shift >= 47 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(maxv) << shift;
    int32_t a32[9];
    for (int k = 0; k < 9; ++k) a32[k] = static_cast<int32_t>(std::clamp<int64_t>(f.a[k], INT32_MIN, INT32_MAX));
    // The product can exceed 32 bits even in the fast range: 4095 << 20 is about 4.29e9. Capping
    // it is harmless there, as the sums stay below 2^31.
    const int32_t threshold32 = static_cast<int32_t>(std::min<int64_t>(threshold64, INT32_MAX));
    // Scratch rows kept per thread between calls: a steady stream of frames allocates nothing.
    static thread_local std::vector<uint16_t> gather, result;
    const pixelrows::FixedMatrixRow fixedRow = pixelrows::FixedMatrixRowFor(dlx::cpu::Chosen());
    result.resize(3 * static_cast<size_t>(cols));
    if (sx != 1) gather.resize(3 * static_cast<size_t>(cols));
    for (int n = 0; n < rows; ++n) {
        const std::ptrdiff_t base = (y0 + static_cast<std::ptrdiff_t>(n) * sy) * stride + x0;
        const uint16_t* pr = red + base;
        const uint16_t* pg = green + base;
        const uint16_t* pb = blue + base;
        // The row kernel reads consecutive samples, so only a column step above 1 needs the copy;
        // otherwise it reads the caller's rows directly.
        if (sx != 1) {
            for (int k = 0; k < cols; ++k) {
                const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(k) * sx;
                gather[static_cast<size_t>(k)] = pr[o];
                gather[static_cast<size_t>(cols + k)] = pg[o];
                gather[static_cast<size_t>(2 * cols + k)] = pb[o];
            }
            pr = gather.data();
            pg = pr + cols;
            pb = pg + cols;
        }
        // The scratch rows are reused for the next n, so emit must finish with them before it
        // returns.
        const OutRows to = target(n, OutRows{result.data(), result.data() + cols, result.data() + 2 * cols});
        uint16_t* o0 = to.o0;
        uint16_t* o1 = to.o1;
        uint16_t* o2 = to.o2;
        if (fast) {
            fixedRow(pr, pg, pb, o0, o1, o2, cols, a32, shift, threshold32, maxv);
        } else {
            // Slow path for shifts outside 0..30. Samples are held at maxv first, and with entries
            // of at most 2^40 three products stay below 2^58, well inside 64 bits.
            for (int k = 0; k < cols; ++k) {
                const int64_t in[3] = {std::min<int64_t>(pr[k], maxv), std::min<int64_t>(pg[k], maxv),
                                       std::min<int64_t>(pb[k], maxv)};
                uint16_t* outs[3] = {o0, o1, o2};
                for (int i = 0; i < 3; ++i) {
                    const int64_t c = f.a[3 * i] * in[0] + f.a[3 * i + 1] * in[1] + f.a[3 * i + 2] * in[2];
                    outs[i][k] = fixedOut(c, shift, threshold64, maxv);
                }
            }
        }
        emit(n, to);
    }
}

// Size of the result: whole steps that fit the area, limited by the output. A width of 101 with
// step 2 gives 50 columns, and negative sizes give 0.
void selection(int w, int h, int sx, int sy, int W, int H, int* cols, int* rows) {
    *cols = std::max(0, std::min(W, w / std::max(sx, 1)));
    *rows = std::max(0, std::min(H, h / std::max(sy, 1)));
}

}  // namespace

// Rows are computed straight into the output planes, W samples apart. If fewer than W columns
// result, the rest of each output row keeps its old content.
void convert_9f(const uint16_t* red, const uint16_t* green, const uint16_t* blue, int stride, int /*height*/, int bits,
                int x0, int y0, int w, int h, int sx, int sy, const double factor[3], const double m[9],
                uint16_t* outRed, uint16_t* outGreen, uint16_t* outBlue, int W, int H) {
    sx = std::max(sx, 1);
    sy = std::max(sy, 1);
    int cols, rows;
    selection(w, h, sx, sy, W, H, &cols, &rows);
    if (cols == 0 || rows == 0) return;
    convert9Rows(
        red, green, blue, stride, bits, x0, y0, sx, sy, rows, cols, factor, m,
        [&](int n, OutRows) {
            const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(n) * W;
            return OutRows{outRed + o, outGreen + o, outBlue + o};
        },
        [](int, OutRows) {});
}

void convert_9f_dib(const uint16_t* red, const uint16_t* green, const uint16_t* blue, int stride, int /*height*/,
                    int bits, int x0, int y0, int w, int h, int sx, int sy, const double factor[3], const double m[9],
                    const uint8_t* table0, const uint8_t* table1, const uint8_t* table2, uint8_t* dib, int W, int H) {
    sx = std::max(sx, 1);
    sy = std::max(sy, 1);
    int cols, rows;
    selection(w, h, sx, sy, W, H, &cols, &rows);
    if (cols == 0 || rows == 0) return;
    // Rounds the row up to a multiple of four bytes, as bitmaps require: 5 columns take 15 bytes
    // and occupy 16. The length follows cols, not W.
    const size_t rowBytes = (3 * static_cast<size_t>(cols) + 3) & ~static_cast<size_t>(3);
    convert9Rows(red, green, blue, stride, bits, x0, y0, sx, sy, rows, cols, factor, m,
                 [](int, OutRows scratch) { return scratch; },
                 [&](int n, OutRows to) {
                     const uint16_t* o0 = to.o0;
                     const uint16_t* o1 = to.o1;
                     const uint16_t* o2 = to.o2;
                     // Bitmap rows run bottom up, so output row 0 lands last; counting from rows
                     // instead of H leaves no gap at the start of the buffer.
                     uint8_t* dst = dib + static_cast<size_t>(rows - 1 - n) * rowBytes;
                     for (int k = 0; k < cols; ++k) {
                         // The third channel goes first because bitmap pixels are stored blue,
                         // green, red. The limit of 255 keeps the index inside a 256-entry table
                         // when the matrix result is larger.
                         dst[3 * k] = table2[std::min<uint16_t>(o2[k], 255)];
                         dst[3 * k + 1] = table1[std::min<uint16_t>(o1[k], 255)];
                         dst[3 * k + 2] = table0[std::min<uint16_t>(o0[k], 255)];
                     }
                     for (size_t p = 3 * static_cast<size_t>(cols); p < rowBytes; ++p) dst[p] = 0;
                 });
}

// Output row n of the 3 x 6 matrix (its rule in PixelRows.h) from rows of every sx-th sample.
void convert_18(const uint16_t* red, const uint16_t* green, const uint16_t* blue, int stride, int /*height*/, int bits,
                int x0, int y0, int w, int h, int sx, int sy, const double m[18], uint16_t* outRed,
                uint16_t* outGreen, uint16_t* outBlue, int W, int H) {
    sx = std::max(sx, 1);
    sy = std::max(sy, 1);
    int cols, rows;
    selection(w, h, sx, sy, W, H, &cols, &rows);
    if (cols == 0 || rows == 0) return;
    const int32_t maxv = maxFor(bits);
    const pixelrows::CrossTermRow row = pixelrows::CrossTermRowFor(dlx::cpu::Chosen());
    static thread_local std::vector<uint16_t> gathered;
    // Kept per thread like the scratch rows of convert9Rows; it must hold three rows of cols
    // samples before the pointers below are taken.
    if (sx != 1) gathered.resize(3 * static_cast<size_t>(cols));
    for (int n = 0; n < rows; ++n) {
        const std::ptrdiff_t base = (y0 + static_cast<std::ptrdiff_t>(n) * sy) * stride + x0;
        const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(n) * W;
        const uint16_t* pr = red + base;
        const uint16_t* pg = green + base;
        const uint16_t* pb = blue + base;
        if (sx != 1) {
            for (int k = 0; k < cols; ++k) {
                const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(k) * sx;
                gathered[static_cast<size_t>(k)] = pr[i];
                gathered[static_cast<size_t>(cols + k)] = pg[i];
                gathered[static_cast<size_t>(2 * cols + k)] = pb[i];
            }
            pr = gathered.data();
            pg = pr + cols;
            pb = pg + cols;
        }
        row(pr, pg, pb, outRed + o, outGreen + o, outBlue + o, cols, m, maxv);
    }
}

// Works in place: each plane is both source and target of the kernel. The upper limit is fixed at
// 16383, the 14-bit maximum, whatever the depth of the data.
void ConvertColors(uint16_t* red, uint16_t* green, uint16_t* blue, long long count, const Matrix* matrix) {
    const pixelrows::CrossTermRow row = pixelrows::CrossTermRowFor(dlx::cpu::Chosen());
    constexpr long long kPiece = 1 << 20;
    for (long long i = 0; i < count; i += kPiece) {
        // The kernel takes an int count, so long planes are cut up: 3000000 samples run as two
        // pieces of 1048576 and one of 902848.
        const int n = static_cast<int>(std::min(kPiece, count - i));
        row(red + i, green + i, blue + i, red + i, green + i, blue + i, n, matrix->m, 16383);
    }
}

// Forms P * Q, which acts like Q followed by P. The local copy lets result be the same array as
// either operand.
void matrix9_matrix9(const double P[9], const double Q[9], double result[9]) {
    double r[9];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r[3 * i + j] = P[3 * i] * Q[j] + P[3 * i + 1] * Q[3 + j] + P[3 * i + 2] * Q[6 + j];
    }
    std::memcpy(result, r, sizeof(r));
}

void matrix9_matrix18(const double O[18], const double P[9], double result[18]) {
    double r[18];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r[3 * i + j] = P[3 * i] * O[j] + P[3 * i + 1] * O[3 + j] + P[3 * i + 2] * O[6 + j];
        // The last nine entries are stored by term, three outputs together, unlike the row order
        // of the first nine. So r[10], output 1 of the first term, is P[3] * O[9] + P[4] * O[10] +
        // P[5] * O[11].
        for (int t = 9; t < 18; t += 3) r[t + i] = P[3 * i] * O[t] + P[3 * i + 1] * O[t + 1] + P[3 * i + 2] * O[t + 2];
    }
    std::memcpy(result, r, sizeof(r));
}

// Source and result are the same array here, which relies on matrix9_matrix18 finishing its local
// copy first.
void ConvertColorspace(Matrix* matrix, Matrix9 m9) { matrix9_matrix18(matrix->m, m9.m, matrix->m); }

// Merges both matrices into one, m18 acting first, so each pixel is converted once with no
// rounding in between. An output may be its own input plane, but outRed must not overlap green or
// blue, as red is copied before they are read.
void convert(const uint16_t* red, const uint16_t* green, const uint16_t* blue, int width, int height,
             const double m18[18], const double m9[9], uint16_t* outRed, uint16_t* outGreen, uint16_t* outBlue) {
    if (width <= 0 || height <= 0) return;
    const long long count = static_cast<long long>(width) * height;
    const size_t bytes = static_cast<size_t>(count) * sizeof(uint16_t);
    std::memmove(outRed, red, bytes);
    std::memmove(outGreen, green, bytes);
    std::memmove(outBlue, blue, bytes);
    Matrix combined{18, {}};
    std::memcpy(combined.m, m18, sizeof(combined.m));
    Matrix9 p;
    std::memcpy(p.m, m9, sizeof(p.m));
    ConvertColorspace(&combined, p);
    ConvertColors(outRed, outGreen, outBlue, count, &combined);
}

/* Per 2 x 2 cell with red R, blue B and greens G1, G2, Gm = (G1 + G2) >> 1:
 *   R' = (a11 R + a12 Gm + a13 B) >> s, B' = (a31 R + a32 Gm + a33 B) >> s,
 *   G' = (a21 R + a22 G + a23 B) >> s with G the site's own green (mode 1) or Gm. */
void convert_9roh(const uint16_t* raw, int w, int h, int bits, int t, const double m[9], int greenMode,
                  uint16_t* out) {
    if (w <= 0 || h <= 0 || t < 0 || t > 3) return;
    const Fixed f = toFixed(m, bits);
    const int shift = f.shift;
    const int64_t maxv = maxFor(bits);
    const size_t W = static_cast<size_t>(w);
    // Copying everything first lets an odd last row or column, which belongs to no full cell, keep
    // its raw values.
    if (raw != out) std::memmove(out, raw, W * static_cast<size_t>(h) * sizeof(uint16_t));
    // Cell offsets (row, column) of red and blue; greens fill the other two.
    static const int kRed[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    static const int kBlue[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
    // G1 is the green of the cell's upper row: left for types 0 and 2, right for 1 and 3. G2 lies
    // diagonally opposite.
    const int g1x = (t == 0 || t == 2) ? 0 : 1;
    auto lim = [&](int64_t c) { return static_cast<uint16_t>(std::clamp<int64_t>(c >> shift, 0, maxv)); };
    for (int y = 0; y + 1 < h; y += 2) {
        for (int x = 0; x + 1 < w; x += 2) {
            const size_t top = static_cast<size_t>(y) * W + static_cast<size_t>(x);
            const size_t idx[2][2] = {{top, top + 1}, {top + W, top + W + 1}};
            const size_t ri = idx[kRed[t][0]][kRed[t][1]];
            const size_t bi = idx[kBlue[t][0]][kBlue[t][1]];
            const size_t g1 = idx[0][g1x];
            const size_t g2 = idx[1][1 - g1x];
            // All four samples are read before any is written, which in-place use with raw equal
            // to out depends on.
            const int64_t R = raw[ri], B = raw[bi], G1 = raw[g1], G2 = raw[g2];
            const int64_t Gm = (G1 + G2) >> 1;
            const uint16_t r2 = lim(f.a[0] * R + f.a[1] * Gm + f.a[2] * B);
            const uint16_t b2 = lim(f.a[6] * R + f.a[7] * Gm + f.a[8] * B);
            uint16_t ga, gb;
            // Mode 1 keeps the two greens distinct, while red and blue still use the mean. For G1
            // = 101 and G2 = 104 the mean is 102, and the other modes write one shared value to
            // both sites.
            if (greenMode == 1) {
                ga = lim(f.a[3] * R + f.a[4] * G1 + f.a[5] * B);
                gb = lim(f.a[3] * R + f.a[4] * G2 + f.a[5] * B);
            } else {
                ga = gb = lim(f.a[3] * R + f.a[4] * Gm + f.a[5] * B);
            }
            out[ri] = r2;
            out[bi] = b2;
            out[g1] = ga;
            out[g2] = gb;
        }
    }
}
