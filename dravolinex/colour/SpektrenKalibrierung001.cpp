/*
 * Fits a 3x3 matrix from sensor RGB to XYZ using two spectra sampled at the same positions. Each
 * spectrum is first divided by its channel sums; product sums of the normalised spectra then give
 * a small linear system per XYZ channel, whose solutions form the rows of A. A works on normalised
 * values, and the stored means and sample count convert it to and from M, which works on raw
 * values. The normalisation must therefore run before either conversion. A separate function turns
 * a spectrum into a chart of overlapping band sums.
 */
#include "dravolinex/colour/SpektrenKalibrierung001.h"

#include "dravolinex/foundation/LinearAlgebra.h"

#include <cmath>

namespace {

bool Is3x3(const DMatrix* m) {
    return m != nullptr && m->rows == 3 && m->columns == 3;
}

// The stride is fixed at 3, so callers check the shape with Is3x3 first.
double& At(DMatrix* m, int r, int c) {
    return m->data[r * 3 + c];
}

// Channel sums of a spectrum; false when it has no samples or a sum is 0 or not finite (nothing to divide by).
bool ChannelSums(FarbTripelVektor* s, double sum[3]) {
    if (s == nullptr || s->count < 1)
        return false;
    sum[0] = sum[1] = sum[2] = 0.0;
    for (int k = 0; k < s->count; ++k)
        for (int c = 0; c < 3; ++c)
            sum[c] += s->GetElement(k)->v[c];
    // Testing the totals is enough to catch a bad sample, because a NaN or infinity carries
    // through the addition.
    for (int c = 0; c < 3; ++c)
        if (!std::isfinite(sum[c]) || sum[c] == 0.0)
            return false;
    return true;
}

// Afterwards each channel adds up to 1: samples 1, 3, 4 become 0.125, 0.375, 0.5. The output count
// is cleared before the source is read, so the two must be different objects.
void Normalise(FarbTripelVektor* s, const double sum[3], FarbTripelVektor* out) {
    out->count = 0;
    out->Create(s->count);
    for (int k = 0; k < s->count; ++k) {
        const FarbTripel* t = s->GetElement(k);
        out->AddFarbTripel(t->v[0] / sum[0], t->v[1] / sum[1], t->v[2] / sum[2]);
    }
}

} // namespace

// On failure the previous normalised spectrum, mean and sample count all stay in place.
int SpektrenKalibrierung001::SpektrenNormierungRGB(Sensor_RGBVektor* spectrum) {
    double sum[3];
    if (!ChannelSums(spectrum, sum))
        return -1;
    Normalise(spectrum, sum, &normRGB);
    const double n = spectrum->count;
    meanRGB = Sensor_RGB(sum[0] / n, sum[1] / n, sum[2] / n);
    // Only the RGB side records the count; Sums uses it to turn both means back into totals.
    sampleCount = spectrum->count;
    return 0;
}

int SpektrenKalibrierung001::SpektrenNormierungXYZ(CIE_XYZVektor* spectrum) {
    double sum[3];
    if (!ChannelSums(spectrum, sum))
        return -1;
    Normalise(spectrum, sum, &normXYZ);
    const double n = spectrum->count;
    meanXYZ = CIE_XYZ(sum[0] / n, sum[1] / n, sum[2] / n);
    return 0;
}

// Element (i, j) sums channel i of a times channel j of b over the samples. The calibration passes
// RGB twice for R, which makes R symmetric, and XYZ with RGB for C, whose rows are then the XYZ
// channels.
int SpektrenKalibrierung001::SpektrenProduktSumme(FarbTripelVektor* a, FarbTripelVektor* b, DMatrix* out) {
    if (a == nullptr || b == nullptr || !Is3x3(out))
        return -1;
    const int n = a->count > b->count ? a->count : b->count;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < n; ++k)
                s += a->GetElement(k)->v[i] * b->GetElement(k)->v[j];
            At(out, i, j) = s;
        }
    return 0;
}

// Builds the left side of a least squares fit whose coefficients must add up to 1. Subtracting the
// third normal equation from the first two removes the unknown multiplier of that condition, and
// the row of ones states the condition itself. Reading At(Rin, c, 2) as the third row's element
// relies on Rin being symmetric.
int SpektrenKalibrierung001::CreateInversionsmatrix(DMatrix* Rin, DMatrix* Pout) {
    if (!Is3x3(Rin) || !Is3x3(Pout))
        return -1;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            At(Pout, r, c) = At(Rin, r, c) - At(Rin, c, 2);
    for (int c = 0; c < 3; ++c)
        At(Pout, 2, c) = 1.0;
    return 0;
}

