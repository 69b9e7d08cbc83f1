/*
 * Works out how strongly each patch of a 10 x 14 or 12 x 20 colour chart must be scaled to even
 * out shading, and applies the result to the measured triples or writes it as images. The exported
 * chart functions choose a Grid and pass it to Kalibrierung or ShadingMatrix, which check the
 * vector lengths with Fits and take each channel's factors from Factors. That step copies both
 * vectors into filled matrices and lets the ratio function for the chart turn the measured copy
 * into factors. Vectors run down the columns while matrices and images run along the rows, so
 * indices are converted between them.
 */
#include "dravolinex/colour/ChartShading.h"

#include "dravolinex/colour/ChartNormMatrix.h"
#include "dravolinex/foundation/SafeMath.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// The image entry is kept apart from the normalising entries: the 240-patch ratio is scaled by a
// sum of four entries, so the factor at (6, 10) alone need not be 1.
struct Grid {
    int rows;
    int columns;
    bool chart240; // normalised by the four central entries, else by (4, 4)
    int imageRow;  // the entry that holds 10000 in a shading image
    int imageColumn;
    int Count() const { return rows * columns; }
};

constexpr Grid kGrid140{10, 14, false, 4, 4};
constexpr Grid kGrid240{12, 20, true, 6, 10};

double CentreSum(const double* m, int columns) {
    return m[5 * columns + 9] + m[5 * columns + 10] + m[6 * columns + 9] + m[6 * columns + 10];
}

uint16_t ToPixel(double v) {
    return dlx::SaturateU16(dlx::SaturateToInt(v));
}

// The finite test removes NaN and infinity, which a zero in the measured field produces; the
// comparison removes zero and negative ratios.
bool UsableFactor(double f) {
    return std::isfinite(f) && f > 0.0;
}

// Channel c of the first grid-sized part of v as a filled norm matrix.
void FilledField(const Grid& g, FarbTripelVektor* v, int c, DMatrix* m) {
    m->Create(g.rows, g.columns);
    // On the 10 x 14 grid the patch at row 3, column 2 is triple 3 + 2 * 10 = 23 and lands in
    // matrix entry 3 * 14 + 2 = 44.
    for (int r = 0; r < g.rows; ++r)
        for (int col = 0; col < g.columns; ++col)
            m->data[r * g.columns + col] = v->GetElement(r + col * g.rows)->v[c];
    if (g.chart240)
        CC240NormMatrixBelegung0(m);
    else
        CC140NormMatrixBelegung0(m);
}

// The shading factors of channel c, row-major on the grid; unusable ones are 1.
std::vector<double> Factors(const Grid& g, FarbTripelVektor* reference, FarbTripelVektor* measured, int c) {
    DMatrix ref, meas;
    FilledField(g, reference, c, &ref);
    FilledField(g, measured, c, &meas);
    // The ratio is written over meas, so afterwards it holds factors instead of measurements. Both
    // matrices are local copies, and the caller's vectors stay unchanged.
    if (g.chart240)
        CC240NormMatrixXyzRgb0(&ref, &meas);
    else
        CC140NormMatrixXyzRgb0(&ref, &meas);
    std::vector<double> f(meas.data, meas.data + g.Count());
    // Every factor is positive and finite after this loop, which ShadingMatrix needs because it
    // divides by one of them.
    for (double& v : f)
        if (!UsableFactor(v))
            v = 1.0;
    return f;
}

bool Fits(const Grid& g, FarbTripelVektor* reference, FarbTripelVektor* measured) {
    return reference != nullptr && measured != nullptr && reference->count >= g.Count() && measured->count >= g.Count();
}

int Kalibrierung(const Grid& g, FarbTripelVektor* reference, FarbTripelVektor* measured) {
    if (!Fits(g, reference, measured))
        return 1;
    // All factors come from the uncorrected values: compute the three channels before changing any.
    std::vector<double> f[3];
    for (int c = 0; c < 3; ++c)
        f[c] = Factors(g, reference, measured, c);
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < g.Count(); ++k) {
            // Reverses the index step of FilledField: triple 23 on the 10 x 14 grid gives row 3,
            // column 2 and so factor 44.
            const int r = k % g.rows, col = k / g.rows;
            measured->GetElement(k)->v[c] *= f[c][r * g.columns + col];
        }
    return 1;
}

int ShadingMatrix(const Grid& g, FarbTripelVektor* reference, FarbTripelVektor* measured, CI2Matrix* image0,
                  CI2Matrix* image1, CI2Matrix* image2) {
    if (!Fits(g, reference, measured))
        return 1;
    CI2Matrix* images[3] = {image0, image1, image2};
    for (int c = 0; c < 3; ++c) {
        CI2Matrix* image = images[c];
        // Each channel is judged on its own, so a caller may pass null for an image it does not
        // want and still get the others.
        if (image == nullptr || image->data == nullptr || image->rows != g.rows || image->columns != g.columns)
            continue;
        const std::vector<double> f = Factors(g, reference, measured, c);
        // With a centre factor of 1.25 the scale is 8000: the centre stores 10000 and a patch with
        // factor 1 stores 8000.
        const double scale = 10000.0 / f[g.imageRow * g.columns + g.imageColumn];
        for (int i = 0; i < g.Count(); ++i)
            image->data[i] = ToPixel(f[i] * scale);
    }
    return 1;
}

