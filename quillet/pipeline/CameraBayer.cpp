#include "quillet/pipeline/CameraBayer.h"

#include <algorithm>
#include <cstring>
#include <vector>

const int folge_x[4] = {1, 0, 3, 2};
const int folge_s[4] = {2, 1, 0, 3};
const int ra_ob = 18, ra_un = 12, ra_li = 16, ra_re = 14;

namespace {

using Rows = uint16_t* const*;

inline uint16_t avg2(uint32_t a, uint32_t b) { return static_cast<uint16_t>((a + b) >> 1); }
inline uint16_t clampU16(int64_t v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v)); }

// Missing samples of one colour in a row, present at columns of parity `present`:
// inner ones the mean of both neighbours, an edge one the copy of its inner neighbour.
void fillRowHorizontal(uint16_t* __restrict row, int w, int present) {
    const int missing = 1 - present;
    int c = missing;
    if (c == 0) {
        row[0] = row[1];
        c = 2;
    }
    for (; c < w - 1; c += 2) row[c] = avg2(row[c - 1], row[c + 1]);
    if (c == w - 1) row[w - 1] = row[w - 2];
}

// Bilinear interpolation of one colour X that the mosaic holds in rows of parity `rowParity` at columns
// of parity `colParity` (the site values are already in the plane).
void fillColourBilinear(Rows plane, int w, int h, int rowParity, int colParity) {
    if (rowParity == 1) {
        // Row 0 takes row 1's samples.
        for (int c = colParity; c < w; c += 2) plane[0][c] = plane[1][c];
    }
    for (int y = 1 - rowParity + (rowParity == 1 ? 2 : 0); y < h; y += 2) {
        // y has the parity opposite to rowParity (for rowParity 1 from row 2 on).
        uint16_t* __restrict dst = plane[y];
        if (y + 1 < h) {
            const uint16_t* up = plane[y - 1];
            const uint16_t* down = plane[y + 1];
            for (int c = colParity; c < w; c += 2) dst[c] = avg2(up[c], down[c]);
        } else {
            const uint16_t* up = plane[y - 1];
            for (int c = colParity; c < w; c += 2) dst[c] = up[c];
        }
    }
    for (int y = 0; y < h; ++y) fillRowHorizontal(plane[y], w, colParity);
}

}  // namespace

/* Bilinear, per site (G green, X the colour of row 0, Y the other):
 *   green at a non-green site: (up + down + left + right) >> 2, edge columns (up + down) >> 1,
 *     first and last row (left + right) >> 1, corner columns copy the one neighbour;
 *   X: odd rows (up + down) >> 1 at X columns, then each row filled horizontally;
 *   Y: row 0 copies row 1, even rows (up + down) >> 1, then each row filled horizontally. */
void farbbild_p(int t, uint16_t* const* raw, int w, int h, uint16_t* const* red, uint16_t* const* green,
                uint16_t* const* blue) {
    if (w < 2 || h < 2 || t < 0 || t > 3) return;
    Rows X = t < 2 ? red : blue;
    Rows Y = t < 2 ? blue : red;
    const int xCols = (t + 1) & 1;  // X columns in even rows
    const int yCols = t & 1;        // Y columns in odd rows
    for (int y = 0; y < h; ++y) {
        const uint16_t* src = raw[y];
        uint16_t* __restrict g = green[y];
        uint16_t* __restrict c = (y & 1) ? Y[y] : X[y];
        const int nonGreen = (y & 1) ? yCols : xCols;
        for (int x = 1 - nonGreen; x < w; x += 2) g[x] = src[x];
        for (int x = nonGreen; x < w; x += 2) c[x] = src[x];
    }
    for (int y = 0; y < h; ++y) {
        const int nonGreen = (y & 1) ? yCols : xCols;
        uint16_t* __restrict g = green[y];
        if (y == 0 || y == h - 1) {
            fillRowHorizontal(g, w, 1 - nonGreen);
            continue;
        }
        const uint16_t* up = green[y - 1];
        const uint16_t* down = green[y + 1];
        int x = nonGreen;
        if (x == 0) {
            g[0] = avg2(up[0], down[0]);
            x = 2;
        }
        for (; x < w - 1; x += 2) {
            g[x] = static_cast<uint16_t>((uint32_t{up[x]} + down[x] + g[x - 1] + g[x + 1]) >> 2);
        }
        if (x == w - 1) g[x] = avg2(up[x], down[x]);
    }
    fillColourBilinear(X, w, h, 0, xCols);
    fillColourBilinear(Y, w, h, 1, yCols);
}

