/*
 * Keeps 041's walk but selects the bilinear kernel, so even measured red and blue sites receive
 * green plus averaged colour differences.
 */
#include "dravolinex/interpolation/BMFarbinterpolation042.h"

#include "dravolinex/interpolation/BMFarbinterpolation041Kernels.h"

BMFarbinterpolation042::BMFarbinterpolation042() = default;

void BMFarbinterpolation042::RowPair(const uint16_t* raw, uint16_t* R, uint16_t* G, uint16_t* B, int cells) {
    dlx::singlepass::RowPair041<true>(raw, R, G, B, cells, rawColumns_, outColumns_, ClampLow(), ClampHigh());
}
