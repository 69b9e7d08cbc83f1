#pragma once

#include "dravolinex/foundation/CIE_Types.h"
#include "dravolinex/foundation/DVektor.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/FarbTripel.h"
#include "dravolinex/foundation/FarbTripelVektor.h"

// Colour temperature: spectra of a black body (Planck) and of CIE daylight, their tristimulus values over a
// colour-matching vector, the temperature whose radiator colour matches a target, Robertson's correlated colour
// temperature and tint, and chromaticity helpers.
//
// Wavelengths in nm, temperatures in K. A spectral range (first, last, step) samples first, first + step, ...
// (accumulated by repeated addition) while the sample does not exceed last; result vectors have
// n = (last - first) / step + 1 elements (truncated, at least 0). The colour-matching vector holds one triple
// per sample; a shorter one repeats its triple 0.
//
// Shared refusals: -3 (nothing written) for a step that is not a positive finite number, a range bound that is
// not finite or a range of more than a million samples; the daylight functions -1 below 4000 K and -2 above
// 25000 K. All functions are pure.

// out := the Planck spectrum c1 / ((exp(c2 / (L T)) - 1) L^5). 0.
DLX_API int PlanckStrahlungsSpektrum(double T, double first, double last, double step, DVektor* out);
// out := the CIE daylight spectrum of T (4000 .. 25000 K), 100 at 560 nm. 0.
DLX_API int TageslichtStrahlungsSpektrum(double T, double first, double last, double step, DVektor* out);
// out := sum over the samples of spectrum value x colour-matching triple (no step weighting). 0.
DLX_API int PlanckStrahlungsTripel(double T, double first, double last, double step, FarbTripelVektor* cmf,
                                   FarbTripel* out);
DLX_API int TageslichtStrahlungsTripel(double T, double first, double last, double step, FarbTripelVektor* cmf,
                                       FarbTripel* out);
// The temperature of the radiator whose colour matches target: by the direction of the target in the xy diagram
// (the plain forms) or by its x (the forms ending in 2). They stop at 1024 K (daylight 4096 K) and 25000 K and
// then report the last bracket end. 0, or -3 (T unchanged) as above.
DLX_API int PlanckStrahlungsTemperatur(double& T, double first, double last, double step, FarbTripelVektor* cmf,
                                       FarbTripel* target);
DLX_API int PlanckStrahlungsTemperatur2(double& T, double first, double last, double step, FarbTripelVektor* cmf,
                                        FarbTripel* target);
DLX_API int TageslichtStrahlungsTemperatur(double& T, double first, double last, double step, FarbTripelVektor* cmf,
                                           FarbTripel* target);
DLX_API int TageslichtStrahlungsTemperatur2(double& T, double first, double last, double step, FarbTripelVektor* cmf,
                                            FarbTripel* target);
// Robertson's correlated colour temperature and tint of an XYZ colour ((0, 0, 0) counts as u = v = 0). 0.
DLX_API int PlanckStrahlungsTemperaturRobertson(double& T, double& tint, CIE_XYZ* colour);
// The chromaticity (x, y, 1 - x - y) of temperature T and tint. 0; -1 (out untouched) for a T that is not a
// positive finite number.
DLX_API int PlanckStrahlungsXYZTripelRobertson(double T, double tint, CIE_XYZ* out);
// out := the 50 colour-matching triples of 300 .. 790 nm in steps of 10; first 300, last 790, step 10. 0.
DLX_API int InitXYZSpektrum(FarbTripelVektor* out, int& first, int& last, int& step);

// Chromaticities; negative components count as 0 in every sum, a zero sum gives 0.
DLX_API double NormiertesXYZ_x(FarbTripel* t);
DLX_API double NormiertesXYZ_y(FarbTripel* t);
// The triple replaced by its chromaticity (its clamped components when they sum to 0). 0.
DLX_API int NormierungXYZ_xyz(FarbTripel* t);
// The cosine of the angle at a between b and c in the xy diagram (the bare dot product when a length is 0).
DLX_API double NormiertesSkalarprodukt2D(FarbTripel* a, FarbTripel* b, FarbTripel* c);

namespace dlx {
// The chromaticity (xD, yD) of CIE daylight at T by the CIE's polynomials (the high-temperature one from 7000 K
// on), as the daylight spectra use it; no range check.
void DaylightChromaticity(double T, double& x, double& y);
} // namespace dlx