void farbbild_pc(const CBILD& raw, const CBILD& colour, int t) {
    if (colour.width < raw.width || colour.height < raw.height || colour.rows[2].empty()) return;
    farbbild_p(t, raw.rows[0].data(), raw.width, raw.height, colour.rows[2].data(), colour.rows[1].data(),
               colour.rows[0].data());
}

void farbbild1(int t, const uint16_t* raw, int w, int h, int bits, uint16_t* red, uint16_t* green, uint16_t* blue) {
    // Views and work buffers of these routines are kept per thread: a stream of frames allocates nothing.
    static thread_local CBILD r, c;
    r.setzgrau(const_cast<uint16_t*>(raw), w, h, bits);
    c.setzrgb(red, green, blue, w, h, bits);
    farbbild_pc(r, c, t);
}

/* Green of the colour-difference method; non-green sites:
 *   inner rows (up + left + right + down) >> 2, edge columns (up + down + the one horizontal) / 3;
 *   first/last row (left + right + neighbour row) / 3, edge columns (horizontal + neighbour row) >> 1. */
void gruenzeile_w(const uint16_t* prev, const uint16_t* cur, const uint16_t* next, int w, int notGreen0,
                  uint16_t* green) {
    const int ng = notGreen0 ? 0 : 1;
    for (int x = 1 - ng; x < w; x += 2) green[x] = cur[x];
    int x = ng;
    if (x == 0) {
        green[0] = static_cast<uint16_t>((uint32_t{prev[0]} + next[0] + cur[1]) / 3);
        x = 2;
    }
    for (; x < w - 1; x += 2) {
        green[x] = static_cast<uint16_t>((uint32_t{prev[x]} + cur[x - 1] + cur[x + 1] + next[x]) >> 2);
    }
    if (x == w - 1) green[x] = static_cast<uint16_t>((uint32_t{prev[x]} + next[x] + cur[x - 1]) / 3);
}

void gruenzeile0_w(const uint16_t* cur, const uint16_t* nb, int w, int notGreen0, uint16_t* green) {
    const int ng = notGreen0 ? 0 : 1;
    for (int x = 1 - ng; x < w; x += 2) green[x] = cur[x];
    int x = ng;
    if (x == 0) {
        green[0] = avg2(cur[1], nb[0]);
        x = 2;
    }
    for (; x < w - 1; x += 2) green[x] = static_cast<uint16_t>((uint32_t{cur[x - 1]} + cur[x + 1] + nb[x]) / 3);
    if (x == w - 1) green[x] = avg2(cur[x - 1], nb[x]);
}

namespace {

// Differences raw - green at the colour's sites of one row (columns of parity `cols`), the missing
// columns from their neighbours (arithmetic shift: the mean rounds towards minus infinity).
void differenceRow(const uint16_t* raw, const uint16_t* green, int w, int cols, int32_t* __restrict d) {
    for (int x = cols; x < w; x += 2) d[x] = int32_t{raw[x]} - int32_t{green[x]};
    int x = 1 - cols;
    if (x == 0) {
        d[0] = d[1];
        x = 2;
    }
    for (; x < w - 1; x += 2) d[x] = (d[x - 1] + d[x + 1]) >> 1;
    if (x == w - 1) d[x] = d[w - 2];
}

void applyDifference(const uint16_t* green, const int32_t* d, int w, uint16_t* __restrict out) {
    for (int x = 0; x < w; ++x) out[x] = clampU16(int64_t{green[x]} + d[x]);
}

void applyMeanDifference(const uint16_t* green, const int32_t* a, const int32_t* b, int w, uint16_t* __restrict out) {
    for (int x = 0; x < w; ++x) out[x] = clampU16(int64_t{green[x]} + ((a[x] + b[x]) >> 1));
}

}  // namespace

