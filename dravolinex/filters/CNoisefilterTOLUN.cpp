#include "dravolinex/filters/CNoisefilterTOLUN.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Mask half-width plus the 3 pixels that the edge measure (1) and its 5 x 5 mean (2) need beyond it.
constexpr int PadOf(int mask) noexcept {
    return mask / 2 + 3;
}

// One Sobel term of the edge measure: the truncated product, saturated at 255 so that a strong edge beside a
// dark pixel still counts (keeping only the low 8 bits would turn a product of 256 into a flat 0).
inline int EdgeTerm(int difference, double t) noexcept {
    const double p = static_cast<double>(difference) * t;
    if (p >= 255.0)
        return 255;
    // An infinite scale times a zero difference is no edge; any other value stays inside the int range.
    if (std::isnan(p))
        return 0;
    return p <= -2147483648.0 ? INT_MIN : static_cast<int>(p);
}

// Index v of a line of n pixels, outside repeating the nearest pixel.
inline int Nearest(long long v, int n) noexcept {
    return static_cast<int>(std::clamp<long long>(v, 0, n - 1));
}

// Index v of a line of n pixels, outside repeating the nearest pixel of the same parity (colour); a line of one
// pixel has only that one.
inline int NearestSameColour(long long v, int n) noexcept {
    long long c = v;
    if (v < 0)
        c = v & 1;
    else if (v >= n)
        c = (n - 1) - (((n - 1) ^ v) & 1);
    return static_cast<int>(std::clamp<long long>(c, 0, n - 1));
}

} // namespace

CNoisefilterTOLUN::CNoisefilterTOLUN() {
    GenerateLUT(false, 0.05);
}

// Stores the settings. Edge scale 0.125 / f for 0 < f < 1, the maximum for f <= 0, and 0 (no edges) for f >= 1 or
// a NaN. A table factor outside (0, 0.5) becomes 0.05. A mask size other than 3, 5 or 7 keeps the previous one.
// Returns 0, or 1 when the edge table cannot be allocated (Work then does nothing).
int CNoisefilterTOLUN::SetParameter(int maximum, double edgeFactor, int maskSize, bool tableMode, double tableFactor) {
    maximum_ = maximum;
    if (maskSize == 3 || maskSize == 5 || maskSize == 7)
        maskSize_ = maskSize;
    edgeFactor_ = edgeFactor;
    tableMode_ = tableMode;
    if (edgeFactor > 0.0 && edgeFactor < 1.0)
        edgeScale_ = 0.125 / edgeFactor;
    else if (edgeFactor <= 0.0)
        edgeScale_ = static_cast<double>(maximum);
    else
        edgeScale_ = 0.0;
    tableFactor_ = tableFactor > 0.0 && tableFactor < 0.5 ? tableFactor : 0.05;
    return GenerateLUT(tableMode_, tableFactor_);
}

// Writes maximum, edge factor (as set), mask size, table mode and table factor; null pointers are skipped.
// Returns 0.
int CNoisefilterTOLUN::GetParameter(int* maximum, double* edgeFactor, int* maskSize, bool* tableMode,
                                    double* tableFactor) const {
    if (maximum)
        *maximum = maximum_;
    if (edgeFactor)
        *edgeFactor = edgeFactor_;
    if (maskSize)
        *maskSize = maskSize_;
    if (tableMode)
        *tableMode = tableMode_;
    if (tableFactor)
        *tableFactor = tableFactor_;
    return 0;
}

// The edge table, one multiplier per centre value 0 .. maximum (at most 65535; a maximum below 1 leaves the single
// entry 0). Entry 0 is always 0, so black never counts as an edge. Without table mode entry v = scale / v; in
// table mode, with K = trunc(factor x maximum), entry v = scale x v / (factor x maximum)² below K and scale / v
// from K on. A factor outside (0, 0.5) is taken as 0.05. Returns 0, or 1 when the table cannot be allocated (no
// table then).
int CNoisefilterTOLUN::GenerateLUT(bool tableMode, double factor) {
    if (!(factor > 0.0 && factor < 0.5))
        factor = 0.05;
    const int top = std::clamp(maximum_, 0, kMaxTableMaximum);
    try {
        table_.resize(static_cast<size_t>(top) + 1);
    } catch (const std::bad_alloc&) {
        table_.clear();
        table_.shrink_to_fit();
        return 1;
    }
    const double knee = factor * static_cast<double>(maximum_);
    const long long k = tableMode && knee > 0.0 ? static_cast<long long>(std::min(knee, 1e18)) : 0;
    table_[0] = 0.0;
    for (int v = 1; v <= top; ++v)
        table_[static_cast<size_t>(v)] = v < k ? edgeScale_ * v / (knee * knee) : edgeScale_ / static_cast<double>(v);
    return 0;
}

