#pragma once

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

// Tone curves as 16-bit tables and the colour desaturation of three planes.
//
// The curves fill table[0 .. n - 1], which the caller owns. The desaturation variants build their tables from the
// curves, then shrink small colour deviations of every pixel inside the region (cut to the red plane, whose row
// length addresses all three) while large deviations, real colours, pass. A threshold outside its table is taken
// at the table's nearest end (0 <= T0 <= T1 <= size - 1), and a deviation beyond a table (a pixel above the
// maximum) is left as it is. Tables hold at most 65536 entries: no deviation of 16-bit values is larger.
//
// The variants return 0; -1 with the planes unchanged when a parameter is NaN, infinite or negative, or when the
// table size n is negative; 8 with the planes unchanged when the region or a plane is missing or the three planes
// differ in shape. A table that cannot be allocated throws 2. They may run on several threads at once on
// different planes.

// Cubic Bezier from y0 (entry 0) to y1 (entry n - 1) with slopes m0 and m1 per entry, sampled at i / n. Returns 0;
// -1 without writing when n < 1.
DLX_API int CreateKubischeBezierKurve000(int y0, int y1, float m0, float m1, int n, unsigned short* table);
// The same sampled at i / (n - 1) and rounded. Returns 0; -1 without writing when n < 2.
DLX_API int CreateKubischeBezierKurve001(int y0, int y1, float m0, float m1, int n, unsigned short* table);
// Two straight lines, slope m0 from y0 and slope m1 into y1, meeting where they cross; the low 16 bits of each
// value. Returns 0; -1 without writing when n < 1.
DLX_API int CreatePolygonKubischerBezierKurve000(int y0, int y1, float m0, float m1, int n, unsigned short* table);

// Channel gains that lift each channel to the largest above black: f = (max(r, g, b) - black) / (c - black).
// Returns 0.
DLX_API int BerechneKanalFaktoren(double r, double g, double b, double black, double& fr, double& fg, double& fb);

// p0 .. p2 the noise levels of red, green and blue, p3 the inner threshold fraction, p4 the outer threshold
// factor, p5 the output ratio at the inner threshold, p6 and p7 the curve slopes at 0 and at the inner threshold;
// n the maximum grey value (006 does not use it).
DLX_API int FarbEntsaettigung001(CBereich* region, int n, double p0, double p1, double p2, double p3, double p4,
                                 double p5, double p6, double p7, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue);
DLX_API int FarbEntsaettigung002(CBereich* region, int n, double p0, double p1, double p2, double p3, double p4,
                                 double p5, double p6, double p7, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue);
DLX_API int FarbEntsaettigung003(CBereich* region, int n, double p0, double p1, double p2, double p3, double p4,
                                 double p5, double p6, double p7, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue);
DLX_API int FarbEntsaettigung004(CBereich* region, int n, double p0, double p1, double p2, double p3, double p4,
                                 double p5, double p6, double p7, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue);
DLX_API int FarbEntsaettigung005(CBereich* region, int n, double p0, double p1, double p2, double p3, double p4,
                                 double p5, double p6, double p7, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue);
DLX_API int FarbEntsaettigung006(CBereich* region, int n, double p0, double p1, double p2, double p3, double p4,
                                 double p5, double p6, double p7, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue);
// n the brightness limit, q0 the noise level, q1 the inner threshold fraction, q2 the outer threshold factor, q3
// the output ratio, q4 and q5 the slopes.
DLX_API int FarbEntsaettigung007(CBereich* region, int n, double q0, double q1, double q2, double q3, double q4,
                                 double q5, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue);
DLX_API int FarbEntsaettigung008(CBereich* region, int n, double q0, double q1, double q2, double q3, double q4,
                                 double q5, CI2Matrix* red, CI2Matrix* green, CI2Matrix* blue);