/* Colour difference: green first, then per colour D = raw - green along its rows, colour = green + D,
 * rows between two of its rows green + mean of both D, all clamped to 0..65535. */
void farbbild_w(const CBILD& raw, const CBILD& colour, int t) {
    const int w = raw.width;
    const int h = raw.height;
    if (raw.bytesPerPixel != 2 || w < 2 || h < 2 || t < 0 || t > 3) return;
    if (colour.width < w || colour.height < h || colour.rows[2].empty()) return;
    uint16_t* const* src = raw.rows[0].data();
    uint16_t* const* G = colour.rows[1].data();
    uint16_t* const* X = t < 2 ? colour.rows[2].data() : colour.rows[0].data();
    uint16_t* const* Y = t < 2 ? colour.rows[0].data() : colour.rows[2].data();
    const int xCols = (t + 1) & 1;
    const int yCols = t & 1;

    gruenzeile0_w(src[0], src[1], w, (t + 0) & 1, G[0]);
    for (int y = 1; y < h - 1; ++y) gruenzeile_w(src[y - 1], src[y], src[y + 1], w, (t + y) & 1, G[y]);
    gruenzeile0_w(src[h - 1], src[h - 2], w, (t + h - 1) & 1, G[h - 1]);

    static thread_local std::vector<int32_t> bufA, bufB;
    bufA.assign(static_cast<size_t>(w), 0);
    bufB.assign(static_cast<size_t>(w), 0);
    int32_t* prev = bufA.data();
    int32_t* cur = bufB.data();

    // X in the even rows.
    for (int r = 0; r < h; r += 2) {
        differenceRow(src[r], G[r], w, xCols, cur);
        applyDifference(G[r], cur, w, X[r]);
        if (r >= 2) applyMeanDifference(G[r - 1], prev, cur, w, X[r - 1]);
        std::swap(prev, cur);
    }
    if ((h - 1) & 1) applyDifference(G[h - 1], prev, w, X[h - 1]);

    // Y in the odd rows; row 1's differences serve row 0 too.
    for (int r = 1; r < h; r += 2) {
        differenceRow(src[r], G[r], w, yCols, cur);
        applyDifference(G[r], cur, w, Y[r]);
        if (r == 1) {
            applyDifference(G[0], cur, w, Y[0]);
        } else {
            applyMeanDifference(G[r - 1], prev, cur, w, Y[r - 1]);
        }
        std::swap(prev, cur);
    }
    if (((h - 1) & 1) == 0) applyDifference(G[h - 1], prev, w, Y[h - 1]);
}

namespace {

// One border strip: `n` rows (or columns when `transposed`) of the mosaic from `first` are interpolated
// on their own with type `type`; the output rows (columns) from `replaceFrom` to the strip's end take
// the result.
void borderStrip(int type, const uint16_t* raw, int w, int h, int bits, uint16_t* const planes[3], int flag,
                 bool transposed, int first, int n, int replaceFrom, int replaceTo) {
    const int ww = transposed ? h : w;  // work row length
    if (n < 2 || ww < 2) return;
    const size_t size = static_cast<size_t>(ww) * static_cast<size_t>(n);
    static thread_local std::vector<uint16_t> work, wr, wg, wb;
    for (auto* v : {&work, &wr, &wg, &wb}) v->assign(size, 0);
    for (int j = 0; j < n; ++j) {
        uint16_t* dst = work.data() + static_cast<size_t>(j) * static_cast<size_t>(ww);
        if (!transposed) {
            std::memcpy(dst, raw + static_cast<size_t>(first + j) * static_cast<size_t>(w),
                        static_cast<size_t>(w) * sizeof(uint16_t));
        } else {
            for (int y = 0; y < h; ++y) dst[y] = raw[static_cast<size_t>(y) * static_cast<size_t>(w) + first + j];
        }
    }
    static thread_local CBILD rv, cv;
    rv.setzgrau(work.data(), ww, n, bits);
    cv.setzrgb(wr.data(), wg.data(), wb.data(), ww, n, bits);
    if (flag == 0) {
        farbbild_pc(rv, cv, type);
    } else {
        farbbild_w(rv, cv, type);
    }
    const uint16_t* wp[3] = {wr.data(), wg.data(), wb.data()};
    for (int p = 0; p < 3; ++p) {
        for (int o = replaceFrom; o < replaceTo; ++o) {
            const uint16_t* srcRow = wp[p] + static_cast<size_t>(o - first) * static_cast<size_t>(ww);
            if (!transposed) {
                std::memcpy(planes[p] + static_cast<size_t>(o) * static_cast<size_t>(w), srcRow,
                            static_cast<size_t>(w) * sizeof(uint16_t));
            } else {
                for (int y = 0; y < h; ++y) planes[p][static_cast<size_t>(y) * static_cast<size_t>(w) + o] = srcRow[y];
            }
        }
    }
}

}  // namespace

