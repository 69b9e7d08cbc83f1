#include "dravolinex/filters/TImageAlgorithms001.h"

#include "dravolinex/foundation/Errors.h"
#include "dravolinex/foundation/SafeMath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr int kLutSize = 65536;
constexpr int kClampMax = 16383;

using Table = TImageAlgorithms001::Table;

// Truncation toward zero into 64 bits, saturating; NaN gives 0.
int64_t TruncSat64(double v) noexcept {
    if (!(v == v))
        return 0;
    if (v >= 9.2e18)
        return INT64_MAX;
    if (v <= -9.2e18)
        return INT64_MIN;
    return static_cast<int64_t>(v);
}

// A squared-difference limit as the 32-bit bound the comparisons use (every 16-bit d² fits 32 bits unsigned).
uint32_t Limit32(int64_t v) noexcept {
    return v < 0 ? 0u : (v > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(v));
}

bool Usable(const TImage* in, const TImage* out, bool doubles) noexcept {
    if (!in || !out || in == out)
        return false;
    if (in->width != out->width || in->height != out->height || in->stride != out->stride)
        return false;
    if (in->width == 0 || in->height == 0 || in->stride < in->width)
        return false;
    const uint64_t need = (uint64_t(in->height) - 1) * in->stride + in->width;
    if (need > in->count || need > out->count)
        return false;
    return doubles ? (in->doubleData && out->doubleData) : (in->data && out->data);
}

bool TableHolds(const Table* t, size_t n) noexcept {
    return t && t->size() >= n;
}

// Row rule at the upper and lower edge when fewer than n rows remain: the pixel's own row, or row 0 above and the
// row before the last below (which is the row above for the last row).
enum class RowEdge { Own, Inner };

inline size_t UpRow(size_t y, size_t n, RowEdge e) noexcept {
    return y >= n ? y - n : (e == RowEdge::Own ? y : 0);
}
inline size_t DownRow(size_t y, size_t n, size_t h, RowEdge e) noexcept {
    if (h - 1 - y >= n)
        return y + n;
    return e == RowEdge::Own ? y : (h >= 2 ? h - 2 : 0);
}
// Columns: column 0 on the left; on the right the column before the last (a one-column image uses its own).
inline size_t LeftCol(size_t x, size_t n) noexcept {
    return x >= n ? x - n : 0;
}
inline size_t RightCol(size_t x, size_t n, size_t w) noexcept {
    if (w - 1 - x >= n)
        return x + n;
    return w >= 2 ? w - 2 : 0;
}

// One step of the axial/diagonal families over a whole image. For every pixel c, in this order: up, down, left,
// right, up-left, up-right, down-left, down-right (the groups that the step uses); out = put(c, sum of fluxes).
// The interior columns run without index tests so that the loop vectorises; each pixel keeps that order.
template <bool Axial, bool Diag, class Acc, class T, class FA, class FD, class Put>
void Sweep(const T* in, T* out, size_t w, size_t h, size_t s, size_t rn, size_t cn, RowEdge edge, FA fa, FD fd,
           Put put) {
    for (size_t y = 0; y < h; ++y) {
        const T* __restrict c = in + y * s;
        const T* __restrict u = in + UpRow(y, rn, edge) * s;
        const T* __restrict d = in + DownRow(y, rn, h, edge) * s;
        T* __restrict o = out + y * s;
        auto px = [&](size_t x, size_t l, size_t r) __attribute__((always_inline)) {
            const T cv = c[x];
            Acc sum = 0;
            if constexpr (Axial) {
                sum += fa(u[x], cv);
                sum += fa(d[x], cv);
                sum += fa(c[l], cv);
                sum += fa(c[r], cv);
            }
            if constexpr (Diag) {
                sum += fd(u[l], cv);
                sum += fd(u[r], cv);
                sum += fd(d[l], cv);
                sum += fd(d[r], cv);
            }
            o[x] = put(cv, sum);
        };
        const size_t lb = std::min(cn, w);
        const size_t xb = w > cn ? w - cn : 0;
        for (size_t x = 0; x < lb; ++x)
            px(x, LeftCol(x, cn), RightCol(x, cn, w));
        for (size_t x = cn; x < xb; ++x)
            px(x, x - cn, x + cn);
        for (size_t x = std::max(lb, xb); x < w; ++x)
            px(x, LeftCol(x, cn), RightCol(x, cn, w));
    }
}

