#pragma once

#include "dravolinex/interpolation/BMFarbinterpolation041.h"

// 041 with bilinear colour estimates: the cell step also writes the mean of the four diagonal blues at the red
// site and of the four diagonal reds at the blue site, and builds red and blue of the cell above-left from these
// estimates; measured red and blue values are not copied.
class BMFarbinterpolation042 : public BMFarbinterpolation041 {
public:
    BMFarbinterpolation042();

protected:
    void RowPair(const uint16_t* raw, uint16_t* R, uint16_t* G, uint16_t* B, int cells) override;
};