// Each strip is one row or column wider than what it replaces, so the replaced samples have an inner
// neighbour; strips of small frames are clipped to the frame.
void farbbildhfr_raender(int t, const uint16_t* raw, int w, int h, int bits, uint16_t* red, uint16_t* green,
                         uint16_t* blue, int flag) {
    if (w < 2 || h < 2 || t < 0 || t > 3) return;
    uint16_t* const planes[3] = {red, green, blue};
    // Top: rows 0..ra_ob, replacing rows 0..ra_ob-1.
    const int topN = std::min(ra_ob + 1, h);
    borderStrip(t, raw, w, h, bits, planes, flag, false, 0, topN, 0, std::min(ra_ob, h));
    // Bottom: rows h-ra_un-1..h-1, replacing the last ra_un rows.
    const int bFirst = std::max(0, h - ra_un - 1);
    borderStrip((bFirst & 1) ? 3 - t : t, raw, w, h, bits, planes, flag, false, bFirst, h - bFirst,
                std::max(0, h - ra_un), h);
    // Left: columns 0..ra_li transposed.
    const int leftN = std::min(ra_li + 1, w);
    borderStrip(folge_s[t], raw, w, h, bits, planes, flag, true, 0, leftN, 0, std::min(ra_li, w));
    // Right: columns w-ra_re-1..w-1 transposed.
    const int rFirst = std::max(0, w - ra_re - 1);
    const int u = (rFirst & 1) ? folge_x[t] : t;
    borderStrip(folge_s[u], raw, w, h, bits, planes, flag, true, rFirst, w - rFirst, std::max(0, w - ra_re), w);
}

void farbbild_raender(int t, const uint16_t* raw, int w, int h, int bits, uint16_t* red, uint16_t* green,
                      uint16_t* blue, int flag) {
    farbbildhfr_raender(t, raw, w, h, bits, red, green, blue, flag);
}

void farbbild(int t, const uint16_t* raw, int w, int h, int bits, uint16_t* red, uint16_t* green, uint16_t* blue) {
    if (w < 2 || h < 2 || t < 0 || t > 3) return;
    {
        static thread_local CBILD r, c;
        r.setzgrau(const_cast<uint16_t*>(raw), w, h, bits);
        c.setzrgb(red, green, blue, w, h, bits);
        farbbild_w(r, c, t);
    }
    farbbildhfr_raender(t, raw, w, h, bits, red, green, blue, 0);
}

/* Line kernel over raw columns c = k * step of one row with its neighbours; "native" is the row's own
 * red or blue, "vertical" the other one:
 *   green site:  G = cur[c], V = (p[c] + n[c]) >> 1, N = (cur[c-1] + cur[c+1]) >> 1
 *   colour site: G = (p[c] + n[c] + cur[c-1] + cur[c+1]) >> 2, N = cur[c],
 *                V = (p[c-1] + p[c+1] + n[c-1] + n[c+1]) >> 2
 * with the one-sided forms at column 0 and at the last raw column. */
