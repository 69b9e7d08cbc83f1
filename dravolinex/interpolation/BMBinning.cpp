#include "dravolinex/interpolation/BMBinning.h"

#include "dravolinex/defects/DefektVektoren.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int kStrip = 1024;

int UpperOf(int max) noexcept {
    return std::clamp(max, 0, 65535);
}

inline uint16_t Limit(long long v, int upper) noexcept {
    return static_cast<uint16_t>(v < 0 ? 0 : (v > upper ? upper : v));
}
inline uint16_t Limit(int v, int upper) noexcept {
    return static_cast<uint16_t>(v < 0 ? 0 : (v > upper ? upper : v));
}

bool HasData(const CI2Matrix* m) noexcept {
    return m && m->data && m->rows > 0 && m->columns > 0;
}

bool ThreeColourFactor(int f) noexcept {
    return f >= 3 && f % 2 == 1 && f <= BMBinning::kMaxBinningFactor;
}
bool PairwiseFactor(int f) noexcept {
    return f >= 1 && f <= BMBinning::kMaxBinningFactor;
}

// Three output planes of one size R x W, none aliasing the input.
bool PlanesFit(const CI2Matrix* in, const CI2Matrix* p1, const CI2Matrix* p2, const CI2Matrix* p3) noexcept {
    if (!HasData(in) || !HasData(p1) || !HasData(p2) || !HasData(p3))
        return false;
    return p1->sameSize(*p2) && p1->sameSize(*p3);
}

// The three-colour unmixing of one cell:
//
//   c d      green = f trunc((h1 (a + d) - h (b + c)) / 2f)
//   a b      blue  = f trunc((h1^3 b + h1 h^2 c - h^3 d - h1^2 h a) / fK)
//            red   = f trunc((h1^3 c + h1 h^2 b - h^3 a - h1^2 h d) / fK)
//
// The general form works in double precision: every product and sum is an integer below 2^46 for factors up to
// kMaxBinningFactor and so exact, and a quotient that is not an integer lies at least 1 / divisor away from the
// next integer, far more than the rounding error of the division, so it truncates exactly as the integer
// division does.
struct Unmix3 {
    double h1, h, h13, h1h2, h3, h12h, greenDiv, colourDiv;
    int f, upper;

    Unmix3(int factor, int max) : f(factor), upper(UpperOf(max)) {
        const long long hh = factor / 2, hh1 = hh + 1;
        h1 = double(hh1);
        h = double(hh);
        h13 = double(hh1 * hh1 * hh1);
        h1h2 = double(hh1 * hh * hh);
        h3 = double(hh * hh * hh);
        h12h = double(hh1 * hh1 * hh);
        greenDiv = double(2LL * factor);
        colourDiv = double(factor * (hh1 * hh1 + hh * hh));
    }

    inline void operator()(int a, int b, int c, int d, uint16_t* green, uint16_t* blue, uint16_t* red) const {
        const double da = a, db = b, dc = c, dd = d;
        const double gn = h1 * (da + dd) - h * (db + dc);
        const double bn = h13 * db + h1h2 * dc - h3 * dd - h12h * da;
        const double rn = h13 * dc + h1h2 * db - h3 * da - h12h * dd;
        *green = Limit(f * static_cast<int>(gn / greenDiv), upper);
        *blue = Limit(f * static_cast<int>(bn / colourDiv), upper);
        *red = Limit(f * static_cast<int>(rn / colourDiv), upper);
    }
};