// Which adjacent row the packed green steps use for a column parity.
enum class Adj { Below, Above };

inline size_t AdjRow(size_t y, size_t h, Adj a) noexcept {
    if (a == Adj::Above)
        return y >= 1 ? y - 1 : y; // the first row uses its own
    if (y + 1 < h)
        return y + 1;
    return y >= 1 ? y - 1 : y; // the last row uses the row above (a one-row image its own)
}

// Packed green neighbourhood: same-row left and right, then the pixels one column left and right in the adjacent
// row chosen by the column parity. The left flux is the negated right flux of the previous pixel (0 in column 0).
template <class Acc, class T, class F, class Put>
void SweepGreen(const T* in, T* out, size_t w, size_t h, size_t s, Adj even, Adj odd, F f, Put put) {
    for (size_t y = 0; y < h; ++y) {
        const T* __restrict c = in + y * s;
        const T* __restrict ae = in + AdjRow(y, h, even) * s;
        const T* __restrict ao = in + AdjRow(y, h, odd) * s;
        T* __restrict o = out + y * s;
        for (size_t x = 0; x < w; ++x) {
            const T* __restrict a = (x & 1) ? ao : ae;
            const size_t l = x >= 1 ? x - 1 : 0;
            const size_t r = x + 1 < w ? x + 1 : (w >= 2 ? w - 2 : 0);
            const T cv = c[x];
            Acc sum = 0;
            sum += x >= 1 ? Acc(-f(cv, c[x - 1])) : Acc(0);
            sum += f(c[r], cv);
            sum += f(a[l], cv);
            sum += f(a[r], cv);
            o[x] = put(cv, sum);
        }
    }
}

// Flux rules. Floating point: the difference itself up to the threshold, beyond it k with the sign of d (d = 0
// counts as positive). The quiet comparisons give the same answers as <= and >= (NaN fails both) but cannot trap,
// which lets the compiler turn the choice into a vector select.
struct FluxD {
    double th, k, scale; // scale: the factor of the small differences (sqrt 2 for the diagonals of 8N and 8NG)
    double one;          // 1.0, held at run time: big * one is big, and the multiplication need not be a branch
    double operator()(double v, double c) const noexcept {
        const double d = v - c;
        const double big = std::isgreaterequal(d, 0.0) ? k : -k;
        const bool small = std::islessequal(std::fabs(d), th);
        return (small ? d : big) * (small ? scale : one);
    }
};
struct FluxD1 { // scale 1, kept apart so that no multiplication enters the result
    double th, k;
    double operator()(double v, double c) const noexcept {
        const double d = v - c;
        const double big = std::isgreaterequal(d, 0.0) ? k : -k;
        return std::islessequal(std::fabs(d), th) ? d : big;
    }
};
// Integer: the difference while d² stays within the limit, else no flux; the 8N diagonals carry 1.5 d.
struct FluxI {
    uint32_t lim;
    int operator()(uint16_t v, uint16_t c) const noexcept {
        const int d = int(v) - int(c);
        const uint32_t ud = uint32_t(d);
        return ud * ud <= lim ? d : 0;
    }
};
struct FluxI15 {
    uint32_t lim;
    int operator()(uint16_t v, uint16_t c) const noexcept {
        const int d = int(v) - int(c);
        const uint32_t ud = uint32_t(d);
        return ud * ud <= lim ? (3 * d) >> 1 : 0;
    }
};
struct FluxT {
    const int* tab;
    int64_t operator()(uint16_t v, uint16_t c) const noexcept { return tab[uint16_t(int(v) - int(c))]; }
};

inline uint16_t Clamp14(int64_t v) noexcept {
    return uint16_t(v < 0 ? 0 : (v > kClampMax ? kClampMax : v));
}

