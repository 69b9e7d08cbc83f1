#pragma once

#include "dravolinex/colour/RGBErweiterungVektor.h"
#include "dravolinex/colour/RGBrgbErweiterung.h"
#include "dravolinex/colour/XYZGewichtVektor.h"
#include "dravolinex/foundation/CIE_Types.h"
#include "dravolinex/foundation/DMatrix.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/FarbTripelVektor.h"
#include "dravolinex/foundation/Sensor_RGB.h"

// The white patch, white balance and Lab errors around a calibration fit. K is a fit's coefficient matrix
// (3 rows, row-major) and K t_i its product with the first L terms of patch i (L = GetRGBLen of the term
// list), each sum formed in increasing term order from 0. Patch lookups outside a vector answer patch 0. The
// forms without a patch index use patch 113, the white of the 240-patch chart.

inline constexpr int kWeissIndex240 = 113;

// White patch getters; all return 1 except where a K check is named.
// out := patch w of v.
DLX_API int CCGetWeiss(CIE_XYZVektor* v, CIE_XYZ* out);
DLX_API int CCGetWeiss(int w, CIE_XYZVektor* v, CIE_XYZ* out);
DLX_API int CCGetWeiss(Sensor_RGBVektor* v, Sensor_RGB* out);
DLX_API int CCGetWeiss(int w, Sensor_RGBVektor* v, Sensor_RGB* out);
// out := K t_w, the fitted XYZ of the white patch. -1 (out unchanged) when K has not 3 rows and at least L
// columns.
DLX_API int CCGetWeiss(RGBErweiterungVektor* t, DMatrix* K, CIE_XYZ* out);
DLX_API int CCGetWeiss(int w, RGBErweiterungVektor* t, DMatrix* K, CIE_XYZ* out);
// out := the xYy evaluation of patch w: Y from row 1 over the terms of t1, x and y from rows 0 and 2 over all
// columns of K on the terms of t2; X = xY / y and Z = (1 - x - y) Y / y when Y > 0 and y is not 0, else
// X = Z = 0. -1 (out unchanged) when K has not 3 rows, at most 50 columns and at least as many as t1 has terms.
DLX_API int CCGetWeiss(RGBErweiterungVektor* t1, RGBErweiterungVektor* t2, DMatrix* K, CIE_XYZ* out);
DLX_API int CCGetWeiss(int w, RGBErweiterungVektor* t1, RGBErweiterungVektor* t2, DMatrix* K, CIE_XYZ* out);
// out := e's ComputeXYZ1 of patch w of rgb; returns what ComputeXYZ1 returns.
DLX_API int CCGetWeiss1(Sensor_RGBVektor* rgb, RGBrgbErweiterung000* e, DMatrix* K, CIE_XYZ* out);
DLX_API int CCGetWeiss1(int w, Sensor_RGBVektor* rgb, RGBrgbErweiterung000* e, DMatrix* K, CIE_XYZ* out);

// Lab errors: out is emptied, then gets one triple per patch of ref, Lab(ref_i) - Lab(fit_i) against white
// (reference minus fit). Return 1; -1 with out left empty when the white has a component that is not a
// positive finite number (every Lab value would be infinite or NaN) or K fails the check of the matching
// CCGetWeiss form.
DLX_API int CCLabDifferenz(FarbTripelVektor* ref, RGBErweiterungVektor* t, CIE_XYZ* white, DMatrix* K,
                           CIE_LabVektor* out);
// The fit of the xYy models (t1 RGB terms, t2 chromaticity terms), evaluated as in the two-list CCGetWeiss.
DLX_API int CCLabDifferenz(FarbTripelVektor* ref, RGBErweiterungVektor* t1, RGBErweiterungVektor* t2, CIE_XYZ* white,
                           DMatrix* K, CIE_LabVektor* out);
// The fit of the xIy models: ComputeXYZ1 of e on patch i of rgb.
DLX_API int CCLabDifferenz(FarbTripelVektor* ref, Sensor_RGBVektor* rgb, RGBrgbErweiterung000* e, CIE_XYZ* white,
                           DMatrix* K, CIE_LabVektor* out);
// Per-patch errors as weight triples, r = Lab(ref_i), p = K t_i, out emptied first; results as CCLabDifferenz.
// XYZ: the Lab distance caused by each fitted channel alone, (dE(r, Lab(pX, refY, refZ)), ...).
DLX_API int CCLabDifferenzXYZ(FarbTripelVektor* ref, RGBErweiterungVektor* t, CIE_XYZ* white, DMatrix* K,
                              XYZGewichtVektor* out);
// XYZ1: (e, e, e) with e = dE(r, Lab(p)).
DLX_API int CCLabDifferenzXYZ1(FarbTripelVektor* ref, RGBErweiterungVektor* t, CIE_XYZ* white, DMatrix* K,
                               XYZGewichtVektor* out);
// XYZ2: (e^2, e^2, e^2).
DLX_API int CCLabDifferenzXYZ2(FarbTripelVektor* ref, RGBErweiterungVektor* t, CIE_XYZ* white, DMatrix* K,
                               XYZGewichtVektor* out);

// White balance and copies: each sizes out for the n patches of in (Create(n)) and appends one triple per patch
// after out's current elements (callers pass an empty out; in and out may be one vector only then). Return 0.
// out_i := (X_i fX, Y_i fY, Z_i fZ).
DLX_API int CCWeissAbgleich(CIE_XYZVektor* in, CIE_XYZ* f, CIE_XYZVektor* out);
// The white becomes grey at the level m of its largest channel: factors (m / wR, m / wG, m / wB) when all three
// are above 0, else (1, 1, 1).
DLX_API int CCWeissAbgleich(Sensor_RGBVektor* in, Sensor_RGB* w, Sensor_RGBVektor* out);
// The same with patch w of in as the white.
DLX_API int CCWeissAbgleich(Sensor_RGBVektor* in, int w, Sensor_RGBVektor* out);
// The white (patch w of in) becomes (1, 1, 1): factors (1 / wR, 1 / wG, 1 / wB) when all three are above 0, else
// (1, 1, 1).
DLX_API int CCWeissAbgleichNorm(Sensor_RGBVektor* in, int w, Sensor_RGBVektor* out);
// The triples unchanged in the other vector type.
DLX_API int CCBlindCopy(CIE_XYZVektor* in, Sensor_RGBVektor* out);
DLX_API int CCBlindCopy(Sensor_RGBVektor* in, CIE_XYZVektor* out);

namespace dlx {
// True when every component of the white is a positive finite number, so that Lab values against it are finite.
DLX_API bool IsUsableWhite(const CIE_XYZ* white);
} // namespace dlx
