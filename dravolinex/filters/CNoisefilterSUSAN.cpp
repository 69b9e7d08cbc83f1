#include "dravolinex/filters/CNoisefilterSUSAN.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <new>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Output pixels per pass of the window: both accumulator rows stay in the first-level cache.
constexpr int kBlock = 256;

// Index k reflected into 0 .. n - 1 with the edge pixel repeated (-1 -> 0, -2 -> 1, n -> n - 1), again and again
// when the margin is wider than the block, so that no margin can read outside it.
long long Reflect(long long k, long long n) noexcept {
    const long long period = 2 * n;
    long long m = k % period;
    if (m < 0)
        m += period;
    return m < n ? m : period - 1 - m;
}

template <class V> bool Grow(V& v, size_t n) noexcept {
    if (v.size() >= n)
        return true;
    try {
        v.resize(n);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

} // namespace

CNoisefilterSUSAN::CNoisefilterSUSAN() {
    GenerateGrayValueLUT(0);
    GenerateMaskLUT();
}

int CNoisefilterSUSAN::SetParameter(int maximum, int mode, double t, int radius) {
    mode_ = mode;
    threshold_ = t;
    radius_ = radius;
    const int previous = maximum_;
    maximum_ = maximum;
    switch (radius) {
    case 1:
        sigma_ = 0.67;
        break;
    case 2:
        sigma_ = 1.32;
        break;
    case 3:
        sigma_ = 1.99;
        break;
    case 4:
        sigma_ = 2.65;
        break;
    default:
        sigma_ = (double(radius) - 1.0) / 1.5;
        break;
    }
    return GenerateGrayValueLUT(previous) + GenerateMaskLUT();
}

int CNoisefilterSUSAN::GenerateGrayValueLUT(int) {
    // The table always matches lutMaximum_: a refused maximum keeps the old table, a failed one leaves none.
    if (maximum_ < 1)
        return 1;
    const int span = TableMaximum();
    const size_t n = 2 * size_t(span) + 1;
    // A table of the same size is refilled in place (the maximum is handed again with every block push); any other
    // size gives the old memory back first.
    if (brightness_.size() != n) {
        brightness_.clear();
        brightness_.shrink_to_fit();
    }
    lutMaximum_ = 0;
    if (!Grow(brightness_, n))
        return 1;
    lutMaximum_ = span;
    float* at0 = brightness_.data() + lutMaximum_;
    for (int d = -lutMaximum_; d <= lutMaximum_; ++d) {
        const double x = d / threshold_;
        at0[d] = static_cast<float>(std::exp(-(x * x)));
    }
    return 0;
}

int CNoisefilterSUSAN::GenerateMaskLUT() {
    bayerMask_.clear();
    planeMask_.clear();
    maskRadius_ = 0;
    if (radius_ < 1 || radius_ > kMaxRadius)
        return 1;
    const int r = radius_;
    const size_t n = size_t(2 * r + 1);
    if (!Grow(bayerMask_, n * n) || !Grow(planeMask_, n * n)) {
        bayerMask_.clear();
        planeMask_.clear();
        return 1;
    }
    const double s2 = sigma_ * sigma_;
    size_t e = 0;
    for (int i = -r; i <= r; ++i)
        for (int j = -r; j <= r; ++j, ++e) {
            const int q = i * i + j * j;
            bayerMask_[e] = static_cast<float>(std::exp(-4.0 * q / s2));
            planeMask_[e] = static_cast<float>(std::exp(-double(q) / s2));
        }
    bayerMask_[n * n / 2] = 0.0f; // the centre never weighs its own mean
    planeMask_[n * n / 2] = 0.0f;
    maskRadius_ = r;
    return 0;
}

const float* CNoisefilterSUSAN::BrightnessAt0() const noexcept {
    return brightness_.empty() ? nullptr : brightness_.data() + lutMaximum_;
}

bool CNoisefilterSUSAN::Ready(const CBereich_Offset* region, const CI2Matrix* output,
                              const std::vector<float>& mask) const noexcept {
    if (maximum_ < 1 || brightness_.empty() || lutMaximum_ != TableMaximum() || mask.empty() || maskRadius_ != radius_)
        return false;
    if (!region || !output || !output->data || region->isEmpty())
        return false;
    return region->height() == output->rows && region->width() == output->columns;
}

int CNoisefilterSUSAN::Fit(std::vector<uint16_t>& store, CI2Matrix& view, long long rows, long long columns) noexcept {
    if (rows < 0 || columns < 0 || rows > INT_MAX || columns > INT_MAX)
        return 1;
    if (!Grow(store, size_t(rows) * size_t(columns)))
        return 1;
    view.rows = int(rows);
    view.columns = int(columns);
    view.data = store.data();
    return 0;
}

void CNoisefilterSUSAN::FillWindow(const CI2Matrix* source) {
    const uint16_t top = uint16_t(std::min(lutMaximum_, 65535));
    const int* cols = colMap_.data();
    for (int a = 0; a < windowInput_.rows; ++a) {
        const uint16_t* __restrict src = source->row(rowMap_[size_t(a)]);
        uint16_t* __restrict dst = windowInput_.row(a);
        // Values above the maximum would address the brightness table outside its range.
        for (int b = 0, n = windowInput_.columns; b < n; ++b)
            dst[b] = std::min(src[cols[b]], top);
    }
}

int CNoisefilterSUSAN::EnlargeInput(CI2Matrix* input) {
    if (!region_ || !input || input->empty() || region_->isEmpty())
        return 1;
    const long long r = radius_;
    const long long rows = region_->height() + 2 * r;
    const long long cols = region_->width() + 2 * r;
    if (rows > INT_MAX || cols > INT_MAX || !Grow(rowMap_, size_t(rows)) || !Grow(colMap_, size_t(cols)))
        return 1;
    // Window position a shows input position start + a; the part inside the input is copied, the rest mirrored
    // from it (rows first, then columns, which separates into one row map and one column map).
    auto build = [r](std::vector<int>& map, long long count, long long first, long long size) {
        const long long start = first - r;
        const long long a0 = std::max(0LL, -start);
        const long long a1 = std::min(count, size - start);
        if (a1 <= a0)
            return false;
        for (long long a = 0; a < count; ++a)
            map[size_t(a)] = int(start + a0 + Reflect(a - a0, a1 - a0));
        return true;
    };
    if (!build(rowMap_, rows, region_->firstRow, input->rows) ||
        !build(colMap_, cols, region_->firstColumn, input->columns))
        return 1;
    if (Fit(inputStore_, windowInput_, rows, cols))
        return 1;
    FillWindow(input);
    return 0;
}

int CNoisefilterSUSAN::WorkCI(CBereich_Offset* region, CI2Matrix* input, CI2Matrix* output) {
    if (!Ready(region, output, planeMask_))
        return 1;
    region_ = region;
    const int rc = EnlargeInput(input);
    if (rc == 0) {
        windowOutput_ = output;
        Work(planeMask_.data());
    }
    windowOutput_ = nullptr;
    region_ = nullptr;
    return rc == 0 ? 0 : 1;
}

CNoisefilterSUSAN::PhaseShape CNoisefilterSUSAN::Shape(int phase) const noexcept {
    PhaseShape s{0, 0, phase >= 3 ? 1 : 0, (phase == 2 || phase == 4) ? 1 : 0};
    if (!region_ || region_->isEmpty() || phase < 1 || phase > 4)
        return s;
    s.rows = int((region_->height() - s.rowOffset + 1) / 2);
    s.columns = int((region_->width() - s.columnOffset + 1) / 2);
    return s;
}

int CNoisefilterSUSAN::MakeSUSANInputOutput(int phase, CI2Matrix* raw, CI2Matrix* output) {
    (void)output; // the phase's size follows from the region, which WorkBM has checked against the output
    if (!region_ || !raw || raw->empty() || phase < 1 || phase > 4)
        return 1;
    const PhaseShape s = Shape(phase);
    const long long r = radius_;
    const long long rows = s.rows + 2 * r;
    const long long cols = s.columns + 2 * r;
    if (rows > INT_MAX || cols > INT_MAX || !Grow(rowMap_, size_t(rows)) || !Grow(colMap_, size_t(cols)))
        return 1;
    // Same-colour positions at even offsets from the phase's first pixel, r of them beyond each side; those
    // outside the raw image repeat the first or last position of the sequence that lies inside.
    auto build = [r](std::vector<int>& map, long long count, long long first, long long size) {
        const long long start = first - 2 * r;
        long long a0 = start < 0 ? (-start + 1) / 2 : 0;
        long long a1 = size - start > 0 ? std::min(count, (size - start + 1) / 2) : 0;
        if (a1 <= a0)
            return false;
        for (long long a = 0; a < count; ++a)
            map[size_t(a)] = int(start + 2 * std::clamp(a, a0, a1 - 1));
        return true;
    };
    if (!build(rowMap_, rows, region_->firstRow + s.rowOffset, raw->rows) ||
        !build(colMap_, cols, region_->firstColumn + s.columnOffset, raw->columns))
        return 1;
    if (Fit(inputStore_, windowInput_, rows, cols) || Fit(outputStore_, phaseOutput_, s.rows, s.columns))
        return 1;
    FillWindow(raw);
    return 0;
}

void CNoisefilterSUSAN::GetSUSANResult(int phase, CI2Matrix* output) {
    const PhaseShape s = Shape(phase);
    if (!output || !output->data || phaseOutput_.rows != s.rows || phaseOutput_.columns != s.columns || !region_ ||
        region_->height() != output->rows || region_->width() != output->columns)
        return;
    for (int i = 0; i < s.rows; ++i) {
        const uint16_t* __restrict src = phaseOutput_.row(i);
        uint16_t* __restrict dst = output->row(s.rowOffset + 2 * i) + s.columnOffset;
        for (int j = 0; j < s.columns; ++j)
            dst[2 * j] = src[j];
    }
}

int CNoisefilterSUSAN::WorkBM(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* output) {
    if (!Ready(region, output, bayerMask_))
        return 1;
    region_ = region;
    int rc = 0;
    for (int phase = 1; phase <= 4 && rc == 0; ++phase) {
        const PhaseShape s = Shape(phase);
        if (s.rows == 0 || s.columns == 0)
            continue; // a one-row or one-column region has no pixels of this phase
        if (MakeSUSANInputOutput(phase, raw, output)) {
            rc = 1;
            break;
        }
        windowOutput_ = &phaseOutput_;
        Work(bayerMask_.data());
        GetSUSANResult(phase, output);
    }
    windowOutput_ = nullptr;
    region_ = nullptr;
    return rc;
}

// out(i, j) = sum(w * v) / sum(w) truncated, over the window whose top left is input (i, j), with
// w = mask(a, b) * brightness(c - v) and c = input(i + r, j + r); both sums in float, in window row order.
// Without weight (every neighbour far from c) the pixel keeps c.
//
//   v v v v v      window rows a = 0 .. 2r, columns b = 0 .. 2r (r = 2 drawn);
//   v v v v v      the centre c has mask 0.
//   v v c v v
//   v v v v v
//   v v v v v
//
// The loops run over a block of output pixels for each window position, so every pixel adds its terms in the
// same order as a pixel-by-pixel loop while the inner loop works across pixels.
void CNoisefilterSUSAN::Work(float* mask) {
    CI2Matrix* out = windowOutput_;
    const float* lut = BrightnessAt0();
    const int r = maskRadius_;
    if (!out || !out->data || !mask || !lut || r < 1 || !windowInput_.data)
        return;
    const int rows = out->rows;
    const int cols = out->columns;
    if (windowInput_.rows != rows + 2 * r || windowInput_.columns != cols + 2 * r)
        return;
    if (r <= kPairRadius && Grow(pairWeights_, size_t(r + 1) * size_t(2 * r * r + 2 * r) * size_t(kBlock + 2 * r))) {
        workPairs(mask, out);
        return;
    }
    const int n = 2 * r + 1;
    alignas(64) float sw[kBlock];
    alignas(64) float swv[kBlock];
    for (int i = 0; i < rows; ++i) {
        uint16_t* __restrict o = out->row(i);
        for (int j0 = 0; j0 < cols; j0 += kBlock) {
            const int nb = std::min(kBlock, cols - j0);
            const uint16_t* __restrict cen = windowInput_.row(i + r) + j0 + r;
            for (int t = 0; t < nb; ++t) {
                sw[t] = 0.0f;
                swv[t] = 0.0f;
            }
            for (int a = 0; a < n; ++a) {
                const uint16_t* vr = windowInput_.row(i + a) + j0;
                const float* mr = mask + ptrdiff_t(a) * n;
                for (int b = 0; b < n; ++b) {
                    const float m = mr[b];
                    const uint16_t* __restrict v = vr + b;
                    for (int t = 0; t < nb; ++t) {
                        const int vv = v[t];
                        const float w = m * lut[int(cen[t]) - vv];
                        sw[t] += w;
                        swv[t] += w * float(vv);
                    }
                }
            }
            for (int t = 0; t < nb; ++t) {
                // A weighted mean of 16-bit values; the bound only guards the conversion against rounding.
                o[j0 + t] = sw[t] > 0.0f ? uint16_t(std::min(swv[t] / sw[t], 65535.0f)) : cen[t];
            }
        }
    }
}

int CNoisefilterSUSAN::median(int row, int column) const noexcept {
    if (!windowInput_.data || windowInput_.rows < 1 || windowInput_.columns < 1)
        return 0;
    std::array<int, 8> v{};
    size_t n = 0;
    for (int a = -1; a <= 1; ++a)
        for (int b = -1; b <= 1; ++b) {
            if (a == 0 && b == 0)
                continue;
            const int y = std::clamp(row + a, 0, windowInput_.rows - 1);
            const int x = std::clamp(column + b, 0, windowInput_.columns - 1);
            v[n++] = windowInput_.row(y)[x];
        }
    std::sort(v.begin(), v.end());
    return (v[3] + v[4]) / 2;
}

namespace {

// The nearest position of k's parity inside 0 .. n - 1 (n >= 1); a one-pixel side offers only position 0.
int NearestSameColour(long long k, int n) noexcept {
    long long p = k;
    if (p < 0)
        p = k & 1;
    else if (p > n - 1)
        p = ((n - 1 - k) % 2 == 0) ? n - 1 : n - 2;
    return p >= 0 && p < n ? int(p) : (p < 0 ? 0 : n - 1);
}

} // namespace

// out(y, x) = sum(w * v) / sum(w) truncated over the same-colour neighbours in(y + 2a, x + 2b), a, b = -r .. r, with
// w = Bayer mask(a, b) * brightness(c - v) in float and both sums in double; c the centre, values cut to the
// table's maximum.
int CNoisefilterSUSAN::Work_Direct(PartImage input, PartImage output) {
    if (!input.data || !output.data || input.width != output.width || input.height != output.height ||
        input.width < 1 || input.height < 1 || input.skip < 0 || output.skip < 0 || bayerMask_.empty() ||
        brightness_.empty() || maskRadius_ < 1)
        return 1;
    const int r = maskRadius_, n = 2 * r + 1;
    const ptrdiff_t inStride = ptrdiff_t(input.width) + input.skip;
    const ptrdiff_t outStride = ptrdiff_t(output.width) + output.skip;
    const float* lut = BrightnessAt0();
    const int top = std::min(lutMaximum_, 65535);
    const float* mask = bayerMask_.data();
    for (int y = 0; y < output.height; ++y) {
        const uint16_t* centreRow = input.data + y * inStride;
        uint16_t* __restrict o = output.data + y * outStride;
        for (int x = 0; x < output.width; ++x) {
            const int c = std::min<int>(centreRow[x], top);
            double sw = 0.0, swv = 0.0;
            for (int a = 0; a < n; ++a) {
                const uint16_t* src = centreRow + ptrdiff_t(2 * (a - r)) * inStride + x - 2 * r;
                const float* mr = mask + ptrdiff_t(a) * n;
                for (int b = 0; b < n; ++b) {
                    const int v = std::min<int>(src[2 * b], top);
                    const double w = double(mr[b] * lut[c - v]);
                    sw += w;
                    swv += w * v;
                }
            }
            o[x] = sw > 0.0 ? uint16_t(std::min(swv / sw, 65535.0)) : uint16_t(c);
        }
    }
    return 0;
}

int CNoisefilterSUSAN::GeneratePartImages(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* output) {
    const int r = maskRadius_, m = 2 * r; // same-colour reach in pixels
    const long long rows = output->rows, cols = output->columns;
    const long long Y0 = region->firstRow, X0 = region->firstColumn;
    // Output rows and columns whose window stays inside the raw image.
    const long long innerTop = std::clamp<long long>(m - Y0, 0, rows);
    const long long innerBottom = std::clamp<long long>(raw->rows - m - Y0, innerTop, rows); // exclusive
    const long long innerLeft = std::clamp<long long>(m - X0, 0, cols);
    const long long innerRight = std::clamp<long long>(raw->columns - m - X0, innerLeft, cols);
    int count = 0;
    auto outputPart = [&](long long y, long long x, long long h, long long w) {
        return PartImage{output->row(int(y)) + x, int(w), int(h), int(cols - w)};
    };
    if (innerBottom > innerTop && innerRight > innerLeft) {
        const long long h = innerBottom - innerTop, w = innerRight - innerLeft;
        partInputs_[count] = PartImage{raw->row(int(Y0 + innerTop)) + (X0 + innerLeft), int(w), int(h),
                                       int(raw->columns - w)};
        partOutputs_[count++] = outputPart(innerTop, innerLeft, h, w);
    }
    // Strips: (first output row, rows, first output column, columns).
    const long long strips[4][4] = {{0, innerTop, 0, cols},
                                    {innerBottom, rows - innerBottom, 0, cols},
                                    {innerTop, innerBottom - innerTop, 0, innerLeft},
                                    {innerTop, innerBottom - innerTop, innerRight, cols - innerRight}};
    for (int k = 0; k < 4; ++k) {
        const long long y0 = strips[k][0], h = strips[k][1], x0 = strips[k][2], w = strips[k][3];
        if (h <= 0 || w <= 0)
            continue;
        const long long sh = h + 2 * m, sw = w + 2 * m;
        if (!Grow(partStores_[k], size_t(sh) * size_t(sw)))
            return -1;
        uint16_t* buf = partStores_[k].data();
        if (!Grow(colMap_, size_t(sw)))
            return -1;
        for (long long j = 0; j < sw; ++j)
            colMap_[size_t(j)] = NearestSameColour(X0 + x0 - m + j, raw->columns);
        for (long long i = 0; i < sh; ++i) {
            const uint16_t* src = raw->row(NearestSameColour(Y0 + y0 - m + i, raw->rows));
            uint16_t* dst = buf + i * sw;
            for (long long j = 0; j < sw; ++j)
                dst[j] = src[colMap_[size_t(j)]];
        }
        partInputs_[count] = PartImage{buf + m * sw + m, int(w), int(h), int(sw - w)};
        partOutputs_[count++] = outputPart(y0, x0, h, w);
    }
    return count;
}

// The region's interior straight from the raw image, the border strips from their extended copies.
int CNoisefilterSUSAN::WorkBM_DirectLong(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* output) {
    if (!Ready(region, output, bayerMask_) || !raw || raw->empty())
        return 1;
    const int count = GeneratePartImages(region, raw, output);
    if (count < 0)
        return 1;
    for (int k = 0; k < count; ++k)
        Work_Direct(partInputs_[k], partOutputs_[k]);
    return 0;
}

namespace {

#if defined(__SSE2__)
// Eight output pixels at a time with their two sums in registers over all taps (tap e: w = mask[e] * weights[e][t],
// s += w, sv += w * v), then the truncated mean. Scalar meaning as in the tail loop of workPairs; the same
// single-precision products and sums in the same order. Returns how many pixels it did (a multiple of 8).
int groupPixels(const float* mask, const float* const* weights, const uint16_t* const* pixels, int taps,
                float centreWeight, const uint16_t* cen, uint16_t* out, int count) noexcept {
    const int centre = taps / 2;
    const __m128i zero = _mm_setzero_si128();
    int t0 = 0;
    for (; t0 + 8 <= count; t0 += 8) {
        __m128 s0 = _mm_setzero_ps(), s1 = s0, v0s = s0, v1s = s0;
        for (int e = 0; e < taps; ++e) {
            const __m128i v16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels[e] + t0));
            const __m128 v0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(v16, zero));
            const __m128 v1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(v16, zero));
            __m128 w0, w1;
            if (e == centre) {
                w0 = w1 = _mm_set1_ps(centreWeight);
            } else {
                const __m128 m = _mm_set1_ps(mask[e]);
                w0 = _mm_mul_ps(m, _mm_loadu_ps(weights[e] + t0));
                w1 = _mm_mul_ps(m, _mm_loadu_ps(weights[e] + t0 + 4));
            }
            s0 = _mm_add_ps(s0, w0);
            s1 = _mm_add_ps(s1, w1);
            v0s = _mm_add_ps(v0s, _mm_mul_ps(w0, v0));
            v1s = _mm_add_ps(v1s, _mm_mul_ps(w1, v1));
        }
        alignas(16) float s[8], sv[8];
        _mm_store_ps(s, s0);
        _mm_store_ps(s + 4, s1);
        _mm_store_ps(sv, v0s);
        _mm_store_ps(sv + 4, v1s);
        for (int t = 0; t < 8; ++t)
            out[t0 + t] = s[t] > 0.0f ? uint16_t(std::min(sv[t] / s[t], 65535.0f)) : cen[t0 + t];
    }
    return t0;
}
#else
int groupPixels(const float*, const float* const*, const uint16_t* const*, int, float, const uint16_t*, uint16_t*,
                int) noexcept {
    return 0;
}
#endif

