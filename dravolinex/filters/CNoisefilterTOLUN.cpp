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
    std::fill(&maskWeights[0][0], &maskWeights[0][0] + 49, static_cast<unsigned short>(1));
    GenerateLUT(false, 0.05);
}

CNoisefilterTOLUN::CNoisefilterTOLUN(CI2Matrix* input, CI2Matrix* output) : CNoisefilterTOLUN() {
    if (!input || !output || !input->sameSize(*output))
        return;
    SetEdgeFactor(0.1);
    GenerateLUT(false, 0.05);
    SetInputOutput(input, output);
}

// The edge-scale rule of SetParameter alone: 0.125 / f for 0 < f < 1, the maximum for f <= 0, 0 otherwise.
int CNoisefilterTOLUN::SetEdgeFactor(double edgeFactor) {
    edgeFactor_ = edgeFactor;
    if (edgeFactor > 0.0 && edgeFactor < 1.0)
        edgeScale_ = 0.125 / edgeFactor;
    else if (edgeFactor <= 0.0)
        edgeScale_ = static_cast<double>(maximum_);
    else
        edgeScale_ = 0.0;
    return 0;
}

int CNoisefilterTOLUN::SetFilterTyp(int type) {
    static constexpr unsigned short kG3[3][3] = {{1, 1, 1}, {1, 4, 1}, {1, 1, 1}};
    static constexpr unsigned short kG5[5][5] = {
        {0, 1, 1, 1, 0}, {1, 1, 2, 1, 1}, {1, 2, 6, 2, 1}, {1, 1, 2, 1, 1}, {0, 1, 1, 1, 0}};
    static constexpr unsigned short kG7[7][7] = {{0, 1, 1, 1, 1, 1, 0}, {1, 1, 2, 2, 2, 1, 1}, {1, 2, 3, 5, 3, 2, 1},
                                                 {1, 2, 5, 9, 5, 2, 1}, {1, 2, 3, 5, 3, 2, 1}, {1, 1, 2, 2, 2, 1, 1},
                                                 {0, 1, 1, 1, 1, 1, 0}};
    if (type == 0) {
        std::fill(&maskWeights[0][0], &maskWeights[0][0] + 49, static_cast<unsigned short>(1));
        return 0;
    }
    if (type != 1)
        return 1;
    const int m = maskSize_, o = 3 - m / 2;
    std::fill(&maskWeights[0][0], &maskWeights[0][0] + 49, static_cast<unsigned short>(0));
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j)
            maskWeights[o + i][o + j] = m == 3 ? kG3[i][j] : m == 5 ? kG5[i][j] : kG7[i][j];
    return 0;
}