void farbzeile(const uint16_t* p, const uint16_t* cur, const uint16_t* nx, int W, int /*startColumn*/, int s,
               int phase, uint16_t* red, uint16_t* green, uint16_t* blue, int N) {
    if (W < 2 || N < 1 || s < 1) return;
    const int colourParity = phase & 1;
    uint16_t* nat = phase >= 2 ? red : blue;
    uint16_t* ver = phase >= 2 ? blue : red;
    const int n = std::min((W - 1) / s + 1, N);
    auto put = [&](int k, uint32_t g, uint32_t na, uint32_t ve) {
        green[k] = static_cast<uint16_t>(g);
        nat[k] = static_cast<uint16_t>(na);
        ver[k] = static_cast<uint16_t>(ve);
    };
    for (int k = 0; k < n; ++k) {
        const int c = k * s;
        const bool colourSite = (c & 1) == colourParity;
        const bool rightEdge = c == W - 1 || (s == 1 && k == n - 1);
        if (k == 0) {
            if (!colourSite) {
                put(0, cur[0], cur[1], (uint32_t{p[0]} + nx[0]) >> 1);
            } else {
                put(0, (uint32_t{p[0]} + nx[0]) >> 1, cur[0], (uint32_t{p[1]} + nx[1]) >> 1);
            }
        } else if (rightEdge) {
            if (!colourSite) {
                put(k, cur[c], cur[c - 1], (uint32_t{p[c]} + nx[c]) >> 1);
            } else {
                put(k, (uint32_t{p[c]} + nx[c]) >> 1, cur[c], (uint32_t{p[c - 1]} + nx[c - 1]) >> 1);
            }
        } else if (!colourSite) {
            put(k, cur[c], (uint32_t{cur[c - 1]} + cur[c + 1]) >> 1, (uint32_t{p[c]} + nx[c]) >> 1);
        } else {
            put(k, (uint32_t{p[c]} + nx[c] + cur[c - 1] + cur[c + 1]) >> 2, cur[c],
                (uint32_t{p[c - 1]} + p[c + 1] + nx[c - 1] + nx[c + 1]) >> 2);
        }
    }
    for (int k = n; k < N; ++k) {
        red[k] = red[n - 1];
        green[k] = green[n - 1];
        blue[k] = blue[n - 1];
    }
}

namespace {

inline int linePhase(int t, int row) { return (row & 1) ? t : 3 - t; }

// With row factor 2 the odd output rows between two computed rows take their mean; near the end they copy
// the row above.
void stretchRows(uint16_t* const planes[3], int N, int NR) {
    for (int j = 1; j < NR; j += 2) {
        for (int p = 0; p < 3; ++p) {
            uint16_t* dst = planes[p] + static_cast<size_t>(j) * static_cast<size_t>(N);
            const uint16_t* up = dst - N;
            if (j >= NR - 2) {
                std::memcpy(dst, up, static_cast<size_t>(N) * sizeof(uint16_t));
            } else {
                const uint16_t* down = dst + N;
                for (int x = 0; x < N; ++x) dst[x] = avg2(up[x], down[x]);
            }
        }
    }
}

}  // namespace

void farbbildhfr1(int t, const uint16_t* raw, int W, int H, int /*bits*/, int start, int s, int f, uint16_t* red,
                  uint16_t* green, uint16_t* blue, int N, int Hout) {
    if (W < 2 || H < 2 || N < 1 || s < 1 || f < 1 || t < 0 || t > 3) return;
    const int NR = static_cast<int>(std::min<long long>(static_cast<long long>(H) * f, Hout));
    auto row = [&](int i) { return raw + static_cast<size_t>(i) * static_cast<size_t>(W); };
    for (int i = 0; static_cast<long long>(i) * f < NR; ++i) {
        const uint16_t* prev = i == 0 ? row(1) : row(i - 1);
        const uint16_t* next = i == 0 ? row(1) : (i == H - 1 ? row(i - 1) : row(i + 1));
        const size_t o = static_cast<size_t>(i) * static_cast<size_t>(f) * static_cast<size_t>(N);
        farbzeile(prev, row(i), next, W, start, s, linePhase(t, i), red + o, green + o, blue + o, N);
    }
    if (f == 2) {
        uint16_t* const planes[3] = {red, green, blue};
        stretchRows(planes, N, NR);
    }
}