// The factors cameras bin by (3 to 15), with the divisors known to the compiler: 32-bit integers suffice (the
// largest numerator, 15, stays below 2^26) and each division becomes a multiply by a constant.
template <int F> struct FixedUnmix3 {
    static constexpr int h = F / 2, h1 = h + 1;
    static constexpr int h13 = h1 * h1 * h1, h1h2 = h1 * h * h, h3 = h * h * h, h12h = h1 * h1 * h;
    static constexpr int greenDiv = 2 * F, colourDiv = F * (h1 * h1 + h * h);
    int upper;
    FixedUnmix3(int, int max) : upper(UpperOf(max)) {}

    inline void operator()(int a, int b, int c, int d, uint16_t* green, uint16_t* blue, uint16_t* red) const {
        const int gn = h1 * (a + d) - h * (b + c);
        const int bn = h13 * b + h1h2 * c - h3 * d - h12h * a;
        const int rn = h13 * c + h1h2 * b - h3 * a - h12h * d;
        *green = Limit(F * (gn / greenDiv), upper);
        *blue = Limit(F * (bn / colourDiv), upper);
        *red = Limit(F * (rn / colourDiv), upper);
    }
};

// Factors 3, 5 and 7 in single precision, four lanes to a vector: every numerator is an integer below 2^23
// (7: 4 x 25 x 65535), so it and the divisor are exact, and a quotient that is not an integer lies at least
// 1 / divisor away from the next integer while the rounding error of the division stays below |n| 2^-24 / divisor.
// The truncated quotient times F is an exact integer below 2^24 as well; the limits apply before the conversion.
template <int F> struct FloatUnmix3 {
    static_assert(F <= 7, "numerators must stay below 2^23");
    static constexpr int h = F / 2, h1 = h + 1;
    static constexpr float fh1 = h1, fh = h, h13 = h1 * h1 * h1, h1h2 = h1 * h * h, h3 = h * h * h, h12h = h1 * h1 * h;
    static constexpr float greenDiv = 2 * F, colourDiv = F * (h1 * h1 + h * h);
    float upper;
    FloatUnmix3(int, int max) : upper(static_cast<float>(UpperOf(max))) {}

    inline uint16_t Out(float q) const {
        float v = static_cast<float>(static_cast<int>(q)) * static_cast<float>(F);
        v = v > 0.0f ? v : 0.0f;
        v = v < upper ? v : upper;
        return static_cast<uint16_t>(static_cast<int>(v));
    }
    inline void operator()(int a, int b, int c, int d, uint16_t* green, uint16_t* blue, uint16_t* red) const {
        const float fa = static_cast<float>(a), fb = static_cast<float>(b), fc = static_cast<float>(c),
                    fd = static_cast<float>(d);
        const float gn = fh1 * (fa + fd) - fh * (fb + fc);
        const float bn = h13 * fb + h1h2 * fc - h3 * fd - h12h * fa;
        const float rn = h13 * fc + h1h2 * fb - h3 * fa - h12h * fd;
        *green = Out(gn / greenDiv);
        *blue = Out(bn / colourDiv);
        *red = Out(rn / colourDiv);
    }
};

// Runs body(unmixer) with the unmixer of factor f, fixed for 3 to 15, general otherwise.
template <class Body> void WithUnmix3(int f, int max, Body&& body) {
    switch (f) {
    case 3:
        return body(FloatUnmix3<3>(f, max));
    case 5:
        return body(FloatUnmix3<5>(f, max));
    case 7:
        return body(FloatUnmix3<7>(f, max));
    case 9:
        return body(FixedUnmix3<9>(f, max));
    case 11:
        return body(FixedUnmix3<11>(f, max));
    case 13:
        return body(FixedUnmix3<13>(f, max));
    case 15:
        return body(FixedUnmix3<15>(f, max));
    default:
        return body(Unmix3(f, max));
    }
}

// Pairwise unmixing of one column of a cell: h1 own - h other.
struct Unmix2 {
    int h1, h, upper;
    Unmix2(int factor, int max) : h1(factor / 2 + 1), h(factor / 2), upper(UpperOf(max)) {}
    inline uint16_t operator()(int own, int other) const { return Limit(h1 * own - h * other, upper); }
};