// Stores the settings. Edge scale 0.125 / f for 0 < f < 1, the maximum for f <= 0, and 0 (no edges) for f >= 1 or
// a NaN. A table factor outside (0, 0.5) becomes 0.05. A mask size other than 3, 5 or 7 keeps the previous one.
// Returns 0, or 1 when the edge table cannot be allocated (Work then does nothing).
int CNoisefilterTOLUN::SetParameter(int maximum, double edgeFactor, int maskSize, bool tableMode, double tableFactor) {
    maximum_ = maximum;
    if (maskSize == 3 || maskSize == 5 || maskSize == 7)
        maskSize_ = maskSize;
    tableMode_ = tableMode;
    SetEdgeFactor(edgeFactor);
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

// ---- the filter proper

void CNoisefilterTOLUN::BorderTopBottom(const unsigned short*& from, unsigned short*& to, int count) noexcept {
    if (count <= 0)
        return;
    std::memcpy(to, from, sizeof(unsigned short) * static_cast<size_t>(count));
    from += count;
    to += count;
}

void CNoisefilterTOLUN::BorderLeftRight(const unsigned short*& from, unsigned short*& to, int count) noexcept {
    BorderTopBottom(from, to, count);
}

// Column sums of the five rows around row, then the first pixel's 5 x 5 sum.
double CNoisefilterTOLUN::InitMV5(int row, int column, unsigned short* plane, int stride) {
    const size_t W = static_cast<size_t>(stride);
    const uint16_t* __restrict e0 = plane + static_cast<size_t>(row - 2) * W;
    const uint16_t* __restrict e1 = e0 + W;
    const uint16_t* __restrict e2 = e1 + W;
    const uint16_t* __restrict e3 = e2 + W;
    const uint16_t* __restrict e4 = e3 + W;
    uint32_t* __restrict cs = columnSums_.data();
    for (size_t x = 0; x < W; ++x)
        cs[x] = uint32_t{e0[x]} + e1[x] + e2[x] + e3[x] + e4[x];
    row_ = row;
    column_ = column;
    mv5Sum_ = cs[column - 2] + cs[column - 1] + cs[column] + cs[column + 1] + cs[column + 2];
    return mv5Sum_ / 25.0;
}

double CNoisefilterTOLUN::UpdateMV5() {
    ++column_;
    const uint32_t* cs = columnSums_.data();
    mv5Sum_ += cs[column_ + 2] - cs[column_ - 3];
    return mv5Sum_ / 25.0;
}

// Column sums of the flat pixels (S = 0) of the mask rows and their count, over the columns the row's masks cover;
// then the first pixel's window and its rule.
template <int M> double CNoisefilterTOLUN::InitMVMask(int row, int column) {
    constexpr int h = M / 2;
    const int W = input_.columns;
    uint32_t* __restrict zs = maskSums_.data();
    uint32_t* __restrict ns = maskCounts_.data();
    const int from = column - h, to = W - 4; // the last mask column of the row
    std::fill(zs + from, zs + to + 1, 0u);
    std::fill(ns + from, ns + to + 1, 0u);
    for (int dy = -h; dy <= h; ++dy) {
        const uint16_t* __restrict sr = smoothed_->row(row + dy);
        const uint16_t* __restrict ir = input_.row(row + dy);
        for (int x = from; x <= to; ++x) {
            const uint32_t flatHere = sr[x] == 0 ? 1u : 0u;
            zs[x] += flatHere * ir[x];
            ns[x] += flatHere;
        }
    }
    row_ = row;
    column_ = column;
    flatSum_ = flatCount_ = 0;
    for (int dx = -h; dx <= h; ++dx) {
        flatSum_ += zs[column + dx];
        flatCount_ += ns[column + dx];
    }
    return MaskRule<M>();
}

template <int M> [[gnu::always_inline]] inline double CNoisefilterTOLUN::UpdateMVMask() {
    constexpr int h = M / 2;
    ++column_;
    flatSum_ += maskSums_[static_cast<size_t>(column_ + h)] - maskSums_[static_cast<size_t>(column_ - h - 1)];
    flatCount_ += maskCounts_[static_cast<size_t>(column_ + h)] - maskCounts_[static_cast<size_t>(column_ - h - 1)];
    return MaskRule<M>();
}

// S = 0: the flat mean of the mask; otherwise the rule near an edge, kept out of the row loop (few pixels take it).
template <int M> [[gnu::always_inline]] inline double CNoisefilterTOLUN::MaskRule() {
    const int y = row_, x = column_;
    if (smoothed_->row(y)[x] == 0)
        return flatCount_ > 0 ? static_cast<double>(flatSum_) / flatCount_ : input_.row(y)[x];
    return EdgeRule<M>();
}

// An edge pixel: its value; a flat pixel near an edge: the mean of its region (the 3 x 3 region inline: a corner
// joins through one of its two edge neighbours).
template <int M> [[gnu::noinline]] double CNoisefilterTOLUN::EdgeRule() {
    const int y = row_, x = column_;
    const uint16_t* in = input_.row(y);
    const uint8_t* f = flat_->row(y);
    if (f[x] == 0)
        return in[x];
    if constexpr (M == 3) {
        const uint8_t* fu = flat_->row(y - 1);
        const uint8_t* fd = flat_->row(y + 1);
        const uint16_t* iu = input_.row(y - 1);
        const uint16_t* id = input_.row(y + 1);
        const bool u = fu[x], d = fd[x], l = f[x - 1], r = f[x + 1];
        uint32_t sum = in[x], n = 1;
        auto take = [&](bool on, uint16_t v) {
            sum += on ? v : 0u;
            n += on ? 1u : 0u;
        };
        take(u, iu[x]);
        take(d, id[x]);
        take(l, in[x - 1]);
        take(r, in[x + 1]);
        take(fu[x - 1] && (u || l), iu[x - 1]);
        take(fu[x + 1] && (u || r), iu[x + 1]);
        take(fd[x - 1] && (d || l), id[x - 1]);
        take(fd[x + 1] && (d || r), id[x + 1]);
        return static_cast<double>(sum) / n;
    } else if constexpr (M == 5) {
        return Connection5();
    } else {
        return Connection7();
    }
}

double CNoisefilterTOLUN::InitMVMask3(int row, int column) {
    return InitMVMask<3>(row, column);
}
double CNoisefilterTOLUN::InitMVMask5(int row, int column) {
    return InitMVMask<5>(row, column);
}
double CNoisefilterTOLUN::InitMVMask7(int row, int column) {
    return InitMVMask<7>(row, column);
}
double CNoisefilterTOLUN::UpdateMVMask3(int) {
    return UpdateMVMask<3>();
}
double CNoisefilterTOLUN::UpdateMVMask5(int) {
    return UpdateMVMask<5>();
}
double CNoisefilterTOLUN::UpdateMVMask7(int) {
    return UpdateMVMask<7>();
}

// The fill keeps its own stack (at most the 49 pixels of a mask) in place of recursion; the frame of zeros around
// the mask ends every path without a bounds test.
void CNoisefilterTOLUN::Neighborhood4(int row, int column) {
    if (regionWeights_)
        Fill4<true>(row, column);
    else
        Fill4<false>(row, column);
}

template <bool Weighted> void CNoisefilterTOLUN::Fill4(int row, int column) {
    uint8_t* grid = &grid_[0][0];
    const int start = row * 9 + column;
    if (!grid[start])
        return;
    // Each pixel on the stack carries its place in the grid, in the values and (weighted) in the weights, so a
    // step moves them all without a division.
    const ptrdiff_t stride = regionStride_;
    int cell[49];
    ptrdiff_t place[49];
    int weightAt[49];
    int top = 0;
    grid[start] = 0;
    cell[top] = start;
    place[top] = (row - 1) * stride + (column - 1);
    if constexpr (Weighted)
        weightAt[top] = (row - 1) * 7 + (column - 1);
    ++top;
    // Whole numbers: at most 49 values of 16 bits times weights of 16 bits. Locals, since the grid's byte stores
    // could alias the members.
    uint64_t sum = 0;
    int count = 0;
    const unsigned short* const weights = Weighted ? &regionWeights_[0][0] : nullptr;
    const unsigned short* const values = regionValues_;
    const int gridStep[4] = {-9, 9, -1, 1};
    const ptrdiff_t placeStep[4] = {-stride, stride, -1, 1};
    static constexpr int kWeightStep[4] = {-7, 7, -1, 1};
    while (top > 0) {
        --top;
        const int g = cell[top];
        const ptrdiff_t p = place[top];
        int wi = 0;
        if constexpr (Weighted) {
            wi = weightAt[top];
            sum += uint64_t{weights[wi]} * values[p];
            count += weights[wi];
        } else {
            sum += values[p];
            ++count;
        }
        for (int k = 0; k < 4; ++k) {
            const int n = g + gridStep[k];
            if (grid[n]) {
                grid[n] = 0;
                cell[top] = n;
                place[top] = p + placeStep[k];
                if constexpr (Weighted)
                    weightAt[top] = wi + kWeightStep[k];
                ++top;
            }
        }
    }
    regionSum_ += static_cast<double>(sum);
    regionCount_ += count;
}

// The first form's region: the flat marks and values of the m x m mask around (row, column), searched from the
// centre; every reached pixel counts once.
double CNoisefilterTOLUN::RegionAround(int row, int column, int m) {
    const int h = m / 2;
    std::memset(grid_, 0, sizeof grid_);
    for (int dy = -h; dy <= h; ++dy)
        std::memcpy(&grid_[4 + dy][4 - h], flat_->row(row + dy) + column - h, static_cast<size_t>(m));
    // The values are read from the input itself: its 7 x 7 window around the pixel (only the mask is reached).
    regionValues_ = input_.row(row) + column - 3 * static_cast<ptrdiff_t>(input_.columns) - 3;
    regionStride_ = input_.columns;
    regionWeights_ = nullptr;
    regionSum_ = 0.0;
    regionCount_ = 0;
    Neighborhood4(4, 4);
    return regionCount_ > 0 ? regionSum_ / regionCount_ : input_.row(row)[column];
}

double CNoisefilterTOLUN::Connection3() {
    return RegionAround(row_, column_, 3);
}
double CNoisefilterTOLUN::Connection5() {
    return RegionAround(row_, column_, 5);
}
double CNoisefilterTOLUN::Connection7() {
    return RegionAround(row_, column_, 7);
}

// Step 3 for one mask size: outside rows and columns 3 + m/2 .. H - 4 - m/2 the input; inside, row by row, the
// first pixel from scratch and the rest by moving the window.
template <int M> void CNoisefilterTOLUN::MaskRows() {
    constexpr int h = M / 2;
    const int H = input_.rows, W = input_.columns;
    const int lo = 3 + h, hiY = H - 4 - h, hiX = W - 4 - h;
    for (int y = 0; y < H; ++y) {
        const unsigned short* from = input_.row(y);
        unsigned short* to = output_.row(y);
        if (y < lo || y > hiY || lo > hiX) {
            BorderTopBottom(from, to, W);
            continue;
        }
        BorderLeftRight(from, to, lo);
        // The row's further pixels through UpdateMVMask3/5/7's inline form, so the loop holds the window.
        if constexpr (M == 3) {
            *to++ = static_cast<uint16_t>(InitMVMask3(y, lo));
            for (int x = lo + 1; x <= hiX; ++x)
                *to++ = static_cast<uint16_t>(UpdateMVMask<3>());
        } else if constexpr (M == 5) {
            *to++ = static_cast<uint16_t>(InitMVMask5(y, lo));
            for (int x = lo + 1; x <= hiX; ++x)
                *to++ = static_cast<uint16_t>(UpdateMVMask<5>());
        } else {
            *to++ = static_cast<uint16_t>(InitMVMask7(y, lo));
            for (int x = lo + 1; x <= hiX; ++x)
                *to++ = static_cast<uint16_t>(UpdateMVMask<7>());
        }
        from += hiX - lo + 1;
        BorderLeftRight(from, to, W - hiX - 1);
    }
}

bool CNoisefilterTOLUN::SecondForm() const noexcept {
    return directionFlag || mode != 2 || explicitArea.firstRow != 0 || explicitArea.firstColumn != 0 ||
           explicitArea.lastRow != 0 || explicitArea.lastColumn != 0;
}

// The filter proper on the planes of SetInputOutput (H x W, m the mask size):
//   E(y, x) = min(255, trunc(|T - B| t)) + min(255, trunc(|L - R| t)), t = table[centre], on rows and columns
//   1 .. H - 2 (T, B the 1 2 1 sums of the rows above and below, L, R those of the columns left and right);
//   flat mark 1 where E = 0 there; S(y, x) = trunc(sum of E over 5 x 5 / 25) on rows and columns 3 .. H - 4.
//   Output on rows and columns 3 + m/2 .. H - 4 - m/2: S = 0 the truncated mean of the mask pixels with S = 0;
//   an edge pixel (flat mark 0) unchanged; a flat pixel near an edge the mean of its connected flat region.
//   Every other pixel is the input's. E, S and the flat mark are 0 everywhere else.
// A centre above the table's last entry uses that entry. The second form runs when its settings select it.
// Returns 0, or 1 without planes or table.
int CNoisefilterTOLUN::Work() {
    if (!input_.data || !output_.data || !input_.sameSize(output_) || table_.empty() || !edge_ || !smoothed_ ||
        !flat_ || !edge_->sameSize(output_))
        return 1;
    const int H = input_.rows, W = input_.columns;
    if (columnSums_.size() < static_cast<size_t>(W)) {
        try {
            columnSums_.resize(static_cast<size_t>(W));
            maskSums_.resize(static_cast<size_t>(W));
            maskCounts_.resize(static_cast<size_t>(W));
        } catch (const std::bad_alloc&) {
            return 1;
        }
    }
    if (SecondForm())
        return WorkSobel();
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

    // 2. Smoothed edge measure: the first pixel of a row starts the column sums, the rest of the row inline.
    const uint32_t* __restrict cs = columnSums_.data();
    for (int y = 0; y < H; ++y) {
        uint16_t* __restrict s = smoothed_->row(y);
        std::fill_n(s, W, uint16_t{0});
        if (y < 3 || y > H - 4 || W < 7)
            continue;
        s[3] = static_cast<uint16_t>(InitMV5(y, 3, edge_->data, W));
        for (int x = 4; x < W - 3; ++x)
            s[x] = static_cast<uint16_t>((cs[x - 2] + cs[x - 1] + cs[x] + cs[x + 1] + cs[x + 2]) / 25);
    }

    // 3. Output.
    switch (maskSize_) {
    case 3:
        MaskRows<3>();
        break;
    case 7:
        MaskRows<7>();
        break;
    default:
        MaskRows<5>();
        break;
    }
    return 0;
}

// ---- the second form

void CNoisefilterTOLUN::InitMatrix(int row, int column) {
    const int h = maskSize_ / 2;
    std::memset(values_, 0, sizeof values_);
    std::memset(windowMarks_, 0, sizeof windowMarks_);
    for (int dy = -h; dy <= h; ++dy) {
        const uint16_t* v = input_.row(row + dy);
        const uint16_t* e = edge_->row(row + dy);
        for (int dx = -h; dx <= h; ++dx) {
            values_[3 + dy][3 + dx] = v[column + dx];
            windowMarks_[3 + dy][3 + dx] = e[column + dx] == 0 ? 1 : 0;
        }
    }
    row_ = row;
    column_ = column;
}

void CNoisefilterTOLUN::UpdateMatrix() {
    const int h = maskSize_ / 2;
    ++column_;
    for (int dy = -h; dy <= h; ++dy) {
        unsigned short* v = values_[3 + dy];
        uint8_t* k = windowMarks_[3 + dy];
        std::memmove(v + 3 - h, v + 4 - h, sizeof(unsigned short) * static_cast<size_t>(2 * h));
        std::memmove(k + 3 - h, k + 4 - h, static_cast<size_t>(2 * h));
        v[3 + h] = input_.row(row_ + dy)[column_ + h];
        k[3 + h] = edge_->row(row_ + dy)[column_ + h] == 0 ? 1 : 0;
    }
}

// An edge pixel keeps its value; a flat one the weighted mean of the flat pixels of its mask (mode 0) or of its
// flat region (other modes); its value when no weight counts.
double CNoisefilterTOLUN::UpdateMVChange(int rule) {
    const int h = maskSize_ / 2;
    const double centre = values_[3][3];
    if (!windowMarks_[3][3])
        return centre;
    regionWeights_ = maskWeights;
    regionValues_ = &values_[0][0];
    regionStride_ = 7;
    regionSum_ = 0.0;
    regionCount_ = 0;
    if (rule == 0) {
        for (int dy = -h; dy <= h; ++dy)
            for (int dx = -h; dx <= h; ++dx)
                if (windowMarks_[3 + dy][3 + dx]) {
                    const int w = maskWeights[3 + dy][3 + dx];
                    regionSum_ += static_cast<double>(w) * values_[3 + dy][3 + dx];
                    regionCount_ += w;
                }
    } else {
        std::memset(grid_, 0, sizeof grid_);
        for (int dy = -h; dy <= h; ++dy)
            for (int dx = -h; dx <= h; ++dx)
                grid_[4 + dy][4 + dx] = windowMarks_[3 + dy][3 + dx];
        Neighborhood4(4, 4);
    }
    regionWeights_ = nullptr;
    return regionCount_ > 0 ? regionSum_ / regionCount_ : centre;
}

int CNoisefilterTOLUN::WorkSobel() {
    if (!input_.data || !output_.data || !input_.sameSize(output_) || table_.empty() || !edge_ || !smoothed_ ||
        !flat_ || !edge_->sameSize(output_))
        return 1;
    const int H = input_.rows, W = input_.columns, h = maskSize_ / 2;
    const bool whole = explicitArea.firstRow == 0 && explicitArea.firstColumn == 0 && explicitArea.lastRow == 0 &&
                       explicitArea.lastColumn == 0;
    const int r0 = whole ? 0 : std::max(explicitArea.firstRow, 0);
    const int c0 = whole ? 0 : std::max(explicitArea.firstColumn, 0);
    const int r1 = whole ? H - 1 : std::min(explicitArea.lastRow, H - 1);
    const int c1 = whole ? W - 1 : std::min(explicitArea.lastColumn, W - 1);
    const double* __restrict tab = table_.data();
    const int tmax = static_cast<int>(table_.size()) - 1;

    // E on the area grown by h, inside rows and columns 1 .. size - 2; S is not used.
    for (int y = 0; y < H; ++y) {
        std::fill_n(edge_->row(y), W, uint16_t{0});
        std::fill_n(flat_->row(y), W, uint8_t{0});
        std::fill_n(smoothed_->row(y), W, uint16_t{0});
    }
    const int ey0 = std::max(r0 - h, 1), ey1 = std::min(r1 + h, H - 2);
    const int ex0 = std::max(c0 - h, 1), ex1 = std::min(c1 + h, W - 2);
    for (int y = ey0; y <= ey1; ++y) {
        const uint16_t* __restrict a = input_.row(y - 1);
        const uint16_t* __restrict b = input_.row(y);
        const uint16_t* __restrict c = input_.row(y + 1);
        uint16_t* __restrict e = edge_->row(y);
        uint8_t* __restrict f = flat_->row(y);
        for (int x = ex0; x <= ex1; ++x) {
            const int T = a[x - 1] + 2 * a[x] + a[x + 1];
            const int B = c[x - 1] + 2 * c[x] + c[x + 1];
            const int L = a[x - 1] + 2 * b[x - 1] + c[x - 1];
            const int R = a[x + 1] + 2 * b[x + 1] + c[x + 1];
            const double t = tab[std::min<int>(b[x], tmax)];
            int v = EdgeTerm(std::abs(T - B), t) + EdgeTerm(std::abs(L - R), t);
            if (directionFlag) {
                // The diagonals: the corner above left against the one below right, and above right against below
                // left, each with its two edge neighbours.
                const int UL = a[x] + 2 * a[x - 1] + b[x - 1];
                const int DR = c[x] + 2 * c[x + 1] + b[x + 1];
                const int UR = a[x] + 2 * a[x + 1] + b[x + 1];
                const int DL = c[x] + 2 * c[x - 1] + b[x - 1];
                v += EdgeTerm(std::abs(UL - DR), t) + EdgeTerm(std::abs(UR - DL), t);
            }
            e[x] = static_cast<uint16_t>(v);
            f[x] = v == 0 ? 1 : 0;
        }
    }

    // The area's pixels whose mask lies in the image; everything else is the input's.
    const int y0 = std::max(r0, h), y1 = std::min(r1, H - 1 - h);
    const int x0 = std::max(c0, h), x1 = std::min(c1, W - 1 - h);
    for (int y = 0; y < H; ++y) {
        const unsigned short* from = input_.row(y);
        unsigned short* to = output_.row(y);
        if (y < y0 || y > y1 || x0 > x1) {
            BorderTopBottom(from, to, W);
            continue;
        }
        BorderLeftRight(from, to, x0);
        InitMatrix(y, x0);
        *to++ = static_cast<uint16_t>(UpdateMVChange(mode));
        for (int x = x0 + 1; x <= x1; ++x) {
            UpdateMatrix();
            *to++ = static_cast<uint16_t>(UpdateMVChange(mode));
        }
        from += x1 - x0 + 1;
        BorderLeftRight(from, to, W - x1 - 1);
    }
    return 0;
}