// Only the reference must have the exact shape. Ratio walks both matrices with one linear index,
// so the measured one just needs enough entries.
bool RatioShapes(DMatrix* reference, DMatrix* measured, int rows, int columns) {
    return reference != nullptr && measured != nullptr && reference->rows == rows && reference->columns == columns &&
           measured->ElementCount() >= reference->ElementCount();
}

void Ratio(DMatrix* reference, DMatrix* measured, double scale) {
    const std::size_t n = reference->ElementCount();
    for (std::size_t i = 0; i < n; ++i)
        measured->data[i] = reference->data[i] / measured->data[i] * scale;
}

bool Channel(int c) {
    return c >= 0 && c <= 2;
}

} // namespace

int CC140NormMatrixXyzRgb0(DMatrix* reference, DMatrix* measured) {
    if (!RatioShapes(reference, measured, 10, 14))
        return -1;
    // Must be read before Ratio overwrites the measured entries. With 40 measured and 80 nominal
    // at (4, 4) the scale is 0.5, so a patch with 30 measured and 90 nominal gets 3 * 0.5 = 1.5.
    const double scale = measured->data[4 * 14 + 4] / reference->data[4 * 14 + 4];
    Ratio(reference, measured, scale);
    return 1;
}

int CC240NormMatrixXyzRgb0(DMatrix* reference, DMatrix* measured) {
    if (!RatioShapes(reference, measured, 12, 20))
        return -1;
    // Sums serve as well as means here, since the division by four would cancel.
    const double scale = CentreSum(measured->data, 20) / CentreSum(reference->data, 20);
    Ratio(reference, measured, scale);
    return 1;
}

int CC240NormMatrixXyzRgb1(DMatrix* reference, DMatrix* measured, double d1, double d2) {
    if (!RatioShapes(reference, measured, 12, 20))
        return -1;
    Ratio(reference, measured, d2 / d1);
    return 1;
}

int CCNormmatrixZuBildMatrix(int maximum, int row, int column, DMatrix* matrix, CI2Matrix* image) {
    if (matrix == nullptr || image == nullptr || image->data == nullptr || matrix->ElementCount() == 0 ||
        image->rows != matrix->rows || image->columns != matrix->columns || row < 0 || row >= matrix->rows ||
        column < 0 || column >= matrix->columns)
        return -1;
    // Brings the chosen entry to maximum: for maximum 10000 and an entry of 2.0 the scale is 5000,
    // and an entry of 1.5 becomes 7500.
    const double scale = maximum / matrix->data[static_cast<std::size_t>(row) * matrix->columns + column];
    const std::size_t n = matrix->ElementCount();
    for (std::size_t i = 0; i < n; ++i)
        image->data[i] = ToPixel(scale * matrix->data[i]);
    return 1;
}

int CC240Normierung0(FarbTripelVektor* patches, DVektor* norm, int channel) {
    if (patches == nullptr || norm == nullptr || !Channel(channel) || patches->count < 240 || norm->n < 240)
        return -1;
    for (int k = 0; k < 240; ++k)
        patches->GetElement(k)->v[channel] *= norm->data[k];
    return 1;
}

// The length of norm sets how many patches change; patches beyond it keep their values, and an
// empty norm changes nothing but still returns 1.
int CCNormierung0(FarbTripelVektor* patches, DVektor* norm, int channel) {
    if (patches == nullptr || norm == nullptr || !Channel(channel) || patches->count < norm->n)
        return -1;
    for (int k = 0; k < norm->n; ++k)
        patches->GetElement(k)->v[channel] *= norm->data[k];
    return 1;
}

int CC140ShadingMatrix(FarbTripelVektor* reference, FarbTripelVektor* measured, CI2Matrix* image0, CI2Matrix* image1,
                       CI2Matrix* image2) {
    return ShadingMatrix(kGrid140, reference, measured, image0, image1, image2);
}

int CC240ShadingMatrix(FarbTripelVektor* reference, FarbTripelVektor* measured, CI2Matrix* image0, CI2Matrix* image1,
                       CI2Matrix* image2) {
    return ShadingMatrix(kGrid240, reference, measured, image0, image1, image2);
}

int CC140Kalibrierung2(FarbTripelVektor* reference, FarbTripelVektor* measured) {
    return Kalibrierung(kGrid140, reference, measured);
}

int CC240Kalibrierung2(FarbTripelVektor* reference, FarbTripelVektor* measured) {
    return Kalibrierung(kGrid240, reference, measured);
}