// Takes both planes for Work() (the buffers stay the caller's) and shapes the measure planes to them. Returns 0, or
// 1 when a plane is missing, the two differ in size or a measure plane cannot be allocated.
int CNoisefilterTOLUN::SetInputOutput(CI2Matrix* input, CI2Matrix* output) {
    input_ = CI2Matrix();
    output_ = CI2Matrix();
    if (!input || !output || input->empty() || output->empty() || !input->sameSize(*output))
        return 1;
    if (edge_.Reshape(output->rows, output->columns) != 0 || smoothed_.Reshape(output->rows, output->columns) != 0 ||
        flat_.Reshape(output->rows, output->columns) != 0) {
        ReleaseWorkPlanes();
        return 1;
    }
    input_ = *input;
    output_ = *output;
    return 0;
}

void CNoisefilterTOLUN::ReleaseWorkPlanes() noexcept {
    edge_.Release();
    smoothed_.Release();
    flat_.Release();
    paddedIn_.Release();
    paddedOut_.Release();
    std::vector<uint32_t>().swap(columnSums_);
    std::vector<uint32_t>().swap(maskSums_);
    std::vector<uint32_t>().swap(maskCounts_);
    std::vector<int>().swap(rowMap_);
    std::vector<int>().swap(colMap_);
    keyRows_ = keyColumns_ = -1;
}

int CNoisefilterTOLUN::PrepareCall(long long rows, long long columns) noexcept {
    if (rows > INT_MAX || columns > INT_MAX)
        return 1;
    if (rows != keyRows_ || columns != keyColumns_)
        ReleaseWorkPlanes();
    try {
        rowMap_.resize(static_cast<size_t>(rows));
        colMap_.resize(static_cast<size_t>(columns));
        columnSums_.resize(static_cast<size_t>(columns));
        maskSums_.resize(static_cast<size_t>(columns));
        maskCounts_.resize(static_cast<size_t>(columns));
    } catch (const std::bad_alloc&) {
        ReleaseWorkPlanes();
        return 1;
    }
    if (ShapePadded(static_cast<int>(rows), static_cast<int>(columns)) != 0)
        return 1;
    keyRows_ = rows;
    keyColumns_ = columns;
    return 0;
}

// The padded planes for one image of the call (a phase is never larger than the call's largest).
int CNoisefilterTOLUN::ShapePadded(int rows, int columns) noexcept {
    if (paddedIn_.Reshape(rows, columns) != 0 || paddedOut_.Reshape(rows, columns) != 0) {
        ReleaseWorkPlanes();
        return 1;
    }
    return 0;
}

void CNoisefilterTOLUN::FillPadded(const CI2Matrix& source) {
    CI2Matrix& p = *paddedIn_.get();
    const int* __restrict cm = colMap_.data();
    for (int i = 0; i < p.rows; ++i) {
        const uint16_t* __restrict s = source.row(rowMap_[static_cast<size_t>(i)]);
        uint16_t* __restrict d = p.row(i);
        for (int j = 0; j < p.columns; ++j)
            d[j] = s[cm[j]];
    }
}

// One plane: the region of input, padded by p = m / 2 + 3 repeated edge pixels, filtered into output (the
// region's size). Returns 0, or 1 without writing when the maximum is below 1, there is no edge table, a plane is
// missing or empty, the output lacks the region's size, or an allocation fails.
int CNoisefilterTOLUN::Work(CBereich_Offset* region, CI2Matrix* input, CI2Matrix* output) {
    if (maximum_ < 1 || table_.empty() || !region || !input || !output || input->empty() || output->empty() ||
        region->height() != output->rows || region->width() != output->columns)
        return 1;
    const int p = PadOf(maskSize_);
    const long long rows = region->height() + 2 * p, columns = region->width() + 2 * p;
    if (PrepareCall(rows, columns) != 0)
        return 1;
    for (int i = 0; i < rows; ++i)
        rowMap_[static_cast<size_t>(i)] = Nearest(static_cast<long long>(region->firstRow) - p + i, input->rows);
    for (int j = 0; j < columns; ++j)
        colMap_[static_cast<size_t>(j)] = Nearest(static_cast<long long>(region->firstColumn) - p + j, input->columns);
    FillPadded(*input);
    if (SetInputOutput(paddedIn_.get(), paddedOut_.get()) != 0 || Work() != 0)
        return 1;
    const CI2Matrix& po = *paddedOut_.get();
    for (int y = 0; y < output->rows; ++y)
        std::memcpy(output->row(y), po.row(y + p) + p, sizeof(uint16_t) * static_cast<size_t>(output->columns));
    return 0;
}