// The binned rows of the cell whose upper row is `top`: the red-majority rows have the parity of phase bit 1.
struct CellRows {
    const uint16_t* red;
    const uint16_t* blue;
    int redRow, blueRow;
};
CellRows RowsOf(const CI2Matrix& in, int top, int phase) {
    const int rr = (phase >> 1) & 1;
    const int red = (top & 1) == rr ? top : top + 1;
    const int blue = red == top ? top + 1 : top;
    return {in.row(red), in.row(blue), red, blue};
}

// One row of three-colour cells at x_j (j < n) with the pair (x_j, x_j + 1); roles by the parity of x_j.
template <bool Table, class U>
void ThreeColourRow(const CellRows& rows, int redColumnParity, int n, long long step, const int32_t* table,
                    uint16_t* p1, uint16_t* p2, uint16_t* p3, const U& u) {
    long long x = 0;
    for (int j = 0; j < n; ++j) {
        const long long o = ((x & 1) != redColumnParity) ? 1 : 0; // red column x + o
        const int c = rows.red[x + o], d = rows.red[x + 1 - o];
        const int a = rows.blue[x + o], b = rows.blue[x + 1 - o];
        u(a, b, c, d, p2 + j, p1 + j, p3 + j);
        x += Table ? table[j + 1] : step;
    }
}

// Sub-sampled: cells at j f, j f + 1. With f odd, even cells start on an even column and odd cells on an odd
// one, so a pair of cells has fixed roles. The cells of a chunk are gathered into contiguous arrays first, so that
// the unmixing runs as one vectorisable loop.
template <int RedColumnParity, class U>
void SubsampledRow(const uint16_t* red, const uint16_t* blue, int cells, int f, uint16_t* __restrict p1,
                   uint16_t* __restrict p2, uint16_t* __restrict p3, const U& u) {
    constexpr int kChunk = 256;                     // even, so that a chunk starts on an even cell
    constexpr int e = RedColumnParity == 0 ? 0 : 1; // red column within an even cell
    constexpr int o = 1 - e;                        // within an odd cell
    alignas(64) int32_t ca[kChunk], cb[kChunk], cc[kChunk], cd[kChunk];
    const ptrdiff_t step = f;
    for (int j0 = 0; j0 < cells; j0 += kChunk) {
        const int n = std::min(kChunk, cells - j0);
        const uint16_t* r = red + step * j0;
        const uint16_t* b = blue + step * j0;
        int i = 0;
        for (; i + 1 < n; i += 2, r += 2 * step, b += 2 * step) {
            cc[i] = r[e], cd[i] = r[1 - e], ca[i] = b[e], cb[i] = b[1 - e];
            cc[i + 1] = r[step + o], cd[i + 1] = r[step + 1 - o], ca[i + 1] = b[step + o], cb[i + 1] = b[step + 1 - o];
        }
        if (i < n)
            cc[i] = r[e], cd[i] = r[1 - e], ca[i] = b[e], cb[i] = b[1 - e];
        uint16_t* __restrict o1 = p1 + j0;
        uint16_t* __restrict o2 = p2 + j0;
        uint16_t* __restrict o3 = p3 + j0;
        for (int k = 0; k < n; ++k)
            u(ca[k], cb[k], cc[k], cd[k], o2 + k, o1 + k, o3 + k);
    }
}

// Full width: cells at j, j + 1. The pair loop keeps the roles of both cells fixed at compile time (the red
// column of cell j is the one of j, j + 1 with the phase's parity), so that the loop vectorises.
template <int RedColumnParity, class U>
void FullWidthRow(const uint16_t* __restrict red, const uint16_t* __restrict blue, int cells, uint16_t* __restrict p1,
                  uint16_t* __restrict p2, uint16_t* __restrict p3, const U& u) {
    int j = 0;
    for (; j + 1 < cells; j += 2) {
        // Cell j starts on an even column, cell j + 1 on an odd one.
        const int e0 = j, o0 = j + 1, e1 = j + 2, o1 = j + 1;
        const int c0 = RedColumnParity == 0 ? e0 : o0, d0 = RedColumnParity == 0 ? o0 : e0;
        const int c1 = RedColumnParity == 0 ? e1 : o1, d1 = RedColumnParity == 0 ? o1 : e1;
        u(blue[c0], blue[d0], red[c0], red[d0], p2 + j, p1 + j, p3 + j);
        u(blue[c1], blue[d1], red[c1], red[d1], p2 + j + 1, p1 + j + 1, p3 + j + 1);
    }
    for (; j < cells; ++j) {
        const int o = (j & 1) != RedColumnParity ? 1 : 0;
        u(blue[j + o], blue[j + 1 - o], red[j + o], red[j + 1 - o], p2 + j, p1 + j, p3 + j);
    }
}

