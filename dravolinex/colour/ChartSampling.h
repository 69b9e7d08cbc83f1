#pragma once

#include "dravolinex/foundation/CI2Matrix.h"
#include "dravolinex/foundation/Export.h"
#include "dravolinex/foundation/FarbTripelVektor.h"

// Colour chart patch sampling: histograms of 16-bit values inside patch windows, reduced to a mean and a
// population standard deviation per colour channel.
//
// Histogram layout: limits min <= max and a bin width step >= 1 give nb = (max - min) / step + 2; bin 0 counts
// values below min, bin k + 1 the values v in [min, max] with (v - min) / step = k, bin nb the values above max.
// A histogram takes nb + 1 ints. binValues[i] = min - step + i * step (saturated at the int range).
//
// All functions are pure (they touch only their arguments) and may run on several threads on distinct data.

// Grid of the 240-patch chart search: first patch edges, pitches and patch counts in pixels. The middle third
// of each patch is measured.
class DLX_API ColorCheckerTafelsuche_Prm {
public:
    int patchTop = 0;
    int patchBottom = 0;
    int nextPatchTop = 0;
    int patchesDown = 0;
    int patchLeft = 0;
    int patchRight = 0;
    int nextPatchLeft = 0;
    int patchesAcross = 0;
    int bayerPhase = 0; // bit 1: row offset, bit 0: column offset of the first colour in a 2 x 2 cell

    virtual ~ColorCheckerTafelsuche_Prm() = default;
};

// Four-corner grid: corner patch centres (row, column), patch counts and the half-size of the measuring window.
class DLX_API ColorTableSearch_Prm {
public:
    double corner0Row = 0.0, corner0Col = 0.0; // patch (0, 0)
    double corner1Row = 0.0, corner1Col = 0.0; // patch (lineCount - 1, 0)
    double corner2Row = 0.0, corner2Col = 0.0; // patch (0, patchesPerLine - 1)
    double corner3Row = 0.0, corner3Col = 0.0; // patch (lineCount - 1, patchesPerLine - 1)
    int lineCount = 0;
    int patchesPerLine = 0;
    double halfRows = 0.0;
    double halfCols = 0.0;
    int bayerPhase = 0; // Bayer form only

    virtual ~ColorTableSearch_Prm() = default;
};

// Bayer histograms of the half-open window rows [row0, row1), columns [col0, col1): hist0 the colour at the
// phase position, hist2 its diagonal partner, hist1 the two others. Returns nb, or 0 (arrays untouched) when
// the image is empty, row0 > row1 or col0 > col1, row1 >= rows or col1 >= columns, step < 1 or max < min,
// capacity < nb + 1, or the first row or column of the phase grid would be negative.
DLX_API int Bild2ByteBayerHistogramm2(CI2Matrix* image, int row0, int row1, int col0, int col1, int capacity,
                                      int* binValues, int* hist0, int* hist1, int* hist2, int min, int max, int step,
                                      int bayerPhase);
// One histogram of every pixel of the window. Returns nb, or 0 (arrays untouched) when the image is empty,
// step < 1 or max < min, capacity < nb + 1, or a non-empty window reaches outside the image. An empty window
// counts nothing.
DLX_API int Bild2ByteHistogramm2(CI2Matrix* image, int row0, int row1, int col0, int col1, int capacity, int* binValues,
                                 int* hist, int min, int max, int step);
// mean and population sigma of bins 0 .. n - 1 (both 0 for n < 1 or no counts). Returns 1.
DLX_API int HistogrammAuswertung2(int n, int* binValues, int* counts, double& mean, double& sigma);
// The narrowest run [low, high] of bins holding the fraction (clamped to [0, 1]) of the counts, one extreme bin
// at each end left out of the search. Among equal widths the lowest wins. hist is restored before the return.
// With nothing to hold (the target below one count) low is the low end and high = low - 1; n < 1 gives 0, -1.
// Returns 1.
DLX_API int HistogrammBereich2(int n, int* hist, double fraction, int& low, int& high);
// sum[i] = h1[i] + h2[i] + h3[i] (+ h4[i]) for i below n, summed in 64 bits and saturated. Return 1.
DLX_API int HistogrammAdd2(int n, int* h1, int* h2, int* h3, int* sum);
DLX_API int HistogrammAdd2(int n, int* h1, int* h2, int* h3, int* h4, int* sum);
// Sorts (patchTop, patchBottom, nextPatchTop) and (patchLeft, patchRight, nextPatchLeft) ascending. Returns 1.
DLX_API int ColorCheckerTafelsuchePrmOrdnung(ColorCheckerTafelsuche_Prm* prm);

// The sampling functions empty means and sigmas, then append one mean and one sigma triple per grid position;
// a window the histogram refuses gives zero triples. They return 1 (-1 for a null argument).
// Patch (row i, column j) of the rectangular grid lands at index j * patchesDown + i.
DLX_API int ColorCheckerTafelsuche(ColorCheckerTafelsuche_Prm* prm, CI2Matrix* image, FarbTripelVektor* means,
                                   FarbTripelVektor* sigmas);
// Patch (line i, position j) of the four-corner grid lands at index i * patchesPerLine + j. A single line runs
// through corners 0 and 2; a single patch per line sits at the line's start.
DLX_API int ColorTableSearch(ColorTableSearch_Prm* prm, CI2Matrix* image, FarbTripelVektor* means,
                             FarbTripelVektor* sigmas);
// Three-plane form: each plane histogrammed over the window; bayerPhase is not used.
DLX_API int ColorTableSearch(ColorTableSearch_Prm* prm, CI2Matrix* plane0, CI2Matrix* plane1, CI2Matrix* plane2,
                             FarbTripelVektor* means, FarbTripelVektor* sigmas);