struct PutD {
    double factor;
    double operator()(double c, double sum) const noexcept { return c + factor * sum; }
};
struct PutI {
    int64_t weight;
    uint16_t operator()(uint16_t c, int sum) const noexcept { return Clamp14(c + ((sum * weight + 128) >> 8)); }
};
struct PutT {
    uint16_t operator()(uint16_t c, int64_t sum) const noexcept { return Clamp14(c + ((sum + 32768) >> 16)); }
};

// T = (k / n)² truncated; the axial limit is T >> 2, the diagonal one T >> 3.
int64_t IntThreshold(double k, unsigned int n) noexcept {
    const double q = k / double(n);
    return TruncSat64(q * q);
}
int64_t Weight(double w) noexcept {
    return std::clamp<int64_t>(TruncSat64(w + 0.5), INT32_MIN, INT32_MAX);
}

struct Dims {
    size_t w, h, s;
};
Dims DimsOf(const TImage* t) noexcept {
    return {t->width, t->height, t->stride};
}

enum class Family { N4, N8, N42, N8G };

void StepDouble(Family f, TImage* in, TImage* out, double lambda, double k, unsigned int n) {
    if (!Usable(in, out, true))
        return;
    const Dims g = DimsOf(in);
    const double th = k / (2.0 * n);
    const double thd = th / kSqrt2;
    const FluxD1 axial{th, k};
    switch (f) {
    case Family::N4:
        Sweep<true, false, double>(in->doubleData, out->doubleData, g.w, g.h, g.s, n, n, RowEdge::Own, axial, axial,
                                   PutD{lambda});
        break;
    case Family::N8:
        Sweep<true, true, double>(in->doubleData, out->doubleData, g.w, g.h, g.s, n, n, RowEdge::Own, axial,
                                  FluxD{thd, k, kSqrt2, 1.0}, PutD{lambda / 2.0});
        break;
    case Family::N42:
        Sweep<false, true, double>(in->doubleData, out->doubleData, g.w, g.h, g.s, n, n, RowEdge::Own, axial,
                                   FluxD1{thd, k}, PutD{lambda});
        break;
    case Family::N8G:
        Sweep<true, true, double>(in->doubleData, out->doubleData, g.w, g.h, g.s, n, size_t(n) * 2, RowEdge::Inner,
                                  axial, FluxD{thd, k, kSqrt2, 1.0}, PutD{lambda / 2.0});
        break;
    }
}

void StepInt(Family f, TImage* in, TImage* out, double lambda, double k, unsigned int n) {
    if (!Usable(in, out, false))
        return;
    const Dims g = DimsOf(in);
    const int64_t t = IntThreshold(k, n);
    const FluxI axial{Limit32(t >> 2)};
    const uint32_t dlim = Limit32(t >> 3);
    const PutI put4{Weight(lambda * 256.0)};
    const PutI put8{Weight(lambda * 0.5 * 256.0)};
    switch (f) {
    case Family::N4:
        Sweep<true, false, int>(in->data, out->data, g.w, g.h, g.s, n, n, RowEdge::Inner, axial, axial, put4);
        break;
    case Family::N8:
        Sweep<true, true, int>(in->data, out->data, g.w, g.h, g.s, n, n, RowEdge::Own, axial, FluxI15{dlim}, put8);
        break;
    case Family::N42:
        Sweep<false, true, int>(in->data, out->data, g.w, g.h, g.s, n, n, RowEdge::Inner, axial, FluxI{dlim}, put4);
        break;
    case Family::N8G:
        Sweep<true, true, int>(in->data, out->data, g.w, g.h, g.s, n, size_t(n) * 2, RowEdge::Inner, axial,
                               FluxI15{dlim}, put8);
        break;
    }
}

