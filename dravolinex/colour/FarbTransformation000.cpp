#include "dravolinex/colour/FarbTransformation000.h"

#include <cstddef>
#include <vector>

namespace {

// Truncation toward zero into 0 .. max; NaN and anything below 0 give 0. The range test comes first, so no
// out-of-range double is ever converted to int.
inline int clampTruncate(double v, int max) noexcept {
    if (!(v >= 0.0)) return 0;
    if (v > static_cast<double>(max)) return max;
    return static_cast<int>(v);
}

// Pixel count of the red plane, or -1 when a plane is missing or holds fewer pixels than the red one.
std::ptrdiff_t planePixels(const CI2Matrix* r, const CI2Matrix* g, const CI2Matrix* b) noexcept {
    if (r == nullptr || g == nullptr || b == nullptr || r->rows < 0 || r->columns < 0) return -1;
    if (r->rows == 0 || r->columns == 0) return 0;
    const std::size_t n = r->pixelCount();
    if (n == 0) return -1;
    if (g->pixelCount() < n || b->pixelCount() < n) return -1;
    return static_cast<std::ptrdiff_t>(n);
}

template <bool kIntensity>
int farbeTrf34(DMatrix* m1, DMatrix* m2, RGBrgbErweiterung000* e, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) {
    const std::ptrdiff_t n = planePixels(r, g, b);
    if (n < 0 || m1 == nullptr || e == nullptr || m2 == nullptr || m2->rows != 3 || m2->columns != 3) return -1;
    const double* k = m2->data;
    uint16_t* pr = r->data;
    uint16_t* pg = g->data;
    uint16_t* pb = b->data;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double X = 0.0, Y = 0.0, Z = 0.0;
        const double R = pr[i], G = pg[i], B = pb[i];
        if (kIntensity)
            e->ComputeXYZ1(R, G, B, m1, X, Y, Z);
        else
            e->ComputeXYZ(R, G, B, m1, X, Y, Z);
        double out[3];
        for (int c = 0; c < 3; ++c) {
            double s = 0.0;
            s += k[3 * c + 0] * X;
            s += k[3 * c + 1] * Y;
            s += k[3 * c + 2] * Z;
            out[c] = s;
        }
        // The bound is the 14-bit maximum whatever the planes hold.
        pr[i] = static_cast<uint16_t>(clampTruncate(out[0], 16383));
        pg[i] = static_cast<uint16_t>(clampTruncate(out[1], 16383));
        pb[i] = static_cast<uint16_t>(clampTruncate(out[2], 16383));
    }
    return 1;
}

} // namespace

FarbTransformation000::FarbTransformation000() : matrix_(3, 3), result_(1), terms_(1) {}

FarbTransformation000::FarbTransformation000(DMatrix* m, RGBErweiterung001* e) : FarbTransformation000() {
    Init(m, e);
}

// Returns 1, or -1 (nothing changed) when the expansion is missing, its term count is outside 1 .. kMaxTerme or
// the matrix is not 3 x that count: the transformations index the matrix with the expansion's stride.
int FarbTransformation000::Init(DMatrix* m, RGBErweiterung001* e) {
    if (m == nullptr || e == nullptr) return -1;
    const int len = e->Len;
    if (len < 1 || len > kMaxTerme || m->rows != 3 || m->columns != len || m->data == nullptr) return -1;
    DMatrix matrix(*m);
    DVektor result(3);
    DVektor terms(len);
    matrix_ = std::move(matrix);
    result_ = std::move(result);
    terms_ = std::move(terms);
    expansion_ = e;
    termCount_ = len;
    return 1;
}

// Returns 1, or -1 with x, y, z untouched before a successful Init.
int FarbTransformation000::Transformation(double r, double g, double b, double& x, double& y, double& z) {
    if (Transformation(r, g, b, result_.data) != 1) return -1;
    x = result_.data[0];
    y = result_.data[1];
    z = result_.data[2];
    return 1;
}

// Returns 1, or -1 with out untouched before a successful Init.
int FarbTransformation000::Transformation(double r, double g, double b, double* out) {
    if (expansion_ == nullptr) return -1;
    double* t = terms_.data;
    expansion_->UpdateVektor(r, g, b, t);
    const int n = termCount_;
    const double* m = matrix_.data;
    double o[3];
    for (int i = 0; i < 3; ++i) {
        double s = 0.0;
        const double* row = m + static_cast<std::ptrdiff_t>(i) * n;
        for (int k = 0; k < n; ++k) s += row[k] * t[k];
        o[i] = s;
    }
    out[0] = o[0];
    out[1] = o[1];
    out[2] = o[2];
    return 1;
}

