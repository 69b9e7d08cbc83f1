#pragma once

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

// In-place transforms of three 16-bit planes (first, second, third; red, green, blue in the library's use)
// inside an area: colour differences to green and their inverse sums, halved differences around the mid
// level h = (M + 1) / 2, differences to the channel mean, red-blue difference and sum, channel quotients,
// contrasts and a weighted desaturation. Only the part of the area inside the planes is processed. Halving a
// signed difference truncates toward zero; the mean of three values is their sum / 3; written values are cut
// to 16 bits unless a clamp is named. M is the grey value limit (16383 in the library's use).
//
// Every plane of a call must have the size of the first one (of the second one for FarbEntsaettigung); a
// missing plane or one of another size is refused with -1 and nothing is changed. Otherwise the results are
// those listed (1, or 0 for the two contrast forms). Any thread may call on its own planes.

// first := r - g + (M + 1); third := b - g + (M + 1)
DLX_API int FarbDifferenzenPur(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third, int M);
// first := r + g - (M + 1), third := b + g - (M + 1), each clamped to 0 .. M (inverse of FarbDifferenzenPur)
DLX_API int FarbSummenPurMitGrenze(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third, int M);
// first := h + (r - g) / 2; third := h + (b - g) / 2
DLX_API int FarbDifferenzen(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third, int M);
// first := g + 2 (r - h); third := g + 2 (b - h); negative results become 0
DLX_API int FarbSummen(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third, int M);
// first := r + g - (M + 1); third := b + g - (M + 1); negative results become 0
DLX_API int FarbSummenPur(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third, int M);
// as FarbSummen, clamped to 0 .. M
DLX_API int FarbSummenMitGrenze(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third, int M);
// first := h + (r - g) / 2; third := h + (b - g) / 2; second := h + (r - b) / 2 (all from the old values)
DLX_API int FarbDifferenzen3(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third, int M);
// with mu the mean of r, g, b: each plane := h + (value - mu) / 2
DLX_API int FarbDifferenzen4(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third, int M);
// each plane := abs(value - mu); M is not used
DLX_API int FarbDifferenzen4abs(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third, int M);
// first := (r - b) / 2 + 8192; third := (r + b) / 2; second not used
DLX_API int FarbDifferenzen2(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third);
DLX_API int RotBlauDifferenzUndSumme(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third);
// with d := r - 8192: first := d + b, third := b - d, negative results become 0; second not used
DLX_API int RotBlauDifferenzUndSummeInvers(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third);
// first := (r - b) / 2 + 8192 over the area; then, inside the area without its outermost rows and columns,
// third := the smaller of the mean absolute vertical and horizontal differences of the new first plane
DLX_API int FarbDifferenzen1(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third);
// first := 100 g / r, third := 100 g / b, second := 100 r / b (doubles, truncated, 16384 and above -> 16383;
// 0 where the divisor is 0)
DLX_API int FarbQuotienten(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third);
// first := Kontrast(r, g), third := Kontrast(b, g), truncated; second unchanged. Returns 0.
DLX_API int FarbKontraste(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third);
// first := KontrastInversion(k1, g), third := KontrastInversion(k3, g), truncated, no clamp; a quotient that is
// not finite (k = 16384) is stored as 0. Returns 0.
DLX_API int FarbKontrastInversion(CBereich* area, CI2Matrix* first, CI2Matrix* second, CI2Matrix* third);
// Moves red and blue towards green where the weight plane W is high: with S = r + g + b and N = S + max(n, 1) w,
// the contrasts of red and blue against green are scaled by S / N and inverted (integer arithmetic, results of
// 16384 and above -> 16383). Pixels with S = 0, the second plane and W are left alone.
DLX_API int FarbEntsaettigung(int n, CBereich* area, CI2Matrix* W, CI2Matrix* first, CI2Matrix* second,
                              CI2Matrix* third);

// ((a - b) / (a + b) + 1) 8192 when a + b > 0, else 8192: the ratio of a to b on 0 .. 16384, 8192 for equality.
DLX_API double Kontrast(double a, double b);
// b when k = 8192, else k b / (16384 - k): gives a back from Kontrast(a, b) for a + b > 0.
DLX_API double KontrastInversion(double k, double b);