// The right side for XYZ channel i, in the same order as the rows of the inversion matrix: two
// differences against the third column, then the 1 that the coefficients must add up to. Any
// change to one of the two methods has to be mirrored in the other.
int SpektrenKalibrierung001::CreateXYZRGBVektor(int i, DMatrix* Cin, DVektor* b) {
    if (i < 0 || i > 2 || !Is3x3(Cin) || b == nullptr || b->n != 3)
        return -1;
    b->data[0] = At(Cin, i, 0) - At(Cin, i, 2);
    b->data[1] = At(Cin, i, 1) - At(Cin, i, 2);
    b->data[2] = 1.0;
    return 0;
}

int SpektrenKalibrierung001::KombiniereAMatrix() {
    const DVektor* rows[3] = {&a0, &a1, &a2};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            At(&A, r, c) = rows[r]->data[c];
    return 0;
}

// The result is collected in a local array and stored only after all three rows are done.
int SpektrenKalibrierung001::TransformiereRGBtoXYZ(Sensor_RGB* rgb, CIE_XYZ* out, DMatrix* M) {
    if (rgb == nullptr || out == nullptr || !Is3x3(M))
        return -1;
    const double in[3] = {rgb->R, rgb->G, rgb->B};
    double o[3];
    for (int r = 0; r < 3; ++r) {
        double s = 0.0;
        for (int c = 0; c < 3; ++c)
            s += At(M, r, c) * in[c];
        o[r] = s;
    }
    *out = CIE_XYZ(o[0], o[1], o[2]);
    return 0;
}

// Means times count restore the channel totals. Both conversions use only ratios of these totals,
// so the count cancels out there.
void SpektrenKalibrierung001::Sums(double rgb[3], double xyz[3]) const {
    const double n = sampleCount;
    rgb[0] = n * meanRGB.R;
    rgb[1] = n * meanRGB.G;
    rgb[2] = n * meanRGB.B;
    xyz[0] = n * meanXYZ.X;
    xyz[1] = n * meanXYZ.Y;
    xyz[2] = n * meanXYZ.Z;
}

int SpektrenKalibrierung001::AMatrixToMMatrix(DMatrix* Ain, DMatrix* M) {
    if (!Is3x3(Ain) || !Is3x3(M))
        return -1;
    double sRgb[3], sXyz[3];
    Sums(sRgb, sXyz);
    // Column c is divided by the RGB total because A expects normalised input, and row r is
    // multiplied by the XYZ total to return to raw units. With totals 20 for XYZ and 10 for RGB,
    // an A element of 0.5 becomes 1.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            At(M, r, c) = (sXyz[r] * At(Ain, r, c)) * (1.0 / sRgb[c]);
    return 0;
}

int SpektrenKalibrierung001::MMatrixToAMatrix(DMatrix* Aout, DMatrix* M) {
    if (!Is3x3(Aout) || !Is3x3(M))
        return -1;
    double sRgb[3], sXyz[3];
    Sums(sRgb, sXyz);
    // The exact reverse of AMatrixToMMatrix: the M element 1 from totals 20 and 10 goes back to 1
    // * 10 / 20 = 0.5.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            At(Aout, r, c) = ((1.0 / sXyz[r]) * At(M, r, c)) * sRgb[c];
    return 0;
}

int SpektrenKalibrierung001::LabDifferenz(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* white, DMatrix* M,
                                          CIE_LabVektor* out) {
    if (rgb == nullptr || xyz == nullptr || white == nullptr || out == nullptr || !Is3x3(M))
        return -1;
    // The output is emptied first, so repeated calls do not accumulate. Its length follows the XYZ
    // list, and success is reported as 1, not 0.
    out->count = 0;
    for (int k = 0; k < xyz->count; ++k) {
        const FarbTripel* s = rgb->GetElement(k);
        Sensor_RGB in(s->v[0], s->v[1], s->v[2]);
        CIE_XYZ computed;
        TransformiereRGBtoXYZ(&in, &computed, M);
        const FarbTripel* r = xyz->GetElement(k);
        CIE_Lab ref, fit;
        ref.XYZInit(r->v[0], r->v[1], r->v[2], white);
        fit.XYZInit(computed.X, computed.Y, computed.Z, white);
        // The sign is reference minus fit: a positive L difference means the fitted colour is too
        // dark.
        out->AddLab(ref.L - fit.L, ref.a - fit.a, ref.b - fit.b);
    }
    return 1;
}

// Despite the parameter order, Min is the input and Aout the result. The means are inputs as well
// and replace those derived from the spectra.
int SpektrenKalibrierung001::GetSpektrenTransformationsMatrix(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz,
                                                              Sensor_RGB* meanRgb, CIE_XYZ* meanXyz, DMatrix* Aout,
                                                              DMatrix* Min) {
    if (meanRgb == nullptr || meanXyz == nullptr || !Is3x3(Aout) || !Is3x3(Min))
        return -1;
    double sum[3];
    // Both spectra are tested before either is normalised, so a rejected pair leaves the object
    // unchanged. The sums themselves are discarded.
    if (!ChannelSums(rgb, sum) || !ChannelSums(xyz, sum))
        return -1;
    SpektrenNormierungRGB(rgb);
    SpektrenNormierungXYZ(xyz);
    // These assignments must follow the normalisation, which sets the means from the spectra, and
    // precede the conversion, which reads them.
    meanRGB = *meanRgb;
    meanXYZ = *meanXyz;
    MMatrixToAMatrix(Aout, Min);
    return 0;
}