void farbbildhfr(int t, const uint16_t* raw, int W, int H, int bits, int /*start*/, int s, int f, uint16_t* red,
                 uint16_t* green, uint16_t* blue, int N, int Hout, int flag) {
    if (W < 2 || H < 2 || N < 1 || s < 1 || f < 1 || t < 0 || t > 3) return;
    const size_t size = static_cast<size_t>(W) * static_cast<size_t>(H);
    static thread_local std::vector<uint16_t> wr, wg, wb;
    for (auto* v : {&wr, &wg, &wb}) v->assign(size, 0);
    if (flag == 0) {
        farbbild1(t, raw, W, H, bits, wr.data(), wg.data(), wb.data());
    } else {
        farbbild(t, raw, W, H, bits, wr.data(), wg.data(), wb.data());
    }
    const int NR = static_cast<int>(std::min<long long>(static_cast<long long>(H) * f, Hout));
    const int n = std::min((W - 1) / s + 1, N);
    const uint16_t* wp[3] = {wr.data(), wg.data(), wb.data()};
    uint16_t* const planes[3] = {red, green, blue};
    for (int i = 0; static_cast<long long>(i) * f < NR; ++i) {
        for (int p = 0; p < 3; ++p) {
            const uint16_t* src = wp[p] + static_cast<size_t>(i) * static_cast<size_t>(W);
            uint16_t* dst = planes[p] + static_cast<size_t>(i) * static_cast<size_t>(f) * static_cast<size_t>(N);
            for (int k = 0; k < n; ++k) dst[k] = src[static_cast<size_t>(k) * static_cast<size_t>(s)];
            for (int k = n; k < N; ++k) dst[k] = dst[n - 1];
        }
    }
    if (f == 2) stretchRows(planes, N, NR);
}

namespace {

// Column c of a mosaic of type t read as a line: phase folge_s[u], u = folge_x[t] for even c, t for odd c.
inline int columnPhase(int t, int c) { return folge_s[(c & 1) ? t : folge_x[t]]; }

}  // namespace

/* Border repair after a library interpolation: the top T and bottom Bo output rows and the left L and
 * right R output columns are recomputed from the raw rows and columns with the line kernel, with row
 * factor 2 the rows between two computed rows their mean. */