// h[x] = brightness(p[x] - q[x]) for x0 <= x < x1.
void PairRow(const float* __restrict lut, const uint16_t* __restrict p, const uint16_t* __restrict q,
             float* __restrict h, int x0, int x1) noexcept {
    for (int x = x0; x < x1; ++x)
        h[x] = lut[int(p[x]) - int(q[x])];
}

} // namespace

// The brightness term is symmetric: brightness(val(P) - val(Q)) is the same float for P's tap towards Q and Q's
// tap towards P. For every window offset o of the forward half ((0, 1) .. (0, r), then rows 1 .. r) the term
// H_o(Y, X) = brightness(val(Y, X) - val(Y + o)) is looked up once per window pixel; a pixel takes H_o at its own
// position for offset o and H_o at its position minus o for offset -o. The sums still run over the window in row
// order with the same products, so the result is bit-identical to the plain loops, with half the table lookups
// and an inner loop of contiguous loads.
//
// Work is done in stripes of kBlock output columns; the H rows of the last r + 1 window rows are kept in a ring.
void CNoisefilterSUSAN::workPairs(const float* mask, CI2Matrix* out) {
    const int r = maskRadius_;
    const int n = 2 * r + 1;
    const int offsets = 2 * r * r + 2 * r;
    const int stripe = kBlock + 2 * r; // window columns of one stripe
    const int rows = out->rows, cols = out->columns;
    const float* lut = BrightnessAt0();
    const float centreWeight = mask[size_t(n) * size_t(n) / 2] * lut[0]; // 0, unless the table holds NaN
    float* ring = pairWeights_.data();
    auto hRow = [&](int y, int o) { return ring + (size_t(y % (r + 1)) * offsets + size_t(o)) * stripe; };
    auto offsetIndex = [r](int da, int db) { return da == 0 ? db - 1 : r + (da - 1) * (2 * r + 1) + (db + r); };

    constexpr int kTaps = (2 * kPairRadius + 1) * (2 * kPairRadius + 1);
    float tapMask[kTaps];
    const float* tapWeights[kTaps];
    const uint16_t* tapPixels[kTaps];
    for (int j0 = 0; j0 < cols; j0 += kBlock) {
        const int nb = std::min(kBlock, cols - j0);
        const int width = nb + 2 * r; // window columns of this stripe
        // H_o of window row y over the stripe, where both ends of the pair lie in it.
        auto fill = [&](int y) {
            const uint16_t* __restrict p = windowInput_.row(y) + j0;
            for (int da = 0; da <= r; ++da)
                for (int db = da == 0 ? 1 : -r; db <= r; ++db) {
                    const uint16_t* __restrict q = windowInput_.row(y + da) + j0 + db;
                    float* __restrict h = hRow(y, offsetIndex(da, db));
                    PairRow(lut, p, q, h, std::max(0, -db), std::min(width, width - db));
                }
        };
        for (int y = 0; y < r; ++y)
            fill(y);
        for (int i = 0; i < rows; ++i) {
            const int y = i + r; // window row of the centres
            fill(y);
            const uint16_t* __restrict cen = windowInput_.row(y) + j0 + r;
            // Per tap of the window, in row order: its mask value, its pair weights and its pixels, at t = 0.
            for (int a = 0, e = 0; a < n; ++a) {
                const int da = a - r;
                for (int b = 0; b < n; ++b, ++e) {
                    const int db = b - r;
                    tapMask[e] = mask[e];
                    tapPixels[e] = windowInput_.row(i + a) + j0 + b;
                    if (da == 0 && db == 0)
                        tapWeights[e] = nullptr;
                    else if (da > 0 || (da == 0 && db > 0))
                        tapWeights[e] = hRow(y, offsetIndex(da, db)) + r;
                    else
                        tapWeights[e] = hRow(y + da, offsetIndex(-da, -db)) + r + db;
                }
            }
            const int taps = n * n, centre = taps / 2;
            uint16_t* __restrict o = out->row(i) + j0;
            // Groups of pixels keep their sums in vector registers over all taps; the tail goes one by one. Either
            // way every pixel adds the same terms in the same order.
            const int t0 = groupPixels(tapMask, tapWeights, tapPixels, taps, centreWeight, cen, o, nb);
            for (int t = t0; t < nb; ++t) {
                float s = 0.0f, sv = 0.0f;
                for (int e = 0; e < taps; ++e) {
                    const float v = float(tapPixels[e][t]);
                    const float w = e == centre ? centreWeight : tapMask[e] * tapWeights[e][t];
                    s += w;
                    sv += w * v;
                }
                o[t] = s > 0.0f ? uint16_t(std::min(sv / s, 65535.0f)) : cen[t];
            }
        }
    }
}
