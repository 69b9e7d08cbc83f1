#pragma once

#include "dravolinex/interpolation/BMFarbinterpolation.h"

#include <vector>

// The older curvature interpolation (method id 1015 of the nine-argument form): the five passes of
// BMFarbinterpolation014 with the same formulas (CurvatureKernels.h) on the older base's single area (raw and
// output margins 2): every pass covers the whole area, the peak pass the area inset by 2 (its last two cells of a
// row pair left out, as in 014), the measured greens are copied unraised, and the curvatures go to the caller's
// scratch planes (horizontal to Y, vertical to X). With the region's flag 0 the border is mirrored.
//
// Reads outside the area: passes 2 and 5 read the estimate planes (R, B) and G up to two pixels outside the area,
// where no pass writes. For those reads the two-pixel ring around the area is lent: its values in R, G and B are
// saved, replaced by the raw values at the same positions (the measured mosaic), and given back after the
// passes. The result therefore depends on nothing the planes held before, and nothing outside the area changes
// but for the mirror (flag 0).
class BMFarbinterpolation14 : public BMFarbinterpolation {
public:
    BMFarbinterpolation14() = default;

    // Interpolates the region into R, G and B, with X and Y as scratch of the same size, and copies the mapping
    // into `mapping` when given. Returns 1; 0 (nothing written, the mapping still reported) when the area holds
    // less than the passes need (6 rows, 10 columns); 8 when a plane is missing, shared or of another size.
    virtual int Interpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B,
                            CI2Matrix* X, CI2Matrix* Y, CBereichsAbbildung* mapping);

    int PikSchwelle = 2000;

private:
    int CheckPlanes() const noexcept;
    void LendRing(bool fill);
    template <class Row> void ForRows(int inset, Row&& row);

    CI2Matrix* x_ = nullptr;
    CI2Matrix* y_ = nullptr;
    std::vector<uint16_t> ring_; // saved ring values, kept between calls
};
