#pragma once

#include "dravolinex/foundation/CIE_Types.h"
#include "dravolinex/foundation/DMatrix.h"
#include "dravolinex/foundation/DVektor.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/FarbTripelVektor.h"
#include "dravolinex/foundation/Sensor_RGB.h"

// Spectral calibration: every spectral sample is a stimulus that the sensor sees as RGB and the observer as
// XYZ. The fitted 3 x 3 matrix maps sensor RGB to XYZ by least squares under the constraint that the channel
// sums (the response to equal-energy light) map without error.
//
// Two forms of the transform: A maps normalised RGB (each channel divided by its sum over the samples) to
// normalised XYZ; M maps raw RGB to raw XYZ: M = diag(SX, SY, SZ) A diag(1 / SR, 1 / SG, 1 / SB), the sums taken
// as sample count x mean. One object serves one caller at a time.
class DLX_API SpektrenKalibrierung001 {
public:
    int sampleCount = 0;
    Sensor_RGBVektor normRGB{0};
    CIE_XYZVektor normXYZ{0};
    Sensor_RGB meanRGB;
    CIE_XYZ meanXYZ;
    DMatrix R{3, 3};    // autocorrelation of the normalised RGB spectrum
    DMatrix C{3, 3};    // cross-correlation, normalised XYZ times normalised RGB
    DMatrix P{3, 3};    // constraint matrix
    DMatrix Pinv{3, 3}; // its inverse
    DVektor b0{3}, b1{3}, b2{3};
    DVektor a0{3}, a1{3}, a2{3};
    DMatrix A{3, 3};

    // The normalised spectrum, the mean and (RGB form) the sample count. 0; -1 (nothing changed) for a spectrum
    // without samples or with a channel whose sum is 0 or not finite.
    int SpektrenNormierungRGB(Sensor_RGBVektor* spectrum);
    int SpektrenNormierungXYZ(CIE_XYZVektor* spectrum);
    // out[i][j] = sum over k of a_k[i] b_k[j], k below the larger count (a shorter vector repeats its triple 0).
    // 0; -1 when out is not 3 x 3.
    int SpektrenProduktSumme(FarbTripelVektor* a, FarbTripelVektor* b, DMatrix* out);
    // P from R: rows 0 and 1 are rows 0 and 1 of R minus row 2 of R, row 2 is (1, 1, 1). 0; -1 unless 3 x 3.
    int CreateInversionsmatrix(DMatrix* R, DMatrix* P);
    // b = (C[i][0] - C[i][2], C[i][1] - C[i][2], 1). 0; -1 for a bad row or shape.
    int CreateXYZRGBVektor(int i, DMatrix* C, DVektor* b);
    // A's rows := a0, a1, a2. 0.
    int KombiniereAMatrix();
    // out = M (R, G, B). 0; -1 unless M is 3 x 3.
    int TransformiereRGBtoXYZ(Sensor_RGB* rgb, CIE_XYZ* out, DMatrix* M);
    // M from A and A from M with the current sums. 0; -1 unless both are 3 x 3.
    int AMatrixToMMatrix(DMatrix* A, DMatrix* M);
    int MMatrixToAMatrix(DMatrix* A, DMatrix* M);
    // out emptied, then per XYZ sample: Lab(xyz_k) - Lab(M rgb_k) against white. 1; -1 unless M is 3 x 3.
    int LabDifferenz(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, CIE_XYZ* white, DMatrix* M, CIE_LabVektor* out);
    // Normalises both spectra, takes the given means, then A from M. 0; -1 as the normalisation.
    int GetSpektrenTransformationsMatrix(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, Sensor_RGB* meanRgb,
                                         CIE_XYZ* meanXyz, DMatrix* Aout, DMatrix* Min);
    // Normalises both spectra, M from A, and gives the two means. 0; -1 as the normalisation.
    int SetSpektrenTransformationsMatrix(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, Sensor_RGB* meanRgb,
                                         CIE_XYZ* meanXyz, DMatrix* Ain, DMatrix* Mout);
    // The constrained fit: M out, the mean RGB, white = M mean RGB, and the Lab error of every sample against the
    // mean XYZ. 0; -1 (outputs unchanged) for a spectrum the normalisation refuses.
    int Kalibrierung(Sensor_RGBVektor* rgb, CIE_XYZVektor* xyz, Sensor_RGB* meanRgb, CIE_XYZ* white, DMatrix* M,
                     CIE_LabVektor* errors);

private:
    void Sums(double rgb[3], double xyz[3]) const;
};

// A synthetic chart of band sums from a spectrum of N triples and half-width h (below 1 counts as 1): triple 0
// the sum of all triples times (1 + 1 / N), triple k (1 .. N - 2h) the sum of the 2h + 1 triples from index
// k - 1. The chart's count is set to the number of triples written, which is returned; -1 (chart unchanged)
// for a spectrum without samples.
DLX_API int CreateFarbtafelAusSpektrum(FarbTripelVektor* spectrum, FarbTripelVektor* chart, int halfWidth);