// The opposite direction: Ain is converted to Mout with the means of the given spectra, which are
// also handed back to the caller.
int SpektrenKalibrierung001::SetSpektrenTransformationsMatrix(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz,
                                                              Sensor_RGB* meanRgb, CIE_XYZ* meanXyz, DMatrix* Ain,
                                                              DMatrix* Mout) {
    if (meanRgb == nullptr || meanXyz == nullptr || !Is3x3(Ain) || !Is3x3(Mout))
        return -1;
    double sum[3];
    if (!ChannelSums(rgb, sum) || !ChannelSums(xyz, sum))
        return -1;
    SpektrenNormierungRGB(rgb);
    SpektrenNormierungXYZ(xyz);
    AMatrixToMMatrix(Ain, Mout);
    *meanRgb = meanRGB;
    *meanXyz = meanXYZ;
    return 0;
}

// The steps build on each other through member matrices: normalise, form R and C, invert P once,
// solve for the three rows of A, then scale to M. White is purely an output here.
int SpektrenKalibrierung001::Kalibrierung(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, Sensor_RGB* meanRgb,
                                          CIE_XYZ* white, DMatrix* M, CIE_LabVektor* errors) {
    if (meanRgb == nullptr || white == nullptr || errors == nullptr || !Is3x3(M))
        return -1;
    double sum[3];
    if (!ChannelSums(rgb, sum) || !ChannelSums(xyz, sum))
        return -1;
    SpektrenNormierungRGB(rgb);
    SpektrenNormierungXYZ(xyz);
    SpektrenProduktSumme(&normRGB, &normRGB, &R);
    SpektrenProduktSumme(&normXYZ, &normRGB, &C);
    CreateInversionsmatrix(&R, &P);
    MInvers(&P, &Pinv, 1e-6, 1000);
    DVektor* b[3] = {&b0, &b1, &b2};
    DVektor* a[3] = {&a0, &a1, &a2};
    // P depends on the RGB spectrum alone, so its single inverse serves all three XYZ channels.
    for (int i = 0; i < 3; ++i) {
        CreateXYZRGBVektor(i, &C, b[i]);
        MatrixVektorMultiplikation(&Pinv, b[i], a[i]);
    }
    KombiniereAMatrix();
    AMatrixToMMatrix(&A, M);
    *meanRgb = meanRGB;
    Sensor_RGB mean = meanRGB;
    // Because each row of A is constrained to add up to 1, M maps the mean RGB onto the mean XYZ,
    // apart from rounding and the accuracy of the inverse.
    TransformiereRGBtoXYZ(&mean, white, M);
    CIE_XYZ labWhite = meanXYZ;
    LabDifferenz(rgb, xyz, &labWhite, M, errors);
    return 0;
}

int CreateFarbtafelAusSpektrum(FarbTripelVektor* spectrum, FarbTripelVektor* chart, int halfWidth) {
    if (spectrum == nullptr || chart == nullptr || spectrum->count < 1)
        return -1;
    const long long N = spectrum->count;
    // The 64-bit type keeps 2 * h from overflowing for a large half width; values below 1 count as
    // 1.
    const long long h = halfWidth < 1 ? 1 : halfWidth;
    // A window covers 2h + 1 samples and moves by one, so 10 samples with h = 1 give 8 bands and a
    // chart of 9 entries. If no window fits, only the first entry remains.
    const long long bands = N - 2 * h > 0 ? N - 2 * h : 0;
    const int total = static_cast<int>(bands + 1);
    chart->count = 0;
    chart->Create(total);

    double all[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < spectrum->count; ++k)
        for (int c = 0; c < 3; ++c)
            all[c] += spectrum->GetElement(k)->v[c];
    // The first entry is the total plus one mean sample: for 10 samples the factor is 1.1.
    const double scale = 1.0 + 1.0 / static_cast<double>(N);
    chart->AddFarbTripel(all[0] * scale, all[1] * scale, all[2] * scale);
    for (long long k = 1; k <= bands; ++k) {
        double s[3] = {0.0, 0.0, 0.0};
        // With 10 samples and h = 1, band 1 covers indices 0 to 2 and band 8 covers 7 to 9, so the
        // last window ends exactly on the last sample.
        for (long long i = k - 1; i <= k + 2 * h - 1; ++i)
            for (int c = 0; c < 3; ++c)
                s[c] += spectrum->GetElement(static_cast<int>(i))->v[c];
        chart->AddFarbTripel(s[0], s[1], s[2]);
    }
    return total;
}
