/*
 * Replaces only the step that estimates green at red and blue sites; geometry, pass order and the
 * red and blue steps are inherited.
 */
#pragma once

#include "dravolinex/interpolation/HFFarbinterpolationD001.h"

// Green gradient-weighted with a shift in place of the division, as HFFarbinterpolationB008; the rest as D001.
class HFFarbinterpolationD002 : public HFFarbinterpolationD001 {
public:
    explicit HFFarbinterpolationD002(int mode = 10);

    int GruenAufFarbeInterpolation(int rawOffset, int outOffset) override;

protected:
    // Needed beside the rule itself, because RunGreenRow calls the rule by qualified name, without
    // virtual dispatch.
    void InterpolateGreenRow() override;
};

inline int HFFarbinterpolationD002::GruenAufFarbeInterpolation(int rawOffset, int outOffset) {
    const Offset q = RawOffset(rawOffset), o = OutOffset(outOffset);
    const int r = q.dr, c = q.dc;
    // The sites two away only steer the weights; they never enter the mean.
    Put(outG_, o.dr, o.dc,
        uint32_t(hfgreen::ShiftWeighted(int32_t(Raw(r, c)), int32_t(Raw(r - 1, c)), int32_t(Raw(r + 1, c)),
                                        int32_t(Raw(r, c - 1)), int32_t(Raw(r, c + 1)), int32_t(Raw(r - 2, c)),
                                        int32_t(Raw(r + 2, c)), int32_t(Raw(r, c - 2)), int32_t(Raw(r, c + 2)))));
    return 1;
}