// A Bayer mosaic: each of the four 2 x 2 phases of the region (counted from its first pixel) as its own plane,
// padded by p same-colour pixels, and written back into its positions of output. Returns as Work; a phase
// without pixels is skipped, and phases finished before a failed allocation stay written.
int CNoisefilterTOLUN::WorkBM(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* output) {
    if (maximum_ < 1 || table_.empty() || !region || !raw || !output || raw->empty() || output->empty() ||
        region->height() != output->rows || region->width() != output->columns)
        return 1;
    const int p = PadOf(maskSize_);
    const int rows = output->rows, columns = output->columns;
    if (PrepareCall((rows + 1) / 2 + 2LL * p, (columns + 1) / 2 + 2LL * p) != 0)
        return 1;
    for (int phase = 0; phase < 4; ++phase) {
        const int dr = phase >> 1, dc = phase & 1;
        const int pr = dr == 0 ? (rows + 1) / 2 : rows / 2;
        const int pc = dc == 0 ? (columns + 1) / 2 : columns / 2;
        if (pr == 0 || pc == 0)
            continue;
        if (ShapePadded(pr + 2 * p, pc + 2 * p) != 0)
            return 1;
        for (int i = 0; i < pr + 2 * p; ++i)
            rowMap_[static_cast<size_t>(i)] =
                NearestSameColour(static_cast<long long>(region->firstRow) + dr + 2LL * (i - p), raw->rows);
        for (int j = 0; j < pc + 2 * p; ++j)
            colMap_[static_cast<size_t>(j)] =
                NearestSameColour(static_cast<long long>(region->firstColumn) + dc + 2LL * (j - p), raw->columns);
        FillPadded(*raw);
        if (SetInputOutput(paddedIn_.get(), paddedOut_.get()) != 0 || Work() != 0)
            return 1;
        const CI2Matrix& po = *paddedOut_.get();
        for (int i = 0; i < pr; ++i) {
            const uint16_t* __restrict s = po.row(i + p) + p;
            uint16_t* __restrict d = output->row(dr + 2 * i) + dc;
            for (int j = 0; j < pc; ++j)
                d[2 * j] = s[j];
        }
    }
    return 0;
}

// The mean of the mask pixels reached from the centre (y, x) by up, down, left and right steps through flat
// pixels, each counted once. The mask's marks go into a 9 x 9 grid with a frame of zeros, so the fill needs no
// bounds test; the fill is iterative over a stack of at most 49 pixels.
int CNoisefilterTOLUN::RegionMean(int y, int x) const noexcept {
    const int h = maskSize_ / 2;
    uint8_t grid[81] = {};
    for (int dy = -h; dy <= h; ++dy) {
        const uint8_t* f = flat_->row(y + dy);
        for (int dx = -h; dx <= h; ++dx)
            grid[(dy + 4) * 9 + dx + 4] = f[x + dx];
    }
    int stack[49];
    int top = 0;
    stack[top++] = 4 * 9 + 4;
    grid[4 * 9 + 4] = 0;
    long long sum = 0;
    int count = 0;
    static constexpr int kSteps[4] = {-9, 9, -1, 1};
    while (top > 0) {
        const int g = stack[--top];
        sum += input_.row(y + g / 9 - 4)[x + g % 9 - 4];
        ++count;
        for (const int step : kSteps) {
            const int n = g + step;
            if (grid[n]) {
                grid[n] = 0;
                stack[top++] = n;
            }
        }
    }
    return static_cast<int>(sum / count);
}

