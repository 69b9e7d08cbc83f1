#pragma once

#include "dravolinex/foundation/CBereich.h"
#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"

#include <cstdint>

// Scan assembly: the Bayer samples of each shot of a sensor-shift scan written into full-size colour planes at the
// place each sample saw, the borders filled by mirroring, the shots balanced against each other, the two greens
// merged and red and blue refined with the green detail, optionally followed by a curvature smoothing.
//
// Every function returns 0, or -1 before any work when it cannot handle its arguments: a missing plane, planes of
// different sizes, output planes not of the region's size, a region outside the planes, a Bayer phase outside 0..3,
// steps below 1, offsets not in [0, step), more than kMaxScanClasses shot positions.

// Shot position of a scan: x offset, y offset, x step, y step (the same layout in both records). The shot's 2 x 2
// Bayer cell (i, j) goes to the block whose origin is row y offset + i y step, column x offset + j x step.
struct DLX_API RGBScanPosition {
    int32_t xOffset = 0;
    int32_t yOffset = 0;
    int32_t xStep = 2;
    int32_t yStep = 2;
    RGBScanPosition() noexcept = default;
    RGBScanPosition(int xo, int yo, int xs, int ys) noexcept : xOffset(xo), yOffset(yo), xStep(xs), yStep(ys) {}
};
struct DLX_API RGBRotPosition {
    int32_t xOffset = 0;
    int32_t yOffset = 0;
    int32_t xStep = 2;
    int32_t yStep = 2;
    RGBRotPosition() noexcept = default;
    RGBRotPosition(int xo, int yo, int xs, int ys) noexcept : xOffset(xo), yOffset(yo), xStep(xs), yStep(ys) {}
};

inline constexpr int kMaxScanClasses = 40; // shot positions (x step x y step) a scan may have

// Placement relative to red: the red sample at the block origin, the others at their Bayer offset from red times
// the half x step. 000 replaces R and B and adds both greens into G; 001 puts only the green of red's row into G,
// 002 only the green of red's column, both replacing.
DLX_API int AssembleScanImage000(int phase, RGBRotPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                 CI2Matrix* B);
DLX_API int AssembleScanImage001(int phase, RGBRotPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                 CI2Matrix* B);
DLX_API int AssembleScanImage002(int phase, RGBRotPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                 CI2Matrix* B);
// Placement at absolute positions: cell sample (r, c) at the block origin plus (r half y step, c half x step). Red
// and blue replace, greens add (saturating at 65535): into G, or the green of red's row into G1 and the other into
// G2. The counting form adds 1 to counts (of the raw image's size) at every placed raw sample >= limit.
DLX_API int AssembleScanImage000(int phase, RGBScanPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G,
                                 CI2Matrix* B);
DLX_API int AssembleScanImage000(int phase, RGBScanPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G1,
                                 CI2Matrix* G2, CI2Matrix* B);
DLX_API int AssembleScanImage000(int phase, RGBScanPosition* pos, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G1,
                                 CI2Matrix* G2, CI2Matrix* B, int limit, CI2Matrix* counts);

// Fills each plane outside the region its samples cover (plane size less one step, starting at the plane's
// position in the Bayer cell) by mirroring.
DLX_API int EvaluateScanBorderMirrow000(int phase, RGBScanPosition* pos, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3,
                                        CI2Matrix* P4);
// Mean of each plane per shot (class k = column mod x step + (row mod y step) x step) over the region's pixels
// whose four values all lie in [low, high]; 0 for a class without such pixels. classes must be x step x y step.
DLX_API int EvaluateScanStatistik000(RGBScanPosition* pos, CBereich_Offset* region, CI2Matrix* P1, CI2Matrix* P2,
                                     CI2Matrix* P3, CI2Matrix* P4, int low, int high, int classes, double* S1,
                                     double* S2, double* S3, double* S4);
// Gains that raise each shot to the brightest shot's level above black; 1.0 for a class whose mean is at or below
// black (an empty class has mean 0), which has no level to raise. 001 gives red, the mean green and blue.
DLX_API int EvaluateScanBalance000(int classes, int black, double* S1, double* S2, double* S3, double* S4, double* F1,
                                   double* F2, double* F3, double* F4);