void CopyRow(CI2Matrix* p, int from, int to) {
    std::memcpy(p->row(to), p->row(from), sizeof(uint16_t) * size_t(p->columns));
}

} // namespace

// ---- Increment table ----

void BMBinning::SetFactor(int f) {
    Factor = f;
    RebuildForMode();
}

void BMBinning::SetMode(int m) {
    Mode = m;
    RebuildForMode();
}

void BMBinning::SetRowDefect(SpaltenDefektVektor* list) {
    try {
        std::vector<int> cols;
        if (list) {
            const int n = list->count();
            cols.reserve(size_t(std::max(n, 0)));
            for (int i = 0; i < n; ++i)
                cols.push_back((*list)[i].col);
        }
        columns_.swap(cols);
    } catch (const std::bad_alloc&) {
        return;
    }
    hasColumnList_ = true;
    tableStale_ = true;
    RebuildForMode();
}

void BMBinning::RebuildForMode() {
    if (Mode == 3 || Mode == 6)
        CalculateIncrement(2 * Factor);
    else if (Mode == 4)
        CalculateIncrement(Factor);
}

void BMBinning::CalculateIncrement(int step) {
    if (!hasColumnList_)
        return;
    EnsureTable(step, std::max<long long>(kIncrementPositions, IncrementEntries() - 2));
}

bool BMBinning::EnsureTable(int step, long long positions) {
    positions = std::max<long long>(positions, kIncrementPositions);
    if (positions > (1LL << 28))
        return false;
    if (!tableStale_ && incrementStep_ == step && IncrementEntries() >= positions + 2)
        return true;
    try {
        BuildTable(step, static_cast<int>(std::max<long long>(positions, IncrementEntries() - 2)));
    } catch (const std::bad_alloc&) {
        increment_.clear();
        incrementStep_ = 0;
        return false;
    }
    return true;
}

void BMBinning::BuildTable(int step, int positions) {
    // positions + 1 entries in use (entry 0 unused) and one spare for the shift back of the last position.
    increment_.assign(size_t(positions) + 2, step);
    incrementStep_ = step;
    tableStale_ = false;
    const int n = static_cast<int>(columns_.size());
    int k = 0;
    while (k < n && columns_[size_t(k)] < 2) // the first cell's columns are never avoided
        ++k;
    long long pos = 0, shift = 0;
    for (int i = 1; i <= positions; ++i) {
        pos += step;
        while (k < n) {
            while (k < n && columns_[size_t(k)] < pos)
                ++k;
            if (k >= n || columns_[size_t(k)] > pos + 1)
                break;
            pos += 2;
            shift += 2;
        }
        if (shift > 0) {
            increment_[size_t(i)] = static_cast<int32_t>(increment_[size_t(i)] + shift);
            increment_[size_t(i) + 1] = static_cast<int32_t>(increment_[size_t(i) + 1] - shift);
            pos -= shift;
            shift = 0;
        }
    }
}

bool BMBinning::TableFits(int cells, bool single, int columns) const noexcept {
    const int total = cells + (single ? 1 : 0);
    if (total <= 0)
        return true;
    if (IncrementEntries() < total + 1)
        return false;
    long long x = 0;
    for (int j = 0; j < total; ++j) {
        const long long last = (single && j == total - 1) ? x : x + 1;
        if (x < 0 || last >= columns)
            return false;
        x += increment_[size_t(j) + 1];
    }
    return true;
}