void StepTable(Family f, TImage* in, TImage* out, const Table* table, unsigned int n) {
    const bool eight = f == Family::N8 || f == Family::N8G;
    if (!Usable(in, out, false) || !TableHolds(table, eight ? 2 * kLutSize : kLutSize))
        return;
    const Dims g = DimsOf(in);
    const FluxT axial{table->data()};
    const FluxT diag{table->data() + (eight ? kLutSize : 0)};
    switch (f) {
    case Family::N4:
        Sweep<true, false, int64_t>(in->data, out->data, g.w, g.h, g.s, n, n, RowEdge::Inner, axial, axial, PutT{});
        break;
    case Family::N8:
        Sweep<true, true, int64_t>(in->data, out->data, g.w, g.h, g.s, n, n, RowEdge::Own, axial, diag, PutT{});
        break;
    case Family::N42:
        Sweep<false, true, int64_t>(in->data, out->data, g.w, g.h, g.s, n, n, RowEdge::Inner, axial, diag, PutT{});
        break;
    case Family::N8G:
        Sweep<true, true, int64_t>(in->data, out->data, g.w, g.h, g.s, n, size_t(n) * 2, RowEdge::Inner, axial, diag,
                                   PutT{});
        break;
    }
}

void GreenDouble(TImage* in, TImage* out, double lambda, double k, Adj even, Adj odd) {
    if (!Usable(in, out, true))
        return;
    const Dims g = DimsOf(in);
    SweepGreen<double>(in->doubleData, out->doubleData, g.w, g.h, g.s, even, odd, FluxD1{k / kSqrt2, k}, PutD{lambda});
}

void GreenInt(TImage* in, TImage* out, double lambda, double k, Adj even, Adj odd) {
    if (!Usable(in, out, false))
        return;
    const Dims g = DimsOf(in);
    const uint32_t lim = Limit32(TruncSat64(k * k) >> 1);
    SweepGreen<int>(in->data, out->data, g.w, g.h, g.s, even, odd, FluxI{lim}, PutI{Weight(lambda * 256.0)});
}

void GreenTable(TImage* in, TImage* out, const Table* table, Adj even, Adj odd) {
    if (!Usable(in, out, false) || !TableHolds(table, kLutSize))
        return;
    const Dims g = DimsOf(in);
    SweepGreen<int64_t>(in->data, out->data, g.w, g.h, g.s, even, odd, FluxT{table->data()}, PutT{});
}

// One half of a diffusion table: the flux of every difference -32768 .. 32767 at the index of its 16-bit pattern.
void FillHalf(int* t, double lambda, double k, double s) noexcept {
    const double m = lambda * 65536.0 / s;
    const int64_t lim = TruncSat64((k / s) * 0.5 + 0.5);
    const double outer = k * m;
    for (int d = -32768; d <= 32767; ++d) {
        const double v = (d < 0 ? -int64_t(d) : int64_t(d)) <= lim ? 2.0 * d * m + 0.5 : (d < 0 ? -outer : outer) + 0.5;
        t[uint16_t(d)] = dlx::SaturateToInt(v);
    }
}

} // namespace

using A = TImageAlgorithms001;

void A::ADDenoiseStep_4NRBDouble(TImage* in, TImage* out, double lambda, double k, unsigned int n) {
    StepDouble(Family::N4, in, out, lambda, k, n);
}
void A::ADDenoiseStep_4NRBOptStep(TImage* in, TImage* out, double lambda, double k, unsigned int n) {
    StepInt(Family::N4, in, out, lambda, k, n);
}
void A::ADDenoiseStep_4NRBOptStepLUT(TImage* in, TImage* out, double, Table* table, unsigned int n) {
    StepTable(Family::N4, in, out, table, n);
}
void A::ADDenoiseStep_8NRBDouble(TImage* in, TImage* out, double lambda, double k, unsigned int n) {
    StepDouble(Family::N8, in, out, lambda, k, n);
}
void A::ADDenoiseStep_8NRBOptStep(TImage* in, TImage* out, double lambda, double k, unsigned int n) {
    StepInt(Family::N8, in, out, lambda, k, n);
}
void A::ADDenoiseStep_8NRBOptStepLUT(TImage* in, TImage* out, double, Table* table, unsigned int n) {
    StepTable(Family::N8, in, out, table, n);
}
void A::ADDenoiseStep_42NRBDouble(TImage* in, TImage* out, double lambda, double k, unsigned int n) {
    StepDouble(Family::N42, in, out, lambda, k, n);
}
void A::ADDenoiseStep_42NRBOptStep(TImage* in, TImage* out, double lambda, double k, unsigned int n) {
    StepInt(Family::N42, in, out, lambda, k, n);
}
void A::ADDenoiseStep_42NRBOptStepLUT(TImage* in, TImage* out, double, Table* table, unsigned int n) {
    StepTable(Family::N42, in, out, table, n);
}