void farbbildhfr_rand(int t, const uint16_t* raw, int W, int H, int /*bits*/, int start, int s, int f, uint16_t* red,
                      uint16_t* green, uint16_t* blue, int N, int Hout, const int border[4]) {
    if (W < 2 || H < 2 || N < 1 || Hout < 1 || s < 1 || f < 1 || t < 0 || t > 3 || !border) return;
    const int T = std::max(border[0], 0), Bo = std::max(border[1], 0);
    const int L = std::min(std::max(border[2], 0), N), R = std::min(std::max(border[3], 0), N);
    const int NC = std::min((W - 1) / s + 1, N);
    const int NR = static_cast<int>(std::min<long long>(static_cast<long long>(H) * f, Hout));
    if (NR < 2) return;
    const size_t lineLen = static_cast<size_t>(std::max({N, NR, H}));
    static thread_local std::vector<uint16_t> line, col, res;
    for (auto* v : {&line, &col, &res}) v->assign(3 * lineLen, 0);
    uint16_t* const planes[3] = {red, green, blue};
    auto rawRow = [&](int i) { return raw + static_cast<size_t>(i) * static_cast<size_t>(W); };
    auto outRow = [&](int p, long long y) { return planes[p] + static_cast<size_t>(y) * static_cast<size_t>(N); };
    // Raw row i as in the line-skipping interpolation, into three lines.
    auto interpolateRow = [&](int i, uint16_t* r, uint16_t* g, uint16_t* b) {
        const uint16_t* prev = i == 0 ? rawRow(1) : rawRow(i - 1);
        const uint16_t* next = i == 0 ? rawRow(1) : (i == H - 1 ? rawRow(i - 1) : rawRow(i + 1));
        farbzeile(prev, rawRow(i), next, W, start, s, linePhase(t, i), r, g, b, N);
    };
    uint16_t* lb[3] = {line.data(), line.data() + lineLen, line.data() + 2 * lineLen};
    auto meanRow = [&](long long y, const uint16_t* const up[3], const uint16_t* const down[3]) {
        for (int p = 0; p < 3; ++p) {
            uint16_t* dst = outRow(p, y);
            for (int x = 0; x < NC; ++x) dst[x] = avg2(up[p][x], down[p][x]);
        }
    };

    // Top rows 0 .. T - 1; the row D = T only serves as the lower neighbour.
    for (long long D = 0; D <= T && D < NR; D += f) {
        const int i = static_cast<int>(D / f);
        if (i >= H) break;
        const bool toBuffer = D == T;
        uint16_t* dst[3] = {toBuffer ? lb[0] : outRow(0, D), toBuffer ? lb[1] : outRow(1, D),
                            toBuffer ? lb[2] : outRow(2, D)};
        interpolateRow(i, dst[0], dst[1], dst[2]);
        if (f == 2 && D >= 2) {
            const uint16_t* up[3] = {outRow(0, D - 2), outRow(1, D - 2), outRow(2, D - 2)};
            const uint16_t* down[3] = {dst[0], dst[1], dst[2]};
            meanRow(D - 1, up, down);
        }
    }

    // Bottom rows from NR - Bo; a row above that only serves as the upper neighbour.
    const long long B0 = std::max<long long>(0, static_cast<long long>(NR) - Bo);
    const long long E0 = B0 & ~1LL;
    long long lastComputed = -1;
    bool prevInBuffer = false;
    for (long long E = E0; E < NR; E += f) {
        const int i = static_cast<int>(E / f);
        if (i >= H) break;
        const bool toBuffer = E < B0;
        uint16_t* dst[3] = {toBuffer ? lb[0] : outRow(0, E), toBuffer ? lb[1] : outRow(1, E),
                            toBuffer ? lb[2] : outRow(2, E)};
        interpolateRow(i, dst[0], dst[1], dst[2]);
        if (f == 2 && lastComputed >= 0 && E - 1 >= B0) {
            const uint16_t* up[3] = {prevInBuffer ? lb[0] : outRow(0, E - 2), prevInBuffer ? lb[1] : outRow(1, E - 2),
                                     prevInBuffer ? lb[2] : outRow(2, E - 2)};
            const uint16_t* down[3] = {dst[0], dst[1], dst[2]};
            meanRow(E - 1, up, down);
        }
        lastComputed = E;
        prevInBuffer = toBuffer;
    }
    if (lastComputed >= 0) {
        for (long long y = lastComputed + 1; y < Hout; ++y) {
            for (int p = 0; p < 3; ++p) std::memcpy(outRow(p, y), outRow(p, NR - 2), static_cast<size_t>(N) * sizeof(uint16_t));
        }
    }

    // Columns: raw column c with its neighbours as a line over the raw height, stretched with f = 2.
    uint16_t* cb[3] = {col.data(), col.data() + lineLen, col.data() + 2 * lineLen};
    uint16_t* rb[3] = {res.data(), res.data() + lineLen, res.data() + 2 * lineLen};
    auto repairColumn = [&](int j) {
        const int c = static_cast<int>(std::min<long long>(static_cast<long long>(j) * s, W - 1));
        const int cl = c == 0 ? 1 : c - 1;
        const int cr = c + 1 < W ? c + 1 : c - 1;
        for (int y = 0; y < H; ++y) {
            const uint16_t* row = rawRow(y);
            cb[0][y] = row[cl];
            cb[1][y] = row[c];
            cb[2][y] = row[cr];
        }
        farbzeile(cb[0], cb[1], cb[2], H, 0, 1, columnPhase(t, c), rb[0], rb[1], rb[2], H);
        for (int p = 0; p < 3; ++p) {
            const uint16_t* v = rb[p];
            for (int y = 0; y < NR; ++y) {
                uint16_t value;
                if (f == 1) {
                    value = v[y];
                } else if (f != 2) {
                    value = v[y / f];
                } else if ((y & 1) == 0) {
                    value = v[y / 2];
                } else if (y == NR - 1) {
                    value = v[(y - 1) / 2];  // NR even: the last position copies the one before it
                } else {
                    value = avg2(v[(y - 1) / 2], v[(y + 1) / 2]);
                }
                outRow(p, y)[j] = value;
            }
        }
    };
    for (int j = 0; j < L; ++j) repairColumn(j);
    for (int j = N - R; j < N; ++j) repairColumn(j);
}