// ---- Binning and thinning ----

int BMBinning::Thinning(CI2Matrix* in, CI2Matrix* out, int sx, int sy) {
    if ((sx < 2 && sy < 2) || sx < 1 || sy < 1 || !HasData(in) || !out || !out->data)
        return 1;
    const int rows = in->rows / sy, cols = in->columns / sx;
    if (size_t(rows) * size_t(cols) > out->pixelCount())
        return 1;
    uint16_t* o = out->data;
    for (int i = 0; i < rows; ++i) {
        const uint16_t* src = in->row(i * sy);
        for (int j = 0; j < cols; ++j)
            *o++ = src[ptrdiff_t(j) * sx];
    }
    return 0;
}

int BMBinning::CreateBinning(CI2Matrix* in, CI2Matrix* out, int factor) {
    if (factor < 2 || factor % 2 == 0 || !HasData(in) || !HasData(out))
        return 1;
    if (static_cast<long long>(out->rows) * factor > in->rows || out->columns > in->columns)
        return 1;
    for (int c0 = 0; c0 < out->columns; c0 += kStrip) {
        const int n = std::min(kStrip, out->columns - c0);
        alignas(64) uint64_t sum[kStrip];
        for (int r = 0; r < out->rows; ++r) {
            for (int i = 0; i < n; ++i)
                sum[i] = 0;
            for (int k = 0; k < factor; ++k) {
                const uint16_t* src = in->row(r * factor + k) + c0;
                for (int i = 0; i < n; ++i)
                    sum[i] += src[i];
            }
            uint16_t* dst = out->row(r) + c0;
            for (int i = 0; i < n; ++i)
                dst[i] = static_cast<uint16_t>(sum[i] / uint64_t(factor));
        }
    }
    return 0;
}

// ---- Three-plane reconstructions ----

void BMBinning::ReconstructionCI2(CI2Matrix* in, CI2Matrix* p1, CI2Matrix* p2, CI2Matrix* p3, int phase) {
    const int f = Factor;
    if (!PlanesFit(in, p1, p2, p3) || phase < 0 || phase > 3 || !ThreeColourFactor(f))
        return;
    const int R = p1->rows, W = p1->columns;
    if (R < 2 || in->rows < R || static_cast<long long>(W - 1) * f + 2 > in->columns)
        return;
    WithUnmix3(f, MaxGrauwert, [&](const auto& u) {
        for (int k = 0; k + 1 < R; ++k) {
            const CellRows rows = RowsOf(*in, k, phase);
            if (phase & 1)
                SubsampledRow<1>(rows.red, rows.blue, W, f, p1->row(k), p2->row(k), p3->row(k), u);
            else
                SubsampledRow<0>(rows.red, rows.blue, W, f, p1->row(k), p2->row(k), p3->row(k), u);
        }
    });
    for (CI2Matrix* p : {p1, p2, p3})
        CopyRow(p, R - 2, R - 1);
}

void BMBinning::ReconstructionCI4(CI2Matrix* in, CI2Matrix* p1, CI2Matrix* p2, CI2Matrix* p3, int phase) {
    const int f = Factor;
    if (!PlanesFit(in, p1, p2, p3) || phase < 0 || phase > 3 || !ThreeColourFactor(f))
        return;
    const int R = p1->rows, W = p1->columns;
    if (R < 2 || in->rows < R)
        return;
    Mode = 4;
    if (!EnsureTable(f, W) || !TableFits(W, false, in->columns))
        return;
    WithUnmix3(f, MaxGrauwert, [&](const auto& u) {
        for (int k = 0; k + 1 < R; ++k)
            ThreeColourRow<true>(RowsOf(*in, k, phase), phase & 1, W, 0, increment_.data(), p1->row(k), p2->row(k),
                                 p3->row(k), u);
    });
    for (CI2Matrix* p : {p1, p2, p3})
        CopyRow(p, R - 2, R - 1);
}

