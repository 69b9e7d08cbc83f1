#pragma once

#include "dravolinex/foundation/CI2Matrix.h"

// Vertical smear removal of CCD frames, in place, column by column from row 0 downwards. Every function returns 0.
// Corrected values are limited to [0, max] (max itself kept within 16 bits). Settings that would divide by zero or
// by a non-positive denominator, or give a non-finite factor, leave the frame unchanged: D0 = 0 for every form,
// D0 = D1 for the Kodak form, D0 + (B - 1) * D2 / 2 <= 0 for BinningEntSchmierung000 and (B - 1) * D2 + D1 <= 0
// for the column-mean binned forms. An empty or null frame is left alone.
//
// The per-column estimates live on the stack, one strip of columns at a time (columns are independent, so the
// result is the same as one full-width pass); no call allocates and none keeps state, so calls on different frames
// may run on several threads at once.

// Running column sum, factor D1 / D0: double (000) and single precision (002).
int EntSchmierung000(CI2Matrix* image, double d0, double d1, int max);
int EntSchmierung002(CI2Matrix* image, double d0, double d1, int max);

// Recursion over row differences, factor 1 - D1 / D0: double (001), single precision (003), 32-bit fixed point
// with 4 fraction bits in the estimate and 14 in the sum (004, output truncated).
int EntSchmierung001(CI2Matrix* image, double d0, double d1, int max);
int EntSchmierung003(CI2Matrix* image, double d0, double d1, int max);
int EntSchmierung004(CI2Matrix* image, double d0, double d1, int max);

// As 003, with pixels at or above max rebuilt from the corrected same-colour pixels two and four rows above
// (from row 4 on; rows 1 to 3 take the unsaturated rule).
int EntSchmierung005(CI2Matrix* image, double d0, double d1, int max);

// Column sum over the whole frame scaled by h, every pixel (row 0 included) scaled by D0 / (D0 - D1).
int KodakEntSchmierung000(CI2Matrix* image, double d0, double d1, int max);

// Binned frames (binning factor B): running sum with rescaling by s (row 0 rescaled, kept within 16 bits but not
// limited to max), and the column mean times 1 / (R + t) (001 and the Kodak form compute the same).
int BinningEntSchmierung000(CI2Matrix* image, double d0, double d1, double d2, int binning, int max);
int BinningEntSchmierung001(CI2Matrix* image, double d0, double d1, double d2, int binning, int max);
int KodakBinningEntSchmierung000(CI2Matrix* image, double d0, double d1, double d2, int binning, int max);
