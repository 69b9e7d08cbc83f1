/*
 * Interpolates in one walk where each cell also completes the cell above-left from greens written
 * earlier, so row pairs must run downwards and cells left to right.
 */
#include "dravolinex/interpolation/BMFarbinterpolation041.h"

#include "dravolinex/interpolation/BMFarbinterpolation041Kernels.h"

BMFarbinterpolation041::BMFarbinterpolation041() {
    Passanzahl = 1;
    Passrand[0] = 4;
    PassPixelProEinheit[0] = 10000;
}

void BMFarbinterpolation041::RowPair(const uint16_t* raw, uint16_t* R, uint16_t* G, uint16_t* B, int cells) {
    dlx::singlepass::RowPair041<false>(raw, R, G, B, cells, rawColumns_, outColumns_, ClampLow(), ClampHigh());
}

void BMFarbinterpolation041::BayermaskenInterpolation() {
    // The extra cell completes the last column pair, since a cell finishes red and blue only at
    // columns x-2 and x-1.
    RowPair(rawZelle_, zelleR_, zelleG_, zelleB_, CellsPerRowPair() + 1);
}

void BMFarbinterpolation041::FinishPass() {
    // The row pair just below the pass area finishes its last row pair.
    const Area& a = arbeitsbereich_;
    // With firstRow 4 and rows 100, this starts at raw row 104.
    const uint16_t* raw = raw_->data + ptrdiff_t(a.firstRow + a.rows) * rawColumns_ + a.firstColumn;
    const ptrdiff_t o = ptrdiff_t(zielversatz_.row + a.rows) * outColumns_ + zielversatz_.column;
    RowPair(raw, planeR_->data + o, planeG_->data + o, planeB_->data + o, CellsPerRowPair() + 1);
}