void BMBinning::ReconstructionCI7(CI2Matrix* in, CI2Matrix* p1, CI2Matrix* p2, CI2Matrix* p3, int phase) {
    const int f = Factor;
    if (!PlanesFit(in, p1, p2, p3) || phase < 0 || phase > 3 || !ThreeColourFactor(f))
        return;
    const int R = p1->rows, W = p1->columns;
    if (R < 2 || W < 2 || in->rows < R || in->columns < W)
        return;
    WithUnmix3(f, MaxGrauwert, [&](const auto& u) {
        for (int k = 0; k + 1 < R; ++k) {
            const CellRows rows = RowsOf(*in, k, phase);
            uint16_t *o1 = p1->row(k), *o2 = p2->row(k), *o3 = p3->row(k);
            if (phase & 1)
                FullWidthRow<1>(rows.red, rows.blue, W - 1, o1, o2, o3, u);
            else
                FullWidthRow<0>(rows.red, rows.blue, W - 1, o1, o2, o3, u);
            o1[W - 1] = o1[W - 2];
            o2[W - 1] = o2[W - 2];
            o3[W - 1] = o3[W - 2];
        }
    });
    for (CI2Matrix* p : {p1, p2, p3})
        CopyRow(p, R - 2, R - 1);
}

namespace {

// 2 x 2 blocks of three planes, one cell each, at x_j (the pair x_j, x_j + 1, roles by parity).
template <bool Table, class U>
void BlockPlanes(const CI2Matrix& in, CI2Matrix* p1, CI2Matrix* p2, CI2Matrix* p3, int phase, long long step,
                 const int32_t* table, const U& u) {
    const int blocksDown = p1->rows / 2, blocksAcross = p1->columns / 2;
    const int rc = phase & 1;
    for (int k = 0; k < blocksDown; ++k) {
        const CellRows rows = RowsOf(in, 2 * k, phase);
        uint16_t* b0 = p1->row(2 * k);
        uint16_t* b1 = p1->row(2 * k + 1);
        uint16_t* g0 = p2->row(2 * k);
        uint16_t* g1 = p2->row(2 * k + 1);
        uint16_t* r0 = p3->row(2 * k);
        uint16_t* r1 = p3->row(2 * k + 1);
        long long x = 0;
        for (int j = 0; j < blocksAcross; ++j) {
            const long long o = ((x & 1) != rc) ? 1 : 0;
            uint16_t g, bl, r;
            u(rows.blue[x + o], rows.blue[x + 1 - o], rows.red[x + o], rows.red[x + 1 - o], &g, &bl, &r);
            b0[2 * j] = b0[2 * j + 1] = b1[2 * j] = b1[2 * j + 1] = bl;
            g0[2 * j] = g0[2 * j + 1] = g1[2 * j] = g1[2 * j + 1] = g;
            r0[2 * j] = r0[2 * j + 1] = r1[2 * j] = r1[2 * j + 1] = r;
            x += Table ? table[j + 1] : step;
        }
    }
}

} // namespace

void BMBinning::ReconstructionCI1(CI2Matrix* in, CI2Matrix* p1, CI2Matrix* p2, CI2Matrix* p3, int phase) {
    const int f = Factor;
    if (!PlanesFit(in, p1, p2, p3) || phase < 0 || phase > 3 || !ThreeColourFactor(f))
        return;
    const int blocksDown = p1->rows / 2, blocksAcross = p1->columns / 2;
    if (blocksDown == 0 || blocksAcross == 0)
        return;
    if (in->rows < 2 * blocksDown || 2LL * f * (blocksAcross - 1) + 2 > in->columns)
        return;
    WithUnmix3(f, MaxGrauwert, [&](const auto& u) { BlockPlanes<false>(*in, p1, p2, p3, phase, 2LL * f, nullptr, u); });
}

