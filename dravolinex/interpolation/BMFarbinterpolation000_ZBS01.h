#pragma once

#include "dravolinex/interpolation/BMFarbinterpolation000.h"

// Base of the single-pass variants that the processing interface builds for one call (017_ZBS01 to 017_ZBS03):
// the engine of BMFarbinterpolation000 without progress reports (no callback reaches these objects, so the
// count advances silently) and always writing into the caller's planes. Its pointer operations also set the
// cell pointers of the new row pair.
class BMFarbinterpolation000_ZBS01 : public BMFarbinterpolation000 {
public:
    BMFarbinterpolation000_ZBS01() = default;

    int InitPointerBereich() override;
    int UpdatePointerZeilenende() override;
    // No callback is taken: reports stay off. Return 0.
    int SetCountMsg(void* fn) override;
    int SetCountMsgmC(void* fn) override;
    using BMFarbinterpolation000::SetCountMsg;
    using BMFarbinterpolation000::SetCountMsgmC;

protected:
    // The Interpolate of the variants: set-up, the one pass with RowStep per row pair, trim by 1 and mirror.
    // Returns 0 (also, without writing, for a region too small for the pass), or 8 for refused planes.
    template <class RowStep>
    int RunInterpolate(CBereich_Offset* region, CI2Matrix* raw, CI2Matrix* R, CI2Matrix* G, CI2Matrix* B,
                       RowStep&& rowStep) {
        region_ = region;
        raw_ = raw;
        red_ = R;
        green_ = G;
        blue_ = B;
        if (const int r = ParameterInitUndCheck(); r != 0) {
            ParameterExit();
            return r;
        }
        if (AreaHoldsPasses()) {
            RunSinglePass(rowStep);
            if (workPlaneMode_)
                CopyZB();
            else
                RandSpiegelung(1, 1, 1, 1);
        }
        ParameterExit();
        return 0;
    }
    // The variants' constructor settings: one pass of border 2, 10000 pixels per unit.
    void SetSinglePass();
};
