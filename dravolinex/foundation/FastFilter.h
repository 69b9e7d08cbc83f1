#pragma once

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

// Fast separable smoothing and morphology filters: binomial smoothing (the library's Gauss averaging), box mean
// and a thresholded window count used as erosion and dilation. Every pass runs in integer arithmetic; the box,
// erosion and dilation passes cost the same per pixel whatever the radius. Forms with BM filter each colour of
// a Bayer mosaic on its own (the even and the odd samples of a row or column are separate sequences); forms
// with Spalte filter along the columns only.
//
// Results: 0 on success; -1 planes of different sizes (or a plane without pixels); -2 radius below 1 (Gauss
// also above 1000); -3 radius too large for the columns; -4 too large for the rows. Besides the documented
// limits (box: r <= columns - 2 and rows - 2; BMSpalte: r <= rows / 4 - 4), a radius is refused with -3 or -4
// when a filtered sequence would hold fewer samples than its window needs: 2r + 1 for the shrinking windows of
// the Gauss forms, the plain box mean, erosion and dilation; r + 1 for the mirrored windows of the same-colour
// box means (each colour sequence counted on its own, so odd sizes are filtered as they are). Radii above
// 32767 for box, erosion and dilation give -3. Nothing is written when a check fails. Input and output may be
// the same plane. Each form runs one sweep over the rows with a few rows of work memory (a ring of row results
// or the binomial level stacks); work memory that cannot be allocated throws the int 2. Any thread may call;
// calls share nothing.

DLX_API int SchnelleGaussMittelung(int r, CI2Matrix* input, CI2Matrix* output);
DLX_API int SchnelleGaussMittelungBM(int r, CI2Matrix* input, CI2Matrix* output);
DLX_API int SchnelleGaussMittelungBMSpalte(int r, CI2Matrix* input, CI2Matrix* output);
DLX_API int SchnelleKastenMittelung(int r, CI2Matrix* input, CI2Matrix* output);
DLX_API int SchnelleKastenMittelungBM(int r, CI2Matrix* input, CI2Matrix* output);
DLX_API int SchnelleKastenMittelungBMSpalte(int r, CI2Matrix* input, CI2Matrix* output);
DLX_API int SchnelleErosion(int r, int threshold, int value, CI2Matrix* input, CI2Matrix* output);
DLX_API int SchnelleDilatation(int r, int threshold, int value, CI2Matrix* input, CI2Matrix* output);

// Three planes in one call: (input 1, output 1), (input 2, output 2), (input 3, output 3) in this order.
// Return 0 whatever the single calls returned.
DLX_API int SchnelleGaussMittelung(int r, CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1,
                                   CI2Matrix* out2, CI2Matrix* out3);
DLX_API int SchnelleKastenMittelung(int r, CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3, CI2Matrix* out1,
                                    CI2Matrix* out2, CI2Matrix* out3);
DLX_API int SchnelleErosion(int r, int threshold, int value, CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3,
                            CI2Matrix* out1, CI2Matrix* out2, CI2Matrix* out3);
DLX_API int SchnelleDilatation(int r, int threshold, int value, CI2Matrix* in1, CI2Matrix* in2, CI2Matrix* in3,
                               CI2Matrix* out1, CI2Matrix* out2, CI2Matrix* out3);