DLX_API int EvaluateScanBalance001(int classes, int black, double* S1, double* S2, double* S3, double* S4, double* F1,
                                   double* F2, double* F3);
// Applies the gains in 13-bit fixed point: black + ((value - black) x gain >> 13), clamped to [0, maximum]. 002 in
// place over the whole planes; 000 and 001 over the region into three region-sized planes (000: greens averaged
// after their gains, 001: before, with F2).
DLX_API int ScanBalance002(RGBScanPosition* pos, int black, int maximum, int classes, double* F1, double* F2,
                           double* F3, double* F4, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4);
DLX_API int ScanBalance000(RGBScanPosition* pos, CBereich_Offset* region, int black, int maximum, int classes,
                           double* F1, double* F2, double* F3, double* F4, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3,
                           CI2Matrix* P4, CI2Matrix* O1, CI2Matrix* O2, CI2Matrix* O3);
DLX_API int ScanBalance001(RGBScanPosition* pos, CBereich_Offset* region, int black, int maximum, int classes,
                           double* F1, double* F2, double* F3, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3,
                           CI2Matrix* P4, CI2Matrix* O1, CI2Matrix* O2, CI2Matrix* O3);

// Green merge: W weighs each green by how little the other deviates from its own smoothed plane, A is the plain
// mean (both region-sized). 001 merges in place into G1 with the four-neighbour deviations.
DLX_API int ScanMittelungGruen000(CBereich* region, CI2Matrix* G1, CI2Matrix* G2, CI2Matrix* W, CI2Matrix* A);
DLX_API int ScanMittelungGruen001(CBereich* region, CI2Matrix* G1, CI2Matrix* G2);
// Colour refinement of red or blue K with the green G along K's smoother direction (neighbours at distance 2).
// 000 to 002: K addressed through the region, G and out region-sized. 003 in place in K (G of K's size).
DLX_API int ScanMittelungFarbe000(CBereich* region, int maximum, CI2Matrix* K, CI2Matrix* G, CI2Matrix* out);
DLX_API int ScanMittelungFarbe001(CBereich* region, int maximum, CI2Matrix* K, CI2Matrix* G, CI2Matrix* out);
DLX_API int ScanMittelungFarbe002(CBereich* region, int maximum, int shift, CI2Matrix* K, CI2Matrix* G, CI2Matrix* out);
DLX_API int ScanMittelungFarbe003(CBereich* region, int maximum, int shift, CI2Matrix* K, CI2Matrix* G);

// Output stage: the region of the assembled planes into O1 (red), O2 (green), O3 (blue); the four-plane filter
// leaves red, green and blue in P1, P2 and P4 and uses P3 as scratch.
DLX_API int ScanOut000(CBereich* region, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4, CI2Matrix* O1,
                       CI2Matrix* O2, CI2Matrix* O3);
DLX_API int ScanFilter000(CBereich* region, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4, CI2Matrix* O1,
                          CI2Matrix* O2, CI2Matrix* O3);
DLX_API int ScanFilter001(CBereich* region, int maximum, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4,
                          CI2Matrix* O1, CI2Matrix* O2, CI2Matrix* O3);
DLX_API int ScanFilter002(CBereich* region, int maximum, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3, CI2Matrix* P4,
                          CI2Matrix* O1, CI2Matrix* O2, CI2Matrix* O3);
DLX_API int ScanFilter003(CBereich* region, int maximum, int shift, CI2Matrix* P1, CI2Matrix* P2, CI2Matrix* P3,
                          CI2Matrix* P4, CI2Matrix* O1, CI2Matrix* O2, CI2Matrix* O3);
DLX_API int ScanFilter004(CBereich* region, int maximum, int shift, int setting, CI2Matrix* P1, CI2Matrix* P2,
                          CI2Matrix* P3, CI2Matrix* P4, CI2Matrix* O1, CI2Matrix* O2, CI2Matrix* O3);
DLX_API int ScanFilter004(CBereich* region, int maximum, int shift, int setting, CI2Matrix* P1, CI2Matrix* P2,
                          CI2Matrix* P3, CI2Matrix* P4);
// Completes the last column and row, which received one green sample where the others received two.
DLX_API int ScanAssembleErgaenzung00(int maximum, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B);