// The filter proper on the planes of SetInputOutput (H x W, m the mask size):
//   E(y, x) = min(255, trunc(|T - B| t)) + min(255, trunc(|L - R| t)), t = table[centre], on rows and columns
//   1 .. H - 2 (T, B the 1 2 1 sums of the rows above and below, L, R those of the columns left and right);
//   flat mark 1 where E = 0 there; S(y, x) = trunc(sum of E over 5 x 5 / 25) on rows and columns 3 .. H - 4.
//   Output on rows and columns 3 + m/2 .. H - 4 - m/2: S = 0 the truncated mean of the mask pixels with S = 0;
//   an edge pixel (flat mark 0) unchanged; a flat pixel near an edge the mean of its connected flat region.
//   Every other pixel is the input's. E, S and the flat mark are 0 everywhere else.
// A centre above the table's last entry uses that entry. Returns 0, or 1 without planes or table.
int CNoisefilterTOLUN::Work() {
    if (!input_.data || !output_.data || !input_.sameSize(output_) || table_.empty() || !edge_ || !smoothed_ ||
        !flat_ || !edge_->sameSize(output_))
        return 1;
    const int H = input_.rows, W = input_.columns;
    const int h = maskSize_ / 2;
    if (columnSums_.size() < static_cast<size_t>(W)) {
        try {
            columnSums_.resize(static_cast<size_t>(W));
            maskSums_.resize(static_cast<size_t>(W));
            maskCounts_.resize(static_cast<size_t>(W));
        } catch (const std::bad_alloc&) {
            return 1;
        }
    }
    const double* __restrict tab = table_.data();
    const int tmax = static_cast<int>(table_.size()) - 1;

    // 1. Edge measure and flat mark.
    for (int y = 0; y < H; ++y) {
        uint16_t* __restrict e = edge_->row(y);
        uint8_t* __restrict f = flat_->row(y);
        std::fill_n(e, W, uint16_t{0});
        std::fill_n(f, W, uint8_t{0});
        if (y == 0 || y == H - 1)
            continue;
        const uint16_t* __restrict a = input_.row(y - 1);
        const uint16_t* __restrict b = input_.row(y);
        const uint16_t* __restrict c = input_.row(y + 1);
        for (int x = 1; x < W - 1; ++x) {
            const int T = a[x - 1] + 2 * a[x] + a[x + 1];
            const int B = c[x - 1] + 2 * c[x] + c[x + 1];
            const int L = a[x - 1] + 2 * b[x - 1] + c[x - 1];
            const int R = a[x + 1] + 2 * b[x + 1] + c[x + 1];
            const double t = tab[std::min<int>(b[x], tmax)];
            const int v = EdgeTerm(std::abs(T - B), t) + EdgeTerm(std::abs(L - R), t);
            e[x] = static_cast<uint16_t>(v);
            f[x] = v == 0 ? 1 : 0;
        }
    }

    // 2. Smoothed edge measure: column sums of five rows, then five columns.
    uint32_t* __restrict cs = columnSums_.data();
    for (int y = 0; y < H; ++y) {
        uint16_t* __restrict s = smoothed_->row(y);
        std::fill_n(s, W, uint16_t{0});
        if (y < 3 || y > H - 4)
            continue;
        const uint16_t* __restrict e0 = edge_->row(y - 2);
        const uint16_t* __restrict e1 = edge_->row(y - 1);
        const uint16_t* __restrict e2 = edge_->row(y);
        const uint16_t* __restrict e3 = edge_->row(y + 1);
        const uint16_t* __restrict e4 = edge_->row(y + 2);
        for (int x = 0; x < W; ++x)
            cs[x] = uint32_t{e0[x]} + e1[x] + e2[x] + e3[x] + e4[x];
        for (int x = 3; x < W - 3; ++x)
            s[x] = static_cast<uint16_t>((cs[x - 2] + cs[x - 1] + cs[x] + cs[x + 1] + cs[x + 2]) / 25);
    }

    // 3. Output. The flat mean of every pixel first (the column sums of the mask rows, then m columns), then the
    // pixels near an edge.
    uint32_t* __restrict zs = maskSums_.data();
    uint32_t* __restrict ns = maskCounts_.data();
    const int lo = 3 + h, hiY = H - 4 - h, hiX = W - 4 - h;
    for (int y = 0; y < H; ++y) {
        const uint16_t* __restrict in = input_.row(y);
        uint16_t* __restrict out = output_.row(y);
        if (y < lo || y > hiY || lo > hiX) {
            std::memcpy(out, in, sizeof(uint16_t) * static_cast<size_t>(W));
            continue;
        }
        std::fill(zs + lo - h, zs + hiX + h + 1, 0u);
        std::fill(ns + lo - h, ns + hiX + h + 1, 0u);
        for (int dy = -h; dy <= h; ++dy) {
            const uint16_t* __restrict sr = smoothed_->row(y + dy);
            const uint16_t* __restrict ir = input_.row(y + dy);
            for (int x = lo - h; x <= hiX + h; ++x) {
                const uint32_t flatHere = sr[x] == 0 ? 1u : 0u;
                zs[x] += flatHere * ir[x];
                ns[x] += flatHere;
            }
        }
        std::memcpy(out, in, sizeof(uint16_t) * static_cast<size_t>(lo));
        std::memcpy(out + hiX + 1, in + hiX + 1, sizeof(uint16_t) * static_cast<size_t>(W - hiX - 1));
        for (int x = lo; x <= hiX; ++x) {
            uint32_t z = 0, n = 0;
            for (int dx = -h; dx <= h; ++dx) {
                z += zs[x + dx];
                n += ns[x + dx];
            }
            out[x] = static_cast<uint16_t>(n > 0 ? z / n : in[x]);
        }
        const uint16_t* __restrict s = smoothed_->row(y);
        const uint8_t* __restrict f = flat_->row(y);
        for (int x = lo; x <= hiX; ++x)
            if (s[x] != 0)
                out[x] = f[x] == 0 ? in[x] : static_cast<uint16_t>(RegionMean(y, x));
    }
    return 0;
}