// Transforms the planes in place through t, clamping to 0 .. max. Returns 1, or -1 (planes unchanged) when t is
// missing or not initialised, max is outside 0 .. 65535, or a plane is missing or smaller than the red one.
int Farbe_Trf2(FarbTransformation000* t, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b, int max) {
    const std::ptrdiff_t n = planePixels(r, g, b);
    if (n < 0 || t == nullptr || !t->ready() || max < 0 || max > 65535) return -1;
    uint16_t* pr = r->data;
    uint16_t* pg = g->data;
    uint16_t* pb = b->data;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double out[3];
        t->Transformation(pr[i], pg[i], pb[i], out);
        pr[i] = static_cast<uint16_t>(clampTruncate(out[0], max));
        pg[i] = static_cast<uint16_t>(clampTruncate(out[1], max));
        pb[i] = static_cast<uint16_t>(clampTruncate(out[2], max));
    }
    return 1;
}

// XYZ by the chromaticity model m1 (ComputeXYZ), then the 3 x 3 matrix m2, clamped to 0 .. 16383. Returns 1, or
// -1 (planes unchanged) for a missing argument, m2 not 3 x 3 or a plane smaller than the red one.
int Farbe_Trf3(DMatrix* m1, DMatrix* m2, RGBrgbErweiterung000* e, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) {
    return farbeTrf34<false>(m1, m2, e, r, g, b);
}

// As Farbe_Trf3 with the intensity model (ComputeXYZ1).
int Farbe_Trf4(DMatrix* m1, DMatrix* m2, RGBrgbErweiterung000* e, CI2Matrix* r, CI2Matrix* g, CI2Matrix* b) {
    return farbeTrf34<true>(m1, m2, e, r, g, b);
}

// A 3 x 3 matrix through per-coefficient tables of max + 10 entries; inputs above max count as max, results are
// clamped to 0 .. max. Returns 0, or -1 (nothing changed) when max + 10 exceeds 65535 or max is negative, or when
// there are pixels and m or a plane is missing. May throw std::bad_alloc for the tables.
int FarbTransformationEinfach_3x3(int max, double* m, int rows, int cols, unsigned short* r, unsigned short* g,
                                  unsigned short* b) {
    if (max < 0 || max > 65535 - 10) return -1;
    if (rows <= 0 || cols <= 0) return 0;
    if (m == nullptr || r == nullptr || g == nullptr || b == nullptr) return -1;
    const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    const std::size_t entries = static_cast<std::size_t>(max) + 10;
    std::vector<double> tables(9 * entries);
    for (std::size_t k = 0; k < 9; ++k) {
        double* tk = tables.data() + k * entries;
        const double mk = m[k];
        for (std::size_t i = 0; i < entries; ++i) tk[i] = mk * static_cast<double>(i);
    }
    const double* t0 = tables.data();
    const double* t1 = t0 + entries;
    const double* t2 = t1 + entries;
    const double* t3 = t2 + entries;
    const double* t4 = t3 + entries;
    const double* t5 = t4 + entries;
    const double* t6 = t5 + entries;
    const double* t7 = t6 + entries;
    const double* t8 = t7 + entries;
    const unsigned int top = static_cast<unsigned int>(max);
    unsigned short* pr = r;
    unsigned short* pg = g;
    unsigned short* pb = b;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned int R = pr[i] < top ? pr[i] : top;
        const unsigned int G = pg[i] < top ? pg[i] : top;
        const unsigned int B = pb[i] < top ? pb[i] : top;
        const double outR = (t0[R] + t1[G]) + t2[B];
        const double outG = (t3[R] + t4[G]) + t5[B];
        const double outB = (t6[R] + t7[G]) + t8[B];
        pr[i] = static_cast<unsigned short>(clampTruncate(outR, max));
        pg[i] = static_cast<unsigned short>(clampTruncate(outG, max));
        pb[i] = static_cast<unsigned short>(clampTruncate(outB, max));
    }
    return 0;
}