void A::ADDenoiseStep_4NDouble(TImage* in, TImage* out, double lambda, double k, unsigned int n) {
    ADDenoiseStep_4NRBDouble(in, out, lambda, 2.0 * k, n);
}
void A::ADDenoiseStep_8NDouble(TImage* in, TImage* out, double lambda, double k, unsigned int n) {
    ADDenoiseStep_8NRBDouble(in, out, lambda, 2.0 * k, n);
}
void A::ADDenoiseStep_42NDouble(TImage* in, TImage* out, double lambda, double k, unsigned int n) {
    ADDenoiseStep_42NRBDouble(in, out, lambda, 2.0 * k, n);
}
void A::ADDenoiseStep_4NOptStep(TImage* in, TImage* out, double lambda, double k, unsigned int n) {
    ADDenoiseStep_4NRBOptStep(in, out, lambda, 2.0 * k, n);
}
void A::ADDenoiseStep_8NOptStep(TImage* in, TImage* out, double lambda, double k, unsigned int n) {
    ADDenoiseStep_8NRBOptStep(in, out, lambda, 2.0 * k, n);
}
void A::ADDenoiseStep_42NOptStep(TImage* in, TImage* out, double lambda, double k, unsigned int n) {
    ADDenoiseStep_42NRBOptStep(in, out, lambda, 2.0 * k, n);
}
void A::ADDenoiseStep_4NOptStepLUT(TImage* in, TImage* out, double unused, Table* table, unsigned int n) {
    ADDenoiseStep_4NRBOptStepLUT(in, out, unused, table, n);
}
void A::ADDenoiseStep_8NOptStepLUT(TImage* in, TImage* out, double unused, Table* table, unsigned int n) {
    ADDenoiseStep_8NRBOptStepLUT(in, out, unused, table, n);
}
void A::ADDenoiseStep_42NOptStepLUT(TImage* in, TImage* out, double unused, Table* table, unsigned int n) {
    ADDenoiseStep_42NRBOptStepLUT(in, out, unused, table, n);
}

void A::ADDenoiseStep_8NGDouble(TImage* in, TImage* out, double lambda, double k, unsigned int n) {
    StepDouble(Family::N8G, in, out, lambda, k, n);
}
void A::ADDenoiseStep_8NGOptStep(TImage* in, TImage* out, double lambda, double k, unsigned int n) {
    StepInt(Family::N8G, in, out, lambda, k, n);
}
void A::ADDenoiseStep_8NGOptStepLUT(TImage* in, TImage* out, double, Table* table, unsigned int n) {
    StepTable(Family::N8G, in, out, table, n);
}

void A::ADDenoiseStep_4NGDouble1(TImage* in, TImage* out, double lambda, double k, unsigned int) {
    GreenDouble(in, out, lambda, k, Adj::Below, Adj::Above);
}
void A::ADDenoiseStep_4NGDouble2(TImage* in, TImage* out, double lambda, double k, unsigned int) {
    GreenDouble(in, out, lambda, k, Adj::Above, Adj::Below);
}
void A::ADDenoiseStep_42NGOptStep1(TImage* in, TImage* out, double lambda, double k, unsigned int) {
    GreenInt(in, out, lambda, k, Adj::Below, Adj::Below);
}
void A::ADDenoiseStep_42NGOptStep2(TImage* in, TImage* out, double lambda, double k, unsigned int) {
    GreenInt(in, out, lambda, k, Adj::Above, Adj::Below);
}
void A::ADDenoiseStep_42NGOptStep1LUT(TImage* in, TImage* out, double, Table* table, unsigned int) {
    GreenTable(in, out, table, Adj::Below, Adj::Above);
}
void A::ADDenoiseStep_42NGOptStep2LUT(TImage* in, TImage* out, double, Table* table, unsigned int) {
    GreenTable(in, out, table, Adj::Above, Adj::Below);
}