void BMBinning::ReconstructionCI3(CI2Matrix* in, CI2Matrix* p1, CI2Matrix* p2, CI2Matrix* p3, int phase) {
    const int f = Factor;
    if (!PlanesFit(in, p1, p2, p3) || phase < 0 || phase > 3 || !ThreeColourFactor(f))
        return;
    const int blocksDown = p1->rows / 2, blocksAcross = p1->columns / 2;
    if (blocksDown == 0 || blocksAcross == 0 || in->rows < 2 * blocksDown)
        return;
    Mode = 3;
    if (!EnsureTable(2 * f, blocksAcross) || !TableFits(blocksAcross, false, in->columns))
        return;
    WithUnmix3(f, MaxGrauwert,
               [&](const auto& u) { BlockPlanes<true>(*in, p1, p2, p3, phase, 0, increment_.data(), u); });
}

// ---- Mosaic reconstructions ----

namespace {

// Pairwise unmixing into a mosaic of the input's phase: each output position gets h1 own - h other, "own" the
// binned value at its role and "other" the one of the same column in the other row of the cell:
//
//   c d   ->   h1 c - h a   h1 d - h b
//   a b        h1 a - h c   h1 b - h d
//
// Block j reads columns x_j and x_j + 1. An odd last column is the left column of the next cell, an odd last
// row the last binned row against the row above it.
template <bool Table>
void PairwiseMosaic(const CI2Matrix& in, CI2Matrix* out, long long step, const int32_t* table, const Unmix2& u) {
    const int R = out->rows, W = out->columns;
    const int blocksDown = R / 2, blocksAcross = W / 2;
    const bool oddColumn = (W & 1) != 0;
    const auto rowPair = [&](const uint16_t* own, const uint16_t* other, uint16_t* dst) {
        long long x = 0;
        for (int j = 0; j < blocksAcross; ++j) {
            dst[2 * j] = u(own[x], other[x]);
            dst[2 * j + 1] = u(own[x + 1], other[x + 1]);
            x += Table ? table[j + 1] : step;
        }
        if (oddColumn)
            dst[W - 1] = u(own[x], other[x]);
    };
    for (int k = 0; k < blocksDown; ++k) {
        const uint16_t* top = in.row(2 * k);
        const uint16_t* bottom = in.row(2 * k + 1);
        rowPair(top, bottom, out->row(2 * k));
        rowPair(bottom, top, out->row(2 * k + 1));
    }
    if ((R & 1) != 0)
        rowPair(in.row(R - 1), in.row(R - 2), out->row(R - 1));
}

} // namespace

void BMBinning::ReconstructionCI5(CI2Matrix* in, CI2Matrix* out, int phase) {
    const int f = Factor;
    if (!HasData(in) || !HasData(out) || phase < 0 || phase > 3 || !PairwiseFactor(f))
        return;
    const int R = out->rows, W = out->columns;
    if (R < 2 || in->rows < R)
        return;
    // Columns read: the pair of every block and, at an odd width, the left column of one more cell.
    const long long blocks = W / 2;
    const long long lastRead = (W & 1) ? 2LL * f * blocks : 2LL * f * (blocks - 1) + 1;
    if (lastRead >= in->columns)
        return;
    PairwiseMosaic<false>(*in, out, 2LL * f, nullptr, Unmix2(f, MaxGrauwert));
}

void BMBinning::ReconstructionCI6(CI2Matrix* in, CI2Matrix* out, int phase) {
    const int f = Factor;
    if (!HasData(in) || !HasData(out) || phase < 0 || phase > 3 || !PairwiseFactor(f))
        return;
    const int R = out->rows, W = out->columns;
    if (R < 2 || in->rows < R)
        return;
    Mode = 6;
    if (!EnsureTable(2 * f, W / 2 + 1) || !TableFits(W / 2, (W & 1) != 0, in->columns))
        return;
    PairwiseMosaic<true>(*in, out, 0, increment_.data(), Unmix2(f, MaxGrauwert));
}