/* One colour pixel per 2 x 2 cell: green (G1 + G2) >> 1, red and blue the cell's samples. */
void farbbildk(int t, const uint16_t* raw, int W, int H, int bits, int x0, int y0, int aw, int ah, int fx, int fy,
               uint16_t* red, uint16_t* green, uint16_t* blue, int N) {
    if (t < 0 || t > 3 || W < 2 || H < 2 || N < 1 || x0 < 0 || y0 < 0) return;
    x0 &= ~1;
    y0 &= ~1;
    const int ax = fx < 2 ? 2 : fx + (fx & 1);
    const int ay = fy < 2 ? 2 : fy + (fy & 1);
    const uint32_t maxv = bits >= 16 ? 65535u : (bits <= 0 ? 0u : (1u << bits) - 1u);
    // Offsets of red, the two greens and blue inside a cell.
    static const int kRed[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    static const int kBlue[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
    const int g1x = (t == 0 || t == 2) ? 0 : 1;  // green in the cell's top row
    const int g2x = 1 - g1x;                     // green in the bottom row
    int i = 0;
    for (long long y = y0; y < static_cast<long long>(y0) + ah && y + 1 < H; y += ay, ++i) {
        const uint16_t* r0 = raw + static_cast<size_t>(y) * static_cast<size_t>(W);
        const uint16_t* r1 = r0 + W;
        const uint16_t* rows[2] = {r0, r1};
        const size_t o = static_cast<size_t>(i) * static_cast<size_t>(N);
        int k = 0;
        for (long long x = 0; x < aw && x0 + x + 1 < W && k < N; x += ax, ++k) {
            const size_t c = static_cast<size_t>(x0 + x);
            const uint32_t g = (uint32_t{r0[c + g1x]} + r1[c + g2x]) >> 1;
            const uint32_t rv = rows[kRed[t][0]][c + kRed[t][1]];
            const uint32_t bv = rows[kBlue[t][0]][c + kBlue[t][1]];
            green[o + k] = static_cast<uint16_t>(std::min(g, maxv));
            red[o + k] = static_cast<uint16_t>(std::min(rv, maxv));
            blue[o + k] = static_cast<uint16_t>(std::min(bv, maxv));
        }
    }
}

int bildgroesse(int fullW, int fullH, int x0, int y0, int aw, int ah, int fx, int fy, int* outW, int* outH) {
    if (x0 < 0 || x0 > fullW - 1 || y0 < 0 || y0 > fullH - 1 || aw <= 0 || ah <= 0) return 1;
    const long long xe = x0 & ~1;
    const long long ye = y0 & ~1;
    if (xe + aw > fullW || ye + ah > fullH) return 1;
    auto size = [](int a, int f) {
        if (f < 2) return a;
        const int fe = f + (f & 1);
        return (a - 2) / fe + 1;
    };
    const int w = size(aw, fx);
    const int h = size(ah, fy);
    if (w <= 0 || h <= 0) return 1;
    if (outW) *outW = w;
    if (outH) *outH = h;
    return 0;
}