void A::InitADLUT(Table* table, double lambda, double k, TNBTyp kind, int n, double factor) {
    if (!table)
        return;
    double s = factor * n;
    if (kind == TNB4Diagonal)
        s *= kSqrt2;
    if (kind == TNB8Neighbours)
        lambda /= 2.0;
    try {
        table->resize(kind == TNB8Neighbours ? 2 * kLutSize : kLutSize);
    } catch (const std::bad_alloc&) {
        throw dlx::kErrNoMemory;
    }
    FillHalf(table->data(), lambda, k, s);
    if (kind == TNB8Neighbours)
        FillHalf(table->data() + kLutSize, lambda, k, s * kSqrt2);
}

// ---- Diffusivities ----------------------------------------------------------------------------------------------

namespace {

// a / b with C++ truncation; b = 0 gives the saturated quotient of a's sign (0 for 0 / 0).
long long divOrLimit(long long a, long long b) noexcept {
    if (b == 0)
        return a > 0 ? LLONG_MAX / 4 : (a < 0 ? -(LLONG_MAX / 4) : 0);
    return a / b;
}

int clampInt(long long v) noexcept {
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

// n / (q + 1) for the integer forms; q + 1 = 0 counts as an infinite denominator's opposite limit (0 here), so the
// result stays defined for every input.
long long overOnePlus(long long n, long long q) noexcept {
    const long long d = q + 1;
    return d == 0 ? 0 : n / d;
}

} // namespace

double TImageAlgorithms001::C1(double x, double k) {
    return std::exp(-x / k);
}
double TImageAlgorithms001::C2(double x, double k) {
    return 1.0 / (1.0 + x / k);
}
double TImageAlgorithms001::C3(double x, double k) {
    if (!(x < k))
        return 0.0;
    const double t = 1.0 - x / k;
    return t * t;
}
double TImageAlgorithms001::C4(double x, double k) {
    return x < k ? 1.0 / std::sqrt(k) : 1.0 / std::sqrt(x);
}
double TImageAlgorithms001::C5(double x, double k) {
    if (x <= 1e-20)
        return 1.0;
    return std::tanh(std::sqrt(k) * std::sqrt(x)) / (std::sqrt(x) / std::sqrt(k));
}
double TImageAlgorithms001::C6(double x, double k) {
    return k / std::sqrt(x * k + 1.0);
}
double TImageAlgorithms001::C7(double x, double k) {
    const double s = std::sqrt(x) + std::sqrt(k);
    return 2.0 * std::sqrt(k) / (s * s);
}
double TImageAlgorithms001::C1FB(double x, double k) {
    return 2.0 * std::exp(-2.0 * x / k) - std::exp(-x / k);
}
double TImageAlgorithms001::C2FB(double x, double k) {
    return 2.0 / (1.0 + x / (k / 2.0)) - 1.0 / (1.0 + x / k);
}
double TImageAlgorithms001::Step(double x, double k) {
    return x >= k ? 0.0 : 1.0;
}

int TImageAlgorithms001::C1(int x, int k) {
    return dlx::SaturateToInt(std::exp(-double(x) / double(k)) * 256.0);
}
int TImageAlgorithms001::C1FB(int x, int k) {
    const double xk = double(x) / double(k);
    return dlx::SaturateToInt((2.0 * std::exp(-2.0 * xk) - std::exp(-xk)) * 256.0);
}
int TImageAlgorithms001::C2(int x, int k) {
    return clampInt(overOnePlus(256, divOrLimit(x >> 8, k)));
}
int TImageAlgorithms001::C2FB(int x, int k) {
    const long long x256 = 256LL * x;
    return clampInt(overOnePlus(512, divOrLimit(x256, k / 2)) - overOnePlus(256, divOrLimit(x256, k)));
}
int TImageAlgorithms001::C3(int x, int k) {
    if (x >= k)
        return 0;
    const long long t = 256 - divOrLimit(256LL * x, k);
    // t is at most about 2^61 in magnitude after a zero divisor; square it saturated.
    const long long m = t < 0 ? -t : t;
    if (m > 3037000499LL)
        return INT_MAX;
    return clampInt((t * t) >> 8);
}
int TImageAlgorithms001::Step(int x, int k) {
    return x > k ? 0 : 256;
}