void BMBinning::Reconstruction(CI2Matrix* in, CI2Matrix* out, int phase) {
    const int f = Factor, mode = Submode;
    if (!HasData(in) || !HasData(out) || phase < 0 || phase > 3 || mode < 1 || mode > 3)
        return;
    if (mode == 3 ? !ThreeColourFactor(f) : !PairwiseFactor(f))
        return;
    const int blocksDown = out->rows / 2, blocksAcross = out->columns / 2;
    if (blocksDown == 0 || blocksAcross == 0 || in->rows < 2 * blocksDown)
        return;
    const long long second = mode == 1 ? f : 1; // column of the cell's second sample
    if (2LL * f * (blocksAcross - 1) + second >= in->columns)
        return;
    const int rc = phase & 1;
    const Unmix2 u2(f, MaxGrauwert);
    const Unmix3 u3(f, MaxGrauwert);
    for (int k = 0; k < blocksDown; ++k) {
        const CellRows rows = RowsOf(*in, 2 * k, phase);
        uint16_t* redOut = out->row(rows.redRow);
        uint16_t* blueOut = out->row(rows.blueRow);
        for (int j = 0; j < blocksAcross; ++j) {
            const long long x = 2LL * f * j;
            // Output column of the red role in this block, and of the other role.
            const int oc = 2 * j + rc, od = 2 * j + 1 - rc;
            const long long xc = rc == 0 ? x : x + second, xd = rc == 0 ? x + second : x;
            const int c = rows.red[xc], d = rows.red[xd], a = rows.blue[xc], b = rows.blue[xd];
            if (mode == 3) {
                uint16_t g, bl, r;
                u3(a, b, c, d, &g, &bl, &r);
                redOut[oc] = r;
                blueOut[od] = bl;
                redOut[od] = g;
                blueOut[oc] = g;
                continue;
            }
            redOut[oc] = u2(c, a);
            blueOut[oc] = u2(a, c);
            redOut[od] = u2(d, b);
            blueOut[od] = u2(b, d);
            if (mode == 2) {
                const uint16_t g = static_cast<uint16_t>(redOut[od] / 2 + blueOut[oc] / 2);
                redOut[od] = g;
                blueOut[oc] = g;
            }
        }
    }
}

// ---- Free unmixers ----

void BlockReconstruction1(int a, int b, int c, int d, uint16_t* out1, uint16_t* out2, uint16_t* out3, uint16_t* out4,
                          int f, int max) {
    if (!PairwiseFactor(f) || !out1 || !out2 || !out3 || !out4)
        return;
    const long long h = f / 2, h1 = h + 1;
    const int upper = UpperOf(max);
    *out3 = Limit(h1 * c - h * a, upper);
    *out1 = Limit(h1 * a - h * c, upper);
    *out2 = Limit(h1 * b - h * d, upper);
    *out4 = Limit(h1 * d - h * b, upper);
}

void BlockReconstruction3(int a, int b, int c, int d, uint16_t* out1, uint16_t* out2, uint16_t* out3, int f, int max) {
    if (!ThreeColourFactor(f) || !out1 || !out2 || !out3)
        return;
    const long long h = f / 2, h1 = h + 1, k = h1 * h1 + h * h;
    const long long A = a, B = b, C = c, D = d;
    const long long g = (h1 * (A + D) - h * (B + C)) / (2LL * f);
    const long long bl = (h1 * h1 * h1 * B + h1 * h * h * C - h * h * h * D - h1 * h1 * h * A) / (f * k);
    const long long r = (h1 * h1 * h1 * C + h1 * h * h * B - h * h * h * A - h1 * h1 * h * D) / (f * k);
    const int upper = UpperOf(max);
    *out1 = Limit(f * g, upper);
    *out2 = Limit(f * bl, upper);
    *out3 = Limit(f * r, upper);
}
